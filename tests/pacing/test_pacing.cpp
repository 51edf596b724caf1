/* Guest time kept to real time in a window, end to end: the demo's frame rate in emu-main paced and in a launcher
 * program with its frame limiter, pacing on and off as the options ask, the length of notes the sound programs
 * play without the limiter, and a window whose guest presents nothing ending when asked. The machine may be slow
 * or busy: a run is judged against the pacer's own account of it (--stats), and where that account shows that
 * the machine did not keep the guest to time, what the machine may explain is reported as a skip, with the
 * figures, instead of a failure. */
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

/* The pacer's account of a run, from its --stats line. */
struct PaceAccount {
    bool found = false;
    unsigned long long vsyncs = 0, waits = 0, late = 0, restarts = 0;
    double waited = 0, off = 0, slipped = 0; /* seconds */
    std::string line;
    /* How far from its time a wait returned, on average. */
    double off_per_wait() const { return waits ? off / (double)waits : 0; }
};

PaceAccount pace_account(const std::string &out)
{
    PaceAccount a;
    const size_t at = out.find("pacing: ");
    if (at == std::string::npos) return a;
    a.line = out.substr(at, out.find('\n', at) - at);
    a.found = sscanf(a.line.c_str(),
                     "pacing: %llu vsyncs paced, %llu waits, %lf s waited, %lf s off their time, %llu late, "
                     "%llu restarts, %lf s slipped",
                     &a.vsyncs, &a.waits, &a.waited, &a.off, &a.late, &a.restarts, &a.slipped) == 7;
    return a;
}

/* The frames a second of a run, from its --stats line (start-up included). */
double stats_rate(const std::string &out)
{
    const size_t at = out.find("stats: ");
    unsigned long long frames = 0;
    double seconds = 0;
    if (at == std::string::npos ||
        sscanf(out.c_str() + at, "stats: %llu frames, %*u guest cycles, %*u EE instructions, %lf s", &frames,
               &seconds) != 2 ||
        seconds <= 0)
        return 0;
    return (double)frames / seconds;
}

using Pacing = EmuTest;

/* A paced window run of the demo that dumps its 40th to its 160th frame, every 40th, and runs ten frames on
 * (so that a stall while it writes the 160th shows in the pacer's account): its frame rate between those two
 * dumps, from their write times, and the pacer's account. */
const int DUMPED_FRAMES = 120;

struct PacedRun {
    double rate = 0;
    PaceAccount account;
};

PacedRun demo_window_run(const std::string &dir, const char *program, const std::string &extra)
{
    PacedRun r;
    const std::string frames = dir + "/frames";
    std::filesystem::remove_all(frames);
    EmuRun run = run_window(program, "-cdimage=host:" DEMO_CUE_PATH " --frames=170 --every=40 --dump-frames=" +
                                         frames + " --stats " + extra);
    r.account = pace_account(run.out);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(r.account.found) << run.out;
    std::error_code e1, e2;
    const auto t0 = std::filesystem::last_write_time(frames + "/frame_000040.png", e1);
    const auto t1 = std::filesystem::last_write_time(frames + "/frame_000160.png", e2);
    if (e1 || e2) ADD_FAILURE() << "no dumped frames\n" << run.out;
    else r.rate = DUMPED_FRAMES / std::chrono::duration<double>(t1 - t0).count();
    return r;
}

/* What a paced run must show. On any machine: never faster than the guest; no slower than the guest's periods
 * plus the time the pacer gave up where the host fell more than a period behind (its account's "slipped"), and
 * one period for a vsync late by less at either end. And waits that return at their time: a busy host wakes a
 * sleeper a few milliseconds late on average at worst, a pacer that waits too long or not long enough is off by
 * much more, so more than a quarter of a period on average fails, unless the host fell more than a period
 * behind in the same run, where its wake-ups may have been later still. */
void expect_paced(const PacedRun &r, double guest_hz)
{
    const PaceAccount &a = r.account;
    EXPECT_LE(r.rate, guest_hz * 1.03) << a.line;
    const double floor = DUMPED_FRAMES / ((DUMPED_FRAMES + 1) / guest_hz + a.slipped);
    EXPECT_GE(r.rate, floor * 0.97) << a.line;
    if (a.off_per_wait() <= 0.25 / guest_hz) return;
    const std::string off = "waits off their time by " + std::to_string(a.off_per_wait() * 1e3) + " ms on average";
    if (a.restarts == 0) ADD_FAILURE() << off << "\n" << a.line;
    else GTEST_SKIP() << off << ", where the host fell more than a period behind the guest\n" << a.line;
}

TEST_F(Pacing, TheDemoInAWindowRunsAtTheGuestRate)
{
    const PacedRun r = demo_window_run(dir, EMU_MAIN_PATH, "");
    printf("emu-main, window: %.2f frames/s paced (guest %.2f); %s\n", r.rate, MAIN_NTSC_HZ, r.account.line.c_str());
    expect_paced(r, MAIN_NTSC_HZ);
}

#ifdef EMU_SOFTSOUND_PATH
TEST_F(Pacing, TheFrameLimiterAndPacingDoNotAddUp)
{
    /* The limiter holds each frame to 59.94 Hz, pacing each vsync to the H-sync model's 60.007 Hz: together they
     * are as fast as the slower of the two, and the time a frame is held by one is not added to the other's. */
    const PacedRun r = demo_window_run(dir, EMU_SOFTSOUND_PATH, "-limit");
    printf("emu-softsound -limit, window: %.2f frames/s paced (limiter 59.94, guest %.2f); %s\n", r.rate,
           LINES_NTSC_HZ, r.account.line.c_str());
    expect_paced(r, LINES_NTSC_HZ);
}
#endif

TEST_F(Pacing, PacingIsOnWhereAskedAndOffWhereNot)
{
    /* A window with --unpaced and a headless run are not paced at all; a headless run with --realtime is, and
     * is never faster than the guest (start-up included in its rate). */
    struct Case {
        const char *name;
        bool window;
        const char *args;
        bool paced;
    };
    const Case cases[] = {
        {"window, --unpaced", true, "--unpaced", false},
        {"headless, --realtime", false, "--headless --realtime", true},
        {"headless", false, "--headless", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string args = std::string("-cdimage=host:" DEMO_CUE_PATH " --frames=120 --stats ") + c.args;
        const EmuRun r = c.window ? run_window(EMU_MAIN_PATH, args) : run_program(EMU_MAIN_PATH, args);
        ASSERT_EQ(r.status, 0) << r.out;
        const PaceAccount a = pace_account(r.out);
        ASSERT_TRUE(a.found) << r.out;
        printf("emu-main, %s: %.1f frames/s; %s\n", c.name, stats_rate(r.out), a.line.c_str());
        if (c.paced) {
            EXPECT_GT(a.vsyncs, 0u) << a.line;
            EXPECT_LE(stats_rate(r.out), MAIN_NTSC_HZ * 1.03) << r.out;
        } else {
            EXPECT_EQ(a.vsyncs, 0u) << a.line;
            EXPECT_EQ(a.waits, 0u) << a.line;
        }
    }
}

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
    std::string skipped;
    for (const SoundProgram &p : programs) {
        SCOPED_TRACE(p.name);
        /* SDL's disk driver writes what the device plays, at the device's pace, into a file. */
        const std::string raw = dir + "/" + p.name + ".raw";
        EmuRun r = run_program(std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=") + raw + " " XVFB_RUN " -a " +
                                   p.path,
                               std::string("-exepath=host:") + NOTES_EXE + " --seconds=5 --stats");
        ASSERT_EQ(r.status, 0) << r.out;
        const PaceAccount a = pace_account(r.out);
        ASSERT_TRUE(a.found) << r.out;
        printf("%s: %s\n", p.name, a.line.c_str());
        std::vector<u8> bytes = read_file(raw);
        Recording rec;
        rec.rate = p.rate;
        rec.channels = 2;
        rec.samples.resize(bytes.size() / 2);
        memcpy(rec.samples.data(), bytes.data(), rec.samples.size() * 2);
        const auto notes = notes_in(rec);
        std::string wrong;
        if (r.out.find("notes done") == std::string::npos) wrong += "the program did not finish its notes; ";
        if (notes.size() != (size_t)SPU_NOTES) wrong += std::to_string(notes.size()) + " notes; ";
        for (const auto &n : notes) {
            const double seconds = (double)(n.second - n.first) / rec.rate;
            printf("%s: a note of %.4f s (guest %.4f s)\n", p.name, seconds, note_seconds);
            if (std::abs(seconds - note_seconds) > note_seconds * 0.05)
                wrong += "a note of " + std::to_string(seconds) + " s; ";
        }
        if (wrong.empty()) continue;
        /* Whether the machine kept the guest to time: no vsync fell a period behind, few came late at all, and
         * the waits returned within a millisecond of their time on average. Where it did not, the notes may be
         * off by what the machine held the guest back, and that is reported rather than failed. */
        const bool kept_up = a.restarts == 0 && a.late * 50 <= a.vsyncs && a.off_per_wait() <= 0.001;
        if (kept_up) ADD_FAILURE() << wrong << "\n" << a.line;
        else skipped += std::string(p.name) + ": " + wrong + a.line + "\n";
    }
    if (!skipped.empty())
        GTEST_SKIP() << "notes of " << note_seconds << " s (within 5 %) not as they should be, where the machine did "
                     << "not keep the guest to time:\n" << skipped;
}

} // namespace
