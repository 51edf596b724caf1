/* The start-up sequence against test doubles of the CPU, the plug-ins, the boot code and the memory cards:
 * its console lines, its order of calls and its result for each failure position. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/psx_config.h"
#include "core/sys.h"
#include "core/vectors.h"
#include "cpu/cpu_regs.h"
#include "platform/sif/sif.h"
#include "tests/core/fakes.h"

/* The vectors themselves are tested in the executor; here only their installation is seen. */
void exc_install_vectors(void) { fake_note("exc_install_vectors"); }

namespace {

// The return value of emu_main together with everything it printed.
struct Outcome {
    int result;
    std::string out;
};

// Here args[0] is the program path itself. The option paths are cleared first because they are
// globals that survive from the previous start.
Outcome run(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    cd_image_path[0] = exe_path[0] = 0;
    testing::internal::CaptureStdout();
    int r = emu_main(static_cast<int>(argv.size()), argv.data());
    return {r, testing::internal::GetCapturedStdout()};
}

// The three lines that every case prints first, even when cpu_init fails.
const char *const kHead = "BOOT path: host:emu/\nConfiguration\nSys init\n";

TEST(Startup, NormalStartRunsTheBiosAlone)
{
    fake_reset();
    int sif_before = sif_init_count();
    Outcome r = run({"host:emu/emu.elf"});
    EXPECT_EQ(r.result, 0); /* only because the fake CPU returns from execute */
    // With no image or executable, start-up resets and executes the BIOS, and game_id becomes
    // bios.
    EXPECT_EQ(r.out, std::string(kHead) + "Hardware configuration\nReset\nReset emu\nExecute\n");
    // Each start initialises SIF once.
    EXPECT_EQ(sif_init_count(), sif_before + 1);
    // The order is vectors, CPU, plug-in inits, both memory cards from the default paths, plug-in
    // opens, then CPU reset and execute.
    EXPECT_EQ(fake_joined(),
              "exc_install_vectors cpu_init cdr.init gpu.init spu.init pad1.init(1) pad2.init(2) "
              "mcd_load_both(host:emu/mc/movra000.mcr,host:emu/mc/movra001.mcr) "
              "cdr.open gpu.open(sss,qqq) spu.open(0) spu.set_irq_callback(hw) "
              "pad1.open(0) pad2.open(0) cpu_reset cpu.execute");
    EXPECT_STREQ(PsxConfig.game_id, "bios");
    EXPECT_EQ(emu_running, 1u);
    EXPECT_EQ(cpu_regs, reinterpret_cast<CpuRegs *>(0x70003d00));
}

TEST(Startup, EmptyArgumentListBehavesAsEmptyPath)
{
    fake_reset();
    Outcome r = run({});
    // No arguments give the boot path host:, as a null program path does.
    EXPECT_EQ(r.out.rfind("BOOT path: host:\n", 0), 0u);
}

TEST(Startup, DiscBootWinsOverExecutable)
{
    fake_reset();
    Outcome r = run({"host:emu/e.elf", "-exepath=GAME.EXE", "-cdimage=a.cue"});
    // With both options the disc is identified and booted directly, and the executable is never
    // loaded.
    EXPECT_NE(fake_joined().find("cpu_reset boot_cd_identify boot_cd_direct cpu.execute"), std::string::npos);
    EXPECT_EQ(fake_joined().find("boot_exe_load"), std::string::npos);

    fake_reset();
    run({"host:emu/e.elf", "-exepath=GAME.EXE"});
    // On its own, -exepath is joined to the boot directory and its name becomes game_id.
    EXPECT_NE(fake_joined().find("cpu_reset boot_exe_load(host:emu/GAME.EXE) cpu.execute"), std::string::npos);
    EXPECT_STREQ(PsxConfig.game_id, "GAME.EXE");
}

TEST(Startup, FailurePositions)
{
    // Each case has one failing fake result, with the expected return, the console tail after
    // kHead and the last logged call.
    struct Case {
        const char *name;
        int FakeResults::*field;
        int value;
        int result;
        const char *tail; /* console output after kHead */
        const char *last_call;
    };
    // Init failures return -2, and their message runs into HW init problem, exiting with no
    // newline between. Open failures return -1 after Hardware configuration. A failed disc boot
    // returns 1 after the plug-ins are closed, pad2 last.
    const Case cases[] = {
        {"cpu", &FakeResults::cpu_init, -1, -2, "", "cpu_init"},
        {"cdr init", &FakeResults::cdr_init, -41, -2, "CDR initialisation error : -41HW init problem, exiting\n",
         "cdr.init"},
        {"gpu init", &FakeResults::gpu_init, -3, -2, "GPU initialisation error: -3HW init problem, exiting\n",
         "gpu.init"},
        {"spu init", &FakeResults::spu_init, -1, -2, "SPU initialisation error: -1HW init problem, exiting\n",
         "spu.init"},
        {"pad1 init", &FakeResults::pad1_init, -2, -2, "PAD1 initialisation error: -2HW init problem, exiting\n",
         "pad1.init(1)"},
        {"pad2 init", &FakeResults::pad2_init, -5, -2, "PAD2 initialisation error: -5HW init problem, exiting\n",
         "pad2.init(2)"},
        {"cdr open", &FakeResults::cdr_open, -7, -1, "Hardware configuration\nError CDR HW Open (-7)\n", "cdr.open"},
        {"gpu open", &FakeResults::gpu_open, -8, -1, "Hardware configuration\nError GPU HW Open (-8)\n",
         "gpu.open(sss,qqq)"},
        {"spu open", &FakeResults::spu_open, -9, -1, "Hardware configuration\nError SPU HW Open (-9)\n",
         "spu.open(0)"},
        {"pad1 open", &FakeResults::pad1_open, -1, -1, "Hardware configuration\nError PAD1 HW Open (-1)\n",
         "pad1.open(0)"},
        {"pad2 open", &FakeResults::pad2_open, -1, -1, "Hardware configuration\nError PAD2 HW Open (-1)\n",
         "pad2.open(0)"},
        {"disc", &FakeResults::boot_cd_direct, -1, 1,
         "Hardware configuration\nReset\nReset emu\nCDRom problem!\n", "pad2.close"},
    };
    for (const Case &c : cases) {
        fake_reset();
        fake.*c.field = c.value;
        // -cdimage makes every run reach the disc boot step.
        Outcome r = run({"host:emu/e.elf", "-cdimage=a.cue"});
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.out, std::string(kHead) + c.tail) << c.name;
        EXPECT_EQ(fake_log.back(), c.last_call) << c.name;
        // No failure path shuts the plug-ins down.
        EXPECT_EQ(fake_joined().find("shutdown"), std::string::npos) << c.name;
    }
}

TEST(Startup, InitFailureStopsBeforeLaterPlugins)
{
    fake_reset();
    fake.cdr_init = -41;
    run({"host:emu/e.elf"});
    // A failing cdr init stops start-up before gpu init.
    EXPECT_EQ(fake_joined(), "exc_install_vectors cpu_init cdr.init");
}

TEST(Startup, DitherModeReachesTheGpuAfterReset)
{
    // Statics so that the captureless lambda can reach them.
    static s32 seen;
    static BuildProfile profile;
    fake_reset();
    profile = fake_profile(0, 0);
    profile.set_gpu_dither = [](s32 mode) { seen = mode; };
    sys_build = &profile;
    seen = -1;
    run({"host:e", "-dith=1"});
    // -dith=1 reaches the GPU through the profile's set_gpu_dither hook.
    EXPECT_EQ(seen, 1);
}

TEST(LogPrinters, TextIsPrintedUnchangedAndCut)
{
    testing::internal::CaptureStdout();
    sys_printf("%s", "100% sure\n");
    sys_message("%d%%", 5);
    sys_printf("%s", std::string(600, 'x').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // A % inside an argument is printed as is, sys_message adds no newline, and 600 characters
    // come out as 511.
    EXPECT_EQ(out, "100% sure\n5%" + std::string(511, 'x'));
}

} // namespace
