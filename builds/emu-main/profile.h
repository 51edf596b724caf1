/* The emu-main program: the main build, with the silent sound plug-in. */
#pragma once

#include "core/sys.h"

extern const BuildProfile build_emu_main;

/* Makes build_emu_main the running program's profile. */
void build_emu_main_select(void);
