/* The EE layer around the instructions: memory map and allocation, TLB windows, exceptions and their handlers,
 * routine gates, run limits and counts, the instruction cache, and the kernel stand-ins. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/ee/ee_test_util.h"

namespace {

u32 R(u32 op, u32 rd, u32 rs, u32 rt) { return r5900_enc_r(op, rd, rs, rt); }
// Takes rt before rs and hands them to r5900_enc_i in its own order, so I(R5900_LW, EE_V0, EE_T0,
// 0x10) reads like the assembly form: destination first, then the base register. R passes its
// operands straight through.
u32 I(u32 op, u32 rt, u32 rs, u32 imm) { return r5900_enc_i(op, rs, rt, imm); }
u32 JAL(u32 addr) { return r5900_enc_j(R5900_JAL, addr); }

// Builds an EntryLo word: the frame's page number goes above the six flag bits. Example: frame
// 0x0C123000 gives 0x0C123 << 6 = 0x3048C0, and with LO_VALID_DIRTY that is 0x3048DF.
u32 entry_lo(u32 frame, u32 flags) { return ((frame >> 12) << 6) | flags; }
// LO_VALID_CLEAN differs from LO_VALID_DIRTY only in bit 2, and stores through it raise TLB
// modification. LO_INVALID differs only in bit 1, and any access through it misses.
enum : u32 { LO_VALID_DIRTY = 0x1F, LO_VALID_CLEAN = 0x1B, LO_INVALID = 0x1D };
// Each entry maps an even and an odd page of this size. A MASK_1M entry therefore covers 2 MB of
// virtual space, as the mirrors below use it.
enum : u32 { MASK_4K = 0, MASK_64K = 0x0001E000, MASK_1M = 0x001FE000 };

/* Runs code (with a BREAK appended) from the start of the test code area. */
int run_code(std::vector<u32> words, u64 max = 10000)
{
    // Without a handler the appended BREAK ends the run with EE_RUN_BREAK, so a program that falls
    // off its last word stops there.
    words.push_back(R5900_BREAK);
    test_put_code(test_code_area(), words);
    return ee_run(test_code_area(), max);
}

// Exception code from Cause bits 2 to 6. The & 31 drops the delay-slot flag in bit 31. Example: a
// Cause of 0x80000008 gives 2.
u32 exc_code(void) { return (ee_cpu.cop0[EE_COP0_CAUSE] >> 2) & 31; }

/* ---- Memory map and allocation ---------------------------------------------------------------------------- */

TEST(EeMemory, FixedRangesAreMappedWhereTheMapSays)
{
    // A second ee_init must also return 0, so every test may call it without knowing whether it
    // ran before.
    ASSERT_EQ(ee_init(), 0);
    ASSERT_EQ(ee_init(), 0);
    *ee_ptr<u32>(EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 4) = 0xCAFEF00D;
    EXPECT_EQ(*ee_ptr<u32>(EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 4), 0xCAFEF00Du);
    *ee_ptr<u32>(EE_SCRATCHPAD_BASE + 0x3d00) = 5;
    EXPECT_EQ(*ee_ptr<u32>(EE_SCRATCHPAD_BASE + 0x3d00), 5u);
    int local;
    // ee_addr must invert ee_ptr for a main RAM address.
    EXPECT_EQ(ee_addr(ee_ptr(0x0C001234)), 0x0C001234u);
    (void)local;
}

TEST(EeMemory, AlignedAllocationServesMainRamAndReusesFreedBlocks)
{
    std::vector<void *> blocks;
    // Alignments from 16 bytes up to 1 MB. Each block is kept so that later blocks can be checked
    // against it.
    for (size_t align : {16u, 128u, 4096u, 65536u, 1u << 20}) {
        void *p = ee_memalign(align, 100);
        ASSERT_NE(p, nullptr);
        u32 a = ee_addr(p);
        EXPECT_EQ(a % align, 0u) << align;
        EXPECT_GE(a, EE_MAIN_RAM_BASE);
        EXPECT_LE(a + 100, EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE);
        // Each new 100-byte block must be disjoint from every block handed out before it.
        for (void *q : blocks) EXPECT_TRUE(ee_addr(q) + 100 <= a || a + 100 <= ee_addr(q));
        blocks.push_back(p);
    }
    // Requests of the whole main RAM, of 64 MB, or with an alignment that is not a power of two
    // must return null.
    EXPECT_EQ(ee_memalign(16, EE_MAIN_RAM_SIZE), nullptr);
    EXPECT_EQ(ee_memalign(16, 64u << 20), nullptr);
    EXPECT_EQ(ee_memalign(24, 16), nullptr); /* not a power of two */
    /* Freed space is merged again: a large block fits after everything is released. */
    void *big = ee_memalign(16, 8u << 20);
    ASSERT_NE(big, nullptr);
    // big and all the small blocks are freed before a 16 MB request with 1 MB alignment is made.
    // ee_free(nullptr) only has to return.
    ee_free(big);
    for (void *p : blocks) ee_free(p);
    ee_free(nullptr);
    void *again = ee_memalign(1u << 20, 16u << 20);
    ASSERT_NE(again, nullptr);
    ee_free(again);
    void *m = ee_malloc(10);
    // Even a 10-byte ee_malloc comes back 16-byte aligned.
    EXPECT_EQ(ee_addr(m) % 16, 0u);
    ee_free(m);
}

/* ---- TLB windows -------------------------------------------------------------------------------------------- */

TEST(EeTlb, FourMirrorsOfOneBufferAlias)
{
    // The buffer is 2 MB, aligned to 2 MB, so a 1M-mask entry's even half maps ram and its odd
    // half maps ram + 1 MB.
    u32 ram = ee_addr(ee_memalign(2u << 20, 2u << 20));
    // Entries 47 to 44 map 0x40000000, 0x40200000, 0x40400000 and 0x40600000 onto the same buffer.
    // Example: 0x40600000 + 0x123450 falls in the odd half at offset 0x23450, which is ram +
    // 0x100000 + 0x23450 = ram + 0x123450.
    for (u32 i = 0; i < 4; i++)
        ee_tlbwi(47 - i, MASK_1M, 0x40000000 + i * 0x200000, entry_lo(ram, LO_VALID_DIRTY),
                 entry_lo(ram + 0x100000, LO_VALID_DIRTY));
    *ee_ptr<u32>(0x40000000 + 0x123450) = 0xA5A5A5A5;     /* through the first window */
    EXPECT_EQ(*ee_ptr<u32>(ram + 0x123450), 0xA5A5A5A5u); /* it is the buffer */
    EXPECT_EQ(*ee_ptr<u32>(0x40600000 + 0x123450), 0xA5A5A5A5u);
    /* The executor sees the same: a store through the third mirror, a load through the second. */
    test_reset_cpu();
    // 0x1FFFF0 is 16 bytes before the end of the odd half, so the stored word sits at ram +
    // 0x1FFFF0 in both mirrors.
    ee_set_reg(&ee_cpu, EE_T0, 0x40400000 + 0x1FFFF0);
    ee_set_reg(&ee_cpu, EE_T1, 0x40200000 + 0x1FFFF0);
    ee_set_reg(&ee_cpu, EE_A1, 0x77);
    ASSERT_EQ(run_code({I(R5900_SW, EE_A1, EE_T0, 0), I(R5900_LW, EE_V0, EE_T1, 0)}), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 0x77u);
    EXPECT_EQ(*ee_ptr<u32>(ram + 0x1FFFF0), 0x77u);
    // The four entries are overwritten with invalid 4 KB ones, so the mirrors do not outlive the
    // test.
    for (u32 i = 0; i < 4; i++) ee_tlbwi(47 - i, MASK_4K, 0x5E000000 + i * 0x2000, LO_INVALID, LO_INVALID);
    ee_free(ee_ptr(ram));
}

/* The guest-register page layout: a valid even 4 KB page, an invalid odd one, nothing beyond; plus a clean
 * (read-only) page. Each faulting access is checked for its code, BadVAddr, EPC and delay-slot flag. */
TEST(EeTlb, InvalidHalvesGapsAndMisalignmentRaiseTheRightException)
{
    u32 io = ee_addr(ee_memalign(65536, 65536));
    // Entry 41 maps 0x4f800000 to io and leaves 0x4f801000 invalid. With a 4 KB mask it maps
    // nothing from 0x4f802000 on, which is the gap the cases probe.
    ee_tlbwi(41, MASK_4K, 0x4f800000, entry_lo(io, LO_VALID_DIRTY), entry_lo(io + 0x1000, LO_INVALID));
    // Entry 40 maps both halves to io + 0x2000 clean: loads succeed and stores raise TLB
    // modification.
    ee_tlbwi(40, MASK_4K, 0x4ffe0000, entry_lo(io + 0x2000, LO_VALID_CLEAN), entry_lo(io + 0x2000, LO_VALID_CLEAN));
    *ee_ptr<u32>(io + 0x10) = 0x600D;
    *ee_ptr<u32>(io + 0x2000) = 0xC1EA;

    test_reset_cpu();
    ee_set_reg(&ee_cpu, EE_T0, 0x4f800000);
    ee_set_reg(&ee_cpu, EE_T1, 0x4ffe0000);
    ASSERT_EQ(run_code({I(R5900_LW, EE_V0, EE_T0, 0x10), I(R5900_LW, EE_V1, EE_T1, 0)}), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 0x600Du);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 0xC1EAu);

    // code is the expected exception code and bad the expected BadVAddr. ADEL for 0x4f801001, on
    // the invalid half, means alignment is checked before translation.
    struct Case {
        const char *what;
        u32 insn;
        u32 code, bad;
    } cases[] = {
        {"load from the invalid half", I(R5900_LW, EE_V0, EE_T0, 0x1000), EE_EXC_TLBL, 0x4f801000},
        {"store to the invalid half", I(R5900_SW, EE_A1, EE_T0, 0x1004), EE_EXC_TLBS, 0x4f801004},
        {"load from the gap", I(R5900_LBU, EE_V0, EE_T0, 0x2000), EE_EXC_TLBL, 0x4f802000},
        {"store to the gap", I(R5900_SB, EE_A1, EE_T0, 0x7FFF), EE_EXC_TLBS, 0x4f807fff},
        {"misaligned load, even on an unmapped page", I(R5900_LW, EE_V0, EE_T0, 0x1001), EE_EXC_ADEL, 0x4f801001},
        {"misaligned store", I(R5900_SH, EE_A1, EE_T0, 0x0003), EE_EXC_ADES, 0x4f800003},
        {"misaligned LD", I(R5900_LD, EE_V0, EE_T0, 0x0004), EE_EXC_ADEL, 0x4f800004},
        {"store to a clean page", I(R5900_SW, EE_A1, EE_T1, 0), EE_EXC_MOD, 0x4ffe0000},
        {"store to main RAM's neighbour", I(R5900_SW, EE_A1, EE_T2, 0), EE_EXC_TLBS, 0x0E000000},
        {"load from a gate", I(R5900_LW, EE_V0, EE_T3, 0), EE_EXC_TLBL, EE_GATE_BASE},
    };
    u32 code = test_code_area();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        /* Plain, in a delay slot, and in the delay slot of a branch to the word after it. */
        for (u32 branch_offset : {0u, 2u, 1u}) {
            bool in_delay_slot = branch_offset != 0;
            test_reset_cpu();
            ee_set_reg(&ee_cpu, EE_T0, 0x4f800000);
            ee_set_reg(&ee_cpu, EE_T1, 0x4ffe0000);
            ee_set_reg(&ee_cpu, EE_T2, 0x0E000000);
            ee_set_reg(&ee_cpu, EE_T3, EE_GATE_BASE);
            // The leading NOP keeps the branch or the faulting word off the run's first address.
            std::vector<u32> words = {R5900_NOP};
            if (in_delay_slot) words.push_back(I(R5900_BEQ, 0, 0, branch_offset));
            words.push_back(c.insn);
            // No handler is installed, so the run ends with EE_RUN_FAULT and a report on stderr.
            // The report is captured to check that it names EPC.
            testing::internal::CaptureStderr();
            int r = run_code(words);
            std::string report = testing::internal::GetCapturedStderr();
            ASSERT_EQ(r, EE_RUN_FAULT);
            EXPECT_EQ(exc_code(), c.code);
            EXPECT_EQ(ee_cpu.cop0[EE_COP0_BADVADDR], c.bad);
            EXPECT_EQ(ee_cpu.cop0[EE_COP0_EPC], code + 4);
            EXPECT_EQ(ee_cpu.cop0[EE_COP0_CAUSE] >> 31, in_delay_slot ? 1u : 0u);
            // The fault must leave Status bit 1 (EXL) set.
            EXPECT_NE(ee_cpu.cop0[EE_COP0_STATUS] & 2, 0u);
            EXPECT_NE(report.find("EPC"), std::string::npos) << report;
        }
    }
    // Both entries are rewritten as invalid ones, so the window pages stop mapping io before it is
    // freed.
    ee_tlbwi(41, MASK_4K, 0x5E100000, LO_INVALID, LO_INVALID);
    ee_tlbwi(40, MASK_4K, 0x5E102000, LO_INVALID, LO_INVALID);
    ee_free(ee_ptr(io));
}

TEST(EeTlb, ReplacingAnEntryUnmapsWhatItMapped)
{
    u32 buf = ee_addr(ee_memalign(8192, 8192));
    // The store through the odd half at 0x48001000 must land in buf + 4096.
    ee_tlbwi(10, MASK_4K, 0x48000000, entry_lo(buf, LO_VALID_DIRTY), entry_lo(buf + 4096, LO_VALID_DIRTY));
    *ee_ptr<u32>(0x48001000) = 9;
    EXPECT_EQ(*ee_ptr<u32>(buf + 4096), 9u);
    // Rewriting entry 10 for 0x48100000 must drop the 0x48000000 mapping, so the load below misses
    // with TLBL.
    ee_tlbwi(10, MASK_4K, 0x48100000, entry_lo(buf, LO_VALID_DIRTY), LO_INVALID);
    test_reset_cpu();
    ee_set_reg(&ee_cpu, EE_T0, 0x48000000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_code({I(R5900_LW, EE_V0, EE_T0, 0)}), EE_RUN_FAULT);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(exc_code(), static_cast<u32>(EE_EXC_TLBL));
    /* The executor's own TLBWI takes the COP0 registers. */
    test_reset_cpu();
    // The program's TLBWI writes entry INDEX from PageMask, EntryHi and EntryLo0/1. This time the
    // even half maps buf + 4096, so the load at 0x48000000 reads the 9 stored earlier.
    ee_cpu.cop0[EE_COP0_INDEX] = 10;
    ee_cpu.cop0[EE_COP0_PAGEMASK] = MASK_4K;
    ee_cpu.cop0[EE_COP0_ENTRYHI] = 0x48000000;
    ee_cpu.cop0[EE_COP0_ENTRYLO0] = entry_lo(buf + 4096, LO_VALID_DIRTY);
    ee_cpu.cop0[EE_COP0_ENTRYLO1] = LO_INVALID;
    ee_set_reg(&ee_cpu, EE_T0, 0x48000000);
    ASSERT_EQ(run_code({R5900_TLBWI, I(R5900_LW, EE_V0, EE_T0, 0)}), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 9u);
    ee_tlbwi(10, MASK_4K, 0x5E200000, LO_INVALID, LO_INVALID);
    ee_free(ee_ptr(buf));
}

/* ---- Exceptions and handlers -------------------------------------------------------------------------------- */

u32 hw_last_addr, hw_last_value;
// Starts true, so the final EXPECT_FALSE fails if the gate never ran.
bool exl_in_gate = true;
// Returns 0x1234 for every address. The program adds 1, so s5 must end as 0x1235.
u32 fake_hw_read32(u32 addr)
{
    hw_last_addr = addr;
    // Records whether EXL was still set while the gate's function ran.
    exl_in_gate = (ee_cpu.cop0[EE_COP0_STATUS] & 2) != 0;
    return 0x1234;
}
void fake_hw_write16(u32 addr, u32 value)
{
    hw_last_addr = addr;
    hw_last_value = value;
}
bool saw_exl;

/* Completes a window access to the register page through a gate, as the program's fault vectors do. */
void vector_tlb_load(EeContext *c)
{
    // The handler must run with EXL set.
    saw_exl = (c->cop0[EE_COP0_STATUS] & 2) != 0;
    u32 epc = c->cop0[EE_COP0_EPC];
    // The miss must come from the register page, whose addresses begin 0x4f80.
    ASSERT_EQ(c->cop0[EE_COP0_BADVADDR] >> 16, 0x4f80u);
    ASSERT_EQ(r5900_op(*ee_ptr<u32>(epc)), r5900_op(R5900_LW));
    // ra is the instruction after the load, where the gate's return resumes. The gate's result
    // comes back in v0, which is also the LW's destination in the program, so the load appears
    // completed.
    ee_set_reg(c, EE_RA, epc + 4);
    ee_set_reg(c, EE_A0, c->cop0[EE_COP0_BADVADDR]);
    // The handler's return enters the gate at EPC instead of retrying the load.
    c->cop0[EE_COP0_EPC] = ee_gate(fake_hw_read32, "hw_read32");
}
void vector_tlb_store(EeContext *c)
{
    u32 epc = c->cop0[EE_COP0_EPC];
    ASSERT_EQ(r5900_op(*ee_ptr<u32>(epc)), r5900_op(R5900_SH));
    // 0x20 more bytes skip the eight ADDIUs after the SH, so s1 must stay 0. a1 already holds the
    // program's 0x55, the gate's second argument.
    ee_set_reg(c, EE_RA, epc + 4 + 0x20);
    ee_set_reg(c, EE_A0, c->cop0[EE_COP0_BADVADDR]);
    c->cop0[EE_COP0_EPC] = ee_gate(fake_hw_write16, "hw_write16");
}

TEST(EeException, HandlerThatSetsEpcToAGateResumesAfterTheAccess)
{
    u32 io = ee_addr(ee_memalign(65536, 65536));
    ee_tlbwi(41, MASK_4K, 0x4f800000, entry_lo(io, LO_VALID_DIRTY), entry_lo(io + 0x1000, LO_INVALID));
    SetVTLBRefillHandler(EE_EXC_TLBL, vector_tlb_load);
    SetVTLBRefillHandler(EE_EXC_TLBS, vector_tlb_store);
    test_reset_cpu();
    ee_poison_after_gates = true; /* the base register must survive the calls: a saved one */
    // The window base is in s4, a saved register, because the gate calls poison the caller-saved
    // ones.
    ee_set_reg(&ee_cpu, EE_S4, 0x4f800000);
    // The LW at 0x4f801814 and the SH at 0x4f801c00 both fall in the invalid half mapped above, so
    // each one misses.
    std::vector<u32> w = {
        I(R5900_LW, EE_V0, EE_S4, 0x1814),
        I(R5900_ADDIU, EE_S5, EE_V0, 1),
        I(R5900_ADDIU, EE_A1, EE_ZERO, 0x55),
        I(R5900_SH, EE_A1, EE_S4, 0x1C00),
    };
    for (int i = 0; i < 8; i++) w.push_back(I(R5900_ADDIU, EE_S1, EE_S1, 1)); /* skipped after the store */
    w.push_back(I(R5900_ADDIU, EE_S2, EE_ZERO, 9));
    ASSERT_EQ(run_code(w), EE_RUN_BREAK);
    EXPECT_TRUE(saw_exl);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_S5), 0x1235u);
    // 0x4f800000 + 0x1C00 = 0x4f801c00, the BadVAddr that was passed in a0.
    EXPECT_EQ(hw_last_addr, 0x4f801c00u);
    EXPECT_EQ(hw_last_value, 0x55u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_S1), 0u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_S2), 9u);
    EXPECT_FALSE(exl_in_gate); /* returning from the handler was ERET */
    SetVTLBRefillHandler(EE_EXC_TLBL, nullptr);
    SetVTLBRefillHandler(EE_EXC_TLBS, nullptr);
    ee_tlbwi(41, MASK_4K, 0x5E100000, LO_INVALID, LO_INVALID);
    ee_free(ee_ptr(io));
}

u32 handled_code;
void skip_instruction(EeContext *c)
{
    // Records the code the handler saw, then steps EPC past the raising instruction so the run
    // continues after it.
    handled_code = (c->cop0[EE_COP0_CAUSE] >> 2) & 31;
    c->cop0[EE_COP0_EPC] += 4;
}

TEST(EeException, ProgramExceptionsReachTheCommonHandlers)
{
    struct Case {
        const char *what;
        std::vector<u32> words;
        u32 code;
    } cases[] = {
        {"syscall", {R5900_SYSCALL}, EE_EXC_SYSCALL},
        {"break with a handler", {R5900_BREAK}, EE_EXC_BREAK},
        {"reserved: a floating-point move", {0x44000000u}, EE_EXC_RI},
        {"reserved: 64-bit multiply", {R(0x1C, 0, 1, 2)}, EE_EXC_RI},
        {"reserved: a parallel MMI form", {R5900_PLZCW | 0x08 /* MMI0 */}, EE_EXC_RI},
        {"overflow of ADD", {I(R5900_LUI, 1, 0, 0x7FFF), I(R5900_ORI, 1, 1, 0xFFFF), R(R5900_ADD, 3, 1, 1)}, 12},
        {"overflow of ADDI", {I(R5900_LUI, 1, 0, 0x7FFF), I(R5900_ORI, 1, 1, 0xFFFF), I(R5900_ADDI, 3, 1, 1)}, 12},
        {"trap", {R(R5900_TEQ, 0, 0, 0)}, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The handler is installed only for this case's code, so any other exception would end the
        // run instead.
        SetVCommonHandler(static_cast<int>(c.code), skip_instruction);
        test_reset_cpu();
        handled_code = 0;
        // ra holds the exit gate, so the trailing JR ra ends the run with EE_RUN_EXIT.
        ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
        std::vector<u32> w = c.words;
        // The raising instruction is each case's last word. Example: LUI and ORI make r1 =
        // 0x7FFFFFFF, then ADD r1 + r1 or ADDI r1 + 1 overflows 32 bits, and r3 stays 0.
        u32 last = test_code_area() + 4 * static_cast<u32>(w.size() - 1);
        w.push_back(I(R5900_ADDIU, EE_V0, EE_ZERO, 1));
        w.push_back(R(R5900_JR, 0, EE_RA, 0));
        w.push_back(R5900_NOP);
        test_put_code(test_code_area(), w);
        int r = ee_run(test_code_area(), 1000);
        // The handler is removed before the assertions, so a failed ASSERT does not leave it
        // installed for later tests.
        SetVCommonHandler(static_cast<int>(c.code), nullptr);
        ASSERT_EQ(r, EE_RUN_EXIT);
        EXPECT_EQ(handled_code, c.code);
        EXPECT_EQ(ee_cpu.cop0[EE_COP0_EPC], last + 4);
        EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 1u);
        EXPECT_EQ(ee_reg(&ee_cpu, 3), 0u); /* a trapping ADD writes nothing */
        /* Without a handler the run ends (a BREAK as EE_RUN_BREAK). */
        test_reset_cpu();
        testing::internal::CaptureStderr();
        // The same words, now without a handler: the run must stop at the raising instruction.
        r = run_code(c.words);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.code == EE_EXC_BREAK ? EE_RUN_BREAK : EE_RUN_FAULT);
        EXPECT_EQ(exc_code(), c.code);
    }
}

TEST(EeException, Cop0MovesAndEret)
{
    test_reset_cpu();
    // MFC0 sign-extends the 32-bit value written by MTC0, so 0x80000010 reads back as
    // 0xFFFFFFFF80000010.
    ee_set_reg(&ee_cpu, EE_T0, 0x80000010);
    // EPC is word 6, so ERET skips words 4 and 5 and runs nothing after itself: v1 stays 0.
    ee_set_reg(&ee_cpu, EE_T1, test_code_area() + 6 * 4);
    ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
    // EXL is set before the run, and ERET must clear it.
    ee_cpu.cop0[EE_COP0_STATUS] = 2;
    test_put_code(test_code_area(), {r5900_enc_cop0(R5900_MTC0, EE_T0, 9), r5900_enc_cop0(R5900_MFC0, EE_V0, 9),
                                     r5900_enc_cop0(R5900_MTC0, EE_T1, EE_COP0_EPC), R5900_ERET,
                                     I(R5900_ADDIU, EE_V1, EE_ZERO, 1), I(R5900_ADDIU, EE_V1, EE_ZERO, 2),
                                     I(R5900_ADDIU, EE_A0, EE_ZERO, 3), R(R5900_JR, 0, EE_RA, 0), R5900_NOP});
    ASSERT_EQ(ee_run(test_code_area(), 100), EE_RUN_EXIT);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 0xFFFFFFFF80000010u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 0u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_A0), 3u);
    EXPECT_EQ(ee_cpu.cop0[EE_COP0_STATUS] & 2, 0u);
}

/* ---- Gates -------------------------------------------------------------------------------------------------- */

s32 gate_sum(s32 a, s32 b, s32 c, s32 d) { return a + 2 * b + 3 * c + 4 * d; }
u32 *gate_next(u32 *p) { return p + 1; }
u64 gate_wide(u64 x) { return x << 8; }
int void_calls;
void gate_void(void) { void_calls++; }
u32 gate_nested(u32 x);

TEST(EeGate, ArgumentsResultsAndReturnAddress)
{
    u32 code = test_code_area();
    struct Case {
        const char *what;
        u32 gate;
        u64 args[4];
        u64 v0;
    } cases[] = {
        {"four arguments, negative result sign-extended", ee_gate(gate_sum), {1, 2, 3, static_cast<u64>(-10)},
         static_cast<u64>(-26)},
        {"pointer in, pointer out", ee_gate(gate_next), {0x0C000100}, 0x0C000104},
        {"64-bit argument and result", ee_gate(gate_wide), {0x0011223344556677}, 0x1122334455667700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test_reset_cpu();
        for (int i = 0; i < 4; i++) ee_set_reg(&ee_cpu, EE_A0 + i, c.args[i]);
        // The delay slot sets s0 = 5 and the OR copies v0 to s1. ra must be code+8: the JAL at
        // code plus its delay slot.
        ASSERT_EQ(run_code({JAL(c.gate), I(R5900_ADDIU, EE_S0, EE_ZERO, 5), R(R5900_OR, EE_S1, EE_V0, EE_ZERO)}),
                  EE_RUN_BREAK);
        EXPECT_EQ(ee_reg(&ee_cpu, EE_S1), c.v0);
        EXPECT_EQ(ee_reg(&ee_cpu, EE_S0), 5u); /* the delay slot ran */
        EXPECT_EQ(ee_reg(&ee_cpu, EE_RA), code + 8);
    }
    // Asking twice for the same function gives the same gate, and different functions get
    // different gates. Gates sit in the same 256 MB region as main RAM.
    EXPECT_EQ(ee_gate(gate_sum), ee_gate(gate_sum)); /* one gate per function */
    EXPECT_NE(ee_gate(gate_sum), ee_gate(gate_next));
    EXPECT_EQ(ee_gate(gate_sum) >> 28, EE_MAIN_RAM_BASE >> 28);

    /* Every way in: J, JR, JALR and ERET (the return address prepared in ra). */
    u32 g = ee_gate(gate_void);
    void_calls = 0;
    test_reset_cpu();
    ee_set_reg(&ee_cpu, EE_S4, g);
    ee_set_reg(&ee_cpu, EE_S3, code + 4 * 11);
    ee_cpu.cop0[EE_COP0_EPC] = g;
    // Word 0 sets ra to word 4 and J enters the gate, which returns there. Word 4 sets ra to word
    // 7 and JR enters the gate again. JALR at 7 sets ra to word 9. Word 9 sets ra to word 11 and
    // ERET goes to EPC, the gate, which returns to word 11 for v1 = 1. That makes four calls.
    ASSERT_EQ(run_code({
                  I(R5900_ADDIU, EE_RA, EE_S3, -4 * 7),       /* ra = word 4 */
                  r5900_enc_j(R5900_J, g), R5900_NOP, R5900_NOP,
                  I(R5900_ADDIU, EE_RA, EE_S3, -4 * 4),       /* 4: ra = word 7 */
                  R(R5900_JR, 0, EE_S4, 0), R5900_NOP,
                  R(R5900_JALR, EE_RA, EE_S4, 0), R5900_NOP,  /* 7: ra = word 9 */
                  I(R5900_ADDIU, EE_RA, EE_S3, 0),            /* 9: ra = word 11 */
                  R5900_ERET,
                  I(R5900_ADDIU, EE_V1, EE_ZERO, 1),          /* 11 */
              }),
              EE_RUN_BREAK);
    EXPECT_EQ(void_calls, 4);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 1u);
}

TEST(EeGate, CallerSavedRegistersArePoisoned)
{
    // v0 carries the result and is checked apart, and ra is left out because the JAL writes it.
    static const int clobbered[] = {EE_AT, EE_V1, EE_A0, EE_A1, EE_A2, EE_A3, EE_T0, EE_T1, EE_T2,
                                    EE_T3, EE_T4, EE_T5, EE_T6, EE_T7, EE_T8, EE_T9};
    static const int kept[] = {EE_S0, EE_S1, EE_S2, EE_S3, EE_S4, EE_S5, EE_S6, EE_S7, EE_GP, EE_SP, EE_FP};
    for (bool poison : {true, false}) {
        for (bool is_void : {false, true}) {
            SCOPED_TRACE(testing::Message() << "poison " << poison << " void " << is_void);
            ee_poison_after_gates = poison;
            test_reset_cpu();
            // Every register gets 100 + its number, then a0 to a3 get 1 to 4 for gate_sum.
            for (int r = 1; r < 32; r++) ee_set_reg(&ee_cpu, r, 100 + r);
            ee_set_reg(&ee_cpu, EE_A0, 1);
            ee_set_reg(&ee_cpu, EE_A1, 2);
            ee_set_reg(&ee_cpu, EE_A2, 3);
            ee_set_reg(&ee_cpu, EE_A3, 4);
            u32 g = is_void ? ee_gate(gate_void) : ee_gate(gate_sum);
            ASSERT_EQ(run_code({JAL(g), R5900_NOP}), EE_RUN_BREAK);
            for (int r : clobbered) {
                // The value each register held before the call.
                u64 before = r >= EE_A0 && r <= EE_A3 ? static_cast<u64>(r - EE_A0 + 1) : 100u + r;
                if (poison) EXPECT_NE(ee_reg(&ee_cpu, r), before) << "register " << r;
                else EXPECT_EQ(ee_reg(&ee_cpu, r), before) << "register " << r;
            }
            for (int r : kept) EXPECT_EQ(ee_reg(&ee_cpu, r), 100u + r) << "register " << r;
            if (!is_void) {
                // gate_sum(1, 2, 3, 4) = 1 + 4 + 9 + 16 = 30.
                EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 30u);
            } else if (poison) {
                // A void gate under poisoning must change v0 too. Without poisoning v0 is not
                // checked.
                EXPECT_NE(ee_reg(&ee_cpu, EE_V0), 102u);
            }
        }
    }
    ee_poison_after_gates = true; /* the default */
}

/* A gate whose function runs EE code again; the inner run ends at the exit gate. */
u32 gate_nested(u32 x)
{
    // The inner code goes 0x8000 bytes past the outer code, so writing it leaves the running
    // program intact.
    u32 inner = test_code_area() + 0x8000;
    // ra is saved and put back, so the outer call returns to the address its JAL set, whatever the
    // inner run left in ra.
    u64 saved_ra = ee_reg(&ee_cpu, EE_RA);
    // The inner program computes v0 = a0 + 100, then jumps to the exit gate, which ends only this
    // inner run.
    test_put_code(inner, {I(R5900_ADDIU, EE_V0, EE_A0, 100), r5900_enc_j(R5900_J, ee_exit_gate()), R5900_NOP});
    ee_set_reg(&ee_cpu, EE_A0, x);
    int r = ee_run(inner);
    ee_set_reg(&ee_cpu, EE_RA, saved_ra);
    return r == EE_RUN_EXIT ? static_cast<u32>(ee_reg(&ee_cpu, EE_V0)) : 0;
}

TEST(EeGate, RunsNestAndTheExitGateEndsTheInnermost)
{
    ee_poison_after_gates = true;
    test_reset_cpu();
    ee_set_reg(&ee_cpu, EE_A0, 5);
    u64 before = ee_retired_insns();
    // The inner run turns a0 = 5 into 105, returned through v0 and copied to s0.
    ASSERT_EQ(run_code({JAL(ee_gate(gate_nested)), R5900_NOP, R(R5900_ADDU, EE_S0, EE_V0, EE_ZERO)}), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_S0), 105u);
    EXPECT_EQ(ee_retired_insns() - before, 3u + 3u); /* outer JAL, NOP, ADDU; inner ADDIU, J, NOP */
    /* The host's own run ends at the exit gate, reached here through ra. */
    test_reset_cpu();
    ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
    // The delay slot runs before the exit gate takes effect, so v0 = 4 and pc stops at the gate
    // address.
    test_put_code(test_code_area(), {R(R5900_JR, 0, EE_RA, 0), I(R5900_ADDIU, EE_V0, EE_ZERO, 4)});
    EXPECT_EQ(ee_run(test_code_area()), EE_RUN_EXIT);
    EXPECT_EQ(ee_cpu.pc, ee_exit_gate());
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 4u);
    /* A gate address nobody registered is an instruction-fetch miss. */
    test_reset_cpu();
    testing::internal::CaptureStderr();
    // A jump inside the gate range where no gate is registered must miss as a fetch, with BadVAddr
    // as the target.
    EXPECT_EQ(run_code({r5900_enc_j(R5900_J, EE_GATE_END - 8), R5900_NOP}), EE_RUN_FAULT);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(exc_code(), static_cast<u32>(EE_EXC_TLBL));
    EXPECT_EQ(ee_cpu.cop0[EE_COP0_BADVADDR], EE_GATE_END - 8);
    ee_poison_after_gates = true;
}

/* ---- Running: limits, counts, page crossings, the instruction cache ----------------------------------------- */

TEST(EeRun, LimitStopsExactlyAndTheRunResumes)
{
    /* A loop adding 3 to v0 ten times, then BREAK. */
    std::vector<u32> loop = {I(R5900_ADDIU, EE_T0, EE_ZERO, 10), I(R5900_ADDIU, EE_V0, EE_V0, 3),
                             I(R5900_ADDIU, EE_T0, EE_T0, 0xFFFF), I(R5900_BNE, EE_T0, EE_ZERO, 0xFFFD), R5900_NOP};
    test_reset_cpu();
    u64 before = ee_retired_insns();
    // Limit 7 retires words 0, 1, 2, 3, 4, 1 and 2, leaving the BNE at +12 next.
    ASSERT_EQ(run_code(loop, 7), EE_RUN_LIMIT);
    EXPECT_EQ(ee_retired_insns() - before, 7u);
    EXPECT_EQ(ee_cpu.pc, test_code_area() + 12); /* words 0, 1-4, 1, 2: the BNE is next */
    /* Never between a branch and its delay slot: a limit of 4 runs the delay slot too. */
    test_reset_cpu();
    before = ee_retired_insns();
    // At limit 4 the BNE is the fourth word. Its delay slot must still run, so 5 retire and the
    // taken branch leaves pc at word 1.
    ASSERT_EQ(run_code(loop, 4), EE_RUN_LIMIT);
    EXPECT_EQ(ee_retired_insns() - before, 5u);
    EXPECT_EQ(ee_cpu.pc, test_code_area() + 4);
    // Resumed without a limit from word 1, the loop finishes. In all: word 0 once plus 10 rounds
    // of words 1 to 4 = 41 retired, and v0 = 10 · 3 = 30.
    EXPECT_EQ(ee_run(ee_cpu.pc), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 30u);
    EXPECT_EQ(ee_retired_insns() - before, 1u + 10 * 4);
}

TEST(EeRun, CodeRunsAcrossPageEnds)
{
    /* Straight-line code over a 4 KB boundary, and a branch-likely in the page's last word that skips its
     * delay slot on the next page. */
    u32 at = test_code_area() + 0x1000 - 8;
    // v0 = 1, then a never-taken BNEL in the page's last word skips the v0 = 2 on the next page.
    // v1 = 1 + 10 = 11, and the BREAK sits at at + 16.
    test_put_code(at, {I(R5900_ADDIU, EE_V0, EE_ZERO, 1), I(R5900_BNEL, EE_ZERO, EE_ZERO, 5),
                       I(R5900_ADDIU, EE_V0, EE_ZERO, 2), I(R5900_ADDIU, EE_V1, EE_V0, 10), R5900_BREAK});
    test_reset_cpu();
    ASSERT_EQ(ee_run(at, 100), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 11u);
    EXPECT_EQ(ee_cpu.pc, at + 16);
}

TEST(EeRun, JumpsWithinAPageAndToTheWordAfterTheDelaySlot)
{
    u32 c = test_code_area();
    test_reset_cpu();
    // Traced: the JAL to word 5 sets v0 = 1 and ra = c+8. The return's delay slot makes v0 = 2,
    // and word 2 sets v1 = 7. J to word 8 runs a3 = 8, then a0 = 3. J to word 11 runs its slot a1
    // = 4, then a2 = 6, and the BREAK is at word 12.
    ASSERT_EQ(run_code({
                  JAL(c + 4 * 5), I(R5900_ADDIU, EE_V0, EE_ZERO, 1),                   /* 0: call word 5 */
                  I(R5900_ADDIU, EE_V1, EE_V0, 5),                                     /* 2: after the return */
                  r5900_enc_j(R5900_J, c + 4 * 8), I(R5900_ADDIU, EE_A3, EE_ZERO, 8),  /* 3 */
                  R(R5900_JR, 0, EE_RA, 0), I(R5900_ADDIU, EE_V0, EE_V0, 1),           /* 5: return */
                  R5900_NOP,
                  I(R5900_ADDIU, EE_A0, EE_ZERO, 3),                                   /* 8 */
                  r5900_enc_j(R5900_J, c + 4 * 11), I(R5900_ADDIU, EE_A1, EE_ZERO, 4), /* 9: to the word after */
                  I(R5900_ADDIU, EE_A2, EE_ZERO, 6),                                   /* 11 */
              }),
              EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_RA), c + 8);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 2u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 7u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_A3), 8u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_A0), 3u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_A1), 4u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_A2), 6u);
    EXPECT_EQ(ee_cpu.pc, c + 4 * 12);
}

TEST(EeRun, JumpsKeepTheDelaySlotsRegion)
{
    /* J in the last word of the 0x4 region: its delay slot is 0x50000000, so it lands at 0x50000100. */
    u32 buf = ee_addr(ee_memalign(16384, 16384));
    // Entry 20 leaves 0x4FFFE000 invalid and maps 0x4FFFF000 to buf. Entry 21 maps 0x50000000 to
    // buf + 0x1000. The J at 0x4FFFFFFC is buf + 0xFFC, and its landing point 0x50000100 is buf +
    // 0x1100.
    ee_tlbwi(20, MASK_4K, 0x4FFFE000, LO_INVALID, entry_lo(buf, LO_VALID_DIRTY));
    ee_tlbwi(21, MASK_4K, 0x50000000, entry_lo(buf + 0x1000, LO_VALID_DIRTY), LO_INVALID);
    *ee_ptr<u32>(buf + 0xFFC) = r5900_enc_j(R5900_J, 0x00000100);
    *ee_ptr<u32>(buf + 0x1000) = I(R5900_ADDIU, EE_V1, EE_ZERO, 2);
    *ee_ptr<u32>(buf + 0x1100) = I(R5900_ADDIU, EE_V0, EE_ZERO, 1);
    *ee_ptr<u32>(buf + 0x1104) = R5900_BREAK;
    // The words were written straight into memory. As the test below shows, only FlushCache(2)
    // makes the executor see code written that way.
    FlushCache(2);
    test_reset_cpu();
    ASSERT_EQ(ee_run(0x4FFFFFFC, 100), EE_RUN_BREAK);
    EXPECT_EQ(ee_cpu.pc, 0x50000104u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 1u);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V1), 2u);
    /* Fetching from an invalid page or a misaligned address faults with the pc as BadVAddr. */
    test_reset_cpu();
    testing::internal::CaptureStderr();
    // 0x4FFFE000 is the invalid even half, so the very first fetch misses.
    EXPECT_EQ(ee_run(0x4FFFE000, 100), EE_RUN_FAULT);
    EXPECT_EQ(exc_code(), static_cast<u32>(EE_EXC_TLBL));
    EXPECT_EQ(ee_cpu.cop0[EE_COP0_BADVADDR], 0x4FFFE000u);
    // A pc not on a word boundary raises ADEL, with EPC and BadVAddr both at that pc.
    EXPECT_EQ(ee_run(0x50000102, 100), EE_RUN_FAULT);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(exc_code(), static_cast<u32>(EE_EXC_ADEL));
    EXPECT_EQ(ee_cpu.cop0[EE_COP0_EPC], 0x50000102u);
    ee_tlbwi(20, MASK_4K, 0x5E300000, LO_INVALID, LO_INVALID);
    ee_tlbwi(21, MASK_4K, 0x5E302000, LO_INVALID, LO_INVALID);
    ee_free(ee_ptr(buf));
}

TEST(EeRun, DecodedCodeIsKeptUntilFlushCache)
{
    u32 code = test_code_area();
    test_put_code(code, {I(R5900_ADDIU, EE_V0, EE_ZERO, 1), R5900_BREAK});
    test_reset_cpu();
    ASSERT_EQ(ee_run(code), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 1u);
    *ee_ptr<u32>(code) = I(R5900_ADDIU, EE_V0, EE_ZERO, 2);
    ASSERT_EQ(ee_run(code), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 1u); /* the old decoded form */
    // FlushCache(0) keeps the decoded form, so v0 stays 1. Only FlushCache(2) brings in the new
    // word.
    FlushCache(0);
    ASSERT_EQ(ee_run(code), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 1u);
    FlushCache(2);
    ASSERT_EQ(ee_run(code), EE_RUN_BREAK);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 2u);
}

/* ---- Kernel stand-ins and the host fault reporter ----------------------------------------------------------- */

void report_and_exit(EeContext *c)
{
    // Prints the Cause code and BadVAddr, then exits with 3, the message and code the death tests
    // match.
    fprintf(stderr, "vector code %u bad 0x%08x\n", (c->cop0[EE_COP0_CAUSE] >> 2) & 31, c->cop0[EE_COP0_BADVADDR]);
    _exit(3);
}

// Without a handler the process must exit 70 with the host fault report. With one, a load reports
// code 2 and a store code 3, together with the faulting EE address.
TEST(EeDeathTest, HostFaultsAtEeAddressesAreReported)
{
    // Threadsafe style runs each death statement in a freshly started child, so ee_init there
    // starts from nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ee_init();
            *ee_ptr<volatile u32>(0x4f900000) = 1;
        },
        testing::ExitedWithCode(70), "host fault \\(store\\) at EE address 0x4f900000");
    EXPECT_EXIT(
        {
            ee_init();
            ee_set_host_fault_handler(report_and_exit);
            (void)*ee_ptr<volatile u32>(0x5f000010);
        },
        testing::ExitedWithCode(3), "vector code 2 bad 0x5f000010");
    EXPECT_EXIT(
        {
            ee_init();
            ee_set_host_fault_handler(report_and_exit);
            volatile u32 low = 0x1010;
            *ee_ptr<volatile u8>(low) = 1;
        },
        testing::ExitedWithCode(3), "vector code 3 bad 0x00001010");
}

/* A gate's function that touches an unmapped EE address while generated code that called it is running. */
void touch_unmapped(u32 addr) { (void)*ee_ptr<volatile u32>(addr); }

// The fault happens in a gate's host function while EE code that called it is running, and it must
// still reach the installed handler.
TEST(EeDeathTest, HostFaultsUnderRunningCodeAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ee_init();
            ee_set_host_fault_handler(report_and_exit);
            test_reset_cpu();
            ee_set_reg(&ee_cpu, EE_A0, 0x5f000020);
            run_code({JAL(ee_gate(touch_unmapped)), R5900_NOP});
        },
        testing::ExitedWithCode(3), "vector code 2 bad 0x5f000020");
}

TEST(EeDeathTest, AnOccupiedRangeStopsStartUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process, where ee_init has not run */
    // A fixed mapping placed 1 MB into the main RAM range before ee_init must make start-up exit
    // 70 with the message.
    EXPECT_EXIT(
        {
            mmap(ee_ptr(EE_MAIN_RAM_BASE + 0x100000), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            ee_init();
        },
        testing::ExitedWithCode(70), "cannot map main RAM at 0x0c000000");
}

TEST(EeDeathTest, SleepThreadFlushesAndEnds)
{
    // Fast style forks without re-executing, so the child sees path and writes the file this
    // process reads back.
    GTEST_FLAG_SET(death_test_style, "fast"); /* the child must write the file this process made */
    char path[] = "/tmp/ee-sleep-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            if (!freopen(path, "w", stdout)) _exit(9);
            printf("last words");
            SleepThread();
        },
        testing::ExitedWithCode(71), "");
    FILE *f = fopen(path, "r");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    EXPECT_NE(fgets(buf, sizeof buf, f), nullptr);
    fclose(f);
    unlink(path);
    EXPECT_STREQ(buf, "last words");
}

} // namespace
