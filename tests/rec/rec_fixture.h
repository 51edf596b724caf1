/* Shared set-up of the recompiler tests: the EE layer, guest memory and the recompiler initialised once per
 * process, a clean block table, guest RAM and CpuRegs before each test, and helpers that place guest code,
 * compile it, disassemble what was emitted and run it. */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/rec/rec.h"

/* Guest instruction encoders (R3000A words). */
namespace g {
inline u32 r(u32 f, u32 rd, u32 rs, u32 rt, u32 sa = 0) { return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | f; }
inline u32 i(u32 op, u32 rt, u32 rs, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
inline u32 addiu(u32 rt, u32 rs, u32 imm) { return i(0x09, rt, rs, imm); }
inline u32 ori(u32 rt, u32 rs, u32 imm) { return i(0x0D, rt, rs, imm); }
inline u32 lui(u32 rt, u32 imm) { return i(0x0F, rt, 0, imm); }
inline u32 addu(u32 rd, u32 rs, u32 rt) { return r(0x21, rd, rs, rt); }
inline u32 beq(u32 rs, u32 rt, s32 off) { return i(0x04, rt, rs, static_cast<u32>(off)); }
inline u32 bne(u32 rs, u32 rt, s32 off) { return i(0x05, rt, rs, static_cast<u32>(off)); }
inline u32 regimm(u32 kind, u32 rs, s32 off) { return i(0x01, kind, rs, static_cast<u32>(off)); }
inline u32 j(u32 target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline u32 jal(u32 target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline u32 jr(u32 rs) { return r(0x08, 0, rs, 0); }
inline u32 jalr(u32 rd, u32 rs) { return r(0x09, rd, rs, 0); }
constexpr u32 nop = 0;
} // namespace g

/* Guest registers 8-23, which rec_add_filler keeps busy. */
constexpr u32 FILL_FIRST = 8, FILL_COUNT = 16;
/* Appends 64 instructions that use registers 8-23 eight times each, so that no other register of a short
 * block gets a host register. */
void rec_add_filler(std::vector<u32> &code);

/* Event tests reached by generated code since the last SetUp. */
extern int rec_test_event_calls;
/* Set by a test: the event test moves the guest pc here (0: leaves it). */
extern u32 rec_test_event_redirect;

class RecTest : public ::testing::Test {
protected:
    void SetUp() override;

    /* Writes words into guest RAM at guest address addr. */
    void put(u32 addr, const std::vector<u32> &words);
    /* Compiles the block at pc; returns where emitting began (the block's first word unless the buffer was
     * restarted) and sets block_words to the words emitted. */
    u32 *compile(u32 pc);
    /* The instructions of [from, to) as the cross disassembler prints them (raw forms; "nop" for the zero
     * word; branch and jump targets inside the range as "@+k" words from the instruction, known routines by
     * name). Empty when the disassembler is not installed. */
    static std::vector<std::string> disasm(const u32 *from, const u32 *to);
    static bool have_disassembler();
    /* Runs guest code from pc block by block until the pc reaches stop (or max_blocks blocks ran). */
    bool run_until(u32 pc, u32 stop, int max_blocks = 10000);

    size_t block_words = 0;
};

/* For the tests that call the generators one instruction at a time, outside a block: begin_gen clears the
 * register cache and the compile state as a block start does (guest register 0 a known zero), with code at pc;
 * gen compiles one instruction there through the generator table. start is where the emitting began. */
class RecGenFixture : public RecTest {
protected:
    u32 *start = nullptr;
    void begin_gen(u32 pc = 0x80010000u)
    {
        memset(reg_cache, 0, sizeof reg_cache);
        reg_cache[0].loaded = 1;
        reg_cache[0].const_in_host = 1;
        memset(reg_written, 0, sizeof reg_written);
        block_start_pc = compile_pc = pc;
        block_end = 0;
        cycle_bias = 0;
        start = emit_ptr;
    }
    void gen(u32 insn)
    {
        cpu_regs->insn = insn;
        compile_pc += 4;
        gen_primary[insn >> 26]();
    }
};

/* Expect the disassembly of [from, to) to be lines (skips when the disassembler is absent). */
#define EXPECT_DISASM(from, to, ...)                                                                       \
    do {                                                                                                   \
        if (RecTest::have_disassembler()) {                                                                \
            EXPECT_EQ(RecTest::disasm(from, to), (std::vector<std::string>{__VA_ARGS__}));                 \
        }                                                                                                  \
    } while (0)
