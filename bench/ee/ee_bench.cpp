/* Speed of the R5900 executor in each of its modes (argument 0: interpreter, 1: translator): EE instructions per
 * second on an ALU loop and on a load/store loop, and code run once after every FlushCache(2), as the
 * recompiler flushes after each block it compiles. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpu/r5900.h"
#include "platform/ee/ee.h"

namespace {

u32 R(u32 op, u32 rd, u32 rs, u32 rt) { return r5900_enc_r(op, rd, rs, rt); }
u32 I(u32 op, u32 rt, u32 rs, u32 imm) { return r5900_enc_i(op, rs, rt, imm); }

/* Puts a loop body that runs `iterations` times (counter in t9) in main RAM, ending with JR ra. */
u32 build_loop(const std::vector<u32> &body)
{
    static u32 code = ee_addr(ee_memalign(4096, 4096));
    std::vector<u32> w = body;
    u32 back = static_cast<u32>(w.size() + 1); /* the branch's distance to the loop start, in words */
    w.push_back(I(R5900_ADDIU, EE_T9, EE_T9, 0xFFFF));
    w.push_back(r5900_enc_i(R5900_BNE, EE_T9, EE_ZERO, (0x10000 - back - 1) & 0xFFFF));
    w.push_back(R5900_NOP);
    w.push_back(R(R5900_JR, 0, EE_RA, 0));
    w.push_back(R5900_NOP);
    memcpy(ee_ptr(code), w.data(), w.size() * 4);
    FlushCache(2);
    return code;
}

/* Picks the mode the benchmark's argument names; false (and the benchmark skipped) when there is none. */
bool pick_mode(benchmark::State &state)
{
    ee_init();
    if (ee_set_executor(static_cast<int>(state.range(0))) == 0) return true;
    state.SkipWithError("this build has no translator");
    return false;
}

void run_loop(benchmark::State &state, u32 code, u64 iterations)
{
    if (!pick_mode(state)) return;
    u64 insns = 0;
    for (auto _ : state) {
        ee_set_reg(&ee_cpu, EE_T9, iterations);
        ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
        ee_set_reg(&ee_cpu, EE_S0, EE_SCRATCHPAD_BASE);
        u64 before = ee_retired_insns();
        if (ee_run(code) != EE_RUN_EXIT) state.SkipWithError("the loop did not reach the exit gate");
        insns += ee_retired_insns() - before;
    }
    state.counters["EE insns/s"] = benchmark::Counter(static_cast<double>(insns), benchmark::Counter::kIsRate);
}

void BM_AluLoop(benchmark::State &state)
{
    u32 code = build_loop({
        R(R5900_ADDU, EE_T0, EE_T0, EE_T1),
        R(R5900_XOR, EE_T2, EE_T2, EE_T0),
        r5900_enc_sa(R5900_SLL, EE_T3, EE_T0, 3),
        R(R5900_SUBU, EE_T4, EE_T3, EE_T2),
        R(R5900_OR, EE_T5, EE_T4, EE_T1),
        I(R5900_ADDIU, EE_T1, EE_T1, 7),
        R(R5900_SLTU, EE_T6, EE_T5, EE_T0),
        R(R5900_AND, EE_T7, EE_T6, EE_T3),
    });
    run_loop(state, code, 1000000);
}
BENCHMARK(BM_AluLoop)->Arg(EE_EXECUTOR_INTERPRETER)->Arg(EE_EXECUTOR_TRANSLATOR);

void BM_LoadStoreLoop(benchmark::State &state)
{
    u32 code = build_loop({
        I(R5900_LW, EE_T0, EE_S0, 0),
        I(R5900_ADDIU, EE_T0, EE_T0, 1),
        I(R5900_SW, EE_T0, EE_S0, 0),
        I(R5900_LHU, EE_T1, EE_S0, 4),
        I(R5900_SB, EE_T1, EE_S0, 9),
        I(R5900_LD, EE_T2, EE_S0, 16),
        I(R5900_SD, EE_T2, EE_S0, 24),
        I(R5900_LBU, EE_T3, EE_S0, 8),
    });
    run_loop(state, code, 1000000);
}
BENCHMARK(BM_LoadStoreLoop)->Arg(EE_EXECUTOR_INTERPRETER)->Arg(EE_EXECUTOR_TRANSLATOR);

/* 64 blocks of 12 instructions, each ending in a jump to the next, run once after each FlushCache(2): the cost
 * of decoding (or translating) fresh code. */
void BM_RunAfterFlush(benchmark::State &state)
{
    if (!pick_mode(state)) return;
    static u32 code = ee_addr(ee_memalign(4096, 64 * 64));
    std::vector<u32> w;
    for (u32 b = 0; b < 64; b++) {
        for (u32 k = 0; k < 5; k++) {
            w.push_back(I(R5900_LW, EE_T0, EE_S0, 4 * k));
            w.push_back(R(R5900_ADDU, EE_T1, EE_T1, EE_T0));
        }
        w.push_back(b == 63 ? R(R5900_JR, 0, EE_RA, 0) : r5900_enc_j(R5900_J, code + 64 * (b + 1)));
        w.push_back(R5900_NOP);
        while (w.size() % 16) w.push_back(R5900_NOP);
    }
    memcpy(ee_ptr(code), w.data(), w.size() * 4);
    u64 insns = 0;
    for (auto _ : state) {
        FlushCache(2);
        ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
        ee_set_reg(&ee_cpu, EE_S0, EE_SCRATCHPAD_BASE);
        u64 before = ee_retired_insns();
        if (ee_run(code) != EE_RUN_EXIT) state.SkipWithError("the blocks did not reach the exit gate");
        insns += ee_retired_insns() - before;
    }
    state.counters["EE insns/s"] = benchmark::Counter(static_cast<double>(insns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunAfterFlush)->Arg(EE_EXECUTOR_INTERPRETER)->Arg(EE_EXECUTOR_TRANSLATOR);

} // namespace
