/* The IOP kernel calls an IOP module makes, as a host stand-in: interrupt handlers (intrman), SIF commands sent
 * to the EE (sifcmd), and the module's information record. The module's printf is the C library's.
 *
 * Interrupts: a module registers one handler per IOP interrupt line; the line is delivered (the handler called
 * at once, on the caller's thread, as interrupt context) when something raises it while it is enabled. The
 * SPU2 model's interrupt is wired to line IOP_IRQ_SPU2.
 * SIF commands: each send is recorded (and handed to a sink, where one is set); nothing on the EE side
 * receives them unless the sink forwards them. */
#pragma once

#include <vector>

#include "platform/types.h"

enum {
    IOP_IRQ_SPU2 = 9,
    IOP_IRQ_LINES = 64,
    IOP_KE_OK = 0,
    IOP_KE_ILLEGAL_INTRCODE = -1,   /* no such line */
    IOP_KE_FOUND_HANDLER = -2,      /* a handler is registered on the line already */
    IOP_KE_NOTFOUND_HANDLER = -3,   /* no handler to release */
};

/* What a module says about itself (its name and version, major in the high byte). */
struct IopModuleInfo {
    const char *name;
    u16 version;
};

/* ---- intrman ------------------------------------------------------------------------------------------- */

typedef int (*IopIntrHandler)(void *arg);

/* Registers handler with arg on line irq; mode is kept. IOP_KE_OK, or an error for a bad line, a null
 * handler or a line that has a handler already. */
int RegisterIntrHandler(int irq, int mode, IopIntrHandler handler, void *arg);
/* Drops the line's handler. IOP_KE_OK, or an error when there is none. */
int ReleaseIntrHandler(int irq);
/* Enable or disable delivery on the line. DisableIntr stores the previous state (1 enabled, 0 not) in *res
 * when res is not null. IOP_KE_OK or IOP_KE_ILLEGAL_INTRCODE. */
int EnableIntr(int irq);
int DisableIntr(int irq, int *res);

/* Raises line irq: runs its handler when one is registered and the line is enabled. The handler's result, or
 * -1 when nothing ran. */
int iop_intr_raise(int irq);

/* ---- sifcmd -------------------------------------------------------------------------------------------- */

/* The 16-byte command header at the front of every SIF command packet; the sender fills opt, the send fills in
 * the rest. */
struct SifCmdHeader {
    u32 size;       /* packet size in bits 0-7, extra data size above */
    u32 dest;       /* EE address of the extra data */
    u32 cid;        /* command number */
    u32 opt;        /* the sender's word */
};
static_assert(sizeof(SifCmdHeader) == 16, "a SIF command header is 16 bytes");

/* Sends command cid with the packet (header first, packet_size bytes, at most 112) and size_extra bytes from
 * src_extra to dest_extra, from interrupt context. Returns a non-zero id, or 0 for a bad packet. */
u32 isceSifSendCmd(u32 cid, void *packet, int packet_size, void *src_extra, void *dest_extra, int size_extra);

/* One sent command as the EE would receive it. */
struct IopSifCommand {
    u32 cid;
    std::vector<u8> packet;     /* the packet as sent, header filled in */
    int size_extra;
};

/* Forwards each sent command (after it is recorded), or null. */
void iop_sif_set_sink(void (*sink)(const IopSifCommand &command));
const std::vector<IopSifCommand> &iop_sif_sent(void);

/* Power-on state of the kernel stand-in: no handlers, every line disabled, no commands sent. */
void iop_kernel_reset(void);
