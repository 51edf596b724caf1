/* End to end: the four launcher programs boot the demo disc without a BIOS, headless, and show its picture; the
 * software-sound program writes its audio output as a WAV file; the launcher combination (L1 L2 R1 R2 UP) goes
 * unnoticed without a launcher file next to the program and hands over to the launcher when one is there. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/emu/emu_run.h"

namespace {

using namespace emu_test;

const std::string demo_disc = std::string("-cdimage=host:") + DEMO_CUE_PATH;

/* The launcher combination held from frame 30 to frame 40. */
void write_launcher_pad_script(const std::string &path)
{
    std::ofstream(path) << "# the way back to the launcher\n30 L1 L2 R1 R2 UP\n40\n";
}

void put32(std::vector<u8> &b, size_t at, u32 v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> (8 * i));
}

/* A tiny little-endian MIPS ELF whose one loadable segment (16 bytes) lands at 0x0C100000, its entry. */
void write_launcher_elf(const std::string &path)
{
    std::vector<u8> elf(52 + 32 + 16, 0);
    memcpy(elf.data(), "\x7f" "ELF\x01\x01\x01", 7);
    elf[0x10] = 2;    /* executable */
    elf[0x12] = 8;    /* MIPS */
    elf[0x14] = 1;    /* version */
    put32(elf, 0x18, 0x0C100000);
    put32(elf, 0x1C, 52);
    elf[0x28] = 52;   /* header size */
    elf[0x2A] = 32;   /* program header size */
    elf[0x2C] = 1;    /* one program header */
    put32(elf, 52 + 0x00, 1);    /* PT_LOAD */
    put32(elf, 52 + 0x04, 84);   /* file offset */
    put32(elf, 52 + 0x08, 0x0C100000);
    put32(elf, 52 + 0x10, 16);   /* file size */
    put32(elf, 52 + 0x14, 64);   /* memory size */
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(elf.data()), (std::streamsize)elf.size());
}

using LauncherPrograms = EmuTest;

TEST_F(LauncherPrograms, EachBootsTheDemoAndShowsItsPicture)
{
    ASSERT_EQ(launcher_programs().size(), 4u) << "all four launcher programs are built";
    for (const Program &p : launcher_programs()) {
        SCOPED_TRACE(p.name);
        const std::string frames = dir + "/" + p.name;
        EmuRun r = run_program(p.path, demo_disc + " -nofps --headless --frames=60 --every=60 --dump-frames=" + frames);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("demo: start\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ExecPS2"), std::string::npos) << r.out;
        Frame f;
        ASSERT_TRUE(f.load(frames + "/frame_000060.png"));
        EXPECT_EQ(pixel_hash(f), 0x94E9B5B5u) << "the pixels as the drawing has always made them";
        expect_demo_picture(f);
        EXPECT_TRUE(near(f.at(16, 16), shown(DEMO_INDICATOR_OFF))) << std::hex << f.at(16, 16);
    }
}

#ifdef EMU_SOFTSOUND_PATH
TEST_F(LauncherPrograms, SoftwareSoundWritesAWavFile)
{
    const std::string wav = dir + "/out.wav";
    EmuRun r = run_program(EMU_SOFTSOUND_PATH, demo_disc + " -nofps --headless --frames=60 --wav=" + wav);
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(wav, std::ios::binary);
    std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 44u);
    auto u16at = [&](size_t at) { return (u32)(b[at] | b[at + 1] << 8); };
    auto u32at = [&](size_t at) { return u16at(at) | u16at(at + 2) << 16; };
    EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32at(4), b.size() - 8) << "the RIFF size is written back at the end";
    EXPECT_EQ(memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32at(16), 16u);
    EXPECT_EQ(u16at(20), 1u) << "PCM";
    EXPECT_EQ(u16at(22), 2u) << "stereo";
    EXPECT_EQ(u32at(24), 44100u);
    EXPECT_EQ(u32at(28), 44100u * 4);
    EXPECT_EQ(u16at(32), 4u);
    EXPECT_EQ(u16at(34), 16u);
    EXPECT_EQ(memcmp(b.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32at(40), b.size() - 44);
    EXPECT_EQ((b.size() - 44) % 4, 0u) << "whole stereo frames";
}
#endif

TEST_F(LauncherPrograms, ComboWithoutALauncherFileLetsTheGameGoOn)
{
    ASSERT_FALSE(launcher_programs().empty());
    const Program &p = launcher_programs().back();
    write_launcher_pad_script(dir + "/pad1.txt");
    EmuRun r = run_program(p.path, demo_disc + " -nofps --headless --frames=90 --every=90 --dump-frames=" + dir +
                                       "/frames --pad1=" + dir + "/pad1.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("ExecPS2"), std::string::npos) << r.out;
    Frame f;
    ASSERT_TRUE(f.load(dir + "/frames/frame_000090.png")) << "the run went on to its last frame";
    expect_demo_picture(f);
}

/* The program is started through a link in a directory of its own, which becomes its boot path; the launcher
 * file lies there. Every program must hand over (each links the exit itself). */
TEST_F(LauncherPrograms, ComboWithALauncherFileHandsOverAndEnds)
{
    const std::string boot = dir + "/boot";
    std::filesystem::create_directories(boot + "/mc");
    write_launcher_elf(boot + "/tavolin-gui-pack.elf");
    write_launcher_pad_script(dir + "/pad1.txt");
    for (const Program &p : launcher_programs()) {
        SCOPED_TRACE(p.name);
        const std::string link = boot + "/" + p.name;
        std::filesystem::create_symlink(p.path, link);
        EmuRun r = run_program(link, demo_disc + " -nofps --headless --frames=120 --every=10 --dump-frames=" + dir +
                                         "/" + p.name + " --pad1=" + dir + "/pad1.txt");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("demo: start\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ExecPS2: entry 0x0c100000"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ExecPS2: argv[0] "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("tavolin-gui-pack.elf\n"), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + p.name + "/frame_000020.png"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + p.name + "/frame_000120.png")) << "the run ended early";
    }
}

} // namespace
