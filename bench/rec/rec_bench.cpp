/* Compiled guest code on a CPU-bound loop: guest instructions per second of host time, and EE instructions
 * the executor retires per guest instruction (the quality of the generated code). */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "cpu/rec/rec.h"
#include "platform/ee/ee.h"

namespace {

constexpr u32 LOOP = 0x80010000u, STOP = 0x80100000u;

u32 r(u32 f, u32 rd, u32 rs, u32 rt, u32 sa = 0) { return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | f; }
u32 i(u32 op, u32 rt, u32 rs, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }

void setup_once()
{
    static bool ready;
    if (ready) return;
    ee_init();
    cpu_regs = ee_ptr<CpuRegs>(CPU_REGS_ADDRESS);
    cpu_init();
    ready = true;
}

/* A loop of ten ALU and shift instructions and a counted backward branch, run `count` times, then a jump to
 * STOP. */
void put_loop(u32 count)
{
    const u32 code[] = {
        i(0x0F, 7, 0, count >> 16), i(0x0D, 7, 7, count & 0xFFFF), /* lui/ori t3 = count */
        r(0x21, 2, 2, 3), r(0x26, 4, 4, 2), r(0x00, 5, 0, 4, 3), r(0x23, 6, 5, 2), r(0x2B, 8, 6, 4),
        r(0x25, 9, 9, 8), r(0x03, 10, 0, 6, 2), r(0x24, 11, 10, 4), i(0x09, 3, 3, 0x1234), i(0x0E, 12, 2, 0x5A5A),
        i(0x09, 7, 7, 0xFFFF), i(0x05, 0, 7, static_cast<u32>(-12)), 0, /* addiu t3,-1; bne t3,zero,loop; nop */
        (0x02u << 26) | ((STOP >> 2) & 0x03FFFFFF), 0,
    };
    memcpy(guest_ram + (LOOP & 0x1FFFFF), code, sizeof code);
}

void BM_GuestAluLoop(benchmark::State &state)
{
    setup_once();
    const u32 count = 100000;
    cpu_iface->reset();
    memset(cpu_regs, 0, sizeof(CpuRegs));
    put_loop(count);
    u64 guest = 0, ee = 0;
    for (auto _ : state) {
        const u32 cycles0 = cpu_regs->cycle_count;
        const u64 ee0 = ee_retired_insns();
        cpu_regs->pc = LOOP;
        while (cpu_regs->pc != STOP) cpu_iface->execute_block();
        guest += cpu_regs->cycle_count - cycles0;
        ee += ee_retired_insns() - ee0;
    }
    state.counters["guest_ips"] = benchmark::Counter(static_cast<double>(guest), benchmark::Counter::kIsRate);
    state.counters["ee_per_guest"] = guest ? static_cast<double>(ee) / static_cast<double>(guest) : 0.0;
}
BENCHMARK(BM_GuestAluLoop)->Unit(benchmark::kMillisecond);

#ifdef GUEST_SIEVE_BIN
/* The C guest program (sieve, sort, checksum): loads and stores on the stack and in static data. Each run
 * starts from a fresh image and a reset translation cache, so compiling is part of the cost. */
void BM_GuestCProgram(benchmark::State &state)
{
    setup_once();
    std::vector<u8> image;
    if (FILE *f = fopen(GUEST_SIEVE_BIN, "rb")) {
        u8 chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) image.insert(image.end(), chunk, chunk + n);
        fclose(f);
    }
    if (image.empty()) {
        state.SkipWithError("guest program not built");
        return;
    }
    u64 guest = 0, ee = 0;
    for (auto _ : state) {
        cpu_iface->reset();
        memset(cpu_regs, 0, sizeof(CpuRegs));
        memcpy(guest_ram + (GUEST_SIEVE_LOAD & 0x1FFFFF), image.data(), image.size());
        const u64 ee0 = ee_retired_insns();
        cpu_regs->pc = GUEST_SIEVE_LOAD;
        while (cpu_regs->pc != STOP) cpu_iface->execute_block();
        guest += cpu_regs->cycle_count;
        ee += ee_retired_insns() - ee0;
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter(static_cast<double>(guest), benchmark::Counter::kIsRate);
    state.counters["ee_per_guest_cycle"] = guest ? static_cast<double>(ee) / static_cast<double>(guest) : 0.0;
}
BENCHMARK(BM_GuestCProgram)->Unit(benchmark::kMillisecond);
#endif

} // namespace
