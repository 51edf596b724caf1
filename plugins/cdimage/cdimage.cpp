/* The disc-image plug-in: opening a disc from a CUE sheet, a CCD description or a plain image, its track table
 * and the operations that answer from it. */
#include "plugins/cdimage/cdimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/sif/fileio.h"

u8 *cdr_track_table;
u32 cdr_track_count = 2;
char cdr_desc_path[CDR_PATH_SIZE];
char cdr_sub_path[CDR_PATH_SIZE];
s32 cdr_image_handle;
int cdr_sub_file;
char cdr_line[CDR_LINE_SIZE];
char cdr_cue_type[CDR_CUE_TYPE_SIZE];

static char *cdr_desc_text; /* the description while open parses it */

enum { DESC_CUE = 0, DESC_CCD = 1 };
static const char *const desc_prefix[2] = {"Cue: ", "Ccd: "};

/* ---- Small helpers -------------------------------------------------------------------------------------- */

/* Bounded copy: at most size - 1 characters and a terminator. */
static void cdr_copy(char *dst, const char *src, size_t size)
{
    // snprintf always terminates within size, so a longer src is cut rather than overrunning dst;
    // size must be at least 1.
    snprintf(dst, size, "%s", src);
}

static void cdr_set_entry(u32 n, u32 minute, u32 second, u32 frame)
{
    // Entry n is three bytes at 3 x n: minute, second, frame. There is no bound check, so callers
    // keep n below cdr_track_count.
    u8 *e = cdr_track_table + 3 * n;
    e[0] = static_cast<u8>(minute);
    e[1] = static_cast<u8>(second);
    e[2] = static_cast<u8>(frame);
}

/* Entry n from an absolute sector count (sector 0 of the disc is 00:00:00). */
static void cdr_set_entry_sectors(u32 n, u32 s)
{
    // 75 frames a second and 4,500 a minute: for example s = 4,651 gives 01:02:01, and s = 150
    // gives 00:02:00.
    cdr_set_entry(n, s / 4500, (s / 75) % 60, s % 75);
}

static int cdr_alloc_table(u32 entries, u32 bytes_each)
{
    // calloc zeroes every entry, so a track that never gets an INDEX reads back as 00:00:00.
    cdr_track_table = static_cast<u8 *>(calloc(entries, bytes_each));
    return cdr_track_table ? 0 : -1;
}

static void cdr_free_table(void)
{
    free(cdr_track_table);
    cdr_track_table = nullptr;
}

static void cdr_free_text(void)
{
    free(cdr_desc_text);
    cdr_desc_text = nullptr;
}

/* Writes the three characters ext over the three after the last '.' of path (a field of CDR_PATH_SIZE),
 * keeping the text terminated inside the field. -1 when path has no '.'. */
static int cdr_replace_ext(char *path, const char *ext)
{
    char *dot = strrchr(path, '.');
    if (!dot) return -1;
    size_t pos = static_cast<size_t>(dot - path) + 1, len = strlen(path);
    // For example "game.ccd" becomes "game.img". An extension longer than three characters keeps
    // its characters past the third.
    for (size_t i = 0; i < 3 && pos + i < CDR_PATH_SIZE - 1; i++) path[pos + i] = ext[i];
    size_t end = pos + 3 < CDR_PATH_SIZE - 1 ? pos + 3 : CDR_PATH_SIZE - 1;
    // A shorter extension, as in "a.b", had its terminator overwritten, so one is put after the
    // three new characters.
    if (end > len) path[end] = 0;
    return 0;
}

// Case-sensitive prefix test: "track" does not match "TRACK".
static bool cdr_begins(const char *s, const char *word) { return strncmp(s, word, strlen(word)) == 0; }

/* ---- The line reader ------------------------------------------------------------------------------------ */

/* The next non-blank line from *cursor into cdr_line (at most 256 characters; a longer line goes on as the next
 * one). 0, or -1 at the end of the text. */
static int cdr_next_line(const char **cursor)
{
    const char *p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) {
        *cursor = p;
        return -1;
    }
    size_t n = 0;
    while (n < CDR_LINE_SIZE - 1 && p[n] && p[n] != '\r' && p[n] != '\n') n++;
    memcpy(cdr_line, p, n);
    cdr_line[n] = 0;
    *cursor = p + n;
    return 0;
}

/* ---- Reading a description ------------------------------------------------------------------------------ */

/* Reads the whole description at cdr_desc_path into cdr_desc_text. 0, or -1 after the message. */
static int cdr_load_desc(int kind)
{
    const char *pre = desc_prefix[kind];
    int f = fioOpen(cdr_desc_path, FIO_O_RDONLY);
    if (f <= 0) {
        sys_printf("%sError loading %s\n", pre, cdr_desc_path);
        return -1;
    }
    // The end offset is the file size; the too-big test comes before the negative test.
    int size = fioLseek(f, 0, FIO_SEEK_END);
    if (size > static_cast<int>(CDR_DESC_MAX)) {
        fioClose(f);
        sys_printf("%sFile too big!\n", pre);
        return -1;
    }
    if (size < 0) {
        fioClose(f);
        sys_printf("%sError loading %s\n", pre, cdr_desc_path);
        return -1;
    }
    fioLseek(f, 0, FIO_SEEK_SET);
    // Room for the terminator, rounded up to a multiple of 4: a size of 10 gives 11 + 3 = 14 & ~3
    // = 12 bytes.
    cdr_desc_text = static_cast<char *>(malloc((static_cast<size_t>(size) + 1 + 3) & ~static_cast<size_t>(3)));
    if (!cdr_desc_text) {
        fioClose(f);
        sys_printf("%sError loading %s\n", pre, cdr_desc_path);
        return -1;
    }
    int got = 0;
    while (got < size) {
        int r = fioRead(f, cdr_desc_text + got, size - got);
        // On a short or failed read the text just ends at what arrived, and parsing goes on with
        // that.
        if (r <= 0) break;
        got += r;
    }
    fioClose(f);
    cdr_desc_text[got] = 0;
    return 0;
}

/* The directory part of cdr_desc_path (through its last '/', else '\\', else ':') followed by name, into
 * cd_image_path, cut to the field. */
static void cdr_join_image_path(const char *name)
{
    const char *sep = strrchr(cdr_desc_path, '/');
    if (!sep) sep = strrchr(cdr_desc_path, '\\');
    if (!sep) sep = strrchr(cdr_desc_path, ':');
    // dir counts the characters through the separator: "mass:/games/x.cue" with "x.bin" gives
    // "mass:/games/x.bin", and "mass:x.cue" gives "mass:x.bin".
    int dir = sep ? static_cast<int>(sep - cdr_desc_path) + 1 : 0;
    snprintf(cd_image_path, CONFIG_TEXT_SIZE, "%.*s%s", dir, cdr_desc_path, name);
}

static int cdr_cue_fail(const char *message)
{
    sys_printf("Cue: %s", message);
    cdr_free_text();
    cdr_free_table();
    return -1;
}

static int cdr_parse_cue(void)
{
    char name[CDR_PATH_SIZE] = "";
    const char *cur = cdr_desc_text;

    /* First pass: the image name and type, and the number of tracks. */
    while (cdr_next_line(&cur) == 0) {
        // Each FILE line overwrites the name and type, so the last one wins.
        if (cdr_begins(cdr_line, "FILE")) {
            char *q1 = strchr(cdr_line, '"');
            cdr_cue_type[0] = 0;
            if (q1) {
                char *q2 = strrchr(cdr_line, '"');
                // len is the number of characters between the first and last quote. A single quote
                // (q1 == q2) or a name over 252 characters fails.
                size_t len = static_cast<size_t>(q2 - q1) - 1;
                if (q1 == q2 || len > 252) return cdr_cue_fail("Something wrong with the cue file - quotes\n");
                memcpy(name, q1 + 1, len);
                name[len] = 0;
                // The type follows the closing quote, as in `FILE "x.bin" BINARY`.
                sscanf(q2 + 1, "%63s", cdr_cue_type);
            } else {
                name[0] = 0;
                // Unquoted form, "FILE x.bin BINARY": the name ends at the first blank.
                sscanf(cdr_line, "FILE%255s%63s", name, cdr_cue_type);
            }
            // cd_image_path holds only the bare name here; it is the "name given" test below and
            // is joined with the directory at the end.
            cdr_copy(cd_image_path, name, CONFIG_TEXT_SIZE);
        } else if (cdr_begins(cdr_line, "TRACK")) {
            // The count started at 1 in cdr_read_desc, so it ends as tracks + 1, leaving room for
            // entry 0.
            cdr_track_count++;
        }
    }
    if (!cd_image_path[0]) return cdr_cue_fail("No image name specified!\n");
    if (!cdr_begins(cdr_cue_type, "BINARY")) return cdr_cue_fail("Only binary image format supported!\n");
    if (cdr_track_count < 2) return cdr_cue_fail("No track definitions!\n");
    if (cdr_alloc_table(cdr_track_count, 4) < 0) return cdr_cue_fail("No track definitions!\n");

    /* Second pass: each TRACK line and the INDEX line right after it. */
    cur = cdr_desc_text;
    while (cdr_next_line(&cur) == 0) {
        if (!cdr_begins(cdr_line, "TRACK")) continue;
        int n = 0;
        cdr_cue_type[0] = 0;
        // "TRACK 01 MODE2/2352" gives n = 1. Requiring n < cdr_track_count keeps track numbers
        // within 1 to the number of TRACK lines.
        int got = sscanf(cdr_line, "TRACK%d%63s", &n, cdr_cue_type);
        if (got < 1 || n < 1 || static_cast<u32>(n) >= cdr_track_count)
            return cdr_cue_fail("Invalid track data!\n");
        if (!cdr_begins(cdr_cue_type, "MODE2/2352") && !cdr_begins(cdr_cue_type, "AUDIO"))
            return cdr_cue_fail("Only MODE2/2352 and AUDIO tracks supported!\n");
        int index, m, s, f;
        // The next non-blank line must be an INDEX line. Its index number is read but not tested.
        if (cdr_next_line(&cur) < 0 || !cdr_begins(cdr_line, "INDEX") ||
            sscanf(cdr_line, "INDEX%d%d:%d:%d", &index, &m, &s, &f) != 4) {
            sys_printf("Cue: No index definition for track %d!\n", n);
            cdr_free_text();
            cdr_free_table();
            return -1;
        }
        // The two-second lead-in: "INDEX 01 00:58:10" becomes 01:00:10. One carry is enough, since
        // s + 2 is below 62.
        s += 2; /* the lead-in */
        if (s >= 60) {
            s -= 60;
            m++;
        }
        cdr_set_entry(static_cast<u32>(n), static_cast<u32>(m), static_cast<u32>(s), static_cast<u32>(f));
    }
    cdr_free_text();
    // Done after freeing the text, because name is a local copy.
    cdr_join_image_path(name);
    return 0;
}

static int cdr_ccd_fail(const char *message)
{
    sys_printf("Ccd: %s", message);
    cdr_free_text();
    cdr_free_table();
    return -1;
}

static int cdr_parse_ccd(void)
{
    // The CCD image is the description's own path with its extension replaced by "img".
    cdr_copy(cd_image_path, cdr_desc_path, CONFIG_TEXT_SIZE);
    cdr_replace_ext(cd_image_path, "img");

    const char *cur = cdr_desc_text;
    while (cdr_next_line(&cur) == 0)
        if (cdr_begins(cdr_line, "[TRACK ")) cdr_track_count++;
    if (cdr_track_count < 2) return cdr_ccd_fail("No track definitions!\n");
    if (cdr_alloc_table(cdr_track_count, 4) < 0) return cdr_ccd_fail("No track definitions!\n");

    cur = cdr_desc_text;
    int n = 0; /* the track the lines belong to; 0 before the first [TRACK ] */
    while (cdr_next_line(&cur) == 0) {
        if (cdr_begins(cdr_line, "[TRACK ")) {
            n = 0;
            // %d skips blanks, so "[TRACK 1]" parses; a number outside 1 to the section count
            // fails the open.
            if (sscanf(cdr_line, "[TRACK%d]", &n) != 1 || n < 1 || static_cast<u32>(n) >= cdr_track_count)
                return cdr_ccd_fail("Invalid track data!\n");
        } else if (n == 0) {
            // Lines before the first track section, such as the disc header, are skipped.
            continue;
        } else if (cdr_begins(cdr_line, "MODE=")) {
            int mode = -1;
            // Only modes 0 and 2 pass, which the message names as AUDIO and MODE2/2352.
            if (sscanf(cdr_line, "MODE=%d", &mode) != 1 || (mode != 0 && mode != 2))
                return cdr_ccd_fail("Only MODE2/2352 and AUDIO tracks supported!\n");
        } else if (cdr_begins(cdr_line, "INDEX")) {
            int index, l;
            // Only INDEX 1 sets the start: "INDEX 1=0" becomes sector 150, 00:02:00. Other index
            // lines are ignored.
            if (sscanf(cdr_line, "INDEX%d=%d", &index, &l) == 2 && index == 1)
                cdr_set_entry_sectors(static_cast<u32>(n), static_cast<u32>(l + 150));
        }
    }
    cdr_free_text();
    return 0;
}

/* Reads and parses the description named by cd_image_path. 0, or -1 after its message. */
static int cdr_read_desc(int kind)
{
    // Starts at 1 so that the counting pass yields tracks + 1.
    cdr_track_count = 1;
    cdr_copy(cdr_desc_path, cd_image_path, CDR_PATH_SIZE);
    // Cleared so that the parser, not the old description path, fills in the image path.
    cd_image_path[0] = 0;
    if (cdr_load_desc(kind) < 0) return -1;
    return kind == DESC_CUE ? cdr_parse_cue() : cdr_parse_ccd();
}

/* ---- Open and close ------------------------------------------------------------------------------------- */

/* Entry 0 from the primary volume descriptor's volume space size; left alone when the image does not open or
 * is too short to hold the field. */
static void cdr_probe_size(void)
{
    int f = fioOpen(cd_image_path, FIO_O_RDONLY);
    if (f <= 0) return;
    u8 b[4];
    int got = -1;
    // The seek must land exactly on the field, else nothing is read and entry 0 stays as it was.
    if (fioLseek(f, static_cast<int>(CDR_PVD_SIZE_OFFSET), FIO_SEEK_SET) == static_cast<int>(CDR_PVD_SIZE_OFFSET))
        got = fioRead(f, b, 4);
    fioClose(f);
    if (got != 4) return;
    // A little-endian 32-bit sector count plus the 150 lead-in sectors: 200,000 becomes 200,150,
    // printed as 448 MB (200,150 x 2,352 >> 20).
    u32 s = (b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24) + 150;
    sys_printf("CD size is %d sectors, %dMB\n", static_cast<int>(s), static_cast<int>((s * 2352u) >> 20));
    cdr_set_entry_sectors(0, s);
}

static void cdr_open_sub_file(void)
{
    // The subchannel file is the image path with its extension replaced by "sub".
    cdr_copy(cdr_sub_path, cd_image_path, CDR_PATH_SIZE);
    if (cdr_replace_ext(cdr_sub_path, "sub") < 0) {
        sys_printf("Problem finding sub file... Subchannels will be disabled\n");
        cdr_sub_path[0] = 0;
        return;
    }
    int f = fioOpen(cdr_sub_path, FIO_O_RDONLY);
    if (f <= 0) {
        sys_printf("Problem opening sub file... Subchannels will be disabled\n");
        cdr_sub_file = 0;
        cdr_sub_path[0] = 0;
        return;
    }
    cdr_sub_file = f;
}

int cdr_open(void)
{
    // An open image is kept as it is, and an empty path opens nothing; both return success.
    if (cdr_image_handle > 0) return 0;
    if (!cd_image_path[0]) return 0;

    const char *ext = strrchr(cd_image_path, '.');
    // Only an all-lowercase or all-uppercase extension selects a description. Any other file is
    // opened as a plain image.
    if (ext && (strcmp(ext, ".cue") == 0 || strcmp(ext, ".CUE") == 0)) {
        if (cdr_read_desc(DESC_CUE) < 0) return -1;
    } else if (ext && (strcmp(ext, ".ccd") == 0 || strcmp(ext, ".CCD") == 0)) {
        if (cdr_read_desc(DESC_CCD) < 0) return -1;
    }
    // A plain image gets a two-entry table: entry 0 for the size probe, and track 1 at 00:02:00.
    if (!cdr_track_table) {
        if (cdr_alloc_table(2, 3) < 0) return -1;
        cdr_track_count = 2;
        cdr_set_entry(1, 0, 2, 0);
    }
    // Runs for every kind of image and may overwrite entry 0.
    cdr_probe_size();
    for (u32 i = 0; i < cdr_track_count; i++) {
        const u8 *e = cdr_track_table + 3 * i;
        sys_printf("Track %d - M: %d, S: %d, F: %d\n", static_cast<int>(i), e[0], e[1], e[2]);
    }
    cdr_cache_reset();
    s32 h = cdr_rpc_open(cd_image_path);
    if (h <= 0) { /* a handle of 0 names no image either */
        sys_printf("Error loading %s\n", cd_image_path);
        cdr_free_table();
        cdr_image_handle = 0;
        return -1;
    }
    cdr_image_handle = h;
    // The subchannel file is opened only once the image handle is valid; its failure does not fail
    // the open.
    if (use_sub_file) cdr_open_sub_file();
    return 0;
}

int cdr_close(void)
{
    // Both handles go back to 0, so a second close, or an open after it, starts fresh.
    if (cdr_sub_file > 0) {
        fioClose(cdr_sub_file);
        cdr_sub_file = 0;
    }
    if (cdr_image_handle > 0) {
        cdr_rpc_close(cdr_image_handle);
        cdr_image_handle = 0;
        // The count goes back to its starting value of two.
        cdr_track_count = 2;
        cdr_free_table();
    }
    return 0;
}

/* ---- Track questions ------------------------------------------------------------------------------------ */

int cdr_get_track_range(u8 *out)
{
    out[0] = 1;
    // The first track is 1 and the last is count - 1, kept to 8 bits: a count of 3 reports tracks
    // 1 to 2.
    out[1] = static_cast<u8>(static_cast<u8>(cdr_track_count) - 1);
    return 0;
}

int cdr_get_track_start(u8 track, u8 *out)
{
    // Bytes come out in reverse order, frame then second then minute. Track 0 gives entry 0, the
    // disc size; an unknown track gives 00:00:00.
    if (cdr_track_table && track < cdr_track_count) {
        const u8 *e = cdr_track_table + 3 * track;
        out[0] = e[2];
        out[1] = e[1];
        out[2] = e[0];
    } else {
        out[0] = out[1] = out[2] = 0;
    }
    return 0;
}

/* ---- The rest of the set -------------------------------------------------------------------------------- */

int cdr_shutdown(void) { return 0; }
// Audio playback is accepted and ignored: the message is unused and the result is always 0.
int cdr_play_audio(u8 *msf)
{
    (void)msf;
    return 0;
}
int cdr_stop_audio(void) { return 0; }
int cdr_reserved1(void) { return 0; }
int cdr_reserved2(void) { return 0; }
int cdr_reserved3(void) { return 0; }
void cdr_reserved4(void) {}

void cdr_bind(CdrPluginOps *ops)
{
    // Fills every slot of ops with this plug-in's functions; the reserved slots get stubs that
    // return 0 or do nothing.
    ops->init = cdr_init;
    ops->shutdown = cdr_shutdown;
    ops->open = cdr_open;
    ops->close = cdr_close;
    ops->get_track_range = cdr_get_track_range;
    ops->get_track_start = cdr_get_track_start;
    ops->read_sector = cdr_read_sector;
    ops->get_sector_data = cdr_get_sector_data;
    ops->play_audio = cdr_play_audio;
    ops->stop_audio = cdr_stop_audio;
    ops->reserved1 = cdr_reserved1;
    ops->get_subchannel = cdr_get_subchannel;
    ops->reserved2 = cdr_reserved2;
    ops->reserved3 = cdr_reserved3;
    ops->reserved4 = cdr_reserved4;
}
