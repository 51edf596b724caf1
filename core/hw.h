/* The hardware-register bus: the guest page 0x1F801000-0x1F80FFFF. Each routine takes the low 16 bits of an
 * address and hands the access to the device owning the register, or serves it from the I/O image. */
#pragma once

#include <atomic>

#include "core/mem.h"
#include "platform/types.h"

/* Interrupt status and mask bits. */
enum : u32 {
    IRQ_VBLANK = 0x1,
    IRQ_CDROM = 0x4,
    IRQ_DMA = 0x8,
    IRQ_RCNT0 = 0x10,
    IRQ_RCNT1 = 0x20,
    IRQ_RCNT2 = 0x40,
    IRQ_SIO = 0x80,
    IRQ_SPU = 0x200,
};

/* Register offsets in the I/O image (address & 0xFFFF). */
enum : u32 {
    IO_SIO_DATA = 0x1040,
    IO_SIO_STATUS = 0x1044,
    IO_SIO_MODE = 0x1048,
    IO_SIO_CTRL = 0x104A,
    IO_SIO_BAUD = 0x104E,
    IO_IRQ_STATUS = 0x1070,
    IO_IRQ_MASK = 0x1074,
    IO_DMA_BASE = 0x1080,       /* channel n's DmaChannelRegs at IO_DMA_BASE + 16n */
    IO_DMA_CONTROL = 0x10F0,    /* channel n enabled when bit 4n+3 is set */
    IO_DMA_IRQ = 0x10F4,        /* bit 16+n enables channel n's completion interrupt, bit 24+n is its flag */
    IO_RCNT_BASE = 0x1100,      /* counter n: count at +16n, mode at +16n+4, target at +16n+8 */
    IO_CDROM_REG0 = 0x1800,
    IO_CDROM_REG3 = 0x1803,
    IO_GPU_DATA = 0x1810,
    IO_GPU_STATUS = 0x1814,
    IO_MDEC_DATA = 0x1820,
    IO_MDEC_STATUS = 0x1824,
    IO_SPU_FIRST = 0x1C00,
    IO_SPU_LAST = 0x1DFF,
};

enum : u32 { DMA_CHCR_BUSY = 0x01000000u };

/* One DMA channel's registers in the I/O image. */
struct DmaChannelRegs {
    u32 base;   /* base address */
    u32 block;  /* block size in bits 0-15, block count in bits 16-31 */
    u32 chcr;   /* channel control; bit 24 = busy/start */
    u32 unused;
};

/* The I/O image word at offset off (through the fault-free alias). */
static inline u32 *hw_io_word(u32 off) { return reinterpret_cast<u32 *>(guest_io + (off & 0xFFFC)); }
static inline DmaChannelRegs *hw_dma_channel(int n)
{
    return reinterpret_cast<DmaChannelRegs *>(guest_io + IO_DMA_BASE + 16 * n);
}

/* The interrupt status word is shared with the sound thread of the software-sound program: every change is
 * an atomic read-modify-write, so a raise and an acknowledge never undo each other. */
static inline void hw_irq_raise(u32 bits)
{
    std::atomic_ref<u32>(*hw_io_word(IO_IRQ_STATUS)).fetch_or(bits, std::memory_order_acq_rel);
}
static inline void hw_irq_keep(u32 keep)
{
    std::atomic_ref<u32>(*hw_io_word(IO_IRQ_STATUS)).fetch_and(keep, std::memory_order_acq_rel);
}
static inline u32 hw_irq_status(void)
{
    return std::atomic_ref<u32>(*hw_io_word(IO_IRQ_STATUS)).load(std::memory_order_acquire);
}
static inline u32 hw_irq_mask(void) { return *hw_io_word(IO_IRQ_MASK); }

/* Bus reads and writes; only the low 16 bits of address are used and values are zero-extended. */
u8 hw_read8(u32 address);
u16 hw_read16(u32 address);
u32 hw_read32(u32 address);
void hw_write8(u32 address, u8 value);
void hw_write16(u32 address, u16 value);
void hw_write32(u32 address, u32 value);

/* A word write of the DMA priority-control register (0x10F0): stores it and runs every channel the write
 * enables whose start was written while it was disabled. The bus calls it, and so does generated code for
 * a store to that register whose address is known when the block is compiled. */
void hw_dma_write_control(u32 value);

/* Clears the whole I/O image and resets the MDEC, the CD-ROM controller and the root counters. */
void hw_reset(void);

/* Raises IRQ_SPU; handed to the sound plug-in. Safe from any thread. */
void hw_spu_irq_callback(void);
