/* The CD-ROM controller at 0x1F801800-0x1F801803 (byte registers) and DMA channel 3. */
#pragma once

#include "platform/types.h"

enum : u32 { CDROM_RESPONSE_DELAY = 0x800 };

u8 cdrom_read_reg0(void);   /* status */
u8 cdrom_read_reg1(void);   /* next response byte */
u8 cdrom_read_reg2(void);   /* next data byte */
u8 cdrom_read_reg3(void);   /* interrupt flags */
void cdrom_write_reg0(u8 value);      /* index */
void cdrom_write_command(u8 value);   /* command (index 0) */
void cdrom_write_reg2(u8 value);      /* parameter, or interrupt enable */
void cdrom_write_reg3(u8 value);      /* data request, or acknowledge */

void cdrom_reset(void);
/* DMA channel 3: (guest address, block control, channel control). */
void cdrom_dma_read(u32 base, u32 block, u32 chcr);
/* Handlers of EVENT_CDROM and EVENT_CDROM_READ. */
void cdrom_deliver_response(void);
void cdrom_sector_ready(void);
