/* Generators of the arithmetic and logic instructions (immediate and three-register forms) with their
 * compile-time folding, and the emitters they use. ADD, ADDI and SUB are translated like ADDU, ADDIU and
 * SUBU: no overflow exception is ever raised. */
#include "cpu/rec/rec.h"

// True when k, read as a signed 32-bit value, lies in -32768..32767, so a sign-extended 16-bit
// immediate rebuilds it exactly: 0xFFFFFFF0 (-16) fits, while 0x8000 and 0x10000 do not.
static bool fits_s16(u32 k) { return k <= 0x7FFF || k >= 0xFFFF8000u; }

/* ---- Emitters ------------------------------------------------------------------------------------------- */

/* Reads source s into the emitted code: its host register (loaded first when it has one) or scratch. */
static u32 read_source(u32 s, u32 scratch)
{
    emit_load_host_reg(s);
    return emit_source_reg(s, scratch);
}

/* Stores the result written to scratch a2 when d owns no host register. */
static void store_result(u32 d, u32 dreg)
{
    // With a host register the result is already in place; otherwise it sits in the scratch
    // register and is stored to word d of the block addressed by s0 (offset 4 * d, e.g. d = 5
    // gives 20).
    if (!reg_cache[d].host_reg) emit_i(R5900_SW, dreg, HR_S0, 4 * d);
}

// Sources go to a1 and a2, and a2 is also the default destination; emit_r reads both sources
// before writing, so reusing a2 for the result is harmless.
static void emit_three(u32 op, u32 d, u32 s, u32 t)
{
    const u32 sreg = read_source(s, HR_A1);
    // When both operands name the same guest register it is read once, so a2 is never loaded for
    // it.
    const u32 treg = t == s ? sreg : read_source(t, HR_A2);
    // The target is chosen only after both sources are read, so falling back to a2 cannot clobber
    // an operand that is still to be loaded.
    const u32 dreg = rec_target_reg(d, HR_A2);
    emit_r(op, dreg, sreg, treg);
    store_result(d, dreg);
}

void emit_addu(u32 d, u32 s, u32 t) { emit_three(R5900_ADDU, d, s, t); }
void emit_subu(u32 d, u32 s, u32 t) { emit_three(R5900_SUBU, d, s, t); }
void emit_and(u32 d, u32 s, u32 t) { emit_three(R5900_AND, d, s, t); }
void emit_or(u32 d, u32 s, u32 t) { emit_three(R5900_OR, d, s, t); }
void emit_xor(u32 d, u32 s, u32 t) { emit_three(R5900_XOR, d, s, t); }
void emit_nor(u32 d, u32 s, u32 t) { emit_three(R5900_NOR, d, s, t); }
void emit_slt(u32 d, u32 s, u32 t) { emit_three(R5900_SLT, d, s, t); }
void emit_sltu(u32 d, u32 s, u32 t) { emit_three(R5900_SLTU, d, s, t); }

/* d = s OP imm16 with the immediate instruction op. */
static void emit_imm(u32 op, u32 d, u32 s, u32 imm16)
{
    const u32 sreg = read_source(s, HR_A1);
    const u32 dreg = rec_target_reg(d, HR_A2);
    // Only the low 16 bits fit the field; callers passing a full sign-extended value such as
    // 0xFFFFFFF0 get 0xFFF0, which the sign-extending opcodes turn back into 0xFFFFFFF0.
    emit_i(op, dreg, sreg, imm16 & 0xFFFF);
    store_result(d, dreg);
}

/* d = s OP k with k materialised into a2 (k second) or d = k OP t (k first). */
static void emit_const_second(u32 op, u32 d, u32 s, u32 k)
{
    const u32 sreg = read_source(s, HR_A1);
    // k goes into a2 after s is read into a1, so the constant cannot overwrite the source; a2 then
    // doubles as the default destination.
    emit_li_reg(HR_A2, k);
    const u32 dreg = rec_target_reg(d, HR_A2);
    emit_r(op, dreg, sreg, HR_A2);
    store_result(d, dreg);
}
static void emit_const_first(u32 op, u32 d, u32 t, u32 k)
{
    const u32 treg = read_source(t, HR_A1);
    emit_li_reg(HR_A2, k);
    const u32 dreg = rec_target_reg(d, HR_A2);
    // The constant is the first operand here: for SUBU this computes d = k - t, which the
    // second-operand form cannot express.
    emit_r(op, dreg, HR_A2, treg);
    store_result(d, dreg);
}

void emit_addiu(u32 d, u32 s, u32 imm16) { emit_imm(R5900_ADDIU, d, s, imm16); }

void emit_addu_const(u32 d, u32 s, u32 k)
{
    // ADDIU sign-extends its immediate: k = 0xFFFFFFF0 becomes ADDIU with 0xFFF0, while k =
    // 0x10000 needs the constant loaded into a2 and a register ADDU.
    if (fits_s16(k)) emit_imm(R5900_ADDIU, d, s, k);
    else emit_const_second(R5900_ADDU, d, s, k);
}
void emit_and_const(u32 d, u32 s, u32 k)
{
    // ANDI, ORI and XORI zero-extend their immediate, so only k up to 0xFFFF can be encoded;
    // 0xFFFF8000 would need the register form.
    if (k <= 0xFFFF) emit_imm(R5900_ANDI, d, s, k);
    else emit_const_second(R5900_AND, d, s, k);
}
void emit_or_const(u32 d, u32 s, u32 k)
{
    if (k <= 0xFFFF) emit_imm(R5900_ORI, d, s, k);
    else emit_const_second(R5900_OR, d, s, k);
}
void emit_xor_const(u32 d, u32 s, u32 k)
{
    if (k <= 0xFFFF) emit_imm(R5900_XORI, d, s, k);
    else emit_const_second(R5900_XOR, d, s, k);
}
void emit_slt_const(u32 d, u32 s, u32 k)
{
    // SLTI and SLTIU both sign-extend the immediate (SLTIU then compares unsigned), so the same
    // signed range applies: k = 0xFFFFFFFF encodes as 0xFFFF.
    if (fits_s16(k)) emit_imm(R5900_SLTI, d, s, k);
    else emit_const_second(R5900_SLT, d, s, k);
}
void emit_sltu_const(u32 d, u32 s, u32 k)
{
    if (fits_s16(k)) emit_imm(R5900_SLTIU, d, s, k);
    else emit_const_second(R5900_SLTU, d, s, k);
}
// SUBU and NOR have no immediate form, so these constants are always materialised in a2.
void emit_subu_const(u32 d, u32 s, u32 k) { emit_const_second(R5900_SUBU, d, s, k); }
void emit_nor_const(u32 d, u32 s, u32 k) { emit_const_second(R5900_NOR, d, s, k); }
void emit_subu_from_const(u32 d, u32 t, u32 k) { emit_const_first(R5900_SUBU, d, t, k); }
void emit_nor_from_const(u32 d, u32 t, u32 k) { emit_const_first(R5900_NOR, d, t, k); }
void emit_slt_from_const(u32 d, u32 t, u32 k) { emit_const_first(R5900_SLT, d, t, k); }
void emit_sltu_from_const(u32 d, u32 t, u32 k) { emit_const_first(R5900_SLTU, d, t, k); }

/* ---- Immediate generators ------------------------------------------------------------------------------- */

enum ImmKind { IMM_ADDIU, IMM_SLTI, IMM_SLTIU, IMM_ANDI, IMM_ORI, IMM_XORI };

// simm is the sign-extended immediate and zimm the zero-extended one, matching which extension
// each guest opcode applies; the default case is XORI.
static u32 fold_imm(ImmKind kind, u32 v, u32 simm, u32 zimm)
{
    switch (kind) {
    case IMM_ADDIU: return v + simm;
    // Signed versus unsigned matters for negatives: v = 0xFFFFFFFF with simm = 0 gives 1 here (-1
    // < 0) but 0 for SLTIU.
    case IMM_SLTI: return static_cast<s32>(v) < static_cast<s32>(simm);
    case IMM_SLTIU: return v < simm;
    case IMM_ANDI: return v & zimm;
    case IMM_ORI: return v | zimm;
    default: return v ^ zimm;
    }
}

static void rec_imm(ImmKind kind)
{
    const u32 rs = insn_rs(), rt = insn_rt(), simm = insn_simm(), zimm = insn_imm();
    // Writes to r0 are discarded, so nothing is emitted and r0 is not marked as written.
    if (rt == 0) return;
    reg_written[rt] = 1;
    // A known rs makes the result known, so no code is emitted and rt just records the folded
    // value.
    if (reg_is_const(rs)) {
        rec_set_const(rt, fold_imm(kind, reg_cache[rs].const_value, simm, zimm));
        return;
    }
    // From here rt's value exists only at run time, so any constant previously known for it must
    // be dropped.
    reg_cache[rt].const_state = 0;
    switch (kind) {
    // emit_imm keeps the low 16 bits of zimm and ADDIU sign-extends them, giving the same sum as
    // simm.
    case IMM_ADDIU: emit_addiu(rt, rs, zimm); break;
    case IMM_SLTI: emit_slt_const(rt, rs, simm); break;
    case IMM_SLTIU: emit_sltu_const(rt, rs, simm); break;
    case IMM_ANDI: emit_and_const(rt, rs, zimm); break;
    case IMM_ORI: emit_or_const(rt, rs, zimm); break;
    case IMM_XORI: emit_xor_const(rt, rs, zimm); break;
    }
}

void rec_addiu(void) { rec_imm(IMM_ADDIU); }
void rec_addi(void) { rec_imm(IMM_ADDIU); }
void rec_slti(void) { rec_imm(IMM_SLTI); }
void rec_sltiu(void) { rec_imm(IMM_SLTIU); }
void rec_andi(void) { rec_imm(IMM_ANDI); }
void rec_ori(void) { rec_imm(IMM_ORI); }
void rec_xori(void) { rec_imm(IMM_XORI); }

void rec_lui(void)
{
    const u32 rt = insn_rt();
    if (rt == 0) return;
    reg_written[rt] = 1;
    // For an immediate of 0x1234 this gives 0x12340000.
    const u32 v = insn_imm() << 16;
    RegCacheEntry &e = reg_cache[rt];
    // With a host register the LUI is emitted and the value is recorded as held there
    // (const_in_host) rather than as a pure constant; without one no code is emitted and rt only
    // becomes a known constant.
    if (e.host_reg) {
        emit_i(R5900_LUI, e.host_reg, 0, insn_imm());
        e.loaded = 1;
        e.const_in_host = 1;
        e.const_value = v;
        e.const_state = 0;
    } else {
        e.const_state = 1;
        e.const_value = v;
    }
}

/* ---- Three-register generators -------------------------------------------------------------------------- */

enum ThreeKind { T_ADDU, T_SUBU, T_AND, T_OR, T_XOR, T_NOR, T_SLT, T_SLTU };

static u32 fold_three(ThreeKind kind, u32 a, u32 b)
{
    switch (kind) {
    case T_ADDU: return a + b;
    case T_SUBU: return a - b;
    case T_AND: return a & b;
    case T_OR: return a | b;
    case T_XOR: return a ^ b;
    case T_NOR: return ~(a | b);
    case T_SLT: return static_cast<s32>(a) < static_cast<s32>(b);
    default: return a < b;
    }
}

static void rec_three(ThreeKind kind)
{
    const u32 rs = insn_rs(), rt = insn_rt(), rd = insn_rd();
    if (rd == 0) return;
    reg_written[rd] = 1;
    const bool cs = reg_is_const(rs), ct = reg_is_const(rt);
    // Both values are read unconditionally but are used only where the matching flag says the
    // register is constant.
    const u32 vs = reg_cache[rs].const_value, vt = reg_cache[rt].const_value;
    if (cs && ct) {
        rec_set_const(rd, fold_three(kind, vs, vt));
        return;
    }
    reg_cache[rd].const_state = 0;
    // For ADDU, AND, OR and XOR the order does not change the result, so vs is passed as the
    // second operand and may still become an immediate; the other kinds use the constant-first
    // emitters to keep vs on the left.
    if (cs) {
        switch (kind) {
        case T_ADDU: emit_addu_const(rd, rt, vs); break;
        case T_SUBU: emit_subu_from_const(rd, rt, vs); break;
        case T_AND: emit_and_const(rd, rt, vs); break;
        case T_OR: emit_or_const(rd, rt, vs); break;
        case T_XOR: emit_xor_const(rd, rt, vs); break;
        case T_NOR: emit_nor_from_const(rd, rt, vs); break;
        case T_SLT: emit_slt_from_const(rd, rt, vs); break;
        case T_SLTU: emit_sltu_from_const(rd, rt, vs); break;
        }
    } else if (ct) {
        switch (kind) {
        case T_ADDU: emit_addu_const(rd, rs, vt); break;
        case T_SUBU: emit_subu_const(rd, rs, vt); break;
        case T_AND: emit_and_const(rd, rs, vt); break;
        case T_OR: emit_or_const(rd, rs, vt); break;
        case T_XOR: emit_xor_const(rd, rs, vt); break;
        case T_NOR: emit_nor_const(rd, rs, vt); break;
        // A constant right-hand side lets SLT and SLTU use SLTI or SLTIU when it fits 16 signed
        // bits.
        case T_SLT: emit_slt_const(rd, rs, vt); break;
        case T_SLTU: emit_sltu_const(rd, rs, vt); break;
        }
    } else {
        switch (kind) {
        case T_ADDU: emit_addu(rd, rs, rt); break;
        case T_SUBU: emit_subu(rd, rs, rt); break;
        case T_AND: emit_and(rd, rs, rt); break;
        case T_OR: emit_or(rd, rs, rt); break;
        case T_XOR: emit_xor(rd, rs, rt); break;
        case T_NOR: emit_nor(rd, rs, rt); break;
        case T_SLT: emit_slt(rd, rs, rt); break;
        case T_SLTU: emit_sltu(rd, rs, rt); break;
        }
    }
}

void rec_addu(void) { rec_three(T_ADDU); }
void rec_add(void) { rec_three(T_ADDU); }
void rec_subu(void) { rec_three(T_SUBU); }
void rec_sub(void) { rec_three(T_SUBU); }
void rec_and(void) { rec_three(T_AND); }
void rec_or(void) { rec_three(T_OR); }
void rec_xor(void) { rec_three(T_XOR); }
void rec_nor(void) { rec_three(T_NOR); }
void rec_slt(void) { rec_three(T_SLT); }
void rec_sltu(void) { rec_three(T_SLTU); }
