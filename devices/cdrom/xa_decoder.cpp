/* XA-ADPCM: sound groups of 4-bit or 8-bit units, each unit 28 samples predicted from the channel's last two
 * values by one of four filters. */
#include "devices/cdrom/xa_decoder.h"

const s32 xa_filter_k0[4] = {0, 960, 1840, 1568};
const s32 xa_filter_k1[4] = {0, 0, -832, -880};
const s32 xa_unit_header_offsets[4] = {0, 2, 8, 10};

enum {
    XA_CODING_BYTE = 3,
    XA_FIRST_GROUP = 8,       /* the sound groups start after the sub-header and its copy */
    XA_GROUP_DATA = 16,       /* sample bytes after a group's 16 parameter bytes */
    XA_FILTER_MASK = 3,       /* four filters: the upper bits of the filter number are not part of it */
    XA_CLAMP_LOW = -0x80000,
    XA_CLAMP_HIGH = 0x7FFF0,
};

/* ---- Unit filter --------------------------------------------------------------------------------------- */

/* One prediction step. d is the sample already scaled by the shift (16-bit scale); the sum wraps in 32 bits
 * and the history keeps the unclamped value. Returns the clamped 16-bit sample. */
static inline s16 xa_step(s32 d, s32 k0, s32 k1, s32 &p1, s32 &p2)
{
    u32 pred = (u32)(-k0) * (u32)p1 - (u32)k1 * (u32)p2;
    s32 x = (s32)((u32)d * 16u - (u32)((s32)pred >> 10));
    p2 = p1;
    p1 = x;
    if (x < XA_CLAMP_LOW) x = XA_CLAMP_LOW;
    if (x > XA_CLAMP_HIGH) x = XA_CLAMP_HIGH;
    return (s16)(x >> 4);
}

void xa_filter_unit(AdpcmHistory *h, u8 param, const u16 nibbles[7], s16 *out, int step)
{
    int f = (param >> 4) & XA_FILTER_MASK;
    int s = param & 15;
    s32 k0 = xa_filter_k0[f], k1 = xa_filter_k1[f];
    s32 p1 = h->prev1, p2 = h->prev2;
    for (int j = 0; j < 7; j++) {
        u16 w = nibbles[j];
        for (int n = 0; n < 4; n++) {
            s32 d = (s16)(u16)((w >> (4 * n)) << 12) >> s;
            *out = xa_step(d, k0, k1, p1, p2);
            out += step;
        }
    }
    h->prev1 = p1;
    h->prev2 = p2;
}

/* One 8-bit unit: 28 signed bytes, 4 bytes apart in the group, each placed in the top byte of a 16-bit value
 * before the shift. */
static void xa_filter_unit8(AdpcmHistory *h, u8 param, const u8 *bytes, s16 *out, int step)
{
    int f = (param >> 4) & XA_FILTER_MASK;
    int s = param & 15;
    s32 k0 = xa_filter_k0[f], k1 = xa_filter_k1[f];
    s32 p1 = h->prev1, p2 = h->prev2;
    for (int k = 0; k < XA_UNIT_SAMPLES; k++) {
        s32 d = (s16)(u16)(bytes[4 * k] << 8) >> s;
        *out = xa_step(d, k0, k1, p1, p2);
        out += step;
    }
    h->prev1 = p1;
    h->prev2 = p2;
}

/* ---- Sector walk --------------------------------------------------------------------------------------- */

/* Gathers the two 4-bit units of pair i of a group: unit 2i from the low nibbles, 2i + 1 from the high ones. */
static void xa_gather_pair(const u8 *data, int i, u16 even[7], u16 odd[7])
{
    for (int j = 0; j < 7; j++) {
        u16 e = 0, o = 0;
        for (int n = 0; n < 4; n++) {
            u8 b = data[i + 4 * (4 * j + n)];
            e |= (u16)((b & 15) << (4 * n));
            o |= (u16)((b >> 4) << (4 * n));
        }
        even[j] = e;
        odd[j] = o;
    }
}

/* Walks the 18 sound groups of a sector from its first group into pcm. */
static void xa_decode_groups(XaDecoder *xa, const u8 *group)
{
    s16 *out = xa->pcm;
    for (int g = 0; g < XA_GROUPS; g++, group += XA_GROUP_SIZE) {
        const u8 *data = group + XA_GROUP_DATA;
        if (xa->bits == 8) {
            /* Four units a group, parameter bytes 0-3. */
            for (int u = 0; u < 4; u++) {
                u8 param = group[u];
                if (xa->stereo) {
                    xa_filter_unit8((u & 1) ? &xa->right : &xa->left, param, data + u, out + (u & 1), 2);
                    if (u & 1) out += 2 * XA_UNIT_SAMPLES;
                } else {
                    xa_filter_unit8(&xa->left, param, data + u, out, 1);
                    out += XA_UNIT_SAMPLES;
                }
            }
            continue;
        }
        for (int i = 0; i < 4; i++) {
            u16 even[7], odd[7];
            xa_gather_pair(data, i, even, odd);
            u8 p_even = group[xa_unit_header_offsets[i]];
            u8 p_odd = group[xa_unit_header_offsets[i] + 1];
            if (xa->stereo) {
                xa_filter_unit(&xa->left, p_even, even, out, 2);
                xa_filter_unit(&xa->right, p_odd, odd, out + 1, 2);
            } else {
                xa_filter_unit(&xa->left, p_even, even, out, 1);
                xa_filter_unit(&xa->left, p_odd, odd, out + XA_UNIT_SAMPLES, 1);
            }
            out += 2 * XA_UNIT_SAMPLES;
        }
    }
}

/* Takes rate, width and channels from the coding byte and restarts the histories, then decodes. -1 without
 * decoding when the rate or the width field is reserved. */
static int xa_start_sector(XaDecoder *xa, const u8 *sector, const u8 *group, int first)
{
    if (first) {
        u8 coding = sector[XA_CODING_BYTE];
        static const s32 rates[4] = {37800, 18900, 0, 0};
        static const s32 widths[4] = {4, 8, 0, 0};
        xa->freq = rates[(coding >> 2) & 3];
        xa->bits = widths[(coding >> 4) & 3];
        xa->stereo = (coding & 3) == 1;
        if (xa->freq == 0 || xa->bits == 0) return -1;
        int mono = xa->bits == 4 ? XA_SAMPLES_4BIT : XA_SAMPLES_8BIT;
        xa->samples = xa->stereo ? mono / 2 : mono;
        xa->left = AdpcmHistory{0, 0};
        xa->right = AdpcmHistory{0, 0};
    } else if (xa->freq == 0 || (xa->bits != 4 && xa->bits != 8)) {
        return -1; /* no stream was started */
    }
    xa_decode_groups(xa, group);
    return 0;
}

int xa_sector_to_pcm(XaDecoder *xa, const u8 *sector, int first)
{
    return xa_start_sector(xa, sector, sector + XA_FIRST_GROUP, first);
}
