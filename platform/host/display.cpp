/* The window (SDL2) or headless output of presented pictures. */
#include "platform/host/display.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gs/gs.h"
#include "platform/host/frame.h"

// Sends presented pictures to an SDL2 window, or nowhere when headless, and turns window events
// into process exit or key calls. host_display_open hooks the GS's present into the frame code and
// then tries to make a window; if that fails it undoes what was made and stays headless. The
// window, renderer, texture and video flag are file statics shared by every function here.
// host_display_show reuses its texture until the picture size changes, then presents and polls
// events.
void (*host_key_sink)(int scancode, int down) = nullptr;

#ifdef DUNMOR_HAVE_SDL2
#include <SDL2/SDL.h>

static SDL_Window *win;
static SDL_Renderer *ren;
static SDL_Texture *tex;
static int tex_w, tex_h;
static bool video_ready;

// True when either the X11 or the Wayland display variable is set and not empty.
static bool display_reachable(void)
{
    const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}
#endif

int host_display_open(const HostOptions &opts)
{
    host_frame_setup(opts);
    gs_present_sink = host_frame_present;
    host_frame_plan_picture();
#ifdef DUNMOR_HAVE_SDL2
    if (opts.headless || !display_reachable()) return 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "No window (%s): running headless\n", SDL_GetError());
        return 0;
    }
    // Set before the window is made, so the close call on failure also quits the video subsystem.
    video_ready = true;
    win = SDL_CreateWindow("Dunmor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                           SDL_WINDOW_RESIZABLE);
    if (win) ren = SDL_CreateRenderer(win, -1, 0);
    if (!win || !ren) {
        fprintf(stderr, "No window (%s): running headless\n", SDL_GetError());
        // Resets win to null, so host_display_windowed reports false from here on.
        host_display_close();
        return 0;
    }
    // SDL applies this hint to textures made after it, which is every texture made here.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    SDL_RenderPresent(ren);
    // Planned again because a window now exists, so every following picture is wanted.
    host_frame_plan_picture();
    return 1;
#else
    (void)opts;
    return 0;
#endif
}

bool host_display_windowed(void)
{
#ifdef DUNMOR_HAVE_SDL2
    return win != nullptr;
#else
    return false;
#endif
}

void host_display_show(const u32 *rgba, int w, int h)
{
#ifdef DUNMOR_HAVE_SDL2
    if (!ren) return;
    // The texture is rebuilt only when the size changes, for example from 640x448 to 512x448.
    if (!tex || tex_w != w || tex_h != h) {
        if (tex) SDL_DestroyTexture(tex);
        tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
        tex_w = w;
        tex_h = h;
        // A logical size makes the renderer scale to the window with the aspect kept.
        SDL_RenderSetLogicalSize(ren, w, h);
    }
    if (tex) {
        // The pitch is w*4 because each pixel is one 32-bit word.
        SDL_UpdateTexture(tex, nullptr, rgba, w * 4);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
    }
    host_display_poll();
#else
    (void)rgba;
    (void)w;
    (void)h;
#endif
}

void host_display_poll(void)
{
#ifdef DUNMOR_HAVE_SDL2
    if (!win) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        bool closing = ev.type == SDL_QUIT ||
                       (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE);
        if (closing) {
            fflush(stdout);
            fflush(stderr);
            exit(0);
        }
        // Key repeats are dropped, so a held key sends one down and one up.
        if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && !ev.key.repeat && host_key_sink)
            host_key_sink((int)ev.key.keysym.scancode, ev.type == SDL_KEYDOWN);
    }
#endif
}

void host_display_close(void)
{
#ifdef DUNMOR_HAVE_SDL2
    if (tex) SDL_DestroyTexture(tex);
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    tex = nullptr;
    ren = nullptr;
    win = nullptr;
    // The subsystem is quit only when its init succeeded, and only once.
    if (video_ready) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ready = false;
#endif
}
