/* Linked into the emu-hwsound-a program only: selects its profile before the process entry calls emu_main. */
#include "builds/emu-hwsound-a/profile.h"

[[maybe_unused]] static const int build_selected = (build_emu_hwsound_a_select(), 0);
