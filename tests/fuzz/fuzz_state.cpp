/* The save-state loader. A state saved by the machine itself after its reset is the starting point; the input
 * either replaces the whole file (first byte odd: the rest of the input is the file, gzip framing and all) or
 * patches its uncompressed blocks: each patch names a block, an offset in it and up to 255 bytes, and the
 * first byte's bit 1 also cuts the stream at a length the input gives. After a load that succeeds, the
 * restored devices are run: events fire, every device register is read, and the serial port, CD-ROM
 * controller and MDEC take a step from where the state left them.
 *
 * The mutator knows the file: it inflates an input (or lays a patch input over the saved state), sets a few
 * fields of the device blocks to values at, inside or just beyond their ranges (or cuts or lengthens the
 * stream), and deflates the result into a whole-file input. Now and then it leaves the structure to the
 * fuzzer's own byte mutations, which damage the compressed stream itself. */
#include <zlib.h>

#include <cstddef>
#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/state.h"
#include "cpu/cpu_regs.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "plugins/spu_silent/spu_silent.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" size_t LLVMFuzzerMutate(u8 *data, size_t size, size_t max_size);

/* The file's blocks in order. */
enum {
    B_HEADER, B_PREVIEW, B_RAM, B_BIOS, B_IO, B_CPU, B_GPU, B_VRAM, B_SPU_SIZE, B_SPU, B_SIO, B_CDROM, B_HW,
    B_RCNT, B_MDEC, B_COUNT
};

struct Block {
    u32 offset, size;
};

static std::vector<u8> base;
static Block blocks[B_COUNT];

static void state_layout(void)
{
    const u32 sizes[B_COUNT] = {SSTATE_HEADER_SIZE, SSTATE_PREVIEW_SIZE, MEM_RAM_SIZE, MEM_BIOS_SIZE, MEM_IO_SIZE,
                                SSTATE_CPU_REGS_SIZE, 8 + 256 * 4, SSTATE_GPU_SIZE - 8 - 256 * 4, 4, SPU_STATE_SIZE,
                                SSTATE_SIO_SIZE, SSTATE_CDROM_SIZE, SSTATE_HW_SIZE, SSTATE_RCNT_SIZE,
                                SSTATE_MDEC_SIZE};
    u32 at = 0;
    for (int b = 0; b < B_COUNT; b++) {
        blocks[b] = {at, sizes[b]};
        at += sizes[b];
    }
    if (at != base.size()) abort(); /* the saved state is laid out otherwise */
}

static void state_check_fields(void);

/* Saves the machine as reset, once: the file every input starts from. */
static void state_start(void)
{
    if (!base.empty()) return;
    fuzz_machine_reset();
    const std::string path = fuzz_dir() + "base.state";
    if (sstate_save(path.c_str()) != 0) abort();
    gzFile f = gzopen(path.c_str(), "rb");
    u8 chunk[65536];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) base.insert(base.end(), chunk, chunk + n);
    gzclose(f);
    state_layout();
    state_check_fields();
}

/* Lays the patches of a patch input (after its first byte) over the saved state; length is where the stream
 * is cut. */
static void state_patch(FuzzBytes in, u8 flags, std::vector<u8> &state, size_t &length)
{
    state = base;
    length = state.size();
    if (flags & 2) length = in.take32() % (state.size() + 1);
    while (!in.empty()) {
        const Block &b = blocks[in.take8() % B_COUNT];
        const u32 at = b.offset + in.take32() % b.size;
        size_t got;
        const u8 *bytes = in.take(in.take8(), &got);
        if (got > state.size() - at) got = state.size() - at;
        memcpy(&state[at], bytes, got);
    }
}

/* Writes a DMA channel's registers and starts it, as the guest does. */
static void state_dma(u32 channel, u32 base_address, u32 block, u32 chcr)
{
    const u32 reg = 0x1F801080u + 16 * channel;
    hw_write32(reg, base_address);
    hw_write32(reg + 4, block);
    hw_write32(0x1F8010F0u, hw_read32(0x1F8010F0u) | 8u << (4 * channel));
    hw_write32(reg + 8, chcr);
}

/* Runs what the load restored: four rounds of events with every device register read in between, and a
 * step of the devices whose restored positions and counts index their buffers: a serial-port byte into the
 * transfer under way, a CD-ROM parameter and a data transfer from the sector, and a macroblock decoded from
 * the restored MDEC input. */
static void state_run(void)
{
    static const u32 reads8[] = {0x1800, 0x1801, 0x1802, 0x1803, 0x1040};
    static const u32 reads32[] = {0x1810, 0x1814, 0x1820, 0x1824, 0x1100, 0x1110, 0x1120, 0x1070};
    for (int round = 0; round < 4; round++) {
        fuzz_machine_run(0x40000);
        for (u32 a : reads8) hw_read8(0x1F800000u | a);
        for (u32 a : reads32) hw_read32(0x1F800000u | a);
        hw_read16(0x1F801C00u | (round * 0x10 + 0xC));
        switch (round) {
        case 0:
            hw_write8(0x1F801040u, 0x42);
            break;
        case 1:
            hw_write8(0x1F801802u, 0x00);
            state_dma(3, 0x1000, 0x10, 0x11000000u);
            break;
        case 2:
            state_dma(1, 0x2000, 1u << 16 | MDEC_MACROBLOCK_WORDS_24, MDEC_DMA_OUT_CHCR);
            break;
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    state_start();
    FuzzBytes in{data, size};
    const u8 flags = in.take8();
    const std::string path = fuzz_dir() + "fuzz.state";
    if (flags & 1) {
        fuzz_write_file("fuzz.state", in.p, in.n);
    } else {
        static std::vector<u8> state;
        size_t length;
        state_patch(in, flags, state, length);
        gzFile f = gzopen(path.c_str(), "wb0");
        gzwrite(f, state.data(), static_cast<unsigned>(length));
        gzclose(f);
    }
    fuzz_machine_reset();
    if (sstate_load(path.c_str()) == 0) state_run();
    return 0;
}

/* ---- The structure-aware mutator ------------------------------------------------------------------------- */

/* A field of a block, or count of them stride bytes apart: width bytes, little-endian, whose sound values run
 * from lo to hi. A GPU control word's sound values are those whose top byte is its own index. */
struct Field {
    u8 block;
    u32 offset;
    u8 width;
    u32 count, stride;
    s64 lo, hi;
    bool gpu_control = false;
};

#define CD(member) static_cast<u32>(offsetof(CdromState, member))
#define SPU(member) static_cast<u32>(offsetof(SpuSilentSaveState, member))
#define XA(member) static_cast<u32>(offsetof(CdromState, xa) + offsetof(XaDecoder, member))
static const Field fields[] = {
    {B_HEADER, 0, 1, SSTATE_HEADER_MATCH, 1, 0x20, 0x7E},
    /* The hardware-register image: interrupts, DMA channels, counters, the devices' ports, the SPU's. */
    {B_IO, 0x1070, 4, 2, 4, 0, 0x7FF},
    {B_IO, 0x1080, 4, 7, 16, 0, 0x1FFFFC},
    {B_IO, 0x1084, 4, 7, 16, 0, 0xFFFFFFFF},
    {B_IO, 0x1088, 4, 7, 16, 0, 0x71770703},
    {B_IO, 0x10F0, 4, 2, 4, 0, 0xFFFFFFFF},
    {B_IO, 0x1100, 4, 12, 4, 0, 0xFFFF},
    {B_IO, 0x1040, 2, 8, 2, 0, 0xFFFF},
    {B_IO, 0x1800, 1, 4, 1, 0, 0xFF},
    {B_IO, 0x1810, 4, 4, 4, 0, 0xFFFFFFFF},
    {B_IO, 0x1C00, 2, 256, 2, 0, 0xFFFF},
    {B_CPU, 4 * CPU_REGS_WORD_CP0 + 4 * CP0_STATUS, 4, 2, 4, 0, 0xFFFFFFFF},
    {B_CPU, 4 * CPU_REGS_WORD_PC, 4, 1, 0, 0x80010000, 0x801FFFFC},
    {B_CPU, 4 * CPU_REGS_WORD_CYCLE_COUNT, 4, 1, 0, 0, 0xFFFFFFFF},
    {B_CPU, 4 * CPU_REGS_WORD_PENDING_EVENTS, 4, 1, 0, 0, 0xFFFF},
    {B_CPU, 4 * CPU_REGS_WORD_EVENT_CYCLES, 4, 32, 4, 0, 0x100000},
    {B_GPU, 0, 4, 1, 0, SSTATE_GPU_VERSION, SSTATE_GPU_VERSION},
    {B_GPU, 4, 4, 1, 0, 0, 0xFFFFFFFF},
    {B_GPU, 8, 4, 16, 4, 0, 0, true},
    {B_VRAM, 0, 2, (SSTATE_GPU_SIZE - 8 - 256 * 4) / 2, 2, 0, 0xFFFF},
    {B_SPU_SIZE, 0, 4, 1, 0, SPU_STATE_SIZE, SPU_STATE_SIZE},
    {B_SPU, SPU(tag), 1, 8, 1, 0, 0x7F},
    {B_SPU, SPU(version), 4, 1, 0, 1, 1},
    {B_SPU, SPU(size), 4, 1, 0, SPU_STATE_SIZE, SPU_STATE_SIZE},
    {B_SPU, SPU(regs), 2, SPU_REG_COUNT, 2, 0, 0xFFFF},
    {B_SPU, SPU(ram), 1, SPU_RAM_SIZE, 1, 0, 0xFF},
    {B_SPU, SPU(xfer_kept), 4, 1, 0, 0, SPU_STATE_XFER_KEPT},
    {B_SPU, SPU(xfer_addr), 4, 1, 0, 0, SPU_RAM_SIZE - 2},
    /* The serial port's block: reply buffer, registers, reply length and position, card and pad steps. */
    {B_SIO, 0, 1, SIO_BUFFER_SIZE, 1, 0, 0xFF},
    {B_SIO, 256, 2, 8, 2, 0, 0xFFFF},
    {B_SIO, 272, 4, 2, 4, 0, SIO_BUFFER_SIZE - 1},
    {B_SIO, 280, 4, 2, 4, 0, 5},
    {B_SIO, 288, 2, 3, 2, 0, 0x3FF},
    {B_SIO, 296, 4, 1, 0, 0, 2},
    {B_CDROM, CD(sector_ready), 1, 7, 1, 0, 0xFF},
    {B_CDROM, CD(sector), 1, CDROM_SECTOR_SIZE, 1, 0, 0xFF},
    {B_CDROM, CD(read_msf), 1, 4 + 8 + 8, 1, 0, 0xFF},
    {B_CDROM, CD(param_count), 1, 4, 1, 0, 8},
    {B_CDROM, CD(result_ready), 1, 3, 1, 0, 0xFF},
    {B_CDROM, CD(reading), 4, 1, 0, 0, 2},
    {B_CDROM, CD(track_range), 1, 6 + 4 + 4, 1, 0, 99},
    {B_CDROM, CD(gettd_track), 1, 1, 0, 0, 99},
    {B_CDROM, CD(playing), 4, 9, 4, -1, 99},
    {B_CDROM, XA(freq), 4, 1, 0, 18900, 37800},
    {B_CDROM, XA(bits), 4, 1, 0, 4, 8},
    {B_CDROM, XA(stereo), 4, 1, 0, 0, 1},
    {B_CDROM, XA(samples), 4, 1, 0, 0, XA_PCM_ENTRIES},
    {B_CDROM, XA(left), 4, 4, 4, -32768, 32767},
    {B_CDROM, XA(pcm), 2, XA_PCM_ENTRIES, 2, -32768, 32767},
    {B_CDROM, CD(init_done), 4, 1, 0, 0, 1},
    {B_CDROM, CD(pending_code), 1, 1, 0, 0, 5},
    {B_CDROM, CD(pending_delay), 4, 2, 4, 0, 0x100000},
    {B_CDROM, sizeof(CdromState), 4, 1, 0, 0, CDROM_SECTOR_SIZE},
    {B_HW, 0, 1, SSTATE_HW_SIZE, 1, 0, 0},
    /* Five root counters of seven words: count, mode, target, start, cycles to the event, rate, interrupt. */
    {B_RCNT, 0, 4, 5, 28, 0, 0xFFFF},
    {B_RCNT, 4, 4, 5, 28, 0, 0x1FFF},
    {B_RCNT, 8, 4, 5, 28, 0, 0xFFFF},
    {B_RCNT, 12, 4, 5, 28, 0, 0xFFFFFFFF},
    {B_RCNT, 16, 4, 5, 28, 0, 0xFFFFFFFF},
    {B_RCNT, 20, 4, 5, 28, 1, 0x1000},
    {B_RCNT, 24, 4, 5, 28, 0, 0x7FF},
    {B_MDEC, 0, 4, 2, 4, 0, 0xFFFFFFFF},
    {B_MDEC, 8, 4, 1, 0, 0, 0xFFFFFFFF},
    {B_MDEC, 12, 4, 1, 0, 0, 0xFFFF},
    {B_MDEC, 16, 4, 128, 4, 0, 0xFF},
};
#undef CD
#undef SPU
#undef XA

static void state_check_fields(void)
{
    for (const Field &f : fields)
        if (f.offset + (f.count - 1) * f.stride + f.width > blocks[f.block].size) abort();
}

/* The mutator's own generator, seeded by the fuzzer for each call. */
struct Rng {
    u64 s;
    u32 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<u32>(s >> 16);
    }
    u32 below(u64 n) { return n ? static_cast<u32>(next() % n) : 0; }
};

/* A value for element index of f: one of its ends, just past one, a value inside, any value, or the current
 * one with a bit flipped or nudged. */
static u32 field_value(Rng &r, const Field &f, u32 index, u32 current)
{
    const u32 mask = f.width == 4 ? 0xFFFFFFFFu : (1u << 8 * f.width) - 1;
    s64 lo = f.lo, hi = f.hi;
    if (f.gpu_control) {
        lo = static_cast<s64>(index) << 24;
        hi = lo | 0xFFFFFF;
    }
    s64 v;
    switch (r.below(9)) {
    case 0: v = lo; break;
    case 1: v = hi; break;
    case 2: v = lo - 1 - r.below(4); break;
    case 3: v = hi + 1 + r.below(4); break;
    case 4:
    case 5: v = lo + r.below(static_cast<u64>(hi - lo) + 1); break;
    case 6: v = r.next() | static_cast<u64>(r.next()) << 32; break;
    case 7: v = current ^ 1u << r.below(8 * f.width); break;
    default: v = static_cast<s64>(current) + static_cast<s32>(r.below(33)) - 16; break;
    }
    return static_cast<u32>(v) & mask;
}

static void field_mutate(Rng &r, std::vector<u8> &state)
{
    const Field &f = fields[r.below(sizeof fields / sizeof fields[0])];
    u32 index = r.below(f.count);
    /* An array now and then gets a run of elements rather than one. */
    u32 run = f.count > 1 && r.below(8) == 0 ? 1 + r.below(16) : 1;
    for (; run && index < f.count; run--, index++) {
        u8 *p = &state[blocks[f.block].offset + f.offset + index * f.stride];
        u32 current = 0;
        for (int i = 0; i < f.width; i++) current |= static_cast<u32>(p[i]) << 8 * i;
        const u32 v = field_value(r, f, index, current);
        for (int i = 0; i < f.width; i++) p[i] = static_cast<u8>(v >> 8 * i);
    }
}

/* The uncompressed stream of an input into state (at least the saved state's size; bytes past length are
 * not in the file). False when a whole-file input does not inflate. */
static bool state_decode(const u8 *data, size_t size, std::vector<u8> &state, size_t &length)
{
    if (size == 0) return false;
    if (!(data[0] & 1)) {
        state_patch(FuzzBytes{data + 1, size - 1}, data[0], state, length);
        return true;
    }
    state.resize(base.size() + 65536);
    z_stream z = {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<u8 *>(data + 1);
    z.avail_in = static_cast<uInt>(size - 1);
    z.next_out = state.data();
    z.avail_out = static_cast<uInt>(state.size());
    const int ret = inflate(&z, Z_FINISH);
    length = z.total_out;
    inflateEnd(&z);
    if (ret != Z_STREAM_END) return false;
    if (length < base.size()) {
        /* What a short file leaves out is taken from the saved state, for fields to be set in it. */
        memcpy(state.data() + length, base.data() + length, base.size() - length);
    }
    return true;
}

/* The whole-file input of state's first length bytes into data; its size, or 0 when it does not fit. */
static size_t state_encode(const std::vector<u8> &state, size_t length, u8 *data, size_t max_size)
{
    if (max_size < 2) return 0;
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    z.next_in = const_cast<u8 *>(state.data());
    z.avail_in = static_cast<uInt>(length);
    z.next_out = data + 1;
    z.avail_out = static_cast<uInt>(max_size - 1);
    const int ret = deflate(&z, Z_FINISH);
    const size_t out = z.total_out;
    deflateEnd(&z);
    if (ret != Z_STREAM_END) return 0;
    data[0] = 1;
    return out + 1;
}

extern "C" size_t LLVMFuzzerCustomMutator(u8 *data, size_t size, size_t max_size, unsigned int seed)
{
    state_start();
    Rng r{seed * 0x9E3779B97F4A7C15ull | 1};
    static std::vector<u8> state;
    size_t length;
    const u32 pick = r.below(16);
    if (pick == 0 || !state_decode(data, size, state, length)) {
        /* The stream's own bytes, or an input that is not a state at all. */
        if (pick == 0 || r.below(2)) return LLVMFuzzerMutate(data, size, max_size);
        state = base;
        length = base.size();
    }
    if (pick == 1) {
        /* Cut the stream near a block's end, or anywhere. */
        const Block &b = blocks[r.below(B_COUNT)];
        length = r.below(2) ? b.offset + b.size - r.below(8) : r.below(base.size());
    } else if (pick == 2) {
        /* Bytes past the last block. */
        length = base.size() + 1 + r.below(64);
    } else {
        for (u32 n = 1 + r.below(4); n; n--) field_mutate(r, state);
    }
    if (state.size() < length) state.resize(length);
    const size_t out = state_encode(state, length, data, max_size);
    return out ? out : LLVMFuzzerMutate(data, size, max_size);
}
