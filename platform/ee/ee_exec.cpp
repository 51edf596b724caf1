/* The R5900 executor: a threaded interpreter over a decoded form of each instruction word, with routine gates,
 * exception delivery to the program's C++ vectors, and the kernel calls that touch it (FlushCache).
 *
 * Decoded pages. Code is decoded into pages of 1024 entries, one per instruction word of a 4 KB EE page, found
 * through a table indexed by page number. An entry holds the address of its handler (a label of ee_interpret,
 * dispatched by computed goto) and its operands, pre-scaled for the register file. Entries start as "decode
 * me" and are decoded on first use; FlushCache(2) and TLB writes drop every page. Three extra entries follow
 * the 1024: 1024 continues at the next page, 1025 at the next page's second word (a branch-likely at the end
 * of a page that skips its delay slot), and a branch whose target lies elsewhere leaves through a shared "far"
 * entry that looks its target up.
 *
 * Control flow keeps two pointers: ip, the entry being run, and nip, the one after it. A taken branch runs its
 * delay slot with nip set to the target, so an instruction is in a delay slot exactly when nip != ip + 1. A
 * branch to the instruction right after its delay slot is sent through the far entry so that this still holds.
 * The pc is never kept: it follows from ip and the page's address whenever it is needed.
 *
 * Counting. Each dispatch of a new instruction decrements `left`; when it reaches 0 the run stops before that
 * instruction. Pseudo entries (decode, page ends, far, gates, resumption after a handler) pass on the count
 * of the dispatch that reached them, so every retired instruction is counted once. */
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <vector>

#include "cpu/r5900.h"
#include "platform/ee/ee_decode.h"
#include "platform/ee/ee_internal.h"
#include "platform/ee/ee_thread.h"

// The single register context shared by every run, including runs nested inside gates and
// exception handlers, which receive a pointer to it; the far entry and counters are per run, the
// registers are not.
EeContext ee_cpu;
bool ee_poison_after_gates = true; /* host_main turns it off in optimised programs */

// Grows only when a run calls SYNC_COUNT: at gates, exceptions, TLBWI and the end of a run. While
// a run is going it lags by what that run has retired since its last sync.
u64 ee_retired_total;

// Includes what nested runs have added, since they share the same total.
u64 ee_retired_insns(void) { return ee_retired_total; }

/* ---- Decoded pages -------------------------------------------------------------------------------------- */


enum : u32 {
    // DPAGE_INSNS words of 4 bytes cover one 4 KB EE page; the two extra entries sit at indices
    // DPAGE_INSNS and DPAGE_INSNS + 1, so a fall-through from word 1023 lands on DPAGE_SEQ with no
    // bounds test.
    DPAGE_INSNS = 1024,
    DPAGE_SEQ = 1024,  /* continue at the next page */
    DPAGE_SKIP = 1025, /* continue at the next page's second word */
    DPAGE_ENTRIES = 1026,
    // Each decoded page is allocated with this size and this alignment, so clearing the low 15
    // bits of any entry's address yields its DecodedPage; the static_assert below checks that the
    // entries and vaddr fit.
    DPAGE_ALIGN = 32768,
};

struct DecodedPage {
    Insn insn[DPAGE_ENTRIES];
    // EE address of insn[0], set by page_for; pc_of and the flush both read it, so it must match
    // the page's index in dpages.
    u32 vaddr;
};
static_assert(sizeof(DecodedPage) <= DPAGE_ALIGN);

// Indexed by pc >> EE_PAGE_SHIFT; null means the page has not been decoded since the last flush.
// Every non-null entry is also in dpages_live, which is what the flush walks; dropped pages go to
// dpages_spare and are reused by page_for, never freed.
static DecodedPage *dpages[EE_PAGE_COUNT];
static std::vector<DecodedPage *> dpages_live, dpages_spare;

// Finds the page by masking the entry's address, then adds 4 per entry. For insn[5] of a page at
// 0x00200000 this gives 0x00200014; the extra entries give the next page's address (index 1024) or
// that plus 4 (index 1025).
static inline u32 pc_of(const Insn *ip)
{
    const DecodedPage *p =
        reinterpret_cast<const DecodedPage *>(reinterpret_cast<uintptr_t>(ip) & ~static_cast<uintptr_t>(DPAGE_ALIGN - 1));
    return p->vaddr + static_cast<u32>(ip - p->insn) * 4;
}

// Clears the translator first, then unhooks every live page so the next lookup refills it from
// memory. The pages are kept for reuse rather than freed, and each resumption after a gate,
// handler or TLBWI goes through the far entry, which looks pages up again.
void ee_exec_flush_decoded(void)
{
    ee_jit_flush();
    for (DecodedPage *p : dpages_live) {
        dpages[p->vaddr >> EE_PAGE_SHIFT] = nullptr;
        dpages_spare.push_back(p);
    }
    dpages_live.clear();
}

// Only operation 2 has an effect here: it drops all decoded and translated code. Any other value
// is ignored.
void FlushCache(int operation)
{
    if (operation == 2) ee_exec_flush_decoded();
}

/* ---- Gates ---------------------------------------------------------------------------------------------- */

struct Gate {
    // Called as thunk(fn, &ee_cpu); its u64 result goes to v0 unless returns_void is set.
    EeGateThunk thunk;
    void *fn;
    const char *name;
    bool returns_void;
};
enum { GATE_TABLE = 4096 };
// Entry 0 stands for the exit gate; its null thunk is never called because ee_gate_call returns 0
// for gate 0 before reaching it.
static Gate gates[GATE_TABLE] = {{nullptr, nullptr, "exit", true}};
// Read without the lock by ee_gate_at; ee_gate_register stores the new count only after writing
// the entry, so a reader that sees the count also sees the entry.
static std::atomic<u32> gate_count{1}; /* gate 0 is the exit */
static std::mutex gate_lock;

// Returns the EE address that calls the routine: EE_GATE_BASE + i * EE_GATE_STRIDE. Registering
// the same thunk and fn twice returns the first address (the scan starts at 1, skipping the exit),
// and the name of the second call is dropped.
u32 ee_gate_register(EeGateThunk thunk, void *fn, const char *name, bool returns_void)
{
    ee_init();
    std::lock_guard<std::mutex> g(gate_lock);
    u32 n = gate_count.load();
    for (u32 i = 1; i < n; i++)
        if (gates[i].thunk == thunk && gates[i].fn == fn) return EE_GATE_BASE + i * EE_GATE_STRIDE;
    // Gate addresses are indices into a fixed table, so past GATE_TABLE entries there is nowhere
    // to record one.
    if (n >= GATE_TABLE) ee_fatal("too many routine gates");
    gates[n] = {thunk, fn, name ? name : "", returns_void};
    gate_count.store(n + 1);
    return EE_GATE_BASE + n * EE_GATE_STRIDE;
}

u32 ee_exit_gate(void) { return EE_GATE_BASE; }

// Maps a gate address back to its index, or -1. For EE_GATE_BASE + 3 * EE_GATE_STRIDE it gives 3;
// an address between strides, past the last registered gate, or below the base (the unsigned
// subtraction wraps to a huge value) gives -1.
int ee_gate_at(u32 pc)
{
    const u32 n = (pc - EE_GATE_BASE) / EE_GATE_STRIDE;
    if ((pc - EE_GATE_BASE) % EE_GATE_STRIDE != 0 || n >= gate_count.load()) return -1;
    return static_cast<int>(n);
}

static void poison_after_gate(bool void_result);

// Returns -1 when pc is no gate, 0 for the exit gate, and 1 after running a routine. The caller
// decides where to continue; this function only stores the pc, the result and the poison.
int ee_gate_call(u32 pc)
{
    const int n = ee_gate_at(pc);
    if (n < 0) return -1;
    // Stored before the exit test so that a run ending at the exit gate leaves its address in
    // ee_cpu.pc.
    ee_cpu.pc = pc;
    if (n == 0) return 0;
    const Gate &gt = gates[n];
    u64 r = gt.thunk(gt.fn, &ee_cpu);
    // The 64-bit result is written through ee_set_reg, so any handling of the register's upper
    // half is left to that function.
    if (!gt.returns_void) ee_set_reg(&ee_cpu, EE_V0, r);
    if (ee_poison_after_gates) poison_after_gate(gt.returns_void);
    return 1;
}

/* ---- Exceptions ----------------------------------------------------------------------------------------- */

static EeExceptionHandler tlb_handlers[EE_EXC_TLBS + 1];
// Both tables are indexed directly by exception code; ee_raise_exception consults tlb_handlers for
// codes up to EE_EXC_TLBS and common_handlers above that, so the two ranges must not overlap.
static EeExceptionHandler common_handlers[EE_EXC_TR + 1];

// Installs the handler for one TLB exception code and returns the previous one, or null if none
// was set. A null handler makes that exception unhandled again.
EeExceptionHandler SetVTLBRefillHandler(int cause, EeExceptionHandler handler)
{
    assert(cause >= EE_EXC_MOD && cause <= EE_EXC_TLBS);
    // With assertions off, an out-of-range code changes nothing and returns null.
    if (cause < EE_EXC_MOD || cause > EE_EXC_TLBS) return nullptr;
    EeExceptionHandler old = tlb_handlers[cause];
    tlb_handlers[cause] = handler;
    return old;
}

// Same contract as SetVTLBRefillHandler, over the codes EE_EXC_ADEL to EE_EXC_TR.
EeExceptionHandler SetVCommonHandler(int cause, EeExceptionHandler handler)
{
    assert(cause >= EE_EXC_ADEL && cause <= EE_EXC_TR);
    if (cause < EE_EXC_ADEL || cause > EE_EXC_TR) return nullptr;
    EeExceptionHandler old = common_handlers[cause];
    common_handlers[cause] = handler;
    return old;
}

// Indexed by the exception code that Cause holds in bits 2 to 6, in the same order as the EE_EXC_
// constants.
static const char *const exc_names[EE_EXC_TR + 1] = {
    "interrupt", "TLB modification", "TLB miss on load or fetch", "TLB miss on store",
    "address error on load or fetch", "address error on store", "bus error on fetch", "bus error on data",
    "syscall", "break", "reserved instruction", "coprocessor unusable", "overflow", "trap",
};

const char *ee_exception_name(int code) { return code >= 0 && code <= EE_EXC_TR ? exc_names[code] : "unknown"; }

// Writes one line of COP0 state, then the 32 registers in two columns (r and r + 16) and HI and
// LO. Only the low 64 bits of each register are shown.
void ee_print_state(FILE *f, const EeContext *c)
{
    static const char *const names[32] = {
        "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
        "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
    };
    u32 cause = c->cop0[EE_COP0_CAUSE];
    // (cause >> 2) & 31 extracts the exception code, so a Cause of 0x00000024 prints code 9.
    fprintf(f, "EE exception %u (%s): EPC 0x%08x BadVAddr 0x%08x Cause 0x%08x Status 0x%08x\n",
            (cause >> 2) & 31, ee_exception_name((cause >> 2) & 31), c->cop0[EE_COP0_EPC],
            c->cop0[EE_COP0_BADVADDR], cause, c->cop0[EE_COP0_STATUS]);
    for (int i = 0; i < 16; i++)
        fprintf(f, "%4s %016llx %4s %016llx\n", names[i], static_cast<unsigned long long>(ee_reg(c, i)),
                names[i + 16], static_cast<unsigned long long>(ee_reg(c, i + 16)));
    fprintf(f, "  hi %016llx   lo %016llx\n", static_cast<unsigned long long>(c->hi),
            static_cast<unsigned long long>(c->lo));
}

// Fills COP0 the way the EE's exception entry does, then calls the C++ vector for the code. It
// returns false when no handler is installed, with COP0 already updated and the pc set to epc, so
// the caller can report the state.
bool ee_raise_exception(u32 code, u32 epc, bool bd, u32 badvaddr, bool has_badvaddr)
{
    u32 *cop0 = ee_cpu.cop0;
    // 0x8000007C covers bit 31 (branch delay) and bits 2 to 6 (exception code); both are replaced,
    // and the other Cause bits are kept.
    cop0[EE_COP0_CAUSE] = (cop0[EE_COP0_CAUSE] & ~0x8000007Cu) | (code << 2) | (bd ? 0x80000000u : 0);
    cop0[EE_COP0_EPC] = epc;
    if (has_badvaddr) {
        cop0[EE_COP0_BADVADDR] = badvaddr;
        // Only TLB exceptions load EntryHi: the faulting page's address bits from 13 up, keeping
        // the low 8 bits that are already there.
        if (code <= EE_EXC_TLBS) cop0[EE_COP0_ENTRYHI] = (cop0[EE_COP0_ENTRYHI] & 0xFF) | (badvaddr & ~0x1FFFu);
    }
    // Status bit 1 is set for the handler's duration and cleared when it returns; ERET clears it
    // too.
    cop0[EE_COP0_STATUS] |= 2;
    // The handler sees pc equal to EPC; after it returns the run resumes at COP0 EPC, so a handler
    // that stores EPC + 4 continues past the faulting instruction.
    ee_cpu.pc = epc;
    // Codes above EE_EXC_TR have no table entry and count as unhandled.
    EeExceptionHandler h =
        code <= EE_EXC_TLBS ? tlb_handlers[code] : code <= EE_EXC_TR ? common_handlers[code] : nullptr;
    if (!h) return false;
    h(&ee_cpu);
    cop0[EE_COP0_STATUS] &= ~2u;
    return true;
}

// BREAK ends the run quietly with EE_RUN_BREAK; every other code prints the state and returns
// EE_RUN_FAULT. In both cases ee_cpu.pc is left at epc.
int ee_unhandled_exception(u32 code, u32 epc)
{
    ee_cpu.pc = epc;
    if (code == EE_EXC_BREAK) return EE_RUN_BREAK;
    // Flushing stdout first keeps the program's buffered output ahead of the report on stderr.
    fflush(stdout);
    fputs("ee: unhandled ", stderr);
    ee_print_state(stderr, &ee_cpu);
    return EE_RUN_FAULT;
}

// Fills AT, V1, A0 to A3 and T0 to T9 with a fixed pattern in all 128 bits, and V0 too when the
// routine returns nothing. zero, the s registers, k0, k1, gp, sp, fp and ra keep their values.
static void poison_after_gate(bool void_result)
{
    static const int regs[] = {EE_AT, EE_V1, EE_A0, EE_A1, EE_A2, EE_A3, EE_T0, EE_T1, EE_T2,
                               EE_T3, EE_T4, EE_T5, EE_T6, EE_T7, EE_T8, EE_T9};
    const u128 poison = (static_cast<u128>(0xBAD0BAD0BAD0BAD0ull) << 64) | 0xBAD0BAD0BAD0BAD0ull;
    for (int r : regs) ee_cpu.gpr[r] = poison;
    if (void_result) ee_cpu.gpr[EE_V0] = poison;
}

/* ---- The interpreter ------------------------------------------------------------------------------------ */

static const void *const *op_labels; /* ee_interpret's label table, by Op */

/* A branch's operand carrying its target: the distance in entries when the target lies in the same decoded page
 * (and is not the word right after the delay slot), else the target address with `far` set. */
static void decode_target(Insn *d, u32 pc, u32 target, bool *far)
{
    // Word index of the branch within its page, 0 to 1023.
    u32 idx = (pc >> 2) & 1023;
    // The target must share the page and not be pc + 8. A branch at index 10 to index 12 would
    // have its delay slot at 11 with nip = 12 = ip + 1, which looks sequential, so it goes far
    // instead.
    bool same = (target >> EE_PAGE_SHIFT) == (pc >> EE_PAGE_SHIFT) && target != pc + 8;
    *far = !same;
    // For a branch at index 4 to a target at index 16 this stores 12; the handlers add it to the
    // branch's own entry, not to the delay slot's.
    d->imm = same ? static_cast<u32>(static_cast<s32>((target >> 2) & 1023) - static_cast<s32>(idx)) : target;
}

// Fills an entry's operands from the word w fetched at pc and returns the Op whose label the
// caller stores. Anything not matched stays OP_RI and raises a reserved-instruction exception when
// run.
Op ee_decode(Insn *d, u32 pc, u32 w)
{
    u32 op = r5900_op(w), rs = r5900_rs(w), rt = r5900_rt(w), rd = r5900_rd(w), sa = r5900_sa(w);
    u32 fn = r5900_funct(w);
    Op o = OP_RI;
    bool far = false;
    // Register fields are doubled because the interpreter views the register file as u64 pairs,
    // with register n's low half at g[2n].
    d->rs = static_cast<u8>(rs * 2);
    d->rt = static_cast<u8>(rt * 2);
    d->rd = static_cast<u8>(rd * 2);
    d->sa = static_cast<u8>(sa);
    // The default immediate is the sign-extended 16-bit field; the logical immediates and LUI
    // overwrite it below.
    d->imm = static_cast<u32>(r5900_simm(w));
    /* Instructions whose only effect is writing rd (or rt) become NOPs when that register is zero. */
    bool to_zero_rd = rd == 0, to_zero_rt = rt == 0;

    switch (op) {
    case R5900_OP_SPECIAL:
        switch (fn) {
        // SLL with rd = 0 covers the canonical NOP word as well as any other shift into r0.
        case R5900_SLL: o = w == R5900_NOP || to_zero_rd ? OP_NOP : OP_SLL; break;
        case R5900_SRL: o = to_zero_rd ? OP_NOP : OP_SRL; break;
        case R5900_SRA: o = to_zero_rd ? OP_NOP : OP_SRA; break;
        case R5900_SLLV: o = to_zero_rd ? OP_NOP : OP_SLLV; break;
        case R5900_SRLV: o = to_zero_rd ? OP_NOP : OP_SRLV; break;
        case R5900_SRAV: o = to_zero_rd ? OP_NOP : OP_SRAV; break;
        case R5900_JR: o = OP_JR; break;
        // The link value pc + 8 is kept in imm because the target comes from rs at run time. The
        // handler writes it to rd even when rd is r0 and zeroes r0 afterwards.
        case R5900_JALR: o = OP_JALR; d->aux = 0; d->rs = static_cast<u8>(rs * 2); d->rd = static_cast<u8>(rd * 2);
            d->imm = pc + 8; break;
        case R5900_MOVZ: o = to_zero_rd ? OP_NOP : OP_MOVZ; break;
        case R5900_MOVN: o = to_zero_rd ? OP_NOP : OP_MOVN; break;
        case R5900_SYSCALL: o = OP_SYSCALL; break;
        case R5900_BREAK: o = OP_BREAK; break;
        // SYNC orders memory on the EE; the interpreter accesses memory in program order, so it
        // runs as a no-op.
        case R5900_SYNC: o = OP_NOP; break;
        case R5900_MFHI: o = to_zero_rd ? OP_NOP : OP_MFHI; break;
        case R5900_MTHI: o = OP_MTHI; break;
        case R5900_MFLO: o = to_zero_rd ? OP_NOP : OP_MFLO; break;
        case R5900_MTLO: o = OP_MTLO; break;
        case R5900_DSLLV: o = to_zero_rd ? OP_NOP : OP_DSLLV; break;
        case R5900_DSRLV: o = to_zero_rd ? OP_NOP : OP_DSRLV; break;
        case R5900_DSRAV: o = to_zero_rd ? OP_NOP : OP_DSRAV; break;
        case R5900_MULT: o = OP_MULT; break;
        case R5900_MULTU: o = OP_MULTU; break;
        case R5900_DIV: o = OP_DIV; break;
        case R5900_DIVU: o = OP_DIVU; break;
        // ADD, SUB, DADD, DSUB, ADDI and DADDI are not turned into NOPs when writing r0 because
        // they can still raise an overflow exception; their handlers zero r0 afterwards.
        case R5900_ADD: o = OP_ADD; break;
        case R5900_ADDU: o = to_zero_rd ? OP_NOP : OP_ADDU; break;
        case R5900_SUB: o = OP_SUB; break;
        case R5900_SUBU: o = to_zero_rd ? OP_NOP : OP_SUBU; break;
        case R5900_AND: o = to_zero_rd ? OP_NOP : OP_AND; break;
        case R5900_OR: o = to_zero_rd ? OP_NOP : OP_OR; break;
        case R5900_XOR: o = to_zero_rd ? OP_NOP : OP_XOR; break;
        case R5900_NOR: o = to_zero_rd ? OP_NOP : OP_NOR; break;
        case R5900_MFSA: o = to_zero_rd ? OP_NOP : OP_MFSA; break;
        case R5900_MTSA: o = OP_MTSA; break;
        case R5900_SLT: o = to_zero_rd ? OP_NOP : OP_SLT; break;
        case R5900_SLTU: o = to_zero_rd ? OP_NOP : OP_SLTU; break;
        case R5900_DADD: o = OP_DADD; break;
        case R5900_DADDU: o = to_zero_rd ? OP_NOP : OP_DADDU; break;
        case R5900_DSUB: o = OP_DSUB; break;
        case R5900_DSUBU: o = to_zero_rd ? OP_NOP : OP_DSUBU; break;
        case R5900_TGE: o = OP_TGE; break;
        case R5900_TGEU: o = OP_TGEU; break;
        case R5900_TLT: o = OP_TLT; break;
        case R5900_TLTU: o = OP_TLTU; break;
        case R5900_TEQ: o = OP_TEQ; break;
        case R5900_TNE: o = OP_TNE; break;
        case R5900_DSLL: o = to_zero_rd ? OP_NOP : OP_DSLL; break;
        case R5900_DSRL: o = to_zero_rd ? OP_NOP : OP_DSRL; break;
        case R5900_DSRA: o = to_zero_rd ? OP_NOP : OP_DSRA; break;
        // The 32-bit shift variants reuse the plain handlers with 32 added to the amount, so
        // DSLL32 by 4 becomes DSLL by 36.
        case R5900_DSLL32: o = to_zero_rd ? OP_NOP : OP_DSLL; d->sa = static_cast<u8>(sa + 32); break;
        case R5900_DSRL32: o = to_zero_rd ? OP_NOP : OP_DSRL; d->sa = static_cast<u8>(sa + 32); break;
        case R5900_DSRA32: o = to_zero_rd ? OP_NOP : OP_DSRA; d->sa = static_cast<u8>(sa + 32); break;
        }
        break;
    case R5900_OP_REGIMM:
        // REGIMM instructions are told apart by the rt field, so the key is the opcode plus rt,
        // compared against full-word constants.
        switch (w & (R5900_OP_MASK | (31u << R5900_RT_SHIFT))) {
        case R5900_BLTZ: o = OP_BLTZ; break;
        case R5900_BGEZ: o = OP_BGEZ; break;
        case R5900_BLTZL: o = OP_BLTZL; break;
        case R5900_BGEZL: o = OP_BGEZL; break;
        case R5900_BLTZAL: o = OP_BLTZAL; break;
        case R5900_BGEZAL: o = OP_BGEZAL; break;
        case R5900_BLTZALL: o = OP_BLTZALL; break;
        case R5900_BGEZALL: o = OP_BGEZALL; break;
        case R5900_TGEI: o = OP_TGEI; break;
        case R5900_TGEIU: o = OP_TGEIU; break;
        case R5900_TLTI: o = OP_TLTI; break;
        case R5900_TLTIU: o = OP_TLTIU; break;
        case R5900_TEQI: o = OP_TEQI; break;
        case R5900_TNEI: o = OP_TNEI; break;
        }
        // This range test assumes the eight branch Ops are declared contiguously from OP_BLTZ to
        // OP_BGEZALL; the traps in the same group get no target.
        if (o >= OP_BLTZ && o <= OP_BGEZALL) {
            decode_target(d, pc, r5900_branch_dest(pc, w), &far);
            d->rt = far; /* the handlers test this flag */
        }
        break;
    case R5900_OP_COP0:
        // MFC0 to r0 becomes a NOP; any other COP0 word not listed here stays OP_RI.
        if (rs == R5900_COP0_MF) o = to_zero_rt ? OP_NOP : OP_MFC0;
        else if (rs == R5900_COP0_MT) o = OP_MTC0;
        else if (w == R5900_TLBWI) o = OP_TLBWI;
        else if (w == R5900_ERET) o = OP_ERET;
        else if (w == R5900_EI || w == R5900_DI) o = OP_NOP;
        // Unlike the GPR fields, the COP0 register number is not doubled because it indexes
        // ee_cpu.cop0 directly.
        d->rd = static_cast<u8>(rd); /* the COP0 register number */
        break;
    case R5900_OP_MMI:
        // MMI instructions are keyed by opcode plus funct; the listed ones are all that execute,
        // and the rest stay OP_RI.
        switch (w & (R5900_OP_MASK | R5900_FUNCT_MASK)) {
        case R5900_MADD: o = OP_MADD; break;
        case R5900_MADDU: o = OP_MADDU; break;
        case R5900_PLZCW: o = to_zero_rd ? OP_NOP : OP_PLZCW; break;
        case R5900_MFHI1: o = to_zero_rd ? OP_NOP : OP_MFHI1; break;
        case R5900_MTHI1: o = OP_MTHI1; break;
        case R5900_MFLO1: o = to_zero_rd ? OP_NOP : OP_MFLO1; break;
        case R5900_MTLO1: o = OP_MTLO1; break;
        case R5900_MULT1: o = OP_MULT1; break;
        case R5900_MULTU1: o = OP_MULTU1; break;
        case R5900_DIV1: o = OP_DIV1; break;
        case R5900_DIVU1: o = OP_DIVU1; break;
        }
        break;
    default: {
        u32 word_op = w & R5900_OP_MASK;
        switch (word_op) {
        case R5900_J:
        case R5900_JAL:
            decode_target(d, pc, r5900_jump_dest(pc, w), &far);
            // JAL's link address is stored in aux because imm holds the target offset or address.
            d->aux = pc + 8;
            // The far flag picks a separate Op rather than being tested at run time, so J and JAL
            // never check a flag.
            o = word_op == R5900_J ? (far ? OP_JFAR : OP_J) : (far ? OP_JALFAR : OP_JAL);
            break;
        case R5900_BEQ: case R5900_BNE: case R5900_BLEZ: case R5900_BGTZ:
        case R5900_BEQL: case R5900_BNEL: case R5900_BLEZL: case R5900_BGTZL: {
            static const Op ops[8] = {OP_BEQ, OP_BNE, OP_BLEZ, OP_BGTZ, OP_BEQL, OP_BNEL, OP_BLEZL, OP_BGTZL};
            // Bit 4 of the opcode selects the likely group and its low two bits select the
            // condition: an opcode of 0x16 gives index (0x10 >> 2) | 2 = 6, OP_BLEZL.
            o = ops[((op & 0x10) >> 2) | (op & 3)];
            decode_target(d, pc, r5900_branch_dest(pc, w), &far);
            // These branches read both rs and rt, so the far flag goes into sa, which they do not
            // otherwise use.
            d->sa = far;
            break;
        }
        case R5900_ADDI: o = OP_ADDI; break;
        case R5900_ADDIU: o = to_zero_rt ? OP_NOP : OP_ADDIU; break;
        case R5900_SLTI: o = to_zero_rt ? OP_NOP : OP_SLTI; break;
        case R5900_SLTIU: o = to_zero_rt ? OP_NOP : OP_SLTIU; break;
        // The logical immediates are zero-extended, so ANDI with 0xFFFF keeps the low 16 bits
        // rather than all 64.
        case R5900_ANDI: o = to_zero_rt ? OP_NOP : OP_ANDI; d->imm = r5900_imm(w); break;
        case R5900_ORI: o = to_zero_rt ? OP_NOP : OP_ORI; d->imm = r5900_imm(w); break;
        case R5900_XORI: o = to_zero_rt ? OP_NOP : OP_XORI; d->imm = r5900_imm(w); break;
        // The immediate is pre-shifted here; the handler sign-extends it, so LUI 0x8000 yields
        // 0xFFFFFFFF80000000.
        case R5900_LUI: o = to_zero_rt ? OP_NOP : OP_LUI; d->imm = r5900_imm(w) << 16; break;
        case R5900_DADDI: o = OP_DADDI; break;
        case R5900_DADDIU: o = to_zero_rt ? OP_NOP : OP_DADDIU; break;
        // Loads are never turned into NOPs even when rt is r0, since the access can still fault;
        // LOAD_RESULT restores r0 afterwards.
        case R5900_LB: o = OP_LB; break;
        case R5900_LH: o = OP_LH; break;
        case R5900_LWL: o = OP_LWL; break;
        case R5900_LW: o = OP_LW; break;
        case R5900_LBU: o = OP_LBU; break;
        case R5900_LHU: o = OP_LHU; break;
        case R5900_LWR: o = OP_LWR; break;
        case R5900_LWU: o = OP_LWU; break;
        case R5900_LD: o = OP_LD; break;
        case R5900_LDL: o = OP_LDL; break;
        case R5900_LDR: o = OP_LDR; break;
        case R5900_LQ: o = OP_LQ; break;
        case R5900_SB: o = OP_SB; break;
        case R5900_SH: o = OP_SH; break;
        case R5900_SWL: o = OP_SWL; break;
        case R5900_SW: o = OP_SW; break;
        case R5900_SWR: o = OP_SWR; break;
        case R5900_SD: o = OP_SD; break;
        case R5900_SDL: o = OP_SDL; break;
        case R5900_SDR: o = OP_SDR; break;
        case R5900_SQ: o = OP_SQ; break;
        // PREF only hints the cache, so it is run as a no-op.
        case R5900_PREF: o = OP_NOP; break;
        }
    }
    }
    return o;
}

/* The decoded page for the EE page holding pc, made on first use; null when nothing is there to run. */
static DecodedPage *page_for(u32 pc)
{
    // The gate flag is enough to build a page even without read permission, because gate pages are
    // never fetched as code.
    u32 pn = pc >> EE_PAGE_SHIFT;
    DecodedPage *p = dpages[pn];
    if (p) return p;
    u8 flags = ee_page_map[pn];
    // Null makes the caller raise a TLB load exception at the fetch address.
    if (!(flags & (EE_PAGE_READ | EE_PAGE_GATE))) return nullptr;
    if (!dpages_spare.empty()) {
        p = dpages_spare.back();
        dpages_spare.pop_back();
    } else {
        // Size and alignment are both DPAGE_ALIGN so that pc_of can find the page from any entry
        // by masking.
        p = static_cast<DecodedPage *>(aligned_alloc(DPAGE_ALIGN, DPAGE_ALIGN));
        if (!p) ee_fatal("out of host memory for decoded code");
    }
    p->vaddr = pn << EE_PAGE_SHIFT;
    // Every word of a gate page dispatches to OP_GATE, which calls whatever routine is registered
    // at that address; ordinary pages start as OP_DECODE and decode each word the first time it
    // runs.
    const void *fill = op_labels[(flags & EE_PAGE_GATE) ? OP_GATE : OP_DECODE];
    for (u32 i = 0; i < DPAGE_INSNS; i++) p->insn[i] = Insn{fill, {{0, 0, 0, 0}}, 0};
    // The two extra entries are rewritten on every refill, because a reused spare page may still
    // carry a previous page's contents.
    p->insn[DPAGE_SEQ] = Insn{op_labels[OP_SEQ], {{0, 0, 0, 0}}, 0};
    p->insn[DPAGE_SKIP] = Insn{op_labels[OP_SKIP], {{0, 0, 0, 0}}, 0};
    dpages[pn] = p;
    dpages_live.push_back(p);
    return p;
}

// Sign-extends a 32-bit result to 64 bits: 0x80000000 becomes 0xFFFFFFFF80000000, as the EE's
// 32-bit operations do.
static inline u64 sx32(u32 v) { return static_cast<u64>(static_cast<s64>(static_cast<s32>(v))); }

// Copies through memcpy so the host access needs no alignment and does not break type aliasing;
// the callers have already checked alignment and page permissions.
template <typename T>
static inline T load_mem(u32 a)
{
    T v;
    __builtin_memcpy(&v, ee_ptr(a), sizeof v);
    return v;
}
template <typename T>
static inline void store_mem(u32 a, T v) { __builtin_memcpy(ee_ptr(a), &v, sizeof v); }

// Runs from start_pc until the instruction limit, the exit gate, or an exception with no handler,
// and returns EE_RUN_LIMIT, EE_RUN_EXIT, EE_RUN_BREAK or EE_RUN_FAULT. Gate routines and handlers
// may start nested runs, each with its own counters and far entry.
int ee_interpret(u32 start_pc, u64 max_insns, u64 *retired)
{
    static const void *const labels[OP_COUNT] = {
#define EE_OP_LABEL(n) &&op_##n,
        EE_OPS(EE_OP_LABEL)
#undef EE_OP_LABEL
    };
    // Published on every call because page_for and OP_DECODE turn Ops into label addresses, and a
    // label's address exists only inside this function.
    op_labels = labels;

    // The 128-bit registers viewed as u64 pairs: g[2n] is register n's low half and g[2n + 1] its
    // high half, which only LQ and SQ touch.
    u64 *const g = reinterpret_cast<u64 *>(ee_cpu.gpr); /* register n's low 64 bits at g[2 n] */
    // hi[0] and lo[0] are the 64-bit HI and LO; hi[1] and lo[1] are the upper halves used by the
    // ...1 instructions.
    u64 *const hi = reinterpret_cast<u64 *>(&ee_cpu.hi), *const lo = reinterpret_cast<u64 *>(&ee_cpu.lo);
    const u8 *const pm = ee_page_map;
    /* The far entry; a second one after it keeps "ip + 1" inside the array. */
    Insn far_box[2] = {{labels[OP_FAR], {{0, 0, 0, 0}}, 0}, {labels[OP_FAR], {{0, 0, 0, 0}}, 0}};
    Insn *const far_entry = far_box;
    // One more than the limit, because the dispatch of instruction max + 1 is the one that reaches
    // 0. With max_insns = 1, left starts at 2, the first dispatch makes it 1, and the next makes
    // it 0 and stops. A limit of 0 means no limit.
    u64 left = max_insns ? max_insns + 1 : ~0ull;
    // Value of left at the last SYNC_COUNT plus one. Each sync adds left_at_sync - left - 1: for
    // max_insns = 1, stopping after one instruction gives 2 - 0 - 1 = 1 retired.
    u64 left_at_sync = left;
    u64 own_retired = 0; /* what this run (not the runs nested in its gates and handlers) added to the total */
    // The run starts through the far entry, so start_pc is checked and looked up just like any
    // jump target.
    u32 far_pc = start_pc;     /* target of the far entry */
    // The first NEXT below moves ip to the second far entry and counts that dispatch for the
    // instruction at start_pc.
    Insn *ip = far_entry, *nip = ip + 1;
    u32 exc_code = 0, bad = 0; /* the exception being raised */
    bool has_bad = false;
    u32 epc = 0;
    bool bd = false;
    // Only paths that jump to out assign result, and each of them sets it.
    int result = EE_RUN_FAULT;

    /* Retired instructions are added to the total whenever C++ code may look at it. The dispatch that reached
     * the current entry has counted it already without its having retired. */
#define SYNC_COUNT()                                                                                          \
    (own_retired += left_at_sync - left - 1, ee_retired_total += left_at_sync - left - 1, left_at_sync = left + 1)

// Decrements before jumping so that the limit stops a run before an instruction runs, never after.
// Pseudo entries jump with a plain goto to pass this count on.
#define DISPATCH_COUNTED()                                                                                    \
    do {                                                                                                      \
        if (__builtin_expect(--left == 0, 0)) goto limit_hit;                                                 \
        goto *ip->label;                                                                                      \
    } while (0)
// Sequential step: the new ip is whatever nip was, which is the branch target when a delay slot
// has just run.
#define NEXT()                                                                                                \
    do {                                                                                                      \
        ip = nip;                                                                                             \
        nip = ip + 1;                                                                                         \
        DISPATCH_COUNTED();                                                                                   \
    } while (0)
    /* Taken branch: run the delay slot, then the target. */
#define BRANCH_TO(target_ip)                                                                                  \
    do {                                                                                                      \
        Insn *t_ = (target_ip);                                                                               \
        ip = ip + 1;                                                                                          \
        nip = t_;                                                                                             \
        DISPATCH_COUNTED();                                                                                   \
    } while (0)
// The target pc is kept for the far entry, which checks alignment and looks up the page after the
// delay slot has run.
#define BRANCH_FAR(target_pc)                                                                                 \
    do {                                                                                                      \
        far_pc = (target_pc);                                                                                 \
        ip = ip + 1;                                                                                          \
        nip = far_entry;                                                                                     \
        DISPATCH_COUNTED();                                                                                   \
    } while (0)
// far_flag comes from the decoded operands; when it is set, imm is a target address rather than an
// entry offset.
#define BRANCH(far_flag)                                                                                      \
    do {                                                                                                      \
        if (far_flag) BRANCH_FAR(ip->imm);                                                                    \
        BRANCH_TO(ip + static_cast<s32>(ip->imm));                                                            \
    } while (0)
// The not-taken path of a branch-likely skips its delay slot; at the end of a page, ip + 2 lands
// on DPAGE_SEQ or DPAGE_SKIP, which continue on the next page.
#define SKIP_DELAY_SLOT()                                                                                     \
    do {                                                                                                      \
        ip = ip + 2;                                                                                          \
        nip = ip + 1;                                                                                         \
        DISPATCH_COUNTED();                                                                                   \
    } while (0)
// The exception is reported at the current entry, so EPC and BD come from ip and nip.
#define RAISE(code)                                                                                           \
    do {                                                                                                      \
        exc_code = (code);                                                                                    \
        has_bad = false;                                                                                      \
        goto exception_at_ip;                                                                                 \
    } while (0)
#define RAISE_ADDR(code, addr)                                                                                \
    do {                                                                                                      \
        exc_code = (code);                                                                                    \
        bad = (addr);                                                                                         \
        has_bad = true;                                                                                       \
        goto exception_at_ip;                                                                                 \
    } while (0)
// The operand fields were doubled when decoded, so these index the low 64 bits of each register.
#define RS g[ip->rs]
#define RT g[ip->rt]
#define RD g[ip->rd]
// Effective address arithmetic is 32-bit and wraps, so base 0xFFFFFFFC plus 8 gives 0x00000004.
#define EADDR (static_cast<u32>(RS) + ip->imm)
    /* Access checks: misalignment first, then the page. */
#define CHECK_LOAD(a, align_mask)                                                                             \
    do {                                                                                                      \
        if ((a) & (align_mask)) RAISE_ADDR(EE_EXC_ADEL, a);                                                   \
        if (!(pm[(a) >> EE_PAGE_SHIFT] & EE_PAGE_READ)) RAISE_ADDR(EE_EXC_TLBL, a);                           \
    } while (0)
// A page that can be read but not written reports TLB modification; a page with neither permission
// reports a TLB store miss.
#define CHECK_STORE(a, align_mask)                                                                            \
    do {                                                                                                      \
        if ((a) & (align_mask)) RAISE_ADDR(EE_EXC_ADES, a);                                                   \
        u8 f_ = pm[(a) >> EE_PAGE_SHIFT];                                                                     \
        if (!(f_ & EE_PAGE_WRITE)) RAISE_ADDR((f_ & EE_PAGE_READ) ? EE_EXC_MOD : EE_EXC_TLBS, a);             \
    } while (0)
    /* A load into r0 still accesses memory; the register is zeroed again afterwards. */
#define LOAD_RESULT(v)                                                                                        \
    do {                                                                                                      \
        RT = (v);                                                                                             \
        g[0] = 0;                                                                                             \
        NEXT();                                                                                               \
    } while (0)

    // Enters the far entry for start_pc; every path below leaves through a dispatch or through
    // out.
    NEXT();

    /* ---- Pseudo entries ------------------------------------------------------------------------------- */
op_DECODE: {
    // Decoding replaces this entry's label, so each word is decoded once until its page is
    // dropped.
    u32 pc = pc_of(ip);
    ip->label = op_labels[ee_decode(ip, pc, load_mem<u32>(pc))];
    // A plain goto: the dispatch that reached the decode entry has already counted the instruction
    // being decoded.
    goto *ip->label;
}
op_SEQ:
// ip is one of the extra entries, so pc_of gives the next page's first word (from DPAGE_SEQ) or
// its second word (from DPAGE_SKIP).
op_SKIP: {
    u32 pc = pc_of(ip);
    DecodedPage *p = page_for(pc);
    if (!p) {
        exc_code = EE_EXC_TLBL;
        bad = pc;
        has_bad = true;
        goto exception_at_ip; /* EPC and BD from ip: a delay slot on the next page reports the branch */
    }
    // A delay slot in the last word of a page arrives here with nip already set to its branch's
    // target, and that nip must survive the move to the new page.
    bool sequential = nip == ip + 1;
    ip = &p->insn[(pc >> 2) & 1023];
    if (sequential) nip = ip + 1;
    goto *ip->label;
}
op_FAR: {
    // A jump to an unaligned address, such as JR to 0x1002, faults at the target itself with an
    // address error on fetch.
    if (far_pc & 3) {
        exc_code = EE_EXC_ADEL;
        goto exception_at_far;
    }
    DecodedPage *p = page_for(far_pc);
    if (!p) {
        exc_code = EE_EXC_TLBL;
        goto exception_at_far;
    }
    // nip is reset here, so a far target never counts as being in a delay slot.
    ip = &p->insn[(far_pc >> 2) & 1023];
    nip = ip + 1;
    goto *ip->label;
}
// The gate dispatch's count is passed on to the instruction run after the routine returns, so the
// gate itself retires no instruction.
op_GATE: {
    u32 pc = pc_of(ip);
    // Synced before the call because the routine may read the total or start a nested run that
    // adds to it.
    SYNC_COUNT();
    int called = ee_gate_call(pc);
    if (called < 0) {
        // Any address on a gate page with no registered gate faults as a fetch TLB miss at that
        // address.
        exc_code = EE_EXC_TLBL;
        far_pc = pc;
        goto exception_at_far;
    }
    if (called == 0) {
        result = EE_RUN_EXIT;
        goto out;
    }
    // The routine returns like a called function: control continues at ra through the far entry,
    // which also copes with pages the routine dropped.
    far_pc = static_cast<u32>(g[2 * EE_RA]);
    goto op_FAR;
}

    /* ---- Exceptions ----------------------------------------------------------------------------------- */
exception_at_ip:
    // The rule from the control-flow design: after a taken branch, nip is not ip + 1, so the entry
    // is a delay slot and EPC names the branch, 4 bytes earlier.
    bd = nip != ip + 1;
    epc = pc_of(ip) - (bd ? 4 : 0);
    goto deliver;
// Faults found when looking up a far target are reported at the target address, outside any delay
// slot, with BadVAddr equal to it.
exception_at_far:
    bd = false;
    epc = far_pc;
    bad = far_pc;
    has_bad = true;
deliver:
    // Synced before the handler runs because the handler may read the total or start a nested run.
    SYNC_COUNT();
    if (ee_raise_exception(exc_code, epc, bd, bad, has_bad)) {
        // The handler may have rewritten EPC, so the resumption address is read back from COP0,
        // not taken from the local epc.
        far_pc = ee_cpu.cop0[EE_COP0_EPC];
        goto op_FAR;
    }
    result = ee_unhandled_exception(exc_code, epc);
    goto out;

limit_hit:
    // Reached when the dispatch of the instruction after a branch hits zero while a delay slot is
    // next; the slot runs anyway and the run stops on the next dispatch.
    if (nip != ip + 1) {
        left = 1; /* never stop between a branch and its delay slot */
        // Balances the restored count so the delay slot is synced as retired: with max_insns = 1
        // and a taken branch, SYNC_COUNT gives 3 - 0 - 1 = 2, the branch and its slot.
        left_at_sync++;
        goto *ip->label;
    }
    // A stop at the far entry has no page pc, so the pending target is stored; resuming a run
    // there repeats the same far lookup.
    ee_cpu.pc = ip == far_entry ? far_pc : pc_of(ip);
    result = EE_RUN_LIMIT;
    goto out;

    /* ---- Shifts --------------------------------------------------------------------------------------- */
op_NOP: NEXT();
// Every word ee_decode did not recognise comes here.
op_RI: RAISE(EE_EXC_RI);
// The 32-bit shifts work on the low word and sign-extend the result, so SLL by 0 also sign-extends
// rt.
op_SLL: RD = sx32(static_cast<u32>(RT) << ip->sa); NEXT();
op_SRL: RD = sx32(static_cast<u32>(RT) >> ip->sa); NEXT();
op_SRA: RD = sx32(static_cast<u32>(static_cast<s32>(RT) >> ip->sa)); NEXT();
// Variable shift amounts use only the low 5 bits of rs (6 bits for the 64-bit forms), so a shift
// by 33 shifts by 1.
op_SLLV: RD = sx32(static_cast<u32>(RT) << (RS & 31)); NEXT();
op_SRLV: RD = sx32(static_cast<u32>(RT) >> (RS & 31)); NEXT();
op_SRAV: RD = sx32(static_cast<u32>(static_cast<s32>(RT) >> (RS & 31))); NEXT();
op_DSLL: RD = RT << ip->sa; NEXT();
op_DSRL: RD = RT >> ip->sa; NEXT();
op_DSRA: RD = static_cast<u64>(static_cast<s64>(RT) >> ip->sa); NEXT();
op_DSLLV: RD = RT << (RS & 63); NEXT();
op_DSRLV: RD = RT >> (RS & 63); NEXT();
op_DSRAV: RD = static_cast<u64>(static_cast<s64>(RT) >> (RS & 63)); NEXT();

    /* ---- Jumps and branches --------------------------------------------------------------------------- */
op_JR: BRANCH_FAR(static_cast<u32>(RS));
op_JALR: {
    // The target is read before the link is written because rd may equal rs.
    u32 t = static_cast<u32>(RS);
    RD = ip->imm;
    g[0] = 0;
    BRANCH_FAR(t);
}
// A near jump adds the decoded entry offset to the jump's own entry.
op_J: BRANCH_TO(ip + static_cast<s32>(ip->imm));
op_JFAR: BRANCH_FAR(ip->imm);
// The link is written before the delay slot runs, so the slot sees the new ra.
op_JAL: g[2 * EE_RA] = ip->aux; BRANCH_TO(ip + static_cast<s32>(ip->imm));
op_JALFAR: g[2 * EE_RA] = ip->aux; BRANCH_FAR(ip->imm);
// All eight primary branches keep their far flag in sa and their target in imm.
op_BEQ: if (RS == RT) BRANCH(ip->sa); NEXT();
op_BNE: if (RS != RT) BRANCH(ip->sa); NEXT();
op_BLEZ: if (static_cast<s64>(RS) <= 0) BRANCH(ip->sa); NEXT();
op_BGTZ: if (static_cast<s64>(RS) > 0) BRANCH(ip->sa); NEXT();
// The likely forms run the delay slot only when the branch is taken.
op_BEQL: if (RS == RT) BRANCH(ip->sa); SKIP_DELAY_SLOT();
op_BNEL: if (RS != RT) BRANCH(ip->sa); SKIP_DELAY_SLOT();
op_BLEZL: if (static_cast<s64>(RS) <= 0) BRANCH(ip->sa); SKIP_DELAY_SLOT();
op_BGTZL: if (static_cast<s64>(RS) > 0) BRANCH(ip->sa); SKIP_DELAY_SLOT();
// REGIMM branches keep their far flag in the rt operand.
op_BLTZ: if (static_cast<s64>(RS) < 0) BRANCH(ip->rt); NEXT();
op_BGEZ: if (static_cast<s64>(RS) >= 0) BRANCH(ip->rt); NEXT();
op_BLTZL: if (static_cast<s64>(RS) < 0) BRANCH(ip->rt); SKIP_DELAY_SLOT();
op_BGEZL: if (static_cast<s64>(RS) >= 0) BRANCH(ip->rt); SKIP_DELAY_SLOT();
op_BLTZAL: {
    bool take = static_cast<s64>(RS) < 0; /* tested before the link is written (rs may be ra) */
    // The link is computed from the branch's own address because imm holds the target.
    g[2 * EE_RA] = pc_of(ip) + 8;
    if (take) BRANCH(ip->rt);
    NEXT();
}
op_BGEZAL: {
    bool take = static_cast<s64>(RS) >= 0;
    g[2 * EE_RA] = pc_of(ip) + 8;
    if (take) BRANCH(ip->rt);
    NEXT();
}
// The likely and-link forms write ra whether or not the branch is taken; only the delay slot is
// skipped.
op_BLTZALL: {
    bool take = static_cast<s64>(RS) < 0;
    g[2 * EE_RA] = pc_of(ip) + 8;
    if (take) BRANCH(ip->rt);
    SKIP_DELAY_SLOT();
}
op_BGEZALL: {
    bool take = static_cast<s64>(RS) >= 0;
    g[2 * EE_RA] = pc_of(ip) + 8;
    if (take) BRANCH(ip->rt);
    SKIP_DELAY_SLOT();
}

    /* ---- System --------------------------------------------------------------------------------------- */
op_SYSCALL: RAISE(EE_EXC_SYSCALL);
// BREAK goes through exception delivery, so an installed handler runs before
// ee_unhandled_exception would return EE_RUN_BREAK.
op_BREAK: RAISE(EE_EXC_BREAK);
// COP0 registers are 32-bit; a read into a GPR sign-extends them.
op_MFC0: RT = sx32(ee_cpu.cop0[ip->rd]); NEXT();
// The low 32 bits of rt are written as they are; no register gets special treatment here.
op_MTC0: ee_cpu.cop0[ip->rd] = static_cast<u32>(RT); NEXT();
op_TLBWI: {
    // The next pc is taken while this entry's page is still in the table, since ee_tlbwi drops
    // every decoded page.
    u32 next_pc = pc_of(ip) + 4;
    const u32 *c = ee_cpu.cop0;
    SYNC_COUNT();
    // Synced first because writing the TLB may lead to C++ code that reads the total.
    ee_tlbwi(c[EE_COP0_INDEX], c[EE_COP0_PAGEMASK], c[EE_COP0_ENTRYHI], c[EE_COP0_ENTRYLO0], c[EE_COP0_ENTRYLO1]);
    far_pc = next_pc; /* every decoded page is gone */
    // The run resumes through the far entry, which rebuilds the page from the new mapping; this
    // dispatch counts for the instruction at next_pc.
    ip = far_entry;
    nip = ip + 1;
    DISPATCH_COUNTED();
}
op_ERET:
    // ERET clears the same Status bit that ee_raise_exception sets, then continues at EPC with no
    // delay slot.
    ee_cpu.cop0[EE_COP0_STATUS] &= ~2u;
    far_pc = ee_cpu.cop0[EE_COP0_EPC];
    ip = far_entry;
    nip = ip + 1;
    DISPATCH_COUNTED();

    /* ---- HI/LO, multiply and divide ------------------------------------------------------------------- */
op_MFHI: RD = hi[0]; NEXT();
op_MTHI: hi[0] = RS; NEXT();
op_MFLO: RD = lo[0]; NEXT();
op_MTLO: lo[0] = RS; NEXT();
// The ...1 forms move the upper 64 bits of HI and LO.
op_MFHI1: RD = hi[1]; NEXT();
op_MTHI1: hi[1] = RS; NEXT();
op_MFLO1: RD = lo[1]; NEXT();
op_MTLO1: lo[1] = RS; NEXT();
// SA is held as a 32-bit field and zero-extended into rd.
op_MFSA: RD = ee_cpu.sa; NEXT();
op_MTSA: ee_cpu.sa = static_cast<u32>(RS); NEXT();

// Each 32-bit half of the product is sign-extended into LO and HI; rd also receives LO, and r0 is
// zeroed again because plain MULT encodes rd as 0. For -2 * 3 = -6, LO is -6 and HI is -1.
#define MUL_INTO(half, product)                                                                               \
    do {                                                                                                      \
        u64 p_ = (product);                                                                                   \
        lo[half] = sx32(static_cast<u32>(p_));                                                                \
        hi[half] = sx32(static_cast<u32>(p_ >> 32));                                                          \
        RD = lo[half];                                                                                        \
        g[0] = 0;                                                                                             \
        NEXT();                                                                                               \
    } while (0)
// The 32-bit operands are widened to 64 bits before multiplying, so the full product never
// overflows.
#define SMUL() static_cast<u64>(static_cast<s64>(static_cast<s32>(RS)) * static_cast<s32>(RT))
#define UMUL() (static_cast<u64>(static_cast<u32>(RS)) * static_cast<u32>(RT))
op_MULT: MUL_INTO(0, SMUL());
op_MULTU: MUL_INTO(0, UMUL());
op_MULT1: MUL_INTO(1, SMUL());
op_MULTU1: MUL_INTO(1, UMUL());
// The accumulator is built from HI's and LO's low words, (hi << 32) | lo; with HI = 1, LO = 5 and
// a product of 10, the sum 0x10000000F leaves LO = 15 and HI = 1.
op_MADD: MUL_INTO(0, ((hi[0] << 32) | static_cast<u32>(lo[0])) + SMUL());
op_MADDU: MUL_INTO(0, ((hi[0] << 32) | static_cast<u32>(lo[0])) + UMUL());

    /* Division never traps: by zero LO is -1 (or +1 for a negative dividend; all ones unsigned) and HI the
     * dividend; 0x80000000 / -1 gives 0x80000000 remainder 0. */
#define SDIV_INTO(half)                                                                                       \
    do {                                                                                                      \
        s32 n_ = static_cast<s32>(RS), d_ = static_cast<s32>(RT);                                             \
        u32 q_, r_;                                                                                           \
        if (d_ == 0) q_ = n_ < 0 ? 1u : 0xFFFFFFFFu, r_ = static_cast<u32>(n_);                               \
        else if (n_ == INT32_MIN && d_ == -1) q_ = 0x80000000u, r_ = 0;                                       \
        else q_ = static_cast<u32>(n_ / d_), r_ = static_cast<u32>(n_ % d_);                                  \
        lo[half] = sx32(q_);                                                                                  \
        hi[half] = sx32(r_);                                                                                  \
        NEXT();                                                                                               \
    } while (0)
// Unsigned divide by zero leaves LO all ones and HI equal to the dividend: 7 / 0 gives LO =
// 0xFFFFFFFFFFFFFFFF, HI = 7.
#define UDIV_INTO(half)                                                                                       \
    do {                                                                                                      \
        u32 n_ = static_cast<u32>(RS), d_ = static_cast<u32>(RT);                                             \
        lo[half] = sx32(d_ ? n_ / d_ : 0xFFFFFFFFu);                                                          \
        hi[half] = sx32(d_ ? n_ % d_ : n_);                                                                   \
        NEXT();                                                                                               \
    } while (0)
// The INT32_MIN / -1 case is handled separately because it overflows in C++.
op_DIV: SDIV_INTO(0);
op_DIVU: UDIV_INTO(0);
op_DIV1: SDIV_INTO(1);
op_DIVU1: UDIV_INTO(1);

// For each 32-bit half, the number of bits after the sign bit that equal it. 0x00000001 gives 30,
// and both 0 and 0xFFFFFFFF give 31.
op_PLZCW: {
    u64 v = RS, r = 0;
    for (int h = 0; h < 2; h++) {
        u32 x = static_cast<u32>(v >> (32 * h));
        // Inverting a negative word turns leading ones into leading zeros, so one clz counts both
        // cases.
        if (x & 0x80000000u) x = ~x;
        u32 n = x ? static_cast<u32>(__builtin_clz(x)) : 32;
        // The sign bit itself is not counted, hence the minus one; each result fills its own
        // 32-bit half of rd.
        r |= static_cast<u64>(n - 1) << (32 * h);
    }
    RD = r;
    NEXT();
}

    /* ---- Arithmetic and logic ------------------------------------------------------------------------- */
op_ADD: {
    // On overflow the exception is raised before rd is written, so rd keeps its old value.
    s32 r;
    if (__builtin_add_overflow(static_cast<s32>(RS), static_cast<s32>(RT), &r)) RAISE(EE_EXC_OV);
    RD = sx32(static_cast<u32>(r));
    // Zeroed again because this Op is kept even when rd is r0.
    g[0] = 0;
    NEXT();
}
op_SUB: {
    s32 r;
    if (__builtin_sub_overflow(static_cast<s32>(RS), static_cast<s32>(RT), &r)) RAISE(EE_EXC_OV);
    RD = sx32(static_cast<u32>(r));
    g[0] = 0;
    NEXT();
}
op_DADD: {
    s64 r;
    if (__builtin_add_overflow(static_cast<s64>(RS), static_cast<s64>(RT), &r)) RAISE(EE_EXC_OV);
    RD = static_cast<u64>(r);
    g[0] = 0;
    NEXT();
}
op_DSUB: {
    s64 r;
    if (__builtin_sub_overflow(static_cast<s64>(RS), static_cast<s64>(RT), &r)) RAISE(EE_EXC_OV);
    RD = static_cast<u64>(r);
    g[0] = 0;
    NEXT();
}
// 32-bit results are sign-extended from the low word; the 64-bit forms wrap on the full width.
op_ADDU: RD = sx32(static_cast<u32>(RS) + static_cast<u32>(RT)); NEXT();
op_SUBU: RD = sx32(static_cast<u32>(RS) - static_cast<u32>(RT)); NEXT();
op_DADDU: RD = RS + RT; NEXT();
op_DSUBU: RD = RS - RT; NEXT();
op_AND: RD = RS & RT; NEXT();
op_OR: RD = RS | RT; NEXT();
op_XOR: RD = RS ^ RT; NEXT();
op_NOR: RD = ~(RS | RT); NEXT();
// The comparison yields 0 or 1 in the whole 64-bit register.
op_SLT: RD = static_cast<s64>(RS) < static_cast<s64>(RT); NEXT();
op_SLTU: RD = RS < RT; NEXT();
// MOVZ and MOVN leave rd untouched when the condition fails.
op_MOVZ: if (RT == 0) RD = RS; NEXT();
op_MOVN: if (RT != 0) RD = RS; NEXT();

op_ADDI: {
    s32 r;
    if (__builtin_add_overflow(static_cast<s32>(RS), static_cast<s32>(ip->imm), &r)) RAISE(EE_EXC_OV);
    RT = sx32(static_cast<u32>(r));
    g[0] = 0;
    NEXT();
}
op_DADDI: {
    s64 r;
    if (__builtin_add_overflow(static_cast<s64>(RS), static_cast<s64>(static_cast<s32>(ip->imm)), &r)) RAISE(EE_EXC_OV);
    RT = static_cast<u64>(r);
    g[0] = 0;
    NEXT();
}
// imm holds the sign-extended immediate as a u32, so a 32-bit add wraps it the same way as a
// subtraction.
op_ADDIU: RT = sx32(static_cast<u32>(RS) + ip->imm); NEXT();
op_DADDIU: RT = RS + sx32(ip->imm); NEXT();
// SLTI compares signed against the sign-extended immediate; SLTIU compares unsigned against the
// same sign-extended value, so an immediate of -1 compares as 0xFFFFFFFFFFFFFFFF.
op_SLTI: RT = static_cast<s64>(RS) < static_cast<s64>(sx32(ip->imm)); NEXT();
op_SLTIU: RT = RS < sx32(ip->imm); NEXT();
op_ANDI: RT = RS & ip->imm; NEXT();
op_ORI: RT = RS | ip->imm; NEXT();
op_XORI: RT = RS ^ ip->imm; NEXT();
// The shifted immediate is sign-extended as a 32-bit value, so bit 31 fills the upper half.
op_LUI: RT = sx32(ip->imm); NEXT();

    /* Traps */
op_TGE: if (static_cast<s64>(RS) >= static_cast<s64>(RT)) RAISE(EE_EXC_TR); NEXT();
// Traps raise EE_EXC_TR with EPC at the trap itself, or at its branch when it sits in a delay
// slot.
op_TGEU: if (RS >= RT) RAISE(EE_EXC_TR); NEXT();
op_TLT: if (static_cast<s64>(RS) < static_cast<s64>(RT)) RAISE(EE_EXC_TR); NEXT();
op_TLTU: if (RS < RT) RAISE(EE_EXC_TR); NEXT();
op_TEQ: if (RS == RT) RAISE(EE_EXC_TR); NEXT();
op_TNE: if (RS != RT) RAISE(EE_EXC_TR); NEXT();
// The immediate traps compare against the sign-extended immediate, signed or unsigned as named.
op_TGEI: if (static_cast<s64>(RS) >= static_cast<s64>(sx32(ip->imm))) RAISE(EE_EXC_TR); NEXT();
op_TGEIU: if (RS >= sx32(ip->imm)) RAISE(EE_EXC_TR); NEXT();
op_TLTI: if (static_cast<s64>(RS) < static_cast<s64>(sx32(ip->imm))) RAISE(EE_EXC_TR); NEXT();
op_TLTIU: if (RS < sx32(ip->imm)) RAISE(EE_EXC_TR); NEXT();
op_TEQI: if (RS == sx32(ip->imm)) RAISE(EE_EXC_TR); NEXT();
op_TNEI: if (RS != sx32(ip->imm)) RAISE(EE_EXC_TR); NEXT();

    /* ---- Loads ---------------------------------------------------------------------------------------- */
op_LB: { u32 a = EADDR; CHECK_LOAD(a, 0); LOAD_RESULT(static_cast<u64>(static_cast<s64>(load_mem<s8>(a)))); }
// Byte loads need no alignment; the unsigned forms zero-extend.
op_LBU: { u32 a = EADDR; CHECK_LOAD(a, 0); LOAD_RESULT(load_mem<u8>(a)); }
op_LH: { u32 a = EADDR; CHECK_LOAD(a, 1); LOAD_RESULT(static_cast<u64>(static_cast<s64>(load_mem<s16>(a)))); }
op_LHU: { u32 a = EADDR; CHECK_LOAD(a, 1); LOAD_RESULT(load_mem<u16>(a)); }
// Alignment is checked before the page, so LW at 0x1002 raises an address error with BadVAddr
// 0x1002 even on an unmapped page.
op_LW: { u32 a = EADDR; CHECK_LOAD(a, 3); LOAD_RESULT(sx32(load_mem<u32>(a))); }
op_LWU: { u32 a = EADDR; CHECK_LOAD(a, 3); LOAD_RESULT(load_mem<u32>(a)); }
op_LD: { u32 a = EADDR; CHECK_LOAD(a, 7); LOAD_RESULT(load_mem<u64>(a)); }
// LQ ignores the low 4 address bits instead of faulting, so only the page is checked.
op_LQ: {
    u32 a = EADDR & ~15u;
    CHECK_LOAD(a, 0);
    u64 lo64 = load_mem<u64>(a), hi64 = load_mem<u64>(a + 8);
    RT = lo64;
    g[ip->rt + 1] = hi64;
    // Both halves of r0 are cleared because LQ writes all 128 bits.
    g[0] = g[1] = 0;
    NEXT();
}
    /* Unaligned parts (little-endian): LWL fills the register from its top byte down with the bytes from the
     * addressed one down to the word's first; LWR from its bottom byte up with the addressed one up to the
     * word's last. */
op_LWL: {
    // For an address ending in 1, sh is 16: the word's bytes 0 and 1 move to the top of the low
    // word and rt's low two bytes are kept. An address ending in 3 gives sh = 0 and loads the
    // whole word.
    u32 a = EADDR, al = a & ~3u, sh = (3 - (a & 3)) * 8;
    CHECK_LOAD(al, 0);
    u32 m = load_mem<u32>(al);
    // keep is only built for a nonzero shift, so sh = 0 keeps none of rt.
    u32 keep = sh ? static_cast<u32>(RT) & ((1u << sh) - 1) : 0;
    LOAD_RESULT(sx32((m << sh) | keep));
}
op_LWR: {
    // sh counts the bytes below the addressed one; for an address ending in 2, sh is 16 and the
    // word's bytes 2 and 3 land in rt's low two bytes.
    u32 a = EADDR, al = a & ~3u, sh = (a & 3) * 8;
    CHECK_LOAD(al, 0);
    u32 m = load_mem<u32>(al);
    if (sh == 0) LOAD_RESULT(sx32(m)); /* the whole word: sign-extended like LW */
    u32 keep = static_cast<u32>(RT) & ~(0xFFFFFFFFu >> sh);
    // A partial LWR keeps rt's upper 32 bits and its bytes above the loaded ones, without
    // sign-extending.
    LOAD_RESULT((RT & ~0xFFFFFFFFull) | ((m >> sh) | keep));
}
op_LDL: {
    // The 64-bit form of LWL: an address ending in 5 gives sh = 16, so bytes 0 to 5 of the
    // doubleword fill rt from the top and rt's low two bytes are kept.
    u32 a = EADDR, al = a & ~7u, sh = (7 - (a & 7)) * 8;
    CHECK_LOAD(al, 0);
    u64 m = load_mem<u64>(al);
    u64 keep = sh ? RT & ((1ull << sh) - 1) : 0;
    LOAD_RESULT((m << sh) | keep);
}
op_LDR: {
    // The 64-bit form of LWR: an address ending in 3 gives sh = 24, so bytes 3 to 7 fill rt from
    // the bottom and its top three bytes are kept.
    u32 a = EADDR, al = a & ~7u, sh = (a & 7) * 8;
    CHECK_LOAD(al, 0);
    u64 m = load_mem<u64>(al);
    u64 keep = sh ? RT & ~(~0ull >> sh) : 0;
    LOAD_RESULT((m >> sh) | keep);
}

    /* ---- Stores --------------------------------------------------------------------------------------- */
op_SB: { u32 a = EADDR; CHECK_STORE(a, 0); store_mem<u8>(a, static_cast<u8>(RT)); NEXT(); }
// Alignment is checked before write permission, so an unaligned store to a read-only page reports
// the address error.
op_SH: { u32 a = EADDR; CHECK_STORE(a, 1); store_mem<u16>(a, static_cast<u16>(RT)); NEXT(); }
op_SW: { u32 a = EADDR; CHECK_STORE(a, 3); store_mem<u32>(a, static_cast<u32>(RT)); NEXT(); }
op_SD: { u32 a = EADDR; CHECK_STORE(a, 7); store_mem<u64>(a, RT); NEXT(); }
// Stores all 128 bits of rt, low half first, at the address with its low 4 bits cleared.
op_SQ: {
    u32 a = EADDR & ~15u;
    CHECK_STORE(a, 0);
    store_mem<u64>(a, RT);
    store_mem<u64>(a + 8, g[ip->rt + 1]);
    NEXT();
}
op_SWL: {
    // For an address ending in 1, sh is 16: rt's top two bytes replace the word's bytes 0 and 1,
    // and bytes 2 and 3 keep their old values. The word is read, merged and written back.
    u32 a = EADDR, al = a & ~3u, sh = (3 - (a & 3)) * 8;
    CHECK_STORE(al, 0);
    u32 m = load_mem<u32>(al), v = static_cast<u32>(RT);
    u32 mask = 0xFFFFFFFFu >> sh;
    store_mem<u32>(al, (m & ~mask) | (v >> sh));
    NEXT();
}
op_SWR: {
    // For an address ending in 1, sh is 8: rt's low three bytes go to the word's bytes 1 to 3, and
    // byte 0 is kept.
    u32 a = EADDR, al = a & ~3u, sh = (a & 3) * 8;
    CHECK_STORE(al, 0);
    u32 m = load_mem<u32>(al), v = static_cast<u32>(RT);
    u32 mask = 0xFFFFFFFFu << sh;
    store_mem<u32>(al, (m & ~mask) | (v << sh));
    NEXT();
}
op_SDL: {
    // The 64-bit form of SWL: an address ending in 6 gives sh = 8, so rt's top seven bytes replace
    // bytes 0 to 6.
    u32 a = EADDR, al = a & ~7u, sh = (7 - (a & 7)) * 8;
    CHECK_STORE(al, 0);
    u64 m = load_mem<u64>(al), v = RT;
    u64 mask = ~0ull >> sh;
    store_mem<u64>(al, (m & ~mask) | (v >> sh));
    NEXT();
}
op_SDR: {
    // The 64-bit form of SWR: an address ending in 2 gives sh = 16, so rt's low six bytes replace
    // bytes 2 to 7.
    u32 a = EADDR, al = a & ~7u, sh = (a & 7) * 8;
    CHECK_STORE(al, 0);
    u64 m = load_mem<u64>(al), v = RT;
    u64 mask = ~0ull << sh;
    store_mem<u64>(al, (m & ~mask) | (v << sh));
    NEXT();
}

// Every exit path comes here; the final sync adds the rest of this run's count to the shared
// total.
out:
    SYNC_COUNT();
    // Reports only this run's instructions, not those of runs nested in its gates and handlers.
    if (retired) *retired = own_retired;
    return result;
}

// Read by ee_run on every call, so a change applies to the next run.
int ee_executor_mode = EE_EXECUTOR_INTERPRETER;

int ee_executor(void)
{
    ee_init();
    return ee_executor_mode;
}

// Returns -1 and keeps the current mode when the translator is requested but ee_jit_available says
// no; any mode other than the translator selects the interpreter.
int ee_set_executor(int mode)
{
    ee_init();
    if (mode == EE_EXECUTOR_TRANSLATOR && !ee_jit_available()) return -1;
    ee_executor_mode = mode == EE_EXECUTOR_TRANSLATOR ? EE_EXECUTOR_TRANSLATOR : EE_EXECUTOR_INTERPRETER;
    return 0;
}

// Dispatches to the translator or the interpreter according to the current mode.
int ee_run(u32 pc, u64 max_insns)
{
    ee_init();
    if (ee_executor_mode == EE_EXECUTOR_TRANSLATOR) return ee_jit_run(pc, max_insns);
    return ee_interpret(pc, max_insns);
}

/* ---- Kernel --------------------------------------------------------------------------------------------- */

void SleepThread(void)
{
    if (ee_thread_sleep()) return; /* a created thread, or a wake-up counted for the caller */
    // _exit skips atexit handlers and stdio flushing, so all streams are flushed first.
    fflush(nullptr);
    // Reached when ee_thread_sleep returns false; the process ends with status 71.
    _exit(71);
}
