/* Reads a whole file (a guest program's image, a PS-X EXE, a file a test made) into memory; empty when it cannot
 * be opened. */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

inline std::vector<u8> read_file(const char *path)
{
    std::vector<u8> data;
    FILE *f = fopen(path, "rb");
    if (!f) return data;
    u8 chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

inline std::vector<u8> read_file(const std::string &path) { return read_file(path.c_str()); }
