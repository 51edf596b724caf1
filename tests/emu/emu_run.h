/* What the end-to-end tests share: running a program and collecting its console output, the launcher programs
 * under test, reading a dumped frame in guest-picture coordinates, comparing colours, and a fresh directory for
 * each test. */
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/src/demo.h"
#include "platform/host/png.h"

namespace emu_test {

struct EmuRun {
    int status = -1;
    std::string out;
};

/* Runs the program with the arguments and collects its standard output and error. */
inline EmuRun run_program(const std::string &program, const std::string &args)
{
    EmuRun r;
    std::string cmd = program + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

/* A program under test: its name (for traces and directories) and its file. */
struct Program {
    const char *name;
    const char *path;
};

/* The launcher programs this build has, as the test's compile definitions EMU_<NAME>_PATH name them (CMake's
 * dunmor_launcher_program_paths); empty in a test given none. */
inline const std::vector<Program> &launcher_programs()
{
    static const std::vector<Program> programs = {
#ifdef EMU_SOFTSOUND_PATH
        {"emu-softsound", EMU_SOFTSOUND_PATH},
#endif
#ifdef EMU_HWSOUND_A_PATH
        {"emu-hwsound-a", EMU_HWSOUND_A_PATH},
#endif
#ifdef EMU_HWSOUND_B_PATH
        {"emu-hwsound-b", EMU_HWSOUND_B_PATH},
#endif
#ifdef EMU_HWSOUND_PATH
        {"emu-hwsound", EMU_HWSOUND_PATH},
#endif
    };
    return programs;
}

/* A dumped frame with guest-picture coordinates (320 x 240) mapped onto its pixels. */
struct Frame {
    std::vector<u32> rgba;
    int w = 0, h = 0;
    bool load(const std::string &path) { return host_png_read(path.c_str(), &rgba, &w, &h) == 0 && w > 0; }
    u32 at(int x, int y) const { return rgba[(size_t)(y * h / 240) * w + x * w / 320] & 0xFFFFFF; }
};

/* FNV-1a of a frame's pixels (RGBA, R first): a dumped frame's identity, whatever the PNG encoding. */
inline u32 pixel_hash(const Frame &f)
{
    u32 h = 2166136261u;
    for (u32 p : f.rgba)
        for (int s = 0; s < 32; s += 8) h = (h ^ ((p >> s) & 0xFF)) * 16777619u;
    return h;
}

/* A GPU colour word (0xBBGGRR) after the 15-bit frame buffer, as the PNG holds it (R in the low byte). */
inline u32 shown(u32 bgr) { return bgr & 0xF8F8F8; }

inline bool near(u32 a, u32 b)
{
    for (int s = 0; s < 24; s += 8) {
        int d = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
        if (d < -8 || d > 8) return false;
    }
    return true;
}

/* The demo's still parts in a frame: background on both sides, the ground, and the square over the background. */
inline void expect_demo_picture(const Frame &f)
{
    EXPECT_TRUE(near(f.at(20, 120), shown(DEMO_BACKGROUND))) << std::hex << f.at(20, 120);
    EXPECT_TRUE(near(f.at(300, 120), shown(DEMO_BACKGROUND))) << std::hex << f.at(300, 120);
    EXPECT_TRUE(near(f.at(160, 225), shown(DEMO_GROUND))) << std::hex << f.at(160, 225);
    EXPECT_FALSE(near(f.at(DEMO_CENTRE_X, DEMO_CENTRE_Y), shown(DEMO_BACKGROUND))) << "the square's centre";
}

/* A test with a fresh directory of its own, removed afterwards. */
class EmuTest : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dunmor-emu-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

} // namespace emu_test
