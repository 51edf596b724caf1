/* The hardware sound plug-in's register write and read, the data port, the DMA blocks, the state record and
 * the binders of its three forms. */
#include <cstddef>

#include "core/plugins.h"
#include "plugins/spu_hw/spu_hw_internal.h"
#include "plugins/spu_silent/spu_silent.h"

const u32 spu2_regs = SPU2_BASE;
u32 spu_hw_xfer_addr;
u16 spu_dma_mode;
int spu_hw_is_up;
int spu_hw_form = SPU_HW_FULL;

/* The IRQ address register, kept for reads. */
static u16 spu_hw_irq_addr;

const SpuHwForm spu_hw_forms[3] = {
    /* pitch, base, bias, reverb, dma bits, status, core-1 AVOL, earlier open */
    {1, SPU2_GUEST_RAM_BASE, 0x8000, 1, 1, 0, 0x7FFF, 0},
    {0, SPU2_GUEST_RAM_BASE, 0x8000, 1, 1, 0, 0x3FFF, 0},
    {0, SPU2_GUEST_RAM_BASE_FIRST, 0x2000, 0, 0, 1, 0x3FFF, 1},
};

/* Guest registers beyond the voices (address AND 0xFFF). */
enum : u32 {
    REG_EVOL_L = 0xD84, REG_EVOL_R = 0xD86,
    REG_KON_L = 0xD88, REG_KON_H = 0xD8A, REG_KOFF_L = 0xD8C, REG_KOFF_H = 0xD8E,
    REG_PMON_L = 0xD90, REG_PMON_H = 0xD92, REG_NON_L = 0xD94, REG_NON_H = 0xD96,
    REG_REVERB_ON_L = 0xD98, REG_REVERB_ON_H = 0xD9A,
    REG_ENDX_L = 0xD9C, REG_ENDX_H = 0xD9E,
    REG_REVERB_AREA = 0xDA2,
    REG_REVERB_APF1 = 0xDC0, REG_REVERB_APF2 = 0xDC2,
    REG_REVERB_COEF_FIRST = 0xDC4, REG_REVERB_COEF_LAST = 0xDD2,
    REG_REVERB_ADDR_FIRST = 0xDD4, REG_REVERB_ADDR_LAST = 0xDFA,
    REG_REVERB_IN_L = 0xDFC, REG_REVERB_IN_R = 0xDFE,
};

static inline u32 spu_hw_image_index(u32 reg) { return ((reg - SPU_REG_FIRST) >> 1) & (SPU_REG_COUNT - 1); }

static inline void spu_hw_ram_put(u32 a, u16 v)
{
    spu_ram_image[a] = static_cast<u8>(v);
    spu_ram_image[a + 1] = static_cast<u8>(v >> 8);
}

static inline u16 spu_hw_ram_get(u32 a) { return static_cast<u16>(spu_ram_image[a] | spu_ram_image[a + 1] << 8); }

/* The SPU2 halfword a guest address register value (8-byte units) names. */
static inline u32 spu_hw_guest_addr(u16 value) { return (value + spu_hw_current().reg_bias) * 4; }

/* The guest address register value an SPU2 halfword address reads back as. */
static inline u16 spu_hw_guest_reg(u32 halfword)
{
    return static_cast<u16>((halfword >> 2) - spu_hw_current().reg_bias);
}

/* ---- The data port ------------------------------------------------------------------------------------------ */

int spu_hw_xfer_step(void)
{
    spu_hw_xfer_addr += 2;
    if (spu_hw_xfer_addr <= SPU_RAM_SIZE - 1) return 0;
    spu_hw_xfer_addr = 0;
    spu2_w_addr(SPU2_TSAH, spu_hw_current().ram_base);
    return 1;
}

void spu_hw_burst(int core)
{
    u32 c = static_cast<u32>(core) * SPU2_CORE_STRIDE;
    spu2_w(c + SPU2_ATTR, static_cast<u16>((spu2_r(c + SPU2_ATTR) & ~SPU2_ATTR_MODE) | SPU2_ATTR_MANUAL_WRITE));
    while (spu2_r(c + SPU2_STATX) & SPU2_STATX_BUSY) {
    }
}

/* The register 0x1F801DA8: the halfword into the RAM image and the FIFO, with no transfer of its own. */
static void spu_hw_port_write(u16 value)
{
    spu_hw_ram_put(spu_hw_xfer_addr & ~1u, value);
    spu2_w(SPU2_FIFO, value);
    spu_hw_xfer_step();
}

u16 spu_hw_read_data(void)
{
    u16 v = spu_hw_ram_get(spu_hw_xfer_addr & ~1u);
    spu_hw_xfer_step();
    return v;
}

void spu_hw_write_data_block(u16 *src, int halfwords)
{
    const u32 base = spu_hw_current().ram_base;
    int pending = 0;
    for (int i = 0; i < halfwords; i++) {
        spu2_w(SPU2_FIFO, src[i]);
        spu_hw_ram_put(spu_hw_xfer_addr & ~1u, src[i]);
        spu_hw_xfer_addr += 2;
        if (spu_hw_xfer_addr > SPU_RAM_SIZE - 1) {
            /* What waits belongs before the wrap; the rest goes from the start of guest RAM. */
            spu_hw_xfer_addr = 0;
            spu_hw_burst(0);
            pending = 0;
            spu2_w_addr(SPU2_TSAH, base);
        } else if (++pending == SPU2_FIFO_SIZE) {
            spu_hw_burst(0);
            pending = 0;
            spu2_w_addr(SPU2_TSAH, base + spu_hw_xfer_addr / 2);
        }
    }
    if (pending > 0) {
        spu_hw_burst(0);
        spu2_w_addr(SPU2_TSAH, base + spu_hw_xfer_addr / 2);
    }
    spu_dma_mode = 0;
}

void spu_hw_read_data_block(u16 *dst, int halfwords)
{
    for (int i = 0; i < halfwords; i++) dst[i] = spu_hw_read_data();
    spu_dma_mode = 0;
}

/* ---- Registers ------------------------------------------------------------------------------------------------ */

/* The voice registers: voice v, offset o within it. */
static void spu_hw_write_voice(u32 v, u32 o, u16 value)
{
    const u32 voice = 16 * v, addr = 12 * v;
    switch (o) {
    case 0x0: spu2_w(voice + SPU2_VOLL, value); break;
    case 0x2: spu2_w(voice + SPU2_VOLR, value); break;
    case 0x4:
        /* The SPU2 runs at 48 kHz; unsigned arithmetic keeps every value in range. */
        spu2_w(voice + SPU2_PITCH,
               spu_hw_current().pitch_scaled ? static_cast<u16>(value * 44100u / 48000u) : value);
        break;
    case 0x6: spu2_w_addr(addr + SPU2_SSAH, spu_hw_guest_addr(value)); break;
    case 0x8: spu2_w(voice + SPU2_ADSR1, value); break;
    case 0xA: spu2_w(voice + SPU2_ADSR2, value); break;
    case 0xE: spu2_w_addr(addr + SPU2_LSAXH, spu_hw_guest_addr(value)); break;
    default: break; /* envelope level and odd offsets */
    }
}

/* Reverb enable, work area and settings: mirrored only where the form has them. Returns 1 if reg was one. */
static int spu_hw_write_reverb(u32 reg, u16 value)
{
    if (reg == REG_REVERB_ON_L || reg == REG_REVERB_ON_H) {
        u32 half = reg == REG_REVERB_ON_H ? 2 : 0;
        spu2_w(SPU2_VMIXEL0 + half, value);
        spu2_w(SPU2_VMIXER0 + half, value);
    } else if (reg == REG_REVERB_AREA) {
        u32 end = static_cast<u32>(spu2_r(SPU2_EEA)) << 17 | static_cast<u32>(spu2_r(SPU2_EEA_LOW)) << 1;
        u32 a = end - (0x10000u - value) * 8 + 2;
        spu2_w(SPU2_ESAH, static_cast<u16>(a >> 17));
        spu2_w(SPU2_ESAL, static_cast<u16>(a >> 1));
    } else if (reg == REG_REVERB_APF1 || reg == REG_REVERB_APF2) {
        spu2_w((reg == REG_REVERB_APF1 ? SPU2_EFFECT_APF1 : SPU2_EFFECT_APF2) + 2, static_cast<u16>(value * 4));
    } else if (reg >= REG_REVERB_COEF_FIRST && reg <= REG_REVERB_COEF_LAST) {
        spu2_w(SPU2_COEF_FIRST + (reg - REG_REVERB_COEF_FIRST), value);
    } else if (reg >= REG_REVERB_ADDR_FIRST && reg <= REG_REVERB_ADDR_LAST) {
        spu2_w(SPU2_EFFECT_OFFSETS + 2 + 2 * (reg - REG_REVERB_ADDR_FIRST), static_cast<u16>(value * 4));
    } else if (reg == REG_REVERB_IN_L || reg == REG_REVERB_IN_R) {
        spu2_w(reg == REG_REVERB_IN_L ? SPU2_IN_COEF_L : SPU2_IN_COEF_R, value);
    } else {
        return 0;
    }
    return 1;
}

void spu_hw_write_register(u32 address, u16 value)
{
    const SpuHwForm &f = spu_hw_current();
    u32 reg = address & 0xFFF;
    spu_reg_image[spu_hw_image_index(reg)] = value;
    if (reg >= SPU_REG_FIRST && reg < SPU_REG_VOICE_END) {
        spu_hw_write_voice((reg - SPU_REG_FIRST) >> 4, reg & 0xF, value);
        return;
    }
    switch (reg) {
    case REG_EVOL_L: spu2_w(SPU2_EVOLL, value); return;
    case REG_EVOL_R: spu2_w(SPU2_EVOLR, value); return;
    case REG_KON_L: spu2_w(SPU2_KON0, value); return;
    case REG_KON_H: spu2_w(SPU2_KON1, value); return;
    case REG_KOFF_L: spu2_w(SPU2_KOFF0, value); return;
    case REG_KOFF_H: spu2_w(SPU2_KOFF1, value); return;
    case REG_PMON_L: spu2_w(SPU2_PMON0, value); return;
    case REG_PMON_H: spu2_w(SPU2_PMON1, value); return;
    case REG_NON_L: spu2_w(SPU2_NON0, value); return;
    case REG_NON_H: spu2_w(SPU2_NON1, value); return;
    case SPU_REG_IRQ_ADDR: spu_hw_irq_addr = value; return;
    case SPU_REG_TRANSFER_ADDR:
        spu2_w_addr(SPU2_TSAH, spu_hw_guest_addr(value));
        spu_hw_xfer_addr = static_cast<u32>(value) * 8;
        return;
    case SPU_REG_DATA: spu_hw_port_write(value); return;
    case SPU_REG_CONTROL:
        /* A form that mirrors no reverb keeps the SPU2's effect unit off: on, over a work area the form never
         * sets up, it would overwrite the guest's samples as it goes round. */
        if (!f.mirror_reverb) value &= static_cast<u16>(~SPU2_ATTR_EFFECT);
        if (f.dma_bits_apart && (value & 0x20)) {
            spu_dma_mode = value & 0x30;
            spu2_w(SPU2_ATTR, static_cast<u16>(value & ~0x30u));
        } else {
            if (f.dma_bits_apart) spu_dma_mode = 0;
            spu2_w(SPU2_ATTR, value);
        }
        return;
    case SPU_REG_STATUS:
        if (f.status_drops_dma && (value & 0x20)) value &= static_cast<u16>(~0x30u);
        spu2_w(SPU2_STATX, value);
        return;
    default: break;
    }
    if (f.mirror_reverb) spu_hw_write_reverb(reg, value);
    /* Everything else (main, CD and external volumes, voice end flags, transfer control) stays in the image. */
}

u16 spu_hw_read_register(u32 address)
{
    u32 reg = address & 0xFFF;
    if (reg >= SPU_REG_FIRST && reg < SPU_REG_VOICE_END) {
        u32 v = (reg - SPU_REG_FIRST) >> 4;
        switch (reg & 0xF) {
        case SPU_VOICE_ENVELOPE: return spu2_r(16 * v + SPU2_VOICE_ENVX);
        case SPU_VOICE_LOOP: return spu_hw_guest_reg(spu2_r_addr(12 * v + SPU2_LSAXH));
        default: return spu_reg_image[spu_hw_image_index(reg)];
        }
    }
    switch (reg) {
    case SPU_REG_IRQ_ADDR: return spu_hw_irq_addr;
    case SPU_REG_TRANSFER_ADDR: return spu_hw_guest_reg(spu2_r_addr(SPU2_TSAH));
    case SPU_REG_DATA: return spu_hw_read_data();
    case SPU_REG_CONTROL: {
        u16 value = static_cast<u16>(spu2_r(SPU2_ATTR) | spu_dma_mode);
        /* The reverb bit reads back as the guest wrote it, also where it does not reach the SPU2. */
        if (!spu_hw_current().mirror_reverb) value |= spu_reg_image[spu_hw_image_index(reg)] & SPU2_ATTR_EFFECT;
        return value;
    }
    case SPU_REG_STATUS: return spu2_r(SPU2_STATX);
    case REG_ENDX_L: return spu2_r(SPU2_ENDX0);
    case REG_ENDX_H: return spu2_r(SPU2_ENDX1);
    default: return spu_reg_image[spu_hw_image_index(reg)];
    }
}

/* ---- State record -------------------------------------------------------------------------------------------- */

/* The transfer address a record kept, and the SPU2's with it, as a block transfer leaves them. This plug-in has
 * no unset address: one from a record that had none is 0. */
static void spu_hw_set_xfer_addr(u32 address)
{
    spu_hw_xfer_addr = address == SPU_ADDR_UNSET ? 0 : address;
    spu2_w_addr(SPU2_TSAH, spu_hw_current().ram_base + spu_hw_xfer_addr / 2);
}

int spu_hw_state_io(int mode, void *record)
{
    if (record && mode == 1) {
        spu_silent_state_save(record, spu_hw_xfer_addr);
        return 1;
    }
    if (!record || mode != 0) return spu_silent_state_io(mode, record);
    /* The image's registers replayed onto the SPU2. */
    spu_silent_state_replay(record, spu_hw_write_register, spu_hw_set_xfer_addr);
    return 1;
}

/* ---- The members and their binding -------------------------------------------------------------------------- */

static int spu_hw_reserved1(void) { return 0; }
static void spu_hw_play_xa(XaDecoder *xa) { (void)xa; }
static void spu_hw_set_irq_callback(void (*callback)(void)) { (void)callback; }
static void spu_hw_update(u32 elapsed_cycles) { (void)elapsed_cycles; }

void spu_hw_bind(SpuPluginOps *ops, int form)
{
    spu_hw_form = form == SPU_HW_B || form == SPU_HW_A ? form : SPU_HW_FULL;
    ops->init = spu_silent_init;
    ops->shutdown = spu_silent_shutdown;
    ops->open = spu_hw_open;
    ops->close = spu_hw_close;
    ops->reserved1 = spu_hw_reserved1;
    ops->key_on_low = spu_silent_key_on_low;
    ops->key_on_high = spu_silent_key_on_high;
    ops->key_off_low = spu_silent_key_off_low;
    ops->key_off_high = spu_silent_key_off_high;
    ops->set_voice_start = spu_silent_set_voice_start;
    ops->set_voice_pitch = spu_silent_set_voice_pitch;
    ops->set_voice_volume_right = spu_silent_set_voice_volume_right;
    ops->set_voice_volume_left = spu_silent_set_voice_volume_left;
    ops->write_register = spu_hw_write_register;
    ops->read_register = spu_hw_read_register;
    ops->write_data_block = spu_hw_write_data_block;
    ops->read_data_block = spu_hw_read_data_block;
    ops->play_xa = spu_hw_play_xa;
    ops->state_io = spu_hw_state_io;
    ops->set_irq_callback = spu_hw_set_irq_callback;
    ops->update = spu_hw_update;
    if (spu_hw_form == SPU_HW_A) {
        ops->reserved2 = spu_silent_reserved2;
        ops->reserved3 = spu_silent_reserved3;
        ops->write_ram = spu_hw_write_ram;
        ops->read_ram = spu_hw_read_ram;
        ops->write_data = spu_hw_write_data;
        ops->read_data = spu_hw_read_data;
    } else {
        ops->reserved2 = nullptr;
        ops->reserved3 = nullptr;
        ops->write_ram = nullptr;
        ops->read_ram = nullptr;
        ops->write_data = nullptr;
        ops->read_data = nullptr;
    }
}

void spu_hw_bind_full(SpuPluginOps *ops) { spu_hw_bind(ops, SPU_HW_FULL); }
void spu_hw_bind_b(SpuPluginOps *ops) { spu_hw_bind(ops, SPU_HW_B); }
void spu_hw_bind_a(SpuPluginOps *ops) { spu_hw_bind(ops, SPU_HW_A); }
