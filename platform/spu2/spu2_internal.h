/* Pieces shared by the SPU2 model's own files (not for the rest of the program): the register model
 * (spu2.cpp), the mixing of the two cores' output (spu2_mix.cpp) and the player that runs the mixing in time
 * and hands core 1's output to the capture and the host (spu2_player.cpp). */
#pragma once

#include <mutex>

#include "platform/spu2/spu2.h"
#include "platform/spu2/spu2_effect.h"
#include "platform/spu_voice/spu_voice.h"

struct Spu2Core {
    u16 fifo[SPU2_FIFO_SIZE];
    int fifo_count;
    u32 tsa;                /* transfer address, halfwords */
    int busy_reads;         /* STATX reads left showing bit 10 */
    int settle_reads;       /* STATX reads left showing the settling bits */
    SpuVoiceBank bank;
    Spu2Effect effect;      /* the core's effect unit */
};

struct Spu2State {
    /* One lock for the register side and the mixing; recursive, since the interrupt line may call back in. */
    std::recursive_mutex lock;
    u16 regs[SPU2_REG_BYTES / 2];
    u16 ram[SPU2_RAM_HALFWORDS];
    Spu2Core cores[2];
};
extern Spu2State spu2_state;

/* The register file by offset within the block. */
inline u16 &spu2_reg(u32 offset) { return spu2_state.regs[(offset & (SPU2_REG_BYTES - 1)) >> 1]; }
/* Where core c's copy of the per-core registers and of the volume registers lies. */
inline u32 spu2_core_base(int c) { return static_cast<u32>(c) * SPU2_CORE_STRIDE; }
inline u32 spu2_volume_base(int c) { return static_cast<u32>(c) * SPU2_VOLUME_STRIDE; }

/* ---- Mixing (spu2_mix.cpp) ------------------------------------------------------------------------------ */

enum { SPU2_MIX_CHUNK = 64 };   /* frames mixed at a time */

/* Mixes n frames (at most SPU2_MIX_CHUNK) of both cores; core 1's output into out (left, right interleaved).
 * Called under the lock. */
void spu2_mix(int n, s16 *out);

/* ---- The player (spu2_player.cpp) ----------------------------------------------------------------------- */

/* On the real clock, the first touch of the SPU2 starts it playing. Called under the lock. */
void spu2_player_start(void);
/* Stops the real-time player for good, if it runs (the thread ends, the SPU2's stream of the host's output is
 * closed), and puts the model on the virtual clock. Called without the lock held. */
void spu2_player_stop(void);
/* The player's part of the model's reset: the virtual clock at frame 0, capturing off and emptied. Called
 * under the lock. */
void spu2_player_reset(void);
