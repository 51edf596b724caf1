/* The IPU's registers, FIFOs and colour-space conversion, and EE DMA channels 3 and 4. */
#include "platform/ipu/ipu.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/ee/ee.h"

namespace {

// MADR is kept 16-byte aligned and QWC to 16 bits by ipu_hw_write32.
struct IpuDma {
    u32 chcr, madr, qwc;
};

struct Ipu {
    std::deque<u8> in;      /* input FIFO, in bytes (whole quadwords) */
    std::deque<u8> out;     /* output FIFO */
    u32 command;            /* the command running; valid while busy */
    // 1 from an IPU_CMD write until command_run finds the command's input complete.
    int busy;
    u32 th0, th1;
    IpuDma dma[2];          /* 0: channel 3 (from the IPU), 1: channel 4 (to it) */
};

Ipu ipu;

/* The 4 x 4 dither matrix, indexed [y mod 4][x mod 4]. */
const int dither_matrix[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Addresses whose bits 8-15 are 0xB4 select dma[1]; any other address selects dma[0].
IpuDma &dma_of(u32 addr) { return ipu.dma[(addr & 0xFF00u) == 0xB400u ? 1 : 0]; }

/* The host bytes of n bytes at a DMA address, or null unless they lie in main RAM. */
u8 *dma_memory(u32 madr, u32 n) { return ee_main_ram_span(madr & 0x7FFFFFFFu, n); }

/* Channel 3: moves whole quadwords from the output FIFO while it is started; stops when QWC reaches 0. */
void dma_from_ipu_run(void)
{
    // Moves as many whole quadwords as are both waiting and still owed. For example, with 48
    // output bytes and QWC 5, three quadwords move and QWC becomes 2. STR stays set, so later
    // calls from command_run continue the transfer.
    IpuDma &d = ipu.dma[0];
    if (!(d.chcr & EE_DMA_STR)) return;
    // Starting with QWC 0 completes at once.
    if (d.qwc == 0) {
        d.chcr &= ~EE_DMA_STR;
        return;
    }
    u32 n = static_cast<u32>(ipu.out.size() / 16);
    if (n > d.qwc) n = d.qwc;
    if (n == 0) return;
    u8 *p = dma_memory(d.madr, 16 * n);
    // A destination outside main RAM stops the channel with nothing moved and MADR and QWC
    // unchanged.
    if (!p) {
        d.chcr &= ~EE_DMA_STR;
        return;
    }
    std::copy(ipu.out.begin(), ipu.out.begin() + 16 * n, p);
    ipu.out.erase(ipu.out.begin(), ipu.out.begin() + 16 * n);
    d.madr += 16 * n;
    d.qwc -= n;
    if (d.qwc == 0) d.chcr &= ~EE_DMA_STR;
}

/* Runs the waiting command once its input is there. */
void command_run(void)
{
    // Called after every arrival of input, so a command can wait across many FIFO writes.
    if (!ipu.busy) return;
    u32 code = ipu.command >> 28;
    if (code == IPU_CMD_CSC >> 28) {
        int rgb16 = (ipu.command & IPU_CSC_RGB16) != 0, dither = (ipu.command & IPU_CSC_DITHER) != 0;
        u32 count = ipu.command & 0x7FFu;
        // CSC waits until all count macroblocks (the low 11 bits, up to 2047) are in the FIFO,
        // then converts them in one pass. Until then it returns with busy still set.
        if (ipu.in.size() < static_cast<size_t>(count) * IPU_RAW8_BYTES) return;
        u8 raw[IPU_RAW8_BYTES], px[IPU_RGB32_BYTES];
        size_t out_bytes = rgb16 ? IPU_RGB16_BYTES : IPU_RGB32_BYTES;
        for (u32 i = 0; i < count; i++) {
            std::copy(ipu.in.begin(), ipu.in.begin() + IPU_RAW8_BYTES, raw);
            ipu.in.erase(ipu.in.begin(), ipu.in.begin() + IPU_RAW8_BYTES);
            ipu_csc_macroblock(raw, px, rgb16, dither, ipu.th0, ipu.th1);
            ipu.out.insert(ipu.out.end(), px, px + out_bytes);
        }
    } else if (code == IPU_CMD_SETTH >> 28) {
        // Two 9-bit thresholds: TH0 from bits 0-8 and TH1 from bits 16-24.
        ipu.th0 = ipu.command & 0x1FFu;
        ipu.th1 = (ipu.command >> 16) & 0x1FFu;
    } else if (code == IPU_CMD_BCLR >> 28) {
        ipu.in.clear();
    }
    // Any other command code also completes here at once, with no effect.
    ipu.busy = 0;
    // Output just produced can feed a channel-3 transfer that was started before it.
    dma_from_ipu_run();
}

/* Channel 4: moves QWC quadwords into the input FIFO at once. */
void dma_to_ipu_run(void)
{
    // The whole block is copied in one step. If it does not lie in main RAM, nothing moves and QWC
    // keeps its value, but the channel is still stopped.
    IpuDma &d = ipu.dma[1];
    if (!(d.chcr & EE_DMA_STR)) return;
    if (const u8 *p = dma_memory(d.madr, 16 * d.qwc)) {
        ipu.in.insert(ipu.in.end(), p, p + 16 * d.qwc);
        d.madr += 16 * d.qwc;
        d.qwc = 0;
    }
    d.chcr &= ~EE_DMA_STR;
    command_run();
}

void ipu_reset_core(void)
{
    ipu.in.clear();
    ipu.out.clear();
    ipu.busy = 0;
    ipu.command = 0;
}

} // namespace

// raw8 holds 256 Y bytes (16 x 16), then 64 Cb at offset 256 and 64 Cr at offset 320, each 8 x 8
// with one sample per 2 x 2 pixels. The output is 1024 bytes of RGBA32 or 512 bytes of RGB16.
void ipu_csc_macroblock(const u8 *raw8, u8 *out, int rgb16, int dither, u32 th0, u32 th1)
{
    const u8 *ys = raw8, *cbs = raw8 + 256, *crs = raw8 + 320;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int luma = ys[16 * y + x] * 1024;
            // For example, the pixel at x 5, y 3 takes chroma sample 8 * 1 + 2 = 10.
            int c = 8 * (y >> 1) + (x >> 1);
            int cb = cbs[c] - 128, cr = crs[c] - 128;
            // The coefficients are scaled by 1024 and +512 rounds. For example, Y 128 with Cb = Cr
            // = 128 gives (131072 + 512) >> 10 = 128 for each of R, G and B.
            int r = clamp255((luma + 1436 * cr + 512) >> 10);
            int g = clamp255((luma - 352 * cb - 731 * cr + 512) >> 10);
            int b = clamp255((luma + 1815 * cb + 512) >> 10);
            u32 alpha = 0x80;
            // With all three components below TH0, the pixel becomes transparent black. With all
            // below TH1, alpha is 0x40. With both thresholds 0, neither test can hold, so alpha
            // stays 0x80.
            if (static_cast<u32>(r) < th0 && static_cast<u32>(g) < th0 && static_cast<u32>(b) < th0) r = g = b = alpha = 0;
            else if (static_cast<u32>(r) < th1 && static_cast<u32>(g) < th1 && static_cast<u32>(b) < th1) alpha = 0x40;
            int i = 16 * y + x;
            if (!rgb16) {
                out[4 * i] = static_cast<u8>(r);
                out[4 * i + 1] = static_cast<u8>(g);
                out[4 * i + 2] = static_cast<u8>(b);
                out[4 * i + 3] = static_cast<u8>(alpha);
                continue;
            }
            if (dither) {
                // The dither offsets range from -4 to 3 and are added before the components are
                // cut to 5 bits.
                int dv = dither_matrix[y & 3][x & 3];
                r = clamp255(r + dv);
                g = clamp255(g + dv);
                b = clamp255(b + dv);
            }
            // Bit 15 is set only for alpha 0x80, so alpha 0x40 and 0 both clear it. For example,
            // pure red with alpha 0x80 gives 0x801F.
            u16 px = static_cast<u16>(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | (alpha == 0x80 ? 0x8000 : 0));
            out[2 * i] = static_cast<u8>(px);
            out[2 * i + 1] = static_cast<u8>(px >> 8);
        }
}

int ipu_hw_owns(u32 addr)
{
    switch (addr) {
    case IPU_CMD: case IPU_CTRL: case IPU_BP: case IPU_TOP: case IPU_OUT_FIFO: case IPU_IN_FIFO:
    case EE_D3_CHCR: case EE_D3_MADR: case EE_D3_QWC: case EE_D4_CHCR: case EE_D4_MADR: case EE_D4_QWC:
        return 1;
    default:
        return 0;
    }
}

u32 ipu_hw_read32(u32 addr)
{
    switch (addr) {
    // Reading IPU_CMD gives only the busy flag, never a command result.
    case IPU_CMD: return ipu.busy ? static_cast<u32>(IPU_CMD_BUSY) : 0u;
    case IPU_CTRL: return ipu.busy ? static_cast<u32>(IPU_CTRL_BUSY) : 0u;
    case EE_D3_CHCR: case EE_D4_CHCR: return dma_of(addr).chcr;
    case EE_D3_MADR: case EE_D4_MADR: return dma_of(addr).madr;
    case EE_D3_QWC: case EE_D4_QWC: return dma_of(addr).qwc;
    default: return 0;
    }
}

void ipu_hw_write32(u32 addr, u32 value)
{
    switch (addr) {
    case IPU_CMD:
        // A new command replaces one still waiting for input; the old one is dropped.
        ipu.command = value;
        ipu.busy = 1;
        command_run();
        break;
    case IPU_CTRL:
        // Only the reset bit acts. It empties both FIFOs and clears busy, but keeps the thresholds
        // and the DMA registers.
        if (value & IPU_CTRL_RESET) ipu_reset_core();
        break;
    case EE_D3_CHCR:
        ipu.dma[0].chcr = value;
        dma_from_ipu_run();
        break;
    case EE_D4_CHCR:
        ipu.dma[1].chcr = value;
        dma_to_ipu_run();
        break;
    case EE_D3_MADR: case EE_D4_MADR: dma_of(addr).madr = value & ~15u; break;
    case EE_D3_QWC: case EE_D4_QWC: dma_of(addr).qwc = value & 0xFFFFu; break;
    default: break;
    }
}

u128 ipu_hw_read128(u32 addr)
{
    // Fewer than 16 waiting bytes reads as 0 and consumes nothing.
    if (addr != IPU_OUT_FIFO || ipu.out.size() < 16) return 0;
    u8 b[16];
    std::copy(ipu.out.begin(), ipu.out.begin() + 16, b);
    ipu.out.erase(ipu.out.begin(), ipu.out.begin() + 16);
    u128 v;
    memcpy(&v, b, 16);
    return v;
}

void ipu_hw_write128(u32 addr, u128 value)
{
    if (addr != IPU_IN_FIFO) return;
    u8 b[16];
    memcpy(b, &value, 16);
    ipu.in.insert(ipu.in.end(), b, b + 16);
    // Each quadword written may complete a waiting CSC command.
    command_run();
}

// Unlike the IPU_CTRL reset, this also clears the thresholds and both channels.
void ipu_hw_reset(void)
{
    ipu_reset_core();
    ipu.th0 = ipu.th1 = 0;
    ipu.dma[0] = ipu.dma[1] = IpuDma{0, 0, 0};
}

// Any channel other than IPU_DMA_FROM means channel 4. Reading CHCR has no side effect, and STR
// clears only inside register writes, so the polls themselves do not advance a transfer. With
// polls of 0 or less, the message is printed at once.
int ipu_dma_wait(int channel, int polls)
{
    u32 chcr = channel == IPU_DMA_FROM ? EE_D3_CHCR : EE_D4_CHCR;
    for (int i = 0; i < polls; i++)
        if (!(ipu_hw_read32(chcr) & EE_DMA_STR)) return 0;
    printf("Timed out waiting for DMA Channel %i - %s to be clear.\n", channel,
           channel == IPU_DMA_FROM ? "fromIPU" : "toIPU");
    return -1;
}
