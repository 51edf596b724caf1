/* Sound end to end: a guest program of ours uploads an ADPCM tone (through the data port and by DMA), sets up
 * a voice with halfword stores or with word stores, and keys it on; each program with sound writes what it
 * plays into a WAV file (--wav), which must hold the tone at its pitch. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/emu/emu_run.h"
#include "tests/sound/tone_check.h"
#include "tests/support/read_file.h"

namespace {

using namespace emu_test;

struct SoundProgram {
    const char *name;
    const char *path;
    double hz; /* the tone's pitch as the program plays it */
};

const std::vector<SoundProgram> &sound_programs()
{
    static const std::vector<SoundProgram> programs = {
#ifdef EMU_SOFTSOUND_PATH
        {"emu-softsound", EMU_SOFTSOUND_PATH, 44100.0 / 28},
#endif
    };
    return programs;
}

struct ToneProgram {
    const char *name;
    const char *exe;
};
const ToneProgram tone_programs[] = {{"halfword stores", TONE_HALF_EXE}, {"word stores", TONE_WORD_EXE}};

using Sound = EmuTest;

TEST_F(Sound, EachProgramWritesTheToneAtItsPitch)
{
    ASSERT_FALSE(sound_programs().empty());
    for (const SoundProgram &p : sound_programs()) {
        for (const ToneProgram &t : tone_programs) {
            SCOPED_TRACE(std::string(p.name) + ", " + t.name);
            const std::string wav = dir + "/" + p.name + ".wav";
            /* The program idles after it has keyed the tone on: the run ends on the host's clock. */
            EmuRun r = run_program(p.path, std::string("-exepath=host:") + t.exe + " --headless --seconds=3 --wav=" + wav);
            ASSERT_EQ(r.status, 0) << r.out;
            Recording rec;
            ASSERT_TRUE(parse_wav(read_file(wav), &rec)) << r.out;
            Tone tone = measure_tone(rec);
            EXPECT_GT(tone.peak, 4000) << "not silent\n" << r.out;
            EXPECT_GT(tone.loud_frames, (size_t)rec.rate / 10) << "a tenth of a second of tone at least";
            EXPECT_NEAR(tone.hz, p.hz, p.hz * 0.02);
        }
    }
}

} // namespace
