/* MDEC registers, DMA channels 0 and 1, and the save-state block. */
#include <cstring>

#include <zlib.h>

#include "core/hw.h"
#include "core/mem.h"
#include "core/sys.h"
#include "cpu/cpu_regs.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_ipu.h"

MdecState mdec_state;
u8 mdec_status_toggle;

enum : u32 {
    MDEC_TABLE_BYTES = 128,
    MDEC_INPUT_RESET = 0x100000u,    /* offset in guest RAM of the input after a reset */
    MDEC_DMA_IN = 0,
    MDEC_DMA_OUT = 1,
};

/* ---- Guest RAM -------------------------------------------------------------------------------------------- */

static inline u32 mdec_ee(const u8 *p) { return (u32)(uintptr_t)p; }
static inline u8 *mdec_host(u32 a) { return reinterpret_cast<u8 *>((uintptr_t)a); }
static inline u8 *mdec_ram_end(void) { return guest_ram + MEM_RAM_SIZE; }

/* The host address of guest address a through the read table when it lies in guest RAM, else null. Only
 * guest RAM is a source or target of the MDEC's transfers. */
static u8 *mdec_ram_at(u32 a)
{
    u8 *p = mem_read_host(a);
    if (!p || p < guest_ram || p >= mdec_ram_end()) return nullptr;
    return p;
}

/* Clears the channel's busy bit and flags its completion interrupt when the guest enabled it. */
static void mdec_dma_complete(int channel)
{
    hw_dma_channel(channel)->chcr &= ~DMA_CHCR_BUSY;
    u32 *dicr = hw_io_word(IO_DMA_IRQ);
    if (*dicr & (1u << (16 + channel))) {
        *dicr |= 1u << (24 + channel);
        hw_irq_raise(IRQ_DMA);
    }
}

/* ---- Registers ------------------------------------------------------------------------------------------ */

u32 mdec_read_data(void) { return mdec_state.command; }

u32 mdec_read_status(void)
{
    if (mdec_status_toggle) mdec_state.status &= ~MDEC_STATUS_BUSY;
    mdec_status_toggle = 1;
    return mdec_state.status;
}

void mdec_write_command(u32 value)
{
    mdec_state.command = value;
    if ((value & MDEC_CMD_DECODE_MASK) == MDEC_CMD_DECODE) mdec_state.length = value & 0xFFFF;
}

void mdec_write_control(u32 value)
{
    if (!(value & MDEC_CONTROL_RESET)) return;
    mdec_state.command = 0;
    mdec_state.status = 0;
    mdec_status_toggle = 0;
}

void mdec_init(void)
{
    mdec_state.command = 0;
    mdec_state.status = 0;
    mdec_state.input = mdec_ee(guest_ram + MDEC_INPUT_RESET);
    if (sys_build->launcher) mdec_ipu_init(); /* the launcher programs convert colours on the IPU */
}

/* ---- DMA -------------------------------------------------------------------------------------------------- */

void mdec_dma_in(u32 base, u32 block, u32 chcr)
{
    (void)block;
    mdec_status_toggle = 0;
    if (chcr != MDEC_DMA_IN_CHCR) return;
    u32 command = mdec_state.command;
    if (command == MDEC_CMD_LOAD_TABLES) {
        const u8 *p = mdec_ram_at(base);
        if (p && mdec_ram_end() - p >= (ptrdiff_t)MDEC_TABLE_BYTES) mdec_load_tables(p);
    } else if ((command & MDEC_CMD_DECODE_MASK) == MDEC_CMD_DECODE) {
        mdec_state.status |= MDEC_STATUS_BUSY;
        mdec_state.input = mdec_ee(mdec_ram_at(base));
    }
    mdec_dma_complete(MDEC_DMA_IN);
}

void mdec_dma_out(u32 base, u32 block, u32 chcr)
{
    mdec_status_toggle = 0;
    if (chcr != MDEC_DMA_OUT_CHCR) return;
    u32 words = (block & 0xFFFF) * (block >> 16);
    cpu_regs->cycle_count += sys_build->launcher ? words * 8 : words / 4;

    int rgb15 = (mdec_state.command & MDEC_CMD_RGB15) != 0;
    u32 mb_words = rgb15 ? MDEC_MACROBLOCK_WORDS_15 : MDEC_MACROBLOCK_WORDS_24;
    u32 mb_bytes = 4 * mb_words;
    u32 count = words / mb_words;
    u8 *out = mdec_ram_at(base);
    u8 *end = mdec_ram_end();
    /* The input as saved or set by channel 0: it must lie in guest RAM as well. */
    const u8 *in = mdec_host(mdec_state.input);
    if (!out || !in || in < guest_ram || in >= end) count = 0;
    else if ((u32)(end - out) / mb_bytes < count) count = (u32)(end - out) / mb_bytes;

    for (u32 i = 0; i < count; i++, out += mb_bytes) {
        if (mdec_decode_blocks(&in, end) < 0) break; /* the stream ran into the end of guest RAM */
        mdec_colour_path(out, rgb15);
    }
    if (count) mdec_state.input = mdec_ee(in);
    mdec_dma_complete(MDEC_DMA_OUT);
}

/* ---- Save state ----------------------------------------------------------------------------------------- */

static void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
static u32 get32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

void mdec_state_save(u8 *block)
{
    memset(block, 0, MDEC_STATE_BLOCK_SIZE);
    put32(block, mdec_state.command);
    put32(block + 4, mdec_state.status);
    put32(block + 8, mdec_state.input);
    put32(block + 12, mdec_state.length);
    for (int i = 0; i < 64; i++) {
        put32(block + 16 + 4 * i, (u32)mdec_quant_luma[i]);
        put32(block + 272 + 4 * i, (u32)mdec_quant_chroma[i]);
    }
}

void mdec_state_load(const u8 *block)
{
    mdec_state.command = get32(block);
    mdec_state.status = get32(block + 4);
    mdec_state.input = get32(block + 8);
    mdec_state.length = get32(block + 12);
    for (int i = 0; i < 64; i++) {
        mdec_quant_luma[i] = (s32)get32(block + 16 + 4 * i);
        mdec_quant_chroma[i] = (s32)get32(block + 272 + 4 * i);
    }
}

int mdec_state_io(gzFile_s *file, int mode)
{
    static u8 block[MDEC_STATE_BLOCK_SIZE];
    if (mode == 1) {
        mdec_state_save(block);
        gzwrite(file, block, MDEC_STATE_BLOCK_SIZE);
    } else if (gzread(file, block, MDEC_STATE_BLOCK_SIZE) == (int)MDEC_STATE_BLOCK_SIZE) {
        mdec_state_load(block);
    }
    return 0;
}
