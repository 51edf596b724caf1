/* Disc images for guest programs: an ISO 9660 file system of raw Mode 2 Form 1 sectors (2,352 bytes each, the
 * first at 00:02:00) holding files in the root directory and in subdirectories, and the CUE sheet naming it. */
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

/* One file of the disc; path is relative to the root with '\\' between components ("SUB\\GAME.EXE;1").
 * Directories are made for every component but the last. */
struct IsoFile {
    std::string path;
    std::vector<u8> data;
};

struct IsoSpec {
    std::string label = "DUNMOR";
    std::vector<IsoFile> files;
};

constexpr u32 ISO_RAW_SECTOR = 2352, ISO_USER_SECTOR = 2048;

/* The raw image, or an empty vector when a directory's records do not fit its sectors (more than about 90
 * entries in the root, 50 in a subdirectory). */
std::vector<u8> iso_build(const IsoSpec &spec);

/* A CUE sheet for one raw data track held in the file bin_name (named relative to the sheet). */
std::string iso_cue_sheet(const std::string &bin_name);
