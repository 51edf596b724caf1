/* The voice engine: ADPCM blocks, envelopes, pitch and its modulation, noise, and the frames of one voice. */
#include "platform/spu_voice/spu_voice.h"

#include <cstdint>
#include <cstring>

s32 spu_env_rates[160];
const s32 spu_env_offsets[16] = {8, 12, 14, 16, 17, 18, 19, 20, 5, 9, 11, 13, 14, 15, 16, 17};
const s32 spu_adpcm_filters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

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

void spu_bank_clear(SpuVoiceBank *bank)
{
    memset(bank->voice, 0, sizeof bank->voice);
    memset(bank->fm_buffer, 0, sizeof bank->fm_buffer);
    __atomic_store_n(&bank->keyon_pending, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&bank->end_flags, 0u, __ATOMIC_RELEASE);
}

/* ---- Register effects ----------------------------------------------------------------------------------- */

s32 spu_volume_of(s16 value)
{
    s32 v = value;
    if (v & 0x8000) {
        if (v & 0x1000) v = ~v;
        s32 x = ((v & 0x7F) + 1) / 2;
        s32 d = (v & 0x2000) ? -2 : 2;
        return static_cast<s16>((x + x / d) * 128) & 0x3FFF;
    }
    return (v & 0x4000) ? (~v & 0x3FFF) : (v & 0x3FFF);
}

void spu_voice_set_pitch(SpuVoice *v, u16 value)
{
    v->raw_pitch = value > 0x3FFF ? 0x3FFF : value;
    s32 f = v->raw_pitch * 44100 / 4096;
    v->frequency = f < 1 ? 1 : f;
}

void spu_voice_set_envelope1(SpuVoice *v, u16 value)
{
    v->attack_rate = ((value >> 8) & 0x7F) ^ 0x7F;
    v->decay_rate = (((value >> 4) & 0xF) ^ 0x1F) * 4;
    v->sustain_level = static_cast<s32>(static_cast<u32>(value & 0xF) << 27);
    v->attack_exp = value >> 15;
}

void spu_voice_set_envelope2(SpuVoice *v, u16 value)
{
    v->sustain_up = (value & 0x4000) ? 0 : 1;
    v->sustain_rate = ((value >> 6) & 0x7F) ^ 0x7F;
    v->release_rate = ((value & 0x1F) ^ 0x1F) * 4;
    v->sustain_exp = value >> 15;
    v->release_exp = (value >> 5) & 1;
}

void spu_voice_set_loop(SpuVoice *v, u32 addr)
{
    v->loop_addr = addr;
    v->loop_from_register = 1;
}

/* The pending bit goes before key_on, so the mixing side, which takes key_on and then clears the bit, never
 * leaves a bit without its key-on nor loses a key-on. */
void spu_bank_key_on(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++) {
        if (!(mask & (1u << i))) continue;
        SpuVoice *v = &bank->voice[first + i];
        v->loop_from_register = 0;
        __atomic_fetch_or(&bank->keyon_pending, 1u << (first + i), __ATOMIC_ACQ_REL);
        __atomic_store_n(&v->key_on, 1, __ATOMIC_RELEASE);
    }
}

void spu_bank_key_off(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++)
        if (mask & (1u << i)) bank->voice[first + i].key_off = 1;
}

void spu_bank_set_fm(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++) {
        int voice = first + i;
        if (!(mask & (1u << i))) bank->voice[voice].fm_role = 0;
        else if (voice > 0) {
            bank->voice[voice].fm_role = 1;
            bank->voice[voice - 1].fm_role = 2;
        }
    }
}

void spu_bank_set_noise(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++) bank->voice[first + i].noise_on = (mask >> i) & 1;
}

u16 spu_voice_read_envelope(const SpuVoice *v)
{
    if (__atomic_load_n(&v->key_on, __ATOMIC_ACQUIRE)) return 1;
    if (v->env_level != 0 && v->env_volume == 0) return 1;
    return static_cast<u16>(v->env_volume >> 16);
}

/* ---- Voice steps ---------------------------------------------------------------------------------------- */

void spu_voice_env_start(SpuVoice *v)
{
    v->env_volume = 0;
    v->env_level = 1;
    v->env_phase = SPU_ENV_ATTACK;
}

/* The caller has taken the voice's key_on (atomically, so a key-on written meanwhile is not lost). */
void spu_voice_start(SpuVoiceBank *bank, int voice)
{
    SpuVoice *v = &bank->voice[voice];
    spu_voice_env_start(v);
    v->current_block = v->start_addr;
    v->sample_index = SPU_BLOCK_SAMPLES;
    v->playing = 1;
    v->adpcm_prev1 = v->adpcm_prev2 = 0;
    v->key_off = 0;
    v->held_sample = 0;
    v->phase = 0x10000;
    v->end_pending = 0;
    __atomic_fetch_and(&bank->end_flags, ~(1u << voice), __ATOMIC_ACQ_REL);
    __atomic_fetch_and(&bank->keyon_pending, ~(1u << voice), __ATOMIC_ACQ_REL);
}

void spu_voice_update_step(SpuVoice *v)
{
    s32 step = v->raw_pitch * 16;
    v->step = step < 1 ? 1 : step;
    v->used_frequency = v->frequency;
}

void spu_voice_apply_fm(SpuVoiceBank *bank, SpuVoice *v, int frame)
{
    s64 np = (static_cast<s64>(bank->fm_buffer[frame]) + 32768) * v->raw_pitch / 32768;
    if (np < 1) np = 1;
    if (np > 0x3FFF) np = 0x3FFF;
    v->frequency = v->used_frequency = static_cast<s32>(np * 44100 / 4096);
    s32 step = static_cast<s32>(static_cast<s64>(v->frequency / 10) * 65536 / 4410);
    v->step = step < 1 ? 1 : step;
    bank->fm_buffer[frame] = 0;
}

s32 spu_noise_sample(SpuVoiceBank *bank, SpuVoice *v)
{
    s32 raw;
    bank->noise_seed <<= 1;
    if (bank->noise_seed & 0x80000000u) {
        bank->noise_seed ^= 0x40001u;
        raw = -static_cast<s32>((bank->noise_seed >> 2) & 0x7FFF);
    } else {
        raw = static_cast<s32>((bank->noise_seed >> 2) & 0x7FFF);
    }
    s32 d = 32 - ((bank->ctrl & SPU_CTRL_NOISE_CLOCK) >> 9);
    v->noise_value = spu_clamp16(v->noise_value + (raw - v->noise_value) / d);
    v->held_sample = v->noise_value;
    return v->noise_value;
}

int spu_voice_decode_block(SpuVoiceBank *bank, SpuVoice *v)
{
    const uintptr_t index = (reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(bank->voice)) / sizeof *v;
    if (v->end_pending && index < SPU_VOICE_COUNT) __atomic_fetch_or(&bank->end_flags, 1u << index, __ATOMIC_ACQ_REL);
    v->end_pending = 0;
    u32 b = v->current_block;
    if (b == SPU_VOICE_END_MARK) {
        v->playing = 0;
        v->env_volume = 0;
        v->env_level = 0;
        return 0;
    }
    const u8 *ram = bank->ram;
    const u32 mask = bank->ram_mask;
    b &= mask;
    v->sample_index = 0;
    u32 header = ram[b];
    u32 flags = ram[(b + 1) & mask];
    u32 f = header >> 4, shift = header & 0xF;
    if (f > 4) f = 0;   /* filter numbers 5-15 have no coefficients: no prediction */
    s64 k0 = spu_adpcm_filters[f][0], k1 = spu_adpcm_filters[f][1];
    for (int i = 0; i < 14; i++) {
        u32 byte = ram[(b + 2 + i) & mask];
        for (int n = 0; n < 2; n++) {
            s32 value = static_cast<s16>(static_cast<u16>(((byte >> (4 * n)) & 0xF) << 12));
            s64 sample = (value >> shift) + ((v->adpcm_prev1 * k0) >> 6) + ((v->adpcm_prev2 * k1) >> 6);
            v->decoded[2 * i + n] = static_cast<s32>(sample);
            v->adpcm_prev2 = v->adpcm_prev1;
            v->adpcm_prev1 = static_cast<s32>(sample);
        }
    }
    int hold = bank->block_hook ? bank->block_hook(bank, b, flags, v->loop_addr) : 0;
    v->end_pending = flags & 1;
    if ((flags & 4) && !v->loop_from_register) v->loop_addr = b;
    if (flags == 3) v->current_block = v->loop_addr & mask;
    else if (flags & 1) v->current_block = SPU_VOICE_END_MARK;
    else v->current_block = (b + 16) & mask;
    return hold;
}

void spu_voice_store_sample(SpuVoiceBank *bank, SpuVoice *v)
{
    s32 s = v->decoded[v->sample_index < SPU_BLOCK_SAMPLES ? v->sample_index : SPU_BLOCK_SAMPLES - 1];
    v->sample_index++;
    if (v->fm_role == 2) v->held_sample = s;
    else v->held_sample = (bank->ctrl & SPU_CTRL_UNMUTE) ? spu_clamp16(s) : 0;
}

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

/* ---- The frames of a voice ------------------------------------------------------------------------------ */

int spu_voice_begin(SpuVoiceBank *bank, int voice)
{
    SpuVoice *v = &bank->voice[voice];
    if (__atomic_exchange_n(&v->key_on, 0, __ATOMIC_ACQ_REL)) spu_voice_start(bank, voice);
    if (!v->playing) return 0;
    if (v->frequency != v->used_frequency) spu_voice_update_step(v);
    return 1;
}

int spu_voice_mix(SpuVoiceBank *bank, int voice, int first, int frames, s32 *__restrict left, s32 *__restrict right)
{
    SpuVoice *v = &bank->voice[voice];
    if (!v->playing) return -1;
    if (frames > SPU_VOICE_MAX_FRAMES) frames = SPU_VOICE_MAX_FRAMES;
    for (int f = first; f < frames; f++) {
        if (v->fm_role == 1 && bank->fm_buffer[f] != 0) spu_voice_apply_fm(bank, v, f);
        while (v->phase >= 0x10000) {
            if (v->sample_index >= SPU_BLOCK_SAMPLES) {
                int hold = spu_voice_decode_block(bank, v);
                if (!v->playing) return -1;
                if (hold) return f;
            }
            spu_voice_store_sample(bank, v);
            v->phase -= 0x10000;
        }
        s32 s = v->noise_on ? spu_noise_sample(bank, v) : v->held_sample;
        s32 level = spu_voice_env_step(v);
        v->output = static_cast<s32>(static_cast<s64>(s) * level / 1023);
        if (v->fm_role == 2) {
            bank->fm_buffer[f] = v->output;
        } else {
            left[f] += static_cast<s32>((static_cast<s64>(v->output) * v->volume_left) >> 14);
            right[f] += static_cast<s32>((static_cast<s64>(v->output) * v->volume_right) >> 14);
        }
        v->phase += v->step;
        if (!v->playing) return -1;
    }
    return -1;
}
