/* What the SPU guests share: the SPU's registers (offsets from 0x1F800000, as IO16 takes them), their control and
 * status bits, the sine cycle their ADPCM blocks hold, and the ways they start the SPU and fill sound RAM. */
#pragma once

#include "psx_rt.h"

enum {
    VOICE0 = 0x1C00, MAIN_VOLUME = 0x1D80, REVERB_VOLUME = 0x1D84, KEY_ON = 0x1D88, KEY_OFF = 0x1D8C, FM = 0x1D90,
    NOISE = 0x1D94, REVERB_ON = 0x1D98, REVERB_AREA = 0x1DA2, IRQ_ADDR = 0x1DA4, XFER_ADDR = 0x1DA6,
    XFER_DATA = 0x1DA8, SPU_CTRL = 0x1DAA, SPU_STAT = 0x1DAE, REVERB_SETTINGS = 0x1DC0,
};
/* The control register: on and unmuted, the transfer modes, the IRQ and the reverb; the status register's busy
 * bit. */
enum {
    CTRL_ON = 0xC000, CTRL_MANUAL_WRITE = 0x0010, CTRL_DMA_WRITE = 0x0020, CTRL_IRQ = 0x0040, CTRL_REVERB = 0x0080,
    STAT_BUSY = 0x400,
};

/* 28 four-bit samples of round(7 sin(...)): one sine cycle, the 14 bytes after a block's header halfword. */
#define SPU_SINE_SAMPLES 0x5421, 0x7776, 0x4567, 0xEF12, 0x9ABC, 0xA999, 0xFECB

static inline void set16(u32 off, u32 value) { IO16(off) = (unsigned short)value; }

static inline void wait_not_busy(void)
{
    while (IO16(SPU_STAT) & STAT_BUSY) {
    }
}

/* The SPU on with the control bits ctrl, every voice keyed off, the main volume full on both sides. */
static inline void spu_start(u32 ctrl)
{
    set16(SPU_CTRL, ctrl);
    set16(KEY_OFF, 0xFFFF);
    set16(KEY_OFF + 2, 0x00FF);
    set16(MAIN_VOLUME, 0x3FFF);
    set16(MAIN_VOLUME + 2, 0x3FFF);
}

/* n halfwords (at most the FIFO's 32) into sound RAM at addr through the data port: the FIFO, then a manual
 * write, waited for; the control register then goes back to ctrl. */
static inline void spu_upload(u32 addr, const unsigned short *data, int n, u32 ctrl)
{
    set16(XFER_ADDR, addr / 8);
    for (int i = 0; i < n; i++) set16(XFER_DATA, data[i]);
    set16(SPU_CTRL, ctrl | CTRL_MANUAL_WRITE);
    wait_not_busy();
    set16(SPU_CTRL, ctrl);
}
