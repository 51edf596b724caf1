/* Varnistel: the SPU2 interrupt handler and the SIF commands it sends. */
#include "iop/spuirq/spuirq.h"

#include <cstdio>

#include "platform/iop/iop_hw.h"

const IopModuleInfo iop_module_info = {"Varnistel", 0x0101};

/* One header for both commands: the handler sends them one after the other. */
static SifCmdHeader iop_cmd_header;
/* Handed to the interrupt manager with the handler, which does not use it. */
static int iop_irq_arg;

int iop_module_start(int argc, char **argv)
{
    (void)argc, (void)argv;
    int old_state;
    DisableIntr(IOP_IRQ_SPU2, &old_state);
    ReleaseIntrHandler(IOP_IRQ_SPU2);
    RegisterIntrHandler(IOP_IRQ_SPU2, 1, iop_spu2_irq_handler, &iop_irq_arg);
    EnableIntr(IOP_IRQ_SPU2);
    printf("IOP: SPU Interrupt handler installed\n");
    return 0;
}

/* Clears bit 6 (interrupt enable) of the core's attribute register. */
static void iop_spu2_irq_off(u32 attr)
{
    iop_hw_write16(attr, iop_hw_read16(attr) & 0xFFBF);
}

int iop_spu2_irq_handler(void *arg)
{
    (void)arg;
    u16 info = iop_hw_read16(IOP_SPU2_IRQINFO) & 0xC;
    if (info & 4) {
        iop_spu2_irq_off(IOP_SPU2_ATTR0);
        iop_send_ee_command(SPU2_IRQ_CORE0_CMD, 0);
    }
    if (info & 8) {
        iop_spu2_irq_off(IOP_SPU2_ATTR1);
        iop_send_ee_command(SPU2_IRQ_CORE1_CMD, 0);
    }
    return 1;
}

void iop_send_ee_command(u32 cid, u32 opt)
{
    iop_cmd_header.opt = opt;
    isceSifSendCmd(cid, &iop_cmd_header, sizeof iop_cmd_header, nullptr, nullptr, 0);
}
