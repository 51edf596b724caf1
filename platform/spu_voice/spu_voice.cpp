/* The voice engine: ADPCM blocks, envelopes, pitch and its modulation, noise, and the frames of one voice. */
#include "platform/spu_voice/spu_voice.h"

#include <cstdint>
#include <cstring>

// Entries stay zero until spu_env_table_init fills the table.
s32 spu_env_rates[160];
const s32 spu_env_offsets[16] = {8, 12, 14, 16, 17, 18, 19, 20, 5, 9, 11, 13, 14, 15, 16, 17};
// These are prediction weights in 64ths, since the decoder shifts each product right by 6; row 0
// predicts nothing.
const s32 spu_adpcm_filters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// The bounds are symmetric, at ±32767.
static inline s32 spu_clamp16(s64 x) { return x > 32767 ? 32767 : x < -32767 ? -32767 : static_cast<s32>(x); }

/* A rate-table entry; the index is kept inside the table whatever the parameters hold. */
static inline s64 spu_rate(s32 i) { return spu_env_rates[i < 0 ? 0 : i > 159 ? 159 : i]; }

// Entries 0-31 are 0, and entry 32 + j is (4 + j % 4) << (j / 4), so the rate grows with the
// index. For example, j = 5 gives 5 << 1 = 10; the shift is done in 64 bits and capped, so j = 127
// gives 0x3FFFFFFF.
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
    // The bitmasks are cleared atomically, since the other side reads them.
    __atomic_store_n(&bank->keyon_pending, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&bank->end_flags, 0u, __ATOMIC_RELEASE);
}

/* ---- Register effects ----------------------------------------------------------------------------------- */

s32 spu_volume_of(s16 value)
{
    s32 v = value;
    // With bit 15 set, the register gives a level from its low 7 bits. For example, 0x7F gives x =
    // 64 and (64 + 32) * 128 = 0x3000, or (64 - 32) * 128 = 0x1000 with bit 13 set. Bit 12 inverts
    // the value first.
    if (v & 0x8000) {
        if (v & 0x1000) v = ~v;
        s32 x = ((v & 0x7F) + 1) / 2;
        s32 d = (v & 0x2000) ? -2 : 2;
        return static_cast<s16>((x + x / d) * 128) & 0x3FFF;
    }
    // Otherwise the value is the low 14 bits, inverted when bit 14 is set; 0x3FFF is unity in
    // scaled_main.
    return (v & 0x4000) ? (~v & 0x3FFF) : (v & 0x3FFF);
}

void spu_voice_set_pitch(SpuVoice *v, u16 value)
{
    s32 pitch = value > 0x3FFF ? 0x3FFF : value;
    // A pitch of 0x1000 gives 44100. The minimum of 1 keeps the frequency nonzero.
    s32 f = pitch * 44100 / 4096;
    // raw_pitch is stored before frequency, and spu_voice_update_step loads them in the opposite
    // order.
    spu_shared_store(&v->raw_pitch, pitch);
    __atomic_store_n(&v->frequency, f < 1 ? 1 : f, __ATOMIC_RELEASE);
}

void spu_voice_set_envelope1(SpuVoice *v, u16 value)
{
    // Inverting the field means field 0 gives rate index 127, the fastest.
    spu_shared_store(&v->attack_rate, ((value >> 8) & 0x7F) ^ 0x7F);
    // A field of 0 gives 31 * 4 = 124, and a field of 15 gives 16 * 4 = 64.
    spu_shared_store(&v->decay_rate, (((value >> 4) & 0xF) ^ 0x1F) * 4);
    // The level sits in bits 27-30 on the env_volume scale, so 0xF gives 0x78000000.
    spu_shared_store(&v->sustain_level, static_cast<s32>(static_cast<u32>(value & 0xF) << 27));
    spu_shared_store(&v->attack_exp, value >> 15);
}

void spu_voice_set_envelope2(SpuVoice *v, u16 value)
{
    // Bit 14 clear makes the sustain rise.
    spu_shared_store(&v->sustain_up, (value & 0x4000) ? 0 : 1);
    spu_shared_store(&v->sustain_rate, ((value >> 6) & 0x7F) ^ 0x7F);
    // A field of 0 gives 124.
    spu_shared_store(&v->release_rate, ((value & 0x1F) ^ 0x1F) * 4);
    spu_shared_store(&v->sustain_exp, value >> 15);
    spu_shared_store(&v->release_exp, (value >> 5) & 1);
}

void spu_voice_set_loop(SpuVoice *v, u32 addr)
{
    spu_shared_store(&v->loop_addr, addr);
    // With this flag set, the loop-start flag of a block no longer overwrites the address.
    spu_shared_store(&v->loop_from_register, 1);
}

/* The pending bit goes before key_on, so the mixing side, which takes key_on and then clears the bit, never
 * leaves a bit without its key-on nor loses a key-on. */
void spu_bank_key_on(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++) {
        if (!(mask & (1u << i))) continue;
        SpuVoice *v = &bank->voice[first + i];
        // After a key-on, the loop-start flag of a block may set the loop address again.
        spu_shared_store(&v->loop_from_register, 0);
        __atomic_fetch_or(&bank->keyon_pending, 1u << (first + i), __ATOMIC_ACQ_REL);
        __atomic_store_n(&v->key_on, 1, __ATOMIC_RELEASE);
    }
}

void spu_bank_key_off(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++)
        if (mask & (1u << i)) spu_shared_store(&bank->voice[first + i].key_off, 1);
}

// A set bit on voice first + i makes it modulated (role 1) and the voice before it the modulator
// (role 2). The voices go in rising order, so a voice whose own bit and whose next voice's bit are
// both set ends as role 2. A set bit for voice 0 changes nothing.
void spu_bank_set_fm(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++) {
        int voice = first + i;
        if (!(mask & (1u << i))) spu_shared_store(&bank->voice[voice].fm_role, 0);
        else if (voice > 0) {
            spu_shared_store(&bank->voice[voice].fm_role, 1);
            spu_shared_store(&bank->voice[voice - 1].fm_role, 2);
        }
    }
}

void spu_bank_set_noise(SpuVoiceBank *bank, u32 mask, int first, int count)
{
    for (int i = 0; i < count; i++)
        spu_shared_store(&bank->voice[first + i].noise_on, static_cast<s32>((mask >> i) & 1));
}

u16 spu_voice_read_envelope(const SpuVoice *v)
{
    // A key-on not yet taken reads as 1.
    if (__atomic_load_n(&v->key_on, __ATOMIC_ACQUIRE)) return 1;
    s32 volume = spu_shared_load(&v->env_volume);
    // Right after spu_voice_env_start, the volume is 0 and the level is 1, and this reads as 1.
    if (volume == 0 && spu_shared_load(&v->env_level) != 0) return 1;
    return static_cast<u16>(volume >> 16);
}

/* ---- Voice steps ---------------------------------------------------------------------------------------- */

void spu_voice_env_start(SpuVoice *v)
{
    spu_shared_store(&v->env_volume, 0);
    spu_shared_store(&v->env_level, 1);
    v->env_phase = SPU_ENV_ATTACK;
}

/* The caller has taken the voice's key_on (atomically, so a key-on written meanwhile is not lost). */
void spu_voice_start(SpuVoiceBank *bank, int voice)
{
    SpuVoice *v = &bank->voice[voice];
    spu_voice_env_start(v);
    v->current_block = spu_shared_load(&v->start_addr);
    // Setting the index to the block size makes the first sample decode the start block.
    v->sample_index = SPU_BLOCK_SAMPLES;
    v->playing = 1;
    v->adpcm_prev1 = v->adpcm_prev2 = 0;
    spu_shared_store(&v->key_off, 0);
    v->held_sample = 0;
    // This makes the first mixed frame fetch a sample.
    v->phase = 0x10000;
    v->end_pending = 0;
    __atomic_fetch_and(&bank->end_flags, ~(1u << voice), __ATOMIC_ACQ_REL);
    __atomic_fetch_and(&bank->keyon_pending, ~(1u << voice), __ATOMIC_ACQ_REL);
}

/* The frequency first: a pitch written meanwhile changes it again, and the next call takes that one. */
void spu_voice_update_step(SpuVoice *v)
{
    s32 frequency = __atomic_load_n(&v->frequency, __ATOMIC_ACQUIRE);
    v->step = spu_step_of_pitch(spu_shared_load(&v->raw_pitch));
    v->used_frequency = frequency;
}

void spu_voice_apply_fm(SpuVoiceBank *bank, SpuVoice *v, int frame)
{
    // A modulator value of 0 keeps the raw pitch, and 16384 gives 1.5 times the pitch; the result
    // is clamped to 1 through 0x3FFF.
    s64 np = (static_cast<s64>(bank->fm_buffer[frame]) + 32768) * spu_shared_load(&v->raw_pitch) / 32768;
    if (np < 1) np = 1;
    if (np > 0x3FFF) np = 0x3FFF;
    s32 frequency = static_cast<s32>(np * 44100 / 4096);
    // Storing the frequency and used_frequency together stops spu_voice_begin from recomputing the
    // step.
    spu_shared_store(&v->frequency, frequency);
    v->used_frequency = frequency;
    v->step = spu_step_of_frequency(frequency);
    // The entry is consumed, and spu_voice_mix skips zero entries.
    bank->fm_buffer[frame] = 0;
}

s32 spu_noise_sample(SpuVoiceBank *bank, SpuVoice *v)
{
    s32 raw;
    bank->noise_seed <<= 1;
    if (bank->noise_seed & 0x80000000u) {
        bank->noise_seed ^= 0x40001u;
        // When bit 31 is set after the shift, the seed is mixed and the sample is negative.
        raw = -static_cast<s32>((bank->noise_seed >> 2) & 0x7FFF);
    } else {
        raw = static_cast<s32>((bank->noise_seed >> 2) & 0x7FFF);
    }
    s32 d = 32 - ((spu_shared_load(&bank->ctrl) & SPU_CTRL_NOISE_CLOCK) >> 9);
    // The output moves 1/d of the way toward the new value; with d = 32, from 0 toward 3200 it
    // moves to 100.
    v->noise_value = spu_clamp16(v->noise_value + (raw - v->noise_value) / d);
    v->held_sample = v->noise_value;
    return v->noise_value;
}

int spu_voice_decode_block(SpuVoiceBank *bank, SpuVoice *v)
{
    // The voice index is derived from the pointer, and the bound check keeps the shift within 32
    // bits.
    const uintptr_t index = (reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(bank->voice)) / sizeof *v;
    // The end flag goes up only once the next block is fetched, that is, after the end block's
    // samples have been used.
    if (v->end_pending && index < SPU_VOICE_COUNT) __atomic_fetch_or(&bank->end_flags, 1u << index, __ATOMIC_ACQ_REL);
    v->end_pending = 0;
    u32 b = v->current_block;
    // The voice stops, and its envelope is zeroed so that reads give 0.
    if (b == SPU_VOICE_END_MARK) {
        v->playing = 0;
        spu_shared_store(&v->env_volume, 0);
        spu_shared_store(&v->env_level, 0);
        return 0;
    }
    const u8 *ram = bank->ram;
    const u32 mask = bank->ram_mask;
    b &= mask;
    v->sample_index = 0;
    /* The program may write sound memory while a voice plays it (a stream refilled): its bytes are shared. */
    u32 header = spu_shared_load(&ram[b]);
    u32 flags = spu_shared_load(&ram[(b + 1) & mask]);
    u32 f = header >> 4, shift = header & 0xF;
    if (f > 4) f = 0;   /* filter numbers 5-15 have no coefficients: no prediction */
    s64 k0 = spu_adpcm_filters[f][0], k1 = spu_adpcm_filters[f][1];
    for (int i = 0; i < 14; i++) {
        u32 byte = spu_shared_load(&ram[(b + 2 + i) & mask]);
        for (int n = 0; n < 2; n++) {
            // The nibble is placed in the top of a 16-bit value and sign-extended; nibble 8 gives
            // -32768 before the shift.
            s32 value = static_cast<s16>(static_cast<u16>(((byte >> (4 * n)) & 0xF) << 12));
            // The sample is not clamped here; spu_voice_store_sample clamps it.
            s64 sample = (value >> shift) + ((v->adpcm_prev1 * k0) >> 6) + ((v->adpcm_prev2 * k1) >> 6);
            v->decoded[2 * i + n] = static_cast<s32>(sample);
            v->adpcm_prev2 = v->adpcm_prev1;
            v->adpcm_prev1 = static_cast<s32>(sample);
        }
    }
    u32 loop = spu_shared_load(&v->loop_addr);
    // The hook sees the loop address before this block's flags change it; a nonzero result asks
    // spu_voice_mix to stop.
    int hold = bank->block_hook ? bank->block_hook(bank, b, flags, loop) : 0;
    v->end_pending = flags & 1;
    if ((flags & 4) && !spu_shared_load(&v->loop_from_register)) spu_shared_store(&v->loop_addr, loop = b);
    // Only a flags byte equal to 3 jumps to the loop; any other byte with bit 0 set ends the
    // voice, and the rest go to the next 16-byte block.
    if (flags == 3) v->current_block = loop & mask;
    else if (flags & 1) v->current_block = SPU_VOICE_END_MARK;
    else v->current_block = (b + 16) & mask;
    return hold;
}

void spu_voice_store_sample(SpuVoiceBank *bank, SpuVoice *v)
{
    // The index is clamped to the last decoded sample.
    s32 s = v->decoded[v->sample_index < SPU_BLOCK_SAMPLES ? v->sample_index : SPU_BLOCK_SAMPLES - 1];
    v->sample_index++;
    // A modulator keeps the unclamped sample, whatever the unmute bit holds.
    if (spu_shared_load(&v->fm_role) == 2) v->held_sample = s;
    else v->held_sample = (spu_shared_load(&bank->ctrl) & SPU_CTRL_UNMUTE) ? spu_clamp16(s) : 0;
}

/* env_volume and env_level are the mixing side's own, so they are read plainly here; the parameters are the
 * register side's. */
s32 spu_voice_env_step(SpuVoice *v)
{
    s64 vol = v->env_volume;
    // Bits 28-30 of the volume choose the offset added to the rate index.
    int t = static_cast<int>(vol >> 28) & 7;
    // A key-off overrides every phase, and the voice stops once the volume falls below 0.
    if (spu_shared_load(&v->key_off)) {
        vol -= spu_rate(spu_shared_load(&v->release_rate) +
                        (spu_shared_load(&v->release_exp) ? spu_env_offsets[t] : 20));
        if (vol < 0) {
            vol = 0;
            v->playing = 0;
        }
    } else if (v->env_phase == SPU_ENV_ATTACK) {
        vol += spu_rate(spu_shared_load(&v->attack_rate) +
                        ((spu_shared_load(&v->attack_exp) && vol > 0x5FFFFFFF) ? 8 : 16));
        if (vol > 0x7FFFFFFF) {
            vol = 0x7FFFFFFF;
            v->env_phase = SPU_ENV_DECAY;
        }
    } else if (v->env_phase == SPU_ENV_DECAY) {
        vol -= spu_rate(spu_shared_load(&v->decay_rate) + spu_env_offsets[t]);
        if (vol < 0) vol = 0;
        // The decay ends at or below the sustain level.
        if (vol <= spu_shared_load(&v->sustain_level)) v->env_phase = SPU_ENV_SUSTAIN;
    } else if (spu_shared_load(&v->sustain_up)) {
        vol += spu_rate(spu_shared_load(&v->sustain_rate) +
                        ((spu_shared_load(&v->sustain_exp) && vol > 0x5FFFFFFF) ? 8 : 16));
        if (vol > 0x7FFFFFFF) vol = 0x7FFFFFFF;
    } else {
        vol -= spu_rate(spu_shared_load(&v->sustain_rate) +
                        (spu_shared_load(&v->sustain_exp) ? spu_env_offsets[8 + t] : 17));
        if (vol < 0) vol = 0;
    }
    // Volumes from 0 to 0x7FFFFFFF map to levels 0-1023, and the mix divides by 1023.
    s32 level = static_cast<s32>(vol >> 21);
    spu_shared_store(&v->env_volume, static_cast<s32>(vol));
    spu_shared_store(&v->env_level, level);
    return level;
}

/* ---- The frames of a voice ------------------------------------------------------------------------------ */

int spu_voice_begin(SpuVoiceBank *bank, int voice)
{
    SpuVoice *v = &bank->voice[voice];
    // Taking key_on by exchange means a key-on written during this call is kept for the next one.
    if (__atomic_exchange_n(&v->key_on, 0, __ATOMIC_ACQ_REL)) spu_voice_start(bank, voice);
    if (!v->playing) return 0;
    // The step is recomputed only when the frequency has changed.
    if (spu_shared_load(&v->frequency) != v->used_frequency) spu_voice_update_step(v);
    return 1;
}

// The return value is the frame at which a block hook asked to hold, or -1 otherwise.
int spu_voice_mix(SpuVoiceBank *bank, int voice, int first, int frames, s32 *__restrict left, s32 *__restrict right)
{
    SpuVoice *v = &bank->voice[voice];
    if (!v->playing) return -1;
    if (frames > SPU_VOICE_MAX_FRAMES) frames = SPU_VOICE_MAX_FRAMES;
    for (int f = first; f < frames; f++) {
        const s32 fm_role = spu_shared_load(&v->fm_role);
        // The modulator's output for this frame must already be in fm_buffer; spu2_mix mixes the
        // voices in rising order.
        if (fm_role == 1 && bank->fm_buffer[f] != 0) spu_voice_apply_fm(bank, v, f);
        // The phase is 16.16; each whole unit takes one sample, so steps above 0x10000 skip
        // samples.
        while (v->phase >= 0x10000) {
            if (v->sample_index >= SPU_BLOCK_SAMPLES) {
                int hold = spu_voice_decode_block(bank, v);
                if (!v->playing) return -1;
                // The frame is left unmixed, and the decoded block waits with sample_index at 0.
                if (hold) return f;
            }
            spu_voice_store_sample(bank, v);
            v->phase -= 0x10000;
        }
        s32 s = spu_shared_load(&v->noise_on) ? spu_noise_sample(bank, v) : v->held_sample;
        s32 level = spu_voice_env_step(v);
        v->output = static_cast<s32>(static_cast<s64>(s) * level / 1023);
        if (fm_role == 2) {
            // A modulator writes into fm_buffer instead of the outputs.
            bank->fm_buffer[f] = v->output;
        } else {
            // A volume of 0x4000 passes the output unchanged.
            left[f] += static_cast<s32>((static_cast<s64>(v->output) * spu_shared_load(&v->volume_left)) >> 14);
            right[f] += static_cast<s32>((static_cast<s64>(v->output) * spu_shared_load(&v->volume_right)) >> 14);
        }
        v->phase += v->step;
        if (!v->playing) return -1;
    }
    return -1;
}
