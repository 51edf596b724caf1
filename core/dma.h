/* DMA channels 2 (GPU), 4 (SPU) and 6 (ordering-table clear). Each transfer runs to its end when the guest
 * starts the channel; the bus calls these with (base address, block control, channel control). */
#pragma once

#include "platform/types.h"

void dma_gpu(u32 base, u32 block, u32 chcr);
void dma_spu(u32 base, u32 block, u32 chcr);
void dma_otc(u32 base, u32 block, u32 chcr);

/* The delayed completion of channel 2's block write (handler of EVENT_GPU_DMA). */
void dma_gpu_done(void);
