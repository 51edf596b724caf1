/* The plug-in binders the programs share: the disc-image, GPU and pad plug-ins are the same in every program;
 * only the sound plug-in differs (bound in each program's own profile). Kept in this header, so each profile
 * library names the plug-ins itself and programs can link the profiles inside their library group. */
#pragma once

#include "core/plugins.h"
#include "plugins/cdimage/cdimage.h"
#include "plugins/gpu/gpu.h"
#include "plugins/pad/pad.h"

/* The disc-image plug-in's operations (get_status stays the core's). */
static inline void bind_common_cdr(CdrPluginOps *ops) { cdr_bind(ops); }

/* The GPU plug-in's operations, with the core's own reserved1 and set_reset_callback. */
static inline void bind_common_gpu(GpuPluginOps *ops)
{
    gpu_bind_ops(ops);
    ops->reserved1 = gpu_reserved1;
    ops->set_reset_callback = gpu_set_reset_callback;
}

/* The pad plug-in's operations for port 1 and port 2. */
static inline void bind_common_pad1(PadPluginOps *ops) { pad_bind(ops, 1); }
static inline void bind_common_pad2(PadPluginOps *ops) { pad_bind(ops, 2); }

/* Copies the start-up dither option into the GPU plug-in. */
static inline void bind_common_gpu_dither(s32 mode) { gpu_set_dither(mode); }

/* A profile's binder members, in BuildProfile's order: the shared binders around the program's own sound
 * binder, and the GPU's dither settings. */
#define BUILD_COMMON_BINDERS(bind_spu)                                                                             \
    bind_common_cdr, bind_common_gpu, bind_spu, bind_common_pad1, bind_common_pad2, bind_common_gpu_dither
