/* Shared set-up of the GPU plug-in tests: a fresh plug-in (init and open on the software GS) before each test,
 * helpers that feed GP0 and GP1 words, and views of the kit's trace. */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/psx_config.h"
#include "plugins/gpu/gpu.h"

/* Everything the core's log printer printed since the last clear. */
extern std::string gpu_test_log;

/* Puts the plug-in's globals back to their program-start values, then init and open with the given options. */
void gpu_test_start(bool ntsc = false, bool fb32 = false);
void gpu_test_stop(void);

/* The EE timer 0 reading the plug-in sees (576 kHz ticks since open), and how far each reading moves it. */
void gpu_test_set_ticks(u64 ticks, u64 step_per_read = 0);

/* GP0 words, each as its own call (as the guest's port stores are) or as one block. */
void gp0(std::initializer_list<u32> words);
void gp0_block(std::vector<u32> words);
void gp1(u32 word);

static inline u16 vram_px(int x, int y) { return gpu_vram[(y & 511) * 1024 + (x & 1023)]; }

/* Queued (not immediate) trace entries since the last kit_trace.clear(). */
std::vector<KitCmd> trace_queued(void);
std::vector<KitCmd> trace_prims(void);
/* Values written to a register, in order. */
std::vector<u64> trace_reg(int reg);
int trace_uploads(void);

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_start(); }
    void TearDown() override { gpu_test_stop(); }
};

/* A 320 x 240 NTSC-standard guest display (non-interlaced, 15-bit), start (0, 0), drawing area the whole
 * display and the trace cleared. On the default PAL frame this scales by 2 x (512 / 240). */
void gpu_test_display_320x240(void);
