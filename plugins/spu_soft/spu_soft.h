/* The software SPU: the guest's 512 KB sound RAM and register file, 24 voices decoded from ADPCM blocks with
 * their envelopes, pitch, pitch modulation and noise, the CD-XA input, the SPU interrupt, and the mixing into
 * 16-bit stereo at 44100 Hz that a mixing thread (or, without threads, the update call) hands to the audio
 * server.
 *
 * The voices are a bank of the voice engine (platform/spu_voice) over spu_soft_ram; this plug-in adds the
 * register file, the interrupt, the XA input, the mixing pass at 44100 Hz and its way to the audio server.
 * Sound RAM addresses are byte offsets into spu_soft_ram; SPU_SOFT_END_MARK stands for "no further block". */
#pragma once

#include "platform/spu_voice/spu_voice.h"
#include "platform/types.h"

struct SpuPluginOps;
struct XaDecoder;

enum : u32 {
    SPU_SOFT_RAM_SIZE = 0x80000u,
    SPU_SOFT_RAM_MASK = SPU_SOFT_RAM_SIZE - 1,
    SPU_SOFT_END_MARK = SPU_VOICE_END_MARK,
    SPU_SOFT_UNSET = 0xFFFFFFFFu,       /* transfer address not yet set; no IRQ address */
};

enum {
    SPU_SOFT_REGS = 256,
    SPU_SOFT_VOICES = SPU_VOICE_COUNT,
    SPU_PASS_FRAMES = 90,               /* output frames of one mixing pass */
    SPU_PASSES_PER_APPEND = 18,
    SPU_APPEND_BYTES = SPU_PASS_FRAMES * SPU_PASSES_PER_APPEND * 4,   /* 6,480 */
    SPU_OUT_BUFFER_BYTES = 32768,

    SPU_XA_RING_ENTRIES = 44100,
    SPU_XA_REPEAT_PASSES = 100,

    SPU_AUDIO_RING_NOMINAL = 70560,
    SPU_AUDIO_RING_BYTES = 77568,
    SPU_AUDIO_STAGING_BYTES = 37632,
    SPU_AUDIO_SERVER_BYTES = 37600,     /* the server's buffer as the push reckons it */
    SPU_AUDIO_FILL_THRESHOLD = 18800,
    SPU_AUDIO_MIN_PUSH = 1880,
    SPU_AUDIO_ROOM_LIMIT = 35720,       /* the mixing waits while the server holds more */
    SPU_AUDIO_POLL_INTERVAL = 1000,     /* clock units of 10 us between free-space queries */

    SPU_IRQ_HOLD_UPDATES = 64,
    SPU_THREAD_MODE_NONE = 2,

    SPU_SOFT_STATE_VERSION = 5,
    SPU_SOFT_STATE_SIZE = 569352,
    SPU_SOFT_STATE_VOICE_BYTES = 488,
};

/* Control register bits beyond the voices' (SPU_CTRL_NOISE_CLOCK, SPU_CTRL_UNMUTE). */
constexpr u16 SPU_CTRL_IRQ_ENABLE = 0x0040;


/* The plug-in's settings; open fills them and nothing else changes them. */
struct SpuConfig {
    u32 xa_input;
    u32 xa_timing_correction;
    u32 thread_mode;        /* 0 mixing thread, 2 none */
    u32 irq_wait;
    u32 alternative_envelope;
    u32 reverb_mode;
    u32 interpolation_mode;
    u32 mono;
    u32 cd_buffer_irq;
};

/* ---- Voices and mixing ---------------------------------------------------------------------------------- */

extern u8 spu_soft_ram[SPU_SOFT_RAM_SIZE];
/* The bank of voices over spu_soft_ram; the names below are its parts. */
extern SpuVoiceBank spu_soft_bank;
extern SpuVoice (&spu_soft_voices)[SPU_SOFT_VOICES];
extern s32 (&spu_fm_buffer)[SPU_VOICE_MAX_FRAMES];
extern u32 &spu_keyon_pending;
extern u32 &spu_noise_seed;
extern u16 &spu_soft_ctrl;
extern s32 spu_mix_left[SPU_PASS_FRAMES];
extern s32 spu_mix_right[SPU_PASS_FRAMES];
extern u8 *spu_out_buffer;
extern u32 spu_out_pos;                 /* write position in bytes */
extern s32 spu_pass_count;
extern SpuConfig spu_config;
extern s32 spu_held_voice;              /* a pass held by an interrupt without threads: voice, or -1 */
extern s32 spu_held_frame;

/* Points the sound RAM at its storage, clears the voices, builds the rate table. Returns 0. */
int spu_soft_init(void);
/* Clears every voice record. */
void spu_voices_clear(void);

/* One mixing pass of 90 frames for all voices, or the rest of a pass held by an interrupt. Returns 1 when it
 * is held (no-thread mode: the next call resumes it), 0 when the pass is complete. */
int spu_mix_pass(void);

/* ---- Registers, data port, interrupt, XA ---------------------------------------------------------------- */

/* The words marked "shared" are read by the mixing thread while the program writes them: they go through
 * spu_shared_load and spu_shared_store (platform/spu_voice), as the voices' shared fields do. */

extern u16 spu_soft_regs[SPU_SOFT_REGS];
extern u32 spu_soft_xfer_addr;
extern u16 spu_soft_irq_reg;
extern u32 spu_soft_irq_ptr;            /* shared: byte offset, or SPU_SOFT_UNSET */
extern u16 spu_soft_stat;
extern u32 spu_cd_volume[2];            /* shared */
extern void (*spu_irq_notify)(void);    /* shared */
extern s32 spu_soft_irq_hold;           /* shared, written by both sides */
extern u32 *spu_xa_ring;
extern u32 spu_xa_write;
extern u32 spu_xa_read;
extern s32 spu_xa_repeat;               /* shared, written by both sides (the mixing side through spu_xa_repeat_use) */
extern u32 spu_xa_last;
extern XaDecoder *spu_xa_last_decoder;

/* Stores every member of the plug-in into ops. */
void spu_soft_bind(SpuPluginOps *ops);

/* Register write by address (the low 12 bits, bit 0 ignored): the image, then the register's effect on the
 * voices or the SPU; every write releases an interrupt hold. */
void spu_soft_write_register(u32 address, u16 value);
/* Register read: the envelope level and loop address of a voice, the IRQ and transfer addresses, the data
 * port, control and status are computed, the rest comes from the image; releases an interrupt hold. */
u16 spu_soft_read_register(u32 address);
/* Key-on or key-off of the voices whose bits are set: 0-15 from the low mask, 16-23 from bits 0-7 of the high. */
void spu_soft_key_on_low(u16 mask);
void spu_soft_key_on_high(u16 mask);
void spu_soft_key_off_low(u16 mask);
void spu_soft_key_off_high(u16 mask);
/* A voice register by voice index 0-23 (others are ignored): start address (x 8), pitch, volumes. */
void spu_soft_set_voice_start(int voice, u16 value);
void spu_soft_set_voice_pitch(int voice, u16 value);
void spu_soft_set_voice_volume_left(int voice, s16 value);
void spu_soft_set_voice_volume_right(int voice, s16 value);
/* Halfword access by sound-RAM address while the guest has set no transfer address (beyond the RAM: its last
 * halfword), else one data-port step. write returns 0. */
int spu_soft_write_ram(u32 address, u16 value);
u16 spu_soft_read_ram(u32 address);
/* One data-port step at the transfer address (0 while not yet set), which moves on by 2 and wraps. */
void spu_soft_write_data(u16 value);
u16 spu_soft_read_data(void);
/* DMA: halfwords data-port steps from or to the pointer; 0 or less does nothing. */
void spu_soft_write_data_block(u16 *src, int halfwords);
void spu_soft_read_data_block(u16 *dst, int halfwords);
/* Resamples an XA sector into the XA ring (44100 Hz, hold, no interpolation). */
void spu_soft_play_xa(XaDecoder *xa);
/* Adds the XA stream's 90 frames to the accumulators. */
void spu_cd_mix(void);
/* The mixing side's use of one pass of the XA hold, seen being the count it read from spu_xa_repeat: 0 when seen
 * is 0 (no hold), else 1, and the count is lowered by one in a single step, from seen only: a sector fed since
 * the read stored a new count, and that count stands (it is never undone, nor taken below 0). */
int spu_xa_repeat_use(s32 seen);
/* The "PS2_V" state record: mode 1 save, 2 header only, 0 load. 0 for a null record, else 1. */
int spu_soft_state_io(int mode, void *record);
/* Keeps the callback that raises the guest's SPU interrupt. */
void spu_soft_set_irq_callback(void (*callback)(void));
/* The interrupt test of a block decoded at b with flags (loop_addr before the block's loop-start flag). 1 when
 * the pass must hold. */
int spu_irq_test(u32 b, u32 flags, u32 loop_addr);
/* Resets the register-side state open starts from: transfer address unset, no IRQ address, voices cleared. */
void spu_regs_open_reset(void);

/* ---- Mixing thread and audio output --------------------------------------------------------------------- */

extern u8 spu_audio_ring[SPU_AUDIO_RING_BYTES];
extern s32 spu_ring_write;
extern s32 spu_ring_read;
extern s32 spu_ring_wrap_end;
extern u8 spu_audio_staging[SPU_AUDIO_STAGING_BYTES];
extern s32 spu_audio_free;
extern u32 spu_last_poll;
extern s32 spu_keyon_burst;
extern s32 spu_stop_request;         /* set and read with release and acquire */
extern s32 spu_stop_ack;
extern s32 spu_mix_started;
extern s32 spu_soft_is_open;
extern s32 spu_mix_thread_id;
extern s32 spu_idle_thread_id;
extern s32 spu_timer_handler_id;

/* Opens once: register state reset, settings, audio server, buffers, mixing. Returns 0 (-1 only when the
 * buffers cannot be allocated). */
int spu_soft_open(int display);
/* Stops the mixing, ends the audio stream, frees the buffers; nothing when closed. Returns 0. */
int spu_soft_close(void);
int spu_soft_shutdown(void);
/* Counts an interrupt hold (the 64th call releases it); without threads, runs the mixing loop. */
void spu_soft_update(u32 elapsed_cycles);

/* Fills spu_config from the emulator's configuration. */
void spu_config_load(void);
/* Loads the sound modules and sets up the audio server's stream; failures are only printed. */
void spu_audio_init(void);
/* Output buffer and XA ring (0, or -1 when memory runs out); voices at sound RAM 0, sustain level set. */
int spu_buffers_alloc(void);
void spu_buffers_free(void);
/* Starts the mixing: the thread, its time slicing and timer 1, or nothing more in no-thread mode. */
void spu_threads_start(void);
/* Stops the mixing after the pass in progress and removes the threads, alarm and timer handler. */
void spu_threads_stop(void);
/* The mixing loop: passes while the audio server has room; returns on a stop request, or in no-thread mode
 * when the server is full or a pass is held. Returns 0. */
int spu_mix_thread(void *arg);
/* Sends what the audio ring holds to the server as its free space allows; returns the bytes the server is
 * reckoned to hold. */
int spu_audio_push(void);
/* Appends bytes to the audio ring. */
void spu_audio_append(const u8 *data, int bytes);
/* Sleeps the calling thread for ms milliseconds (at most 100) on EE timer 1. */
void spu_sleep_ms(int ms);
/* Timer 1 compare interrupt: acknowledges, stops the timer, wakes the mixing thread. Returns -1. */
int spu_timer1_irq(int cause);
/* The audio server's fill callback: does nothing. Returns 0. */
int spu_audio_fill_request(void *arg);
/* Holds the mixing thread after an interrupt: sleeps 1 ms at a time while the hold stands, no stop is asked
 * and less than 2.5 s have passed. */
void spu_irq_hold_wait(void);
/* Resets the ring and push state (write, read, wrap end, free space, last poll). */
void spu_audio_ring_reset(void);
