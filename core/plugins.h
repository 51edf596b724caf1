/* The five plug-in operation slots through which the core reaches its CD drive, GPU, sound processor and two
 * controllers. Each program's profile binds its plug-ins' functions into them at start-up; a member a
 * program does not bind stays null and nothing calls it there. */
#pragma once

#include "platform/types.h"

struct XaDecoder;    /* one decoded XA sector, defined with the XA decoder */
struct AdpcmHistory; /* its prediction history, defined there too */

/* Filled by CdrPluginOps.get_status. */
struct CdDriveStatus {
    int type;   /* 0xFF no disc, 2 audio disc */
    int status; /* 0x10: lid open */
};

enum { CD_STATUS_LID_OPEN = 0x10, CD_TYPE_NO_DISC = 0xFF, CD_TYPE_AUDIO = 2 };

/* Filled by PadPluginOps.read_state: 102 bytes. */
struct PadReadRecord {
    u8 type;        /* 4: digital pad, 7: analogue */
    u8 reserved;
    u8 buttons[2];  /* the port's button word, low byte first */
    u8 analog[4];   /* bytes 4-7 of the pad library's buffer */
    u8 rest[94];
};
static_assert(sizeof(PadReadRecord) == 102, "PadReadRecord is 102 bytes");

struct CdrPluginOps {
    int (*init)(void);
    int (*shutdown)(void);
    int (*open)(void);
    int (*close)(void);
    int (*get_track_range)(u8 *first_last);             /* plain numbers */
    int (*get_track_start)(u8 track, u8 *fsm);          /* frame, second, minute; track 0: end of disc */
    int (*read_sector)(u8 *msf_bcd, int flag);          /* 0 ok, -1 no disc */
    u8 *(*get_sector_data)(void);                       /* from byte 12 of the raw sector */
    int (*play_audio)(u8 *msf);
    int (*stop_audio)(void);
    int (*get_status)(CdDriveStatus *status);
    int (*reserved1)(void);
    u8 *(*get_subchannel)(void);                        /* 96 bytes, or null */
    int (*reserved2)(void);
    int (*reserved3)(void);
    void (*reserved4)(void);
};

struct GpuPluginOps {
    int (*init)(void);
    int (*shutdown)(void);
    int (*open)(int *display, const char *caption, const char *config);
    int (*close)(void);
    u32 (*read_data)(void);
    void (*read_data_block)(u32 *dst, int words);
    u32 (*read_status)(void);
    void (*write_data)(u32 word);
    void (*write_data_block)(u32 *src, int words);
    void (*write_control)(u32 word);
    int (*write_data_list)(u32 *ram, u32 start);
    void (*vsync)(void);
    void (*reserved1)(void);
    void (*show_message)(const char *text);
    void (*take_snapshot)(void);
    int (*state_io)(int mode, void *record);            /* 1 save, 0 load, 2 select the preview slot */
    void (*get_preview_picture)(u8 *rgb);               /* 128 x 96 RGB */
    void (*show_preview_picture)(u8 *rgb);              /* null hides it */
    void (*set_reset_callback)(void (*callback)(void));
    int (*configure)(void);
    int (*reserved2)(void);
    void (*about)(void);
};

struct SpuPluginOps {
    int (*init)(void);
    int (*shutdown)(void);
    int (*open)(int display);
    int (*close)(void);
    int (*reserved1)(void);
    void (*reserved2)(void);
    int (*reserved3)(void);
    void (*key_on_low)(u16 mask);
    void (*key_on_high)(u16 mask);
    void (*key_off_low)(u16 mask);
    void (*key_off_high)(u16 mask);
    int (*write_ram)(u32 address, u16 value);
    u16 (*read_ram)(u32 address);
    void (*set_voice_start)(int voice, u16 value);
    void (*set_voice_pitch)(int voice, u16 value);
    void (*set_voice_volume_right)(int voice, s16 value);
    void (*set_voice_volume_left)(int voice, s16 value);
    void (*write_register)(u32 address, u16 value);
    u16 (*read_register)(u32 address);
    void (*write_data)(u16 value);
    u16 (*read_data)(void);
    void (*write_data_block)(u16 *src, int halfwords);
    void (*read_data_block)(u16 *dst, int halfwords);
    void (*play_xa)(XaDecoder *xa);
    int (*state_io)(int mode, void *record);            /* 1 save, 0 load, 2 report the record's size */
    void (*set_irq_callback)(void (*callback)(void));
    void (*update)(u32 elapsed_cycles);
};

struct PadPluginOps {
    int (*init)(int port);
    void (*shutdown)(void);
    int (*open)(int display);
    int (*close)(void);
    int (*get_port_mask)(void);
    int (*read_state)(PadReadRecord *record);
    void (*reserved1)(void);
    int (*reserved2)(void);
    void (*reserved3)(void);
    int (*reserved4)(void);
    u8 (*begin_transfer)(int pad);
    u8 (*transfer_byte)(u8 in);
    void (*reserved5)(void);
};

extern CdrPluginOps cdr_ops;
extern GpuPluginOps gpu_ops;
extern SpuPluginOps spu_ops;
extern PadPluginOps pad1_ops;
extern PadPluginOps pad2_ops;

/* 1 while the CD lid is open; only the lid hot-key events change it. */
extern u32 cd_lid_open;

/* Binds all five slot sets, clears PsxConfig.pad_transfer_bypass and initialises the plug-ins in the order
 * CDR, GPU, SPU, PAD1, PAD2. 0, or -1 after the failing plug-in's message. */
int plugins_load(void);

/* Stores the program's sound plug-in into spu_ops. Returns 0. */
int plugins_bind_spu(void);

/* Opens CDR, GPU, SPU, PAD1, PAD2 and hands the GPU and SPU their callbacks. 0, or -1 after the failing
 * plug-in's message; what was opened stays open. */
int plugins_open(void);

/* Closes the plug-ins in order, stopping at the first failure after its message. Returns 0 or -1. */
int plugins_close(void);

/* Shuts every plug-in down in order; results are not looked at. */
void plugins_shutdown(void);

/* The core's get_status: status bits 0x10 while the lid is open, else 0; the disc type is left alone. */
int cdr_get_status(CdDriveStatus *status);

/* Handed to the GPU: resets the CPU through cpu_iface. */
void cpu_reset_callback(void);

/* The core's GPU set_reset_callback and reserved1: they do nothing. */
void gpu_set_reset_callback(void (*callback)(void));
void gpu_reserved1(void);
