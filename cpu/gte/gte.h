/* The geometry coprocessor (GTE, coprocessor 2). Its whole state is the 64 words cpu_regs->cp2_data and
 * cp2_ctrl; the routines here are called from generated code (transfers and operations) after the guest
 * registers have been written back to CpuRegs. */
#pragma once

#include "platform/types.h"

/* ---- Data registers (cp2_data index) ---------------------------------------------------------------- */
enum : u32 {
    GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
    GTE_RGBC = 6, GTE_OTZ = 7,
    GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
    GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
    GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
    GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
    GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
    GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31,
};

/* ---- Control registers (cp2_ctrl index) ------------------------------------------------------------- */
enum : u32 {
    GTE_R11R12 = 0, GTE_R13R21 = 1, GTE_R22R23 = 2, GTE_R31R32 = 3, GTE_R33 = 4,
    GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7,
    GTE_L11L12 = 8, GTE_L13L21 = 9, GTE_L22L23 = 10, GTE_L31L32 = 11, GTE_L33 = 12,
    GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15,
    GTE_LR1LR2 = 16, GTE_LR3LG1 = 17, GTE_LG2LG3 = 18, GTE_LB1LB2 = 19, GTE_LB3 = 20,
    GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23,
    GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28,
    GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31,
};

/* ---- FLAG bits and limits --------------------------------------------------------------------------- */
enum : u32 {
    GTE_FLAG_ERROR = 1u << 31,      /* summary: set when any bit of GTE_FLAG_ERROR_MASK is */
    GTE_FLAG_MAC1_NEG = 1u << 29,   /* MVMVA only */
    GTE_FLAG_MAC2_NEG = 1u << 28,
    GTE_FLAG_MAC3_NEG = 1u << 27,
    GTE_FLAG_MAC1_POS = 1u << 26,
    GTE_FLAG_MAC2_POS = 1u << 25,
    GTE_FLAG_MAC3_POS = 1u << 24,   /* shared with GTE_FLAG_IR1 */
    GTE_FLAG_IR1 = 1u << 24,
    GTE_FLAG_IR2 = 1u << 23,
    GTE_FLAG_IR3 = 1u << 22,
    GTE_FLAG_COLOR_R = 1u << 21,
    GTE_FLAG_COLOR_G = 1u << 20,
    GTE_FLAG_COLOR_B = 1u << 19,
    GTE_FLAG_SZ = 1u << 18,         /* SZ1-SZ3 or OTZ saturated */
    GTE_FLAG_DIVIDE = 1u << 17,     /* perspective quotient limited */
    GTE_FLAG_SX = 1u << 14,
    GTE_FLAG_SY = 1u << 13,
    GTE_FLAG_IR0 = 1u << 12,
    GTE_FLAG_ERROR_MASK = 0x7F87E000u,
    GTE_DIVIDE_LIMIT = 0x20000u,
};

/* ---- Command-word fields ---------------------------------------------------------------------------- */
enum : u32 {
    GTE_FUNCTION_MASK = 0x3F,       /* bits 0-5: the operation */
    GTE_CMD_LM = 1u << 10,          /* MVMVA: IR lower limit 0 */
    GTE_CMD_SF = 1u << 19,          /* MVMVA, SQR, OP, GPF, GPL: shift products right 12 */
    GTE_COP2_BRANCH_RS = 8,         /* rs (bits 21-25) of the COP2 branch words ... */
    GTE_COP2_BRANCH_RT_MAX = 1,     /* ... whose rt (bits 16-20) is 0 (BC2F) or 1 (BC2T) */
};

/* ---- Register file and transfers (gte_regs.cpp) ----------------------------------------------------- */

/* How a write reaches each data register; gte_write_data_reg and the inline MTC2 code both follow it. */
enum GteWriteRule : u8 {
    GTE_WRITE_PLAIN,    /* all 32 bits stored */
    GTE_WRITE_SIGN16,   /* IR0-IR3: bits 0-15 sign-extended */
    GTE_WRITE_ZERO16,   /* SZ0-SZ3: bits 0-15 */
    GTE_WRITE_SXYP,     /* SXY0 <- SXY1 <- SXY2, then SXY2 and SXYP receive the value */
    GTE_WRITE_IRGB,     /* IRGB stored; IR1-IR3 = its three 5-bit fields << 7 */
    GTE_WRITE_LZCS,     /* LZCS stored; LZCR = gte_leading_bits of it */
};
extern const u8 gte_data_write_rule[32];

/* Store value into data register reg (0-31) with the register's write rule: IR sign extension, SZ masking,
 * the SXYP push, IRGB expansion and the LZCS count. Used by LWC2 and by the C++ form of MTC2. */
void gte_write_data_reg(u32 value, u32 reg);

/* Value of data register reg as MFC2 and SWC2 see it: the stored word, except ORGB, which is packed from
 * IR1-IR3 at the moment of the read (ORGB itself is left unchanged). */
u32 gte_read_data_reg(u32 reg);

/* The 15-bit colour packed from bits 7-11 of IR1, IR2, IR3 (no saturation). */
u32 gte_orgb(void);

/* Number of leading bits of v equal to its bit 31, bit 31 included: 1 to 32. */
u32 gte_leading_bits(u32 v);

/* LWC2: decodes cpu_regs->insn (rt = GTE register, base, offset), reads the guest word through mem_read32 and
 * writes it with gte_write_data_reg. An address that is not a multiple of 4 is rounded down to its word. */
void gte_load_word(void);

/* SWC2: decodes cpu_regs->insn like gte_load_word and writes the data register's value with mem_write32;
 * register 29 stores the packed ORGB, which is also kept in ORGB. Unaligned addresses round down. */
void gte_store_word(void);

/* The four register moves for callers that do not inline them: each decodes cpu_regs->insn (rt = guest
 * register, rd = GTE register). MFC2 and CFC2 with rt 0 change nothing. */
void gte_mfc2(void);
void gte_cfc2(void);
void gte_mtc2(void);
void gte_ctc2(void);

/* ---- Operations (gte_persp.cpp, gte_matrix.cpp, gte_light.cpp) -------------------------------------- */
/* Each reads and writes only the GTE registers; op, mvmva, sqr, gpf and gpl also read the command word in
 * cpu_regs->insn. */
void gte_rtps(void);
void gte_rtpt(void);
void gte_nclip(void);
void gte_avsz3(void);
void gte_avsz4(void);

void gte_mvmva(void);
void gte_sqr(void);
void gte_op(void);
void gte_gpf(void);
void gte_gpl(void);
void gte_dpcs(void);
void gte_dpct(void);
void gte_intpl(void);
void gte_dcpl(void);

void gte_ncs(void);
void gte_nct(void);
void gte_nccs(void);
void gte_ncct(void);
void gte_ncds(void);
void gte_ncdt(void);
void gte_cc(void);
void gte_cdp(void);

/* ---- Command dispatch (gte_dispatch.cpp) ------------------------------------------------------------ */
typedef void (*GteOp)(void);

struct GteOpEntry {
    GteOp run;          /* null: the function code is no operation */
    u8 reads_command;   /* 1: the routine reads its fields from cpu_regs->insn */
    const char *name;   /* mnemonic, null with run */
};

/* Indexed by the function field (bits 0-5) of a COP2 command word; entry 0 (the register moves) is empty. */
extern const GteOpEntry gte_op_table[64];

/* 1 when a COP2 word is a branch (BC2F or BC2T: rs 8, rt 0 or 1), which is never an operation; a command
 * whose bit 25 the exception entry cleared keeps its sf/mx bits in rt and is no branch word. */
int gte_is_branch_word(u32 word);

/* The operation a COP2 word performs, or null when it performs none: function field 0 (a register move),
 * an unassigned function code, or a branch word. Bit 25 is not examined. */
const GteOpEntry *gte_command_entry(u32 word);

/* Run the operation of the command word in cpu_regs->insn; a word that names none does nothing. */
void gte_command(void);
