/* The emu-hwsound-a program: a launcher build with the first form of the hardware sound plug-in. */
#pragma once

#include "core/sys.h"

extern const BuildProfile build_emu_hwsound_a;

/* Makes build_emu_hwsound_a the running program's profile. */
void build_emu_hwsound_a_select(void);
