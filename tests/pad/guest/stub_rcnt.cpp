/* Stand-in for the root counters until the core links its own. */
#include "core/rcnt.h"

RootCounter rcnt_counters[RCNT_RECORDS];
u32 rcnt_count, rcnt_next_start, rcnt_next_delta;
void rcnt_init(void) {}
void rcnt_vsync_rate(void) {}
void rcnt_update(void) {}
void rcnt_write_mode(int, u32) {}
void rcnt_write_count(int, u32) {}
void rcnt_write_target(int, u32) {}
u32 rcnt_read_count(int) { return 0; }
