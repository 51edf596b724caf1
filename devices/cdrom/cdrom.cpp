/* The CD-ROM controller: registers, commands and their responses, sector delivery, XA hand-over and DMA
 * channel 3. */
#include "devices/cdrom/cdrom.h"

#include <cstring>

#include "core/boot.h"
#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"

// The single controller record; every handler below works on it through the alias cd, and
// cdrom_reset clears it.
CdromState cdrom_state;
CdDriveStatus cd_drive_status;
// cdrom_subq points at cdrom_subq_copy once GetlocP has found a sub-channel block, and is null
// when the drive gives none; the GetlocP response reads from it.
u8 cdrom_subq_copy[96];
u8 *cdrom_subq;

static CdromState &cd = cdrom_state;

/* ---- Helpers -------------------------------------------------------------------------------------------- */

static u8 cdrom_btoi(u8 b) { return static_cast<u8>((b >> 4) * 10 + (b & 15)); }
// Binary to BCD and back: 59 becomes 0x59, and 0x59 becomes 59.
static u8 cdrom_itob(int v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

// Responses and sector deliveries are two separate scheduled events, so one of each can be pending
// at the same time.
static void cdrom_schedule_response(u32 delay) { cpu_schedule_event(EVENT_CDROM, EVENT_CDROM_SLOT, delay); }
static void cdrom_schedule_sector(u32 delay) { cpu_schedule_event(EVENT_CDROM_READ, EVENT_CDROM_READ_SLOT, delay); }

static u32 cdrom_sector_period(void)
{
    u32 normal = sys_build->launcher ? CDROM_SECTOR_PERIOD_LAUNCHER : CDROM_SECTOR_PERIOD;
    // Mode bit 0x80 halves the period, so sectors arrive twice as often.
    return (cd.mode & 0x80) ? normal / 2 : normal;
}

static void cdrom_raise(void) { hw_irq_raise(IRQ_CDROM); }

/* A response of n bytes (set by the caller into results). */
static void cdrom_result(u8 n)
{
    // The bytes are then read one at a time through register 1 until result_count of them are
    // gone.
    cd.result_ready = 1;
    cd.result_pos = 0;
    cd.result_count = n;
}

static void cdrom_result_stat(void)
{
    cd.results[0] = cd.drive_stat;
    cdrom_result(1);
}

static void cdrom_stop_reading(void)
{
    if (cd.reading) {
        cd.reading = 0;
        // Dropping the pending read event keeps a sector that is already scheduled from being
        // delivered.
        cpu_regs->pending_events &= ~EVENT_CDROM_READ;
    }
}

static void cdrom_stop_playing(void)
{
    if (cd.playing) {
        if (!PsxConfig.cdda_off && cdr_ops.stop_audio) cdr_ops.stop_audio();
        cd.playing = 0;
        cd.drive_stat &= static_cast<u8>(~CDROM_STAT_PLAYING);
    }
}

static void cdrom_queue(u8 code)
{
    // The queued code is a command's second response. It is scheduled only when the guest
    // acknowledges the current interrupt (register 3, value 7), after pending_delay cycles.
    cd.pending_code = code;
    cd.pending_delay = CDROM_RESPONSE_DELAY;
}

static void cdrom_set_read_msf(void)
{
    // set_msf is kept in binary, but the drive is asked for the position in BCD.
    for (int i = 0; i < 3; i++) cd.read_msf[i] = cdrom_itob(cd.set_msf[i]);
}

static int cdrom_plugin_read(int flag)
{
    cdrom_set_read_msf();
    return cdr_ops.read_sector ? cdr_ops.read_sector(cd.read_msf, flag) : -1;
}

/* ---- Register reads ------------------------------------------------------------------------------------- */

u8 cdrom_read_reg0(void)
{
    // Bit 0x20 shows whether response bytes remain, 0x40 is set once a sector is ready, and 0x18
    // always reads as set.
    cd.ctrl = static_cast<u8>((cd.ctrl & ~0x20) | (cd.result_ready ? 0x20 : 0));
    if (cd.sector_ready) cd.ctrl |= 0x40;
    cd.ctrl |= 0x18;
    return cd.ctrl;
}

u8 cdrom_read_reg1(void)
{
    if (!cd.result_ready) return 0;
    // & 7 keeps the index inside the eight result bytes; once result_count bytes have been read,
    // the register returns 0.
    u8 v = cd.results[cd.result_pos & 7];
    cd.result_pos++;
    if (cd.result_pos >= cd.result_count) cd.result_ready = 0;
    return v;
}

u8 cdrom_read_reg2(void)
{
    // Sector bytes come out only after a data request and stop at CDROM_SECTOR_SIZE; after that
    // the register reads 0.
    if (!cd.data_request || cd.data_ptr >= CDROM_SECTOR_SIZE) return 0;
    return cd.sector[cd.data_ptr++];
}

u8 cdrom_read_reg3(void)
{
    if (!cd.irq_code) return 0;
    // With index 1 selected, the pending code is returned with its top three bits set, so 3 reads
    // as 0xE3; with index 0 it reads 0xFF.
    return (cd.ctrl & 1) ? static_cast<u8>(cd.irq_code | 0xE0) : 0xFF;
}

/* ---- Register writes ------------------------------------------------------------------------------------ */

void cdrom_write_reg0(u8 value)
{
    // The upper six bits of ctrl are kept and the written value is ORed in. Writing 0 also drops
    // the parameters and any unread response.
    cd.ctrl = static_cast<u8>(value | (cd.ctrl & 0xFC));
    if (value == 0) {
        cd.param_count = cd.param_pos = 0;
        cd.result_ready = 0;
    }
}

void cdrom_write_reg2(u8 value)
{
    if (cd.ctrl & 1) {
        // At index 1, value 7 clears the index bits and the parameter queue and marks a response
        // ready. Any other value becomes the enable byte that cdrom_deliver_response checks.
        if (value == 7) {
            cd.ctrl &= 0xFC;
            cd.result_ready = 1;
            cd.param_count = cd.param_pos = 0;
        } else {
            cd.irq_enable = value;
        }
    } else if (cd.param_count < 8) {
        cd.params[cd.param_count++] = value;
    }
}

void cdrom_write_reg3(u8 value)
{
    if (cd.ctrl & 1) {
        // At index 1 only 7 acknowledges. The interrupt code clears, then a queued second response
        // is scheduled and, while reading with no unread response, so is the next sector.
        if (value != 7) return;
        cd.irq_code = 0;
        // CDROM_NO_CODE means the response was already delivered; it is turned into 0 so that the
        // next acknowledge schedules nothing.
        if (cd.pending_code == CDROM_NO_CODE) {
            cd.pending_code = 0;
            return;
        }
        if (cd.pending_code) cdrom_schedule_response(cd.pending_delay);
        if (cd.reading && !cd.result_ready) cdrom_schedule_sector(cdrom_sector_period());
    } else if (value == 0x80 && cd.data_request == 0) {
        cd.data_request = 1;
        // A data request is taken only when none is active. The pointer starts at byte 0 when mode
        // bit 0x20 is set and at byte 12 otherwise.
        cd.data_ptr = (cd.mode & 0x20) ? 0 : 12;
    }
}

/* ---- Commands: immediate actions at the write ----------------------------------------------------------- */

static void cdrom_cmd_setloc(void)
{
    cdrom_stop_reading();
    cd.seeked = 0;
    // The BCD parameters become binary: 0x02 0x16 0x74 gives 2, 16, 74.
    for (int i = 0; i < 3; i++) cd.set_msf[i] = cdrom_btoi(cd.params[i]);
    cd.set_msf[3] = 0;
}

static void cdrom_cmd_play(void)
{
    u8 pos[3] = {cd.set_msf[0], cd.set_msf[1], cd.set_msf[2]};
    bool known = true;
    // Position 0:0:0 means the start of the current track, clamped to the last track. The track
    // time comes back in the reverse order of pos.
    if (!pos[0] && !pos[1] && !pos[2]) {
        known = cdr_ops.get_track_range && cdr_ops.get_track_range(cd.track_range) != -1;
        if (known) {
            s32 track = cd.current_track > cd.track_range[1] ? cd.track_range[1] : cd.current_track;
            known = cdr_ops.get_track_start &&
                    cdr_ops.get_track_start(static_cast<u8>(track), cd.track_time) != -1;
            pos[0] = cd.track_time[2];
            pos[1] = cd.track_time[1];
            pos[2] = cd.track_time[0];
        }
    }
    // playing is set even when no position was found or audio is off, so the stop commands still
    // clear it.
    if (known && !PsxConfig.cdda_off && cdr_ops.play_audio) cdr_ops.play_audio(pos);
    cd.playing = 1;
}

static void cdrom_cmd_read(u32 kind)
{
    cd.pending_code = 0;
    cdrom_stop_reading();
    // A data_request of 0xFF blocks a register-3 data request until the first sector clears it.
    // reading is 1 for command 0x06 and 2 for 0x1B.
    cd.data_request = 0xFF;
    cd.xa_first_sector = 1;
    cd.reading = kind;
}

/* GetlocP: takes the current sub-channel block when it is consistent. */
static void cdrom_take_subq(void)
{
    u8 *p = cdr_ops.get_subchannel ? cdr_ops.get_subchannel() : nullptr;
    if (!p) {
        cdrom_subq = nullptr;
        return;
    }
    bool take = true;
    // A block whose byte 13 is 1 is taken only when bytes 15/19 and 17/21 match and byte 20 is
    // byte 16 plus 2 seconds; 0x58 needs 0x00. A rejected block leaves the previous copy in use.
    if (p[13] == 0x01)
        take = p[15] == p[19] && p[17] == p[21] && (cdrom_btoi(p[16]) + 2) % 60 == cdrom_btoi(p[20]);
    if (take) memcpy(cdrom_subq_copy, p, sizeof cdrom_subq_copy);
    cdrom_subq = cdrom_subq_copy;
}

static void cdrom_immediate(u8 cmd)
{
    switch (cmd) {
    case 0x02: cdrom_cmd_setloc(); break;
    case 0x03: cdrom_cmd_play(); break;
    case 0x04: if (cd.current_track < 170) cd.current_track++; break;
    case 0x05: if (cd.current_track >= 2) cd.current_track--; break;
    case 0x06: cdrom_cmd_read(1); break;
    case 0x1B: cdrom_cmd_read(2); break;
    // These commands stop audio and sector delivery at the write itself, before their response
    // comes.
    case 0x07: case 0x08: case 0x09: case 0x0A: case 0x1C:
        cdrom_stop_playing();
        cdrom_stop_reading();
        break;
    case 0x0B: cd.xa_enabled = 0; break;
    case 0x0C: cd.xa_enabled = 1; break;
    case 0x0D:
        cd.filter_file = cd.params[0];
        cd.filter_channel = cd.params[1];
        break;
    case 0x0E: cd.mode = cd.params[0]; break;
    case 0x11: cdrom_take_subq(); break;
    default: break;
    }
}

/* Commands that answer nothing at all. */
static bool cdrom_silent(u8 cmd) { return cmd == 0x12 || cmd == 0x17 || cmd == 0x18 || cmd == 0x1D || cmd >= 0x1F; }

void cdrom_write_command(u8 value)
{
    // A command write always drops the sector-ready flag, even when the command is then ignored.
    cd.sector_ready = 0;
    cd.command = value;
    if (cd.ctrl & 1) return;
    if (cdrom_silent(value)) return;
    cdrom_immediate(value);
    cd.ctrl |= 0x80;
    cd.irq_code = 0;
    // The two read commands queue CDROM_READ_ACK instead of their own number, and 0x09 waits the
    // longer CDROM_PAUSE_DELAY.
    cd.pending_code = (value == 0x06 || value == 0x1B) ? static_cast<u8>(CDROM_READ_ACK) : value;
    cdrom_schedule_response(value == 0x09 ? CDROM_PAUSE_DELAY : CDROM_RESPONSE_DELAY);
}

/* ---- Responses ------------------------------------------------------------------------------------------ */

/* Status OR motor on, then [S] with interrupt code irq. */
static void cdrom_ack_motor(u8 irq)
{
    cd.irq_code = irq;
    cd.drive_stat |= CDROM_STAT_MOTOR;
    cdrom_result_stat();
}

static void cdrom_resp_getstat(void)
{
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    cdrom_result_stat();
    // The previous drive status is kept so that a closed lid can be noticed. When the lid has just
    // closed, the motor is on, bit 2 shows in the result and the disc is identified again.
    int before = cd_drive_status.status;
    if (!cdr_ops.get_status || cdr_ops.get_status(&cd_drive_status) == -1) return;
    if (cd_drive_status.type == CD_TYPE_NO_DISC) {
        cd.irq_code = CDROM_INT_ERROR;
    } else if (cd_drive_status.status & CD_STATUS_LID_OPEN) {
        cd.irq_code = CDROM_INT_ERROR;
        // An open lid sets 0x11 and clears 0x02 in the status shown, so 0x02 becomes 0x11.
        cd.results[0] = static_cast<u8>((cd.results[0] | 0x11) & ~0x02);
    } else if (before & CD_STATUS_LID_OPEN) {
        cd.drive_stat |= CDROM_STAT_MOTOR;
        cd.results[0] |= 2;
        boot_cd_identify();
    }
}

static void cdrom_resp_seek(u8 code)
{
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    cd.results[0] = static_cast<u8>(cd.drive_stat | CDROM_STAT_MOTOR);
    cdrom_result(1);
    // 0x42 is ORed in after the result byte is taken, so the first response does not show it. The
    // second response clears the seeking bit, and only 53 marks the position as seeked.
    cd.drive_stat |= 0x42;
    if (code == 53) cd.seeked = 1;
    cdrom_queue(code);
}

static void cdrom_resp_gettn(void)
{
    cd.drive_stat |= CDROM_STAT_MOTOR;
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    cd.results[0] = cd.drive_stat;
    // A failed query reports an error with bit 0 set but still returns whatever track_range held
    // before.
    if (!cdr_ops.get_track_range || cdr_ops.get_track_range(cd.track_range) == -1) {
        cd.irq_code = CDROM_INT_ERROR;
        cd.results[0] |= 1;
    }
    cd.results[1] = cdrom_itob(cd.track_range[0]);
    cd.results[2] = cdrom_itob(cd.track_range[1]);
    cdrom_result(3);
}

static void cdrom_resp_gettd(void)
{
    cd.gettd_track = cdrom_btoi(cd.params[0]);
    cd.drive_stat |= CDROM_STAT_MOTOR;
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    cd.results[0] = cd.drive_stat;
    if (!cdr_ops.get_track_start || cdr_ops.get_track_start(cd.gettd_track, cd.track_time) == -1) {
        cd.irq_code = CDROM_INT_ERROR;
        cd.results[0] |= 1;
    }
    cd.results[1] = cdrom_itob(cd.track_time[2]);
    cd.results[2] = cdrom_itob(cd.track_time[1]);
    cd.results[3] = cdrom_itob(cd.track_time[0]);
    cdrom_result(4);
}

static void cdrom_resp_test(void)
{
    static const u8 version[4] = {0x98, 0x06, 0x10, 0xC3};
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    switch (cd.params[0]) {
    case 0x20: memcpy(cd.results, version, 4); cdrom_result(4); break;
    case 0x22: memcpy(cd.results, "for Euro", 8); cdrom_result(8); break;
    case 0x23: case 0x24: memcpy(cd.results, "CXD2940Q", 8); cdrom_result(8); break;
    default: break;
    }
}

static void cdrom_resp_getlocp(void)
{
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    // Bytes 13 to 17 and 19 to 21 of the block are returned, skipping 18. Without a block the
    // answer is built from read_msf, with the seconds in the fourth byte lowered by 2, e.g. 0x05
    // becomes 0x03.
    if (cdrom_subq) {
        static const u8 from[8] = {13, 14, 15, 16, 17, 19, 20, 21};
        for (int i = 0; i < 8; i++) cd.results[i] = cdrom_subq[from[i]];
    } else {
        cd.results[0] = 1;
        cd.results[1] = 1;
        cd.results[2] = cd.read_msf[0];
        cd.results[3] = cdrom_itob(cdrom_btoi(cd.read_msf[1]) - 2);
        cd.results[4] = cd.read_msf[2];
        cd.results[5] = cd.read_msf[0];
        cd.results[6] = cd.read_msf[1];
        cd.results[7] = cd.read_msf[2];
    }
    cdrom_result(8);
}

static void cdrom_resp_getid_second(void)
{
    cd.irq_code = CDROM_INT_COMPLETE;
    bool audio = cdr_ops.get_status && cdr_ops.get_status(&cd_drive_status) != -1 &&
                 cd_drive_status.type == CD_TYPE_AUDIO;
    cd.results[0] = audio ? 0x08 : 0x00;
    cd.results[1] = static_cast<u8>((audio ? 0x10 : 0x00) | 0x80);
    cd.results[2] = 0;
    cd.results[3] = 0;
    memcpy(cd.results + 4, "TAVO", 4);
    cdrom_result(8);
}

/* The read acknowledge: the first response of ReadN and ReadS. */
static void cdrom_resp_read_ack(void)
{
    // A read stopped before this response comes, by Setloc or by a stopping command, gives no
    // result and no interrupt.
    if (!cd.reading) return;
    cd.drive_stat |= CDROM_STAT_MOTOR;
    cdrom_result_stat();
    if (!cd.seeked) {
        cd.seeked = 1;
        cd.drive_stat |= CDROM_STAT_SEEKING;
    }
    cd.drive_stat |= CDROM_STAT_READING;
    cd.irq_code = CDROM_INT_ACKNOWLEDGE;
    // The first sector is requested here with flag 1, while later requests use 0; it is delivered
    // after CDROM_FIRST_SECTOR_DELAY.
    cd.read_result = cdrom_plugin_read(1);
    cdrom_schedule_sector(CDROM_FIRST_SECTOR_DELAY);
}

static void cdrom_respond(u8 code)
{
    switch (code) {
    case 0x00: case 0x02: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
        cdrom_ack_motor(CDROM_INT_ACKNOWLEDGE);
        break;
    case 0x01: cdrom_resp_getstat(); break;
    // The result shows the status as it was before 0x82 is added.
    case 0x03:
        cd.irq_code = CDROM_INT_ACKNOWLEDGE;
        cd.results[0] = static_cast<u8>(cd.drive_stat | CDROM_STAT_MOTOR);
        cdrom_result(1);
        cd.drive_stat |= 0x82;
        break;
    case 0x04: case 0x05: case 0x07: cdrom_ack_motor(CDROM_INT_COMPLETE); break;
    case 0x08:
        cd.irq_code = CDROM_INT_COMPLETE;
        cd.drive_stat &= static_cast<u8>(~CDROM_STAT_MOTOR);
        cdrom_result_stat();
        break;
    case 0x09: /* Pause, and the auto pause at the end of a file */
        cd.irq_code = CDROM_INT_ACKNOWLEDGE;
        cdrom_result_stat();
        cd.ctrl |= 0x80;
        // Pause answers twice: the second response, 41, comes after the acknowledge and clears the
        // reading bit.
        cdrom_queue(41);
        break;
    case 0x0A:
        cd.irq_code = CDROM_INT_ACKNOWLEDGE;
        // This resets the status to the motor bit only; the second response, 42, sets init_done.
        cd.drive_stat = CDROM_STAT_MOTOR;
        cdrom_result_stat();
        cdrom_queue(42);
        break;
    case 0x0F:
        cdrom_ack_motor(CDROM_INT_ACKNOWLEDGE);
        cd.results[1] = static_cast<u8>(cd.mode);
        cd.results[2] = static_cast<u8>(cd.filter_file);
        cd.results[3] = static_cast<u8>(cd.filter_channel);
        cd.results[4] = 0;
        cd.results[5] = 0;
        cdrom_result(6);
        break;
    case 0x10:
        cd.irq_code = CDROM_INT_ACKNOWLEDGE;
        memcpy(cd.results, cd.sector, 8);
        cdrom_result(8);
        break;
    case 0x11: cdrom_resp_getlocp(); break;
    case 0x13: cdrom_resp_gettn(); break;
    case 0x14: cdrom_resp_gettd(); break;
    case 0x15: cdrom_resp_seek(53); break;
    case 0x16: cdrom_resp_seek(54); break;
    case 0x19: cdrom_resp_test(); break;
    case 0x1A: cdrom_ack_motor(CDROM_INT_ACKNOWLEDGE); cdrom_queue(58); break;
    case 0x1C:
        cd.irq_code = CDROM_INT_ACKNOWLEDGE;
        cd.drive_stat = CDROM_STAT_MOTOR;
        cdrom_result_stat();
        break;
    case 0x1E: cdrom_ack_motor(CDROM_INT_ACKNOWLEDGE); cdrom_queue(62); break;
    case 41:
        cd.irq_code = CDROM_INT_COMPLETE;
        cd.drive_stat = static_cast<u8>((cd.drive_stat & ~CDROM_STAT_READING) | CDROM_STAT_MOTOR);
        cdrom_result_stat();
        break;
    case 42:
        cd.irq_code = CDROM_INT_COMPLETE;
        cd.init_done = 1;
        cdrom_result_stat();
        break;
    case 53: case 54:
        cd.irq_code = CDROM_INT_COMPLETE;
        cd.drive_stat = static_cast<u8>((cd.drive_stat | CDROM_STAT_MOTOR) & ~CDROM_STAT_SEEKING);
        cdrom_result_stat();
        break;
    case 58: cdrom_resp_getid_second(); break;
    case 62: cdrom_ack_motor(CDROM_INT_COMPLETE); break;
    case CDROM_READ_ACK: cdrom_resp_read_ack(); break;
    default: break;
    }
}

/* EVENT_CDROM: delivers the queued response once the last interrupt is acknowledged (else retries 0x800
 * cycles later) and raises the interrupt unless the enable byte is 0x18. */
void cdrom_deliver_response(void)
{
    // A response waits while the previous interrupt is still unacknowledged.
    if (cd.irq_code) {
        cdrom_schedule_response(CDROM_RETRY_DELAY);
        return;
    }
    u8 code = cd.pending_code;
    if (code == CDROM_NO_CODE) return;
    // pending_code is cleared before cdrom_respond, so a second response that it queues through
    // cdrom_queue survives.
    cd.pending_code = CDROM_NO_CODE;
    cd.ctrl &= 0x7F;
    cdrom_respond(code);
    // A response that sets no code, such as the acknowledge of a stopped read, raises no
    // interrupt.
    if (cd.irq_code && cd.irq_enable != 0x18) cdrom_raise();
}

/* ---- Sectors -------------------------------------------------------------------------------------------- */

/* Hands the sector to the XA decoder and the sound plug-in when it is an XA audio sector of the selected
 * stream. */
static void cdrom_xa(void)
{
    // XA needs XA on, mode bit 0x40, XA not disabled in the configuration, and no failed decode
    // since the read began.
    if (cd.xa_enabled != 1 || !(cd.mode & 0x40) || PsxConfig.xa_off || cd.xa_first_sector == -1) return;
    if (!(cd.sector[6] & 0x04)) return;
    // The channel filter applies only with mode bit 0x08; the file filter always applies.
    if ((cd.mode & 0x08) && cd.sector[5] != cd.filter_channel) return;
    if (cd.sector[4] != cd.filter_file) return;
    // After a successful decode, later sectors are passed 0. A failure sets -1, which stops XA
    // until a read command sets it back to 1.
    if (xa_sector_to_pcm(&cd.xa, cd.sector + 4, cd.xa_first_sector) == 0) {
        if (spu_ops.play_xa) spu_ops.play_xa(&cd.xa);
        cd.xa_first_sector = 0;
    } else {
        cd.xa_first_sector = -1;
    }
}

static void cdrom_advance_msf(void)
{
    // 75 frames make a second and 60 seconds a minute, so 0:59:74 becomes 1:00:00.
    if (++cd.set_msf[2] == 75) {
        cd.set_msf[2] = 0;
        if (++cd.set_msf[1] == 60) {
            cd.set_msf[1] = 0;
            cd.set_msf[0]++;
        }
    }
}

/* EVENT_CDROM_READ: while reading, delivers the current sector into the record (or reports the failed read),
 * hands XA audio on, asks the drive for the next sector and schedules it one sector period later. */
void cdrom_sector_ready(void)
{
    if (!cd.reading) return;
    if (cd.irq_code) {
        cdrom_schedule_sector(CDROM_RETRY_DELAY);
        return;
    }
    cd.sector_ready = 1;
    // 0x22 is added and the seeking bit dropped before the status byte becomes the result.
    cd.drive_stat = static_cast<u8>((cd.drive_stat | 0x22) & ~CDROM_STAT_SEEKING);
    cdrom_result_stat();

    const u8 *data = cdr_ops.get_sector_data ? cdr_ops.get_sector_data() : nullptr;
    // Missing sector data counts as a failed read.
    if (!data) cd.read_result = -1;
    if (cd.read_result == -1) {
        /* The same sector is asked for again; the guest sees the error now rather than a drive that waits
         * for an acknowledge it was never told to give. */
        memset(cd.sector, 0, CDROM_SECTOR_DATA);
        cd.irq_code = CDROM_INT_ERROR;
        cd.results[0] |= 1;
        cd.read_result = cdrom_plugin_read(0);
        cdrom_schedule_sector(cdrom_sector_period());
        cdrom_raise();
        return;
    }
    memcpy(cd.sector, data, CDROM_SECTOR_DATA);
    cd.irq_code = CDROM_INT_DATA_READY;
    cdrom_xa();
    cdrom_advance_msf();
    // Clearing the data request lets the guest's next 0x80 write to register 3 restart the pointer
    // for this sector.
    cd.data_request = 0;

    // With mode bit 0x02, a sector with bit 0x80 in byte 6 queues a 0x09 response instead of
    // asking for the next sector.
    if ((cd.sector[6] & 0x80) && (cd.mode & 0x02)) { /* auto pause at the end of a file */
        cdrom_queue(0x09);
        cdrom_raise();
        return;
    }
    cd.read_result = cdrom_plugin_read(0);
    cdrom_schedule_sector(cdrom_sector_period());
    cdrom_raise();
}

/* ---- DMA channel 3 -------------------------------------------------------------------------------------- */

/* DMA channel 3: copies block words of the requested sector from the data pointer into guest RAM, then
 * completes the channel and raises its DMA interrupt when enabled. */
void cdrom_dma_read(u32 base, u32 block, u32 chcr)
{
    // Only these two control words copy data, and only while a data request is active; the channel
    // is completed in every case.
    if ((chcr == 0x11000000 || chcr == 0x11400100) && cd.data_request) {
        // The low 16 bits of block count words, so 0x200 is 2048 bytes. buf holds the largest
        // count, 0xFFFF words.
        u32 n = (block & 0xFFFF) * 4;
        /* Only what the sector holds is copied; bytes asked for beyond it read as zeros. */
        static u8 buf[0x40000];
        u32 have = cd.data_ptr < CDROM_SECTOR_SIZE ? CDROM_SECTOR_SIZE - cd.data_ptr : 0;
        u32 take = have < n ? have : n;
        memcpy(buf, cd.sector + cd.data_ptr, take);
        memset(buf + take, 0, n - take);
        mem_copy_to_ram(base, buf, n);
        if (cpu_iface && cpu_iface->invalidate) cpu_iface->invalidate(base, n / 4);
        // The pointer advances only by the bytes actually copied, so it never passes the end of
        // the sector.
        cd.data_ptr += take;
    }
    hw_dma_channel(3)->chcr &= ~DMA_CHCR_BUSY;
    u32 *dicr = hw_io_word(IO_DMA_IRQ);
    // Bit 19 of the DMA interrupt register gates the interrupt, and bit 27 is set along with it.
    if (*dicr & (1u << 19)) {
        *dicr |= 1u << 27;
        hw_irq_raise(IRQ_DMA);
    }
}

/* ---- Reset ---------------------------------------------------------------------------------------------- */

/* Clears the whole record; the track, file and channel numbers start at 1. */
void cdrom_reset(void)
{
    memset(&cdrom_state, 0, sizeof cdrom_state);
    cd.current_track = 1;
    cd.filter_file = 1;
    cd.filter_channel = 1;
}
