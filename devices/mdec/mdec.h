/* The MDEC macroblock decoder at 0x1F801820/0x1F801824 and DMA channels 0 and 1. */
#pragma once

#include "platform/types.h"

u32 mdec_read_data(void);
u32 mdec_read_status(void);
void mdec_write_command(u32 value);
void mdec_write_control(u32 value);
void mdec_init(void);
/* DMA channel 0 (into the MDEC) and 1 (out of it): (guest address, block control, channel control). */
void mdec_dma_in(u32 base, u32 block, u32 chcr);
void mdec_dma_out(u32 base, u32 block, u32 chcr);
