/* Block ends: the exit sequence (delay slot, flush, pc, cycle add, event test, chaining, epilogue), the
 * generators of branches and jumps with the folding of outcomes known at compile time, the exit at the
 * instruction limit, and the hook that replaces the guest BIOS's console calls. */
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/rec/rec.h"

/* ---- Exits ---------------------------------------------------------------------------------------------- */

void rec_emit_cycle_add(void)
{
    const u32 n = (compile_pc - block_start_pc) / 4;
    emit_add_cpu_word(CPU_REGS_WORD_CYCLE_COUNT, n * sys_build->cycles_per_insn + cycle_bias);
}

void rec_compile_delay_slot(void)
{
    const u32 w = rec_fetch(compile_pc);
    cpu_regs->insn = w;
    compile_pc += 4;
    sw_irq_at_exit = 0;
    gen_primary[w >> 26]();
}

/* The rest of an exit whose target is known: flush, pc, the delay slot's software-interrupt test, cycles,
 * chain. Such exits carry no event test, except those going back to or before the start of their own block:
 * every loop made of blocks that chain into one another has at least one such exit (a chain of exits that all
 * go forward never comes back), so no loop of J's or folded branches can run for ever without delivering
 * events and interrupts. */
static void rec_exit_static(u32 target_pc)
{
    rec_flush_regs();
    emit_store_abs(cpu_word_addr(CPU_REGS_WORD_PC), target_pc);
    rec_exit_sw_irq_test();
    rec_emit_cycle_add();
    if (target_pc <= block_start_pc) emit_event_check(rec_gate_check_events);
    emit_call(rec_chain_stub);
    emit_block_epilogue();
}

/* One exit of a conditional branch: its delay slot, flush, pc, the delay slot's software-interrupt test,
 * cycles, event test, chain, epilogue. With keep_state the register cache is put back afterwards, so the
 * second exit starts from the same state. */
void rec_end_branch(u32 target_pc, int keep_state)
{
    if (keep_state)
        for (u32 r = 0; r < 32; r++) reg_cache_saved[r] = reg_cache[r];
    block_end = BLOCK_END_BRANCH;
    rec_compile_delay_slot();
    rec_flush_regs();
    emit_store_abs_a1(cpu_word_addr(CPU_REGS_WORD_PC), target_pc);
    rec_exit_sw_irq_test();
    rec_emit_cycle_add();
    emit_event_check(rec_gate_check_events);
    emit_call(rec_chain_stub);
    emit_block_epilogue();
    compile_pc -= 4;
    if (keep_state)
        for (u32 r = 0; r < 32; r++) reg_cache[r] = reg_cache_saved[r];
}

/* The exit at the instruction limit (and where the code buffer runs short): flush, the pc of the next
 * instruction, cycles, the event test, back to the block runner (no chaining). A loop longer than one block
 * thus reaches the event test at each of its limit exits too. */
void rec_end_limit(void)
{
    rec_flush_regs();
    emit_store_abs(cpu_word_addr(CPU_REGS_WORD_PC), compile_pc);
    rec_emit_cycle_add();
    emit_event_check(rec_gate_check_events);
    emit_block_epilogue();
}

/* ---- Conditional branches ------------------------------------------------------------------------------- */

enum BranchKind { BR_BEQ, BR_BNE, BR_BLEZ, BR_BGTZ, BR_BLTZ, BR_BGEZ, BR_BLTZAL, BR_BGEZAL };

/* Whether a one-register branch is taken for the value v. */
static bool branch_taken_1(BranchKind kind, u32 v)
{
    const s32 x = static_cast<s32>(v);
    switch (kind) {
    case BR_BLEZ: return x <= 0;
    case BR_BGTZ: return x > 0;
    case BR_BLTZ: case BR_BLTZAL: return x < 0;
    default: return x >= 0;
    }
}

/* The R5900 branch that skips the not-taken road's J: the opposite of the guest's condition. */
static u32 branch_skip_op(BranchKind kind)
{
    switch (kind) {
    case BR_BEQ: return R5900_BNE;
    case BR_BNE: return R5900_BEQ;
    case BR_BLEZ: return R5900_BGTZ;
    case BR_BGTZ: return R5900_BLEZ;
    case BR_BLTZ: case BR_BLTZAL: return R5900_BGEZ;
    default: return R5900_BLTZ;
    }
}

static void rec_branch(BranchKind kind)
{
    /* A branch in the delay slot of another compiles to nothing: the outer branch decides where to go. */
    if (block_end) return;
    const u32 rs = insn_rs(), rt = insn_rt();
    const u32 b = compile_pc - 4;
    const u32 t = b + 4 + (insn_simm() << 2);
    const bool link = kind == BR_BLTZAL || kind == BR_BGEZAL;
    const bool two_regs = kind == BR_BEQ || kind == BR_BNE;

    /* The link is written whether the branch is taken or not, as the guest CPU does. */
    if (t == b + 8 && rec_insn_uses_reg(rs, rec_fetch(t)) == 0) {
        if (link) emit_set_cpu_word(31, b + 8);
        return;
    }

    int known = -1; /* outcome at compile time: 1 taken, 0 not, -1 unknown */
    if (two_regs) {
        if (kind == BR_BEQ && rs == rt) known = 1;
        else if (reg_is_const(rs) && reg_is_const(rt))
            known = (reg_cache[rs].const_value == reg_cache[rt].const_value) == (kind == BR_BEQ);
    } else if (reg_is_const(rs)) {
        known = branch_taken_1(kind, reg_cache[rs].const_value);
    }
    if (known >= 0) {
        if (link) emit_set_cpu_word(31, b + 8);
        block_end = BLOCK_END_BRANCH;
        rec_compile_delay_slot();
        rec_exit_static(known ? t : b + 8);
        return;
    }

    if (two_regs) {
        if (reg_is_const(rs)) emit_operands_const_reg(reg_cache[rs].const_value, rt);
        else if (reg_is_const(rt)) emit_operands_reg_const(rs, reg_cache[rt].const_value);
        else emit_operands_reg_reg(rs, rt);
        if (kind == BR_BEQ) emit_skip_ne(1);
        else emit_skip_eq(1);
    } else if (link) {
        /* The test reads rs as it was before the link. */
        u32 x;
        if (rs == 31) {
            emit_operand_reg(rs);
            x = reg_cache[rs].loaded ? static_cast<u32>(reg_cache[rs].host_reg) : u32{HR_A0};
            emit_r(R5900_ADDU, HR_A3, x, HR_ZERO);
            x = HR_A3;
            emit_set_cpu_word(31, b + 8);
        } else {
            emit_set_cpu_word(31, b + 8);
            emit_operand_reg(rs);
            x = reg_cache[rs].loaded ? static_cast<u32>(reg_cache[rs].host_reg) : u32{HR_A0};
        }
        emit_skip_branch(branch_skip_op(kind), x, 0);
    } else {
        emit_operand_reg(rs);
        switch (kind) {
        case BR_BLEZ: emit_skip_gtz(1); break;
        case BR_BGTZ: emit_skip_lez(1); break;
        case BR_BLTZ: emit_skip_gez(1); break;
        default: emit_skip_ltz(1); break;
        }
    }
    branch_fixup = emit_jump_fixup();
    rec_end_branch(b + 8, 1);
    emit_patch_jump(branch_fixup);
    rec_end_branch(t, 0);
    compile_pc += 4;
}

void rec_beq(void) { rec_branch(BR_BEQ); }
void rec_bne(void) { rec_branch(BR_BNE); }
void rec_blez(void) { rec_branch(BR_BLEZ); }
void rec_bgtz(void) { rec_branch(BR_BGTZ); }
void rec_bltz(void) { rec_branch(BR_BLTZ); }
void rec_bgez(void) { rec_branch(BR_BGEZ); }
void rec_bltzal(void) { rec_branch(BR_BLTZAL); }
void rec_bgezal(void) { rec_branch(BR_BGEZAL); }

/* ---- Jumps ---------------------------------------------------------------------------------------------- */

static void rec_jump(bool link)
{
    if (block_end) return;
    const u32 b = compile_pc - 4;
    const u32 t = (compile_pc & 0xF0000000u) | ((insn_word() & 0x03FFFFFFu) << 2);
    if (!link && t == b && !forever_flag) return;
    if (link) {
        rec_set_const(31, b + 8);
        reg_written[31] = 1;
    }
    block_end = BLOCK_END_BRANCH;
    rec_compile_delay_slot();
    rec_exit_static(t);
}

void rec_j(void) { rec_jump(false); }
void rec_jal(void) { rec_jump(true); }

static void rec_jump_reg(int is_jalr)
{
    if (block_end) return;
    const u32 rs = insn_rs(), rd = insn_rd();
    const u32 b = compile_pc - 4;
    if (rec_bios_call_hook(is_jalr)) return;
    if (reg_is_const(rs)) emit_store_abs_a1(rec_addr(jump_target), reg_cache[rs].const_value);
    else emit_store_reg_abs(rec_addr(jump_target), rs);
    if (is_jalr && rd != 0) {
        rec_set_const(rd, b + 8);
        reg_written[rd] = 1;
    }
    block_end = BLOCK_END_BRANCH;
    rec_compile_delay_slot();
    rec_flush_regs();
    emit_copy_abs(cpu_word_addr(CPU_REGS_WORD_PC), rec_addr(jump_target));
    rec_exit_sw_irq_test();
    rec_emit_cycle_add();
    emit_event_check(rec_gate_check_events);
    emit_call(rec_chain_stub);
    emit_block_epilogue();
}

void rec_jr(void) { rec_jump_reg(0); }
void rec_jalr(void) { rec_jump_reg(1); }

/* ---- Guest BIOS console calls --------------------------------------------------------------------------- */

enum { HOOK_NONE, HOOK_STRING, HOOK_CHAR, HOOK_SKIP };

/* Replaces a JR/JALR through t2 into the A or B table when it is the second instruction of a block that
 * loads t2 with 0xA0 or 0xB0 and whose delay slot loads t1 with a console function: prints the string or
 * character at run time instead of entering the BIOS. 1 when the block end is emitted, else 0. */
int rec_bios_call_hook(int is_jalr)
{
    if (insn_rs() != 10) return 0;
    if (compile_pc - 4 != block_start_pc + 4) return 0;
    const u32 first = rec_fetch(block_start_pc);
    const u32 slot = rec_fetch(block_start_pc + 8);
    if ((first >> 26) != 0x09 || ((first >> 16) & 31) != 10) return 0;
    if ((slot >> 26) != 0x09 || ((slot >> 16) & 31) != 9) return 0;
    const u32 table = first & 0xFFFF, fn = slot & 0xFFFF;
    int action = HOOK_NONE;
    if (table == 0xA0 && fn == 0x3E) action = HOOK_STRING;
    else if (table == 0xB0 && (fn == 0x3E || fn == 0x3F)) action = HOOK_STRING;
    else if (table == 0xB0 && fn == 0x3D) action = HOOK_CHAR;
    else if (table == 0xB0 && fn == 0x38 && !forever_flag) action = HOOK_SKIP;
    if (action == HOOK_NONE) return 0;

    block_end = BLOCK_END_BRANCH;
    if (action != HOOK_SKIP) rec_compile_delay_slot();
    rec_flush_regs();
    if (action == HOOK_STRING) {
        emit_operand_reg(4);
        emit_r(R5900_AND, HR_A0, HR_A0, HR_S1);
        emit_r(R5900_OR, HR_A0, HR_A0, HR_S2);
        emit_call(rec_gate_print_string);
    } else if (action == HOOK_CHAR) {
        emit_operand_reg(4);
        emit_call(rec_gate_print_char);
    }
    if (is_jalr) emit_store_abs_a1(cpu_word_addr(CPU_REGS_WORD_PC), block_start_pc + 12);
    else emit_store_reg_abs(cpu_word_addr(CPU_REGS_WORD_PC), 31);
    rec_emit_cycle_add();
    if (action != HOOK_SKIP) emit_call(rec_chain_stub);
    emit_block_epilogue();
    return 1;
}

/* ---- Register use of an instruction word ---------------------------------------------------------------- */

/* 0 when insn names reg in no register field; else 1 (read and written), 2 (read) or 3 (written). */
int rec_insn_uses_reg(u32 reg, u32 insn)
{
    if (insn == 0) return 0;
    const u32 op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    if (op >= 0x3B) return 0;
    bool read = false, written = false;
    auto reads = [&](u32 r) { read = read || r == reg; };
    auto writes = [&](u32 r) { written = written || r == reg; };
    switch (op) {
    case 0x00: {
        const u32 f = insn & 63;
        if (f == 0x00 || f == 0x02 || f == 0x03) {
            reads(rt);
            writes(rd);
        } else if (f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B) {
            reads(rs);
            reads(rt);
            writes(rd);
        } else if (f == 0x08 || f == 0x11 || f == 0x13) {
            reads(rs);
        } else if (f == 0x09) {
            reads(rs);
            writes(rd);
        } else if (f == 0x10 || f == 0x12) {
            writes(rd);
        } else if (f >= 0x18 && f <= 0x1B) {
            reads(rs);
            reads(rt);
        }
        break;
    }
    case 0x01:
        if (rt == 0 || rt == 2 || rt == 16 || rt == 18) reads(rs);
        break;
    case 0x02: break;
    case 0x03: writes(31); break;
    case 0x04: case 0x05: reads(rs); reads(rt); break;
    case 0x06: case 0x07: reads(rs); break;
    case 0x0F: writes(rt); break;
    case 0x10: case 0x12:
        if (rs == 0x00 || rs == 0x02) writes(rt);
        else if (rs == 0x04 || rs == 0x06) {
            if (op == 0x10) writes(rt);
            else reads(rt);
        }
        break;
    case 0x32: case 0x3A: reads(rs); break;
    default:
        if ((op >= 0x08 && op <= 0x0E) || (op >= 0x20 && op <= 0x26)) {
            reads(rs);
            writes(rt);
        } else if (op == 0x28 || op == 0x29 || op == 0x2A || op == 0x2B || op == 0x2E) {
            reads(rs);
            reads(rt);
        }
        break;
    }
    if (read && written) return 1;
    if (read) return 2;
    return written ? 3 : 0;
}
