/* Register accesses per second through the hardware-register bus: the image path, a device path and the
 * interrupt acknowledge. The devices behind the bus are the core tests' recording doubles; only the image, the
 * GPU slot and the interrupt words are touched here. */
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/hw.h"
#include "core/plugins.h"

alignas(65536) static u8 io_image[MEM_IO_SIZE];
static u32 gpu_status(void) { return 0x14802000; }

static void setup(void)
{
    guest_io = io_image;
    memset(io_image, 0, sizeof io_image);
    gpu_ops.read_status = gpu_status;
}

static void BM_ImageRead32(benchmark::State &state)
{
    setup();
    u32 sum = 0;
    for (auto _ : state) {
        sum += hw_read32(0x1F801074);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ImageRead32);

static void BM_GpuStatusRead32(benchmark::State &state)
{
    setup();
    u32 sum = 0;
    for (auto _ : state) {
        sum += hw_read32(0x1F801814);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GpuStatusRead32);

static void BM_IrqAcknowledge16(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        hw_irq_raise(IRQ_VBLANK);
        hw_write16(0x1F801070, static_cast<u16>(~IRQ_VBLANK));
    }
}
BENCHMARK(BM_IrqAcknowledge16);
