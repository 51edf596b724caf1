/* The pad combinations a game cannot mean, checked once per guest vsync on the console's controller in
 * port 1: a screenshot, and in the launcher builds the way back to the launcher. */
#include "plugins/pad/pad_hotkey.h"

#include "core/sys.h"
#include "plugins/gpu/gpu.h"
#include "plugins/pad/pad.h"

/* The launcher builds link the exit to the launcher; in the main build it is absent. */
extern int launcher_exec(void) __attribute__((weak));

enum : u16 {
    HOTKEY_SCREENSHOT = 0x3F00, /* L2 R2 L1 R1 TRIANGLE CIRCLE */
    HOTKEY_LAUNCHER = 0x0F10,   /* L2 R2 L1 R1 UP */
};

/* Looks at the button word that the last poll left in port 1's read buffer (active low). A combination held
 * takes its action and clears the word to "no buttons", so one press acts once per poll. 0 when a
 * combination acted, else 0xFFFF. A word of 0 (every button at once) is no valid reading. */
u32 pad_hotkey_check(void)
{
    u8 *word = pad_lib_buffers + 2;
    u16 pressed = static_cast<u16>(~(word[0] | word[1] << 8));
    if (pressed == 0xFFFF) return 0xFFFF;
    if ((pressed & HOTKEY_SCREENSHOT) == HOTKEY_SCREENSHOT) {
        word[0] = word[1] = 0xFF;
        gpu_snapshot_write();
        return 0;
    }
    if (sys_build->launcher && (pressed & HOTKEY_LAUNCHER) == HOTKEY_LAUNCHER) {
        word[0] = word[1] = 0xFF;
        if (launcher_exec) launcher_exec(); /* returns only when the launcher cannot be opened */
        return 0;
    }
    return 0xFFFF;
}

/* The per-vsync check the root counters call. */
void sys_snapshot_hotkey(void) { pad_hotkey_check(); }
