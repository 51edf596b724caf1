/* The machine the fuzz targets drive: the main program's own start-up (EE layer, guest memory, recompiler,
 * every plug-in of emu-main initialised and opened, both memory cards) run once per process in a scratch
 * directory, a reset that brings the devices back to their power-on state before each input, and a reader
 * that turns the fuzzer's bytes into values. */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

/* The fuzzer's input, taken from the front; once it is used up every take yields zeros. */
struct FuzzBytes {
    const u8 *p;
    size_t n;

    bool empty() const { return n == 0; }
    u8 take8()
    {
        if (!n) return 0;
        n--;
        return *p++;
    }
    u16 take16() { return static_cast<u16>(take8() | take8() << 8); }
    u32 take32() { return take16() | static_cast<u32>(take16()) << 16; }
    /* Up to len bytes (fewer when the input ends), as a pointer into the input. */
    const u8 *take(size_t len, size_t *got)
    {
        *got = len < n ? len : n;
        const u8 *at = p;
        p += *got;
        n -= *got;
        return at;
    }
};

/* Starts the machine once per process: options are the emulator's own command-line options ("-cdimage=...",
 * "-sub"); a disc named there must exist when this is called. Later calls do nothing. */
void fuzz_machine_start(const std::vector<std::string> &options = {});

/* Only the EE layer and the scratch directory, for a target that needs no machine. */
void fuzz_bare_start(void);

/* The scratch directory of this process (ends in '/'), removed at exit. */
const std::string &fuzz_dir(void);

/* Writes a whole file into the scratch directory; returns its path. */
std::string fuzz_write_file(const std::string &name, const u8 *data, size_t size);

/* Power-on state for the next input: CPU registers and pending events, guest RAM, the hardware registers and
 * with them the CD-ROM controller, MDEC and root counters, the serial port, the GPU's control port reset and a
 * cleared VRAM copy. */
void fuzz_machine_reset(void);

/* Advances the guest clock by cycles and runs the event test once, as a block's exit would. */
void fuzz_machine_run(u32 cycles);

/* A small ISO 9660 disc made by the disc-image builder: SYSTEM.CNF naming a PS-X EXE of text_sectors sectors
 * (and PSX.EXE beside it), XA-flagged sectors after the files; the raw image. */
std::vector<u8> fuzz_make_disc(u32 text_sectors = 2);

/* Opens the disc named by cd_image_path through the disc-image plug-in and, when that succeeds, asks for the
 * track range, every track's start, reads the sector at each start and two after it with their sub-channel
 * blocks, and closes the disc again. */
void fuzz_disc_exercise(void);

/* One device register as the guest reaches it: its address and access width in bytes (1, 2 or 4). */
struct FuzzRegister {
    u32 address;
    u8 width;
};

/* Runs the input as a stream of guest actions on a device. Each action is an operation byte: its low three
 * bits choose a register write (value of the register's width from the input), a read, time passing (the
 * event test runs once, as at a block's exit), a run of bytes or a word stored into guest RAM at an address
 * from the input, or the start of one of the DMA channels in dma_channels (bit n: channel n) with base, block
 * and control words from the input (four such starts at most); its upper five bits choose the register,
 * channel or time scale. Control-word writes through the register list start channels as the guest's do. */
void fuzz_bus_stream(FuzzBytes in, const FuzzRegister *regs, size_t count, u32 dma_channels);
