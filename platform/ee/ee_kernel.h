/* The EE kernel's hand-over to another program. */
#pragma once

#include "platform/types.h"

/* Starts the program loaded at entry with the global pointer gp and argc arguments; on the console the running
 * program ends. No other console program can run on this host: the hand-over is printed on standard output
 * ("ExecPS2: entry 0x%08x gp 0x%08x argc %d", then one "ExecPS2: argv[%d] %s" line per argument), the observer
 * (if one is set) sees it, standard output and error are flushed and the process ends with status 0. */
int ExecPS2(void *entry, void *gp, int argc, char **argv);

/* Called by ExecPS2 after the hand-over is printed and before the process ends: lets a test look at what
 * was loaded for the new program. Null (the default) for none. */
typedef void (*EeExecObserver)(u32 entry, u32 gp, int argc, char **argv);
void ee_set_exec_observer(EeExecObserver observer);
