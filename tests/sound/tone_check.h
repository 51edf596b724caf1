/* What the sound tests look for in recorded sound: the loud stretch of a 16-bit PCM recording (a WAV file, or
 * the raw stream SDL's disk audio driver writes) and the pitch of the tone in it, counted by zero crossings. */
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/types.h"

namespace emu_test {

struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<s16> samples; /* interleaved */
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

/* A PCM WAV file with one "fmt " and one "data" chunk, 16 bits a sample; false for anything else. */
inline bool parse_wav(const std::vector<u8> &b, Recording *r)
{
    auto u16at = [&](size_t at) { return (u32)(b[at] | b[at + 1] << 8); };
    auto u32at = [&](size_t at) { return u16at(at) | u16at(at + 2) << 16; };
    if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        memcmp(b.data() + 36, "data", 4) != 0 || u16at(20) != 1 || u16at(34) != 16)
        return false;
    r->channels = (int)u16at(22);
    r->rate = (int)u32at(24);
    size_t bytes = u32at(40);
    if (bytes > b.size() - 44) bytes = b.size() - 44;
    r->samples.resize(bytes / 2);
    memcpy(r->samples.data(), b.data() + 44, r->samples.size() * 2);
    return r->channels > 0;
}

/* The first channel's tone: its peak, and its frequency from the zero crossings between the first and the last
 * loud sample (above a quarter of the peak). */
struct Tone {
    int peak = 0;
    size_t loud_frames = 0;
    double hz = 0;
};

inline Tone measure_tone(const Recording &r)
{
    Tone t;
    size_t n = r.frames(), first = n, last = 0;
    for (size_t i = 0; i < n; i++) t.peak = std::max(t.peak, std::abs((int)r.samples[i * r.channels]));
    if (t.peak == 0) return t;
    for (size_t i = 0; i < n; i++) {
        if (std::abs((int)r.samples[i * r.channels]) * 4 >= t.peak) {
            if (first == n) first = i;
            last = i;
        }
    }
    if (last <= first) return t;
    t.loud_frames = last - first;
    size_t crossings = 0;
    for (size_t i = first + 1; i <= last; i++) {
        int a = r.samples[(i - 1) * r.channels], b = r.samples[i * r.channels];
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) crossings++;
    }
    t.hz = crossings / 2.0 / ((double)t.loud_frames / r.rate);
    return t;
}

/* Where the first channel is audible: from its first to its last sample of at least a twentieth of its peak
 * (-26 dB), in seconds; both 0 for a silent recording. */
struct Span {
    double first = 0, last = 0;
};

inline Span audible_span(const Recording &r)
{
    Span s;
    size_t n = r.frames();
    int peak = 0;
    for (size_t i = 0; i < n; i++) peak = std::max(peak, std::abs((int)r.samples[i * r.channels]));
    if (peak == 0) return s;
    bool seen = false;
    for (size_t i = 0; i < n; i++) {
        if (std::abs((int)r.samples[i * r.channels]) * 20 < peak) continue;
        if (!seen) s.first = (double)i / r.rate;
        s.last = (double)i / r.rate;
        seen = true;
    }
    return s;
}

} // namespace emu_test
