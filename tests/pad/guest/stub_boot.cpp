/* Stand-in for the executable loader until the core links its own. */
#include "core/boot.h"

int boot_exe_load(const char *) { return 0; }
