/* Guest code run through the recompiler and the EE executor, compared register by register (and in its
 * cycle count) with the reference interpreter: every ALU, shift, multiply and divide instruction over operand
 * kinds and edge values, every branch kind taken and not taken with its delay slot, random straight-line and
 * branching programs; and chaining, invalidation and the idle loops that must reach the event test. */
#include <cstring>
#include <random>

#include "core/mem.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/ee/ee.h"
#include "tests/rec/rec_fixture.h"
#include "tests/support/r3000_ref.h"

namespace {

// Base address where each test puts its guest code.
constexpr u32 B = 0x80010000u;
constexpr u32 STOP = 0x80100000u;

// Runs one program under both the recompiler and the reference interpreter and compares the
// outcomes.
class RecRunTest : public RecTest {
protected:
    // The reference interpreter's own RAM, kept apart from guest_ram so the two runs cannot see
    // each other's writes.
    u8 *ref_ram = nullptr;
    void SetUp() override
    {
        RecTest::SetUp();
        // Static, so the 2 MB buffer is allocated once and reused by every test; differential
        // rewrites the code region before each run.
        static std::vector<u8> ram(MEM_RAM_SIZE);
        ref_ram = ram.data();
    }

    /* Puts code at B (followed by a jump to STOP), runs it both ways from the same registers and compares. */
    void differential(const std::vector<u32> &code, const u32 (&init)[32], const char *what)
    {
        SCOPED_TRACE(what);
        std::vector<u32> all = code;
        // Both runs end by jumping to STOP, with a nop in the delay slot.
        all.push_back(g::j(STOP));
        all.push_back(g::nop);
        put(B, all);
        // The same words go to the reference RAM at the physical offset: B & 0x1FFFFF is 0x10000.
        memcpy(ref_ram + (B & 0x1FFFFF), all.data(), all.size() * 4);

        // Zeroing the whole record restarts cycle_count and events from 0, which the final check
        // compares with the reference's instruction count.
        memset(cpu_regs, 0, sizeof(CpuRegs));
        memcpy(cpu_regs->gpr, init, sizeof init);
        // r0 is forced to 0 whatever init holds.
        cpu_regs->gpr[0] = 0;
        // Distinct hi/lo sentinels: operations that leave them alone must leave the same values on
        // both sides, and mfhi/mflo read known values.
        cpu_regs->hi = 0x1111;
        cpu_regs->lo = 0x2222;
        *last_event_check_cycle = 0;
        RefCpu ref{};
        memcpy(ref.gpr, cpu_regs->gpr, sizeof ref.gpr);
        ref.hi = cpu_regs->hi;
        ref.lo = cpu_regs->lo;
        ref.pc = B;
        ref.ram = ref_ram;
        // The reference runs first; a non-zero result stops the comparison before the recompiler
        // runs.
        ASSERT_EQ(ref_run(&ref, STOP, 100000), 0);
        ASSERT_TRUE(run_until(B, STOP));
        // r0 is skipped; only r1..r31 are compared.
        for (u32 r = 1; r < 32; r++) EXPECT_EQ(cpu_regs->gpr[r], ref.gpr[r]) << "r" << r;
        EXPECT_EQ(cpu_regs->hi, ref.hi) << "hi";
        EXPECT_EQ(cpu_regs->lo, ref.lo) << "lo";
        // One cycle per instruction with the default build, so the count must match what the
        // reference executed.
        EXPECT_EQ(cpu_regs->cycle_count, ref.executed) << "cycles";
    }
};

// Zero, one, all ones, both sign boundaries, 16-bit boundaries, 0xFFFF8000 (a sign-extended
// 0x8000), and 31 and 33 as shift amounts, where 33 checks that variable shifts use only the low
// five bits.
const u32 edge_values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x12345u, 0xFFFFu, 0x8000u, 31, 33,
                           0xFFFF8000u, 7};

/* Instructions of the table: three-register forms (rd = 1, rs = 2, rt = 3) and immediate forms (rt = 1,
 * rs = 2). */
struct OpCase {
    const char *name;
    // Encoded with a zero immediate or shift field, which the test ORs in later.
    u32 insn;
};

TEST_F(RecRunTest, AluShiftMultiplyDivideAgainstReference)
{
    using namespace g;
    // The last three entries make the destination one of the sources, or both sources the same
    // register; mult/div write hi/lo and use rd 0.
    const OpCase three[] = {
        {"add", r(0x20, 1, 2, 3)},   {"addu", r(0x21, 1, 2, 3)},  {"sub", r(0x22, 1, 2, 3)},
        {"subu", r(0x23, 1, 2, 3)},  {"and", r(0x24, 1, 2, 3)},   {"or", r(0x25, 1, 2, 3)},
        {"xor", r(0x26, 1, 2, 3)},   {"nor", r(0x27, 1, 2, 3)},   {"slt", r(0x2A, 1, 2, 3)},
        {"sltu", r(0x2B, 1, 2, 3)},  {"sllv", r(0x04, 1, 2, 3)},  {"srlv", r(0x06, 1, 2, 3)},
        {"srav", r(0x07, 1, 2, 3)},  {"mult", r(0x18, 0, 2, 3)},  {"multu", r(0x19, 0, 2, 3)},
        {"div", r(0x1A, 0, 2, 3)},   {"divu", r(0x1B, 0, 2, 3)},  {"addu rd=rs", r(0x21, 2, 2, 3)},
        {"subu rd=rt", r(0x23, 3, 2, 3)}, {"slt rs=rt", r(0x2A, 1, 2, 2)},
    };
    // Shift entries are r(funct, 1, 0, 2): rd 1, rt 2, with the amount added later in the sa
    // field.
    const OpCase imm[] = {
        {"addiu", addiu(1, 2, 0)}, {"addi", i(0x08, 1, 2, 0)}, {"slti", i(0x0A, 1, 2, 0)},
        {"sltiu", i(0x0B, 1, 2, 0)}, {"andi", i(0x0C, 1, 2, 0)}, {"ori", ori(1, 2, 0)},
        {"xori", i(0x0E, 1, 2, 0)}, {"lui", lui(1, 0)}, {"sll", r(0x00, 1, 0, 2)},
        {"srl", r(0x02, 1, 0, 2)}, {"sra", r(0x03, 1, 0, 2)}, {"addiu rt=rs", addiu(2, 2, 0)},
    };
    const u32 imm_values[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x1234};
    const u32 sa_values[] = {0, 1, 4, 31};

    u32 init[32] = {};
    // The second pass puts rec_add_filler's instructions in front, so each operation is compiled
    // at another position in the block.
    for (int filler = 0; filler < 2; filler++) {
        for (const OpCase &op : three) {
            for (int kinds = 0; kinds < 4; kinds++) { /* bit 0: rs known constant, bit 1: rt known constant */
                for (size_t a = 0; a < std::size(edge_values); a++) {
                    // The second operand uses a shifted index so pairs vary with a and kind, for
                    // example a = 0, kinds = 1 gives index 4, 0x80000000.
                    const u32 vs = edge_values[a], vt = edge_values[(a * 5 + kinds + 3) % std::size(edge_values)];
                    std::vector<u32> code;
                    if (filler) rec_add_filler(code);
                    init[2] = vs;
                    init[3] = vt;
                    // lui+ori builds the value in code, so the recompiler sees a known constant;
                    // init holds the same value, so results must not differ.
                    if (kinds & 1) code.insert(code.end(), {lui(2, vs >> 16), ori(2, 2, vs & 0xFFFF)});
                    if (kinds & 2) code.insert(code.end(), {lui(3, vt >> 16), ori(3, 3, vt & 0xFFFF)});
                    if (kinds == 3 && vs == vt) code.push_back(addu(3, 2, 0));
                    code.push_back(op.insn);
                    // hi and lo are copied into r4/r5 right after the operation, so the move-from
                    // path is compared as well as hi/lo directly.
                    code.push_back(r(0x10, 4, 0, 0)); /* mfhi r4 */
                    code.push_back(r(0x12, 5, 0, 0)); /* mflo r5 */
                    differential(code, init,
                                 (std::string(op.name) + " kinds " + std::to_string(kinds) + " filler " +
                                  std::to_string(filler) + " values " + std::to_string(vs) + "," +
                                  std::to_string(vt)).c_str());
                }
            }
        }
        for (const OpCase &op : imm) {
            // Shifts have primary opcode 0 and take k in bits 6..10; the others take k in the
            // 16-bit immediate.
            const bool shift = (op.insn >> 26) == 0;
            for (int known = 0; known < 2; known++) {
                // Only every other edge value (six of twelve), crossed with every immediate or
                // shift amount.
                for (size_t a = 0; a < std::size(edge_values); a += 2) {
                    for (u32 k : shift ? std::vector<u32>(std::begin(sa_values), std::end(sa_values))
                                       : std::vector<u32>(std::begin(imm_values), std::end(imm_values))) {
                        const u32 vs = edge_values[a];
                        std::vector<u32> code;
                        if (filler) rec_add_filler(code);
                        init[2] = vs;
                        if (known) code.insert(code.end(), {lui(2, vs >> 16), ori(2, 2, vs & 0xFFFF)});
                        code.push_back(shift ? op.insn | (k << 6) : op.insn | k);
                        differential(code, init,
                                     (std::string(op.name) + " known " + std::to_string(known) + " filler " +
                                      std::to_string(filler) + " value " + std::to_string(vs) + " k " +
                                      std::to_string(k)).c_str());
                    }
                }
            }
        }
    }
}

// Pins R3000 divide results: by zero, lo is -1 (or 1 for a negative signed dividend) and hi is the
// dividend; 0x80000000 / -1 gives lo 0x80000000, hi 0; -7 / 2 truncates to lo -3, hi -1.
TEST_F(RecRunTest, DivideEdgeCasesGiveTheGuestResults)
{
    using namespace g;
    const struct {
        u32 op, s, t, lo, hi;
    } cases[] = {
        {0x1A, 7, 0, 0xFFFFFFFFu, 7},          {0x1A, 0xFFFFFFF9u, 0, 1, 0xFFFFFFF9u},
        {0x1A, 0, 0, 0xFFFFFFFFu, 0},          {0x1B, 7, 0, 0xFFFFFFFFu, 7},
        {0x1B, 0x80000000u, 0, 0xFFFFFFFFu, 0x80000000u},
        {0x1A, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
        {0x1A, 0xFFFFFFF9u, 2, 0xFFFFFFFDu, 0xFFFFFFFFu}, {0x1B, 7, 2, 3, 1},
    };
    for (const auto &c : cases) {
        u32 init[32] = {};
        init[2] = c.s;
        init[3] = c.t;
        // Besides the differential run, the fixed expectations catch an error shared by both
        // implementations.
        differential({r(c.op, 0, 2, 3)}, init, "divide");
        EXPECT_EQ(cpu_regs->lo, c.lo);
        EXPECT_EQ(cpu_regs->hi, c.hi);
    }
}

// REGIMM rt 0, 1, 16, 17 are BLTZ, BGEZ, BLTZAL and BGEZAL.
TEST_F(RecRunTest, BranchesTakenAndNotWithDelaySlots)
{
    using namespace g;
    /* kind: 0 BEQ, 1 BNE, 2 BLEZ, 3 BGTZ, then REGIMM rt 0, 1, 16, 17. */
    const u32 kinds[] = {0x04u << 26, 0x05u << 26, 0x06u << 26, 0x07u << 26, 0x01u << 26 | 0x00u << 16,
                         0x01u << 26 | 0x01u << 16, 0x01u << 26 | 0x10u << 16, 0x01u << 26 | 0x11u << 16};
    // Pairs cover equal, unequal, zero, negative and most-negative operands.
    const u32 values[][2] = {{5, 5}, {5, 6}, {0, 0}, {0xFFFFFFFFu, 1}, {0x80000000u, 0x80000000u}, {1, 0}};
    // Slots that count in r7, change the branch's own source r2 after the comparison, copy r31 (so
    // a link write must be visible in the slot), or do nothing.
    const u32 slots[] = {addiu(7, 7, 1), addiu(2, 2, 1), addu(6, 31, 0), nop};
    u32 init[32] = {};
    for (int filler = 0; filler < 2; filler++)
        for (u32 kind : kinds)
            for (const auto &v : values)
                for (int known = 0; known < 2; known++)
                    for (u32 slot : slots) {
                        std::vector<u32> code;
                        if (filler) rec_add_filler(code);
                        init[2] = v[0];
                        init[3] = v[1];
                        // A non-zero r31 makes a link write show up in the comparison.
                        init[31] = 0x1234;
                        if (known) code.insert(code.end(), {lui(2, v[0] >> 16), ori(2, 2, v[0] & 0xFFFF)});
                        /* branch over the fall-through path to T */
                        code.push_back(kind | (2u << 21) | ((kind >> 26) <= 0x05 ? 3u << 16 : 0) | 4);
                        code.push_back(slot);
                        // Not taken: adds 2 to r8 and jumps to STOP.
                        code.insert(code.end(), {addiu(8, 8, 2), j(STOP), nop});
                        // Taken path: T lies four words after the delay slot, adds 4 to r9, then
                        // runs into the appended jump to STOP.
                        code.insert(code.end(), {addiu(9, 9, 4)}); /* T */
                        differential(code, init, "branch");
                    }
    /* Jumps with links and a delay slot that overwrites the jump register. */
    init[4] = B + 4 * 5;
    // r5 shows the path: the jump target at B + 20 adds 1, while the fall-through jumps to STOP
    // without touching r5.
    differential({jr(4), addiu(4, 0, 0), nop, j(STOP), nop, addiu(5, 5, 1)}, init, "jr reads rs before the slot");
    // The slot copies r31, so it must already hold the link B + 8.
    differential({jalr(31, 4), addu(6, 31, 0), nop, j(STOP), nop, addiu(5, 5, 1)}, init, "jalr links");
    differential({jal(B + 4 * 5), addu(6, 31, 0), nop, j(STOP), nop, addiu(5, 5, 1)}, init, "jal links");
    // BGEZAL on r0 is always taken and links, so r5 must gain 2; the fall-through would add 1.
    differential({regimm(0x11, 0, 4), nop, addiu(5, 5, 1), j(STOP), nop, addiu(5, 5, 2)}, init, "bgezal r0");
}

/* Random programs of ALU instructions and forward branches and jumps over eight registers. */
TEST_F(RecRunTest, RandomProgramsAgainstReference)
{
    using namespace g;
    // Fixed seed, so a failing program number reproduces.
    std::mt19937 rng(20261217);
    for (int n = 0; n < 300; n++) {
        // Each program has 8 to 47 generated instructions.
        const int len = 8 + static_cast<int>(rng() % 40);
        std::vector<u32> code;
        // Registers r1..r8 only, so values feed into each other often.
        auto reg = [&] { return 1 + rng() % 8; };
        for (int k = 0; k < len; k++) {
            const int left = len - k;
            const u32 pick = rng() % 20;
            // Branches only when more than four instructions remain, so the branch, its delay slot
            // and its forward target fit in the program.
            if (pick < 3 && left > 4) {
                /* forward branch or jump, never into its own delay slot */
                const u32 off = 1 + rng() % static_cast<u32>(left - 2);
                // Kinds 0..4 map onto opcodes 4..7 (BEQ, BNE, BLEZ, BGTZ, with 4 giving BEQ
                // again), 5 is BLTZAL/BGEZAL, 6 is J.
                const u32 kind = rng() % 7;
                if (kind == 6) code.push_back(j(B + 4 * (static_cast<u32>(code.size()) + 1 + off)));
                else if (kind == 5) code.push_back(regimm(rng() % 2 ? 0x11 : 0x10, reg(), static_cast<s32>(off)));
                else code.push_back(i(4 + kind % 4, reg(), reg(), off));
                // The delay slot is always an ADDIU, never another branch.
                code.push_back(addiu(reg(), reg(), rng() % 0x10000)); /* delay slot */
                // The slot counts toward len.
                k++;
                continue;
            }
            // Only the non-trapping add and subtract forms appear, so no program can raise an
            // overflow exception.
            static const u32 functs[] = {0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x04, 0x06, 0x07};
            switch (pick % 6) {
            case 0: code.push_back(r(functs[rng() % std::size(functs)], reg(), reg(), reg())); break;
            // Opcodes 0x09..0x0F: ADDIU, SLTI, SLTIU, ANDI, ORI, XORI and LUI, leaving out the
            // trapping ADDI.
            case 1: code.push_back(i(0x09 + rng() % 7, reg(), reg(), rng())); break;
            case 2: code.push_back(lui(reg(), rng())); break;
            case 3: code.push_back(r(rng() % 2 ? 0x00 : 0x03, reg(), 0, reg(), rng() % 32)); break;
            // MULT, MULTU, DIV or DIVU; a zero divisor is allowed and both sides must agree on it.
            case 4: code.push_back(r(0x18 + rng() % 4, 0, reg(), reg())); break;
            default: code.push_back(r(rng() % 2 ? 0x10 : 0x12, reg(), 0, 0)); break;
            }
        }
        code.push_back(nop);
        code.push_back(nop);
        u32 init[32] = {};
        // Every register r1..r31 starts random; r0 stays 0.
        for (u32 k = 1; k < 32; k++) init[k] = rng();
        differential(code, init, ("random program " + std::to_string(n)).c_str());
        // Stops at the first failing program to keep the output readable.
        if (HasFailure()) break;
    }
}

// Each block is three instructions, so two separate runs count 6 cycles and the chained run adds 6
// more: 12.
TEST_F(RecRunTest, ChainingAndInvalidation)
{
    using namespace g;
    put(B, {addiu(2, 2, 1), j(B + 0x100), nop});
    put(B + 0x100, {addiu(3, 3, 1), j(STOP), nop});
    cpu_regs->pc = B;
    // B runs up to its jump; the successor's entry is still empty, so control returns here with pc
    // at the successor.
    cpu_iface->execute_block();
    EXPECT_EQ(cpu_regs->pc, B + 0x100u); /* successor not compiled yet: back to the runner */
    cpu_iface->execute_block();
    EXPECT_EQ(cpu_regs->pc, STOP);
    cpu_regs->pc = B;
    cpu_iface->execute_block(); /* now chains through both */
    EXPECT_EQ(cpu_regs->pc, STOP);
    EXPECT_EQ(cpu_regs->gpr[2], 2u);
    EXPECT_EQ(cpu_regs->gpr[3], 2u);
    EXPECT_EQ(cpu_regs->cycle_count, 12u); /* 6 compiled one by one, 6 chained */

    /* New code written through a mirror is compiled afresh. */
    put(0xA0010100u, {addiu(3, 3, 100), j(STOP), nop});
    // 0xA0010100 is the uncached mirror of B + 0x100; the write must drop the compiled block, so
    // the chain from B ends at it again and the new code takes r3 from 2 to 102.
    cpu_regs->pc = B;
    cpu_iface->execute_block();
    EXPECT_EQ(cpu_regs->pc, B + 0x100u);
    cpu_iface->execute_block();
    EXPECT_EQ(cpu_regs->gpr[3], 102u);
}

TEST_F(RecRunTest, CyclesPerInstructionFollowTheBuild)
{
    using namespace g;
    // A copy of the current build with three cycles per instruction; the original pointer is
    // restored after the loop because sys_build is global.
    BuildProfile launcher = *sys_build;
    launcher.cycles_per_insn = 3;
    const BuildProfile *saved = sys_build;
    for (u32 per : {1u, 3u}) {
        SetUp();
        sys_build = per == 3 ? &launcher : saved;
        // J plus its delay slot: two instructions, so 2 × per cycles.
        put(B, {j(STOP), addiu(2, 2, 1)});
        ASSERT_TRUE(run_until(B, STOP));
        EXPECT_EQ(cpu_regs->cycle_count, 2 * per);
    }
    sys_build = saved;
}

TEST_F(RecRunTest, IdleLoopsReachTheEventTest)
{
    using namespace g;
    // 1200 increments plus J and its slot: one turn is 1202 instructions, longer than one block.
    std::vector<u32> long_loop(1200, addiu(3, 3, 1)); /* more than one block's 1000 instructions */
    long_loop.insert(long_loop.end(), {j(B), nop});
    const struct {
        const char *name;
        std::vector<u32> code;
        int forever;
        u32 period; /* cycles of one turn of the loop */
        int blocks; /* blocks run for the event test to come */
    } cases[] = {
        {"b . at a block start", {beq(0, 0, -1), nop}, 0, 2, 4},
        {"beq of a register with itself back to the start", {addiu(3, 3, 1), beq(4, 4, -2), nop}, 0, 3, 4},
        {"j to itself with -4ever", {j(B), nop}, 1, 2, 4},
        {"a run-time branch back to the start", {addiu(3, 3, 1), bne(3, 0, -2), nop}, 0, 3, 4},
        /* two blocks jumping to each other: the J back to the earlier one carries the test */
        {"two blocks jumping to each other with J", {j(B + 0x40), nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop,
                                                     nop, nop, nop, nop, j(B), nop}, 0, 4, 4},
        {"a loop of more than 1000 straight instructions closed by a J", long_loop, 0, 1202, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Sets forever_flag for the case that names it and clears it for the others.
        forever_flag = static_cast<u32>(c.forever);
        put(B, c.code);
        // The event test sends the guest to STOP, so run_until ends as soon as an idle loop
        // reaches it.
        rec_test_event_redirect = STOP;
        ASSERT_TRUE(run_until(B, STOP, c.blocks));
        EXPECT_EQ(rec_test_event_calls, 1);
        EXPECT_GE(cpu_regs->cycle_count, u32{EVENT_CHECK_INTERVAL});
        // The event test must come once the count passes EVENT_CHECK_INTERVAL and within two turns
        // of the loop after it.
        EXPECT_LT(cpu_regs->cycle_count, u32{EVENT_CHECK_INTERVAL} + 2 * c.period);
    }
}

TEST_F(RecRunTest, ThrottleRestartsFromTheCountAfterAReset)
{
    using namespace g;
    /* A count that went back (reset) must not hold the event test off for 2^31 cycles. */
    *last_event_check_cycle = 0xF0000000u;
    cpu_regs->cycle_count = 0xF0000000u;
    // The first reset sees the count and throttle mark at 0xF0000000; the count is then dropped to
    // 0 and reset again, and the loop must still reach the event test within four blocks.
    cpu_iface->reset();
    memset(cpu_regs, 0, sizeof(CpuRegs));
    cpu_iface->reset();
    put(B, {beq(0, 0, -1), nop});
    rec_test_event_redirect = STOP;
    ASSERT_TRUE(run_until(B, STOP, 4));
    EXPECT_EQ(rec_test_event_calls, 1);
}

} // namespace
