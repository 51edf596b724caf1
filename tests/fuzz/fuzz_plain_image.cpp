/* Plain images: the input is the image file itself, opened by a name of no known extension, with a
 * sub-channel file beside it. The size probe reads the primary volume descriptor, then every track start is
 * read. */
#include <cstdio>

#include "core/psx_config.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start({"-sub"});
    const std::vector<u8> sub(64 * 96, 0x41);
    fuzz_write_file("plain.sub", sub.data(), sub.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    const std::string image = fuzz_write_file("plain.bin", data, size);
    snprintf(cd_image_path, sizeof cd_image_path, "%s", image.c_str());
    fuzz_disc_exercise();
    return 0;
}
