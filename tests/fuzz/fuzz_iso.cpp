/* The ISO 9660 lookup, SYSTEM.CNF and the disc boot: the input is the user data (2,048 bytes a sector) of the
 * disc's sectors from 16, the primary volume descriptor, on; the harness wraps each in a raw Mode 2 Form 1
 * sector. The disc is identified and its boot executable loaded into guest RAM, as a start without a BIOS
 * does. */
#include <cstdio>
#include <cstring>

#include "core/boot.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "tests/fuzz/fuzz_machine.h"

enum : size_t { RAW = 2352, USER = 2048, FIRST = 16 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    const size_t sectors = (size + USER - 1) / USER;
    static std::vector<u8> image;
    image.assign((FIRST + sectors) * RAW, 0);
    for (size_t k = 0; k < sectors; k++) {
        u8 *s = &image[(FIRST + k) * RAW];
        memset(s + 1, 0xFF, 10);
        s[15] = 2;
        s[18] = s[22] = 0x08; /* data */
        const size_t n = size - k * USER < USER ? size - k * USER : USER;
        memcpy(s + 24, data + k * USER, n);
    }
    const std::string path = fuzz_write_file("iso.bin", image.data(), image.size());
    snprintf(cd_image_path, sizeof cd_image_path, "%s", path.c_str());
    fuzz_machine_reset();
    if (cdr_ops.open() == 0) {
        PsxConfig.no_bios = 1;
        boot_cd_identify();
        boot_cd_direct();
    }
    cdr_ops.close();
    return 0;
}
