/* The recompiler's shared state: the block table and code buffer, the compile state of the block being
 * compiled, the register cache, the emitter primitives and the instruction generators. Everything here is
 * used only by the recompiler itself and by its tests; the rest of the program sees cpu/cpu.h. */
#pragma once

#include "cpu/cpu.h"
#include "cpu/r5900.h"
#include "platform/types.h"

/* ---- Sizes and constants -------------------------------------------------------------------------------- */

enum : u32 {
    REC_LUT_BYTES = 0x40000u,
    REC_CODE_BUFFER_SIZE = 0x800000u,
    REC_CODE_RESTART_USED = 0x7EFFFFu,   /* more bytes used than this: the buffer is restarted before a block */
    REC_SLOTS_RAM_SIZE = 0x200000u,
    REC_SLOTS_ROM_SIZE = 0x80000u,
    REC_SLOTS_CACHECTL_SIZE = 0x1000u,   /* slots of page 0xFFFE ... */
    REC_SLOTS_CACHECTL_PAGE = 0x10000u,  /* ... in a slot page whose rest stays empty */
    REC_SLOTS_IO_SIZE = 0x10000u,
    REC_MAX_BLOCK_INSNS = 1000,
    REC_INSN_ROOM_WORDS = 2048,          /* room one guest instruction's code may take, exits included */
    REC_LOAD_STORE_BIAS = 4,
    REC_STORE_TAIL_WORDS = 8,
    EVENT_CHECK_INTERVAL = 512,
    GUEST_WINDOW_MASK = 0x0FFFFFFFu,
    GUEST_WINDOW_BASE = 0x40000000u,
    REC_BIOS_PRINT_MAX = 1024,           /* longest guest string the console-call hook prints */
};

enum : u32 { BLOCK_END_BRANCH = 1, BLOCK_END_EXCEPTION = 2 };

/* Host registers of generated code (R5900 numbering). */
enum : u32 {
    HR_ZERO = 0, HR_AT = 1, HR_V0 = 2, HR_V1 = 3, HR_A0 = 4, HR_A1 = 5, HR_A2 = 6, HR_A3 = 7,
    HR_T0 = 8, HR_T1 = 9, HR_T2 = 10, HR_T3 = 11, HR_T4 = 12, HR_T5 = 13, HR_T6 = 14, HR_T7 = 15,
    HR_S0 = 16, HR_S1 = 17, HR_S2 = 18, HR_S3 = 19, HR_S4 = 20, HR_S5 = 21, HR_S6 = 22, HR_S7 = 23,
    HR_T8 = 24, HR_T9 = 25, HR_GP = 28, HR_SP = 29, HR_FP = 30, HR_RA = 31,
};

/* ---- Block table, code buffer and the words generated code addresses ------------------------------------ */

extern u32 *code_buffer;          /* REC_CODE_BUFFER_SIZE bytes of generated code, in main RAM */
extern u32 *emit_ptr;             /* next free word of code_buffer */
extern u32 *block_ptrs_ram;
extern u32 *block_ptrs_rom;
extern u32 *block_ptrs_cachectl;
extern u32 *block_ptrs_io;
extern u64 *rec_exit_address;     /* EE address of the exit gate; every epilogue loads it into ra */
extern u32 *jump_target;          /* JR/JALR targets at run time */
extern u32 *last_event_check_cycle;

/* EE addresses of the routines generated code jumps to, taken at initialisation. */
extern u32 rec_chain_stub;
extern u32 rec_gate_check_events;
extern u32 rec_gate_print_string;
extern u32 rec_gate_print_char;

/* Emits the lookup of the block compiled for CpuRegs.pc (REC_BLOCK_LOOKUP_WORDS words): a2 = its slot,
 * a0 = the pc. When there is none (a misaligned pc, a page without slots, nothing compiled) it branches to the
 * word `gap` words past its end. Clobbers at and a0-a3. */
enum { REC_BLOCK_LOOKUP_WORDS = 13 };
void rec_emit_block_lookup(u32 gap);

/* EE address of a host pointer (every object generated code names lives below 4 GB). */
static inline u32 rec_addr(const void *p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

/* The slot of guest address pc: null when pc has none (page without slots, misaligned pc, or page 0xFFFE at
 * or past the 4 KB it has slots for). */
u32 *rec_slot(u32 pc);

void rec_run_block(void);
/* Zeroes every slot and restarts the code buffer (the compile step's restart). */
void rec_restart_buffer(void);
void rec_enter_block(u32 address);
int rec_compile_block(void);
void rec_scan_block(void);
/* Fills the generator and pre-scan tables (once). */
void rec_tables_ready(void);

/* The unrecoverable-pc path: reset the machine once, close the plug-ins, print the message, stop for ever. */
[[noreturn]] void rec_unrecoverable(void);

/* Guest instruction word at address a through the read page table; the unrecoverable path when its page has
 * no entry. */
u32 rec_fetch(u32 a);

/* The guest address behind a window address (masked guest address), or 0xFFFFFFFF outside every window. */
u32 rec_window_to_guest(u32 window_address);

/* The console-call hook's run-time printers. */
void rec_print_string(u32 window_address);
void rec_print_char(u32 c);

/* The event test, called by the exits that carry it (through rec_gate_check_events). */
void cpu_check_events(void);

/* ---- Compile state -------------------------------------------------------------------------------------- */

struct RegCacheEntry {
    u32 const_state;
    u32 const_value;
    u8 const_in_host;
    u8 loaded;
    u8 host_reg;
    u8 host_is_temp;
};

extern RegCacheEntry reg_cache[32];
extern RegCacheEntry reg_cache_saved[32];
extern u8 reg_written[32];
extern u32 reg_use_count[32];

extern u32 compile_pc;
extern u32 block_start_pc;
extern u32 block_insn_count;
extern u32 block_end;
extern u32 cycle_bias;
extern u8 scan_end;
extern u32 *branch_fixup;
extern int emit_overflow;         /* set when an emitter found no room; the block is compiled again */
extern u32 *emit_limit;           /* end of the code buffer (emitters never write at or past it) */
/* Set when the delay slot just compiled wrote Status or Cause or was RFE: the branch's exit runs the
 * software-interrupt test once it has stored its target in CpuRegs.pc. Cleared before each delay slot. */
extern u32 sw_irq_at_exit;

extern const u32 host_saved_regs[6];
extern const u32 host_temp_regs[10];

typedef void (*RecGenerator)(void);
extern RecGenerator gen_table[288];
extern RecGenerator *const gen_primary;    /* 64, by opcode */
extern RecGenerator *const gen_special;    /* 64, by function */
extern RecGenerator *const gen_regimm;     /* 32, by rt */
extern RecGenerator *const gen_cop0;       /* 32, by rs */
extern RecGenerator *const gen_cop2;       /* 64, by function */
extern RecGenerator *const gen_cop2_move;  /* 32, by rs */

/* Fields of the instruction being compiled (CpuRegs.insn). */
static inline u32 insn_word(void) { return cpu_regs->insn; }
static inline u32 insn_rs(void) { return (cpu_regs->insn >> 21) & 31; }
static inline u32 insn_rt(void) { return (cpu_regs->insn >> 16) & 31; }
static inline u32 insn_rd(void) { return (cpu_regs->insn >> 11) & 31; }
static inline u32 insn_sa(void) { return (cpu_regs->insn >> 6) & 31; }
static inline u32 insn_imm(void) { return cpu_regs->insn & 0xFFFF; }
static inline u32 insn_simm(void) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(cpu_regs->insn))); }

/* A guest register is a known constant when its value exists only at compile time. */
static inline bool reg_is_const(u32 r) { return reg_cache[r].const_state == 1 && !reg_cache[r].loaded; }

/* ---- Raw word emitters ---------------------------------------------------------------------------------- */

/* Appends one word at emit_ptr when there is room before emit_limit; otherwise writes nothing and sets
 * emit_overflow, so the block is thrown away and compiled again. */
static inline void emit_word(u32 w)
{
    if (emit_ptr >= emit_limit) {
        emit_overflow = 1;
        return;
    }
    *emit_ptr++ = w;
}
static inline void emit_r(u32 op, u32 rd, u32 rs, u32 rt) { emit_word(r5900_enc_r(op, rd, rs, rt)); }
static inline void emit_i(u32 op, u32 rt, u32 rs, u32 imm) { emit_word(r5900_enc_i(op, rs, rt, imm)); }
static inline void emit_sa(u32 op, u32 rd, u32 rt, u32 sa) { emit_word(r5900_enc_sa(op, rd, rt, sa)); }
static inline void emit_nop(void) { emit_word(R5900_NOP); }
void emit_jal(u32 target);
void emit_j(u32 target);

/* Words left before the end of the code buffer. */
static inline u32 emit_room(void) { return emit_ptr < emit_limit ? static_cast<u32>(emit_limit - emit_ptr) : 0; }
void emit_reset(u32 *address);

/* ---- Register cache (register allocation, flushes, operands) --------------------------------------------- */

void rec_cache_clear_const_zero(void);
/* Gives host registers to the most used guest registers of the block (six preserved, then ten temporaries). */
void rec_alloc_host_regs(void);
/* Writes known constants and written host registers back to CpuRegs; no host registers afterwards. */
void rec_flush_regs(void);
/* Writes back and drops the temporary host registers only (before every load and store). */
void rec_release_temps(void);
/* Loads r into its host register when it has one that is not loaded yet. */
void emit_load_host_reg(u32 r);
/* The register holding r's value: its loaded host register, else scratch after a load (or materialising). */
u32 emit_source_reg(u32 r, u32 scratch);
/* The register a result for r goes to: its host register (now loaded), else scratch. Emits nothing. */
u32 rec_target_reg(u32 r, u32 scratch);
/* Operand set-up of branches: r in its host register or a0 (and rb in its host register or a1). */
void emit_operand_reg(u32 r);
void emit_operands_reg_reg(u32 ra, u32 rb);
void emit_operands_reg_const(u32 r, u32 k);
void emit_operands_const_reg(u32 k, u32 r);
/* Folds a value known at compile time into guest register d. */
void rec_set_const(u32 d, u32 value);

/* ---- Word and control primitives ------------------------------------------------------------------------ */

void emit_li_reg(u32 h, u32 v);
void emit_li_a0(u32 v);
void emit_li_a1(u32 v);
void emit_move_a0(u32 r);
void emit_move_a1(u32 r);
void emit_store_const_word(u32 r, u32 v);
void emit_set_cpu_word(u32 w, u32 v);
void emit_add_cpu_word(u32 w, u32 v);
void emit_store_abs(u32 x, u32 v);
void emit_store_abs_a1(u32 x, u32 v);
void emit_copy_abs(u32 dst, u32 src);
void emit_load_abs_reg(u32 r, u32 x);
void emit_store_reg_abs(u32 x, u32 r);
void emit_cop0_write(u32 x, u32 rt, u32 rd);
void emit_rfe_status(u32 x);
void emit_call(u32 routine);
void emit_call_imm(u32 v, u32 routine);
void emit_call_imm2(u32 a, u32 b, u32 routine);
void emit_event_check(u32 routine);
void emit_block_epilogue(void);
u32 *emit_jump_fixup(void);
void emit_patch_jump(u32 *p);
void emit_skip_eq(int use_regs);
void emit_skip_ne(int use_regs);
void emit_skip_lez(int use_regs);
void emit_skip_gtz(int use_regs);
void emit_skip_ltz(int use_regs);
void emit_skip_gez(int use_regs);
/* The skip primitives with their operand registers given. */
void emit_skip_branch(u32 op, u32 x, u32 y);

/* The LUI half and the signed offset of an absolute host address. */
static inline u32 abs_hi(u32 x) { return (x >> 16) + ((x >> 15) & 1); }
static inline u32 abs_lo(u32 x) { return x & 0xFFFF; }
/* Absolute host address of CpuRegs word w. */
static inline u32 cpu_word_addr(u32 w) { return rec_addr(cpu_regs) + 4 * w; }

/* ---- Block ends ----------------------------------------------------------------------------------------- */

/* The cycle add of an exit emitted now (instructions from the block start up to compile_pc). */
void rec_emit_cycle_add(void);
/* Compiles the delay slot at compile_pc through the generator table. */
void rec_compile_delay_slot(void);
/* One exit of a conditional branch (delay slot, flush, pc, cycles, event test, chain, epilogue). */
void rec_end_branch(u32 target_pc, int keep_state);
/* Exit used at the instruction limit and when the code buffer runs short: flush, store pc, cycles, return. */
void rec_end_limit(void);
/* In an exit, after its pc store: the software-interrupt test call when sw_irq_at_exit is set (then clears it). */
void rec_exit_sw_irq_test(void);
/* 1 when the JR/JALR being compiled is a guest BIOS console call it replaced (block end emitted), else 0. */
int rec_bios_call_hook(int is_jalr);
/* 0 when insn names reg in no register field, else 1 (read and written), 2 (read) or 3 (written). */
int rec_insn_uses_reg(u32 reg, u32 insn);

/* ---- Generators ----------------------------------------------------------------------------------------- */

void rec_null(void);
void rec_special(void);
void rec_regimm(void);
void rec_cop0(void);
void rec_cop2(void);
void rec_cop2_move(void);

void rec_beq(void);
void rec_bne(void);
void rec_blez(void);
void rec_bgtz(void);
void rec_bltz(void);
void rec_bgez(void);
void rec_bltzal(void);
void rec_bgezal(void);
void rec_j(void);
void rec_jal(void);
void rec_jr(void);
void rec_jalr(void);

void rec_addiu(void);
void rec_addi(void);
void rec_slti(void);
void rec_sltiu(void);
void rec_andi(void);
void rec_ori(void);
void rec_xori(void);
void rec_lui(void);
void rec_addu(void);
void rec_add(void);
void rec_subu(void);
void rec_sub(void);
void rec_and(void);
void rec_or(void);
void rec_xor(void);
void rec_nor(void);
void rec_slt(void);
void rec_sltu(void);

void emit_addu(u32 d, u32 s, u32 t);
void emit_subu(u32 d, u32 s, u32 t);
void emit_and(u32 d, u32 s, u32 t);
void emit_or(u32 d, u32 s, u32 t);
void emit_xor(u32 d, u32 s, u32 t);
void emit_nor(u32 d, u32 s, u32 t);
void emit_slt(u32 d, u32 s, u32 t);
void emit_sltu(u32 d, u32 s, u32 t);
void emit_addiu(u32 d, u32 s, u32 imm16);
void emit_addu_const(u32 d, u32 s, u32 k);
void emit_and_const(u32 d, u32 s, u32 k);
void emit_or_const(u32 d, u32 s, u32 k);
void emit_xor_const(u32 d, u32 s, u32 k);
void emit_slt_const(u32 d, u32 s, u32 k);
void emit_sltu_const(u32 d, u32 s, u32 k);
void emit_subu_const(u32 d, u32 s, u32 k);
void emit_nor_const(u32 d, u32 s, u32 k);
void emit_subu_from_const(u32 d, u32 t, u32 k);
void emit_nor_from_const(u32 d, u32 t, u32 k);
void emit_slt_from_const(u32 d, u32 t, u32 k);
void emit_sltu_from_const(u32 d, u32 t, u32 k);

void rec_sll(void);
void rec_srl(void);
void rec_sra(void);
void rec_sllv(void);
void rec_srlv(void);
void rec_srav(void);
void rec_mfhi(void);
void rec_mthi(void);
void rec_mflo(void);
void rec_mtlo(void);
void rec_mult(void);
void rec_multu(void);
void rec_div(void);
void rec_divu(void);

void emit_sll(u32 d, u32 t, u32 amount);
void emit_srl(u32 d, u32 t, u32 amount);
void emit_sra(u32 d, u32 t, u32 amount);
void emit_sllv(u32 d, u32 t, u32 s);
void emit_srlv(u32 d, u32 t, u32 s);
void emit_srav(u32 d, u32 t, u32 s);
void emit_sllv_const(u32 d, u32 value, u32 s);
void emit_srlv_const(u32 d, u32 value, u32 s);
void emit_srav_const(u32 d, u32 value, u32 s);
void emit_hilo_zero(void);
void emit_mult(void);
void emit_multu(void);
void emit_div(void);
void emit_divu(void);
void emit_move_cpu_word(u32 dst, u32 src);

/* ---- Loads and stores, exceptions and coprocessor 0 ----------------------------------------------------- */

/* Generators (LWC2 and SWC2 belong to the GTE: rec_gte.cpp holds them). */
void rec_lb(void);
void rec_lh(void);
void rec_lwl(void);
void rec_lw(void);
void rec_lbu(void);
void rec_lhu(void);
void rec_lwr(void);
void rec_sb(void);
void rec_sh(void);
void rec_swl(void);
void rec_sw(void);
void rec_swr(void);
void rec_lwc2(void);
void rec_swc2(void);
void rec_syscall(void);
void rec_break(void);
void rec_mfc0(void);
void rec_cfc0(void);
void rec_mtc0(void);
void rec_ctc0(void);
void rec_rfe(void);

void emit_load_result(u32 rt);
void emit_abs_lb(u32 rt, u32 x);
void emit_abs_lbu(u32 rt, u32 x);
void emit_abs_lh(u32 rt, u32 x);
void emit_abs_lhu(u32 rt, u32 x);
void emit_abs_lw(u32 rt, u32 x);
void emit_abs_sb_const(u32 x, u32 v);
void emit_abs_sh_const(u32 x, u32 v);
void emit_abs_sb(u32 x, u32 rt);
void emit_abs_sh(u32 x, u32 rt);
void emit_window_lb(u32 rs, u32 offset);
void emit_window_lbu(u32 rs, u32 offset);
void emit_window_lh(u32 rs, u32 offset);
void emit_window_lhu(u32 rs, u32 offset);
void emit_window_lw(u32 rs, u32 offset);
void emit_window_sb(void);
void emit_window_sh(void);
void emit_window_sw(void);

/* Unaligned-access routines (called from generated code) and their tables: masks [0..3], shifts [4..7]. */
extern const u32 lwl_table[8];
extern const u32 lwr_table[8];
extern const u32 swl_table[8];
extern const u32 swr_table[8];
void cpu_lwl(void);
void cpu_lwr(void);
void cpu_swl(void);
void cpu_swr(void);

/* Interrupts and exceptions of the guest CPU. */
void cpu_check_hw_irq(void);
void cpu_exception(u32 cause, u32 in_delay_slot);
void cpu_check_sw_irq(void);
