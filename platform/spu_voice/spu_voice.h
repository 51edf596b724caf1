/* The voice engine: a bank of 24 voices that play ADPCM sample blocks from a sound memory, each with its
 * envelope (attack, decay, sustain, release), pitch, pitch modulation by the voice below it, and noise, mixed
 * frame by frame into stereo accumulators. The SPU2 stand-in runs one bank per core; the software SPU of the
 * sound plug-in runs one bank of its own on the guest's sound RAM.
 *
 * Addresses are byte offsets into the bank's sound memory (little-endian halfwords); SPU_VOICE_END_MARK
 * stands for "no further block". A frame is one output sample period: pitch 0x1000 takes one source sample a
 * frame, and the envelope moves once a frame. */
#pragma once

#include "platform/types.h"

enum : u32 {
    SPU_VOICE_END_MARK = 0xFFFFFFFFu,
};

enum {
    SPU_VOICE_COUNT = 24,
    SPU_VOICE_MAX_FRAMES = 256,     /* frames of one mixing call */
    SPU_BLOCK_SAMPLES = 28,
};

/* Control bits the voices follow (the same places in the guest SPU's control register and an SPU2 core's
 * attributes). */
constexpr u16 SPU_CTRL_NOISE_CLOCK = 0x3F00;     /* the noise divisor takes bits 9-13 of this field */
constexpr u16 SPU_CTRL_UNMUTE = 0x4000;

enum { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2 };

/* The register side (the program's register writes and reads) and the mixing side run on two host threads at
 * once, and share the fields marked "shared" below (and the bank's keyon_pending, end_flags and ctrl) without
 * a lock: each such word is written whole, and every access to it while the mixing may run goes through
 * spu_shared_load and spu_shared_store (or an atomic read-modify-write), so that neither the compiler nor the
 * processor tears, caches or drops it. Two words also order what comes before them: key_on hands a key-on over
 * (the register side's settings before it are seen by the mixing side that takes it), and frequency hands a
 * new pitch over (raw_pitch before it). The other fields belong to the mixing side. */
template <typename T> inline T spu_shared_load(const T *word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
template <typename T> inline void spu_shared_store(T *word, T value)
{
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

struct SpuVoice {
    s32 key_on;             /* shared: set (release) by a key-on, taken (acquire) at the voice's next mixing call */
    s32 sample_index;       /* next entry of decoded, 28 = block used up */
    s32 phase;              /* 16.16 position; a source sample per 0x10000 */
    s32 step;               /* 16.16 source samples per output frame */
    s32 decoded[SPU_BLOCK_SAMPLES];
    s32 held_sample;
    s32 output;
    u32 start_addr;         /* shared */
    u32 current_block;      /* or SPU_VOICE_END_MARK */
    u32 loop_addr;          /* shared: the program and a block's loop-start flag both set it */
    s32 playing;
    s32 key_off;            /* shared: set by a key-off, cleared by a key-on's start */
    s32 frequency;          /* shared: see spu_voice_set_pitch */
    s32 used_frequency;     /* the frequency step was last computed for */
    s32 volume_left;        /* shared */
    s32 volume_right;       /* shared */
    s32 loop_from_register; /* shared */
    s32 raw_pitch;          /* shared */
    s32 adpcm_prev1;
    s32 adpcm_prev2;
    s32 noise_on;           /* shared */
    s32 fm_role;            /* shared: 0 none, 1 modulated by the previous voice, 2 modulator of the next */
    s32 noise_value;
    s32 env_phase;          /* 0 attack, 1 decay, 2 sustain; release is key_off */
    s32 attack_exp;         /* shared, as the envelope parameters down to release_rate */
    s32 attack_rate;
    s32 decay_rate;
    s32 sustain_level;
    s32 sustain_exp;
    s32 sustain_up;
    s32 sustain_rate;
    s32 release_exp;
    s32 release_rate;
    s32 env_volume;         /* shared (read back by the program): 0 to 0x7FFFFFFF */
    s32 env_level;          /* shared: env_volume >> 21 */
    s32 end_pending;        /* the block being played has the end flag: its end sets the voice's end flag */
};

struct SpuVoiceBank;

/* Called after each block a voice decodes, with the block's start, its flags byte and the voice's loop address
 * before the block's loop-start flag is applied. A result of 1 holds the mixing after this block. */
typedef int (*SpuBlockHook)(SpuVoiceBank *bank, u32 block, u32 flags, u32 loop_addr);

struct SpuVoiceBank {
    u8 *ram;                        /* the sound memory the voices read; its bytes are shared (the program may
                                     * write a block while a voice plays it) */
    u32 ram_mask;                   /* its size - 1 (a power of two) */
    SpuVoice voice[SPU_VOICE_COUNT];
    u32 keyon_pending;              /* shared: a bit per voice with a key-on not yet taken */
    u32 end_flags;                  /* shared: a bit per voice that played a block with the end flag to its end
                                     * since its key-on */
    u32 noise_seed;                 /* shared by the bank's voices; starts at 1 */
    u16 ctrl;                       /* shared: SPU_CTRL_ bits */
    s32 fm_buffer[SPU_VOICE_MAX_FRAMES];   /* a modulator's output, consumed by the next voice */
    SpuBlockHook block_hook;        /* or null */
    void *owner;                    /* for the hook */
};

extern s32 spu_env_rates[160];
extern const s32 spu_env_offsets[16];
extern const s32 spu_adpcm_filters[5][2];

/* Entries 0-31 zero, 32 + j = (4 + j % 4) << (j / 4), at most 0x3FFFFFFF. Idempotent. */
void spu_env_table_init(void);
/* Clears the voices, the modulation buffer, the pending key-ons and the end flags (the noise seed runs on). */
void spu_bank_clear(SpuVoiceBank *bank);

/* ---- Register effects ----------------------------------------------------------------------------------- */

/* A volume register's value as a 14-bit volume: a sweep setting gives its fixed equivalent. */
s32 spu_volume_of(s16 value);
/* Pitch register: raw_pitch (at most 0x3FFF), then the frequency it stands for at 44,100 frames a second (at
 * least 1; in the SPU2 stand-in, whose frames come 48,000 a second, only a number), which tells the voice's next
 * mixing call that the pitch has changed (frequency differs from used_frequency) and hands raw_pitch over with
 * it. */
void spu_voice_set_pitch(SpuVoice *v, u16 value);
/* The two envelope registers. */
void spu_voice_set_envelope1(SpuVoice *v, u16 value);
void spu_voice_set_envelope2(SpuVoice *v, u16 value);
/* The loop address written by the program: block loop-start flags then leave it alone until the next key-on. */
void spu_voice_set_loop(SpuVoice *v, u32 addr);
/* Key-on or key-off of the voices first + i for each set bit i of mask below count, lowest first. A key-on is
 * taken at the voice's next mixing call. Safe against a mixing call on another thread. */
void spu_bank_key_on(SpuVoiceBank *bank, u32 mask, int first, int count);
void spu_bank_key_off(SpuVoiceBank *bank, u32 mask, int first, int count);
/* Pitch modulation bits: a set bit makes the voice modulated by the one below it (voice 0 cannot be). */
void spu_bank_set_fm(SpuVoiceBank *bank, u32 mask, int first, int count);
/* Noise bits: the voice plays noise instead of its samples. */
void spu_bank_set_noise(SpuVoiceBank *bank, u32 mask, int first, int count);
/* Envelope level as the program reads it back: 1 while a key-on waits or before its first frame, else the
 * envelope volume's top 16 bits (0 to 0x7FFF). */
u16 spu_voice_read_envelope(const SpuVoice *v);

/* ---- The voices' steps ---------------------------------------------------------------------------------- */

/* Key-on of a voice at the start of its mixing call: envelope to attack, data from start_addr, its pending
 * bit and end flag cleared. */
void spu_voice_start(SpuVoiceBank *bank, int voice);
/* The two ways to a step, both used by every bank (the software SPU's and the SPU2 stand-in's): a pitch the
 * program wrote gives step = raw_pitch x 16 (pitch 0x1000 = one source sample a frame); a pitch made by
 * modulation goes by way of its frequency, truncated to tens of Hz, which gives a step a little lower for most
 * pitches (0x123: 4,651 against 4,656). Both at least 1. */
inline s32 spu_step_of_pitch(s32 raw_pitch) { return raw_pitch * 16 < 1 ? 1 : raw_pitch * 16; }
inline s32 spu_step_of_frequency(s32 frequency)
{
    s32 step = static_cast<s32>(static_cast<s64>(frequency / 10) * 65536 / 4410);
    return step < 1 ? 1 : step;
}
/* A new pitch the program wrote: step of raw_pitch, used_frequency = the frequency that handed it over. */
void spu_voice_update_step(SpuVoice *v);
/* Pitch of a modulated voice from its modulator's output of this frame (0 leaves the step as it was): the
 * modulated pitch's frequency becomes frequency and used_frequency alike, so the next mixing call keeps this
 * step rather than going back to raw_pitch x 16 (until the program writes the pitch again). */
void spu_voice_apply_fm(SpuVoiceBank *bank, SpuVoice *v, int frame);
/* The next noise sample of a noise voice; it becomes the voice's held sample. */
s32 spu_noise_sample(SpuVoiceBank *bank, SpuVoice *v);
/* Decodes the ADPCM block at current_block, runs the bank's block hook and moves on to the next block.
 * Returns the hook's result (1: hold). A voice at the end mark stops instead (playing 0). */
int spu_voice_decode_block(SpuVoiceBank *bank, SpuVoice *v);
/* Takes the next decoded sample into held_sample (0 while the bank is muted, except for a modulator). */
void spu_voice_store_sample(SpuVoiceBank *bank, SpuVoice *v);
/* Starts the envelope in attack. */
void spu_voice_env_start(SpuVoice *v);
/* One frame of the envelope; returns env_level (0 to 1023). */
s32 spu_voice_env_step(SpuVoice *v);

/* The start of a voice's frames: a pending key-on is taken, the step follows a new pitch. 1 when the voice
 * plays, else 0. */
int spu_voice_begin(SpuVoiceBank *bank, int voice);
/* Frames first to frames - 1 of a playing voice, added to left and right (x volume >> 14; a modulator adds
 * nothing and feeds fm_buffer instead; left and right are distinct arrays). Returns the frame at which the
 * block hook asked to hold (the voice goes on from there when called again with that frame as first), or -1
 * when the frames are done. frames is at most SPU_VOICE_MAX_FRAMES. */
int spu_voice_mix(SpuVoiceBank *bank, int voice, int first, int frames, s32 *__restrict left, s32 *__restrict right);
