/* The pad plug-in: two emulated controllers (digital, analog, analog with pressure buttons) that play the
 * guest's controller protocol byte by byte over the console's own controllers, read through the pad library. */
#pragma once

#include "core/plugins.h"
#include "platform/types.h"

enum { PAD_PORTS = 2, PAD_REPLY_SIZE = 20, PAD_LIB_BUFFER_SIZE = 32 };

/* Ids answered to a poll; the low four bits give the number of halfwords that follow. */
enum : u32 { PAD_ID_DIGITAL = 0x41, PAD_ID_ANALOG = 0x73, PAD_ID_PRESSURE = 0x79, PAD_ID_NONE = 1 };

struct PadState {
    u8 opened[PAD_PORTS];               /* 1 while the port's controller is open */
    u16 buttons[PAD_PORTS];             /* button word of the last read, active low (0xFFFF: none pressed) */
    u32 id[PAD_PORTS];                  /* the id answered to a poll */
    u32 analog[PAD_PORTS];              /* 0 digital mode, 1 analog mode */
    u32 type[PAD_PORTS];                /* 1 after command 0x4F: pressure-sensitive buttons */
    u32 config_mode[PAD_PORTS];         /* non-zero while in configuration mode */
    u32 lock[PAD_PORTS];                /* 1 when command 0x44 locked the mode */
    u32 motor_small_index[PAD_PORTS];   /* reply positions that command 0x4D mapped to the motors */
    u32 motor_large_index[PAD_PORTS];
    u32 port;                           /* port of the transfer under way (0 or 1) */
    u32 byte_index;                     /* index of the next byte; 0: the next byte is the command */
    u32 command;                        /* command byte of the transfer under way */
    u32 reply_len;                      /* number of reply bytes of the command */
};

extern PadState pad_state;
extern u8 pad_reply[PAD_REPLY_SIZE];             /* reply bytes of the command under way */
extern u8 pad_mode_seen[PAD_PORTS];              /* last mode byte seen from the pad library */
extern u8 pad_motor[PAD_PORTS][2];               /* the guest's small and large motor bytes (kept only) */
extern u8 pad_lib_buffers[PAD_PORTS * PAD_LIB_BUFFER_SIZE]; /* the pad library's read buffers, port n at 32n */
extern int pad_open_count;

/* The plug-in's operations (see PadPluginOps). */
int pad_init(int port);
void pad_shutdown(void);
int pad_open(int display);
int pad_close(void);
int pad_get_port_mask(void);
int pad_read_state1(PadReadRecord *record);
int pad_read_state2(PadReadRecord *record);
void pad_reserved1(void);
int pad_reserved2(void);
void pad_reserved3(void);
int pad_reserved4(void);
u8 pad_begin_transfer(int pad);
u8 pad_transfer_byte(u8 in);
void pad_reserved5(void);

/* Sets port's emulated mode: digital (analog 0) or analog (any other value; digital with "-digitizepad"). The
 * id follows from the pad's type and mode; the motor mapping is cleared. */
void pad_set_type(int port, u32 analog);
/* Reads port's controller (the work of a poll): buttons, a mode change of the controller, a controller that
 * went or came back. */
void pad_read(int port);

/* Stores the plug-in's operations for port (1 or 2) into ops. */
void pad_bind(PadPluginOps *ops, int port);
