/* The ee-run tool: loading, running to BREAK or a limit, the register listing and the fault exit. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cpu/r5900.h"
#include "platform/ee/ee.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

/* Writes words as a raw image and runs ee-run on it with extra arguments. */
ToolRun run_tool(const std::vector<u32> &words, const std::string &args)
{
    char path[] = "/tmp/ee-run-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, words.data(), words.size() * 4), static_cast<ssize_t>(words.size() * 4));
    close(fd);
    std::string cmd = std::string(EE_RUN_PATH) + " " + path + " " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ToolRun r{-1, ""};
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) r.out += buf;
    if (p) {
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    unlink(path);
    return r;
}

u32 I(u32 op, u32 rt, u32 rs, u32 imm) { return r5900_enc_i(op, rs, rt, imm); }

TEST(EeRunTool, PrintsRegistersHiLoAndTheCount)
{
    ToolRun r = run_tool({I(R5900_ADDIU, 3, 0, 0xFFFF), I(R5900_ORI, 4, 0, 0x1234),
                          r5900_enc_r(R5900_MULT, 0, 3, 4), R5900_BREAK},
                         "");
    EXPECT_EQ(r.status, 0);
    std::string want = "r0 0x0000000000000000\nr1 0x0000000000000000\nr2 0x0000000000000000\n"
                       "r3 0xffffffffffffffff\nr4 0x0000000000001234\n";
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    EXPECT_NE(r.out.find("\nr31 0x"), std::string::npos);
    EXPECT_NE(r.out.find("\nhi 0xffffffffffffffff\nlo 0xffffffffffffedcc\ninsns 3\n"), std::string::npos) << r.out;
}

TEST(EeRunTool, LoadAddressEntryAndLimit)
{
    /* Loaded elsewhere, entered at the second word, stopped after two instructions of an endless loop. */
    ToolRun r = run_tool({I(R5900_ADDIU, 5, 0, 9), I(R5900_ADDIU, 6, 6, 1), r5900_enc_i(R5900_BEQ, 0, 0, 0xFFFE),
                          R5900_NOP},
                         "--load 0x0c200000 --entry 0x0c200004 --max 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("r5 0x0000000000000000\nr6 0x0000000000000001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("insns 3\n"), std::string::npos) << r.out; /* the delay slot ends the run */
}

TEST(EeRunTool, FaultsAndBadArgumentsExitWithStatus2)
{
    ToolRun r = run_tool({I(R5900_LW, 2, 0, 0x0010), R5900_BREAK}, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("exception 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("EPC 0x0c100000 BadVAddr 0x00000010"), std::string::npos) << r.out;
    EXPECT_EQ(run_tool({R5900_BREAK}, "--load 0x1000").status, 2);
    EXPECT_EQ(run_tool({R5900_BREAK}, "--max").status, 2);
    EXPECT_EQ(run_tool({R5900_BREAK}, "--bogus 1").status, 2);
}

} // namespace
