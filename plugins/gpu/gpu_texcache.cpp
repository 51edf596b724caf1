/* The texture-page and palette cache: EE images of the guest's texture pages taken from the VRAM copy, the
 * 16- and 256-colour palettes converted to the GS's 32-bit format, and their copies in GS memory. Pages and
 * palettes are re-read only when VRAM writes made them stale and re-sent only when they changed or lost their
 * GS memory; when GS memory runs out every GS copy is dropped at once. */
#include <cstring>

#include "plugins/gpu/gpu.h"

// Pages are held per depth mode (0 = 4-bit, 1 = 8-bit, 2 = 16-bit) and indexed column * 2 + row,
// with 16 columns and 2 rows. Each page's dirty is 0 when read, 1 when stale, or 2 when a left
// neighbour's image already took its data.
TexPage gpu_tex_pages[3][GPU_PAGES];
TexDesc gpu_tex_descs[3][GPU_PAGES];
// Slot arrays [0] and [1] hold 16- and 256-colour palettes. Each slot is reached through an
// intrusive list whose head (gpu_clut_mru) is the most recently used and whose tail (gpu_clut_lru)
// is the eviction victim. gpu_clut_used counts the slots handed out so far.
ClutSlot gpu_clut_slots[2][GPU_CLUT_SLOTS];
ClutNode gpu_clut_nodes[2][GPU_CLUT_SLOTS];
s32 gpu_clut_mru[2], gpu_clut_lru[2], gpu_clut_used[2];
// An image row is always 256 texels: 128 bytes at 4 bits, 256 at 8 bits and 512 at 16 bits.
const u32 gpu_page_row_bytes[3] = {128, 256, 512};

static u8 gpu_page_image_t4[GPU_PAGES][256 * 128];
static u8 gpu_page_image_t8[GPU_PAGES][256 * 256];
static u8 gpu_page_image_ct16[GPU_PAGES][256 * 512];
static u32 gpu_clut_image_t4[GPU_CLUT_SLOTS][16];
static u32 gpu_clut_image_t8[GPU_CLUT_SLOTS][256];
static u16 gpu_clut_shuffle_buf[256];

static const u32 gpu_page_psm[3] = {GS_PSM_T4, GS_PSM_T8, GS_PSM_CT16};

/* ---- Palette lists --------------------------------------------------------------------------------------- */

static void gpu_clut_unlink(int m, s32 n)
{
    ClutNode *nodes = gpu_clut_nodes[m];
    // A link value of -1 ends the list. Unlinking the head or tail moves gpu_clut_mru or
    // gpu_clut_lru along with it.
    s16 p = nodes[n].prev, q = nodes[n].next;
    if (p >= 0) nodes[p].next = q;
    else gpu_clut_mru[m] = q;
    if (q >= 0) nodes[q].prev = p;
    else gpu_clut_lru[m] = p;
}

/* Moves node n to the most-recently-used end of mode m's list. */
static void gpu_clut_touch(int m, s32 n)
{
    if (gpu_clut_mru[m] == n) return;
    ClutNode *nodes = gpu_clut_nodes[m];
    gpu_clut_unlink(m, n);
    nodes[n].prev = -1;
    nodes[n].next = static_cast<s16>(gpu_clut_mru[m]);
    if (gpu_clut_mru[m] >= 0) nodes[gpu_clut_mru[m]].prev = static_cast<s16>(n);
    gpu_clut_mru[m] = n;
    // The tail is still -1 only when n was the sole node, and unlinking it emptied the list.
    if (gpu_clut_lru[m] < 0) gpu_clut_lru[m] = n;
}

u32 gpu_clut_convert(u16 p)
{
    // Each 5-bit component is scaled by 8, so 0x1F becomes 0xF8. For alpha, bit 15 gives 0x80, an
    // all-zero entry gives 0xFF, and any other entry gives 0. For example, 0x801F converts to
    // 0x800000F8.
    u32 r = (p & 0x1F) << 3, g = ((p >> 5) & 0x1F) << 3, b = ((p >> 10) & 0x1F) << 3;
    u32 a = (p & 0x8000) ? 0x80 : (p == 0 ? 0xFF : 0);
    return r | g << 8 | b << 16 | a << 24;
}

/* Reads the palette at (px, py) into the slot's image: 16 colours, or 256 in the GS's storage order
 * (entries 8-15 and 16-23 of each group of 32 exchanged). */
static void gpu_clut_read(int m, ClutSlot &slot, s32 px, s32 py)
{
    // The source position wraps inside VRAM, so palettes near an edge still read in bounds.
    const u16 *src = gpu_vram + (py & 511) * GPU_VRAM_WIDTH + (px & 1023);
    if (m == 0) {
        for (int i = 0; i < 16; i++) slot.image[i] = gpu_clut_convert(src[i]);
        return;
    }
    for (int i = 0; i < 256; i++) {
        int j = i;
        // Within each group of 32, entry 9 goes to 17 and 17 goes to 9. Entries 0-7 and 24-31 stay
        // put.
        if ((i & 0x18) == 0x08) j = i + 8;
        else if ((i & 0x18) == 0x10) j = i - 8;
        gpu_clut_shuffle_buf[j] = src[i];
    }
    for (int i = 0; i < 256; i++) slot.image[i] = gpu_clut_convert(gpu_clut_shuffle_buf[i]);
}

/* ---- Set-up and reset ------------------------------------------------------------------------------------ */

void gpu_tex_cache_init(void)
{
    for (int m = 0; m < 3; m++) {
        for (int i = 0; i < GPU_PAGES; i++) {
            TexPage &p = gpu_tex_pages[m][i];
            p.image = m == 0 ? gpu_page_image_t4[i] : m == 1 ? gpu_page_image_t8[i] : gpu_page_image_ct16[i];
            p.gs_addr = 0;
            p.clut_slot = -1;
            p.dirty = 1; /* nothing has been read yet */
            p.uploaded = 0;
            TexDesc &d = gpu_tex_descs[m][i];
            memset(&d, 0, sizeof d);
            d.width = 256;
            d.height = 256;
            d.psm = gpu_page_psm[m];
            d.clut_psm = GS_PSM_CT32;
            d.mem = p.image;
            // The buffer width is computed once for the fixed 256-texel page.
            d.tbw = kit_texture_bw(256, static_cast<int>(d.psm));
        }
    }
    for (int m = 0; m < 2; m++) {
        for (int s = 0; s < GPU_CLUT_SLOTS; s++) {
            ClutSlot &c = gpu_clut_slots[m][s];
            c.image = m == 0 ? gpu_clut_image_t4[s] : gpu_clut_image_t8[s];
            // The list starts in slot order, with slot 0 at the head and the last slot at the
            // tail.
            c.node = static_cast<s16>(s);
            c.gs_addr = 0;
            c.x = c.y = 0;
            c.dirty = 1;
            c.uploaded = 0;
            // Mode 255 marks a slot never taken. The search in gpu_tex_bind stops at the first
            // one.
            c.mode = 255;
            ClutNode &n = gpu_clut_nodes[m][s];
            n.prev = static_cast<s16>(s - 1);
            n.next = static_cast<s16>(s + 1 < GPU_CLUT_SLOTS ? s + 1 : -1);
            n.slot = static_cast<s16>(s);
        }
        gpu_clut_mru[m] = 0;
        gpu_clut_lru[m] = GPU_CLUT_SLOTS - 1;
        gpu_clut_used[m] = 0;
    }
}

void gpu_tex_reset(void)
{
    // Only the GS copies are forgotten. The EE images and dirty marks stay, so the next bind
    // re-sends without re-reading VRAM.
    for (int m = 0; m < 3; m++)
        for (int i = 0; i < GPU_PAGES; i++) {
            gpu_tex_pages[m][i].gs_addr = 0;
            gpu_tex_pages[m][i].uploaded = 0;
        }
    for (int m = 0; m < 2; m++)
        for (int s = 0; s < GPU_CLUT_SLOTS; s++) {
            gpu_clut_slots[m][s].gs_addr = 0;
            gpu_clut_slots[m][s].uploaded = 0;
        }
    gpu_tex24_ready = 0;
    gpu_display_tex_ready = 0;
}

void gpu_gs_vram_rewind(void)
{
    if (gpu_gs_global) gpu_gs_global->vram_pointer = gpu_gs_vram_base;
}

// This rounds up to a multiple of 256, for example 257 to 512.
static u32 gpu_round256(u32 n) { return (n + 255) & ~255u; }

static u32 gpu_clut_bytes(int m)
{
    // A 16-colour palette is sent as 8 x 2 texels, and a 256-colour one as 16 x 16.
    return m == 0 ? kit_texture_size(8, 2, GS_PSM_CT32) : kit_texture_size(16, 16, GS_PSM_CT32);
}

/* ---- Binding --------------------------------------------------------------------------------------------- */

/* Mode m's pages to the right of column c whose image page (c, r) covers too: 0, 1 or 3 of them. */
static int gpu_page_span(int m, s32 c)
{
    // One page image spans 64, 128 or 256 VRAM halfwords, which is 1, 2 or 4 page columns. This is
    // clipped at column 15, so for mode 2 at column 13 the span is 2.
    int n = m == 0 ? 0 : m == 1 ? 1 : 3;
    return c + n > 15 ? 15 - c : n;
}

void gpu_tex_bind(s32 c, s32 r, s32 m, s32 px, s32 py)
{
    // Out-of-range coordinates are folded into the 16 x 2 grid, and any unknown mode is handled as
    // mode 2.
    c &= 15;
    r &= 1;
    if (m < 0 || m > 2) m = 2;
    KitGlobal *g = gpu_gs_global;
    s32 idx = c * 2 + r;
    TexPage &page = gpu_tex_pages[m][idx];
    TexDesc &desc = gpu_tex_descs[m][idx];
    int span = gpu_page_span(m, c);

restart:
    /* 1-2: re-read a stale page, marking its right-hand neighbours as read with it. */
    bool page_changed = false;
    bool stale = page.dirty != 0;
    // A covered neighbour makes this page stale only while its dirty is 1. A neighbour already
    // marked 2 does not.
    for (int k = 1; k <= span && !stale; k++) stale = gpu_tex_pages[m][(c + k) * 2 + r].dirty == 1;
    if (stale) {
        u32 row = gpu_page_row_bytes[m];
        // The image is copied from VRAM row r * 256 and halfword column c * 64: 256 lines of
        // gpu_page_row_bytes[m] bytes each, with a VRAM row step of GPU_VRAM_WIDTH * 2 bytes.
        const u8 *src = reinterpret_cast<const u8 *>(gpu_vram + (r * 256) * GPU_VRAM_WIDTH + c * 64);
        for (int i = 0; i < 256; i++) memcpy(page.image + i * row, src + i * GPU_VRAM_WIDTH * 2, row);
        page.dirty = 0;
        for (int k = 1; k <= span; k++) {
            TexPage &n = gpu_tex_pages[m][(c + k) * 2 + r];
            // Value 2 tells later binds of this page that the neighbour's current data is already
            // in this image. The neighbour still re-reads its own image, because its dirty stays
            // nonzero.
            if (n.dirty == 1) n.dirty = 2;
        }
        page_changed = true;
    }

    /* 3-6: find or take the palette slot. */
    bool clut_changed = false;
    ClutSlot *slot = nullptr;
    if (m < 2) {
        s32 found = -1;
        // Taken slots are always moved to the head, so every used slot comes before every unused
        // one.
        for (s32 n = gpu_clut_mru[m]; n >= 0; n = gpu_clut_nodes[m][n].next) {
            ClutSlot &s = gpu_clut_slots[m][gpu_clut_nodes[m][n].slot];
            if (s.mode == 255) break;
            // A palette is matched by its VRAM position alone.
            if (s.x == px && s.y == py) {
                found = gpu_clut_nodes[m][n].slot;
                break;
            }
        }
        page.clut_slot = found;
        bool is_new = false;
        if (found >= 0) {
            gpu_clut_touch(m, gpu_clut_slots[m][found].node);
        } else {
            // Slots are handed out in order until all are used. After that, the slot at the tail
            // of the list is reused.
            if (gpu_clut_used[m] < GPU_CLUT_SLOTS) found = gpu_clut_used[m]++;
            else found = gpu_clut_nodes[m][gpu_clut_lru[m]].slot;
            ClutSlot &s = gpu_clut_slots[m][found];
            gpu_clut_touch(m, s.node);
            s.dirty = 1;
            s.x = static_cast<u16>(px);
            s.y = static_cast<u16>(py);
            s.mode = static_cast<u8>(m);
            is_new = true;
            clut_changed = true;
        }
        slot = &gpu_clut_slots[m][found];
        desc.clut = slot->image;
        // The palette is read when the slot is new or when VRAM writes have set its dirty back to
        // 1.
        if (is_new || slot->dirty == 1) {
            desc.vram_clut = slot->gs_addr;
            gpu_clut_read(m, *slot, px, py);
            slot->mode = static_cast<u8>(m);
            clut_changed = true;
        }
        page.clut_slot = found;
        // Clearing dirty means a later bind of the same palette goes without a re-read.
        slot->dirty = 0;
    }

    /* 7: the page into GS memory. */
    int kind = m < 2 ? KIT_SEND_INDEXED : KIT_SEND_TEXTURE;
    // The page is sent when its image was re-read or when it holds no GS memory.
    if (page_changed || !page.uploaded) {
        // A page that already has GS memory is overwritten in place.
        if (page.uploaded) {
            kit_texture_send(g, page.image, 256, 256, page.gs_addr, static_cast<int>(desc.psm),
                             static_cast<int>(desc.tbw), kind);
        } else {
            u32 size = kit_texture_size(256, 256, static_cast<int>(desc.psm));
            // For indexed modes, the room needed also covers a palette, so the page is not placed
            // where its palette could not follow.
            u32 need = gpu_round256(size) + (m < 2 ? gpu_round256(gpu_clut_bytes(m)) : 0);
            // Running out of room rewinds GS memory and drops every GS copy. The page is then
            // placed from the start of the area.
            if (g->vram_pointer + need > gpu_gs_vram_limit) {
                gpu_gs_vram_rewind();
                gpu_tex_reset();
            }
            page.gs_addr = kit_vram_alloc(g, size, KIT_ALLOC_USER);
            desc.vram = page.gs_addr;
            kit_texture_send(g, page.image, 256, 256, page.gs_addr, static_cast<int>(desc.psm),
                             static_cast<int>(desc.tbw), kind);
            page.uploaded = 1;
        }
    }

    /* 8: the palette into GS memory. */
    if (slot && (clut_changed || !slot->uploaded)) {
        int w = m == 0 ? 8 : 16, h = m == 0 ? 2 : 16;
        if (!slot->uploaded) {
            u32 size = gpu_clut_bytes(m);
            if (g->vram_pointer + gpu_round256(size) > gpu_gs_vram_limit) {
                gpu_gs_vram_rewind();
                gpu_tex_reset();
                // After the reset, the page is no longer uploaded and the slot is found again,
                // clean but not uploaded. Restarting therefore places the page and then its
                // palette in the rewound area.
                goto restart;
            }
            slot->gs_addr = kit_vram_alloc(g, size, KIT_ALLOC_USER);
            desc.vram_clut = slot->gs_addr;
        }
        // The palette is sent as a CT32 image with a buffer width of 1.
        kit_texture_send(g, slot->image, w, h, slot->gs_addr, GS_PSM_CT32, 1, KIT_SEND_CLUT);
        slot->uploaded = 1;
    }

    /* 9: the descriptor names both copies. */
    desc.vram = page.gs_addr;
    // The descriptor is refreshed here because a reset or a restart may have moved either copy.
    if (slot) {
        desc.vram_clut = slot->gs_addr;
        desc.clut = slot->image;
    }
    kit_texture_set_bw(&desc);
}
