/* Linked into the emu-main program only: selects its profile before the process entry calls emu_main. */
#include "builds/emu-main/profile.h"

[[maybe_unused]] static const int build_selected = (build_emu_main_select(), 0);
