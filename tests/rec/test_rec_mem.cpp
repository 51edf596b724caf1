/* Loads and stores: the exact sequences of the window and folded roads, random programs with loads and
 * stores through every RAM segment compared with the reference interpreter (registers and memory), the
 * clearing of compiled code by stores, and the unaligned accesses. */
#include <cstring>
#include <random>

#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "core/vectors.h"
#include "core/psx_config.h"
#include "tests/rec/rec_fixture.h"
#include "tests/support/r3000_ref.h"

namespace {

using namespace g;

constexpr u32 B = 0x80010000u, STOP = 0x80100000u;
constexpr u32 DATA = 0x00080000u, DATA_SIZE = 0x2000u; /* RAM offset of the data the programs touch */

class RecMemTest : public RecGenFixture {
protected:
    void begin_gen() { RecGenFixture::begin_gen(B); }
};

TEST_F(RecMemTest, WindowStoresAndFoldedAccesses)
{
    /* A byte store through a register: address, value, the store and the eight slot-clearing words. */
    begin_gen();
    gen(i(0x28, 5, 4, 0));
    EXPECT_DISASM(start, emit_ptr, "lw a0,16(s0)", "addiu a0,a0,0", "lw a1,20(s0)", "and t5,a0,s1", "or t5,t5,s2",
                  "sb a1,0(t5)", "srl t0,a0,0x10", "sll t0,t0,0x2", "addu t2,s3,t0", "lw t3,0(t2)", "beq t3,zero,@+4",
                  "andi t1,a0,0xfffc", "addu v0,t3,t1", "sw zero,0(v0)");
    EXPECT_EQ(cycle_bias, 4u);

    /* SW through sp in a host register adds the offset after masking. */
    begin_gen();
    reg_cache[29].host_reg = HR_S4;
    reg_cache[5].host_reg = HR_S5;
    gen(i(0x2B, 5, 29, 8));
    EXPECT_DISASM(start, emit_ptr, "lw s4,116(s0)", "and t0,s4,s1", "or t0,t0,s2", "lw s5,20(s0)",
                  "addu a1,zero,s5", "sw a1,8(t0)");

    /* With -spfix the same store takes the window road, offset added first. */
    begin_gen();
    spfix_flag = 1;
    gen(i(0x2B, 5, 29, 8));
    spfix_flag = 0;
    EXPECT_DISASM(start, emit_ptr, "lw a0,116(s0)", "addiu a0,a0,8", "lw a1,20(s0)", "and t5,a0,s1",
                  "or t5,t5,s2", "sw a1,0(t5)");

    /* A generic load: masked base, the load into v0 with the offset, the move of the result. */
    begin_gen();
    reg_cache[5].host_reg = HR_S4;
    gen(i(0x21, 5, 4, 0xFFFE));
    EXPECT_DISASM(start, emit_ptr, "lw a0,16(s0)", "and t9,a0,s1", "or t9,t9,s2", "lh v0,-2(t9)",
                  "addu s4,v0,zero");

    /* BIOS words are read at compile time; RAM with a known base is an absolute access. */
    const u32 bios_word = 0x12345678u;
    memcpy(guest_bios + 0x100, &bios_word, 4);
    begin_gen();
    reg_cache[5].host_reg = HR_S4;
    gen(lui(4, 0xBFC0));
    gen(i(0x23, 5, 4, 0x100));
    gen(i(0x23, 6, 4, 0x100));
    EXPECT_DISASM(start, emit_ptr, "lui s4,0x1234", "ori s4,s4,0x5678");
    EXPECT_TRUE(reg_is_const(6));
    EXPECT_EQ(reg_cache[6].const_value, bios_word);
    EXPECT_EQ(cycle_bias, 8u);

    begin_gen();
    gen(lui(4, 0x8001));
    gen(i(0x20, 0, 4, 0));  /* LB r0 from RAM: nothing */
    gen(i(0x23, 0, 4, 0));  /* LW r0: nothing */
    EXPECT_DISASM(start, emit_ptr, );
    EXPECT_EQ(cycle_bias, 0u);
    gen(i(0x24, 5, 4, 0x10)); /* LBU from RAM 0x80010010 */
    const u32 x = rec_addr(guest_ram) + 0x10010;
    char hi[32];
    snprintf(hi, sizeof hi, "lui at,0x%x", abs_hi(x));
    EXPECT_DISASM(start, emit_ptr, hi, "lbu a2," + std::to_string(static_cast<s16>(abs_lo(x))) + "(at)",
                  "sw a2,20(s0)");

    /* An address above the first 2 MB of a segment is not folded. */
    begin_gen();
    gen(lui(4, 0x0020));
    gen(i(0x24, 5, 4, 0));
    EXPECT_DISASM(start, emit_ptr, "lui a0,0x20", "ori a0,a0,0x0", "and t9,a0,s1", "or t9,t9,s2", "lbu v0,0(t9)",
                  "sw v0,20(s0)");
}

/* Routines the folding table's calls reach; each records its name. */
std::string fold_called;
u32 fold_gpu_read_data(void) { fold_called = "gpu.read_data"; return 0; }
u32 fold_gpu_read_status(void) { fold_called = "gpu.read_status"; return 0; }
void fold_gpu_write_data(u32) { fold_called = "gpu.write_data"; }
void fold_gpu_write_control(u32) { fold_called = "gpu.write_control"; }
u16 fold_spu_read(u32) { fold_called = "spu.read_register"; return 0; }
void fold_spu_write(u32, u16) { fold_called = "spu.write_register"; }
void fold_rcnt_void(void) {}
void fold_rcnt_write(int, u32) {}
u32 fold_rcnt_count(int) { fold_called = "rcnt.read_count"; return 0; }
u32 fold_rcnt_mode(int) { fold_called = "rcnt.read_mode"; return 0; }
u32 fold_rcnt_target(int) { fold_called = "rcnt.read_target"; return 0; }

/* The road an access with a known address takes, told from its code: a call of a routine (a JAL), an access
 * of the I/O image at its absolute host address, or the window road, whose fault reaches the bus (AND with
 * s1). */
enum Road { ROAD_CALL, ROAD_IMAGE, ROAD_BUS };

TEST_F(RecMemTest, FoldingTableRoadsAndTheirCycles)
{
    GpuPluginOps saved_gpu = gpu_ops;
    SpuPluginOps saved_spu = spu_ops;
    const BuildProfile *saved_build = sys_build;
    gpu_ops.read_data = fold_gpu_read_data;
    gpu_ops.read_status = fold_gpu_read_status;
    gpu_ops.write_data = fold_gpu_write_data;
    gpu_ops.write_control = fold_gpu_write_control;
    spu_ops.read_register = fold_spu_read;
    spu_ops.write_register = fold_spu_write;
    RcntModelOps model = {fold_rcnt_void,  fold_rcnt_void,  fold_rcnt_count, fold_rcnt_mode, fold_rcnt_target,
                          fold_rcnt_write, fold_rcnt_write, fold_rcnt_write, 1};
    BuildProfile profile = *sys_build;
    profile.rcnt = &model;
    sys_build = &profile;
    exc_install_vectors();

    enum : u32 { LB = 0x20, LH = 0x21, LW = 0x23, LHU = 0x25, SB = 0x28, SH = 0x29, SW = 0x2B };
    struct Case {
        u32 op, off;         /* the access and its offset from 0x1F800000 */
        Road road;
        const char *routine; /* ROAD_CALL: the routine called ("dma.control": the priority control's routine) */
        int count_only;      /* 1: with a counter model that folds only the count registers */
    };
    const Case cases[] = {
        /* interrupt and DMA words: read from the image; the mask, DMA addresses and counts written there */
        {LW, 0x1070, ROAD_IMAGE, "", 0}, {LW, 0x1074, ROAD_IMAGE, "", 0}, {LW, 0x1080, ROAD_IMAGE, "", 0},
        {LW, 0x10E4, ROAD_IMAGE, "", 0}, {LW, 0x10E8, ROAD_IMAGE, "", 0}, {LW, 0x10F0, ROAD_IMAGE, "", 0},
        {LW, 0x10F4, ROAD_IMAGE, "", 0}, {SW, 0x1074, ROAD_IMAGE, "", 0}, {SW, 0x10A0, ROAD_IMAGE, "", 0},
        {SW, 0x10E4, ROAD_IMAGE, "", 0},
        /* the priority control word: stored by the routine that also starts the channels it enables */
        {SW, 0x10F0, ROAD_CALL, "dma.control", 0},
        /* writes that act go through the bus: channel control, interrupt status, DMA interrupt register */
        {SW, 0x10A8, ROAD_BUS, "", 0}, {SW, 0x1070, ROAD_BUS, "", 0}, {SW, 0x10F4, ROAD_BUS, "", 0},
        /* GPU ports: the GPU slots */
        {LW, 0x1810, ROAD_CALL, "gpu.read_data", 0}, {LW, 0x1814, ROAD_CALL, "gpu.read_status", 0},
        {SW, 0x1810, ROAD_CALL, "gpu.write_data", 0}, {SW, 0x1814, ROAD_CALL, "gpu.write_control", 0},
        {LH, 0x1810, ROAD_BUS, "", 0},
        /* root counters: count, mode and target reads of the program's model */
        {LHU, 0x1100, ROAD_CALL, "rcnt.read_count", 0}, {LHU, 0x1120, ROAD_CALL, "rcnt.read_count", 0},
        {LHU, 0x1104, ROAD_CALL, "rcnt.read_mode", 0}, {LHU, 0x1118, ROAD_CALL, "rcnt.read_target", 0},
        {LHU, 0x1128, ROAD_CALL, "rcnt.read_target", 0},
        {LHU, 0x1110, ROAD_CALL, "rcnt.read_count", 1}, {LHU, 0x1114, ROAD_BUS, "", 1}, {LHU, 0x1108, ROAD_BUS, "", 1},
        {LH, 0x1100, ROAD_BUS, "", 0}, {LW, 0x1104, ROAD_BUS, "", 0}, {LHU, 0x110C, ROAD_BUS, "", 0},
        {LHU, 0x1102, ROAD_BUS, "", 0},
        /* SPU registers: halfwords through the SPU slots, other widths through the bus */
        {LHU, 0x1C00, ROAD_CALL, "spu.read_register", 0}, {SH, 0x1DFE, ROAD_CALL, "spu.write_register", 0},
        {LW, 0x1C00, ROAD_BUS, "", 0}, {SW, 0x1C00, ROAD_BUS, "", 0}, {SB, 0x1C00, ROAD_BUS, "", 0},
        /* everything else on the register page */
        {LB, 0x1800, ROAD_BUS, "", 0}, {LW, 0x1820, ROAD_BUS, "", 0}, {SW, 0x1234, ROAD_BUS, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << std::hex << c.op << " at 0x1F80" << c.off);
        model.fold_mode_target = c.count_only ? 0 : 1;

        /* The code: a call, the image's absolute address, or the window. */
        begin_gen();
        gen(lui(4, 0x1F80));
        gen(i(c.op, 5, 4, c.off));
        bool calls = false, windows = false, image = false;
        const u32 x = rec_addr(guest_io) + c.off;
        for (const u32 *p = start; p < emit_ptr; p++) {
            const u32 w = *p;
            if ((w & R5900_OP_MASK) == R5900_JAL) calls = true;
            if (r5900_op(w) == 0 && r5900_funct(w) == R5900_AND && r5900_rt(w) == HR_S1) windows = true;
            if (p + 1 < emit_ptr && (w & ~0xFFFFu) == (R5900_LUI | r5900_put_rt(HR_AT)) && r5900_imm(w) == abs_hi(x) &&
                r5900_rs(p[1]) == HR_AT && r5900_imm(p[1]) == abs_lo(x))
                image = true;
        }
        EXPECT_EQ(calls, c.road == ROAD_CALL);
        EXPECT_EQ(image, c.road == ROAD_IMAGE);
        EXPECT_EQ(windows, c.road == ROAD_BUS);
        /* a folded access adds no cycles; the bus road adds the access's four */
        EXPECT_EQ(cycle_bias, c.road == ROAD_BUS ? 4u : 0u);

        /* Run in a block of its own: the call reaches the routine it names. */
        if (c.road != ROAD_CALL) continue;
        std::vector<u32> code;
        rec_add_filler(code); /* r4 and r5 without host registers: the LUI makes r4 a known constant */
        code.insert(code.end(), {lui(4, 0x1F80), i(c.op, 5, 4, c.off), j(STOP), nop});
        put(B, code);
        fold_called.clear();
        *hw_io_word(0x10F0) = 0;
        cpu_regs->gpr[5] = 0x00880000u;
        ASSERT_TRUE(run_until(B, STOP));
        if (std::string(c.routine) == "dma.control") EXPECT_EQ(*hw_io_word(0x10F0), 0x00880000u);
        else EXPECT_EQ(fold_called, c.routine);
    }
    gpu_ops = saved_gpu;
    spu_ops = saved_spu;
    sys_build = saved_build;
}

TEST_F(RecMemTest, FoldedCounterAndDmaControlAccessesRun)
{
    /* Folded loads of the mode keep its low half (a word write may have stored more); the folded store of the
     * priority control word reaches the image through its routine. */
    const BuildProfile *saved_build = sys_build;
    RcntModelOps model = {fold_rcnt_void,  fold_rcnt_void,  fold_rcnt_count,
                          [](int n) -> u32 { return 0x11158u + static_cast<u32>(n); },
                          [](int n) -> u32 { return 0x100u + static_cast<u32>(n); },
                          fold_rcnt_write, fold_rcnt_write, fold_rcnt_write, 1};
    BuildProfile profile = *sys_build;
    profile.rcnt = &model;
    sys_build = &profile;
    memset(guest_io + 0x1000, 0, 0x1000);
    std::vector<u32> code;
    rec_add_filler(code); /* r4-r7 without host registers: r4 is a known constant */
    code.insert(code.end(), {lui(4, 0x1F80), i(0x25, 5, 4, 0x1114), i(0x25, 6, 4, 0x1128), lui(7, 0x0800),
                             i(0x2B, 7, 4, 0x10F0), j(STOP), nop});
    put(B, code);
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_EQ(cpu_regs->gpr[5], 0x1159u);
    EXPECT_EQ(cpu_regs->gpr[6], 0x102u);
    EXPECT_EQ(*hw_io_word(0x10F0), 0x08000000u);
    sys_build = saved_build;
}

TEST_F(RecMemTest, ATemporaryIsStoredBeforeTheFirstAccessAndReadThroughItsWordAfter)
{
    begin_gen();
    reg_cache[8].host_reg = HR_T0;
    reg_cache[8].host_is_temp = 1;
    gen(addiu(8, 8, 1));
    gen(i(0x23, 5, 4, 0));
    gen(addu(6, 8, 8));
    auto lines = disasm(start, emit_ptr);
    if (!have_disassembler()) return;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "sw t0,32(s0)");
    EXPECT_EQ(lines[lines.size() - 3], "lw a1,32(s0)");
}

/* Random programs mixing ALU instructions with loads and stores of every width through KSEG0, KUSEG and KSEG1
 * bases and the stack pointer, some with a base known at compile time. */
TEST_F(RecMemTest, RandomProgramsWithMemoryAgainstReference)
{
    std::mt19937 rng(4242);
    static std::vector<u8> ref_ram(MEM_RAM_SIZE);
    const u32 segs[] = {0x80000000u, 0x00000000u, 0xA0000000u};
    for (int n = 0; n < 200; n++) {
        std::vector<u32> code;
        const bool filler = n % 2;
        if (filler) rec_add_filler(code);
        const int len = 10 + static_cast<int>(rng() % 30);
        for (int k = 0; k < len; k++) {
            const u32 rt = 1 + rng() % 7;
            const u32 pick = rng() % 10;
            if (pick < 4) {
                code.push_back(r(0x21 + 2 * (rng() % 3), rt, 1 + rng() % 7, 1 + rng() % 7));
                continue;
            }
            static const struct {
                u32 op, width;
            } ops[] = {{0x20, 1}, {0x24, 1}, {0x21, 2}, {0x25, 2}, {0x23, 4}, {0x28, 1}, {0x29, 2}, {0x2B, 4}};
            const auto &op = ops[rng() % 8];
            u32 base = 24 + rng() % 3; /* r24-r26: the data area in each segment */
            if (op.op == 0x2B && rng() % 3 == 0) base = 29;
            if (rng() % 4 == 0) { /* a base known at compile time */
                const u32 seg = segs[rng() % 3];
                code.push_back(lui(27, (seg | DATA) >> 16));
                base = 27;
            }
            const u32 off = (rng() % 0x400) & ~(op.width - 1);
            code.push_back(i(op.op, rt, base, off));
        }
        u32 init[32] = {};
        for (u32 k = 1; k < 8; k++) init[k] = rng();
        init[24] = segs[0] | DATA;
        init[25] = segs[1] | DATA;
        init[26] = segs[2] | DATA;
        init[29] = segs[0] | (DATA + 0x400);

        /* the same data in both memories */
        std::vector<u8> data(DATA_SIZE);
        for (u8 &b : data) b = static_cast<u8>(rng());
        memcpy(guest_ram + DATA, data.data(), DATA_SIZE);
        memcpy(ref_ram.data() + DATA, data.data(), DATA_SIZE);

        code.push_back(j(STOP));
        code.push_back(nop);
        put(B, code);
        memcpy(ref_ram.data() + (B & 0x1FFFFF), code.data(), code.size() * 4);
        memset(cpu_regs, 0, sizeof(CpuRegs));
        memcpy(cpu_regs->gpr, init, sizeof init);
        *last_event_check_cycle = 0;
        RefCpu ref{};
        memcpy(ref.gpr, init, sizeof init);
        ref.pc = B;
        ref.ram = ref_ram.data();
        ASSERT_EQ(ref_run(&ref, STOP, 100000), 0);
        ASSERT_TRUE(run_until(B, STOP));
        SCOPED_TRACE("program " + std::to_string(n));
        for (u32 k = 1; k < 32; k++) EXPECT_EQ(cpu_regs->gpr[k], ref.gpr[k]) << "r" << k;
        EXPECT_EQ(memcmp(guest_ram + DATA, ref_ram.data() + DATA, DATA_SIZE), 0);
        EXPECT_GE(cpu_regs->cycle_count, ref.executed);
        if (HasFailure()) break;
    }
}

TEST_F(RecMemTest, NarrowStoresClearTheSlotOfTheWordTheyWrite)
{
    /* A block that stores a byte over a compiled block's first word makes it compile afresh. */
    put(0x80020000u, {nop, addiu(3, 3, 1), j(STOP), nop});
    cpu_regs->gpr[4] = 0x80020000u;
    ASSERT_TRUE(run_until(0x80020000u, STOP));
    ASSERT_TRUE(run_until(0x80020004u, STOP));
    ASSERT_NE(*rec_slot(0x80020004u), 0u);
    put(B, {i(0x28, 0, 4, 5), j(STOP), nop}); /* SB zero, 5(r4) */
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_EQ(*rec_slot(0x00020004u), 0u);
    EXPECT_NE(*rec_slot(0x80020000u), 0u);

    /* A word store with a known RAM base writes memory and clears nothing. */
    ASSERT_TRUE(run_until(0x80020000u, STOP));
    std::vector<u32> code;
    rec_add_filler(code); /* r5 without host register: its LUI makes a known constant */
    code.insert(code.end(), {lui(5, 0x8002), i(0x2B, 0, 5, 0x10), j(STOP), nop});
    put(B, code);
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_NE(*rec_slot(0x80020000u), 0u);
}

TEST_F(RecMemTest, WordStoresOfBiosCodeWhileTheCacheIsIsolated)
{
    /* The same sequence as a small BIOS image and as RAM code: isolate the cache through the cache-control word
     * (byte 1 = 8), then, in a block of its own where a0 is a run-time value, store a word at a0, un-isolate
     * (a store to the cache-control page is always made) and store the next word; then go to STOP. */
    auto program = [](u32 at, u32 offset) {
        return std::vector<u32>{lui(8, 0xFFFE), ori(9, 0, 0x0800), i(0x2B, 9, 8, 0x130), lui(4, 0x8004),
                                ori(10, 0, 0x1234), j(at + 0x20), nop, nop,
                                /* at + 0x20 */
                                i(0x2B, 10, 4, offset), i(0x2B, 0, 8, 0x130), i(0x2B, 10, 4, offset + 4),
                                lui(11, STOP >> 16), jr(11), nop};
    };
    auto word = [](u32 off) {
        u32 w;
        memcpy(&w, guest_ram + off, 4);
        return w;
    };
    const u32 code_at_target = j(STOP);
    put(0x80040000u, {code_at_target, nop});
    ASSERT_TRUE(run_until(0x80040000u, STOP)); /* compiled code at the stored address */
    ASSERT_NE(*rec_slot(0x80040000u), 0u);

    const std::vector<u32> bios = program(0xBFC00000u, 0);
    memcpy(guest_bios, bios.data(), bios.size() * 4);
    ASSERT_TRUE(run_until(0xBFC00000u, STOP));
    EXPECT_EQ(*rec_slot(0x80040000u), 0u);          /* isolated: the compiled code there is dropped ... */
    EXPECT_EQ(word(0x40000), code_at_target);        /* ... and memory is left as it was */
    EXPECT_EQ(word(0x40004), 0x1234u);               /* after the cache-control store: stored */
    EXPECT_EQ(guest_cachectl[0x131], 0);

    /* Code outside the BIOS stores whatever the cache-control word says. */
    put(B, program(B, 0x10));
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_EQ(word(0x40010), 0x1234u);
    EXPECT_EQ(word(0x40014), 0x1234u);
    memset(guest_bios, 0, bios.size() * 4);
}

TEST_F(RecMemTest, HardwareRegistersThroughTheFaultVectors)
{
    /* Loads and stores of the hardware-register page fault and are completed through the bus; a byte store
     * resumes past its slot-clearing tail. */
    exc_install_vectors();
    *hw_io_word(IO_IRQ_STATUS) = 0x85;
    *hw_io_word(IO_IRQ_MASK) = 0;
    cpu_regs->gpr[4] = 0x1F801070u;
    cpu_regs->gpr[6] = 0x3C;
    put(B, {i(0x23, 5, 4, 0),       /* LW r5, 0(r4): interrupt status */
            i(0x2B, 6, 4, 4),       /* SW r6, 4(r4): interrupt mask */
            i(0x28, 6, 4, 5),       /* SB r6, 5(r4): mask byte 1 */
            addiu(7, 0, 1),         /* runs after the store's tail */
            j(STOP), nop});
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_EQ(cpu_regs->gpr[5], 0x85u);
    EXPECT_EQ(*hw_io_word(IO_IRQ_MASK), 0x3C3Cu);
    EXPECT_EQ(cpu_regs->gpr[7], 1u);
}

TEST_F(RecMemTest, UnalignedLoadsAndStoresMergeBytes)
{
    const u8 bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    memcpy(guest_ram + 0x1000, bytes, 8);
    cpu_regs->gpr[2] = 0x80001001u;
    cpu_regs->gpr[3] = 0xAABBCCDDu;
    cpu_regs->gpr[4] = 0xAABBCCDDu;
    cpu_regs->gpr[5] = 0xAABBCCDDu;
    put(B, {i(0x22, 3, 2, 3), i(0x26, 3, 2, 0),  /* LWL r3, 3(r2); LWR r3, 0(r2): the word at 0x80001001 */
            i(0x22, 4, 2, 3),                    /* LWL alone (n = 0): low byte of 0x80001004 into bits 24-31 */
            i(0x26, 5, 2, 0),                    /* LWR alone (n = 1): bits 8-31 of 0x80001000 into bits 0-23 */
            i(0x22, 0, 2, 0),                    /* LWL into r0 changes nothing */
            j(STOP), nop});
    ASSERT_TRUE(run_until(B, STOP));
    EXPECT_EQ(cpu_regs->gpr[3], 0x55443322u);
    EXPECT_EQ(cpu_regs->gpr[4], 0x55BBCCDDu);
    EXPECT_EQ(cpu_regs->gpr[5], 0xAA443322u);
    EXPECT_EQ(cpu_regs->gpr[0], 0u);

    cpu_regs->gpr[6] = 0x80001000u;
    cpu_regs->gpr[7] = 0xA1B2C3D4u;
    put(B, {i(0x2A, 7, 6, 0),   /* SWL n = 0: byte 0 only, with bits 24-31 */
            i(0x2E, 7, 6, 4),   /* SWR n = 0 at 0x80001004: the whole word */
            j(STOP), nop});
    ASSERT_TRUE(run_until(B, STOP));
    u32 w0, w1;
    memcpy(&w0, guest_ram + 0x1000, 4);
    memcpy(&w1, guest_ram + 0x1004, 4);
    EXPECT_EQ(w0, 0x443322A1u);
    EXPECT_EQ(w1, 0xA1B2C3D4u);
}

} // namespace
