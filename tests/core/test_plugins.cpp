/* Plug-in slot binding per program, and the order and messages of init, open, close and shut-down. */
#include <gtest/gtest.h>

#include <string>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "tests/core/fakes.h"

namespace {

std::string captured(int (*fn)(void), int *result)
{
    // Runs fn with stdout captured, stores its return value through result and returns the text
    // printed.
    testing::internal::CaptureStdout();
    *result = fn();
    return testing::internal::GetCapturedStdout();
}

TEST(PluginBinding, CoreSuppliedMembersAndBypassReset)
{
    fake_reset();
    PsxConfig.pad_transfer_bypass = 7;
    // plugins_load resets pad_transfer_bypass and binds some members to core functions instead of
    // plug-in ones. It then inits cdr, gpu and spu, then pad1 with 1 and pad2 with 2.
    EXPECT_EQ(plugins_load(), 0);
    EXPECT_EQ(PsxConfig.pad_transfer_bypass, 0u);
    EXPECT_EQ(cdr_ops.get_status, cdr_get_status);
    EXPECT_EQ(gpu_ops.set_reset_callback, gpu_set_reset_callback);
    EXPECT_EQ(gpu_ops.reserved1, gpu_reserved1);
    EXPECT_EQ(fake_joined(), "cdr.init gpu.init spu.init pad1.init(1) pad2.init(2)");
}

TEST(PluginBinding, ReducedProgramsLeaveTheRareMembersNull)
{
    for (int reduced = 0; reduced <= 1; reduced++) {
        // Static so that sys_build, which keeps this address, points at live storage across
        // iterations.
        static BuildProfile profile;
        fake_reset();
        profile = fake_profile(1, reduced);
        sys_build = &profile;
        plugins_load();
        const void *members[] = {
            reinterpret_cast<void *>(cdr_ops.reserved2), reinterpret_cast<void *>(cdr_ops.reserved3),
            reinterpret_cast<void *>(cdr_ops.reserved4), reinterpret_cast<void *>(gpu_ops.reserved1),
            reinterpret_cast<void *>(gpu_ops.configure), reinterpret_cast<void *>(gpu_ops.reserved2),
            reinterpret_cast<void *>(gpu_ops.about),     reinterpret_cast<void *>(spu_ops.reserved2),
            reinterpret_cast<void *>(spu_ops.reserved3), reinterpret_cast<void *>(spu_ops.write_ram),
            reinterpret_cast<void *>(spu_ops.read_ram),  reinterpret_cast<void *>(spu_ops.write_data),
            reinterpret_cast<void *>(spu_ops.read_data), reinterpret_cast<void *>(pad1_ops.reserved2),
            reinterpret_cast<void *>(pad1_ops.reserved3), reinterpret_cast<void *>(pad2_ops.reserved2),
            reinterpret_cast<void *>(pad2_ops.reserved3),
        };
        // All 17 rarely used members are bound for the full program and null for the reduced one.
        for (size_t i = 0; i < sizeof members / sizeof members[0]; i++)
            EXPECT_EQ(members[i] == nullptr, reduced == 1) << "member " << i << " reduced " << reduced;
        /* Everything the core calls stays bound. */
        EXPECT_NE(cdr_ops.reserved1, nullptr);
        EXPECT_NE(pad1_ops.reserved4, nullptr);
        EXPECT_NE(spu_ops.reserved1, nullptr);
        EXPECT_NE(gpu_ops.write_data, nullptr);
    }
}

TEST(PluginBinding, BindingClearsWhatAProgramDoesNotBind)
{
    static BuildProfile profile;
    fake_reset();
    profile = fake_profile(0, 0);
    // This profile binds only spu init.
    profile.bind_spu = [](SpuPluginOps *ops) { ops->init = [] { return 0; }; };
    sys_build = &profile;
    spu_ops.update = [](u32) {};
    plugins_load();
    // The update set beforehand is cleared, so a slot the profile leaves unbound is null after
    // loading rather than left over.
    EXPECT_EQ(spu_ops.update, nullptr);
    // plugins_bind_spu alone rebinds the SPU slots and returns 0.
    EXPECT_EQ(plugins_bind_spu(), 0);
    EXPECT_NE(spu_ops.init, nullptr);
}

TEST(PluginOpen, OrderAndCallbacks)
{
    fake_reset();
    plugins_load();
    fake_log.clear();
    int r;
    EXPECT_EQ(captured(plugins_open, &r), "");
    EXPECT_EQ(r, 0);
    // The open order is cdr, gpu with the two fixed strings, spu, the SPU IRQ callback, then both
    // pads, with no console output.
    EXPECT_EQ(fake_joined(),
              "cdr.open gpu.open(sss,qqq) spu.open(0) spu.set_irq_callback(hw) pad1.open(0) pad2.open(0)");
}

TEST(PluginOpen, AFailedGpuLeavesTheDiscOpen)
{
    fake_reset();
    plugins_load();
    fake_log.clear();
    fake.gpu_open = -3;
    int r;
    EXPECT_EQ(captured(plugins_open, &r), "Error GPU HW Open (-3)\n");
    EXPECT_EQ(r, -1);
    // The log ends at gpu.open: no close follows, so the already opened disc stays open.
    EXPECT_EQ(fake_joined(), "cdr.open gpu.open(sss,qqq)");
}

TEST(PluginClose, StopsAtTheFirstFailure)
{
    struct Case { int FakeResults::*field; const char *out; const char *calls; };
    // Each case makes one close fail through a member pointer into FakeResults. The calls stop at
    // that plug-in, its message is printed without a newline, and the result is -1. The null case
    // closes all five and prints nothing.
    const Case cases[] = {
        {nullptr, "", "cdr.close gpu.close spu.close pad1.close pad2.close"},
        {&FakeResults::cdr_close, "Error CDR HW Close", "cdr.close"},
        {&FakeResults::gpu_close, "Error GPU HW Close", "cdr.close gpu.close"},
        {&FakeResults::spu_close, "Error SPU HW Close", "cdr.close gpu.close spu.close"},
        {&FakeResults::pad1_close, "Error PAD1 HW Close", "cdr.close gpu.close spu.close pad1.close"},
        {&FakeResults::pad2_close, "Error PAD2 HW Close", "cdr.close gpu.close spu.close pad1.close pad2.close"},
    };
    for (const Case &c : cases) {
        fake_reset();
        plugins_load();
        fake_log.clear();
        if (c.field) fake.*c.field = -1;
        int r;
        EXPECT_EQ(captured(plugins_close, &r), c.out);
        EXPECT_EQ(r, c.field ? -1 : 0);
        EXPECT_EQ(fake_joined(), c.calls);
    }
}

TEST(PluginShutdown, EveryPluginInOrder)
{
    fake_reset();
    plugins_load();
    fake_log.clear();
    fake.cdr_close = -1; /* results are not looked at */
    plugins_shutdown();
    // All five plug-ins are shut down in order even though a close result is set to fail.
    EXPECT_EQ(fake_joined(), "cdr.shutdown gpu.shutdown spu.shutdown pad1.shutdown pad2.shutdown");
}

TEST(CdrStatus, LidBitAndDiscTypeKept)
{
    // The status starts at 0x55 and is replaced outright: CD_STATUS_LID_OPEN with the lid open and
    // 0 with it closed, while the disc type is kept.
    CdDriveStatus s{CD_TYPE_AUDIO, 0x55};
    cd_lid_open = 1;
    EXPECT_EQ(cdr_get_status(&s), 0);
    EXPECT_EQ(s.status, CD_STATUS_LID_OPEN);
    EXPECT_EQ(s.type, CD_TYPE_AUDIO);
    cd_lid_open = 0;
    cdr_get_status(&s);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.type, CD_TYPE_AUDIO);
}

TEST(CpuResetCallback, ResetsThroughTheInterface)
{
    fake_reset();
    // The callback goes through the CPU interface, which logs it as cpu.reset.
    cpu_reset_callback();
    EXPECT_EQ(fake_joined(), "cpu.reset");
}

} // namespace
