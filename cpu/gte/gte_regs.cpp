/* The GTE register file's read and write rules, and the transfer routines that generated code calls for
 * LWC2 and SWC2 (and, where a caller does not inline them, MFC2, CFC2, MTC2 and CTC2). */
#include <bit>

#include "cpu/gte/gte_internal.h"
#include "core/mem.h"

using namespace gte;

/* LZCR of a word: the run of leading bits equal to bit 31, 1 to 32. */
u32 gte_leading_bits(u32 v)
{
    /* Flip a negative word so that its leading ones become leading zeros; 0 and ~0 give 32. */
    return (u32)std::countl_zero(v ^ (u32)((s32)v >> 31));
}

/* ORGB as read: bits 7-11 of IR1, IR2, IR3 in bits 0-4, 5-9, 10-14; no saturation. */
u32 gte_orgb(void)
{
    u32 r = (data(GTE_IR1) >> 7) & 0x1F;
    u32 g = (data(GTE_IR2) >> 7) & 0x1F;
    u32 b = (data(GTE_IR3) >> 7) & 0x1F;
    return r | (g << 5) | (b << 10);
}

const u8 gte_data_write_rule[32] = {
    GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN,     /* VXY0 VZ0 VXY1 VZ1 */
    GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN,     /* VXY2 VZ2 RGBC OTZ */
    GTE_WRITE_SIGN16, GTE_WRITE_SIGN16, GTE_WRITE_SIGN16, GTE_WRITE_SIGN16, /* IR0-IR3 */
    GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_SXYP,      /* SXY0-SXY2 SXYP */
    GTE_WRITE_ZERO16, GTE_WRITE_ZERO16, GTE_WRITE_ZERO16, GTE_WRITE_ZERO16, /* SZ0-SZ3 */
    GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN,     /* RGB0-RGB2 RES1 */
    GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN, GTE_WRITE_PLAIN,     /* MAC0-MAC3 */
    GTE_WRITE_IRGB, GTE_WRITE_PLAIN, GTE_WRITE_LZCS, GTE_WRITE_PLAIN,       /* IRGB ORGB LZCS LZCR */
};

/* Data-register write with its side effects (the same rules MTC2 applies inline). reg is 0-31. */
void gte_write_data_reg(u32 value, u32 reg)
{
    reg &= 31;
    switch (gte_data_write_rule[reg]) {
    case GTE_WRITE_SIGN16:
        data(reg) = (u32)lo16s(value);
        break;
    case GTE_WRITE_ZERO16:
        data(reg) = value & 0xFFFF;
        break;
    case GTE_WRITE_SXYP:
        data(GTE_SXY0) = data(GTE_SXY1);
        data(GTE_SXY1) = data(GTE_SXY2);
        data(GTE_SXY2) = value;
        data(GTE_SXYP) = value;
        break;
    case GTE_WRITE_IRGB:
        data(GTE_IR1) = (value & 0x1F) << 7;
        data(GTE_IR2) = ((value >> 5) & 0x1F) << 7;
        data(GTE_IR3) = ((value >> 10) & 0x1F) << 7;
        data(GTE_IRGB) = value;
        break;
    case GTE_WRITE_LZCS:
        data(GTE_LZCS) = value;
        data(GTE_LZCR) = gte_leading_bits(value);
        break;
    default:
        data(reg) = value;
        break;
    }
}

/* Data-register read: the stored word, ORGB computed afresh. */
u32 gte_read_data_reg(u32 reg)
{
    reg &= 31;
    return reg == GTE_ORGB ? gte_orgb() : data(reg);
}

/* ---- LWC2 / SWC2 ------------------------------------------------------------------------------------ */

/* Guest address of the LWC2/SWC2 word in insn: base + sign-extended offset, rounded down to its word so that
 * the access never runs past the end of a page. */
static u32 transfer_address(u32 insn)
{
    u32 base = (insn >> 21) & 31;
    u32 ea = cpu_regs->gpr[base] + (u32)(s32)(s16)(u16)insn;
    return ea & ~3u;
}

/* LWC2 from the word in cpu_regs->insn: guest word at base + offset into GTE register rt. */
void gte_load_word(void)
{
    u32 insn = cpu_regs->insn;
    gte_write_data_reg(mem_read32(transfer_address(insn)), (insn >> 16) & 31);
}

/* SWC2 from the word in cpu_regs->insn: GTE register rt (ORGB packed and kept) to base + offset. */
void gte_store_word(void)
{
    u32 insn = cpu_regs->insn;
    u32 rt = (insn >> 16) & 31;
    u32 value;
    if (rt == GTE_ORGB) {
        value = gte_orgb();
        data(GTE_ORGB) = value;
    } else {
        value = data(rt);
    }
    mem_write32(transfer_address(insn), value);
}

/* ---- Register moves --------------------------------------------------------------------------------- */

/* MFC2 / CFC2: GTE data or control register rd into guest register rt (nothing for r0). */
void gte_mfc2(void)
{
    u32 insn = cpu_regs->insn;
    u32 rt = (insn >> 16) & 31;
    if (rt != 0)
        cpu_regs->gpr[rt] = gte_read_data_reg((insn >> 11) & 31);
}

void gte_cfc2(void)
{
    u32 insn = cpu_regs->insn;
    u32 rt = (insn >> 16) & 31;
    if (rt != 0)
        cpu_regs->gpr[rt] = ctrl((insn >> 11) & 31);
}

/* MTC2 / CTC2: guest register rt into GTE data register rd (with its write rule) or control register rd
 * (all 32 bits, no side effect). */
void gte_mtc2(void)
{
    u32 insn = cpu_regs->insn;
    gte_write_data_reg(cpu_regs->gpr[(insn >> 16) & 31], (insn >> 11) & 31);
}

void gte_ctc2(void)
{
    u32 insn = cpu_regs->insn;
    ctrl((insn >> 11) & 31) = cpu_regs->gpr[(insn >> 16) & 31];
}
