/* Varnistel, the IOP module that takes over the SPU2's interrupt and tells the EE which core interrupted: SIF
 * command SPU2_IRQ_CORE0_CMD for core 0, SPU2_IRQ_CORE1_CMD for core 1, each a bare command header. The
 * interrupting core's interrupt enable is switched off; the receiver switches it on again. */
#pragma once

#include "platform/iop/iop_kernel.h"
#include "platform/types.h"

enum : u32 {
    SPU2_IRQ_CORE0_CMD = 16,
    SPU2_IRQ_CORE1_CMD = 17,

    /* IOP addresses of the SPU2 registers the handler uses. */
    IOP_SPU2_IRQINFO = 0xBF9007C2u,     /* bit 2: core 0 interrupt, bit 3: core 1 */
    IOP_SPU2_ATTR0 = 0xBF90019Au,       /* bit 6: the core's interrupt enable */
    IOP_SPU2_ATTR1 = 0xBF90059Au,
};

extern const IopModuleInfo iop_module_info;

/* The module entry: installs the SPU2 interrupt handler in place of any earlier one and enables the
 * interrupt. Returns 0, so the module stays resident. */
int iop_module_start(int argc, char **argv);

/* The SPU2 interrupt handler (interrupt context): for each core whose interrupt bit is set, clears the core's
 * interrupt enable and sends its command. Returns 1. */
int iop_spu2_irq_handler(void *arg);

/* Sends command cid to the EE with the option word opt in the module's one header. */
void iop_send_ee_command(u32 cid, u32 opt);
