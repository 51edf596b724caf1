/* Shared set-up of the GTE tests: a fresh CpuRegs behind cpu_regs, a small fake guest memory for LWC2/SWC2,
 * and helpers to build register words and command words. */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cpu/cpu_regs.h"
#include "cpu/gte/gte.h"

/* Guest memory seen by mem_read32/mem_write32 in these tests: a sparse word map plus a log of every address
 * the routines passed, so that tests can see alignment. */
struct FakeMemory {
    std::map<u32, u32> words;
    std::vector<u32> reads;
    std::vector<u32> writes;
};
extern FakeMemory fake_mem;

/* Two 16-bit fields in one word: lo in bits 0-15, hi in bits 16-31. */
inline u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | ((u32)(u16)hi << 16); }

/* A GTE command word as the guest encodes it (bit 25 set) with the given function and fields. */
inline u32 gte_cmd(u32 function, u32 sf = 0, u32 mx = 0, u32 v = 0, u32 cv = 0, u32 lm = 0)
{
    return 0x4A000000u | (sf << 19) | (mx << 17) | (v << 15) | (cv << 13) | (lm << 10) | function;
}

/* Colour word from bytes. */
inline u32 rgb(u32 r, u32 g, u32 b, u32 code = 0) { return r | (g << 8) | (b << 16) | (code << 24); }

class GteTest : public ::testing::Test {
protected:
    CpuRegs regs{};

    void SetUp() override
    {
        cpu_regs = &regs;
        fake_mem = FakeMemory{};
    }

    u32 &d(u32 n) { return regs.cp2_data[n]; }
    u32 &c(u32 n) { return regs.cp2_ctrl[n]; }
    s32 ds(u32 n) { return (s32)regs.cp2_data[n]; }
    u32 flag() { return regs.cp2_ctrl[GTE_FLAG]; }

    /* Run an operation with the given command word in insn, from a FLAG left dirty by an earlier one. */
    void run(void (*op)(void), u32 insn = 0)
    {
        regs.insn = insn;
        c(GTE_FLAG) = 0xFFFFFFFFu;
        op();
    }

    void set_rotation(s32 r11, s32 r12, s32 r13, s32 r21, s32 r22, s32 r23, s32 r31, s32 r32, s32 r33)
    {
        c(GTE_R11R12) = pack(r11, r12);
        c(GTE_R13R21) = pack(r13, r21);
        c(GTE_R22R23) = pack(r22, r23);
        c(GTE_R31R32) = pack(r31, r32);
        c(GTE_R33) = (u16)r33;
    }
    void set_light(s32 l11, s32 l12, s32 l13, s32 l21, s32 l22, s32 l23, s32 l31, s32 l32, s32 l33)
    {
        c(GTE_L11L12) = pack(l11, l12);
        c(GTE_L13L21) = pack(l13, l21);
        c(GTE_L22L23) = pack(l22, l23);
        c(GTE_L31L32) = pack(l31, l32);
        c(GTE_L33) = (u16)l33;
    }
    void set_light_color(s32 lr1, s32 lr2, s32 lr3, s32 lg1, s32 lg2, s32 lg3, s32 lb1, s32 lb2, s32 lb3)
    {
        c(GTE_LR1LR2) = pack(lr1, lr2);
        c(GTE_LR3LG1) = pack(lr3, lg1);
        c(GTE_LG2LG3) = pack(lg2, lg3);
        c(GTE_LB1LB2) = pack(lb1, lb2);
        c(GTE_LB3) = (u16)lb3;
    }
    void set_vertex(u32 n, s32 x, s32 y, s32 z)
    {
        d(GTE_VXY0 + 2 * n) = pack(x, y);
        d(GTE_VZ0 + 2 * n) = (u16)z;
    }
    void set3(u32 first, bool ctrl_reg, s32 a, s32 b, s32 c3)
    {
        u32 *r = ctrl_reg ? regs.cp2_ctrl : regs.cp2_data;
        r[first] = (u32)a;
        r[first + 1] = (u32)b;
        r[first + 2] = (u32)c3;
    }
    void set_ir(s32 a, s32 b, s32 c3) { set3(GTE_IR1, false, a, b, c3); }
    void set_mac(s32 a, s32 b, s32 c3) { set3(GTE_MAC1, false, a, b, c3); }

    void expect_mac(s32 a, s32 b, s32 c3)
    {
        EXPECT_EQ(ds(GTE_MAC1), a);
        EXPECT_EQ(ds(GTE_MAC2), b);
        EXPECT_EQ(ds(GTE_MAC3), c3);
    }
    void expect_ir(s32 a, s32 b, s32 c3)
    {
        EXPECT_EQ(ds(GTE_IR1), a);
        EXPECT_EQ(ds(GTE_IR2), b);
        EXPECT_EQ(ds(GTE_IR3), c3);
    }
};

/* FLAG bits by number, for readable expectations. */
constexpr u32 B(int n) { return 1u << n; }
