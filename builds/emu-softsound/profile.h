/* The emu-softsound program: a launcher build with the software SPU and its audio output. */
#pragma once

#include "core/sys.h"

extern const BuildProfile build_emu_softsound;

/* Makes build_emu_softsound the running program's profile. */
void build_emu_softsound_select(void);
