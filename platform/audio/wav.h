/* A PCM WAV file written as it grows. Its header's sizes are brought up to date once every second of sound (and
 * the file flushed then), so a program that ends without closing it still leaves a readable file that lacks at
 * most its last second; closing it makes them exact. */
#pragma once

#include <cstdio>

#include "platform/types.h"

struct WavWriter {
    FILE *file = nullptr;
    u32 data_bytes = 0;
    u32 byte_rate = 0;          /* bytes of sound a second */
    u32 header_bytes = 0;       /* data bytes the header on disk counts */
    int bits = 16;
};

/* Creates path with a header for freq, bits (8 or 16) and channels. Returns 0, or -1 when the file cannot be
 * created. */
int wav_open(WavWriter *w, const char *path, int freq, int bits, int channels);
/* Appends bytes of sample data (signed, as the host's audio output takes it; 8-bit samples are stored unsigned,
 * as the file format has them); once a second of sound has been added since the header was last written, the
 * header is written again and the file flushed. Returns 0, or -1 on a write failure. */
int wav_append(WavWriter *w, const void *data, u32 bytes);
/* Writes the header's final sizes and closes the file (nothing for a writer that is not open). Returns 0, or -1
 * on a write failure. */
int wav_close(WavWriter *w);
