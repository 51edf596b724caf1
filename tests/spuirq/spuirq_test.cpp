/* Varnistel on the IOP stand-in: the handler it installs for the SPU2 interrupt, the commands it sends per core,
 * the interrupt enables it clears, and loading it twice. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iop/spuirq/spuirq.h"
#include "platform/iop/iop_hw.h"
#include "platform/iop/iop_kernel.h"
#include "platform/spu2/spu2.h"

namespace {

/* What the EE would receive, with both cores' ATTR as they stood when each command went out. */
struct Seen {
    u32 cid;
    u16 attr0, attr1;
};
std::vector<Seen> seen;
// Runs as each command goes out, recording its id together with both ATTR registers read at that
// moment, so a test can check that the enable was cleared before the send.
void sink(const IopSifCommand &c)
{
    seen.push_back({c.cid, spu2_model_reg(0x19A), spu2_model_reg(0x59A)});
}

int other_handler_calls;
// Stands in for another driver's handler; its call count shows whether it still runs after the
// module starts.
int other_handler(void *) { return ++other_handler_calls; }

class Varnistel : public testing::Test {
protected:
    // Resetting the SPU2 model, the IOP hardware and the kernel drops any handler an earlier test
    // registered.
    void SetUp() override
    {
        spu2_model_reset();
        iop_hw_reset();
        iop_kernel_reset();
        seen.clear();
        other_handler_calls = 0;
        iop_sif_set_sink(sink);
    }
    // Removes the sink so nothing is appended to seen once the test is over.
    void TearDown() override { iop_sif_set_sink(nullptr); }
    static void start()
    {
        // Stdout is captured only around module start, so the check sees just the one line it
        // prints.
        testing::internal::CaptureStdout();
        ASSERT_EQ(iop_module_start(0, nullptr), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "IOP: SPU Interrupt handler installed\n");
    }
};

TEST_F(Varnistel, EachCoreInterruptSendsItsCommandAfterClearingItsEnable)
{
    start();
    // Bit 2 of 0x7C2 sends 16 for core 0 and bit 3 sends 17 for core 1, core 0 first; bits 0 and 1
    // send nothing.
    struct Case {
        u16 info;               /* bits the SPU2 shows in 0x7C2 */
        std::vector<u32> cids;  /* commands, in order */
    } cases[] = {
        {0x4, {16}},
        {0x8, {17}},
        {0xC, {16, 17}},
        {0x3, {}},
        {0x0, {}},
    };
    for (const Case &c : cases) {
        seen.clear();
        // Each case resets the kernel and starts the module again, so the handler is registered
        // fresh.
        iop_kernel_reset();
        start();
        // Both cores have enable bit 0x40 set, along with other bits that must survive: 0xC0D0
        // becomes 0xC090 and 0xC041 becomes 0xC001 when the bit is cleared.
        spu2_write16(SPU2_BASE + 0x19A, 0xC0D0);
        spu2_write16(SPU2_BASE + 0x59A, 0xC041);
        spu2_write16(SPU2_BASE + 0x7C2, c.info);
        EXPECT_EQ(iop_intr_raise(IOP_IRQ_SPU2), 1) << "the handler returns 1";
        std::vector<u32> cids;
        for (const Seen &s : seen) cids.push_back(s.cid);
        EXPECT_EQ(cids, c.cids) << "info " << c.info;
        for (const Seen &s : seen) {
            if (s.cid == 16) {
                EXPECT_EQ(s.attr0, 0xC090) << "core 0 enable off before its command";
            } else {
                EXPECT_EQ(s.attr1, 0xC001) << "core 1 enable off before its command";
            }
        }
        EXPECT_EQ(spu2_model_reg(0x19A), (c.info & 4) ? 0xC090 : 0xC0D0) << "other bits kept";
        EXPECT_EQ(spu2_model_reg(0x59A), (c.info & 8) ? 0xC001 : 0xC041);
        EXPECT_EQ(spu2_model_reg(0x7C2), c.info) << "the interrupt bits are left as they are";
    }
}

TEST_F(Varnistel, CommandsAreBareHeadersWithOptionZero)
{
    start();
    spu2_write16(SPU2_BASE + 0x59A, 0xC040);
    spu2_write16(SPU2_BASE + 0x7C2, 0x8);
    iop_intr_raise(IOP_IRQ_SPU2);
    ASSERT_EQ(iop_sif_sent().size(), 1u);
    const IopSifCommand &c = iop_sif_sent()[0];
    EXPECT_EQ(c.cid, SPU2_IRQ_CORE1_CMD);
    ASSERT_EQ(c.packet.size(), 16u);
    SifCmdHeader h;
    memcpy(&h, c.packet.data(), 16);
    // Only the 16-byte header is sent, so its size field equals 16.
    EXPECT_EQ(h.size, 16u) << "no extra data";
    EXPECT_EQ(h.cid, 17u);
    EXPECT_EQ(h.opt, 0u);
    EXPECT_EQ(c.size_extra, 0);
}

TEST_F(Varnistel, SpuInterruptReachesTheHandlerThroughTheIopLine)
{
    start();
    /* Core 0 with its interrupt enabled and its IRQ address inside a manual transfer. */
    const u32 b = SPU2_BASE;
    // IRQ address 0x2001 lies within the two FIFO words written from 0x2000, and ATTR 0x8050
    // includes enable bit 0x40; the command is in seen once that ATTR write returns.
    spu2_write16(b + SPU2_IRQAL, 0x2001);
    spu2_write16(b + SPU2_TSAL, 0x2000);
    spu2_write16(b + SPU2_FIFO, 1);
    spu2_write16(b + SPU2_FIFO, 2);
    spu2_write16(b + SPU2_ATTR, 0x8050);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cid, 16u);
    EXPECT_EQ(spu2_model_reg(0x19A) & 0x40, 0) << "the core stays quiet until the receiver enables it again";
    // With its enable cleared by the handler, core 0 now gives 0 from spu2_raise_irq.
    EXPECT_EQ(spu2_raise_irq(0), 0);
}

TEST_F(Varnistel, StartingAgainReplacesTheHandler)
{
    // Another handler is registered and enabled first, so starting the module has to displace it.
    ASSERT_EQ(RegisterIntrHandler(IOP_IRQ_SPU2, 1, other_handler, nullptr), 0);
    EnableIntr(IOP_IRQ_SPU2);
    EXPECT_EQ(RegisterIntrHandler(IOP_IRQ_SPU2, 1, other_handler, nullptr), IOP_KE_FOUND_HANDLER)
        << "a line keeps one handler";
    // Starting twice leaves a single handler: one raise sends one command.
    start();
    start();
    spu2_write16(SPU2_BASE + 0x19A, 0xC040);
    spu2_write16(SPU2_BASE + 0x7C2, 0x4);
    EXPECT_EQ(iop_intr_raise(IOP_IRQ_SPU2), 1);
    EXPECT_EQ(other_handler_calls, 0);
    EXPECT_EQ(iop_sif_sent().size(), 1u) << "one handler, one command";
    int was = -1;
    DisableIntr(IOP_IRQ_SPU2, &was);
    EXPECT_EQ(was, 1) << "the module leaves the interrupt enabled";
    // Once the line is disabled, raising it returns -1.
    EXPECT_EQ(iop_intr_raise(IOP_IRQ_SPU2), -1);
}

TEST_F(Varnistel, ModuleInformation)
{
    EXPECT_EQ(std::string(iop_module_info.name), "Varnistel");
    EXPECT_EQ(iop_module_info.version, 0x0101);
}

} // namespace
