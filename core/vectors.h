/* The program's own EE exception vectors: they complete generated guest loads and stores that reach the
 * hardware-register page through the bus, pass over stray guest-window accesses, and report everything else. */
#pragma once

#include "platform/ee/ee.h"
#include "platform/types.h"

/* Register dump of a fault that ends in the report. */
struct ExceptionFrame {
    u128 gpr[32];   /* slot order of register_names; the k0 slot holds zero */
    u128 hi;
    u128 lo;
    u32 badvaddr;
    u32 status;
    u32 cause;
    u32 epc;
    u32 cop0_24;
    u32 cop0_25;
    u32 sa;
};

extern ExceptionFrame exception_frame;
extern const char exception_names[14][24];
extern const char register_names[32][5];

/* Installs the five vectors (codes 1-3 as TLB handlers, 4-5 as common handlers) and the report for faults of
 * the program's own code. */
void exc_install_vectors(void);

void exc_tlb_modified(EeContext *ctx);
void exc_tlb_load_miss(EeContext *ctx);
void exc_tlb_store_miss(EeContext *ctx);
void exc_address_error_load(EeContext *ctx);
void exc_address_error_store(EeContext *ctx);

/* Saves every register into exception_frame and enters exc_report; never returns. */
[[noreturn]] void exc_dump_registers(EeContext *ctx);

/* Prints the exception report on the console output and puts the faulting thread to sleep for ever. */
[[noreturn]] void exc_report(u32 cause, u32 badvaddr, u32 status, u32 epc, ExceptionFrame *frame);
