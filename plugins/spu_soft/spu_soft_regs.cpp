/* The software SPU as the core sees it: the register file and its effect on the voices, the data port and
 * DMA into sound RAM, the interrupt test and its hold, the CD-XA input and the "PS2_V" state record. */
#include <cstddef>
#include <cstring>

#include "core/plugins.h"
#include "devices/cdrom/xa_decoder.h"
#include "plugins/spu_soft/spu_soft.h"

// Keeps an image of the SPU register file and turns register writes into changes to the voice
// bank, the interrupt and transfer addresses, the control word and the CD volumes. Reads come from
// live state where there is some, and from the image otherwise. Data-port and block transfers move
// halfwords through spu_soft_xfer_addr, which each access advances by two and wraps. Register and
// data-port accesses release the interrupt hold that spu_irq_test sets. XA sectors are resampled
// into a ring that spu_cd_mix drains, with acquire/release on its two indices. Loading a state
// record replays registers through spu_soft_write_register so that their effects are rebuilt.
u16 spu_soft_regs[SPU_SOFT_REGS];
// While this is SPU_SOFT_UNSET, spu_soft_write_ram and spu_soft_read_ram address RAM directly.
// After any write to REG_XFER_ADDR, they go through the port instead, until spu_regs_open_reset.
u32 spu_soft_xfer_addr = SPU_SOFT_UNSET;
// Kept exactly as written so that reads return it; spu_soft_irq_ptr holds the same value times 8
// as a byte address, and stays SPU_SOFT_UNSET (no interrupt test) until written.
u16 spu_soft_irq_reg;
u32 spu_soft_irq_ptr = SPU_SOFT_UNSET;
u16 spu_soft_stat;
// Full scale is 0x7FFF: spu_cd_add divides by 0x7FFF, so this initial value leaves CD samples
// unchanged.
u32 spu_cd_volume[2] = {0x7FFF, 0x7FFF};
void (*spu_irq_notify)(void);
// Set to 1 by spu_irq_test on a hit when irq_wait is on; cleared by register and data-port
// accesses and by open reset.
s32 spu_soft_irq_hold;
// Each entry is one stereo frame, with left in the low half and right in the high half.
// spu_soft_play_xa advances spu_xa_write, spu_cd_mix advances spu_xa_read, and the ring holds at
// most SPU_XA_RING_ENTRIES - 1 frames.
u32 *spu_xa_ring;
u32 spu_xa_write;
u32 spu_xa_read;
// Each sector reloads this with SPU_XA_REPEAT_PASSES; spu_xa_repeat_use counts it down once per
// pass that runs dry and is padded with spu_xa_last.
s32 spu_xa_repeat;
u32 spu_xa_last;
// Saved into the state record only while frames are still queued; cleared after a load.
XaDecoder *spu_xa_last_decoder;

// Offsets after masking an address with 0xFFE. Voice registers run from 0xC00 to 0xD7F, 16 bytes
// per voice.
enum : u32 {
    REG_VOICE_END = 0xD80,
    REG_REVERB_VOLUME_L = 0xD84, REG_REVERB_VOLUME_R = 0xD86,
    REG_KEY_ON_LOW = 0xD88, REG_KEY_ON_HIGH = 0xD8A, REG_KEY_OFF_LOW = 0xD8C, REG_KEY_OFF_HIGH = 0xD8E,
    REG_FM_LOW = 0xD90, REG_FM_HIGH = 0xD92, REG_NOISE_LOW = 0xD94, REG_NOISE_HIGH = 0xD96,
    REG_REVERB_WORK = 0xDA2, REG_IRQ_ADDR = 0xDA4, REG_XFER_ADDR = 0xDA6, REG_DATA = 0xDA8,
    REG_CONTROL = 0xDAA, REG_STATUS = 0xDAE, REG_CD_VOLUME_L = 0xDB0, REG_CD_VOLUME_R = 0xDB2,
    REG_REVERB_FIRST = 0xDC0,
};

static inline void spu_hold_release(void) { __atomic_store_n(&spu_soft_irq_hold, 0, __ATOMIC_RELAXED); }
// Two bytes per slot counted from 0xC00: 0xC00 goes to 0 and 0xD88 to 0xC4 (196). The mask folds
// any larger offset back into the image, given a power-of-two SPU_SOFT_REGS.
static inline u32 spu_reg_index(u32 reg) { return ((reg - 0xC00) >> 1) & (SPU_SOFT_REGS - 1); }
static inline bool spu_voice_ok(int voice) { return voice >= 0 && voice < static_cast<int>(SPU_SOFT_VOICES); }

/* ---- Sound RAM and the data port ------------------------------------------------------------------------- */

static inline u16 spu_ram_get(u32 a) { return static_cast<u16>(spu_soft_ram[a] | spu_soft_ram[a + 1] << 8); }
/* The mixing reads sound RAM while the program writes it (shared bytes, see spu_voice_decode_block). */
static inline void spu_ram_put(u32 a, u16 v)
{
    // Little-endian, low byte first. Callers pass an even address, so a + 1 stays inside RAM.
    spu_shared_store(&spu_soft_ram[a], static_cast<u8>(v));
    spu_shared_store(&spu_soft_ram[a + 1], static_cast<u8>(v >> 8));
}

/* The next data-port halfword's address; the transfer address moves on and wraps past the end of sound RAM.
 * An address not yet set counts as 0. */
static inline u32 spu_port_step(void)
{
    // The address is masked into RAM. At the last halfword, next exceeds SPU_SOFT_RAM_MASK and the
    // following access starts again at 0.
    u32 a = spu_soft_xfer_addr == SPU_SOFT_UNSET ? 0 : spu_soft_xfer_addr & SPU_SOFT_RAM_MASK;
    u32 next = a + 2;
    spu_soft_xfer_addr = next > SPU_SOFT_RAM_MASK ? 0 : next;
    // Forcing the address even keeps the second byte of the halfword inside RAM.
    return a & ~1u;
}

void spu_soft_write_data(u16 value)
{
    spu_hold_release();
    spu_ram_put(spu_port_step(), value);
}

u16 spu_soft_read_data(void)
{
    spu_hold_release();
    return spu_ram_get(spu_port_step());
}

void spu_soft_write_data_block(u16 *src, int halfwords)
{
    spu_hold_release();
    // Each halfword advances the port on its own, so a long block wraps to the start of RAM
    // partway through.
    for (int i = 0; i < halfwords; i++) spu_ram_put(spu_port_step(), src[i]);
}

void spu_soft_read_data_block(u16 *dst, int halfwords)
{
    spu_hold_release();
    for (int i = 0; i < halfwords; i++) dst[i] = spu_ram_get(spu_port_step());
}

int spu_soft_write_ram(u32 address, u16 value)
{
    // With a transfer address set, the address argument is ignored. Otherwise an address past the
    // end is clamped to the last byte and then made even.
    if (spu_soft_xfer_addr != SPU_SOFT_UNSET) spu_soft_write_data(value);
    else spu_ram_put((address < SPU_SOFT_RAM_SIZE ? address : SPU_SOFT_RAM_SIZE - 1) & ~1u, value);
    // The result is 0 on both paths.
    return 0;
}

u16 spu_soft_read_ram(u32 address)
{
    if (spu_soft_xfer_addr != SPU_SOFT_UNSET) return spu_soft_read_data();
    return spu_ram_get((address < SPU_SOFT_RAM_SIZE ? address : SPU_SOFT_RAM_SIZE - 1) & ~1u);
}

/* ---- Voice registers ------------------------------------------------------------------------------------- */

void spu_soft_set_voice_volume_left(int voice, s16 value)
{
    // Writes to voices outside the range are dropped. The raw register value goes through
    // spu_volume_of before the mixing side sees it.
    if (spu_voice_ok(voice)) spu_shared_store(&spu_soft_voices[voice].volume_left, spu_volume_of(value));
}

void spu_soft_set_voice_volume_right(int voice, s16 value)
{
    if (spu_voice_ok(voice)) spu_shared_store(&spu_soft_voices[voice].volume_right, spu_volume_of(value));
}

void spu_soft_set_voice_pitch(int voice, u16 value)
{
    if (!spu_voice_ok(voice)) return;
    spu_voice_set_pitch(&spu_soft_voices[voice], value);
}

void spu_soft_set_voice_start(int voice, u16 value)
{
    // Counted in 8-byte units: 0x200 becomes byte address 0x1000.
    if (spu_voice_ok(voice)) spu_shared_store(&spu_soft_voices[voice].start_addr, static_cast<u32>(value) * 8);
}

/* ---- Voice groups ---------------------------------------------------------------------------------------- */

void spu_soft_key_on_low(u16 mask) { spu_bank_key_on(&spu_soft_bank, mask, 0, 16); }
// The low halfword passes (0, 16) to the bank and the high halfword (16, 8), so each call covers
// its own part of the bank.
void spu_soft_key_on_high(u16 mask) { spu_bank_key_on(&spu_soft_bank, mask, 16, 8); }
void spu_soft_key_off_low(u16 mask) { spu_bank_key_off(&spu_soft_bank, mask, 0, 16); }
void spu_soft_key_off_high(u16 mask) { spu_bank_key_off(&spu_soft_bank, mask, 16, 8); }

/* ---- Register file ----------------------------------------------------------------------------------------- */

void spu_soft_write_register(u32 address, u16 value)
{
    // Drops bit 0 and everything above 0xFFF, so 0x1F801D88 and 0xD89 both become 0xD88.
    u32 reg = address & 0xFFE;
    // Every offset from 0xC00 up is kept in the image, including ones with no effect below. Reads
    // of such registers and the state replay depend on it.
    if (reg >= 0xC00) spu_soft_regs[spu_reg_index(reg)] = value;
    if (reg >= 0xC00 && reg < REG_VOICE_END) {
        // For example, 0xC36 gives (0xC3 - 0xC0) = voice 3, field 6 (start). The bound 0xD80
        // limits the voice number to 0 through 23.
        int voice = static_cast<int>((reg >> 4) - 0xC0);
        SpuVoice *v = &spu_soft_voices[voice];
        switch (reg & 0xF) {
        case 0x0: spu_soft_set_voice_volume_left(voice, static_cast<s16>(value)); break;
        case 0x2: spu_soft_set_voice_volume_right(voice, static_cast<s16>(value)); break;
        case 0x4: spu_soft_set_voice_pitch(voice, value); break;
        case 0x6: spu_soft_set_voice_start(voice, value); break;
        case 0x8: spu_voice_set_envelope1(v, value); break;
        case 0xA: spu_voice_set_envelope2(v, value); break;
        // The loop address uses the same 8-byte units as the start register.
        case 0xE: spu_voice_set_loop(v, static_cast<u32>(value) * 8); break;
        default: break;
        }
    } else {
        switch (reg) {
        case REG_KEY_ON_LOW: spu_soft_key_on_low(value); break;
        case REG_KEY_ON_HIGH: spu_soft_key_on_high(value); break;
        case REG_KEY_OFF_LOW: spu_soft_key_off_low(value); break;
        case REG_KEY_OFF_HIGH: spu_soft_key_off_high(value); break;
        case REG_FM_LOW: spu_bank_set_fm(&spu_soft_bank, value, 0, 16); break;
        case REG_FM_HIGH: spu_bank_set_fm(&spu_soft_bank, value, 16, 8); break;
        case REG_NOISE_LOW: spu_bank_set_noise(&spu_soft_bank, value, 0, 16); break;
        case REG_NOISE_HIGH: spu_bank_set_noise(&spu_soft_bank, value, 16, 8); break;
        // The raw value goes back on reads; the byte address is published for spu_irq_test on the
        // mixing side.
        case REG_IRQ_ADDR:
            spu_soft_irq_reg = value;
            spu_shared_store(&spu_soft_irq_ptr, static_cast<u32>(value) * 8);
            break;
        // Even a write of 0 sets a transfer address, which switches spu_soft_write_ram and
        // spu_soft_read_ram to port mode.
        case REG_XFER_ADDR: spu_soft_xfer_addr = static_cast<u32>(value) * 8; break;
        case REG_DATA: spu_soft_write_data(value); break;
        case REG_CONTROL: spu_shared_store(&spu_soft_ctrl, value); break;
        // Only the top five bits (0xF800) are kept.
        case REG_STATUS: spu_soft_stat = value & 0xF800; break;
        // Only 15 bits are kept, so a written 0x8000 mutes that side of the CD input.
        case REG_CD_VOLUME_L: spu_shared_store(&spu_cd_volume[0], static_cast<u32>(value & 0x7FFF)); break;
        case REG_CD_VOLUME_R: spu_shared_store(&spu_cd_volume[1], static_cast<u32>(value & 0x7FFF)); break;
        default: break;     /* reverb registers and the rest: only the image */
        }
    }
    // The hold is released after the write has taken effect.
    spu_hold_release();
}

u16 spu_soft_read_register(u32 address)
{
    spu_hold_release();
    u32 reg = address & 0xFFE;
    // The current envelope level and the loop address are read from the live voice. The loop
    // address is divided back into 8-byte units.
    if (reg >= 0xC00 && reg < REG_VOICE_END) {
        const SpuVoice *v = &spu_soft_voices[(reg >> 4) - 0xC0];
        if ((reg & 0xF) == 0xC) return spu_voice_read_envelope(v);
        if ((reg & 0xF) == 0xE) return static_cast<u16>(spu_shared_load(&v->loop_addr) / 8);
    }
    switch (reg) {
    case REG_IRQ_ADDR: return spu_soft_irq_reg;
    case REG_XFER_ADDR: return static_cast<u16>((spu_soft_xfer_addr >> 3) & 0xFFFF);
    // Reading the data register advances the transfer address just as a write does.
    case REG_DATA: return spu_soft_read_data();
    case REG_CONTROL: return spu_soft_ctrl;
    case REG_STATUS: return spu_soft_stat;
    // Offsets below 0xC00 read as 0.
    default: return reg >= 0xC00 ? spu_soft_regs[spu_reg_index(reg)] : 0;
    }
}

/* ---- Interrupt --------------------------------------------------------------------------------------------- */

int spu_irq_test(u32 b, u32 flags, u32 loop_addr)
{
    // Each shared value is loaded once, so the checks and the call all see one consistent
    // snapshot.
    void (*notify)(void) = spu_shared_load(&spu_irq_notify);
    u32 ptr = spu_shared_load(&spu_soft_irq_ptr);
    // Nothing is tested without a callback, the control word's IRQ_ENABLE bit and an address that
    // has been set.
    if (!notify || !(spu_shared_load(&spu_soft_ctrl) & SPU_CTRL_IRQ_ENABLE) || ptr == SPU_SOFT_UNSET) return 0;
    // Signed 64-bit values keep ll - 16 from wrapping when loop_addr is below 16.
    s64 q = ptr, lb = b, ll = loop_addr;
    // A hit is an address in the 16 bytes after the block start, (b, b + 16]: b = 0x1000 hits
    // 0x1001 through 0x1010. With flags bit 0 set, (loop - 16, loop] also counts.
    bool hit = (lb < q && q <= lb + 16) || ((flags & 1) && ll - 16 < q && q <= ll);
    if (!hit) return 0;
    // The callback runs on every hit. The hold is set and 1 returned only when spu_config.irq_wait
    // is on.
    notify();
    if (!spu_config.irq_wait) return 0;
    __atomic_store_n(&spu_soft_irq_hold, 1, __ATOMIC_RELAXED);
    return 1;
}

void spu_soft_set_irq_callback(void (*callback)(void)) { spu_shared_store(&spu_irq_notify, callback); }

// Returns transfer and interrupt addressing to unset, so RAM access goes direct and no interrupt
// is tested until the program writes them again.
void spu_regs_open_reset(void)
{
    spu_soft_xfer_addr = SPU_SOFT_UNSET;
    spu_soft_irq_reg = 0;
    spu_shared_store(&spu_soft_irq_ptr, static_cast<u32>(SPU_SOFT_UNSET));
    spu_hold_release();
    spu_voices_clear();
}

/* ---- CD-XA input ------------------------------------------------------------------------------------------- */

void spu_soft_play_xa(XaDecoder *xa)
{
    // A sector is dropped without touching the ring unless XA input is enabled, a decoder with a
    // positive rate is given, the SPU is open and the ring exists.
    if (!spu_config.xa_input || !xa || xa->freq <= 0 || !spu_soft_is_open || !spu_xa_ring) return;
    spu_xa_last_decoder = xa;
    // The repeat count is reloaded even for a sector that turns out to give no output.
    spu_shared_store(&spu_xa_repeat, static_cast<s32>(SPU_XA_REPEAT_PASSES));
    /* The frame count comes with the sector: kept inside pcm. */
    s32 limit = xa->stereo ? XA_PCM_ENTRIES / 2 : XA_PCM_ENTRIES;
    // Clamped to [0, limit]; stereo sectors hold interleaved pairs, so only half as many frames
    // fit.
    s32 samples = xa->samples < 0 ? 0 : xa->samples > limit ? limit : xa->samples;
    // Output frames at 44100 Hz: 4032 samples at 37800 Hz give 4032 * 44100 / 37800 = 4704.
    s32 out = static_cast<s32>(static_cast<s64>(samples) * 44100 / xa->freq);
    // Too few samples round to no output. Returning here also keeps the next line from dividing by
    // zero.
    if (out == 0) return;
    // The source step per output frame in 16.16 fixed point: 4032 * 65536 / 4704 = 56173, about
    // 0.857, so some source frames are emitted twice.
    u32 step = static_cast<u32>(static_cast<s64>(samples) * 65536 / out);
    // Starting one whole step in forces the inner loop to load source frame 0 before the first
    // output.
    u32 pos = 0x10000;
    u32 read = __atomic_load_n(&spu_xa_read, __ATOMIC_ACQUIRE);
    u32 write = spu_xa_write;
    s32 src = -1;
    u32 frame = 0;
    for (s32 i = 0; i < out; i++) {
        // Consumes one source frame per whole unit of pos. A step above 0x10000 (a rate over
        // 44100) skips frames.
        while (pos > 0xFFFF) {
            pos -= 0x10000;
            // Past the last sample, the index stops at samples - 1, so rounding repeats the final
            // frame instead of reading beyond it.
            if (src + 1 < samples) src++;
            if (xa->stereo) frame = static_cast<u16>(xa->pcm[2 * src]) | static_cast<u32>(static_cast<u16>(xa->pcm[2 * src + 1])) << 16;
            else frame = static_cast<u16>(xa->pcm[src]) * 0x10001u;
        }
        spu_xa_ring[write] = frame;
        write = write + 1 == SPU_XA_RING_ENTRIES ? 0 : write + 1;
        // The ring is full: write steps back so the frame just stored stays unpublished and one
        // slot stays free. The rest of the sector is dropped.
        if (write == read) {
            write = read == 0 ? SPU_XA_RING_ENTRIES - 1 : read - 1;
            break;
        }
        pos += step;
    }
    // Release ordering makes the frames visible before spu_cd_mix sees the new index.
    __atomic_store_n(&spu_xa_write, write, __ATOMIC_RELEASE);
}

static inline void spu_cd_add(int f, u32 e)
{
    // Scaled by volume / 0x7FFF: sample 1000 at volume 0x4000 adds 16384000 / 32767 = 500.
    spu_mix_left[f] += static_cast<s16>(e & 0xFFFF) * static_cast<s32>(spu_shared_load(&spu_cd_volume[0])) / 0x7FFF;
    spu_mix_right[f] += static_cast<s16>(e >> 16) * static_cast<s32>(spu_shared_load(&spu_cd_volume[1])) / 0x7FFF;
}

void spu_cd_mix(void)
{
    // Pairs with the release in spu_soft_play_xa.
    u32 write = __atomic_load_n(&spu_xa_write, __ATOMIC_ACQUIRE);
    u32 read = spu_xa_read;
    int f = 0;
    // Takes at most one pass of frames and stops early when the ring empties.
    for (; f < SPU_PASS_FRAMES && read != write; f++) {
        spu_xa_last = spu_xa_ring[read];
        read = read + 1 == SPU_XA_RING_ENTRIES ? 0 : read + 1;
        spu_cd_add(f, spu_xa_last);
    }
    // Publishes the freed slots to spu_soft_play_xa.
    __atomic_store_n(&spu_xa_read, read, __ATOMIC_RELEASE);
    // When the ring runs dry with repeats left, the rest of the pass is filled with the last frame
    // heard.
    if (read == write && spu_xa_repeat_use(spu_shared_load(&spu_xa_repeat)))
        for (; f < SPU_PASS_FRAMES; f++) spu_cd_add(f, spu_xa_last);
}

// Returns 1 and counts down once while seen is positive. The result does not depend on whether the
// exchange succeeded.
int spu_xa_repeat_use(s32 seen)
{
    if (seen <= 0) return 0;
    /* Fails only when the program thread stored a new sector's count after the read: that count is kept. */
    __atomic_compare_exchange_n(&spu_xa_repeat, &seen, seen - 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    return 1;
}

/* ---- State record ------------------------------------------------------------------------------------------ */

struct SpuSoftSaveState {
    // On load, only the first 6 bytes are compared with SPU_SOFT_TAG.
    char tag[8];
    // A version other than SPU_SOFT_STATE_VERSION ignores voices and interrupt fields and rebuilds
    // voices from the register image.
    u32 version;
    u32 size;
    u16 regs[SPU_SOFT_REGS];
    u8 ram[SPU_SOFT_RAM_SIZE];
    // The raw bytes of the last XA decoder; zero when nothing was queued at save time.
    u8 xa[sizeof(XaDecoder)];
    u32 irq_reg;
    // The interrupt byte address, saved as 0 when unset.
    u32 irq_offset;
    u8 reserved[16];
    // Raw SpuVoice bytes, each padded to a fixed slot.
    u8 voices[SPU_SOFT_VOICES][SPU_SOFT_STATE_VOICE_BYTES];
};
// Any change to a field must keep the record at exactly SPU_SOFT_STATE_SIZE bytes.
static_assert(sizeof(SpuSoftSaveState) == SPU_SOFT_STATE_SIZE, "the state record is 569,352 bytes");
static_assert(sizeof(SpuVoice) <= SPU_SOFT_STATE_VOICE_BYTES, "a voice fits its slot of the record");

static const char SPU_SOFT_TAG[8] = {'P', 'S', '2', '_', 'V', 0, 0, 0};

static void spu_header_put(SpuSoftSaveState *r)
{
    memcpy(r->tag, SPU_SOFT_TAG, 8);
    r->version = SPU_SOFT_STATE_VERSION;
    r->size = SPU_SOFT_STATE_SIZE;
}

/* A voice taken from a record: addresses, positions and step kept where the mixing can use them. */
static void spu_voice_sanitise(SpuVoice *v)
{
    // Masks addresses into RAM and keeps current_block's end mark. A step outside [0, 0x40000]
    // such as 0x50000 becomes 0x10000, and a sample index past a block becomes SPU_BLOCK_SAMPLES.
    v->start_addr &= SPU_SOFT_RAM_MASK;
    v->loop_addr &= SPU_SOFT_RAM_MASK;
    if (v->current_block != SPU_SOFT_END_MARK) v->current_block &= SPU_SOFT_RAM_MASK;
    if (v->sample_index < 0 || v->sample_index > static_cast<s32>(SPU_BLOCK_SAMPLES)) v->sample_index = SPU_BLOCK_SAMPLES;
    if (v->step < 0 || v->step > 0x40000) v->step = 0x10000;
    if (v->phase < 0 || v->phase > 0x7FFFF) v->phase = 0x10000;
    if (v->env_volume < 0) v->env_volume = 0;
}

// Writes the image value back through spu_soft_write_register so its effects run again. The
// 0x1F801000 prefix is removed by the 0xFFE mask.
static void spu_replay(u32 reg) { spu_soft_write_register(0x1F801000u | reg, spu_soft_regs[spu_reg_index(reg)]); }

int spu_soft_state_io(int mode, void *record)
{
    // A null record gives 0; every other path gives 1, with modes other than 0, 1 and 2 doing
    // nothing.
    if (!record) return 0;
    SpuSoftSaveState *r = static_cast<SpuSoftSaveState *>(record);
    // Mode 2 fills in only the header.
    if (mode == 2) {
        spu_header_put(r);
        return 1;
    }
    // Running mixing threads are stopped while RAM and voices are copied, then restarted only if
    // they were running before.
    bool running = spu_mix_started != 0;
    if (mode == 1) {
        // Zeroing first leaves the XA and reserved bytes 0 when they are not filled.
        memset(r, 0, sizeof *r);
        spu_header_put(r);
        if (running) spu_threads_stop();
        memcpy(r->regs, spu_soft_regs, sizeof r->regs);
        memcpy(r->ram, spu_soft_ram, sizeof r->ram);
        if (spu_xa_last_decoder && spu_xa_ring && spu_xa_write != spu_xa_read)
            memcpy(r->xa, spu_xa_last_decoder, sizeof r->xa);
        r->irq_reg = spu_soft_irq_reg;
        r->irq_offset = spu_soft_irq_ptr == SPU_SOFT_UNSET ? 0 : spu_soft_irq_ptr;
        for (u32 i = 0; i < SPU_SOFT_VOICES; i++) memcpy(r->voices[i], &spu_soft_voices[i], sizeof(SpuVoice));
        if (running) spu_threads_start();
        return 1;
    }
    if (mode != 0) return 1;
    if (running) spu_threads_stop();
    // RAM and the image go in before any replay, so the replayed writes use the loaded values.
    memcpy(spu_soft_ram, r->ram, sizeof r->ram);
    memcpy(spu_soft_regs, r->regs, sizeof r->regs);
    // Static storage outlives this call; the sector is queued again but not kept as the last
    // decoder.
    static XaDecoder stored;
    memcpy(&stored, r->xa, sizeof stored);
    if (stored.samples <= XA_SAMPLES_4BIT) spu_soft_play_xa(&stored);
    spu_xa_last_decoder = nullptr;
    if (memcmp(r->tag, SPU_SOFT_TAG, 6) == 0 && r->version == SPU_SOFT_STATE_VERSION) {
        for (u32 i = 0; i < SPU_SOFT_VOICES; i++) {
            memcpy(&spu_soft_voices[i], r->voices[i], sizeof(SpuVoice));
            spu_voice_sanitise(&spu_soft_voices[i]);
        }
        spu_soft_irq_reg = static_cast<u16>(r->irq_reg);
        // Unset only when both saved fields are 0; otherwise the offset is masked into RAM.
        spu_soft_irq_ptr = (r->irq_reg || r->irq_offset) ? (r->irq_offset & SPU_SOFT_RAM_MASK) : SPU_SOFT_UNSET;
    } else {
        spu_voices_clear();
        spu_soft_irq_ptr = SPU_SOFT_UNSET;
        for (u32 reg = 0xC00; reg < REG_VOICE_END; reg += 2) spu_replay(reg);
    }
    for (u32 reg = REG_REVERB_FIRST; reg <= 0xDFE; reg += 2) spu_replay(reg);
    spu_replay(REG_REVERB_WORK);
    spu_replay(REG_REVERB_VOLUME_L);
    spu_replay(REG_REVERB_VOLUME_R);
    // Control is rewritten with SPU_CTRL_UNMUTE forced on, whatever was saved.
    spu_soft_write_register(0x1F801000u | REG_CONTROL, spu_soft_regs[spu_reg_index(REG_CONTROL)] | SPU_CTRL_UNMUTE);
    spu_replay(REG_STATUS);
    spu_replay(REG_CD_VOLUME_L);
    spu_replay(REG_CD_VOLUME_R);
    // Pending key-ons are dropped before the envelope registers (offsets 0x8 and 0xA of each
    // voice) are replayed.
    for (u32 i = 0; i < SPU_SOFT_VOICES; i++) __atomic_store_n(&spu_soft_voices[i].key_on, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&spu_keyon_pending, 0u, __ATOMIC_RELEASE);
    for (u32 i = 0; i < SPU_SOFT_VOICES; i++) {
        spu_replay(0xC00 + 16 * i + 0x8);
        spu_replay(0xC00 + 16 * i + 0xA);
    }
    if (running) spu_threads_start();
    return 1;
}

/* ---- Binding ------------------------------------------------------------------------------------------------ */

static int spu_soft_reserved1(void) { return 0; }
// Reserved entries do nothing; the value-returning ones return 0.
static void spu_soft_reserved2(void) {}
static int spu_soft_reserved3(void) { return 0; }

void spu_soft_bind(SpuPluginOps *ops)
{
    // Points each listed entry of ops at the software SPU's functions.
    ops->init = spu_soft_init;
    ops->shutdown = spu_soft_shutdown;
    ops->open = spu_soft_open;
    ops->close = spu_soft_close;
    ops->reserved1 = spu_soft_reserved1;
    ops->reserved2 = spu_soft_reserved2;
    ops->reserved3 = spu_soft_reserved3;
    ops->key_on_low = spu_soft_key_on_low;
    ops->key_on_high = spu_soft_key_on_high;
    ops->key_off_low = spu_soft_key_off_low;
    ops->key_off_high = spu_soft_key_off_high;
    ops->write_ram = spu_soft_write_ram;
    ops->read_ram = spu_soft_read_ram;
    ops->set_voice_start = spu_soft_set_voice_start;
    ops->set_voice_pitch = spu_soft_set_voice_pitch;
    ops->set_voice_volume_right = spu_soft_set_voice_volume_right;
    ops->set_voice_volume_left = spu_soft_set_voice_volume_left;
    ops->write_register = spu_soft_write_register;
    ops->read_register = spu_soft_read_register;
    ops->write_data = spu_soft_write_data;
    ops->read_data = spu_soft_read_data;
    ops->write_data_block = spu_soft_write_data_block;
    ops->read_data_block = spu_soft_read_data_block;
    ops->play_xa = spu_soft_play_xa;
    ops->state_io = spu_soft_state_io;
    ops->set_irq_callback = spu_soft_set_irq_callback;
    ops->update = spu_soft_update;
}
