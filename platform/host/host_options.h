/* The host's own options (those beginning with "--"), read by the process entry before the program's entry
 * emu_main is called with the whole argument list. */
#pragma once

#include <string>

struct HostOptions {
    bool headless = false;        /* --headless, or no display / no window library */
    long frames = 0;              /* --frames=N: end with status 0 after N presented frames (0: no limit) */
    double seconds = 0;           /* --seconds=S: end with status 0 after S seconds of host time (0: no limit) */
    std::string dump_frames_dir;  /* --dump-frames=DIR: write presented frames as PNG files */
    long every = 1;               /* --every=K: with --dump-frames, every K-th frame */
    std::string pad1_script;      /* --pad1=FILE */
    std::string pad2_script;      /* --pad2=FILE */
    std::string wav_path;         /* --wav=FILE */
    bool audio = false;           /* --audio: the host's sound device even without a window */
    bool stats = false;           /* --stats */
    bool unpaced = false;         /* --unpaced: a window (or --audio) runs as fast as the host allows */
    bool realtime = false;        /* --realtime: guest time kept to host time without a window too */
};

extern HostOptions host_options;

/* Reads the "--" options of argv into *out (other arguments are left for the program). Returns 0, or -1 with a
 * one-line reason in *error for an unknown "--" option, a bad value, or --unpaced with --realtime. */
int host_parse_options(int argc, char **argv, HostOptions *out, std::string *error);
