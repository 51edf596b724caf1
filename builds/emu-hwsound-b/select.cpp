/* Linked into the emu-hwsound-b program only: selects its profile before the process entry calls emu_main. */
#include "builds/emu-hwsound-b/profile.h"

[[maybe_unused]] static const int build_selected = (build_emu_hwsound_b_select(), 0);
