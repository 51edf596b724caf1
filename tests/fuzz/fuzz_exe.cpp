/* The PS-X EXE loader: the input is the executable file, loaded into guest RAM as "-exepath=" does. */
#include "core/boot.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    const std::string path = fuzz_write_file("game.exe", data, size);
    boot_exe_load(path.c_str());
    return 0;
}
