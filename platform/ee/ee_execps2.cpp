/* ExecPS2 on the host: the hand-over is printed and the process ends. */
#include "platform/ee/ee_kernel.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

// Null until ee_set_exec_observer is called, and ExecPS2 then skips the call.
static EeExecObserver exec_observer;

void ee_set_exec_observer(EeExecObserver observer) { exec_observer = observer; }

int ExecPS2(void *entry, void *gp, int argc, char **argv)
{
    const u32 entry_addr = static_cast<u32>(reinterpret_cast<uintptr_t>(entry));
    const u32 gp_addr = static_cast<u32>(reinterpret_cast<uintptr_t>(gp));
    printf("ExecPS2: entry 0x%08x gp 0x%08x argc %d\n", entry_addr, gp_addr, argc);
    for (int i = 0; i < argc; i++) printf("ExecPS2: argv[%d] %s\n", i, argv && argv[i] ? argv[i] : "(null)");
    fflush(stdout);
    if (exec_observer) exec_observer(entry_addr, gp_addr, argc, argv);
    // _exit skips stdio flushing and atexit handlers, so every open output stream, including any
    // the observer wrote to, is flushed here first.
    fflush(nullptr);
    _exit(0);
}
