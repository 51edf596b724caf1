/* Shared by the EE layer's tests: a code area in main RAM and a runner for R5900 words. */
#pragma once

#include <cstring>
#include <vector>

#include "cpu/r5900.h"
#include "platform/ee/ee.h"

/* 64 KB of main RAM for test code, taken once. */
static inline u32 test_code_area(void)
{
    static u32 base = ee_addr(ee_memalign(0x10000, 0x10000));
    return base;
}

/* Clears every register and COP0 word. */
static inline void test_reset_cpu(void) { memset(&ee_cpu, 0, sizeof ee_cpu); }

/* Writes words at addr and makes the executor see them. */
static inline void test_put_code(u32 addr, const std::vector<u32> &words)
{
    memcpy(ee_ptr(addr), words.data(), words.size() * 4);
    FlushCache(0);
    FlushCache(2);
}
