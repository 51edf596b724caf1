/* The event test that qualifying block exits call, the guest's hardware and software interrupt tests and
 * exception entry, and the generators of SYSCALL, BREAK and the coprocessor-0 instructions. */
#include <cstring>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/dma.h"
#include "core/sys.h"
#include "cpu/rec/rec.h"
#include "devices/cdrom/cdrom.h"
#include "devices/sio/sio.h"
#include "platform/ee/ee.h"

enum : u32 {
    EXC_CAUSE_INTERRUPT = 0x400,
    EXC_CAUSE_SYSCALL = 0x20,
    EXC_VECTOR = 0x80000080u,
    EXC_VECTOR_BEV = 0xBFC00180u,
    EXC_CAUSE_SW_REQUESTS = 0x300,   /* Cause bits 8-9, the software-interrupt requests */
};

/* ---- Run time ------------------------------------------------------------------------------------------- */

/* Whether the event of bit `bit` with its (start, delay) pair at `slot` is pending and due. */
static bool event_due(u32 bit, int slot)
{
    if (!(cpu_regs->pending_events & bit)) return false;
    return cpu_regs->cycle_count - cpu_regs->event_cycles[slot] >= cpu_regs->event_cycles[slot + 1];
}

/* Status after an exception entry: the mode stack pushed, interrupts off, kernel mode. */
static void exception_push_mode(void)
{
    const u32 status = cpu_regs->cp0[CP0_STATUS];
    cpu_regs->cp0[CP0_STATUS] = (status & ~0x3Fu) | ((status & 0x0F) << 2);
}

/* With a BIOS image, a GTE command at EPC (bits 24-31 0x4A or 0x4B) gets bit 25 cleared. */
static void exception_gte_fixup(void)
{
    if (PsxConfig.no_bios) return;
    u8 *p = mem_read_host(cpu_regs->cp0[CP0_EPC] & ~3u);
    if (!p) return;
    u32 w;
    memcpy(&w, p, 4);
    if ((w >> 24) == 0x4A || (w >> 24) == 0x4B) {
        w &= ~(1u << 25);
        memcpy(p, &w, 4);
    }
}

static u32 exception_vector(void)
{
    return (cpu_regs->cp0[CP0_STATUS] & (1u << 22)) ? u32{EXC_VECTOR_BEV} : u32{EXC_VECTOR};
}

void cpu_check_hw_irq(void)
{
    if ((hw_irq_status() & hw_irq_mask()) == 0) return;
    if ((cpu_regs->cp0[CP0_STATUS] & 0x401) != 0x401) return;
    /* Software requests still pending stay visible to the handler. */
    cpu_regs->cp0[CP0_CAUSE] = EXC_CAUSE_INTERRUPT | (cpu_regs->cp0[CP0_CAUSE] & EXC_CAUSE_SW_REQUESTS);
    cpu_regs->cp0[CP0_EPC] = cpu_regs->pc;
    cpu_regs->pc = exception_vector();
    exception_push_mode();
    exception_gte_fixup();
}

void cpu_exception(u32 cause, u32 in_delay_slot)
{
    cpu_regs->cp0[CP0_CAUSE] = cause;
    cpu_regs->cp0[CP0_EPC] = cpu_regs->pc;
    if (in_delay_slot) {
        cpu_regs->cp0[CP0_CAUSE] = cause | 0x80000000u;
        cpu_regs->cp0[CP0_EPC] = cpu_regs->pc - 4;
    }
    cpu_regs->pc = exception_vector();
    exception_push_mode();
    exception_gte_fixup();
}

/* The software-interrupt test: a request of Cause bits 8-9 enabled by Status enters the vector as an
 * interrupt (exception code 0) with EPC = CpuRegs.pc; the requests stay set, any earlier code or delay bit
 * goes. */
void cpu_check_sw_irq(void)
{
    const u32 cause = cpu_regs->cp0[CP0_CAUSE], status = cpu_regs->cp0[CP0_STATUS];
    if ((cause & status & EXC_CAUSE_SW_REQUESTS) && (status & 1)) cpu_exception(cause & EXC_CAUSE_SW_REQUESTS, 0);
}

void cpu_check_events(void)
{
    if (cpu_regs->cycle_count - rcnt_next_start >= rcnt_next_delta) rcnt_model()->update();
    if (cpu_regs->pending_events) {
        if (!PsxConfig.sio_irq_always && event_due(EVENT_SIO, EVENT_SIO_SLOT)) {
            cpu_regs->pending_events &= ~u32{EVENT_SIO};
            sio_raise_irq();
        }
        if (event_due(EVENT_CDROM, EVENT_CDROM_SLOT)) {
            cpu_regs->pending_events &= ~u32{EVENT_CDROM};
            cdrom_deliver_response();
        }
        if (event_due(EVENT_CDROM_READ, EVENT_CDROM_READ_SLOT)) {
            cpu_regs->pending_events &= ~u32{EVENT_CDROM_READ};
            cdrom_sector_ready();
        }
        if (event_due(EVENT_GPU_DMA, EVENT_GPU_DMA_SLOT)) {
            cpu_regs->pending_events &= ~u32{EVENT_GPU_DMA};
            dma_gpu_done();
        }
    }
    cpu_check_hw_irq();
}

/* ---- Generators ----------------------------------------------------------------------------------------- */

/* The end of a block that left through an exception, a Status/Cause write or RFE: cycles, chain. */
static void rec_end_exception(void)
{
    block_end = BLOCK_END_EXCEPTION;
    rec_emit_cycle_add();
    emit_call(rec_chain_stub);
    emit_block_epilogue();
}

void rec_syscall(void)
{
    const u32 in_delay = block_end == BLOCK_END_BRANCH;
    rec_flush_regs();
    emit_store_abs(cpu_word_addr(CPU_REGS_WORD_PC), compile_pc - 4);
    emit_call_imm2(EXC_CAUSE_SYSCALL, in_delay, ee_gate(cpu_exception, "cpu_exception"));
    rec_end_exception();
}

void rec_break(void) {}

void rec_mfc0(void)
{
    const u32 rt = insn_rt(), rd = insn_rd();
    if (rt == 0) return;
    reg_written[rt] = 1;
    reg_cache[rt].const_state = 0;
    emit_load_abs_reg(rt, cpu_word_addr(CPU_REGS_WORD_CP0 + rd));
}

void rec_cfc0(void) { rec_mfc0(); }

u32 sw_irq_at_exit;

void rec_exit_sw_irq_test(void)
{
    if (!sw_irq_at_exit) return;
    sw_irq_at_exit = 0;
    emit_call(ee_gate(cpu_check_sw_irq, "cpu_check_sw_irq"));
}

/* Status and Cause writes run the software-interrupt test with the pc of the next instruction and end the
 * block. In a delay slot the test waits for the branch's exit, which runs it once the pc holds where the
 * branch goes, so an interrupt entered there returns to the branch's target. */
static void rec_after_status_write(void)
{
    if (block_end) {
        sw_irq_at_exit = 1;
        return;
    }
    rec_flush_regs();
    emit_store_abs_a1(cpu_word_addr(CPU_REGS_WORD_PC), compile_pc);
    emit_call(ee_gate(cpu_check_sw_irq, "cpu_check_sw_irq"));
    rec_end_exception();
}

void rec_mtc0(void)
{
    const u32 rt = insn_rt(), rd = insn_rd();
    const u32 x = cpu_word_addr(CPU_REGS_WORD_CP0 + rd);
    if (reg_is_const(rt)) {
        const u32 v = reg_cache[rt].const_value;
        emit_store_abs_a1(x, rd == CP0_CAUSE ? v & 0xFFFF03FFu : v);
    } else {
        emit_cop0_write(x, rt, rd);
    }
    if (rd != CP0_STATUS && rd != CP0_CAUSE) return;
    rec_after_status_write();
}

void rec_ctc0(void) { rec_mtc0(); }

void rec_rfe(void)
{
    emit_rfe_status(cpu_word_addr(u32{CPU_REGS_WORD_CP0} + CP0_STATUS));
    rec_after_status_write();
}
