/* Stand-in for the launcher builds' H-sync counters until they are linked. */
#include "core/rcnt_hsync.h"

void rcnt_hsync_init(void) {}
void rcnt_hsync_update(void) {}
void rcnt_hsync_write_mode(int, u32) {}
void rcnt_hsync_write_count(int, u32) {}
void rcnt_hsync_write_target(int, u32) {}
u16 rcnt_hsync_read_count(int) { return 0; }
u16 rcnt_hsync_read_mode(int) { return 0; }
u16 rcnt_hsync_read_target(int) { return 0; }
