/* Memory-card images: two 128 KB cards kept in memory and written back frame by frame. */
#pragma once

#include "platform/types.h"

enum : u32 { MCD_SIZE = 0x20000u };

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
