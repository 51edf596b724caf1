/* What the serial port needs of the machine around it in a test: a register record, an I/O image and the
 * two pad slots, plus a helper that plays a byte exchange the way a guest does (write, wait for the
 * interrupt, read). */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/plugins.h"
#include "cpu/cpu.h"
#include "platform/types.h"

/* One exchanged byte: what the guest writes, what it then reads, and whether an interrupt followed. */
struct SioStep {
    u8 write;
    u8 read;
    bool irq;
};

/* Zeroes the register record, the I/O image and the port's state; selects port 1 (control 0x1003). */
void sio_fixture_reset(void);

/* Writes the byte, notes whether EVENT_SIO was scheduled (and raises it, as the event test would), then
 * reads the data register. */
SioStep sio_exchange(u8 write);

/* Plays bytes in order; the steps as they happened. */
std::vector<SioStep> sio_exchange_all(const std::vector<u8> &bytes);

/* "w->r[*]" for each step (the star marks an interrupt), for readable failures. */
std::string sio_steps_text(const std::vector<SioStep> &steps);

/* The interrupt status word of the I/O image. */
u32 sio_fixture_irq_status(void);

/* A unique scratch file name under the test directory. */
std::string sio_temp_name(const char *stem);
