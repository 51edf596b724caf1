/* The launcher programs' MDEC colour path: each decoded macroblock is converted to pixels on the IPU. */
#pragma once

#include "platform/types.h"

enum : u32 {
    MDEC_IPU_CSC_RGB16 = 0x7C000001u, /* one macroblock to RGB16, dithered */
    MDEC_IPU_CSC_RGB32 = 0x70000001u, /* one macroblock to RGB32 */
    MDEC_IPU_DMA_POLLS = 1000,        /* polls of channel 3 before the wait gives up */
};

extern u8 *mdec_ipu_in;  /* the RAW8 macroblock sent to the IPU (384 bytes, in main RAM) */
extern u8 *mdec_ipu_out; /* the IPU's pixels (up to 1024 bytes, in main RAM) */

/* Resets the IPU (reset, bit-stream clear, thresholds 0, reset, clear; each step waited on), takes the two
 * buffers on first use and installs mdec_colour_ipu as the colour path. Without buffers the path stays. */
void mdec_ipu_init(void);
/* The colour path on the IPU: mdec_blocks as a RAW8 macroblock (the first chroma block as Cr) through channel 4,
 * the conversion, and channel 3 back; then 512 bytes of 15-bit pixels or 768 of 24-bit ones (R, G, B) at out. */
void mdec_colour_ipu(u8 *out, int rgb15);
/* Packs mdec_blocks into a RAW8 macroblock: luma + 128 clamped to 0-255, chroma's low byte + 0x80 (wrapping). */
void mdec_ipu_pack(u8 *raw8);
