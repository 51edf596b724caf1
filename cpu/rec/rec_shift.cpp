/* Generators of the shifts, the multiplies and divides and the HI/LO moves. HI and LO never live in host
 * registers: multiplies and divides store both results to CpuRegs at once. */
#include "cpu/rec/rec.h"

/* ---- Shift emitters ------------------------------------------------------------------------------------- */

static void emit_shift_imm(u32 op, u32 d, u32 t, u32 amount)
{
    emit_load_host_reg(t);
    const u32 treg = emit_source_reg(t, HR_A1);
    // own is true when d has a host register; the result is then written there and needs no store
    // to CpuRegs.
    const bool own = reg_cache[d].host_reg != 0;
    const u32 dreg = rec_target_reg(d, HR_A1);
    // A shift by 0 into an uncached d is a plain copy, so t's register is stored straight to d's
    // word. When d has a host register, the shift is still emitted with amount 0, because that is
    // what moves the value into it.
    if (amount != 0 || own) {
        // amount & 31 keeps the count inside the five-bit shift field, e.g. 35 becomes 3.
        emit_sa(op, dreg, treg, amount & 31);
        // HR_S0 is the base of the CpuRegs words, so 4 * d is guest register d's byte offset; d =
        // 5 stores at offset 20.
        if (!own) emit_i(R5900_SW, dreg, HR_S0, 4 * d);
    } else {
        emit_i(R5900_SW, treg, HR_S0, 4 * d);
    }
}

void emit_sll(u32 d, u32 t, u32 amount) { emit_shift_imm(R5900_SLL, d, t, amount); }
void emit_srl(u32 d, u32 t, u32 amount) { emit_shift_imm(R5900_SRL, d, t, amount); }
void emit_sra(u32 d, u32 t, u32 amount) { emit_shift_imm(R5900_SRA, d, t, amount); }

static void emit_shift_var(u32 op, u32 d, u32 t, u32 s)
{
    emit_load_host_reg(t);
    const u32 treg = emit_source_reg(t, HR_A1);
    emit_load_host_reg(s);
    // When s and t are the same guest register, the register already fetched for t is reused.
    // Otherwise s falls back to HR_A3 so it cannot collide with t's HR_A1 scratch.
    const u32 sreg = s == t ? treg : emit_source_reg(s, HR_A3);
    const u32 dreg = rec_target_reg(d, HR_A1);
    emit_r(op, dreg, sreg, treg);
    if (!reg_cache[d].host_reg) emit_i(R5900_SW, dreg, HR_S0, 4 * d);
}

void emit_sllv(u32 d, u32 t, u32 s) { emit_shift_var(R5900_SLLV, d, t, s); }
void emit_srlv(u32 d, u32 t, u32 s) { emit_shift_var(R5900_SRLV, d, t, s); }
void emit_srav(u32 d, u32 t, u32 s) { emit_shift_var(R5900_SRAV, d, t, s); }

static void emit_shift_var_const(u32 op, u32 d, u32 value, u32 s)
{
    emit_load_host_reg(s);
    const u32 sreg = emit_source_reg(s, HR_A3);
    const u32 dreg = rec_target_reg(d, HR_A1);
    // The constant goes into HR_A1 only after s has been fetched into its own register or HR_A3,
    // so it cannot overwrite the count. If dreg is HR_A1 too, the shift reads it before writing.
    emit_li_reg(HR_A1, value);
    emit_r(op, dreg, sreg, HR_A1);
    if (!reg_cache[d].host_reg) emit_i(R5900_SW, dreg, HR_S0, 4 * d);
}

void emit_sllv_const(u32 d, u32 value, u32 s) { emit_shift_var_const(R5900_SLLV, d, value, s); }
void emit_srlv_const(u32 d, u32 value, u32 s) { emit_shift_var_const(R5900_SRLV, d, value, s); }
void emit_srav_const(u32 d, u32 value, u32 s) { emit_shift_var_const(R5900_SRAV, d, value, s); }

/* ---- Shift generators ----------------------------------------------------------------------------------- */

enum ShiftKind { SH_LL, SH_RL, SH_RA };

// Evaluates a shift of known values at compile time, with the count masked to five bits. For v =
// 0x80000000 and amount 36 (masked to 4), SH_LL gives 0, SH_RL gives 0x08000000 and SH_RA gives
// 0xF8000000.
static u32 fold_shift(ShiftKind kind, u32 v, u32 amount)
{
    amount &= 31;
    switch (kind) {
    case SH_LL: return v << amount;
    case SH_RL: return v >> amount;
    default: return static_cast<u32>(static_cast<s32>(v) >> amount);
    }
}

static void rec_shift_imm(ShiftKind kind)
{
    const u32 rt = insn_rt(), rd = insn_rd(), sa = insn_sa();
    // Writes to register 0 are discarded, so no code is generated and rd's state is left
    // untouched.
    if (rd == 0) return;
    reg_written[rd] = 1;
    if (reg_is_const(rt)) {
        rec_set_const(rd, fold_shift(kind, reg_cache[rt].const_value, sa));
        return;
    }
    // From here rd's value exists only at run time, so its constant state is cleared.
    reg_cache[rd].const_state = 0;
    if (kind == SH_LL) emit_sll(rd, rt, sa);
    else if (kind == SH_RL) emit_srl(rd, rt, sa);
    else emit_sra(rd, rt, sa);
}

static void rec_shift_var(ShiftKind kind)
{
    const u32 rs = insn_rs(), rt = insn_rt(), rd = insn_rd();
    if (rd == 0) return;
    reg_written[rd] = 1;
    const bool cs = reg_is_const(rs), ct = reg_is_const(rt);
    const u32 vs = reg_cache[rs].const_value, vt = reg_cache[rt].const_value;
    if (cs && ct) {
        rec_set_const(rd, fold_shift(kind, vt, vs));
        return;
    }
    reg_cache[rd].const_state = 0;
    // A known count turns the variable shift into the immediate form; rs known as 35 emits a shift
    // by 3.
    if (cs) {
        if (kind == SH_LL) emit_sll(rd, rt, vs & 31);
        else if (kind == SH_RL) emit_srl(rd, rt, vs & 31);
        else emit_sra(rd, rt, vs & 31);
    } else if (ct) {
        // A known value with an unknown count goes to the *_const emitters, which load vt into
        // HR_A1 at run time.
        if (kind == SH_LL) emit_sllv_const(rd, vt, rs);
        else if (kind == SH_RL) emit_srlv_const(rd, vt, rs);
        else emit_srav_const(rd, vt, rs);
    } else {
        if (kind == SH_LL) emit_sllv(rd, rt, rs);
        else if (kind == SH_RL) emit_srlv(rd, rt, rs);
        else emit_srav(rd, rt, rs);
    }
}

void rec_sll(void) { rec_shift_imm(SH_LL); }
void rec_srl(void) { rec_shift_imm(SH_RL); }
void rec_sra(void) { rec_shift_imm(SH_RA); }
void rec_sllv(void) { rec_shift_var(SH_LL); }
void rec_srlv(void) { rec_shift_var(SH_RL); }
void rec_srav(void) { rec_shift_var(SH_RA); }

/* ---- Multiply and divide -------------------------------------------------------------------------------- */

void emit_hilo_zero(void)
{
    emit_i(R5900_SW, HR_ZERO, HR_S0, 4 * CPU_REGS_WORD_LO);
    emit_i(R5900_SW, HR_ZERO, HR_S0, 4 * CPU_REGS_WORD_HI);
}

/* op a0, a1; LO and HI out through a0 and a1 into CpuRegs. */
static void emit_muldiv(u32 op)
{
    // The operation leaves its results in HI and LO; they are read back into a0 and a1 and both
    // are stored, so the CpuRegs words are current after every multiply and divide.
    emit_r(op, 0, HR_A0, HR_A1);
    emit_r(R5900_MFLO, HR_A0, 0, 0);
    emit_r(R5900_MFHI, HR_A1, 0, 0);
    emit_i(R5900_SW, HR_A0, HR_S0, 4 * CPU_REGS_WORD_LO);
    emit_i(R5900_SW, HR_A1, HR_S0, 4 * CPU_REGS_WORD_HI);
}

void emit_mult(void) { emit_muldiv(R5900_MULT); }
void emit_multu(void) { emit_muldiv(R5900_MULTU); }
void emit_div(void) { emit_muldiv(R5900_DIV); }
void emit_divu(void) { emit_muldiv(R5900_DIVU); }

static void operand_a0(u32 r)
{
    if (reg_is_const(r)) emit_li_a0(reg_cache[r].const_value);
    else emit_move_a0(r);
}
static void operand_a1(u32 r)
{
    if (reg_is_const(r)) emit_li_a1(reg_cache[r].const_value);
    else emit_move_a1(r);
}

static void rec_multiply(bool is_signed)
{
    const u32 rs = insn_rs(), rt = insn_rt();
    // A known zero factor makes both halves of the product zero, so two zero stores replace the
    // multiply. MULT with rt known as 0 emits two SW and no MULT.
    if ((reg_is_const(rs) && reg_cache[rs].const_value == 0) || (reg_is_const(rt) && reg_cache[rt].const_value == 0)) {
        emit_hilo_zero();
        return;
    }
    operand_a0(rs);
    operand_a1(rt);
    if (is_signed) emit_mult();
    else emit_multu();
}

/* The divide instructions never trap: by zero and 0x80000000 / -1 they leave the guest CPU's results. */
static void rec_divide(bool is_signed)
{
    const u32 rs = insn_rs(), rt = insn_rt();
    // The divisor rt goes to a1 and the dividend rs to a0, the operand order emit_muldiv uses; a
    // zero divisor is not tested here.
    operand_a1(rt);
    operand_a0(rs);
    if (is_signed) emit_div();
    else emit_divu();
}

void rec_mult(void) { rec_multiply(true); }
void rec_multu(void) { rec_multiply(false); }
void rec_div(void) { rec_divide(true); }
void rec_divu(void) { rec_divide(false); }

/* ---- HI and LO ------------------------------------------------------------------------------------------ */

void emit_move_cpu_word(u32 dst, u32 src)
{
    u32 sreg;
    // Indices of 32 and above are CpuRegs words past the general registers, such as HI and LO.
    // They are never cached and are loaded into HR_A1.
    if (src >= 32) {
        emit_i(R5900_LW, HR_A1, HR_S0, 4 * src);
        sreg = HR_A1;
    } else {
        emit_load_host_reg(src);
        sreg = emit_source_reg(src, HR_A1);
    }
    // A cached destination receives the value through ADDIU with 0, which acts as a register move.
    // Otherwise the value passes through HR_A1 and is stored to dst's CpuRegs word, the path HI
    // and LO always take.
    if (dst < 32 && reg_cache[dst].host_reg) {
        const u32 dreg = rec_target_reg(dst, HR_A1);
        emit_i(R5900_ADDIU, dreg, sreg, 0);
    } else {
        emit_i(R5900_ADDIU, HR_A1, sreg, 0);
        emit_i(R5900_SW, HR_A1, HR_S0, 4 * dst);
    }
}

static void rec_move_from(u32 word)
{
    const u32 rd = insn_rd();
    if (rd == 0) return;
    reg_written[rd] = 1;
    // An MFHI or MFLO result is never known at compile time, so rd's constant state is cleared.
    reg_cache[rd].const_state = 0;
    emit_move_cpu_word(rd, word);
}

static void rec_move_to(u32 word)
{
    const u32 rs = insn_rs();
    // A known rs is written as a constant into the HI or LO word; otherwise it is copied from the
    // guest register.
    if (reg_is_const(rs)) emit_set_cpu_word(word, reg_cache[rs].const_value);
    else emit_move_cpu_word(word, rs);
}

void rec_mfhi(void) { rec_move_from(CPU_REGS_WORD_HI); }
void rec_mflo(void) { rec_move_from(CPU_REGS_WORD_LO); }
void rec_mthi(void) { rec_move_to(CPU_REGS_WORD_HI); }
void rec_mtlo(void) { rec_move_to(CPU_REGS_WORD_LO); }
