/* Stand-ins for the devices and boot routines the core's bus and start-up reach. The recompiler's tests never
 * touch a device register; these only let the core link without the device libraries. The event handlers
 * note their calls for the event-test tests. */
#include "tests/support/core_device_stubs.h"

#include "core/boot.h"
#include "core/dma.h"
#include "core/rcnt.h"
#include "core/rcnt_hsync.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mcd/mcd.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"

u16 sio_status, sio_mode, sio_ctrl, sio_baud;
void sio_write_data(u8) {}
u8 sio_read_data(void) { return 0; }
void sio_write_ctrl(u16) {}
u8 cdrom_read_reg0(void) { return 0; }
u8 cdrom_read_reg1(void) { return 0; }
u8 cdrom_read_reg2(void) { return 0; }
u8 cdrom_read_reg3(void) { return 0; }
void cdrom_write_reg0(u8) {}
void cdrom_write_command(u8) {}
void cdrom_write_reg2(u8) {}
void cdrom_write_reg3(u8) {}
void cdrom_reset(void) {}
void cdrom_dma_read(u32, u32, u32) {}
u32 mdec_read_data(void) { return 0; }
u32 mdec_read_status(void) { return 0; }
void mdec_write_command(u32) {}
void mdec_write_control(u32) {}
void mdec_init(void) {}
void mdec_dma_in(u32, u32, u32) {}
void mdec_dma_out(u32, u32, u32) {}
void dma_gpu(u32, u32, u32) {}
void dma_spu(u32, u32, u32) {}
void dma_otc(u32, u32, u32) {}
RootCounter rcnt_counters[RCNT_RECORDS];
void rcnt_init(void) {}
void rcnt_vsync_rate(void) {}
void rcnt_write_mode(int, u32) {}
void rcnt_write_count(int, u32) {}
void rcnt_write_target(int, u32) {}
u32 rcnt_read_count(int) { return 0; }
void rcnt_hsync_init(void) {}
void rcnt_hsync_write_mode(int, u32) {}
void rcnt_hsync_write_count(int, u32) {}
void rcnt_hsync_write_target(int, u32) {}
u16 rcnt_hsync_read_count(int) { return 0; }
u16 rcnt_hsync_read_mode(int) { return 0; }
u16 rcnt_hsync_read_target(int) { return 0; }
int boot_exe_load(const char *) { return 0; }
int mcd_load_both(char *, char *) { return 0; }
u32 rcnt_count, rcnt_next_start, rcnt_next_delta;
std::string device_stub_calls;
static void note(const char *what)
{
    if (!device_stub_calls.empty()) device_stub_calls += ' ';
    device_stub_calls += what;
}
void rcnt_update(void) { note("rcnt"); }
void rcnt_hsync_update(void) { note("rcnt_hsync"); }
void sio_raise_irq(void) { note("sio"); }
void cdrom_deliver_response(void) { note("cdrom"); }
void cdrom_sector_ready(void) { note("cdrom_read"); }
void dma_gpu_done(void) { note("gpu_dma"); }
