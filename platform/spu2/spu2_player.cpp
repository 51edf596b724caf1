/* The SPU2's player: time for the model. On the real clock a host thread mixes up to the host's steady clock
 * and hands core 1's output to the SPU2's stream of the host's audio output; on the virtual clock a test moves
 * the time and the frames are mixed at once. Either way the output can be captured. A reset of the model stops
 * the thread for good: the model stays on the virtual clock from then on. */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio/host_audio.h"
#include "platform/spu2/spu2_internal.h"

namespace {

bool capturing;
std::vector<s16> capture;
std::vector<s16> host_out;      /* mixed under the lock, handed to the host outside it */

/* Time: frames played so far, and where the clock stands. */
bool clock_virtual;
u64 played_frames;
std::thread player;
std::atomic<bool> player_stop;
std::chrono::steady_clock::time_point player_origin;

constexpr u64 CATCH_UP_LIMIT = SPU2_RATE / 10;  /* a stalled player skips ahead rather than burst */

/* Plays frames up to the frame count to; the output goes to the capture and, on the real clock, the host. */
void play_to(u64 to)
{
    s16 out[2 * SPU2_MIX_CHUNK];
    while (played_frames < to) {
        int n = to - played_frames < SPU2_MIX_CHUNK ? static_cast<int>(to - played_frames) : SPU2_MIX_CHUNK;
        spu2_mix(n, out);
        played_frames += static_cast<u64>(n);
        if (capturing) capture.insert(capture.end(), out, out + 2 * n);
        if (!clock_virtual) host_out.insert(host_out.end(), out, out + 2 * n);
    }
}

u64 real_now(void)
{
    auto t = std::chrono::steady_clock::now() - player_origin;
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(t).count()) * SPU2_RATE / 1000000;
}

/* The thread: mixes up to now under the lock, then writes what it mixed to the host (the WAV file, the device)
 * outside it, so the program's register accesses never wait on the disk. */
void player_loop(void)
{
    std::vector<s16> done;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
            if (player_stop.load()) return;
            u64 now = real_now();
            if (now > played_frames + CATCH_UP_LIMIT) played_frames = now - CATCH_UP_LIMIT;
            play_to(now);
            done.swap(host_out);
        }
        host_audio_play(HOST_AUDIO_SPU2, done.data(), static_cast<u32>(2 * done.size()));
        done.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

} // namespace

void spu2_player_start(void)
{
    if (clock_virtual || player.joinable()) return;
    spu_env_table_init();
    host_audio_open(HOST_AUDIO_SPU2, SPU2_RATE, 16, 2);
    player_origin = std::chrono::steady_clock::now();
    played_frames = 0;
    player_stop = false;
    player = std::thread(player_loop);
    atexit(spu2_player_stop);
}

void spu2_player_stop(void)
{
    std::thread t;
    {
        std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
        clock_virtual = true;
        player_stop = true;
        t = std::move(player);
        host_out.clear();
    }
    if (!t.joinable()) return;
    t.join();
    host_audio_close(HOST_AUDIO_SPU2);
}

void spu2_player_reset(void)
{
    clock_virtual = true; /* a reset model waits for spu2_clock_virtual */
    capturing = false;
    capture.clear();
    played_frames = 0;
}

void spu2_clock_virtual(u64 samples)
{
    spu2_player_stop();
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    clock_virtual = true;
    if (samples > played_frames) play_to(samples);
}

void spu2_capture_enable(bool on)
{
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    capturing = on;
}

const std::vector<s16> &spu2_captured(void) { return capture; }

u64 spu2_played_frames(void)
{
    std::lock_guard<std::recursive_mutex> g(spu2_state.lock);
    return played_frames;
}
