/* The launcher builds' H-sync counters (launcher/rcnt_hsync.cpp) are not part of the main build's timing (it uses
 * the vsync counters of core/rcnt.cpp); these stand in for them where the launcher library is not linked, so the
 * main build's programs (emu-main, psx-run) and the tests that run the core without a launcher build link. Never
 * called there. */
#include "core/rcnt_hsync.h"

void rcnt_hsync_init(void) {}
void rcnt_hsync_update(void) {}
void rcnt_hsync_event(int) {}
void rcnt_hsync_schedule(void) {}
void rcnt_hsync_write_mode(int, u32) {}
void rcnt_hsync_write_count(int, u32) {}
void rcnt_hsync_write_target(int, u32) {}
u16 rcnt_hsync_read_count(int) { return 0; }
u16 rcnt_hsync_read_mode(int) { return 0; }
u16 rcnt_hsync_read_target(int) { return 0; }
