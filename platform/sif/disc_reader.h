/* The disc-reader IOP module as a built-in service: it opens a disc image on any device path the layer maps
 * and copies raw sectors from it into EE memory on request.
 *
 * Server DISC_READER_SERVER, functions:
 *   1 read:  sends u32 byte offset in the open image (taken as signed), u32 EE address; 12 raw sectors
 *            (28,224 bytes) from that offset are written to that address; what lies before the start or past
 *            the end of the image is written as zeros. Nothing is answered.
 *   2 open:  sends the image path (up to 256 bytes, terminated within them); answers s32: a handle greater
 *            than 0, or negative when the file does not open. The image opened last is the one reads use.
 *   3 close: sends s32 handle; answers s32 0, or -1 for a handle that is not open.
 *   4 wait:  returns when the last read has finished (reads finish before they answer here).
 * The module is loaded as "cdriop.irx" from any directory. */
#pragma once

#include "platform/types.h"

enum : u32 {
    DISC_READER_SERVER = 0x8088554Cu,
    DISC_READER_SECTOR = 2352,
    DISC_READER_SECTORS = 12,
    DISC_READER_READ_BYTES = DISC_READER_SECTOR * DISC_READER_SECTORS,
    DISC_READER_PATH_MAX = 256,
};
enum { DISC_READER_READ = 1, DISC_READER_OPEN = 2, DISC_READER_CLOSE = 3, DISC_READER_WAIT = 4 };

/* Registers the server (what loading the module does). */
void disc_reader_start(void);

/* Calls served so far, by function number 1-4 (index 0 counts unknown numbers); for tests. */
extern u32 disc_reader_calls[5];

/* Closes every image the service holds and clears the counters (for tests). */
void disc_reader_reset(void);
