/* The machine-core pieces the GTE library links against, replaced for its tests. */
#include "core/mem.h"
#include "tests/gte/gte_fixture.h"

CpuRegs *cpu_regs;
FakeMemory fake_mem;

u32 mem_read32(u32 addr)
{
    fake_mem.reads.push_back(addr);
    auto it = fake_mem.words.find(addr);
    return it == fake_mem.words.end() ? 0 : it->second;
}

void mem_write32(u32 addr, u32 value)
{
    fake_mem.writes.push_back(addr);
    fake_mem.words[addr] = value;
}
