/* Start-up, the log printers and the build profile that tells the shared core which deliverable it runs in. */
#pragma once

#include "platform/types.h"

struct CdrPluginOps;
struct GpuPluginOps;
struct SpuPluginOps;
struct PadPluginOps;
struct RcntModelOps;

enum { SOUND_SILENT = 0, SOUND_SOFTWARE = 1, SOUND_HARDWARE_FIRST = 2, SOUND_HARDWARE = 3 };

/* What differs between the five programs built from this core. Each program's profile (builds/) sets
 * sys_build before emu_main runs; the core never tests a program's name. */
struct BuildProfile {
    const char *name;           /* "emu-main", "emu-softsound", ... */
    int launcher;               /* 1: a launcher build (extra options, launcher exit, timing of its own) */
    u32 xa_off_default;         /* PsxConfig.xa_off after sys_config_defaults */
    u32 cycles_per_insn;        /* guest cycles counted per instruction: 1 in the main build, 3 otherwise */
    u32 gpu_dma_delay_shift;    /* GPU block DMA completes words >> shift cycles later: 3, or 0 */
    int sound;                  /* SOUND_* below: the sound plug-in bound into spu_ops */
    int reduced_ops;            /* 1: the rarely used members listed in plugins_load stay unbound */
    /* Store the plug-in functions of this program into a slot set. A null binder leaves the set null. */
    void (*bind_cdr)(CdrPluginOps *ops);
    void (*bind_gpu)(GpuPluginOps *ops);
    void (*bind_spu)(SpuPluginOps *ops);
    void (*bind_pad1)(PadPluginOps *ops);
    void (*bind_pad2)(PadPluginOps *ops);
    /* Copies dither_mode into the GPU plug-in's two dither settings; may be null. */
    void (*set_gpu_dither)(s32 mode);
    /* The root-counter model that the bus, the event test and generated code use (core/rcnt.h); null: the
     * main build's. */
    const RcntModelOps *rcnt;
};

/* The running program's profile; points at a main-build profile without plug-ins until a program sets it. */
extern const BuildProfile *sys_build;
extern const BuildProfile sys_build_default;

/* 0 at program start; 1 from just before the guest starts running. */
extern u32 emu_running;

/* Format like sprintf into a 512-byte buffer (longer text is cut) and print it unchanged on the console
 * output. No newline or prefix is added. The two names are the same operation. */
void sys_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sys_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* CPU and guest memory, then plug-in binding and initialisation, then the memory cards. 0, or -1 (after
 * "HW init problem, exiting\n" when a plug-in failed). */
int sys_init(void);

/* Prints "Reset emu\n" and resets the guest machine (cpu_reset). */
void sys_reset(void);

/* Per-vsync pad combination check (screenshot; launcher exit in the launcher builds). */
void sys_snapshot_hotkey(void);

/* The program's entry, called by the platform's process entry with the whole argument list. Never returns
 * while the emulator runs; -2 (initialisation failed), -1 (a plug-in did not open) or 1 (the disc cannot be
 * booted) otherwise. */
int emu_main(int argc, char **argv);
