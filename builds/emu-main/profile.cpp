/* The emu-main program: which options, defaults, timing and plug-ins apply. */
#include "builds/emu-main/profile.h"

#include "builds/common/bind.h"
#include "core/plugins.h"
#include "core/rcnt.h"
#include "plugins/spu_silent/spu_silent.h"

/* The disc-image, GPU and pad plug-ins are bound by the shared binders; the sound plug-in is the silent one. */
static void bind_spu(SpuPluginOps *ops) { spu_silent_bind(ops); }

const BuildProfile build_emu_main = {
    "emu-main",
    0,      /* launcher build: extra options, exit to the launcher */
    1,            /* xa_off default */
    1,           /* guest cycles per instruction */
    3,        /* GPU block DMA completion: words >> 3 cycles */
    SOUND_SILENT,
    0,       /* reduced_ops */
    BUILD_COMMON_BINDERS(bind_spu),
    &rcnt_vsync_model,
};

void build_emu_main_select(void) { sys_build = &build_emu_main; }
