/* A PCM WAV file written as it grows. Its header's sizes are brought up to date once every second of sound (and
 * the file flushed then), so a program that ends without closing it still leaves a readable file that lacks at
 * most its last second; closing it makes them exact. */
#pragma once

#include <cstdio>
#include <string>

#include "platform/types.h"

struct WavWriter {
    FILE *file = nullptr;
    u32 data_bytes = 0;
    u32 byte_rate = 0;          /* bytes of sound a second */
    u32 header_bytes = 0;       /* data bytes the header on disk counts */
    int bits = 16;
};

/* Creates path with a header for freq, bits (8 or 16) and channels; with keep_existing only when no file has that
 * name (otherwise it fails with errno EEXIST), else replacing one that has. Returns 0, or -1 when the file cannot
 * be created or its header written (errno tells why). */
int wav_open(WavWriter *w, const char *path, int freq, int bits, int channels, bool keep_existing = false);
/* Appends bytes of sample data (signed, as the host's audio output takes it; 8-bit samples are stored unsigned,
 * as the file format has them); once a second of sound has been added since the header was last written, the
 * header is written again and the file flushed. Returns 0, or -1 on a write failure. */
int wav_append(WavWriter *w, const void *data, u32 bytes);
/* Writes the header's final sizes and closes the file (nothing for a writer that is not open). Returns 0, or -1
 * on a write failure. */
int wav_close(WavWriter *w);
/* Closes the file as it stands, after a failure: its header counts what it counted when last written. */
void wav_abandon(WavWriter *w);
/* The name of the number-th file of a recording named path: number >= 2 goes before the extension of the file's
 * name ("out.wav" gives "out-2.wav"), or after a name without one ("out" gives "out-2"). */
std::string wav_numbered_path(const std::string &path, int number);
