/* DMA channel set-ups: the base, block and control words of all seven channels, the control and interrupt
 * registers, the interrupt status, guest RAM for the transfers, and time for the delayed GPU completion. */
#include "tests/fuzz/fuzz_machine.h"

static const FuzzRegister dma_regs[] = {
    {0x1F801080u, 4}, {0x1F801084u, 4}, {0x1F801088u, 4}, {0x1F801090u, 4}, {0x1F801094u, 4}, {0x1F801098u, 4},
    {0x1F8010A0u, 4}, {0x1F8010A4u, 4}, {0x1F8010A8u, 4}, {0x1F8010B0u, 4}, {0x1F8010B4u, 4}, {0x1F8010B8u, 4},
    {0x1F8010C0u, 4}, {0x1F8010C4u, 4}, {0x1F8010C8u, 4}, {0x1F8010D0u, 4}, {0x1F8010D4u, 4}, {0x1F8010D8u, 4},
    {0x1F8010E0u, 4}, {0x1F8010E4u, 4}, {0x1F8010E8u, 4}, {0x1F8010F0u, 4}, {0x1F8010F4u, 4}, {0x1F801070u, 4},
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, dma_regs, sizeof dma_regs / sizeof dma_regs[0], 0x7F);
    return 0;
}
