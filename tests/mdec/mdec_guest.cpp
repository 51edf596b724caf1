/*
 * Builds the guest machine for the MDEC tests on the first guest_reset and clears it on every
 * later call, so guest_reset must run before any RAM access. RAM and a second page are mapped
 * below 4 GB because the page tables store host addresses as u32. The tables mirror RAM into three
 * segments.
 */
#include "tests/mdec/mdec_guest.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/psx_config.h"
#include "cpu/cpu_regs.h"
#include "devices/mdec/mdec.h"

/* What the core defines in the program. */
u8 *guest_ram;
u8 *guest_io;
u32 *mem_read_lut;
u32 *mem_write_lut;
CpuRegs *cpu_regs;
PsxConfigRecord PsxConfig;

static u8 *guest_bios_page;
static CpuRegs test_regs;

static u8 *low_map(size_t bytes, size_t guard)
{
    // MAP_32BIT keeps the address within the 32 bits each table entry holds.
    void *p = mmap(nullptr, bytes + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) abort();
    // The guard bytes after RAM are made inaccessible, so an overrun faults.
    if (guard) mprotect(static_cast<u8 *>(p) + bytes, guard, PROT_NONE);
    return static_cast<u8 *>(p);
}

static void guest_build(void)
{
    guest_ram = low_map(MEM_RAM_SIZE, 0x10000);
    guest_bios_page = low_map(0x10000, 0);
    guest_io = static_cast<u8 *>(calloc(MEM_IO_SIZE, 1));
    mem_read_lut = static_cast<u32 *>(calloc(MEM_LUT_ENTRIES, 4));
    mem_write_lut = static_cast<u32 *>(calloc(MEM_LUT_ENTRIES, 4));
    for (u32 page = 0; page < 0x80; page++) {
        // page & 0x1F folds 0x80 table pages onto the 32 RAM pages of 64 KB: page 0x25 maps to RAM
        // offset 0x50000.
        u32 host = (u32)(uintptr_t)(guest_ram + ((page & 0x1F) << 16));
        for (u32 seg : std::array<u32, 3>{0x0000u, 0x8000u, 0xA000u}) mem_read_lut[seg + page] = mem_write_lut[seg + page] = host;
    }
    mem_read_lut[0x1F80] = (u32)(uintptr_t)guest_bios_page; /* any mapped page that is not RAM */
    mem_read_lut[0xBFC0] = (u32)(uintptr_t)guest_bios_page;
    cpu_regs = &test_regs;
}

void guest_reset(void)
{
    if (!guest_ram) guest_build();
    memset(guest_ram, 0, MEM_RAM_SIZE);
    memset(guest_io, 0, MEM_IO_SIZE);
    memset(&test_regs, 0, sizeof(test_regs));
    memset(mdec_quant_luma, 0, sizeof(mdec_quant_luma));
    memset(mdec_quant_chroma, 0, sizeof(mdec_quant_chroma));
    PsxConfig.mdec_black_white = 0;
    mdec_init();
    mdec_status_toggle = 0;
    mdec_state.length = 0;
}

u8 *guest_ram_at(u32 offset) { return guest_ram + offset; }

// Low byte first: 0x1234 stores 0x34, then 0x12.
void guest_put16(u32 offset, u16 value)
{
    guest_ram[offset] = (u8)value;
    guest_ram[offset + 1] = (u8)(value >> 8);
}
