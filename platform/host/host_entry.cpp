/* The process entry: EE layer start-up, host options, the picture's output and the run's limits, then the
 * program's emu_main. */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ee/ee.h"
#include "platform/host/display.h"
#include "platform/host/host_entry.h"
#include "platform/host/host_options.h"
#include "platform/host/pacing.h"
#include "platform/host/run.h"

int host_main(int argc, char **argv)
{
    ee_init();
#ifdef NDEBUG
    ee_poison_after_gates = false; /* tests and debug builds keep it */
#endif
    HostOptions opts;
    std::string error;
    if (host_parse_options(argc, argv, &opts, &error) != 0) {
        fprintf(stderr, "%s\n%s", error.c_str(), host_usage());
        return 2;
    }
#ifndef DUNMOR_HAVE_SDL2
    opts.headless = true; /* no window library in this build */
#endif
    const char *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) opts.headless = true; /* no display to show a window on */
    host_options = opts;
    const bool windowed = host_display_open(host_options) == 1;
    host_pace_enable(host_pace_wanted(host_options, windowed));
    host_run_start(host_options);
    return emu_main(argc, argv);
}
