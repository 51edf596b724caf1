/* The picture's way out: a window scaled to fit (SDL2, when the build has it and a display is there) or
 * nothing (headless), plus the frame counting and dumps of frame.h. */
#pragma once

#include "platform/host/host_options.h"
#include "platform/types.h"

/* Sets up the output from the options: frame limit and dumps (host_frame_setup), and a window unless
 * --headless is given, the build has no window library or no display is reachable. Connects the GS's
 * present to host_frame_present. Returns 1 with a window, 0 headless. Call once, after the options are read
 * and before the program draws. */
int host_display_open(const HostOptions &opts);

/* True while a window is open. */
bool host_display_windowed(void);

/* Shows a picture in the window (scaled to fit, aspect kept) and handles pending window events; headless it
 * does nothing. */
void host_display_show(const u32 *rgba, int w, int h);

/* Where a key of the window goes: scancode is the USB HID usage code (as SDL scancodes are), down 1 or 0.
 * Null: keys are ignored. A program sets it before host_main runs (to the pad library's pad_host_key). */
extern void (*host_key_sink)(int scancode, int down);

/* Handles pending window events: closing the window flushes standard output and error and ends the process
 * with status 0; keys going down and up are handed to host_key_sink. Called by host_display_show and at each
 * guest vsync (by the programs' wiring, also for a guest that presents nothing); input code may call it between
 * frames. */
void host_display_poll(void);

/* Closes the window (nothing headless). */
void host_display_close(void);
