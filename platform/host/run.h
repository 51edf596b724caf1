/* The run as a whole: its start, the --seconds limit, the --stats lines printed at exit, and the hook through
 * which a program hands the host its guest clock. (Where the window's keys go: host_key_sink, display.h.) */
#pragma once

#include "platform/host/host_options.h"
#include "platform/types.h"

/* The program's guest clock (a 32-bit cycle counter that wraps), read at every presented frame and at exit to
 * count the guest's cycles; null when the program has none. */
extern u32 (*host_guest_clock)(void);

/* Called by the --seconds timer just before it ends the process, which runs no exit handlers (the host's audio
 * output completes its WAV file there); null for none. The timer's thread reads it: set it with an atomic store. */
extern void (*host_run_end)(void);

/* Starts the run's clock; with --stats the statistics are printed at exit; with --seconds=S a timer ends the
 * process with status 0 after S seconds (standard output and error flushed). Called once by host_main. */
void host_run_start(const HostOptions &opts);

/* Adds the guest cycles since the last call to the run's total (host_run_start makes it the frame observer of
 * frame.h, so it runs at every presented frame). */
void host_run_sample_guest(void);

struct HostRunStats {
    u64 frames;        /* frames presented */
    u64 guest_cycles;  /* guest clock cycles counted since the start */
    u64 ee_insns;      /* instructions retired by the EE executor */
    double seconds;    /* host time since host_run_start */
};

/* The run's counts so far. */
HostRunStats host_run_stats(void);

/* Prints the statistics line ("stats: ...") and, on a line of its own, the pacer's account ("pacing: ...",
 * pacing.h) on standard output. */
void host_run_print_stats(void);
