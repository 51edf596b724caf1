/* The hot-key events of the main build: save, next slot, load, preview, the three emulation switches,
 * screenshot, lid open and close, CPU reset and stop. Results show through the GPU plug-in's message line. */
#include <cstdio>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/state.h"
#include "core/sys.h"
#include "cpu/cpu.h"

enum { HOTKEY_TEXT_SIZE = 256 };

static void hotkey_show(const char *text)
{
    if (gpu_ops.show_message) gpu_ops.show_message(text);
}

/* Shows the current slot's preview again, so that it follows the slot or a new save. */
static void hotkey_refresh_preview(void)
{
    if (!sstate_preview_shown) return;
    sstate_preview_toggle();
    sstate_preview_toggle();
}

/* Flips a switch of the configuration; the new value, 0 or 1. */
static u32 hotkey_toggle(u32 *flag)
{
    *flag = *flag ? 0 : 1;
    return *flag;
}

void sys_hotkey_event(u32 e)
{
    if (!emu_running || e >= HOTKEY_EVENTS) return;
    char text[HOTKEY_TEXT_SIZE], name[SSTATE_NAME_SIZE];
    const int shown_slot = static_cast<int>(sstate_slot + 1);
    const bool locked = PsxConfig.hotkeys_locked != 0;
    switch (e) {
    case HOTKEY_SAVE: {
        sstate_select_preview_slot();
        const int r = sstate_file_name(name, sizeof name) == 0 ? sstate_save(name) : -1;
        hotkey_refresh_preview();
        if (r == 0) snprintf(text, sizeof text, "Saved Savestate in slot %d", shown_slot);
        else snprintf(text, sizeof text, "Saving Savestate %d failed", shown_slot);
        hotkey_show(text);
        break;
    }
    case HOTKEY_NEXT_SLOT:
        sstate_slot = sstate_slot + 1 < SSTATE_SLOTS ? sstate_slot + 1 : 0;
        sstate_select_preview_slot();
        hotkey_refresh_preview();
        break;
    case HOTKEY_LOAD: {
        const int r = sstate_file_name(name, sizeof name) == 0 ? sstate_load(name) : -1;
        if (r == 0) snprintf(text, sizeof text, "Loaded Savestate %d", shown_slot);
        else snprintf(text, sizeof text, "Loading Savestate %d failed", shown_slot);
        hotkey_show(text);
        break;
    }
    case HOTKEY_PREVIEW:
        sstate_preview_toggle();
        break;
    case HOTKEY_SIO_IRQ:
        if (!locked) hotkey_show(hotkey_toggle(&PsxConfig.sio_irq_always) ? "SIrq ON" : "SIrq OFF");
        break;
    case HOTKEY_BLACK_WHITE:
        if (!locked) hotkey_show(hotkey_toggle(&PsxConfig.mdec_black_white) ? "BWM ON" : "BWM OFF");
        break;
    case HOTKEY_XA:
        if (!locked) hotkey_show(hotkey_toggle(&PsxConfig.xa_off) ? "XA OFF" : "Xa ON");
        break;
    case HOTKEY_SNAPSHOT:
        if (!locked && gpu_ops.take_snapshot) gpu_ops.take_snapshot();
        break;
    case HOTKEY_LID_OPEN:
        hotkey_show("CDR: Case Opened");
        cd_lid_open = 1;
        break;
    case HOTKEY_LID_CLOSE:
        cd_lid_open = 0;
        hotkey_show("CDR: Case Closed");
        break;
    case HOTKEY_CPU_RESET:
        sys_printf("CPU Reset!\n");
        if (cpu_iface && cpu_iface->reset) cpu_iface->reset();
        break;
    case HOTKEY_STOP:
        emu_running = 0;
        plugins_close();
        break;
    default: /* HOTKEY_NONE, HOTKEY_UNUSED */
        break;
    }
}
