/* What the parts of the EE layer share among themselves: the page map the executor checks every access
 * against, the decoded-code cache's flush, and a fatal-error helper. Not for use outside platform/ee. */
#pragma once

#include "platform/ee/ee.h"

/* Flags of one 4 KB EE page. A page without EE_PAGE_READ is unmapped: any access raises a TLB exception. */
enum : u8 {
    EE_PAGE_READ = 1,   /* loads and instruction fetch allowed */
    EE_PAGE_WRITE = 2,  /* stores allowed (a readable page without it raises TLB modification on a store) */
    EE_PAGE_GATE = 4,   /* routine gates: a jump there calls C++ code; no loads or stores */
};

enum : u32 { EE_PAGE_SHIFT = 12, EE_PAGE_SIZE = 1u << EE_PAGE_SHIFT, EE_PAGE_COUNT = 1u << 20 };

/* One byte per 4 KB page of the 4 GB EE address space. */
extern u8 ee_page_map[EE_PAGE_COUNT];

/* Drops every decoded instruction and every translation (instruction-cache invalidate); both modes decode
 * afresh. */
void ee_exec_flush_decoded(void);

/* Prints "ee: <message>" on stderr and ends the process with status 70. */
[[noreturn]] void ee_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Lowest and highest gate numbers; gate n lives at EE_GATE_BASE + n * EE_GATE_STRIDE. */
enum : u32 { EE_GATE_STRIDE = 8, EE_GATE_MAX = (EE_GATE_END - EE_GATE_BASE) / EE_GATE_STRIDE };

/* The number of the routine gate at pc (0: the exit gate), or -1 when no gate is there. */
int ee_gate_at(u32 pc);

/* ---- Between the interpreter and the translator ---------------------------------------------------------- */

/* Instructions retired so far (ee_retired_insns); each mode adds what it runs. */
extern u64 ee_retired_total;

/* The mode ee_run uses (EE_EXECUTOR_INTERPRETER or EE_EXECUTOR_TRANSLATOR). */
extern int ee_executor_mode;

/* The interpreter: runs code at pc as ee_run does. The translator hands it what it does not translate. Where
 * retired is given, it receives the instructions this run retired itself, without those of the runs nested in
 * the gates and exception handlers it called (which are in ee_retired_total as well). */
int ee_interpret(u32 pc, u64 max_insns, u64 *retired = nullptr);

/* The translator: runs code at pc as ee_run does, block by block in host code. */
int ee_jit_run(u32 pc, u64 max_insns);
/* Whether the translator can run: this build has it and its code buffer is mapped. The first call maps the
 * buffer (and opens the perf map when asked for), so it is made only when the translator is chosen. */
bool ee_jit_available(void);
/* Drops every translation. */
void ee_jit_flush(void);

/* Runs the gate at pc: 1 when its function was called (v0 set, caller-saved registers poisoned; go on at ra),
 * 0 for the exit gate, -1 when no gate is there (the caller raises a fetch miss). ee_cpu.pc is pc after a
 * call or the exit. */
int ee_gate_call(u32 pc);

/* Fills COP0 for an exception (Cause with its code and BD, EPC, BadVAddr and EntryHi where given, Status.EXL)
 * and calls the program's handler for it. Returns false when none is installed. On return from the handler
 * (ERET) Status.EXL is cleared and EPC says where to go on. */
bool ee_raise_exception(u32 code, u32 epc, bool bd, u32 badvaddr, bool has_badvaddr);

/* An exception nobody handles: pc becomes epc; a BREAK gives EE_RUN_BREAK, anything else is reported on
 * stderr and gives EE_RUN_FAULT. */
int ee_unhandled_exception(u32 code, u32 epc);
