/* The Emotion Engine as the emulator sees it: its memory map, aligned allocation over main RAM, the TLB, the
 * R5900 executor that runs generated code, routine gates, exception delivery to the program's vectors and the
 * few kernel calls the program makes.
 *
 * EE addresses are 32-bit and are host addresses too: the layer builds the EE's world at the same numbers in the
 * low 4 GB of the process, so C++ code uses an EE address as a plain pointer (ee_ptr) and the executor reads and
 * writes host memory at the address the R5900 code names. One page map decides what the executor may touch.
 *
 *   0x0C000000-0x0DFFFFFF  main RAM (32 MB, one shared-memory object; physical address = virtual address)
 *   0x0F000000-0x0FFFFFFF  routine gates (no memory; a jump there calls a C++ function)
 *   0x40000000-0x5FFFFFFF  TLB windows: main-RAM frames mapped where the program's TLB entries say
 *   0x70000000-0x70003FFF  scratchpad (16 KB)
 */
#pragma once

#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/types.h"

/* ---- Memory map ----------------------------------------------------------------------------------------- */

enum : u32 {
    EE_MAIN_RAM_BASE = 0x0C000000u,
    EE_MAIN_RAM_SIZE = 0x02000000u,
    EE_GATE_BASE = 0x0F000000u,
    EE_GATE_END = 0x10000000u,
    EE_WINDOW_BASE = 0x40000000u,
    EE_WINDOW_END = 0x60000000u,
    EE_SCRATCHPAD_BASE = 0x70000000u,
    EE_SCRATCHPAD_SIZE = 0x4000u,
};

/* Maps main RAM, the scratchpad and the reserved window range with fixed, non-replacing mappings, and installs
 * the host fault reporter. Safe to call more than once (later calls do nothing). On a mapping failure it prints
 * what could not be mapped and ends the process with status 70. Returns 0. */
int ee_init(void);

/* EE address <-> host pointer. Every EE object lives below 4 GB, so the conversion is the identity. */
template <typename T = void>
static inline T *ee_ptr(u32 addr) { return reinterpret_cast<T *>(static_cast<uintptr_t>(addr)); }
u32 ee_addr(const void *p); /* asserts that p is an EE address (below 4 GB) */
/* The host bytes of n bytes at EE address a when all of them lie in main RAM, else null: what a DMA channel,
 * which reaches only main RAM, may move. */
static inline u8 *ee_main_ram_span(u32 a, u32 n)
{
    if (a < EE_MAIN_RAM_BASE || a >= EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE) return nullptr;
    if (n > EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - a) return nullptr;
    return ee_ptr<u8>(a);
}

/* The SDK's aligned allocation, served from main RAM. Everything generated code or the TLB windows reach is
 * taken here. align is a power of two (at least 16 is used); null when main RAM is exhausted. ee_free takes
 * anything these returned (null is allowed), like free. Memory is not cleared. */
void *ee_memalign(size_t align, size_t size);
void *ee_malloc(size_t size);
void ee_free(void *p);

/* ---- Registers and COP0 --------------------------------------------------------------------------------- */

enum {
    EE_ZERO = 0, EE_AT = 1, EE_V0 = 2, EE_V1 = 3, EE_A0 = 4, EE_A1 = 5, EE_A2 = 6, EE_A3 = 7,
    EE_T0 = 8, EE_T1 = 9, EE_T2 = 10, EE_T3 = 11, EE_T4 = 12, EE_T5 = 13, EE_T6 = 14, EE_T7 = 15,
    EE_S0 = 16, EE_S1 = 17, EE_S2 = 18, EE_S3 = 19, EE_S4 = 20, EE_S5 = 21, EE_S6 = 22, EE_S7 = 23,
    EE_T8 = 24, EE_T9 = 25, EE_K0 = 26, EE_K1 = 27, EE_GP = 28, EE_SP = 29, EE_FP = 30, EE_RA = 31,
};

enum {
    EE_COP0_INDEX = 0, EE_COP0_ENTRYLO0 = 2, EE_COP0_ENTRYLO1 = 3, EE_COP0_PAGEMASK = 5,
    EE_COP0_BADVADDR = 8, EE_COP0_ENTRYHI = 10, EE_COP0_STATUS = 12, EE_COP0_CAUSE = 13, EE_COP0_EPC = 14,
};

/* Exception codes as Cause bits 2-6 carry them. */
enum {
    EE_EXC_INT = 0, EE_EXC_MOD = 1, EE_EXC_TLBL = 2, EE_EXC_TLBS = 3, EE_EXC_ADEL = 4, EE_EXC_ADES = 5,
    EE_EXC_SYSCALL = 8, EE_EXC_BREAK = 9, EE_EXC_RI = 10, EE_EXC_OV = 12 /* overflow */, EE_EXC_TR = 13 /* trap */,
};

/* The state of the EE CPU: what an exception handler receives and may change. */
struct EeContext {
    u128 gpr[32];
    u128 hi, lo;    /* the pipeline-1 forms use the upper 64 bits */
    u32 sa;
    u32 pc;         /* next instruction to run; while a handler runs, EPC holds the resume address */
    u32 cop0[32];
};

/* The one EE CPU. ee_run runs R5900 code on these registers. */
extern EeContext ee_cpu;

static inline u64 ee_reg(const EeContext *c, int r) { return static_cast<u64>(c->gpr[r]); }
static inline void ee_set_reg(EeContext *c, int r, u64 v)
{
    c->gpr[r] = (c->gpr[r] & ~static_cast<u128>(~0ull)) | v;   /* upper 64 bits kept, as MIPS III ops do */
}

/* Name of an exception code ("TLB miss on load or fetch", ...). */
const char *ee_exception_name(int code);

/* Prints the exception in c's COP0 (code, EPC, BadVAddr, Cause, Status) and the registers' low 64 bits. */
void ee_print_state(FILE *f, const EeContext *c);

/* ---- TLB ------------------------------------------------------------------------------------------------ */

/* TLBWI with Index, PageMask, EntryHi, EntryLo0 and EntryLo1 as given (the console's field layouts). A valid
 * half maps its main-RAM frames at the virtual page (writable when D is set); an invalid half, or any part of
 * the window range no entry maps, stays unmapped and faults. Replacing an entry unmaps what it mapped before.
 * Only frames inside main RAM and virtual pages inside the window range are accepted (anything else is a
 * programming error: asserted). */
void ee_tlbwi(u32 index, u32 page_mask, u32 entry_hi, u32 entry_lo0, u32 entry_lo1);

/* ---- Exceptions ----------------------------------------------------------------------------------------- */

/* An exception handler of the program. It runs on the faulting thread with Cause, EPC, BadVAddr and
 * Status.EXL set in ctx->cop0, may change any register and EPC, and returning from it is ERET: execution goes
 * on at EPC. */
typedef void (*EeExceptionHandler)(EeContext *ctx);

/* Install the handler of TLB exceptions (codes 1-3) or of the common exceptions (codes 4-13); each returns the
 * handler it replaces. An exception with no handler ends the running ee_run with EE_RUN_FAULT after printing a
 * report of the EE state on stderr. */
EeExceptionHandler SetVTLBRefillHandler(int cause, EeExceptionHandler handler);
EeExceptionHandler SetVCommonHandler(int cause, EeExceptionHandler handler);

/* Handler for a host fault (SIGSEGV/SIGBUS) of the program's own C++ code at an address below 4 GB. The layer
 * fills ee_cpu's COP0 as a TLB load (code 2) or store (code 3) miss with the address in BadVAddr and calls it;
 * it is meant to print the program's exception report and never return. Without one (or if it returns) the
 * layer prints its own report and ends the process with status 70. */
void ee_set_host_fault_handler(EeExceptionHandler handler);

/* ---- Routine gates -------------------------------------------------------------------------------------- */

typedef u64 (*EeGateThunk)(void *fn, const EeContext *ctx);

/* Registers fn behind a new gate (or finds its existing one) and returns the gate's EE address, in the same
 * 256 MB region as main RAM so JAL reaches it. returns_void: fn has no result (v0 is poisoned too). */
u32 ee_gate_register(EeGateThunk thunk, void *fn, const char *name, bool returns_void = false);

template <typename T>
static inline T ee_gate_arg(u64 v)
{
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(static_cast<uintptr_t>(static_cast<u32>(v)));
    else return static_cast<T>(v);
}

template <typename R, typename... A, size_t... I>
static u64 ee_gate_invoke(R (*f)(A...), const EeContext *c, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        f(ee_gate_arg<A>(ee_reg(c, EE_A0 + static_cast<int>(I)))...);
        return 0;
    } else {
        R r = f(ee_gate_arg<A>(ee_reg(c, EE_A0 + static_cast<int>(I)))...);
        if constexpr (std::is_pointer_v<R>) return static_cast<u64>(reinterpret_cast<uintptr_t>(r));
        else if constexpr (sizeof(R) <= 4) return static_cast<u64>(static_cast<s64>(static_cast<s32>(r)));
        else return static_cast<u64>(r);
    }
}

template <typename R, typename... A>
static u64 ee_gate_thunk(void *fn, const EeContext *c)
{
    static_assert(sizeof...(A) <= 4, "a gate takes at most four arguments");
    return ee_gate_invoke(reinterpret_cast<R (*)(A...)>(fn), c, std::index_sequence_for<A...>{});
}

/* The gate of a C++ function of up to four integer or pointer arguments and an integer, pointer or void
 * result. JAL, JALR, J, JR, or an ERET to the returned address calls fn with a0-a3, puts the result in v0
 * (32-bit results sign-extended, as the EE keeps them) and continues at ra. Afterwards, while
 * ee_poison_after_gates is set, at, v1, a0-a3 and t0-t9 are overwritten with a poison value (and v0 too when
 * fn returns nothing). */
template <typename R, typename... A>
static inline u32 ee_gate(R (*fn)(A...), const char *name = "")
{
    return ee_gate_register(&ee_gate_thunk<R, A...>, reinterpret_cast<void *>(fn), name, std::is_void_v<R>);
}

/* The exit gate: reaching it (by any jump or ERET) ends the innermost ee_run with EE_RUN_EXIT. */
u32 ee_exit_gate(void);

/* On by default, so tests and debug builds catch generated code that relies on a clobbered register; the
 * process entry (host_main) turns it off in programs built with NDEBUG. */
extern bool ee_poison_after_gates;

/* ---- Running code --------------------------------------------------------------------------------------- */

enum {
    EE_RUN_EXIT = 0,   /* reached the exit gate */
    EE_RUN_BREAK = 1,  /* a BREAK with no handler for code 9 installed; pc is the BREAK */
    EE_RUN_LIMIT = 2,  /* max_insns retired */
    EE_RUN_FAULT = -1, /* an exception with no handler; ee_cpu's COP0 describes it */
};

/* Runs R5900 code at pc on ee_cpu's registers until the exit gate is reached, a BREAK or an unhandled
 * exception stops it, or max_insns instructions (0: no limit) have retired (a limit that falls between a
 * branch and its delay slot lets the delay slot run too, so the run can be resumed from ee_cpu.pc). Runs may
 * nest: a gate's function may call ee_run again; the exit gate ends the innermost one. */
int ee_run(u32 pc, u64 max_insns = 0);

/* The executor has two modes that keep the same promises: the interpreter, the reference that runs on any
 * host, and the translator, which turns blocks of R5900 code into host machine code (x86-64 builds with the
 * JIT assembler). The translator is the default where it exists; the environment variable
 * DUNMOR_EE_EXECUTOR=interpreter (read by ee_init) chooses the interpreter. */
enum { EE_EXECUTOR_INTERPRETER = 0, EE_EXECUTOR_TRANSLATOR = 1 };
int ee_executor(void);
/* Chooses the mode of the following runs. Returns 0, or -1 when this build has no translator (the interpreter
 * stays). */
int ee_set_executor(int mode);

/* Instructions retired by the executor since the process started. */
u64 ee_retired_insns(void);

/* ---- Kernel --------------------------------------------------------------------------------------------- */

/* 0 writes the data cache back (nothing to do here); 2 invalidates the instruction cache: the executor drops
 * every decoded instruction, so code written since is decoded afresh. */
void FlushCache(int operation);

/* The calling thread sleeps until woken. With nothing able to wake it, the process ends: standard output and
 * error are flushed and the process exits with status 71. */
void SleepThread(void);
