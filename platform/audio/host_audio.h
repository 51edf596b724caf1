/* The host's audio output: the sound the console would play (the audio server's stream, or the SPU2's output)
 * goes to the WAV file --wav names and, where one can be opened, to SDL's audio device: in a window run, or
 * headless with --audio. With no device (none there, SDL's dummy driver, or a build without SDL) only the WAV
 * file, if any, is written. One stream at a time: the first open sets its format. */
#pragma once

#include "platform/types.h"

/* Opens the output for a stream of freq frames a second, bits (8 signed or 16 signed little-endian) and
 * channels (1 or 2). Returns 0; -1 when the WAV file cannot be created (the device, if any, still plays), or
 * when a stream of another format is open already. Opening the same format again does nothing. */
int host_audio_open(int freq, int bits, int channels);
/* Plays bytes of whole frames of the stream: appended to the WAV file and queued on the device. A device that
 * holds more than a quarter of a second already drops them (the player runs ahead of it). */
void host_audio_play(const void *data, u32 bytes);
/* Completes and closes the WAV file and closes the device; the next open starts a new stream. */
void host_audio_close(void);
/* True while the SDL audio device plays the stream. */
bool host_audio_device_open(void);
