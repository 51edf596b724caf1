/* The SPU2 register file model: transfer address, FIFO and manual transfers, core reset, busy and settling
 * status, voice envelopes and the core interrupt. */
#include "platform/spu2/spu2.h"

#include <chrono>
#include <cstring>

namespace {

struct Spu2Voice {
    u16 level;
    bool releasing;
    u64 ends_at;            /* model time (48 kHz samples) when a one-shot sample has played out; 0: never */
};

struct Spu2Core {
    u16 fifo[SPU2_FIFO_SIZE];
    int fifo_count;
    u32 tsa;                /* transfer address, halfwords */
    int busy_reads;         /* STATX reads left showing bit 10 */
    int settle_reads;       /* STATX reads left showing the settling bits */
    Spu2Voice voice[24];
};

u16 regs[SPU2_REG_BYTES / 2];
u16 ram[SPU2_RAM_HALFWORDS];
Spu2Core cores[2];
void (*irq_line)(int core);
bool tracing;
std::vector<Spu2Write> trace_log;
std::vector<Spu2Transfer> transfer_log;
Spu2Stats stats;
bool clock_virtual;
u64 clock_samples;
const auto clock_origin = std::chrono::steady_clock::now();

/* Sound-memory blocks a key-on looks through for the sample's end: the whole of a guest's sound RAM. */
constexpr u32 SCAN_BLOCKS = 0x8000;

inline u16 &reg(u32 offset) { return regs[(offset & (SPU2_REG_BYTES - 1)) >> 1]; }

/* Offset within the block for an EE or IOP address, or -1 outside it. */
inline int block_offset(u32 address)
{
    u32 phys = address & 0x1FFFFFFFu;
    if (phys < SPU2_BASE || phys >= SPU2_BASE + SPU2_REG_BYTES) return -1;
    return static_cast<int>(phys - SPU2_BASE) & ~1;
}

/* The core a per-core register belongs to and its offset in core 0's terms, or -1 for shared registers. */
inline int core_of(u32 offset, u32 *local)
{
    if (offset < 2 * SPU2_CORE_STRIDE && offset < 0x760) {
        *local = offset & (SPU2_CORE_STRIDE - 1);
        return static_cast<int>(offset / SPU2_CORE_STRIDE);
    }
    *local = offset;
    return -1;
}

void raise(int c)
{
    reg(SPU2_IRQINFO) |= static_cast<u16>(4u << c);
    if (irq_line) irq_line(c);
}

/* Moves the FIFO into sound memory at the transfer address; the address moves on and wraps at the end. */
void manual_transfer(int c)
{
    Spu2Core &k = cores[c];
    u32 base = c * SPU2_CORE_STRIDE;
    u32 irqa = ((reg(base + SPU2_IRQAH) & 0xFu) << 16 | reg(base + SPU2_IRQAL));
    bool hit = false;
    if (tracing && k.fifo_count > 0) transfer_log.push_back({c, k.tsa, k.fifo_count});
    for (int i = 0; i < k.fifo_count; i++) {
        if (k.tsa == irqa) hit = true;
        ram[k.tsa] = k.fifo[i];
        k.tsa = (k.tsa + 1) & (SPU2_RAM_HALFWORDS - 1);
    }
    if (k.fifo_count > 0) k.busy_reads = SPU2_BUSY_READS;
    k.fifo_count = 0;
    if (hit && (reg(base + SPU2_ATTR) & SPU2_ATTR_IRQ_ENABLE)) raise(c);
}

void write_attr(int c, u16 value)
{
    Spu2Core &k = cores[c];
    u32 base = c * SPU2_CORE_STRIDE;
    u16 before = reg(base + SPU2_ATTR);
    reg(base + SPU2_ATTR) = value;
    if (!(value & SPU2_ATTR_ON)) {
        k.fifo_count = 0;
        k.busy_reads = 0;
        k.settle_reads = 0;
        for (Spu2Voice &v : k.voice) v = {0, false, 0};
        reg(base + SPU2_STATX) = 0;
        return;
    }
    if (!(before & SPU2_ATTR_ON)) {
        k.settle_reads = SPU2_SETTLE_READS;
        stats.resets++;
    }
    if ((value & SPU2_ATTR_MODE) == SPU2_ATTR_MANUAL_WRITE) manual_transfer(c);
}

u16 read_statx(int c)
{
    Spu2Core &k = cores[c];
    u16 v = static_cast<u16>(reg(c * SPU2_CORE_STRIDE + SPU2_STATX) & ~SPU2_STATX_BUSY);
    stats.statx_reads++;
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

u64 now(void)
{
    if (clock_virtual) return clock_samples;
    auto t = std::chrono::steady_clock::now() - clock_origin;
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(t).count()) * 48 / 1000;
}

/* When a voice keyed on now has played its sample out: the ADPCM blocks from its start address are looked
 * through for the first end flag (bit 0 of a block's flag byte); one with the repeat flag (bit 1) loops, so
 * the voice never ends by itself, nor does one with pitch 0 or no end flag in reach. Each block is 28 samples,
 * played at pitch / 0x1000 of 48 kHz. */
u64 sample_end(int c, int voice)
{
    const u32 base = c * SPU2_CORE_STRIDE;
    const u32 pitch = reg(base + 16 * voice + 0x4);
    u32 at = ((reg(base + 0x1C0 + 12 * voice) & 0xFu) << 16 | reg(base + 0x1C2 + 12 * voice)) & ~7u;
    if (pitch == 0) return 0;
    for (u32 block = 0; block < SCAN_BLOCKS; block++, at = (at + 8) & (SPU2_RAM_HALFWORDS - 1)) {
        u32 flags = ram[at] >> 8;
        if (!(flags & 1)) continue;
        if (flags & 2) return 0;
        u64 samples = 28ull * (block + 1);
        return now() + (samples * 0x1000 + pitch - 1) / pitch;
    }
    return 0;
}

void key(int c, int first, u16 mask, bool on)
{
    for (int i = 0; i < 16 && first + i < 24; i++) {
        if (!(mask & (1u << i))) continue;
        Spu2Voice &v = cores[c].voice[first + i];
        if (on) v = {0x7FFF, false, sample_end(c, first + i)};
        else v.releasing = true;
    }
}

} // namespace

u16 spu2_read16(u32 address)
{
    int off = block_offset(address);
    if (off < 0) return 0;
    u32 local;
    int c = core_of(static_cast<u32>(off), &local);
    if (c >= 0) {
        Spu2Core &k = cores[c];
        if (local < 24 * 16 && (local & 0xF) == SPU2_VOICE_ENVX) {
            Spu2Voice &v = k.voice[local >> 4];
            if (v.ends_at && !v.releasing && now() >= v.ends_at) v.level = 0;
            u16 level = v.level;
            if (v.releasing) v.level >>= 1;
            return level;
        }
        switch (local) {
        case SPU2_TSAH: return static_cast<u16>(k.tsa >> 16);
        case SPU2_TSAL: return static_cast<u16>(k.tsa);
        case SPU2_FIFO: return 0;
        case SPU2_STATX: return read_statx(c);
        default: break;
        }
    }
    return reg(static_cast<u32>(off));
}

void spu2_write16(u32 address, u16 value)
{
    int off = block_offset(address);
    if (off < 0) return;
    if (tracing) trace_log.push_back({static_cast<u32>(off), value});
    u32 local;
    int c = core_of(static_cast<u32>(off), &local);
    if (c < 0) {
        reg(static_cast<u32>(off)) = value;
        return;
    }
    Spu2Core &k = cores[c];
    switch (local) {
    case SPU2_TSAH: k.tsa = (k.tsa & 0xFFFFu) | (value & 0xFu) << 16; break;
    case SPU2_TSAL: k.tsa = (k.tsa & 0xF0000u) | value; break;
    case SPU2_FIFO:
        if (k.fifo_count < static_cast<int>(SPU2_FIFO_SIZE)) k.fifo[k.fifo_count++] = value;
        else stats.fifo_dropped++;
        return;
    case SPU2_ATTR: write_attr(c, value); return;
    case SPU2_STATX: value &= static_cast<u16>(~SPU2_STATX_BUSY); break;
    case SPU2_KON0: key(c, 0, value, true); break;
    case SPU2_KON1: key(c, 16, value, true); break;
    case SPU2_KOFF0: key(c, 0, value, false); break;
    case SPU2_KOFF1: key(c, 16, value, false); break;
    default: break;
    }
    reg(static_cast<u32>(off)) = value;
}

void spu2_set_irq_line(void (*line)(int core)) { irq_line = line; }

int spu2_raise_irq(int core)
{
    if (core < 0 || core > 1) return 0;
    if (!(reg(core * SPU2_CORE_STRIDE + SPU2_ATTR) & SPU2_ATTR_IRQ_ENABLE)) return 0;
    raise(core);
    return 1;
}

void spu2_model_reset(void)
{
    memset(regs, 0, sizeof regs);
    memset(ram, 0, sizeof ram);
    memset(cores, 0, sizeof cores);
    tracing = false;
    trace_log.clear();
    transfer_log.clear();
    stats = {};
    clock_virtual = false;
    clock_samples = 0;
}

void spu2_clock_virtual(u64 samples)
{
    clock_virtual = true;
    clock_samples = samples;
}

u16 spu2_model_reg(u32 offset) { return reg(offset); }
u16 spu2_model_ram(u32 halfword) { return ram[halfword & (SPU2_RAM_HALFWORDS - 1)]; }
u16 spu2_model_envx(int core, int voice) { return cores[core & 1].voice[voice % 24].level; }
int spu2_model_fifo_count(int core) { return cores[core & 1].fifo_count; }
void spu2_trace_enable(bool on) { tracing = on; }
const std::vector<Spu2Write> &spu2_trace(void) { return trace_log; }
void spu2_trace_clear(void)
{
    trace_log.clear();
    transfer_log.clear();
}
const std::vector<Spu2Transfer> &spu2_transfers(void) { return transfer_log; }
const Spu2Stats &spu2_stats(void) { return stats; }
