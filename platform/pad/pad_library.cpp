/* The pad library's stand-in: two ports with a controller each, fed by pad scripts and the keyboard. */
#include "platform/pad/pad_library.h"

#include "platform/pad/pad_controllers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if DUNMOR_PAD_HOST_OPTIONS
#include "platform/host/frame.h"
#include "platform/host/host_options.h"
#endif

namespace {

/* Asks of padGetState a controller spends in FINDPAD after it is found, and in EXECCMD after a command. */
constexpr int FIND_ASKS = 2;
constexpr int COMMAND_ASKS = 1;

enum { STICK_RX, STICK_RY, STICK_LX, STICK_LY };
enum { MODE_WORD_NONE, MODE_WORD_ANALOG, MODE_WORD_DIGITAL };

struct ScriptLine {
    long frame;
    u16 buttons;    /* pressed: set bits */
    u8 sticks[4];   /* STICK_ order */
    int mode_word;
    bool unplug;
};

struct PadController {
    bool open = false;
    int busy_state = PAD_STATE_STABLE; /* FINDPAD or EXECCMD while busy_asks > 0 */
    int busy_asks = 0;
    bool present = false;              /* what the last update saw */
    bool analog = false;
    bool pressure = false;
    bool locked = false;
    bool plugged = false;              /* the base plug state; a script's UNPLUG line overrides it */
    std::vector<ScriptLine> script;
    long applied_line = -1;            /* the script line whose mode word was applied last */
    u16 key_buttons = 0;               /* keyboard: pressed buttons */
    u8 key_sticks = 0;                 /* keyboard: bit per stick direction, see pad_host_key */
    PadControllerInput game;           /* the host's game controller on this port, unless a script is given */
    bool guide_held = false;           /* its analog button at the last update */
};

std::mutex pad_lock;
PadController pad_ports[2];
long pad_frame;

bool port_ok(int port, int slot) { return port >= 0 && port < 2 && slot == 0; }

u8 mode_byte(const PadController &c)
{
    if (!c.analog) return PAD_MODE_DIGITAL;
    return c.pressure ? PAD_MODE_PRESSURE : PAD_MODE_ANALOG;
}

/* The analog button: digital <-> analog, unless the mode is locked. Leaving analog drops pressure mode. */
void press_analog_button(PadController &c, bool to_analog)
{
    if (c.locked || c.analog == to_analog) return;
    c.analog = to_analog;
    c.pressure = false;
}

/* The frame the scripts apply: the host's count of presented frames, or the one set by hand if larger. */
long script_frame(void)
{
#if DUNMOR_PAD_HOST_OPTIONS
    long presented = static_cast<long>(host_frames_presented);
    return presented > pad_frame ? presented : pad_frame;
#else
    return pad_frame;
#endif
}

/* The script line in force at the current frame, or null before the first. */
const ScriptLine *current_line(const PadController &c, long *index)
{
    const ScriptLine *line = nullptr;
    *index = -1;
    long frame = script_frame();
    for (size_t i = 0; i < c.script.size() && c.script[i].frame <= frame; i++) {
        line = &c.script[i];
        *index = static_cast<long>(i);
    }
    return line;
}

/* Brings the controller up to date with the script, the host's game controller and the plug state: a
 * controller that appears is found anew (digital, unlocked), one that goes disconnects; a newly reached script
 * line, or the game controller's analog button, presses its mode button. A port with a script ignores the
 * game controller. */
void update(PadController &c)
{
    PadControllerInput games[2];
    pad_controllers_poll(games);
    c.game = c.script.empty() ? games[&c - pad_ports] : PadControllerInput();
    long index;
    const ScriptLine *line = current_line(c, &index);
    bool present = (c.plugged || c.game.attached) && !(line && line->unplug);
    if (present && !c.present) {
        c.analog = c.pressure = c.locked = false;
        c.busy_state = PAD_STATE_FINDPAD;
        c.busy_asks = FIND_ASKS;
    }
    c.present = present;
    if (line && index != c.applied_line) {
        c.applied_line = index;
        if (line->mode_word != MODE_WORD_NONE) press_analog_button(c, line->mode_word == MODE_WORD_ANALOG);
    }
    if (c.game.analog_button && !c.guide_held) press_analog_button(c, !c.analog);
    c.guide_held = c.game.analog_button;
}

int state_of(const PadController &c)
{
    if (!c.open || !c.present) return PAD_STATE_DISCONN;
    return c.busy_asks > 0 ? c.busy_state : PAD_STATE_STABLE;
}

bool stable(PadController &c)
{
    update(c);
    return state_of(c) == PAD_STATE_STABLE;
}

void start_command(PadController &c)
{
    c.busy_state = PAD_STATE_EXECCMD;
    c.busy_asks = COMMAND_ASKS;
}

/* ---- Pad scripts -------------------------------------------------------------------------------------- */

struct ButtonName {
    const char *name;
    u16 bit;
};
const ButtonName button_names[] = {
    {"SELECT", PAD_SELECT}, {"L3", PAD_L3}, {"R3", PAD_R3}, {"START", PAD_START}, {"UP", PAD_UP},
    {"RIGHT", PAD_RIGHT}, {"DOWN", PAD_DOWN}, {"LEFT", PAD_LEFT}, {"L2", PAD_L2}, {"R2", PAD_R2},
    {"L1", PAD_L1}, {"R1", PAD_R1}, {"TRIANGLE", PAD_TRIANGLE}, {"CIRCLE", PAD_CIRCLE}, {"CROSS", PAD_CROSS},
    {"SQUARE", PAD_SQUARE},
};
const char *const stick_names[4] = {"RX=", "RY=", "LX=", "LY="};

/* Parses one word into line; false when it means nothing. */
bool parse_word(const std::string &word, ScriptLine *line)
{
    for (const ButtonName &b : button_names) {
        if (word == b.name) {
            line->buttons |= b.bit;
            return true;
        }
    }
    for (int s = 0; s < 4; s++) {
        if (word.compare(0, 3, stick_names[s]) == 0 && word.size() > 3) {
            char *end;
            long v = strtol(word.c_str() + 3, &end, 10);
            if (*end || v < 0 || v > 255) return false;
            line->sticks[s] = static_cast<u8>(v);
            return true;
        }
    }
    if (word == "ANALOG") line->mode_word = MODE_WORD_ANALOG;
    else if (word == "DIGITAL") line->mode_word = MODE_WORD_DIGITAL;
    else if (word == "UNPLUG") line->unplug = true;
    else return false;
    return true;
}

int parse_script(FILE *f, const char *path, std::vector<ScriptLine> *out, char *error, int n)
{
    char text[1024];
    int number = 0;
    long last = -1;
    while (fgets(text, sizeof text, f)) {
        number++;
        if (char *hash = strchr(text, '#')) *hash = 0;
        std::vector<std::string> words;
        for (char *w = strtok(text, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n")) {
            std::string s(w);
            for (char &ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            words.push_back(s);
        }
        if (words.empty()) continue;
        char *end;
        long frame = strtol(words[0].c_str(), &end, 10);
        if (*end || frame < 0) {
            snprintf(error, n, "%s:%d: a line must begin with a frame number", path, number);
            return -1;
        }
        if (frame < last) {
            snprintf(error, n, "%s:%d: frame %ld comes after frame %ld", path, number, frame, last);
            return -1;
        }
        last = frame;
        ScriptLine line = {frame, 0, {0x80, 0x80, 0x80, 0x80}, MODE_WORD_NONE, false};
        for (size_t i = 1; i < words.size(); i++) {
            if (!parse_word(words[i], &line)) {
                snprintf(error, n, "%s:%d: unknown word '%s'", path, number, words[i].c_str());
                return -1;
            }
        }
        out->push_back(line);
    }
    return 0;
}

/* Keyboard map: USB HID usage codes. */
enum : u8 { KEY_STICK_LU = 1, KEY_STICK_LL = 2, KEY_STICK_LD = 4, KEY_STICK_LR = 8,
            KEY_STICK_RU = 16, KEY_STICK_RL = 32, KEY_STICK_RD = 64, KEY_STICK_RR = 128 };
struct KeyMap {
    int scancode;
    u16 button;
    u8 stick;
};
const KeyMap key_map[] = {
    {0x52, PAD_UP, 0},       {0x51, PAD_DOWN, 0},     {0x50, PAD_LEFT, 0},     {0x4F, PAD_RIGHT, 0},
    {0x1D, PAD_CROSS, 0},    {0x1B, PAD_CIRCLE, 0},   {0x04, PAD_SQUARE, 0},   {0x16, PAD_TRIANGLE, 0},
    {0x14, PAD_L1, 0},       {0x1A, PAD_R1, 0},       {0x1E, PAD_L2, 0},       {0x1F, PAD_R2, 0},
    {0x08, PAD_L3, 0},       {0x15, PAD_R3, 0},       {0x28, PAD_START, 0},    {0x2A, PAD_SELECT, 0},
    {0x0C, 0, KEY_STICK_LU}, {0x0D, 0, KEY_STICK_LL}, {0x0E, 0, KEY_STICK_LD}, {0x0F, 0, KEY_STICK_LR},
    {0x60, 0, KEY_STICK_RU}, {0x5C, 0, KEY_STICK_RL}, {0x5A, 0, KEY_STICK_RD}, {0x5E, 0, KEY_STICK_RR},
};
constexpr int KEY_ANALOG_BUTTON = 0x3A; /* F1 */

/* One stick axis from the script's value and two keys: a held key deflects fully. */
u8 axis(u8 script_value, bool minus, bool plus)
{
    if (minus && !plus) return 0x00;
    if (plus && !minus) return 0xFF;
    return script_value;
}

/* Fills a read buffer from the controller's inputs. */
void fill_reading(const PadController &c, u8 *data)
{
    long index;
    const ScriptLine *line = current_line(c, &index);
    u16 pressed = static_cast<u16>((line ? line->buttons : 0) | c.key_buttons | c.game.buttons);
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (line) memcpy(sticks, line->sticks, 4);
    else if (c.game.attached) memcpy(sticks, c.game.sticks, 4);
    u8 k = c.key_sticks;
    sticks[STICK_RX] = axis(sticks[STICK_RX], k & KEY_STICK_RL, k & KEY_STICK_RR);
    sticks[STICK_RY] = axis(sticks[STICK_RY], k & KEY_STICK_RU, k & KEY_STICK_RD);
    sticks[STICK_LX] = axis(sticks[STICK_LX], k & KEY_STICK_LL, k & KEY_STICK_LR);
    sticks[STICK_LY] = axis(sticks[STICK_LY], k & KEY_STICK_LU, k & KEY_STICK_LD);

    u16 word = static_cast<u16>(~pressed);
    data[0] = 0;
    data[1] = mode_byte(c);
    data[2] = static_cast<u8>(word);
    data[3] = static_cast<u8>(word >> 8);
    memcpy(data + 4, sticks, 4);
    static const u16 pressure_order[12] = {PAD_RIGHT, PAD_LEFT, PAD_UP, PAD_DOWN, PAD_TRIANGLE, PAD_CIRCLE,
                                           PAD_CROSS, PAD_SQUARE, PAD_L1, PAD_R1, PAD_L2, PAD_R2};
    for (int i = 0; i < 12; i++) data[8 + i] = (pressed & pressure_order[i]) ? 0xFF : 0x00;
    memset(data + 20, 0, PAD_READ_SIZE - 20);
}

}  // namespace

/* ---- The library's calls -------------------------------------------------------------------------------- */

int padInit(int mode)
{
    (void)mode;
    pad_host_load_scripts();
    return 1;
}

int padPortOpen(int port, int slot, void *area)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot) || !area || (reinterpret_cast<uintptr_t>(area) & 63)) return 0;
    PadController &c = pad_ports[port];
    c.open = true;
    c.present = false; /* found anew */
    update(c);
    return 1;
}

int padPortClose(int port, int slot)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot) || !pad_ports[port].open) return 0;
    pad_ports[port].open = false;
    return 1;
}

unsigned char padRead(int port, int slot, void *data)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot) || !data) return 0;
    u8 *out = static_cast<u8 *>(data);
    PadController &c = pad_ports[port];
    if (!stable(c)) {
        out[0] = 0xFF;
        return 0;
    }
    fill_reading(c, out);
    return 1;
}

int padGetState(int port, int slot)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot)) return PAD_STATE_ERROR;
    PadController &c = pad_ports[port];
    update(c);
    int state = state_of(c);
    if (c.open && c.present && c.busy_asks > 0) c.busy_asks--;
    return state;
}

int padSetMainMode(int port, int slot, int mode, int lock)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot)) return 0;
    PadController &c = pad_ports[port];
    if (!stable(c)) return 0;
    c.analog = mode == PAD_MMODE_DUALSHOCK;
    c.pressure = false;
    c.locked = lock == PAD_MMODE_LOCK;
    start_command(c);
    return 1;
}

int padEnterPressMode(int port, int slot)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (!port_ok(port, slot)) return 0;
    PadController &c = pad_ports[port];
    if (!stable(c) || !c.analog) return 0;
    c.pressure = true;
    start_command(c);
    return 1;
}

/* ---- The host's side ------------------------------------------------------------------------------------ */

int pad_script_load(int port, const char *path, char *error, int n)
{
    if (port < 0 || port > 1) {
        snprintf(error, n, "no pad port %d", port);
        return -1;
    }
    FILE *f = fopen(path, "r");
    if (!f) {
        snprintf(error, n, "%s: cannot open the pad script", path);
        return -1;
    }
    std::vector<ScriptLine> lines;
    int r = parse_script(f, path, &lines, error, n);
    fclose(f);
    if (r < 0) return -1;
    std::lock_guard<std::mutex> g(pad_lock);
    PadController &c = pad_ports[port];
    c.script = std::move(lines);
    c.applied_line = -1;
    c.plugged = true;
    return 0;
}

void pad_host_reset(void)
{
    std::lock_guard<std::mutex> g(pad_lock);
    for (int p = 0; p < 2; p++) {
        bool open = pad_ports[p].open;
        pad_ports[p] = PadController();
        pad_ports[p].open = open;
        pad_ports[p].plugged = p == 0;
    }
    pad_frame = 0;
}

void pad_script_set_frame(long frame)
{
    std::lock_guard<std::mutex> g(pad_lock);
    pad_frame = frame;
}

int pad_host_load_scripts(void)
{
    int result = 0;
#if DUNMOR_PAD_HOST_OPTIONS
    const std::string *paths[2] = {&host_options.pad1_script, &host_options.pad2_script};
    for (int p = 0; p < 2; p++) {
        if (paths[p]->empty()) continue;
        char error[512];
        if (pad_script_load(p, paths[p]->c_str(), error, sizeof error) < 0) {
            fprintf(stderr, "%s\n", error);
            result = -1;
        }
    }
#endif
    return result;
}

void pad_host_key(int scancode, int down)
{
    std::lock_guard<std::mutex> g(pad_lock);
    PadController &c = pad_ports[0];
    if (scancode == KEY_ANALOG_BUTTON) {
        if (down) press_analog_button(c, !c.analog);
        return;
    }
    for (const KeyMap &k : key_map) {
        if (k.scancode != scancode) continue;
        if (down) {
            c.key_buttons |= k.button;
            c.key_sticks |= k.stick;
        } else {
            c.key_buttons &= static_cast<u16>(~k.button);
            c.key_sticks &= static_cast<u8>(~k.stick);
        }
    }
}

void pad_host_plug(int port, int plugged)
{
    std::lock_guard<std::mutex> g(pad_lock);
    if (port < 0 || port > 1) return;
    pad_ports[port].plugged = plugged != 0;
    update(pad_ports[port]);
}

u8 pad_host_mode(int port)
{
    std::lock_guard<std::mutex> g(pad_lock);
    return port >= 0 && port < 2 ? mode_byte(pad_ports[port]) : 0;
}

/* Port 0 has a controller from the start. */
[[maybe_unused]] static const int pad_port0_plugged = (pad_ports[0].plugged = true, 0);
