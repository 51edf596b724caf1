/* DMA channels 2 (GPU), 4 (SPU) and 6 (ordering-table clear). A transfer runs to its end the moment the
 * guest starts the channel, as one call with a host pointer and a length; it never leaves the guest buffer
 * its base address maps to, and transfers into guest memory go through the write table. */
#include <cstring>

#include "core/dma.h"
#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/sys.h"
#include "cpu/cpu.h"

enum : u32 {
    DMA_GPU = 2,
    DMA_SPU = 4,
    DMA_OTC = 6,
    DMA_TO_DEVICE_BLOCK = 0x01000201u,
    DMA_FROM_DEVICE_BLOCK = 0x01000200u,
    DMA_LINKED_LIST = 0x01000401u,
    DMA_OTC_CLEAR = 0x11000002u,
    DMA_OT_END = 0xFFFFFFu,
};

/* The end of the guest buffer that host address p lies in (RAM, parallel port, scratchpad and I/O image,
 * BIOS or cache-control page), or null when p lies in none. */
static u8 *dma_buffer_end(const u8 *p, u8 **start)
{
    struct Buffer {
        u8 *base;
        u32 size;
    };
    const Buffer buffers[] = {{guest_ram, MEM_RAM_SIZE},
                              {guest_parallel, MEM_PARALLEL_SIZE},
                              {guest_io, MEM_IO_SIZE},
                              {guest_bios, MEM_BIOS_SIZE},
                              {guest_cachectl, MEM_CACHECTL_SIZE}};
    for (const Buffer &b : buffers) {
        if (b.base && p >= b.base && p < b.base + b.size) {
            if (start) *start = b.base;
            return b.base + b.size;
        }
    }
    return nullptr;
}

/* Host address of the word-aligned guest address base through the read table (writing = 0) or the write
 * table (writing = 1), and in *units how many units of unit_bytes, at most `want`, fit before the end of its
 * buffer. Null when base does not map. */
static u8 *dma_span(u32 base, int writing, u32 want, u32 unit_bytes, u32 *units)
{
    base &= ~3u;
    u8 *p = writing ? mem_write_host(base) : mem_read_host(base);
    u8 *end = p ? dma_buffer_end(p, nullptr) : nullptr;
    if (!end) return nullptr;
    const u32 room = static_cast<u32>(end - p) / unit_bytes;
    *units = want < room ? want : room;
    return p;
}

/* Completion of channel n: the busy bit goes; the flag and IRQ_DMA follow when the channel's interrupt is
 * enabled. */
static void dma_complete(u32 n)
{
    hw_dma_channel(static_cast<int>(n))->chcr &= ~DMA_CHCR_BUSY;
    u32 *dicr = hw_io_word(IO_DMA_IRQ);
    if (*dicr & (1u << (16 + n))) {
        *dicr |= 1u << (24 + n);
        hw_irq_raise(IRQ_DMA);
    }
}

/* Words of a block transfer of channels 2 and 4: block count times block size. */
static u32 dma_block_words(u32 block) { return (block >> 16) * (block & 0xFFFF); }

/* Channel 2. A block write to the GPU completes later (EVENT_GPU_DMA), the others at once. */
void dma_gpu(u32 base, u32 block, u32 chcr)
{
    u32 words;
    u8 *p;
    switch (chcr) {
    case DMA_TO_DEVICE_BLOCK:
        p = dma_span(base, 0, dma_block_words(block), 4, &words);
        if (!p) break;
        gpu_ops.write_data_block(reinterpret_cast<u32 *>(p), static_cast<int>(words));
        cpu_schedule_event(EVENT_GPU_DMA, EVENT_GPU_DMA_SLOT, words >> sys_build->gpu_dma_delay_shift);
        return;
    case DMA_LINKED_LIST:
        gpu_ops.write_data_list(reinterpret_cast<u32 *>(guest_ram), base & 0x1FFFFF);
        break;
    case DMA_FROM_DEVICE_BLOCK:
        p = dma_span(base, 1, dma_block_words(block), 4, &words);
        if (!p) break;
        gpu_ops.read_data_block(reinterpret_cast<u32 *>(p), static_cast<int>(words));
        cpu_iface->invalidate(base & ~3u, words);
        break;
    }
    dma_complete(DMA_GPU);
}

/* The delayed completion of channel 2's block write (the handler of EVENT_GPU_DMA). */
void dma_gpu_done(void) { dma_complete(DMA_GPU); }

/* Channel 4: blocks between guest memory and the sound plug-in, counted in halfwords. */
void dma_spu(u32 base, u32 block, u32 chcr)
{
    const u32 halfwords = 2 * dma_block_words(block);
    u32 n;
    u8 *p;
    if (chcr == DMA_TO_DEVICE_BLOCK) {
        p = dma_span(base, 0, halfwords, 2, &n);
        if (p) spu_ops.write_data_block(reinterpret_cast<u16 *>(p), static_cast<int>(n));
    } else if (chcr == DMA_FROM_DEVICE_BLOCK) {
        p = dma_span(base, 1, halfwords, 2, &n);
        if (p) {
            spu_ops.read_data_block(reinterpret_cast<u16 *>(p), static_cast<int>(n));
            cpu_iface->invalidate(base & ~3u, n);
        }
    }
    dma_complete(DMA_SPU);
}

/* Channel 6: the ordering table from base downwards, each entry pointing at the one below it and the last
 * one holding the end marker. Entries below the start of base's buffer are not written; the lowest entry
 * written then holds the end marker. */
void dma_otc(u32 base, u32 block, u32 chcr)
{
    u8 *start;
    u8 *p = chcr == DMA_OTC_CLEAR ? mem_write_host(base & ~3u) : nullptr;
    u8 *end = p ? dma_buffer_end(p, &start) : nullptr;
    if (end) {
        base &= ~3u;
        if (block == 0) {
            if (p + 8 <= end) {
                const u32 marker = DMA_OT_END;
                memcpy(p + 4, &marker, 4);
            }
        } else {
            const u32 room = static_cast<u32>(p - start) / 4 + 1;
            const u32 count = block < room ? block : room;
            for (u32 i = 0; i < count; i++) {
                const u32 link = i + 1 == count ? u32{DMA_OT_END} : (base - 4 * (i + 1)) & 0xFFFFFF;
                memcpy(p - 4 * i, &link, 4);
            }
        }
    }
    dma_complete(DMA_OTC);
}
