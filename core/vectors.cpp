/* The fault vectors. Generated code reaches guest memory through the TLB windows; the hardware-register page
 * of the window is left invalid, so its loads and stores fault here and are completed by entering the bus
 * routine of their width with EPC, ra and a0 prepared (returning from a handler is ERET). */
#include <cstdio>

#include "core/hw.h"
#include "core/psx_config.h"
#include "core/vectors.h"
#include "cpu/cpu_regs.h"
#include "cpu/r5900.h"

ExceptionFrame exception_frame;

const char exception_names[14][24] = {
    "Interrupt", "TLB modification", "TLB load/inst fetch", "TLB store", "Address load/inst fetch",
    "Address store", "Bus error (instr)", "Bus error (data)", "Syscall", "Breakpoint", "Reserved instruction",
    "Coprocessor unusable", "Arithmetic overflow", "Trap",
};

const char register_names[32][5] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "t8", "t9", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "k0", "k1", "gp", "sp", "fp", "ra",
};

/* The EE register held in each slot of the frame (t8 and t9 come before s0-s7). */
static const u8 frame_slot_register[32] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    24, 25, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31,
};

enum : u32 {
    OP_LB = R5900_LB >> R5900_OP_SHIFT, OP_LH = R5900_LH >> R5900_OP_SHIFT, OP_LW = R5900_LW >> R5900_OP_SHIFT,
    OP_LBU = R5900_LBU >> R5900_OP_SHIFT, OP_LHU = R5900_LHU >> R5900_OP_SHIFT,
    OP_SB = R5900_SB >> R5900_OP_SHIFT, OP_SH = R5900_SH >> R5900_OP_SHIFT, OP_SW = R5900_SW >> R5900_OP_SHIFT,
    HW_WINDOW_PAGE = 0x4f80,        /* upper half of the window addresses of guest 0x1F80xxxx */
    STORE_SKIP = 0x20,              /* the slot clear that follows a byte or halfword store */
};

/* Signed halfword and byte reads: LH and LB deliver their value sign-extended. */
static s32 exc_read16_signed(u32 address) { return static_cast<s16>(hw_read16(address)); }
static s32 exc_read8_signed(u32 address) { return static_cast<s8>(hw_read8(address)); }

/* Gate addresses of the bus routines, taken once at installation. */
static u32 gate_read32, gate_read16, gate_read16_signed, gate_read8, gate_read8_signed;
static u32 gate_write32, gate_write16, gate_write8;

void exc_install_vectors(void)
{
    gate_read32 = ee_gate(hw_read32, "hw_read32");
    gate_read16 = ee_gate(hw_read16, "hw_read16");
    gate_read16_signed = ee_gate(exc_read16_signed, "hw_read16 (signed)");
    gate_read8 = ee_gate(hw_read8, "hw_read8");
    gate_read8_signed = ee_gate(exc_read8_signed, "hw_read8 (signed)");
    gate_write32 = ee_gate(hw_write32, "hw_write32");
    gate_write16 = ee_gate(hw_write16, "hw_write16");
    gate_write8 = ee_gate(hw_write8, "hw_write8");

    SetVTLBRefillHandler(EE_EXC_MOD, exc_tlb_modified);
    SetVTLBRefillHandler(EE_EXC_TLBL, exc_tlb_load_miss);
    SetVTLBRefillHandler(EE_EXC_TLBS, exc_tlb_store_miss);
    SetVCommonHandler(EE_EXC_ADEL, exc_address_error_load);
    SetVCommonHandler(EE_EXC_ADES, exc_address_error_store);
    ee_set_host_fault_handler(exc_dump_registers);
}

void exc_tlb_modified(EeContext *ctx) { exc_dump_registers(ctx); }

void exc_tlb_load_miss(EeContext *ctx)
{
    u32 bad = ctx->cop0[EE_COP0_BADVADDR];
    if ((bad >> 16) != HW_WINDOW_PAGE) {
        exc_address_error_load(ctx);
        return;
    }
    u32 epc = ctx->cop0[EE_COP0_EPC];
    ee_set_reg(ctx, EE_RA, epc + 4);
    ee_set_reg(ctx, EE_A0, bad);
    u32 gate;
    switch (r5900_op(*ee_ptr<u32>(epc))) {
    case OP_LW: gate = gate_read32; break;
    case OP_LH: gate = gate_read16_signed; break;
    case OP_LHU: gate = gate_read16; break;
    case OP_LB: gate = gate_read8_signed; break;
    case OP_LBU: gate = gate_read8; break;
    default: exc_dump_registers(ctx);
    }
    ctx->cop0[EE_COP0_EPC] = gate;
}

void exc_tlb_store_miss(EeContext *ctx)
{
    u32 bad = ctx->cop0[EE_COP0_BADVADDR];
    if ((bad >> 16) != HW_WINDOW_PAGE) {
        exc_address_error_store(ctx);
        return;
    }
    u32 epc = ctx->cop0[EE_COP0_EPC];
    ee_set_reg(ctx, EE_RA, epc + 4);
    ee_set_reg(ctx, EE_A0, bad); /* the value is already in a1 */
    u32 gate;
    switch (r5900_op(*ee_ptr<u32>(epc))) {
    case OP_SW: gate = gate_write32; break;
    case OP_SH: gate = gate_write16; ee_set_reg(ctx, EE_RA, epc + 4 + STORE_SKIP); break;
    case OP_SB: gate = gate_write8; ee_set_reg(ctx, EE_RA, epc + 4 + STORE_SKIP); break;
    default: exc_dump_registers(ctx);
    }
    ctx->cop0[EE_COP0_EPC] = gate;
}

/* Stray accesses inside the guest windows (0x40000000-0x4fffffff) are passed over unless "-excep" is set. */
static bool exc_pass_over(const EeContext *ctx)
{
    return !exception_trap_enabled && (ctx->cop0[EE_COP0_BADVADDR] >> 28) == 4;
}

void exc_address_error_load(EeContext *ctx)
{
    if (!exc_pass_over(ctx)) exc_dump_registers(ctx);
    ctx->cop0[EE_COP0_EPC] += 4;
    ee_set_reg(ctx, EE_V0, 0);
}

void exc_address_error_store(EeContext *ctx)
{
    if (!exc_pass_over(ctx)) exc_dump_registers(ctx);
    ctx->cop0[EE_COP0_EPC] += 4;
}

void exc_dump_registers(EeContext *ctx)
{
    for (int i = 0; i < 32; i++) exception_frame.gpr[i] = i == 26 ? 0 : ctx->gpr[frame_slot_register[i]];
    exception_frame.hi = ctx->hi;
    exception_frame.lo = ctx->lo;
    exception_frame.badvaddr = ctx->cop0[EE_COP0_BADVADDR];
    exception_frame.status = ctx->cop0[EE_COP0_STATUS];
    exception_frame.cause = ctx->cop0[EE_COP0_CAUSE];
    exception_frame.epc = ctx->cop0[EE_COP0_EPC];
    exception_frame.cop0_24 = ctx->cop0[24];
    exception_frame.cop0_25 = ctx->cop0[25];
    exception_frame.sa = ctx->sa;
    ctx->cop0[EE_COP0_STATUS] &= ~1u;
    exc_report(exception_frame.cause, exception_frame.badvaddr, exception_frame.status, exception_frame.epc,
               &exception_frame);
}

void exc_report(u32 cause, u32 badvaddr, u32 status, u32 epc, ExceptionFrame *frame)
{
    FlushCache(0);
    FlushCache(2);
    printf("\n               PSX PC: %08x\n", cpu_regs ? cpu_regs->pc : 0);
    printf("       QEL EE Exception handler: %s exception\n\n", exception_names[(cause & 0x7C) >> 2]);
    printf("      Cause %08X  BadVAddr %08X  Status %08X  EPC %08X\n\n", cause, badvaddr, status, epc);
    for (int i = 0; i < 16; i++) {
        u128 a = frame->gpr[i], b = frame->gpr[i + 16];
        printf("%4s: %016lX%016lX %4s: %016lX%016lX\n", register_names[i], static_cast<unsigned long>(a >> 64),
               static_cast<unsigned long>(a), register_names[i + 16], static_cast<unsigned long>(b >> 64),
               static_cast<unsigned long>(b));
    }
    printf("\n");
    fflush(stdout);
    for (;;) SleepThread();
}
