/* Memory-card images in their three formats: the input's first byte chooses the file name's extension
 * (raw ".mcr", ".gme", ".mem", ".vgs" or none) and whether the file exists at all; its second byte the file's
 * size (the input as it is, or cut or padded to the size of a raw, ".mem"/".vgs" or ".gme" image). The card
 * is loaded, then a frame named by the next two bytes is written back from the card's buffer. */
#include <cstdio>
#include <cstring>

#include "core/psx_config.h"
#include "devices/mcd/mcd.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    FuzzBytes in{data, size};
    static const char *const ext[5] = {".mcr", ".gme", ".mem", ".vgs", ""};
    const u8 kind = in.take8(), shape = in.take8();
    const u16 frame = in.take16();
    static char name[CONFIG_TEXT_SIZE];
    snprintf(name, sizeof name, "%scard%s", fuzz_dir().c_str(), ext[kind % 5]);
    remove(name);
    if (!(kind & 0x80)) {
        static const size_t sizes[4] = {0, MCD_SIZE, MCD_VGS_FILE_SIZE, MCD_GME_FILE_SIZE};
        size_t n = sizes[shape % 4] ? sizes[shape % 4] : in.n;
        static std::vector<u8> file;
        file.assign(n, 0);
        if (n && in.n) memcpy(file.data(), in.p, in.n < n ? in.n : n);
        FILE *f = fopen(name, "wb");
        if (!f) return 0;
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
    mcd_load(1, name);
    const u32 offset = (frame % MCD_FRAMES) * MCD_FRAME_SIZE;
    mcd_write_frame(name, mcd_buf1, offset, MCD_FRAME_SIZE);
    return 0;
}
