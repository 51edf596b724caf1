/* The GTE guest program run through the recompiler: every operation, register move and transfer compiled
 * into blocks, its console output compared line by line with the same rounds computed by the C++ routines. */
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "cpu/gte/gte.h"
#include "tests/gte/gte_guest_cmds.h"
#include "tests/rec/rec_fixture.h"
#include "tests/support/read_file.h"

namespace {

#define GTE_AS_WORD(w) w##u,
const u32 commands[] = {GTE_GUEST_COMMANDS(GTE_AS_WORD)};

std::string regs_line(u32 command, u32 round, char kind, const u32 *v)
{
    std::string s = std::to_string(command) + "." + std::to_string(round) + " " + kind;
    char b[16];
    for (int n = 0; n < 32; n++) {
        snprintf(b, sizeof b, " %08x", v[n]);
        s += b;
    }
    return s + "\n";
}

/* The program's rounds through the C++ routines: CTC2 and MTC2/LWC2 writes, the command through its table
 * entry (branch words and unassigned codes run nothing), MFC2 and SWC2 reads. */
std::string expected_output()
{
    CpuRegs regs{};
    CpuRegs *const saved = cpu_regs;
    cpu_regs = &regs;
    std::string out;
    unsigned seed = GTE_GUEST_SEED;
    for (u32 c = 0; c < sizeof commands / sizeof commands[0]; c++) {
        for (u32 r = 0; r < GTE_GUEST_ROUNDS; r++) {
            u32 in_ctrl[32], in_data[32], got[32];
            for (u32 &v : in_ctrl) v = gte_guest_value(&seed);
            for (u32 &v : in_data) v = gte_guest_value(&seed);
            for (u32 n = 0; n < 32; n++) regs.cp2_ctrl[n] = in_ctrl[n];
            for (u32 n = 0; n < 32; n++) gte_write_data_reg(in_data[n], n);
            if (const GteOpEntry *e = gte_command_entry(commands[c])) {
                regs.insn = commands[c];
                e->run();
            }
            for (u32 n = 0; n < 32; n++) got[n] = gte_read_data_reg(n);
            out += regs_line(c, r, 'd', got);
            out += regs_line(c, r, 'c', regs.cp2_ctrl);
            if (r & 1) {
                for (u32 n = 0; n < 32; n++) got[n] = gte_read_data_reg(n);
                regs.cp2_data[GTE_ORGB] = got[GTE_ORGB];
                out += regs_line(c, r, 's', got);
            }
        }
    }
    cpu_regs = saved;
    return out + "gte_guest done\n";
}

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

class GteGuestTest : public RecTest {};

TEST_F(GteGuestTest, EveryOperationThroughTheRecompilerMatchesTheCppRoutines)
{
    const std::vector<u8> image = read_file(GUEST_GTE_BIN);
    ASSERT_FALSE(image.empty()) << GUEST_GTE_BIN;
    const u32 load = GUEST_GTE_LOAD, stop = 0x80100000u;
    memcpy(guest_ram + (load & 0x1FFFFF), image.data(), image.size());

    testing::internal::CaptureStdout();
    const bool stopped = run_until(load, stop, 2000000);
    const std::string got = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stopped);

    const std::vector<std::string> want = lines(expected_output()), have = lines(got);
    ASSERT_EQ(have.size(), want.size());
    int shown = 0;
    for (size_t i = 0; i < want.size() && shown < 5; i++) {
        if (have[i] != want[i]) {
            ADD_FAILURE() << "line " << i << "\n got  " << have[i] << "\n want " << want[i];
            shown++;
        }
    }
    /* The rounds did compute: RTPS's first round leaves a non-zero FLAG or MAC0 in the printed file. */
    EXPECT_NE(want[0], want[1]);
}

} // namespace
