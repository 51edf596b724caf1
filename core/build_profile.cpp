/* The running program's profile. */
#include "core/sys.h"

/* The main build's profile without any plug-in: what the core runs with until a program selects its own. It
 * names no root-counter model, which means the main build's. */
const BuildProfile sys_build_default = {
    "emu-main", 0, 1, 1, 3, SOUND_SILENT, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
const BuildProfile *sys_build = &sys_build_default;
