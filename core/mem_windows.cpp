/* The window pointers and page tables of guest memory, apart from the code that sets them up, so that the bus
 * and the devices can be linked without the EE memory set-up. */
#include "core/mem.h"

u8 *guest_ram;
u8 *guest_parallel;
u8 *guest_io;
u8 *guest_bios;
u8 *guest_cachectl;
u32 *mem_read_lut;
u32 *mem_write_lut;
