/* The audio server: a byte FIFO drained at the stream's rate by the layer's clock, played out into the host's
 * audio output (sound device, WAV file). */
#include "platform/audio/audsrv.h"

#include <cstring>
#include <mutex>

#include "platform/audio/host_audio.h"
#include "platform/ee/ee_hw.h"

namespace {

// One instance, srv_, guarded by lock_. buf is a ring: the held queued bytes start at head and
// wrap at AUDSRV_BUFFER_SIZE, so held stays between 0 and the buffer size.
struct AudioServer {
    bool up = false;
    bool format_set = false;
    AudsrvFormat fmt{44100, 16, 2};
    int frame_bytes = 4;
    int volume = AUDSRV_MAX_VOLUME;
    u8 buf[AUDSRV_BUFFER_SIZE];
    int head = 0;               /* next byte to play */
    int held = 0;               /* bytes queued */
    u64 start_clock = 0;        /* clock when the stream's time began */
    // Counts every frame the clock made due, even ones the queue could not supply, so a dry spell
    // is not made up later by a burst of playback.
    u64 frames_elapsed = 0;     /* frames of stream time played out (or lost to a dry buffer) */
    u64 played = 0;             /* bytes played out */
    int threshold = 0;
    AudsrvCallback cb = nullptr;
    void *cb_arg = nullptr;
    bool output_open = false;      /* the server's stream of the host's audio output, in the format set */
    int error = AUDSRV_ERR_NOERROR;
};

// Each public entry point except audsrv_get_error_string takes this lock; play_out, advance and
// fail expect it to be held already.
std::mutex lock_;
AudioServer srv_;

/* Plays n bytes from the head of the queue: volume applied, into the host's audio output. */
void play_out(int n)
{
    AudioServer &s = srv_;
    u8 chunk[4096];
    while (n > 0) {
        // Each pass is capped at the chunk size and at the bytes left before the ring's end, so
        // every copy is contiguous; a wrap is finished in the next pass.
        int k = n < static_cast<int>(sizeof chunk) ? n : static_cast<int>(sizeof chunk);
        int tail = AUDSRV_BUFFER_SIZE - s.head;
        if (k > tail) k = tail;
        memcpy(chunk, s.buf + s.head, static_cast<size_t>(k));
        // Only 16-bit samples are scaled; 8-bit streams play at full volume. The product fits in
        // s32: 32768 x 16383 is below 2^31. For example, a sample of 16384 at volume 8191 plays as
        // 16384 x 8191 / 16383 = 8191.
        if (s.fmt.bits == 16 && s.volume < AUDSRV_MAX_VOLUME) {
            for (int i = 0; i + 1 < k; i += 2) {
                s32 v = static_cast<s16>(chunk[i] | chunk[i + 1] << 8) * s.volume / AUDSRV_MAX_VOLUME;
                chunk[i] = static_cast<u8>(v);
                chunk[i + 1] = static_cast<u8>(v >> 8);
            }
        }
        if (s.output_open) host_audio_play(HOST_AUDIO_AUDSRV, chunk, static_cast<u32>(k));
        s.head = (s.head + k) % AUDSRV_BUFFER_SIZE;
        s.held -= k;
        s.played += static_cast<u64>(k);
        n -= k;
    }
}

/* Plays out what is due by the clock, then calls the fill callback if the queue fell to its threshold. */
void advance(void)
{
    AudioServer &s = srv_;
    u64 now = ee_hw_clock();
    if (now < s.start_clock) return;
    // The 128-bit product avoids overflow. One second of clock at 44100 Hz makes 44100 frames due
    // in total since start_clock.
    u64 due = static_cast<u64>(static_cast<u128>(now - s.start_clock) * static_cast<u64>(s.fmt.freq) / EE_BUS_HZ);
    // The clock has not moved a whole new frame yet.
    if (due <= s.frames_elapsed) return;
    u64 frames = due - s.frames_elapsed;
    s.frames_elapsed = due;
    int before = s.held;
    u64 bytes = frames * static_cast<u64>(s.frame_bytes);
    // Only what is queued can play. With 100 frames due at 4 bytes each (400 bytes) and 240 bytes
    // held, 240 bytes play and the rest of the time passes as silence.
    play_out(bytes < static_cast<u64>(s.held) ? static_cast<int>(bytes) : s.held);
    // Fires only on crossing from above the threshold to at or below it, not on every call. It
    // runs with lock_ held, so it must not call back into these functions.
    if (s.cb && before > s.threshold && s.held <= s.threshold) s.cb(s.cb_arg);
}

// Records the code and returns its negation, e.g. -4 for AUDSRV_ERR_ARGS.
int fail(int code)
{
    srv_.error = code;
    return -code;
}

} // namespace

int audsrv_init(void)
{
    std::lock_guard<std::mutex> g(lock_);
    AudioServer &s = srv_;
    // A repeated init leaves the queue, format and callback as they are.
    if (s.up) {
        s.error = AUDSRV_ERR_NOERROR;
        return 0;
    }
    s.up = true;
    s.format_set = false;
    s.head = s.held = 0;
    s.frames_elapsed = 0;
    s.played = 0;
    s.start_clock = ee_hw_clock();
    s.cb = nullptr;
    s.volume = AUDSRV_MAX_VOLUME;
    s.error = AUDSRV_ERR_NOERROR;
    return 0;
}

int audsrv_set_format(const AudsrvFormat *fmt)
{
    std::lock_guard<std::mutex> g(lock_);
    AudioServer &s = srv_;
    if (!s.up) return fail(AUDSRV_ERR_NOT_INITIALIZED);
    if (!fmt || fmt->freq < 8000 || fmt->freq > 48000 || (fmt->bits != 8 && fmt->bits != 16) ||
        (fmt->channels != 1 && fmt->channels != 2))
        return fail(AUDSRV_ERR_FORMAT_NOT_SUPPORTED);
    // Plays what is due in the old format before the format is replaced.
    advance();
    /* The stream's time starts over in the new format; what is queued is dropped. */
    s.fmt = *fmt;
    // For example, 16-bit stereo gives 4 bytes a frame and 8-bit mono gives 1.
    s.frame_bytes = fmt->bits / 8 * fmt->channels;
    s.head = s.held = 0;
    s.frames_elapsed = 0;
    s.start_clock = ee_hw_clock();
    s.format_set = true;
    s.error = AUDSRV_ERR_NOERROR;
    s.output_open = true;
    if (host_audio_open(HOST_AUDIO_AUDSRV, fmt->freq, fmt->bits, fmt->channels) != 0) return fail(AUDSRV_ERR_FILE);
    return 0;
}

int audsrv_set_volume(int volume)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!srv_.up) return fail(AUDSRV_ERR_NOT_INITIALIZED);
    advance();
    srv_.volume = volume < 0 ? 0 : volume > AUDSRV_MAX_VOLUME ? AUDSRV_MAX_VOLUME : volume;
    srv_.error = AUDSRV_ERR_NOERROR;
    return 0;
}

int audsrv_on_fillbuf(int threshold, AudsrvCallback cb, void *arg)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!srv_.up) return fail(AUDSRV_ERR_NOT_INITIALIZED);
    // A threshold may equal the buffer size.
    if (threshold < 0 || threshold > AUDSRV_BUFFER_SIZE) return fail(AUDSRV_ERR_ARGS);
    srv_.threshold = threshold;
    srv_.cb = cb;
    srv_.cb_arg = arg;
    srv_.error = AUDSRV_ERR_NOERROR;
    return 0;
}

int audsrv_available(void)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!srv_.up) return fail(AUDSRV_ERR_NOT_INITIALIZED);
    advance();
    srv_.error = AUDSRV_ERR_NOERROR;
    return AUDSRV_BUFFER_SIZE - srv_.held;
}

int audsrv_play_audio(const char *buf, int len)
{
    std::lock_guard<std::mutex> g(lock_);
    AudioServer &s = srv_;
    if (!s.up || !s.format_set) return fail(AUDSRV_ERR_NOT_INITIALIZED);
    if (!buf || len < 0) return fail(AUDSRV_ERR_ARGS);
    advance();
    int n = AUDSRV_BUFFER_SIZE - s.held;
    if (len < n) n = len;
    // Rounds down to whole frames: 37598 free bytes with 4-byte frames take 37596.
    n -= n % s.frame_bytes;
    int tail = (s.head + s.held) % AUDSRV_BUFFER_SIZE;
    int first = n < AUDSRV_BUFFER_SIZE - tail ? n : AUDSRV_BUFFER_SIZE - tail;
    memcpy(s.buf + tail, buf, static_cast<size_t>(first));
    // Copies zero bytes when the data does not reach the ring's end.
    memcpy(s.buf, buf + first, static_cast<size_t>(n - first));
    s.held += n;
    s.error = AUDSRV_ERR_NOERROR;
    return n;
}

int audsrv_quit(void)
{
    std::lock_guard<std::mutex> g(lock_);
    AudioServer &s = srv_;
    // Plays the whole queue at once, without waiting for the clock.
    if (s.up) play_out(s.held);
    bool recorded = !s.output_open || host_audio_close(HOST_AUDIO_AUDSRV) == 0;
    s.output_open = false;
    s.up = false;
    s.format_set = false;
    s.cb = nullptr;
    if (!recorded) return fail(AUDSRV_ERR_FILE);
    s.error = AUDSRV_ERR_NOERROR;
    return 0;
}

int audsrv_get_error(void)
{
    std::lock_guard<std::mutex> g(lock_);
    return srv_.error;
}

const char *audsrv_get_error_string(void)
{
    // audsrv_get_error takes the lock, so this function does not.
    switch (audsrv_get_error()) {
    case AUDSRV_ERR_NOERROR: return "No error";
    case AUDSRV_ERR_NOT_INITIALIZED: return "Not initialized";
    case AUDSRV_ERR_FORMAT_NOT_SUPPORTED: return "Format not supported";
    case AUDSRV_ERR_OUT_OF_MEMORY: return "Out of memory";
    case AUDSRV_ERR_ARGS: return "Invalid arguments";
    case AUDSRV_ERR_FILE: return "Output file could not be written";
    default: return "Unknown error";
    }
}

u64 audsrv_played_bytes(void)
{
    std::lock_guard<std::mutex> g(lock_);
    // After quit the count stays where it was.
    if (srv_.up) advance();
    return srv_.played;
}
