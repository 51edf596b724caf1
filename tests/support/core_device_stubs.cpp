/* Stand-ins for the devices and boot routines the core's bus and start-up reach. The recompiler's tests never
 * touch a device register; these only let the core link without the device libraries. The event handlers
 * note their calls for the event-test tests. */
#include "tests/support/core_device_stubs.h"

#include "core/boot.h"
#include "core/dma.h"
#include "core/rcnt.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mcd/mcd.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"

/* Weak: where a test links the real module (the core's counters and DMA, a device library), its definitions
 * win without a clash. */
#define STUB __attribute__((weak))

STUB u16 sio_status;
STUB u16 sio_mode;
STUB u16 sio_ctrl;
STUB u16 sio_baud;
STUB void sio_write_data(u8) {}
STUB u8 sio_read_data(void) { return 0; }
STUB void sio_write_ctrl(u16) {}
STUB u8 cdrom_read_reg0(void) { return 0; }
STUB u8 cdrom_read_reg1(void) { return 0; }
STUB u8 cdrom_read_reg2(void) { return 0; }
STUB u8 cdrom_read_reg3(void) { return 0; }
STUB void cdrom_write_reg0(u8) {}
STUB void cdrom_write_command(u8) {}
STUB void cdrom_write_reg2(u8) {}
STUB void cdrom_write_reg3(u8) {}
STUB void cdrom_reset(void) {}
STUB void cdrom_dma_read(u32, u32, u32) {}
STUB u32 mdec_read_data(void) { return 0; }
STUB u32 mdec_read_status(void) { return 0; }
STUB void mdec_write_command(u32) {}
STUB void mdec_write_control(u32) {}
STUB void mdec_init(void) {}
STUB void mdec_dma_in(u32, u32, u32) {}
STUB void mdec_dma_out(u32, u32, u32) {}
STUB void dma_gpu(u32, u32, u32) {}
STUB void dma_spu(u32, u32, u32) {}
STUB void dma_otc(u32, u32, u32) {}
STUB RootCounter rcnt_counters[RCNT_RECORDS];
STUB void rcnt_init(void) {}
STUB void rcnt_vsync_rate(void) {}
STUB void rcnt_write_mode(int, u32) {}
STUB void rcnt_write_count(int, u32) {}
STUB void rcnt_write_target(int, u32) {}
STUB u32 rcnt_read_count(int) { return 0; }
STUB u32 rcnt_read_mode(int) { return 0; }
STUB u32 rcnt_read_target(int) { return 0; }
STUB int boot_exe_load(const char *) { return 0; }
STUB int mcd_load_both(char *, char *) { return 0; }
STUB u32 rcnt_count;
STUB u32 rcnt_next_start;
STUB u32 rcnt_next_delta;
std::string device_stub_calls;
static void note(const char *what)
{
    if (!device_stub_calls.empty()) device_stub_calls += ' ';
    device_stub_calls += what;
}
STUB void rcnt_update(void) { note("rcnt"); }
extern const RcntModelOps rcnt_vsync_model STUB;
const RcntModelOps rcnt_vsync_model = {rcnt_init,        rcnt_update,      rcnt_read_count, rcnt_read_mode,
                                       rcnt_read_target, rcnt_write_count, rcnt_write_mode, rcnt_write_target, 1};
STUB void sio_raise_irq(void) { note("sio"); }
STUB void cdrom_deliver_response(void) { note("cdrom"); }
STUB void cdrom_sector_ready(void) { note("cdrom_read"); }
STUB void dma_gpu_done(void) { note("gpu_dma"); }
