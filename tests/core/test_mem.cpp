/* Guest memory on the EE layer: the TLB windows, the page tables, the word accessors and the BIOS image. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "cpu/cpu.h"
#include "platform/ee/ee.h"
#include "tests/core/fakes.h"

namespace {

// Shared fixture: the suite-level setup maps guest memory once and keeps mem_init's result and
// console output in statics for InitMapsAndReports, while SetUp prepares each test.
class Mem : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // ee_init runs before mem_init maps guest memory.
        ee_init();
        testing::internal::CaptureStdout();
        init_result = mem_init();
        init_output = testing::internal::GetCapturedStdout();
    }
    void SetUp() override
    {
        fake_reset();
        guest_io = ee_ptr<u8>(MEM_WINDOW_IO); /* the bus works on the real image here */
        // plugins_load rebinds the plug-in slots after fake_reset, and the log is then cleared so
        // each test sees only its own calls.
        plugins_load();
        fake_log.clear();
        // Block invalidation is on and there is no block table, so writes touch no slot unless a
        // test installs one.
        PsxConfig.skip_block_invalidation = 0;
        block_lut = nullptr;
    }
    static int init_result;
    static std::string init_output;
};
int Mem::init_result;
std::string Mem::init_output;

TEST_F(Mem, InitMapsAndReports)
{
    ASSERT_EQ(init_result, 0);
    // The first console line reports the bases of the RAM, BIOS, parallel and I/O windows, and the
    // output has exactly two lines in all.
    EXPECT_EQ(init_output.substr(0, init_output.find('\n') + 1),
              "Mem: 0x40000000, Bios: 0x4fc00000, Para: 0x4f000000, Hw: 0x5f800000\n");
    EXPECT_EQ(std::count(init_output.begin(), init_output.end(), '\n'), 2);
    for (u32 i = 0; i < MEM_CACHECTL_SIZE; i++) ASSERT_EQ(guest_cachectl[i], 0) << i; /* starts zeroed */
}

TEST_F(Mem, WindowsAliasTheBuffers)
{
    /* Guest RAM four times from 0x40000000, each 2 MB mirror the same bytes. */
    guest_ram[0x12345] = 0xA5;
    // Mirror 3 lands at 0x40000000 + 3 * 0x200000 = 0x40600000.
    for (u32 mirror = 0; mirror < 4; mirror++) EXPECT_EQ(ee_ptr<u8>(0x40000000 + mirror * MEM_RAM_SIZE + 0x12345)[0], 0xA5);
    ee_ptr<u8>(0x40600000 + 0x1FFFFF)[0] = 0x5A; /* last byte of the last mirror */
    EXPECT_EQ(guest_ram[0x1FFFFF], 0x5A);
    /* The parallel-port area twice, the scratchpad page inside the I/O image, the cache-control page twice. */
    ee_ptr<u8>(0x4f010010)[0] = 0x11;
    EXPECT_EQ(guest_parallel[0x10], 0x11);
    ee_ptr<u8>(0x4f800123)[0] = 0x22;
    EXPECT_EQ(guest_io[0x123], 0x22);
    // 0x4ffe1130 is in the second cache-control copy, 0x1000 past 0x4ffe0000, and reaches byte
    // 0x130.
    ee_ptr<u8>(0x4ffe1130)[0] = 0x33;
    EXPECT_EQ(guest_cachectl[0x130], 0x33);
    guest_bios[0x7FFFF] = 0x44;
    EXPECT_EQ(ee_ptr<u8>(0x4fc7ffff)[0], 0x44);
}

TEST_F(Mem, PageTableRouting)
{
    // Each guest address maps to the host byte it reads. KSEG0, KSEG1 and the RAM mirrors up to
    // 0x007FFFFF all land in guest_ram, and the BIOS is readable but not writable. The unmapped
    // pages and the hardware-register addresses tried here return null.
    struct Case { u32 guest; u8 *host; bool writable; };
    const Case cases[] = {
        {0x00000010, guest_ram + 0x10, true},          {0x00200010, guest_ram + 0x10, true},
        {0x007F0010, guest_ram + 0x1F0010, true},      {0x80030000, guest_ram + 0x30000, true},
        {0xA01FFFFC, guest_ram + 0x1FFFFC, true},      {0x1F000040, guest_parallel + 0x40, true},
        {0x1F800100, guest_io + 0x100, true},          {0xBFC00000, guest_bios, false},
        {0xBFC7FFFC, guest_bios + 0x7FFFC, false},     {0xFFFE0130, guest_cachectl + 0x130, true},
        {0xFFFE1000, nullptr, false},                  {0x00800000, nullptr, false},
        {0x9F801070, nullptr, false},                  {0xBF801070, nullptr, false},
        {0x1F010000, nullptr, false},                  {0xBFC80000, nullptr, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mem_read_host(c.guest), c.host) << std::hex << c.guest;
        // mem_write_host returns the same host pointer only where writes are allowed.
        EXPECT_EQ(mem_write_host(c.guest), c.writable ? c.host : nullptr) << std::hex << c.guest;
    }
}

TEST_F(Mem, WordAccessors)
{
    // The word is written through KSEG0 and read back through a RAM mirror and through KSEG1.
    mem_write32(0x80001000, 0xDEADBEEF);
    EXPECT_EQ(mem_read32(0x00201000), 0xDEADBEEFu);
    EXPECT_EQ(mem_read32(0xA0001000), 0xDEADBEEFu);

    // The bytes 01 02 03 04 read as a little-endian word give 0x04030201, and the write of 0 to
    // the BIOS leaves them in place.
    memcpy(guest_bios, "\x01\x02\x03\x04", 4);
    mem_write32(0xBFC00000, 0);
    EXPECT_EQ(mem_read32(0xBFC00000), 0x04030201u); /* the BIOS is read-only here */

    mem_write32(0x1F800FFC, 0x12345678);              /* scratchpad */
    EXPECT_EQ(mem_read32(0x1F800FFC), 0x12345678u);
    u32 status = 0x5, mask = 0x7;
    // Status 0x5 and mask 0x7 are placed straight into the I/O image, so the bus sees them.
    memcpy(guest_io + IO_IRQ_STATUS, &status, 4);
    memcpy(guest_io + IO_IRQ_MASK, &mask, 4);
    EXPECT_EQ(mem_read32(0x1F801070), 0x5u);          /* through the bus */
    EXPECT_EQ(mem_read32(0x9F801070), 0u);            /* no page-table entry */
    mem_write32(0x1F801070, 0x4);                      /* the acknowledge, through the bus */
    // Writing 0x4 leaves 0x4, the value that 0x5 AND 0x4 gives.
    EXPECT_EQ(mem_read32(0x1F801070), 0x4u);
    mem_write32(0x1F801810, 0xE1000000);
    // A write to 0x1F801810 is handed to the GPU plug-in's write_data.
    EXPECT_EQ(fake_joined(), "gpu.write_data(e1000000)");

    mem_write32(0xFFFE0130, 0x800);
    EXPECT_EQ(mem_read32(0xFFFE0130), 0x800u);
    mem_write32(0xFFFE2000, 0x99);                     /* past the 4 KB page: dropped */
    EXPECT_EQ(mem_read32(0xFFFE2000), 0u);
    // The last word of the cache-control segment is unmapped too.
    EXPECT_EQ(mem_read32(0xFFFEFFFC), 0u);
    // 0x00800000 is just past the last RAM mirror, so the write is dropped and the read gives 0.
    mem_write32(0x00800000, 1);
    EXPECT_EQ(mem_read32(0x00800000), 0u);
}

TEST_F(Mem, WriteClearsTheCompiledBlockSlot)
{
    /* A block table with one slot page for guest RAM page 0 and its mirrors. */
    u32 *lut = static_cast<u32 *>(ee_memalign(16, MEM_LUT_ENTRIES * 4));
    u32 *slots = static_cast<u32 *>(ee_memalign(16, 0x10000));
    memset(lut, 0, MEM_LUT_ENTRIES * 4);
    // The table is indexed by address >> 16: 0x80000040 uses entry 0x8000 and 0x00000044 uses
    // entry 0. Both point at the same slot page, where the slot is the in-page offset / 4.
    lut[0x0000] = lut[0x8000] = ee_addr(slots);
    block_lut = lut;
    slots[0x40 / 4] = 0x0C001234;
    slots[0x44 / 4] = 0x0C005678;
    mem_write32(0x80000040, 1);
    // Only the slot of the written word is cleared; the neighbour at 0x44 keeps its value.
    EXPECT_EQ(slots[0x40 / 4], 0u);
    EXPECT_EQ(slots[0x44 / 4], 0x0C005678u);
    PsxConfig.skip_block_invalidation = 1;
    mem_write32(0x00000044, 1);
    // With skip_block_invalidation set, the write leaves the slot alone.
    EXPECT_EQ(slots[0x44 / 4], 0x0C005678u);
    // The table is unhooked before its memory is freed, so later writes cannot reach it.
    block_lut = nullptr;
    ee_free(slots);
    ee_free(lut);
}

// BIOS loading fixture: PsxConfig is zeroed and pointed at a temporary directory and file name,
// and TearDown removes the file.
class Bios : public Mem {
protected:
    std::string dir = testing::TempDir();
    void SetUp() override
    {
        Mem::SetUp();
        memset(&PsxConfig, 0, sizeof PsxConfig);
        snprintf(PsxConfig.bios_dir, sizeof PsxConfig.bios_dir, "host:%s", dir.c_str());
        snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "dunmor_bios_test.bin");
    }
    void write_bios(size_t size)
    {
        std::vector<u8> data(size);
        // Byte i holds i * 7 + 1 cut to 8 bits, so the first and last bytes of a load can be
        // checked.
        for (size_t i = 0; i < size; i++) data[i] = static_cast<u8>(i * 7 + 1);
        FILE *f = fopen((dir + "dunmor_bios_test.bin").c_str(), "wb");
        fwrite(data.data(), 1, size, f);
        fclose(f);
    }
    std::string load()
    {
        // Markers in RAM and in the parallel area show whether a load clears them.
        guest_ram[100] = 1;
        guest_parallel[100] = 1;
        testing::internal::CaptureStdout();
        mem_load_bios();
        return testing::internal::GetCapturedStdout();
    }
    void TearDown() override { remove((dir + "dunmor_bios_test.bin").c_str()); }
};

TEST_F(Bios, FullImageLoads)
{
    write_bios(MEM_BIOS_SIZE);
    EXPECT_EQ(load(), "Bios skopiowano!\n");
    EXPECT_EQ(PsxConfig.no_bios, 0u);
    EXPECT_EQ(guest_bios[0], 1);
    // (MEM_BIOS_SIZE - 1) * 7 + 1 cut to a byte, as write_bios produced it.
    EXPECT_EQ(guest_bios[MEM_BIOS_SIZE - 1], static_cast<u8>((MEM_BIOS_SIZE - 1) * 7 + 1));
    // A load clears RAM and the parallel area.
    EXPECT_EQ(guest_ram[100], 0);
    EXPECT_EQ(guest_parallel[100], 0);
}

TEST_F(Bios, BiosPathReplacesDirAndName)
{
    write_bios(MEM_BIOS_SIZE);
    // A set bios_path is used instead of bios_dir plus bios_name, so the missing name does not
    // matter.
    snprintf(PsxConfig.bios_path, sizeof PsxConfig.bios_path, "host:%sdunmor_bios_test.bin", dir.c_str());
    snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "missing.bin");
    EXPECT_EQ(load(), "Bios skopiowano!\n");
    EXPECT_EQ(PsxConfig.no_bios, 0u);
}

TEST_F(Bios, MissingShortAndHle)
{
    guest_bios[5] = 9;
    std::string name = "host:" + dir + "dunmor_bios_test.bin";
    // A missing file prints its full name, falls back to HLE, sets no_bios and zeroes the image:
    // byte 5, set to 9, reads 0 afterwards.
    EXPECT_EQ(load(), "Couldn't open bios file: " + name + ". Using HLE bios\nBios skopiowano!\n");
    EXPECT_EQ(PsxConfig.no_bios, 1u);
    EXPECT_EQ(guest_bios[5], 0);

    write_bios(1000);
    // A 1000-byte file is shorter than a full image and is rejected the same way.
    EXPECT_EQ(load(), "Bios file too short: " + name + ". Using HLE bios\nBios skopiowano!\n");
    EXPECT_EQ(PsxConfig.no_bios, 1u);
    EXPECT_EQ(guest_bios[0], 0);

    snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "HLE");
    PsxConfig.no_bios = 0;
    // The name HLE skips the file and prints nothing, yet still sets no_bios and clears RAM.
    EXPECT_EQ(load(), "");
    EXPECT_EQ(PsxConfig.no_bios, 1u);
    EXPECT_EQ(guest_ram[100], 0);
    snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "HLEX"); /* four bytes compared */
    EXPECT_NE(load(), "");
}

} // namespace
