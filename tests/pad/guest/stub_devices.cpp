/* Stand-ins for the CD-ROM controller and the MDEC, which the bus reaches and the pad guest programs never
 * touch. Linked after the real libraries, so a real device wins where one is linked. */
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"

u8 cdrom_read_reg0(void) { return 0; }
u8 cdrom_read_reg1(void) { return 0; }
u8 cdrom_read_reg2(void) { return 0; }
u8 cdrom_read_reg3(void) { return 0; }
void cdrom_write_reg0(u8) {}
void cdrom_write_command(u8) {}
void cdrom_write_reg2(u8) {}
void cdrom_write_reg3(u8) {}
void cdrom_reset(void) {}
void cdrom_dma_read(u32, u32, u32) {}
void cdrom_deliver_response(void) {}
void cdrom_sector_ready(void) {}
u32 mdec_read_data(void) { return 0; }
u32 mdec_read_status(void) { return 0; }
void mdec_write_command(u32) {}
void mdec_write_control(u32) {}
void mdec_init(void) {}
void mdec_dma_in(u32, u32, u32) {}
void mdec_dma_out(u32, u32, u32) {}
