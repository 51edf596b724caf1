/* The plug-in operation slots: binding, and initialisation, opening, closing and shut-down in their order. */
#include <cstdio>
#include <cstring>

#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"

// These are zero-filled globals until plugins_load binds them.
CdrPluginOps cdr_ops;
GpuPluginOps gpu_ops;
SpuPluginOps spu_ops;
PadPluginOps pad1_ops;
PadPluginOps pad2_ops;
u32 cd_lid_open;

/* Binds one set: cleared first, so what the program does not bind stays null. */
template <typename Ops>
static void plugins_bind(Ops *ops, void (*binder)(Ops *), const char *name)
{
    char path[2 * CONFIG_TEXT_SIZE];
    snprintf(path, sizeof path, "%s%s", PsxConfig.plugins_dir, name); /* kept as the plug-in's path; unused */
    // A program with no binder for a set leaves every member of that set null.
    memset(ops, 0, sizeof *ops);
    if (binder) binder(ops);
}

/* The members that the programs with reduced_ops leave unbound; nothing calls them in any program. */
static void plugins_unbind_reduced(void)
{
    cdr_ops.reserved2 = nullptr;
    cdr_ops.reserved3 = nullptr;
    cdr_ops.reserved4 = nullptr;
    gpu_ops.reserved1 = nullptr;
    gpu_ops.configure = nullptr;
    gpu_ops.reserved2 = nullptr;
    gpu_ops.about = nullptr;
    spu_ops.reserved2 = nullptr;
    spu_ops.reserved3 = nullptr;
    spu_ops.write_ram = nullptr;
    spu_ops.read_ram = nullptr;
    spu_ops.write_data = nullptr;
    spu_ops.read_data = nullptr;
    pad1_ops.reserved2 = nullptr;
    pad1_ops.reserved3 = nullptr;
    pad2_ops.reserved2 = nullptr;
    pad2_ops.reserved3 = nullptr;
}

int plugins_bind_spu(void)
{
    plugins_bind(&spu_ops, sys_build->bind_spu, PsxConfig.spu_name);
    return 0;
}

int plugins_load(void)
{
    plugins_bind(&cdr_ops, sys_build->bind_cdr, PsxConfig.cdr_name);
    // The core's own functions are stored after the bind, because plugins_bind clears the whole
    // set first.
    cdr_ops.get_status = cdr_get_status;
    plugins_bind(&gpu_ops, sys_build->bind_gpu, PsxConfig.gpu_name);
    gpu_ops.set_reset_callback = gpu_set_reset_callback;
    gpu_ops.reserved1 = gpu_reserved1;
    plugins_bind_spu();
    plugins_bind(&pad1_ops, sys_build->bind_pad1, PsxConfig.pad1_name);
    plugins_bind(&pad2_ops, sys_build->bind_pad2, PsxConfig.pad2_name);
    // This runs after all five binds, so it clears whatever the binders filled in.
    if (sys_build->reduced_ops) plugins_unbind_reduced();
    PsxConfig.pad_transfer_bypass = 0;

    int r;
    // Initialisation stops at the first negative result. Plug-ins initialised before the failure
    // stay initialised.
    if ((r = cdr_ops.init()) < 0) {
        sys_message("CDR initialisation error : %d", r);
        return -1;
    }
    if ((r = gpu_ops.init()) < 0) {
        sys_message("GPU initialisation error: %d", r);
        return -1;
    }
    if ((r = spu_ops.init()) < 0) {
        sys_message("SPU initialisation error: %d", r);
        return -1;
    }
    // Each pad plug-in is told its port number, 1 or 2.
    if ((r = pad1_ops.init(1)) < 0) {
        sys_message("PAD1 initialisation error: %d", r);
        return -1;
    }
    if ((r = pad2_ops.init(2)) < 0) {
        sys_message("PAD2 initialisation error: %d", r);
        return -1;
    }
    return 0;
}

int plugins_open(void)
{
    int r;
    // plugins_load binds the core's gpu_set_reset_callback, which ignores its argument, so after
    // plugins_load this call changes nothing.
    gpu_ops.set_reset_callback(cpu_reset_callback);
    if ((r = cdr_ops.open()) < 0) {
        sys_message("Error CDR HW Open (%d)\n", r);
        return -1;
    }
    int display = 0;
    if ((r = gpu_ops.open(&display, "sss", "qqq")) < 0) {
        sys_message("Error GPU HW Open (%d)\n", r);
        return -1;
    }
    if ((r = spu_ops.open(0)) < 0) {
        sys_message("Error SPU HW Open (%d)\n", r);
        return -1;
    }
    // This is set only after the SPU opens successfully. The callback raises IRQ_SPU through the
    // atomic hw_irq_raise, so it may run on the sound thread.
    spu_ops.set_irq_callback(hw_spu_irq_callback);
    if ((r = pad1_ops.open(0)) < 0) {
        sys_message("Error PAD1 HW Open (%d)\n", r);
        return -1;
    }
    if ((r = pad2_ops.open(0)) < 0) {
        sys_message("Error PAD2 HW Open (%d)\n", r);
        return -1;
    }
    return 0;
}

int plugins_close(void)
{
    // Plug-ins are closed in the same order they were opened. A failure leaves the later ones
    // open.
    if (cdr_ops.close() < 0) {
        sys_message("Error CDR HW Close");
        return -1;
    }
    if (gpu_ops.close() < 0) {
        sys_message("Error GPU HW Close");
        return -1;
    }
    if (spu_ops.close() < 0) {
        sys_message("Error SPU HW Close");
        return -1;
    }
    if (pad1_ops.close() < 0) {
        sys_message("Error PAD1 HW Close");
        return -1;
    }
    if (pad2_ops.close() < 0) {
        sys_message("Error PAD2 HW Close");
        return -1;
    }
    return 0;
}

void plugins_shutdown(void)
{
    // Shutdown order matches initialisation, and no result stops the sequence.
    cdr_ops.shutdown();
    gpu_ops.shutdown();
    spu_ops.shutdown();
    pad1_ops.shutdown();
    pad2_ops.shutdown();
}

int cdr_get_status(CdDriveStatus *status)
{
    // Only the status field is written, so the caller's type value stays as it was.
    status->status = cd_lid_open ? CD_STATUS_LID_OPEN : 0;
    return 0;
}

void cpu_reset_callback(void) { cpu_iface->reset(); }

void gpu_set_reset_callback(void (*callback)(void)) { (void)callback; }

void gpu_reserved1(void) {}
