/* The road from VIF1's DMA channel to the GS: VIF codes with DIRECT data going in, and the GS's local-to-host
 * data coming out. The channel's registers themselves (D1_CHCR, D1_MADR, D1_QWC, VIF1_STAT) belong to the
 * register-access interface, which calls these when a transfer starts. */
#include <cstring>

#include "platform/gs/gs.h"

bool gs_vif1_path3_masked = false;

int gs_vif1_send(const void *data, u32 qwc)
{
    gs_sync();
    const u8 *p = static_cast<const u8 *>(data);
    u32 words = qwc * 4, w = 0;
    while (w < words) {
        u32 code;
        memcpy(&code, p + 4 * w, 4);
        w++;
        u32 cmd = (code >> 24) & 0x7F, imm = code & 0xFFFF;
        switch (cmd) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x07:
        case 0x10: case 0x11: case 0x13: case 0x14: case 0x15: case 0x17:
            break; /* NOP, settings, MARK, flushes and program starts: nothing for the GS */
        case 0x06: gs_vif1_path3_masked = (imm & 0x8000) != 0; break; /* MSKPATH3 */
        case 0x20: w += 1; break;                                      /* STMASK */
        case 0x30: case 0x31: w += 4; break;                           /* STROW, STCOL */
        case 0x50:
        case 0x51: {                                                   /* DIRECT, DIRECTHL */
            u32 n = imm ? imm : 65536;
            w = (w + 3) & ~3u; /* the data starts on a quadword */
            if (w / 4 + n > qwc) return -1;
            if (gs_gif_packet(p + 4 * w, n) < 0) return -1;
            w += n * 4;
            break;
        }
        default: return -1; /* MPG, UNPACK and the rest carry no GS data */
        }
    }
    return 0;
}

u32 gs_vif1_receive(void *dst, u32 qwc)
{
    gs_sync();
    u32 got = gs_transfer_read(dst, qwc * 16);
    if (got < qwc * 16) memset(static_cast<u8 *>(dst) + got, 0, qwc * 16 - got);
    return (got + 15) / 16;
}
