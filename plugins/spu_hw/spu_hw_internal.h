/* Inside the hardware sound plug-in: the SPU2 registers it uses, the form it runs as, and the transfer steps
 * shared by the register writes, the DMA blocks, the RAM clear and the earlier form's data port. */
#pragma once

#include "platform/spu2/spu2.h"
#include "plugins/spu_hw/spu_hw.h"

/* SPU2 register offsets (core 0; core 1's lie SPU2_CORE_STRIDE higher, its volumes SPU2_VOLUME_STRIDE higher).
 * ATTR, KON0/1, KOFF0/1, TSAH, TSAL, the FIFO, STATX, PMON0/1, NON0/1, VMIXL0, VMIXEL0, VMIXR0, VMIXER0, MMIX,
 * SSAH, LSAXH, ENDX0/1, MVOLL, EVOLL/R, AVOLL and the effect unit's registers are named by
 * platform/spu2/spu2.h. */
enum : u32 {
    SPU2_VOLL = 0x000, SPU2_VOLR = 0x002, SPU2_PITCH = 0x004, SPU2_ADSR1 = 0x006, SPU2_ADSR2 = 0x008,
    SPU2_VMIXL1 = 0x18A, SPU2_VMIXEL1 = 0x18E,
    SPU2_VMIXR1 = 0x192, SPU2_VMIXER1 = 0x196,
    SPU2_ADMAS = 0x1B0,
    SPU2_SSAL = 0x1C2, SPU2_LSAXL = 0x1C6, /* + 12 v */
    SPU2_MVOLR = 0x762,
    SPU2_AVOLR = 0x76A, SPU2_BVOLL = 0x76C, SPU2_BVOLR = 0x76E,
    SPU2_MVOLXL = 0x770, SPU2_MVOLXR = 0x772,
    SPU2_SPDIF_OUT = 0x7C0,
};

/* What sets the forms apart. */
struct SpuHwForm {
    int pitch_scaled;       /* pitch x 44,100 / 48,000 */
    u32 ram_base;           /* SPU2 halfword of guest sound RAM */
    u32 reg_bias;           /* guest address register units to add before x 4 (ram_base / 4) */
    int mirror_reverb;      /* reverb enable, work area and settings reach the SPU2 */
    int dma_bits_apart;     /* control writes keep their DMA bits in spu_dma_mode */
    int status_drops_dma;   /* a status write with bit 5 set loses bits 4 and 5 */
    u16 core1_avol;         /* core 1 input volume at open */
    int earlier_open;       /* the earlier form's set-up */
};

extern const SpuHwForm spu_hw_forms[3];

static inline const SpuHwForm &spu_hw_current(void) { return spu_hw_forms[spu_hw_form]; }

/* Register access of the SPU2 by offset from spu2_regs. */
static inline u16 spu2_r(u32 offset) { return spu2_read16(spu2_regs + offset); }
static inline void spu2_w(u32 offset, u16 value) { spu2_write16(spu2_regs + offset, value); }

/* A 20-bit SPU2 halfword address written as its high and low halves. */
static inline void spu2_w_addr(u32 offset_high, u32 halfword)
{
    spu2_w(offset_high, static_cast<u16>(halfword >> 16));
    spu2_w(offset_high + 2, static_cast<u16>(halfword));
}
static inline u32 spu2_r_addr(u32 offset_high)
{
    return static_cast<u32>(spu2_r(offset_high)) << 16 | spu2_r(offset_high + 2);
}

/* Moves spu_hw_xfer_addr on by a halfword; at the end of sound RAM it goes back to 0 and the SPU2's transfer
 * address to the guest RAM's base. Returns 1 at the wrap. */
int spu_hw_xfer_step(void);

/* Starts a manual transfer of what waits in core's FIFO and waits until the SPU2 is no longer busy. */
void spu_hw_burst(int core);
