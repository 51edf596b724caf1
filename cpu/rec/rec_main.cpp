/* The recompiler's CPU interface: the block table with its slot areas, the code buffer, the block runner, the
 * gate into and out of generated code, the chain stub, invalidation, and the CPU's initialisation and reset. */
#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/rec/rec.h"
#include "platform/ee/ee.h"

CpuInterface *cpu_iface;
u32 *block_lut;

u32 *code_buffer;
u32 *block_ptrs_ram;
u32 *block_ptrs_rom;
u32 *block_ptrs_cachectl;
u32 *block_ptrs_io;
u64 *rec_exit_address;
u32 *jump_target;
u32 *last_event_check_cycle;

u32 rec_chain_stub;
u32 rec_gate_check_events;
u32 rec_gate_print_string;
u32 rec_gate_print_char;

/* The three words generated code addresses absolutely besides the tables live together in main RAM. */
static u8 *rec_words;

static void rec_reset(void);
static void rec_execute(void);
static void rec_execute_block(void);
static void rec_invalidate(u32 guest_addr, u32 words);
static void rec_shutdown(void);
static int rec_init(void);

CpuInterface rec_interface = {rec_init, rec_reset, rec_execute, rec_execute_block, rec_invalidate, rec_shutdown};

/* ---- Chain stub ----------------------------------------------------------------------------------------- */

void rec_emit_block_lookup(u32 gap)
{
    const u32 none = REC_BLOCK_LOOKUP_WORDS + gap; /* the branches' target, counted from the lookup's start */
    emit_i(R5900_LW, HR_A0, HR_S0, 4 * CPU_REGS_WORD_PC);          /*  0 a0 = pc */
    emit_i(R5900_ANDI, HR_AT, HR_A0, 3);                           /*  1 */
    emit_word(r5900_enc_i(R5900_BNE, HR_AT, HR_ZERO, none - 3));   /*  2 misaligned: none */
    emit_sa(R5900_SRL, HR_A1, HR_A0, 16);                          /*  3 a1 = page number */
    emit_sa(R5900_SLL, HR_A2, HR_A1, 2);                           /*  4 */
    emit_r(R5900_ADDU, HR_A2, HR_S3, HR_A2);                       /*  5 */
    emit_i(R5900_LW, HR_A2, HR_A2, 0);                             /*  6 a2 = slot page */
    emit_word(r5900_enc_i(R5900_BEQ, HR_A2, HR_ZERO, none - 8));   /*  7 no slot page: none */
    emit_i(R5900_ANDI, HR_A3, HR_A0, 0xFFFF);                      /*  8 a3 = offset (delay slot) */
    emit_r(R5900_ADDU, HR_A2, HR_A2, HR_A3);                       /*  9 */
    emit_i(R5900_LW, HR_A2, HR_A2, 0);                             /* 10 a2 = slot */
    emit_word(r5900_enc_i(R5900_BEQ, HR_A2, HR_ZERO, none - 12));  /* 11 not compiled: none */
    emit_nop();                                                    /* 12 */
}

/* Writes the chain stub at emit_ptr: jump into the block compiled for CpuRegs.pc, or return through ra when
 * there is none. A misaligned pc and a page without slots count as none; page 0xFFFE past its 4 KB of slots
 * reads the always-empty rest of its slot page. Clobbers at and a0-a3. */
static void rec_emit_chain_stub(void)
{
    rec_chain_stub = rec_addr(emit_ptr);
    rec_emit_block_lookup(2);
    emit_r(R5900_JR, 0, HR_A2, 0); /* into the block, ra untouched */
    emit_nop();
    emit_r(R5900_JR, 0, HR_RA, 0); /* none: back into the exit */
    emit_nop();
}

/* ---- Initialisation, reset, shutdown -------------------------------------------------------------------- */

/* Where blocks start in the code buffer: the chain stub keeps the first words. */
static u32 *code_start;

/* Allocates the block table, code buffer and slot areas, links the table's pages to the slot areas and writes
 * the chain stub. 0, or -1 after "Error allocating memory". */
static int rec_init(void)
{
    block_lut = static_cast<u32 *>(ee_memalign(128, REC_LUT_BYTES));
    code_buffer = static_cast<u32 *>(ee_memalign(128, REC_CODE_BUFFER_SIZE));
    if (code_buffer) sys_message("Memalign: 0x%08x\n", rec_addr(code_buffer));
    block_ptrs_ram = static_cast<u32 *>(ee_memalign(128, REC_SLOTS_RAM_SIZE));
    block_ptrs_rom = static_cast<u32 *>(ee_memalign(128, REC_SLOTS_ROM_SIZE));
    /* Page 0xFFFE has slots for its first 4 KB only. The slot page is nevertheless a whole 64 KB, the rest
     * always empty: the chain stub and the slot clearing of generated stores (the cache-control window maps
     * the same 4 KB twice) may then index it like any other page without reaching another word's slot. */
    block_ptrs_cachectl = static_cast<u32 *>(ee_memalign(128, REC_SLOTS_CACHECTL_PAGE));
    block_ptrs_io = static_cast<u32 *>(ee_memalign(128, REC_SLOTS_IO_SIZE));
    rec_words = static_cast<u8 *>(ee_memalign(128, 128));
    if (!block_lut || !code_buffer || !block_ptrs_ram || !block_ptrs_rom || !block_ptrs_cachectl ||
        !block_ptrs_io || !rec_words) {
        sys_printf("Error allocating memory");
        return -1;
    }
    memset(block_lut, 0, REC_LUT_BYTES);
    memset(code_buffer, 0, REC_CODE_BUFFER_SIZE);
    memset(block_ptrs_ram, 0, REC_SLOTS_RAM_SIZE);
    memset(block_ptrs_rom, 0, REC_SLOTS_ROM_SIZE);
    memset(block_ptrs_cachectl, 0, REC_SLOTS_CACHECTL_PAGE);
    memset(block_ptrs_io, 0, REC_SLOTS_IO_SIZE);
    memset(rec_words, 0, 128);
    rec_exit_address = reinterpret_cast<u64 *>(rec_words);
    jump_target = reinterpret_cast<u32 *>(rec_words + 8);
    last_event_check_cycle = reinterpret_cast<u32 *>(rec_words + 12);

    for (u32 i = 0; i < 128; i++) block_lut[i] = rec_addr(block_ptrs_ram) + (i & 0x1F) * 0x10000;
    memcpy(block_lut + 0x8000, block_lut, 128 * 4);
    memcpy(block_lut + 0xA000, block_lut, 128 * 4);
    for (u32 i = 0; i < 8; i++) block_lut[0xBFC0 + i] = rec_addr(block_ptrs_rom) + i * 0x10000;
    block_lut[0xFFFE] = rec_addr(block_ptrs_cachectl);
    block_lut[0x1F80] = block_lut[0x1F00] = rec_addr(block_ptrs_io);

    emit_limit = code_buffer + REC_CODE_BUFFER_SIZE / 4;
    emit_reset(code_buffer);
    rec_emit_chain_stub();
    code_start = code_buffer + 32;
    emit_reset(code_start);
    FlushCache(0);
    FlushCache(2);

    rec_gate_check_events = ee_gate(cpu_check_events, "cpu_check_events");
    rec_gate_print_string = ee_gate(rec_print_string, "rec_print_string");
    rec_gate_print_char = ee_gate(rec_print_char, "rec_print_char");
    rec_cache_clear_const_zero();
    rec_tables_ready();
    return 0;
}

/* Zeroes every slot and restarts the code buffer: all compiled code is forgotten. */
static void rec_reset(void)
{
    memset(block_ptrs_ram, 0, REC_SLOTS_RAM_SIZE);
    memset(block_ptrs_rom, 0, REC_SLOTS_ROM_SIZE);
    memset(block_ptrs_cachectl, 0, REC_SLOTS_CACHECTL_PAGE);
    memset(block_ptrs_io, 0, REC_SLOTS_IO_SIZE);
    emit_reset(code_start);
    block_end = 0;
    rec_cache_clear_const_zero();
    /* The throttle measures from the current count, so a count that went back never holds the test off. */
    if (last_event_check_cycle && cpu_regs) *last_event_check_cycle = cpu_regs->cycle_count;
}

void rec_restart_buffer(void) { rec_reset(); }

/* Releases the block table, the code buffer and the slot areas. */
static void rec_shutdown(void)
{
    if (!code_buffer) return;
    ee_free(block_lut);
    ee_free(code_buffer);
    ee_free(block_ptrs_ram);
    ee_free(block_ptrs_rom);
    ee_free(block_ptrs_cachectl);
    ee_free(block_ptrs_io);
    ee_free(rec_words);
    block_lut = nullptr;
    code_buffer = nullptr;
    block_ptrs_ram = block_ptrs_rom = block_ptrs_cachectl = block_ptrs_io = nullptr;
    rec_words = nullptr;
    rec_exit_address = nullptr;
    jump_target = last_event_check_cycle = nullptr;
}

/* ---- Block table ---------------------------------------------------------------------------------------- */

u32 *rec_slot(u32 pc)
{
    if (pc & 3) return nullptr;
    u32 page = block_lut[pc >> 16];
    if (!page) return nullptr;
    if ((pc >> 16) == 0xFFFE && (pc & 0xFFFF) >= REC_SLOTS_CACHECTL_SIZE) return nullptr;
    return ee_ptr<u32>(page + (pc & 0xFFFF));
}

/* The end (one past the last slot) of the slot area that slot page `page` belongs to. */
static u32 *rec_slot_area_end(u32 page)
{
    const u32 p = page;
    if (p >= rec_addr(block_ptrs_ram) && p < rec_addr(block_ptrs_ram) + REC_SLOTS_RAM_SIZE)
        return block_ptrs_ram + REC_SLOTS_RAM_SIZE / 4;
    if (p >= rec_addr(block_ptrs_rom) && p < rec_addr(block_ptrs_rom) + REC_SLOTS_ROM_SIZE)
        return block_ptrs_rom + REC_SLOTS_ROM_SIZE / 4;
    if (p == rec_addr(block_ptrs_cachectl)) return block_ptrs_cachectl + REC_SLOTS_CACHECTL_SIZE / 4;
    return block_ptrs_io + REC_SLOTS_IO_SIZE / 4;
}

/* Clears `words` slots from the one of guest_addr on, never past the end of that slot area. */
static void rec_invalidate(u32 guest_addr, u32 words)
{
    u32 page = block_lut[guest_addr >> 16];
    if (!page || !words) return;
    if ((guest_addr >> 16) == 0xFFFE && (guest_addr & 0xFFFF) >= REC_SLOTS_CACHECTL_SIZE) return;
    u32 *slot = ee_ptr<u32>(page + (guest_addr & 0xFFFC));
    u32 *end = rec_slot_area_end(page);
    u32 left = static_cast<u32>(end - slot);
    memset(slot, 0, 4 * static_cast<size_t>(words < left ? words : left));
}

/* ---- Running blocks ------------------------------------------------------------------------------------- */

[[noreturn]] void rec_unrecoverable(void)
{
    /* The reset runs the BIOS again, which may come back here: it is tried once only. */
    static int in_path;
    if (!in_path) {
        in_path = 1;
        sys_reset();
    }
    plugins_close();
    sys_printf("CPU: Can't recover from this, wish me luck on the other side!\n");
    for (;;) SleepThread();
}

/* Runs the block at CpuRegs.pc (and the blocks it chains into), compiling it first when its slot is empty;
 * a pc without a slot takes the unrecoverable path. */
void rec_run_block(void)
{
    u32 *slot = rec_slot(cpu_regs->pc);
    if (!slot) rec_unrecoverable();
    if (*slot == 0) {
        cycle_bias = 0;
        rec_compile_block();
        FlushCache(0);
        FlushCache(2);
    }
    rec_enter_block(*slot);
}

/* The gate into generated code: the EE registers an outer run may still need are kept, s0-s3 get their
 * fixed roles, the exit gate's address goes to rec_exit_address, and the block runs until an epilogue jumps
 * there. */
void rec_enter_block(u32 address)
{
    static const int kept[] = {EE_S0, EE_S1, EE_S2, EE_S3, EE_S4, EE_S5, EE_S6, EE_S7, EE_GP, EE_SP, EE_FP, EE_RA};
    u128 saved[sizeof kept / sizeof kept[0]];
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; i++) saved[i] = ee_cpu.gpr[kept[i]];
    ee_set_reg(&ee_cpu, EE_S0, rec_addr(cpu_regs));
    ee_set_reg(&ee_cpu, EE_S1, GUEST_WINDOW_MASK);
    ee_set_reg(&ee_cpu, EE_S2, GUEST_WINDOW_BASE);
    ee_set_reg(&ee_cpu, EE_S3, rec_addr(block_lut));
    *rec_exit_address = ee_exit_gate();
    int r = ee_run(address);
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; i++) ee_cpu.gpr[kept[i]] = saved[i];
    if (r != EE_RUN_EXIT) {
        /* The layer has reported the fault; nothing more can happen. */
        for (;;) SleepThread();
    }
}

/* Runs blocks for ever. */
static void rec_execute(void)
{
    for (;;) rec_run_block();
}

/* Runs one block and the blocks it chains into. */
static void rec_execute_block(void) { rec_run_block(); }

/* ---- CPU interface entry points ------------------------------------------------------------------------- */

int cpu_init(void)
{
    cpu_iface = &rec_interface;
    if (mem_init() == -1) return -1;
    return cpu_iface->init();
}

void cpu_reset(void)
{
    cpu_iface->reset();
    mem_load_bios();
    memset(cpu_regs, 0, sizeof(CpuRegs));
    cpu_regs->cp0[CP0_STATUS] = CPU_RESET_STATUS;
    cpu_regs->cp0[CP0_PRID] = CPU_RESET_PRID;
    cpu_regs->pc = CPU_RESET_PC;
    if (last_event_check_cycle) *last_event_check_cycle = cpu_regs->cycle_count;
    hw_reset();
    if (PsxConfig.no_bios) return;
    while (cpu_regs->pc != BIOS_SHELL_PC) cpu_iface->execute_block();
}

/* ---- Console-call printers ------------------------------------------------------------------------------ */

u32 rec_window_to_guest(u32 window_address)
{
    u32 m = window_address & GUEST_WINDOW_MASK;
    if (m < 0x00800000u) return m & 0x1FFFFF;
    if ((m >> 16) == 0x0F00 || (m >> 16) == 0x0F80) return 0x10000000u | m;
    if (m >= 0x0FC00000u && m < 0x0FC80000u) return 0xB0000000u | m;
    if ((m >> 16) == 0x0FFE) return 0xF0000000u | m;
    return 0xFFFFFFFFu;
}

/* Prints the zero-terminated guest string at a window address, at most 1 KB of it and never past the end of
 * mapped guest memory. */
void rec_print_string(u32 window_address)
{
    char text[REC_BIOS_PRINT_MAX + 1];
    u32 n = 0;
    u32 guest = rec_window_to_guest(window_address);
    if (guest != 0xFFFFFFFFu) {
        for (; n < REC_BIOS_PRINT_MAX; n++) {
            const u8 *p = mem_read_host(guest + n);
            if (!p || !*p) break;
            text[n] = static_cast<char>(*p);
        }
    }
    text[n] = 0;
    for (u32 at = 0; at < n; at += 256) sys_printf("%.256s", text + at);
}

/* Prints the low byte of c as one character. */
void rec_print_char(u32 c) { sys_printf("%c", static_cast<char>(c & 0xFF)); }
