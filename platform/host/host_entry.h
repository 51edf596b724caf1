/* The process entry: the host layer owns main, reads its own "--" options and hands the whole argument list to
 * the program's entry emu_main, as the console's start-up code calls the program's main. */
#pragma once

/* The program's entry, defined by each program (not by the host layer). */
int emu_main(int argc, char **argv);

/* Initialises the EE layer, reads the host options into host_options (an unknown "--" option or a bad value
 * prints the reason and the usage on stderr and returns 2), opens the picture's output (host_display_open),
 * turns pacing on where it is wanted (host_pace_wanted), starts the run's clock and limits (host_run_start),
 * then returns emu_main(argc, argv). */
int host_main(int argc, char **argv);

/* The host options' usage text, one option per line. */
const char *host_usage(void);
