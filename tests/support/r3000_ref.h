/* A small reference interpreter of the R3000A's integer instructions, for tests only: the ALU, shifts,
 * multiply and divide, HI/LO moves, branches and jumps with their delay slots, and aligned loads and stores
 * on a flat 2 MB RAM. Compiled guest code is compared with it register by register. */
#pragma once

#include <functional>

#include "platform/types.h"

struct RefCpu {
    u32 gpr[32];
    u32 hi, lo;
    u32 pc;
    u64 executed;          /* instructions run, delay slots included */
    u8 *ram;               /* 2 MB, guest addresses masked with 0x1FFFFF */
};

/* Runs from cpu->pc until the pc equals stop_pc at an instruction boundary (never inside a delay slot) or
 * max_insns have run. A branch or jump in a delay slot does nothing, as the recompiler compiles it.
 * Returns 0 when stop_pc was reached, -1 otherwise. */
int ref_run(RefCpu *cpu, u32 stop_pc, u64 max_insns);

/* Runs one instruction word at address pc (no branches): for tests of single operations. */
void ref_exec_alu(RefCpu *cpu, u32 insn);
