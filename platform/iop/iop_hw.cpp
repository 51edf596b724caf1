/* The IOP bus and DMA register file, and the dispatch of IOP-side register addresses to it and to the SPU2. */
#include "platform/iop/iop_hw.h"

#include <cstring>

#include "platform/spu2/spu2.h"

namespace {

u32 bus_regs[IOP_BUS_BYTES / 4];
std::vector<IopBusWrite> bus_trace;

/* The trace only grows during the start-up of a sound plug-in; bound it anyway for long runs. */
constexpr size_t TRACE_LIMIT = 4096;

inline u32 phys(u32 address) { return address & 0x1FFFFFFFu; }
inline bool is_bus(u32 p) { return p >= IOP_BUS_FIRST && p < IOP_BUS_FIRST + IOP_BUS_BYTES; }
inline bool is_spu2(u32 p) { return p >= SPU2_BASE && p < SPU2_BASE + SPU2_REG_BYTES; }

} // namespace

u32 iop_hw_read32(u32 address)
{
    u32 p = phys(address);
    if (is_bus(p)) return bus_regs[(p - IOP_BUS_FIRST) >> 2];
    if (is_spu2(p)) return spu2_read16(p) | static_cast<u32>(spu2_read16(p + 2)) << 16;
    return 0;
}

void iop_hw_write32(u32 address, u32 value)
{
    u32 p = phys(address);
    if (is_bus(p)) {
        bus_regs[(p - IOP_BUS_FIRST) >> 2] = value;
        if (bus_trace.size() < TRACE_LIMIT) bus_trace.push_back({p & ~3u, value});
    } else if (is_spu2(p)) {
        spu2_write16(p, static_cast<u16>(value));
        spu2_write16(p + 2, static_cast<u16>(value >> 16));
    }
}

u16 iop_hw_read16(u32 address)
{
    u32 p = phys(address);
    if (is_spu2(p)) return spu2_read16(p);
    return static_cast<u16>(iop_hw_read32(p & ~3u) >> (8 * (p & 2)));
}

void iop_hw_write16(u32 address, u16 value)
{
    u32 p = phys(address);
    if (is_spu2(p)) {
        spu2_write16(p, value);
        return;
    }
    if (!is_bus(p)) return;
    u32 shift = 8 * (p & 2);
    u32 word = iop_hw_read32(p & ~3u);
    iop_hw_write32(p & ~3u, (word & ~(0xFFFFu << shift)) | static_cast<u32>(value) << shift);
}

void iop_hw_reset(void)
{
    memset(bus_regs, 0, sizeof bus_regs);
    bus_trace.clear();
}

const std::vector<IopBusWrite> &iop_hw_trace(void) { return bus_trace; }
