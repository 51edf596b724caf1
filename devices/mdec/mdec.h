/* The MDEC macroblock decoder at 0x1F801820/0x1F801824 and DMA channels 0 and 1. The guest sends run-length
 * coded DCT coefficients by channel 0 and receives 16 x 16-pixel macroblocks of 15-bit or 24-bit pixels by
 * channel 1; the whole decode runs inside the channel-1 start. */
#pragma once

#include "platform/types.h"

struct gzFile_s; /* a gzip file of the save states */

/* The decoder's registers. */
struct MdecState {
    u32 command; /* last word written to 0x1F801820 */
    u32 status;  /* only MDEC_STATUS_BUSY is ever set */
    u32 input;   /* EE address in the guest-RAM window of the next coefficient word; 0 when there is none */
    u32 length;  /* low 16 bits of the last decode command; kept and saved only */
};
static_assert(sizeof(MdecState) == 16, "MdecState is four words");

enum : u32 {
    MDEC_STATUS_BUSY = 0x20000000u,
    MDEC_CMD_LOAD_TABLES = 0x40000001u,
    MDEC_CMD_DECODE_MASK = 0xF5FF0000u,
    MDEC_CMD_DECODE = 0x30000000u,
    MDEC_CMD_RGB15 = 0x08000000u,        /* bit 27 of a decode command: 15-bit pixels */
    MDEC_CONTROL_RESET = 0x80000000u,
    MDEC_DMA_IN_CHCR = 0x01000201u,      /* the only channel-0 start that transfers */
    MDEC_DMA_OUT_CHCR = 0x01000200u,     /* the only channel-1 start that transfers */
    MDEC_MACROBLOCK_WORDS_15 = 128,      /* 512 bytes of 15-bit pixels */
    MDEC_MACROBLOCK_WORDS_24 = 192,      /* 768 bytes of 24-bit pixels */
    MDEC_BLOCK_END = 0xFE00u,            /* coefficient word that ends a block */
    MDEC_STATE_BLOCK_SIZE = 16 + 256 + 256 + 4096,
};

extern MdecState mdec_state;
extern u8 mdec_status_toggle;            /* set: the next status read clears the busy bit */
extern s32 mdec_quant_luma[64];          /* scaled quantisation tables, by zigzag position */
extern s32 mdec_quant_chroma[64];
extern const u8 mdec_zigzag[64];         /* zigzag position -> block index */
extern const s32 mdec_aan_scale[64];     /* IDCT scale factors, 14-bit fixed point */
extern s32 mdec_blocks[6 * 64];          /* Cr, Cb, then luma top left, top right, bottom left, bottom right */

/* ---- Registers and DMA (mdec.cpp) ------------------------------------------------------------------------ */

/* Data register read: the last command word. */
u32 mdec_read_data(void);
/* Status register read: the busy bit shows once after a DMA start, then reads clear it. */
u32 mdec_read_status(void);
/* Command register write: stored; a decode command also records its length. */
void mdec_write_command(u32 value);
/* Control register write: bit 31 resets command and status; other values do nothing. */
void mdec_write_control(u32 value);
/* Hardware reset: command and status 0, the input at the middle of guest RAM. */
void mdec_init(void);
/* DMA channel 0 (into the MDEC): loads the quantisation tables or notes where a decode's coefficients start.
 * DMA channel 1 (out of it): decodes (block size x block count) words of macroblocks into guest RAM.
 * Both take (guest address, block control, channel control); any other channel control is ignored without
 * completing. Neither reads or writes outside guest RAM: an address that does not lead into it moves nothing,
 * and a transfer stops at the end of guest RAM. */
void mdec_dma_in(u32 base, u32 block, u32 chcr);
void mdec_dma_out(u32 base, u32 block, u32 chcr);

/* Save-state block of MDEC_STATE_BLOCK_SIZE bytes: the registers, both tables, then a zero filler.
 * mode 1 writes it to the file, 0 reads it back. Returns 0. */
int mdec_state_io(gzFile_s *file, int mode);
/* The same block in memory. */
void mdec_state_save(u8 *block);
void mdec_state_load(const u8 *block);

/* ---- Decoding (mdec_decode.cpp) ---------------------------------------------------------------------------- */

/* Loads both quantisation tables from 128 bytes of table values, luma first. */
void mdec_load_tables(const u8 *bytes);
/* Decodes one macroblock's six blocks from the coefficient words at *src into mdec_blocks, each through the
 * inverse DCT, and moves *src behind the last word read. The stream must not be read at or past end: 0, or -1
 * when it ran out there (mdec_blocks then holds a partial macroblock). */
int mdec_decode_blocks(const u8 **src, const u8 *end);
/* Inverse DCT of one 8 x 8 block in place (columns, then rows; the row pass scales by 1/32). */
void mdec_idct(s32 *block);
/* Converts mdec_blocks into a macroblock of 16 x 16 pixels at out: 768 bytes of 24-bit pixels or 512 bytes of
 * 15-bit ones. Honours PsxConfig.mdec_black_white. */
void mdec_to_rgb24(u8 *out);
void mdec_to_rgb15(u8 *out);
/* The colour path that turns mdec_blocks into pixels (rgb15 set: 15-bit). The main program converts in
 * software; a program with its own path installs it here before the first decode. */
extern void (*mdec_colour_path)(u8 *out, int rgb15);
void mdec_colour_software(u8 *out, int rgb15);
