/* The hardware-register bus: dispatch of the guest page 0x1F801000-0x1F80FFFF by offset and width. */
#include <cstring>

#include "core/dma.h"
#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"

/* ---- I/O image ------------------------------------------------------------------------------------------ */

static u8 io_get8(u32 off) { return guest_io[off]; }
static u16 io_get16(u32 off)
{
    u16 v;
    memcpy(&v, guest_io + (off & 0xFFFE), 2);
    return v;
}
static u32 io_get32(u32 off)
{
    u32 v;
    memcpy(&v, guest_io + (off & 0xFFFC), 4);
    return v;
}
static void io_set8(u32 off, u8 v) { guest_io[off] = v; }
static void io_set16(u32 off, u16 v) { memcpy(guest_io + (off & 0xFFFE), &v, 2); }
static void io_set32(u32 off, u32 v) { memcpy(guest_io + (off & 0xFFFC), &v, 4); }

/* ---- Root counters: the program's model ----------------------------------------------------------------- */

/* Counter n and register (0 count, 4 mode, 8 target) of a counter offset, or -1 when off is none of them. */
static int rcnt_register(u32 off, int *n)
{
    if (off < IO_RCNT_BASE || off >= IO_RCNT_BASE + 0x30) return -1;
    u32 reg = off & 0xF;
    if (reg != 0 && reg != 4 && reg != 8) return -1;
    *n = static_cast<int>((off - IO_RCNT_BASE) >> 4);
    return static_cast<int>(reg);
}

static u32 rcnt_read(int n, int reg)
{
    const RcntModelOps *m = rcnt_model();
    if (reg == 0) return m->read_count(n);
    return reg == 4 ? m->read_mode(n) : m->read_target(n);
}

static void rcnt_write(int n, int reg, u32 value)
{
    const RcntModelOps *m = rcnt_model();
    if (reg == 0) m->write_count(n, value);
    else if (reg == 4) m->write_mode(n, value);
    else m->write_target(n, value);
}

static bool is_spu_register(u32 off) { return off >= IO_SPU_FIRST && off <= IO_SPU_LAST; }

/* The SPU sits on a 16-bit bus: a word access is two halfword accesses through the plug-in, the low half at
 * the address first, then the high half at address + 2. */
static u32 spu_read_word(u32 off)
{
    u32 low = spu_ops.read_register(off);
    u32 high = spu_ops.read_register(off + 2);
    return low | high << 16;
}

static void spu_write_word(u32 off, u32 value)
{
    spu_ops.write_register(off, static_cast<u16>(value));
    spu_ops.write_register(off + 2, static_cast<u16>(value >> 16));
}

/* ---- Reads ---------------------------------------------------------------------------------------------- */

u8 hw_read8(u32 address)
{
    u32 off = address & 0xFFFF;
    u8 v;
    switch (off) {
    case IO_SIO_DATA: return sio_read_data();
    case 0x1800: v = cdrom_read_reg0(); break;
    case 0x1801: v = cdrom_read_reg1(); break;
    case 0x1802: v = cdrom_read_reg2(); break;
    case 0x1803: v = cdrom_read_reg3(); break;
    default: return io_get8(off);
    }
    io_set8(off, v); /* a CD-ROM register read is left in the image at its place */
    return v;
}

u16 hw_read16(u32 address)
{
    u32 off = address & 0xFFFF;
    switch (off) {
    case IO_SIO_DATA: {
        u16 lo = sio_read_data();
        return static_cast<u16>(lo | sio_read_data() << 8);
    }
    case IO_SIO_STATUS: return sio_status;
    case IO_SIO_MODE: return sio_mode;
    case IO_SIO_CTRL: return sio_ctrl;
    case IO_SIO_BAUD: return sio_baud;
    }
    int n, reg = rcnt_register(off, &n);
    if (reg >= 0) return static_cast<u16>(rcnt_read(n, reg));
    if (is_spu_register(off)) return spu_ops.read_register(off);
    return io_get16(off);
}

u32 hw_read32(u32 address)
{
    u32 off = address & 0xFFFF;
    switch (off) {
    case IO_SIO_DATA: {
        u32 v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<u32>(sio_read_data()) << (8 * i);
        return v;
    }
    case IO_GPU_DATA: return gpu_ops.read_data();
    case IO_GPU_STATUS: return gpu_ops.read_status();
    case IO_MDEC_DATA: return mdec_read_data();
    case IO_MDEC_STATUS: return mdec_read_status();
    }
    int n, reg = rcnt_register(off, &n);
    if (reg >= 0) return rcnt_read(n, reg);
    if (is_spu_register(off)) return spu_read_word(off & ~3u);
    return io_get32(off);
}

/* ---- Writes --------------------------------------------------------------------------------------------- */

/* Interrupt acknowledge: the forced bits are raised first, then status keeps only the bits the guest writes
 * as 1 and the mask enables. keep_high leaves the upper halfword alone (16-bit writes). */
static void hw_irq_acknowledge(u32 value, u32 keep_high)
{
    if (PsxConfig.sio_irq_always) hw_irq_raise(IRQ_SIO);
    if (PsxConfig.spu_irq_always) hw_irq_raise(IRQ_SPU);
    hw_irq_keep((value & hw_irq_mask()) | keep_high);
}

typedef void (*DmaStart)(u32 base, u32 block, u32 chcr);

/* The transfer of each channel; channel 5 has none. */
static const DmaStart dma_start[7] = {mdec_dma_in, mdec_dma_out, dma_gpu, cdrom_dma_read, dma_spu, nullptr, dma_otc};

static bool hw_dma_enabled(u32 control, int n) { return (control & (8u << (4 * n))) != 0; }

/* A channel-control write: dropped while the channel is busy; runs the transfer when the value starts the
 * channel and the channel is enabled. A start written while the channel is disabled stays pending (the word
 * is stored busy) until a write of the priority-control word enables the channel. */
static void hw_dma_chcr_write(int n, u32 value)
{
    DmaChannelRegs *ch = hw_dma_channel(n);
    if (ch->chcr & DMA_CHCR_BUSY) return;
    ch->chcr = value;
    if ((value & DMA_CHCR_BUSY) && hw_dma_enabled(io_get32(IO_DMA_CONTROL), n))
        dma_start[n](ch->base, ch->block, value);
}

/* After a write of the priority-control word that held `old` before: every channel that the write enables and
 * whose control word is busy has a pending start, and runs now. Channel 2's block write, busy until its
 * completion event, is running rather than pending. */
static void hw_dma_run_pending(u32 old)
{
    const u32 now = io_get32(IO_DMA_CONTROL);
    for (int n = 0; n < 7; n++) {
        if (!dma_start[n] || !hw_dma_enabled(now, n) || hw_dma_enabled(old, n)) continue;
        DmaChannelRegs *ch = hw_dma_channel(n);
        if (!(ch->chcr & DMA_CHCR_BUSY)) continue;
        if (n == 2 && (cpu_regs->pending_events & EVENT_GPU_DMA)) continue;
        dma_start[n](ch->base, ch->block, ch->chcr);
    }
}

void hw_dma_write_control(u32 value)
{
    const u32 old = io_get32(IO_DMA_CONTROL);
    io_set32(IO_DMA_CONTROL, value);
    hw_dma_run_pending(old);
}

static bool is_dma_control(u32 off) { return (off & 0xFFFC) == IO_DMA_CONTROL; }

void hw_write8(u32 address, u8 value)
{
    u32 off = address & 0xFFFF;
    switch (off) {
    case IO_SIO_DATA: sio_write_data(value); break;
    case 0x1800: cdrom_write_reg0(value); break;
    case 0x1801: cdrom_write_command(value); break;
    case 0x1802: cdrom_write_reg2(value); break;
    case 0x1803: cdrom_write_reg3(value); break;
    }
    const u32 dma_control = io_get32(IO_DMA_CONTROL);
    io_set8(off, value);
    if (is_dma_control(off)) hw_dma_run_pending(dma_control);
}

void hw_write16(u32 address, u16 value)
{
    u32 off = address & 0xFFFF;
    switch (off) {
    case IO_SIO_DATA:
        sio_write_data(static_cast<u8>(value));
        sio_write_data(static_cast<u8>(value >> 8));
        return;
    case IO_SIO_STATUS: return;
    case IO_SIO_MODE: sio_mode = value; return;
    case IO_SIO_CTRL: sio_write_ctrl(value); return;
    case IO_SIO_BAUD: sio_baud = value; return;
    case IO_IRQ_STATUS: hw_irq_acknowledge(value, 0xFFFF0000u); return;
    }
    int n, reg = rcnt_register(off, &n);
    if (reg >= 0) {
        rcnt_write(n, reg, value);
        return;
    }
    if (is_spu_register(off)) {
        spu_ops.write_register(off, value);
        return;
    }
    const u32 dma_control = io_get32(IO_DMA_CONTROL);
    io_set16(off, value);
    if (is_dma_control(off)) hw_dma_run_pending(dma_control);
}

void hw_write32(u32 address, u32 value)
{
    u32 off = address & 0xFFFF;
    switch (off) {
    case IO_SIO_DATA:
        for (int i = 0; i < 4; i++) sio_write_data(static_cast<u8>(value >> (8 * i)));
        return;
    case IO_IRQ_STATUS: hw_irq_acknowledge(value, 0); return;
    case 0x1088: case 0x1098: case 0x10A8: case 0x10B8: case 0x10C8: case 0x10E8:
        hw_dma_chcr_write(static_cast<int>((off - IO_DMA_BASE) >> 4), value);
        return;
    case IO_DMA_CONTROL: hw_dma_write_control(value); return;
    case IO_DMA_IRQ: {
        u32 old = io_get32(IO_DMA_IRQ);
        io_set32(IO_DMA_IRQ, (value & 0x00FFFFFFu) | (old & ~value & 0xFF000000u));
        return;
    }
    case IO_GPU_DATA: gpu_ops.write_data(value); return;
    case IO_GPU_STATUS: gpu_ops.write_control(value); return;
    case IO_MDEC_DATA: mdec_write_command(value); break;
    case IO_MDEC_STATUS: mdec_write_control(value); break;
    }
    int n, reg = rcnt_register(off, &n);
    if (reg >= 0) {
        rcnt_write(n, reg, reg == 4 ? value : value & 0xFFFF);
        return;
    }
    if (is_spu_register(off)) {
        spu_write_word(off & ~3u, value);
        return;
    }
    io_set32(off, value);
}

void hw_reset(void)
{
    memset(guest_io, 0, MEM_IO_SIZE);
    mdec_init();
    cdrom_reset();
    rcnt_model()->init();
}

void hw_spu_irq_callback(void) { hw_irq_raise(IRQ_SPU); }
