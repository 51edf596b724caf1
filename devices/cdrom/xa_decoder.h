/* The XA-ADPCM decoder: one CD-XA audio sector (Form 2) into 16-bit PCM. The record it fills is what the
 * CD-ROM controller keeps in its state and hands to the sound plug-in's play_xa. */
#pragma once

#include "platform/types.h"

/* One channel's prediction history: the last two decoded values before clamping, 4 fraction bits. */
struct AdpcmHistory {
    s32 prev1;
    s32 prev2;
};

enum {
    XA_PCM_ENTRIES = 16384,
    XA_GROUPS = 18,           /* sound groups in a sector */
    XA_GROUP_SIZE = 128,
    XA_UNIT_SAMPLES = 28,
    XA_SAMPLES_4BIT = 4032,   /* samples of a 4-bit mono sector; stereo gives half as many frames */
    XA_SAMPLES_8BIT = 2016,   /* the same for an 8-bit sector */
};

/* One decoded sector, 32,800 bytes, in the layout the CD-ROM controller's and the software SPU's state
 * records store. */
struct XaDecoder {
    s32 freq;       /* 37800 or 18900; 0 when the sector's rate field is reserved */
    s32 bits;       /* 4 or 8; 0 when that field is reserved */
    s32 stereo;     /* 1 stereo, 0 mono */
    s32 samples;    /* frames in pcm */
    AdpcmHistory left;
    AdpcmHistory right;
    s16 pcm[XA_PCM_ENTRIES]; /* stereo frames interleaved left, right */
};
static_assert(sizeof(XaDecoder) == 32800, "XaDecoder is 32,800 bytes");

/* Weights of prev1 and prev2 in 1/1024, by filter number. */
extern const s32 xa_filter_k0[4];
extern const s32 xa_filter_k1[4];
/* Offset in a sound group of the parameter byte of the even unit of unit pair i. */
extern const s32 xa_unit_header_offsets[4];

/* Decodes one sector into xa. sector points at the sub-header; 18 sound groups must follow from byte 8.
 * With first set the stream starts: rate, width and channels come from this sector's coding byte and the
 * histories restart from 0; otherwise the stream keeps what earlier sectors set. Returns 0 when pcm holds
 * xa->samples frames of this sector, -1 when the sector cannot be decoded (reserved rate or width on a first
 * sector, or a stream that failed to start): pcm is then untouched and nothing must be handed on. */
int xa_sector_to_pcm(XaDecoder *xa, const u8 *sector, int first);

/* Decodes one 4-bit unit of 28 samples with history h and parameter byte param (filter in the high nibble,
 * shift in the low one). nibbles holds the samples four to a word, the earliest in the low bits. Sample k
 * goes to out[k * step]; h carries on to the channel's next unit. */
void xa_filter_unit(AdpcmHistory *h, u8 param, const u16 nibbles[7], s16 *out, int step);
