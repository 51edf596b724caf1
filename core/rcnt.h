/* Root counters and vsync of the main build: counts are computed when read, each counter keeps the cycle of
 * its next event, and the event test calls rcnt_update when the nearest one is due. */
#pragma once

#include "platform/types.h"

struct RootCounter {
    u32 count;       /* count at start_cycle */
    u32 mode;        /* the mode register as last written, OR 0x1000 */
    u32 target;
    u32 start_cycle;
    u32 cycles;      /* units from start_cycle to the next event; 0xFFFFFFFF = none */
    u32 rate;        /* guest clocks per counter step */
    u32 irq_bits;    /* ORed into the interrupt status at each event */
};

enum { RCNT_VSYNC = 3, RCNT_SPU = 4, RCNT_RECORDS = 5 };

extern RootCounter rcnt_counters[RCNT_RECORDS];
extern u32 rcnt_count;      /* records in use: 4, or 5 when the sound plug-in's update is bound */
extern u32 rcnt_next_start;
extern u32 rcnt_next_delta;

void rcnt_init(void);
void rcnt_vsync_rate(void);
void rcnt_update(void);
void rcnt_write_mode(int n, u32 value);
void rcnt_write_count(int n, u32 value);
void rcnt_write_target(int n, u32 value);
u32 rcnt_read_count(int n);
