/* The run as a whole: its start, the --seconds limit, the --stats line printed at exit, and the hooks through
 * which a program hands the host what only it knows (its guest clock, where the window's keys go). */
#pragma once

#include "platform/host/host_options.h"
#include "platform/types.h"

/* Where a key of the window goes: scancode is the USB HID usage code (as SDL scancodes are), down 1 or 0.
 * Null: keys are ignored. A program sets it before host_main runs (the pad library's pad_host_key). */
extern void (*host_key_sink)(int scancode, int down);

/* The program's guest clock (a 32-bit cycle counter that wraps), read at every presented frame and at exit to
 * count the guest's cycles; null when the program has none. */
extern u32 (*host_guest_clock)(void);

/* Starts the run's clock; with --stats the statistics are printed at exit; with --seconds=S a timer ends the
 * process with status 0 after S seconds (standard output and error flushed). Called once by host_main. */
void host_run_start(const HostOptions &opts);

/* Adds the guest cycles since the last call to the run's total (called at every presented frame). */
void host_run_sample_guest(void);

struct HostRunStats {
    u64 frames;        /* frames presented */
    u64 guest_cycles;  /* guest clock cycles counted since the start */
    u64 ee_insns;      /* instructions retired by the EE executor */
    double seconds;    /* host time since host_run_start */
};

/* The run's counts so far. */
HostRunStats host_run_stats(void);

/* Prints the statistics line ("stats: ...") on standard output. */
void host_run_print_stats(void);
