/* A guest program built by the cross compiler, loaded from its raw image, run through the recompiler and
 * compared with the reference interpreter; its PS-X EXE file describes the same image. */
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "tests/rec/rec_fixture.h"
#include "tests/support/r3000_ref.h"
#include "tests/support/read_file.h"

namespace {

// Copies four bytes at off into a host-order word; off + 4 must not pass the end of d.
u32 word_at(const std::vector<u8> &d, size_t off)
{
    u32 v = 0;
    memcpy(&v, &d[off], 4);
    return v;
}

class RecGuestTest : public RecTest {};

TEST_F(RecGuestTest, ArithmeticProgramMatchesTheReference)
{
    const std::vector<u8> image = read_file(GUEST_ARITH_BIN);
    const std::vector<u8> exe = read_file(GUEST_ARITH_EXE);
    ASSERT_FALSE(image.empty());
    // The EXE must hold its 0x800-byte header followed by the whole raw image.
    ASSERT_GE(exe.size(), 0x800 + image.size());
    EXPECT_EQ(memcmp(exe.data(), "PS-X EXE", 8), 0);
    // Both header words at 0x10 and 0x18 must equal the load address the image was built for.
    EXPECT_EQ(word_at(exe, 0x10), u32{GUEST_ARITH_LOAD});
    EXPECT_EQ(word_at(exe, 0x18), u32{GUEST_ARITH_LOAD});
    EXPECT_EQ(word_at(exe, 0x1C) % 0x800, 0u);
    EXPECT_EQ(memcmp(&exe[0x800], image.data(), image.size()), 0);

    const u32 load = GUEST_ARITH_LOAD, stop = 0x80100000u;
    // Masking with 0x1FFFFF turns the segment address into a RAM offset, e.g. 0x80010000 gives
    // 0x10000.
    memcpy(guest_ram + (load & 0x1FFFFF), image.data(), image.size());
    // Static, so the buffer outlives this test; only the image range is written here.
    static std::vector<u8> ref_ram(MEM_RAM_SIZE);
    memcpy(ref_ram.data() + (load & 0x1FFFFF), image.data(), image.size());
    RefCpu ref{};
    ref.pc = load;
    ref.ram = ref_ram.data();
    ASSERT_EQ(ref_run(&ref, stop, 1000000), 0);
    ASSERT_TRUE(run_until(load, stop));
    for (u32 r = 1; r < 32; r++) EXPECT_EQ(cpu_regs->gpr[r], ref.gpr[r]) << "r" << r;
    EXPECT_EQ(cpu_regs->hi, ref.hi);
    EXPECT_EQ(cpu_regs->lo, ref.lo);
    // Each guest instruction must count as exactly one cycle in the recompiled run.
    EXPECT_EQ(cpu_regs->cycle_count, ref.executed);
    EXPECT_GT(ref.executed, 1000u);
}

TEST_F(RecGuestTest, CProgramMatchesTheReference)
{
    const std::vector<u8> image = read_file(GUEST_SIEVE_BIN);
    ASSERT_FALSE(image.empty());
    const u32 load = GUEST_SIEVE_LOAD, stop = 0x80100000u;
    memcpy(guest_ram + (load & 0x1FFFFF), image.data(), image.size());
    static std::vector<u8> ref_ram(MEM_RAM_SIZE);
    // Zeroed because the static buffer may hold the other test's image and the whole of RAM is
    // compared below.
    memset(ref_ram.data(), 0, ref_ram.size());
    memcpy(ref_ram.data() + (load & 0x1FFFFF), image.data(), image.size());
    RefCpu ref{};
    ref.pc = load;
    ref.ram = ref_ram.data();
    ASSERT_EQ(ref_run(&ref, stop, 10000000), 0);
    ASSERT_TRUE(run_until(load, stop, 1000000));
    for (u32 r = 1; r < 32; r++) EXPECT_EQ(cpu_regs->gpr[r], ref.gpr[r]) << "r" << r;
    EXPECT_EQ(cpu_regs->hi, ref.hi);
    EXPECT_EQ(cpu_regs->lo, ref.lo);
    // Comparing all of RAM checks every store the C program made, not only its registers.
    EXPECT_EQ(memcmp(guest_ram, ref_ram.data(), MEM_RAM_SIZE), 0);
    EXPECT_GT(ref.executed, 20000u);
}

} // namespace
