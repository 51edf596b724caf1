/* Generators of the GTE's instructions: the four register moves compiled inline and the 22 operations
 * compiled into calls (LWC2 and SWC2 are declared with the other loads and stores in rec.h). */
#pragma once

#include "platform/types.h"

/* The EE address generated code calls for a GTE routine (its gate, registered at the first use). */
u32 rec_gte_gate(void (*routine)(void), const char *name = "");

void rec_mfc2(void);
void rec_cfc2(void);
void rec_mtc2(void);
void rec_ctc2(void);

void rec_rtps(void);
void rec_nclip(void);
void rec_op(void);
void rec_dpcs(void);
void rec_intpl(void);
void rec_mvmva(void);
void rec_ncds(void);
void rec_cdp(void);
void rec_ncdt(void);
void rec_nccs(void);
void rec_cc(void);
void rec_ncs(void);
void rec_nct(void);
void rec_sqr(void);
void rec_dcpl(void);
void rec_dpct(void);
void rec_avsz3(void);
void rec_avsz4(void);
void rec_rtpt(void);
void rec_gpf(void);
void rec_gpl(void);
void rec_ncct(void);
