/*
 * Builds the save-state tests' machine and the tools to fill and capture it. SetUp runs the base
 * fixture, swaps in a CPU reset that only counts, binds recording GPU callbacks that write into
 * the shared fake_gpu, binds the silent sound plug-in, and makes a fresh temporary directory
 * current. scramble and image cover the same parts: one writes seeded bytes and the other copies
 * them out, so a saved image can be compared with the machine after a load.
 */
#include "tests/state/state_fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/boot.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/state.h"
#include "core/sys.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "plugins/spu_silent/spu_silent.h"

FakeGpu fake_gpu;
int cpu_resets;

static CpuInterface state_iface;

// Mode 2 records the slot, which arrives as the pointer's integer value and not as a buffer. Mode
// 1 copies the record in after the four-byte version word and leaves that word untouched. Every
// other mode is a load: it takes the version word into loaded_version and the rest into record.
static int gpu_state(int mode, void *record)
{
    u8 *r = static_cast<u8 *>(record);
    if (mode == 2) {
        fake_gpu.preview_slots.push_back(static_cast<s32>(reinterpret_cast<intptr_t>(record)));
    } else if (mode == 1) {
        memcpy(r + 4, fake_gpu.record.data(), fake_gpu.record.size());
    } else {
        memcpy(&fake_gpu.loaded_version, r, 4);
        memcpy(fake_gpu.record.data(), r + 4, fake_gpu.record.size());
    }
    return 0;
}
static void gpu_preview(u8 *rgb)
{
    for (u32 i = 0; i < SSTATE_PREVIEW_SIZE; i++) rgb[i] = static_cast<u8>(fake_gpu.preview_fill + i);
}
static void gpu_show_preview(u8 *rgb)
{
    fake_gpu.shown.push_back(rgb ? std::vector<u8>(rgb, rgb + SSTATE_PREVIEW_SIZE) : std::vector<u8>());
}
static void gpu_message(const char *text) { fake_gpu.messages.push_back(text); }
static void gpu_snapshot(void) { fake_gpu.snapshots++; }
static int gpu_close(void)
{
    fake_gpu.closes++;
    return 0;
}
static int plugin_close(void) { return 0; }
static void count_reset(void) { cpu_resets++; }

void StateTest::SetUp()
{
    MachineTest::SetUp();
    // Copying the base fixture's interface keeps its other entries and replaces only reset, so a
    // load's reset shows up in cpu_resets.
    state_iface = *cpu_iface;
    state_iface.reset = count_reset;
    cpu_iface = &state_iface;
    cpu_resets = 0;
    fake_gpu = FakeGpu();
    // This is four bytes fewer than the GPU block, because the version word comes before the
    // record.
    fake_gpu.record.assign(SSTATE_GPU_SIZE - 4, 0);
    gpu_ops.state_io = gpu_state;
    gpu_ops.get_preview_picture = gpu_preview;
    gpu_ops.show_preview_picture = gpu_show_preview;
    gpu_ops.show_message = gpu_message;
    gpu_ops.take_snapshot = gpu_snapshot;
    gpu_ops.close = gpu_close;
    spu_silent_bind(&spu_ops);
    spu_ops.update = nullptr;
    cdr_ops.close = spu_ops.close = pad1_ops.close = pad2_ops.close = plugin_close;
    rcnt_init();
    snprintf(cd_volume_label, sizeof cd_volume_label, "GAME");
    sstate_slot = 0;
    sstate_preview_shown = 0;
    emu_running = 1;
    PsxConfig.hotkeys_locked = 0;

    char tmpl[] = "/tmp/dunmor_state_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directory(dir + "/sstates");
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
}

void StateTest::TearDown()
{
    // The old directory is restored before the removal, so the process is not left inside a
    // deleted directory.
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
    memset(&cdr_ops, 0, sizeof cdr_ops);
    memset(&pad1_ops, 0, sizeof pad1_ops);
    memset(&pad2_ops, 0, sizeof pad2_ops);
    emu_running = 0;
    MachineTest::TearDown();
}

void StateTest::scramble(u32 seed)
{
    std::mt19937 rng(seed);
    auto fill = [&](void *p, size_t n) {
        u8 *b = static_cast<u8 *>(p);
        for (size_t i = 0; i < n; i++) b[i] = static_cast<u8>(rng());
    };
    fill(guest_ram, MEM_RAM_SIZE);
    fill(guest_bios, MEM_BIOS_SIZE);
    fill(guest_io, MEM_IO_SIZE);
    fill(cpu_regs, sizeof(CpuRegs));
    fill(fake_gpu.record.data(), fake_gpu.record.size());

    /* The sound plug-in through its own load, so that its registers agree with what it keeps beside them. */
    std::vector<u8> spu(SPU_STATE_SIZE);
    ASSERT_EQ(spu_silent_state_io(1, spu.data()), 1);
    fill(spu.data() + offsetof(SpuSilentSaveState, ram), SPU_RAM_SIZE);
    for (u32 reg = 0; reg < 0x180; reg += 2) fill(spu.data() + offsetof(SpuSilentSaveState, regs) + reg, 2);
    spu_silent_state_io(0, spu.data());

    std::vector<u8> sio(SIO_STATE_SIZE);
    fill(sio.data(), sio.size());
    sio_state_load(sio.data());

    fill(&cdrom_state, sizeof cdrom_state);
    // The data offset and sample count are drawn again into small ranges, 12 to 2011 and 0 to
    // 3999. A load keeps such values, so the round trip compares equal.
    cdrom_state.data_ptr = 12 + rng() % 2000;
    cdrom_state.xa.stereo = 1;
    cdrom_state.xa.samples = static_cast<s32>(rng() % 4000);

    for (RootCounter &c : rcnt_counters) {
        fill(&c, sizeof c);
        // An odd rate is never zero. A load replaces a zero rate with 1, so a zero here would
        // break the round trip.
        c.rate |= 1;
    }
    std::vector<u8> mdec(MDEC_STATE_BLOCK_SIZE, 0);
    fill(mdec.data(), 16 + 512);
    mdec_state_load(mdec.data());
}

MachineImage StateTest::image(void)
{
    MachineImage m;
    auto take = [](const void *p, size_t n) {
        const u8 *b = static_cast<const u8 *>(p);
        return std::vector<u8>(b, b + n);
    };
    m.ram = take(guest_ram, MEM_RAM_SIZE);
    m.bios = take(guest_bios, MEM_BIOS_SIZE);
    m.io = take(guest_io, MEM_IO_SIZE);
    m.regs = take(cpu_regs, sizeof(CpuRegs));
    m.gpu = fake_gpu.record;
    // The sound, serial and MDEC parts are taken through their own save routines, so the image
    // holds what a save writes.
    m.spu.assign(SPU_STATE_SIZE, 0);
    spu_silent_state_io(1, m.spu.data());
    m.sio.assign(SIO_STATE_SIZE, 0);
    sio_state_save(m.sio.data());
    m.cdrom = take(&cdrom_state, sizeof cdrom_state);
    m.rcnt = take(rcnt_counters, sizeof rcnt_counters);
    m.mdec.assign(MDEC_STATE_BLOCK_SIZE, 0);
    mdec_state_save(m.mdec.data());
    return m;
}

std::vector<u8> gz_slurp(const std::string &path)
{
    std::vector<u8> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    u8 buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

void gz_spill(const std::string &path, const std::vector<u8> &data)
{
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Empty data gives a gzip file with no content. A failed ASSERT here ends only this helper,
    // not the calling test.
    if (!data.empty()) {
        ASSERT_EQ(gzwrite(f, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    }
    ASSERT_EQ(gzclose(f), Z_OK);
}
