/* Linked into the emu-softsound program only: selects its profile before the process entry calls emu_main. */
#include "builds/emu-softsound/profile.h"

[[maybe_unused]] static const int build_selected = (build_emu_softsound_select(), 0);
