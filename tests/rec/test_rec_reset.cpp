/* The CPU's reset (with and without a BIOS image), the unrecoverable-pc path, and the console-call hook's
 * printing at run time. */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "tests/rec/rec_fixture.h"

namespace {

using namespace g;

// Address where every run is made to stop: it is the return address in r31 and the target of the
// final jumps, and no code is placed there.
constexpr u32 STOP = 0x80100000u;

// Adds a scratch BIOS image on disk to the recompiler fixture and undoes its configuration after
// each test.
class RecResetTest : public RecTest {
protected:
    std::string bios_file;
    void TearDown() override
    {
        // Only tests that called use_bios created a file; the path is cleared as well so a later
        // reset cannot load an image this test wrote.
        if (!bios_file.empty()) unlink(bios_file.c_str());
        PsxConfig.bios_path[0] = 0;
    }
    /* Writes a 512 KB BIOS image starting with code and makes it the one cpu_reset loads. */
    void use_bios(const std::vector<u32> &code)
    {
        // The whole image is zero-filled first, so every word after the given code is zero, which
        // is a MIPS nop.
        std::vector<u32> image(MEM_BIOS_SIZE / 4, 0);
        std::copy(code.begin(), code.end(), image.begin());
        // mkstemp replaces the trailing XXXXXX in place, which is why the template is a writable
        // array and not a literal.
        char path[] = "/tmp/rec_biosXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // The image goes out in a single write of MEM_BIOS_SIZE bytes; a short write fails the
        // test before the config points at a partial file.
        ASSERT_EQ(write(fd, image.data(), MEM_BIOS_SIZE), static_cast<ssize_t>(MEM_BIOS_SIZE));
        close(fd);
        bios_file = path;
        snprintf(PsxConfig.bios_path, sizeof PsxConfig.bios_path, "%s", path);
        // The test without a BIOS sets the name to HLE and expects no_bios to become 1; here an
        // ordinary file name goes with a real path.
        snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "%s", "scph.bin");
    }
};

// A block is compiled and registers are dirtied before the reset, so each check below shows reset
// clearing something that was non-zero.
TEST_F(RecResetTest, WithoutABiosNothingRuns)
{
    snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "%s", "HLE");
    put(0x80010000u, {j(STOP), nop});
    compile(0x80010000u);
    // Sentinel values that reset must bring back to zero.
    cpu_regs->cycle_count = 0x12345678;
    *last_event_check_cycle = 0x12345678;
    cpu_regs->gpr[5] = 9;
    cpu_reset();
    EXPECT_EQ(PsxConfig.no_bios, 1u);
    // With no BIOS nothing executes, so pc stays at the reset vector.
    EXPECT_EQ(cpu_regs->pc, 0xBFC00000u);
    EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], 0x10900000u);
    EXPECT_EQ(cpu_regs->cp0[CP0_PRID], 2u);
    EXPECT_EQ(cpu_regs->gpr[5], 0u);
    EXPECT_EQ(cpu_regs->cycle_count, 0u);
    EXPECT_EQ(*last_event_check_cycle, 0u); /* the throttle starts again from the new count */
    // The compiled block's lookup slot is empty again, so stale code cannot run after a reset.
    EXPECT_EQ(*rec_slot(0x80010000u), 0u);
}

TEST_F(RecResetTest, WithABiosItRunsToTheShell)
{
    // The image sets r2 to 7, builds 0x80030000 in r8 with lui and jumps there; the test expects
    // reset to come back with pc at that address.
    use_bios({addiu(2, 0, 7), lui(8, 0x8003), jr(8), nop});
    cpu_reset();
    EXPECT_EQ(PsxConfig.no_bios, 0u);
    EXPECT_EQ(cpu_regs->pc, 0x80030000u);
    EXPECT_EQ(cpu_regs->gpr[2], 7u);
}

// Close hook that returns 0, installed for every plugin so the exit path's closes all succeed.
int close_ok(void) { return 0; }

TEST_F(RecResetTest, AnUnrecoverablePcStopsWithoutResettingForEver)
{
    /* The BIOS itself jumps where nothing is mapped: the reset of the unrecoverable path comes back to it
     * once, then the program stops. */
    use_bios({lui(8, 0x0080), jr(8), nop});
    // The chained assignment gives all five plugin tables the same close hook.
    cdr_ops.close = gpu_ops.close = spu_ops.close = pad1_ops.close = pad2_ops.close = close_ok;
    // EXPECT_EXIT runs the reset in a child process, requires exit code 71, and the empty pattern
    // accepts any stderr.
    EXPECT_EXIT(cpu_reset(), testing::ExitedWithCode(71), "");
}

// The guest calls a BIOS table the usual way, with the table address in r10 and the function
// number in r9, and the hook must print and return to ra.
TEST_F(RecResetTest, ConsoleCallHookPrintsAndReturnsToRa)
{
    const struct {
        const char *name;
        u32 table, fn;
        u32 a0;
        std::string text;  /* placed at a0 */
        std::string expect;
    } cases[] = {
        {"B 3Fh prints a string", 0xB0, 0x3F, 0x80040000u, "hello, world\n", "hello, world\n"},
        {"A 3Eh prints a string", 0xA0, 0x3E, 0x00040000u, "abc", "abc"},
        {"B 3Dh prints a character", 0xB0, 0x3D, 'Q', "", "Q"},
        {"a string is cut at 1 KB", 0xB0, 0x3E, 0x80040000u, std::string(2000, 'x'), std::string(1024, 'x')},
        {"a string stops at an unmapped page", 0xB0, 0x3E, 0x807FFFF8u, "12345678", "12345678"},
        {"B 38h prints nothing", 0xB0, 0x38, 0x80040000u, "nothing", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp again for each case, so registers, memory and compiled code from the previous case
        // do not leak in.
        SetUp();
        const u32 b = 0x80010000u;
        // r10 = table (0xA0 or 0xB0), jr r10, and the delay slot loads r9 = fn, so the function
        // number is set only once the jump is committed.
        put(b, {addiu(10, 0, c.table), jr(10), addiu(9, 0, c.fn), nop});
        std::string text = c.text;
        if (!text.empty()) {
            // 0x807FFFF8 maps to RAM offset 0x1FFFF8, the last eight bytes of the 2 MB; with no
            // terminator the hook reaches the end of the page, and only the eight characters are
            // expected.
            if (c.a0 == 0x807FFFF8u) memcpy(guest_ram + 0x1FFFF8, text.data(), text.size()); /* no NUL follows */
            else memcpy(guest_ram + (c.a0 & 0x1FFFFF), text.c_str(), text.size() + 1);
        }
        // a0 is the string's address, or for 3Dh the character itself.
        cpu_regs->gpr[4] = c.a0;
        cpu_regs->gpr[31] = STOP;
        // Sentinel that shows whether the delay slot's write to r9 was seen.
        cpu_regs->gpr[9] = 0x1111;
        // Captures this process's stdout, where the hook prints.
        testing::internal::CaptureStdout();
        const bool stopped = run_until(b, STOP, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(out, c.expect);
        // For the printing calls r9 holds fn and three instructions are counted; for 38h the
        // expectations are r9 unchanged and two instructions.
        EXPECT_EQ(cpu_regs->gpr[9], c.fn == 0x38 ? 0x1111u : c.fn);
        EXPECT_EQ(cpu_regs->cycle_count, c.fn == 0x38 ? 2u : 3u);
    }
}

} // namespace
