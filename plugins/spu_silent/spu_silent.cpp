/* The silent sound plug-in: register image, sound RAM, the data port and its transfer address, DMA blocks,
 * the envelope-read cycle and the state record. */
#include "plugins/spu_silent/spu_silent.h"

#include <cstddef>
#include <cstring>

#include "core/plugins.h"

// Every register write lands here first, at index ((reg - SPU_REG_FIRST) >> 1) masked to
// SPU_REG_COUNT; registers with no case of their own read back from here, and the state record
// saves and loads it.
u16 spu_reg_image[SPU_REG_COUNT];
// Sound RAM as bytes, each halfword stored low byte first.
u8 spu_ram_image[SPU_RAM_SIZE];
// Stays SPU_ADDR_UNSET until the transfer address register is written or the data port steps it;
// while unset, write_ram and read_ram use their own address argument instead of the port.
u32 spu_transfer_addr = SPU_ADDR_UNSET;
u16 spu_irq_addr;
u16 spu_control;
// Holds only the SPU_STATUS_KEPT bits of the last status write.
u16 spu_status;
// Per-voice position in spu_env_read_table, starting at 0: the first envelope read moves it to 1
// and returns 0, the 31st reaches 31 and returns 0x7FFF, and the 32nd wraps it to 0 and returns
// 0x7FFF again.
u16 spu_env_read_step[SPU_VOICES];

/* A polled envelope level reads 0 thirty times, then 0x7FFF twice: every voice seems to finish soon. */
const u16 spu_env_read_table[32] = {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7FFF};

static void (*spu_irq_callback)(void);

// Only its first six bytes go into a record's header.
static const char SPU_STATE_TAG[8] = {'P', 'S', '2', '_', 'N', 0, 0, 0};

/* ---- Sound RAM and the data port ------------------------------------------------------------------------- */

static inline u16 spu_ram_get(u32 a) { return (u16)(spu_ram_image[a] | spu_ram_image[a + 1] << 8); }
// a must be even and at most SPU_RAM_SIZE - 2; the callers clear bit 0 and keep a inside the RAM.
static inline void spu_ram_put(u32 a, u16 v)
{
    spu_ram_image[a] = (u8)v;
    spu_ram_image[a + 1] = (u8)(v >> 8);
}

/* The address of the next data-port halfword, moving the transfer address on. An unset address counts as 0;
 * every other one is below SPU_RAM_SIZE, as only the register write (at most 0x7FFF8) and this step set it. */
static inline u32 spu_port_step(void)
{
    // The mask folds any stored address back into the RAM before it is used.
    u32 a = spu_transfer_addr == SPU_ADDR_UNSET ? 0 : spu_transfer_addr & (SPU_RAM_SIZE - 1);
    u32 next = a + 2;
    // A halfword at SPU_RAM_SIZE - 2 gives next = SPU_RAM_SIZE, which wraps to 0; after any step
    // the address is set, so write_ram and read_ram go through the port from then on.
    spu_transfer_addr = next > SPU_RAM_SIZE - 1 ? 0 : next;
    return a & ~1u;
}

void spu_silent_write_data(u16 value) { spu_ram_put(spu_port_step(), value); }

u16 spu_silent_read_data(void) { return spu_ram_get(spu_port_step()); }

// A count of 0 or less writes nothing and leaves the transfer address where it was.
void spu_silent_write_data_block(u16 *src, int halfwords)
{
    for (int i = 0; i < halfwords; i++) spu_silent_write_data(src[i]);
}

void spu_silent_read_data_block(u16 *dst, int halfwords)
{
    for (int i = 0; i < halfwords; i++) dst[i] = spu_silent_read_data();
}

int spu_silent_write_ram(u32 address, u16 value)
{
    // Without a transfer address, an address at or past SPU_RAM_SIZE becomes SPU_RAM_SIZE - 1,
    // which & ~1 turns into the last halfword, SPU_RAM_SIZE - 2.
    if (spu_transfer_addr != SPU_ADDR_UNSET) spu_silent_write_data(value);
    else spu_ram_put((address < SPU_RAM_SIZE ? address : SPU_RAM_SIZE - 1) & ~1u, value);
    return 0;
}

u16 spu_silent_read_ram(u32 address)
{
    if (spu_transfer_addr != SPU_ADDR_UNSET) return spu_silent_read_data();
    return spu_ram_get((address < SPU_RAM_SIZE ? address : SPU_RAM_SIZE - 1) & ~1u);
}

/* ---- Registers ---------------------------------------------------------------------------------------------- */

static inline u32 spu_reg_index(u32 reg) { return ((reg - SPU_REG_FIRST) >> 1) & (SPU_REG_COUNT - 1); }

void spu_silent_write_register(u32 address, u16 value)
{
    // Clearing bit 0 and everything above bit 11 makes an odd address and every mirror name the
    // same register.
    u32 reg = address & 0xFFE;
    spu_reg_image[spu_reg_index(reg)] = value;
    switch (reg) {
    case SPU_REG_IRQ_ADDR: spu_irq_addr = value; break;
    // The register counts 8-byte units: 0x100 puts the port at byte 0x800.
    case SPU_REG_TRANSFER_ADDR: spu_transfer_addr = (u32)value * 8; break;
    case SPU_REG_DATA: spu_silent_write_data(value); break;
    case SPU_REG_CONTROL: spu_control = value; break;
    case SPU_REG_STATUS: spu_status = value & SPU_STATUS_KEPT; break;
    default: break;
    }
}

u16 spu_silent_read_register(u32 address)
{
    u32 reg = address & 0xFFE;
    // Each voice has 16 bytes of registers: (reg - SPU_REG_FIRST) >> 4 is the voice and reg & 0xF
    // the offset within it.
    if (reg >= SPU_REG_FIRST && reg < SPU_REG_VOICE_END) {
        u32 voice = (reg - SPU_REG_FIRST) >> 4;
        switch (reg & 0xF) {
        case SPU_VOICE_ENVELOPE: {
            u16 step = (u16)((spu_env_read_step[voice] + 1) & 31);
            spu_env_read_step[voice] = step;
            return spu_env_read_table[step];
        }
        case SPU_VOICE_LOOP: return 0;
        default: return spu_reg_image[spu_reg_index(reg)];
        }
    }
    switch (reg) {
    case SPU_REG_IRQ_ADDR: return spu_irq_addr;
    // The division truncates, so an address the port has stepped to a non-multiple of 8 reads back
    // rounded down.
    case SPU_REG_TRANSFER_ADDR: return (u16)(spu_transfer_addr / 8);
    case SPU_REG_DATA: return spu_silent_read_data();
    case SPU_REG_CONTROL: return spu_control;
    case SPU_REG_STATUS: return spu_status;
    default: return spu_reg_image[spu_reg_index(reg)];
    }
}

/* ---- State record ----------------------------------------------------------------------------------------- */

static void spu_put32(u8 *p, u32 v)
{
    // Stored low byte first, matching spu_get32.
    for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

static u32 spu_get32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

static void spu_state_header(u8 *r)
{
    // Writes the tag, version and size over whatever the record holds; mode 2 of
    // spu_silent_state_io writes only this header.
    memcpy(r, SPU_STATE_TAG, 6);
    spu_put32(r + offsetof(SpuSilentSaveState, version), SPU_STATE_VERSION);
    spu_put32(r + offsetof(SpuSilentSaveState, size), SPU_STATE_SIZE);
}

void spu_silent_state_save(void *record, u32 transfer_addr)
{
    u8 *r = static_cast<u8 *>(record);
    const size_t regs_at = offsetof(SpuSilentSaveState, regs), ram_at = offsetof(SpuSilentSaveState, ram);
    // Zeroing the whole record first leaves every field that is not written below at 0.
    memset(r, 0, SPU_STATE_SIZE);
    spu_state_header(r);
    for (u32 i = 0; i < SPU_REG_COUNT; i++) {
        r[regs_at + 2 * i] = (u8)spu_reg_image[i];
        r[regs_at + 2 * i + 1] = (u8)(spu_reg_image[i] >> 8);
    }
    memcpy(r + ram_at, spu_ram_image, SPU_RAM_SIZE);
    // Marks xfer_addr as valid; replay sets the transfer address only when it finds this marker.
    spu_put32(r + offsetof(SpuSilentSaveState, xfer_kept), SPU_STATE_XFER_KEPT);
    spu_put32(r + offsetof(SpuSilentSaveState, xfer_addr), transfer_addr);
}

void spu_silent_state_replay(const void *record, void (*write_register)(u32 address, u16 value),
                             void (*set_transfer_addr)(u32 address))
{
    const u8 *r = static_cast<const u8 *>(record);
    const size_t regs_at = offsetof(SpuSilentSaveState, regs), ram_at = offsetof(SpuSilentSaveState, ram);
    // RAM and image are loaded before the replay, so the register handlers see the loaded state
    // and each write stores the same value back into the image.
    memcpy(spu_ram_image, r + ram_at, SPU_RAM_SIZE);
    for (u32 i = 0; i < SPU_REG_COUNT; i++)
        spu_reg_image[i] = (u16)(r[regs_at + 2 * i] | r[regs_at + 2 * i + 1] << 8);
    /* Replay every register in address order, key-on last, so that the addresses, control and status follow
     * the image; not the data port, whose write would store into the sound RAM just loaded. */
    for (u32 reg = SPU_REG_FIRST; reg < SPU_REG_FIRST + 2 * SPU_REG_COUNT; reg += 2) {
        // Key-on is held back for the end; the data port is left out entirely.
        if (reg == SPU_REG_KEY_ON_LOW || reg == SPU_REG_KEY_ON_HIGH || reg == SPU_REG_DATA) continue;
        write_register(0x1F801000u | reg, spu_reg_image[spu_reg_index(reg)]);
    }
    if (spu_get32(r + offsetof(SpuSilentSaveState, xfer_kept)) == SPU_STATE_XFER_KEPT) {
        u32 a = spu_get32(r + offsetof(SpuSilentSaveState, xfer_addr));
        // An unset address stays unset; any other one is cut to an even byte address inside the
        // RAM.
        set_transfer_addr(a == SPU_ADDR_UNSET ? a : a & (SPU_RAM_SIZE - 2));
    }
    // Key-on comes after the transfer address too, so every voice starts with all of its settings
    // restored.
    write_register(0x1F801000u | SPU_REG_KEY_ON_LOW, spu_reg_image[spu_reg_index(SPU_REG_KEY_ON_LOW)]);
    write_register(0x1F801000u | SPU_REG_KEY_ON_HIGH, spu_reg_image[spu_reg_index(SPU_REG_KEY_ON_HIGH)]);
}

static void spu_silent_set_transfer_addr(u32 address) { spu_transfer_addr = address; }

int spu_silent_state_io(int mode, void *record)
{
    // A null record does nothing and returns 0; any mode other than 0, 1 or 2 returns 1 and leaves
    // the record untouched.
    if (!record) return 0;
    u8 *r = static_cast<u8 *>(record);
    // Mode 1 saves, mode 2 writes only the header, mode 0 loads and replays.
    if (mode == 1) spu_silent_state_save(r, spu_transfer_addr);
    else if (mode == 2) spu_state_header(r);
    else if (mode == 0) spu_silent_state_replay(r, spu_silent_write_register, spu_silent_set_transfer_addr);
    return 1;
}

/* ---- The other members ------------------------------------------------------------------------------------ */

int spu_silent_init(void) { return 0; }
int spu_silent_shutdown(void) { return 0; }
int spu_silent_open(int display)
{
    (void)display;
    return 0;
}
int spu_silent_close(void) { return 0; }
int spu_silent_reserved1(void) { return 0; }
void spu_silent_reserved2(void) {}
int spu_silent_reserved3(void) { return 0; }
void spu_silent_key_on_low(u16 mask) { (void)mask; }
void spu_silent_key_on_high(u16 mask) { (void)mask; }
void spu_silent_key_off_low(u16 mask) { (void)mask; }
void spu_silent_key_off_high(u16 mask) { (void)mask; }
void spu_silent_set_voice_start(int voice, u16 value) { (void)voice, (void)value; }
void spu_silent_set_voice_pitch(int voice, u16 value) { (void)voice, (void)value; }
void spu_silent_set_voice_volume_left(int voice, s16 value) { (void)voice, (void)value; }
void spu_silent_set_voice_volume_right(int voice, s16 value) { (void)voice, (void)value; }
void spu_silent_play_xa(XaDecoder *xa) { (void)xa; }
void spu_silent_set_irq_callback(void (*callback)(void)) { spu_irq_callback = callback; }
void spu_silent_update(u32 elapsed_cycles) { (void)elapsed_cycles; }

// Fills every member, including reserved2, reserved3, write_ram, read_ram, write_data and
// read_data, which the hardware plug-in's full and second forms leave null.
void spu_silent_bind(SpuPluginOps *ops)
{
    ops->init = spu_silent_init;
    ops->shutdown = spu_silent_shutdown;
    ops->open = spu_silent_open;
    ops->close = spu_silent_close;
    ops->reserved1 = spu_silent_reserved1;
    ops->reserved2 = spu_silent_reserved2;
    ops->reserved3 = spu_silent_reserved3;
    ops->key_on_low = spu_silent_key_on_low;
    ops->key_on_high = spu_silent_key_on_high;
    ops->key_off_low = spu_silent_key_off_low;
    ops->key_off_high = spu_silent_key_off_high;
    ops->write_ram = spu_silent_write_ram;
    ops->read_ram = spu_silent_read_ram;
    ops->set_voice_start = spu_silent_set_voice_start;
    ops->set_voice_pitch = spu_silent_set_voice_pitch;
    ops->set_voice_volume_right = spu_silent_set_voice_volume_right;
    ops->set_voice_volume_left = spu_silent_set_voice_volume_left;
    ops->write_register = spu_silent_write_register;
    ops->read_register = spu_silent_read_register;
    ops->write_data = spu_silent_write_data;
    ops->read_data = spu_silent_read_data;
    ops->write_data_block = spu_silent_write_data_block;
    ops->read_data_block = spu_silent_read_data_block;
    ops->play_xa = spu_silent_play_xa;
    ops->state_io = spu_silent_state_io;
    ops->set_irq_callback = spu_silent_set_irq_callback;
    ops->update = spu_silent_update;
}
