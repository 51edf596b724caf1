/* The serial port: the data register's byte exchange with the two controllers (through the pad plug-in
 * slots) and the two memory cards (answered here from their images), the control register, and the
 * interrupt that follows each byte. */
#include "devices/sio/sio.h"

#include <zlib.h>

#include <cstring>

#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "devices/mcd/mcd.h"

u16 sio_status = SIO_STATUS_RESET;
u16 sio_mode;
u16 sio_ctrl;
u16 sio_baud;

u8 sio_buffer[SIO_BUFFER_SIZE];
u32 sio_reply_len;
u32 sio_reply_pos;
u32 sio_pad_phase;
u32 mcd_step;
u32 mcd_rw;
u16 mcd_frame_hi, mcd_frame_lo;

/* The port whose controller answered the 0x01 that started the transfer under way (0: none). */
static int sio_pad_port;

static const u8 mcd_reply_header[4] = {0x00, 0x00, 0x5A, 0x5D};

enum : u8 {
    MCD_END_GOOD = 0x47, /* 'G' */
    MCD_END_BAD_FRAME = 0xFF,
};

/* ---- Helpers -------------------------------------------------------------------------------------------- */

/* The selected port: 1, 2, or 0 when the control register selects no device. */
static int sio_port(void)
{
    switch (sio_ctrl & 0x2002) {
    case 0x0002: return 1;
    case 0x2002: return 2;
    default: return 0;
    }
}

static PadPluginOps *sio_pad_ops(int port) { return port == 1 ? &pad1_ops : &pad2_ops; }
static u8 *sio_card(int port) { return port == 1 ? mcd_buf1 : mcd_buf2; }
static const char *sio_card_file(int port) { return port == 1 ? PsxConfig.mcd1_path : PsxConfig.mcd2_path; }
static u32 sio_frame(void) { return (mcd_frame_hi & 0xFF) * 256u + (mcd_frame_lo & 0xFF); }

/* Moves the reply position on by one; it stays on the buffer's last byte however long a transfer runs. */
static void sio_advance(void)
{
    if (sio_reply_pos < SIO_BUFFER_SIZE - 1) sio_reply_pos++;
}

/* Schedules the serial interrupt for this byte, unless the configuration keeps the interrupt raised. */
static void sio_schedule_irq(void)
{
    if (PsxConfig.sio_irq_always) return;
    u32 delay = sys_build->launcher ? static_cast<u32>(sio_baud) * 8 : SIO_IRQ_DELAY;
    cpu_schedule_event(EVENT_SIO, EVENT_SIO_SLOT, delay);
}

/* A controller byte of the transfer under way: the pad's answer, or 0xFF when the port that answered the
 * address byte is no longer the selected one (the pad is then not called). */
static u8 sio_pad_byte(u8 value)
{
    int port = sio_port();
    if (port == 0 || port != sio_pad_port) return 0xFF;
    return sio_pad_ops(port)->transfer_byte(value);
}

/* ---- Controller transfer -------------------------------------------------------------------------------- */

static void sio_pad_begin(void)
{
    sio_status |= SIO_STAT_RX_READY;
    sio_pad_port = sio_port();
    if (sio_pad_port) sio_buffer[0] = sio_pad_ops(sio_pad_port)->begin_transfer(sio_pad_port);
    sio_reply_len = 2;
    sio_reply_pos = 0;
    sio_pad_phase = 1;
    sio_schedule_irq();
}

static void sio_pad_command(u8 value)
{
    sio_schedule_irq();
    if (!(value & 0x40)) {
        sio_pad_phase = 0;
        return;
    }
    sio_pad_phase = 2;
    sio_reply_pos = 1;
    u8 id = sio_pad_byte(value);
    sio_buffer[1] = id;
    sio_reply_len = (id & 0x0F) == 0 ? 34 : 2 + 2 * (id & 0x0F);
    if (id == 0x41) {
        if (value == 0x43) sio_buffer[1] = 0x43;
        else if (value == 0x45) sio_buffer[1] = 0xF3;
    }
}

static void sio_pad_data(u8 value)
{
    sio_advance();
    sio_buffer[sio_reply_pos] = sio_pad_byte(value);
    if (sio_reply_pos >= sio_reply_len) {
        sio_pad_phase = 0; /* the last byte raises no interrupt */
        return;
    }
    sio_schedule_irq();
}

/* ---- Memory-card transfer ------------------------------------------------------------------------------- */

static void mcd_begin(void)
{
    sio_status |= SIO_STAT_RX_READY;
    memcpy(sio_buffer, mcd_reply_header, sizeof mcd_reply_header);
    sio_reply_len = 3;
    sio_reply_pos = 0;
    mcd_step = 1;
    mcd_rw = 0;
    sio_schedule_irq();
}

static void mcd_command(u8 value)
{
    sio_schedule_irq();
    if (mcd_rw) {
        sio_advance();
        return;
    }
    sio_reply_pos = 1;
    if (value == 'R') mcd_rw = 1;
    else if (value == 'W') mcd_rw = 2;
    else mcd_step = 0;
}

/* The first byte after the frame number: a read lays out its whole reply, a write starts collecting data. A
 * frame past the card's end reads and writes nothing and ends with the error byte. */
static void mcd_first_data(u8 value)
{
    sio_schedule_irq();
    mcd_step = 5;
    if (!mcd_rw) return;
    sio_reply_pos = 0;
    u32 frame = sio_frame();
    bool valid = frame < MCD_FRAMES;
    if (mcd_rw == 1) {
        sio_buffer[0] = 0x5C;
        sio_buffer[1] = 0x5D;
        sio_buffer[2] = static_cast<u8>(mcd_frame_hi);
        sio_buffer[3] = static_cast<u8>(mcd_frame_lo);
        int port = sio_port();
        if (!valid) memset(sio_buffer + 4, 0, MCD_FRAME_SIZE);
        else if (port) memcpy(sio_buffer + 4, sio_card(port) + frame * MCD_FRAME_SIZE, MCD_FRAME_SIZE);
        u8 sum = 0;
        for (int i = 2; i < 132; i++) sum ^= sio_buffer[i];
        sio_buffer[132] = sum;
        sio_buffer[133] = valid ? MCD_END_GOOD : MCD_END_BAD_FRAME;
        sio_reply_len = 133;
    } else {
        sio_buffer[0] = static_cast<u8>(mcd_frame_lo);
        sio_buffer[1] = value;
        sio_buffer[129] = 0x5C;
        sio_buffer[130] = 0x5D;
        sio_buffer[131] = valid ? MCD_END_GOOD : MCD_END_BAD_FRAME;
        sio_reply_len = 131;
    }
}

static void mcd_more_data(u8 value)
{
    sio_advance();
    if (mcd_rw == 2 && sio_reply_pos < MCD_FRAME_SIZE) sio_buffer[sio_reply_pos + 1] = value;
    sio_schedule_irq();
}

/* The end of a card transfer: a written frame of a card in range goes into the card and its file. */
static void mcd_commit(void)
{
    mcd_step = 0;
    int port = sio_port();
    u32 frame = sio_frame();
    if (mcd_rw != 2 || !port || frame >= MCD_FRAMES) return;
    u8 *card = sio_card(port);
    u32 offset = frame * MCD_FRAME_SIZE;
    memcpy(card + offset, sio_buffer + 1, MCD_FRAME_SIZE);
    mcd_write_frame(sio_card_file(port), card, offset, MCD_FRAME_SIZE);
}

/* ---- Registers ------------------------------------------------------------------------------------------ */

/* A byte written to the data register: the next step of the controller or memory-card transfer under way,
 * or the start of one (0x01 controller, 0x81 memory card; any other byte alone is ignored). */
void sio_write_data(u8 value)
{
    if (sio_pad_phase == 1) {
        sio_pad_command(value);
        return;
    }
    if (sio_pad_phase == 2) {
        sio_pad_data(value);
        return;
    }
    switch (mcd_step) {
    case 1: mcd_command(value); break;
    case 2:
        sio_schedule_irq();
        mcd_frame_hi = value;
        sio_buffer[0] = 0;
        sio_reply_len = 1;
        sio_reply_pos = 0;
        mcd_step = 3;
        break;
    case 3:
        sio_schedule_irq();
        mcd_frame_lo = value;
        sio_buffer[0] = static_cast<u8>(mcd_frame_hi);
        sio_reply_len = 1;
        sio_reply_pos = 0;
        mcd_step = 4;
        break;
    case 4: mcd_first_data(value); break;
    case 5: mcd_more_data(value); break;
    default:
        if (value == 0x01) sio_pad_begin();
        else if (value == 0x81) mcd_begin();
        break;
    }
}

/* The data register read: the reply byte at the current position (0 when none is waiting). Reading a step's
 * last byte ends it: a card transfer commits a written frame, a command step moves on to the frame number. */
u8 sio_read_data(void)
{
    if (!(sio_status & SIO_STAT_RX_READY)) return 0;
    u8 value = sio_buffer[sio_reply_pos];
    if (sio_reply_pos == sio_reply_len) {
        sio_status &= static_cast<u16>(~SIO_STAT_RX_READY);
        if (mcd_step == 5) mcd_commit();
        if (sio_pad_phase == 2) sio_pad_phase = 0;
        if (mcd_step == 1) {
            mcd_step = 2;
            sio_status |= SIO_STAT_RX_READY;
        }
    }
    return value;
}

/* A control write: bit 4 acknowledges the interrupt; bit 6, or a value of 0, returns the port to idle and
 * drops a pending interrupt. Bit 4 is not kept. */
void sio_write_ctrl(u16 value)
{
    sio_ctrl = value & static_cast<u16>(~SIO_CTRL_ACK);
    if (value & SIO_CTRL_ACK) sio_status &= static_cast<u16>(~SIO_STAT_IRQ);
    if ((sio_ctrl & SIO_CTRL_RESET) || sio_ctrl == 0) {
        sio_pad_phase = 0;
        mcd_step = 0;
        sio_reply_pos = 0;
        sio_status = SIO_STATUS_RESET;
        cpu_regs->pending_events &= ~EVENT_SIO;
    }
}

/* The interrupt due after a byte: the status shows it and IRQ_SIO is raised. */
void sio_raise_irq(void)
{
    sio_status |= SIO_STAT_IRQ;
    hw_irq_raise(IRQ_SIO);
}

/* ---- Save state ----------------------------------------------------------------------------------------- */

static void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
static void put16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
static u32 get32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
static u16 get16(const u8 *p) { return static_cast<u16>(p[0] | p[1] << 8); }

/* Each item takes four bytes; a halfword item leaves its upper half to the item written after it, which
 * overwrites it as the block's layout has it. */
int sio_state_save(u8 *block)
{
    memset(block, 0, SIO_STATE_SIZE);
    memcpy(block, sio_buffer, SIO_BUFFER_SIZE);
    put16(block + 256, sio_status);
    put16(block + 260, sio_mode);
    put16(block + 264, sio_ctrl);
    put16(block + 266, sio_mode);
    put16(block + 268, sio_baud);
    put16(block + 270, sio_ctrl);
    put32(block + 272, sio_reply_len);
    put32(block + 276, sio_reply_pos);
    put32(block + 280, mcd_step);
    put32(block + 284, mcd_rw);
    put16(block + 288, mcd_frame_hi);
    put16(block + 290, mcd_frame_lo);
    put16(block + 292, mcd_frame_lo);
    put16(block + 294, static_cast<u16>(sio_pad_phase));
    put32(block + 296, sio_pad_phase);
    return 0;
}

int sio_state_load(const u8 *block)
{
    memcpy(sio_buffer, block, SIO_BUFFER_SIZE);
    sio_status = get16(block + 256);
    sio_mode = get16(block + 260);
    sio_ctrl = get16(block + 264);
    sio_baud = get16(block + 268);
    sio_reply_len = get32(block + 272);
    sio_reply_pos = get32(block + 276);
    mcd_step = get32(block + 280);
    mcd_rw = get32(block + 284);
    mcd_frame_hi = get16(block + 288);
    mcd_frame_lo = get16(block + 292);
    sio_pad_phase = get32(block + 296);
    /* A block from elsewhere must not move the reply position off the buffer. */
    if (sio_reply_pos >= SIO_BUFFER_SIZE) sio_reply_pos = SIO_BUFFER_SIZE - 1;
    sio_pad_port = sio_pad_phase ? sio_port() : 0;
    return 0;
}

int sio_state_io(gzFile_s *file, int mode)
{
    static u8 block[SIO_STATE_SIZE + SIO_STATE_FILLER];
    if (mode == 1) {
        memset(block, 0, sizeof block);
        sio_state_save(block);
        gzwrite(file, block, sizeof block);
    } else if (gzread(file, block, sizeof block) == static_cast<int>(sizeof block)) {
        sio_state_load(block);
    }
    return 0;
}
