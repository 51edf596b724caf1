/* Memory-card images: two 128 KB cards kept in memory and written back frame by frame. */
#pragma once

#include "platform/types.h"

enum : u32 {
    MCD_SIZE = 0x20000u,          /* 131,072 bytes: the card contents */
    MCD_FRAME_SIZE = 128,         /* bytes of one frame */
    MCD_FRAMES = 1024,            /* frames of one card */
    MCD_GME_HEADER = 3904,        /* header of a ".gme" image */
    MCD_VGS_HEADER = 64,          /* header of a ".mem" or ".vgs" image */
    MCD_GME_FILE_SIZE = MCD_SIZE + MCD_GME_HEADER, /* 134,976 */
    MCD_VGS_FILE_SIZE = MCD_SIZE + MCD_VGS_HEADER, /* 131,136 */
};

extern u8 mcd_buf1[MCD_SIZE];
extern u8 mcd_buf2[MCD_SIZE];

/* Loads card 1 from name1 and card 2 from name2 (the configuration's path fields, which may be rewritten
 * when empty). The result is not looked at by the caller. */
int mcd_load_both(char *name1, char *name2);
/* Loads one card (1 or 2), creating a blank image when the file does not open. */
int mcd_load(int card, char *name);
/* Writes a blank card image; the result of closing it, 0 when nothing was written. */
int mcd_create(const char *name);
/* Writes length bytes of buf from offset into the file; the result of closing it, 0 when it does not open. */
int mcd_write_frame(const char *name, const u8 *buf, u32 offset, u32 length);

/* The header length of an image file of the given size: 64, 3,904, or 0 (raw) for any other size. */
int mcd_header_for_size(int file_size);
/* Fills card (MCD_SIZE bytes) with the contents of a blank formatted card. */
void mcd_blank_contents(u8 *card);
