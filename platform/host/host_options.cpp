/* The host's own options: those that begin with "--". Everything else is the program's. */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_entry.h"
#include "platform/host/host_options.h"

// Scans argv for arguments that start with "--" and splits each at its first '='. Flags take no
// value; valued options replace any earlier value. The first bad argument stops the scan with -1
// and an error of the form "reason: argument". Other arguments are skipped and are left for the
// program.
HostOptions host_options;

const char *host_usage(void)
{
    return "host options:\n"
           "  --headless          no window\n"
           "  --frames=N          end with status 0 after N presented frames\n"
           "  --seconds=S         end with status 0 after S seconds\n"
           "  --dump-frames=DIR   write presented frames as PNG files into DIR\n"
           "  --every=K           with --dump-frames, every K-th frame\n"
           "  --pad1=FILE         pad 1 script (lines \"FRAME BUTTONS...\")\n"
           "  --pad2=FILE         pad 2 script\n"
           "  --wav=FILE          also write the audio output to FILE\n"
           "  --audio             play the sound on the host's device without a window too\n"
           "  --stats             print frame, instruction, time and pacing counts at exit\n"
           "  --unpaced           run a window as fast as the host allows\n"
           "  --realtime          keep guest time to real time without a window too\n";
}

/* A whole non-negative decimal number; false for anything else. */
static bool parse_count(const char *s, long *out)
{
    // strtol would accept a leading sign or space, so "-5", "+5" and " 5" are rejected here.
    if (!*s || *s == '-' || *s == '+' || *s == ' ') return false;
    char *end;
    errno = 0;
    long v = strtol(s, &end, 10);
    // errno catches overflow; a nonzero *end catches trailing text, as in "10x".
    if (errno || *end) return false;
    *out = v;
    return true;
}

static bool parse_seconds(const char *s, double *out)
{
    // strtod accepts forms such as "2.5" and "1e1"; the check below also rejects infinity, NaN and
    // negatives.
    if (!*s || *s == '-' || *s == ' ') return false;
    char *end;
    errno = 0;
    double v = strtod(s, &end);
    if (errno || *end || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

int host_parse_options(int argc, char **argv, HostOptions *out, std::string *error)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A bare "--" is not skipped: its name "--" matches nothing and fails as an unknown
        // option.
        if (strncmp(a, "--", 2) != 0) continue;
        const char *eq = strchr(a, '=');
        // "--frames=10" gives the name "--frames" and the value "10"; "--every=" gives an empty
        // value.
        std::string name = eq ? std::string(a, eq - a) : std::string(a);
        const char *value = eq ? eq + 1 : nullptr;
        auto fail = [&](const char *why) {
            *error = std::string(why) + ": " + a;
            return -1;
        };
        bool *flag = name == "--headless" ? &out->headless
                     : name == "--stats"  ? &out->stats
                     : name == "--audio"  ? &out->audio
                     : name == "--unpaced" ? &out->unpaced
                     : name == "--realtime" ? &out->realtime
                                            : nullptr;
        if (flag) {
            // Any '=' counts as a value, so even "--headless=" fails.
            if (value) return fail("option takes no value");
            *flag = true;
            // Checked after each flag, so the order of --unpaced and --realtime does not matter.
            if (out->unpaced && out->realtime) return fail("pacing cannot be both off and on");
            continue;
        }
        if (name != "--frames" && name != "--seconds" && name != "--dump-frames" && name != "--every" &&
            name != "--pad1" && name != "--pad2" && name != "--wav")
            return fail("unknown option");
        // An empty value such as "--wav=" fails here before any parsing.
        if (!value || !*value) return fail("option needs a value");
        if (name == "--frames") {
            if (!parse_count(value, &out->frames)) return fail("bad frame count");
        } else if (name == "--every") {
            // --every must be at least 1, while --frames may be 0.
            if (!parse_count(value, &out->every) || out->every < 1) return fail("bad frame interval");
        } else if (name == "--seconds") {
            if (!parse_seconds(value, &out->seconds)) return fail("bad number of seconds");
        } else if (name == "--dump-frames") {
            out->dump_frames_dir = value;
        } else if (name == "--pad1") {
            out->pad1_script = value;
        } else if (name == "--pad2") {
            out->pad2_script = value;
        } else {
            // Only --wav reaches here, because of the name check above.
            out->wav_path = value;
        }
    }
    // Fields whose options are not given keep the values they had on entry.
    return 0;
}
