/* The MDEC fed by the guest: command and control words, status and data reads, coefficient streams and
 * quantisation tables stored into guest RAM, and DMA channels 0 (in) and 1 (out). */
#include "tests/fuzz/fuzz_machine.h"

static const FuzzRegister mdec_regs[] = {{0x1F801820u, 4}, {0x1F801824u, 4}};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, mdec_regs, 2, 1u << 0 | 1u << 1);
    return 0;
}
