/* The earlier form's data port: every halfword written through it is a transfer of its own. */
#include "plugins/spu_hw/spu_hw_internal.h"
#include "plugins/spu_silent/spu_silent.h"

void spu_hw_write_data(u16 value)
{
    u32 a = spu_hw_xfer_addr & ~1u;
    spu_ram_image[a] = static_cast<u8>(value);
    spu_ram_image[a + 1] = static_cast<u8>(value >> 8);
    spu2_w(SPU2_FIFO, value);
    spu_hw_burst(0);
    spu_hw_xfer_step();
}

int spu_hw_write_ram(u32 address, u16 value)
{
    (void)address; /* the transfer address is always set here */
    spu_hw_write_data(value);
    return 0;
}

u16 spu_hw_read_ram(u32 address)
{
    (void)address;
    return spu_hw_read_data();
}
