/* Guest time kept to real time in a window, end to end: the demo's frame rate in emu-main paced and unpaced and in
 * a launcher program with its frame limiter, the length of notes the sound programs play without it, and a
 * window whose guest presents nothing ending when asked. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/emu/emu_run.h"
#include "tests/guest/spu_notes.h"
#include "tests/sound/tone_check.h"
#include "tests/support/read_file.h"

namespace {

using namespace emu_test;

const double GUEST_CLOCK_HZ = 33868800;
/* Vsyncs a second: the main build's NTSC frame, and the launcher builds' NTSC frame of 263 lines of 2,146 clocks. */
const double MAIN_NTSC_HZ = GUEST_CLOCK_HZ / 564480;
const double LINES_NTSC_HZ = GUEST_CLOCK_HZ / (263 * 2146);

/* A window run on a virtual X server, without sound. */
EmuRun run_window(const char *program, const std::string &args)
{
    return run_program(std::string("SDL_AUDIODRIVER=dummy " XVFB_RUN " -a ") + program, args);
}

using Pacing = EmuTest;

/* Frames a second between two frames of a window run of the demo that dumps every `every`-th of `frames`
 * frames: from the write times of the first and the last dump, so the start-up does not count. */
double demo_rate(const std::string &dir, const char *program, long frames, long every, const std::string &extra)
{
    const std::string out = dir + "/frames";
    std::filesystem::remove_all(out);
    EmuRun r = run_window(program, "-cdimage=host:" DEMO_CUE_PATH " --frames=" + std::to_string(frames) +
                                       " --every=" + std::to_string(every) + " --dump-frames=" + out + " " + extra);
    EXPECT_EQ(r.status, 0) << r.out;
    char first[32], last[32];
    snprintf(first, sizeof first, "/frame_%06ld.png", every);
    snprintf(last, sizeof last, "/frame_%06ld.png", frames);
    std::error_code e1, e2;
    auto t0 = std::filesystem::last_write_time(out + first, e1), t1 = std::filesystem::last_write_time(out + last, e2);
    if (e1 || e2) {
        ADD_FAILURE() << "no dumped frames\n" << r.out;
        return 0;
    }
    return (double)(frames - every) / std::chrono::duration<double>(t1 - t0).count();
}

TEST_F(Pacing, TheDemoInAWindowRunsAtTheGuestRateAndUnpacedFaster)
{
    /* emu-main presents at every vsync. Pacing never lets it run faster than the guest; on a loaded machine it
     * may fall behind, so the band below is wider (a run that slept a whole period at every vsync, on top of
     * its work, would fall out of it). */
    const double paced = demo_rate(dir, EMU_MAIN_PATH, 160, 40, "");
    printf("emu-main, window: %.2f frames/s paced (guest %.2f)\n", paced, MAIN_NTSC_HZ);
    EXPECT_LE(paced, MAIN_NTSC_HZ * 1.03);
    EXPECT_GE(paced, MAIN_NTSC_HZ * 0.9);
    const double unpaced = demo_rate(dir, EMU_MAIN_PATH, 400, 100, "--unpaced");
    printf("emu-main, window: %.2f frames/s unpaced\n", unpaced);
    /* Several times the guest's rate on an idle machine; well above it, where pacing could never let it go, on
     * a loaded one. */
    EXPECT_GE(unpaced, MAIN_NTSC_HZ * 1.25);
}

#ifdef EMU_SOFTSOUND_PATH
TEST_F(Pacing, TheFrameLimiterAndPacingDoNotAddUp)
{
    /* The limiter holds each frame to 59.94 Hz, pacing each vsync to the H-sync model's 60.007 Hz: together they
     * are as fast as the limiter alone, not half as fast. */
    const double limited = demo_rate(dir, EMU_SOFTSOUND_PATH, 160, 40, "-limit");
    printf("emu-softsound -limit, window: %.2f frames/s paced (limiter 59.94, guest %.2f)\n", limited, LINES_NTSC_HZ);
    EXPECT_LE(limited, LINES_NTSC_HZ * 1.03);
    EXPECT_GE(limited, 59.94 * 0.9);
}
#endif

TEST_F(Pacing, AWindowWhoseGuestShowsNothingStillEndsWhenAsked)
{
    /* The notes program never turns the display on, so no frame is presented after the first few. Asked to end
     * (a signal, which the window library turns into its quit event, as closing the window does) once it runs,
     * it ends at once with status 0, not when --seconds runs out. */
    const std::string log = dir + "/run.log";
    const std::string script = std::string(EMU_MAIN_PATH) + " -exepath=host:" + NOTES_EXE +
                               " --seconds=30 --stats >" + log + " 2>&1 & p=$!; until grep -q Execute " + log +
                               " || ! kill -0 $p 2>/dev/null; do sleep 0.1; done; kill -TERM $p; wait $p";
    EmuRun r = run_window("sh", "-c '" + script + "'");
    const std::vector<u8> bytes = read_file(log);
    const std::string out(bytes.begin(), bytes.end());
    EXPECT_EQ(r.status, 0) << out;
    const size_t at = out.find(" s host time");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LT(atof(out.substr(out.rfind(", ", at) + 2).c_str()), 15.0) << out;
}

/* The loud stretches of the first channel (a quarter of the peak or more), closing one when it has been quiet
 * for a tenth of a second: the notes, as (first, last) sample frames. */
std::vector<std::pair<size_t, size_t>> notes_in(const Recording &r)
{
    std::vector<std::pair<size_t, size_t>> notes;
    int peak = 0;
    for (size_t i = 0; i < r.frames(); i++) peak = std::max(peak, std::abs((int)r.samples[i * r.channels]));
    const size_t quiet = (size_t)r.rate / 10;
    for (size_t i = 0; i < r.frames(); i++) {
        if (peak == 0 || std::abs((int)r.samples[i * r.channels]) * 4 < peak) continue;
        if (notes.empty() || i - notes.back().second > quiet) notes.push_back({i, i});
        notes.back().second = i;
    }
    return notes;
}

struct SoundProgram {
    const char *name;
    const char *path;
    int rate; /* the device's rate */
};

TEST_F(Pacing, NotesInAWindowHaveTheirRealLength)
{
    const SoundProgram programs[] = {
#ifdef EMU_SOFTSOUND_PATH
        {"emu-softsound", EMU_SOFTSOUND_PATH, 44100},
#endif
#ifdef EMU_HWSOUND_PATH
        {"emu-hwsound", EMU_HWSOUND_PATH, 48000},
#endif
    };
    const double note_seconds = (double)SPU_NOTE_VSYNCS / LINES_NTSC_HZ;
    for (const SoundProgram &p : programs) {
        SCOPED_TRACE(p.name);
        /* SDL's disk driver writes what the device plays, at the device's pace, into a file. */
        const std::string raw = dir + "/" + p.name + ".raw";
        EmuRun r = run_program(std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=") + raw + " " XVFB_RUN " -a " +
                                   p.path,
                               std::string("-exepath=host:") + NOTES_EXE + " --seconds=5");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("notes done"), std::string::npos) << r.out;
        std::vector<u8> bytes = read_file(raw);
        Recording rec;
        rec.rate = p.rate;
        rec.channels = 2;
        rec.samples.resize(bytes.size() / 2);
        memcpy(rec.samples.data(), bytes.data(), rec.samples.size() * 2);
        const auto notes = notes_in(rec);
        ASSERT_EQ(notes.size(), (size_t)SPU_NOTES) << r.out;
        for (const auto &n : notes) {
            const double seconds = (double)(n.second - n.first) / rec.rate;
            printf("%s: a note of %.4f s (guest %.4f s)\n", p.name, seconds, note_seconds);
            EXPECT_NEAR(seconds, note_seconds, note_seconds * 0.05);
        }
    }
}

} // namespace
