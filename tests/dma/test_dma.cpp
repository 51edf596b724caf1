/* DMA channels 2, 4 and 6 started through the bus: transfers, the completion rule, channel 2's delayed
 * completion, invalidation after writes to RAM, and transfers kept inside the buffer they map to. */
#include <cstring>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/hw.h"
#include "core/mem.h"
#include "core/sys.h"
#include "tests/rcnt/machine.h"

namespace {

struct Block {
    const void *p;
    int n;
};
std::vector<Block> gpu_writes, gpu_reads, spu_writes, spu_reads;
std::vector<u32> gpu_lists;

void gpu_write_block(u32 *p, int n) { gpu_writes.push_back({p, n}); }
void gpu_read_block(u32 *p, int n)
{
    gpu_reads.push_back({p, n});
    for (int i = 0; i < n; i++) p[i] = 0xA5000000u + static_cast<u32>(i);
}
int gpu_list(u32 *ram, u32 start)
{
    EXPECT_EQ(reinterpret_cast<u8 *>(ram), guest_ram);
    gpu_lists.push_back(start);
    return 0;
}
void spu_write_block(u16 *p, int n) { spu_writes.push_back({p, n}); }
void spu_read_block(u16 *p, int n)
{
    spu_reads.push_back({p, n});
    for (int i = 0; i < n; i++) p[i] = 0x5A00 + static_cast<u16>(i);
}

u32 ram_word(u32 a)
{
    u32 v;
    memcpy(&v, guest_ram + (a & 0x1FFFFF), 4);
    return v;
}

class Dma : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        gpu_writes.clear(), gpu_reads.clear(), spu_writes.clear(), spu_reads.clear(), gpu_lists.clear();
        gpu_ops.write_data_block = gpu_write_block;
        gpu_ops.read_data_block = gpu_read_block;
        gpu_ops.write_data_list = gpu_list;
        spu_ops.write_data_block = spu_write_block;
        spu_ops.read_data_block = spu_read_block;
        hw_write32(IO_DMA_CONTROL, 0x08888888u); /* every channel enabled */
    }
    /* Starts channel n through the bus with its interrupt enabled or not. */
    void start(int n, u32 base, u32 block, u32 chcr, bool irq = true)
    {
        hw_write32(IO_DMA_IRQ, irq ? 1u << (16 + n) : 0);
        hw_write32(IO_DMA_BASE + 16 * n, base);
        hw_write32(IO_DMA_BASE + 16 * n + 4, block);
        hw_write32(IO_DMA_BASE + 16 * n + 8, chcr);
    }
    static u32 chcr(int n) { return hw_dma_channel(n)->chcr; }
    static u32 dicr() { return *hw_io_word(IO_DMA_IRQ); }
};

TEST_F(Dma, GpuBlockWriteCompletesLater)
{
    struct Case {
        u32 shift, delay;
    };
    for (const Case c : {Case{3, 32}, Case{0, 256}}) { /* the main build, then the launcher builds' timing */
        SetUp();
        BuildProfile profile = *sys_build;
        profile.gpu_dma_delay_shift = c.shift;
        sys_build = &profile;
        cpu_regs->cycle_count = 700;
        start(2, 0x80010000, 0x00100010, 0x01000201);
        ASSERT_EQ(gpu_writes.size(), 1u);
        EXPECT_EQ(gpu_writes[0].p, guest_ram + 0x10000);
        EXPECT_EQ(gpu_writes[0].n, 256);
        EXPECT_EQ(cpu_regs->pending_events, u32{EVENT_GPU_DMA});
        EXPECT_EQ(cpu_regs->event_cycles[EVENT_GPU_DMA_SLOT], 700u);
        EXPECT_EQ(cpu_regs->event_cycles[EVENT_GPU_DMA_SLOT + 1], c.delay);
        EXPECT_TRUE(chcr(2) & DMA_CHCR_BUSY);
        EXPECT_EQ(hw_irq_status(), 0u);
        /* Busy: a new start is dropped until the completion. */
        hw_write32(IO_DMA_BASE + 0x28, 0x01000201);
        EXPECT_EQ(gpu_writes.size(), 1u);
        dma_gpu_done();
        EXPECT_EQ(chcr(2), 0x00000201u);
        EXPECT_EQ(dicr(), (1u << 18) | (1u << 26));
        EXPECT_EQ(hw_irq_status(), u32{IRQ_DMA});
        hw_write32(IO_DMA_BASE + 0x28, 0x01000201);
        EXPECT_EQ(gpu_writes.size(), 2u);
        sys_build = &sys_build_default;
    }
}

TEST_F(Dma, ImmediateTransfersAndCompletion)
{
    struct Case {
        const char *what;
        int n;
        u32 base, block, chcr;
        bool irq;
        std::vector<std::pair<u32, u32>> invalidated;
    };
    const Case cases[] = {
        {"GPU block read", 2, 0x80020000, 0x00010010, 0x01000200, true, {{0x80020000, 16}}},
        {"GPU linked list", 2, 0x801234, 0, 0x01000401, true, {}},
        {"GPU unknown control", 2, 0x80020000, 0x00010010, 0x01000000, true, {}},
        {"SPU write", 4, 0x80030000, 0x00010010, 0x01000201, true, {}},
        {"SPU read", 4, 0x80030000, 0x00010010, 0x01000200, true, {{0x80030000, 32}}},
        {"SPU read, interrupt disabled", 4, 0x80030000, 0x00010010, 0x01000200, false, {{0x80030000, 32}}},
        {"ordering-table clear, unknown control", 6, 0x80040000, 4, 0x01000002, true, {}},
        {"unmapped base", 2, 0x00900000, 0x00010010, 0x01000200, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        start(c.n, c.base, c.block, c.chcr, c.irq);
        EXPECT_EQ(chcr(c.n), c.chcr & ~DMA_CHCR_BUSY);
        const u32 flag = c.irq ? 1u << (24 + c.n) : 0;
        EXPECT_EQ(dicr() & 0xFF000000u, flag);
        EXPECT_EQ(hw_irq_status(), c.irq ? u32{IRQ_DMA} : 0u);
        EXPECT_EQ(machine_calls.invalidate, c.invalidated);
        EXPECT_EQ(cpu_regs->pending_events, 0u);
    }
    /* What the transfers of the last few cases did. */
    SetUp();
    start(2, 0x80020000, 0x00010010, 0x01000200);
    ASSERT_EQ(gpu_reads.size(), 1u);
    EXPECT_EQ(ram_word(0x20000), 0xA5000000u);
    EXPECT_EQ(ram_word(0x2003C), 0xA500000Fu);
    EXPECT_EQ(ram_word(0x20040), 0u);
    start(2, 0x80801234, 0, 0x01000401);
    EXPECT_EQ(gpu_lists, std::vector<u32>{0x001234});
    start(4, 0x80030000, 0x00010010, 0x01000201);
    ASSERT_EQ(spu_writes.size(), 1u);
    EXPECT_EQ(spu_writes[0].p, guest_ram + 0x30000);
    EXPECT_EQ(spu_writes[0].n, 32);
}

TEST_F(Dma, OrderingTableClear)
{
    start(6, 0x80040010, 4, 0x11000002);
    EXPECT_EQ(ram_word(0x40010), 0x04000Cu);
    EXPECT_EQ(ram_word(0x4000C), 0x040008u);
    EXPECT_EQ(ram_word(0x40008), 0x040004u);
    EXPECT_EQ(ram_word(0x40004), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x40000), 0u);
    EXPECT_EQ(ram_word(0x40014), 0u);
    EXPECT_TRUE(machine_calls.invalidate.empty());
    EXPECT_EQ(dicr() >> 24, 0x40u);

    start(6, 0x80050000, 0, 0x11000002); /* no entries: the end marker goes above the base */
    EXPECT_EQ(ram_word(0x50000), 0u);
    EXPECT_EQ(ram_word(0x50004), 0xFFFFFFu);
}

TEST_F(Dma, TransfersStayInsideTheirBuffer)
{
    /* A block that runs past the end of guest RAM stops there. */
    start(2, 0x801FFFF0, 0x00100010, 0x01000201);
    ASSERT_EQ(gpu_writes.size(), 1u);
    EXPECT_EQ(gpu_writes[0].n, 4);
    EXPECT_EQ(cpu_regs->event_cycles[EVENT_GPU_DMA_SLOT + 1], 0u);
    dma_gpu_done();
    start(2, 0x801FFFF8, 0xFFFFFFFF, 0x01000200);
    ASSERT_EQ(gpu_reads.size(), 1u);
    EXPECT_EQ(gpu_reads[0].n, 2);
    EXPECT_EQ(machine_calls.invalidate, (std::vector<std::pair<u32, u32>>{{0x801FFFF8, 2}}));
    start(4, 0x801FFFFC, 0x00020010, 0x01000200);
    ASSERT_EQ(spu_reads.size(), 1u);
    EXPECT_EQ(spu_reads[0].n, 2);

    /* Device-to-RAM transfers never write the BIOS image; reads from it are allowed. */
    start(2, 0xBFC00000, 0x00010010, 0x01000200);
    start(4, 0xBFC00000, 0x00010010, 0x01000200);
    start(6, 0xBFC00100, 16, 0x11000002);
    EXPECT_EQ(gpu_reads.size(), 1u);
    EXPECT_EQ(spu_reads.size(), 1u);
    for (u32 i = 0; i < 0x200; i++) ASSERT_EQ(guest_bios[i], 0) << i;
    start(4, 0xBFC00000, 0x00010010, 0x01000201);
    ASSERT_EQ(spu_writes.size(), 1u);
    EXPECT_EQ(spu_writes[0].p, guest_bios);

    /* An ordering table whose count runs below the start of RAM stops at its first word, which ends it. */
    memset(guest_ram + MEM_RAM_SIZE - 16, 0x77, 16);
    start(6, 0x80000008, 0x00100000, 0x11000002);
    EXPECT_EQ(ram_word(0x8), 0x000004u);
    EXPECT_EQ(ram_word(0x4), 0x000000u);
    EXPECT_EQ(ram_word(0x0), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x1FFFFC), 0x77777777u); /* no wrap to the top of RAM */
    EXPECT_EQ(chcr(6), 0x10000002u);
    /* With no entries the end marker is not written past the end of the buffer. */
    start(6, 0x801FFFFC, 0, 0x11000002);
    EXPECT_EQ(ram_word(0x1FFFFC), 0x77777777u);
}

} // namespace
