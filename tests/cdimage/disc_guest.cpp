/* The small guest machine of the disc tests, and the few parts of the machine the devices under test call
 * (the CPU interface, the CPU registers, the SPU interrupt callback, the vsync rate). */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/hw.h"
#include "core/mem.h"
#include "cpu/cpu.h"
#include "platform/ee/ee.h"
#include "tests/cdimage/disc_fixture.h"

// Points at disc_cpu_regs once disc_guest_setup has run.
CpuRegs *cpu_regs;
std::vector<std::pair<u32, u32>> disc_invalidated;
int disc_vsync_rate_calls;

static int env_init(void) { return 0; }
static void env_void(void) {}
static void env_invalidate(u32 a, u32 w) { disc_invalidated.push_back({a, w}); }
// Only invalidate has an effect: it records each call in disc_invalidated for the tests to check.
CpuInterface rec_interface = {env_init, env_void, env_void, env_void, env_invalidate, env_void};
CpuInterface *cpu_iface = &rec_interface;

void hw_spu_irq_callback(void) {}
void rcnt_vsync_rate(void) { disc_vsync_rate_calls++; }

/* ---- Guest machine -------------------------------------------------------------------------------------- */

u8 *disc_guest_bios;
static CpuRegs disc_cpu_regs;
alignas(65536) static u8 disc_io_image[MEM_IO_SIZE];

void disc_guest_setup(void)
{
    // The blocks are allocated on the first call only; later calls reuse them and just clear them.
    static u8 *ram;
    if (!ram) {
        ram = static_cast<u8 *>(ee_memalign(0x10000, MEM_RAM_SIZE));
        disc_guest_bios = static_cast<u8 *>(ee_memalign(0x10000, MEM_BIOS_SIZE));
        mem_read_lut = static_cast<u32 *>(ee_memalign(64, MEM_LUT_ENTRIES * 4));
        mem_write_lut = static_cast<u32 *>(ee_memalign(64, MEM_LUT_ENTRIES * 4));
        if (!ram || !disc_guest_bios || !mem_read_lut || !mem_write_lut) abort();
    }
    memset(ram, 0, MEM_RAM_SIZE);
    memset(disc_guest_bios, 0, MEM_BIOS_SIZE);
    memset(mem_read_lut, 0, MEM_LUT_ENTRIES * 4);
    memset(mem_write_lut, 0, MEM_LUT_ENTRIES * 4);
    // Pages 0x00 to 0x7F of the segments 0x0000, 0x8000 and 0xA000 map to RAM, with the 2 MB
    // repeating every 0x20 pages: 0x80210000 is page 0x8021, and 0x21 & 0x1F = 1 gives RAM offset
    // 0x10000.
    for (u32 page = 0; page < 0x80; page++) {
        u32 a = ee_addr(ram + ((page & 0x1F) << 16));
        for (u32 seg : {0x0000u, 0x8000u, 0xA000u}) mem_read_lut[seg + page] = mem_write_lut[seg + page] = a;
    }
    // Eight 64 KB BIOS pages from 0xBFC0 go in the read table only, so their write-table entries
    // stay zero.
    for (u32 i = 0; i < 8; i++) mem_read_lut[0xBFC0 + i] = ee_addr(disc_guest_bios + (i << 16));
    guest_ram = ram;
    guest_bios = disc_guest_bios;
    memset(disc_io_image, 0, sizeof disc_io_image);
    guest_io = disc_io_image;
    memset(&disc_cpu_regs, 0, sizeof disc_cpu_regs);
    cpu_regs = &disc_cpu_regs;
    disc_invalidated.clear();
    disc_vsync_rate_calls = 0;
}
