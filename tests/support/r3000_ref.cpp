/* The reference interpreter: written plainly from the guest CPU's instruction definitions. */
#include "tests/support/r3000_ref.h"

#include <cstring>

// Masks the address to 2 MB and rounds it down to the access size, so a word read at 0x80001003
// comes from 0x1000. The bytes are taken in host byte order.
static u32 ref_load(RefCpu *c, u32 a, int bytes)
{
    u32 v = 0;
    memcpy(&v, c->ram + (a & 0x1FFFFF & ~static_cast<u32>(bytes - 1)), bytes);
    return v;
}

// Uses the same wrap and alignment as ref_load.
static void ref_store(RefCpu *c, u32 a, u32 v, int bytes)
{
    memcpy(c->ram + (a & 0x1FFFFF & ~static_cast<u32>(bytes - 1)), &v, bytes);
}

/* Executes insn at pc; returns the branch target when it is a taken branch or jump, else 0xFFFFFFFF (also
 * for a branch not taken). Sets *is_branch for every branch or jump. */
static u32 ref_step(RefCpu *c, u32 insn, u32 pc, bool *is_branch)
{
    const u32 op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    const u32 sa = (insn >> 6) & 31, f = insn & 63, imm = insn & 0xFFFF;
    // The immediate is sign-extended for adds, compares, loads, stores and branches, but the
    // logical ops use it as is. An immediate of 0xFFFF becomes 0xFFFFFFFF here.
    const u32 simm = static_cast<u32>(static_cast<s32>(static_cast<s16>(imm)));
    const u32 s = c->gpr[rs], t = c->gpr[rt];
    // A branch target counts from the delay slot: at pc 0x100, an offset of 0xFFFF gives 0x104 - 4
    // = 0x100.
    const u32 none = 0xFFFFFFFFu, bt = pc + 4 + (simm << 2);
    // A destination of 0 means no write, so writes aimed at r0 are dropped.
    u32 wr = 0, val = 0; /* register to write (0: none) */
    *is_branch = false;
    switch (op) {
    case 0x00:
        switch (f) {
        case 0x00: wr = rd; val = t << sa; break;
        case 0x02: wr = rd; val = t >> sa; break;
        case 0x03: wr = rd; val = static_cast<u32>(static_cast<s32>(t) >> sa); break;
        // Variable shifts use only the low five bits of rs, so a count of 33 shifts by 1.
        case 0x04: wr = rd; val = t << (s & 31); break;
        case 0x06: wr = rd; val = t >> (s & 31); break;
        case 0x07: wr = rd; val = static_cast<u32>(static_cast<s32>(t) >> (s & 31)); break;
        case 0x08: *is_branch = true; return s;
        // The return address, pc + 8, skips the delay slot.
        case 0x09: *is_branch = true; if (rd) c->gpr[rd] = pc + 8; return s;
        case 0x10: wr = rd; val = c->hi; break;
        case 0x11: c->hi = s; break;
        case 0x12: wr = rd; val = c->lo; break;
        case 0x13: c->lo = s; break;
        case 0x18: {
            // The 64-bit product splits into lo and hi: -2 * 3 gives lo 0xFFFFFFFA and hi
            // 0xFFFFFFFF.
            s64 p = static_cast<s64>(static_cast<s32>(s)) * static_cast<s32>(t);
            c->lo = static_cast<u32>(p);
            c->hi = static_cast<u32>(static_cast<u64>(p) >> 32);
            break;
        }
        case 0x19: {
            u64 p = static_cast<u64>(s) * t;
            c->lo = static_cast<u32>(p);
            c->hi = static_cast<u32>(p >> 32);
            break;
        }
        case 0x1A:
            // Division by zero gives fixed results: lo is -1 for a non-negative dividend and 1 for
            // a negative one, and hi keeps the dividend. The most negative number divided by -1 is
            // handled apart, because C++ division would overflow there.
            if (t == 0) {
                c->lo = static_cast<s32>(s) < 0 ? 1 : 0xFFFFFFFFu;
                c->hi = s;
            } else if (s == 0x80000000u && t == 0xFFFFFFFFu) {
                c->lo = 0x80000000u;
                c->hi = 0;
            } else {
                c->lo = static_cast<u32>(static_cast<s32>(s) / static_cast<s32>(t));
                c->hi = static_cast<u32>(static_cast<s32>(s) % static_cast<s32>(t));
            }
            break;
        case 0x1B:
            if (t == 0) {
                c->lo = 0xFFFFFFFFu;
                c->hi = s;
            } else {
                c->lo = s / t;
                c->hi = s % t;
            }
            break;
        case 0x20: case 0x21: wr = rd; val = s + t; break;
        case 0x22: case 0x23: wr = rd; val = s - t; break;
        case 0x24: wr = rd; val = s & t; break;
        case 0x25: wr = rd; val = s | t; break;
        case 0x26: wr = rd; val = s ^ t; break;
        case 0x27: wr = rd; val = ~(s | t); break;
        case 0x2A: wr = rd; val = static_cast<s32>(s) < static_cast<s32>(t); break;
        case 0x2B: wr = rd; val = s < t; break;
        default: break;
        }
        break;
    case 0x01: {
        const bool ltz = static_cast<s32>(s) < 0;
        // Bit 0 of rt chooses greater-or-equal over less-than, and bit 4 adds a link. Any other rt
        // value falls through with no effect.
        if (rt == 0x00 || rt == 0x01 || rt == 0x10 || rt == 0x11) {
            *is_branch = true;
            const bool taken = (rt & 1) ? !ltz : ltz;
            if (rt & 0x10) c->gpr[31] = pc + 8; /* the link is written whether taken or not */
            return taken ? bt : none;
        }
        break;
    }
    // A jump keeps the top four bits of the delay slot's address and fills the rest from the
    // 26-bit field times four.
    case 0x02: *is_branch = true; return ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFF) << 2);
    case 0x03: *is_branch = true; c->gpr[31] = pc + 8; return ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFF) << 2);
    case 0x04: *is_branch = true; return s == t ? bt : none;
    case 0x05: *is_branch = true; return s != t ? bt : none;
    case 0x06: *is_branch = true; return static_cast<s32>(s) <= 0 ? bt : none;
    case 0x07: *is_branch = true; return static_cast<s32>(s) > 0 ? bt : none;
    case 0x08: case 0x09: wr = rt; val = s + simm; break;
    case 0x0A: wr = rt; val = static_cast<s32>(s) < static_cast<s32>(simm); break;
    case 0x0B: wr = rt; val = s < simm; break;
    case 0x0C: wr = rt; val = s & imm; break;
    case 0x0D: wr = rt; val = s | imm; break;
    case 0x0E: wr = rt; val = s ^ imm; break;
    case 0x0F: wr = rt; val = imm << 16; break;
    case 0x20: wr = rt; val = static_cast<u32>(static_cast<s32>(static_cast<s8>(ref_load(c, s + simm, 1)))); break;
    case 0x21: wr = rt; val = static_cast<u32>(static_cast<s32>(static_cast<s16>(ref_load(c, s + simm, 2)))); break;
    case 0x23: wr = rt; val = ref_load(c, s + simm, 4); break;
    case 0x24: wr = rt; val = ref_load(c, s + simm, 1); break;
    case 0x25: wr = rt; val = ref_load(c, s + simm, 2); break;
    case 0x28: ref_store(c, s + simm, t, 1); break;
    case 0x29: ref_store(c, s + simm, t, 2); break;
    case 0x2B: ref_store(c, s + simm, t, 4); break;
    default: break;
    }
    if (wr) c->gpr[wr] = val;
    return none;
}

// Runs one instruction without moving pc or counting it, and discards a branch's target.
void ref_exec_alu(RefCpu *cpu, u32 insn)
{
    bool is_branch;
    ref_step(cpu, insn, cpu->pc, &is_branch);
    cpu->gpr[0] = 0;
}

int ref_run(RefCpu *c, u32 stop_pc, u64 max_insns)
{
    // Both a branch and its delay slot count toward executed, so a run can end one instruction
    // past max_insns.
    const u64 end = c->executed + max_insns;
    while (c->executed < end) {
        // stop_pc is checked only at the boundaries the loop reaches, never at a delay slot's
        // address.
        if (c->pc == stop_pc) return 0;
        const u32 pc = c->pc;
        bool is_branch;
        const u32 target = ref_step(c, ref_load(c, pc, 4), pc, &is_branch);
        c->gpr[0] = 0;
        c->executed++;
        if (!is_branch) {
            c->pc = pc + 4;
            continue;
        }
        /* The delay slot; a branch there does nothing. */
        bool inner;
        const u32 slot = ref_load(c, pc + 4, 4);
        u32 ignored = 0;
        {
            // The whole machine is copied so that a branch in the slot can be undone entirely; its
            // target is discarded either way.
            RefCpu keep = *c;
            ignored = ref_step(c, slot, pc + 4, &inner);
            if (inner) *c = keep; /* undo a link the inner branch wrote */
        }
        (void)ignored;
        c->gpr[0] = 0;
        c->executed++;
        // A branch not taken continues after its delay slot, at pc + 8.
        c->pc = target != 0xFFFFFFFFu ? target : pc + 8;
    }
    // Running out of instructions returns -1 unless the last step landed on stop_pc.
    return c->pc == stop_pc ? 0 : -1;
}
