/* The serial port fed by the guest, with both pads plugged in and both memory cards present: data bytes (and
 * the halfword and word forms of the data register), data reads, the status, mode, control and baud
 * registers, and time for the byte interrupts. */
#include "tests/fuzz/fuzz_machine.h"

static const FuzzRegister sio_regs[] = {
    {0x1F801040u, 1}, {0x1F801040u, 1}, {0x1F801040u, 1}, {0x1F801040u, 2}, {0x1F801040u, 4},
    {0x1F801044u, 2}, {0x1F801048u, 2}, {0x1F80104Au, 2}, {0x1F80104Eu, 2}, {0x1F801070u, 4},
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    fuzz_machine_reset();
    fuzz_bus_stream(FuzzBytes{data, size}, sio_regs, sizeof sio_regs / sizeof sio_regs[0], 0);
    return 0;
}
