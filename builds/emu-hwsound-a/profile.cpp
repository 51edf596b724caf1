/* The emu-hwsound-a program: which options, defaults, timing and plug-ins apply. */
#include "builds/emu-hwsound-a/profile.h"

#include "core/plugins.h"

/* Binders of this program's plug-ins: each stores its plug-in's functions into the slot set once the
 * plug-in is linked into the program. */
static void bind_cdr(CdrPluginOps *ops) { (void)ops; /* disc-image plug-in */ }
static void bind_gpu(GpuPluginOps *ops) { (void)ops; /* GPU plug-in with the launcher builds' additions */ }
static void bind_spu(SpuPluginOps *ops) { (void)ops; /* hardware sound plug-in, first form */ }
static void bind_pad1(PadPluginOps *ops) { (void)ops; /* pad plug-in, port 1 */ }
static void bind_pad2(PadPluginOps *ops) { (void)ops; /* pad plug-in, port 2 */ }

const BuildProfile build_emu_hwsound_a = {
    "emu-hwsound-a",
    1,      /* launcher build: extra options, H-sync counters, exit to the launcher */
    1,            /* xa_off default */
    3,           /* guest cycles per instruction */
    0,        /* GPU block DMA completion: words >> 0 cycles */
    SOUND_HARDWARE_FIRST,
    0,       /* reduced_ops */
    bind_cdr,
    bind_gpu,
    bind_spu,
    bind_pad1,
    bind_pad2,
    nullptr,        /* the GPU's dither settings */
};

void build_emu_hwsound_a_select(void) { sys_build = &build_emu_hwsound_a; }
