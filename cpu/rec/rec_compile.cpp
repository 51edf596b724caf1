/* Block compilation: the generator and pre-scan tables, the pre-scan that counts register uses, and the
 * compile loop that turns the guest code at CpuRegs.pc into one block of the code buffer. */
#include <initializer_list>

#include "core/mem.h"
#include "cpu/rec/rec.h"
#include "cpu/rec/rec_gte.h"

u32 compile_pc;
u32 block_start_pc;
u32 block_insn_count;
u32 block_end;
u32 cycle_bias;
u8 scan_end;
u32 *branch_fixup;

/* ---- Generator table ------------------------------------------------------------------------------------ */

void rec_null(void) {}

RecGenerator gen_table[288];
RecGenerator *const gen_primary = gen_table;
RecGenerator *const gen_special = gen_table + 64;
RecGenerator *const gen_regimm = gen_table + 128;
RecGenerator *const gen_cop0 = gen_table + 160;
RecGenerator *const gen_cop2 = gen_table + 192;
RecGenerator *const gen_cop2_move = gen_table + 256;

void rec_special(void) { gen_special[cpu_regs->insn & 63](); }
void rec_regimm(void) { gen_regimm[insn_rt()](); }
void rec_cop0(void) { gen_cop0[insn_rs()](); }
void rec_cop2(void) { gen_cop2[cpu_regs->insn & 63](); }
void rec_cop2_move(void) { gen_cop2_move[insn_rs()](); }

static void rec_fill_gen_table(void)
{
    for (RecGenerator &g : gen_table) g = rec_null;
    static const struct {
        u32 index;
        RecGenerator gen;
    } entries[] = {
        {0x00, rec_special}, {0x01, rec_regimm}, {0x02, rec_j}, {0x03, rec_jal}, {0x04, rec_beq},
        {0x05, rec_bne}, {0x06, rec_blez}, {0x07, rec_bgtz}, {0x08, rec_addi}, {0x09, rec_addiu},
        {0x0A, rec_slti}, {0x0B, rec_sltiu}, {0x0C, rec_andi}, {0x0D, rec_ori}, {0x0E, rec_xori},
        {0x0F, rec_lui}, {0x10, rec_cop0}, {0x12, rec_cop2}, {0x20, rec_lb}, {0x21, rec_lh}, {0x22, rec_lwl},
        {0x23, rec_lw}, {0x24, rec_lbu}, {0x25, rec_lhu}, {0x26, rec_lwr}, {0x28, rec_sb}, {0x29, rec_sh},
        {0x2A, rec_swl}, {0x2B, rec_sw}, {0x2E, rec_swr}, {0x32, rec_lwc2}, {0x3A, rec_swc2},

        {64 + 0x00, rec_sll}, {64 + 0x02, rec_srl}, {64 + 0x03, rec_sra}, {64 + 0x04, rec_sllv},
        {64 + 0x06, rec_srlv}, {64 + 0x07, rec_srav}, {64 + 0x08, rec_jr}, {64 + 0x09, rec_jalr},
        {64 + 0x0C, rec_syscall}, {64 + 0x0D, rec_break}, {64 + 0x10, rec_mfhi}, {64 + 0x11, rec_mthi},
        {64 + 0x12, rec_mflo}, {64 + 0x13, rec_mtlo}, {64 + 0x18, rec_mult}, {64 + 0x19, rec_multu},
        {64 + 0x1A, rec_div}, {64 + 0x1B, rec_divu}, {64 + 0x20, rec_add}, {64 + 0x21, rec_addu},
        {64 + 0x22, rec_sub}, {64 + 0x23, rec_subu}, {64 + 0x24, rec_and}, {64 + 0x25, rec_or},
        {64 + 0x26, rec_xor}, {64 + 0x27, rec_nor}, {64 + 0x2A, rec_slt}, {64 + 0x2B, rec_sltu},

        {128 + 0x00, rec_bltz}, {128 + 0x01, rec_bgez}, {128 + 0x10, rec_bltzal}, {128 + 0x11, rec_bgezal},

        {160 + 0x00, rec_mfc0}, {160 + 0x02, rec_cfc0}, {160 + 0x04, rec_mtc0}, {160 + 0x06, rec_ctc0},
        {160 + 0x10, rec_rfe},

        {192 + 0x00, rec_cop2_move}, {192 + 0x01, rec_rtps}, {192 + 0x06, rec_nclip}, {192 + 0x0C, rec_op},
        {192 + 0x10, rec_dpcs}, {192 + 0x11, rec_intpl}, {192 + 0x12, rec_mvmva}, {192 + 0x13, rec_ncds},
        {192 + 0x14, rec_cdp}, {192 + 0x16, rec_ncdt}, {192 + 0x1B, rec_nccs}, {192 + 0x1C, rec_cc},
        {192 + 0x1E, rec_ncs}, {192 + 0x20, rec_nct}, {192 + 0x28, rec_sqr}, {192 + 0x29, rec_dcpl},
        {192 + 0x2A, rec_dpct}, {192 + 0x2D, rec_avsz3}, {192 + 0x2E, rec_avsz4}, {192 + 0x30, rec_rtpt},
        {192 + 0x3D, rec_gpf}, {192 + 0x3E, rec_gpl}, {192 + 0x3F, rec_ncct},

        {256 + 0x00, rec_mfc2}, {256 + 0x02, rec_cfc2}, {256 + 0x04, rec_mtc2}, {256 + 0x06, rec_ctc2},
    };
    for (const auto &e : entries) gen_table[e.index] = e.gen;
}

/* ---- Pre-scan ------------------------------------------------------------------------------------------- */

typedef void (*ScanEntry)(void);
static ScanEntry scan_table[192];
static ScanEntry *const scan_primary = scan_table;
static ScanEntry *const scan_special = scan_table + 64;
static ScanEntry *const scan_regimm = scan_table + 128;
static ScanEntry *const scan_cop0 = scan_table + 160;

static void scan_null(void) {}
static void scan_count(u32 r) { reg_use_count[r]++; }
static void scan_rs_rt(void) { scan_count(insn_rs()); scan_count(insn_rt()); }
static void scan_rt(void) { scan_count(insn_rt()); }
static void scan_rd_rt(void) { scan_count(insn_rd()); scan_count(insn_rt()); }
static void scan_rd_rt_rs(void)
{
    scan_count(insn_rd());
    scan_count(insn_rt());
    if (insn_rs() != insn_rt()) scan_count(insn_rs());
}
static void scan_rd(void) { scan_count(insn_rd()); }
static void scan_rs(void) { scan_count(insn_rs()); }
static void scan_mtc0(void)
{
    scan_count(insn_rt());
    if (insn_rd() == CP0_STATUS || insn_rd() == CP0_CAUSE) scan_end = 2;
}
static void scan_jump(void) { scan_end = 1; }
static void scan_jump_rs(void) { scan_count(insn_rs()); scan_end = 1; }
static void scan_branch_rs_rt(void) { scan_rs_rt(); scan_end = 1; }
static void scan_stop(void) { scan_end = 2; }
static void scan_special_entry(void) { scan_special[cpu_regs->insn & 63](); }
static void scan_regimm_entry(void) { scan_regimm[insn_rt()](); }
static void scan_cop0_entry(void) { scan_cop0[insn_rs()](); }

static void rec_fill_scan_table(void)
{
    for (ScanEntry &s : scan_table) s = scan_null;
    scan_primary[0x00] = scan_special_entry;
    scan_primary[0x01] = scan_regimm_entry;
    scan_primary[0x02] = scan_primary[0x03] = scan_jump;
    scan_primary[0x04] = scan_primary[0x05] = scan_branch_rs_rt;
    scan_primary[0x06] = scan_primary[0x07] = scan_jump_rs;
    for (u32 op = 0x08; op <= 0x0E; op++) scan_primary[op] = scan_rs_rt;
    scan_primary[0x0F] = scan_rt;
    scan_primary[0x10] = scan_cop0_entry;
    for (u32 op : {0x20u, 0x21u, 0x23u, 0x24u, 0x25u, 0x28u, 0x29u, 0x2Bu}) scan_primary[op] = scan_rs_rt;
    scan_primary[0x3B] = scan_stop;

    for (u32 f : {0x00u, 0x02u, 0x03u}) scan_special[f] = scan_rd_rt;
    for (u32 f : {0x04u, 0x06u, 0x07u}) scan_special[f] = scan_rd_rt_rs;
    for (u32 f = 0x20; f <= 0x27; f++) scan_special[f] = scan_rd_rt_rs;
    scan_special[0x2A] = scan_special[0x2B] = scan_rd_rt_rs;
    scan_special[0x08] = scan_special[0x09] = scan_jump_rs;
    scan_special[0x0C] = scan_stop;
    scan_special[0x10] = scan_special[0x12] = scan_rd;
    scan_special[0x11] = scan_special[0x13] = scan_rs;
    for (u32 f = 0x18; f <= 0x1B; f++) scan_special[f] = scan_rs_rt;

    scan_regimm[0x00] = scan_regimm[0x01] = scan_regimm[0x10] = scan_regimm[0x11] = scan_jump_rs;

    scan_cop0[0x00] = scan_cop0[0x02] = scan_rt;
    scan_cop0[0x04] = scan_cop0[0x06] = scan_mtc0;
    scan_cop0[0x10] = scan_stop;
}

/* Builds both tables once, before the first block is compiled. */
void rec_tables_ready(void)
{
    static bool done;
    if (done) return;
    rec_fill_gen_table();
    rec_fill_scan_table();
    done = true;
}

/* Word at guest address a through the read page table, or false when its page has no entry. */
static bool rec_try_fetch(u32 a, u32 *word)
{
    const u8 *p = mem_read_host(a);
    if (!p) return false;
    *word = *reinterpret_cast<const u32 *>(p);
    return true;
}

u32 rec_fetch(u32 a)
{
    u32 w;
    if (!rec_try_fetch(a, &w)) rec_unrecoverable();
    return w;
}

/* Counts the uses of each guest register over the instructions of the block at CpuRegs.pc, up to its first
 * branch's delay slot, its first block-ending instruction or 1000 instructions. */
void rec_scan_block(void)
{
    rec_tables_ready();
    for (u32 &c : reg_use_count) c = 0;
    for (u8 &w : reg_written) w = 0;
    scan_end = 0;
    const u32 saved_insn = cpu_regs->insn;
    u32 a = cpu_regs->pc;
    for (u32 n = 0; n < REC_MAX_BLOCK_INSNS;) {
        u32 w;
        if (!rec_try_fetch(a, &w)) break;
        cpu_regs->insn = w;
        a += 4;
        n++;
        scan_primary[w >> 26]();
        if (scan_end == 1) {
            if (rec_try_fetch(a, &w)) {
                cpu_regs->insn = w;
                scan_primary[w >> 26]();
            }
            break;
        }
        if (scan_end == 2) break;
    }
    scan_end = 0;
    cpu_regs->insn = saved_insn;
}

/* ---- Compile loop --------------------------------------------------------------------------------------- */

/* Compiles the block once into the code buffer from emit_ptr on; false when the buffer ran out. */
static bool rec_compile_once(u32 *slot)
{
    emit_overflow = 0;
    *slot = rec_addr(emit_ptr);
    block_insn_count = 0;
    block_start_pc = compile_pc = cpu_regs->pc;
    block_end = 0;
    for (;;) {
        /* Too little room for one more instruction's code and its exits: end the block here. */
        if (emit_room() < REC_INSN_ROOM_WORDS) {
            rec_end_limit();
            break;
        }
        u32 w = rec_fetch(compile_pc);
        cpu_regs->insn = w;
        compile_pc += 4;
        block_insn_count++;
        gen_primary[w >> 26]();
        if (block_end) {
            block_end = 0;
            break;
        }
        if (block_insn_count >= REC_MAX_BLOCK_INSNS) {
            rec_end_limit();
            break;
        }
    }
    return !emit_overflow;
}

/* Compiles the block at CpuRegs.pc into the code buffer and stores its address in the pc's slot. Restarts
 * the buffer first when 64 KB or less is left, and again (compiling the block afresh) in the unlikely case
 * that the block did not fit. Returns 0, or -1 when the pc has no slot. */
int rec_compile_block(void)
{
    rec_tables_ready();
    u32 *slot = rec_slot(cpu_regs->pc);
    if (!slot) return -1;
    const u32 bias = cycle_bias;
    rec_scan_block();
    rec_alloc_host_regs();
    if (rec_addr(emit_ptr) - rec_addr(code_buffer) > REC_CODE_RESTART_USED) rec_restart_buffer();
    if (rec_compile_once(slot)) return 0;

    rec_restart_buffer();
    for (u8 &w : reg_written) w = 0;
    cycle_bias = bias;
    rec_compile_once(slot);
    return 0;
}
