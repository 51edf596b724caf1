/* The software SPU's voices and one mixing pass: ADPCM blocks, envelopes, pitch and its modulation, noise,
 * and the 90 frames of output a pass adds to the output buffer. */
#include <cstring>

#include "plugins/spu_soft/spu_soft.h"

u8 spu_soft_ram[SPU_SOFT_RAM_SIZE];
SpuVoice spu_soft_voices[SPU_SOFT_VOICES];
s32 spu_mix_left[SPU_PASS_FRAMES];
s32 spu_mix_right[SPU_PASS_FRAMES];
s32 spu_fm_buffer[SPU_PASS_FRAMES];
u8 *spu_out_buffer;
u32 spu_out_pos;
s32 spu_pass_count;
u32 spu_keyon_pending;
u32 spu_noise_seed = 1;
s32 spu_env_rates[160];
const s32 spu_env_offsets[16] = {8, 12, 14, 16, 17, 18, 19, 20, 5, 9, 11, 13, 14, 15, 16, 17};
const s32 spu_adpcm_filters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
u16 spu_soft_ctrl;
SpuConfig spu_config;
s32 spu_held_voice = -1;
s32 spu_held_frame;

static inline s32 spu_clamp16(s64 x) { return x > 32767 ? 32767 : x < -32767 ? -32767 : static_cast<s32>(x); }

/* A rate-table entry; the index is kept inside the table whatever the parameters hold. */
static inline s64 spu_rate(s32 i) { return spu_env_rates[i < 0 ? 0 : i > 159 ? 159 : i]; }

void spu_env_table_init(void)
{
    for (int i = 0; i < 32; i++) spu_env_rates[i] = 0;
    for (int j = 0; j < 128; j++) {
        s64 r = static_cast<s64>(4 + j % 4) << (j / 4);
        spu_env_rates[32 + j] = r > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<s32>(r);
    }
}

void spu_voices_clear(void)
{
    memset(spu_soft_voices, 0, sizeof spu_soft_voices);
    __atomic_store_n(&spu_keyon_pending, 0u, __ATOMIC_RELEASE);
    spu_held_voice = -1;
}

int spu_soft_init(void)
{
    spu_voices_clear();
    spu_noise_seed = 1;
    spu_env_table_init();
    return 0;
}

/* ---- Voice steps ---------------------------------------------------------------------------------------- */

void spu_voice_env_start(SpuVoice *v)
{
    v->env_volume = 0;
    v->env_level = 1;
    v->env_phase = SPU_ENV_ATTACK;
}

/* The caller has taken the voice's key_on (atomically, so a key-on written meanwhile is not lost). */
void spu_voice_start(SpuVoice *v, int voice)
{
    spu_voice_env_start(v);
    v->current_block = v->start_addr;
    v->sample_index = SPU_BLOCK_SAMPLES;
    v->playing = 1;
    v->adpcm_prev1 = v->adpcm_prev2 = 0;
    v->key_off = 0;
    v->held_sample = 0;
    v->phase = 0x10000;
    __atomic_fetch_and(&spu_keyon_pending, ~(1u << voice), __ATOMIC_ACQ_REL);
}

void spu_voice_update_step(SpuVoice *v)
{
    s32 step = v->raw_pitch * 16;
    v->step = step < 1 ? 1 : step;
    v->used_frequency = v->frequency;
}

void spu_voice_apply_fm(SpuVoice *v, int frame)
{
    s64 np = (static_cast<s64>(spu_fm_buffer[frame]) + 32768) * v->raw_pitch / 32768;
    if (np < 1) np = 1;
    if (np > 0x3FFF) np = 0x3FFF;
    v->frequency = v->used_frequency = static_cast<s32>(np * 44100 / 4096);
    s32 step = static_cast<s32>(static_cast<s64>(v->frequency / 10) * 65536 / 4410);
    v->step = step < 1 ? 1 : step;
    spu_fm_buffer[frame] = 0;
}

s32 spu_noise_sample(SpuVoice *v)
{
    s32 raw;
    spu_noise_seed <<= 1;
    if (spu_noise_seed & 0x80000000u) {
        spu_noise_seed ^= 0x40001u;
        raw = -static_cast<s32>((spu_noise_seed >> 2) & 0x7FFF);
    } else {
        raw = static_cast<s32>((spu_noise_seed >> 2) & 0x7FFF);
    }
    s32 d = 32 - ((spu_soft_ctrl & SPU_CTRL_NOISE_CLOCK) >> 9);
    v->noise_value = spu_clamp16(v->noise_value + (raw - v->noise_value) / d);
    v->held_sample = v->noise_value;
    return v->noise_value;
}

int spu_voice_decode_block(SpuVoice *v)
{
    u32 b = v->current_block;
    if (b == SPU_SOFT_END_MARK) {
        v->playing = 0;
        v->env_volume = 0;
        v->env_level = 0;
        return 0;
    }
    b &= SPU_SOFT_RAM_MASK;
    v->sample_index = 0;
    u32 header = spu_soft_ram[b];
    u32 flags = spu_soft_ram[(b + 1) & SPU_SOFT_RAM_MASK];
    u32 f = header >> 4, shift = header & 0xF;
    if (f > 4) f = 0;   /* filter numbers 5-15 have no coefficients: no prediction */
    s64 k0 = spu_adpcm_filters[f][0], k1 = spu_adpcm_filters[f][1];
    for (int i = 0; i < 14; i++) {
        u32 byte = spu_soft_ram[(b + 2 + i) & SPU_SOFT_RAM_MASK];
        for (int n = 0; n < 2; n++) {
            s32 value = static_cast<s16>(static_cast<u16>(((byte >> (4 * n)) & 0xF) << 12));
            s64 sample = (value >> shift) + ((v->adpcm_prev1 * k0) >> 6) + ((v->adpcm_prev2 * k1) >> 6);
            v->decoded[2 * i + n] = static_cast<s32>(sample);
            v->adpcm_prev2 = v->adpcm_prev1;
            v->adpcm_prev1 = static_cast<s32>(sample);
        }
    }
    int hold = spu_irq_test(b, flags, v->loop_addr);
    if ((flags & 4) && !v->loop_from_register) v->loop_addr = b;
    if (flags == 3) v->current_block = v->loop_addr & SPU_SOFT_RAM_MASK;
    else if (flags & 1) v->current_block = SPU_SOFT_END_MARK;
    else v->current_block = (b + 16) & SPU_SOFT_RAM_MASK;
    return hold;
}

void spu_voice_store_sample(SpuVoice *v)
{
    s32 s = v->decoded[v->sample_index < SPU_BLOCK_SAMPLES ? v->sample_index : SPU_BLOCK_SAMPLES - 1];
    v->sample_index++;
    if (v->fm_role == 2) v->held_sample = s;
    else v->held_sample = (spu_soft_ctrl & SPU_CTRL_UNMUTE) ? spu_clamp16(s) : 0;
}

s32 spu_voice_sample(SpuVoice *v) { return v->held_sample; }

s32 spu_voice_env_step(SpuVoice *v)
{
    s64 vol = v->env_volume;
    int t = static_cast<int>(vol >> 28) & 7;
    if (v->key_off) {
        vol -= spu_rate(v->release_rate + (v->release_exp ? spu_env_offsets[t] : 20));
        if (vol < 0) {
            vol = 0;
            v->playing = 0;
        }
    } else if (v->env_phase == SPU_ENV_ATTACK) {
        vol += spu_rate(v->attack_rate + ((v->attack_exp && vol > 0x5FFFFFFF) ? 8 : 16));
        if (vol > 0x7FFFFFFF) {
            vol = 0x7FFFFFFF;
            v->env_phase = SPU_ENV_DECAY;
        }
    } else if (v->env_phase == SPU_ENV_DECAY) {
        vol -= spu_rate(v->decay_rate + spu_env_offsets[t]);
        if (vol < 0) vol = 0;
        if (vol <= v->sustain_level) v->env_phase = SPU_ENV_SUSTAIN;
    } else if (v->sustain_up) {
        vol += spu_rate(v->sustain_rate + ((v->sustain_exp && vol > 0x5FFFFFFF) ? 8 : 16));
        if (vol > 0x7FFFFFFF) vol = 0x7FFFFFFF;
    } else {
        vol -= spu_rate(v->sustain_rate + (v->sustain_exp ? spu_env_offsets[8 + t] : 17));
        if (vol < 0) vol = 0;
    }
    v->env_volume = static_cast<s32>(vol);
    v->env_level = static_cast<s32>(vol >> 21);
    return v->env_level;
}

/* ---- The pass --------------------------------------------------------------------------------------------- */

/* Frames from first to 89 of one voice. Returns 1 when an interrupt holds the pass (no-thread mode). */
static int spu_mix_voice(SpuVoice *v, int voice, int first)
{
    for (int f = first; f < SPU_PASS_FRAMES; f++) {
        if (v->fm_role == 1 && spu_fm_buffer[f] != 0) spu_voice_apply_fm(v, f);
        while (v->phase >= 0x10000) {
            if (v->sample_index >= SPU_BLOCK_SAMPLES) {
                int hold = spu_voice_decode_block(v);
                if (!v->playing) return 0;
                if (hold) {
                    if (spu_config.thread_mode == SPU_THREAD_MODE_NONE) {
                        spu_held_voice = voice;
                        spu_held_frame = f;
                        return 1;
                    }
                    spu_irq_hold_wait();
                }
            }
            spu_voice_store_sample(v);
            v->phase -= 0x10000;
        }
        s32 s = v->noise_on ? spu_noise_sample(v) : spu_voice_sample(v);
        s32 level = spu_voice_env_step(v);
        v->output = static_cast<s32>(static_cast<s64>(s) * level / 1023);
        if (v->fm_role == 2) {
            spu_fm_buffer[f] = v->output;
        } else {
            spu_mix_left[f] += static_cast<s32>((static_cast<s64>(v->output) * v->volume_left) >> 14);
            spu_mix_right[f] += static_cast<s32>((static_cast<s64>(v->output) * v->volume_right) >> 14);
        }
        v->phase += v->step;
        if (!v->playing) return 0;
    }
    return 0;
}

int spu_mix_pass(void)
{
    int first_voice = 0, first_frame = 0;
    bool resuming = spu_held_voice >= 0;
    if (resuming) {
        first_voice = spu_held_voice;
        first_frame = spu_held_frame;
        spu_held_voice = -1;
    }
    for (int i = first_voice; i < static_cast<int>(SPU_SOFT_VOICES); i++) {
        SpuVoice *v = &spu_soft_voices[i];
        int first = 0;
        if (resuming && i == first_voice) {
            first = first_frame;    /* the rest of a held pass: the voice's start was done before */
        } else {
            if (__atomic_exchange_n(&v->key_on, 0, __ATOMIC_ACQ_REL)) spu_voice_start(v, i);
            if (!v->playing) continue;
            if (v->frequency != v->used_frequency) spu_voice_update_step(v);
        }
        if (!v->playing) continue;
        if (spu_mix_voice(v, i, first)) return 1;
    }
    if (spu_xa_ring && (__atomic_load_n(&spu_xa_write, __ATOMIC_ACQUIRE) != spu_xa_read || spu_xa_repeat != 0))
        spu_cd_mix();
    u8 *out = spu_out_buffer ? spu_out_buffer + spu_out_pos : nullptr;
    for (int f = 0; f < SPU_PASS_FRAMES; f++) {
        s32 l = spu_clamp16(spu_mix_left[f]), r = spu_clamp16(spu_mix_right[f]);
        spu_mix_left[f] = spu_mix_right[f] = 0;
        if (!out) continue;
        out[4 * f] = static_cast<u8>(l);
        out[4 * f + 1] = static_cast<u8>(l >> 8);
        out[4 * f + 2] = static_cast<u8>(r);
        out[4 * f + 3] = static_cast<u8>(r >> 8);
    }
    if (!out) return 0;
    spu_out_pos += SPU_PASS_FRAMES * 4;
    if (++spu_pass_count >= static_cast<s32>(SPU_PASSES_PER_APPEND)) {
        spu_audio_append(spu_out_buffer, SPU_APPEND_BYTES);
        spu_out_pos = 0;
        spu_pass_count = 0;
    }
    return 0;
}
