/* The emu-hwsound program: a launcher build with the hardware sound plug-in and fewer bound operations. */
#pragma once

#include "core/sys.h"

extern const BuildProfile build_emu_hwsound;

/* Makes build_emu_hwsound the running program's profile. */
void build_emu_hwsound_select(void);
