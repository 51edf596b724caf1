/* Guest memory: five buffers in EE main RAM, the TLB windows through which generated code reaches them, and
 * the read and write page tables (64 KB pages) used by the program's own routines. */
#pragma once

#include <cstring>

#include "platform/types.h"

enum : u32 {
    MEM_RAM_SIZE = 0x200000u,       /* 2 MB guest RAM */
    MEM_PARALLEL_SIZE = 0x10000u,   /* expansion region 1 at 0x1F000000 */
    MEM_IO_SIZE = 0x10000u,         /* scratchpad and hardware-register image, guest page 0x1F800000 */
    MEM_BIOS_SIZE = 0x80000u,       /* 512 KB BIOS */
    MEM_CACHECTL_SIZE = 0x1000u,    /* guest page 0xFFFE0000, 4 KB of it */
    MEM_SCRATCHPAD_END = 0x1000u,   /* offsets below this in page 0x1F80 are plain memory */
    MEM_CACHECTL_WORD = 0x130u,
    MEM_LUT_ENTRIES = 0x10000u,

    /* Fixed window addresses: guest address a is reached at (a & MEM_WINDOW_MASK) | MEM_WINDOW_BASE. */
    MEM_WINDOW_MASK = 0x0fffffffu,
    MEM_WINDOW_BASE = 0x40000000u,
    MEM_WINDOW_RAM = 0x40000000u,
    MEM_WINDOW_PARALLEL = 0x4f000000u,
    MEM_WINDOW_SCRATCHPAD = 0x4f800000u,
    MEM_WINDOW_BIOS = 0x4fc00000u,
    MEM_WINDOW_CACHECTL = 0x4ffe0000u,
    MEM_WINDOW_IO = 0x5f800000u,    /* fault-free alias of the whole I/O image for the program's own code */
};

/* Window pointers (fixed) and the cache-control page (its allocation). */
extern u8 *guest_ram;
extern u8 *guest_parallel;
extern u8 *guest_io;
extern u8 *guest_bios;
extern u8 *guest_cachectl;

/* Page tables: for each 64 KB guest page (address >> 16) the EE address of the page's first byte, or 0. */
extern u32 *mem_read_lut;
extern u32 *mem_write_lut;

/* Host address of guest address a through the read (write) table, or null when its page has no entry. The
 * cache-control page 0xFFFE is only 4 KB: its offsets from 0x1000 up count as unmapped. */
static inline u8 *mem_lut_host(const u32 *lut, u32 a)
{
    u32 page = lut[a >> 16];
    if (!page || ((a >> 16) == 0xFFFE && (a & 0xFFFF) >= MEM_CACHECTL_SIZE)) return nullptr;
    return reinterpret_cast<u8 *>(static_cast<uintptr_t>(page + (a & 0xFFFF)));
}
static inline u8 *mem_read_host(u32 a) { return mem_lut_host(mem_read_lut, a); }
static inline u8 *mem_write_host(u32 a) { return mem_lut_host(mem_write_lut, a); }

/* Allocates the buffers, writes the nine TLB entries, clears everything and builds both page tables.
 * 0, or -1 after "Error allocating memory". */
int mem_init(void);

/* Clears guest RAM and the parallel-port area and loads the BIOS image (or records that there is none in
 * PsxConfig.no_bios). Returns 0. */
int mem_load_bios(void);

/* Guest word read and write for the program's own routines: page 0x1F80 goes to the scratchpad or the bus,
 * other pages through the page tables; unmapped pages read 0 and drop writes. A write clears the compiled
 * block slot of the word unless PsxConfig.skip_block_invalidation is set. */
u32 mem_read32(u32 address);
void mem_write32(u32 address, u32 value);

/* Bytes of guest RAM from guest address a (through the write table) to the end of the 2 MB, or 0 when a does
 * not fall into guest RAM. A copy that keeps within this never wraps through a mirror into low RAM. */
static inline u32 mem_ram_room(u32 a)
{
    const u8 *p = mem_write_host(a);
    if (!p || p < guest_ram || p >= guest_ram + MEM_RAM_SIZE) return 0;
    return static_cast<u32>(guest_ram + MEM_RAM_SIZE - p);
}

/* Copies n bytes to guest RAM at guest address a through the write table, one 64 KB page at a time; what
 * does not fall into guest RAM is dropped. */
static inline void mem_copy_to_ram(u32 a, const u8 *src, u32 n)
{
    while (n) {
        u32 chunk = 0x10000 - (a & 0xFFFF);
        if (chunk > n) chunk = n;
        u8 *dst = mem_write_host(a);
        if (dst && dst >= guest_ram && dst + chunk <= guest_ram + MEM_RAM_SIZE) memcpy(dst, src, chunk);
        a += chunk;
        src += chunk;
        n -= chunk;
    }
}
