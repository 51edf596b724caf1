/* The drawing kit: global record, queues, screen set-up, GS memory allocation, texture uploads, setters and
 * primitives. Everything but kit_set_active and the screen set-up is queued and reaches the GS only when a
 * queue is executed. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gs/gs_internal.h"
#include "platform/gs/gs_kit.h"

// While tracing is on, every queued or immediately sent command is also appended to kit_trace. An
// EXEC record is added for each queue run, and uploads record a hash of their data in data_index
// instead of an index.
bool kit_trace_on = false;
std::vector<KitCmd> kit_trace;

static u32 kit_pcr_mask;

static const u64 KIT_DIMX = 0x3524ull | 0x7160ull << 16 | 0x2435ull << 32 | 0x6071ull << 48;
// This is 2048 pixels in 1/16 units. fixed_xy adds it to every vertex coordinate, kit_init_screen
// writes it to both XYOFFSET registers, and kit_vertex_x and kit_vertex_y subtract it.
static const s32 KIT_XY_OFFSET = 2048 << 4;

/* ---- Queue plumbing ------------------------------------------------------------------------------------- */

/* Commands a one-shot queue has room for when it starts, and at most after a hand-over to the GS thread. */
static const size_t QUEUE_ROOM = 1024, QUEUE_ROOM_MAX = 8192;

static void trace(const KitCmd &c)
{
    if (kit_trace_on) kit_trace.push_back(c);
}

static void add(KitGlobal *g, const KitCmd &c)
{
    // Commands go to whichever queue kit_set_queue last made active.
    g->queue->cmds.push_back(c);
    trace(c);
}

static void queue_reg(KitGlobal *g, int reg, u64 value)
{
    KitCmd c = {};
    c.kind = KIT_CMD_REG;
    c.reg = (u8)reg;
    c.value = value;
    add(g, c);
}

/* A register sent at once: it still reaches the GS after everything executed before it. */
static void send_now(int reg, u64 value)
{
    KitCmd c = {};
    c.kind = KIT_CMD_REG;
    c.reg = (u8)reg;
    c.value = value;
    c.immediate = 1;
    trace(c);
    // The command is not queued, so its trace entry is marked immediate to tell it apart from
    // queued register writes.
    gs_thread_post_reg(reg, value);
}

// This relies on each context-2 register number directly following its context-1 number;
// kit_init_screen relies on the same when it adds c.
static int ctx_reg(const KitGlobal *g, int reg_1) { return reg_1 + (g->prim_context & 1); }

/* ---- Records -------------------------------------------------------------------------------------------- */

static void default_start(int mode, s32 *dx, s32 *dy)
{
    // Only PAL has its own start position; every other mode shares the default. kit_init_screen
    // then adds the start_x and start_y offsets.
    switch (mode) {
    case KIT_MODE_PAL: *dx = 680; *dy = 72; break;
    default: *dx = 652; *dy = 50; break;
    }
}

void kit_dmac_init(u32 pcr_mask) { kit_pcr_mask = pcr_mask; }

int kit_dma_channel_init(int channel)
{
    // Only the channel number is checked; nothing else is set up for channels that pass.
    if (channel < 0 || channel > 9) {
        printf("Invalid DMA Channel Specified: %i\n", channel);
        printf("Failed to Initialize DMA Channel.\n");
        return -1;
    }
    return 0;
}

void kit_dma_wait(int channel) { (void)channel; }

KitQueue *kit_queue_create(u32 nominal_bytes, int mode)
{
    KitQueue *q = new KitQueue;
    q->mode = mode;
    // nominal_bytes is stored but does not size the queue; every queue starts with room for
    // QUEUE_ROOM commands.
    q->nominal_bytes = nominal_bytes;
    q->cmds.reserve(QUEUE_ROOM);
    return q;
}

void kit_queue_free(KitQueue *q) { delete q; }

u32 kit_queue_count(const KitQueue *q) { return (u32)q->cmds.size(); }

KitGlobal *kit_global_create(u32 oneshot_bytes, u32 persistent_bytes)
{
    // The GS thread is started before any command can exist. Nothing reaches the GS until
    // kit_init_screen.
    if (gs_thread_wanted) gs_thread_start();
    KitGlobal *g = new KitGlobal();
    g->os_queue = kit_queue_create(oneshot_bytes, KIT_QUEUE_ONESHOT);
    g->per_queue = kit_queue_create(persistent_bytes, KIT_QUEUE_PERSISTENT);
    g->queue = g->os_queue;
    g->queue_mode = KIT_QUEUE_ONESHOT;
    kit_set_mode(g, KIT_MODE_NTSC);
    g->psm = GS_PSM_CT16;
    g->dither = 1;
    g->double_buffering = 1;
    // These defaults match the KIT_TEST_ZTEST_OFF preset of kit_set_test, with the alpha test left
    // off.
    g->test.atst = 1;      /* ALWAYS */
    g->test.zte = 1;
    g->test.ztst = 1;
    return g;
}

void kit_global_free(KitGlobal *g)
{
    if (!g) return;
    kit_queue_free(g->os_queue);
    kit_queue_free(g->per_queue);
    delete g;
}

void kit_set_mode(KitGlobal *g, int mode)
{
    g->mode = (s16)mode;
    g->width = 640;
    // The width is always 640. The height is 512 for PAL, 480 for KIT_MODE_NTSC_FULL, and 448 for
    // any other mode.
    g->height = mode == KIT_MODE_PAL ? 512 : (mode == KIT_MODE_NTSC_FULL ? 480 : 448);
}

static u64 test_word(const KitTest &t)
{
    // The bit layout of ate, atst, aref, afail, date and datm matches the one env_setup decodes.
    // zte and ztst follow at bits 16 and 17-18.
    return (u64)(t.ate & 1) | (u64)(t.atst & 7) << 1 | (u64)t.aref << 4 | (u64)(t.afail & 3) << 12 |
           (u64)(t.date & 1) << 14 | (u64)(t.datm & 1) << 15 | (u64)(t.zte & 1) << 16 | (u64)(t.ztst & 3) << 17;
}

static u64 clamp_word(const KitClamp &c)
{
    // The field positions are the ones env_setup reads back for wms, wmt, minu, maxu, minv and
    // maxv.
    return (u64)(c.wms & 3) | (u64)(c.wmt & 3) << 2 | (u64)(c.minu & 0x3FF) << 4 | (u64)(c.maxu & 0x3FF) << 14 |
           (u64)(c.minv & 0x3FF) << 24 | (u64)(c.maxv & 0x3FF) << 34;
}

int kit_init_screen(KitGlobal *g)
{
    // Allocation restarts at address 0, so any GS memory handed out before this call must be
    // allocated again.
    gs_reset();
    g->vram_pointer = 0;
    u32 size = kit_texture_size(g->width, g->height, g->psm);
    g->screen_buffer[0] = kit_vram_alloc(g, size, KIT_ALLOC_SYSTEM);
    // With single buffering both entries name the same buffer, so drawing and display share it.
    g->screen_buffer[1] = g->double_buffering ? kit_vram_alloc(g, size, KIT_ALLOC_SYSTEM) : g->screen_buffer[0];

    s32 dx, dy;
    default_start(g->mode, &dx, &dy);
    dx += g->start_x;
    dy += g->start_y;
    gs_priv_write64(GS_PRIV_PMODE, 2 | 1 << 2 | 1 << 5 | 0xFF << 8);
    gs_priv_write64(GS_PRIV_SMODE2, 1);
    u64 display = (u64)(dx & 0xFFF) | (u64)(dy & 0x7FF) << 12 | (u64)3 << 23 | (u64)0 << 27 |
                  (u64)(g->width * 4 - 1) << 32 | (u64)(g->height - 1) << 44;
    gs_priv_write64(GS_PRIV_DISPLAY2, display);
    // The display base is given in 8192-byte units. That equals the alignment of KIT_ALLOC_SYSTEM,
    // so the division is exact.
    gs_priv_write64(GS_PRIV_DISPFB2, (g->screen_buffer[0] / 8192) | (u64)(g->width / 64) << 9 |
                                         (u64)(g->psm & 0x1F) << 15);

    // The same offset goes into the x field (low bits) and the y field (bits 32 and up).
    u64 off = (u64)KIT_XY_OFFSET | (u64)KIT_XY_OFFSET << 32;
    send_now(GS_REG_XYOFFSET_1, off);
    send_now(GS_REG_XYOFFSET_2, off);
    send_now(GS_REG_PRMODECONT, 1);
    send_now(GS_REG_COLCLAMP, 1);
    send_now(GS_REG_DIMX, KIT_DIMX);
    send_now(GS_REG_DTHE, g->dither & 1);
    send_now(GS_REG_TEXA, (u64)0x80 << 32);
    send_now(GS_REG_PABE, 0);
    // Both contexts get the same initial state, so changing prim_context alone changes nothing
    // until one context's registers are set.
    for (int c = 0; c < 2; c++) {
        send_now(GS_REG_TEST_1 + c, test_word(g->test));
        send_now(GS_REG_CLAMP_1 + c, clamp_word(g->clamp));
        send_now(GS_REG_ALPHA_1 + c, 0x44);
        send_now(GS_REG_ZBUF_1 + c, 1ull << 32);
    }
    g->prim_context = 0;
    // With double buffering, drawing starts in screen_buffer[1] while DISPFB2 shows
    // screen_buffer[0].
    g->active_buffer = g->double_buffering ? 1 : 0;
    kit_set_active(g);
    return 0;
}

/* ---- Queues --------------------------------------------------------------------------------------------- */

void kit_set_queue(KitGlobal *g, int mode)
{
    g->queue_mode = (u8)mode;
    // Any mode other than KIT_QUEUE_PERSISTENT selects the one-shot queue.
    g->queue = mode == KIT_QUEUE_PERSISTENT ? g->per_queue : g->os_queue;
}

static u32 fnv1a(const u8 *p, size_t n)
{
    // This is a 32-bit FNV-1a hash, used only to give traced uploads a value that depends on their
    // contents.
    u32 h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

/* Runs queue commands into the GS, upload data from data (or from where they point). */
static void run_cmds(const std::vector<KitCmd> &cmds, const std::vector<std::vector<u8>> &data)
{
    for (const KitCmd &c : cmds) {
        switch (c.kind) {
        case KIT_CMD_REG: gs_write_reg(c.reg, c.value); break;
        case KIT_CMD_PRIM:
            gs_write_reg(GS_REG_PRIM, c.value);
            for (int i = 0; i < c.nverts; i++) {
                gs_write_reg(GS_REG_RGBAQ, c.v[i].rgbaq);
                gs_write_reg(GS_REG_UV, c.v[i].uv);
                // XYZ2 goes last, so each vertex's colour and texture coordinates are already
                // written when its position arrives.
                gs_write_reg(GS_REG_XYZ2, c.v[i].xyz);
            }
            break;
        case KIT_CMD_UPLOAD: {
            // The destination comes first (BITBLTBUF, TRXPOS, TRXREG, then TRXDIR 0), and then the
            // image bytes follow.
            gs_write_reg(GS_REG_BITBLTBUF, c.value);
            gs_write_reg(GS_REG_TRXPOS, c.trxpos);
            gs_write_reg(GS_REG_TRXREG, c.trxreg);
            gs_write_reg(GS_REG_TRXDIR, 0);
            if (c.ref) {
                // A reference upload reaches this point only when it runs without the GS thread,
                // so the caller's memory is read right now.
                gs_transfer_write(c.ref, c.data_bytes);
            } else {
                const std::vector<u8> &d = data[c.data_index];
                gs_transfer_write(d.data(), (u32)d.size());
            }
            break;
        }
        default: break;
        }
    }
}

/* Hands q's commands to the GS thread: a one-shot queue's own, a persistent queue's as a copy; uploads by
 * reference read their data now, which is when a GS drawing in order would read it. False without a thread. */
static bool hand_over(KitQueue *q)
{
    if (!gs_thread_running()) return false;
    std::vector<KitCmd> cmds;
    std::vector<std::vector<u8>> data;
    if (q->mode == KIT_QUEUE_ONESHOT) {
        // The swap leaves the one-shot queue empty for the next frame without copying. The
        // persistent queue is copied instead, so it can run again.
        cmds.swap(q->cmds);
        data.swap(q->data);
        /* room for a frame like this one, but no more than a usual frame's: one very large frame must not make
         * every later hand-over take (and every job waiting on the thread hold) as much again */
        q->cmds.reserve(std::min(std::max(cmds.size(), QUEUE_ROOM), QUEUE_ROOM_MAX));
    } else {
        cmds = q->cmds;
        data = q->data;
    }
    // Reference uploads become owned copies, so the job never reads caller memory later. A
    // persistent queue therefore picks up the current contents of the memory on each run.
    for (KitCmd &c : cmds)
        if (c.kind == KIT_CMD_UPLOAD && c.ref) {
            c.data_index = (u32)data.size();
            data.emplace_back(c.ref, c.ref + c.data_bytes);
            c.ref = nullptr;
        }
    std::function<void()> job = [cmds = std::move(cmds), data = std::move(data)] { run_cmds(cmds, data); };
    // If the thread has stopped since the check above, the job runs here. The return is still true
    // because the commands have already been taken from q.
    if (!gs_thread_submit(job)) job();
    return true;
}

void kit_queue_run(KitGlobal *g, KitQueue *q)
{
    (void)g;
    // The count is taken first because hand_over empties a one-shot queue.
    u64 count = q->cmds.size();
    if (!q->cmds.empty() && !hand_over(q)) run_cmds(q->cmds, q->data);
    if (kit_trace_on) {
        KitCmd e = {};
        e.kind = KIT_CMD_EXEC;
        e.value = count;
        kit_trace.push_back(e);
    }
    // A persistent queue keeps its commands and upload data, so every kit_queue_exec replays them.
    if (q->mode == KIT_QUEUE_ONESHOT) {
        q->cmds.clear();
        q->data.clear();
    }
}

void kit_queue_exec(KitGlobal *g)
{
    // The persistent queue runs before the one-shot queue on every exec.
    kit_queue_run(g, g->per_queue);
    kit_queue_run(g, g->os_queue);
}

void kit_finish(KitGlobal *g)
{
    (void)g;
    gs_sync();
}

/* ---- Frame buffers -------------------------------------------------------------------------------------- */

void kit_set_active(KitGlobal *g)
{
    u32 addr = g->screen_buffer[g->active_buffer & 1];
    // The base is given in 8192-byte units, which env_setup scales by 32 into 256-byte blocks. The
    // buffer width is counted in units of 64 pixels.
    u64 frame = (u64)(addr / 8192) | (u64)(g->width / 64) << 16 | (u64)(g->psm & 0x3F) << 24;
    // The scissor spans the whole screen, inclusive: columns 0..width-1 and rows 0..height-1.
    u64 sc = kit_scissor(0, g->width - 1, 0, g->height - 1);
    send_now(GS_REG_SCISSOR_1, sc);
    send_now(GS_REG_FRAME_1, frame);
    send_now(GS_REG_SCISSOR_2, sc);
    send_now(GS_REG_FRAME_2, frame);
}

/* ---- GS memory and textures ----------------------------------------------------------------------------- */

u32 kit_vram_alloc(KitGlobal *g, u32 size, int kind)
{
    u32 align = kind == KIT_ALLOC_SYSTEM ? 8192 : 256;
    // This is a bump allocator with no way to free. For example, with the pointer at 1000, a
    // texture allocation starts at 1024 and a system allocation at 8192.
    u64 addr = ((u64)g->vram_pointer + align - 1) & ~(u64)(align - 1);
    // A request that does not fit returns KIT_ALLOC_ERROR and leaves the pointer where it was.
    if (addr + size > GS_MEM_SIZE) return KIT_ALLOC_ERROR;
    g->vram_pointer = (u32)(addr + size);
    return (u32)addr;
}

u32 kit_texture_bw(int width, int psm)
{
    int r = 1 << gs_format((u32)psm)->page_w;
    // The width is rounded up to a whole page width and counted in units of 64. For example, with
    // a page 64 pixels wide, a width of 100 gives 2; a result of 0 becomes 1.
    u32 bw = (u32)((width + r - 1) / r * r / 64);
    return bw ? bw : 1;
}

void kit_texture_set_bw(KitTexture *tex) { tex->tbw = kit_texture_bw((int)tex->width, (int)tex->psm); }

u32 kit_texture_size(int width, int height, int psm)
{
    if (width <= 0 || height <= 0) return 0;
    u32 bw = kit_texture_bw(width, psm);
    /* the highest block of the image's blocks */
    const GsFormat *f = gs_format((u32)psm);
    u32 max_block = 0;
    // One pixel is sampled per block, and the highest block index among them is kept. The size
    // therefore covers every block the image touches, even when the layout does not place its
    // blocks in order.
    for (int y = 0; y < height; y += 1 << f->blk_h)
        for (int x = 0; x < width; x += 1 << f->blk_w) {
            u32 block = gs_pixel_index(f, 0, bw, (u32)x, (u32)y) >> (f->blk_w + f->blk_h);
            if (block > max_block) max_block = block;
        }
    // Blocks are 256 bytes, so the size counts every block up to and including the highest one.
    return (max_block + 1) * 256;
}

static u32 image_bytes(int width, int height, int psm)
{
    u32 n = (u32)width * (u32)height;
    switch (psm) {
    case GS_PSM_CT32: return n * 4;
    case GS_PSM_CT24: return n * 3;
    case GS_PSM_CT16:
    case GS_PSM_CT16S: return n * 2;
    case GS_PSM_T8: return n;
    // Every other format is counted at half a byte per pixel, with an odd count rounded up: 3
    // pixels take 2 bytes.
    default: return (n + 1) / 2;
    }
}

void kit_texture_send(KitGlobal *g, const void *mem, int width, int height, u32 vram, int psm, int tbw, int kind)
{
    (void)kind;
    if (width <= 0 || height <= 0) return;
    u32 bytes = image_bytes(width, height, psm);
    KitQueue *q = g->queue;
    KitCmd c = {};
    c.kind = KIT_CMD_UPLOAD;
    c.reg = (u8)kind;
    // The destination base is given in 256-byte units at bit 32, the buffer width at bit 48, and
    // the format at bit 56. TRXPOS 0 places the image at (0, 0).
    c.value = (u64)((vram / 256) & 0x3FFF) << 32 | (u64)(tbw & 0x3F) << 48 | (u64)(psm & 0x3F) << 56;
    c.trxpos = 0;
    c.trxreg = (u64)(width & 0xFFF) | (u64)(height & 0xFFF) << 32;
    c.data_index = (u32)q->data.size();
    c.data_bytes = bytes;
    const u8 *src = static_cast<const u8 *>(mem);
    // The caller's bytes are copied into the queue now, so the caller may reuse its buffer as soon
    // as this returns.
    q->data.emplace_back(src, src + bytes);
    q->cmds.push_back(c);
    if (kit_trace_on) {
        // The trace copy records a hash of the image bytes in place of the queue's data index.
        c.data_index = fnv1a(src, bytes);
        kit_trace.push_back(c);
    }
}

void kit_texture_send_ref(KitGlobal *g, const void *mem, int width, int height, u32 vram, int psm, int tbw,
                          int kind)
{
    if (width <= 0 || height <= 0) return;
    KitQueue *q = g->queue;
    KitCmd c = {};
    c.kind = KIT_CMD_UPLOAD;
    c.reg = (u8)kind;
    c.value = (u64)((vram / 256) & 0x3FFF) << 32 | (u64)(tbw & 0x3F) << 48 | (u64)(psm & 0x3F) << 56;
    c.trxreg = (u64)(width & 0xFFF) | (u64)(height & 0xFFF) << 32;
    c.data_bytes = image_bytes(width, height, psm);
    // Only the pointer is stored. The memory must hold the image until the queue runs, and for a
    // persistent queue until every later run.
    c.ref = static_cast<const u8 *>(mem);
    q->cmds.push_back(c);
    if (kit_trace_on) {
        c.data_index = fnv1a(c.ref, c.data_bytes);
        kit_trace.push_back(c);
    }
}

void kit_texture_upload(KitGlobal *g, KitTexture *tex)
{
    kit_texture_set_bw(tex);
    bool indexed = tex->psm == GS_PSM_T4 || tex->psm == GS_PSM_T8;
    kit_texture_send(g, tex->mem, (int)tex->width, (int)tex->height, tex->vram, (int)tex->psm, (int)tex->tbw,
                     indexed ? KIT_SEND_INDEXED : KIT_SEND_TEXTURE);
    if (indexed && tex->clut) {
        // A T4 palette is uploaded as 8x2 CT32 entries (16 colours), and a T8 palette as 16x16
        // (256 colours). No palette is sent when clut is null.
        if (tex->psm == GS_PSM_T4) kit_texture_send(g, tex->clut, 8, 2, tex->vram_clut, GS_PSM_CT32, 1, KIT_SEND_CLUT);
        else kit_texture_send(g, tex->clut, 16, 16, tex->vram_clut, GS_PSM_CT32, 1, KIT_SEND_CLUT);
    }
}

/* ---- Setters -------------------------------------------------------------------------------------------- */

void kit_set_dither(KitGlobal *g, int on)
{
    g->dither = on ? 1 : 0;
    // Unlike kit_init_screen, this queues DTHE, so the change reaches the GS only when the queue
    // runs.
    queue_reg(g, GS_REG_DTHE, g->dither);
}

void kit_set_texa(KitGlobal *g, u8 ta0, u8 aem, u8 ta1)
{
    queue_reg(g, GS_REG_TEXA, (u64)ta0 | (u64)(aem & 1) << 15 | (u64)ta1 << 32);
}

void kit_set_test(KitGlobal *g, int preset)
{
    switch (preset) {
    case KIT_TEST_ZTEST_OFF: g->test.zte = 1; g->test.ztst = 1; break;
    case KIT_TEST_ZTEST_ON: g->test.zte = 1; g->test.ztst = 2; break;
    case KIT_TEST_ATEST_OFF: g->test.ate = 0; break;
    case KIT_TEST_ATEST_ON: g->test.ate = 1; break;
    case KIT_TEST_DTEST_OFF: g->test.date = 0; break;
    case KIT_TEST_DTEST_ON: g->test.date = 1; break;
    default: break;
    }
    // The whole test word is queued for the current context; an unknown preset just queues the
    // word again unchanged.
    queue_reg(g, ctx_reg(g, GS_REG_TEST_1), test_word(g->test));
}

void kit_set_clamp(KitGlobal *g) { queue_reg(g, ctx_reg(g, GS_REG_CLAMP_1), clamp_word(g->clamp)); }

void kit_set_alpha(KitGlobal *g, u64 alpha, u8 pabe)
{
    queue_reg(g, ctx_reg(g, GS_REG_ALPHA_1), alpha);
    // PABE has no per-context copy, so it applies to both contexts.
    queue_reg(g, GS_REG_PABE, pabe & 1);
}

void kit_set_scissor(KitGlobal *g, u64 scissor)
{
    queue_reg(g, GS_REG_SCISSOR_1, scissor);
    queue_reg(g, GS_REG_SCISSOR_2, scissor);
}

void kit_set_reg(KitGlobal *g, int reg, u64 value) { queue_reg(g, reg, value); }

/* ---- Primitives ----------------------------------------------------------------------------------------- */

static u32 fixed_xy(float v)
{
    // The coordinate is converted to sixteenths and offset, then clamped to the 16-bit field. For
    // example, x = 10.3 gives lroundf(164.8) = 165, plus 32768, which is 32933. Anything below
    // -2048 clamps to 0.
    long f = lroundf(v * 16.0f) + KIT_XY_OFFSET;
    if (f < 0) f = 0;
    if (f > 0xFFFF) f = 0xFFFF;
    return (u32)f;
}

static u64 fixed_uv(float u, float v)
{
    long a = lroundf(u * 16.0f), b = lroundf(v * 16.0f);
    // Texture coordinates are in sixteenths and clamped to 14 bits, so a negative u becomes 0.
    a = a < 0 ? 0 : (a > 0x3FFF ? 0x3FFF : a);
    b = b < 0 ? 0 : (b > 0x3FFF ? 0x3FFF : b);
    return (u64)a | (u64)b << 16;
}

static KitVertex vertex(float x, float y, int z, u32 colour, float u = 0, float v = 0)
{
    KitVertex k;
    k.rgbaq = (u64)colour | (u64)0x3F800000u << 32; /* Q = 1.0 */
    k.uv = fixed_uv(u, v);
    // z is written unchanged into bits 32-63.
    k.xyz = (u64)fixed_xy(x) | (u64)fixed_xy(y) << 16 | (u64)(u32)z << 32;
    return k;
}

// This is the inverse of fixed_xy, exact only for values that were not clamped.
float kit_vertex_x(const KitVertex *v) { return ((s32)(v->xyz & 0xFFFF) - KIT_XY_OFFSET) / 16.0f; }
float kit_vertex_y(const KitVertex *v) { return ((s32)((v->xyz >> 16) & 0xFFFF) - KIT_XY_OFFSET) / 16.0f; }

static u64 prim_word(const KitGlobal *g, int kind, bool gouraud, bool textured)
{
    // The bits for shading (3), texturing (4), blending (6) and context (9) are the ones env_setup
    // reads back into iip, tme, abe and the context index.
    return (u64)kind | (u64)gouraud << 3 | (u64)textured << 4 | (u64)(g->prim_alpha_enable & 1) << 6 |
           (u64)(g->prim_aa & 1) << 7 | (u64)textured << 8 | (u64)(g->prim_context & 1) << 9;
}

static void add_prim(KitGlobal *g, u64 prim, const KitVertex *v, int n)
{
    KitCmd c = {};
    c.kind = KIT_CMD_PRIM;
    c.value = prim;
    c.nverts = (u8)n;
    // c.v receives exactly n vertices; the callers in this file pass 2, 3 or 4.
    for (int i = 0; i < n; i++) c.v[i] = v[i];
    add(g, c);
}

static u32 log2_ceil(u32 v)
{
    u32 n = 0;
    while ((1u << n) < v && n < 10) n++;
    return n;
}

static void texture_regs(KitGlobal *g, const KitTexture *t)
{
    u64 f = t->filter & 1;
    // The filter bit is written to both bit 5 and bit 6. env_setup reads bit 5 as bilinear.
    queue_reg(g, ctx_reg(g, GS_REG_TEX1_1), f << 5 | f << 6);
    bool indexed = t->psm == GS_PSM_T4 || t->psm == GS_PSM_T8;
    // Texture sizes are rounded up to a power of two, so a 100-texel width is described as 128.
    // Bit 34, which env_setup reads as tcc, follows prim_alpha_enable.
    u64 tex0 = (u64)((t->vram / 256) & 0x3FFF) | (u64)(t->tbw & 0x3F) << 14 | (u64)(t->psm & 0x3F) << 20 |
               (u64)log2_ceil(t->width) << 26 | (u64)log2_ceil(t->height) << 30 |
               (u64)(g->prim_alpha_enable & 1) << 34;
    // Only indexed formats get a palette address, palette format and bit 61.
    if (indexed)
        tex0 |= (u64)((t->vram_clut / 256) & 0x3FFF) << 37 | (u64)(t->clut_psm & 0xF) << 51 | (u64)1 << 61;
    // Both registers are queued before every textured primitive, which costs two extra commands
    // each time.
    queue_reg(g, ctx_reg(g, GS_REG_TEX0_1), tex0);
}

void kit_clear(KitGlobal *g, u32 colour)
{
    KitTest t = g->test;
    // The alpha test is switched off for the clear alone so it cannot reject any pixel; the
    // caller's test word is queued again right after.
    t.ate = 0;
    queue_reg(g, ctx_reg(g, GS_REG_TEST_1), test_word(t));
    // Sprite coverage excludes its far edges, so (width, height) as the end covers exactly columns
    // 0..width-1 and rows 0..height-1.
    KitVertex v[2] = {vertex(0, 0, 0, colour), vertex((float)g->width, (float)g->height, 0, colour)};
    // The prim word here carries only the sprite kind and the context bit, so the clear is never
    // shaded, textured or blended.
    add_prim(g, GS_PRIM_SPRITE | (u64)(g->prim_context & 1) << 9, v, 2);
    queue_reg(g, ctx_reg(g, GS_REG_TEST_1), test_word(g->test));
}

void kit_prim_line(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 colour)
{
    KitVertex v[2] = {vertex(x1, y1, z, colour), vertex(x2, y2, z, colour)};
    add_prim(g, prim_word(g, GS_PRIM_LINE, false, false), v, 2);
}

void kit_prim_line_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 c1, u32 c2)
{
    KitVertex v[2] = {vertex(x1, y1, z, c1), vertex(x2, y2, z, c2)};
    add_prim(g, prim_word(g, GS_PRIM_LINE, true, false), v, 2);
}

void kit_prim_triangle(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, int z,
                       u32 colour)
{
    KitVertex v[3] = {vertex(x1, y1, z, colour), vertex(x2, y2, z, colour), vertex(x3, y3, z, colour)};
    add_prim(g, prim_word(g, GS_PRIM_TRIANGLE, false, false), v, 3);
}

void kit_prim_triangle_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, int z,
                               u32 c1, u32 c2, u32 c3)
{
    KitVertex v[3] = {vertex(x1, y1, z, c1), vertex(x2, y2, z, c2), vertex(x3, y3, z, c3)};
    add_prim(g, prim_word(g, GS_PRIM_TRIANGLE, true, false), v, 3);
}

void kit_prim_quad(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int z, u32 colour)
{
    KitVertex v[4] = {vertex(x1, y1, z, colour), vertex(x2, y2, z, colour), vertex(x3, y3, z, colour),
                      vertex(x4, y4, z, colour)};
    // The four corners form a triangle strip (v1, v2, v3 and then v2, v3, v4), so they go in strip
    // order rather than around the outline.
    add_prim(g, prim_word(g, GS_PRIM_TRISTRIP, false, false), v, 4);
}

void kit_prim_quad_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int z, u32 c1, u32 c2, u32 c3, u32 c4)
{
    KitVertex v[4] = {vertex(x1, y1, z, c1), vertex(x2, y2, z, c2), vertex(x3, y3, z, c3),
                      vertex(x4, y4, z, c4)};
    add_prim(g, prim_word(g, GS_PRIM_TRISTRIP, true, false), v, 4);
}

void kit_prim_sprite(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 colour)
{
    // Adding 1 makes x2 and y2 inclusive, because sprite coverage stops before the far edge. For
    // example, x1 = 0 and x2 = 9 give an end of 10, which covers pixels 0..9.
    KitVertex v[2] = {vertex(x1, y1, z, colour), vertex(x2 + 1.0f, y2 + 1.0f, z, colour)};
    add_prim(g, prim_word(g, GS_PRIM_SPRITE, false, false), v, 2);
}

void kit_prim_triangle_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                               float x2, float y2, float u2, float v2, float x3, float y3, float u3, float v3,
                               int z, u32 colour)
{
    texture_regs(g, tex);
    KitVertex v[3] = {vertex(x1, y1, z, colour, u1, v1), vertex(x2, y2, z, colour, u2, v2),
                      vertex(x3, y3, z, colour, u3, v3)};
    add_prim(g, prim_word(g, GS_PRIM_TRIANGLE, false, true), v, 3);
}

void kit_prim_triangle_gouraud_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1,
                                       float v1, float x2, float y2, float u2, float v2, float x3, float y3,
                                       float u3, float v3, int z, u32 c1, u32 c2, u32 c3)
{
    texture_regs(g, tex);
    KitVertex v[3] = {vertex(x1, y1, z, c1, u1, v1), vertex(x2, y2, z, c2, u2, v2), vertex(x3, y3, z, c3, u3, v3)};
    add_prim(g, prim_word(g, GS_PRIM_TRIANGLE, true, true), v, 3);
}

void kit_prim_quad_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1, float x2,
                           float y2, float u2, float v2, float x3, float y3, float u3, float v3, float x4,
                           float y4, float u4, float v4, int z, u32 colour)
{
    texture_regs(g, tex);
    KitVertex v[4] = {vertex(x1, y1, z, colour, u1, v1), vertex(x2, y2, z, colour, u2, v2),
                      vertex(x3, y3, z, colour, u3, v3), vertex(x4, y4, z, colour, u4, v4)};
    add_prim(g, prim_word(g, GS_PRIM_TRISTRIP, false, true), v, 4);
}

void kit_prim_quad_gouraud_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                                   float x2, float y2, float u2, float v2, float x3, float y3, float u3,
                                   float v3, float x4, float y4, float u4, float v4, int z, u32 c1, u32 c2,
                                   u32 c3, u32 c4)
{
    texture_regs(g, tex);
    KitVertex v[4] = {vertex(x1, y1, z, c1, u1, v1), vertex(x2, y2, z, c2, u2, v2), vertex(x3, y3, z, c3, u3, v3),
                      vertex(x4, y4, z, c4, u4, v4)};
    add_prim(g, prim_word(g, GS_PRIM_TRISTRIP, true, true), v, 4);
}

void kit_prim_sprite_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                             float x2, float y2, float u2, float v2, int z, u32 colour)
{
    texture_regs(g, tex);
    // u2 and v2 belong to the corner moved out by one pixel, so the texture stretches across the
    // extra column and row.
    KitVertex v[2] = {vertex(x1, y1, z, colour, u1, v1), vertex(x2 + 1.0f, y2 + 1.0f, z, colour, u2, v2)};
    add_prim(g, prim_word(g, GS_PRIM_SPRITE, false, true), v, 2);
}
