/* The CD-ROM controller at 0x1F801800-0x1F801803 (byte registers) and DMA channel 3. It answers the guest's
 * commands through two pending CPU events (EVENT_CDROM for responses, EVENT_CDROM_READ for sectors), reads the
 * disc through the CD-drive plug-in slots and hands XA audio sectors to the sound plug-in. */
#pragma once

#include <cstddef>

#include "devices/cdrom/xa_decoder.h"
#include "platform/types.h"

enum : u32 {
    CDROM_RESPONSE_DELAY = 0x800,
    CDROM_PAUSE_DELAY = 0x40000,
    CDROM_FIRST_SECTOR_DELAY = 0x40000,
    CDROM_SECTOR_PERIOD = 0x37200,          /* normal speed; half of it at double speed */
    CDROM_SECTOR_PERIOD_LAUNCHER = 0x6E400, /* the launcher builds' normal speed */
    CDROM_RETRY_DELAY = 0x800,
    CDROM_SECTOR_SIZE = 2352,
    CDROM_SECTOR_DATA = 2340,               /* what a sector holds from its header on */
    CDROM_READ_ACK = 250,
    CDROM_NO_CODE = 0xFF,
};

/* Interrupt codes. */
enum : u8 {
    CDROM_INT_DATA_READY = 1,
    CDROM_INT_COMPLETE = 2,
    CDROM_INT_ACKNOWLEDGE = 3,
    CDROM_INT_ERROR = 5,
};

/* Drive status bits. */
enum : u8 {
    CDROM_STAT_ERROR = 0x01,
    CDROM_STAT_MOTOR = 0x02,
    CDROM_STAT_LID_OPEN = 0x10,
    CDROM_STAT_READING = 0x20,
    CDROM_STAT_SEEKING = 0x40,
    CDROM_STAT_PLAYING = 0x80,
};

/* The controller's whole state; also the save-state block (39,352 bytes, little-endian), followed there by the
 * u32 data_ptr. data_ptr is kept as the offset of the next data byte in sector, so it is valid in every state
 * (0 after reset). */
struct CdromState {
    u8 sector_ready;        /* 1 from a sector's delivery until the next command write */
    u8 reserved0;
    u8 irq_enable;          /* 0x18 suppresses the response interrupts */
    u8 reserved1;
    u8 ctrl;                /* bits 0-1 index, 5 response waiting, 6 data, 7 busy */
    u8 irq_code;            /* CDROM_INT_* waiting for the guest's acknowledge; 0 none */
    u8 drive_stat;          /* CDROM_STAT_* */
    u8 sector[CDROM_SECTOR_SIZE]; /* the last delivered sector from its header on */
    u8 reserved2;
    u32 data_ptr;           /* offset in sector of the next byte for data reads and DMA */
    u8 read_msf[4];         /* BCD position last passed to read_sector */
    u8 params[8];
    u8 results[8];
    u8 param_count;
    u8 param_pos;
    u8 result_count;
    u8 result_pos;
    u8 result_ready;
    u8 command;
    u8 data_request;        /* 0xFF read started, 0 sector delivered, 1 data requested */
    u8 reserved3;
    u32 reading;            /* 0 idle, 1 ReadN, 2 ReadS */
    u8 track_range[6];
    u8 track_time[4];       /* frame, second, minute */
    u8 set_msf[4];          /* minute, second, frame (plain numbers) of the next sector to deliver */
    u8 reserved4[4];
    u8 gettd_track;
    u8 reserved5;
    s32 playing;
    s32 current_track;
    s32 mode;               /* bit 1 auto pause, 3 XA filter, 4-5 sector size, 6 XA audio, 7 double speed */
    s32 filter_file;
    s32 filter_channel;
    s32 xa_enabled;
    s32 reserved6;
    s32 read_result;        /* last read_sector result; -1 failure */
    s32 xa_first_sector;    /* 1 at a read command, 0 after an XA sector, -1 after an XA failure */
    XaDecoder xa;
    s32 init_done;
    u8 pending_code;        /* response the next EVENT_CDROM delivers; CDROM_NO_CODE none */
    u8 reserved7[3];
    u32 pending_delay;
    s32 seeked;
    u8 reserved8[4084];
};
static_assert(sizeof(CdromState) == 39352, "CdromState is 39,352 bytes");
static_assert(offsetof(CdromState, data_ptr) == 2360 && offsetof(CdromState, read_msf) == 2364 &&
                  offsetof(CdromState, reading) == 2392 && offsetof(CdromState, gettd_track) == 2414 &&
                  offsetof(CdromState, xa) == 2452 && offsetof(CdromState, init_done) == 35252 &&
                  offsetof(CdromState, seeked) == 35264,
              "CdromState layout");

struct CdDriveStatus;

extern CdromState cdrom_state;
extern CdDriveStatus cd_drive_status; /* filled by CdrPluginOps.get_status at Getstat */
extern u8 cdrom_subq_copy[96]; /* the sub-channel block taken by the last GetlocP */
extern u8 *cdrom_subq;         /* cdrom_subq_copy, or null */

u8 cdrom_read_reg0(void);   /* status */
u8 cdrom_read_reg1(void);   /* next response byte */
u8 cdrom_read_reg2(void);   /* next data byte */
u8 cdrom_read_reg3(void);   /* interrupt flags */
void cdrom_write_reg0(u8 value);      /* index */
void cdrom_write_command(u8 value);   /* command (index 0) */
void cdrom_write_reg2(u8 value);      /* parameter, or interrupt enable */
void cdrom_write_reg3(u8 value);      /* data request, or acknowledge */

void cdrom_reset(void);
/* DMA channel 3: (guest address, block control, channel control). */
void cdrom_dma_read(u32 base, u32 block, u32 chcr);
/* Handlers of EVENT_CDROM and EVENT_CDROM_READ. */
void cdrom_deliver_response(void);
void cdrom_sector_ready(void);
