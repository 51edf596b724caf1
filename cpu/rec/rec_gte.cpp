/* The GTE's generators. MFC2, CFC2, MTC2 and CTC2 move their value inline and keep the register cache; MTC2
 * emits the data register's write rule (sign or zero extension, the screen-XY push, the colour expansion,
 * the leading-bit count). LWC2, SWC2 and the 22 operations flush the cache and call the GTE's routines,
 * after leaving the instruction word in CpuRegs.insn where the routine decodes it. */
#include "cpu/gte/gte.h"
#include "cpu/rec/rec.h"
#include "cpu/rec/rec_gte.h"
#include "platform/ee/ee.h"

/* Byte offset from s0 of a GTE data register; absolute addresses of the data and control registers. */
static u32 data_off(u32 n) { return 4 * (CPU_REGS_WORD_CP2_DATA + n); }
static u32 data_addr(u32 n) { return cpu_word_addr(CPU_REGS_WORD_CP2_DATA + n); }
static u32 ctrl_addr(u32 n) { return cpu_word_addr(CPU_REGS_WORD_CP2_CTRL + n); }

/* ---- Calls ---------------------------------------------------------------------------------------------- */

/* Gate of a GTE routine, registered once per routine. */
u32 rec_gte_gate(void (*routine)(void), const char *name)
{
    static void (*known[32])(void);
    static u32 gates[32];
    static u32 count;
    for (u32 i = 0; i < count; i++)
        if (known[i] == routine) return gates[i];
    const u32 g = ee_gate(routine, name);
    if (count < 32) {
        known[count] = routine;
        gates[count++] = g;
    }
    return g;
}

/* LWC2 and SWC2: flush, the instruction word into CpuRegs.insn, the call. */
static void rec_gte_transfer(void (*routine)(void), const char *name)
{
    const u32 insn = insn_word();
    rec_flush_regs();
    emit_set_cpu_word(CPU_REGS_WORD_INSN, insn);
    emit_call(rec_gte_gate(routine, name));
}

void rec_lwc2(void) { rec_gte_transfer(gte_load_word, "gte_load_word"); }
void rec_swc2(void) { rec_gte_transfer(gte_store_word, "gte_store_word"); }

/* An operation: flush, the command word into CpuRegs.insn for the five routines that read its fields, the
 * call. A COP2 branch word, whose offset may read as a function code, compiles to nothing. */
static void rec_gte_command(void)
{
    const u32 insn = insn_word();
    const GteOpEntry *e = gte_command_entry(insn);
    if (!e) return;
    rec_flush_regs();
    if (e->reads_command) emit_set_cpu_word(CPU_REGS_WORD_INSN, insn);
    emit_call(rec_gte_gate(e->run, e->name));
}

void rec_rtps(void) { rec_gte_command(); }
void rec_nclip(void) { rec_gte_command(); }
void rec_op(void) { rec_gte_command(); }
void rec_dpcs(void) { rec_gte_command(); }
void rec_intpl(void) { rec_gte_command(); }
void rec_mvmva(void) { rec_gte_command(); }
void rec_ncds(void) { rec_gte_command(); }
void rec_cdp(void) { rec_gte_command(); }
void rec_ncdt(void) { rec_gte_command(); }
void rec_nccs(void) { rec_gte_command(); }
void rec_cc(void) { rec_gte_command(); }
void rec_ncs(void) { rec_gte_command(); }
void rec_nct(void) { rec_gte_command(); }
void rec_sqr(void) { rec_gte_command(); }
void rec_dcpl(void) { rec_gte_command(); }
void rec_dpct(void) { rec_gte_command(); }
void rec_avsz3(void) { rec_gte_command(); }
void rec_avsz4(void) { rec_gte_command(); }
void rec_rtpt(void) { rec_gte_command(); }
void rec_gpf(void) { rec_gte_command(); }
void rec_gpl(void) { rec_gte_command(); }
void rec_ncct(void) { rec_gte_command(); }

/* ---- Moves from the GTE --------------------------------------------------------------------------------- */

/* rt is about to receive a run-time value: written, and no longer a known constant. */
static void rec_gte_dest(u32 rt)
{
    reg_written[rt] = 1;
    reg_cache[rt].const_state = 0;
}

/* MFC2: data register rd into guest register rt; ORGB (29) is packed from IR1-IR3 and not written. */
void rec_mfc2(void)
{
    const u32 rt = insn_rt(), rd = insn_rd();
    if (rt == 0) return;
    rec_gte_dest(rt);
    if (rd != GTE_ORGB) {
        emit_load_abs_reg(rt, data_addr(rd));
        return;
    }
    const u32 d = rec_target_reg(rt, HR_A2);
    emit_i(R5900_LW, HR_A0, HR_S0, data_off(GTE_IR1));
    emit_sa(R5900_SRL, HR_A0, HR_A0, 7);
    emit_i(R5900_ANDI, HR_A0, HR_A0, 0x1F);
    emit_i(R5900_LW, HR_A1, HR_S0, data_off(GTE_IR2));
    emit_sa(R5900_SRL, HR_A1, HR_A1, 7);
    emit_i(R5900_ANDI, HR_A1, HR_A1, 0x1F);
    emit_sa(R5900_SLL, HR_A1, HR_A1, 5);
    emit_r(R5900_OR, HR_A0, HR_A0, HR_A1);
    emit_i(R5900_LW, HR_A1, HR_S0, data_off(GTE_IR3));
    emit_sa(R5900_SRL, HR_A1, HR_A1, 7);
    emit_i(R5900_ANDI, HR_A1, HR_A1, 0x1F);
    emit_sa(R5900_SLL, HR_A1, HR_A1, 10);
    emit_r(R5900_OR, d, HR_A0, HR_A1);
    if (d == HR_A2) emit_i(R5900_SW, HR_A2, HR_S0, 4 * rt);
}

/* CFC2: control register rd into guest register rt, all 32 bits. */
void rec_cfc2(void)
{
    const u32 rt = insn_rt(), rd = insn_rd();
    if (rt == 0) return;
    rec_gte_dest(rt);
    emit_load_abs_reg(rt, ctrl_addr(rd));
}

/* ---- Moves to the GTE ----------------------------------------------------------------------------------- */

/* Stores guest register rt whole at absolute address x (a known constant without a host register folds). */
static void emit_gte_store_plain(u32 x, u32 rt)
{
    if (reg_is_const(rt)) emit_store_abs_a1(x, reg_cache[rt].const_value);
    else emit_store_reg_abs(x, rt);
}

/* The register holding rt's value, a known constant being built in a1. */
static u32 emit_gte_value(u32 rt)
{
    if (reg_is_const(rt)) {
        emit_li_reg(HR_A1, reg_cache[rt].const_value);
        return HR_A1;
    }
    emit_load_host_reg(rt);
    return emit_source_reg(rt, HR_A1);
}

/* IR0-IR3 (sign-extended low half) and SZ0-SZ3 (zero-extended low half). */
static void emit_gte_half(u32 rt, u32 rd, bool sign)
{
    if (reg_is_const(rt)) {
        const u32 k = reg_cache[rt].const_value;
        emit_store_abs_a1(data_addr(rd), sign ? static_cast<u32>(static_cast<s32>(static_cast<s16>(k))) : k & 0xFFFF);
        return;
    }
    emit_load_host_reg(rt);
    if (reg_cache[rt].loaded) {
        const u32 h = reg_cache[rt].host_reg;
        if (sign) {
            emit_sa(R5900_SLL, HR_A1, h, 16);
            emit_sa(R5900_SRA, HR_A1, HR_A1, 16);
        } else {
            emit_i(R5900_ANDI, HR_A1, h, 0xFFFF);
        }
    } else {
        emit_i(sign ? R5900_LH : R5900_LHU, HR_A1, HR_S0, 4 * rt);
    }
    emit_i(R5900_SW, HR_A1, HR_S0, data_off(rd));
}

/* SXYP: the screen-XY FIFO moves up, then SXY2 and SXYP receive the value. */
static void emit_gte_sxyp(u32 rt)
{
    emit_i(R5900_LW, HR_A2, HR_S0, data_off(GTE_SXY1));
    emit_i(R5900_SW, HR_A2, HR_S0, data_off(GTE_SXY0));
    emit_i(R5900_LW, HR_A2, HR_S0, data_off(GTE_SXY2));
    emit_i(R5900_SW, HR_A2, HR_S0, data_off(GTE_SXY1));
    if (reg_is_const(rt)) {
        emit_store_abs_a1(data_addr(GTE_SXY2), reg_cache[rt].const_value);
        emit_store_abs_a1(data_addr(GTE_SXYP), reg_cache[rt].const_value);
        return;
    }
    const u32 s = emit_gte_value(rt);
    emit_i(R5900_SW, s, HR_S0, data_off(GTE_SXY2));
    emit_i(R5900_SW, s, HR_S0, data_off(GTE_SXYP));
}

/* IRGB: stored whole, then its three 5-bit fields, shifted left 7, into IR1, IR2, IR3. */
static void emit_gte_irgb(u32 rt)
{
    const u32 s = emit_gte_value(rt);
    emit_i(R5900_SW, s, HR_S0, data_off(GTE_IRGB));
    for (u32 k = 0; k < 3; k++) {
        if (k == 0) {
            emit_i(R5900_ANDI, HR_A2, s, 0x1F);
        } else {
            emit_sa(R5900_SRL, HR_A2, s, 5 * k);
            emit_i(R5900_ANDI, HR_A2, HR_A2, 0x1F);
        }
        emit_sa(R5900_SLL, HR_A2, HR_A2, 7);
        emit_i(R5900_SW, HR_A2, HR_S0, data_off(GTE_IR1 + k));
    }
}

/* LZCS: stored whole; LZCR = the count of leading sign-bit copies (PLZCW) plus one, for bit 31 itself. */
static void emit_gte_lzcs(u32 rt)
{
    const u32 s = emit_gte_value(rt);
    emit_i(R5900_SW, s, HR_S0, data_off(GTE_LZCS));
    emit_r(R5900_PLZCW, HR_A2, s, 0);
    emit_i(R5900_ADDIU, HR_A2, HR_A2, 1);
    emit_i(R5900_SW, HR_A2, HR_S0, data_off(GTE_LZCR));
}

/* MTC2: guest register rt into data register rd with that register's write rule. */
void rec_mtc2(void)
{
    const u32 rt = insn_rt(), rd = insn_rd();
    switch (gte_data_write_rule[rd]) {
    case GTE_WRITE_SIGN16: emit_gte_half(rt, rd, true); break;
    case GTE_WRITE_ZERO16: emit_gte_half(rt, rd, false); break;
    case GTE_WRITE_SXYP: emit_gte_sxyp(rt); break;
    case GTE_WRITE_IRGB: emit_gte_irgb(rt); break;
    case GTE_WRITE_LZCS: emit_gte_lzcs(rt); break;
    default: emit_gte_store_plain(data_addr(rd), rt); break;
    }
}

/* CTC2: guest register rt into control register rd, all 32 bits, no side effect. */
void rec_ctc2(void) { emit_gte_store_plain(ctrl_addr(insn_rd()), insn_rt()); }
