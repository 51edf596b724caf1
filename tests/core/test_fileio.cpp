/* Device paths onto the host's file system. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sif/fileio.h"

namespace {

TEST(DevicePaths, Mapping)
{
    struct Case { const char *path; int result; const char *host; };
    // host: and host0: are stripped, backslashes become '/', and a bare host: maps to the current
    // directory. Any other device fails with -1, and a path without a device passes through
    // unchanged.
    const Case cases[] = {
        {"host:a/b.bin", 0, "a/b.bin"},   {"host:/x/y", 0, "/x/y"},     {"host0:c", 0, "c"},
        {"plain/file", 0, "plain/file"},  {"host:dir\\sub\\f", 0, "dir/sub/f"}, {"host:", 0, "."},
        {"mc0:/SAVE/x", -1, ""},          {"mass:x", -1, ""},           {"cdrom0:\\SLUS.EXE", -1, ""},
        {"a/b:c", 0, "a/b:c"},            /* a colon after a separator is no device */
    };
    for (const Case &c : cases) {
        char out[64] = "";
        EXPECT_EQ(sdk_host_path(c.path, out, sizeof out), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_STREQ(out, c.host) << c.path;
        }
    }
    char tiny[4];
    // host:toolong maps to seven characters plus the terminator, which do not fit in four bytes,
    // so the call fails.
    EXPECT_EQ(sdk_host_path("host:toolong", tiny, sizeof tiny), -1);
}

TEST(DevicePaths, OpenReadWriteThroughBothInterfaces)
{
    std::string name = testing::TempDir() + "dunmor_fileio_test.bin";
    std::string dev = "host:" + name;
    int fd = fioOpen(dev.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    // A descriptor must be strictly positive to pass.
    ASSERT_GT(fd, 0);
    EXPECT_EQ(fioWrite(fd, "abcdef", 6), 6);
    EXPECT_EQ(fioClose(fd), 0);

    fd = fioOpen(dev.c_str(), FIO_O_RDONLY);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(fioLseek(fd, 0, FIO_SEEK_END), 6);
    EXPECT_EQ(fioLseek(fd, 2, FIO_SEEK_SET), 2);
    char buf[8] = {};
    // After the seek to offset 2 of the six bytes, a read of eight returns only the four that are
    // left.
    EXPECT_EQ(fioRead(fd, buf, 8), 4);
    EXPECT_STREQ(buf, "cdef");
    fioClose(fd);

    FILE *f = sdk_fopen(dev.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'a');
    fclose(f);
    // Devices other than host fail through both the stdio and the fio interface.
    EXPECT_EQ(sdk_fopen("mc0:/anything", "rb"), nullptr);
    EXPECT_LT(fioOpen("mc0:/anything", FIO_O_RDONLY), 0);
    EXPECT_LT(fioOpen((dev + ".missing").c_str(), FIO_O_RDONLY), 0);
    remove(name.c_str());
}

} // namespace
