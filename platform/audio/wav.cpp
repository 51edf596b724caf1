/* WAV writer: RIFF header, "fmt " chunk for PCM, one "data" chunk. */
#include "platform/audio/wav.h"

#include <cerrno>

// Stores v little-endian, low byte first: 0x12345678 becomes 78 56 34 12, as the WAV header wants.
static void wav_put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

static void wav_put16(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

/* Rewrites the two sizes that depend on the data length and returns to the end. */
static int wav_update_sizes(WavWriter *w)
{
    u8 b[4];
    // The RIFF size at offset 4 counts all but the first 8 bytes: the 44-byte header less 8 is 36,
    // plus the data.
    wav_put32(b, 36 + w->data_bytes);
    if (fseek(w->file, 4, SEEK_SET) != 0 || fwrite(b, 1, 4, w->file) != 4) return -1;
    wav_put32(b, w->data_bytes);
    if (fseek(w->file, 40, SEEK_SET) != 0 || fwrite(b, 1, 4, w->file) != 4) return -1;
    if (fseek(w->file, 0, SEEK_END) != 0) return -1;
    // Remembers what the header on disk now counts, so wav_append can tell when a second more has
    // gone by.
    w->header_bytes = w->data_bytes;
    return fflush(w->file) == 0 ? 0 : -1;
}

int wav_open(WavWriter *w, const char *path, int freq, int bits, int channels, bool keep_existing)
{
    // The "x" mode makes fopen fail with EEXIST when the name is taken, which recording_start
    // relies on to find a free number.
    w->file = fopen(path, keep_existing ? "wbx" : "wb");
    w->data_bytes = 0;
    w->header_bytes = 0;
    if (!w->file) return -1;
    u8 h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // Bytes per frame: 2 channels of 16 bits give 4, so 48000 Hz gives a byte_rate of 192000.
    u32 block = static_cast<u32>(channels * bits / 8);
    w->byte_rate = static_cast<u32>(freq) * block;
    w->bits = bits;
    wav_put32(h + 16, 16);
    wav_put16(h + 20, 1);
    wav_put16(h + 22, static_cast<u32>(channels));
    wav_put32(h + 24, static_cast<u32>(freq));
    wav_put32(h + 28, static_cast<u32>(freq) * block);
    wav_put16(h + 32, block);
    wav_put16(h + 34, static_cast<u32>(bits));
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    // The sizes are written and the file flushed at once, so even a file with no data is readable.
    if (fwrite(h, 1, sizeof h, w->file) != sizeof h || wav_update_sizes(w) != 0) {
        wav_abandon(w);
        return -1;
    }
    return 0;
}

int wav_append(WavWriter *w, const void *data, u32 bytes)
{
    if (!w->file) return -1;
    if (bytes == 0) return 0;
    if (w->bits == 8) {
        /* Signed to unsigned, a piece at a time. */
        const u8 *p = static_cast<const u8 *>(data);
        u8 piece[1024];
        for (u32 done = 0; done < bytes;) {
            u32 n = bytes - done < sizeof piece ? bytes - done : static_cast<u32>(sizeof piece);
            // Flipping the top bit maps signed to unsigned: -128 becomes 0, 0 becomes 128, 127
            // becomes 255.
            for (u32 i = 0; i < n; i++) piece[i] = static_cast<u8>(p[done + i] ^ 0x80);
            if (fwrite(piece, 1, n, w->file) != n) return -1;
            done += n;
        }
    } else if (fwrite(data, 1, bytes, w->file) != bytes) {
        return -1;
    }
    w->data_bytes += bytes;
    return w->data_bytes - w->header_bytes >= w->byte_rate ? wav_update_sizes(w) : 0;
}

int wav_close(WavWriter *w)
{
    if (!w->file) return 0;
    // The file is closed even when the size update fails; either failure makes the result -1.
    int r = wav_update_sizes(w);
    if (fclose(w->file) != 0) r = -1;
    w->file = nullptr;
    return r;
}

void wav_abandon(WavWriter *w)
{
    if (!w->file) return;
    int error = errno;          /* the failure's, not the close's */
    fclose(w->file);
    w->file = nullptr;
    errno = error;
}

std::string wav_numbered_path(const std::string &path, int number)
{
    size_t name = path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.rfind('.');
    /* A dot that starts the file's name (".wav") begins no extension. */
    size_t at = dot != std::string::npos && dot > name ? dot : path.size();
    return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}
