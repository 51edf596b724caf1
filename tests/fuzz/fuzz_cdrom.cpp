/* The CD-ROM controller fed by the guest: its four byte registers (index, commands, parameters, interrupt
 * enable and acknowledge, data requests), data reads, DMA channel 3, and time for responses and sectors. A
 * small disc with XA audio sectors and a sub-channel file is in the drive, and XA decoding is on. */
#include "core/psx_config.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tools/mkdisc/iso_image.h"

static const FuzzRegister cdrom_regs[] = {
    {0x1F801800u, 1}, {0x1F801801u, 1}, {0x1F801802u, 1}, {0x1F801803u, 1}, {0x1F801070u, 4},
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_bare_start();
    const std::vector<u8> disc = fuzz_make_disc();
    fuzz_write_file("disc.bin", disc.data(), disc.size());
    std::vector<u8> sub(disc.size() / ISO_RAW_SECTOR * 96);
    for (size_t i = 0; i < sub.size(); i++) sub[i] = static_cast<u8>(i * 13);
    fuzz_write_file("disc.sub", sub.data(), sub.size());
    const std::string cue = iso_cue_sheet("disc.bin");
    const std::string sheet = fuzz_write_file("disc.cue", reinterpret_cast<const u8 *>(cue.data()), cue.size());
    fuzz_machine_start({"-cdimage=host:" + sheet, "-sub"});
    PsxConfig.xa_off = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, cdrom_regs, 5, 1u << 3);
    return 0;
}
