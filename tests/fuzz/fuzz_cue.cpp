/* CUE sheets: the input is the sheet's text. The image its seeds name ("disc.bin", a small disc with a
 * sub-channel file beside it) lies in the same directory. */
#include <cstdio>

#include "core/psx_config.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start({"-sub"});
    const std::vector<u8> disc = fuzz_make_disc();
    fuzz_write_file("disc.bin", disc.data(), disc.size());
    const std::vector<u8> sub(disc.size() / 2352 * 96, 0x41);
    fuzz_write_file("disc.sub", sub.data(), sub.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    const std::string sheet = fuzz_write_file("sheet.cue", data, size);
    snprintf(cd_image_path, sizeof cd_image_path, "%s", sheet.c_str());
    fuzz_disc_exercise();
    return 0;
}
