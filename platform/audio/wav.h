/* A PCM WAV file written as it grows: its header is kept valid after every append, so a program that ends
 * without closing it still leaves a readable file. */
#pragma once

#include <cstdio>

#include "platform/types.h"

struct WavWriter {
    FILE *file = nullptr;
    u32 data_bytes = 0;
};

/* Creates path with a header for freq, bits (8 or 16) and channels. Returns 0, or -1 when the file cannot be
 * created. */
int wav_open(WavWriter *w, const char *path, int freq, int bits, int channels);
/* Appends bytes of sample data and brings the header's sizes up to date. Returns 0, or -1 on a write failure. */
int wav_append(WavWriter *w, const void *data, u32 bytes);
/* Closes the file (nothing for a writer that is not open). */
void wav_close(WavWriter *w);
