#include "tests/rcnt/machine.h"

#include <cstring>

#include "core/mem.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/ee/ee.h"

MachineCalls machine_calls;

/* The pad plug-in's combination check, counted here instead. */
void sys_snapshot_hotkey(void) { machine_calls.hotkey++; }

static void count_vsync(void) { machine_calls.vsync++; }
static void count_spu_update(u32 clocks) { machine_calls.spu_update.push_back(clocks); }
static void note_invalidate(u32 addr, u32 words) { machine_calls.invalidate.emplace_back(addr, words); }

// A copy of the recompiler's interface in which only invalidate is replaced.
static CpuInterface machine_iface;

void MachineTest::SetUp()
{
    static bool ready;
    // Only the first test of the process runs ee_init and cpu_init; later tests reset state.
    if (!ready) {
        ee_init();
        cpu_regs = ee_ptr<CpuRegs>(CPU_REGS_ADDRESS);
        ASSERT_EQ(cpu_init(), 0);
        // Copied from cpu_iface before it is redirected, so the other entries stay the
        // recompiler's.
        machine_iface = *cpu_iface;
        machine_iface.invalidate = note_invalidate;
        ready = true;
    }
    cpu_iface = &machine_iface;
    sys_build = &sys_build_default;
    memset(cpu_regs, 0, sizeof(CpuRegs));
    memset(guest_ram, 0, MEM_RAM_SIZE);
    memset(guest_io, 0, MEM_IO_SIZE);
    memset(guest_bios, 0, MEM_BIOS_SIZE);
    memset(&gpu_ops, 0, sizeof gpu_ops);
    memset(&spu_ops, 0, sizeof spu_ops);
    PsxConfig.pal = 0;
    machine_calls = MachineCalls();
}

void MachineTest::TearDown()
{
    memset(&gpu_ops, 0, sizeof gpu_ops);
    memset(&spu_ops, 0, sizeof spu_ops);
    sys_build = &sys_build_default;
}

void MachineTest::bind_timing_slots(bool with_spu_update)
{
    gpu_ops.vsync = count_vsync;
    // With false the sound slot stays empty, as SetUp leaves it.
    spu_ops.update = with_spu_update ? count_spu_update : nullptr;
}
