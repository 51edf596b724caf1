/* Test doubles for what the core calls outside itself: the devices, the root-counter model, the CPU interface,
 * the boot code, the memory cards and the plug-ins. Every call is appended to a log, so a test can compare the order of calls. */
#pragma once

#include <string>
#include <vector>

#include "core/plugins.h"
#include "core/sys.h"
#include "platform/types.h"

extern std::vector<std::string> fake_log;

/* Results the fakes hand back; reset by fake_reset(). */
struct FakeResults {
    int cpu_init = 0;
    int cdr_init = 0, gpu_init = 0, spu_init = 0, pad1_init = 0, pad2_init = 0;
    int cdr_open = 0, gpu_open = 0, spu_open = 0, pad1_open = 0, pad2_open = 0;
    int cdr_close = 0, gpu_close = 0, spu_close = 0, pad1_close = 0, pad2_close = 0;
    int boot_cd_direct = 0;
    u32 gpu_read_data = 0, gpu_read_status = 0;
    u16 spu_read_register = 0;
    u32 mdec_data = 0, mdec_status = 0;
    u32 rcnt_count = 0;
    std::vector<u8> sio_bytes;  /* served by sio_read_data in order */
    u8 cdrom_regs[4] = {0, 0, 0, 0};
};
extern FakeResults fake;

/* When set, the fake cpu_init and cpu_reset also run these (e.g. the real memory set-up and BIOS load). */
extern int (*fake_cpu_init_hook)(void);
extern void (*fake_cpu_reset_hook)(void);

/* Clears the log and results, binds nothing, selects the test profile and gives the bus a zeroed I/O image. */
void fake_reset(void);

/* A profile whose binders store the logging plug-ins; launcher and reduced_ops as given. */
BuildProfile fake_profile(int launcher, int reduced_ops);

std::string fake_joined(void); /* the log joined with ' ' */
void fake_note(const char *format, ...) __attribute__((format(printf, 1, 2))); /* appends to the log */
