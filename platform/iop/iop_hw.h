/* The IOP's hardware registers as a program reaches them, by the console's address:
 *
 *   0x1F801000-0x1F801FFF  the IOP bus and DMA registers (bus set-up and delays at 0x1F801014, 0x1F801404,
 *                          0x1F80140C, 0x1F801414; DMA control 0x1F8010F0 and 0x1F801570; ...): a register file
 *                          that keeps what was last written
 *   0x1F900000-0x1F9007FF  the SPU2 (platform/spu2)
 *   anything else          reads 0, writes are ignored
 *
 * The IOP's own view (0xBF80xxxx, 0xBF90xxxx) and the EE's (0x1F80xxxx, 0x1F90xxxx) name the same registers:
 * the top three address bits are not looked at. */
#pragma once

#include <vector>

#include "platform/types.h"

enum : u32 {
    IOP_BUS_FIRST = 0x1F801000u,
    IOP_BUS_BYTES = 0x1000u,
    IOP_SPU2_DELAY = 0x1F801014u,
    IOP_SPU2_DELAY2 = 0x1F801414u,
    IOP_SPU2_BASE = 0x1F801404u,
    IOP_SPU2_BASE2 = 0x1F80140Cu,
    IOP_DMA_CONTROL = 0x1F8010F0u,
    IOP_DMA_CONTROL2 = 0x1F801570u,
};

u32 iop_hw_read32(u32 address);
void iop_hw_write32(u32 address, u32 value);
u16 iop_hw_read16(u32 address);
void iop_hw_write16(u32 address, u16 value);

/* One write to the bus registers (the SPU2's are traced by its model), in program order. */
struct IopBusWrite {
    u32 address;    /* 0x1F801xxx */
    u32 value;
};

/* Power-on state: every bus register 0, the trace empty. */
void iop_hw_reset(void);
const std::vector<IopBusWrite> &iop_hw_trace(void);
