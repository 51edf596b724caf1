/* Linked into the emu-hwsound program only: selects its profile before the process entry calls emu_main. */
#include "builds/emu-hwsound/profile.h"

[[maybe_unused]] static const int build_selected = (build_emu_hwsound_select(), 0);
