/* The launcher builds' root-counter model, driven by H-sync lines: an internal fourth counter fires once per
 * television line, the guest vsync follows a frame's worth of lines and the sound plug-in's update every few
 * lines. The guest's counters 0-2 count towards their target, then towards 0xFFFF, and are brought up to date
 * before every register access. The next event is kept in rcnt_next_start / rcnt_next_delta (core/rcnt.h),
 * which the event test compares against the cycle counter. One cycle unit is one guest system clock. */
#pragma once

#include "core/rcnt.h"
#include "platform/types.h"

struct HsyncCounter {
    u16 mode;         /* the mode register as written; events set 0x400, 0x800 (target) and 0x1000 (0xFFFF) */
    u16 target;
    u32 rate;         /* clocks per step */
    u32 irq_bits;     /* ORed into the interrupt status by an interrupt of this counter */
    u32 phase;        /* 1: counting towards the target; 0: counting towards 0xFFFF */
    u32 irq_done;     /* 1 after an interrupt (for one-shot counters) */
    u32 delta;        /* units from start_cycle to the next event; HSYNC_NO_EVENT while counter 2 is stopped */
    u32 start_cycle;  /* cycle_count at which the count was 0 */
};

enum { RCNT_HSYNC_LINE = 3, RCNT_HSYNC_COUNTERS = 4 };
enum : u32 { HSYNC_NO_EVENT = 0xFFFFFFFFu };

/* The launcher builds' model, for their profiles. */
extern const RcntModelOps rcnt_hsync_model;

/* Counters 0, 1, 2 of the guest and counter 3, the line counter. */
extern HsyncCounter rcnt_hsync_counters[RCNT_HSYNC_COUNTERS];

/* Indexed by PsxConfig.pal (0 NTSC, 1 PAL): frames a second, lines a frame, lines between sound updates. */
extern const u32 rcnt_fps_table[2];
extern const u32 rcnt_lines_table[2];
extern const u32 rcnt_spu_interval_table[2];

extern u32 rcnt_hsync_count;      /* lines since the last vsync */
extern u32 rcnt_spu_hsync_count;  /* lines since the last sound update */

/* Clocks of one line: 33,868,800 / (fps x lines), 2,146 (NTSC) or 2,164 (PAL). */
u32 rcnt_hsync_line_length(void);

/* Resets the model (the guest counters keep their mode and target); called by hw_reset. */
void rcnt_hsync_init(void);
/* Runs the counters whose events are due; on a line, the sound update and vsync when their turn comes. */
void rcnt_hsync_update(void);
/* Counter n's event: target or 0xFFFF reached; restarts the count and raises its interrupt if enabled. */
void rcnt_hsync_event(int n);
/* Recomputes rcnt_next_start and rcnt_next_delta from the four counters. */
void rcnt_hsync_schedule(void);
/* Register writes of counter n (0-2), each after bringing the counters up to date. */
void rcnt_hsync_write_mode(int n, u32 value);
void rcnt_hsync_write_count(int n, u32 value);
void rcnt_hsync_write_target(int n, u32 value);
/* Register reads of counter n (0-2). Reading the mode clears its 0x800 and 0x1000 bits; the target read does
 * not bring the counters up to date. */
u16 rcnt_hsync_read_count(int n);
u16 rcnt_hsync_read_mode(int n);
u16 rcnt_hsync_read_target(int n);
