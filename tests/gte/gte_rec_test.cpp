/* The GTE's generators in the recompiler: the register write and read rules run through the emitted MTC2,
 * MFC2, CTC2 and CFC2 code on the executor and compared with the C++ routines, the exact sequences of the
 * generators' edge cases, and blocks that mix GTE instructions with ordinary ones. */
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/mem.h"
#include "cpu/gte/gte.h"
#include "cpu/rec/rec_gte.h"
#include "tests/rec/rec_fixture.h"

namespace {

constexpr u32 B = 0x80010000u, STOP = 0x80100000u;
constexpr u32 RS_MFC2 = 0, RS_CFC2 = 2, RS_MTC2 = 4, RS_CTC2 = 6;

u32 cop2_move(u32 rs, u32 rt, u32 rd) { return (0x12u << 26) | (rs << 21) | (rt << 16) | (rd << 11); }
u32 mfc2(u32 rt, u32 rd) { return cop2_move(RS_MFC2, rt, rd); }
u32 cfc2(u32 rt, u32 rd) { return cop2_move(RS_CFC2, rt, rd); }
u32 mtc2(u32 rt, u32 rd) { return cop2_move(RS_MTC2, rt, rd); }
u32 ctc2(u32 rt, u32 rd) { return cop2_move(RS_CTC2, rt, rd); }
u32 lwc2(u32 rt, u32 base, s32 off) { return g::i(0x32, rt, base, static_cast<u32>(off)); }
u32 swc2(u32 rt, u32 base, s32 off) { return g::i(0x3A, rt, base, static_cast<u32>(off)); }

/* Command words as the guest encodes them. */
constexpr u32 RTPS = 0x4A180001u, NCCS = 0x4B08041Bu;
u32 mvmva(u32 sf, u32 mx, u32 v, u32 cv, u32 lm)
{
    return 0x4A400012u | (sf << 19) | (mx << 17) | (v << 15) | (cv << 13) | (lm << 10);
}

/* The C++ routines run on a copy of the register record. */
template <typename F> CpuRegs with_cpp(const CpuRegs &from, F f)
{
    CpuRegs copy = from;
    CpuRegs *const saved = cpu_regs;
    cpu_regs = &copy;
    f();
    cpu_regs = saved;
    return copy;
}

void fill_marker(u32 *file)
{
    for (u32 n = 0; n < 32; n++) file[n] = 0x11110000u + n * 0x101u;
}

class GteRecTest : public RecTest {
protected:
    /* Places code at B (ending with a return through r31 to STOP) and runs it. */
    void run_code(std::vector<u32> code)
    {
        code.push_back(g::jr(31));
        code.push_back(g::nop);
        put(B, code);
        cpu_regs->gpr[31] = STOP;
        ASSERT_TRUE(run_until(B, STOP, 10));
    }
};

/* Where the guest value of an MTC2 or CTC2 comes from when the instruction is compiled. */
enum Source { IN_HOST_REG, IN_WORD, KNOWN_CONSTANT, CONSTANT_IN_HOST_REG, HOST_REG_NOT_LOADED };

struct SourceCase {
    const char *name;
    Source src;
    u32 rt;
};
const SourceCase sources[] = {
    {"value in its host register", IN_HOST_REG, 7},
    {"value only in its CpuRegs word", IN_WORD, 25},
    {"known constant without host register", KNOWN_CONSTANT, 25},
    {"constant materialised in its host register", CONSTANT_IN_HOST_REG, 7},
    {"host register loaded by the move itself", HOST_REG_NOT_LOADED, 7},
};

/* Code that gives guest register rt the value v by the road of src, around the move word. */
std::vector<u32> code_around(const SourceCase &s, u32 v, u32 move)
{
    std::vector<u32> code;
    switch (s.src) {
    case IN_HOST_REG: code = {g::addu(s.rt, s.rt, 0), move}; break;
    case IN_WORD: code = {move}; break;
    case KNOWN_CONSTANT:
        rec_add_filler(code); /* no host register is left for rt */
        code.insert(code.end(), {g::lui(s.rt, v >> 16), g::ori(s.rt, s.rt, v & 0xFFFF), move});
        break;
    case CONSTANT_IN_HOST_REG: code = {g::lui(s.rt, v >> 16), g::ori(s.rt, s.rt, v & 0xFFFF), move}; break;
    case HOST_REG_NOT_LOADED: code = {move, g::addu(s.rt, s.rt, 0)}; break;
    }
    return code;
}

const u32 values[] = {0x89ABCDEFu, 0x00007FFFu, 0x00008000u, 0x7FFF0000u, 0u, 0xFFFFFFFFu, 0x80000000u, 1u, 0x10000u};

/* Every data register written by MTC2 from every source, for values at the edges of the write rules: the
 * whole data file afterwards equals what gte_write_data_reg makes of it. */
TEST_F(GteRecTest, MtcOfEveryRegisterMatchesTheCppWrite)
{
    for (const SourceCase &s : sources) {
        for (u32 v : values) {
            for (u32 rd = 0; rd < 32; rd++) {
                SCOPED_TRACE(testing::Message() << s.name << ", value 0x" << std::hex << v << ", register " << std::dec << rd);
                fill_marker(cpu_regs->cp2_data);
                cpu_regs->gpr[s.rt] = v;
                const CpuRegs want = with_cpp(*cpu_regs, [&] { gte_write_data_reg(v, rd); });
                run_code(code_around(s, v, mtc2(s.rt, rd)));
                ASSERT_EQ(memcmp(cpu_regs->cp2_data, want.cp2_data, sizeof want.cp2_data), 0)
                    << "IR1 " << std::hex << cpu_regs->cp2_data[GTE_IR1] << " LZCR " << cpu_regs->cp2_data[GTE_LZCR]
                    << " reg " << cpu_regs->cp2_data[rd] << " want " << want.cp2_data[rd];
                EXPECT_EQ(cpu_regs->gpr[s.rt], v);
            }
        }
    }
}

/* MFC2 of every data register into a guest register with and without a host register, and over a known
 * constant: the value is what a C++ read returns (ORGB packed), and the GTE registers stay as they were. */
TEST_F(GteRecTest, MfcOfEveryRegisterMatchesTheCppRead)
{
    struct Dest {
        const char *name;
        u32 rt;
        std::vector<u32> before, after;
    };
    std::vector<u32> filler;
    rec_add_filler(filler);
    std::vector<u32> const_first = filler;
    const_first.push_back(g::ori(25, 0, 5));
    const Dest dests[] = {
        {"into a host register, then read by ADDU", 7, {}, {g::addu(2, 7, 0)}},
        {"into a register without host register", 25, {}, {g::addu(2, 25, 0)}},
        {"over a known constant", 25, const_first, {g::addu(2, 25, 0)}},
    };
    for (const Dest &dst : dests) {
        for (u32 rd = 0; rd < 32; rd++) {
            SCOPED_TRACE(testing::Message() << dst.name << ", register " << rd);
            fill_marker(cpu_regs->cp2_data);
            cpu_regs->cp2_data[rd] = 0x80000000u | (rd * 0x01010101u);
            cpu_regs->cp2_data[GTE_IR1] = static_cast<u32>(-128);
            cpu_regs->cp2_data[GTE_IR2] = 0x1280;
            cpu_regs->cp2_data[GTE_IR3] = 0xF80;
            const CpuRegs before = *cpu_regs;
            const u32 read = with_cpp(before, [&] { cpu_regs->gpr[3] = gte_read_data_reg(rd); }).gpr[3];
            if (rd == GTE_ORGB) {
                EXPECT_EQ(read, 0x1Fu | (5u << 5) | (0x1Fu << 10)); /* -128: 0x1F, 0x1280: 5, 0xF80: 0x1F */
            }
            std::vector<u32> code = dst.before;
            code.push_back(mfc2(dst.rt, rd));
            code.insert(code.end(), dst.after.begin(), dst.after.end());
            run_code(code);
            EXPECT_EQ(cpu_regs->gpr[dst.rt], read);
            EXPECT_EQ(cpu_regs->gpr[2], read);
            EXPECT_EQ(memcmp(cpu_regs->cp2_data, before.cp2_data, sizeof before.cp2_data), 0);
        }
    }
}

/* CTC2 from every source into every control register, read back by CFC2: all 32 bits, no side effects. */
TEST_F(GteRecTest, CtcAndCfcMoveWholeWords)
{
    for (const SourceCase &s : sources) {
        for (u32 v : {0xFFFFFFFFu, 0x8000u, 0x12345678u}) {
            for (u32 rd = 0; rd < 32; rd++) {
                SCOPED_TRACE(testing::Message() << s.name << ", register " << rd);
                fill_marker(cpu_regs->cp2_ctrl);
                fill_marker(cpu_regs->cp2_data);
                cpu_regs->gpr[s.rt] = v;
                CpuRegs want = *cpu_regs;
                want.cp2_ctrl[rd] = v;
                std::vector<u32> code = code_around(s, v, ctc2(s.rt, rd));
                code.push_back(cfc2(3, rd));
                run_code(code);
                EXPECT_EQ(memcmp(cpu_regs->cp2_ctrl, want.cp2_ctrl, sizeof want.cp2_ctrl), 0);
                EXPECT_EQ(memcmp(cpu_regs->cp2_data, want.cp2_data, sizeof want.cp2_data), 0);
                EXPECT_EQ(cpu_regs->gpr[3], v);
            }
        }
    }
}

/* ---- Exact sequences ------------------------------------------------------------------------------------ */

class GteGenTest : public RecGenFixture {
protected:
    void SetUp() override
    {
        RecTest::SetUp();
        rec_tables_ready();
        begin_gen(B);
    }
};

void host(u32 guest, u32 h, bool loaded)
{
    reg_cache[guest].host_reg = static_cast<u8>(h);
    reg_cache[guest].loaded = loaded;
}
void known(u32 guest, u32 v)
{
    reg_cache[guest].const_state = 1;
    reg_cache[guest].const_value = v;
}
std::string call(void (*routine)(void))
{
    char b[32];
    snprintf(b, sizeof b, "jal 0x%x", rec_gte_gate(routine));
    return b;
}

/* Byte offset of a GTE data register from s0, and the absolute forms (at = 0x7000 for CpuRegs). */
std::string d_s0(u32 n) { return std::to_string(4 * (CPU_REGS_WORD_CP2_DATA + n)) + "(s0)"; }
std::string d_abs(u32 n) { return std::to_string((CPU_REGS_ADDRESS + 4 * (CPU_REGS_WORD_CP2_DATA + n)) & 0xFFFF) + "(at)"; }
std::string c_abs(u32 n) { return std::to_string((CPU_REGS_ADDRESS + 4 * (CPU_REGS_WORD_CP2_CTRL + n)) & 0xFFFF) + "(at)"; }

struct SeqCase {
    const char *name;
    std::function<void()> setup;
    u32 insn;
    std::vector<std::string> expect;
};

TEST_F(GteGenTest, EmittedSequences)
{
    ASSERT_EQ(CPU_REGS_ADDRESS >> 16, 0x7000u);
    ASSERT_LT((CPU_REGS_ADDRESS + 4 * 130) & 0xFFFF, 0x8000u); /* every GTE word reached from at = 0x7000 */
    const std::string at = "lui at,0x7000";
    const std::vector<std::string> fifo = {"lw a2," + d_s0(GTE_SXY1), "sw a2," + d_s0(GTE_SXY0),
                                           "lw a2," + d_s0(GTE_SXY2), "sw a2," + d_s0(GTE_SXY1)};
    auto cat = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<SeqCase> cases = {
        {"MTC2 to IR1 sign-extends the host register", [] { host(7, HR_S4, true); }, mtc2(7, GTE_IR1),
         {"sll a1,s4,0x10", "sra a1,a1,0x10", "sw a1," + d_s0(GTE_IR1)}},
        {"MTC2 to IR0 of a register without host register loads its low half signed", [] {}, mtc2(7, GTE_IR0),
         {"lh a1,28(s0)", "sw a1," + d_s0(GTE_IR0)}},
        {"MTC2 of the known constant 0x8000 to IR0 stores 0xFFFF8000", [] { known(7, 0x8000); }, mtc2(7, GTE_IR0),
         {"lui a1,0xffff", "ori a1,a1,0x8000", at, "sw a1," + d_abs(GTE_IR0)}},
        {"MTC2 to SZ1 keeps the low half of the host register", [] { host(7, HR_T0, true); }, mtc2(7, GTE_SZ1),
         {"andi a1,t0,0xffff", "sw a1," + d_s0(GTE_SZ1)}},
        {"MTC2 to SZ3 of a register without host register loads its low half unsigned", [] {}, mtc2(9, GTE_SZ3),
         {"lhu a1,36(s0)", "sw a1," + d_s0(GTE_SZ3)}},
        {"MTC2 of a constant to SZ0 folds the mask", [] { known(7, 0x12345678); }, mtc2(7, GTE_SZ0),
         {"ori a1,zero,0x5678", at, "sw a1," + d_abs(GTE_SZ0)}},
        {"MTC2 of a constant to SXYP moves the FIFO and stores it twice", [] { known(7, 5); }, mtc2(7, GTE_SXYP),
         cat(fifo, {"ori a1,zero,0x5", at, "sw a1," + d_abs(GTE_SXY2), "ori a1,zero,0x5", at,
                    "sw a1," + d_abs(GTE_SXYP)})},
        {"MTC2 of a host register to SXYP", [] { host(7, HR_S4, true); }, mtc2(7, GTE_SXYP),
         cat(fifo, {"sw s4," + d_s0(GTE_SXY2), "sw s4," + d_s0(GTE_SXYP)})},
        {"MTC2 of a constant to IRGB builds it, then the three fields", [] { known(7, 0x7FFF); }, mtc2(7, GTE_IRGB),
         {"ori a1,zero,0x7fff", "sw a1," + d_s0(GTE_IRGB), "andi a2,a1,0x1f", "sll a2,a2,0x7",
          "sw a2," + d_s0(GTE_IR1), "srl a2,a1,0x5", "andi a2,a2,0x1f", "sll a2,a2,0x7", "sw a2," + d_s0(GTE_IR2),
          "srl a2,a1,0xa", "andi a2,a2,0x1f", "sll a2,a2,0x7", "sw a2," + d_s0(GTE_IR3)}},
        {"MTC2 to LZCS loads the host register first and counts with PLZCW", [] { host(7, HR_S4, false); },
         mtc2(7, GTE_LZCS),
         {"lw s4,28(s0)", "sw s4," + d_s0(GTE_LZCS), "plzcw a2,s4", "addiu a2,a2,1", "sw a2," + d_s0(GTE_LZCR)}},
        {"MTC2 to RGBC of a register without host register", [] {}, mtc2(7, GTE_RGBC),
         {"lw a2,28(s0)", at, "sw a2," + d_abs(GTE_RGBC)}},
        {"MTC2 of a constant to LZCR stores it plain", [] { known(7, 5); }, mtc2(7, GTE_LZCR),
         {"ori a1,zero,0x5", at, "sw a1," + d_abs(GTE_LZCR)}},
        {"CTC2 of a constant", [] { known(7, 0xFFFFFFFF); }, ctc2(7, GTE_FLAG),
         {"lui a1,0xffff", "ori a1,a1,0xffff", at, "sw a1," + c_abs(GTE_FLAG)}},
        {"CTC2 of a host register", [] { host(7, HR_S5, true); }, ctc2(7, GTE_H), {at, "sw s5," + c_abs(GTE_H)}},
        {"MFC2 of ORGB to r0 emits nothing", [] {}, mfc2(0, GTE_ORGB), {}},
        {"CFC2 to r0 emits nothing", [] {}, cfc2(0, GTE_FLAG), {}},
        {"MFC2 of RGB0 into a host register", [] { host(7, HR_S4, false); }, mfc2(7, GTE_RGB0),
         {at, "lw s4," + d_abs(GTE_RGB0)}},
        {"CFC2 into a register without host register", [] {}, cfc2(7, GTE_FLAG),
         {at, "lw a2," + c_abs(GTE_FLAG), "sw a2,28(s0)"}},
        {"MFC2 of ORGB packs IR1-IR3 into the scratch register, stored", [] {}, mfc2(7, GTE_ORGB),
         {"lw a0," + d_s0(GTE_IR1), "srl a0,a0,0x7", "andi a0,a0,0x1f", "lw a1," + d_s0(GTE_IR2), "srl a1,a1,0x7",
          "andi a1,a1,0x1f", "sll a1,a1,0x5", "or a0,a0,a1", "lw a1," + d_s0(GTE_IR3), "srl a1,a1,0x7",
          "andi a1,a1,0x1f", "sll a1,a1,0xa", "or a2,a0,a1", "sw a2,28(s0)"}},
        {"RTPS flushes a known constant and a written host register, then calls", [] {
             known(3, 5);
             host(7, HR_S4, true);
             reg_written[7] = 1;
         }, RTPS, {"ori a2,zero,0x5", "sw a2,12(s0)", "sw s4,28(s0)", call(gte_rtps), "nop"}},
        {"MVMVA stores its command word before the call", [] {}, mvmva(1, 2, 3, 1, 1),
         {"lui a0,0x4a4d", "ori a0,a0,0xa412", "sw a0,524(s0)", call(gte_mvmva), "nop"}},
        {"RTPS with bit 25 cleared is still RTPS", [] {}, RTPS & ~(1u << 25), {call(gte_rtps), "nop"}},
        {"NCCS with bit 25 cleared reads rs 8 but is no branch", [] {}, NCCS & ~(1u << 25), {call(gte_nccs), "nop"}},
        {"a BC2F word whose offset reads as RTPS compiles to nothing", [] {}, 0x49000001u, {}},
        {"a BC2T word whose offset reads as MVMVA compiles to nothing", [] {}, 0x49010012u, {}},
        {"function code 0x15 compiles to nothing", [] {}, 0x4A000015u, {}},
        {"function code 0x3C compiles to nothing", [] {}, 0x4A00003Cu, {}},
        {"a command word with function 0 compiles to nothing", [] {}, 0x4A180000u, {}},
        {"LWC2 stores its word and calls the load", [] {}, lwc2(9, 4, 8),
         {"lui a0,0xc889", "ori a0,a0,0x8", "sw a0,524(s0)", call(gte_load_word), "nop"}},
        {"SWC2 stores its word and calls the store", [] { known(4, 0x80001000u); }, swc2(29, 4, -4),
         {"lui a2,0x8000", "ori a2,a2,0x1000", "sw a2,16(s0)", "lui a0,0xe89d", "ori a0,a0,0xfffc",
          "sw a0,524(s0)", call(gte_store_word), "nop"}},
    };
    for (const SeqCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        gen(c.insn);
        EXPECT_EQ(static_cast<size_t>(emit_ptr - start), c.expect.size());
        EXPECT_DISASM(start, emit_ptr, c.expect);
    }
}

TEST_F(GteGenTest, OperationsAndTransfersLeaveTheCacheEmpty)
{
    for (u32 insn : {RTPS, mvmva(0, 0, 0, 0, 0), lwc2(1, 2, 0), swc2(1, 2, 0)}) {
        SetUp();
        host(7, HR_S4, true);
        known(9, 3);
        gen(insn);
        for (u32 r = 1; r < 32; r++) {
            EXPECT_EQ(reg_cache[r].host_reg, 0u) << r;
            EXPECT_FALSE(reg_is_const(r)) << r;
        }
    }
    /* The moves keep it. */
    SetUp();
    host(7, HR_S4, true);
    known(9, 3);
    gen(mtc2(7, GTE_IR1));
    gen(mfc2(8, GTE_IR1));
    EXPECT_EQ(reg_cache[7].host_reg, u32{HR_S4});
    EXPECT_TRUE(reg_is_const(9));
}

/* ---- Blocks mixing GTE and ordinary instructions -------------------------------------------------------- */

TEST_F(GteRecTest, ConstantFlushedBeforeAnOperationIsReadAfterIt)
{
    run_code({g::addiu(3, 0, 5), RTPS, g::addu(4, 3, 3)});
    EXPECT_EQ(cpu_regs->gpr[4], 10u);
    EXPECT_EQ(cpu_regs->gpr[3], 5u);
}

/* An operation in the delay slot of a branch decided at run time runs once on either road, and the registers
 * the block holds survive its flush. */
TEST_F(GteRecTest, OperationInADelaySlotRunsOnceOnEitherRoad)
{
    for (u32 taken : {0u, 1u}) {
        SCOPED_TRACE(taken);
        SetUp();
        cpu_regs->gpr[5] = taken;
        cpu_regs->gpr[6] = 0x1234;
        cpu_regs->cp2_data[GTE_SZ1] = 1;
        cpu_regs->cp2_data[GTE_SZ2] = 2;
        cpu_regs->cp2_data[GTE_SZ3] = 3;
        run_code({g::addu(6, 6, 5), g::bne(5, 0, 3), RTPS, g::ori(2, 0, 1), g::ori(3, 0, 1), g::ori(4, 6, 0)});
        EXPECT_EQ(cpu_regs->cp2_data[GTE_SZ0], 1u); /* one push of the Z FIFO */
        EXPECT_EQ(cpu_regs->cp2_data[GTE_SZ1], 2u);
        EXPECT_EQ(cpu_regs->gpr[2], taken ? 0u : 1u);
        EXPECT_EQ(cpu_regs->gpr[4], 0x1234u + taken);
    }
}

/* Two MVMVAs in one block, each with its own fields, and RTPS with bit 25 cleared, against the C++ routines;
 * an unassigned code and a branch word between them change nothing. */
TEST_F(GteRecTest, EachCallSiteUsesItsOwnCommandWord)
{
    CpuRegs &r = *cpu_regs;
    const u32 m1 = mvmva(1, 0, 0, 0, 0), m2 = mvmva(0, 1, 3, 2, 1);
    r.cp2_ctrl[GTE_R11R12] = 0x00001000;
    r.cp2_ctrl[GTE_R22R23] = 0x1000;
    r.cp2_ctrl[GTE_R33] = 0x1000;
    r.cp2_ctrl[GTE_L11L12] = 0x0800F000;
    r.cp2_ctrl[GTE_L13L21] = 0x00200400;
    r.cp2_ctrl[GTE_L33] = 0x7FFF;
    r.cp2_ctrl[GTE_TRX] = 10;
    r.cp2_ctrl[GTE_RFC] = 0x123;
    r.cp2_ctrl[GTE_H] = 200;
    r.cp2_ctrl[GTE_DQA] = 0x1234;
    r.cp2_data[GTE_VXY0] = 0x02000100;
    r.cp2_data[GTE_VZ0] = 0x300;
    r.cp2_data[GTE_IR1] = 0x7FF;
    r.cp2_data[GTE_IR3] = static_cast<u32>(-0x400);

    /* What the C++ routines make of a list of command words. */
    auto cpp = [&r](std::initializer_list<u32> words) {
        return with_cpp(r, [&] {
            for (u32 w : words) {
                cpu_regs->insn = w;
                gte_command_entry(w)->run();
            }
        });
    };
    const CpuRegs want = cpp({RTPS & ~(1u << 25), m1, m2});
    const CpuRegs first_fields_twice = cpp({RTPS & ~(1u << 25), m1, m1});
    ASSERT_NE(memcmp(want.cp2_data, first_fields_twice.cp2_data, sizeof want.cp2_data), 0);
    run_code({RTPS & ~(1u << 25), m1, g::ori(2, 0, 1), 0x4A000015u, 0x49000001u, m2});
    EXPECT_EQ(memcmp(r.cp2_data, want.cp2_data, sizeof want.cp2_data), 0);
    EXPECT_EQ(memcmp(r.cp2_ctrl, want.cp2_ctrl, sizeof want.cp2_ctrl), 0);
    EXPECT_EQ(r.gpr[2], 1u);
}

/* LWC2 into IR1 (sign-extended) and SXYP (the push), SWC2 of ORGB (packed, and kept in ORGB) and of a plain
 * register, through guest RAM. */
TEST_F(GteRecTest, LoadsAndStoresThroughGuestMemory)
{
    const u32 data = 0x80020000u;
    u32 *ram = reinterpret_cast<u32 *>(guest_ram + (data & 0x1FFFFF));
    ram[0] = 0x0001FF80u;
    ram[1] = 0x00300040u;
    cpu_regs->cp2_data[GTE_SXY1] = 0x11;
    cpu_regs->cp2_data[GTE_SXY2] = 0x22;
    cpu_regs->cp2_data[GTE_IR2] = 0xF80;
    cpu_regs->cp2_data[GTE_IR3] = 0x1000;
    cpu_regs->cp2_data[GTE_MAC2] = 0xCAFEF00Du;
    run_code({g::lui(4, data >> 16), lwc2(GTE_IR1, 4, 0), lwc2(GTE_SXYP, 4, 4), swc2(GTE_ORGB, 4, 8),
              swc2(GTE_MAC2, 4, 12)});
    const u32 *d = cpu_regs->cp2_data;
    EXPECT_EQ(d[GTE_IR1], 0xFFFFFF80u);
    EXPECT_EQ(d[GTE_SXY0], 0x11u);
    EXPECT_EQ(d[GTE_SXY1], 0x22u);
    EXPECT_EQ(d[GTE_SXY2], 0x00300040u);
    EXPECT_EQ(d[GTE_SXYP], 0x00300040u);
    const u32 orgb = 0x1Fu | (0x1Fu << 5);
    EXPECT_EQ(ram[2], orgb);
    EXPECT_EQ(d[GTE_ORGB], orgb);
    EXPECT_EQ(ram[3], 0xCAFEF00Du);
    EXPECT_EQ(cpu_regs->gpr[4], data);
}

} // namespace
