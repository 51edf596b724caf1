/* The serial port: the guest's pad and memory-card protocol at 0x1F801040-0x1F80104F. */
#pragma once

#include "platform/types.h"

enum : u32 { SIO_IRQ_DELAY = 0x323 };

/* Registers kept outside the I/O image. */
extern u16 sio_status;
extern u16 sio_mode;
extern u16 sio_ctrl;
extern u16 sio_baud;

/* A byte written to the data register (wider stores arrive as their bytes, lowest first). */
void sio_write_data(u8 value);
/* The data register read (wider loads are assembled from successive reads, the first in the lowest byte). */
u8 sio_read_data(void);
/* A halfword store to the control register. */
void sio_write_ctrl(u16 value);
/* The handler of EVENT_SIO. */
void sio_raise_irq(void);
