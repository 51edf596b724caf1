/* The GPU plug-in fed by the guest: GP0 and GP1 words, status and data reads, and DMA channel 2 (blocks both
 * ways and linked lists in guest RAM, whose words the input stores) with channel 6 to clear ordering tables. */
#include "tests/fuzz/fuzz_machine.h"

static const FuzzRegister gpu_regs[] = {
    {0x1F801810u, 4}, {0x1F801810u, 4}, {0x1F801810u, 4}, {0x1F801814u, 4},
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, gpu_regs, 4, 1u << 2 | 1u << 6);
    return 0;
}
