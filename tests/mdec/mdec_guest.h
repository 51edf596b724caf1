/* A guest machine for the MDEC tests: 2 MB of guest RAM below 4 GB with an inaccessible page behind it (so a
 * write past its end crashes), a small stand-in for the BIOS, an I/O image, read and write page tables mapping
 * RAM at 0x00000000, 0x80000000 and 0xA0000000, the I/O page and the BIOS, and a CpuRegs record. */
#pragma once

#include "platform/types.h"

/* Clears guest RAM, the I/O image, the MDEC and the CPU record, and resets the configuration switch. */
void guest_reset(void);

/* Guest RAM byte access at a RAM offset, little-endian words. */
u8 *guest_ram_at(u32 offset);
void guest_put16(u32 offset, u16 value);
