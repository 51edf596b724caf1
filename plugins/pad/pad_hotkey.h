/* Pad hot keys: the screenshot combination (and the launcher exit of the launcher builds) on port 1. The
 * root counters call sys_snapshot_hotkey (core/sys.h) once per guest vsync; it is defined here. */
#pragma once

#include "platform/types.h"

/* The check behind sys_snapshot_hotkey: 0 when a combination acted, 0xFFFF otherwise. */
u32 pad_hotkey_check(void);
