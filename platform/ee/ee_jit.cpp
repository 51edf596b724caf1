/* The translating executor: R5900 code turned into x86-64 machine code block by block (with the xbyak JIT
 * assembler), cached by EE address and run on ee_cpu's registers, keeping every promise of the interpreter
 * (semantics, exceptions with their exact EPC and BD, gates, the retired-instruction count, run limits).
 *
 * Blocks. A block starts at any address and runs straight on to its first jump or branch (with the delay slot),
 * to the end of its page, or to an instruction it leaves to the interpreter; it never outlives a FlushCache(2)
 * or a TLB write, which drop every translation. Translations are found through a table of pages: one host code
 * pointer per instruction word, null where nothing is translated.
 *
 * Host registers while translated code runs:
 *   rbx  &ee_cpu (guest registers are read and written in place: register n's low 64 bits at rbx + 16 n)
 *   rbp  the page map, checked before every load and store as the interpreter checks it
 *   r12  a jump register's target, kept across its delay slot
 *   r13  a conditional branch's outcome, kept across its delay slot
 *   r14  the instruction budget: each block takes its length on entry and gives back what did not retire
 *   r15  the current run (JitRun)
 *
 * Leaving translated code. Every block ends in an exit: a known target is a jump that first goes to a stub
 * asking the C++ loop to find (or translate) the target and then points straight at it (linking); a computed
 * target goes through the dispatcher, which looks the table up in host code. Gates, fetch faults, exceptions,
 * budget shortfalls and the instructions left to the interpreter return to the C++ loop with a reason. */
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "cpu/r5900.h"
#include "platform/ee/ee_decode.h"
#include "platform/ee/ee_internal.h"

#if defined(__x86_64__) && defined(EE_HAVE_XBYAK)

#define XBYAK_NO_EXCEPTION
#include <xbyak/xbyak.h>

namespace {

/* Why translated code returned to the C++ loop. */
enum Reason : u32 {
    REASON_MISS = 0,  /* ee_cpu.pc has no translation yet (or is a gate, or cannot be fetched) */
    REASON_LINK = 1,  /* as MISS, and JitRun.link_site is a jump to point at the translation */
    REASON_LIMIT = 2, /* the budget is short of the block at ee_cpu.pc */
    REASON_EXC = 3,   /* an exception, described in JitRun */
    REASON_STEP = 4,  /* the interpreter runs the instruction at ee_cpu.pc */
};

/* Where an exception's instruction sits, for EPC and BD. */
enum Delay : u8 {
    NOT_IN_DELAY_SLOT = 0,
    IN_TAKEN_DELAY_SLOT = 1, /* of a jump or a taken branch-likely: EPC is the branch, BD set */
    IN_BRANCH_DELAY_SLOT = 2, /* of a conditional branch: as the interpreter, BD only when it was taken */
};

/* One run's state, reached through r15. */
struct JitRun {
    u64 left;       /* the budget, in r14 while translated code runs */
    u64 synced;     /* the budget when ee_retired_total was last brought up to date */
    u64 link_site;  /* REASON_LINK: address of the rel32 of the jump to point at the target */
    u32 exc_code, exc_pc, exc_bad;
    u8 exc_has_bad, exc_delay, exc_taken;
};

enum : u32 {
    CODE_SIZE = 64u << 20,     /* host code for translations */
    CODE_MARGIN = 256u << 10,  /* room kept free for the largest block */
    MAX_BLOCK = 64,            /* instructions per block */
    PAGE_WORDS = EE_PAGE_SIZE / 4,
};

/* Translations by EE page: jit_pages[pn][word] is the host code of the block starting there, or null. */
void **jit_pages[EE_PAGE_COUNT];
std::vector<void **> jit_set_entries; /* every entry set since the last flush */
u64 jit_generation;                   /* bumped by every flush and restart */

/* Every block translated since the code buffer last started over, by its first pc, with the words it was made
 * from. A flush empties the table and undoes every link, but keeps the code: when a block is looked up again
 * and its words are still there (on pages still fetchable), the same translation is entered again, which is
 * what translating afresh would give. The recompiler flushes after every block it compiles, so this keeps its
 * start-up from translating the same code over and over. */
struct Kept {
    const u8 *code;
    u32 first_word, words; /* into kept_words */
};
std::unordered_map<u32, Kept> kept;
std::vector<u32> kept_words;
/* Linked jumps: the rel32's address and what it held (its stub) before it was pointed at a block. */
std::vector<std::pair<u64, s32>> links;

u8 *code_base;
bool jit_ready, jit_broken;
FILE *perf_map; /* symbols of the translations for perf, when asked for */
int gates_running; /* gates called straight from translated code that have not returned: their callers' code
                    * must stay where it is */

/* A gate reached by a block's known exit, called from the translated code itself (left: the budget in r14).
 * Returns 1 when the gate's function ran (go on at ra), 0 to leave to the C++ loop at ee_cpu.pc. */
int gate_from_code(u32 pc, u64 left, JitRun *run)
{
    ee_retired_total += run->synced - left;
    run->synced = left;
    gates_running++;
    int called = ee_gate_call(pc);
    gates_running--;
    if (called > 0) return 1;
    ee_cpu.pc = pc;
    return 0;
}

/* Host code offsets into ee_cpu. */
constexpr int GPR(int slot) { return slot * 8; } /* slot = 2 n for register n's low 64 bits, 2 n + 1 for its top */
constexpr int HI0 = offsetof(EeContext, hi), LO0 = offsetof(EeContext, lo);
constexpr int SA = offsetof(EeContext, sa), PC = offsetof(EeContext, pc);
constexpr int COP0(int r) { return static_cast<int>(offsetof(EeContext, cop0)) + 4 * r; }

/* ---- What the translator does with each operation ----------------------------------------------------- */

/* How a jump or branch finds its target and whether it goes there. */
enum JumpKind : u8 {
    JUMP_NONE = 0,   /* not a jump */
    JUMP_TARGET,     /* J, JAL and their far forms: the target is in the word */
    JUMP_REGISTER,   /* JR, JALR: the target is rs */
    JUMP_COMPARE,    /* a branch taken when rs compares with rt as its condition says */
    JUMP_TEST,       /* a branch taken when rs compares with zero as its condition says */
};

/* A branch's condition: rs against rt or zero, signed. */
enum Cond : u8 { C_EQ, C_NE, C_LE, C_GT, C_LT, C_GE };

/* Where a jump writes the return address. */
enum Link : u8 { LINK_NONE, LINK_RA, LINK_RD };

/* The fields of the decoded instruction that name general registers, read or written. */
enum : u8 { REG_RS = 1, REG_RT = 2, REG_RD = 4 };

struct OpInfo {
    u8 regs;          /* REG_RS | REG_RT | REG_RD */
    JumpKind jump;
    Cond cond;        /* JUMP_COMPARE and JUMP_TEST */
    bool likely;      /* a branch-likely: the delay slot runs only when taken */
    Link link;
    bool interpreted; /* left to the interpreter, one instruction (or branch and delay slot) at a time */
};

constexpr OpInfo uses(u8 regs) { return OpInfo{regs, JUMP_NONE, C_EQ, false, LINK_NONE, false}; }
constexpr OpInfo jump(JumpKind kind, u8 regs, Link link) { return OpInfo{regs, kind, C_EQ, false, link, false}; }
constexpr OpInfo branch(JumpKind kind, Cond cond, bool likely, Link link)
{
    return OpInfo{static_cast<u8>(kind == JUMP_COMPARE ? REG_RS | REG_RT : REG_RS), kind, cond, likely, link, false};
}
constexpr OpInfo interpreted() { return OpInfo{0, JUMP_NONE, C_EQ, false, LINK_NONE, true}; }
/* Not constexpr: an operation describe leaves out stops the build where op_info is made. */
OpInfo undescribed(Op) { return interpreted(); }

/* Every operation, in no order: the block cutter, the register cache and the emitter all read this. */
constexpr OpInfo describe(Op o)
{
    constexpr u8 S = REG_RS, T = REG_RT, D = REG_RD;
    switch (o) {
    /* the interpreter's pseudo entries, the unaligned loads and stores, and the TLB write (which drops every
     * translation) */
    case OP_DECODE: case OP_SEQ: case OP_SKIP: case OP_FAR: case OP_GATE:
    case OP_LWL: case OP_LWR: case OP_LDL: case OP_LDR: case OP_SWL: case OP_SWR: case OP_SDL: case OP_SDR:
    case OP_TLBWI:
        return interpreted();

    case OP_RI: case OP_NOP: case OP_SYSCALL: case OP_BREAK: case OP_ERET:
        return uses(0);
    case OP_SLL: case OP_SRL: case OP_SRA: case OP_DSLL: case OP_DSRL: case OP_DSRA:
        return uses(T | D);
    case OP_SLLV: case OP_SRLV: case OP_SRAV: case OP_DSLLV: case OP_DSRLV: case OP_DSRAV:
    case OP_MOVZ: case OP_MOVN:
    case OP_ADD: case OP_ADDU: case OP_SUB: case OP_SUBU: case OP_AND: case OP_OR: case OP_XOR: case OP_NOR:
    case OP_SLT: case OP_SLTU: case OP_DADD: case OP_DADDU: case OP_DSUB: case OP_DSUBU:
    case OP_MULT: case OP_MULTU: case OP_MULT1: case OP_MULTU1: case OP_MADD: case OP_MADDU:
        return uses(S | T | D);
    case OP_MFHI: case OP_MFLO: case OP_MFHI1: case OP_MFLO1: case OP_MFSA:
        return uses(D);
    case OP_MTHI: case OP_MTLO: case OP_MTHI1: case OP_MTLO1: case OP_MTSA:
        return uses(S);
    case OP_PLZCW:
        return uses(S | D);
    case OP_DIV: case OP_DIVU: case OP_DIV1: case OP_DIVU1:
    case OP_TGE: case OP_TGEU: case OP_TLT: case OP_TLTU: case OP_TEQ: case OP_TNE:
        return uses(S | T);
    case OP_TGEI: case OP_TGEIU: case OP_TLTI: case OP_TLTIU: case OP_TEQI: case OP_TNEI:
        return uses(S);
    case OP_ADDI: case OP_ADDIU: case OP_SLTI: case OP_SLTIU: case OP_ANDI: case OP_ORI: case OP_XORI:
    case OP_DADDI: case OP_DADDIU:
    case OP_LB: case OP_LH: case OP_LW: case OP_LBU: case OP_LHU: case OP_LWU: case OP_LD: case OP_LQ:
    case OP_SB: case OP_SH: case OP_SW: case OP_SD: case OP_SQ:
        return uses(S | T);
    case OP_LUI: case OP_MFC0: case OP_MTC0: /* COP0's rd is its own register number */
        return uses(T);

    case OP_J: case OP_JFAR: return jump(JUMP_TARGET, 0, LINK_NONE);
    case OP_JAL: case OP_JALFAR: return jump(JUMP_TARGET, 0, LINK_RA);
    case OP_JR: return jump(JUMP_REGISTER, S, LINK_NONE);
    case OP_JALR: return jump(JUMP_REGISTER, S | D, LINK_RD);
    case OP_BEQ: return branch(JUMP_COMPARE, C_EQ, false, LINK_NONE);
    case OP_BNE: return branch(JUMP_COMPARE, C_NE, false, LINK_NONE);
    case OP_BEQL: return branch(JUMP_COMPARE, C_EQ, true, LINK_NONE);
    case OP_BNEL: return branch(JUMP_COMPARE, C_NE, true, LINK_NONE);
    case OP_BLEZ: return branch(JUMP_TEST, C_LE, false, LINK_NONE);
    case OP_BGTZ: return branch(JUMP_TEST, C_GT, false, LINK_NONE);
    case OP_BLEZL: return branch(JUMP_TEST, C_LE, true, LINK_NONE);
    case OP_BGTZL: return branch(JUMP_TEST, C_GT, true, LINK_NONE);
    /* REGIMM: rt holds the decoder's far flag */
    case OP_BLTZ: return branch(JUMP_TEST, C_LT, false, LINK_NONE);
    case OP_BGEZ: return branch(JUMP_TEST, C_GE, false, LINK_NONE);
    case OP_BLTZL: return branch(JUMP_TEST, C_LT, true, LINK_NONE);
    case OP_BGEZL: return branch(JUMP_TEST, C_GE, true, LINK_NONE);
    case OP_BLTZAL: return branch(JUMP_TEST, C_LT, false, LINK_RA);
    case OP_BGEZAL: return branch(JUMP_TEST, C_GE, false, LINK_RA);
    case OP_BLTZALL: return branch(JUMP_TEST, C_LT, true, LINK_RA);
    case OP_BGEZALL: return branch(JUMP_TEST, C_GE, true, LINK_RA);

    case OP_COUNT: break;
    }
    return undescribed(o);
}

struct OpTable {
    OpInfo at[OP_COUNT];
};
constexpr OpTable make_op_table()
{
    OpTable t{};
    for (int o = 0; o < OP_COUNT; o++) t.at[o] = describe(static_cast<Op>(o));
    return t;
}
constexpr OpTable op_info = make_op_table();

const OpInfo &info(Op o) { return op_info.at[o]; }
bool is_jump(Op o) { return info(o).jump != JUMP_NONE; }

/* One instruction of a block being translated. */
struct Item {
    u32 pc, word;
    Op op;
    Insn d;
};

using namespace Xbyak;
using namespace Xbyak::util;

class Translator : public CodeGenerator {
public:
    Translator(u8 *base) : CodeGenerator(CODE_SIZE, base) {}

    const u8 *enter_code, *exit_code, *dispatch_code, *blocks_start;

    /* The fixed routines at the start of the buffer: the entry from C++, the exit back to it, the dispatcher. */
    void emit_runtime()
    {
        /* enter(JitRun *run [rdi], const void *code [rsi]) -> Reason */
        enter_code = getCurr();
        push(rbx); push(rbp); push(r12); push(r13); push(r14); push(r15);
        sub(rsp, 8);
        mov(r15, rdi);
        mov(rbx, reinterpret_cast<u64>(&ee_cpu));
        mov(rbp, reinterpret_cast<u64>(ee_page_map));
        mov(r14, qword[r15 + offsetof(JitRun, left)]);
        jmp(rsi);

        /* exit: eax = reason */
        align(16);
        exit_code = getCurr();
        mov(qword[r15 + offsetof(JitRun, left)], r14);
        add(rsp, 8);
        pop(r15); pop(r14); pop(r13); pop(r12); pop(rbp); pop(rbx);
        ret();

        /* dispatch: edx = the target pc; a miss returns with ee_cpu.pc set */
        align(16);
        dispatch_code = getCurr();
        mov(dword[rbx + PC], edx);
        mov(eax, REASON_MISS);
        jmp(exit_code, T_NEAR);
        align(16);
        blocks_start = getCurr();
    }

    /* Starts over after the runtime: every translation is gone. */
    void restart()
    {
        reset();
        setSize(static_cast<size_t>(blocks_start - getCode()));
    }

    size_t room() const { return CODE_SIZE - getSize(); }

    /* A block that hands the instruction at pc to the interpreter. */
    const u8 *translate_step(u32 pc)
    {
        const u8 *entry = getCurr();
        mov(dword[rbx + PC], pc);
        mov(eax, REASON_STEP);
        jmp(exit_code, T_NEAR);
        return entry;
    }

    /* Translates items (a block as the caller cut it: straight-line code, ending either in a jump with its delay
     * slot, an ERET, or before next_pc) and returns its entry. */
    const u8 *translate_block(const std::vector<Item> &items, u32 next_pc)
    {
        exc_stubs.clear();
        link_stubs.clear();
        count = static_cast<u32>(items.size());
        choose_cached(items);
        const u8 *entry = getCurr();
        Label short_budget;
        sub(r14, count);
        jb(short_budget, T_NEAR);
        for (int c = 0; c < cached_count; c++) mov(cache_reg(c), q(cached_slot[c]));

        bool ended = false;
        for (size_t i = 0; i < items.size() && !ended; i++) {
            const Item &it = items[i];
            set_place(i, NOT_IN_DELAY_SLOT);
            if (is_jump(it.op)) {
                assert(i + 1 < items.size());
                bool last = i + 2 == items.size();
                emit_jump(it, items[i + 1], last);
                ended = last;
                i++; /* the delay slot */
            } else if (it.op == OP_ERET) {
                flush();
                and_(dword[rbx + COP0(EE_COP0_STATUS)], ~2u);
                mov(edx, dword[rbx + COP0(EE_COP0_EPC)]);
                dispatch();
                ended = true;
            } else {
                emit_insn(it);
            }
        }
        if (!ended) exit_to(next_pc, count);

        /* Cold paths: the short budget, exceptions, unlinked exits. */
        L(short_budget);
        add(r14, count);
        mov(dword[rbx + PC], items[0].pc);
        mov(eax, REASON_LIMIT);
        jmp(exit_code, T_NEAR);
        for (ExcStub &s : exc_stubs) {
            L(s.at);
            if (s.code < 0) { /* a store's page: TLB modification when readable, else a TLB miss */
                test(byte[rbp + rcx], EE_PAGE_READ);
                mov(ecx, EE_EXC_TLBS);
                mov(edx, EE_EXC_MOD);
                cmovnz(ecx, edx);
                mov(dword[r15 + offsetof(JitRun, exc_code)], ecx);
            } else {
                mov(dword[r15 + offsetof(JitRun, exc_code)], s.code);
            }
            if (s.has_bad) mov(dword[r15 + offsetof(JitRun, exc_bad)], eax);
            mov(byte[r15 + offsetof(JitRun, exc_has_bad)], s.has_bad ? 1 : 0);
            mov(dword[r15 + offsetof(JitRun, exc_pc)], s.pc);
            mov(byte[r15 + offsetof(JitRun, exc_delay)], s.delay);
            if (s.delay == IN_BRANCH_DELAY_SLOT) mov(byte[r15 + offsetof(JitRun, exc_taken)], r13b);
            /* Every register written anywhere in the block: those written after this point still hold what they
             * held on entry. */
            flush();
            add(r14, count - s.index); /* the faulting instruction and those after it did not retire */
            mov(eax, REASON_EXC);
            jmp(exit_code, T_NEAR);
        }
        for (LinkStub &s : link_stubs) {
            L(s.at);
            mov(dword[rbx + PC], s.target);
            mov(rax, reinterpret_cast<u64>(s.site)); /* null: nothing to link (a gate) */
            mov(qword[r15 + offsetof(JitRun, link_site)], rax);
            mov(eax, REASON_LINK);
            jmp(exit_code, T_NEAR);
        }
        exc_stubs.clear();
        link_stubs.clear();
        return entry;
    }

private:
    struct ExcStub {
        Label at;
        int code; /* -1: a store's page fault, decided in the stub */
        bool has_bad; /* BadVAddr in eax */
        u32 pc;
        u8 delay;
        u32 index;
    };
    struct LinkStub {
        Label at;
        u32 target;
        const u8 *site;
    };
    std::deque<ExcStub> exc_stubs;
    std::deque<LinkStub> link_stubs;
    u32 count = 0;     /* instructions in the block */
    u32 cur_index = 0; /* the instruction being translated */
    u32 cur_pc = 0;
    u8 cur_delay = 0;

    void set_place(size_t index, u8 delay)
    {
        cur_index = static_cast<u32>(index);
        cur_delay = delay;
    }

    /* A jump to the exception stub of the current instruction. */
    Label &raise(int code, bool has_bad)
    {
        exc_stubs.push_back(ExcStub{Label(), code, has_bad, cur_pc, cur_delay, cur_index});
        return exc_stubs.back().at;
    }

    /* Leaves the block, after its first `retired` instructions, for a known target: a jump that its stub points
     * at the target's translation once found.
     * A routine gate (other than the exit) is called from here and the block goes on at ra, while the budget
     * lasts (the C++ loop stops before a gate as the interpreter does). */
    void exit_to(u32 target, u32 retired)
    {
        flush();
        if (retired < count) add(r14, count - retired); /* a side exit: the rest of the block did not run */
        link_stubs.push_back(LinkStub{Label(), target, nullptr});
        LinkStub &s = link_stubs.back();
        if (ee_gate_at(target) > 0) {
            test(r14, r14);
            jz(s.at, T_NEAR);
            mov(edi, target);
            mov(rsi, r14);
            mov(rdx, r15);
            mov(rax, reinterpret_cast<u64>(&gate_from_code));
            call(rax);
            test(eax, eax);
            Label back;
            jnz(back);
            mov(eax, REASON_MISS);
            jmp(exit_code, T_NEAR);
            L(back);
            mov(edx, dword[rbx + GPR(2 * EE_RA)]);
            dispatch();
            return;
        }
        jmp(s.at, T_NEAR);
        s.site = getCurr() - 4;
    }

    /* Leaves the block for the pc in edx (cached registers already written back): the table is looked up here,
     * so each jump register site has its own indirect jump; a miss goes to the C++ loop. */
    void dispatch()
    {
        test(dl, 3);
        jnz(static_cast<const void *>(dispatch_code));
        mov(ecx, edx);
        shr(ecx, EE_PAGE_SHIFT);
        mov(rax, reinterpret_cast<u64>(jit_pages));
        mov(rax, qword[rax + rcx * 8]);
        test(rax, rax);
        jz(static_cast<const void *>(dispatch_code));
        mov(ecx, edx);
        and_(ecx, EE_PAGE_SIZE - 4);
        mov(rax, qword[rax + rcx * 2]);
        test(rax, rax);
        jz(static_cast<const void *>(dispatch_code));
        jmp(rax);
    }

    /* ---- Guest registers held in host registers ---------------------------------------------------------- */

    /* The block's most used registers live in host registers from its entry (loaded whether read or not) to
     * its exits, where those it wrote are stored back. */
    enum { CACHE_REGS = 6 };
    const Reg64 &cache_reg(int c) const
    {
        static const Reg64 regs[CACHE_REGS] = {Reg64(Operand::R8), Reg64(Operand::R9), Reg64(Operand::R10),
                                               Reg64(Operand::R11), Reg64(Operand::RDI), Reg64(Operand::RSI)};
        return regs[c];
    }
    s8 cache_of[64];
    int cached_slot[CACHE_REGS];
    int cached_count = 0;
    u32 dirty = 0; /* by cache index */

    void choose_cached(const std::vector<Item> &items)
    {
        int uses[32] = {};
        for (const Item &it : items) {
            const OpInfo &f = info(it.op);
            if (f.regs & REG_RS) uses[it.d.rs / 2]++;
            if (f.regs & REG_RT) uses[it.d.rt / 2]++;
            if (f.regs & REG_RD) uses[it.d.rd / 2]++;
            if (f.link == LINK_RA) uses[EE_RA]++;
        }
        uses[0] = 0;
        memset(cache_of, -1, sizeof cache_of);
        cached_count = 0;
        dirty = 0;
        while (cached_count < CACHE_REGS) {
            int best = 0;
            for (int r = 1; r < 32; r++)
                if (uses[r] > uses[best]) best = r;
            if (uses[best] < 2) break;
            uses[best] = 0;
            cache_of[2 * best] = static_cast<s8>(cached_count);
            cached_slot[cached_count++] = 2 * best;
        }
    }

    bool is_cached(int slot) const { return cache_of[slot] >= 0; }
    const Reg64 &hr(int slot) const { return cache_reg(cache_of[slot]); }

    /* Writes back every cached register written so far. */
    void flush()
    {
        for (int c = 0; c < cached_count; c++)
            if (dirty & (1u << c)) mov(q(cached_slot[c]), cache_reg(c));
    }

    /* ---- Operands ------------------------------------------------------------------------------------------ */

    Address q(int slot) const { return qword[rbx + GPR(slot)]; }
    Address d(int slot) const { return dword[rbx + GPR(slot)]; }
    /* f(operand) with register slot's low 64 (or 32) bits, a host register or memory. */
    template <class F> void with_q(int slot, F f)
    {
        if (is_cached(slot)) f(hr(slot));
        else f(q(slot));
    }
    template <class F> void with_d(int slot, F f)
    {
        if (is_cached(slot)) f(hr(slot).cvt32());
        else f(d(slot));
    }
    void ld64(const Reg64 &r, int slot) { with_q(slot, [&](const auto &o) { mov(r, o); }); }
    void ld32(const Reg32 &r, int slot) { with_d(slot, [&](const auto &o) { mov(r, o); }); }

    /* Writes a 64-bit value to a register slot; writes to r0 are dropped. */
    void put(int slot, const Reg64 &r)
    {
        if (slot == 0) return;
        if (!is_cached(slot)) {
            mov(q(slot), r);
            return;
        }
        if (hr(slot).getIdx() != r.getIdx()) mov(hr(slot), r);
        dirty |= 1u << cache_of[slot];
    }
    /* Writes eax sign-extended. */
    void put_sx(int slot)
    {
        if (slot == 0) return;
        movsxd(rax, eax);
        put(slot, rax);
    }
    /* Writes a link address (zero-extended, as the interpreter keeps it). */
    void put_link(int slot, u32 addr)
    {
        if (slot == 0) return;
        mov(eax, addr);
        put(slot, rax);
    }

    /* ---- Loads and stores ---------------------------------------------------------------------------------- */

    /* eax = the effective address, checked: misalignment first, then the page (TLB miss on load, TLB miss or
     * modification on store). rcx keeps the page number for the store's stub. */
    void address(const Insn &i, u32 align_mask, bool store, bool quad = false)
    {
        ld32(eax, i.rs);
        if (i.imm) add(eax, i.imm);
        if (quad) and_(eax, ~15u);
        if (align_mask) {
            test(al, align_mask);
            jnz(raise(store ? EE_EXC_ADES : EE_EXC_ADEL, true), T_NEAR);
        }
        mov(ecx, eax);
        shr(ecx, EE_PAGE_SHIFT);
        test(byte[rbp + rcx], store ? EE_PAGE_WRITE : EE_PAGE_READ);
        jz(raise(store ? -1 : EE_EXC_TLBL, true), T_NEAR);
    }

    /* ---- One instruction ----------------------------------------------------------------------------------- */

    /* eax = rs32 OP rt32 for the 32-bit forms, rax = rs OP rt for the 64-bit ones */
#define RS32(op) ld32(eax, rs), with_d(rt, [&](const auto &o) { op(eax, o); })
#define RS64(op) ld64(rax, rs), with_q(rt, [&](const auto &o) { op(rax, o); })

    void emit_insn(const Item &it)
    {
        const Insn &i = it.d;
        cur_pc = it.pc;
        const int rs = i.rs, rt = i.rt, rd = i.rd;
        const u32 imm = i.imm;
        switch (it.op) {
        case OP_NOP: break;
        case OP_RI: jmp(raise(EE_EXC_RI, false), T_NEAR); break;
        case OP_SYSCALL: jmp(raise(EE_EXC_SYSCALL, false), T_NEAR); break;
        case OP_BREAK: jmp(raise(EE_EXC_BREAK, false), T_NEAR); break;

        /* Shifts */
        case OP_SLL: ld32(eax, rt); shl(eax, i.sa); put_sx(rd); break;
        case OP_SRL: ld32(eax, rt); shr(eax, i.sa); put_sx(rd); break;
        case OP_SRA: ld32(eax, rt); sar(eax, i.sa); put_sx(rd); break;
        case OP_SLLV: ld32(ecx, rs); ld32(eax, rt); shl(eax, cl); put_sx(rd); break;
        case OP_SRLV: ld32(ecx, rs); ld32(eax, rt); shr(eax, cl); put_sx(rd); break;
        case OP_SRAV: ld32(ecx, rs); ld32(eax, rt); sar(eax, cl); put_sx(rd); break;
        case OP_DSLL: ld64(rax, rt); shl(rax, i.sa); put(rd, rax); break;
        case OP_DSRL: ld64(rax, rt); shr(rax, i.sa); put(rd, rax); break;
        case OP_DSRA: ld64(rax, rt); sar(rax, i.sa); put(rd, rax); break;
        case OP_DSLLV: ld32(ecx, rs); ld64(rax, rt); shl(rax, cl); put(rd, rax); break;
        case OP_DSRLV: ld32(ecx, rs); ld64(rax, rt); shr(rax, cl); put(rd, rax); break;
        case OP_DSRAV: ld32(ecx, rs); ld64(rax, rt); sar(rax, cl); put(rd, rax); break;

        /* Arithmetic and logic */
        case OP_ADDU: RS32(add); put_sx(rd); break;
        case OP_SUBU: RS32(sub); put_sx(rd); break;
        case OP_ADD: RS32(add); jo(raise(EE_EXC_OV, false), T_NEAR); put_sx(rd); break;
        case OP_SUB: RS32(sub); jo(raise(EE_EXC_OV, false), T_NEAR); put_sx(rd); break;
        case OP_DADDU: RS64(add); put(rd, rax); break;
        case OP_DSUBU: RS64(sub); put(rd, rax); break;
        case OP_DADD: RS64(add); jo(raise(EE_EXC_OV, false), T_NEAR); put(rd, rax); break;
        case OP_DSUB: RS64(sub); jo(raise(EE_EXC_OV, false), T_NEAR); put(rd, rax); break;
        case OP_AND: RS64(and_); put(rd, rax); break;
        case OP_OR: RS64(or_); put(rd, rax); break;
        case OP_XOR: RS64(xor_); put(rd, rax); break;
        case OP_NOR: RS64(or_); not_(rax); put(rd, rax); break;
        case OP_SLT: compare_set(rs, rt, false); put(rd, rax); break;
        case OP_SLTU: compare_set(rs, rt, true); put(rd, rax); break;
        case OP_MOVZ:
        case OP_MOVN:
            ld64(rax, rd);
            with_q(rt, [&](const auto &o) { cmp(o, 0); });
            if (it.op == OP_MOVZ) with_q(rs, [&](const auto &o) { cmovz(rax, o); });
            else with_q(rs, [&](const auto &o) { cmovnz(rax, o); });
            put(rd, rax);
            break;

        case OP_ADDIU: ld32(eax, rs); if (imm) add(eax, imm); put_sx(rt); break;
        case OP_ADDI: ld32(eax, rs); add(eax, imm); jo(raise(EE_EXC_OV, false), T_NEAR); put_sx(rt); break;
        case OP_DADDIU: ld64(rax, rs); if (imm) add(rax, static_cast<s32>(imm)); put(rt, rax); break;
        case OP_DADDI:
            ld64(rax, rs); add(rax, static_cast<s32>(imm)); jo(raise(EE_EXC_OV, false), T_NEAR); put(rt, rax); break;
        case OP_SLTI: compare_set_imm(rs, imm, false); put(rt, rax); break;
        case OP_SLTIU: compare_set_imm(rs, imm, true); put(rt, rax); break;
        case OP_ANDI: ld32(eax, rs); and_(eax, imm); put(rt, rax); break;
        case OP_ORI: ld64(rax, rs); if (imm) or_(rax, imm); put(rt, rax); break;
        case OP_XORI: ld64(rax, rs); if (imm) xor_(rax, imm); put(rt, rax); break;
        case OP_LUI: mov(eax, imm); put_sx(rt); break;

        /* Traps */
        case OP_TGE: trap(rs, rt, false, 0x3 /* ge */); break;
        case OP_TGEU: trap(rs, rt, false, 0x13); break;
        case OP_TLT: trap(rs, rt, false, 0x2); break;
        case OP_TLTU: trap(rs, rt, false, 0x12); break;
        case OP_TEQ: trap(rs, rt, false, 0x0); break;
        case OP_TNE: trap(rs, rt, false, 0x1); break;
        case OP_TGEI: trap(rs, imm, true, 0x3); break;
        case OP_TGEIU: trap(rs, imm, true, 0x13); break;
        case OP_TLTI: trap(rs, imm, true, 0x2); break;
        case OP_TLTIU: trap(rs, imm, true, 0x12); break;
        case OP_TEQI: trap(rs, imm, true, 0x0); break;
        case OP_TNEI: trap(rs, imm, true, 0x1); break;

        /* HI/LO, multiply and divide */
        case OP_MFHI: mov(rax, qword[rbx + HI0]); put(rd, rax); break;
        case OP_MFLO: mov(rax, qword[rbx + LO0]); put(rd, rax); break;
        case OP_MFHI1: mov(rax, qword[rbx + HI0 + 8]); put(rd, rax); break;
        case OP_MFLO1: mov(rax, qword[rbx + LO0 + 8]); put(rd, rax); break;
        case OP_MTHI: ld64(rax, rs); mov(qword[rbx + HI0], rax); break;
        case OP_MTLO: ld64(rax, rs); mov(qword[rbx + LO0], rax); break;
        case OP_MTHI1: ld64(rax, rs); mov(qword[rbx + HI0 + 8], rax); break;
        case OP_MTLO1: ld64(rax, rs); mov(qword[rbx + LO0 + 8], rax); break;
        case OP_MFSA: mov(eax, dword[rbx + SA]); put(rd, rax); break;
        case OP_MTSA: ld32(eax, rs); mov(dword[rbx + SA], eax); break;
        case OP_MULT: multiply(rs, rt, rd, 0, true, false); break;
        case OP_MULTU: multiply(rs, rt, rd, 0, false, false); break;
        case OP_MULT1: multiply(rs, rt, rd, 8, true, false); break;
        case OP_MULTU1: multiply(rs, rt, rd, 8, false, false); break;
        case OP_MADD: multiply(rs, rt, rd, 0, true, true); break;
        case OP_MADDU: multiply(rs, rt, rd, 0, false, true); break;
        case OP_DIV: divide(rs, rt, 0, true); break;
        case OP_DIVU: divide(rs, rt, 0, false); break;
        case OP_DIV1: divide(rs, rt, 8, true); break;
        case OP_DIVU1: divide(rs, rt, 8, false); break;
        case OP_PLZCW:
            /* Per 32-bit half: leading bits equal to the sign bit, less one. (x << 1 | 1) is never zero. */
            ld64(rdx, rs);
            mov(rax, rdx);
            shr(rax, 32);
            leading_bits(eax, ecx);
            shl(rax, 32);
            leading_bits(edx, ecx);
            or_(rax, rdx);
            put(rd, rax);
            break;

        /* COP0 */
        case OP_MFC0: mov(eax, dword[rbx + COP0(i.rd)]); put_sx(rt); break;
        case OP_MTC0: ld32(eax, rt); mov(dword[rbx + COP0(i.rd)], eax); break;

        /* Loads: a load into r0 still accesses memory */
        case OP_LB: address(i, 0, false); movsx(rdx, byte[rax]); put(rt, rdx); break;
        case OP_LBU: address(i, 0, false); movzx(edx, byte[rax]); put(rt, rdx); break;
        case OP_LH: address(i, 1, false); movsx(rdx, word[rax]); put(rt, rdx); break;
        case OP_LHU: address(i, 1, false); movzx(edx, word[rax]); put(rt, rdx); break;
        case OP_LW: address(i, 3, false); movsxd(rdx, dword[rax]); put(rt, rdx); break;
        case OP_LWU: address(i, 3, false); mov(edx, dword[rax]); put(rt, rdx); break;
        case OP_LD: address(i, 7, false); mov(rdx, qword[rax]); put(rt, rdx); break;
        case OP_LQ:
            address(i, 0, false, true);
            if (rt == 0) break;
            movdqu(xmm0, ptr[rax]);
            movdqu(ptr[rbx + GPR(rt)], xmm0);
            if (is_cached(rt)) mov(hr(rt), q(rt));
            break;

        /* Stores */
        case OP_SB: address(i, 0, true); ld32(edx, rt); mov(byte[rax], dl); break;
        case OP_SH: address(i, 1, true); ld32(edx, rt); mov(word[rax], dx); break;
        case OP_SW: address(i, 3, true); ld32(edx, rt); mov(dword[rax], edx); break;
        case OP_SD: address(i, 7, true); ld64(rdx, rt); mov(qword[rax], rdx); break;
        case OP_SQ:
            address(i, 0, true, true);
            ld64(rdx, rt);
            mov(qword[rax], rdx);
            mov(rdx, qword[rbx + GPR(rt) + 8]);
            mov(qword[rax + 8], rdx);
            break;

        default:
            assert(!"an operation the block cutter should have left to the interpreter");
            break;
        }
    }
#undef RS32
#undef RS64

    /* r = leading bits of r equal to its sign bit, less one (t is clobbered). */
    void leading_bits(const Reg32 &r, const Reg32 &t)
    {
        mov(t, r);
        sar(t, 31);
        xor_(r, t);
        lea(r, ptr[r.cvt64() + r.cvt64() + 1]);
        bsr(r, r);
        xor_(r, 31);
    }

    /* rax = (rs < rt) signed or unsigned, over 64 bits. */
    void compare_set(int rs, int rt, bool is_unsigned)
    {
        ld64(rcx, rs);
        xor_(eax, eax);
        with_q(rt, [&](const auto &o) { cmp(rcx, o); });
        if (is_unsigned) setb(al); else setl(al);
    }
    void compare_set_imm(int rs, u32 imm, bool is_unsigned)
    {
        ld64(rcx, rs);
        xor_(eax, eax);
        cmp(rcx, static_cast<s32>(imm));
        if (is_unsigned) setb(al); else setl(al);
    }

    /* A trap when rs compares with rt (or the sign-extended immediate) as cc says: low nibble 0 eq,
     * 1 ne, 2 lt, 3 ge; 0x10 set for unsigned. */
    void trap(int rs, u32 rt_or_imm, bool is_imm, int cc)
    {
        ld64(rax, rs);
        if (is_imm) cmp(rax, static_cast<s32>(rt_or_imm));
        else with_q(static_cast<int>(rt_or_imm), [&](const auto &o) { cmp(rax, o); });
        Label &stub = raise(EE_EXC_TR, false);
        bool u = cc & 0x10;
        switch (cc & 0xF) {
        case 0: je(stub, T_NEAR); break;
        case 1: jne(stub, T_NEAR); break;
        case 2: if (u) jb(stub, T_NEAR); else jl(stub, T_NEAR); break;
        default: if (u) jae(stub, T_NEAR); else jge(stub, T_NEAR); break;
        }
    }

    /* MULT/MULTU (and the pipeline-1 forms at half 8, and MADD/MADDU adding to HI:LO): LO and HI get the
     * product's halves sign-extended, rd gets LO. */
    void multiply(int rs, int rt, int rd, int half, bool is_signed, bool accumulate)
    {
        if (is_signed) {
            with_d(rs, [&](const auto &o) { movsxd(rax, o); });
            with_d(rt, [&](const auto &o) { movsxd(rcx, o); });
        } else {
            ld32(eax, rs);
            ld32(ecx, rt);
        }
        imul(rax, rcx);
        if (accumulate) {
            mov(rcx, qword[rbx + HI0 + half]);
            shl(rcx, 32);
            mov(edx, dword[rbx + LO0 + half]);
            or_(rcx, rdx);
            add(rax, rcx);
        }
        movsxd(rdx, eax);
        mov(qword[rbx + LO0 + half], rdx);
        put(rd, rdx);
        shr(rax, 32);
        movsxd(rax, eax);
        mov(qword[rbx + HI0 + half], rax);
    }

    /* DIV/DIVU (half 8: the pipeline-1 forms). Never traps: by zero LO is -1 (+1 for a negative dividend; all
     * ones unsigned) and HI the dividend; 0x80000000 / -1 gives 0x80000000 remainder 0. */
    void divide(int rs, int rt, int half, bool is_signed)
    {
        Label by_zero, done;
        ld32(eax, rs);
        ld32(ecx, rt);
        test(ecx, ecx);
        jz(by_zero);
        if (is_signed) {
            Label normal;
            cmp(ecx, -1);
            jne(normal);
            cmp(eax, 0x80000000u);
            jne(normal);
            xor_(edx, edx);
            jmp(done);
            L(normal);
            cdq();
            idiv(ecx);
        } else {
            xor_(edx, edx);
            div(ecx);
        }
        jmp(done);
        L(by_zero);
        mov(edx, eax);
        if (is_signed) {
            sar(eax, 31);                 /* -1 for a negative dividend, else 0 */
            lea(eax, ptr[rax + rax + 1]); /* -1 or 1 */
            neg(eax);                     /* 1 or -1 */
        } else {
            mov(eax, -1);
        }
        L(done);
        movsxd(rax, eax);
        mov(qword[rbx + LO0 + half], rax);
        movsxd(rdx, edx);
        mov(qword[rbx + HI0 + half], rdx);
    }

    /* ---- Jumps and branches -------------------------------------------------------------------------------- */

    void jcc_to(Cond c, bool negate, const Label &l)
    {
        static const Cond opposite[] = {C_NE, C_EQ, C_GT, C_LE, C_GE, C_LT};
        if (negate) c = opposite[c];
        switch (c) {
        case C_EQ: je(l, T_NEAR); break;
        case C_NE: jne(l, T_NEAR); break;
        case C_LE: jle(l, T_NEAR); break;
        case C_GT: jg(l, T_NEAR); break;
        case C_LT: jl(l, T_NEAR); break;
        case C_GE: jge(l, T_NEAR); break;
        }
    }
    void setcc_to(Cond c, const Reg8 &r)
    {
        switch (c) {
        case C_EQ: sete(r); break;
        case C_NE: setne(r); break;
        case C_LE: setle(r); break;
        case C_GT: setg(r); break;
        case C_LT: setl(r); break;
        case C_GE: setge(r); break;
        }
    }

    void emit_delay_slot(const Item &slot, u8 delay)
    {
        set_place(cur_index + 1, delay);
        emit_insn(slot);
    }

    /* A jump or branch and its delay slot: the condition and the link are taken before the delay slot runs. A
     * conditional branch that is not the block's last leaves it when taken and falls through into the rest. */
    void emit_jump(const Item &br, const Item &slot, bool last)
    {
        const u32 done = cur_index + 2; /* instructions retired once the delay slot has run */
        const Insn &i = br.d;
        cur_pc = br.pc;
        const u32 after = br.pc + 8;
        const bool slot_is_nop = slot.op == OP_NOP;
        const OpInfo &f = info(br.op);
        auto put_return_address = [&] { /* mov leaves the flags alone */
            if (f.link == LINK_RA) put_link(2 * EE_RA, after);
            else if (f.link == LINK_RD) put_link(i.rd, after);
        };
        switch (f.jump) {
        case JUMP_TARGET:
            put_return_address();
            emit_delay_slot(slot, IN_TAKEN_DELAY_SLOT);
            exit_to(r5900_jump_dest(br.pc, br.word), done);
            return;
        case JUMP_REGISTER:
            if (slot_is_nop) {
                ld32(edx, i.rs);
                put_return_address();
            } else {
                ld32(r12d, i.rs);
                put_return_address();
                emit_delay_slot(slot, IN_TAKEN_DELAY_SLOT);
                mov(edx, r12d);
            }
            flush();
            dispatch();
            return;
        case JUMP_COMPARE: case JUMP_TEST: break;
        case JUMP_NONE: assert(!"not a jump"); return;
        }

        const Cond c = f.cond;
        const bool likely = f.likely;
        const u32 target = r5900_branch_dest(br.pc, br.word);
        /* The decoder keeps rt for the two-register forms only (REGIMM's rt holds its far flag). */
        if (f.jump == JUMP_COMPARE) {
            ld64(rax, i.rs);
            with_q(i.rt, [&](const auto &o) { cmp(rax, o); });
        } else {
            with_q(i.rs, [&](const auto &o) { cmp(o, 0); });
        }
        put_return_address();
        Label not_taken;
        if (likely) {
            jcc_to(c, true, not_taken);
            emit_delay_slot(slot, IN_TAKEN_DELAY_SLOT);
            exit_to(target, done);
            L(not_taken);
            add(r14, 1); /* the skipped delay slot does not retire */
            if (last) exit_to(after, done);
            return;
        }
        if (!slot_is_nop) {
            setcc_to(c, r13b);
            emit_delay_slot(slot, IN_BRANCH_DELAY_SLOT);
            test(r13b, r13b);
            jz(not_taken, T_NEAR);
        } else {
            jcc_to(c, true, not_taken);
        }
        exit_to(target, done);
        L(not_taken);
        if (last) exit_to(after, done);
    }
};

Translator *tr;
Reason (*enter_fn)(JitRun *, const void *);

/* ---- Tables ------------------------------------------------------------------------------------------------ */

void **entry_slot(u32 pc)
{
    u32 pn = pc >> EE_PAGE_SHIFT;
    if (!jit_pages[pn]) {
        jit_pages[pn] = static_cast<void **>(calloc(PAGE_WORDS, sizeof(void *)));
        if (!jit_pages[pn]) ee_fatal("out of host memory for translations");
    }
    return &jit_pages[pn][(pc & (EE_PAGE_SIZE - 1)) >> 2];
}

bool jit_init(void)
{
    if (jit_ready || jit_broken) return jit_ready;
    void *p = mmap(nullptr, CODE_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        jit_broken = true;
        return false;
    }
    code_base = static_cast<u8 *>(p);
    /* DUNMOR_EE_PERF_MAP=1 names each translation after its EE address in /tmp/perf-PID.map, where perf looks
     * for the symbols of generated code. */
    const char *map = getenv("DUNMOR_EE_PERF_MAP");
    if (map && *map && strcmp(map, "0") != 0) {
        char path[64];
        snprintf(path, sizeof path, "/tmp/perf-%d.map", static_cast<int>(getpid()));
        perf_map = fopen(path, "w");
    }
    tr = new Translator(code_base);
    tr->emit_runtime();
    if (Xbyak::GetError()) ee_fatal("the translator's runtime did not assemble (%s)", Xbyak::ConvertErrorToString(Xbyak::GetError()));
    enter_fn = reinterpret_cast<Reason (*)(JitRun *, const void *)>(const_cast<u8 *>(tr->enter_code));
    jit_ready = true;
    return true;
}

/* Readable code (not a gate) at pc. */
bool fetchable(u32 pc)
{
    u8 f = ee_page_map[pc >> EE_PAGE_SHIFT];
    return (f & EE_PAGE_READ) && !(f & EE_PAGE_GATE);
}

Item decode_at(u32 pc)
{
    Item it;
    it.pc = pc;
    it.word = *ee_ptr<u32>(pc);
    it.d = Insn{};
    it.op = ee_decode(&it.d, pc, it.word);
    return it;
}

/* The kept translation of the block at pc when its words are still there, entered in the table again; null
 * when there is none. */
const void *find_kept(u32 pc)
{
    auto k = kept.find(pc);
    if (k == kept.end()) return nullptr;
    const Kept &b = k->second;
    u32 last = pc + 4 * (b.words - 1);
    if (!fetchable(last) || memcmp(ee_ptr(pc), &kept_words[b.first_word], 4 * static_cast<size_t>(b.words)) != 0)
        return nullptr;
    void **slot = entry_slot(pc);
    *slot = const_cast<u8 *>(b.code);
    jit_set_entries.push_back(slot);
    return b.code;
}

/* Drops every translation and starts the code buffer over. */
void restart(void)
{
    for (void **e : jit_set_entries) *e = nullptr;
    jit_set_entries.clear();
    kept.clear();
    kept_words.clear();
    links.clear();
    tr->restart();
    jit_generation++;
}

/* Translates the block at pc (which is fetchable) and enters it in the table. Null when the code buffer is
 * full while a gate called from translated code runs (the code it returns to must stay). */
const void *translate(u32 pc)
{
    if (tr->room() < CODE_MARGIN) {
        if (gates_running) return nullptr;
        restart();
    }
    std::vector<Item> items;
    items.reserve(MAX_BLOCK + 1);
    u32 cur = pc;
    u32 next_pc = pc;
    for (;;) {
        if (items.size() >= MAX_BLOCK || (items.size() && (cur >> EE_PAGE_SHIFT) != (pc >> EE_PAGE_SHIFT))) {
            next_pc = cur;
            break;
        }
        Item it = decode_at(cur);
        if (info(it.op).interpreted) {
            next_pc = cur;
            break;
        }
        if (is_jump(it.op)) {
            u32 slot_pc = cur + 4;
            bool ok = fetchable(slot_pc);
            Item slot;
            if (ok) {
                slot = decode_at(slot_pc);
                ok = !is_jump(slot.op) && !info(slot.op).interpreted && slot.op != OP_ERET;
            }
            if (!ok) { /* the pair runs in the interpreter */
                next_pc = cur;
                break;
            }
            items.push_back(it);
            items.push_back(slot);
            cur += 8;
            next_pc = cur;
            /* A conditional branch leaves the block only when taken: the block goes on after its delay slot. */
            if (info(it.op).jump == JUMP_TARGET || info(it.op).jump == JUMP_REGISTER) break;
            continue;
        }
        items.push_back(it);
        if (it.op == OP_ERET) break;
        cur += 4;
    }
    const u8 *code = items.empty() ? tr->translate_step(pc) : tr->translate_block(items, next_pc);
    if (Xbyak::GetError()) ee_fatal("a block at 0x%08x did not assemble (%s)", pc, Xbyak::ConvertErrorToString(Xbyak::GetError()));
    if (perf_map) {
        fprintf(perf_map, "%llx %llx ee_%08x\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(code)),
                static_cast<unsigned long long>(tr->getCurr() - code), pc);
        fflush(perf_map);
    }
    if (!items.empty()) {
        kept[pc] = Kept{code, static_cast<u32>(kept_words.size()), static_cast<u32>(items.size())};
        for (const Item &it : items) kept_words.push_back(it.word);
    }
    void **slot = entry_slot(pc);
    *slot = const_cast<u8 *>(code);
    jit_set_entries.push_back(slot);
    return code;
}

/* Points the rel32 jump at site to code. */
void link(u64 site, const void *code)
{
    s64 rel = reinterpret_cast<s64>(code) - static_cast<s64>(site + 4);
    assert(rel >= INT32_MIN && rel <= INT32_MAX);
    s32 r32 = static_cast<s32>(rel), old;
    memcpy(&old, reinterpret_cast<void *>(site), 4);
    links.push_back({site, old});
    memcpy(reinterpret_cast<void *>(site), &r32, 4);
}

} // namespace

bool ee_jit_available(void) { return jit_init(); }

void ee_jit_flush(void)
{
    if (!jit_ready) return;
    for (void **e : jit_set_entries) *e = nullptr;
    jit_set_entries.clear();
    for (const auto &l : links) memcpy(reinterpret_cast<void *>(l.first), &l.second, 4);
    links.clear();
    jit_generation++;
}

int ee_jit_run(u32 start_pc, u64 max_insns)
{
    if (!jit_init()) return ee_interpret(start_pc, max_insns);
    JitRun run = {};
    run.left = run.synced = max_insns ? max_insns : ~0ull >> 2;
    ee_cpu.pc = start_pc;
    for (;;) {
        u32 pc = ee_cpu.pc;
        u64 link_site = run.link_site; /* an exit to point at pc's translation, if one is found or made now */
        run.link_site = 0;
        /* Find the code at pc as the interpreter's fetch does: misalignment, gates, unmapped pages. */
        void **page = jit_pages[pc >> EE_PAGE_SHIFT];
        const void *code = page && !(pc & 3) ? page[(pc & (EE_PAGE_SIZE - 1)) >> 2] : nullptr;
        if (!code) {
            if (run.left == 0) return EE_RUN_LIMIT; /* the interpreter stops here too, before a gate or fetch */
            u32 exc = 0;
            if (pc & 3) {
                exc = EE_EXC_ADEL;
            } else if (ee_page_map[pc >> EE_PAGE_SHIFT] & EE_PAGE_GATE) {
                int called = ee_gate_call(pc);
                if (called == 0) return EE_RUN_EXIT;
                if (called > 0) {
                    ee_cpu.pc = static_cast<u32>(ee_reg(&ee_cpu, EE_RA));
                    continue;
                }
                exc = EE_EXC_TLBL;
            } else if (!fetchable(pc)) {
                exc = EE_EXC_TLBL;
            }
            if (exc) {
                if (!ee_raise_exception(exc, pc, false, pc, true)) return ee_unhandled_exception(exc, pc);
                ee_cpu.pc = ee_cpu.cop0[EE_COP0_EPC];
                continue;
            }
            u64 gen = jit_generation;
            code = find_kept(pc);
            if (!code) code = translate(pc);
            if (!code) return ee_interpret(pc, run.left); /* the rest of this (nested) run */
            if (link_site && gen == jit_generation) link(link_site, code);
        } else if (link_site) {
            link(link_site, code);
        }

        Reason why = enter_fn(&run, code);
        ee_retired_total += run.synced - run.left;
        run.synced = run.left;
        switch (why) {
        case REASON_MISS:
        case REASON_LINK:
            break;
        case REASON_LIMIT:
            /* The interpreter runs what is left of the budget exactly. */
            if (run.left == 0) return EE_RUN_LIMIT;
            return ee_interpret(ee_cpu.pc, run.left);
        case REASON_STEP: {
            if (run.left == 0) return EE_RUN_LIMIT;
            if (run.left < 2) return ee_interpret(ee_cpu.pc, run.left);
            /* Charged with what the step retired itself: a gate or handler it reached may have run more in a
             * nested ee_run, which counts for the total but not for this run's limit. */
            u64 stepped = 0;
            int r = ee_interpret(ee_cpu.pc, 1, &stepped);
            run.left -= stepped;
            run.synced = run.left;
            if (r != EE_RUN_LIMIT) return r;
            break;
        }
        case REASON_EXC: {
            u32 epc = run.exc_pc;
            bool bd = run.exc_delay == IN_TAKEN_DELAY_SLOT || (run.exc_delay == IN_BRANCH_DELAY_SLOT && run.exc_taken);
            if (bd) epc -= 4;
            if (!ee_raise_exception(run.exc_code, epc, bd, run.exc_bad, run.exc_has_bad))
                return ee_unhandled_exception(run.exc_code, epc);
            ee_cpu.pc = ee_cpu.cop0[EE_COP0_EPC];
            break;
        }
        }
    }
}

#else /* no translator in this build: the interpreter runs everything */

bool ee_jit_available(void) { return false; }
void ee_jit_flush(void) {}
int ee_jit_run(u32 pc, u64 max_insns) { return ee_interpret(pc, max_insns); }

#endif
