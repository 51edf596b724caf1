/* The program's entry: start-up in its fixed order, plug-in and memory-card set-up, and the guest reset. */
#include <cstdio>

#include "core/boot.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "core/vectors.h"
#include "cpu/cpu.h"
#include "devices/mcd/mcd.h"
#include "platform/ee/ee.h"
#include "platform/sif/sif.h"

u32 emu_running;
CpuRegs *cpu_regs;

int sys_init(void)
{
    if (cpu_init() == -1) return -1;
    if (plugins_load() == -1) {
        sys_printf("HW init problem, exiting\n");
        return -1;
    }
    mcd_load_both(PsxConfig.mcd1_path, PsxConfig.mcd2_path);
    return 0;
}

void sys_reset(void)
{
    sys_printf("Reset emu\n");
    cpu_reset();
}

int emu_main(int argc, char **argv)
{
    SifInitRpc(0);
    // cpu_regs is set before the vectors are installed, so a fault report can already print the
    // guest pc from the scratchpad record.
    cpu_regs = ee_ptr<CpuRegs>(CPU_REGS_ADDRESS);
    exc_install_vectors();

    sys_set_boot_path(argc > 0 ? argv[0] : nullptr);
    sys_printf("BOOT path: %s\n", PsxConfig.boot_path);
    sys_printf("Configuration\n");

    // While emu_running is 0, sys_hotkey_event ignores every event, so hot keys stay inert
    // throughout start-up.
    emu_running = 0;
    sys_config_defaults();
    int boot = sys_apply_options(argc, argv);

    sys_printf("Sys init\n");
    // Start-up failure returns -2 and a plug-in that fails to open returns -1, so the caller can
    // tell the two apart.
    if (sys_init() == -1) return -2;

    sys_printf("Hardware configuration\n");
    if (plugins_open() < 0) return -1;

    sys_printf("Reset\n");
    sys_reset();
    if (sys_build->set_gpu_dither) sys_build->set_gpu_dither(dither_mode);

    if (boot & SYS_BOOT_CD) {
        boot_cd_identify();
        // The plug-ins are closed before the message, and 1 tells the caller the disc could not be
        // booted.
        if (boot_cd_direct() == -1) {
            plugins_close();
            sys_message("CDRom problem!\n");
            return 1;
        }
    } else if (boot & SYS_BOOT_EXE) {
        boot_exe_load(exe_path);
    } else {
        // With neither boot flag set, the BIOS runs alone and the game id reads "bios".
        snprintf(PsxConfig.game_id, sizeof PsxConfig.game_id, "bios");
    }

    emu_running = 1;
    sys_printf("Execute\n");
    cpu_iface->execute();
    return 0; /* the CPU interface runs for ever; reached only with a test double */
}
