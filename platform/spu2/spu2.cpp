/* The SPU2's register model: register file, transfer address, FIFO and manual transfers, core reset, busy and
 * settling status, the two cores' voices as the registers drive them and read them back, and the core
 * interrupt. */
#include <cstring>

#include "platform/spu2/spu2_internal.h"

// Models the SPU2's register block and connects it to the voice banks, the effect units and the
// interrupt. spu2_read16 and spu2_write16 turn an address into a block offset and split per-core
// registers from shared ones. Both keep values in the register file, while the transfer address,
// FIFO, ATTR, STATX and voice registers also drive the per-core state in spu2_state or answer from
// it. Accesses take spu2_state's recursive lock. The PowerOn object sets up both banks before any
// access, and spu2_model_reset returns to that state.
Spu2State spu2_state;

namespace {

void (*irq_line)(int core);
bool tracing;
std::vector<Spu2Write> trace_log;
std::vector<Spu2Transfer> transfer_log;
Spu2Stats stats;

/* Offset within the block for an EE or IOP address, or -1 outside it. */
inline int block_offset(u32 address)
{
    // Masking the top three bits makes the IOP's and the EE's addresses name the same offset, and
    // clearing bit 0 rounds down: 0xBF9001AD gives 0x1AC.
    u32 phys = address & 0x1FFFFFFFu;
    if (phys < SPU2_BASE || phys >= SPU2_BASE + SPU2_REG_BYTES) return -1;
    return static_cast<int>(phys - SPU2_BASE) & ~1;
}

/* The core a per-core register belongs to and its offset in core 0's terms, or -1 for shared registers. */
inline int core_of(u32 offset, u32 *local)
{
    // Offsets from MVOLL up, including both cores' volumes, are shared. Below that, 0x400 selects
    // core 1 and the remainder is the core-0 offset, so 0x5A8 is core 1's TSAH.
    if (offset < 2 * SPU2_CORE_STRIDE && offset < SPU2_MVOLL) {
        *local = offset & (SPU2_CORE_STRIDE - 1);
        return static_cast<int>(offset / SPU2_CORE_STRIDE);
    }
    *local = offset;
    return -1;
}

// The low 4 bits of the high halfword become bits 16-19, above the low halfword at offset + 2.
inline u32 addr20(u32 offset_high) { return ((spu2_reg(offset_high) & 0xFu) << 16 | spu2_reg(offset_high + 2)); }

void raise(int c)
{
    // 4 << c sets bit 2 for core 0 and bit 3 for core 1. The bit stays set, and the line is called
    // after it is set.
    spu2_reg(SPU2_IRQINFO) |= static_cast<u16>(4u << c);
    if (irq_line) irq_line(c);
}

/* A voice played the block at byte address block: the interrupt when it holds the core's interrupt address. */
int block_played(SpuVoiceBank *bank, u32 block, u32 flags, u32 loop_addr)
{
    (void)flags;
    (void)loop_addr;
    int c = bank == &spu2_state.cores[1].bank ? 1 : 0;
    // The interrupt address counts halfwords, so it is doubled to bytes. Halfword 0x100 is byte
    // 0x200, which fires when the 16-byte block at 0x200 plays.
    u32 base = spu2_core_base(c), irqa = addr20(base + SPU2_IRQAH) * 2;
    if (irqa >= block && irqa < block + 16 && (spu2_reg(base + SPU2_ATTR) & SPU2_ATTR_IRQ_ENABLE)) raise(c);
    return 0;
}

void bank_init(int c)
{
    SpuVoiceBank &b = spu2_state.cores[c].bank;
    memset(&b, 0, sizeof b);
    b.ram = reinterpret_cast<u8 *>(spu2_state.ram);
    b.ram_mask = SPU2_RAM_HALFWORDS * 2 - 1;
    b.noise_seed = 1;
    b.block_hook = block_played;
    // The end mark means no block is in play, and NAX reads then report the start address.
    for (SpuVoice &v : b.voice) v.current_block = SPU_VOICE_END_MARK;
}

/* Moves the FIFO into sound memory at the transfer address; the address moves on and wraps at the end. */
void manual_transfer(int c)
{
    Spu2Core &k = spu2_state.cores[c];
    u32 base = spu2_core_base(c);
    u32 irqa = addr20(base + SPU2_IRQAH);
    bool hit = false;
    if (tracing && k.fifo_count > 0) transfer_log.push_back({c, k.tsa, k.fifo_count});
    for (int i = 0; i < k.fifo_count; i++) {
        // Halfword addresses are compared before each write. A run that passes the interrupt
        // address anywhere raises the interrupt once after the copy, if it is enabled.
        if (k.tsa == irqa) hit = true;
        spu2_state.ram[k.tsa] = k.fifo[i];
        k.tsa = (k.tsa + 1) & (SPU2_RAM_HALFWORDS - 1);
    }
    if (k.fifo_count > 0) k.busy_reads = SPU2_BUSY_READS;
    k.fifo_count = 0;
    if (hit && (spu2_reg(base + SPU2_ATTR) & SPU2_ATTR_IRQ_ENABLE)) raise(c);
}

void write_attr(int c, u16 value)
{
    Spu2Core &k = spu2_state.cores[c];
    u32 base = spu2_core_base(c);
    u16 before = spu2_reg(base + SPU2_ATTR);
    spu2_reg(base + SPU2_ATTR) = value;
    k.bank.ctrl = value;
    // Clearing bit 15 resets the core and returns before any transfer, so the FIFO is dropped even
    // if the same value selects manual write.
    if (!(value & SPU2_ATTR_ON)) {
        k.fifo_count = 0;
        k.busy_reads = 0;
        k.settle_reads = 0;
        spu_bank_clear(&k.bank);
        for (SpuVoice &v : k.bank.voice) v.current_block = SPU_VOICE_END_MARK;
        spu2_effect_reset(&k.effect);
        spu2_reg(base + SPU2_STATX) = 0;
        return;
    }
    // Only a change of bit 15 from clear to set starts the settling reads and counts a reset;
    // rewriting ATTR with the bit already set does neither.
    if (!(before & SPU2_ATTR_ON)) {
        k.settle_reads = SPU2_SETTLE_READS;
        stats.resets++;
    }
    // Every ATTR write in manual-write mode moves the FIFO, even when that mode was already set.
    if ((value & SPU2_ATTR_MODE) == SPU2_ATTR_MANUAL_WRITE) manual_transfer(c);
}

u16 read_statx(int c)
{
    Spu2Core &k = spu2_state.cores[c];
    u16 v = static_cast<u16>(spu2_reg(spu2_core_base(c) + SPU2_STATX) & ~SPU2_STATX_BUSY);
    stats.statx_reads++;
    // Settling takes priority over busy. After power-up together with a manual transfer, the first
    // three reads show 0x7FF and the next two show bit 10.
    if (k.settle_reads > 0) {
        k.settle_reads--;
        v |= SPU2_STATX_SETTLING;
    } else if (k.busy_reads > 0) {
        k.busy_reads--;
        v |= SPU2_STATX_BUSY;
    } else {
        return v;
    }
    stats.busy_reads++;
    return v;
}

/* A write to a voice's registers (local offset below 0x180) or its addresses (0x1C0-0x2DF) takes effect on the
 * voice; the register file already holds the value. */
void voice_write(int c, u32 local, u16 value)
{
    SpuVoiceBank &b = spu2_state.cores[c].bank;
    // Each voice has 16 bytes here: the voice is local >> 4 and the register is local & 0xF, so
    // 0x34 is voice 3's pitch.
    if (local < 24 * 16) {
        SpuVoice *v = &b.voice[local >> 4];
        switch (local & 0xF) {
        case 0x0: v->volume_left = spu_volume_of(static_cast<s16>(value)); break;
        case 0x2: v->volume_right = spu_volume_of(static_cast<s16>(value)); break;
        case 0x4: spu_voice_set_pitch(v, value); break;
        case 0x6: spu_voice_set_envelope1(v, value); break;
        case 0x8: spu_voice_set_envelope2(v, value); break;
        default: break;
        }
        return;
    }
    // Address registers take 12 bytes per voice, 4 per pair. 0x1D2 gives voice 1, field 6: the
    // loop address, whose high half is at 0x1D0. Writes to NAX (fields 8-11) change nothing.
    u32 v = (local - SPU2_SSAH) / 12, field = (local - SPU2_SSAH) % 12;
    u32 high = spu2_core_base(c) + SPU2_SSAH + 12 * v + (field & ~3u);
    if (field < 4) b.voice[v].start_addr = addr20(high) * 2;
    else if (field < 8) spu_voice_set_loop(&b.voice[v], addr20(high) * 2);
}

/* A read of a voice's moving registers, or -1 when the register file answers. */
int voice_read(int c, u32 local)
{
    const SpuVoiceBank &b = spu2_state.cores[c].bank;
    if (local < 24 * 16) {
        if ((local & 0xF) == SPU2_VOICE_ENVX) return spu_voice_read_envelope(&b.voice[local >> 4]);
        return -1;
    }
    if (local >= SPU2_SSAH && local < SPU2_SSAH + 24 * 12) {
        u32 v = (local - SPU2_SSAH) / 12, field = (local - SPU2_SSAH) % 12;
        const SpuVoice &voice = b.voice[v];
        u32 halfword;
        if (field >= 4 && field < 8) halfword = voice.loop_addr / 2;
        else if (field >= 8) halfword = (voice.current_block == SPU_VOICE_END_MARK ? voice.start_addr : voice.current_block) / 2;
        else return -1;
        // Bit 1 of the field picks the low halfword, else bits 16-19. A loop at byte 0x24680 is
        // halfword 0x12340, so the high half reads 0x1 and the low half 0x2340.
        return (field & 2) ? static_cast<u16>(halfword) : static_cast<u16>(halfword >> 16 & 0xF);
    }
    if (local == SPU2_ENDX0) return static_cast<u16>(__atomic_load_n(&b.end_flags, __ATOMIC_ACQUIRE));
    if (local == SPU2_ENDX1) return static_cast<u16>(__atomic_load_n(&b.end_flags, __ATOMIC_ACQUIRE) >> 16);
    return -1;
}

void key(int c, int first, u16 mask, bool on)
{
    int count = first == 0 ? 16 : 8;
    if (on) spu_bank_key_on(&spu2_state.cores[c].bank, mask, first, count);
    else spu_bank_key_off(&spu2_state.cores[c].bank, mask, first, count);
}

// Its constructor runs during static initialisation, so the banks point into sound memory before
// the first access, even without a reset.
struct PowerOn {
    PowerOn()
    {
        bank_init(0);
        bank_init(1);
    }
} power_on;

} // namespace

u16 spu2_read16(u32 address)
{
    int off = block_offset(address);
    if (off < 0) return 0;
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    spu2_player_start();
    u32 local;
    int c = core_of(static_cast<u32>(off), &local);
    if (c >= 0) {
        Spu2Core &k = spu2_state.cores[c];
        // Live voice values come first. A -1 falls through to the core's own registers and then to
        // the register file.
        int moving = voice_read(c, local);
        if (moving >= 0) return static_cast<u16>(moving);
        switch (local) {
        case SPU2_TSAH: return static_cast<u16>(k.tsa >> 16);
        case SPU2_TSAL: return static_cast<u16>(k.tsa);
        case SPU2_FIFO: return 0;
        case SPU2_STATX: return read_statx(c);
        default: break;
        }
    }
    return spu2_reg(static_cast<u32>(off));
}

void spu2_write16(u32 address, u16 value)
{
    int off = block_offset(address);
    if (off < 0) return;
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    spu2_player_start();
    // Every in-block write is traced before it takes effect, FIFO and ATTR writes included.
    if (tracing) trace_log.push_back({static_cast<u32>(off), value});
    u32 local;
    int c = core_of(static_cast<u32>(off), &local);
    if (c < 0) {
        spu2_reg(static_cast<u32>(off)) = value;
        return;
    }
    Spu2Core &k = spu2_state.cores[c];
    switch (local) {
    // The transfer address keeps 20 bits: TSAH 0x3 followed by TSAL 0x1234 gives halfword 0x31234.
    case SPU2_TSAH: k.tsa = (k.tsa & 0xFFFFu) | (value & 0xFu) << 16; break;
    case SPU2_TSAL: k.tsa = (k.tsa & 0xF0000u) | value; break;
    case SPU2_FIFO:
        // FIFO writes are never stored in the register file; halfwords past 32 are only counted.
        if (k.fifo_count < static_cast<int>(SPU2_FIFO_SIZE)) k.fifo[k.fifo_count++] = value;
        else stats.fifo_dropped++;
        return;
    case SPU2_ATTR: write_attr(c, value); return;
    case SPU2_STATX: value &= static_cast<u16>(~SPU2_STATX_BUSY); break;
    case SPU2_KON0: key(c, 0, value, true); break;
    case SPU2_KON1: key(c, 16, value, true); break;
    case SPU2_KOFF0: key(c, 0, value, false); break;
    case SPU2_KOFF1: key(c, 16, value, false); break;
    case SPU2_PMON0: spu_bank_set_fm(&k.bank, value, 0, 16); break;
    case SPU2_PMON1: spu_bank_set_fm(&k.bank, value, 16, 8); break;
    case SPU2_NON0: spu_bank_set_noise(&k.bank, value, 0, 16); break;
    case SPU2_NON1: spu_bank_set_noise(&k.bank, value, 16, 8); break;
    default: break;
    }
    // The value is stored before voice_write runs, because voice_write reads address pairs back
    // from the register file.
    spu2_reg(static_cast<u32>(off)) = value;
    if (local < 24 * 16 || (local >= SPU2_SSAH && local < SPU2_SSAH + 24 * 12)) voice_write(c, local, value);
}

void spu2_set_irq_line(void (*line)(int core))
{
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    irq_line = line;
}

int spu2_raise_irq(int core)
{
    if (core < 0 || core > 1) return 0;
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    if (!(spu2_reg(spu2_core_base(core) + SPU2_ATTR) & SPU2_ATTR_IRQ_ENABLE)) return 0;
    raise(core);
    return 1;
}

void spu2_model_reset(void)
{
    // The player is stopped before the lock is taken, and it is reset only after all the state has
    // been cleared.
    spu2_player_stop();
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    memset(spu2_state.regs, 0, sizeof spu2_state.regs);
    memset(spu2_state.ram, 0, sizeof spu2_state.ram);
    for (int c = 0; c < 2; c++) {
        Spu2Core &k = spu2_state.cores[c];
        k.fifo_count = 0;
        k.tsa = 0;
        k.busy_reads = k.settle_reads = 0;
        bank_init(c);
        spu2_effect_reset(&k.effect);
    }
    spu_env_table_init();
    tracing = false;
    trace_log.clear();
    transfer_log.clear();
    stats = {};
    spu2_player_reset();
}

u16 spu2_model_reg(u32 offset) { return spu2_reg(offset); }
u16 spu2_model_ram(u32 halfword) { return spu2_state.ram[halfword & (SPU2_RAM_HALFWORDS - 1)]; }
u16 spu2_model_envx(int core, int voice)
{
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    return spu_voice_read_envelope(&spu2_state.cores[core & 1].bank.voice[voice % 24]);
}
int spu2_model_fifo_count(int core) { return spu2_state.cores[core & 1].fifo_count; }
void spu2_trace_enable(bool on) { tracing = on; }
const std::vector<Spu2Write> &spu2_trace(void) { return trace_log; }
void spu2_trace_clear(void)
{
    trace_log.clear();
    transfer_log.clear();
}
const std::vector<Spu2Transfer> &spu2_transfers(void) { return transfer_log; }
const Spu2Stats &spu2_stats(void) { return stats; }
