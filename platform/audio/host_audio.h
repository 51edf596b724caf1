/* The host's audio output: the sound the console would play goes to SDL's audio device, where one can be opened
 * (in a window run, or headless with --audio), and to the WAV file --wav names. Each producer has a stream of
 * its own (the audio server's, the SPU2's) with its own format and its own stream on the device, so neither can
 * change or close the other's. The WAV file holds one format, so it records one stream: the one that opens while
 * no other stream holds the file; a stream opened beside it plays on the device only. What is recorded is never
 * overwritten: the first file is FILE itself, and each stream that takes the recording after it (one that opens
 * again, in another format or after the holder closed) starts the next file beside it, FILE with the first free
 * number from 2 on before its extension (wav_numbered_path). A file that cannot be created or written is said
 * once on the log, and nothing more is recorded into it. With no device (none there, SDL's dummy driver, or a
 * build without SDL) only the WAV file, if any, is written. */
#pragma once

#include "platform/types.h"

enum {
    HOST_AUDIO_AUDSRV = 0,      /* the audio server's stream */
    HOST_AUDIO_SPU2 = 1,        /* the SPU2's output */
    HOST_AUDIO_STREAMS = 2,
};

/* Opens stream for freq frames a second, bits (8 signed or 16 signed little-endian) and channels (1 or 2).
 * Opening it again with the same format does nothing; with another format closes it and opens it anew (a WAV
 * file it held is completed, and the recording goes on in the next file, in the new format). Returns 0; -1 for a
 * stream number out of range, or when the WAV file cannot be created (the device, if any, still plays). */
int host_audio_open(int stream, int freq, int bits, int channels);
/* Plays bytes of whole frames of the stream (nothing when it is not open): appended to the WAV file if the
 * stream holds it and queued on its device. A device that holds more than a quarter of a second already drops
 * them (the producer runs ahead of it). */
void host_audio_play(int stream, const void *data, u32 bytes);
/* Closes the stream: completes the WAV file if it held it and closes its device stream. Returns 0; -1 for a
 * stream number out of range, or when the WAV file it held could not be written whole (now or before). */
int host_audio_close(int stream);
/* Closes every open stream. (When the process ends, by exit or by the run's --seconds timer, the WAV file is
 * completed without this.) */
void host_audio_close_all(void);
/* True while the stream is open, and while SDL's audio device plays it. */
bool host_audio_stream_open(int stream);
bool host_audio_device_open(int stream);
