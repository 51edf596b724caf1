/* Stand-in for the DMA channels until the core links its own. */
#include "core/dma.h"

void dma_gpu(u32, u32, u32) {}
void dma_spu(u32, u32, u32) {}
void dma_otc(u32, u32, u32) {}
void dma_gpu_done(void) {}
