/* The root counters fed by the guest: count, mode and target of the three counters in halfword and word
 * accesses, their reads, the interrupt status, and time, which runs the counters' events and the vsync. */
#include "tests/fuzz/fuzz_machine.h"

static const FuzzRegister rcnt_regs[] = {
    {0x1F801100u, 2}, {0x1F801104u, 2}, {0x1F801108u, 2}, {0x1F801110u, 2}, {0x1F801114u, 2},
    {0x1F801118u, 2}, {0x1F801120u, 2}, {0x1F801124u, 2}, {0x1F801128u, 2}, {0x1F801104u, 4},
    {0x1F801114u, 4}, {0x1F801124u, 4}, {0x1F801100u, 4}, {0x1F801108u, 4}, {0x1F801070u, 4},
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, rcnt_regs, sizeof rcnt_regs / sizeof rcnt_regs[0], 0);
    return 0;
}
