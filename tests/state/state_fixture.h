/* The machine of the save-state tests: the core's machine with the silent sound plug-in bound, a recording
 * GPU plug-in, a counted CPU reset, and a temporary directory that is the current directory while a test
 * runs. */
#pragma once

#include <string>
#include <vector>

#include "tests/rcnt/machine.h"

/* What the recording GPU plug-in was asked to do, and the record it keeps. */
struct FakeGpu {
    std::vector<u8> record;               /* its state: the bytes behind the version word */
    std::vector<std::string> messages;    /* show_message */
    std::vector<s32> preview_slots;       /* state_io mode 2 */
    std::vector<std::vector<u8>> shown;   /* show_preview_picture; an empty entry for a hide */
    u8 preview_fill = 0;                  /* get_preview_picture fills the picture with fill + i */
    u32 loaded_version = 0;               /* the version word of the last record loaded */
    int snapshots = 0;
    int closes = 0;
};
extern FakeGpu fake_gpu;
extern int cpu_resets;

/* Every part of the machine a state holds, taken for comparison. */
struct MachineImage {
    std::vector<u8> ram, bios, io, regs, gpu, spu, sio, cdrom, rcnt, mdec;
    bool operator==(const MachineImage &) const = default;
};

class StateTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    /* Fills every part of the machine from seed. */
    static void scramble(u32 seed);
    static MachineImage image(void);
    std::string dir;      /* the temporary directory, also the current one */
    std::string old_cwd;
};

/* The uncompressed content of a gzip file, and a gzip file of data. */
std::vector<u8> gz_slurp(const std::string &path);
void gz_spill(const std::string &path, const std::vector<u8> &data);
