/* Whole blocks compiled from guest RAM: where blocks end, which exits carry the event test, the folding of
 * branches known at compile time, the instruction limit, the console-call hook, and the block table with
 * its mirrors. */
#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "core/psx_config.h"
#include "tests/rec/rec_fixture.h"

namespace {

// The start of every block in these tests, in the 0x80000000 view of guest RAM.
constexpr u32 B = 0x80010000u;

// Counts lines that equal what exactly, so "jal chain" does not match longer lines.
int count(const std::vector<std::string> &lines, const std::string &what)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), what));
}

class RecBlockTest : public RecTest {};

TEST_F(RecBlockTest, ExitsAndEventTests)
{
    using namespace g;
    const struct {
        const char *name;
        std::vector<u32> code;
        // Copied into forever_flag before compiling, so it changes how self-jumps and the console
        // hook compile.
        int forever;
        int exits;       /* "jal chain" lines */
        int event_tests; /* "jal events" lines */
        bool filler;     /* registers 8-23 busy: the registers of the case have no host register */
    } cases[] = {
        {"beq of a register with itself folds to one taken exit", {beq(3, 3, 8), nop}, 0, 1, 0, false},
        {"bne of a register with itself is tested at run time", {bne(3, 3, 8), nop}, 0, 2, 2, false},
        {"beq of two known constants folds", {lui(4, 1), lui(5, 1), beq(4, 5, 8), nop}, 0, 1, 0, true},
        {"bne of two known constants folds", {lui(4, 1), lui(5, 1), bne(4, 5, 8), nop}, 0, 1, 0, true},
        {"bltz of a known negative folds", {lui(4, 0x8000), regimm(0x00, 4, 8), nop}, 0, 1, 0, true},
        {"bltz of a materialised constant is tested at run time", {lui(4, 0x8000), regimm(0x00, 4, 8), nop}, 0, 2, 2, false},
        {"j ends the block without an event test", {j(0x80020000), nop}, 0, 1, 0, false},
        {"jr has one exit with the event test", {jr(4), nop}, 0, 1, 1, false},
        {"a branch back to the block start gets the event test", {addiu(3, 3, 1), beq(0, 0, -2), nop}, 0, 1, 1, false},
        {"b . at the block start gets the event test", {beq(0, 0, -1), nop}, 0, 1, 1, false},
        {"j to itself with -4ever chains with the event test", {j(B), nop}, 1, 1, 1, false},
        {"j back before the block start gets the event test", {j(B - 0x100), nop}, 0, 1, 1, false},
        {"jal back before the block start gets the event test", {jal(B - 0x100), nop}, 0, 1, 1, false},
        {"a folded branch back before the block start gets the event test", {beq(0, 0, -0x40), nop}, 0, 1, 1, false},
        {"a folded branch just past the block start has none", {addiu(3, 3, 1), beq(0, 0, -1), nop}, 0, 1, 0, false},
        {"a branch in a delay slot compiles to nothing", {j(0x80020000), beq(3, 4, 8), nop}, 0, 1, 0, false},
        {"a conditional branch in a delay slot leaves no unpatched jump", {bne(3, 4, 8), bne(5, 6, 8)}, 0, 2, 2, false},
    };
    // The fixture SetUp ran only once, before the body, so each case calls it again for a clean
    // block table, RAM and emit state.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        forever_flag = static_cast<u32>(c.forever);
        std::vector<u32> code;
        // The filler comes first so that registers 8-23 take all the host registers. The case's
        // lui results then stay compile-time constants, and the branch folds; compare the bltz
        // case without filler, which is tested at run time.
        if (c.filler) rec_add_filler(code);
        code.insert(code.end(), c.code.begin(), c.code.end());
        put(B, code);
        u32 *p = compile(B);
        // 0x08000000 is a J with a zero target field. This check runs even when no disassembler is
        // installed.
        for (size_t n = 0; n < block_words; n++) EXPECT_NE(p[n], 0x08000000u) << "unpatched J at word " << n;
        if (!have_disassembler()) continue;
        auto lines = disasm(p, p + block_words);
        EXPECT_EQ(count(lines, "jal chain"), c.exits);
        EXPECT_EQ(count(lines, "jal events"), c.event_tests);
    }
}

TEST_F(RecBlockTest, BranchOverOneInstructionCompilesToNothingUnlessTheNextReadsRs)
{
    using namespace g;
    // The bne skips one instruction, addiu r6, which does not read r3, so the branch compiles to
    // nothing and only the final J exits.
    put(B, {bne(3, 4, 1), addiu(5, 5, 1), addiu(6, 6, 1), j(0x80020000), nop});
    u32 *p = compile(B);
    if (have_disassembler()) {
        auto lines = disasm(p, p + block_words);
        EXPECT_EQ(count(lines, "jal chain"), 1); /* only the J's exit */
    }
    SetUp();
    // Here the skipped instruction reads r3, the branch's rs, so the bne is kept and adds a second
    // exit.
    put(B, {bne(3, 4, 1), addiu(5, 5, 1), addiu(3, 3, 1), j(0x80020000), nop});
    p = compile(B);
    if (have_disassembler()) {
        EXPECT_EQ(count(disasm(p, p + block_words), "jal chain"), 2);
    }
}

TEST_F(RecBlockTest, JSelfWithoutForeverCompilesToNothing)
{
    using namespace g;
    // The J at B+4 targets itself. Without forever_flag it is dropped, and compiling runs on to
    // the last J, so the block spans six instructions.
    put(B, {addiu(3, 3, 1), j(B + 4), addiu(4, 4, 1), addiu(5, 5, 1), j(0x80020000), nop});
    u32 *p = compile(B);
    if (have_disassembler()) {
        auto lines = disasm(p, p + block_words);
        EXPECT_EQ(count(lines, "jal chain"), 1);
        /* The exit stores the final J's target; its cycle add covers all six instructions. */
        EXPECT_NE(std::find(lines.begin(), lines.end(), "addiu a1,a1,6"), lines.end());
    }
}

TEST_F(RecBlockTest, InstructionLimitEndsTheBlockAfter1000)
{
    std::vector<u32> code;
    // 1001 instructions, one more than the limit, so the limit and not a branch ends the block.
    for (int n = 0; n < 1001; n++) code.push_back(g::addiu(3, 3, 1));
    put(B, code);
    u32 *p = compile(B);
    if (!have_disassembler()) return;
    auto lines = disasm(p, p + block_words);
    ASSERT_GE(lines.size(), 20u);
    // The stored pc is B + 1000*4 = 0x80010FA0, as lui 0x8001 plus ori 0xfa0; word 528 of s0 is
    // the cycle count.
    const std::vector<std::string> tail(lines.end() - 20, lines.end() - 13);
    /* pc = the 1001st instruction, 1000 cycles, the event test, then the epilogue without chaining */
    EXPECT_EQ(tail, (std::vector<std::string>{"lui a0,0x8001", "ori a0,a0,0xfa0", "lui at,0x7000", "sw a0,16136(at)",
                                              "lw a1,528(s0)", "addiu a1,a1,1000", "sw a1,528(s0)"}));
    // Counted from the end: the event test sits six lines before the epilogue's jr ra and its
    // delay-slot nop.
    EXPECT_EQ(lines[lines.size() - 6], "jal events");
    EXPECT_EQ(lines.back(), "nop");
    EXPECT_EQ(lines[lines.size() - 2], "jr ra");
    EXPECT_EQ(count(lines, "jal chain"), 0);
}

TEST_F(RecBlockTest, ABranchAsThe1000thInstructionKeepsItsDelaySlot)
{
    std::vector<u32> code;
    for (int n = 0; n < 999; n++) code.push_back(g::addiu(3, 3, 1));
    code.push_back(g::j(0x80020000));
    code.push_back(g::nop);
    put(B, code);
    u32 *p = compile(B);
    if (!have_disassembler()) return;
    auto lines = disasm(p, p + block_words);
    EXPECT_EQ(count(lines, "jal chain"), 1);
    // 999 addiu plus the J and its delay slot give 1001 cycles; the branch at the limit still
    // compiles its delay slot.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "addiu a1,a1,1001"), lines.end());
}

TEST_F(RecBlockTest, ABlockThatWouldOverrunTheBufferEndsEarly)
{
    /* 1000 word stores of a BIOS block (each with the cache-isolation test) need about 80 KB; with 68 KB left
     * the block ends early through the limit exit and nothing is written past the buffer. */
    std::vector<u32> code;
    // Opcode 0x2B with rt 5 and rs 4 is sw r5,0(r4), placed in the BIOS area so that each store
    // gets the cache-isolation test.
    for (int n = 0; n < 1000; n++) code.push_back(g::i(0x2B, 5, 4, 0));
    memcpy(guest_bios, code.data(), code.size() * 4);
    // 0x7EF000 plus the 68 KB named above reaches 0x800000, so the block cannot fit in what is
    // left.
    emit_reset(code_buffer + 0x7EF000 / 4);
    u32 *p = compile(0xBFC00000u);
    // Equal to the emit point set above: the compiler did not go back to the buffer start.
    EXPECT_EQ(p, code_buffer + 0x7EF000 / 4); /* no restart: 64 KB and more were left */
    EXPECT_LE(emit_ptr, emit_limit);
    EXPECT_FALSE(emit_overflow);
    if (!have_disassembler()) return;
    auto lines = disasm(p, emit_ptr);
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines.back(), "nop");
    EXPECT_EQ(lines[lines.size() - 2], "jr ra");
    EXPECT_EQ(lines[lines.size() - 6], "jal events");
    EXPECT_EQ(lines[lines.size() - 20].substr(0, 8), "lui a0,0");
    EXPECT_EQ(count(lines, "jal chain"), 0);
    // More than 500 but fewer than 1000 stores show that the block was cut partway, not dropped or
    // compiled whole.
    EXPECT_LT(count(lines, "sw a1,0(t5)"), 1000);
    EXPECT_GT(count(lines, "sw a1,0(t5)"), 500);
}

// Compiling B from near the buffer end forces a restart. Such a block must read guest registers
// from CpuRegs; for example, addu r3,r0,r4 loads r4 from 16(s0) and stores r3 to 12(s0).
TEST_F(RecBlockTest, TheFirstBlockAfterARestartKeepsRegistersInCpuRegs)
{
    put(B, {g::addu(3, 0, 4), g::addu(3, 3, 4), g::j(0x80020000), g::nop});
    put(0x80020000u, {g::j(0x80030000), g::nop});
    compile(0x80020000u);
    emit_reset(code_buffer + 0x7F0000 / 4);
    compile(B);
    // The slot holds the block's host address as a 32-bit word.
    u32 *p = reinterpret_cast<u32 *>(static_cast<uintptr_t>(*rec_slot(B)));
    EXPECT_LT(p, code_buffer + 64); /* restarted at the start of the buffer */
    // The restart also cleared the slot of the block compiled before it.
    EXPECT_EQ(*rec_slot(0x80020000u), 0u);
    EXPECT_DISASM(p, p + 6, "lw a1,16(s0)", "addiu a2,a1,0", "sw a2,12(s0)", "lw a1,12(s0)", "lw a2,16(s0)",
                  "addu a2,a1,a2");
}

// Each case loads t2 (r10) with 0xA0 or 0xB0, jumps through it, and sets t1 (r9) to the function
// number in the delay slot.
TEST_F(RecBlockTest, BiosConsoleCallHook)
{
    using namespace g;
    const struct {
        const char *name;
        std::vector<u32> code;
        int forever;
        const char *call;  /* routine called, or "" */
        int hooked;        /* 1: no "jr" of t2's target, chain as the table says */
    } cases[] = {
        {"B 3Dh prints a character", {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x3D)}, 0, "jal print_char", 1},
        {"A 3Eh prints a string", {addiu(10, 0, 0xA0), jr(10), addiu(9, 0, 0x3E)}, 0, "jal print_string", 1},
        {"B 3Fh prints a string", {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x3F)}, 0, "jal print_string", 1},
        {"B 38h is skipped", {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x38)}, 0, "", 1},
        {"B 38h with -4ever is a plain jr", {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x38)}, 1, "", 0},
        {"another function is a plain jr", {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x17)}, 0, "", 0},
        {"the jr must be the block's second instruction",
         {nop, addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x3D)}, 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        forever_flag = static_cast<u32>(c.forever);
        put(B, c.code);
        u32 *p = compile(B);
        if (!have_disassembler()) continue;
        auto lines = disasm(p, p + block_words);
        // An empty call string means no particular routine is checked for that case.
        if (*c.call) {
            EXPECT_EQ(count(lines, c.call), 1);
        }
        // A hooked call is compiled as a print call or a skip, with no event test; an unhooked one
        // is a plain jr, which carries one.
        EXPECT_EQ(count(lines, "jal events"), c.hooked ? 0 : 1);
    }
}

TEST_F(RecBlockTest, MirrorsShareSlotsAndInvalidateClearsThemAll)
{
    EXPECT_EQ(rec_slot(0x80030000u), rec_slot(0x00030000u));
    EXPECT_EQ(rec_slot(0x80030000u), rec_slot(0xA0030000u));
    // 0x00630000 & 0x1FFFFF is 0x30000, the same offset as 0x80030000.
    EXPECT_EQ(rec_slot(0x80030000u), rec_slot(0x00630000u)); /* fourth mirror */
    EXPECT_EQ(rec_slot(0x1F000100u), rec_slot(0x1F800100u));
    // Slots are per word: the next word of ROM is the next slot.
    EXPECT_EQ(rec_slot(0xBFC00000u) + 1, rec_slot(0xBFC00004u));
    EXPECT_EQ(rec_slot(0x00800000u), nullptr);
    // A word address that is not 4-aligned has no slot.
    EXPECT_EQ(rec_slot(0x80030002u), nullptr);
    // 0xFFFE0FFC is the last word with a slot in its area; 0xFFFE1000, just past it, has none.
    EXPECT_NE(rec_slot(0xFFFE0FFCu), nullptr);
    EXPECT_EQ(rec_slot(0xFFFE1000u), nullptr);

    put(0x80030000u, {g::j(0x80040000u), g::nop});
    compile(0x80030000u);
    ASSERT_NE(*rec_slot(0xA0030000u), 0u);
    // Invalidating through the 0x00000000 view clears the slot that was read through the
    // 0xA0000000 view.
    cpu_iface->invalidate(0x00030000u, 16);
    EXPECT_EQ(*rec_slot(0xA0030000u), 0u);

    /* Invalidation stops at the end of a slot area, and does nothing without slots. */
    u32 *last_ram = rec_slot(0x801FFFFCu);
    u32 *first_rom = rec_slot(0xBFC00000u);
    *last_ram = 1;
    *first_rom = 2;
    // A count of 0x100000 words from the last RAM word clears only that word's slot; the ROM slot
    // keeps its marker.
    cpu_iface->invalidate(0x801FFFFCu, 0x100000);
    EXPECT_EQ(*last_ram, 0u);
    EXPECT_EQ(*first_rom, 2u);
    u32 *last_cachectl = rec_slot(0xFFFE0FFCu);
    *last_cachectl = 3;
    // Addresses without slots and a zero count must leave every marker as it was.
    cpu_iface->invalidate(0xFFFE1000u, 4);
    cpu_iface->invalidate(0x00800000u, 4);
    cpu_iface->invalidate(0xFFFE0FFCu, 0);
    EXPECT_EQ(*last_cachectl, 3u);
    EXPECT_EQ(*first_rom, 2u);
}

} // namespace
