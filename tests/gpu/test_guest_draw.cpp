/* A guest program that draws: R3000A code run through the recompiler stores GP1 and GP0 words to the GPU
 * ports (a display set-up, a fill, an image upload, flat, Gouraud and textured primitives and a rectangle); at
 * the next vsync the frame is presented. The result is checked in the kit's trace and in the GS frame buffer. */
#include <cstring>
#include <vector>

#include "core/plugins.h"
#include "core/vectors.h"
#include "core/psx_config.h"
#include "plugins/gpu/gpu.h"
#include "tests/rec/rec_fixture.h"

namespace {

u32 sw(u32 rt, u32 rs, u32 imm) { return g::i(0x2B, rt, rs, imm); }

/* Guest code storing each word to its port: t0 := word; SW t0, port(a0) with a0 = 0x1F800000. */
struct Program {
    std::vector<u32> code{g::lui(4, 0x1F80)};
    void put(u32 port, u32 word)
    {
        code.push_back(g::lui(8, word >> 16));
        code.push_back(g::ori(8, 8, word & 0xFFFF));
        code.push_back(sw(8, 4, port));
    }
    void gp0(std::initializer_list<u32> words)
    {
        for (u32 w : words) put(0x1810, w);
    }
    void gp1(u32 w) { put(0x1814, w); }
};

class GuestDraw : public RecTest {
protected:
    void SetUp() override
    {
        RecTest::SetUp();
        exc_install_vectors();     /* port stores the compiler does not fold complete through the fault vectors */
        memset(&gpu_ops, 0, sizeof gpu_ops);
        gpu_bind_ops(&gpu_ops);
        PsxConfig.show_fps = 0;
        PsxConfig.fb_32bit = 1;
        PsxConfig.ntsc = 0;
        PsxConfig.sprite_filter = 0;
        PsxConfig.polygon_filter = 0;
        ASSERT_EQ(gpu_ops.init(), 0);
        int display = 0;
        ASSERT_EQ(gpu_ops.open(&display, "", ""), 0);
        kit_trace_on = true;
        kit_trace.clear();
    }
    void TearDown() override
    {
        kit_trace_on = false;
        kit_trace.clear();
        gpu_ops.close();
        gpu_ops.shutdown();
        memset(&gpu_ops, 0, sizeof gpu_ops);
    }
};

u32 pixel(int x, int y)
{
    u32 out;
    gs_read_rgba(GS_PSM_CT32, gpu_last_frame_buffer / 256, 10, (u32)x, (u32)y, 1, 1, &out);
    return out & 0xFFFFFF;
}

int gs_y(float guest_y) { return (int)(guest_y * 512 / 240); }

TEST_F(GuestDraw, ProgramDrawsThroughThePorts)
{
    Program p;
    p.gp1(0x00000000);
    p.gp1(0x03000000);
    p.gp1(0x05000000);
    p.gp1(0x06000000 | (608 + 2560) << 12 | 608);
    p.gp1(0x07000000 | (16 + 240) << 10 | 16);
    p.gp1(0x08000001);                                        /* 320 x 240, NTSC */
    p.gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    p.gp0({0x02000040, 0, 240 << 16 | 320});                  /* dark red background */
    p.gp0({0xA0000000, 640, 16 << 16 | 16});                  /* 16 x 16 green texels at (640, 0) */
    for (int i = 0; i < 128; i++) p.gp0({0x03E003E0});
    p.gp0({0xE100010A});                                      /* texture page (640, 0), 15-bit */
    p.gp0({0x20FFFFFF, 10 << 16 | 10, 10 << 16 | 60, 60 << 16 | 10});            /* white triangle */
    p.gp0({0x38FF0000, 150 << 16 | 10, 0x00FF0000, 150 << 16 | 50, 0x00FF0000, 190 << 16 | 10, 0x00FF0000,
           190 << 16 | 50});                                   /* blue Gouraud quad */
    p.gp0({0x65808080, 100 << 16 | 100, 0, 16 << 16 | 16});   /* textured sprite */
    p.gp0({0x6000FF00, 150 << 16 | 200, 20 << 16 | 20});      /* green rectangle */
    const u32 base = 0x80010000;
    const u32 spin = base + 4 * (u32)p.code.size();
    p.code.push_back(g::j(spin));
    p.code.push_back(g::nop);
    put(base, p.code);
    ASSERT_TRUE(run_until(base, spin, 100000));

    EXPECT_EQ(gpu_display.cur_width, 320);
    EXPECT_EQ(gpu_vram[0], 0x0008) << "the fill reached the VRAM copy";
    EXPECT_EQ(gpu_vram[640], 0x03E0) << "the upload reached the VRAM copy";
    int prims = 0;
    for (const KitCmd &c : kit_trace) prims += c.kind == KIT_CMD_PRIM;
    EXPECT_GE(prims, 5);

    gpu_ops.vsync();
    EXPECT_EQ(pixel(2 * 20, gs_y(20)), 0xFFFFFFu) << "triangle";
    EXPECT_EQ(pixel(2 * 30, gs_y(150)), 0xFF0000u) << "quad";
    EXPECT_EQ(pixel(2 * 105, gs_y(105)), 0x00F800u) << "texel";
    EXPECT_EQ(pixel(2 * 210, gs_y(160)), 0x00FF00u) << "rectangle";
    EXPECT_EQ(pixel(2 * 300, gs_y(200)), 0x000040u) << "fill";
    EXPECT_EQ(gpu_read_status() & 0x7FF, 0x10Au);
}

} // namespace
