/* DMA from a guest program: an ordering-table clear, an image written to the GPU by a block transfer (whose
 * completion comes later) and read back by another, with the completion flags and the DMA interrupt, and a
 * start written before the channel is enabled; prints what failed, then "dma_guest ok" or "dma_guest bad". */
#include "psx_rt.h"

enum { I_STAT = 0x1070, I_MASK = 0x1074, DPCR = 0x10F0, DICR = 0x10F4, GP0 = 0x1810, GP1 = 0x1814 };
#define MADR(n) (0x1080 + 16 * (n))
#define BCR(n) (0x1084 + 16 * (n))
#define CHCR(n) (0x1088 + 16 * (n))

static volatile u32 dma_irqs;
static u32 ot[16];
static u32 image[128], back[128], pending_ot[4];

void irq_handler(void)
{
    u32 stat = IO32(I_STAT) & IO32(I_MASK);
    if (stat & 8) dma_irqs++;
    IO32(I_STAT) = ~stat;
}

static char line[200], *out = line;

static void fail(const char *what)
{
    put_text(&out, what);
    *out++ = '\n';
}

int main(void)
{
    guest_install_irq();
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 8;
    IO32(DPCR) = (8u << 8) | (8u << 24); /* channels 2 and 6 enabled */
    guest_set_status(0x401);

    /* Ordering table of 16 entries, cleared from its last word down. */
    IO32(DICR) = 1u << 22;
    IO32(MADR(6)) = (u32)&ot[15];
    IO32(BCR(6)) = 16;
    IO32(CHCR(6)) = 0x11000002;
    for (int i = 1; i < 16; i++)
        if (ot[i] != ((u32)&ot[i - 1] & 0xFFFFFF)) fail("ordering table link");
    if (ot[0] != 0xFFFFFF) fail("ordering table end");
    if (IO32(CHCR(6)) & 0x01000000) fail("channel 6 busy");
    if (!(IO32(DICR) & (1u << 30))) fail("channel 6 flag");
    IO32(DICR) = 1u << 30; /* acknowledge the flag, enables off */

    /* A 16 x 16 image to VRAM (64, 32) by a block write, then read back by a block read. */
    for (u32 i = 0; i < 128; i++) image[i] = (i * 0x01230457u) & 0x7FFF7FFF;
    IO32(GP1) = 0;
    IO32(GP1) = 0x04000002;
    IO32(GP0) = 0xA0000000;
    IO32(GP0) = (32u << 16) | 64;
    IO32(GP0) = (16u << 16) | 16;
    IO32(DICR) = 1u << 18;
    u32 irqs = dma_irqs;
    IO32(MADR(2)) = (u32)image;
    IO32(BCR(2)) = (8u << 16) | 16;
    IO32(CHCR(2)) = 0x01000201;
    u32 spins = 0;
    while (IO32(CHCR(2)) & 0x01000000) spins++;
    if (!(IO32(DICR) & (1u << 26))) fail("channel 2 flag");
    IO32(DICR) = (1u << 26) | (1u << 18);
    for (volatile int i = 0; i < 2000 && dma_irqs == irqs; i++) {
    }
    if (dma_irqs == irqs) fail("no DMA interrupt");

    IO32(GP0) = 0xC0000000;
    IO32(GP0) = (32u << 16) | 64;
    IO32(GP0) = (16u << 16) | 16;
    IO32(GP1) = 0x04000003;
    IO32(MADR(2)) = (u32)back;
    IO32(BCR(2)) = (8u << 16) | 16;
    IO32(CHCR(2)) = 0x01000200;
    if (IO32(CHCR(2)) & 0x01000000) fail("channel 2 read busy");
    for (u32 i = 0; i < 128; i++)
        if (back[i] != image[i]) {
            fail("image read back differs");
            break;
        }
    /* A start written while its channel is disabled waits for the priority-control write that enables it. */
    IO32(DPCR) = 8u << 8; /* channel 2 only */
    IO32(MADR(6)) = (u32)&pending_ot[3];
    IO32(BCR(6)) = 4;
    IO32(CHCR(6)) = 0x11000002;
    if (!(IO32(CHCR(6)) & 0x01000000) || pending_ot[0] != 0) fail("start of a disabled channel ran");
    IO32(DPCR) = (8u << 8) | (8u << 24);
    if (IO32(CHCR(6)) & 0x01000000) fail("pending start never ran");
    if (pending_ot[0] != 0xFFFFFF || pending_ot[3] != ((u32)&pending_ot[2] & 0xFFFFFF)) fail("pending ordering table");

    guest_set_status(0);
    put_text(&out, "spins ");
    put_dec(&out, spins);
    put_text(&out, line[0] == 's' ? "\ndma_guest ok\n" : "\ndma_guest bad\n");
    *out = 0;
    guest_puts(line);
    return 0;
}
