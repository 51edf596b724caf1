/* R5900 instruction encodings and field helpers.
 *
 * Every instruction the emitters produce and the executor runs is named here once, as its instruction word with
 * all operand fields zero. The helpers below place a field into a word (r5900_put_*) or take it out (r5900_rs,
 * r5900_imm, ...); encoders build a whole word from an opcode constant and its operands by operand shape.
 * Nobody writes an opcode number or a field shift anywhere else: the emitters and the executor's decoder both
 * use these, so they cannot disagree.
 *
 *   31    26 25  21 20  16 15  11 10   6 5     0
 *   |  op   |  rs  |  rt  |  rd  |  sa  | funct |   register form
 *   |  op   |  rs  |  rt  |       imm16          |   immediate form
 *   |  op   |           target26                 |   jump form
 */
#pragma once

#include <cassert>

#include "platform/types.h"

/* ---- Fields ----------------------------------------------------------------------------------------------- */

enum : u32 {
    R5900_OP_SHIFT = 26, R5900_RS_SHIFT = 21, R5900_RT_SHIFT = 16, R5900_RD_SHIFT = 11, R5900_SA_SHIFT = 6,
    R5900_OP_MASK = 0xFC000000u,
    R5900_FUNCT_MASK = 0x0000003Fu,
    R5900_TARGET_MASK = 0x03FFFFFFu,
};

static inline u32 r5900_op(u32 w) { return w >> 26; }
static inline u32 r5900_rs(u32 w) { return (w >> 21) & 31; }
static inline u32 r5900_rt(u32 w) { return (w >> 16) & 31; }
static inline u32 r5900_rd(u32 w) { return (w >> 11) & 31; }
static inline u32 r5900_sa(u32 w) { return (w >> 6) & 31; }
static inline u32 r5900_funct(u32 w) { return w & 63; }
static inline u32 r5900_imm(u32 w) { return w & 0xFFFF; }
static inline s32 r5900_simm(u32 w) { return static_cast<s16>(w & 0xFFFF); }
static inline u32 r5900_target(u32 w) { return w & R5900_TARGET_MASK; }

static inline u32 r5900_put_op(u32 op) { return op << 26; }
static inline u32 r5900_put_rs(u32 r) { assert(r < 32); return r << 21; }
static inline u32 r5900_put_rt(u32 r) { assert(r < 32); return r << 16; }
static inline u32 r5900_put_rd(u32 r) { assert(r < 32); return r << 11; }
static inline u32 r5900_put_sa(u32 sa) { assert(sa < 32); return sa << 6; }
static inline u32 r5900_put_imm(u32 imm) { return imm & 0xFFFF; }
static inline u32 r5900_put_target(u32 addr) { return (addr >> 2) & R5900_TARGET_MASK; }

/* Where a branch at pc goes when taken: the delay slot's address plus the offset in words. */
static inline u32 r5900_branch_dest(u32 pc, u32 w) { return pc + 4 + (static_cast<u32>(r5900_simm(w)) << 2); }
/* Where J/JAL at pc goes: the top four bits come from the delay slot's address. */
static inline u32 r5900_jump_dest(u32 pc, u32 w) { return ((pc + 4) & 0xF0000000u) | (r5900_target(w) << 2); }
/* The offset field of a branch at pc to dest (asserted to fit 16 bits and be word-aligned). */
static inline u32 r5900_branch_offset(u32 pc, u32 dest)
{
    s64 words = (static_cast<s64>(dest) - static_cast<s64>(pc) - 4) / 4;
    assert((dest & 3) == 0 && words >= -0x8000 && words <= 0x7FFF);
    return static_cast<u32>(words) & 0xFFFF;
}

/* ---- Opcode groups ---------------------------------------------------------------------------------------- */

enum : u32 {
    R5900_OP_SPECIAL = 0x00, R5900_OP_REGIMM = 0x01, R5900_OP_COP0 = 0x10, R5900_OP_MMI = 0x1C,
    /* rs field of COP0 words */
    R5900_COP0_MF = 0x00, R5900_COP0_MT = 0x04, R5900_COP0_CO = 0x10,
};

/* ---- Instruction words (operand fields zero) ------------------------------------------------------------- */

enum : u32 {
    /* primary opcodes */
    R5900_J = 0x02u << 26, R5900_JAL = 0x03u << 26,
    R5900_BEQ = 0x04u << 26, R5900_BNE = 0x05u << 26, R5900_BLEZ = 0x06u << 26, R5900_BGTZ = 0x07u << 26,
    R5900_ADDI = 0x08u << 26, R5900_ADDIU = 0x09u << 26, R5900_SLTI = 0x0Au << 26, R5900_SLTIU = 0x0Bu << 26,
    R5900_ANDI = 0x0Cu << 26, R5900_ORI = 0x0Du << 26, R5900_XORI = 0x0Eu << 26, R5900_LUI = 0x0Fu << 26,
    R5900_BEQL = 0x14u << 26, R5900_BNEL = 0x15u << 26, R5900_BLEZL = 0x16u << 26, R5900_BGTZL = 0x17u << 26,
    R5900_DADDI = 0x18u << 26, R5900_DADDIU = 0x19u << 26, R5900_LDL = 0x1Au << 26, R5900_LDR = 0x1Bu << 26,
    R5900_LQ = 0x1Eu << 26, R5900_SQ = 0x1Fu << 26,
    R5900_LB = 0x20u << 26, R5900_LH = 0x21u << 26, R5900_LWL = 0x22u << 26, R5900_LW = 0x23u << 26,
    R5900_LBU = 0x24u << 26, R5900_LHU = 0x25u << 26, R5900_LWR = 0x26u << 26, R5900_LWU = 0x27u << 26,
    R5900_SB = 0x28u << 26, R5900_SH = 0x29u << 26, R5900_SWL = 0x2Au << 26, R5900_SW = 0x2Bu << 26,
    R5900_SDL = 0x2Cu << 26, R5900_SDR = 0x2Du << 26, R5900_SWR = 0x2Eu << 26, R5900_CACHE = 0x2Fu << 26,
    R5900_PREF = 0x33u << 26, R5900_LD = 0x37u << 26, R5900_SD = 0x3Fu << 26,

    /* SPECIAL (op 0): value = funct */
    R5900_SLL = 0x00, R5900_SRL = 0x02, R5900_SRA = 0x03, R5900_SLLV = 0x04, R5900_SRLV = 0x06,
    R5900_SRAV = 0x07, R5900_JR = 0x08, R5900_JALR = 0x09, R5900_MOVZ = 0x0A, R5900_MOVN = 0x0B,
    R5900_SYSCALL = 0x0C, R5900_BREAK = 0x0D, R5900_SYNC = 0x0F,
    R5900_MFHI = 0x10, R5900_MTHI = 0x11, R5900_MFLO = 0x12, R5900_MTLO = 0x13,
    R5900_DSLLV = 0x14, R5900_DSRLV = 0x16, R5900_DSRAV = 0x17,
    R5900_MULT = 0x18, R5900_MULTU = 0x19, R5900_DIV = 0x1A, R5900_DIVU = 0x1B,
    R5900_ADD = 0x20, R5900_ADDU = 0x21, R5900_SUB = 0x22, R5900_SUBU = 0x23,
    R5900_AND = 0x24, R5900_OR = 0x25, R5900_XOR = 0x26, R5900_NOR = 0x27,
    R5900_MFSA = 0x28, R5900_MTSA = 0x29, R5900_SLT = 0x2A, R5900_SLTU = 0x2B,
    R5900_DADD = 0x2C, R5900_DADDU = 0x2D, R5900_DSUB = 0x2E, R5900_DSUBU = 0x2F,
    R5900_TGE = 0x30, R5900_TGEU = 0x31, R5900_TLT = 0x32, R5900_TLTU = 0x33, R5900_TEQ = 0x34, R5900_TNE = 0x36,
    R5900_DSLL = 0x38, R5900_DSRL = 0x3A, R5900_DSRA = 0x3B,
    R5900_DSLL32 = 0x3C, R5900_DSRL32 = 0x3E, R5900_DSRA32 = 0x3F,
    R5900_NOP = 0x00,

    /* REGIMM (op 1): value = op | rt */
    R5900_BLTZ = (0x01u << 26) | (0x00u << 16), R5900_BGEZ = (0x01u << 26) | (0x01u << 16),
    R5900_BLTZL = (0x01u << 26) | (0x02u << 16), R5900_BGEZL = (0x01u << 26) | (0x03u << 16),
    R5900_TGEI = (0x01u << 26) | (0x08u << 16), R5900_TGEIU = (0x01u << 26) | (0x09u << 16),
    R5900_TLTI = (0x01u << 26) | (0x0Au << 16), R5900_TLTIU = (0x01u << 26) | (0x0Bu << 16),
    R5900_TEQI = (0x01u << 26) | (0x0Cu << 16), R5900_TNEI = (0x01u << 26) | (0x0Eu << 16),
    R5900_BLTZAL = (0x01u << 26) | (0x10u << 16), R5900_BGEZAL = (0x01u << 26) | (0x11u << 16),
    R5900_BLTZALL = (0x01u << 26) | (0x12u << 16), R5900_BGEZALL = (0x01u << 26) | (0x13u << 16),

    /* COP0 (op 0x10) */
    R5900_MFC0 = (0x10u << 26) | (R5900_COP0_MF << 21), R5900_MTC0 = (0x10u << 26) | (R5900_COP0_MT << 21),
    R5900_TLBR = 0x42000001u, R5900_TLBWI = 0x42000002u, R5900_TLBWR = 0x42000006u, R5900_TLBP = 0x42000008u,
    R5900_ERET = 0x42000018u, R5900_EI = 0x42000038u, R5900_DI = 0x42000039u,

    /* MMI (op 0x1C): value = op | funct */
    R5900_MADD = (0x1Cu << 26) | 0x00, R5900_MADDU = (0x1Cu << 26) | 0x01, R5900_PLZCW = (0x1Cu << 26) | 0x04,
    R5900_MFHI1 = (0x1Cu << 26) | 0x10, R5900_MTHI1 = (0x1Cu << 26) | 0x11,
    R5900_MFLO1 = (0x1Cu << 26) | 0x12, R5900_MTLO1 = (0x1Cu << 26) | 0x13,
    R5900_MULT1 = (0x1Cu << 26) | 0x18, R5900_MULTU1 = (0x1Cu << 26) | 0x19,
    R5900_DIV1 = (0x1Cu << 26) | 0x1A, R5900_DIVU1 = (0x1Cu << 26) | 0x1B,
};

/* ---- Encoders by operand shape ---------------------------------------------------------------------------- */

/* Three registers: ADDU rd, rs, rt; also MULT rd, rs, rt, JALR rd, rs (rt 0), MFHI rd (rs, rt 0), ... */
static inline u32 r5900_enc_r(u32 op, u32 rd, u32 rs, u32 rt)
{
    return op | r5900_put_rd(rd) | r5900_put_rs(rs) | r5900_put_rt(rt);
}
/* Shift by a constant: SLL rd, rt, sa (the 64-bit ...32 forms shift by sa + 32). */
static inline u32 r5900_enc_sa(u32 op, u32 rd, u32 rt, u32 sa)
{
    return op | r5900_put_rd(rd) | r5900_put_rt(rt) | r5900_put_sa(sa);
}
/* Register, register, immediate: ADDIU rt, rs, imm; LW rt, imm(rs); BEQ rs, rt, offset; LUI rt, imm (rs 0). */
static inline u32 r5900_enc_i(u32 op, u32 rs, u32 rt, u32 imm)
{
    return op | r5900_put_rs(rs) | r5900_put_rt(rt) | r5900_put_imm(imm);
}
/* One-register branch (REGIMM forms, BLEZ, BGTZ) with its 16-bit offset. */
static inline u32 r5900_enc_b(u32 op, u32 rs, u32 offset) { return op | r5900_put_rs(rs) | r5900_put_imm(offset); }
/* J/JAL to an address in the delay slot's 256 MB region. */
static inline u32 r5900_enc_j(u32 op, u32 addr) { return op | r5900_put_target(addr); }
/* MFC0/MTC0 rt, COP0 register rd. */
static inline u32 r5900_enc_cop0(u32 op, u32 rt, u32 rd) { return op | r5900_put_rt(rt) | r5900_put_rd(rd); }
/* SYSCALL and BREAK with their 20-bit code. */
static inline u32 r5900_enc_code(u32 op, u32 code) { return op | ((code & 0xFFFFF) << 6); }
