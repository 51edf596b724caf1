/* Memory-card images: loading, creating blank cards in the three file formats, and writing frames back. */
#include "devices/mcd/mcd.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "core/sys.h"
#include "platform/sif/fileio.h"

u8 mcd_buf1[MCD_SIZE];
u8 mcd_buf2[MCD_SIZE];

/* The ".gme" header's leading bytes as a new card carries them; the rest of its 3,904 bytes are zero. */
static const u8 mcd_gme_head[39] = {
    '1', '2', '3', '-', '4', '5', '6', '-', 'S', 'T', 'D', 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00,
    0x01, 'M', 'Q', 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0x00, 0xFF,
};

/* The ".mem"/".vgs" header's leading bytes; the rest of its 64 bytes are zero. */
static const u8 mcd_vgs_head[18] = {
    'V', 'g', 's', 'M', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x02,
};

int mcd_header_for_size(int file_size)
{
    if (file_size == static_cast<int>(MCD_VGS_FILE_SIZE)) return MCD_VGS_HEADER;
    if (file_size == static_cast<int>(MCD_GME_FILE_SIZE)) return MCD_GME_HEADER;
    return 0;
}

void mcd_blank_contents(u8 *card)
{
    memset(card, 0, MCD_SIZE);
    card[0] = 'M';
    card[1] = 'C';
    card[127] = 0x0E;                 /* XOR of the frame's other bytes */
    for (u32 f = 1; f < 16; f++) {    /* the directory: every entry free */
        card[f * MCD_FRAME_SIZE] = 0xA0;
        card[f * MCD_FRAME_SIZE + 127] = 0xA0;
    }
}

/* Loads card 1 from name1, then card 2 from name2; the results are not kept. Returns 0. */
int mcd_load_both(char *name1, char *name2)
{
    mcd_load(1, name1);
    mcd_load(2, name2);
    return 0;
}

/* Loads card (1 or 2) from the file name, creating a blank card under that name when it does not open. An
 * empty name becomes "mc/Mcd00<card>.mcr" in place. 0, or -1 after a message when no file can be had (the
 * buffer then keeps its contents). */
int mcd_load(int card, char *name)
{
    u8 *buf = card == 1 ? mcd_buf1 : mcd_buf2;
    if (name[0] == 0) snprintf(name, 32, "mc/Mcd00%d.mcr", card);

    int fd = fioOpen(name, FIO_O_RDONLY);
    if (fd < 0) {
        mcd_create(name);
        fd = fioOpen(name, FIO_O_RDONLY);
        if (fd < 0) {
            sys_printf("Failed loading MemCard %s\n", name);
            return -1;
        }
    }
    int header = mcd_header_for_size(fioLseek(fd, 0, FIO_SEEK_END));
    fioLseek(fd, header, FIO_SEEK_SET);
    /* A short file fills only its part of the buffer. */
    u32 done = 0;
    while (done < MCD_SIZE) {
        int r = fioRead(fd, buf + done, static_cast<int>(MCD_SIZE - done));
        if (r <= 0) break;
        done += static_cast<u32>(r);
    }
    fioClose(fd);
    return 0;
}

/* Writes a blank card to the file name, truncating it; the header follows the name's extension (".gme", else
 * ".mem" or ".vgs", else none). The result of closing the file, 0 when it does not open. */
int mcd_create(const char *name)
{
    int fd = fioOpen(name, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    if (fd < 0) return 0;

    if (strstr(name, ".gme")) {
        u8 header[MCD_GME_HEADER] = {};
        memcpy(header, mcd_gme_head, sizeof mcd_gme_head);
        fioWrite(fd, header, sizeof header);
    } else if (strstr(name, ".mem") || strstr(name, ".vgs")) {
        u8 header[MCD_VGS_HEADER] = {};
        memcpy(header, mcd_vgs_head, sizeof mcd_vgs_head);
        fioWrite(fd, header, sizeof header);
    }
    static u8 blank[MCD_SIZE];
    mcd_blank_contents(blank);
    fioWrite(fd, blank, MCD_SIZE);
    return fioClose(fd);
}

/* Writes length bytes of buf from offset to the same place of the card contents in the file name, behind the
 * header that the file's size implies; the rest of the file is not touched. The result of closing the file,
 * 0 when it does not open. */
int mcd_write_frame(const char *name, const u8 *buf, u32 offset, u32 length)
{
    assert(offset <= MCD_SIZE && length <= MCD_SIZE - offset);
    int fd = fioOpen(name, FIO_O_RDWR);
    if (fd < 0) return 0;
    int header = mcd_header_for_size(fioLseek(fd, 0, FIO_SEEK_END));
    fioLseek(fd, header + static_cast<int>(offset), FIO_SEEK_SET);
    fioWrite(fd, buf + offset, static_cast<int>(length));
    return fioClose(fd);
}
