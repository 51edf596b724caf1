/* A whole start-up on the EE layer: real guest memory, vectors and bus, test doubles for the CPU and the
 * plug-ins. The CPU double sets up memory and loads the BIOS as the recompiler's initialisation and reset do. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/r5900.h"
#include "platform/ee/ee.h"
#include "tests/core/fakes.h"

namespace {

TEST(StartupOnTheEe, ConsoleLinesAndAWorkingMachine)
{
    ee_init();
    fake_reset();
    fake_cpu_init_hook = mem_init;
    fake_cpu_reset_hook = [] {
        mem_load_bios();
        hw_reset();
    };
    std::vector<std::string> args = {"host:emu/emu.elf", "-bios=nothere.bin"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());

    testing::internal::CaptureStdout();
    EXPECT_EQ(emu_main(static_cast<int>(argv.size()), argv.data()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    /* The second memory line shows the allocations in main RAM: replace its numbers before comparing. */
    size_t second = out.find("Mem: ", out.find("Mem: ") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    unsigned ram, bios, para, io;
    ASSERT_EQ(sscanf(out.c_str() + second, "Mem: 0x%08x, Bios: 0x%08x, Para: 0x%08x, Hw: 0x%08x\n", &ram, &bios, &para,
                     &io), 4);
    for (unsigned a : {ram, bios, para, io}) {
        EXPECT_GE(a, EE_MAIN_RAM_BASE);
        EXPECT_LT(a, EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE);
    }
    out.replace(second, out.find('\n', second) - second, "Mem: (allocations)");
    EXPECT_EQ(out, "BOOT path: host:emu/\nConfiguration\nSys init\n"
                   "Mem: 0x40000000, Bios: 0x4fc00000, Para: 0x4f000000, Hw: 0x5f800000\n"
                   "Mem: (allocations)\n"
                   "Hardware configuration\nReset\nReset emu\n"
                   "Couldn't open bios file: host:emu/nothere.bin. Using HLE bios\nBios skopiowano!\nExecute\n");
    EXPECT_EQ(PsxConfig.no_bios, 1u);

    /* The vectors are installed: a generated status load on the hardware page completes through the bus. */
    u32 status = IRQ_VBLANK | IRQ_CDROM;
    memcpy(guest_io + IO_IRQ_STATUS, &status, 4);
    u32 *code = static_cast<u32 *>(ee_memalign(16, 16));
    code[0] = r5900_enc_i(R5900_LW, EE_T0, EE_V0, 0);
    code[1] = r5900_enc_r(R5900_JR, 0, EE_S1, 0);
    code[2] = R5900_NOP;
    FlushCache(2);
    ee_set_reg(&ee_cpu, EE_T0, 0x4f801070);
    ee_set_reg(&ee_cpu, EE_S1, ee_exit_gate());
    EXPECT_EQ(ee_run(ee_addr(code), 100), EE_RUN_EXIT);
    EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), status);
    fake_cpu_init_hook = nullptr;
    fake_cpu_reset_hook = nullptr;
}

TEST(StartupOnTheEe, NoMemoryEndsWithMinusTwo)
{
    ee_init();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fake_reset();
            fake_cpu_init_hook = mem_init;
            while (ee_memalign(16, 0x10000)) {
            }
            std::string prog = "host:e.elf";
            char *argv[] = {prog.data()};
            exit(emu_main(1, argv) == -2 && fake_joined() == "cpu_init" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Sys init\nError allocating memory$");
}

} // namespace
