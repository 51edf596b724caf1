/* The host options and the process entry. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ee/ee.h"
#include "platform/host/host_entry.h"
#include "platform/host/host_options.h"
#include "platform/host/pacing.h"

namespace {

// Owns the argument strings and builds a null-terminated argv of pointers into their buffers, as a
// real argv would have; `s` must not be changed after construction, or those pointers could
// dangle.
struct Args {
    std::vector<std::string> s;
    std::vector<char *> v;
    explicit Args(std::vector<std::string> a) : s(std::move(a))
    {
        for (std::string &x : s) v.push_back(x.data());
        v.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(s.size()); }
    char **argv() { return v.data(); }
};

// Arguments without a double dash ("-excep") and the positional "game.cue" do not fail the parse,
// so they are left for the program.
TEST(HostOptions, ReadsEveryOptionAndLeavesTheRest)
{
    Args a({"emu", "-excep", "--headless", "--frames=120", "--seconds=2.5", "--dump-frames=out/dir", "--every=3",
            "--pad1=p1.txt", "--pad2=p2.txt", "--wav=a.wav", "--stats", "--unpaced", "game.cue"});
    HostOptions o;
    std::string err;
    ASSERT_EQ(host_parse_options(a.argc(), a.argv(), &o, &err), 0) << err;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.dump_frames_dir, "out/dir");
    EXPECT_EQ(o.every, 3);
    EXPECT_EQ(o.pad1_script, "p1.txt");
    EXPECT_EQ(o.pad2_script, "p2.txt");
    EXPECT_EQ(o.wav_path, "a.wav");
    EXPECT_TRUE(o.stats);
    EXPECT_TRUE(o.unpaced);
    EXPECT_FALSE(o.realtime);

    // A fresh options object with no double-dash options keeps the defaults: zero frames and every
    // frame (every = 1).
    HostOptions d;
    Args none({"emu", "-x", "file"});
    ASSERT_EQ(host_parse_options(none.argc(), none.argv(), &d, &err), 0);
    EXPECT_FALSE(d.headless);
    EXPECT_EQ(d.frames, 0);
    EXPECT_EQ(d.every, 1);
    EXPECT_TRUE(d.dump_frames_dir.empty());
    EXPECT_FALSE(d.unpaced);
    EXPECT_FALSE(d.realtime);
}

TEST(HostOptions, UnknownOptionsAndBadValuesAreErrors)
{
    // Each bad argument follows a valid "--headless", so a single bad one fails the whole parse;
    // the cases show that values are whole non-negative integers, flags take no value, and
    // near-miss names are not matched.
    for (const char *bad : {"--fullscreen", "--frames", "--frames=", "--frames=-1", "--frames=12x", "--frames=1e3",
                            "--seconds=abc", "--seconds=-2", "--seconds=inf", "--every=0", "--every=", "--pad1",
                            "--wav=", "--dump-frames", "--headless=1", "--stats=yes", "--", "--frame=5",
                            "--realtime=1"}) {
        Args a({"emu", "--headless", bad});
        HostOptions o;
        std::string err;
        EXPECT_EQ(host_parse_options(a.argc(), a.argv(), &o, &err), -1) << bad;
        // The error text must quote the offending argument.
        EXPECT_NE(err.find(bad), std::string::npos) << err;
    }
    Args both({"emu", "--unpaced", "--realtime"});
    HostOptions o;
    std::string err;
    EXPECT_EQ(host_parse_options(both.argc(), both.argv(), &o, &err), -1) << "pacing both off and on";
}

// Filled by emu_main when host_main calls it; cleared before use so a list left by an earlier test
// cannot pass.
std::vector<std::string> seen_args;
HostOptions seen_options;

} // namespace

/* The program entry for this test. */
int emu_main(int argc, char **argv)
{
    seen_args.assign(argv, argv + argc);
    // Copies the global options as they stand when the program is entered.
    seen_options = host_options;
    // A distinct status, so tests can tell that host_main returns the program's own result.
    return 42;
}

namespace {

TEST(HostEntry, CallsTheProgramWithTheWholeArgumentList)
{
    Args a({"emu", "--frames=3", "-bios", "x.bin", "--headless"});
    seen_args.clear();
    EXPECT_EQ(host_main(a.argc(), a.argv()), 42);
    // The program gets every argument, including the double-dash ones already parsed.
    EXPECT_EQ(seen_args, (std::vector<std::string>{"emu", "--frames=3", "-bios", "x.bin", "--headless"}));
    EXPECT_EQ(seen_options.frames, 3);
    EXPECT_TRUE(seen_options.headless);
    // A successful EE allocation shows host_main brought up the EE layer before calling the
    // program.
    EXPECT_NE(ee_memalign(16, 16), nullptr); /* the EE layer is up */
}

TEST(HostEntry, PacesAHeadlessRunOnlyWhenAsked)
{
    Args plain({"emu", "--headless"}), realtime({"emu", "--headless", "--realtime"});
    EXPECT_EQ(host_main(realtime.argc(), realtime.argv()), 42);
    EXPECT_TRUE(host_pace_enabled());
    // Run after a paced run, this shows that each call sets pacing anew rather than only turning
    // it on.
    EXPECT_EQ(host_main(plain.argc(), plain.argv()), 42);
    EXPECT_FALSE(host_pace_enabled());
}

TEST(HostEntry, BadOptionPrintsUsageAndSkipsTheProgram)
{
    Args a({"emu", "--bogus"});
    seen_args.clear();
    testing::internal::CaptureStderr();
    // Status 2, with the program never entered, so `seen_args` stays empty.
    EXPECT_EQ(host_main(a.argc(), a.argv()), 2);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(seen_args.empty());
    EXPECT_NE(out.find("unknown option: --bogus"), std::string::npos) << out;
    EXPECT_NE(out.find("--dump-frames=DIR"), std::string::npos) << out;
}

} // namespace
