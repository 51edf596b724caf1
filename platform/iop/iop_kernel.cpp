/* The IOP kernel stand-in: interrupt lines with their handlers, and the SIF commands sent to the EE. */
#include "platform/iop/iop_kernel.h"

#include <cstring>

#include "platform/spu2/spu2.h"

namespace {

// One interrupt line's state. All-zero bytes mean no handler and not enabled, and that is both the
// start-up state and what iop_kernel_reset restores.
struct IntrLine {
    IopIntrHandler handler;
    void *arg;
    int mode;
    bool enabled;
};

IntrLine lines[IOP_IRQ_LINES];
std::vector<IopSifCommand> sent;
// iop_kernel_reset does not touch the sink, so a sink set before a reset stays set.
void (*sif_sink)(const IopSifCommand &command);
// Ids start at 1, so 0 remains free to mean a rejected packet.
u32 next_id = 1;

// Past this many records, sends still reach the sink and still get fresh ids; only the recording
// stops.
constexpr size_t SENT_LIMIT = 65536;
constexpr int PACKET_MAX = 112;

inline bool bad_line(int irq) { return irq < 0 || irq >= IOP_IRQ_LINES; }

void spu2_line(int core)
{
    (void)core; /* the handler reads which core from the SPU2 */
    iop_intr_raise(IOP_IRQ_SPU2);
}

/* The SPU2 model reaches the IOP's interrupt 9 as soon as the kernel stand-in is part of the program. */
[[maybe_unused]] const int spu2_wired = (spu2_set_irq_line(spu2_line), 0);

} // namespace

// Registering does not enable the line; nothing is delivered until EnableIntr is called. A null
// handler is reported as an illegal line.
int RegisterIntrHandler(int irq, int mode, IopIntrHandler handler, void *arg)
{
    if (bad_line(irq) || !handler) return IOP_KE_ILLEGAL_INTRCODE;
    if (lines[irq].handler) return IOP_KE_FOUND_HANDLER;
    lines[irq].handler = handler;
    lines[irq].arg = arg;
    lines[irq].mode = mode;
    return IOP_KE_OK;
}

// The enable flag and mode are left as they were, so a handler registered later on a still-enabled
// line is delivered at once.
int ReleaseIntrHandler(int irq)
{
    if (bad_line(irq)) return IOP_KE_ILLEGAL_INTRCODE;
    if (!lines[irq].handler) return IOP_KE_NOTFOUND_HANDLER;
    lines[irq].handler = nullptr;
    lines[irq].arg = nullptr;
    return IOP_KE_OK;
}

int EnableIntr(int irq)
{
    if (bad_line(irq)) return IOP_KE_ILLEGAL_INTRCODE;
    lines[irq].enabled = true;
    return IOP_KE_OK;
}

int DisableIntr(int irq, int *res)
{
    if (bad_line(irq)) return IOP_KE_ILLEGAL_INTRCODE;
    if (res) *res = lines[irq].enabled ? 1 : 0;
    lines[irq].enabled = false;
    return IOP_KE_OK;
}

// The handler runs synchronously on the raiser's thread, before this returns.
int iop_intr_raise(int irq)
{
    if (bad_line(irq) || !lines[irq].enabled || !lines[irq].handler) return -1;
    return lines[irq].handler(lines[irq].arg);
}

// A packet must at least hold its header and at most 112 bytes. Extra data needs a source pointer
// unless its size is 0.
u32 isceSifSendCmd(u32 cid, void *packet, int packet_size, void *src_extra, void *dest_extra, int size_extra)
{
    if (!packet || packet_size < static_cast<int>(sizeof(SifCmdHeader)) || packet_size > PACKET_MAX ||
        size_extra < 0 || (size_extra > 0 && !src_extra))
        return 0;
    SifCmdHeader *h = static_cast<SifCmdHeader *>(packet);
    // packet_size is at most 112, so it fits the low byte. For example, a 32-byte packet with 256
    // extra bytes gives 0x10020.
    h->size = static_cast<u32>(packet_size) | static_cast<u32>(size_extra) << 8;
    // Only the low 32 bits of the host pointer fit the EE address field.
    h->dest = static_cast<u32>(reinterpret_cast<uintptr_t>(dest_extra));
    h->cid = cid;
    // The copy is taken after the header is filled in. The extra data itself is not copied; only
    // its size is recorded.
    IopSifCommand c{cid, std::vector<u8>(static_cast<u8 *>(packet), static_cast<u8 *>(packet) + packet_size),
                    size_extra};
    if (sent.size() < SENT_LIMIT) sent.push_back(c);
    if (sif_sink) sif_sink(c);
    return next_id++;
}

void iop_sif_set_sink(void (*sink)(const IopSifCommand &command)) { sif_sink = sink; }
const std::vector<IopSifCommand> &iop_sif_sent(void) { return sent; }

void iop_kernel_reset(void)
{
    memset(lines, 0, sizeof lines);
    sent.clear();
    next_id = 1;
}
