/* The save-state loader. A state saved by the machine itself after its reset is the starting point; the input
 * either replaces the whole file (first byte odd: the rest of the input is the file, gzip framing and all) or
 * patches its uncompressed blocks: each patch names a block, an offset in it and up to 255 bytes, and the
 * first byte's bit 1 also cuts the stream at a length the input gives. After a load that succeeds, the
 * restored devices are run: events fire and every device register is read. */
#include <zlib.h>

#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/state.h"
#include "cpu/cpu_regs.h"
#include "plugins/spu_silent/spu_silent.h"
#include "tests/fuzz/fuzz_machine.h"

struct Block {
    u32 offset, size;
};

static std::vector<u8> base;
static std::vector<Block> blocks;

static void state_layout(void)
{
    const u32 sizes[] = {SSTATE_HEADER_SIZE, SSTATE_PREVIEW_SIZE, MEM_RAM_SIZE, MEM_BIOS_SIZE, MEM_IO_SIZE,
                         SSTATE_CPU_REGS_SIZE, 8 + 256 * 4, SSTATE_GPU_SIZE - 8 - 256 * 4, 4, SPU_STATE_SIZE,
                         SSTATE_SIO_SIZE, SSTATE_CDROM_SIZE, SSTATE_HW_SIZE, SSTATE_RCNT_SIZE, SSTATE_MDEC_SIZE};
    u32 at = 0;
    for (u32 s : sizes) {
        blocks.push_back({at, s});
        at += s;
    }
    if (at != base.size()) abort(); /* the saved state is laid out otherwise */
}

static void state_start(void)
{
    fuzz_machine_reset();
    const std::string path = fuzz_dir() + "base.state";
    if (sstate_save(path.c_str()) != 0) abort();
    gzFile f = gzopen(path.c_str(), "rb");
    u8 chunk[65536];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) base.insert(base.end(), chunk, chunk + n);
    gzclose(f);
    state_layout();
}

/* Runs what the load restored: four rounds of events with every device register read in between. */
static void state_run(void)
{
    static const u32 reads8[] = {0x1800, 0x1801, 0x1802, 0x1803, 0x1040};
    static const u32 reads32[] = {0x1810, 0x1814, 0x1820, 0x1824, 0x1100, 0x1110, 0x1120, 0x1070};
    for (int round = 0; round < 4; round++) {
        fuzz_machine_run(0x40000);
        for (u32 a : reads8) hw_read8(0x1F800000u | a);
        for (u32 a : reads32) hw_read32(0x1F800000u | a);
        hw_read16(0x1F801C00u | (round * 0x10 + 0xC));
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    static const bool ready = (state_start(), true);
    (void)ready;
    FuzzBytes in{data, size};
    const u8 flags = in.take8();
    const std::string path = fuzz_dir() + "fuzz.state";
    if (flags & 1) {
        fuzz_write_file("fuzz.state", in.p, in.n);
    } else {
        static std::vector<u8> state;
        state = base;
        size_t length = state.size();
        if (flags & 2) length = in.take32() % (state.size() + 1);
        while (!in.empty()) {
            const Block &b = blocks[in.take8() % blocks.size()];
            const u32 at = b.offset + in.take32() % b.size;
            size_t got;
            const u8 *bytes = in.take(in.take8(), &got);
            if (got > state.size() - at) got = state.size() - at;
            memcpy(&state[at], bytes, got);
        }
        gzFile f = gzopen(path.c_str(), "wb0");
        gzwrite(f, state.data(), static_cast<unsigned>(length));
        gzclose(f);
    }
    fuzz_machine_reset();
    if (sstate_load(path.c_str()) == 0) state_run();
    return 0;
}
