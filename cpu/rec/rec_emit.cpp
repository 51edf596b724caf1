/* The register cache and the emitter primitives every generator shares: host-register allocation, flushes,
 * operands, constant materialisation, stores and copies of words, calls, the event check, the epilogue and
 * the skeleton of conditional branches. */
#include <cassert>
#include <cstring>

#include "cpu/rec/rec.h"

RegCacheEntry reg_cache[32];
RegCacheEntry reg_cache_saved[32];
u8 reg_written[32];
u32 reg_use_count[32];
u32 *emit_ptr;
u32 *emit_limit;
int emit_overflow;

const u32 host_saved_regs[6] = {HR_S4, HR_S5, HR_S6, HR_S7, HR_FP, HR_GP};
const u32 host_temp_regs[10] = {HR_T0, HR_T1, HR_T2, HR_T3, HR_T4, HR_T5, HR_T6, HR_T7, HR_T8, HR_T9};

void emit_reset(u32 *address) { emit_ptr = address; }

/* J and JAL reach only the 256 MB region of their delay slot: routines (gates) and the code buffer share it. */
void emit_jal(u32 target)
{
    assert(((target ^ (rec_addr(emit_ptr) + 4)) & 0xF0000000u) == 0 || target == 0);
    emit_word(r5900_enc_j(R5900_JAL, target));
}
void emit_j(u32 target)
{
    assert(((target ^ (rec_addr(emit_ptr) + 4)) & 0xF0000000u) == 0 || target == 0);
    emit_word(r5900_enc_j(R5900_J, target));
}

/* ---- Register cache ------------------------------------------------------------------------------------- */

/* The cache as it stands after a code-buffer restart: nothing allocated, r0 the known constant 0. */
void rec_cache_clear_const_zero(void)
{
    memset(reg_cache, 0, sizeof reg_cache);
    reg_cache[0].const_state = 1;
    reg_cache[0].const_value = 0;
}

/* Clears the cache and gives the six preserved, then the ten temporary host registers to the most used guest
 * registers of the block (ties to the lower number). Uses up reg_use_count. */
void rec_alloc_host_regs(void)
{
    memset(reg_cache, 0, sizeof reg_cache);
    reg_cache[0].const_in_host = 1;
    reg_cache[0].loaded = 1;
    for (u32 i = 0; i < 16; i++) {
        u32 best = 0, count = 0;
        for (u32 r = 1; r < 32; r++) {
            if (reg_use_count[r] > count) {
                count = reg_use_count[r];
                best = r;
            }
        }
        if (count == 0) return;
        reg_use_count[best] = 0;
        if (i < 6) {
            reg_cache[best].host_reg = static_cast<u8>(host_saved_regs[i]);
        } else {
            reg_cache[best].host_reg = static_cast<u8>(host_temp_regs[i - 6]);
            reg_cache[best].host_is_temp = 1;
        }
    }
}

/* Writes every known constant and every written, loaded host register back to CpuRegs and forgets all host
 * registers for the rest of the block. */
void rec_flush_regs(void)
{
    for (u32 r = 1; r < 32; r++) {
        RegCacheEntry &e = reg_cache[r];
        if (e.const_state == 1 && !e.loaded) emit_store_const_word(r, e.const_value);
        e.const_state = 0;
        if (e.loaded && reg_written[r]) emit_i(R5900_SW, e.host_reg, HR_S0, 4 * r);
        e.const_in_host = 0;
        e.loaded = 0;
        e.host_reg = 0;
        e.host_is_temp = 0;
    }
}

/* Writes back and drops the temporary host registers; known constants and preserved registers stay. */
void rec_release_temps(void)
{
    for (u32 r = 1; r < 32; r++) {
        RegCacheEntry &e = reg_cache[r];
        if (!e.host_is_temp) continue;
        if (e.loaded && reg_written[r]) emit_i(R5900_SW, e.host_reg, HR_S0, 4 * r);
        e.loaded = 0;
        e.host_reg = 0;
        e.host_is_temp = 0;
        e.const_in_host = 0;
    }
}

void emit_load_host_reg(u32 r)
{
    RegCacheEntry &e = reg_cache[r];
    if (e.host_reg && !e.loaded) {
        emit_i(R5900_LW, e.host_reg, HR_S0, 4 * r);
        e.loaded = 1;
    }
}

/* The host register that holds r's value now: its own when loaded, else scratch after a load from its word
 * (or, for a known constant, after materialising it). */
u32 emit_source_reg(u32 r, u32 scratch)
{
    if (reg_cache[r].loaded) return reg_cache[r].host_reg;
    if (reg_is_const(r)) emit_li_reg(scratch, reg_cache[r].const_value);
    else emit_i(R5900_LW, scratch, HR_S0, 4 * r);
    return scratch;
}

/* Where a result for r is written: its host register (now loaded) or scratch. Emits nothing. */
u32 rec_target_reg(u32 r, u32 scratch)
{
    RegCacheEntry &e = reg_cache[r];
    if (e.host_reg) {
        e.loaded = 1;
        e.const_in_host = 0;
        return e.host_reg;
    }
    return scratch;
}

void emit_operand_reg(u32 r)
{
    emit_load_host_reg(r);
    if (!reg_cache[r].loaded) emit_source_reg(r, HR_A0);
}

void emit_operands_reg_reg(u32 ra, u32 rb)
{
    emit_load_host_reg(ra);
    emit_load_host_reg(rb);
    if (!reg_cache[ra].loaded) emit_source_reg(ra, HR_A0);
    if (!reg_cache[rb].loaded) emit_source_reg(rb, HR_A1);
}

void emit_operands_reg_const(u32 r, u32 k)
{
    emit_operand_reg(r);
    emit_li_reg(HR_A1, k);
}

void emit_operands_const_reg(u32 k, u32 r)
{
    emit_load_host_reg(r);
    if (!reg_cache[r].loaded) emit_source_reg(r, HR_A1);
    emit_li_reg(HR_A0, k);
}

void rec_set_const(u32 d, u32 value)
{
    RegCacheEntry &e = reg_cache[d];
    if (e.host_reg) {
        emit_li_reg(e.host_reg, value);
        e.loaded = 1;
        e.const_in_host = 1;
        e.const_value = value;
        e.const_state = 0;
    } else {
        e.const_state = 1;
        e.const_value = value;
    }
}

/* ---- Constants and words -------------------------------------------------------------------------------- */

/* ORI for values up to 0xFFFF, else LUI and ORI (always both). */
void emit_li_reg(u32 h, u32 v)
{
    if (v <= 0xFFFF) {
        emit_i(R5900_ORI, h, HR_ZERO, v);
    } else {
        emit_i(R5900_LUI, h, 0, v >> 16);
        emit_i(R5900_ORI, h, h, v & 0xFFFF);
    }
}

void emit_li_a0(u32 v) { emit_li_reg(HR_A0, v); }
void emit_li_a1(u32 v) { emit_li_reg(HR_A1, v); }

static void emit_move_to(u32 h, u32 r)
{
    emit_load_host_reg(r);
    if (reg_cache[r].loaded) emit_r(R5900_ADDU, h, reg_cache[r].host_reg, HR_ZERO);
    else emit_source_reg(r, h);
}
void emit_move_a0(u32 r) { emit_move_to(HR_A0, r); }
void emit_move_a1(u32 r) { emit_move_to(HR_A1, r); }

void emit_store_const_word(u32 r, u32 v)
{
    emit_li_reg(HR_A2, v);
    emit_i(R5900_SW, HR_A2, HR_S0, 4 * r);
}

/* Word w of CpuRegs becomes v: a guest register with a host register gets it there (loaded and written);
 * anything else is stored, and a known constant the register held is forgotten so that no flush writes the
 * old value over it. */
void emit_set_cpu_word(u32 w, u32 v)
{
    if (w < 32 && reg_cache[w].host_reg) {
        RegCacheEntry &e = reg_cache[w];
        emit_li_reg(e.host_reg, v);
        e.loaded = 1;
        e.const_in_host = 1;
        e.const_value = v;
        e.const_state = 0;
        reg_written[w] = 1;
        return;
    }
    emit_li_reg(HR_A0, v);
    emit_i(R5900_SW, HR_A0, HR_S0, 4 * w);
    if (w < 32 && w != 0) reg_cache[w].const_state = 0;
}

void emit_add_cpu_word(u32 w, u32 v)
{
    emit_i(R5900_LW, HR_A1, HR_S0, 4 * w);
    if (v <= 0x7FFF || v >= 0xFFFF8000u) {
        emit_i(R5900_ADDIU, HR_A1, HR_A1, v);
    } else {
        emit_li_reg(HR_A0, v);
        emit_r(R5900_ADDU, HR_A1, HR_A1, HR_A0);
    }
    emit_i(R5900_SW, HR_A1, HR_S0, 4 * w);
}

void emit_store_abs(u32 x, u32 v)
{
    emit_li_reg(HR_A0, v);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SW, HR_A0, HR_AT, abs_lo(x));
}

void emit_store_abs_a1(u32 x, u32 v)
{
    emit_li_reg(HR_A1, v);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SW, HR_A1, HR_AT, abs_lo(x));
}

void emit_copy_abs(u32 dst, u32 src)
{
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(src));
    emit_i(R5900_LW, HR_A2, HR_AT, abs_lo(src));
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(dst));
    emit_i(R5900_SW, HR_A2, HR_AT, abs_lo(dst));
}

void emit_load_abs_reg(u32 r, u32 x)
{
    u32 d = rec_target_reg(r, HR_A2);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_LW, d, HR_AT, abs_lo(x));
    if (d == HR_A2) emit_i(R5900_SW, HR_A2, HR_S0, 4 * r);
}

void emit_store_reg_abs(u32 x, u32 r)
{
    emit_load_host_reg(r);
    u32 s = emit_source_reg(r, HR_A2);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SW, s, HR_AT, abs_lo(x));
}

void emit_cop0_write(u32 x, u32 rt, u32 rd)
{
    emit_load_host_reg(rt);
    u32 s = emit_source_reg(rt, HR_A0);
    emit_r(R5900_ADDU, HR_A0, s, HR_ZERO);
    if (rd == CP0_CAUSE) {
        emit_i(R5900_LUI, HR_A1, 0, 0xFFFF);
        emit_i(R5900_ORI, HR_A1, HR_A1, 0x3FF);
        emit_r(R5900_AND, HR_A0, s, HR_A1);
    }
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SW, HR_A0, HR_AT, abs_lo(x));
}

void emit_rfe_status(u32 x)
{
    emit_i(R5900_LUI, HR_A0, 0, abs_hi(x));
    emit_i(R5900_LW, HR_A1, HR_A0, abs_lo(x));
    emit_i(R5900_LW, HR_A2, HR_A0, abs_lo(x));
    emit_i(R5900_LUI, HR_A3, 0, 0xFFFF);
    emit_i(R5900_ORI, HR_A3, HR_A3, 0xFFF0);
    emit_r(R5900_AND, HR_A1, HR_A1, HR_A3);
    emit_i(R5900_ANDI, HR_A2, HR_A2, 0x3C);
    emit_sa(R5900_SRL, HR_A2, HR_A2, 2);
    emit_r(R5900_OR, HR_A1, HR_A1, HR_A2);
    emit_i(R5900_SW, HR_A1, HR_A0, abs_lo(x));
}

/* ---- Calls, event check, epilogue ----------------------------------------------------------------------- */

void emit_call(u32 routine)
{
    emit_jal(routine);
    emit_nop();
}

void emit_call_imm(u32 v, u32 routine)
{
    if (v <= 0xFFFF) {
        emit_jal(routine);
        emit_i(R5900_ORI, HR_A0, HR_ZERO, v);
    } else {
        emit_i(R5900_LUI, HR_A0, 0, v >> 16);
        emit_jal(routine);
        emit_i(R5900_ORI, HR_A0, HR_A0, v & 0xFFFF);
    }
}

void emit_call_imm2(u32 a, u32 b, u32 routine)
{
    emit_i(R5900_ORI, HR_A0, HR_ZERO, a & 0xFF);
    emit_jal(routine);
    emit_i(R5900_ORI, HR_A1, HR_ZERO, b & 0xFF);
}

/* Calls routine when the new cycle count in a1 is at least EVENT_CHECK_INTERVAL past the last test, after
 * recording the count. Nine words; six run when the test is not due. */
void emit_event_check(u32 routine)
{
    const u32 x = rec_addr(last_event_check_cycle);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_LW, HR_A0, HR_AT, abs_lo(x));
    emit_r(R5900_SUBU, HR_A0, HR_A1, HR_A0);
    emit_i(R5900_ADDIU, HR_A0, HR_A0, static_cast<u32>(-static_cast<s32>(EVENT_CHECK_INTERVAL)));
    emit_word(r5900_enc_b(R5900_BLTZ, HR_A0, 4));
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_SW, HR_A1, HR_AT, abs_lo(x));
    emit_jal(routine);
    emit_nop();
}

void emit_block_epilogue(void)
{
    const u32 x = rec_addr(rec_exit_address);
    emit_i(R5900_LUI, HR_AT, 0, abs_hi(x));
    emit_i(R5900_LD, HR_RA, HR_AT, abs_lo(x));
    emit_r(R5900_JR, 0, HR_RA, 0);
    emit_nop();
}

/* ---- Branch skeleton ------------------------------------------------------------------------------------ */

u32 *emit_jump_fixup(void)
{
    u32 *p = emit_ptr;
    emit_j(0);
    emit_nop();
    return p;
}

void emit_patch_jump(u32 *p)
{
    if (p + 1 > emit_limit) return; /* nothing was written there: the block is compiled again anyway */
    *p = r5900_enc_j(R5900_J, rec_addr(emit_ptr));
}

void emit_skip_branch(u32 op, u32 x, u32 y)
{
    emit_word(op | r5900_put_rs(x) | r5900_put_rt(y) | 3);
    emit_nop();
}

/* Operands of the skip primitives: rs's (rt's) host register when loaded, else a0 (a1). */
static u32 skip_x(int use)
{
    return use && reg_cache[insn_rs()].loaded ? static_cast<u32>(reg_cache[insn_rs()].host_reg) : u32{HR_A0};
}
static u32 skip_y(int use)
{
    return use && reg_cache[insn_rt()].loaded ? static_cast<u32>(reg_cache[insn_rt()].host_reg) : u32{HR_A1};
}

void emit_skip_eq(int use) { emit_skip_branch(R5900_BEQ, skip_x(use), skip_y(use)); }
void emit_skip_ne(int use) { emit_skip_branch(R5900_BNE, skip_x(use), skip_y(use)); }
void emit_skip_lez(int use) { emit_skip_branch(R5900_BLEZ, skip_x(use), 0); }
void emit_skip_gtz(int use) { emit_skip_branch(R5900_BGTZ, skip_x(use), 0); }
void emit_skip_ltz(int use) { emit_skip_branch(R5900_BLTZ, skip_x(use), 0); }
void emit_skip_gez(int use) { emit_skip_branch(R5900_BGEZ, skip_x(use), 0); }
