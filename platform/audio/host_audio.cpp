/* The host's audio output: a stream for each producer, each on a stream of SDL's audio device, and the WAV
 * file, which one stream at a time records. */
#include "platform/audio/host_audio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/wav.h"
#include "platform/host/display.h"
#include "platform/host/host_options.h"
#include "platform/host/run.h"

#ifdef DUNMOR_HAVE_SDL2
#include <SDL2/SDL.h>
#endif

namespace {

struct HostAudioStream {
    bool open;
    int freq, bits, channels;
    bool holds_wav;
#ifdef DUNMOR_HAVE_SDL2
    SDL_AudioDeviceID device;
    bool audio_ready;           /* SDL's audio subsystem is up for this stream */
#endif
};

/* The recording of --wav=FILE: FILE itself first; each file after it (a stream that takes the recording anew)
 * gets the first free number from 2 on, so nothing recorded, nor any file already there, is overwritten. */
struct WavRecording {
    WavWriter writer;
    std::string base;           /* the --wav name the files are numbered for */
    int next = 1;               /* the next file's number; 1 is FILE itself */
    std::string path;           /* the file being written; while a stream holds the recording and the writer is
                                 * closed, a write to it failed (reported) and nothing more goes into it */
};

std::mutex lock_;
HostAudioStream streams_[HOST_AUDIO_STREAMS];
WavRecording wav_;
bool exit_hooked_;
bool ended_;                    /* the process is ending: no new WAV file */

#ifdef DUNMOR_HAVE_SDL2
/* The stream's own device stream, when a window is open or --audio asks for one and SDL has a real driver. */
void device_open(HostAudioStream &s)
{
    if (!host_display_windowed() && !host_options.audio) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "No sound (%s)\n", SDL_GetError());
        return;
    }
    s.audio_ready = true;
    const char *driver = SDL_GetCurrentAudioDriver();
    if (!driver || strcmp(driver, "dummy") == 0) return;
    SDL_AudioSpec want = {};
    want.freq = s.freq;
    want.format = s.bits == 16 ? AUDIO_S16LSB : AUDIO_S8;
    want.channels = static_cast<Uint8>(s.channels);
    want.samples = 1024;
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (s.device == 0) {
        fprintf(stderr, "No sound (%s)\n", SDL_GetError());
        return;
    }
    /* A short lead of silence, so the first late delivery does not make the device run dry. */
    std::vector<u8> lead(static_cast<size_t>(s.freq / 20 * s.bits / 8 * s.channels), 0);
    SDL_QueueAudio(s.device, lead.data(), static_cast<Uint32>(lead.size()));
    SDL_PauseAudioDevice(s.device, 0);
}

void device_close(HostAudioStream &s)
{
    if (s.device) SDL_CloseAudioDevice(s.device);
    s.device = 0;
    if (s.audio_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.audio_ready = false;
}
#endif

/* A write of the recording failed: said once, and the file is left as it stands. */
void recording_fail(void)
{
    int error = errno;
    wav_abandon(&wav_.writer);
    fprintf(stderr, "Cannot write \"%s\": %s; nothing more is recorded into it\n", wav_.path.c_str(), strerror(error));
}

/* Starts the next file of the recording for s, if --wav asks for one and no stream holds it. Returns 0, or -1
 * when the file cannot be created (said on the log). */
int recording_start(HostAudioStream &s)
{
    if (host_options.wav_path.empty() || ended_) return 0;
    for (const HostAudioStream &o : streams_)
        if (o.holds_wav) return 0;
    if (wav_.base != host_options.wav_path) {
        wav_.base = host_options.wav_path;
        wav_.next = 1;
    }
    for (;;) {
        bool first = wav_.next == 1;
        wav_.path = first ? wav_.base : wav_numbered_path(wav_.base, wav_.next);
        if (wav_open(&wav_.writer, wav_.path.c_str(), s.freq, s.bits, s.channels, !first) == 0) break;
        if (first || errno != EEXIST) {
            fprintf(stderr, "Cannot create \"%s\": %s\n", wav_.path.c_str(), strerror(errno));
            return -1;
        }
        wav_.next++;
    }
    wav_.next++;
    s.holds_wav = true;
    return 0;
}

/* Completes the file s records, if any. Returns 0, or -1 when that file failed, now or before. */
int recording_finish(HostAudioStream &s)
{
    if (!s.holds_wav) return 0;
    s.holds_wav = false;
    if (!wav_.writer.file) return -1;
    if (wav_close(&wav_.writer) != 0) {
        recording_fail();
        return -1;
    }
    return 0;
}

int stream_close(HostAudioStream &s)
{
    if (!s.open) return 0;
    int r = recording_finish(s);
#ifdef DUNMOR_HAVE_SDL2
    device_close(s);
#endif
    s.open = false;
    return r;
}

/* At the end of the process (by exit, or by the run's timer) the WAV file is completed; the device is left
 * to the process's end. */
void at_end(void)
{
    std::lock_guard<std::mutex> g(lock_);
    for (HostAudioStream &s : streams_) recording_finish(s);
    ended_ = true;
}

} // namespace

int host_audio_open(int stream, int freq, int bits, int channels)
{
    if (stream < 0 || stream >= HOST_AUDIO_STREAMS) return -1;
    std::lock_guard<std::mutex> g(lock_);
    HostAudioStream &s = streams_[stream];
    if (s.open && freq == s.freq && bits == s.bits && channels == s.channels) return 0;
    stream_close(s);
    if (!exit_hooked_) {
        exit_hooked_ = true;
        atexit(at_end);
        __atomic_store_n(&host_run_end, &at_end, __ATOMIC_RELEASE);    /* the --seconds timer's thread reads it */
    }
    s.open = true;
    s.freq = freq;
    s.bits = bits;
    s.channels = channels;
#ifdef DUNMOR_HAVE_SDL2
    device_open(s);
#endif
    return recording_start(s);
}

void host_audio_play(int stream, const void *data, u32 bytes)
{
    if (stream < 0 || stream >= HOST_AUDIO_STREAMS) return;
    std::lock_guard<std::mutex> g(lock_);
    HostAudioStream &s = streams_[stream];
    if (!s.open || bytes == 0) return;
    if (s.holds_wav && wav_.writer.file && wav_append(&wav_.writer, data, bytes) != 0) recording_fail();
#ifdef DUNMOR_HAVE_SDL2
    if (s.device) {
        const u32 limit = static_cast<u32>(s.freq / 4 * s.bits / 8 * s.channels);
        if (SDL_GetQueuedAudioSize(s.device) < limit) SDL_QueueAudio(s.device, data, bytes);
    }
#endif
}

int host_audio_close(int stream)
{
    if (stream < 0 || stream >= HOST_AUDIO_STREAMS) return -1;
    std::lock_guard<std::mutex> g(lock_);
    return stream_close(streams_[stream]);
}

void host_audio_close_all(void)
{
    std::lock_guard<std::mutex> g(lock_);
    for (HostAudioStream &s : streams_) stream_close(s);
}

bool host_audio_stream_open(int stream)
{
    if (stream < 0 || stream >= HOST_AUDIO_STREAMS) return false;
    std::lock_guard<std::mutex> g(lock_);
    return streams_[stream].open;
}

bool host_audio_device_open(int stream)
{
#ifdef DUNMOR_HAVE_SDL2
    if (stream < 0 || stream >= HOST_AUDIO_STREAMS) return false;
    std::lock_guard<std::mutex> g(lock_);
    return streams_[stream].device != 0;
#else
    (void)stream;
    return false;
#endif
}
