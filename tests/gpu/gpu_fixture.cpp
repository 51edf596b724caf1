/*
 * Provides the globals and log printer the GPU plug-in links against, plus the fixture that resets
 * and opens the plug-in, feeds it GP0 and GP1 words and filters the kit's trace. gpu_test_start
 * must run before any port helper. It zeroes the config and the plug-in's state, sets the virtual
 * clock to 0 and resets the EE hardware, then runs init and open and turns tracing on.
 * gpu_test_stop undoes this in reverse and hands the clock back to real time. The trace helpers
 * only read kit_trace, so what they return depends on when the test last cleared it.
 */
#include "tests/gpu/gpu_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/sys.h"
#include "platform/ee/ee_hw.h"

/* ---- What the core would provide ------------------------------------------------------------------------- */

PsxConfigRecord PsxConfig;
/* The main build's profile; launcher tests point sys_build at a launcher profile around their runs. */
const BuildProfile sys_build_default = {
    "emu-main", 0, 1, 1, 3, SOUND_SILENT, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
const BuildProfile *sys_build = &sys_build_default;
s32 screen_x_offset;
s32 screen_y_offset;
std::string gpu_test_log;

void sys_printf(const char *format, ...)
{
    // Messages longer than 511 characters are cut by vsnprintf before they are appended to the
    // log.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    gpu_test_log += buf;
}

/* ---- Fixture --------------------------------------------------------------------------------------------- */

/* Timer 0 counts one tick each 256 bus cycles; the clock starts at 0 when the plug-in opens. */
void gpu_test_set_ticks(u64 ticks, u64 step_per_read) { ee_hw_clock_virtual(ticks * 256, step_per_read * 256); }

void gpu_test_start(bool ntsc, bool fb32)
{
    memset(&PsxConfig, 0, sizeof PsxConfig);
    PsxConfig.show_fps = 1;
    PsxConfig.sprite_filter = 1;
    PsxConfig.polygon_filter = 1;
    PsxConfig.ntsc = ntsc;
    PsxConfig.fb_32bit = fb32;
    screen_x_offset = screen_y_offset = 0;
    gpu_test_log.clear();

    memset(&gpu_display, 0, sizeof gpu_display);
    memset(&gpu_display_adjust, 0, sizeof gpu_display_adjust);
    memset(&gpu_draw_env, 0, sizeof gpu_draw_env);
    memset(&gpu_cmd_asm, 0, sizeof gpu_cmd_asm);
    memset(&gpu_frame_timer, 0, sizeof gpu_frame_timer);
    gpu_frame_timer.irq_id = -1;
    gpu_first_start_count = 2;
    gpu_frame_age = 0;
    gpu_frame_skip = 0;
    gpu_blend_state = -1;
    gpu_mode_widths[4] = 368;
    // The clock is zeroed before reset and open, so the timer reads 0 when the plug-in opens.
    ee_hw_clock_virtual(0);
    ee_hw_reset();

    // An ASSERT failing here returns from this helper only, which skips open and the trace set-up;
    // the test itself goes on.
    ASSERT_EQ(gpu_init(), 0);
    int display = 0;
    ASSERT_EQ(gpu_open(&display, "", ""), 0);
    ASSERT_EQ(display, 1);
    // Tracing starts after open, so the commands issued while opening are not in the trace.
    kit_trace_on = true;
    kit_trace.clear();
}

void gpu_test_stop(void)
{
    // Tracing is switched off first, so the commands issued by close are not recorded.
    kit_trace_on = false;
    kit_trace.clear();
    gpu_close();
    gpu_shutdown();
    ee_hw_reset();
    ee_hw_clock_real();
}

void gp0(std::initializer_list<u32> words)
{
    for (u32 w : words) gpu_write_data(w);
}

void gp0_block(std::vector<u32> words) { gpu_write_data_block(words.data(), static_cast<int>(words.size())); }

void gp1(u32 word) { gpu_write_control(word); }

std::vector<KitCmd> trace_queued(void)
{
    std::vector<KitCmd> out;
    for (const KitCmd &c : kit_trace)
        if (!c.immediate) out.push_back(c);
    return out;
}

std::vector<KitCmd> trace_prims(void)
{
    std::vector<KitCmd> out;
    for (const KitCmd &c : kit_trace)
        if (c.kind == KIT_CMD_PRIM) out.push_back(c);
    return out;
}

// Only queued register writes are counted; an immediate write of the same register is skipped.
std::vector<u64> trace_reg(int reg)
{
    std::vector<u64> out;
    for (const KitCmd &c : kit_trace)
        if (c.kind == KIT_CMD_REG && c.reg == reg && !c.immediate) out.push_back(c.value);
    return out;
}

// Unlike the other views, immediate uploads are counted too.
int trace_uploads(void)
{
    int n = 0;
    for (const KitCmd &c : kit_trace) n += c.kind == KIT_CMD_UPLOAD;
    return n;
}

void gpu_test_display_320x240(void)
{
    gp1(0x03000000);                 /* display on */
    gp1(0x05000000);                 /* start (0, 0) */
    // The range 608 to 3168 is 2560 units wide, which the control tests show as the full 320
    // pixels.
    gp1(0x06000000 | (608 + 2560) << 12 | 608);
    gp1(0x07000000 | (16 + 240) << 10 | 16);
    gp1(0x08000001);                 /* 320 wide, NTSC, 15-bit */
    // Drawing area from (0, 0) to (319, 239) and drawing offset (0, 0).
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    kit_trace.clear();
}
