/* A disc built here is opened by the disc-image plug-in, identified and booted without a BIOS, and the
 * executable it names runs through the recompiler, printing through the BIOS console-call hook. */
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "cpu/cpu.h"
#include "platform/sif/disc_reader.h"
#include "platform/sif/rpc.h"
#include "plugins/cdimage/cdimage.h"
#include "tests/cdimage/disc_fixture.h"
#include "tests/rec/rec_fixture.h"

namespace {

class DiscRun : public RecTest {};

void put32(std::vector<u8> &b, size_t off, u32 v) { memcpy(&b[off], &v, 4); }

TEST_F(DiscRun, BootsAndPrintsFromTheDisc)
{
    /* main: a0 = message; JAL puts; then spin. puts: the B-table call 3Fh through t2, returning through ra. */
    const u32 load = 0x80010000, spin = load + 0x0C;
    std::vector<u8> exe = disc_exe(load, 0x80088000, load, 0x800, 0);
    const u32 code[] = {
        g::lui(4, 0x8001),          g::jal(load + 0x100),      g::ori(4, 4, 0x200),
        g::j(spin),                 g::nop,
    };
    const u32 puts[] = {g::addiu(10, 0, 0xB0), g::jr(10), g::addiu(9, 0, 0x3F)};
    for (size_t i = 0; i < 5; i++) put32(exe, 0x800 + 4 * i, code[i]);
    for (size_t i = 0; i < 3; i++) put32(exe, 0x900 + 4 * i, puts[i]);
    const char *msg = "Hello from the disc\n";
    memset(&exe[0xA00], 0, 0x40);
    memcpy(&exe[0xA00], msg, strlen(msg));

    DiscSpec spec;
    spec.label = "DUNMOR";
    spec.files = {{"SYSTEM.CNF;1", disc_bytes("BOOT = cdrom:\\SLUS_001.23;1\r\n")},
                  {"SLUS_001.23;1", exe}};
    std::string dir = disc_tmp_dir();
    disc_write_file(dir + "/disc.cue", disc_bytes(iso_cue_sheet("disc.bin")));
    disc_write_file(dir + "/disc.bin", disc_build(spec));

    sif_rpc_reset();
    disc_reader_reset();
    snprintf(PsxConfig.boot_path, sizeof PsxConfig.boot_path, "host:");
    snprintf(cd_image_path, sizeof cd_image_path, "host:%s/disc.cue", dir.c_str());
    memset(&cdr_ops, 0, sizeof cdr_ops);
    cdr_bind(&cdr_ops);
    PsxConfig.no_bios = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(cdr_ops.init(), 0);
    ASSERT_EQ(cdr_ops.open(), 0);
    EXPECT_EQ(boot_cd_identify(), 0);
    ASSERT_EQ(boot_cd_direct(), 0);
    EXPECT_EQ(cpu_regs->pc, load);
    EXPECT_EQ(cpu_regs->gpr[29], 0x801FFF00u);
    ASSERT_TRUE(run_until(cpu_regs->pc, spin));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cdrom: DUNMOR     , SLUS00123\n"), std::string::npos) << out;
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    cdr_ops.close();
    disc_tmp_clean(dir);
}

} // namespace
