/* Guest memory: the buffers, their TLB windows, the page tables, the BIOS image and the word accessors of the
 * program's own routines. */
#include <cstdio>
#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "platform/ee/ee.h"
#include "platform/sif/fileio.h"

/* The allocations behind the windows. */
static u8 *mem_ram_buffer;
static u8 *mem_parallel_buffer;
static u8 *mem_io_buffer;
static u8 *mem_bios_buffer;

// PageMask values for the TLB. Each entry maps an even and an odd page of the size the mask sets,
// so one PAGEMASK_1M entry covers 2 MB of virtual space and one PAGEMASK_64K entry covers 128 KB.
enum : u32 {
    PAGEMASK_4K = 0x00000000u,
    PAGEMASK_64K = 0x0001E000u,
    PAGEMASK_256K = 0x0007E000u,
    PAGEMASK_1M = 0x001FE000u,
    ENTRYLO_VALID = 0x1fu,      /* cached (3), dirty, valid, global */
    ENTRYLO_INVALID = 0x1du,    /* the same with the valid bit clear */
    LUT_BYTES = MEM_LUT_ENTRIES * 4,
};

/* EntryLo of the frame holding host byte p. */
static u32 mem_entry_lo(const void *p, u32 flags)
{
    // Bits 12-27 of the host address go into the PFN field at bit 6, which is the address shifted
    // right by 12 and then left by 6. For example, host 0x00123000 gives 0x48C0, and the flags are
    // ORed in below it.
    return ((ee_addr(p) & 0x0ffff000u) >> 6) | flags;
}

// Writes TLB entry `index`: even maps at vaddr, and odd maps one page-size higher.
static void mem_map(u32 index, u32 mask, u32 vaddr, const void *even, u32 even_flags, const void *odd,
                    u32 odd_flags)
{
    ee_tlbwi(index, mask, vaddr, mem_entry_lo(even, even_flags), mem_entry_lo(odd, odd_flags));
}

int mem_init(void)
{
    // Each buffer is aligned to its own size because a TLB page frame must start at a multiple of
    // its page size. For example, the 2 MB RAM buffer starts on a 2 MB boundary, so its two 1 MB
    // halves are valid frames.
    mem_read_lut = static_cast<u32 *>(ee_memalign(LUT_BYTES, LUT_BYTES));
    mem_write_lut = static_cast<u32 *>(ee_memalign(LUT_BYTES, LUT_BYTES));
    mem_ram_buffer = static_cast<u8 *>(ee_memalign(MEM_RAM_SIZE, MEM_RAM_SIZE));
    mem_parallel_buffer = static_cast<u8 *>(ee_memalign(MEM_PARALLEL_SIZE, MEM_PARALLEL_SIZE));
    mem_io_buffer = static_cast<u8 *>(ee_memalign(MEM_IO_SIZE, MEM_IO_SIZE));
    mem_bios_buffer = static_cast<u8 *>(ee_memalign(MEM_BIOS_SIZE, MEM_BIOS_SIZE));
    guest_cachectl = static_cast<u8 *>(ee_memalign(MEM_CACHECTL_SIZE, MEM_CACHECTL_SIZE));
    // If any allocation fails, the function returns before touching the TLB or the tables.
    if (!mem_read_lut || !mem_write_lut || !mem_ram_buffer || !mem_parallel_buffer || !mem_io_buffer ||
        !mem_bios_buffer || !guest_cachectl) {
        sys_message("Error allocating memory");
        return -1;
    }

    // The first megabyte of RAM is the even page and the second is the odd page. Four entries
    // repeat the same 2 MB across the 8 MB window. For example, window 0x40200010 reaches the same
    // byte as 0x40000010.
    const u8 *ram_hi = mem_ram_buffer + 0x100000;
    mem_map(47, PAGEMASK_1M, 0x40000000u, mem_ram_buffer, ENTRYLO_VALID, ram_hi, ENTRYLO_VALID);
    mem_map(46, PAGEMASK_1M, 0x40200000u, mem_ram_buffer, ENTRYLO_VALID, ram_hi, ENTRYLO_VALID);
    mem_map(45, PAGEMASK_1M, 0x40400000u, mem_ram_buffer, ENTRYLO_VALID, ram_hi, ENTRYLO_VALID);
    mem_map(44, PAGEMASK_1M, 0x40600000u, mem_ram_buffer, ENTRYLO_VALID, ram_hi, ENTRYLO_VALID);
    // The 512 KB BIOS is mapped as two 256 KB pages.
    mem_map(43, PAGEMASK_256K, MEM_WINDOW_BIOS, mem_bios_buffer, ENTRYLO_VALID, mem_bios_buffer + 0x40000,
            ENTRYLO_VALID);
    // Both halves point at the same 64 KB buffer, so the second 64 KB of this 128 KB entry mirrors
    // the first.
    mem_map(42, PAGEMASK_64K, MEM_WINDOW_PARALLEL, mem_parallel_buffer, ENTRYLO_VALID, mem_parallel_buffer,
            ENTRYLO_VALID);
    /* The hardware-register half stays invalid so that generated accesses to it fault into the vectors. */
    mem_map(41, PAGEMASK_4K, MEM_WINDOW_SCRATCHPAD, mem_io_buffer, ENTRYLO_VALID, mem_io_buffer + 0x1000,
            ENTRYLO_INVALID);
    // Both 4 KB halves map the one cache-control page.
    mem_map(40, PAGEMASK_4K, MEM_WINDOW_CACHECTL, guest_cachectl, ENTRYLO_VALID, guest_cachectl, ENTRYLO_VALID);
    // Entry 39 is the ninth entry, covering indices 39 to 47. Both 64 KB halves map the whole I/O
    // image, so the program can reach the hardware registers here without the fault that the
    // scratchpad entry's invalid half gives.
    mem_map(39, PAGEMASK_64K, MEM_WINDOW_IO, mem_io_buffer, ENTRYLO_VALID, mem_io_buffer, ENTRYLO_VALID);

    // The window pointers point at the TLB windows, not at the buffers. All later accesses through
    // them, including the clears below, therefore depend on the entries written above.
    guest_ram = ee_ptr<u8>(MEM_WINDOW_RAM);
    guest_parallel = ee_ptr<u8>(MEM_WINDOW_PARALLEL);
    guest_io = ee_ptr<u8>(MEM_WINDOW_IO);
    guest_bios = ee_ptr<u8>(MEM_WINDOW_BIOS);
    sys_printf("Mem: 0x%08x, Bios: 0x%08x, Para: 0x%08x, Hw: 0x%08x\n", ee_addr(guest_ram), ee_addr(guest_bios),
               ee_addr(guest_parallel), ee_addr(guest_io));
    sys_printf("Mem: 0x%08x, Bios: 0x%08x, Para: 0x%08x, Hw: 0x%08x\n", ee_addr(mem_ram_buffer),
               ee_addr(mem_bios_buffer), ee_addr(mem_parallel_buffer), ee_addr(mem_io_buffer));

    memset(mem_read_lut, 0, LUT_BYTES);
    memset(mem_write_lut, 0, LUT_BYTES);
    memset(guest_ram, 0, MEM_RAM_SIZE);
    memset(guest_parallel, 0, MEM_PARALLEL_SIZE);
    memset(guest_io, 0, MEM_IO_SIZE);
    memset(guest_bios, 0, MEM_BIOS_SIZE);
    memset(guest_cachectl, 0, MEM_CACHECTL_SIZE);

    // Table pages 0x00-0x7F cover 8 MB, and `page & 0x1F` repeats the 32 RAM pages four times. For
    // example, page 0x25 maps to guest_ram + 0x50000. The same 0x80 entries are then copied to the
    // KSEG0 (0x8000) and KSEG1 (0xA000) page ranges.
    for (u32 page = 0; page < 0x80; page++) mem_read_lut[page] = ee_addr(guest_ram + ((page & 0x1F) << 16));
    memcpy(mem_read_lut + 0x8000, mem_read_lut, 0x80 * 4);
    memcpy(mem_read_lut + 0xA000, mem_read_lut, 0x80 * 4);
    mem_read_lut[0x1F00] = ee_addr(guest_parallel);
    // Page 0x1F80 points at the fault-free I/O alias, not at the scratchpad window.
    mem_read_lut[0x1F80] = ee_addr(guest_io);
    // BIOS pages 0xBFC0-0xBFC7 are entered only in the read table. A write there finds no entry
    // and mem_write32 drops it.
    for (u32 i = 0; i < 8; i++) mem_read_lut[0xBFC0 + i] = ee_addr(guest_bios + (i << 16));
    // This page holds only 4 KB; mem_lut_host rejects offsets from 0x1000 up.
    mem_read_lut[0xFFFE] = ee_addr(guest_cachectl);

    for (u32 page = 0; page < 0x80; page++) mem_write_lut[page] = ee_addr(guest_ram + ((page & 0x1F) << 16));
    memcpy(mem_write_lut + 0x8000, mem_write_lut, 0x80 * 4);
    memcpy(mem_write_lut + 0xA000, mem_write_lut, 0x80 * 4);
    mem_write_lut[0x1F00] = ee_addr(guest_parallel);
    mem_write_lut[0x1F80] = ee_addr(guest_io);
    mem_write_lut[0xFFFE] = ee_addr(guest_cachectl);
    return 0;
}

int mem_load_bios(void)
{
    memset(guest_ram, 0, MEM_RAM_SIZE);
    memset(guest_parallel, 0, MEM_PARALLEL_SIZE);
    // Comparing 4 bytes includes the terminator, so only the exact name "HLE" matches. guest_bios
    // is left as it is in that case.
    if (memcmp(PsxConfig.bios_name, "HLE", 4) == 0) {
        PsxConfig.no_bios = 1;
        return 0;
    }

    char name[CONFIG_TEXT_SIZE];
    // A non-empty bios_path is used on its own; otherwise the directory and the name are joined.
    if (PsxConfig.bios_path[0]) sys_text_join(name, PsxConfig.bios_path, "");
    else sys_text_join(name, PsxConfig.bios_dir, PsxConfig.bios_name);

    FILE *f = sdk_fopen(name, "rb");
    if (!f) {
        sys_printf("Couldn't open bios file: %s. Using HLE bios\n", name);
        memset(guest_bios, 0, MEM_BIOS_SIZE);
        PsxConfig.no_bios = 1;
    } else {
        // At most 512 KB is read, and anything beyond that in the file is ignored.
        size_t got = fread(guest_bios, 1, MEM_BIOS_SIZE, f);
        fclose(f);
        if (got < MEM_BIOS_SIZE) {
            /* A cut image never reaches the BIOS shell that the reset runs it to: run without it. */
            sys_printf("Bios file too short: %s. Using HLE bios\n", name);
            memset(guest_bios, 0, MEM_BIOS_SIZE);
            PsxConfig.no_bios = 1;
        } else {
            PsxConfig.no_bios = 0;
        }
    }
    // This is printed on every path past the HLE check, including the fallbacks. Every path
    // returns 0.
    sys_printf("Bios skopiowano!\n");
    return 0;
}

u32 mem_read32(u32 address)
{
    u32 value = 0;
    // Only the exact page 0x1F80 is routed here. For example, 0x1F800FFC is scratchpad and is read
    // word-aligned from the image, while 0x1F801070 goes to hw_read32 as offset 0x1070.
    if ((address >> 16) == 0x1F80) {
        if (address <= 0x1F800FFFu) memcpy(&value, guest_io + (address & 0xFFC), 4);
        else value = hw_read32(address & 0xFFFF);
        return value;
    }
    // Other pages are read word-aligned through the read table, and an unmapped page reads 0.
    const u8 *p = mem_read_host(address & ~3u);
    if (p) memcpy(&value, p, 4);
    return value;
}

void mem_write32(u32 address, u32 value)
{
    if ((address >> 16) == 0x1F80) {
        if (address <= 0x1F800FFFu) memcpy(guest_io + (address & 0xFFC), &value, 4);
        else hw_write32(address & 0xFFFF, value);
        return;
    }
    // The address is aligned before both the store and the slot lookup, so the cleared slot is the
    // word's own.
    address &= ~3u;
    u8 *p = mem_write_host(address);
    if (!p) return;
    memcpy(p, &value, 4);
    // For each 64 KB page, block_lut holds the EE address of a slot area laid out like the page.
    // Zeroing the word at the same offset clears the slot. For example, 0x80010040 clears
    // block_lut[0x8001] + 0x40. The check is skipped while block_lut is null or the page has no
    // entry.
    if (!PsxConfig.skip_block_invalidation && block_lut && block_lut[address >> 16])
        ee_ptr<u32>(block_lut[address >> 16] + (address & 0xFFFF))[0] = 0;
}
