/* PNG files of RGBA pictures: written for frame dumps, read back by tests and tools. */
#pragma once

#include <vector>

#include "platform/types.h"

/* Writes a w x h picture of RGBA words (R in the low byte) as an 8-bit RGBA PNG file. Returns 0, or -1 when
 * the file cannot be created or written (the reason is printed on stderr). */
int host_png_write(const char *path, const u32 *rgba, int w, int h);

/* Reads a PNG file of any colour type into RGBA words. Returns 0, or -1 when the file is missing or not a
 * PNG file. */
int host_png_read(const char *path, std::vector<u32> *rgba, int *w, int *h);
