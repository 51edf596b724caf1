/* The disc-image plug-in: CUE and CCD parsing with every message, plain images and the disc size, open and
 * close, sub-channel files, and the sector cache against the built-in disc-reader service. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/psx_config.h"
#include "platform/sif/disc_reader.h"
#include "platform/sif/rpc.h"
#include "plugins/cdimage/cdimage.h"
#include "tests/cdimage/disc_fixture.h"

namespace {

// Three plain ints compared field by field, so a track start read back from the plug-in can be
// checked against an expected value in one EXPECT_EQ.
struct Msf {
    int m, s, f;
    bool operator==(const Msf &o) const { return m == o.m && s == o.s && f == o.f; }
};
// Lets gtest print a mismatching Msf as m:s:f instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Msf &t) { return os << t.m << ":" << t.s << ":" << t.f; }

Msf track_start(u8 track)
{
    // Each byte is preset to 0xEE so that an entry the call leaves unwritten shows up as 238
    // rather than passing as zero.
    u8 out[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(cdr_get_track_start(track, out), 0);
    // cdr_get_track_start fills the bytes in frame, second, minute order, so they are reversed
    // here; e.g. the plain image's entry 0 comes back as {50, 28, 44} and becomes {44, 28, 50}.
    return Msf{out[2], out[1], out[0]};
}

// Every test starts with the plug-in closed, the disc-reader service and RPC layer reset,
// sub-channel files off and cdr_init freshly bound; image holds a small disc with only SYSTEM.CNF,
// which the tests write out under whatever name they need.
class CdImage : public testing::Test {
protected:
    std::string dir;
    std::vector<u8> image;

    void SetUp() override
    {
        // Closing first drops a handle or track table an earlier test may have left, before the
        // services it would talk to are reset.
        cdr_close();
        disc_reader_reset();
        sif_rpc_reset();
        snprintf(PsxConfig.boot_path, sizeof PsxConfig.boot_path, "host:");
        use_sub_file = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(cdr_init(), 0);
        // cdr_init must bind the RPC and report it with exactly this line; any other output fails
        // every test.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "cdrEE: Zbindowano cdriop RPC\n");
        // A fresh temporary directory per test; TearDown removes it again.
        dir = disc_tmp_dir();
        DiscSpec spec;
        spec.files.push_back({"SYSTEM.CNF;1", disc_bytes("BOOT = cdrom:\\GAME.EXE;1\n")});
        image = disc_build(spec);
    }
    void TearDown() override
    {
        cdr_close();
        use_sub_file = 0;
        disc_tmp_clean(dir);
    }
    // Writes data under the test directory and returns the full path, ready to hand to open.
    std::string file(const std::string &name, const std::vector<u8> &data)
    {
        std::string p = dir + "/" + name;
        disc_write_file(p, data);
        return p;
    }
    /* Opens path; the printed text into *out. */
    int open(const std::string &path, std::string *out)
    {
        // cdr_open takes no argument and reads the path from cd_image_path, so it is copied there,
        // cut to the field's size.
        snprintf(cd_image_path, sizeof cd_image_path, "%s", path.c_str());
        testing::internal::CaptureStdout();
        // Output is captured around the call because cdr_open reports failures, the disc size and
        // track starts on stdout; the return is 0 on success and -1 on failure.
        int r = cdr_open();
        *out = testing::internal::GetCapturedStdout();
        return r;
    }
};

/* ---- CUE sheets ----------------------------------------------------------------------------------------- */

struct CueCase {
    // Label shown through SCOPED_TRACE when a case fails.
    const char *what;
    std::string text;
    int result;
    const char *message;     /* expected in the output on failure; on success the image name opened */
    std::vector<Msf> tracks; /* entries 1.. on success */
};

// Each case writes x.cue afresh; the track starts include the two-second lead-in, e.g. INDEX 01
// 03:58:10 becomes 4:00:10 as 58 + 2 seconds carries into minute 4, and for track 2 of the first
// case the earlier INDEX 00 10:58:70 gives 11:00:70, not the INDEX 01 time.
TEST_F(CdImage, CueSheets)
{
    // Minimal single data track, appended to most cases after their FILE line.
    const std::string t1 = "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    const std::string bin = "FILE \"My Game.bin\" BINARY\n";
    // A quoted name of 253 characters is refused with the same quotes message as an unclosed
    // quote.
    const std::vector<CueCase> cases = {
        {"two tracks, the first INDEX counts", bin + "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n\r\n"
            "TRACK 02 AUDIO\nINDEX 00 10:58:70\nINDEX 01 10:59:00\n", 0, "My Game.bin", {{0, 2, 0}, {11, 0, 70}}},
        {"lead-in carries into the minute", bin + "TRACK 01 MODE2/2352\nINDEX 01 03:58:10\nTRACK 02 AUDIO\n"
            "INDEX 01 03:59:74\n", 0, "My Game.bin", {{4, 0, 10}, {4, 1, 74}}},
        {"unquoted name", "FILE game.bin BINARY\n" + t1, 0, "game.bin", {{0, 2, 0}}},
        {"a later FILE line wins", "FILE a.bin BINARY\nFILE \"game.bin\" BINARY\n" + t1, 0, "game.bin", {{0, 2, 0}}},
        {"REM and TITLE pass", "REM x\nTITLE \"t\"\n" + bin + "REM y\n" + t1, 0, "My Game.bin", {{0, 2, 0}}},
        {"WAVE", "FILE \"My Game.bin\" WAVE\n" + t1, -1, "Cue: Only binary image format supported!\n", {}},
        {"no type word", "FILE \"My Game.bin\"\n" + t1, -1, "Cue: Only binary image format supported!\n", {}},
        {"FLAGS before INDEX", bin + "TRACK 01 MODE2/2352\nFLAGS DCP\nINDEX 01 00:00:00\n", -1,
         "Cue: No index definition for track 1!\n", {}},
        {"TRACK at the end", bin + "TRACK 01 MODE2/2352\n", -1, "Cue: No index definition for track 1!\n", {}},
        {"INDEX without a time", bin + "TRACK 01 MODE2/2352\nINDEX 01\n", -1,
         "Cue: No index definition for track 1!\n", {}},
        {"one quote", "FILE \"game.bin BINARY\n" + t1, -1, "Cue: Something wrong with the cue file - quotes\n", {}},
        {"name of 253 characters", "FILE \"" + std::string(253, 'a') + "\" BINARY\n" + t1, -1,
         "Cue: Something wrong with the cue file - quotes\n", {}},
        {"no FILE line", t1, -1, "Cue: No image name specified!\n", {}},
        {"empty quoted name", "FILE \"\" BINARY\n" + t1, -1, "Cue: No image name specified!\n", {}},
        {"no TRACK line", bin + "INDEX 01 00:00:00\n", -1, "Cue: No track definitions!\n", {}},
        {"track 0", bin + "TRACK 00 MODE2/2352\nINDEX 01 00:00:00\n", -1, "Cue: Invalid track data!\n", {}},
        {"track beyond the count", bin + "TRACK 02 MODE2/2352\nINDEX 01 00:00:00\n", -1,
         "Cue: Invalid track data!\n", {}},
        {"track without a number", bin + "TRACK MODE2/2352\nINDEX 01 00:00:00\n", -1,
         "Cue: Invalid track data!\n", {}},
        {"MODE1", bin + "TRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", -1,
         "Cue: Only MODE2/2352 and AUDIO tracks supported!\n", {}},
        {"track without a type", bin + "TRACK 01\nINDEX 01 00:00:00\n", -1,
         "Cue: Only MODE2/2352 and AUDIO tracks supported!\n", {}},
        {"image missing", "FILE \"none.bin\" BINARY\n" + t1, -1, "Error loading ", {}},
    };
    // Both image names the cases use are written once up front; only none.bin is left missing.
    file("My Game.bin", image);
    file("game.bin", image);
    for (const CueCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        int r = open(file("x.cue", disc_bytes(c.text)), &out);
        EXPECT_EQ(r, c.result) << out;
        if (c.result != 0) {
            // Only a substring is checked, since the image-missing message goes on with a path
            // that varies with the directory.
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        if (c.result == 0) {
            // On success the message field holds the FILE name, and cd_image_path has been
            // replaced by the description's directory joined to it.
            EXPECT_EQ(std::string(cd_image_path), dir + "/" + c.message);
            // The track table has an entry 0 ahead of tracks 1..n, so the count is one more than
            // the number of tracks.
            ASSERT_EQ(cdr_track_count, c.tracks.size() + 1);
            for (size_t i = 0; i < c.tracks.size(); i++) EXPECT_EQ(track_start(static_cast<u8>(i + 1)), c.tracks[i]);
            u8 range[2];
            // The range reports the first track as 1 and the last as the number of tracks.
            cdr_get_track_range(range);
            EXPECT_EQ(range[0], 1);
            EXPECT_EQ(range[1], c.tracks.size());
            EXPECT_GT(cdr_image_handle, 0);
        } else {
            // A failed parse leaves no track table and no image handle behind.
            EXPECT_EQ(cdr_track_table, nullptr);
            EXPECT_EQ(cdr_image_handle, 0);
        }
        // Closed after every case so the next open starts from nothing.
        cdr_close();
    }
}

TEST_F(CdImage, DescriptionFiles)
{
    std::string out;
    // A missing description prints the loading error with its format's prefix, and cd_image_path
    // is emptied.
    EXPECT_EQ(open(dir + "/missing.cue", &out), -1);
    EXPECT_EQ(out, "Cue: Error loading " + dir + "/missing.cue\n");
    EXPECT_EQ(cd_image_path[0], 0);
    // The upper-case extension is still taken as a CCD description, as the Ccd prefix shows.
    EXPECT_EQ(open(dir + "/missing.CCD", &out), -1);
    EXPECT_EQ(out, "Ccd: Error loading " + dir + "/missing.CCD\n");

    /* Exactly CDR_DESC_MAX bytes is read; one more is refused. */
    file("game.bin", image);
    std::string body = "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    // The body is padded with spaces to exactly CDR_DESC_MAX bytes, and the spaces parse as
    // nothing; body must stay shorter than CDR_DESC_MAX or the size_t subtraction wraps.
    std::string text = body + std::string(CDR_DESC_MAX - body.size(), ' ');
    EXPECT_EQ(open(file("max.cue", disc_bytes(text)), &out), 0) << out;
    cdr_close();
    // One byte over the limit is refused before any parsing, with the same wording for either
    // format.
    EXPECT_EQ(open(file("big.cue", disc_bytes(text + " ")), &out), -1);
    EXPECT_EQ(out, "Cue: File too big!\n");
    EXPECT_EQ(open(file("big.ccd", disc_bytes(text + " ")), &out), -1);
    EXPECT_EQ(out, "Ccd: File too big!\n");

    /* A line longer than 256 characters goes on as a line of its own: here a second TRACK line. */
    std::string longline = "REM " + std::string(252, 'x') + "TRACK 02 AUDIO\nINDEX 01 01:00:00\n";
    // REM, a space and 252 x's fill 256 characters, so the reader splits there and the rest, TRACK
    // 02 AUDIO, is parsed as a line of its own.
    EXPECT_EQ(open(file("long.cue", disc_bytes(body + longline)), &out), 0) << out;
    EXPECT_EQ(cdr_track_count, 3u);
    // INDEX 01 01:00:00 plus the two-second lead-in gives 1:02:00.
    EXPECT_EQ(track_start(2), (Msf{1, 2, 0}));
}

TEST_F(CdImage, CueImagePathJoin)
{
    /* The FILE name is joined to the description's directory, even when it names a device of its own. */
    file("x.bin", image);
    // The description is opened through a host: path, so the joined image path keeps that prefix.
    std::string out, cue = "host:" + dir + "/x.cue";
    const std::string track = "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    file("x.cue", disc_bytes("FILE \"x.bin\" BINARY\n" + track));
    EXPECT_EQ(open(cue, &out), 0) << out;
    EXPECT_EQ(std::string(cd_image_path), "host:" + dir + "/x.bin");
    cdr_close();
    file("x.cue", disc_bytes("FILE \"mass:/y.bin\" BINARY\n" + track));
    // A FILE name carrying its own device is still appended after the directory, giving
    // host:<dir>/mass:/y.bin, which does not exist.
    EXPECT_EQ(open(cue, &out), -1);
    EXPECT_NE(out.find("Error loading host:" + dir + "/mass:/y.bin\n"), std::string::npos) << out;

    /* An over-long joined path is cut to the field instead of running past it. */
    file("j.cue", disc_bytes("FILE \"" + std::string(230, 'n') + ".bin\" BINARY\n" + track));
    // Here the directory, a slash and 234 characters of name exceed the field; open fails, but
    // cd_image_path holds the first 255 characters, still starting with the directory.
    EXPECT_EQ(open(dir + "/j.cue", &out), -1);
    EXPECT_EQ(strlen(cd_image_path), 255u);
    EXPECT_EQ(std::string(cd_image_path).substr(0, dir.size() + 1), dir + "/");
}

/* ---- CCD descriptions ----------------------------------------------------------------------------------- */

TEST_F(CdImage, CcdDescriptions)
{
    struct Case {
        const char *what;
        const char *name;
        std::string text;
        int result;
        const char *message;
        std::vector<Msf> tracks;
    };
    // CCD sector numbers count from 0 at 00:02:00: INDEX 1=1150 is 1300 frames, i.e. 17 seconds
    // and 25 frames; an INDEX 1 under [Other] still sets track 2, INDEX 0 has no effect, and an
    // INDEX 1 with no number leaves the entry at 0:0:0 without the lead-in.
    const std::vector<Case> cases = {
        {"one track", "x.ccd", "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=2\nINDEX 1=0\n", 0, "", {{0, 2, 0}}},
        {"upper-case extension", "x.CCD", "[TRACK 1]\nMODE=2\nINDEX 1=0\n", 0, "", {{0, 2, 0}}},
        {"two tracks, only index 1", "x.ccd", "[TRACK 1]\nMODE=2\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 0=1000\n"
            "[Other]\nINDEX 1=1150\n", 0, "", {{0, 2, 0}, {0, 17, 25}}},
        {"no track", "x.ccd", "[CloneCD]\nVersion=3\n", -1, "Ccd: No track definitions!\n", {}},
        {"track 0", "x.ccd", "[TRACK 0]\nMODE=2\n", -1, "Ccd: Invalid track data!\n", {}},
        {"track beyond the count", "x.ccd", "[TRACK 3]\nMODE=2\n", -1, "Ccd: Invalid track data!\n", {}},
        {"track without a number", "x.ccd", "[TRACK x]\nMODE=2\n", -1, "Ccd: Invalid track data!\n", {}},
        {"mode 1", "x.ccd", "[TRACK 1]\nMODE=1\nINDEX 1=0\n", -1,
         "Ccd: Only MODE2/2352 and AUDIO tracks supported!\n", {}},
        {"mode without a number", "x.ccd", "[TRACK 1]\nMODE=\nINDEX 1=0\n", -1,
         "Ccd: Only MODE2/2352 and AUDIO tracks supported!\n", {}},
        {"index without a sector", "x.ccd", "[TRACK 1]\nMODE=2\nINDEX 1=\n", 0, "", {{0, 0, 0}}},
    };
    // Every case opens dir/x.img: the image name is the description's name with its extension
    // replaced, whether that was .ccd or .CCD.
    file("x.img", image);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(open(file(c.name, disc_bytes(c.text)), &out), c.result);
        // On success message is empty, which find matches at position 0 in any output.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        if (c.result == 0) {
            EXPECT_EQ(std::string(cd_image_path), dir + "/x.img");
            ASSERT_EQ(cdr_track_count, c.tracks.size() + 1);
            for (size_t i = 0; i < c.tracks.size(); i++) EXPECT_EQ(track_start(static_cast<u8>(i + 1)), c.tracks[i]);
        } else {
            // Failed descriptions leave no track table.
            EXPECT_EQ(cdr_track_table, nullptr);
        }
        cdr_close();
    }
}

/* ---- Plain images, size, open and close ----------------------------------------------------------------- */

TEST_F(CdImage, PlainImageAndDiscSize)
{
    DiscSpec spec;
    // disc_build writes this into the primary volume descriptor; open reads it back as the disc
    // size.
    spec.volume_sectors = 200000;
    std::string out;
    EXPECT_EQ(open(file("x.Cue", disc_build(spec)), &out), 0); /* not ".cue": a plain image */
    // The size is 200000 plus the 150 lead-in frames; 200150 sectors of 2,352 bytes are about
    // 448.9 MiB, printed as 448, and 200150 frames are 2668 seconds and 50 frames, i.e. 44:28:50
    // for entry 0.
    EXPECT_EQ(out, "CD size is 200150 sectors, 448MB\nTrack 0 - M: 44, S: 28, F: 50\nTrack 1 - M: 0, S: 2, F: 0\n");
    EXPECT_EQ(std::string(cd_image_path), dir + "/x.Cue");
    EXPECT_EQ(track_start(0), (Msf{44, 28, 50}));
    EXPECT_EQ(track_start(1), (Msf{0, 2, 0}));
    // A track beyond the count answers zeros and still returns 0.
    EXPECT_EQ(track_start(2), (Msf{0, 0, 0}));

    /* An image too short to hold the size field: entry 0 stays, nothing about the size is printed. */
    cdr_close();
    // The one track of a plain image still starts at 0:2:0 even when the size cannot be read.
    EXPECT_EQ(open(file("short.bin", std::vector<u8>(CDR_PVD_SIZE_OFFSET + 2, 0xAB)), &out), 0);
    EXPECT_EQ(out, "Track 0 - M: 0, S: 0, F: 0\nTrack 1 - M: 0, S: 2, F: 0\n");
}

TEST_F(CdImage, OpenAndCloseCycle)
{
    std::string out;
    /* No path: no disc, and no track table to answer from. */
    cd_image_path[0] = 0;
    // With an empty path cdr_open succeeds without opening anything.
    EXPECT_EQ(cdr_open(), 0);
    EXPECT_EQ(cdr_image_handle, 0);
    EXPECT_EQ(track_start(0), (Msf{0, 0, 0}));
    EXPECT_EQ(track_start(1), (Msf{0, 0, 0}));
    u8 msf[3] = {0x00, 0x02, 0x00};
    // Reading 00:02:00 (BCD) without an image fails with -1.
    EXPECT_EQ(cdr_read_sector(msf, 1), -1);

    file("game.bin", image);
    std::string cue = file("g.cue", disc_bytes("FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                               "TRACK 02 AUDIO\nINDEX 01 00:10:00\n"));
    EXPECT_EQ(open(cue, &out), 0);
    EXPECT_EQ(cdr_track_count, 3u);
    s32 h = cdr_image_handle;
    EXPECT_GT(h, 0);
    EXPECT_EQ(cdr_open(), 0); /* a second open changes nothing */
    EXPECT_EQ(cdr_image_handle, h);
    EXPECT_EQ(cdr_track_count, 3u);

    EXPECT_EQ(cdr_close(), 0);
    EXPECT_EQ(cdr_image_handle, 0);
    // Closing resets the count to 2, entry 0 and one track, rather than to 0.
    EXPECT_EQ(cdr_track_count, 2u);
    EXPECT_EQ(cdr_track_table, nullptr);
    // The service saw exactly one close for the whole open, reopen and close sequence.
    EXPECT_EQ(disc_reader_calls[DISC_READER_CLOSE], 1u);

    /* Reopened: the image the FILE line named, as a plain image with one track. */
    EXPECT_EQ(std::string(cd_image_path), dir + "/game.bin");
    testing::internal::CaptureStdout();
    EXPECT_EQ(cdr_open(), 0);
    // Output is discarded; only the track count matters.
    testing::internal::GetCapturedStdout();
    // Opened as a plain image the disc has one track again.
    EXPECT_EQ(cdr_track_count, 2u);
}

// A server callback that answers an open with handle 0 in the first four reply bytes and writes
// nothing for any other call.
void answer_zero(int fno, const void *, int, void *recv, int rsize)
{
    if (fno == CDR_RPC_OPEN && recv && rsize >= 4) memset(recv, 0, 4);
}

TEST_F(CdImage, OpenAnsweredWithHandleZeroFails)
{
    // With the open answered by handle 0, cdr_open treats the image as not loaded: it prints the
    // loading error and keeps no handle or table.
    sif_register_server(CDR_RPC_SERVER, answer_zero);
    std::string out;
    EXPECT_EQ(open(file("game.bin", image), &out), -1);
    EXPECT_NE(out.find("Error loading " + dir + "/game.bin\n"), std::string::npos);
    EXPECT_EQ(cdr_image_handle, 0);
    EXPECT_EQ(cdr_track_table, nullptr);
}

TEST_F(CdImage, SubChannelFiles)
{
    // With the option on, open also looks for a .sub file beside the image.
    use_sub_file = 1;
    std::string out;
    // An image without a matching .sub still opens; the sub-channel state stays empty.
    EXPECT_EQ(open(file("nosub.bin", image), &out), 0);
    EXPECT_NE(out.find("Problem opening sub file... Subchannels will be disabled\n"), std::string::npos);
    EXPECT_EQ(cdr_sub_file, 0);
    EXPECT_EQ(cdr_sub_path[0], 0);
    cdr_close();

    // A name without a dot cannot be turned into a sub-file name, which is reported with a
    // different message.
    EXPECT_EQ(open(file("noext", image), &out), 0);
    EXPECT_NE(out.find("Problem finding sub file... Subchannels will be disabled\n"), std::string::npos);
    cdr_close();

    /* The three characters after the last '.' become "sub", even for a shorter extension. */
    file("g.b", image);
    // Forty 96-byte blocks, one per sector.
    file("g.sub", std::vector<u8>(96 * 40, 0));
    EXPECT_EQ(open(dir + "/g.b", &out), 0);
    EXPECT_GT(cdr_sub_file, 0);
    EXPECT_EQ(std::string(cdr_sub_path), dir + "/g.sub");
}

/* ---- Sector cache --------------------------------------------------------------------------------------- */

TEST_F(CdImage, ReadCacheSequence)
{
    // Forty sectors of file data make the image long enough for several cache windows.
    DiscSpec spec;
    spec.files.push_back({"BIG.DAT;1", std::vector<u8>(40 * 2048, 0x5A)});
    image = disc_build(spec);
    // Image length in raw sectors, used below to address the last one.
    u32 sectors = static_cast<u32>(image.size() / CDR_RAW_SECTOR);
    std::string out;
    EXPECT_EQ(open(file("big.bin", image), &out), 0);

    struct Step {
        u8 m, s, f;
        int flag;
        u32 calls;   /* read calls to the service so far */
        u32 window;  /* first sector of the cached window */
    };
    // The window holds 12 sectors starting at the sector that missed: lba 0 loads 0..11 so 11
    // hits, 12 loads 12..23, 6 lies before it and loads 6..17, 5 loads 5..16, 16 hits and 17 loads
    // again; each load costs one read and one wait call.
    const Step steps[] = {
        {0x00, 0x02, 0x00, 1, 1, 0},  {0x00, 0x02, 0x11, 0, 1, 0},  {0x00, 0x02, 0x12, 0, 2, 12},
        {0x00, 0x02, 0x06, 1, 3, 6},  {0x00, 0x02, 0x05, 1, 4, 5},  {0x00, 0x02, 0x16, 0, 4, 5},
        {0x00, 0x02, 0x17, 0, 5, 17},
    };
    for (const Step &st : steps) {
        u8 msf[3] = {st.m, st.s, st.f};
        // Converts the BCD address back to a sector number; valid only for minute 0, subtracting
        // the two-second lead-in.
        u32 lba = (st.s - 2) * 75 + (st.f >> 4) * 10 + (st.f & 15);
        SCOPED_TRACE(lba);
        EXPECT_EQ(cdr_read_sector(msf, st.flag), 0);
        EXPECT_EQ(disc_reader_calls[DISC_READER_READ], st.calls);
        EXPECT_EQ(disc_reader_calls[DISC_READER_WAIT], st.calls);
        EXPECT_EQ(cdr_cache_lba, st.window);
        EXPECT_EQ(cdr_cache_offset, st.window * CDR_RAW_SECTOR);
        // The data pointer points into the cache at the sector's slot, 12 bytes in, and its 2340
        // bytes match the image sector.
        EXPECT_EQ(cdr_get_sector_data(), cd_sector_cache + (lba - st.window) * CDR_RAW_SECTOR + 12);
        EXPECT_EQ(memcmp(cdr_get_sector_data(), disc_sector(image, lba), 2340), 0);
    }

    /* Before the image's start and past its end the service hands zeros. */
    u8 early[3] = {0x00, 0x01, 0x74};
    // 00:01:74 is one sector before the image start, so the window begins at -1: slot 0 is zeros
    // and slot 1 holds sector 0.
    EXPECT_EQ(cdr_read_sector(early, 1), 0);
    EXPECT_EQ(memcmp(cd_sector_cache + CDR_RAW_SECTOR + 12, disc_sector(image, 0), 2340), 0);
    std::vector<u8> zero(CDR_RAW_SECTOR, 0);
    EXPECT_EQ(memcmp(cd_sector_cache, zero.data(), CDR_RAW_SECTOR), 0);
    // The last sector's address with lead-in, turned into BCD seconds and frames; the minute is
    // used as is, which holds while it is below 10.
    u32 last = sectors - 1 + 150;
    u8 end[3] = {static_cast<u8>(last / 4500), static_cast<u8>(((last / 75) % 60) / 10 * 16 + (last / 75) % 60 % 10),
                 static_cast<u8>((last % 75) / 10 * 16 + last % 75 % 10)};
    // A window starting at the last sector has nothing after it, so its next slot comes back as
    // zeros.
    EXPECT_EQ(cdr_read_sector(end, 1), 0);
    EXPECT_EQ(memcmp(cdr_get_sector_data(), disc_sector(image, sectors - 1), 2340), 0);
    EXPECT_EQ(memcmp(cd_sector_cache + CDR_RAW_SECTOR, zero.data(), CDR_RAW_SECTOR), 0);
}

TEST_F(CdImage, SubChannelBlocks)
{
    use_sub_file = 1;
    std::vector<u8> sub(96 * 60);
    // Byte i of the file belongs to block i/96, so both ends of a returned block name the block
    // and show it is whole.
    for (size_t i = 0; i < sub.size(); i++) sub[i] = static_cast<u8>(i / 96); /* every block holds its sector */
    file("s.bin", image);
    file("s.sub", sub);
    std::string out;
    ASSERT_EQ(open(dir + "/s.bin", &out), 0);

    // Flag 1 asks for the block of the sector read and flag 0 for the block before it; in these
    // steps a block comes back only when it lies in the current window.
    struct Step { u8 f; int flag; int block; }; /* block -1: none */
    const Step steps[] = {
        {0x05, 1, 5},   /* a miss with flag 1: the block of the sector read */
        {0x06, 0, 5},   /* flag 0 in the window: the block before */
        {0x05, 0, -1},  /* flag 0 at the window's first sector: the block before lies outside */
        {0x20, 0, -1},  /* flag 0 that misses: the new window starts after the block wanted */
        {0x21, 0, 20},
    };
    for (const Step &st : steps) {
        u8 msf[3] = {0x00, 0x02, st.f};
        SCOPED_TRACE(st.f);
        ASSERT_EQ(cdr_read_sector(msf, st.flag), 0);
        u8 *b = cdr_get_subchannel();
        if (st.block < 0) {
            EXPECT_EQ(b, nullptr);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b[0], st.block);
            EXPECT_EQ(b[95], st.block);
        }
    }
    use_sub_file = 0; /* the option off: no blocks */
    u8 msf[3] = {0x00, 0x02, 0x21};
    // The read's result is not checked; only the sub-channel answer matters.
    cdr_read_sector(msf, 1);
    EXPECT_EQ(cdr_get_subchannel(), nullptr);
}

/* ---- The layer's RPC and the service -------------------------------------------------------------------- */

TEST(DiscReaderService, BindOpenClose)
{
    sif_rpc_reset();
    disc_reader_reset();
    SifRpcClient c{};
    // Binding with nothing registered still returns 0 but leaves the client without a server, and
    // a call through it fails with -1.
    EXPECT_EQ(SifBindRpc(&c, DISC_READER_SERVER, 0), 0); /* nothing registered: answered, no server */
    EXPECT_EQ(c.server, nullptr);
    EXPECT_EQ(SifCallRpc(&c, DISC_READER_OPEN, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), -1);
    // Only the reader module's path registers the server; the backslashes are part of the accepted
    // path.
    EXPECT_EQ(SifLoadModule("host:somewhere/else.irx", 0, nullptr), -1);
    EXPECT_GT(SifLoadModule("host:plugins\\cdr\\iop\\CDRIOP.IRX", 0, nullptr), 0);
    EXPECT_EQ(SifBindRpc(&c, DISC_READER_SERVER, 0), 0);
    ASSERT_NE(c.server, nullptr);

    std::string dir = disc_tmp_dir();
    disc_write_file(dir + "/a.bin", std::vector<u8>(10, 1));
    char path[256] = {};
    snprintf(path, sizeof path, "%s/a.bin", dir.c_str());
    s32 h1 = -9, h2 = -9, missing = 0, closed = 9, again = 9;
    // Each open, even of the same file, gets a new handle, counted from 1.
    SifCallRpc(&c, DISC_READER_OPEN, 0, path, 256, &h1, 4, nullptr, nullptr);
    SifCallRpc(&c, DISC_READER_OPEN, 0, path, 256, &h2, 4, nullptr, nullptr);
    EXPECT_EQ(h1, 1); /* handles from 1 */
    EXPECT_EQ(h2, 2);
    char none[256] = "host:/no/such/file.bin";
    SifCallRpc(&c, DISC_READER_OPEN, 0, none, 256, &missing, 4, nullptr, nullptr);
    EXPECT_LT(missing, 0);
    char unterminated[256];
    memset(unterminated, 'a', sizeof unterminated);
    // A 256-byte path with no terminator is refused like a missing file.
    SifCallRpc(&c, DISC_READER_OPEN, 0, unterminated, 256, &missing, 4, nullptr, nullptr);
    EXPECT_LT(missing, 0);
    SifCallRpc(&c, DISC_READER_CLOSE, 0, &h1, 4, &closed, 4, nullptr, nullptr);
    // Closing the same handle a second time fails with -1.
    SifCallRpc(&c, DISC_READER_CLOSE, 0, &h1, 4, &again, 4, nullptr, nullptr);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(again, -1);
    // The service is reset afterwards so its open handles do not carry into later tests.
    disc_reader_reset();
    disc_tmp_clean(dir);
}

} // namespace
