/* The audio server as the program's client library reaches it: a stream of PCM samples queued in the server's
 * buffer and played out at the stream's rate into its own stream of the host's audio output
 * (platform/audio/host_audio.h: the host's sound device where one opens, and the WAV file of --wav=FILE). It drains its buffer at the stream's
 * rate by its own clock whether or not a device plays, so a program that paces itself on the free space runs
 * as it would on the console.
 *
 * Time is the EE layer's clock (ee_hw_clock): real time in a program, a virtual clock that tests set and move.
 * The buffer holds AUDSRV_BUFFER_SIZE bytes; a call that looks at it first plays out what is due by the clock
 * (a buffer that runs dry plays silence meanwhile, which the WAV file does not record).
 */
#pragma once

#include "platform/types.h"

enum {
    AUDSRV_BUFFER_SIZE = 37600,     /* bytes the server queues */
    AUDSRV_MAX_VOLUME = 0x3FFF,

    AUDSRV_ERR_NOERROR = 0,
    AUDSRV_ERR_NOT_INITIALIZED = 1,
    AUDSRV_ERR_FORMAT_NOT_SUPPORTED = 2,
    AUDSRV_ERR_OUT_OF_MEMORY = 3,
    AUDSRV_ERR_ARGS = 4,
    AUDSRV_ERR_FILE = 5,
};

struct AudsrvFormat {
    int freq;       /* samples a second per channel, 8000 to 48000 */
    int bits;       /* 8 or 16 (signed little-endian) */
    int channels;   /* 1 or 2, interleaved */
};

/* Called with its argument when the queued bytes fall to the threshold or below. */
typedef int (*AudsrvCallback)(void *arg);

/* Starts the server (again, after audsrv_quit). Returns 0. */
int audsrv_init(void);
/* Sets the stream's format (what is queued is dropped); the server's stream of the host's audio output opens in
 * it, and opens anew when the format changes. Returns 0, or a negated AUDSRV_ERR_ code (not initialised, format
 * not supported, WAV file not created). */
int audsrv_set_format(const AudsrvFormat *fmt);
/* Output volume 0 to AUDSRV_MAX_VOLUME (larger values are taken as the maximum); scales what is played.
 * Returns 0 or a negated error code. */
int audsrv_set_volume(int volume);
/* Registers cb for a threshold in bytes (a null cb removes it). Returns 0 or a negated error code. */
int audsrv_on_fillbuf(int threshold, AudsrvCallback cb, void *arg);
/* Free bytes in the server's buffer, or a negative error code. */
int audsrv_available(void);
/* Queues up to len bytes (whole sample frames, as many as there is room for). Returns the bytes taken, or a
 * negative error code. */
int audsrv_play_audio(const char *buf, int len);
/* Stops the server: what is still queued is played out, then the server's stream of the host's audio output is
 * closed (the WAV file completed if it recorded it; other producers' streams play on). Returns 0, or
 * -AUDSRV_ERR_FILE when the WAV file that recorded the stream could not be written whole (the server stops all
 * the same). */
int audsrv_quit(void);
/* The last call's result code and its text. */
int audsrv_get_error(void);
const char *audsrv_get_error_string(void);

/* For tests and statistics: bytes the server has played out since it started, up to now. */
u64 audsrv_played_bytes(void);
