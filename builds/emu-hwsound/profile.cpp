/* The emu-hwsound program: which options, defaults, timing and plug-ins apply. */
#include "builds/emu-hwsound/profile.h"

#include "builds/common/bind.h"
#include "core/plugins.h"
#include "launcher/rcnt_hsync.h"
#include "plugins/spu_hw/spu_hw.h"

/* The disc-image, GPU and pad plug-ins are bound by the shared binders (the GPU plug-in turns its launcher
 * additions on by this profile's launcher flag); the sound plug-in is the hardware one. */
static void bind_spu(SpuPluginOps *ops) { spu_hw_bind_full(ops); }

const BuildProfile build_emu_hwsound = {
    "emu-hwsound",
    1,      /* launcher build: extra options, exit to the launcher */
    1,            /* xa_off default */
    3,           /* guest cycles per instruction */
    0,        /* GPU block DMA completion: words >> 0 cycles */
    SOUND_HARDWARE,
    1,       /* reduced_ops */
    BUILD_COMMON_BINDERS(bind_spu),
    &rcnt_hsync_model,
};

void build_emu_hwsound_select(void) { sys_build = &build_emu_hwsound; }
