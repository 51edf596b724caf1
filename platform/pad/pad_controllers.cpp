/* SDL game controllers for the pad library: hot-plug, and each controller's buttons and sticks as a pad's. */
#include "platform/pad/pad_controllers.h"

#include <chrono>

#include "platform/pad/pad_library.h"

#ifdef DUNMOR_HAVE_SDL2
#include <SDL2/SDL.h>

namespace {

bool started, available;
SDL_GameController *ports[2];
PadControllerInput inputs[2];
std::chrono::steady_clock::time_point last_poll;
int last_count = -1;        /* controllers SDL knew of at the last poll */
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(2);

struct ButtonMap {
    SDL_GameControllerButton button;
    u16 pad;
};
const ButtonMap button_map[] = {
    {SDL_CONTROLLER_BUTTON_A, PAD_CROSS},          {SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PAD_SQUARE},         {SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT},      {SDL_CONTROLLER_BUTTON_START, PAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
};
/* A trigger pressed past this is L2 or R2 held. */
constexpr Sint16 TRIGGER_PRESSED = 8000;

/* An axis -32768..32767 as a stick byte 0..255, 0x80 centred. */
u8 stick_byte(Sint16 axis) { return static_cast<u8>((axis + 32768) >> 8); }

bool start(void)
{
    if (started) return available;
    started = true;
    /* The device events are the ones looked at; motion would only fill the queue of a run without a window. */
    available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (available) {
        for (Uint32 type : {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN,
                            SDL_JOYBUTTONUP, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN,
                            SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION,
                            SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE})
            SDL_EventState(type, SDL_IGNORE);
    }
    return available;
}

bool is_open(SDL_JoystickID id)
{
    for (SDL_GameController *c : ports)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
    return false;
}

/* Drops controllers that went away and gives free ports to new ones, lowest port first. */
void rescan(void)
{
    for (SDL_GameController *&c : ports) {
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    }
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (!SDL_IsGameController(i) || is_open(SDL_JoystickGetDeviceInstanceID(i))) continue;
        int port = !ports[0] ? 0 : !ports[1] ? 1 : -1;
        if (port < 0) break;
        ports[port] = SDL_GameControllerOpen(i);
    }
}

void read_port(SDL_GameController *c, PadControllerInput *in)
{
    *in = PadControllerInput();
    if (!c) return;
    in->attached = true;
    for (const ButtonMap &b : button_map)
        if (SDL_GameControllerGetButton(c, b.button)) in->buttons |= b.pad;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > TRIGGER_PRESSED) in->buttons |= PAD_L2;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > TRIGGER_PRESSED) in->buttons |= PAD_R2;
    in->sticks[0] = stick_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    in->sticks[1] = stick_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    in->sticks[2] = stick_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    in->sticks[3] = stick_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    in->analog_button = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_GUIDE) != 0;
}

} // namespace

void pad_controllers_poll(PadControllerInput out[2])
{
    auto now = std::chrono::steady_clock::now();
    if (start() && (now - last_poll >= POLL_INTERVAL || last_poll.time_since_epoch().count() == 0)) {
        last_poll = now;
        SDL_GameControllerUpdate();
        /* Hot-plug: the device events say when to look again; a count that changed says it too, should a
         * window's event loop have taken the events first. */
        SDL_Event ev[8];
        bool changed = false;
        SDL_PumpEvents();
        while (SDL_PeepEvents(ev, 8, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED) > 0) changed = true;
        while (SDL_PeepEvents(ev, 8, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED) > 0)
            changed = true;
        int count = SDL_NumJoysticks();
        if (changed || count != last_count) rescan();
        else if ((ports[0] && !SDL_GameControllerGetAttached(ports[0])) ||
                 (ports[1] && !SDL_GameControllerGetAttached(ports[1])))
            rescan();
        last_count = count;
        for (int p = 0; p < 2; p++) read_port(ports[p], &inputs[p]);
    }
    out[0] = inputs[0];
    out[1] = inputs[1];
}

void pad_controllers_close(void)
{
    if (!started) return;
    for (SDL_GameController *&c : ports) {
        if (c) SDL_GameControllerClose(c);
        c = nullptr;
    }
    inputs[0] = inputs[1] = PadControllerInput();
    if (available) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started = available = false;
    last_poll = {};
    last_count = -1;
}

#else

void pad_controllers_poll(PadControllerInput out[2])
{
    out[0] = out[1] = PadControllerInput();
}

void pad_controllers_close(void) {}

#endif
