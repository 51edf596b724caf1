/* The launcher programs keep the MDEC's coefficient blocks in 16-bit values: a dequantised value or an inverse
 * DCT pass's result beyond 16 bits loses its upper bits there, while the main program keeps 32 bits. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sys.h"
#include "devices/mdec/mdec.h"

namespace {

/* Luma table bytes: entry 0 (the DC) and entry 10 (zigzag position 32: row 4 of column 0); the rest 1. */
void load_luma_table(u8 dc, u8 entry10)
{
    u8 bytes[128];
    memset(bytes, 1, sizeof bytes);
    bytes[0] = dc;
    bytes[10] = entry10;
    mdec_load_tables(bytes);
}

/* A macroblock stream whose chroma blocks are empty and whose first luma block holds the given words. */
std::vector<u8> stream(std::initializer_list<u16> luma0)
{
    std::vector<u16> w = {0x0000, 0xFE00, 0x0000, 0xFE00};
    w.insert(w.end(), luma0);
    w.push_back(0xFE00);
    for (int b = 3; b < 6; b++) w.insert(w.end(), {0x0000, 0xFE00});
    std::vector<u8> bytes(w.size() * 2);
    for (size_t i = 0; i < w.size(); i++) bytes[2 * i] = (u8)w[i], bytes[2 * i + 1] = (u8)(w[i] >> 8);
    return bytes;
}

struct Store16Case {
    const char *what;
    u8 table_dc, table_10;
    std::initializer_list<u16> words;
    s32 main_rows, launcher_rows; /* the value of rows 0, 3, 4 and 7 (or of all rows) of the first luma block */
    bool all_rows;
};

const Store16Case store16_cases[] = {
    /* DC 511 x 1020 = 521220, cut to 16 bits -3068; the row pass then shifts by 5. */
    {"dequantised DC beyond 16 bits", 255, 1, {0x01FF}, 521220 >> 5, -3068 >> 5, true},
    /* DC 500 x 60 = 30000 and row 4 of column 0: 500 x 240 x 2 / 8 = 30000; the column pass gives 60000 in rows
     * 0, 3, 4 and 7, cut to 16 bits -5536. */
    {"column pass beyond 16 bits", 15, 60, {(u16)(2 << 10 | 500), (u16)(9 << 10 | 500)}, 60000 >> 5, -5536 >> 5,
     false},
    /* Within 16 bits both programs agree. */
    {"values within 16 bits", 15, 60, {(u16)(2 << 10 | 100), (u16)(9 << 10 | 100)}, 12000 >> 5, 12000 >> 5, false},
};

TEST(MdecStore16, LauncherProgramsCutCoefficientsTo16Bits)
{
    BuildProfile launcher = sys_build_default;
    launcher.launcher = 1;
    for (const Store16Case &c : store16_cases) {
        for (int narrow = 0; narrow < 2; narrow++) {
            SCOPED_TRACE(std::string(c.what) + (narrow ? ", launcher program" : ", main program"));
            sys_build = narrow ? &launcher : &sys_build_default;
            load_luma_table(c.table_dc, c.table_10);
            std::vector<u8> s = stream(c.words);
            const u8 *p = s.data();
            ASSERT_EQ(mdec_decode_blocks(&p, s.data() + s.size()), 0);
            EXPECT_EQ(p, s.data() + s.size());
            const s32 *luma = mdec_blocks + 2 * 64;
            const s32 want = narrow ? c.launcher_rows : c.main_rows;
            for (int y = 0; y < 8; y++) {
                const bool set = c.all_rows || y == 0 || y == 3 || y == 4 || y == 7;
                for (int x = 0; x < 8; x++) EXPECT_EQ(luma[8 * y + x], set ? want : 0) << "at " << x << "," << y;
            }
        }
    }
    sys_build = &sys_build_default;
}

} // namespace
