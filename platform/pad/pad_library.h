/* The console's pad library, as the emulator uses it: two ports (slot 0 only), each with a controller that is
 * found, set to a mode and read into a 32-byte buffer. The program loads the IOP modules "rom0:SIO2MAN" and
 * "rom0:PADMAN" first (SifLoadModule, which knows them as built-in modules).
 *
 * On this host the controllers are fed by a pad script per port (--pad1=FILE, --pad2=FILE), by the host's game
 * controllers (pad_controllers.h: the first two drive ports 0 and 1, hot-plugged; a port with a script ignores
 * its game controller) and, while a window is open, by the keyboard on port 0 (see pad_host_key for the
 * mapping). Port 0 always has a controller; port 1 has one while a script is given or a game controller is
 * attached to it.
 *
 * The read buffer: byte 0 0 (a valid reading), byte 1 the controller's mode (0x41 digital, 0x73 analog, 0x79
 * analog with pressure-sensitive buttons), bytes 2-3 the button word, active low, low byte first (bit 0 SELECT,
 * 1 L3, 2 R3, 3 START, 4 UP, 5 RIGHT, 6 DOWN, 7 LEFT, 8 L2, 9 R2, 10 L1, 11 R1, 12 TRIANGLE, 13 CIRCLE, 14 CROSS,
 * 15 SQUARE), bytes 4-7 right stick x, y, left stick x, y (0x80 centred, 0 left or up), bytes 8-19 the pressure
 * of RIGHT, LEFT, UP, DOWN, TRIANGLE, CIRCLE, CROSS, SQUARE, L1, R1, L2, R2 (0xFF fully pressed, 0 released). */
#pragma once

#include "platform/types.h"

enum {
    PAD_STATE_DISCONN = 0,
    PAD_STATE_FINDPAD = 1,
    PAD_STATE_FINDCTP1 = 2,
    PAD_STATE_EXECCMD = 5,
    PAD_STATE_STABLE = 6,
    PAD_STATE_ERROR = 7,
};

enum { PAD_MMODE_DIGITAL = 0, PAD_MMODE_DUALSHOCK = 1 };
enum { PAD_MMODE_UNLOCK = 2, PAD_MMODE_LOCK = 3 };

enum { PAD_READ_SIZE = 32, PAD_PORT_AREA_SIZE = 256 };

/* Mode bytes of the read buffer. */
enum : u8 { PAD_MODE_DIGITAL = 0x41, PAD_MODE_ANALOG = 0x73, PAD_MODE_PRESSURE = 0x79 };

/* Button bits of the button word (a set bit here; the word itself is active low). */
enum : u16 {
    PAD_SELECT = 0x0001, PAD_L3 = 0x0002, PAD_R3 = 0x0004, PAD_START = 0x0008,
    PAD_UP = 0x0010, PAD_RIGHT = 0x0020, PAD_DOWN = 0x0040, PAD_LEFT = 0x0080,
    PAD_L2 = 0x0100, PAD_R2 = 0x0200, PAD_L1 = 0x0400, PAD_R1 = 0x0800,
    PAD_TRIANGLE = 0x1000, PAD_CIRCLE = 0x2000, PAD_CROSS = 0x4000, PAD_SQUARE = 0x8000,
};

/* Starts the library (mode 0). 1. */
int padInit(int mode);
/* Opens a port with its 256-byte, 64-byte-aligned area. 1, or 0 when the port is out of range or the area is
 * missing or misaligned. */
int padPortOpen(int port, int slot, void *area);
/* Closes a port. 1, or 0 when it was not open. */
int padPortClose(int port, int slot);
/* Reads the port's controller into data (32 bytes). 1 when a reading was made (open port, stable
 * controller), 0 otherwise (data then holds 0xFF in byte 0 and the rest is unchanged). */
unsigned char padRead(int port, int slot, void *data);
/* The port's state (PAD_STATE_...). A controller leaves FINDPAD and EXECCMD by itself after a few asks. */
int padGetState(int port, int slot);
/* Sets the controller's mode (PAD_MMODE_DIGITAL or _DUALSHOCK) and lock (PAD_MMODE_LOCK locks the mode
 * against the analog button; any other value unlocks it). 1, or 0 when the port has no stable controller. */
int padSetMainMode(int port, int slot, int mode, int lock);
/* Turns on the pressure-sensitive buttons of a controller in analog mode (mode byte 0x79). 1, or 0 when the
 * port has no stable controller. */
int padEnterPressMode(int port, int slot);

/* ---- The host's side ---------------------------------------------------------------------------------- */

/* Loads a pad script for port 0 or 1, replacing the previous one. A script holds lines "FRAME WORD...":
 * from presented frame FRAME on (until the next line's frame) the words hold: button names (SELECT L3 R3
 * START UP RIGHT DOWN LEFT L2 R2 L1 R1 TRIANGLE CIRCLE CROSS SQUARE), stick positions (LX=n LY=n RX=n RY=n,
 * 0-255, 128 centred), ANALOG or DIGITAL (the controller's analog button: switches its mode once when the
 * line is reached, unless the mode is locked), UNPLUG (no controller while the line holds). Words are not
 * case-sensitive; '#' starts a comment; frames must not decrease. Before the first line nothing is pressed.
 * 0, or -1 with a one-line reason in error (size n) for a file that does not open or a bad line. A port with
 * a script has a controller plugged in; port 1 without a script has none. */
int pad_script_load(int port, const char *path, char *error, int n);
/* Drops both scripts, the keyboard state and every controller's state; port 1 loses its controller. */
void pad_host_reset(void);
/* Sets the frame the scripts apply. Where the host layer is linked its count of presented frames is used
 * without this call; a larger value set here wins (tests, hosts without a display). */
void pad_script_set_frame(long frame);
/* Reads host_options.pad1_script / pad2_script (when the host layer is linked) and loads them; called by
 * padInit. 0, or -1 after a message on standard error for a script that does not load. */
int pad_host_load_scripts(void);

/* A key of the window went down (down 1) or up (0); scancode is the USB HID usage code (as SDL scancodes
 * are). The keyboard drives port 0, its keys adding to the script's:
 *   arrow keys       UP DOWN LEFT RIGHT        Z  CROSS      X  CIRCLE     A  SQUARE     S  TRIANGLE
 *   Q  L1    W  R1    1  L2    2  R2           E  L3         R  R3         Enter START   Backspace SELECT
 *   I J K L          left stick up, left, down, right (full deflection)
 *   keypad 8 4 2 6   right stick up, left, down, right
 *   F1               the analog button (toggles digital / analog unless the mode is locked)
 * Other keys are ignored. Safe from any thread. */
void pad_host_key(int scancode, int down);

/* Plugs a controller into port 0 or 1 or pulls it out (plugged 0), whatever the script says. */
void pad_host_plug(int port, int plugged);
/* The mode byte the port's controller would report now (for tests). */
u8 pad_host_mode(int port);
