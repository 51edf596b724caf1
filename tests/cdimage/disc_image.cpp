/* The test discs: images from the disc-image builder, with the fixture's extras (filler records in the root, a
 * volume size other than the image's own). */
#include "tests/cdimage/disc_fixture.h"

#include <cstdio>
#include <cstdlib>

std::vector<u8> disc_build(const DiscSpec &spec)
{
    IsoSpec iso;
    iso.label = spec.label;
    /* Fillers are empty files, recorded in the root ahead of the real files. */
    for (int i = 0; i < spec.root_fillers; i++) {
        char name[32];
        snprintf(name, sizeof name, "FILLER_RECORD_%04d.DAT;1", i);
        iso.files.push_back({name, {}});
    }
    iso.files.insert(iso.files.end(), spec.files.begin(), spec.files.end());
    std::vector<u8> image = iso_build(iso);
    if (image.empty()) abort(); /* the fixture's directory is too small */
    if (spec.volume_sectors) {
        /* Volume space size in the primary volume descriptor (sector 16), both byte orders. */
        u8 *p = &image[16 * ISO_RAW_SECTOR + 24 + 80];
        for (int i = 0; i < 4; i++) {
            p[i] = static_cast<u8>(spec.volume_sectors >> (8 * i));
            p[4 + i] = static_cast<u8>(spec.volume_sectors >> (24 - 8 * i));
        }
    }
    return image;
}
