/* Speed of the GTE routines that generated code calls most: the projections, a matrix product, a lighting
 * operation, the double-precision CDP and the run-time dispatch. */
#include <benchmark/benchmark.h>

#include "core/mem.h"
#include "cpu/cpu_regs.h"
#include "cpu/gte/gte.h"

CpuRegs *cpu_regs;
static CpuRegs bench_regs;

/* LWC2/SWC2 are not measured; the library only needs the symbols. */
u32 mem_read32(u32) { return 0; }
void mem_write32(u32, u32) {}

static u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | ((u32)(u16)hi << 16); }

/* A scene-like register file: unit rotation with a translation, a light, colours, three vertices. */
static void setup()
{
    cpu_regs = &bench_regs;
    u32 *c = bench_regs.cp2_ctrl, *d = bench_regs.cp2_data;
    c[GTE_R11R12] = pack(0xF00, 0x100);
    c[GTE_R13R21] = pack(-0x80, -0x100);
    c[GTE_R22R23] = pack(0xF00, 0x40);
    c[GTE_R31R32] = pack(0x80, -0x40);
    c[GTE_R33] = 0xF00;
    c[GTE_TRX] = 10, c[GTE_TRY] = -20, c[GTE_TRZ] = 0x800;
    c[GTE_L11L12] = pack(0x800, 0x800);
    c[GTE_L33] = 0x800;
    c[GTE_LR1LR2] = pack(0x1000, 0);
    c[GTE_LR3LG1] = pack(0, 0x1000);
    c[GTE_LB1LB2] = pack(0x1000, 0);
    c[GTE_RBK] = c[GTE_GBK] = c[GTE_BBK] = 0x100;
    c[GTE_RFC] = 0x200, c[GTE_GFC] = 0x100, c[GTE_BFC] = 0x80;
    c[GTE_OFX] = 160 << 16, c[GTE_OFY] = 120 << 16;
    c[GTE_H] = 0x200, c[GTE_DQA] = (u16)-0x100, c[GTE_DQB] = 0x1000000;
    d[GTE_VXY0] = pack(100, -50), d[GTE_VZ0] = 30;
    d[GTE_VXY1] = pack(-80, 40), d[GTE_VZ1] = -20;
    d[GTE_VXY2] = pack(60, 90), d[GTE_VZ2] = 10;
    d[GTE_RGBC] = 0x30204080;
    d[GTE_IR0] = 0x800;
}

static void run_op(benchmark::State &state, GteOp op, u32 insn)
{
    setup();
    bench_regs.insn = insn;
    for (auto _ : state) {
        op();
        benchmark::DoNotOptimize(bench_regs.cp2_data[GTE_MAC1]);
    }
    state.SetItemsProcessed(state.iterations());
}

static void BM_rtps(benchmark::State &s) { run_op(s, gte_rtps, 0x4A180001u); }
static void BM_rtpt(benchmark::State &s) { run_op(s, gte_rtpt, 0x4A280030u); }
static void BM_mvmva(benchmark::State &s) { run_op(s, gte_mvmva, 0x4A486012u); }
static void BM_ncds(benchmark::State &s) { run_op(s, gte_ncds, 0x4AE80413u); }
static void BM_cdp(benchmark::State &s) { run_op(s, gte_cdp, 0x4A280414u); }
static void BM_dispatch_rtps(benchmark::State &s) { run_op(s, gte_command, 0x4A180001u); }

BENCHMARK(BM_rtps);
BENCHMARK(BM_rtpt);
BENCHMARK(BM_mvmva);
BENCHMARK(BM_ncds);
BENCHMARK(BM_cdp);
BENCHMARK(BM_dispatch_rtps);
