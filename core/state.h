/* Save states of the main build: five slots of gzip-compressed machine snapshots per disc, each with a
 * 128 x 96 preview picture, and the hot-key events that save, load, preview and switch emulation settings.
 * A state file holds, one after another: the header, the preview, guest RAM, BIOS, I/O image, CpuRegs, the
 * GPU record, the sound record's size and record, then the serial-port, CD-ROM, hardware, root-counter and
 * MDEC blocks. */
#pragma once

#include <cstddef>

#include "platform/types.h"

struct gzFile_s; /* a gzip file of the save states */

enum : u32 {
    SSTATE_SLOTS = 5,
    SSTATE_HEADER_SIZE = 32,
    SSTATE_HEADER_MATCH = 10,                 /* bytes of the header a load compares */
    SSTATE_PREVIEW_WIDTH = 128,
    SSTATE_PREVIEW_HEIGHT = 96,
    SSTATE_PREVIEW_SIZE = 128 * 96 * 3,       /* 0x9000: rows from the top, red, green, blue */
    SSTATE_CPU_REGS_SIZE = 664,
    SSTATE_GPU_SIZE = 0x100408,               /* version, status, 256 control words, 1 MB VRAM */
    SSTATE_GPU_VERSION = 1,
    SSTATE_SPU_QUERY_SIZE = 16,               /* the size query's record; the size is its u32 at byte 12 */
    SSTATE_FILLER_SIZE = 4096,
    SSTATE_SIO_SIZE = 300 + 4096,
    SSTATE_CDROM_SIZE = 39352 + 4,            /* CdromState, then the data offset */
    SSTATE_HW_SIZE = 4096,
    SSTATE_RCNT_SIZE = 140 + 4068,            /* five counters as 35 words, then a filler */
    SSTATE_MDEC_SIZE = 16 + 256 + 256 + 4096,
    SSTATE_NAME_SIZE = 64,
};

/* The header text; the rest of the 32 bytes is zero. */
#define STATE_HEADER_TEXT "DUNMOR 0.1"
/* A slot's file: the disc's volume label and the slot, relative to the current device. */
#define STATE_FILE_NAME "sstates\\%10.10s.%3.3d"

/* The file's first block: STATE_HEADER_TEXT, then zeros. */
struct StateHeader {
    char text[SSTATE_HEADER_SIZE];
};

/* The GPU plug-in's record as the file holds it; the plug-in fills and reads it through GpuPluginOps.state_io. */
struct GpuSaveState {
    u32 version;       /* SSTATE_GPU_VERSION */
    u32 status;        /* the GPU status word */
    u32 control[256];  /* the word last written to the control port, by command byte */
    u8 vram[1024 * 1024];
};
static_assert(sizeof(StateHeader) == SSTATE_HEADER_SIZE && sizeof(GpuSaveState) == SSTATE_GPU_SIZE,
              "state file records");

/* Hot-key events handled by sys_hotkey_event. */
enum {
    HOTKEY_NONE = 0,
    HOTKEY_SAVE = 1,
    HOTKEY_NEXT_SLOT = 2,
    HOTKEY_LOAD = 3,
    HOTKEY_PREVIEW = 4,
    HOTKEY_SIO_IRQ = 5,
    HOTKEY_BLACK_WHITE = 6,
    HOTKEY_XA = 7,
    HOTKEY_SNAPSHOT = 8,
    HOTKEY_LID_OPEN = 9,
    HOTKEY_LID_CLOSE = 10,
    HOTKEY_UNUSED = 11,
    HOTKEY_CPU_RESET = 12,
    HOTKEY_STOP = 13,
    HOTKEY_EVENTS = 14,
};

extern u32 sstate_slot;          /* current slot, 0 to SSTATE_SLOTS - 1; messages show it plus 1 */
extern u32 sstate_preview_shown; /* 1 while the slot preview is shown */


/* The current slot's file name (STATE_FILE_NAME) into out of size n. 0, or -1 when it does not fit. */
int sstate_file_name(char *out, size_t n);

/* Tells the GPU plug-in which slot's preview it is about to be shown (GpuPluginOps.state_io mode 2). */
void sstate_select_preview_slot(void);

/* Writes the whole machine into the state file name (a device path). 0, or -1 when the file cannot be
 * created or written whole or a buffer cannot be allocated; a failed save leaves an earlier file of that
 * name as it was. */
int sstate_save(const char *name);

/* Drops the compiled code, then restores the machine from the state file name. 0, or -1 when the file does
 * not open, its header does not match, it is short or damaged, its sound record is not of this sound
 * plug-in's size, or a buffer cannot be allocated; on -1 nothing of the machine has changed. */
int sstate_load(const char *name);

/* Shows the current slot's preview picture, or hides it when it is shown. */
void sstate_preview_toggle(void);

/* Draws the picture of an empty slot's marks into picture (128 x 96 RGB): the digit's glyph at the top right
 * and a one-pixel blue frame. */
void sstate_preview_blank(u8 *picture, int digit);

/* Fills picture (128 x 96 RGB) with the built-in picture of an empty slot, before its marks. */
void sstate_empty_picture(u8 *picture);

/* The hot-key events HOTKEY_*: nothing while emu_running is 0 or for e >= HOTKEY_EVENTS. */
void sys_hotkey_event(u32 e);

/* The state blocks kept by the core for the CD-ROM controller, the hardware registers and the root counters.
 * mode 1 writes the block to file, 0 reads it back (a short block changes nothing). Return 0. */
int cdrom_state_io(gzFile_s *file, int mode);
int hw_state_io(gzFile_s *file, int mode);
int rcnt_state_io(gzFile_s *file, int mode);
