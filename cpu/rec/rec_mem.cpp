/* Generators of the aligned loads and stores. With a base known at compile time the access is folded (BIOS
 * words read now, RAM and scratchpad at absolute host addresses, listed hardware words in the I/O image, GPU,
 * SPU, counter and DMA priority-control registers as direct calls); otherwise the emitted code reaches guest memory through the EE
 * windows, where accesses to the hardware-register page fault into the program's vectors. */
#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "cpu/rec/rec.h"
#include "platform/ee/ee.h"

enum MemKind { M_LB, M_LBU, M_LH, M_LHU, M_LW, M_SB, M_SH, M_SW };

static const u32 load_ops[] = {R5900_LB, R5900_LBU, R5900_LH, R5900_LHU, R5900_LW};

/* ---- Address ranges of folded accesses ------------------------------------------------------------------ */

static bool ea_is_ram(u32 ea) { return ((ea >> 16) & 0x1FE0) == 0; }
static bool ea_is_bios(u32 ea) { return ((ea >> 16) & 0xFFF0) == 0xBFC0; }
static bool ea_is_scratchpad(u32 ea) { return (ea >> 16) == 0x1F80 && (ea & 0xFFFF) < MEM_SCRATCHPAD_END; }
static bool ea_is_spu(u32 ea) { return ea >= 0x1F801C00u && ea <= 0x1F801DFFu; }

/* The root-counter register (0 count, 4 mode, 8 target) of counter 0-2 at ea, or -1. */
static int ea_counter_register(u32 ea)
{
    if (ea < 0x1F801100u || ea > 0x1F801128u) return -1;
    const u32 reg = ea & 0xF;
    return reg == 0 || reg == 4 || reg == 8 ? static_cast<int>(reg) : -1;
}

/* Whether an unsigned halfword load of ea folds into a call of the counter model: the count registers
 * always, the mode and target registers where the program's model allows it. */
static bool ea_folds_counter(u32 ea)
{
    const int reg = ea_counter_register(ea);
    return reg == 0 || (reg > 0 && rcnt_model()->fold_mode_target);
}

/* Interrupt status and mask, each DMA channel's address, block count and control, DMA priority control and
 * interrupt register: read straight from the I/O image. */
static bool ea_is_listed_load(u32 ea)
{
    if (ea == 0x1F801070u || ea == 0x1F801074u || ea == 0x1F8010F0u || ea == 0x1F8010F4u) return true;
    if (ea < 0x1F801080u || ea > 0x1F8010E8u) return false;
    const u32 reg = (ea - 0x1F801080u) & 15;
    return reg == 0 || reg == 4 || reg == 8;
}

/* Interrupt mask, each DMA channel's address and block count: written straight into the I/O image (the
 * channel control and status words go through the bus, which acts on them; the priority control word is
 * stored by a routine that also starts the channels it enables). */
static bool ea_is_listed_store(u32 ea)
{
    if (ea == 0x1F801074u) return true;
    if (ea < 0x1F801080u || ea > 0x1F8010E4u) return false;
    const u32 reg = (ea - 0x1F801080u) & 15;
    return reg == 0 || reg == 4;
}

/* ---- Emitters ------------------------------------------------------------------------------------------- */

void emit_load_result(u32 rt)
{
    if (rt == 0) return;
    RegCacheEntry &e = reg_cache[rt];
    if (e.host_reg) {
        e.loaded = 1;
        e.const_in_host = 0;
        emit_r(R5900_ADDU, e.host_reg, HR_V0, HR_ZERO);
    } else if (!e.loaded) {
        emit_i(R5900_SW, HR_V0, HR_S0, 4 * rt);
    }
}

/* Load of width `op` from absolute host address x into guest register rt. */
static void emit_abs_load(u32 op, u32 rt, u32 x)
{
    const u32 d = rec_target_reg(rt, HR_A2);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(op, d, HR_AT, abs_lo(x));
    if (d == HR_A2) emit_i(R5900_SW, HR_A2, HR_S0, 4 * rt);
}
void emit_abs_lb(u32 rt, u32 x) { emit_abs_load(R5900_LB, rt, x); }
void emit_abs_lbu(u32 rt, u32 x) { emit_abs_load(R5900_LBU, rt, x); }
void emit_abs_lh(u32 rt, u32 x) { emit_abs_load(R5900_LH, rt, x); }
void emit_abs_lhu(u32 rt, u32 x) { emit_abs_load(R5900_LHU, rt, x); }
void emit_abs_lw(u32 rt, u32 x) { emit_abs_load(R5900_LW, rt, x); }

void emit_abs_sb_const(u32 x, u32 v)
{
    emit_i(R5900_ORI, HR_A1, HR_ZERO, v & 0xFF);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SB, HR_A1, HR_AT, abs_lo(x));
}
void emit_abs_sh_const(u32 x, u32 v)
{
    emit_i(R5900_ORI, HR_A1, HR_ZERO, v & 0xFFFF);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SH, HR_A1, HR_AT, abs_lo(x));
}
static void emit_abs_store_reg(u32 op, u32 x, u32 rt)
{
    emit_load_host_reg(rt);
    const u32 s = emit_source_reg(rt, HR_A2);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(op, s, HR_AT, abs_lo(x));
}
void emit_abs_sb(u32 x, u32 rt) { emit_abs_store_reg(R5900_SB, x, rt); }
void emit_abs_sh(u32 x, u32 rt) { emit_abs_store_reg(R5900_SH, x, rt); }

/* The generic load: base into a register, (base AND s1) OR s2 into t9, the load into v0. */
static void emit_window_load(u32 op, u32 rs, u32 offset)
{
    u32 b;
    if (reg_is_const(rs)) {
        emit_li_reg(HR_A0, reg_cache[rs].const_value);
        b = HR_A0;
    } else {
        emit_load_host_reg(rs);
        b = emit_source_reg(rs, HR_A0);
    }
    emit_r(R5900_AND, HR_T9, b, HR_S1);
    emit_r(R5900_OR, HR_T9, HR_T9, HR_S2);
    emit_i(op, HR_V0, HR_T9, offset);
}
void emit_window_lb(u32 rs, u32 offset) { emit_window_load(R5900_LB, rs, offset); }
void emit_window_lbu(u32 rs, u32 offset) { emit_window_load(R5900_LBU, rs, offset); }
void emit_window_lh(u32 rs, u32 offset) { emit_window_load(R5900_LH, rs, offset); }
void emit_window_lhu(u32 rs, u32 offset) { emit_window_load(R5900_LHU, rs, offset); }
void emit_window_lw(u32 rs, u32 offset) { emit_window_load(R5900_LW, rs, offset); }

/* Address of a generic store into a0 (offset added before masking), its value into a1. */
static void emit_store_setup(u32 rs, u32 rt, u32 offset)
{
    if (reg_is_const(rs)) {
        emit_li_reg(HR_A0, reg_cache[rs].const_value + offset);
    } else {
        emit_load_host_reg(rs);
        const u32 b = emit_source_reg(rs, HR_A0);
        emit_i(R5900_ADDIU, HR_A0, b, offset);
    }
    if (reg_is_const(rt)) {
        emit_li_reg(HR_A1, reg_cache[rt].const_value);
    } else {
        emit_load_host_reg(rt);
        if (reg_cache[rt].loaded) emit_r(R5900_ADDU, HR_A1, reg_cache[rt].host_reg, HR_ZERO);
        else emit_i(R5900_LW, HR_A1, HR_S0, 4 * rt);
    }
}

/* Byte or halfword store at the window address of a0, then the eight words that clear the block slot of the
 * stored word (the store fault vector skips them). */
static void emit_window_narrow_store(u32 op)
{
    emit_r(R5900_AND, HR_T5, HR_A0, HR_S1);
    emit_r(R5900_OR, HR_T5, HR_T5, HR_S2);
    emit_i(op, HR_A1, HR_T5, 0);
    emit_sa(R5900_SRL, HR_T0, HR_A0, 16);
    emit_sa(R5900_SLL, HR_T0, HR_T0, 2);
    emit_r(R5900_ADDU, HR_T2, HR_S3, HR_T0);
    emit_i(R5900_LW, HR_T3, HR_T2, 0);
    emit_word(r5900_enc_i(R5900_BEQ, HR_T3, HR_ZERO, 3));
    emit_i(R5900_ANDI, HR_T1, HR_A0, 0xFFFC);
    emit_r(R5900_ADDU, HR_V0, HR_T3, HR_T1);
    emit_i(R5900_SW, HR_ZERO, HR_V0, 0);
}
void emit_window_sb(void) { emit_window_narrow_store(R5900_SB); }
void emit_window_sh(void) { emit_window_narrow_store(R5900_SH); }

/* Word store at the window address of a0. In blocks of BIOS code it first tests whether the guest has
 * isolated its cache; then the store only clears the block slot of the word. */
void emit_window_sw(void)
{
    emit_r(R5900_AND, HR_T5, HR_A0, HR_S1);
    emit_r(R5900_OR, HR_T5, HR_T5, HR_S2);
    if ((block_start_pc & 0x0F000000u) == 0x0F000000u) {
        emit_i(R5900_LUI, HR_V1, 0, 0x4FFE);                          /*  0 */
        emit_r(R5900_SUBU, HR_T6, HR_V1, HR_T5);                      /*  1 */
        emit_word(r5900_enc_b(R5900_BLEZ, HR_T6, 15 - 3));            /*  2 cache-control page: store */
        emit_i(R5900_LB, HR_V0, HR_V1, 0x131);                        /*  3 */
        emit_i(R5900_ADDIU, HR_V0, HR_V0, static_cast<u32>(-8));      /*  4 */
        emit_word(r5900_enc_i(R5900_BNE, HR_V0, HR_ZERO, 15 - 6));    /*  5 not isolated: store */
        emit_sa(R5900_SRL, HR_T0, HR_A0, 16);                         /*  6 */
        emit_i(R5900_ANDI, HR_T1, HR_A0, 0xFFFF);                     /*  7 */
        emit_sa(R5900_SLL, HR_T4, HR_T0, 2);                          /*  8 */
        emit_r(R5900_ADDU, HR_T2, HR_S3, HR_T4);                      /*  9 */
        emit_i(R5900_LW, HR_T3, HR_T2, 0);                            /* 10 */
        emit_word(r5900_enc_i(R5900_BEQ, HR_T3, HR_ZERO, 16 - 12));   /* 11 no slot page: skip the store */
        emit_r(R5900_ADDU, HR_V0, HR_T3, HR_T1);                      /* 12 */
        emit_word(r5900_enc_i(R5900_BEQ, HR_ZERO, HR_ZERO, 16 - 14)); /* 13 */
        emit_i(R5900_SW, HR_ZERO, HR_V0, 0);                          /* 14 clear the slot, skip the store */
    }
    emit_i(R5900_SW, HR_A1, HR_T5, 0);                                /* 15 */
}

/* SW through the stack pointer: the offset is added after masking, and no cache-isolation test. */
static void emit_sp_store(u32 rt, u32 offset)
{
    const RegCacheEntry &sp = reg_cache[29];
    auto value_to_a1 = [rt] {
        if (reg_cache[rt].host_reg) {
            emit_load_host_reg(rt);
            emit_r(R5900_ADDU, HR_A1, HR_ZERO, reg_cache[rt].host_reg);
        } else if (reg_is_const(rt)) {
            emit_li_a1(reg_cache[rt].const_value);
        } else {
            emit_move_a1(rt);
        }
    };
    if (sp.host_reg) {
        emit_load_host_reg(29);
        emit_r(R5900_AND, HR_T0, sp.host_reg, HR_S1);
        emit_r(R5900_OR, HR_T0, HR_T0, HR_S2);
        value_to_a1();
    } else {
        if (reg_is_const(29)) emit_li_a0(sp.const_value);
        else emit_i(R5900_LW, HR_A0, HR_S0, 4 * 29);
        value_to_a1();
        emit_r(R5900_AND, HR_T0, HR_A0, HR_S1);
        emit_r(R5900_OR, HR_T0, HR_T0, HR_S2);
    }
    emit_i(R5900_SW, HR_A1, HR_T0, offset);
}

/* ---- Loads ---------------------------------------------------------------------------------------------- */

/* A BIOS value read at compile time, with the width and sign of the access (at the access's alignment). */
static u32 bios_read(MemKind kind, u32 ea)
{
    const u8 *p = guest_bios + (ea & 0x7FFFF);
    switch (kind) {
    case M_LB: return static_cast<u32>(static_cast<s32>(static_cast<s8>(p[0])));
    case M_LBU: return p[0];
    case M_LH: case M_LHU: {
        u16 h;
        memcpy(&h, guest_bios + (ea & 0x7FFFE), 2);
        return kind == M_LH ? static_cast<u32>(static_cast<s32>(static_cast<s16>(h))) : h;
    }
    default: {
        u32 w;
        memcpy(&w, guest_bios + (ea & 0x7FFFC), 4);
        return w;
    }
    }
}

/* Calls routine (argument a0 = arg) and takes its result into rt. */
static void emit_call_result(u32 routine, u32 arg, bool with_arg, u32 rt)
{
    if (with_arg) emit_call_imm(arg, routine);
    else emit_call(routine);
    emit_load_result(rt);
}

/* The folded load of ea into rt (not r0); false when ea lies in none of the folded ranges. */
static bool rec_load_folded(MemKind kind, u32 rt, u32 ea)
{
    if (ea_is_bios(ea)) {
        rec_set_const(rt, bios_read(kind, ea));
        cycle_bias += REC_LOAD_STORE_BIAS;
        return true;
    }
    if (ea_is_ram(ea)) {
        reg_cache[rt].const_state = 0;
        emit_abs_load(load_ops[kind], rt, rec_addr(guest_ram) + (ea & 0x1FFFFF));
        cycle_bias += REC_LOAD_STORE_BIAS;
        return true;
    }
    if (ea_is_scratchpad(ea)) {
        reg_cache[rt].const_state = 0;
        emit_abs_load(load_ops[kind], rt, rec_addr(guest_io) + (ea & 0xFFF));
        return true;
    }
    if (kind == M_LHU && ea_is_spu(ea) && spu_ops.read_register) {
        reg_cache[rt].const_state = 0;
        emit_call_result(ee_gate(spu_ops.read_register, "spu.read_register"), ea, true, rt);
        return true;
    }
    if (kind == M_LHU && ea_folds_counter(ea)) {
        reg_cache[rt].const_state = 0;
        const RcntModelOps *m = rcnt_model();
        const int reg = ea_counter_register(ea);
        if (reg == 0) {
            emit_call_result(ee_gate(m->read_count, "rcnt.read_count"), (ea >> 4) & 3, true, rt);
            return true;
        }
        /* The mode may hold more than 16 bits (a word write stores it whole): the load keeps the low half. */
        emit_call_imm((ea >> 4) & 3, reg == 4 ? ee_gate(m->read_mode, "rcnt.read_mode")
                                              : ee_gate(m->read_target, "rcnt.read_target"));
        emit_i(R5900_ANDI, HR_V0, HR_V0, 0xFFFF);
        emit_load_result(rt);
        return true;
    }
    if (kind == M_LW && ea_is_listed_load(ea)) {
        reg_cache[rt].const_state = 0;
        emit_abs_load(R5900_LW, rt, rec_addr(guest_io) + (ea & 0xFFFF));
        return true;
    }
    if (kind == M_LW && ea == 0x1F801810u && gpu_ops.read_data) {
        reg_cache[rt].const_state = 0;
        emit_call_result(ee_gate(gpu_ops.read_data, "gpu.read_data"), 0, false, rt);
        return true;
    }
    if (kind == M_LW && ea == 0x1F801814u && gpu_ops.read_status) {
        reg_cache[rt].const_state = 0;
        emit_call_result(ee_gate(gpu_ops.read_status, "gpu.read_status"), 0, false, rt);
        return true;
    }
    return false;
}

static void rec_load(MemKind kind)
{
    const u32 rs = insn_rs(), rt = insn_rt(), offset = insn_imm();
    rec_release_temps();
    reg_written[rt] = 1;
    if (reg_is_const(rs)) {
        const u32 ea = reg_cache[rs].const_value + insn_simm();
        const bool folds = ea_is_bios(ea) || ea_is_ram(ea) || ea_is_scratchpad(ea) ||
                           (kind == M_LHU && (ea_is_spu(ea) || ea_folds_counter(ea))) ||
                           (kind == M_LW && (ea_is_listed_load(ea) || ea == 0x1F801810u || ea == 0x1F801814u));
        if (kind == M_LW && rt == 0) return;
        if (folds && rt == 0) return;
        if (rt != 0 && rec_load_folded(kind, rt, ea)) return;
    }
    emit_window_load(load_ops[kind], rs, offset);
    if (rt != 0) {
        reg_cache[rt].const_state = 0;
        emit_load_result(rt);
    }
    cycle_bias += REC_LOAD_STORE_BIAS;
}

void rec_lb(void) { rec_load(M_LB); }
void rec_lbu(void) { rec_load(M_LBU); }
void rec_lh(void) { rec_load(M_LH); }
void rec_lhu(void) { rec_load(M_LHU); }
void rec_lw(void) { rec_load(M_LW); }

/* ---- Stores --------------------------------------------------------------------------------------------- */

/* Store of rt at absolute host address x with the width of kind. */
static void emit_abs_store(MemKind kind, u32 x, u32 rt)
{
    const bool known = reg_is_const(rt);
    const u32 v = reg_cache[rt].const_value;
    if (kind == M_SB) known ? emit_abs_sb_const(x, v) : emit_abs_sb(x, rt);
    else if (kind == M_SH) known ? emit_abs_sh_const(x, v) : emit_abs_sh(x, rt);
    else if (known) emit_store_abs_a1(x, v);
    else emit_store_reg_abs(x, rt);
}

static bool rec_store_folded(MemKind kind, u32 rt, u32 ea)
{
    if (ea_is_ram(ea)) {
        emit_abs_store(kind, rec_addr(guest_ram) + (ea & 0x1FFFFF), rt);
        cycle_bias += REC_LOAD_STORE_BIAS;
        return true;
    }
    if (ea_is_scratchpad(ea)) {
        emit_abs_store(kind, rec_addr(guest_io) + (ea & 0xFFF), rt);
        return true;
    }
    if (kind == M_SH && ea_is_spu(ea) && spu_ops.write_register) {
        if (reg_is_const(rt)) emit_li_a1(reg_cache[rt].const_value);
        else emit_move_a1(rt);
        emit_call_imm(ea, ee_gate(spu_ops.write_register, "spu.write_register"));
        return true;
    }
    if (kind == M_SW && ea_is_listed_store(ea)) {
        emit_abs_store(kind, rec_addr(guest_io) + (ea & 0xFFFF), rt);
        return true;
    }
    if (kind == M_SW && ea == 0x1F8010F0u) {
        if (reg_is_const(rt)) emit_li_a0(reg_cache[rt].const_value);
        else emit_move_a0(rt);
        emit_call(ee_gate(hw_dma_write_control, "hw_dma_write_control"));
        return true;
    }
    if (kind == M_SW && (ea == 0x1F801810u || ea == 0x1F801814u)) {
        void (*const op)(u32) = ea == 0x1F801810u ? gpu_ops.write_data : gpu_ops.write_control;
        if (!op) return false;
        if (reg_is_const(rt)) emit_li_a0(reg_cache[rt].const_value);
        else emit_move_a0(rt);
        emit_call(ee_gate(op, ea == 0x1F801810u ? "gpu.write_data" : "gpu.write_control"));
        return true;
    }
    return false;
}

static void rec_store(MemKind kind)
{
    const u32 rs = insn_rs(), rt = insn_rt(), offset = insn_imm();
    rec_release_temps();
    if (reg_is_const(rs) && rec_store_folded(kind, rt, reg_cache[rs].const_value + insn_simm())) return;
    if (kind == M_SW && rs == 29 && !spfix_flag) {
        emit_sp_store(rt, offset);
    } else {
        emit_store_setup(rs, rt, offset);
        if (kind == M_SB) emit_window_sb();
        else if (kind == M_SH) emit_window_sh();
        else emit_window_sw();
    }
    cycle_bias += REC_LOAD_STORE_BIAS;
}

void rec_sb(void) { rec_store(M_SB); }
void rec_sh(void) { rec_store(M_SH); }
void rec_sw(void) { rec_store(M_SW); }
