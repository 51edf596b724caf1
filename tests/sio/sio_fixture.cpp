/*
 * Provides the globals the serial port links against (register record, 16-byte-aligned I/O image,
 * two pad slots) as static storage, and drives the port the way a guest would. sio_fixture_reset
 * puts everything back and selects port 1; sio_exchange writes a byte, raises and acknowledges any
 * scheduled SIO event, then reads the reply. Steps are gathered by sio_exchange_all and formatted
 * by sio_steps_text for failure messages.
 */
#include "tests/sio/sio_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "core/hw.h"
#include "core/mem.h"
#include "devices/sio/sio.h"

/* The core's globals the port reaches; defined here so the test needs no guest memory. */
static CpuRegs fixture_regs;
alignas(16) static u8 fixture_io[MEM_IO_SIZE];
CpuRegs *cpu_regs = &fixture_regs;
u8 *guest_io = fixture_io;
PadPluginOps pad1_ops;
PadPluginOps pad2_ops;

void sio_fixture_reset(void)
{
    memset(&fixture_regs, 0, sizeof fixture_regs);
    memset(fixture_io, 0, sizeof fixture_io);
    // Control 0x40 first resets the port, then the direct fields are cleared, and only then is
    // port 1 selected with 0x1003.
    sio_write_ctrl(0x40);
    sio_mode = sio_baud = 0;
    memset(sio_buffer, 0, sizeof sio_buffer);
    sio_reply_len = 0;
    mcd_rw = 0;
    mcd_frame_hi = mcd_frame_lo = 0;
    sio_write_ctrl(0x1003);
}

SioStep sio_exchange(u8 write)
{
    SioStep s{write, 0, false};
    // Clearing first means only this write's scheduling is seen.
    cpu_regs->pending_events &= ~EVENT_SIO;
    sio_write_data(write);
    if (cpu_regs->pending_events & EVENT_SIO) {
        s.irq = true;
        cpu_regs->pending_events &= ~EVENT_SIO;
        sio_raise_irq();
        // Setting 0x10 in control acknowledges the interrupt, as a guest would before the next
        // byte.
        sio_write_ctrl(static_cast<u16>(sio_ctrl | 0x10));
    }
    s.read = sio_read_data();
    return s;
}

std::vector<SioStep> sio_exchange_all(const std::vector<u8> &bytes)
{
    std::vector<SioStep> out;
    for (u8 b : bytes) out.push_back(sio_exchange(b));
    return out;
}

std::string sio_steps_text(const std::vector<SioStep> &steps)
{
    std::string s;
    char b[16];
    for (const SioStep &st : steps) {
        snprintf(b, sizeof b, "%02X->%02X%s ", st.write, st.read, st.irq ? "*" : "");
        s += b;
    }
    return s;
}

u32 sio_fixture_irq_status(void) { return hw_irq_status(); }

std::string sio_temp_name(const char *stem)
{
    // The process id and test name keep parallel runs and tests from sharing a file.
    return testing::TempDir() + "dunmor_" + stem + "_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}
