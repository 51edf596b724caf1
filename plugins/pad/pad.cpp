/* The pad plug-in: opening the console's controllers, reading them at each guest poll, and the controller
 * protocol with its configuration commands 0x40-0x4F. */
#include "plugins/pad/pad.h"

#include <cstring>

#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/pad/pad_library.h"
#include "platform/sif/rpc.h"

PadState pad_state;
u8 pad_reply[PAD_REPLY_SIZE];
u8 pad_mode_seen[PAD_PORTS];
u8 pad_motor[PAD_PORTS][2];
alignas(64) u8 pad_lib_buffers[PAD_PORTS * PAD_LIB_BUFFER_SIZE];
alignas(64) static u8 pad_port_areas[PAD_PORTS][256];
int pad_open_count;

/* Id by pad type x 2 + analog. */
static const char pad_id_table[] = "AsAy";

static const u8 pad_model_table[4] = {0x04, 0x07, 0x02, 0x05};

struct PadCannedReply {
    u8 command;
    u8 bytes[8];
};
static const PadCannedReply pad_canned_replies[] = {
    {0x40, {0xFF, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x5A}},
    {0x41, {0xFF, 0x5A, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x5A}},
    {0x44, {0xFF, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x45, {0xFF, 0x5A, 0x03, 0x02, 0x01, 0x02, 0x01, 0x00}},
    {0x46, {0xFF, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
    {0x47, {0xFF, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
    {0x4C, {0xFF, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x4D, {0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x4F, {0xFF, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}},
};

/* ---- The pad library ------------------------------------------------------------------------------------ */

static volatile int pad_spin_sink;

/* The wait between two asks of the pad library: an empty loop of 65,537 passes. */
static void pad_spin(void)
{
    for (int i = 0; i < 65537; i++) pad_spin_sink = i;
}

/* Waits while the port's controller is being found or runs a command; returns the state it then has. */
static int pad_wait_ready(int port)
{
    int state = padGetState(port, 0);
    bool waited = false;
    while (state == PAD_STATE_EXECCMD || state == PAD_STATE_FINDPAD) {
        pad_spin();
        waited = true;
        state = padGetState(port, 0);
    }
    if (waited) pad_spin();
    return state;
}

static bool pad_unusable(int state)
{
    return state == PAD_STATE_DISCONN || state == PAD_STATE_FINDCTP1 || state == PAD_STATE_ERROR;
}

/* ---- Emulated controller -------------------------------------------------------------------------------- */

void pad_set_type(int port, u32 analog)
{
    /* Only 0 or 1 from here on: the guest's byte picks one of the two modes and never indexes further. */
    u32 a = digitize_pad ? 0 : (analog ? 1 : 0);
    pad_state.analog[port] = a;
    pad_state.id[port] = static_cast<u8>(pad_id_table[pad_state.type[port] * 2 + a]);
    pad_state.motor_small_index[port] = 0;
    pad_state.motor_large_index[port] = 0;
    pad_motor[port][0] = pad_motor[port][1] = 0;
}

void pad_read(int port)
{
    u8 *buf = pad_lib_buffers + PAD_LIB_BUFFER_SIZE * port;
    pad_state.buttons[port] = 0xFFFF;
    padRead(port, 0, buf);
    int state = padGetState(port, 0);

    if (state == PAD_STATE_DISCONN && pad_state.opened[port]) {
        pad_state.opened[port] = 0;
        pad_state.id[port] = PAD_ID_NONE;
        return;
    }
    if (!pad_state.opened[port] && state == PAD_STATE_STABLE) { /* the controller came back */
        state = pad_wait_ready(port);
        if (!pad_unusable(state)) {
            padSetMainMode(port, 0, PAD_MMODE_DIGITAL, 0);
            state = pad_wait_ready(port);
            pad_state.opened[port] = 1;
            pad_state.id[port] = PAD_ID_DIGITAL;
        }
    }
    if (state != PAD_STATE_STABLE || !padRead(port, 0, buf)) return;

    u16 buttons = static_cast<u16>(buf[2] | buf[3] << 8);
    u8 mode = buf[1];
    if (mode != pad_mode_seen[port] && !pad_state.lock[port]) {
        pad_mode_seen[port] = mode;
        if (!digitize_pad) pad_set_type(port, mode >= 0x42);
    }
    if (digitize_pad && mode >= 0x70) {
        u8 rx = buf[4], lx = buf[6], ly = buf[7];
        if (lx < 50) buttons &= ~0x0080;       /* LEFT */
        else if (lx >= 207) buttons &= ~0x0020; /* RIGHT */
        if (ly < 50) buttons &= ~0x0010;       /* UP */
        else if (ly >= 207) buttons &= ~0x0040; /* DOWN */
        if (rx < 50) buttons &= ~0x0400;       /* L1 */
        else if (rx >= 207) buttons &= ~0x0800; /* R1 */
    }
    pad_state.buttons[port] = buttons;
}

/* The reply of a poll (0x42, and 0x43 outside configuration mode) or of 0x43 in configuration mode. */
static u8 pad_poll_reply(int port, bool config)
{
    if (!pad_state.opened[port]) {
        pad_state.reply_len = 4;
        return PAD_ID_NONE;
    }
    u32 id = pad_state.id[port];
    pad_state.reply_len = (id & 0x0F) * 2 + 2;
    pad_reply[1] = 0x5A;
    pad_reply[2] = static_cast<u8>(pad_state.buttons[port]);
    pad_reply[3] = static_cast<u8>(pad_state.buttons[port] >> 8);
    if (config) {
        memset(pad_reply + 4, 0, 4);
        return 0xF3;
    }
    memcpy(pad_reply + 4, pad_lib_buffers + PAD_LIB_BUFFER_SIZE * port + 4, 4);
    if (id == PAD_ID_PRESSURE) memset(pad_reply + 8, 0, 12);
    return static_cast<u8>(id);
}

static bool pad_load_canned(u8 command)
{
    for (const PadCannedReply &c : pad_canned_replies) {
        if (c.command == command) {
            memcpy(pad_reply, c.bytes, 8);
            pad_state.reply_len = 8;
            return true;
        }
    }
    return false;
}

/* The effect of parameter byte n of the command under way. */
static void pad_parameter(int port, u32 n, u8 in)
{
    switch (pad_state.command) {
    case 0x42:
        if (n == pad_state.motor_small_index[port]) pad_motor[port][0] = in;
        if (n == pad_state.motor_large_index[port]) pad_motor[port][1] = in;
        break;
    case 0x43:
        if (n == 2) pad_state.config_mode[port] = in;
        break;
    case 0x44:
        if (n == 2) {
            pad_set_type(port, in);
            pad_mode_seen[port] = static_cast<u8>(pad_state.id[port]);
            if (!digitize_pad)
                padSetMainMode(port, 0, static_cast<int>(pad_state.analog[port]),
                               pad_state.lock[port] ? PAD_MMODE_LOCK : 0);
        } else if (n == 3) {
            pad_state.lock[port] = in == 3;
            if (!digitize_pad) padSetMainMode(port, 0, static_cast<int>(pad_state.analog[port]), in);
        }
        break;
    case 0x46:
        if (n == 2 && in == 0) {
            pad_reply[5] = 0x02, pad_reply[6] = 0x00, pad_reply[7] = 0x0A;
        } else if (n == 2 && in == 1) {
            pad_reply[5] = 0x01, pad_reply[6] = 0x01, pad_reply[7] = 0x14;
        }
        break;
    case 0x4C:
        if (n == 2) pad_reply[5] = pad_model_table[in & 3];
        break;
    case 0x4D:
        if (n >= 2 && n < PAD_REPLY_SIZE) {
            if (n == pad_state.motor_small_index[port]) pad_reply[n] = 0;
            if (n == pad_state.motor_large_index[port]) pad_reply[n] = 1;
            if (in == 0) pad_state.motor_small_index[port] = n;
            else if (in == 1) pad_state.motor_large_index[port] = n;
            u32 halfwords = (n - 1) / 2;
            if ((pad_state.id[port] & 0x0F) < halfwords)
                pad_state.id[port] = (pad_state.id[port] & ~0x0Fu) | halfwords;
        }
        break;
    default: break;
    }
}

/* ---- Operations ----------------------------------------------------------------------------------------- */

/* Nothing to set up before open. Returns 0. */
int pad_init(int port)
{
    (void)port;
    return 0;
}

void pad_shutdown(void) {}

/* Opens both controllers once (later calls return at once): loads the pad modules, opens the two ports and
 * puts each found controller into digital mode, unlocked. A port without a usable controller answers id 1
 * until a poll finds one. Returns 0. */
int pad_open(int display)
{
    (void)display;
    if (pad_open_count++ > 0) return 0;

    memset(&pad_state, 0, sizeof pad_state);
    memset(pad_mode_seen, 0, sizeof pad_mode_seen);
    for (int p = 0; p < PAD_PORTS; p++) {
        pad_state.buttons[p] = 0xFFFF;
        pad_state.type[p] = 0;
        pad_set_type(p, 0);
    }

    int r = SifLoadModule("rom0:SIO2MAN", 0, nullptr);
    if (r < 0) sys_printf("pad: SIO2MAN load failed: %d\n", r);
    r = SifLoadModule("rom0:PADMAN", 0, nullptr);
    if (r < 0) sys_printf("pad: PADMAN load failed: %d\n", r);

    padInit(0);
    for (int p = 0; p < PAD_PORTS; p++) {
        if (padPortOpen(p, 0, pad_port_areas[p]) == 0) sys_printf("padOpenPort failed: %d\n", 0);
        else pad_state.opened[p] = 1;
    }
    for (int p = 0; p < PAD_PORTS; p++) {
        if (!pad_state.opened[p]) continue;
        if (pad_unusable(pad_wait_ready(p))) {
            sys_printf("Pad%d initalization failed!\n", p);
            pad_state.id[p] = PAD_ID_NONE;
            pad_state.opened[p] = 0;
            continue;
        }
        padSetMainMode(p, 0, PAD_MMODE_DIGITAL, 0);
        pad_wait_ready(p);
    }
    return 0;
}

/* The ports stay open for the program's life. Returns 0. */
int pad_close(void) { return 0; }

int pad_get_port_mask(void) { return 3; }

static int pad_read_state(int port, PadReadRecord *record)
{
    memset(record, 0, sizeof *record);
    record->type = (pad_state.id[port] & 0xF0) == 0x40 ? 4 : 7;
    record->buttons[0] = static_cast<u8>(pad_state.buttons[port]);
    record->buttons[1] = static_cast<u8>(pad_state.buttons[port] >> 8);
    memcpy(record->analog, pad_lib_buffers + PAD_LIB_BUFFER_SIZE * port + 4, 4);
    return 0;
}

/* The port's type, buttons and sticks as a PadReadRecord. Return 0. */
int pad_read_state1(PadReadRecord *record) { return pad_read_state(0, record); }
int pad_read_state2(PadReadRecord *record) { return pad_read_state(1, record); }

void pad_reserved1(void) {}
int pad_reserved2(void) { return 0; }
void pad_reserved3(void) {}
int pad_reserved4(void) { return 0; }
void pad_reserved5(void) {}

/* Starts a transfer with controller pad (1 or 2): the next byte is a command. Returns 0xFF. */
u8 pad_begin_transfer(int pad)
{
    pad_state.port = pad == 2 ? 1 : 0;
    pad_state.byte_index = 0;
    return 0xFF;
}

/* One byte of the controller protocol: the first after begin_transfer is the command, the rest parameter or
 * data bytes. Returns the controller's answer (0 past the end of the command's reply). */
u8 pad_transfer_byte(u8 in)
{
    int port = static_cast<int>(pad_state.port);
    if (pad_state.byte_index == 0) {
        pad_state.byte_index = 1;
        pad_state.command = in;
        switch (in) {
        case 0x40: case 0x41: case 0x44: case 0x46: case 0x47: case 0x4C: case 0x4D:
            pad_load_canned(in);
            return 0xF3;
        case 0x45:
            pad_load_canned(in);
            pad_reply[4] = static_cast<u8>(pad_state.analog[port]);
            return 0xF3;
        case 0x42:
            pad_read(port);
            return pad_poll_reply(port, false);
        case 0x43:
            return pad_poll_reply(port, pad_state.config_mode[port] != 0);
        case 0x4F:
            if (digitize_pad) {
                pad_mode_seen[port] = PAD_ID_DIGITAL;
                pad_state.type[port] = 0;
                pad_state.id[port] = PAD_ID_DIGITAL;
            } else {
                pad_mode_seen[port] = PAD_ID_PRESSURE;
                pad_state.id[port] = PAD_ID_PRESSURE;
                padEnterPressMode(port, 0);
                pad_state.type[port] = 1;
            }
            pad_load_canned(in);
            return 0xF3;
        default:
            break; /* nothing set up: answered as a following byte, from the previous reply */
        }
    }
    u32 n = pad_state.byte_index;
    pad_parameter(port, n, in);
    if (n >= pad_state.reply_len || n >= PAD_REPLY_SIZE) return 0;
    pad_state.byte_index = n + 1;
    return pad_reply[n];
}

void pad_bind(PadPluginOps *ops, int port)
{
    ops->init = pad_init;
    ops->shutdown = pad_shutdown;
    ops->open = pad_open;
    ops->close = pad_close;
    ops->get_port_mask = pad_get_port_mask;
    ops->read_state = port == 2 ? pad_read_state2 : pad_read_state1;
    ops->reserved1 = pad_reserved1;
    ops->reserved2 = pad_reserved2;
    ops->reserved3 = pad_reserved3;
    ops->reserved4 = pad_reserved4;
    ops->begin_transfer = pad_begin_transfer;
    ops->transfer_byte = pad_transfer_byte;
    ops->reserved5 = pad_reserved5;
}
