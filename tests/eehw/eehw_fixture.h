/* Shared set-up of the register-interface tests: a virtual clock at 0 and the model at power-on. */
#pragma once

#include <gtest/gtest.h>

#include "platform/ee/ee_hw.h"

class EeHwTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ee_hw_clock_virtual(0);
        ee_hw_reset();
    }
    void TearDown() override
    {
        ee_hw_reset();
        ee_hw_clock_real();
    }
};

/* Bus cycles per tick of each CLKS setting but H-blank. */
static const u64 eehw_cycles_per_tick[3] = {1, 16, 256};
