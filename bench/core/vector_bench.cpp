/* Hardware-register loads and stores per second through the fault vectors: generated code's LW and SH on the
 * invalid hardware page of the guest window, completed by the bus and resumed. */
#include <benchmark/benchmark.h>

#include "core/mem.h"
#include "core/plugins.h"
#include "core/vectors.h"
#include "cpu/r5900.h"
#include "platform/ee/ee.h"

static u32 gpu_status(void) { return 0x14802000; }
static void spu_write(u32, u16) {}

/* Code: the access, eight instructions a byte or halfword store skips, then back to the exit gate. */
static u32 *setup(u32 access)
{
    static u32 *code;
    if (!code) {
        ee_init();
        mem_init(); /* prints its two lines */
        exc_install_vectors();
        code = static_cast<u32 *>(ee_memalign(64, 64 * 4));
        gpu_ops.read_status = gpu_status;
        spu_ops.write_register = spu_write;
        ee_poison_after_gates = false;
    }
    code[0] = access;
    for (int i = 1; i <= 8; i++) code[i] = R5900_NOP;
    code[9] = r5900_enc_r(R5900_JR, 0, EE_S1, 0);
    code[10] = R5900_NOP;
    FlushCache(2);
    return code;
}

static void run(benchmark::State &state, u32 access, u32 address)
{
    u32 *code = setup(access);
    ee_set_reg(&ee_cpu, EE_S1, ee_exit_gate());
    for (auto _ : state) {
        ee_set_reg(&ee_cpu, EE_T0, address);
        ee_run(ee_addr(code), 100);
    }
}

static void BM_FaultedGpuStatusLoad(benchmark::State &state)
{
    run(state, r5900_enc_i(R5900_LW, EE_T0, EE_V0, 0), 0x4f801814);
}
BENCHMARK(BM_FaultedGpuStatusLoad);

static void BM_FaultedSpuStore(benchmark::State &state)
{
    run(state, r5900_enc_i(R5900_SH, EE_T0, EE_A1, 0), 0x4f801C00);
}
BENCHMARK(BM_FaultedSpuStore);

static void BM_WindowLoadWithoutFault(benchmark::State &state)
{
    run(state, r5900_enc_i(R5900_LW, EE_T0, EE_V0, 0), 0x40001000);
}
BENCHMARK(BM_WindowLoadWithoutFault);
