/* The host's game controllers as the pad library sees them (SDL2's game-controller API, when the build has
 * it): the first two controllers attached drive ports 0 and 1, in the order they came; one that is pulled out
 * frees its port, and the next one plugged in takes it. A controller without a mapping of its own is taken
 * through SDL's game-controller database (SDL's built-in one, the SDL_GAMECONTROLLERCONFIG variable, or the
 * file SDL_GAMECONTROLLERCONFIG_FILE names). Without SDL2 there are never any controllers. */
#pragma once

#include "platform/types.h"

/* What a port's controller holds now. */
struct PadControllerInput {
    bool attached = false;
    u16 buttons = 0;          /* pressed: set bits (PAD_ button bits) */
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};   /* right x, right y, left x, left y; 0x80 centred */
    bool analog_button = false;                 /* the guide button, held */
};

/* Brings both ports' controllers up to date (hot-plug included) and returns them; asks SDL at most every
 * couple of milliseconds. The first call starts SDL's game-controller subsystem. Call from one thread (the
 * pad library's callers, the emulator's thread). */
void pad_controllers_poll(PadControllerInput out[2]);
/* Closes the controllers and SDL's game-controller subsystem (the next poll starts again). */
void pad_controllers_close(void);
