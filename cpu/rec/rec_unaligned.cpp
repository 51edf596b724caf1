/* LWL, LWR, SWL and SWR: the generators flush the register cache and call routines that merge the bytes at
 * run time through the guest-word functions, decoding the instruction word generated code left in
 * CpuRegs.insn. */
#include "core/mem.h"
#include "cpu/rec/rec.h"
#include "platform/ee/ee.h"

/* Keep-masks [0..3] then shift counts [4..7], indexed by the effective address AND 3. */
const u32 lwl_table[8] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0x00000000, 24, 16, 8, 0};
const u32 lwr_table[8] = {0x00000000, 0xFF000000, 0xFFFF0000, 0xFFFFFF00, 0, 8, 16, 24};
const u32 swl_table[8] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0x00000000, 24, 16, 8, 0};
const u32 swr_table[8] = {0x00000000, 0x000000FF, 0x0000FFFF, 0x00FFFFFF, 0, 8, 16, 24};

/* The effective address of the instruction in CpuRegs.insn; *rt receives its rt field. */
static u32 unaligned_ea(u32 *rt)
{
    const u32 insn = cpu_regs->insn;
    *rt = (insn >> 16) & 31;
    return cpu_regs->gpr[(insn >> 21) & 31] + static_cast<u32>(static_cast<s32>(static_cast<s16>(insn)));
}

void cpu_lwl(void)
{
    u32 rt;
    const u32 ea = unaligned_ea(&rt), n = ea & 3;
    const u32 word = mem_read32(ea & ~3u);
    if (rt) cpu_regs->gpr[rt] = (cpu_regs->gpr[rt] & lwl_table[n]) | (word << lwl_table[4 + n]);
}

void cpu_lwr(void)
{
    u32 rt;
    const u32 ea = unaligned_ea(&rt), n = ea & 3;
    const u32 word = mem_read32(ea & ~3u);
    if (rt) cpu_regs->gpr[rt] = (cpu_regs->gpr[rt] & lwr_table[n]) | (word >> lwr_table[4 + n]);
}

void cpu_swl(void)
{
    u32 rt;
    const u32 ea = unaligned_ea(&rt), n = ea & 3;
    const u32 word = mem_read32(ea & ~3u);
    mem_write32(ea & ~3u, (word & swl_table[n]) | (cpu_regs->gpr[rt] >> swl_table[4 + n]));
}

void cpu_swr(void)
{
    u32 rt;
    const u32 ea = unaligned_ea(&rt), n = ea & 3;
    const u32 word = mem_read32(ea & ~3u);
    mem_write32(ea & ~3u, (word & swr_table[n]) | (cpu_regs->gpr[rt] << swr_table[4 + n]));
}

/* Flush, the instruction word and the next pc into CpuRegs, then the call. */
static void rec_unaligned(void (*routine)(void), const char *name)
{
    const u32 insn = cpu_regs->insn;
    rec_flush_regs();
    emit_store_abs_a1(cpu_word_addr(CPU_REGS_WORD_INSN), insn);
    emit_store_abs_a1(cpu_word_addr(CPU_REGS_WORD_PC), compile_pc);
    emit_call(ee_gate(routine, name));
}

void rec_lwl(void) { rec_unaligned(cpu_lwl, "cpu_lwl"); }
void rec_lwr(void) { rec_unaligned(cpu_lwr, "cpu_lwr"); }
void rec_swl(void) { rec_unaligned(cpu_swl, "cpu_swl"); }
void rec_swr(void) { rec_unaligned(cpu_swr, "cpu_swr"); }
