/* What the generators and emitter primitives emit: exact instruction sequences for the register-cache rules,
 * folding and operand shapes, checked through the cross disassembler; the host-register allocation; the
 * register-use table of the branch generators. */
#include <cstring>
#include <functional>

#include "tests/rec/rec_fixture.h"

namespace {

// Each case starts from begin_gen's clean register cache and compile state at 0x80010000.
class RecGenTest : public RecGenFixture {
protected:
    void SetUp() override
    {
        RecTest::SetUp();
        begin_gen();
    }
};

// setup prepares the register cache, insns go through gen one at a time, after (optional) emits
// more, such as a flush, and expect is the disassembly from start to emit_ptr.
struct SeqCase {
    const char *name;
    std::function<void()> setup;
    std::vector<u32> insns;
    std::function<void()> after;
    std::vector<std::string> expect;
};

// Binds a guest register to host register h. With temp set, it is treated as a temporary that must
// be written back before release.
void host(u32 guest, u32 h, bool temp = false)
{
    reg_cache[guest].host_reg = static_cast<u8>(h);
    reg_cache[guest].host_is_temp = temp;
}
// Marks a guest register as a compile-time constant v without emitting anything.
void known(u32 guest, u32 v)
{
    reg_cache[guest].const_state = 1;
    reg_cache[guest].const_value = v;
}

TEST_F(RecGenTest, EmittedSequences)
{
    using namespace g;
    // Guest register n lives at 4*n(s0); for example, r8 is 32(s0). lo and hi are at 128 and 132,
    // and the cycle count is at 528. Known results: sra of 0x80000000 by 4 gives 0xF8000000, srl
    // gives 0x08000000, and a shift by 33 is taken as a shift by 1.
    const std::vector<SeqCase> cases = {
        {"lui and ori of a register without host register fold to one constant stored at the flush", [] {},
         {lui(8, 0x1F80), ori(8, 8, 0x1810)}, rec_flush_regs,
         {"lui a2,0x1f80", "ori a2,a2,0x1810", "sw a2,32(s0)"}},
        {"a register read three times is loaded once and, unwritten, never stored", [] { host(5, HR_S4); },
         {r(0x13, 0, 5, 0), r(0x13, 0, 5, 0), r(0x13, 0, 5, 0)}, rec_flush_regs,
         {"lw s4,20(s0)", "addiu a1,s4,0", "sw a1,128(s0)", "addiu a1,s4,0", "sw a1,128(s0)", "addiu a1,s4,0",
          "sw a1,128(s0)"}},
        {"addiu of known 0x7fffffff and 1 into a host register materialises 0x80000000",
         [] { host(4, HR_S4); known(3, 0x7FFFFFFF); }, {addiu(4, 3, 1)}, nullptr,
         {"lui s4,0x8000", "ori s4,s4,0x0"}},
        {"ori and addiu from r0 are emitted, not folded", [] { host(4, HR_S4); }, {ori(4, 0, 0x1234), addiu(5, 0, 7)},
         nullptr, {"ori s4,zero,0x1234", "addiu a2,zero,7", "sw a2,20(s0)"}},
        {"addu with a known 0x12345 takes lui/ori into a2", [] { known(3, 0x12345); }, {addu(4, 3, 5)}, nullptr,
         {"lw a1,20(s0)", "lui a2,0x1", "ori a2,a2,0x2345", "addu a2,a1,a2", "sw a2,16(s0)"}},
        {"addu with a known 0xfffffff0 is one addiu", [] { known(3, 0xFFFFFFF0); }, {addu(4, 3, 5)}, nullptr,
         {"lw a1,20(s0)", "addiu a2,a1,-16", "sw a2,16(s0)"}},
        {"subu of a known 5 materialises 5 (no addiu of -5)", [] { known(3, 5); }, {r(0x23, 4, 5, 3)}, nullptr,
         {"lw a1,20(s0)", "ori a2,zero,0x5", "subu a2,a1,a2", "sw a2,16(s0)"}},
        {"subu from a known constant puts the constant first", [] { known(3, 0x10000); }, {r(0x23, 4, 3, 5)}, nullptr,
         {"lw a1,20(s0)", "lui a2,0x1", "ori a2,a2,0x0", "subu a2,a2,a1", "sw a2,16(s0)"}},
        {"slt with a known first operand compares the constant against the register", [] { known(3, 0xFFFFFFFF); },
         {r(0x2A, 4, 3, 5)}, nullptr,
         {"lw a1,20(s0)", "lui a2,0xffff", "ori a2,a2,0xffff", "slt a2,a2,a1", "sw a2,16(s0)"}},
        {"sltiu with 0xffff compares against 0xffffffff through the immediate", [] { host(4, HR_S4); },
         {i(0x0B, 4, 5, 0xFFFF)}, nullptr, {"lw a1,20(s0)", "sltiu s4,a1,-1"}},
        {"nor of known 0xffff0000 and 0 folds to one ori", [] { host(4, HR_S4); known(3, 0xFFFF0000); known(5, 0); },
         {r(0x27, 4, 3, 5)}, nullptr, {"ori s4,zero,0xffff"}},
        {"xor of a register with itself reads it once", [] { host(5, HR_S4); host(4, HR_S5); }, {r(0x26, 4, 5, 5)},
         nullptr, {"lw s4,20(s0)", "xor s5,s4,s4"}},
        {"destination r0 emits nothing", [] { host(5, HR_S4); },
         {addu(0, 5, 5), addiu(0, 5, 1), lui(0, 1), r(0x00, 0, 0, 5, 3), r(0x10, 0, 0, 0)}, nullptr, {}},
        {"sll by 0 into a register without host register stores the source", [] { host(5, HR_S4); },
         {r(0x00, 4, 0, 5, 0)}, nullptr, {"lw s4,20(s0)", "sw s4,16(s0)"}},
        {"sll by 0 into a host register shifts", [] { host(5, HR_S4); host(4, HR_S5); }, {r(0x00, 4, 0, 5, 0)}, nullptr,
         {"lw s4,20(s0)", "sll s5,s4,0x0"}},
        {"sra and srl of a known value fold", [] { known(5, 0x80000000u); },
         {r(0x03, 4, 0, 5, 4), r(0x02, 6, 0, 5, 4)}, rec_flush_regs,
         {"lui a2,0xf800", "ori a2,a2,0x0", "sw a2,16(s0)", "lui a2,0x8000", "ori a2,a2,0x0", "sw a2,20(s0)",
          "lui a2,0x800", "ori a2,a2,0x0", "sw a2,24(s0)"}},
        {"sllv by a known 33 is sll by 1", [] { known(6, 33); }, {r(0x04, 4, 6, 5)}, nullptr,
         {"lw a1,20(s0)", "sll a1,a1,0x1", "sw a1,16(s0)"}},
        {"srav of a known value by a register materialises the value into a1", [] { known(5, 0xFFFF0000); },
         {r(0x07, 4, 6, 5)}, nullptr,
         {"lw a3,24(s0)", "lui a1,0xffff", "ori a1,a1,0x0", "srav a1,a1,a3", "sw a1,16(s0)"}},
        {"mult by a known 0 stores zero to lo and hi only", [] { known(3, 0); }, {r(0x18, 0, 3, 5)}, nullptr,
         {"sw zero,128(s0)", "sw zero,132(s0)"}},
        {"mult of known 3 and 5 is not folded", [] { known(3, 3); known(5, 5); }, {r(0x18, 0, 3, 5)}, nullptr,
         {"ori a0,zero,0x3", "ori a1,zero,0x5", "mult a0,a1", "mflo a0", "mfhi a1", "sw a0,128(s0)",
          "sw a1,132(s0)"}},
        {"div loads the divisor first", [] { host(5, HR_S4); }, {r(0x1A, 0, 3, 5)}, nullptr,
         {"lw s4,20(s0)", "addu a1,s4,zero", "lw a0,12(s0)", "div zero,a0,a1", "mflo a0", "mfhi a1",
          "sw a0,128(s0)", "sw a1,132(s0)"}},
        {"mtlo of a known constant stores it", [] { known(3, 0x12345678); }, {r(0x13, 0, 3, 0)}, nullptr,
         {"lui a0,0x1234", "ori a0,a0,0x5678", "sw a0,128(s0)"}},
        {"mfhi into a host register", [] { host(4, HR_S4); }, {r(0x10, 4, 0, 0)}, nullptr,
         {"lw a1,132(s0)", "addiu s4,a1,0"}},
        {"a temporary is written back before release and read through its word afterwards",
         [] { host(8, HR_T0, true); }, {addiu(8, 8, 1)},
         [] {
             // Writes t0 back to r8's word, so the next read of r8 below loads from 32(s0).
             rec_release_temps();
             cpu_regs->insn = g::addu(9, 8, 8);
             // Calls the SPECIAL opcode's generator directly, without gen's compile_pc step.
             gen_primary[0]();
             rec_flush_regs();
         },
         {"lw t0,32(s0)", "addiu t0,t0,1", "sw t0,32(s0)", "lw a1,32(s0)", "addu a2,a1,a1", "sw a2,36(s0)"}},
        {"setting a word of a known constant register forgets the constant", [] { known(9, 7); }, {},
         [] {
             emit_set_cpu_word(9, 5);
             rec_flush_regs();
         },
         {"ori a0,zero,0x5", "sw a0,36(s0)"}},
        {"cycle add of 0x8000 materialises it; 0x7fff is an addiu", [] {}, {},
         [] {
             // 0x8000 does not fit a signed 16-bit immediate, so it is built with ori; 0x7FFF fits
             // an addiu.
             emit_add_cpu_word(CPU_REGS_WORD_CYCLE_COUNT, 0x8000);
             emit_add_cpu_word(CPU_REGS_WORD_CYCLE_COUNT, 0x7FFF);
         },
         {"lw a1,528(s0)", "ori a0,zero,0x8000", "addu a1,a1,a0", "sw a1,528(s0)", "lw a1,528(s0)",
          "addiu a1,a1,32767", "sw a1,528(s0)"}},
        {"a cause write keeps every bit but 10-15", [] { host(3, HR_S4); }, {},
         [] { emit_cop0_write(cpu_word_addr(u32{CPU_REGS_WORD_CP0} + CP0_CAUSE), 3, CP0_CAUSE); },
         {"lw s4,12(s0)", "addu a0,s4,zero", "lui a1,0xffff", "ori a1,a1,0x3ff", "and a0,s4,a1", "lui at,0x7000",
          "sw a0,15804(at)"}},
    };
    // SetUp runs per case so that each sequence starts at a fresh start pointer and cache.
    for (const SeqCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        for (u32 w : c.insns) gen(w);
        if (c.after) c.after();
        // Skipped when no disassembler is installed, so these cases then check nothing.
        EXPECT_DISASM(start, emit_ptr, c.expect);
    }
}

// The six preserved registers go to the most-used guest registers, then the ten temporaries. r19
// wins its tie with r20 and r21 at one use, and unused r31 gets nothing.
TEST_F(RecGenTest, AllocationGivesPreservedThenTemporaryRegistersByUseCount)
{
    // Zeroed so that only the listed counts take part in the allocation.
    memset(reg_use_count, 0, sizeof reg_use_count);
    /* 18 registers used; r20 and r21 tie with r19; r1 is used most. */
    const u32 counts[][2] = {{1, 50}, {2, 9}, {3, 9}, {4, 8}, {5, 7}, {6, 7}, {7, 6}, {8, 5}, {9, 5}, {10, 4},
                             {11, 4}, {12, 3}, {13, 3}, {14, 2}, {15, 2}, {19, 1}, {20, 1}, {21, 1}};
    for (const auto &c : counts) reg_use_count[c[0]] = c[1];
    rec_alloc_host_regs();
    const u32 expect[][3] = {
        {1, HR_S4, 0}, {2, HR_S5, 0}, {3, HR_S6, 0}, {4, HR_S7, 0}, {5, HR_FP, 0}, {6, HR_GP, 0},
        {7, HR_T0, 1}, {8, HR_T1, 1}, {9, HR_T2, 1}, {10, HR_T3, 1}, {11, HR_T4, 1}, {12, HR_T5, 1},
        {13, HR_T6, 1}, {14, HR_T7, 1}, {15, HR_T8, 1}, {19, HR_T9, 1}, {20, 0, 0}, {21, 0, 0}, {31, 0, 0}};
    for (const auto &e : expect) {
        SCOPED_TRACE(e[0]);
        EXPECT_EQ(reg_cache[e[0]].host_reg, e[1]);
        EXPECT_EQ(reg_cache[e[0]].host_is_temp, e[2]);
        // Allocation does not load anything; values are loaded when first used.
        EXPECT_EQ(reg_cache[e[0]].loaded, 0);
    }
    // r0 keeps its loaded, hostless state after allocation.
    EXPECT_EQ(reg_cache[0].loaded, 1);
    EXPECT_EQ(reg_cache[0].host_reg, 0);
    EXPECT_EQ(reg_cache[0].const_state, 0u);
}

// Each case gives an instruction, a guest register and the code rec_insn_uses_reg must return: 0
// where that register is not named by a register field, as for SLL's rs field or BGEZ.
TEST(RecInsnUsesReg, FieldsThatNameARegister)
{
    using namespace g;
    const struct {
        u32 insn, reg;
        int expect;
    } cases[] = {
        {0, 0, 0},
        {r(0x00, 4, 7, 5, 2), 7, 0},          /* SLL: rs field is not a register */
        {r(0x00, 4, 7, 5, 2), 5, 2},
        {r(0x00, 4, 7, 5, 2), 4, 3},
        {addu(4, 4, 5), 4, 1},
        {jr(9), 9, 2},
        {jalr(31, 9), 31, 3},
        {r(0x10, 4, 0, 0), 4, 3},             /* MFHI */
        {r(0x18, 0, 3, 5), 5, 2},             /* MULT */
        {r(0x0C, 0, 3, 5), 3, 0},             /* SYSCALL */
        {regimm(0x00, 6, 1), 6, 2},           /* BLTZ */
        {regimm(0x01, 6, 1), 6, 0},           /* BGEZ names none */
        {regimm(0x11, 6, 1), 6, 0},           /* BGEZAL names none */
        {regimm(0x10, 6, 1), 6, 2},           /* BLTZAL */
        {j(0x100), 31, 0},
        {jal(0x100), 31, 3},
        {beq(3, 6, 1), 6, 2},
        {addiu(4, 3, 1), 4, 3},
        {lui(4, 1), 4, 3},
        {i(0x2B, 5, 29, 8), 5, 2},            /* SW */
        {i(0x32, 5, 29, 8), 5, 0},            /* LWC2 names rs only */
        {i(0x32, 5, 29, 8), 29, 2},
        {(0x10u << 26) | (4u << 21) | (5u << 16) | (12u << 11), 5, 3}, /* MTC0 */
        {(0x12u << 26) | (4u << 21) | (5u << 16), 5, 2},                /* MTC2 */
        {(0x12u << 26) | (1u << 25) | (5u << 16) | 1, 5, 0},           /* a GTE command */
        {(0x3Bu << 26) | (5u << 16), 5, 0},
    };
    // The trace shows the instruction in hex and the register in decimal.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.insn << " r" << std::dec << c.reg);
        EXPECT_EQ(rec_insn_uses_reg(c.reg, c.insn), c.expect);
    }
}

} // namespace
