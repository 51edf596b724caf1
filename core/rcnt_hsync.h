/* The launcher builds' root-counter model, driven by H-sync lines. */
#pragma once

#include "platform/types.h"

void rcnt_hsync_init(void);
void rcnt_hsync_update(void);
void rcnt_hsync_event(int n);
void rcnt_hsync_schedule(void);
void rcnt_hsync_write_mode(int n, u32 value);
void rcnt_hsync_write_count(int n, u32 value);
void rcnt_hsync_write_target(int n, u32 value);
u16 rcnt_hsync_read_count(int n);
u16 rcnt_hsync_read_mode(int n);
u16 rcnt_hsync_read_target(int n);
