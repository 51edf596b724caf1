/* Frame counting, dumps and the frame limit. */
#include "platform/host/frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gs/gs.h"
#include "platform/host/display.h"
#include "platform/host/png.h"

// Counts presented frames and dumps every K-th one as a PNG. It passes each picture on to the
// display, then decides again whether the GS must produce the next picture. It ends the run
// through the replaceable exit hook once the frame limit is reached.
HostFrameConfig host_frame_config;
u64 host_frames_presented = 0;

static void frame_exit_default(int status)
{
    fflush(stdout);
    fflush(stderr);
    exit(status);
}

void (*host_frame_exit)(int status) = frame_exit_default;
void (*host_frame_observer)(void) = nullptr;

int host_frame_setup(const HostOptions &opts)
{
    // A zero or negative count means no limit, and every is kept at least 1 so the modulo below
    // never divides by zero.
    host_frame_config.frames = opts.frames > 0 ? opts.frames : 0;
    host_frame_config.every = opts.every > 0 ? opts.every : 1;
    host_frame_config.dump_dir = opts.dump_frames_dir;
    const std::string &dir = host_frame_config.dump_dir;
    if (dir.empty()) return 0;
    // An existing directory is accepted as it is; only the last path level is created.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "Cannot create \"%s\": %s\n", dir.c_str(), strerror(errno));
        host_frame_config.dump_dir.clear();
        return -1;
    }
    return 0;
}

void host_frame_plan_picture(void)
{
    const HostFrameConfig &c = host_frame_config;
    // The plan is for the next frame: with every=3 and 5 frames presented, frame 6 is dumped, so a
    // picture is wanted.
    u64 next = host_frames_presented + 1;
    gs_present_picture = host_display_windowed() || (!c.dump_dir.empty() && next % (u64)c.every == 0);
}

void host_frame_present(const u32 *rgba, int w, int h)
{
    u64 n = ++host_frames_presented;
    if (host_frame_observer) host_frame_observer();
    const HostFrameConfig &c = host_frame_config;
    if (rgba && !c.dump_dir.empty() && n % (u64)c.every == 0) {
        char name[32];
        snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)n);
        std::string path = c.dump_dir + "/" + name;
        host_png_write(path.c_str(), rgba, w, h);
    }
    if (rgba) host_display_show(rgba, w, h);
    // Planned before the exit check, so the GS knows about the next frame if the exit hook
    // returns.
    host_frame_plan_picture();
    if (c.frames > 0 && n >= (u64)c.frames) host_frame_exit(0);
}
