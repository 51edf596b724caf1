/*
 * Defines the test doubles declared in tests/core/fakes.h. Each fake device, root-counter, CPU,
 * boot, memory-card and plug-in function that logs formats one entry into fake_log through
 * fake_note, and returns a value read from the global fake results. A test sets fields of fake,
 * drives the core, then compares fake_joined() with the expected call sequence. The plug-in fakes
 * are reachable only through the bind_* functions that fake_profile places in a BuildProfile.
 * fake_reset must run before each test: it empties the log, restores default results, installs the
 * default profile, zeroes the plug-in ops tables and points guest_io at a zeroed I/O image.
 */
#include "tests/core/fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/boot.h"
#include "core/dma.h"
#include "core/hw.h"
#include "core/mem.h"
#include "core/rcnt.h"
#include "cpu/cpu.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mcd/mcd.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"

// Ordered record of calls, one entry per fake_note; tests clear it themselves between phases.
std::vector<std::string> fake_log;
// Values the fakes return; fake_reset replaces it with a default-constructed FakeResults, so every
// result starts at zero with no queued serial bytes.
FakeResults fake;

void fake_note(const char *fmt, ...)
{
    // vsnprintf truncates any message longer than 127 characters, so an overlong entry is cut
    // short instead of overflowing the buffer.
    char b[128];
    va_list a;
    va_start(a, fmt);
    vsnprintf(b, sizeof b, fmt, a);
    va_end(a);
    fake_log.push_back(b);
}

std::string fake_joined(void)
{
    std::string s;
    // The separator is added only once s is non-empty: {"a","b"} joins to "a b", and an empty log
    // gives "".
    for (const std::string &e : fake_log) s += (s.empty() ? "" : " ") + e;
    return s;
}

/* ---- Devices -------------------------------------------------------------------------------------------- */

u16 sio_status, sio_mode, sio_ctrl, sio_baud;
void sio_write_data(u8 v) { fake_note("sio_write_data(%02x)", v); }
// Logs every call, even when nothing is queued, so an exhausted read still shows up in the call
// sequence.
u8 sio_read_data(void)
{
    fake_note("sio_read_data");
    // An empty queue yields 0; the bus test relies on this for its read after all bytes are
    // consumed.
    if (fake.sio_bytes.empty()) return 0;
    u8 b = fake.sio_bytes.front();
    // Taking from the front keeps the bytes in the order the test listed them.
    fake.sio_bytes.erase(fake.sio_bytes.begin());
    return b;
}
void sio_write_ctrl(u16 v) { fake_note("sio_write_ctrl(%x)", v); }
void sio_raise_irq(void) { fake_note("sio_raise_irq"); }

// Register reads do not log, so CD-ROM reads never appear in an expected call string; only writes
// and resets do.
u8 cdrom_read_reg0(void) { return fake.cdrom_regs[0]; }
u8 cdrom_read_reg1(void) { return fake.cdrom_regs[1]; }
u8 cdrom_read_reg2(void) { return fake.cdrom_regs[2]; }
u8 cdrom_read_reg3(void) { return fake.cdrom_regs[3]; }
void cdrom_write_reg0(u8 v) { fake_note("cdrom_write_reg0(%x)", v); }
void cdrom_write_command(u8 v) { fake_note("cdrom_write_command(%x)", v); }
void cdrom_write_reg2(u8 v) { fake_note("cdrom_write_reg2(%x)", v); }
void cdrom_write_reg3(u8 v) { fake_note("cdrom_write_reg3(%x)", v); }
void cdrom_reset(void) { fake_note("cdrom_reset"); }
// Every argument is printed in hex without padding, which is how the expected strings in the bus
// tests are written.
void cdrom_dma_read(u32 b, u32 k, u32 c) { fake_note("cdrom_dma_read(%x,%x,%x)", b, k, c); }
// These two neither log nor do anything.
void cdrom_deliver_response(void) {}
void cdrom_sector_ready(void) {}

u32 mdec_read_data(void) { return fake.mdec_data; }
u32 mdec_read_status(void) { return fake.mdec_status; }
void mdec_write_command(u32 v) { fake_note("mdec_write_command(%x)", v); }
void mdec_write_control(u32 v) { fake_note("mdec_write_control(%x)", v); }
void mdec_init(void) { fake_note("mdec_init"); }
void mdec_dma_in(u32 b, u32 k, u32 c) { fake_note("mdec_dma_in(%x,%x,%x)", b, k, c); }
void mdec_dma_out(u32 b, u32 k, u32 c) { fake_note("mdec_dma_out(%x,%x,%x)", b, k, c); }

void dma_gpu(u32 b, u32 k, u32 c) { fake_note("dma_gpu(%x,%x,%x)", b, k, c); }
void dma_spu(u32 b, u32 k, u32 c) { fake_note("dma_spu(%x,%x,%x)", b, k, c); }
void dma_otc(u32 b, u32 k, u32 c) { fake_note("dma_otc(%x,%x,%x)", b, k, c); }
void dma_gpu_done(void) {}

/* The root counters: the main build's model is this logging one (reads give fake.rcnt_count and the records'
 * mode and target). */
RootCounter rcnt_counters[RCNT_RECORDS];
// Nothing in the fakes reads these. fake_rcnt_read_count answers from fake.rcnt_count instead.
u32 rcnt_count, rcnt_next_start, rcnt_next_delta;
void (*rcnt_vsync_sink)(u32 clocks);
void rcnt_vsync_rate(void) {}
// The "rcnt_init" entry is what the bus reset test expects after mdec_init and cdrom_reset.
static void fake_rcnt_init(void) { fake_note("rcnt_init"); }
static void fake_rcnt_update(void) {}
// Ignores n and returns the same fake.rcnt_count for every counter, while logging which counter
// was asked.
static u32 fake_rcnt_read_count(int n) { fake_note("rcnt_read_count(%d)", n); return fake.rcnt_count; }
// Mode and target come straight from the rcnt_counters records, so a test sets rcnt_counters[n]
// directly rather than a field of fake.
static u32 fake_rcnt_read_mode(int n) { return rcnt_counters[n].mode; }
static u32 fake_rcnt_read_target(int n) { return rcnt_counters[n].target; }
static void fake_rcnt_write_count(int n, u32 v) { fake_note("rcnt_write_count(%d,%x)", n, v); }
static void fake_rcnt_write_mode(int n, u32 v) { fake_note("rcnt_write_mode(%d,%x)", n, v); }
static void fake_rcnt_write_target(int n, u32 v) { fake_note("rcnt_write_target(%d,%x)", n, v); }
// The initializer is positional, so its order must match the declaration of RcntModelOps;
// fake_profile installs this table as every fake profile's counter model.
const RcntModelOps rcnt_vsync_model = {
    fake_rcnt_init,        fake_rcnt_update,     fake_rcnt_read_count, fake_rcnt_read_mode, fake_rcnt_read_target,
    fake_rcnt_write_count, fake_rcnt_write_mode, fake_rcnt_write_target, 1,
};

/* ---- CPU, boot, memory cards ---------------------------------------------------------------------------- */

static int cpu_fake_init(void) { fake_note("cpu.init"); return 0; }
static void cpu_fake_reset(void) { fake_note("cpu.reset"); }
static void cpu_fake_execute(void) { fake_note("cpu.execute"); }
static void cpu_fake_execute_block(void) { fake_note("cpu.execute_block"); }
static void cpu_fake_invalidate(u32 a, u32 w) { fake_note("cpu.invalidate(%x,%u)", a, w); }
static void cpu_fake_shutdown(void) {}
// The execute and invalidate slots only log; cpu_iface points here so core code calling through
// the interface is recorded.
CpuInterface rec_interface = {cpu_fake_init, cpu_fake_reset, cpu_fake_execute, cpu_fake_execute_block,
                              cpu_fake_invalidate, cpu_fake_shutdown};
CpuInterface *cpu_iface = &rec_interface;
u32 *block_lut;

// Both hooks start null, and fake_reset does not clear them, so a test that sets one must reset it
// itself.
int (*fake_cpu_init_hook)(void);
void (*fake_cpu_reset_hook)(void);

int cpu_init(void)
{
    fake_note("cpu_init");
    // The "cpu_init" entry is logged before the hook runs, so it precedes anything the hook logs.
    // A hook result of -1 makes cpu_init fail regardless of fake.cpu_init; any other hook result
    // falls through to fake.cpu_init.
    if (fake_cpu_init_hook && fake_cpu_init_hook() == -1) return -1;
    return fake.cpu_init;
}
void cpu_reset(void)
{
    fake_note("cpu_reset");
    if (fake_cpu_reset_hook) fake_cpu_reset_hook();
}

int boot_cd_identify(void) { fake_note("boot_cd_identify"); return 0; }
int boot_cd_direct(void) { fake_note("boot_cd_direct"); return fake.boot_cd_direct; }
// Always reports success (1), whatever the path.
int boot_exe_load(const char *path) { fake_note("boot_exe_load(%s)", path); return 1; }

int mcd_load_both(char *a, char *b) { fake_note("mcd_load_both(%s,%s)", a, b); return 0; }

/* ---- Plug-ins ------------------------------------------------------------------------------------------- */

static int cdr_init(void) { fake_note("cdr.init"); return fake.cdr_init; }
static int cdr_shutdown(void) { fake_note("cdr.shutdown"); return 0; }
static int cdr_open(void) { fake_note("cdr.open"); return fake.cdr_open; }
static int cdr_close(void) { fake_note("cdr.close"); return fake.cdr_close; }
static int cdr_reserved(void) { return 0; }
static void cdr_reserved4(void) {}

static int gpu_init(void) { fake_note("gpu.init"); return fake.gpu_init; }
static int gpu_shutdown(void) { fake_note("gpu.shutdown"); return 0; }
static int gpu_open(int *, const char *caption, const char *config)
{
    fake_note("gpu.open(%s,%s)", caption, config);
    return fake.gpu_open;
}
static int gpu_close(void) { fake_note("gpu.close"); return fake.gpu_close; }
static u32 gpu_read_data(void) { return fake.gpu_read_data; }
static u32 gpu_read_status(void) { return fake.gpu_read_status; }
static void gpu_write_data(u32 v) { fake_note("gpu.write_data(%x)", v); }
static void gpu_write_control(u32 v) { fake_note("gpu.write_control(%x)", v); }
// Logs "cpu" only when given cpu_reset_callback and "?" for anything else, so the log shows which
// callback was registered.
static void gpu_set_reset(void (*cb)(void)) { fake_note("gpu.set_reset_callback(%s)", cb == cpu_reset_callback ? "cpu" : "?"); }
static int gpu_int(void) { return 0; }
static void gpu_void(void) {}

static int spu_init(void) { fake_note("spu.init"); return fake.spu_init; }
static int spu_shutdown(void) { fake_note("spu.shutdown"); return 0; }
static int spu_open(int d) { fake_note("spu.open(%d)", d); return fake.spu_open; }
static int spu_close(void) { fake_note("spu.close"); return fake.spu_close; }
// Same scheme as the GPU: "hw" only for hw_spu_irq_callback.
static void spu_set_irq(void (*cb)(void)) { fake_note("spu.set_irq_callback(%s)", cb == hw_spu_irq_callback ? "hw" : "?"); }
static void spu_write_register(u32 a, u16 v) { fake_note("spu.write_register(%x,%x)", a, v); }
static u16 spu_read_register(u32 a) { fake_note("spu.read_register(%x)", a); return fake.spu_read_register; }
static int spu_int(void) { return 0; }
static void spu_void(void) {}
static int spu_write_ram(u32, u16) { return 0; }
static u16 spu_read_ram(u32) { return 0; }
static void spu_write_data(u16) {}
static u16 spu_read_data(void) { return 0; }

static int pad1_init(int p) { fake_note("pad1.init(%d)", p); return fake.pad1_init; }
static int pad2_init(int p) { fake_note("pad2.init(%d)", p); return fake.pad2_init; }
static void pad1_shutdown(void) { fake_note("pad1.shutdown"); }
static void pad2_shutdown(void) { fake_note("pad2.shutdown"); }
static int pad1_open(int d) { fake_note("pad1.open(%d)", d); return fake.pad1_open; }
static int pad2_open(int d) { fake_note("pad2.open(%d)", d); return fake.pad2_open; }
static int pad1_close(void) { fake_note("pad1.close"); return fake.pad1_close; }
static int pad2_close(void) { fake_note("pad2.close"); return fake.pad2_close; }
static int pad_int(void) { return 0; }
static void pad_void(void) {}

// Unused slots get do-nothing functions that return 0 without logging, so calls through them never
// disturb a call sequence.
static void bind_cdr(CdrPluginOps *o)
{
    o->init = cdr_init; o->shutdown = cdr_shutdown; o->open = cdr_open; o->close = cdr_close;
    o->reserved1 = o->reserved2 = o->reserved3 = cdr_reserved; o->reserved4 = cdr_reserved4;
}
static void bind_gpu(GpuPluginOps *o)
{
    o->init = gpu_init; o->shutdown = gpu_shutdown; o->open = gpu_open; o->close = gpu_close;
    o->read_data = gpu_read_data; o->read_status = gpu_read_status; o->write_data = gpu_write_data;
    o->write_control = gpu_write_control; o->set_reset_callback = gpu_set_reset;
    o->configure = o->reserved2 = gpu_int; o->about = gpu_void;
}
static void bind_spu(SpuPluginOps *o)
{
    o->init = spu_init; o->shutdown = spu_shutdown; o->open = spu_open; o->close = spu_close;
    o->set_irq_callback = spu_set_irq; o->write_register = spu_write_register;
    o->read_register = spu_read_register; o->reserved1 = o->reserved3 = spu_int; o->reserved2 = spu_void;
    o->write_ram = spu_write_ram; o->read_ram = spu_read_ram; o->write_data = spu_write_data;
    o->read_data = spu_read_data;
}
// Fills only the reserved slots common to both pads. bind_pad1 and bind_pad2 call it first and
// then set their own logging functions, so the two pads log under separate prefixes.
static void bind_pad(PadPluginOps *o)
{
    o->reserved1 = o->reserved3 = o->reserved5 = pad_void; o->reserved2 = o->reserved4 = pad_int;
}
static void bind_pad1(PadPluginOps *o)
{
    bind_pad(o);
    o->init = pad1_init; o->shutdown = pad1_shutdown; o->open = pad1_open; o->close = pad1_close;
}
static void bind_pad2(PadPluginOps *o)
{
    bind_pad(o);
    o->init = pad2_init; o->shutdown = pad2_shutdown; o->open = pad2_open; o->close = pad2_close;
}

// The field after launcher is 0 for a launcher profile and 1 otherwise. The name is "test", the
// sound is silent, and every profile gets the logging binders and the fake vsync counter model.
// fake_profile(0, 0) is what fake_reset installs.
BuildProfile fake_profile(int launcher, int reduced_ops)
{
    return BuildProfile{"test", launcher, launcher ? 0u : 1u, 1, 3, SOUND_SILENT, reduced_ops,
                        bind_cdr, bind_gpu, bind_spu, bind_pad1, bind_pad2, nullptr, &rcnt_vsync_model};
}

// sys_build keeps a pointer to this, so the profile needs static storage rather than a local.
static BuildProfile fake_default_profile;
// Zeroed by fake_reset and then installed as guest_io.
alignas(65536) static u8 fake_io_image[MEM_IO_SIZE];

void fake_reset(void)
{
    fake_log.clear();
    fake = FakeResults{};
    fake_default_profile = fake_profile(0, 0);
    sys_build = &fake_default_profile;
    // With every ops table zeroed, each plug-in slot stays null until the profile's binders fill
    // it, as plugins_load does in the bus fixture.
    memset(&cdr_ops, 0, sizeof cdr_ops);
    memset(&gpu_ops, 0, sizeof gpu_ops);
    memset(&spu_ops, 0, sizeof spu_ops);
    memset(&pad1_ops, 0, sizeof pad1_ops);
    memset(&pad2_ops, 0, sizeof pad2_ops);
    memset(fake_io_image, 0, sizeof fake_io_image);
    // guest_io is set only after the image is cleared, so the bus never sees data left over from a
    // previous test.
    guest_io = fake_io_image;
}
