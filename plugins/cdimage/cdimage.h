/* The disc-image plug-in: the CD drive as the core sees it. It opens a CUE sheet, a CCD description or a plain
 * raw image of 2,352-byte sectors (the first being disc time 00:02:00), keeps the disc's track table, and reads
 * sectors through the disc-reader IOP module into a 12-sector cache. */
#pragma once

#include "platform/types.h"

struct CdrPluginOps;

enum : u32 {
    CDR_RAW_SECTOR = 2352,
    CDR_DESC_MAX = 0x20000,           /* largest description accepted, in bytes */
    CDR_PVD_SIZE_OFFSET = 0x9368,     /* image offset of the volume space size in the primary volume descriptor */
    CDR_PATH_SIZE = 256,
    CDR_LINE_SIZE = 257,              /* 256 characters and the terminator */
    CDR_CUE_TYPE_SIZE = 64,
    CDR_CACHE_SECTORS = 12,
    CDR_CACHE_BYTES = CDR_CACHE_SECTORS * CDR_RAW_SECTOR,
    CDR_SUB_BLOCK = 96,
    CDR_CACHE_EMPTY = 0x7FFFFFFF,
    CDR_RPC_SERVER = 0x8088554Cu,
};
enum { CDR_RPC_READ = 1, CDR_RPC_OPEN = 2, CDR_RPC_CLOSE = 3, CDR_RPC_WAIT = 4 };

/* ---- Disc and track table ------------------------------------------------------------------------------- */

/* cdr_track_count entries of 3 bytes (minute, second, frame as plain numbers, absolute time): entry 0 is the
 * lead-out start, entry n the start of track n. Null when no disc is described. */
extern u8 *cdr_track_table;
extern u32 cdr_track_count;                    /* entries including entry 0; 2 when no disc is open */
extern char cdr_desc_path[CDR_PATH_SIZE];
extern char cdr_sub_path[CDR_PATH_SIZE];       /* empty when there is no sub-channel file */
extern s32 cdr_image_handle;                   /* the module's handle of the open image; 0 when none */
extern int cdr_sub_file;                       /* fio handle of the sub-channel file; 0 when none */
extern char cdr_line[CDR_LINE_SIZE];
extern char cdr_cue_type[CDR_CUE_TYPE_SIZE];

/* ---- Sector cache --------------------------------------------------------------------------------------- */

extern u8 *cd_sector_cache;                    /* 12 raw sectors in EE memory, filled by the module */
extern u8 cd_sub_cache[CDR_CACHE_SECTORS * CDR_SUB_BLOCK];
extern u32 cdr_cache_offset;                   /* image byte offset of the first cached sector */
extern u32 cdr_cache_lba;                      /* its sector number (0 is 00:02:00) */
extern u8 *cdr_sector_data;                    /* byte 12 of the current raw sector */
extern u32 cdr_sub_lba;                        /* the sector whose sub-channel block get_subchannel returns */

/* ---- Operations ----------------------------------------------------------------------------------------- */

/* Loads the disc-reader module and binds its server: 0, or -41 when no server answers. */
int cdr_init(void);
int cdr_shutdown(void);
/* Opens the disc named by cd_image_path (CUE, CCD or plain image): 0 (also with no path: no disc), or -1. */
int cdr_open(void);
/* Closes the sub-channel file and the image, and drops the track table. Returns 0. */
int cdr_close(void);
/* out[0] = 1, out[1] = last track number. Returns 0. */
int cdr_get_track_range(u8 *out);
/* out = frame, second, minute of the entry of track (low 8 bits; 0: end of disc), zeros when there is none.
 * Returns 0. */
int cdr_get_track_start(u8 track, u8 *out);
/* Makes the sector at BCD minute, second, frame current; flag non-zero for a read that starts a run. 0, or -1
 * when no image is open. */
int cdr_read_sector(u8 *msf_bcd, int flag);
/* The current sector from its header on (2,340 bytes), or null before any sector is cached. */
u8 *cdr_get_sector_data(void);
/* The 96-byte sub-channel block of sector cdr_sub_lba, or null. */
u8 *cdr_get_subchannel(void);
int cdr_play_audio(u8 *msf);
int cdr_stop_audio(void);
int cdr_reserved1(void);
int cdr_reserved2(void);
int cdr_reserved3(void);
void cdr_reserved4(void);

/* Empties the sector cache (done at every open). */
void cdr_cache_reset(void);

/* Stores every operation of this plug-in into ops, except get_status, which the core supplies. */
void cdr_bind(CdrPluginOps *ops);

/* Disc-reader RPC (cdr_rpc.cpp): opens path in the module (its handle, or negative); closes a handle. */
s32 cdr_rpc_open(const char *path);
void cdr_rpc_close(s32 handle);
