/* The host's audio output: a WAV file and SDL's audio device. */
#include "platform/audio/host_audio.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/wav.h"
#include "platform/host/display.h"
#include "platform/host/host_options.h"

#ifdef DUNMOR_HAVE_SDL2
#include <SDL2/SDL.h>
#endif

namespace {

std::mutex lock_;
bool open_;
int freq_, bits_, channels_;
WavWriter wav_;
#ifdef DUNMOR_HAVE_SDL2
SDL_AudioDeviceID device_;
bool audio_ready_;

/* The device for the stream, when a window is open or --audio asks for one and SDL has a real driver. */
void device_open(void)
{
    if (!host_display_windowed() && !host_options.audio) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "No sound (%s)\n", SDL_GetError());
        return;
    }
    audio_ready_ = true;
    const char *driver = SDL_GetCurrentAudioDriver();
    if (!driver || strcmp(driver, "dummy") == 0) return;
    SDL_AudioSpec want = {};
    want.freq = freq_;
    want.format = bits_ == 16 ? AUDIO_S16LSB : AUDIO_S8;
    want.channels = static_cast<Uint8>(channels_);
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        fprintf(stderr, "No sound (%s)\n", SDL_GetError());
        return;
    }
    /* A short lead of silence, so the first late delivery does not make the device run dry. */
    std::vector<u8> lead(static_cast<size_t>(freq_ / 20 * bits_ / 8 * channels_), 0);
    SDL_QueueAudio(device_, lead.data(), static_cast<Uint32>(lead.size()));
    SDL_PauseAudioDevice(device_, 0);
}

void device_close(void)
{
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audio_ready_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_ready_ = false;
}
#endif

} // namespace

int host_audio_open(int freq, int bits, int channels)
{
    std::lock_guard<std::mutex> g(lock_);
    if (open_) return freq == freq_ && bits == bits_ && channels == channels_ ? 0 : -1;
    open_ = true;
    freq_ = freq;
    bits_ = bits;
    channels_ = channels;
#ifdef DUNMOR_HAVE_SDL2
    device_open();
#endif
    if (!host_options.wav_path.empty() && wav_open(&wav_, host_options.wav_path.c_str(), freq, bits, channels) != 0)
        return -1;
    return 0;
}

void host_audio_play(const void *data, u32 bytes)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!open_ || bytes == 0) return;
    if (wav_.file) wav_append(&wav_, data, bytes);
#ifdef DUNMOR_HAVE_SDL2
    if (device_) {
        const u32 limit = static_cast<u32>(freq_ / 4 * bits_ / 8 * channels_);
        if (SDL_GetQueuedAudioSize(device_) < limit) SDL_QueueAudio(device_, data, bytes);
    }
#endif
}

void host_audio_close(void)
{
    std::lock_guard<std::mutex> g(lock_);
    wav_close(&wav_);
#ifdef DUNMOR_HAVE_SDL2
    device_close();
#endif
    open_ = false;
}

bool host_audio_device_open(void)
{
#ifdef DUNMOR_HAVE_SDL2
    std::lock_guard<std::mutex> g(lock_);
    return device_ != 0;
#else
    return false;
#endif
}
