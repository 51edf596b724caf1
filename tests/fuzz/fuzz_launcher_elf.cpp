/* The launcher's ELF loader: the input is the launcher file in the boot directory. Its segments are copied
 * into EE main RAM as on the console; the hand-over to the loaded program returns here instead of ending the
 * process. No machine runs: the exit shuts the plug-ins down, whose slots hold stand-ins here. */
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "launcher/launcher.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_kernel.h"
#include "tests/fuzz/fuzz_machine.h"

static jmp_buf handed_over;
static void observe_exec(u32, u32, int, char **) { longjmp(handed_over, 1); }
static int shutdown_int(void) { return 0; }
static void shutdown_void(void) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_bare_start();
    ee_set_exec_observer(observe_exec);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    cdr_ops.shutdown = shutdown_int;
    gpu_ops.shutdown = shutdown_int;
    spu_ops.shutdown = shutdown_int;
    pad1_ops.shutdown = pad2_ops.shutdown = shutdown_void;
    snprintf(PsxConfig.boot_path, sizeof PsxConfig.boot_path, "%s", fuzz_dir().c_str());
    fuzz_write_file("tavolin-gui-pack.elf", data, size);
    /* The hand-over leaves the launcher file open, as the console's does (the next program replaces this one);
     * here the descriptor it took, the lowest free one, is closed again. */
    const int next_fd = dup(0);
    close(next_fd);
    if (setjmp(handed_over) == 0) launcher_exec();
    close(next_fd);
    return 0;
}
