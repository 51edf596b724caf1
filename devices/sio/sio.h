/* The serial port: the guest's pad and memory-card protocol at 0x1F801040-0x1F80104F. */
#pragma once

#include "platform/types.h"

struct gzFile_s; /* a gzip file of the save states */

enum : u32 { SIO_IRQ_DELAY = 0x323 };

enum : u16 {
    SIO_STAT_RX_READY = 0x0002, /* a reply byte is waiting */
    SIO_STAT_IRQ = 0x0200,      /* interrupt pending */
    SIO_STATUS_RESET = 5,       /* transmit ready, at program start and after a control reset */
    SIO_CTRL_ACK = 0x0010,
    SIO_CTRL_RESET = 0x0040,
};

enum : u32 {
    SIO_BUFFER_SIZE = 256,
    SIO_STATE_SIZE = 300,       /* the state part of the save-state block */
    SIO_STATE_FILLER = 4096,    /* zeros behind it in the block */
};

/* Registers kept outside the I/O image. */
extern u16 sio_status;
extern u16 sio_mode;
extern u16 sio_ctrl;
extern u16 sio_baud;

/* The transfer under way. */
extern u8 sio_buffer[SIO_BUFFER_SIZE]; /* reply bytes of the current step */
extern u32 sio_reply_len;              /* index of the step's last reply byte */
extern u32 sio_reply_pos;              /* index of the byte the next data read returns */
extern u32 sio_pad_phase;              /* 0 none, 1 after the 0x01 address byte, 2 command and data bytes */
extern u32 mcd_step;                   /* 0 idle, 1 command, 2 frame high, 3 frame low, 4 first data, 5 the rest */
extern u32 mcd_rw;                     /* 0 none yet, 1 read, 2 write */
extern u16 mcd_frame_hi, mcd_frame_lo; /* the frame number as received, low byte used */

/* A byte written to the data register (wider stores arrive as their bytes, lowest first). */
void sio_write_data(u8 value);
/* The data register read (wider loads are assembled from successive reads, the first in the lowest byte). */
u8 sio_read_data(void);
/* A halfword store to the control register. */
void sio_write_ctrl(u16 value);
/* The handler of EVENT_SIO. */
void sio_raise_irq(void);

/* The port's state as the 300-byte little-endian block of a save state (the filler that follows it in the
 * file is the caller's), and back. Both return 0. */
int sio_state_save(u8 *block);
int sio_state_load(const u8 *block);
/* The serial-port block of a save-state file (mode 1 save, 0 load): the 300 bytes of state, then the 4,096-byte
 * filler, written as zeros and skipped on load. A short block on load leaves the state alone. Returns 0. */
int sio_state_io(gzFile_s *file, int mode);
