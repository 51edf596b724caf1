/* The software SPU's voices (a bank of the voice engine over its sound RAM) and one mixing pass: 90 frames of
 * every voice, the XA stream, and the output buffer that goes to the audio ring every 18th pass. */
#include <cstring>

#include "plugins/spu_soft/spu_soft.h"

// Owns sound RAM and one voice bank over it, with the bank's members exposed under global names by
// reference. spu_mix_pass mixes each voice that starts or resumes into the pass sums, adds queued
// XA frames, then clamps and clears the sums, writing them as little-endian 16-bit stereo into
// spu_out_buffer. A voice held by the interrupt either waits for release or, with no thread mode,
// ends the pass early to be resumed from its frame on the next call.
u8 spu_soft_ram[SPU_SOFT_RAM_SIZE];
static int spu_soft_block_hook(SpuVoiceBank *bank, u32 block, u32 flags, u32 loop_addr)
{
    (void)bank;
    // The bank argument is unused; each block goes to the interrupt test.
    return spu_irq_test(block, flags, loop_addr);
}
SpuVoiceBank spu_soft_bank = {spu_soft_ram, SPU_SOFT_RAM_MASK, {}, 0, 0, 1, 0, {}, spu_soft_block_hook, nullptr};
SpuVoice (&spu_soft_voices)[SPU_SOFT_VOICES] = spu_soft_bank.voice;
s32 (&spu_fm_buffer)[SPU_VOICE_MAX_FRAMES] = spu_soft_bank.fm_buffer;
u32 &spu_keyon_pending = spu_soft_bank.keyon_pending;
u32 &spu_noise_seed = spu_soft_bank.noise_seed;
u16 &spu_soft_ctrl = spu_soft_bank.ctrl;
s32 spu_mix_left[SPU_PASS_FRAMES];
s32 spu_mix_right[SPU_PASS_FRAMES];
u8 *spu_out_buffer;
u32 spu_out_pos;
s32 spu_pass_count;
SpuConfig spu_config;
// -1 means no pass was interrupted; otherwise it names the voice to resume, with spu_held_frame as
// its frame.
s32 spu_held_voice = -1;
s32 spu_held_frame;

// Symmetric: -32768 is never produced.
static inline s32 spu_clamp16(s32 x) { return x > 32767 ? 32767 : x < -32767 ? -32767 : x; }

void spu_voices_clear(void)
{
    spu_bank_clear(&spu_soft_bank);
    spu_held_voice = -1;
}

int spu_soft_init(void)
{
    spu_voices_clear();
    spu_noise_seed = 1;
    spu_env_table_init();
    return 0;
}

int spu_mix_pass(void)
{
    int first_voice = 0, first_frame = -1;
    if (spu_held_voice >= 0) {
        first_voice = spu_held_voice;
        first_frame = spu_held_frame;
        spu_held_voice = -1;
    }
    for (int i = first_voice; i < static_cast<int>(SPU_SOFT_VOICES); i++) {
        int first = 0;
        if (i == first_voice && first_frame >= 0) first = first_frame;   /* the rest of a held pass */
        else if (!spu_voice_begin(&spu_soft_bank, i)) continue;
        for (;;) {
            // A negative result means the voice finished the pass; otherwise it is the frame where
            // the hold stopped it.
            int held = spu_voice_mix(&spu_soft_bank, i, first, SPU_PASS_FRAMES, spu_mix_left, spu_mix_right);
            if (held < 0) break;
            // Returns 1 with the sums kept, so the next call finishes this same pass.
            if (spu_config.thread_mode == SPU_THREAD_MODE_NONE) {
                spu_held_voice = i;
                spu_held_frame = held;
                return 1;
            }
            spu_irq_hold_wait();
            first = held;
        }
    }
    // XA is mixed while frames are queued or repeats remain.
    if (spu_xa_ring &&
        (__atomic_load_n(&spu_xa_write, __ATOMIC_ACQUIRE) != spu_xa_read || spu_shared_load(&spu_xa_repeat) != 0))
        spu_cd_mix();
    u8 *out = spu_out_buffer ? spu_out_buffer + spu_out_pos : nullptr;
    for (int f = 0; f < SPU_PASS_FRAMES; f++) {
        s32 l = spu_clamp16(spu_mix_left[f]), r = spu_clamp16(spu_mix_right[f]);
        // The sums are cleared as they are read, ready for the next pass.
        spu_mix_left[f] = spu_mix_right[f] = 0;
        if (!out) continue;
        out[4 * f] = static_cast<u8>(l);
        out[4 * f + 1] = static_cast<u8>(l >> 8);
        out[4 * f + 2] = static_cast<u8>(r);
        out[4 * f + 3] = static_cast<u8>(r >> 8);
    }
    // Without an output buffer the pass is discarded and not counted.
    if (!out) return 0;
    spu_out_pos += SPU_PASS_FRAMES * 4;
    // After SPU_PASSES_PER_APPEND passes, the buffer goes to the audio ring and refills from its
    // start.
    if (++spu_pass_count >= static_cast<s32>(SPU_PASSES_PER_APPEND)) {
        spu_audio_append(spu_out_buffer, SPU_APPEND_BYTES);
        spu_out_pos = 0;
        spu_pass_count = 0;
    }
    return 0;
}
