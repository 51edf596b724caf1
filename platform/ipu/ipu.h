/* The IPU as the launcher programs use it: its command, control and FIFO registers, the colour-space conversion
 * (CSC) of RAW8 macroblocks into RGB32 or RGB16 pixels, and EE DMA channels 4 (memory to the IPU's input FIFO)
 * and 3 (the output FIFO to memory). Everything is reached by the console's register address.
 *
 *   0x10002000 IPU_CMD   write: a command (bits 28-31 the code); read: the last result, bit 31 busy
 *   0x10002010 IPU_CTRL  bit 31 busy (a command is waiting for input); writing bit 30 resets the IPU
 *   0x10002020 IPU_BP, 0x10002030 IPU_TOP  read 0
 *   0x10007000 output FIFO (128-bit reads), 0x10007010 input FIFO (128-bit writes)
 *   0x1000B000/B010/B020 D3_CHCR/MADR/QWC (from the IPU), 0x1000B400/B410/B420 D4_CHCR/MADR/QWC (to the IPU)
 *
 * Commands modelled: BCLR (0) empties the input FIFO, SETTH (9) sets the alpha thresholds TH0 (bits 0-8) and
 * TH1 (bits 16-24), CSC (7) converts MBC (bits 0-10) macroblocks, RGB16 with OFM (bit 27), dithered with DTE
 * (bit 26). Other commands complete at once and do nothing. A CSC whose input has not arrived yet keeps the
 * IPU busy until it has; a reset ends it.
 *
 * CSC: a RAW8 macroblock is 384 bytes: 256 Y bytes (16 x 16, row-major), 64 Cb, 64 Cr (8 x 8, each shared by a
 * 2 x 2 pixel group). Each pixel is R = Y + 1.402 (Cr - 128), G = Y - 0.344 (Cb - 128) - 0.714 (Cr - 128),
 * B = Y + 1.772 (Cb - 128), rounded and clamped to 0-255. Alpha: all of R, G, B below TH0 makes the pixel 0 and
 * transparent (A 0), else all below TH1 gives A 0x40, else A 0x80. RGB32 output is bytes R, G, B, A (1024 bytes
 * per macroblock); RGB16 output is R >> 3 in bits 0-4, G in 5-9, B in 10-14 and bit 15 set for A 0x80 (512
 * bytes). Dithering adds the 4 x 4 matrix entry at (x mod 4, y mod 4) to R, G and B before they are cut to five
 * bits.
 *
 * DMA: writing CHCR with bit 8 (STR) starts the channel on QWC quadwords at MADR (a main-RAM address; anything
 * else moves nothing and ends the transfer). Channel 4 moves its data at once; channel 3 moves what the output
 * FIFO holds and stays started (bit 8 set) while it waits for more output. MADR and QWC advance as data moves. */
#pragma once

#include "platform/types.h"

enum : u32 {
    IPU_CMD = 0x10002000u,
    IPU_CTRL = 0x10002010u,
    IPU_BP = 0x10002020u,
    IPU_TOP = 0x10002030u,
    IPU_OUT_FIFO = 0x10007000u,
    IPU_IN_FIFO = 0x10007010u,
    EE_D3_CHCR = 0x1000B000u, EE_D3_MADR = 0x1000B010u, EE_D3_QWC = 0x1000B020u,
    EE_D4_CHCR = 0x1000B400u, EE_D4_MADR = 0x1000B410u, EE_D4_QWC = 0x1000B420u,
    EE_DMA_STR = 0x100u,            /* CHCR: the channel is started */

    IPU_CTRL_BUSY = 0x80000000u,
    IPU_CTRL_RESET = 0x40000000u,
    IPU_CMD_BUSY = 0x80000000u,     /* IPU_CMD read: a command is running */
    IPU_CMD_BCLR = 0x00000000u,
    IPU_CMD_CSC = 0x70000000u,
    IPU_CMD_SETTH = 0x90000000u,
    IPU_CSC_RGB16 = 0x08000000u,    /* OFM */
    IPU_CSC_DITHER = 0x04000000u,   /* DTE */
    IPU_RAW8_BYTES = 384,
    IPU_RGB32_BYTES = 1024,
    IPU_RGB16_BYTES = 512,
    IPU_DMA_FROM = 3,               /* EE DMA channel numbers */
    IPU_DMA_TO = 4,
};

/* 1 when addr is one of the registers above (the IPU's or channel 3's or 4's), else 0. */
int ipu_hw_owns(u32 addr);
/* Register access by address. Registers of other blocks read 0 and ignore writes; a 32-bit access to a FIFO
 * reads 0 or is ignored. */
u32 ipu_hw_read32(u32 addr);
void ipu_hw_write32(u32 addr, u32 value);
u128 ipu_hw_read128(u32 addr);
void ipu_hw_write128(u32 addr, u128 value);
/* Power-on state: FIFOs empty, nothing running, thresholds 0, both channels stopped with zero registers. */
void ipu_hw_reset(void);

/* The drawing kit's DMA wait: polls channel's CHCR until bit 8 clears, at most polls times; then prints
 * "Timed out waiting for DMA Channel %i - %s to be clear.\n" with the channel's name and returns -1. 0 when
 * the channel is clear. */
int ipu_dma_wait(int channel, int polls);

/* Converts one RAW8 macroblock into RGB32 (out: 1024 bytes) or RGB16 (512 bytes) as the CSC command does with
 * thresholds th0 and th1. */
void ipu_csc_macroblock(const u8 *raw8, u8 *out, int rgb16, int dither, u32 th0, u32 th1);
