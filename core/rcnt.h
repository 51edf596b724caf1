/* Root counters and vsync of the main build: counts are computed when read, each counter keeps the cycle of
 * its next event, and the event test calls rcnt_update when the nearest one is due. */
#pragma once

#include "core/sys.h"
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

/* A root-counter model: what the bus, the event test and generated code call for the guest's counters 0-2.
 * Each program's profile names its model (BuildProfile.rcnt): the main build's vsync counters below, or the
 * launcher builds' H-sync model; rcnt_model() gives the running one. Reads return the register's value (16 bits). */
struct RcntModelOps {
    void (*init)(void);                 /* at every guest reset (hw_reset) */
    void (*update)(void);               /* the event test, once rcnt_next_delta has passed */
    u32 (*read_count)(int n);
    u32 (*read_mode)(int n);
    u32 (*read_target)(int n);
    void (*write_count)(int n, u32 value);
    void (*write_mode)(int n, u32 value);
    void (*write_target)(int n, u32 value);
    /* 1: generated code folds unsigned halfword loads of the mode and target registers into calls of
     * read_mode and read_target, as it folds those of the count registers into read_count; 0: they take the
     * bus. */
    int fold_mode_target;
};

/* Where a timing model reports each guest vsync, with the guest system clocks of the frame it ends (the host
 * keeps guest time to real time by it where someone watches). Bound by each program's wiring; null: nobody
 * listens. */
extern void (*rcnt_vsync_sink)(u32 clocks);

/* The main build's model. */
extern const RcntModelOps rcnt_vsync_model;

/* The running program's model: the one its profile names, the main build's when it names none. */
static inline const RcntModelOps *rcnt_model(void) { return sys_build->rcnt ? sys_build->rcnt : &rcnt_vsync_model; }

void rcnt_init(void);
void rcnt_vsync_rate(void);
void rcnt_update(void);
void rcnt_write_mode(int n, u32 value);
void rcnt_write_count(int n, u32 value);
void rcnt_write_target(int n, u32 value);
u32 rcnt_read_count(int n);
/* The mode and target registers as last written (the mode with 0x1000 ORed in); reading changes nothing. */
u32 rcnt_read_mode(int n);
u32 rcnt_read_target(int n);
