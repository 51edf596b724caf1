/* The sound programs' threads end to end: a guest program of ours keys voices on and off, round after round,
 * while the mixing plays (the software SPU's mixing thread, with the interrupt hold of "-spuirq"; the SPU2
 * stand-in's player in the other three). Built with ThreadSanitizer (scripts/test.sh runs it so), a data race
 * between those threads and the program's register writes ends the run with the sanitizer's report. */
#include <gtest/gtest.h>

#include <string>

#include "tests/emu/emu_run.h"

namespace {

using namespace emu_test;

struct ProgramRun {
    const char *program;
    const char *options;
};

const ProgramRun runs[] = {
#ifdef EMU_SOFTSOUND_PATH
    {EMU_SOFTSOUND_PATH, "-spuirq"},
#endif
#ifdef EMU_HWSOUND_PATH
    {EMU_HWSOUND_PATH, ""},
#endif
#ifdef EMU_HWSOUND_A_PATH
    {EMU_HWSOUND_A_PATH, ""},
#endif
#ifdef EMU_HWSOUND_B_PATH
    {EMU_HWSOUND_B_PATH, ""},
#endif
};

TEST(SoundThreads, KeysOnAndOffWhileTheMixingPlays)
{
    ASSERT_EQ(sizeof runs / sizeof runs[0], 4u) << "all four programs with sound are built";
    for (const ProgramRun &r : runs) {
        SCOPED_TRACE(std::string(r.program) + " " + r.options);
        /* The program keys voices on and off for ever: the run ends on the host's clock. */
        EmuRun run = run_program(r.program, std::string("-exepath=host:") + SPU_KEYS_EXE + " " + r.options +
                                                " --headless --seconds=3");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("keys on and off\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("ThreadSanitizer"), std::string::npos) << run.out;
    }
}

} // namespace
