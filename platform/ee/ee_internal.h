/* What the parts of the EE layer share among themselves: the page map the executor checks every access
 * against, the decoded-code cache's flush, and a fatal-error helper. Not for use outside platform/ee. */
#pragma once

#include "platform/ee/ee.h"

/* Flags of one 4 KB EE page. A page without EE_PAGE_READ is unmapped: any access raises a TLB exception. */
enum : u8 {
    EE_PAGE_READ = 1,   /* loads and instruction fetch allowed */
    EE_PAGE_WRITE = 2,  /* stores allowed (a readable page without it raises TLB modification on a store) */
    EE_PAGE_GATE = 4,   /* routine gates: a jump there calls C++ code; no loads or stores */
};

enum : u32 { EE_PAGE_SHIFT = 12, EE_PAGE_SIZE = 1u << EE_PAGE_SHIFT, EE_PAGE_COUNT = 1u << 20 };

/* One byte per 4 KB page of the 4 GB EE address space. */
extern u8 ee_page_map[EE_PAGE_COUNT];

/* Drops every decoded instruction (instruction-cache invalidate); the executor decodes afresh. */
void ee_exec_flush_decoded(void);

/* Prints "ee: <message>" on stderr and ends the process with status 70. */
[[noreturn]] void ee_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Lowest and highest gate numbers; gate n lives at EE_GATE_BASE + n * EE_GATE_STRIDE. */
enum : u32 { EE_GATE_STRIDE = 8, EE_GATE_MAX = (EE_GATE_END - EE_GATE_BASE) / EE_GATE_STRIDE };

/* Called by the decoder on first use of a page in the gate range: whether gate n exists. */
bool ee_gate_exists(u32 n);
