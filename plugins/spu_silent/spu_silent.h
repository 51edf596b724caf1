/* The silent sound plug-in: the guest SPU's register file and its 512 KB sound RAM, modelled well enough for
 * games to upload samples, poll the transfer registers and see voices finish, without any sound. The hardware
 * sound plug-in keeps the same register image, sound RAM and state record. */
#pragma once

#include "platform/types.h"

struct SpuPluginOps;
struct XaDecoder;

enum : u32 {
    SPU_RAM_SIZE = 0x80000u,
    SPU_REG_COUNT = 256,               /* halfword registers 0x1F801C00-0x1F801DFE */
    SPU_VOICES = 24,
    SPU_ADDR_UNSET = 0xFFFFFFFFu,      /* transfer address before the guest's first write of it */

    /* Register offsets (address AND 0xFFF). */
    SPU_REG_FIRST = 0xC00,
    SPU_REG_VOICE_END = 0xD80,         /* voices: 16 bytes each from SPU_REG_FIRST */
    SPU_VOICE_ENVELOPE = 0xC,          /* within a voice: current envelope level */
    SPU_VOICE_LOOP = 0xE,              /* within a voice: loop address */
    SPU_REG_KEY_ON_LOW = 0xD88,
    SPU_REG_KEY_ON_HIGH = 0xD8A,
    SPU_REG_IRQ_ADDR = 0xDA4,
    SPU_REG_TRANSFER_ADDR = 0xDA6,     /* in units of 8 bytes */
    SPU_REG_DATA = 0xDA8,
    SPU_REG_CONTROL = 0xDAA,
    SPU_REG_STATUS = 0xDAE,
    SPU_STATUS_KEPT = 0xF800u,

    SPU_STATE_VERSION = 1,
    SPU_STATE_SIZE = 558640,           /* SpuSilentSaveState */
    SPU_STATE_XFER_KEPT = 1,           /* SpuSilentSaveState.xfer_kept of a record that holds xfer_addr */
};

/* The state record, little-endian, as the save-state file holds it. */
struct SpuSilentSaveState {
    char tag[8];                /* "PS2_N" and three zero bytes */
    u32 version;                /* 1 */
    u32 size;                   /* SPU_STATE_SIZE */
    u16 regs[SPU_REG_COUNT];    /* 0x1F801C00-0x1F801DFE in address order */
    u8 ram[SPU_RAM_SIZE];
    u8 xa[32800];               /* zero: the software plug-in keeps its XA record here */
    /* The data port's transfer address at the save (SPU_ADDR_UNSET when the guest had set none), which the
     * register image cannot give back once the port or DMA has moved it on. A record from before it was kept
     * has 0 in both words; its load takes the address from the transfer-address register. */
    u32 xfer_kept;              /* SPU_STATE_XFER_KEPT, or 0 */
    u32 xfer_addr;
    u8 reserved[1016];          /* zero */
};
static_assert(sizeof(SpuSilentSaveState) == SPU_STATE_SIZE, "the state record is 558,640 bytes");

extern u16 spu_reg_image[SPU_REG_COUNT];
extern u8 spu_ram_image[SPU_RAM_SIZE];
extern u32 spu_transfer_addr;
extern u16 spu_irq_addr;
extern u16 spu_control;
extern u16 spu_status;
extern u16 spu_env_read_step[SPU_VOICES];
extern const u16 spu_env_read_table[32];

/* Stores every member of the plug-in into ops. */
void spu_silent_bind(SpuPluginOps *ops);

/* Lifecycle: nothing to do; all return 0. */
int spu_silent_init(void);
int spu_silent_shutdown(void);
int spu_silent_open(int display);
int spu_silent_close(void);
int spu_silent_reserved1(void);
void spu_silent_reserved2(void);
int spu_silent_reserved3(void);

/* Voice controls reached only through the core's register front ends: they do nothing. */
void spu_silent_key_on_low(u16 mask);
void spu_silent_key_on_high(u16 mask);
void spu_silent_key_off_low(u16 mask);
void spu_silent_key_off_high(u16 mask);
void spu_silent_set_voice_start(int voice, u16 value);
void spu_silent_set_voice_pitch(int voice, u16 value);
void spu_silent_set_voice_volume_left(int voice, s16 value);
void spu_silent_set_voice_volume_right(int voice, s16 value);

/* Halfword access by sound-RAM byte address while the guest has set no transfer address (addresses beyond
 * the RAM use its last halfword); afterwards one data-port step, the address being ignored. write returns 0. */
int spu_silent_write_ram(u32 address, u16 value);
u16 spu_silent_read_ram(u32 address);

/* Register write and read by address (only the low 12 bits are looked at, and bit 0 is not). Every write lands in the image;
 * the IRQ address, transfer address, data port, control and status have their own effects, and reads of the
 * envelope level, loop address, transfer address and data port are computed. */
void spu_silent_write_register(u32 address, u16 value);
u16 spu_silent_read_register(u32 address);

/* One data-port step: the halfword at the transfer address, which then moves on by 2 and wraps at the end of
 * sound RAM. An address the guest has not set yet counts as 0. */
void spu_silent_write_data(u16 value);
u16 spu_silent_read_data(void);

/* DMA: halfwords data-port steps from or to consecutive halfwords at the pointer; 0 or less does nothing. */
void spu_silent_write_data_block(u16 *src, int halfwords);
void spu_silent_read_data_block(u16 *dst, int halfwords);

/* XA sectors are ignored. */
void spu_silent_play_xa(XaDecoder *xa);

/* The state record: mode 1 saves into it, 2 fills in only its tag, version and size, 0 loads it (and replays
 * the registers, key-on last). Returns 1, or 0 for a null record. */
int spu_silent_state_io(int mode, void *record);

/* The silent and the hardware plug-ins' records. save fills a whole record from the images, with transfer_addr
 * as the transfer address. replay loads the sound RAM and register images from a record and replays the
 * registers through write_register in address order, key-on last; the data port is left out (its write would
 * store its last value into sound RAM once more and move the address on). Before the key-on it hands the
 * transfer address the record kept (even and inside sound RAM, or SPU_ADDR_UNSET) to set_transfer_addr; a
 * record that kept none leaves the address as the replayed transfer-address register set it. */
void spu_silent_state_save(void *record, u32 transfer_addr);
void spu_silent_state_replay(const void *record, void (*write_register)(u32 address, u16 value),
                             void (*set_transfer_addr)(u32 address));

/* The interrupt callback is kept and never called; elapsed cycles are ignored. */
void spu_silent_set_irq_callback(void (*callback)(void));
void spu_silent_update(u32 elapsed_cycles);
