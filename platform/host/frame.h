/* Presented frames: counting, PNG dumps (--dump-frames, --every), the window, and the end of the run after
 * --frames=N. The GS hands every newly shown picture to host_frame_present. */
#pragma once

#include <string>

#include "platform/host/host_options.h"
#include "platform/types.h"

struct HostFrameConfig {
    long frames = 0;          /* end after this many presented frames (0: never) */
    std::string dump_dir;     /* write frame_%06d.png here ("" : no dumps) */
    long every = 1;           /* dump every K-th frame */
};

extern HostFrameConfig host_frame_config;

/* Frames presented since start-up. */
extern u64 host_frames_presented;

/* How the run ends after the last frame --frames asks for: standard output and error are flushed, then the
 * process exits with the status. Tests may replace it. */
extern void (*host_frame_exit)(int status);

/* Called at every presented frame, before the frame is dumped or shown; null: nothing. */
extern void (*host_frame_observer)(void);

/* Takes --frames, --dump-frames and --every from the options; creates the dump directory when it is missing.
 * Returns 0, or -1 when the directory cannot be made (printed on stderr; dumps are then off). */
int host_frame_setup(const HostOptions &opts);

/* Tells the GS whether the next presented frame's picture is looked at (gs_present_picture): when a window
 * shows it or it is to be dumped. Made at every presented frame and when the output is set up. */
void host_frame_plan_picture(void);

/* One presented picture (RGBA words, R in the low byte): counts it as frame n (from 1), writes
 * DIR/frame_%06d.png when n is a multiple of --every, shows it in the window, and ends the run when n reaches
 * --frames. rgba may be null (nobody looks at the picture): the frame is only counted. */
void host_frame_present(const u32 *rgba, int w, int h);
