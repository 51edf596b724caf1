/* Writes the fuzz targets' seed corpora (scripts/fuzz.sh seeds): small inputs made with the project's own
 * disc builder, memory-card code and save-state writer, one folder per target under the directory given. */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/mcd/mcd.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tools/mkdisc/iso_image.h"

static std::string root;

static std::vector<u8> bytes(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

static void seed(const char *target, const char *name, const std::vector<u8> &data)
{
    const std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

static void put32(std::vector<u8> &v, size_t at, u32 x)
{
    for (int i = 0; i < 4; i++) v[at + i] = static_cast<u8>(x >> (8 * i));
}

/* ---- Disc descriptions and images ------------------------------------------------------------------------ */

static void seed_discs(void)
{
    seed("fuzz_cue", "one-track", bytes(iso_cue_sheet("disc.bin")));
    seed("fuzz_cue", "two-tracks",
         bytes("REM made for the fuzzer\r\nFILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
               "  TRACK 02 AUDIO\r\n    INDEX 00 00:58:70\r\n    INDEX 01 00:59:00\r\n"));
    seed("fuzz_cue", "unquoted", bytes("FILE disc.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 03:59:74\n"));
    seed("fuzz_ccd", "one-track",
         bytes("[CloneCD]\nVersion=3\n[Disc]\nTocEntries=4\nSessions=1\n[Session 1]\nPreGapMode=2\n"
               "[TRACK 1]\nMODE=2\nINDEX 1=0\n"));
    seed("fuzz_ccd", "two-tracks", bytes("[TRACK 1]\r\nMODE=2\r\nINDEX 1=0\r\n[TRACK 2]\r\nMODE=0\r\nINDEX 0=20\r\nINDEX 1=30\r\n"));

    const std::vector<u8> disc = fuzz_make_disc(1);
    /* The plain image: the whole small disc, and its first 17 sectors only. */
    seed("fuzz_plain_image", "disc", disc);
    seed("fuzz_plain_image", "head", std::vector<u8>(disc.begin(), disc.begin() + 17 * ISO_RAW_SECTOR));

    /* The ISO target takes the user data from sector 16 on. */
    auto user_data = [](const std::vector<u8> &image) {
        std::vector<u8> out;
        for (size_t at = 16 * ISO_RAW_SECTOR; at + ISO_RAW_SECTOR <= image.size(); at += ISO_RAW_SECTOR)
            out.insert(out.end(), image.begin() + at + 24, image.begin() + at + 24 + ISO_USER_SECTOR);
        return out;
    };
    seed("fuzz_iso", "system-cnf", user_data(fuzz_make_disc(1)));
    std::vector<u8> exe(ISO_USER_SECTOR * 2, 0);
    memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, 0x80010000u);
    put32(exe, 0x18, 0x80010000u);
    put32(exe, 0x1C, ISO_USER_SECTOR);
    IsoSpec only_exe;
    only_exe.files.push_back({"PSX.EXE;1", exe});
    seed("fuzz_iso", "psx-exe", user_data(iso_build(only_exe)));
    IsoSpec sub;
    const std::string cnf = "BOOT=cdrom:\\BIN\\SLES_000.01;1\n";
    sub.files.push_back({"SYSTEM.CNF;1", bytes(cnf)});
    sub.files.push_back({"BIN\\SLES_000.01;1", exe});
    seed("fuzz_iso", "subdirectory", user_data(iso_build(sub)));

    seed("fuzz_exe", "ps-x-exe", exe);
    std::vector<u8> wide = exe;
    put32(wide, 0x18, 0x801FF000u); /* text that runs past the end of guest RAM */
    put32(wide, 0x30, 0);
    seed("fuzz_exe", "ps-x-exe-at-ram-end", wide);
    seed("fuzz_exe", "cpe", bytes("CPE\x01\x08\x00\x00\x00"));
    seed("fuzz_exe", "coff", std::vector<u8>{0x62, 0x01, 0x03, 0x00});
}

/* ---- Memory cards ---------------------------------------------------------------------------------------- */

/* kind: extension index (0 .mcr, 1 .gme, 2 .mem, 3 .vgs, 4 none), bit 7 no file; shape: 0 as is, 1 raw size,
 * 2 ".mem" size, 3 ".gme" size; then the frame written back and the file's first bytes. */
static std::vector<u8> card_input(u8 kind, u8 shape, u16 frame, const std::vector<u8> &head)
{
    std::vector<u8> v = {kind, shape, static_cast<u8>(frame), static_cast<u8>(frame >> 8)};
    v.insert(v.end(), head.begin(), head.end());
    return v;
}

static void seed_cards(void)
{
    std::vector<u8> card(MCD_SIZE);
    mcd_blank_contents(card.data());
    const std::vector<u8> first(card.begin(), card.begin() + 16 * MCD_FRAME_SIZE);
    seed("fuzz_mcd", "raw", card_input(0, 1, 5, first));
    std::vector<u8> vgs(MCD_VGS_HEADER, 0);
    memcpy(vgs.data(), "VgsM", 4);
    vgs.insert(vgs.end(), first.begin(), first.end());
    seed("fuzz_mcd", "vgs", card_input(3, 2, 1, vgs));
    std::vector<u8> gme(MCD_GME_HEADER, 0);
    memcpy(gme.data(), "123-456-STD", 11);
    gme.insert(gme.end(), first.begin(), first.end());
    seed("fuzz_mcd", "gme", card_input(1, 3, 1023, gme));
    seed("fuzz_mcd", "missing-mem", card_input(0x82, 0, 0, {}));
    seed("fuzz_mcd", "short", card_input(4, 0, 2, std::vector<u8>(first.begin(), first.begin() + 300)));
}

/* ---- Save states and the launcher ------------------------------------------------------------------------ */

static void seed_state(void)
{
    /* Patches: (block, offset, length, bytes). Block numbers follow the file's order. */
    seed("fuzz_state", "as-saved", std::vector<u8>{0});
    seed("fuzz_state", "cdrom-block", std::vector<u8>{0, 11, 0x35, 0x09, 0, 0, 4, 1, 2, 3, 4});
    seed("fuzz_state", "sio-block", std::vector<u8>{0, 10, 0, 0, 0, 0, 8, 0x81, 1, 2, 3, 4, 5, 6, 7});
    seed("fuzz_state", "counters", std::vector<u8>{0, 13, 4, 0, 0, 0, 4, 0x58, 0x01, 0, 0});
    seed("fuzz_state", "mdec", std::vector<u8>{0, 14, 0, 0, 0, 0, 16, 0, 0, 0, 0x30, 0, 0, 0, 0x20, 0, 0, 0x10, 0x40});
    seed("fuzz_state", "gpu-control", std::vector<u8>{0, 6, 8 + 4 * 8, 0, 0, 0, 4, 0x7F, 0, 0, 0x08});
    seed("fuzz_state", "cut", std::vector<u8>{2, 0x00, 0x00, 0x30, 0x00});
    seed("fuzz_state", "not-gzip", bytes("\x01" "DUNMOR 0.1 plain text"));
}

static void seed_launcher(void)
{
    /* An ELF header, one loadable segment (0x40 bytes in the file, 0x100 in memory) at 0x0C800000. */
    std::vector<u8> elf(0x80 + 0x40, 0);
    memcpy(elf.data(), "\x7f" "ELF\x01\x01\x01", 7);
    put32(elf, 0x18, 0x0C800000u);
    put32(elf, 0x1C, 0x34);
    elf[0x2C] = 1;
    put32(elf, 0x34 + 0x00, 1);
    put32(elf, 0x34 + 0x04, 0x80);
    put32(elf, 0x34 + 0x08, 0x0C800000u);
    put32(elf, 0x34 + 0x10, 0x40);
    put32(elf, 0x34 + 0x14, 0x100);
    for (int i = 0; i < 0x40; i++) elf[0x80 + i] = static_cast<u8>(i);
    seed("fuzz_launcher_elf", "one-segment", elf);
    seed("fuzz_launcher_elf", "header-only", std::vector<u8>(elf.begin(), elf.begin() + 0x34));
}

/* ---- Device streams ------------------------------------------------------------------------------------- */

/* Composes the operation stream of fuzz_bus_stream: each action is its operation byte (register, channel or
 * time-scale pick in the upper five bits, the kind in the lower three) and its arguments. */
struct Stream {
    std::vector<u8> v;
    void op(u32 pick, u32 kind) { v.push_back(static_cast<u8>(pick << 3 | kind)); }
    void le(u32 x, int n)
    {
        for (int i = 0; i < n; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
    }
    Stream &w8(u32 reg, u32 x) { return op(reg, 0), le(x, 1), *this; }
    Stream &w16(u32 reg, u32 x) { return op(reg, 0), le(x, 2), *this; }
    Stream &w32(u32 reg, u32 x) { return op(reg, 0), le(x, 4), *this; }
    Stream &rd(u32 reg) { return op(reg, 3), *this; }
    Stream &time(u32 scale, u16 x) { return op(scale, 4), le(x, 2), *this; }
    Stream &ram32(u32 at, u32 x) { return op(0, 7), le(at, 4), le(x, 4), *this; }
    Stream &dma(u32 pick, u32 base, u32 block, u32 chcr)
    {
        return op(pick, 6), le(base, 4), le(block, 4), le(chcr, 4), *this;
    }
};

static void seed_gpu(void)
{
    enum { GP0 = 0, GP1 = 3 };
    Stream d; /* display set-up and drawing through the data port */
    d.w32(GP1, 0).w32(GP1, 0x08000001).w32(GP1, 0x03000000).w32(GP1, 0x05000000).w32(GP1, 0x06C60260);
    d.w32(GP1, 0x07040010);
    for (u32 w : {0xE1000600u, 0xE3000000u, 0xE4077E7Fu, 0xE5000000u, 0x02FF0000u, 0x00100010u, 0x00400040u,
                  0x20FF8000u, 0x00000000u, 0x00400080u, 0x00800000u, 0x2C808080u, 0x00100010u, 0x78000000u,
                  0x00100050u, 0x00080008u, 0x00500010u, 0x00081008u, 0x00500050u, 0x00101008u, 0x48FFFFFFu,
                  0x00000000u, 0x00100010u, 0x00200000u, 0x55555555u})
        d.w32(GP0, w);
    d.time(11, 0x200);
    seed("fuzz_gpu", "draw", d.v);
    Stream t; /* image load, copy and store with data reads */
    for (u32 w : {0xA0000000u, 0x00200010u, 0x00020003u, 0x7FFF001Fu, 0x03E07C00u, 0x12345678u, 0x80000000u,
                  0x00200010u, 0x01000100u, 0x00020003u, 0xC0000000u, 0x01000100u, 0x00020003u})
        t.w32(GP0, w);
    t.rd(GP0).rd(GP0).rd(GP0).rd(GP1);
    seed("fuzz_gpu", "transfers", t.v);
    Stream l; /* an ordering table cleared by channel 6, a packet linked in, walked by channel 2 */
    l.dma(1, 0x2040, 16, 0x11000002);
    l.ram32(0x3000, 0x04002000).ram32(0x3004, 0x20FF00FF).ram32(0x3008, 0).ram32(0x300C, 0x00100010)
        .ram32(0x3010, 0x00000020);
    l.ram32(0x2040, 0x00003000);
    l.dma(0, 0x2040, 0, 0x01000401).time(11, 0x10);
    l.ram32(0x4000, 0x02FF0000).ram32(0x4004, 0).ram32(0x4008, 0x00100010);
    l.dma(0, 0x4000, 0x00010003, 0x01000201).time(0, 0x100);
    l.dma(0, 0x5000, 0x00010004, 0x01000200);
    seed("fuzz_gpu", "dma", l.v);
}

static void seed_cdrom(void)
{
    enum { R0 = 0, R1 = 1, R2 = 2, R3 = 3 };
    auto command = [](Stream &s, u8 cmd, std::initializer_list<u8> params) {
        s.w8(R0, 0);
        for (u8 p : params) s.w8(R2, p);
        s.w8(R1, cmd).time(0, 0x900).rd(R0).rd(R3).rd(R1).rd(R1).rd(R1);
        s.w8(R0, 1).w8(R3, 7).time(0, 0x900).rd(R3).rd(R1).w8(R0, 1).w8(R3, 7);
    };
    Stream q; /* questions: status, id, tracks, test, position */
    command(q, 0x01, {});
    command(q, 0x1A, {});
    command(q, 0x13, {});
    command(q, 0x14, {0x01});
    command(q, 0x19, {0x20});
    command(q, 0x19, {0x22});
    command(q, 0x0F, {});
    command(q, 0x11, {});
    command(q, 0x10, {});
    command(q, 0x0A, {});
    seed("fuzz_cdrom", "questions", q.v);
    Stream r; /* a data read: Setloc 00:02:16, ReadN, sectors taken by data reads and DMA */
    command(r, 0x0E, {0x00});
    command(r, 0x02, {0x00, 0x02, 0x16});
    command(r, 0x06, {});
    for (int k = 0; k < 3; k++) {
        r.time(6, 0x1000).rd(R3).w8(R0, 1).w8(R3, 7).w8(R0, 0).w8(R3, 0x80);
        for (int i = 0; i < 8; i++) r.rd(R2);
        r.dma(0, 0x1000, 0x00010200, 0x11000000);
    }
    command(r, 0x09, {});
    seed("fuzz_cdrom", "read", r.v);
    Stream x; /* XA audio: Setfilter 1 1, Setmode XA + filter + double speed, Demute, ReadS of the audio sectors */
    command(x, 0x0D, {0x01, 0x01});
    command(x, 0x0E, {0xC8});
    command(x, 0x0C, {});
    command(x, 0x02, {0x00, 0x02, 0x27});
    command(x, 0x1B, {});
    for (int k = 0; k < 10; k++) x.time(6, 0x1000).rd(R3).w8(R0, 1).w8(R3, 7).rd(R1);
    seed("fuzz_cdrom", "xa", x.v);
}

static void seed_mdec(void)
{
    enum { CMD = 0, CTRL = 1 };
    Stream s;
    s.w32(CTRL, 0x80000000);
    for (u32 i = 0; i < 32; i++) s.ram32(0x10000 + 4 * i, 0x01010101u * (i + 1));
    s.w32(CMD, 0x40000001).dma(0, 0x10000, 0x00010020, 0x01000201).rd(CTRL).rd(CTRL);
    /* six blocks: a DC word and an AC word each, then the end code */
    for (u32 b = 0; b < 6; b++) s.ram32(0x20000 + 8 * b, 0x00030BFBu).ram32(0x20004 + 8 * b, 0xFE000C01u);
    s.w32(CMD, 0x38000010).dma(0, 0x20000, 0x00010010, 0x01000201).dma(1, 0x30000, 0x00010080, 0x01000200);
    s.w32(CMD, 0x30000010).dma(0, 0x20000, 0x00010010, 0x01000201).dma(1, 0x30000, 0x000100C0, 0x01000200);
    s.rd(CTRL).rd(CMD);
    seed("fuzz_mdec", "tables-and-decode", s.v);
}

static void seed_sio(void)
{
    enum { DATA = 0, CTRL = 7, STAT = 5 };
    Stream p; /* a digital pad poll on port 1, then port 2 */
    for (u32 port : {0x1003u, 0x3003u}) {
        p.w16(CTRL, port);
        for (u8 b : {0x01, 0x42, 0x00, 0x00, 0x00}) p.w8(DATA, b).time(0, 0x400).rd(STAT).rd(DATA).w16(CTRL, port | 0x10);
        p.w16(CTRL, 0);
    }
    seed("fuzz_sio", "pads", p.v);
    Stream r; /* memory card 1: read frame 5 */
    r.w16(CTRL, 0x1003);
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x05}) r.w8(DATA, b).rd(DATA);
    for (int i = 0; i < 134; i++) r.w8(DATA, 0).rd(DATA);
    seed("fuzz_sio", "card-read", r.v);
    Stream w; /* memory card 2: write frame 1 */
    w.w16(CTRL, 0x3003);
    for (u8 b : {0x81, 0x57, 0x00, 0x00, 0x00, 0x01}) w.w8(DATA, b).rd(DATA);
    for (int i = 0; i < 132; i++) w.w8(DATA, static_cast<u8>(i)).rd(DATA);
    seed("fuzz_sio", "card-write", w.v);
}

static void seed_dma(void)
{
    /* Registers 0-20: base, block, control of channels 0 to 6; 21 control; 22 interrupt; 23 interrupt status. */
    Stream s;
    s.w32(22, 0x00FF0000).w32(21, 0x0FFFFFFF);
    s.w32(18, 0x1000).w32(19, 32).w32(20, 0x11000002);
    s.w32(6, 0x1000).w32(7, 0x00010010).w32(8, 0x01000200);
    s.w32(6, 0x1F00).w32(7, 0).w32(8, 0x01000401);
    s.w32(12, 0x8000).w32(13, 0x00040010).w32(14, 0x01000201).w32(14, 0x01000200);
    s.w32(9, 0x9000).w32(10, 0x00010200).w32(11, 0x11000000);
    s.dma(2, 0x20000, 0x00100010, 0x01000201).time(4, 0x100).rd(22).rd(23).w32(23, 0);
    seed("fuzz_dma", "every-channel", s.v);
}

static void seed_rcnt(void)
{
    /* Halfword registers 0-8: count, mode, target of counters 0, 1, 2; 14 the interrupt status. */
    Stream s;
    s.w16(8, 100).w16(7, 0x0210).time(0, 0x200).rd(6).rd(14);
    s.w16(5, 10).w16(4, 0x0158).time(8, 0x40).rd(3).rd(4);
    s.w16(1, 0x0008).time(0, 100).rd(0).w16(1, 0).rd(0);
    s.w16(7, 0x0001).time(10, 0x1000).rd(14).w32(14, 0);
    seed("fuzz_rcnt", "modes", s.v);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_make_seeds CORPUS-DIRECTORY\n");
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);
    seed_discs();
    seed_cards();
    seed_state();
    seed_launcher();
    seed_gpu();
    seed_cdrom();
    seed_mdec();
    seed_sio();
    seed_dma();
    seed_rcnt();
    return 0;
}
