/* The built-in disc-reader service. */
#include "platform/sif/disc_reader.h"

#include <cstring>

#include "platform/ee/ee.h"
#include "platform/sif/fileio.h"
#include "platform/sif/rpc.h"

// Serves the disc-reader RPC calls. reader_serve dispatches each call by function number to open,
// close and read, and reader_answer returns their s32 result. The state they share is reader_fd,
// indexed by handle, and reader_current. Open takes the lowest free slot and makes it current,
// close frees a slot, and every read uses the current image.
enum { READER_FILES = 8 };

u32 disc_reader_calls[5];

static int reader_fd[READER_FILES + 1]; /* by handle 1..READER_FILES: the fio descriptor, 0 when free */
static int reader_current;              /* handle of the image opened last, 0 when none */

void disc_reader_reset(void)
{
    for (int h = 1; h <= READER_FILES; h++) {
        if (reader_fd[h] > 0) fioClose(reader_fd[h]);
        reader_fd[h] = 0;
    }
    reader_current = 0;
    memset(disc_reader_calls, 0, sizeof disc_reader_calls);
}

/* Whether [addr, addr + size) lies in EE main RAM or the scratchpad. */
static bool reader_ee_range(u32 addr, u32 size)
{
    // The sum is done in 64 bits so that addr + size cannot wrap past 4 GB and pass the check.
    u64 a = addr, end = a + size;
    if (a >= EE_MAIN_RAM_BASE && end <= static_cast<u64>(EE_MAIN_RAM_BASE) + EE_MAIN_RAM_SIZE) return true;
    return a >= EE_SCRATCHPAD_BASE && end <= static_cast<u64>(EE_SCRATCHPAD_BASE) + EE_SCRATCHPAD_SIZE;
}

static void reader_read(const u8 *req)
{
    s32 offset;
    u32 addr;
    memcpy(&offset, req, 4);
    memcpy(&addr, req + 4, 4);
    // The whole 28,224-byte destination must lie inside one region; otherwise the call writes
    // nothing at all.
    if (!reader_ee_range(addr, DISC_READER_READ_BYTES)) return;
    u8 *dst = ee_ptr<u8>(addr);
    memset(dst, 0, DISC_READER_READ_BYTES);
    if (!reader_current) return;
    int fd = reader_fd[reader_current];
    s64 start = offset, skip = 0;
    if (start < 0) {
        // A negative offset leaves its first bytes zero. With offset -1000, skip is 1000 and the
        // image's first bytes land at dst + 1000. A skip of 28,224 or more leaves the whole block
        // zero.
        skip = -start;
        if (skip >= DISC_READER_READ_BYTES) return;
        start = 0;
    }
    if (fioLseek(fd, static_cast<int>(start), FIO_SEEK_SET) < 0) return;
    u32 done = static_cast<u32>(skip);
    // fioRead may return fewer bytes than asked, so reading repeats until the block is full or a
    // read returns nothing.
    while (done < DISC_READER_READ_BYTES) {
        int r = fioRead(fd, dst + done, static_cast<int>(DISC_READER_READ_BYTES - done));
        if (r <= 0) break; /* past the end: the rest stays zero */
        done += static_cast<u32>(r);
    }
}

static s32 reader_open(const char *sent, int size)
{
    char path[DISC_READER_PATH_MAX];
    int n = size < static_cast<int>(sizeof path) ? size : static_cast<int>(sizeof path);
    // The path must be terminated within min(size, 256) bytes, so a 300-byte send whose terminator
    // is at byte 280 is refused.
    if (n <= 0 || !memchr(sent, 0, static_cast<size_t>(n))) return -1; /* no terminated path */
    memcpy(path, sent, static_cast<size_t>(n));
    int h = 1;
    while (h <= READER_FILES && reader_fd[h]) h++;
    if (h > READER_FILES) return -24; /* too many open files */
    int fd = fioOpen(path, FIO_O_RDONLY);
    if (fd <= 0) return fd < 0 ? fd : -1;
    reader_fd[h] = fd;
    reader_current = h;
    return h;
}

static s32 reader_close(s32 h)
{
    if (h < 1 || h > READER_FILES || !reader_fd[h]) return -1;
    fioClose(reader_fd[h]);
    reader_fd[h] = 0;
    // Closing the current image leaves none current, so reads give zeros until the next open, even
    // while other handles stay open.
    if (reader_current == h) reader_current = 0;
    return 0;
}

static void reader_answer(void *recv, int rsize, s32 value)
{
    if (recv && rsize >= 4) memcpy(recv, &value, 4);
}

static void reader_serve(int fno, const void *send, int ssize, void *recv, int rsize)
{
    disc_reader_calls[fno >= 1 && fno <= 4 ? fno : 0]++;
    const u8 *in = static_cast<const u8 *>(send);
    switch (fno) {
    case DISC_READER_READ:
        if (in && ssize >= 8) reader_read(in);
        break;
    case DISC_READER_OPEN:
        reader_answer(recv, rsize, in ? reader_open(reinterpret_cast<const char *>(in), ssize) : -1);
        break;
    case DISC_READER_CLOSE: {
        s32 h = 0;
        if (in && ssize >= 4) memcpy(&h, in, 4);
        reader_answer(recv, rsize, reader_close(h));
        break;
    }
    case DISC_READER_WAIT: break;
    default: break;
    }
}

void disc_reader_start(void) { sif_register_server(DISC_READER_SERVER, reader_serve); }
