/* Save and load of whole machine states: the round trip, the file's layout, and files that are missing,
 * short, long, damaged or hostile. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/hw.h"
#include "core/mem.h"
#include "core/rcnt.h"
#include "core/state.h"
#include "devices/cdrom/cdrom.h"
#include "plugins/spu_silent/spu_silent.h"
#include "tests/state/state_fixture.h"

namespace {

/* Offsets of the blocks in the uncompressed file. */
constexpr size_t AT_PREVIEW = 32;
// Each block starts where the previous one ends. For example, RAM follows the 32-byte header and
// the 0x9000-byte picture, starting at 36896, and the file ends after the MDEC block's 4624 bytes.
constexpr size_t AT_RAM = AT_PREVIEW + 0x9000;
constexpr size_t AT_BIOS = AT_RAM + 0x200000;
constexpr size_t AT_IO = AT_BIOS + 0x80000;
constexpr size_t AT_REGS = AT_IO + 0x10000;
constexpr size_t AT_GPU = AT_REGS + 664;
constexpr size_t AT_SPU_SIZE = AT_GPU + 0x100408;
constexpr size_t AT_SPU = AT_SPU_SIZE + 4;
constexpr size_t AT_SIO = AT_SPU + 558640;
constexpr size_t AT_CDROM = AT_SIO + 4396;
constexpr size_t AT_HW = AT_CDROM + 39356;
constexpr size_t AT_RCNT = AT_HW + 4096;
constexpr size_t AT_MDEC = AT_RCNT + 4208;
constexpr size_t FILE_SIZE = AT_MDEC + 4624;

// memcpy reads an unaligned word in host byte order.
u32 word_at(const std::vector<u8> &d, size_t at)
{
    u32 v;
    memcpy(&v, d.data() + at, 4);
    return v;
}
void put_word(std::vector<u8> &d, size_t at, u32 v) { memcpy(d.data() + at, &v, 4); }

/* The names of the parts in which two images differ. */
std::string differing(const MachineImage &a, const MachineImage &b)
{
    // Names are joined with single spaces, so equal images give an empty string and a test can
    // check the whole list at once.
    std::string s;
    auto check = [&](const char *name, const std::vector<u8> &x, const std::vector<u8> &y) {
        if (x != y) s += std::string(s.empty() ? "" : " ") + name;
    };
    check("ram", a.ram, b.ram);
    check("bios", a.bios, b.bios);
    check("io", a.io, b.io);
    check("regs", a.regs, b.regs);
    check("gpu", a.gpu, b.gpu);
    check("spu", a.spu, b.spu);
    check("sio", a.sio, b.sio);
    check("cdrom", a.cdrom, b.cdrom);
    check("rcnt", a.rcnt, b.rcnt);
    check("mdec", a.mdec, b.mdec);
    return s;
}

TEST_F(StateTest, LoadRestoresWhatWasSavedAndDropsCompiledCode)
{
    scramble(1);
    const MachineImage saved = image();
    ASSERT_EQ(sstate_save("host:a.sav"), 0);
    // A successful save leaves no side file named after the target with .part.
    EXPECT_FALSE(std::filesystem::exists("a.sav.part"));
    scramble(2);
    // Every part must differ after the second scramble; otherwise an unchanged part would pass the
    // round trip without being restored.
    ASSERT_EQ(differing(image(), saved), "ram bios io regs gpu spu sio cdrom rcnt mdec");

    ASSERT_EQ(sstate_load("host:a.sav"), 0);
    EXPECT_EQ(differing(image(), saved), "");
    // The load resets the CPU once and hands the GPU a record whose version word is 1.
    EXPECT_EQ(cpu_resets, 1);
    EXPECT_EQ(fake_gpu.loaded_version, 1u);
    EXPECT_EQ(rcnt_next_delta, 0u) << "the next event test plans from the restored counters";
    EXPECT_EQ(rcnt_next_start, cpu_regs->cycle_count);
}

TEST_F(StateTest, SoundRamAndTransferAddressComeBackAfterAnUpload)
{
    /* The guest sends a halfword through the data port at 0x1000, then a sample block by DMA to 0x2000. */
    hw_write16(0x1F801DA6, 0x1000 / 8);
    // The address register holds eighths, so 0x1000 / 8 = 0x200 places this halfword at byte
    // 0x1000 of sound RAM.
    hw_write16(0x1F801DA8, 0xBEEF);
    hw_write16(0x1F801DA6, 0x2000 / 8);
    const u16 block[8] = {0x1234, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
    memcpy(guest_ram + 0x10000, block, sizeof block);
    hw_write32(0x1F8010F0, 8u << 16);          /* channel 4 enabled */
    hw_write32(0x1F8010C0, 0x10000);
    hw_write32(0x1F8010C4, 1u << 16 | 4);      /* one block of four words */
    hw_write32(0x1F8010C8, 0x01000201);
    ASSERT_EQ(memcmp(spu_ram_image + 0x2000, block, sizeof block), 0);
    const std::vector<u8> ram(spu_ram_image, spu_ram_image + SPU_RAM_SIZE);
    const u32 addr = spu_transfer_addr;
    // Eight halfwords are 16 bytes, so the transfer address ends at 0x2000 + 0x10 = 0x2010.
    ASSERT_EQ(addr, 0x2010u);
    // A name without the host: prefix is used as it stands, relative to the current directory.
    ASSERT_EQ(sstate_save("a.sav"), 0);

    // A later upload changes both the RAM and the address, and the load must undo both.
    hw_write16(0x1F801DA6, 0x3000 / 8);
    hw_write16(0x1F801DA8, 0x9999);
    ASSERT_EQ(sstate_load("a.sav"), 0);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), spu_ram_image)) << "the block's header halfword kept";
    EXPECT_EQ(spu_transfer_addr, addr);
    // The register reads back the restored address divided by eight: 0x2010 / 8 = 0x402.
    EXPECT_EQ(hw_read16(0x1F801DA6), addr / 8);
}

TEST_F(StateTest, FileHoldsTheBlocksInOrder)
{
    scramble(3);
    fake_gpu.preview_fill = 9;
    ASSERT_EQ(sstate_save("a.sav"), 0);
    const std::vector<u8> d = gz_slurp("a.sav");
    ASSERT_EQ(d.size(), FILE_SIZE);
    // The file opens with ten characters of header text, then zeros up to byte 32, where the
    // picture starts.
    EXPECT_EQ(std::string(d.begin(), d.begin() + 10), "DUNMOR 0.1");
    EXPECT_EQ(std::vector<u8>(d.begin() + 10, d.begin() + 32), std::vector<u8>(22, 0));
    EXPECT_EQ(d[AT_PREVIEW], 9);
    // The preview bytes are 9 + i cut to a byte, checked here at the first and last byte.
    EXPECT_EQ(d[AT_PREVIEW + 0x8FFF], static_cast<u8>(9 + 0x8FFF));
    EXPECT_EQ(memcmp(d.data() + AT_RAM, guest_ram, MEM_RAM_SIZE), 0);
    EXPECT_EQ(memcmp(d.data() + AT_BIOS, guest_bios, MEM_BIOS_SIZE), 0);
    EXPECT_EQ(memcmp(d.data() + AT_IO, guest_io, MEM_IO_SIZE), 0);
    EXPECT_EQ(memcmp(d.data() + AT_REGS, cpu_regs, 664), 0);
    EXPECT_EQ(word_at(d, AT_GPU), 1u) << "GPU record version";
    EXPECT_EQ(memcmp(d.data() + AT_GPU + 4, fake_gpu.record.data(), fake_gpu.record.size()), 0);
    // The sound block carries its own size word, 558640, ahead of its bytes.
    EXPECT_EQ(word_at(d, AT_SPU_SIZE), 558640u);
    EXPECT_EQ(memcmp(d.data() + AT_SPU + offsetof(SpuSilentSaveState, ram), spu_ram_image, SPU_RAM_SIZE), 0);
    // Only the first 300 of the serial block's 4396 bytes are used; the other 4096 are zero.
    EXPECT_EQ(std::vector<u8>(d.begin() + AT_SIO + 300, d.begin() + AT_CDROM), std::vector<u8>(4096, 0));
    EXPECT_EQ(memcmp(d.data() + AT_CDROM, &cdrom_state, sizeof cdrom_state), 0);
    // The last word of the 39356-byte CD block holds data_ptr.
    EXPECT_EQ(word_at(d, AT_CDROM + 39352), cdrom_state.data_ptr);
    EXPECT_EQ(std::vector<u8>(d.begin() + AT_HW, d.begin() + AT_RCNT), std::vector<u8>(4096, 0));
    // Each counter record is 28 bytes, with the count at 0, the rate at 20 and the IRQ bits at 24.
    // From byte 140 to the block's end (140 + 4068 = 4208) the bytes are zero.
    for (int n = 0; n < RCNT_RECORDS; n++) {
        EXPECT_EQ(word_at(d, AT_RCNT + 28 * n), rcnt_counters[n].count);
        EXPECT_EQ(word_at(d, AT_RCNT + 28 * n + 20), rcnt_counters[n].rate);
        EXPECT_EQ(word_at(d, AT_RCNT + 28 * n + 24), rcnt_counters[n].irq_bits);
    }
    EXPECT_EQ(std::vector<u8>(d.begin() + AT_RCNT + 140, d.begin() + AT_MDEC), std::vector<u8>(4068, 0));
    // The MDEC block is the 528 bytes scramble filled, followed by 4096 zeros, 4624 in all.
    EXPECT_EQ(std::vector<u8>(d.begin() + AT_MDEC + 528, d.end()), std::vector<u8>(4096, 0));
}

std::vector<u8> raw_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
void raw_write(const char *path, const std::vector<u8> &d)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(d.data()), static_cast<std::streamsize>(d.size()));
}

TEST_F(StateTest, FileThatIsMissingShortLongOrDamagedChangesNothing)
{
    struct Case {
        const char *what;
        void (*spoil)(void); /* turns the good "a.sav" into the bad "b.sav" */
        const char *load;
    };
    static const Case cases[] = {
        {"missing file", [] {}, "host:none.sav"},
        {"unmapped device", [] {}, "mc0:b.sav"},
        {"header of something else",
         [] {
             auto d = gz_slurp("a.sav");
             // Byte 9 is the last character of the header text, so the header no longer matches.
             d[9] = '2';
             gz_spill("b.sav", d);
         },
         "b.sav"},
        {"empty stream", [] { gz_spill("b.sav", {}); }, "b.sav"},
        {"ends after the RAM",
         [] {
             auto d = gz_slurp("a.sav");
             d.resize(AT_BIOS);
             gz_spill("b.sav", d);
         },
         "b.sav"},
        {"one byte short",
         [] {
             auto d = gz_slurp("a.sav");
             d.pop_back();
             gz_spill("b.sav", d);
         },
         "b.sav"},
        {"one byte too many",
         [] {
             auto d = gz_slurp("a.sav");
             d.push_back(0);
             gz_spill("b.sav", d);
         },
         "b.sav"},
        {"sound record of another size",
         [] {
             auto d = gz_slurp("a.sav");
             // The size word and the block grow by four bytes together, so only the size is wrong
             // and every later block still lines up.
             put_word(d, AT_SPU_SIZE, 558644);
             d.insert(d.begin() + AT_SIO, 4, 0);
             gz_spill("b.sav", d);
         },
         "b.sav"},
        {"compressed stream cut",
         [] {
             auto d = raw_file("a.sav");
             d.resize(d.size() / 2);
             raw_write("b.sav", d);
         },
         "b.sav"},
        {"check sum wrong",
         [] {
             auto d = raw_file("a.sav");
             // A gzip file ends with its CRC-32 and then its length, four bytes each. Flipping a
             // bit of the CRC leaves the data readable but makes the check fail.
             d[d.size() - 8] ^= 1;
             raw_write("b.sav", d);
         },
         "b.sav"},
    };
    scramble(1);
    ASSERT_EQ(sstate_save("a.sav"), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds b.sav from the same a.sav, then scrambles with another seed so that
        // any partial load would show as a difference.
        c.spoil();
        scramble(2);
        const MachineImage before = image();
        fake_gpu.loaded_version = 0;
        EXPECT_EQ(sstate_load(c.load), -1);
        EXPECT_EQ(differing(image(), before), "");
        // A zero version shows that the GPU's load was never reached.
        EXPECT_EQ(fake_gpu.loaded_version, 0u) << "the GPU record was not loaded";
        remove("b.sav");
    }
}

TEST_F(StateTest, ValuesFromTheFileStayInsideTheBuffers)
{
    scramble(4);
    ASSERT_EQ(sstate_save("a.sav"), 0);
    auto d = gz_slurp("a.sav");
    // A data offset far past the sector must come back clamped to the sector size.
    put_word(d, AT_CDROM + 39352, 0xFFFFFFF0u);                                    /* data offset */
    put_word(d, AT_CDROM + offsetof(CdromState, xa) + offsetof(XaDecoder, samples), 0x7FFFFFFF);
    // Counter 0's rate is set to zero here; the load replaces it with 1.
    put_word(d, AT_RCNT + 20, 0);                                                  /* counter 0's rate */
    gz_spill("b.sav", d);

    ASSERT_EQ(sstate_load("b.sav"), 0);
    EXPECT_EQ(cdrom_state.data_ptr, static_cast<u32>(CDROM_SECTOR_SIZE));
    cdrom_state.data_request = 1;
    // With the offset at the sector's end, a data read yields 0 and no byte from beyond it.
    EXPECT_EQ(cdrom_read_reg2(), 0) << "no byte behind the sector";
    EXPECT_EQ(cdrom_state.xa.samples, 0);
    EXPECT_EQ(rcnt_counters[0].rate, 1u);
    // Reading counter 0 with the restored rate must complete.
    rcnt_read_count(0);
}

TEST_F(StateTest, FailedSaveKeepsTheEarlierFile)
{
    scramble(5);
    ASSERT_EQ(sstate_save("keep.sav"), 0);
    const std::vector<u8> earlier = raw_file("keep.sav");
    // A directory with the side file's name makes creating the side file fail, and the earlier
    // file must stay the same byte for byte.
    std::filesystem::create_directory("keep.sav.part"); /* the side file cannot be created */
    scramble(6);
    EXPECT_EQ(sstate_save("keep.sav"), -1);
    EXPECT_EQ(raw_file("keep.sav"), earlier);

    // A missing directory makes the save fail without the save creating it. The mc0 device is not
    // mapped, so that save fails too.
    EXPECT_EQ(sstate_save("host:nodir/x.sav"), -1);
    EXPECT_FALSE(std::filesystem::exists("nodir"));
    EXPECT_EQ(sstate_save("mc0:x.sav"), -1);
}

} // namespace
