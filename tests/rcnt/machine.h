/* A machine for the core's timing, DMA and loader tests: the EE layer, real guest memory and the recompiler
 * set up once per process; before each test a clean CpuRegs, RAM and I/O image, empty plug-in slots, and
 * counting stand-ins for the CPU's invalidate, the GPU's vsync, the sound update and the pad combinations. */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/plugins.h"
#include "cpu/cpu.h"

struct MachineCalls {
    int vsync = 0;                                /* GpuPluginOps.vsync */
    int hotkey = 0;                               /* sys_snapshot_hotkey */
    std::vector<u32> spu_update;                  /* SpuPluginOps.update arguments */
    std::vector<std::pair<u32, u32>> invalidate;  /* CpuInterface.invalidate (address, words) */
};
extern MachineCalls machine_calls;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /* Binds the counting vsync into the GPU slot and the counting update into the sound slot. */
    static void bind_timing_slots(bool with_spu_update);
};
