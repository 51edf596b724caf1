/* The GTE's operation table, indexed by the function field of a COP2 command word, and the run-time
 * dispatch through it. */
#include "cpu/gte/gte_internal.h"

#define NONE {nullptr, 0, nullptr}

const GteOpEntry gte_op_table[64] = {
    /* 0x00 */ NONE,
    /* 0x01 */ {gte_rtps, 0, "RTPS"},
    /* 0x02 */ NONE,
    /* 0x03 */ NONE,
    /* 0x04 */ NONE,
    /* 0x05 */ NONE,
    /* 0x06 */ {gte_nclip, 0, "NCLIP"},
    /* 0x07 */ NONE,
    /* 0x08 */ NONE,
    /* 0x09 */ NONE,
    /* 0x0A */ NONE,
    /* 0x0B */ NONE,
    /* 0x0C */ {gte_op, 1, "OP"},
    /* 0x0D */ NONE,
    /* 0x0E */ NONE,
    /* 0x0F */ NONE,
    /* 0x10 */ {gte_dpcs, 0, "DPCS"},
    /* 0x11 */ {gte_intpl, 0, "INTPL"},
    /* 0x12 */ {gte_mvmva, 1, "MVMVA"},
    /* 0x13 */ {gte_ncds, 0, "NCDS"},
    /* 0x14 */ {gte_cdp, 0, "CDP"},
    /* 0x15 */ NONE,
    /* 0x16 */ {gte_ncdt, 0, "NCDT"},
    /* 0x17 */ NONE,
    /* 0x18 */ NONE,
    /* 0x19 */ NONE,
    /* 0x1A */ NONE,
    /* 0x1B */ {gte_nccs, 0, "NCCS"},
    /* 0x1C */ {gte_cc, 0, "CC"},
    /* 0x1D */ NONE,
    /* 0x1E */ {gte_ncs, 0, "NCS"},
    /* 0x1F */ NONE,
    /* 0x20 */ {gte_nct, 0, "NCT"},
    /* 0x21 */ NONE,
    /* 0x22 */ NONE,
    /* 0x23 */ NONE,
    /* 0x24 */ NONE,
    /* 0x25 */ NONE,
    /* 0x26 */ NONE,
    /* 0x27 */ NONE,
    /* 0x28 */ {gte_sqr, 1, "SQR"},
    /* 0x29 */ {gte_dcpl, 0, "DCPL"},
    /* 0x2A */ {gte_dpct, 0, "DPCT"},
    /* 0x2B */ NONE,
    /* 0x2C */ NONE,
    /* 0x2D */ {gte_avsz3, 0, "AVSZ3"},
    /* 0x2E */ {gte_avsz4, 0, "AVSZ4"},
    /* 0x2F */ NONE,
    /* 0x30 */ {gte_rtpt, 0, "RTPT"},
    /* 0x31 */ NONE,
    /* 0x32 */ NONE,
    /* 0x33 */ NONE,
    /* 0x34 */ NONE,
    /* 0x35 */ NONE,
    /* 0x36 */ NONE,
    /* 0x37 */ NONE,
    /* 0x38 */ NONE,
    /* 0x39 */ NONE,
    /* 0x3A */ NONE,
    /* 0x3B */ NONE,
    /* 0x3C */ NONE,
    /* 0x3D */ {gte_gpf, 1, "GPF"},
    /* 0x3E */ {gte_gpl, 1, "GPL"},
    /* 0x3F */ {gte_ncct, 0, "NCCT"},
};

#undef NONE

/* A COP2 branch (BC2F, BC2T) has rs 8 and rt 0 or 1. A GTE command whose bit 25 the exception entry cleared
 * can also read rs 8 (NCCS 0x4B08041B becomes 0x4908041B), but its rt bits hold the command's sf and mx
 * fields, which the guest's encodings of NCCS and NCCT never leave at 0 or 1; such a word stays a command. */
int gte_is_branch_word(u32 word)
{
    return ((word >> 21) & 31) == GTE_COP2_BRANCH_RS && ((word >> 16) & 31) <= GTE_COP2_BRANCH_RT_MAX;
}

const GteOpEntry *gte_command_entry(u32 word)
{
    if (gte_is_branch_word(word))
        return nullptr;
    const GteOpEntry *e = &gte_op_table[word & GTE_FUNCTION_MASK];
    return e->run ? e : nullptr;
}

void gte_command(void)
{
    const GteOpEntry *e = gte_command_entry(cpu_regs->insn);
    if (e)
        e->run();
}
