/* The translator against the interpreter: random R5900 programs of the forms generated code uses, with edge
 * values, run from the same state through both modes; every register, COP0 word, the exceptions the handlers
 * saw, the gate calls, the memory the programs reach, the run's result and its retired-instruction count must
 * agree. Programs fault on purpose (TLB misses and modifications on window pages, misaligned accesses,
 * overflow, traps, syscalls, faults in delay slots), call gates, return with ERET, cross page ends and run into
 * run limits. Besides: the limit of a run whose interpreted step reaches a nested run, and the translator's code
 * buffer made only for the translator. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "tests/ee/ee_test_util.h"

namespace {

enum : u32 {
    DATA_SIZE = 0x1000,
    WINDOW_CLEAN = 0x5E400000, /* mapped read-only: stores raise TLB modification */
    WINDOW_MISSING = 0x5E401000, /* the entry's invalid half: any access misses */
};

u32 data_area(void)
{
    static u32 base = ee_addr(ee_memalign(DATA_SIZE, DATA_SIZE));
    return base;
}
u32 window_frame(void)
{
    static u32 base = ee_addr(ee_memalign(0x2000, 0x1000));
    return base;
}

/* What the handlers and gates saw, in order. */
std::vector<u64> trace;
u32 break_address; /* where a handler sends a fault in a delay slot */

void on_exception(EeContext *c)
{
    u32 cause = c->cop0[EE_COP0_CAUSE];
    trace.push_back((static_cast<u64>(cause) << 32) | c->cop0[EE_COP0_EPC]);
    trace.push_back(c->cop0[EE_COP0_BADVADDR]);
    trace.push_back(c->cop0[EE_COP0_STATUS]);
    /* Skip the faulting instruction; one in a delay slot, or a fetch fault (a jump to a bad address), ends
     * the program. */
    bool fetch = c->cop0[EE_COP0_EPC] == c->cop0[EE_COP0_BADVADDR];
    c->cop0[EE_COP0_EPC] = (cause & 0x80000000u) || fetch ? break_address : c->cop0[EE_COP0_EPC] + 4;
}

u64 gate_mix(u64 a0, u64 a1, u64 a2)
{
    trace.push_back(0x6A7E000000000000ull ^ a0);
    trace.push_back(a1 ^ (a2 << 1));
    return a0 * 3 + a1 - a2;
}
void gate_note(u32 a0) { trace.push_back(0x707E000000000000ull | a0); }

const u64 edge_values[] = {
    0, 1, ~0ull, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF80000000, 0x100000000, 0x7FFFFFFFFFFFFFFF,
    0x8000000000000000, 31, 32, 63, 64, 0xFFFF, 0x8000, 0xFFFFFFFFFFFF8000, 0x80000001, 3, 0x00000000C0000000,
};

/* Registers a program may overwrite; s0-s3 hold the memory bases, sp/fp/gp/k0/k1 are left alone. */
const u32 dest_regs[] = {EE_AT, EE_V0, EE_V1, EE_A0, EE_A1, EE_A2, EE_A3, EE_T0, EE_T1, EE_T2, EE_T3,
                         EE_T4, EE_T5, EE_T6, EE_T7, EE_T8, EE_T9, EE_S4, EE_S5, EE_RA, EE_ZERO};

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(u64 seed) : rng(seed) {}

    u32 below(u32 n) { return static_cast<u32>(rng() % n); }
    bool chance(u32 percent) { return below(100) < percent; }
    u32 dst() { return dest_regs[below(sizeof dest_regs / sizeof dest_regs[0])]; }
    u32 src() { return chance(85) ? dst() : EE_S0 + below(6); }
    u32 imm16() { return chance(50) ? static_cast<u32>(edge_values[below(20)]) & 0xFFFF : below(0x10000); }

    /* A memory base and offset: mostly the data area or the scratchpad, sometimes a window page that faults,
     * and for loads sometimes any register (stores never write the code: code written without FlushCache
     * is seen by neither mode for sure); alignment by the access width, and now and then not. */
    void mem_operand(u32 width, bool store, u32 *base, u32 *offset)
    {
        u32 pick = below(100);
        *base = pick < 40 ? u32{EE_S0} : pick < 70 ? u32{EE_S1} : pick < 78 ? u32{EE_S2} : pick < 84 || store ? u32{EE_S3} : src();
        u32 off = below(64) * (width < 16 ? width : 16);
        if (chance(8)) off += 1 + below(width > 1 ? width - 1 : 1);
        if (chance(10)) off = static_cast<u32>(-static_cast<s32>(8 + below(32)));
        *offset = off & 0xFFFF;
    }

    /* One non-jump instruction. */
    u32 plain()
    {
        static const u32 r3[] = {R5900_ADDU, R5900_SUBU, R5900_AND, R5900_OR, R5900_XOR, R5900_NOR, R5900_SLT,
                                 R5900_SLTU, R5900_DADDU, R5900_DSUBU, R5900_MOVZ, R5900_MOVN, R5900_SLLV,
                                 R5900_SRLV, R5900_SRAV, R5900_DSLLV, R5900_DSRLV, R5900_DSRAV, R5900_ADD,
                                 R5900_SUB, R5900_DADD, R5900_DSUB};
        static const u32 sh[] = {R5900_SLL, R5900_SRL, R5900_SRA, R5900_DSLL, R5900_DSRL, R5900_DSRA,
                                 R5900_DSLL32, R5900_DSRL32, R5900_DSRA32};
        static const u32 im[] = {R5900_ADDIU, R5900_SLTI, R5900_SLTIU, R5900_ANDI, R5900_ORI, R5900_XORI,
                                 R5900_LUI, R5900_DADDIU, R5900_ADDI, R5900_DADDI};
        static const u32 hilo[] = {R5900_MULT, R5900_MULTU, R5900_DIV, R5900_DIVU, R5900_MULT1, R5900_MULTU1,
                                   R5900_DIV1, R5900_DIVU1, R5900_MADD, R5900_MADDU};
        static const u32 moves[] = {R5900_MFHI, R5900_MFLO, R5900_MFHI1, R5900_MFLO1, R5900_MFSA};
        static const u32 moves_to[] = {R5900_MTHI, R5900_MTLO, R5900_MTHI1, R5900_MTLO1, R5900_MTSA};
        static const u32 loads[] = {R5900_LB, R5900_LBU, R5900_LH, R5900_LHU, R5900_LW, R5900_LWU, R5900_LD,
                                    R5900_LQ, R5900_LWL, R5900_LWR, R5900_LDL, R5900_LDR};
        static const u32 stores[] = {R5900_SB, R5900_SH, R5900_SW, R5900_SD, R5900_SQ,
                                     R5900_SWL, R5900_SWR, R5900_SDL, R5900_SDR};
        static const u32 widths_l[] = {1, 1, 2, 2, 4, 4, 8, 16, 4, 4, 8, 8};
        static const u32 widths_s[] = {1, 2, 4, 8, 16, 4, 4, 8, 8};
        static const u32 traps[] = {R5900_TGE, R5900_TGEU, R5900_TLT, R5900_TLTU, R5900_TEQ, R5900_TNE};
        static const u32 traps_i[] = {R5900_TGEI, R5900_TGEIU, R5900_TLTI, R5900_TLTIU, R5900_TEQI, R5900_TNEI};
        u32 kind = below(100);
        if (kind < 22) return r5900_enc_r(r3[below(22)], dst(), src(), src());
        if (kind < 32) return r5900_enc_sa(sh[below(9)], dst(), src(), chance(30) ? 31 * below(2) : below(32));
        if (kind < 48) return r5900_enc_i(im[below(10)], src(), dst(), imm16());
        if (kind < 53) return r5900_enc_r(hilo[below(10)], chance(50) ? dst() : 0, src(), src());
        if (kind < 57) return r5900_enc_r(moves[below(5)], dst(), 0, 0);
        if (kind < 60) return r5900_enc_r(moves_to[below(5)], 0, src(), 0);
        if (kind < 62) return r5900_enc_r(R5900_PLZCW, dst(), src(), 0);
        if (kind < 75) {
            u32 k = below(12), base, off;
            mem_operand(widths_l[k], false, &base, &off);
            return r5900_enc_i(loads[k], base, dst(), off);
        }
        if (kind < 86) {
            u32 k = below(9), base, off;
            mem_operand(widths_s[k], true, &base, &off);
            return r5900_enc_i(stores[k], base, src(), off);
        }
        if (kind < 88) return r5900_enc_r(traps[below(6)], 0, src(), src());
        if (kind < 89) return r5900_enc_i(traps_i[below(6)], src(), 0, imm16()) ;
        if (kind < 90) return r5900_enc_code(R5900_SYSCALL, below(16));
        if (kind < 92) {
            static const u32 cop0[] = {EE_COP0_BADVADDR, EE_COP0_ENTRYHI, EE_COP0_INDEX};
            return r5900_enc_cop0(chance(50) ? R5900_MFC0 : R5900_MTC0, chance(50) ? dst() : src(), cop0[below(3)]);
        }
        if (kind < 93) return R5900_SYNC;
        if (kind < 94) return 0x4C000000u | below(0x10000); /* reserved instruction */
        return R5900_NOP;
    }
};

/* A random program of n instructions at code, then a BREAK. Jumps go forward or back within the program;
 * gates are called with JAL; ERET returns to a later instruction through EPC. */
std::vector<u32> make_program(Gen &g, u32 code, u32 n, u32 gate_a, u32 gate_b)
{
    std::vector<u32> w;
    while (w.size() < n) {
        u32 i = static_cast<u32>(w.size());
        u32 kind = g.below(100);
        auto delay_slot = [&] { return g.chance(40) ? R5900_NOP : g.plain(); };
        auto target = [&] { return g.chance(80) ? i + 2 + g.below(n - i + 1) : g.below(i + 1); };
        if (kind < 8 && i + 2 < n) {
            static const u32 two[] = {R5900_BEQ, R5900_BNE, R5900_BEQL, R5900_BNEL};
            u32 t = target();
            w.push_back(r5900_enc_i(two[g.below(4)], g.src(), g.src(), (t - i - 1) & 0xFFFF));
            w.push_back(delay_slot());
        } else if (kind < 14 && i + 2 < n) {
            static const u32 one[] = {R5900_BLEZ, R5900_BGTZ, R5900_BLEZL, R5900_BGTZL, R5900_BLTZ, R5900_BGEZ,
                                      R5900_BLTZL, R5900_BGEZL, R5900_BLTZAL, R5900_BGEZAL, R5900_BLTZALL,
                                      R5900_BGEZALL};
            u32 t = target();
            w.push_back(r5900_enc_b(one[g.below(12)], g.src(), (t - i - 1) & 0xFFFF));
            w.push_back(delay_slot());
        } else if (kind < 16 && i + 2 < n) {
            w.push_back(r5900_enc_j(g.chance(50) ? R5900_J : R5900_JAL, code + 4 * target()));
            w.push_back(delay_slot());
        } else if (kind < 18 && i + 4 < n) {
            /* JR/JALR through a register loaded with a later instruction's address */
            u32 t = code + 4 * (i + 4 + g.below(n - i - 3));
            u32 r = EE_T9;
            w.push_back(r5900_enc_i(R5900_LUI, 0, r, t >> 16));
            w.push_back(r5900_enc_i(R5900_ORI, r, r, t & 0xFFFF));
            w.push_back(g.chance(50) ? r5900_enc_r(R5900_JR, 0, r, 0) : r5900_enc_r(R5900_JALR, g.dst(), r, 0));
            w.push_back(delay_slot());
        } else if (kind < 20 && i + 3 < n) {
            /* a gate: a0 to a2 as they are */
            w.push_back(r5900_enc_j(R5900_JAL, g.chance(70) ? gate_a : gate_b));
            w.push_back(delay_slot());
        } else if (kind < 21 && i + 5 < n) {
            u32 t = code + 4 * (i + 4 + g.below(n - i - 3));
            w.push_back(r5900_enc_i(R5900_LUI, 0, EE_T8, t >> 16));
            w.push_back(r5900_enc_i(R5900_ORI, EE_T8, EE_T8, t & 0xFFFF));
            w.push_back(r5900_enc_cop0(R5900_MTC0, EE_T8, EE_COP0_EPC));
            w.push_back(R5900_ERET);
        } else {
            w.push_back(g.plain());
        }
    }
    w.resize(n);
    w.push_back(R5900_BREAK);
    return w;
}

struct Snapshot {
    EeContext cpu;
    std::vector<u8> data, scratch, window;
    std::vector<u64> trace;
    int result;
    u64 retired;
};

Snapshot take(int result, u64 retired)
{
    Snapshot s;
    s.cpu = ee_cpu;
    s.data.assign(ee_ptr<u8>(data_area()), ee_ptr<u8>(data_area()) + DATA_SIZE);
    s.scratch.assign(ee_ptr<u8>(EE_SCRATCHPAD_BASE), ee_ptr<u8>(EE_SCRATCHPAD_BASE) + EE_SCRATCHPAD_SIZE);
    s.window.assign(ee_ptr<u8>(window_frame()), ee_ptr<u8>(window_frame()) + 0x1000);
    s.trace = trace;
    s.result = result;
    s.retired = retired;
    return s;
}

void restore(const Snapshot &s)
{
    ee_cpu = s.cpu;
    memcpy(ee_ptr(data_area()), s.data.data(), DATA_SIZE);
    memcpy(ee_ptr(EE_SCRATCHPAD_BASE), s.scratch.data(), EE_SCRATCHPAD_SIZE);
    memcpy(ee_ptr(window_frame()), s.window.data(), 0x1000);
    trace.clear();
}

std::string hex(u64 v)
{
    char b[24];
    snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

/* The first difference between two end states, or "". */
std::string difference(const Snapshot &a, const Snapshot &b)
{
    if (a.result != b.result) return "result " + std::to_string(a.result) + " vs " + std::to_string(b.result);
    if (a.retired != b.retired) return "retired " + std::to_string(a.retired) + " vs " + std::to_string(b.retired);
    if (a.cpu.pc != b.cpu.pc) return "pc " + hex(a.cpu.pc) + " vs " + hex(b.cpu.pc);
    for (int r = 0; r < 32; r++)
        for (int h = 0; h < 2; h++) {
            u64 x = static_cast<u64>(a.cpu.gpr[r] >> (64 * h)), y = static_cast<u64>(b.cpu.gpr[r] >> (64 * h));
            if (x != y) return "register " + std::to_string(r) + (h ? " top " : " ") + hex(x) + " vs " + hex(y);
        }
    if (a.cpu.hi != b.cpu.hi || a.cpu.lo != b.cpu.lo) return "hi/lo";
    if (a.cpu.sa != b.cpu.sa) return "sa";
    for (int r = 0; r < 32; r++)
        if (a.cpu.cop0[r] != b.cpu.cop0[r])
            return "cop0 " + std::to_string(r) + " " + hex(a.cpu.cop0[r]) + " vs " + hex(b.cpu.cop0[r]);
    if (a.trace != b.trace) {
        for (size_t i = 0; i < a.trace.size() && i < b.trace.size(); i++)
            if (a.trace[i] != b.trace[i])
                return "trace entry " + std::to_string(i) + " " + hex(a.trace[i]) + " vs " + hex(b.trace[i]);
        return "trace length " + std::to_string(a.trace.size()) + " vs " + std::to_string(b.trace.size());
    }
    if (a.data != b.data) return "data area";
    if (a.scratch != b.scratch) return "scratchpad";
    if (a.window != b.window) return "window page";
    return "";
}

/* Runs the program at code from the state `start` in one mode. */
Snapshot run_in(int mode, const Snapshot &start, u32 code, u64 limit)
{
    EXPECT_EQ(ee_set_executor(mode), 0);
    restore(start);
    FlushCache(2);
    u64 before = ee_retired_insns();
    int r = ee_run(code, limit);
    return take(r, ee_retired_insns() - before);
}

class EeModes : public testing::Test {
protected:
    int mode_before = EE_EXECUTOR_INTERPRETER;

    void SetUp() override
    {
        mode_before = ee_executor();
        if (ee_set_executor(EE_EXECUTOR_TRANSLATOR) != 0) GTEST_SKIP() << "this build has no translator";
        ee_poison_after_gates = true;
        /* One 4 KB window page mapped clean, the page after it invalid. */
        ee_tlbwi(40, 0, WINDOW_CLEAN, ((window_frame() >> 12) << 6) | 0x1B, 0x1D);
        for (int c = EE_EXC_MOD; c <= EE_EXC_TLBS; c++) SetVTLBRefillHandler(c, on_exception);
        for (int c = EE_EXC_ADEL; c <= EE_EXC_TR; c++)
            SetVCommonHandler(c, c == EE_EXC_BREAK ? nullptr : on_exception);
    }
    void TearDown() override
    {
        for (int c = EE_EXC_MOD; c <= EE_EXC_TLBS; c++) SetVTLBRefillHandler(c, nullptr);
        for (int c = EE_EXC_ADEL; c <= EE_EXC_TR; c++) SetVCommonHandler(c, nullptr);
        ee_set_executor(mode_before); /* the mode the process runs the other tests in */
    }
};

TEST_F(EeModes, RandomProgramsLeaveTheSameState)
{
    const u32 gate_a = ee_gate(gate_mix, "gate_mix"), gate_b = ee_gate(gate_note, "gate_note");
    Gen g(0x5EED0016);
    int programs = 0, faults = 0, limited = 0, page_crossings = 0;
    for (int p = 0; p < 4000; p++) {
        /* Code at a page end now and then, so blocks and delay slots cross into the next page. */
        u32 n = 8 + g.below(56);
        u32 code = test_code_area() + 0x1000 * (1 + g.below(4));
        if (g.chance(30)) code -= 4 * g.below(n), page_crossings++;
        std::vector<u32> prog = make_program(g, code, n, gate_a, gate_b);
        test_put_code(code, prog);
        break_address = code + 4 * n;

        test_reset_cpu();
        for (int r = 1; r < 32; r++) {
            u64 lo = g.chance(60) ? edge_values[g.below(20)] : g.rng();
            ee_cpu.gpr[r] = (static_cast<u128>(g.rng()) << 64) | lo;
        }
        ee_cpu.hi = (static_cast<u128>(g.rng()) << 64) | g.rng();
        ee_cpu.lo = (static_cast<u128>(g.rng()) << 64) | edge_values[g.below(20)];
        ee_cpu.sa = static_cast<u32>(g.rng());
        ee_set_reg(&ee_cpu, EE_S0, data_area() + 0x800);
        ee_set_reg(&ee_cpu, EE_S1, EE_SCRATCHPAD_BASE + 0x100);
        ee_set_reg(&ee_cpu, EE_S2, WINDOW_CLEAN + 0x100);
        ee_set_reg(&ee_cpu, EE_S3, WINDOW_MISSING + 0x100);
        for (u32 a = 0; a < DATA_SIZE; a += 8) *ee_ptr<u64>(data_area() + a) = g.rng();
        for (u32 a = 0; a < 0x1000; a += 8) *ee_ptr<u64>(window_frame() + a) = g.rng();
        for (u32 a = 0; a < 0x400; a += 8) *ee_ptr<u64>(EE_SCRATCHPAD_BASE + a) = g.rng();
        trace.clear();
        Snapshot start = take(0, 0);
        u64 limit = g.chance(25) ? 1 + g.below(300) : 3000;

        Snapshot in = run_in(EE_EXECUTOR_INTERPRETER, start, code, limit);
        Snapshot tr = run_in(EE_EXECUTOR_TRANSLATOR, start, code, limit);
        std::string diff = difference(in, tr);
        /* Once more after a flush, the code unchanged: translations kept across the flush must agree too. */
        if (diff.empty() && p % 4 == 0) {
            tr = run_in(EE_EXECUTOR_TRANSLATOR, start, code, limit);
            diff = difference(in, tr);
            if (!diff.empty()) diff += " (run again after a flush)";
        }
        if (!diff.empty()) {
            std::string listing;
            for (size_t i = 0; i < prog.size(); i++) listing += hex(code + 4 * i).substr(8) + ": " + hex(prog[i]).substr(8) + "\n";
            std::string traces;
            for (const Snapshot *sn : {&in, &tr}) {
                traces += "result " + std::to_string(sn->result) + " retired " + std::to_string(sn->retired) + ":";
                for (u64 t : sn->trace) traces += " " + hex(t);
                traces += "\n";
            }
            ADD_FAILURE() << "program " << p << " (limit " << limit << "): interpreter and translator differ in "
                          << diff << "\n" << traces << listing;
            break;
        }
        programs++;
        faults += !in.trace.empty();
        limited += in.result == EE_RUN_LIMIT;
    }
    /* The generator must reach the paths it is meant to. */
    EXPECT_EQ(programs, 4000);
    EXPECT_GT(faults, 1000);
    EXPECT_GT(limited, 100);
    EXPECT_GT(page_crossings, 500);
}

/* Code that a fault handler or a gate runs in a nested ee_run, that run's limit, and whether the handler runs
 * it itself or sends the faulting program to a gate that does (as the fault vectors do). */
u32 nested_code;
u64 nested_limit;
u32 nested_gate; /* 0: the handler runs the nested code */

/* Runs the nested code; the caller's registers and COP0 come back whole afterwards. */
void run_nested(void)
{
    EeContext saved = ee_cpu;
    EXPECT_EQ(ee_run(nested_code, nested_limit), EE_RUN_LIMIT);
    ee_cpu = saved;
}
void gate_running_nested(void) { run_nested(); }
void handler_running_nested(EeContext *c)
{
    u32 after = c->cop0[EE_COP0_EPC] + 4; /* past the faulting load */
    if (!nested_gate) {
        run_nested();
        c->cop0[EE_COP0_EPC] = after;
        return;
    }
    ee_set_reg(c, EE_RA, after);
    c->cop0[EE_COP0_EPC] = nested_gate;
}

/* An instruction the translator leaves to the interpreter (an unaligned load) faults, and its handler, or the
 * gate it returns to, runs EE code in a nested ee_run; an endless counting loop follows. The outer run is
 * charged with what it retired itself: it stops at its limit, at the same pc in both modes, however much the
 * nested run retired. The loop gives up after a million rounds, so a run that loses its limit ends in a BREAK
 * instead of hanging. */
TEST_F(EeModes, NestedRunsInAnInterpretedStepDoNotCountForTheOuterRun)
{
    const u32 code = test_code_area(), loop = code + 8;
    const u32 gate = ee_gate(gate_running_nested, "gate_running_nested");
    struct Case {
        const char *what;
        u32 gate; /* 0: the handler runs the nested code */
        u64 nested;
    } cases[] = {
        {"handler, nested run longer than the outer limit", 0, 300},
        {"handler, nested run shorter than the outer limit", 0, 3},
        {"gate, nested run longer than the outer limit", gate, 300},
        {"gate, nested run shorter than the outer limit", gate, 3},
    };
    SetVTLBRefillHandler(EE_EXC_TLBL, handler_running_nested);
    nested_code = loop;
    test_put_code(code, {r5900_enc_i(R5900_LWL, EE_S3, EE_T1, 0x101), R5900_NOP,
                         r5900_enc_i(R5900_ADDIU, EE_S4, EE_S4, 1), /* loop: */
                         r5900_enc_i(R5900_BNE, EE_S5, EE_S4, 0xFFFE), R5900_NOP, R5900_BREAK});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        nested_gate = k.gate;
        nested_limit = k.nested;
        test_reset_cpu();
        ee_set_reg(&ee_cpu, EE_S3, WINDOW_MISSING);
        ee_set_reg(&ee_cpu, EE_S5, 1000000);
        trace.clear();
        Snapshot start = take(0, 0);
        Snapshot in = run_in(EE_EXECUTOR_INTERPRETER, start, code, 10);
        EXPECT_EQ(in.result, EE_RUN_LIMIT);
        Snapshot tr = run_in(EE_EXECUTOR_TRANSLATOR, start, code, 10);
        EXPECT_EQ(difference(in, tr), "");
    }
}

/* Whether this process has the translator's 64 MB of executable host code mapped. */
bool code_buffer_mapped(void)
{
    FILE *f = fopen("/proc/self/maps", "r");
    if (!f) return false;
    bool found = false;
    unsigned long long from, to;
    char perms[8];
    char line[512];
    while (!found && fgets(line, sizeof line, f))
        found = sscanf(line, "%llx-%llx %7s", &from, &to, perms) == 3 && perms[2] == 'x' && to - from == 64ull << 20;
    fclose(f);
    return found;
}

/* In a fresh process: the interpreter chosen by the environment runs code without the translator's code buffer
 * or perf map; choosing the translator then makes both. Exits with 0 when so. */
[[noreturn]] void check_buffer_follows_the_choice(void)
{
    setenv("DUNMOR_EE_EXECUTOR", "interpreter", 1);
    setenv("DUNMOR_EE_PERF_MAP", "1", 1);
    char perf_map[64];
    snprintf(perf_map, sizeof perf_map, "/tmp/perf-%d.map", static_cast<int>(getpid()));
    test_put_code(test_code_area(), {r5900_enc_i(R5900_ADDIU, EE_ZERO, EE_T0, 1), R5900_BREAK});
    if (ee_run(test_code_area()) != EE_RUN_BREAK || ee_executor() != EE_EXECUTOR_INTERPRETER) _exit(1);
    if (code_buffer_mapped()) fprintf(stderr, "code buffer mapped for the interpreter\n"), _exit(2);
    if (access(perf_map, F_OK) == 0) fprintf(stderr, "perf map opened for the interpreter\n"), _exit(3);
    if (ee_set_executor(EE_EXECUTOR_TRANSLATOR) != 0) _exit(0); /* a build without the translator */
    bool made = code_buffer_mapped() && access(perf_map, F_OK) == 0;
    unlink(perf_map);
    if (!made) fprintf(stderr, "the translator chosen without its buffer or perf map\n"), _exit(4);
    _exit(0);
}

TEST(EeModesDeathTest, TheTranslatorsBufferIsMadeOnlyWhenItIsChosen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process, where ee_init has not run */
    EXPECT_EXIT(check_buffer_follows_the_choice(), testing::ExitedWithCode(0), "");
}

} // namespace
