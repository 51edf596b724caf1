/* Sound end to end: a guest program of ours uploads an ADPCM tone (through the data port and by DMA), sets up
 * a voice with halfword stores or with word stores, and keys it on; each program with sound writes what it
 * plays into a WAV file (--wav), which must hold the tone at its pitch. Another plays a short note into the
 * reverb, whose tail must outlast it where the reverb is played. */
#include <gtest/gtest.h>

#include <cstring>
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
        /* The SPU2 plays at 48 kHz: the full form scales the pitch by 44100 / 48000, the other two do not. */
#ifdef EMU_HWSOUND_PATH
        {"emu-hwsound", EMU_HWSOUND_PATH, 48000.0 * 3763 / 4096 / 28},
#endif
#ifdef EMU_HWSOUND_B_PATH
        {"emu-hwsound-b", EMU_HWSOUND_B_PATH, 48000.0 / 28},
#endif
#ifdef EMU_HWSOUND_A_PATH
        {"emu-hwsound-a", EMU_HWSOUND_A_PATH, 48000.0 / 28},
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
    ASSERT_EQ(sound_programs().size(), 4u) << "all four programs with sound are built";
    for (const SoundProgram &p : sound_programs()) {
        for (const ToneProgram &t : tone_programs) {
            SCOPED_TRACE(std::string(p.name) + ", " + t.name);
            const std::string wav = dir + "/" + p.name + ".wav";
            /* The program idles after it has keyed the tone on: the run ends on the host's clock. */
            EmuRun r = run_program(p.path, std::string("-exepath=host:") + t.exe + " --headless --seconds=4 --wav=" + wav);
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

/* A short note into the reverb (about 0.2 s from the start of its attack to the end of its release): where the
 * SPU2 plays the reverb the plug-in mirrors, the sound goes on for seconds after the release; the other programs
 * play it dry, and it stops with the release. */
TEST_F(Sound, TheReverbOutlastsTheNoteWhereThePlugInMirrorsIt)
{
    const struct {
        const char *name;
        bool reverb;
    } expect[] = {{"emu-softsound", false}, {"emu-hwsound", true}, {"emu-hwsound-b", true}, {"emu-hwsound-a", false}};
    for (const SoundProgram &p : sound_programs()) {
        SCOPED_TRACE(p.name);
        bool reverb = false;
        for (const auto &e : expect)
            if (std::string(e.name) == p.name) reverb = e.reverb;
        const std::string wav = dir + "/" + p.name + "-reverb.wav";
        EmuRun r = run_program(p.path, std::string("-exepath=host:") + REVERB_EXE + " --headless --seconds=4 --wav=" + wav);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("note released"), std::string::npos) << r.out;
        Recording rec;
        ASSERT_TRUE(parse_wav(read_file(wav), &rec)) << r.out;
        Span s = audible_span(rec);
        ASSERT_GT(s.last, 0.0) << "not silent\n" << r.out;
        if (reverb) {
            EXPECT_GT(s.last - s.first, 1.2) << "the tail rings on";
        } else {
            EXPECT_LT(s.last - s.first, 0.4) << "it stops with the release";
            EXPECT_GT((double)rec.frames() / rec.rate, s.last + 1.5) << "and the recording goes on after it";
        }
    }
}

} // namespace

#if defined(EMU_SOFTSOUND_PATH) && defined(XVFB_RUN)
/* A window run (on a virtual X server) plays through SDL's audio device; SDL's disk driver writes what the
 * device would have played into a file, which must not be silent. (Its pitch is not measured: the device's
 * stream has gaps wherever the host was too busy to deliver in time.) */
TEST_F(Sound, AWindowRunPlaysThroughTheAudioDevice)
{
    const std::string raw = dir + "/device.raw";
    EmuRun r = run_program(std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=") + raw + " " XVFB_RUN " -a " +
                               EMU_SOFTSOUND_PATH,
                           std::string("-exepath=host:") + TONE_HALF_EXE + " --seconds=4");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<u8> bytes = read_file(raw);
    Recording rec;
    rec.rate = 44100;
    rec.channels = 2;
    rec.samples.resize(bytes.size() / 2);
    memcpy(rec.samples.data(), bytes.data(), rec.samples.size() * 2);
    Tone tone = measure_tone(rec);
    EXPECT_GT(tone.peak, 4000) << "not silent\n" << r.out;
    EXPECT_GT(tone.loud_frames, (size_t)rec.rate / 10);
}
#endif
