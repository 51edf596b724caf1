/* The fuzz targets' machine: emu-main's start-up without the run loop, in a scratch directory. */
#include "tests/fuzz/fuzz_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "builds/emu-main/profile.h"
#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "cpu/rec/rec.h"
#include "devices/sio/sio.h"
#include "platform/ee/ee.h"
#include "platform/pad/pad_library.h"
#include "platform/sif/sif.h"
#include "plugins/gpu/gpu.h"
#include "tools/mkdisc/iso_image.h"

// Holds the scratch directory with its trailing '/'. It stays empty until fuzz_bare_start runs,
// and that emptiness is the start-up guard.
static std::string scratch;

static void fuzz_remove_scratch(void)
{
    std::error_code ec;
    // The error_code overload keeps the removal at exit from throwing.
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
}

const std::string &fuzz_dir(void) { return scratch; }

std::string fuzz_write_file(const std::string &name, const u8 *data, size_t size)
{
    const std::string path = scratch + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    // A zero size skips fwrite, so data may be null then. Any open or short write aborts instead
    // of going on without the file.
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    return path;
}

void fuzz_bare_start(void)
{
    // A later call, including the one made from fuzz_machine_start, returns here, so the directory
    // and the atexit handler are set up only once.
    if (!scratch.empty()) return;
    ee_init();
    // Uses /dev/shm when it is writable, and /tmp otherwise.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char tmpl[64];
    snprintf(tmpl, sizeof tmpl, "%s/dunmor-fuzz-XXXXXX", base);
    // mkdtemp fills in the XXXXXX of tmpl in place, and that filled-in name becomes scratch.
    if (!mkdtemp(tmpl)) abort();
    scratch = std::string(tmpl) + "/";
    mkdir((scratch + "mc").c_str(), 0755);
    atexit(fuzz_remove_scratch);
}

std::vector<u8> fuzz_make_disc(u32 text_sectors)
{
    /* A PS-X EXE whose header loads its text at 0x80010000 and starts there. */
    std::vector<u8> exe(ISO_USER_SECTOR * (1 + text_sectors), 0);
    memcpy(exe.data(), "PS-X EXE", 8);
    // Each pair gives a header offset and a value: pc at 0x10, text address at 0x18, text size at
    // 0x1C (4096 for the default two sectors) and stack at 0x30.
    const u32 words[][2] = {{0x10, 0x80010000u}, {0x18, 0x80010000u}, {0x1C, ISO_USER_SECTOR * text_sectors},
                            {0x30, 0x801FFF00u}};
    // Writes byte by byte, low byte first, so the header is little-endian on any host.
    for (const auto &w : words)
        for (int i = 0; i < 4; i++) exe[w[0] + i] = static_cast<u8>(w[1] >> (8 * i));
    // The text pattern is i * 7 counted from the file's start, so the text's first byte is (2048 *
    // 7) truncated to a byte, not 0.
    for (size_t i = ISO_USER_SECTOR; i < exe.size(); i++) exe[i] = static_cast<u8>(i * 7);
    const std::string cnf = "BOOT = cdrom:\\GAME_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    IsoSpec spec;
    spec.label = "FUZZDISC";
    spec.files.push_back({"SYSTEM.CNF;1", std::vector<u8>(cnf.begin(), cnf.end())});
    spec.files.push_back({"GAME_123.45;1", exe});
    spec.files.push_back({"PSX.EXE;1", exe});
    std::vector<u8> image = iso_build(spec);
    /* Eight XA audio sectors (file 1, channel 1) with every coding the decoder tells apart, then one with the
     * end-of-file bit: sound data is a byte pattern. */
    static const u8 codings[8] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0xFF};
    // Each XA sector is appended after the builder's image, so its LBA is the sector count so far.
    for (u32 k = 0; k < 9; k++) {
        std::vector<u8> s(ISO_RAW_SECTOR, 0);
        for (u32 i = 1; i < 11; i++) s[i] = 0xFF; /* sync */
        // The 150-frame offset gives the absolute address: an image of 30 sectors puts the next
        // sector at 180, which is 00:02:30 and written as the bytes 0x00 0x02 0x30.
        const u32 lba = static_cast<u32>(image.size() / ISO_RAW_SECTOR) + 150;
        // 4500 is 60 * 75 frames a minute and 75 is the frames a second. Each field is turned into
        // two BCD digits.
        s[12] = static_cast<u8>((lba / 4500) / 10 * 16 + (lba / 4500) % 10);
        s[13] = static_cast<u8>((lba % 4500 / 75) / 10 * 16 + (lba % 4500 / 75) % 10);
        s[14] = static_cast<u8>((lba % 75) / 10 * 16 + (lba % 75) % 10);
        s[15] = 2;
        // The ninth sector differs from the other eight only in the 0x80 bit of its submode.
        const u8 submode = k == 8 ? 0xE4 : 0x64;
        // k % 8 makes the ninth sector reuse the first coding.
        const u8 sub[4] = {1, 1, submode, codings[k % 8]};
        memcpy(&s[16], sub, 4);
        memcpy(&s[20], sub, 4);
        for (u32 i = 24; i < ISO_RAW_SECTOR; i++) s[i] = static_cast<u8>(i * 31 + k * 17);
        image.insert(image.end(), s.begin(), s.end());
    }
    return image;
}

void fuzz_machine_start(const std::vector<std::string> &options)
{
    // A guard of its own is needed, because scratch may already be set by a fuzz_bare_start call
    // made earlier.
    static bool started;
    if (started) return;
    started = true;
    fuzz_bare_start();
    build_emu_main_select();
    SifInitRpc(0);
    cpu_regs = ee_ptr<CpuRegs>(CPU_REGS_ADDRESS);

    const std::string program = scratch + "emu-main";
    std::vector<std::string> args = {program, "-bios=HLE"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    // argv points into the strings in args, which stay alive for as long as sys_apply_options
    // runs.
    for (std::string &a : args) argv.push_back(a.data());
    sys_set_boot_path(program.c_str());
    sys_config_defaults();
    sys_apply_options(static_cast<int>(argv.size()), argv.data());
    // Set after the options are applied, so no option can replace the HLE BIOS name.
    snprintf(PsxConfig.bios_name, sizeof PsxConfig.bios_name, "HLE");
    /* Both controllers plugged in, so the serial port reaches pads that answer. */
    pad_host_plug(0, 1);
    pad_host_plug(1, 1);
    // A failed start-up aborts, because no input can run without the machine.
    if (sys_init() != 0 || plugins_open() != 0) {
        fprintf(stderr, "fuzz machine: start-up failed\n");
        abort();
    }
    cpu_reset();
    gpu_frame_limiter_on = 0; /* a real-time wait at each vsync is no work of the input's */
}

void fuzz_machine_reset(void)
{
    memset(cpu_regs, 0, sizeof(CpuRegs));
    // The memset clears every register, so the reset status and pc are put back after it.
    cpu_regs->cp0[CP0_STATUS] = CPU_RESET_STATUS;
    cpu_regs->pc = CPU_RESET_PC;
    memset(guest_ram, 0, MEM_RAM_SIZE);
    hw_reset();
    sio_write_ctrl(0x40);
    gpu_write_control(0);
    memset(&gpu_cmd_asm, 0, sizeof gpu_cmd_asm);
    // The VRAM span is counted in 16-bit units, so it is doubled to get bytes.
    memset(gpu_vram, 0, static_cast<size_t>(gpu_vram_end - gpu_vram) * 2);
}

void fuzz_machine_run(u32 cycles)
{
    // Moves the cycle count forward first, so the event test sees every event that fell due in
    // that time.
    cpu_regs->cycle_count += cycles;
    cpu_check_events();
}

// Turns 0 to 99 into two BCD digits: 42 becomes 0x42.
static u8 fuzz_bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

void fuzz_disc_exercise(void)
{
    if (cdr_ops.open() == 0) {
        u8 range[2];
        cdr_ops.get_track_range(range);
        // Runs from track 0 up to and including the last track reported in range[1].
        for (u32 t = 0; t <= range[1]; t++) {
            u8 start[3];
            cdr_ops.get_track_start(static_cast<u8>(t), start);
            // start holds frame, second and minute from index 0, while msf is ordered minute,
            // second, frame. The % 100 keeps each value to two BCD digits.
            u8 msf[3] = {fuzz_bcd(start[2] % 100), fuzz_bcd(start[1] % 100), fuzz_bcd(start[0] % 100)};
            for (int k = 0; k < 3; k++) {
                // Only the first of the three reads passes true as its second argument.
                if (cdr_ops.read_sector(msf, k == 0) == 0) {
                    const u8 *d = cdr_ops.get_sector_data();
                    // Storing into a volatile keeps the reads of the sector bytes from being
                    // dropped.
                    volatile u8 sink = d ? static_cast<u8>(d[0] ^ d[2339]) : 0;
                    (void)sink;
                }
                const u8 *sub = cdr_ops.get_subchannel();
                volatile u8 sink = sub ? static_cast<u8>(sub[0] ^ sub[95]) : 0;
                (void)sink;
                // Steps only the frame, modulo 75, with no carry into the seconds: a start frame
                // of 74 gives 0 for the next read.
                msf[2] = fuzz_bcd((start[0] + k + 1) % 75);
            }
        }
    }
    // Called even when open failed.
    cdr_ops.close();
}

void fuzz_bus_stream(FuzzBytes in, const FuzzRegister *regs, size_t count, u32 dma_channels)
{
    /* A DMA start may move up to all of guest RAM (an MDEC transfer decodes that much), work the guest asked
     * for; a few of them per input keep an input's work bounded by its length as well as by its content. */
    int starts_left = 4;
    // Packs the enabled channel numbers, so pick % n_channels always names an enabled one.
    u32 channels[7], n_channels = 0;
    for (u32 c = 0; c < 7; c++)
        if (dma_channels & (1u << c)) channels[n_channels++] = c;
    while (!in.empty()) {
        const u8 op = in.take8();
        // The upper five bits (0 to 31) choose the register by pick % count and also scale time
        // and choose the channel below.
        const u32 pick = op >> 3;
        const FuzzRegister &r = regs[pick % count];
        switch (op & 7) {
        case 0:
        case 1:
        case 2: /* register write, the commonest action */
            if (r.width == 1) hw_write8(r.address, in.take8());
            else if (r.width == 2) hw_write16(r.address, in.take16());
            else hw_write32(r.address, in.take32());
            break;
        case 3:
            if (r.width == 1) hw_read8(r.address);
            else if (r.width == 2) hw_read16(r.address);
            else hw_read32(r.address);
            break;
        // Runs at least 1 cycle and at most 65536 << 11 = 134,217,728, so a single action cannot
        // stall for longer than that.
        case 4: fuzz_machine_run((in.take16() + 1u) << (pick % 12)); break;
        case 5: {
            // The address is masked into RAM, the length is one byte (up to 255), and the copy is
            // clipped at the end of RAM.
            const u32 at = in.take32() & 0x1FFFFF;
            size_t got;
            const u8 *bytes = in.take(in.take8(), &got);
            if (got > MEM_RAM_SIZE - at) got = MEM_RAM_SIZE - at;
            memcpy(guest_ram + at, bytes, got);
            break;
        }
        case 6: {
            // Once the four starts are used up, each further start is skipped and takes no bytes
            // from the input.
            if (!n_channels || starts_left-- <= 0) break;
            const u32 c = channels[pick % n_channels];
            // Channel registers lie 16 bytes apart from 0x1F801080, so channel 2's base is at
            // 0x1F8010A0.
            const u32 reg = 0x1F801080u + 16 * c;
            hw_write32(reg, in.take32());
            hw_write32(reg + 4, in.take32());
            // Sets bit 3 of channel c's four-bit field in the DMA control register, keeping the
            // other bits. This happens before the control-word write, so that write can start the
            // channel.
            hw_write32(0x1F8010F0u, hw_read32(0x1F8010F0u) | 8u << (4 * c));
            hw_write32(reg + 8, in.take32());
            break;
        }
        case 7: {
            // The mask keeps the word 4-byte aligned and inside RAM, so the 4-byte store never
            // runs past the end.
            const u32 at = in.take32() & 0x1FFFFC;
            const u32 word = in.take32();
            memcpy(guest_ram + at, &word, 4);
            break;
        }
        }
    }
}
