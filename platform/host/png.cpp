/* PNG writer and reader over libpng. */
#include "platform/host/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

// Each RGBA word becomes four bytes in R, G, B, A order and is written one row at a time through a
// reused buffer, so only one row of bytes is held at once. For example, the word 0x80FF4020 is
// written as R 0x20, G 0x40, B 0xFF, A 0x80.
int host_png_write(const char *path, const u32 *rgba, int w, int h)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "Cannot create \"%s\"\n", path);
        return -1;
    }
    // Four bytes per pixel; for w = 320 the buffer holds 1280 bytes.
    std::vector<u8> row((size_t)w * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns non-zero again when any later libpng call reports an error by longjmp.
    // Control then lands here, and the structures and the file are released with the same message.
    // png_destroy_write_struct accepts the null pointers left by a failed create.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        fprintf(stderr, "Cannot write \"%s\"\n", path);
        return -1;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        const u32 *src = rgba + (size_t)y * w;
        for (int x = 0; x < w; x++) {
            row[4 * x + 0] = (u8)src[x];
            row[4 * x + 1] = (u8)(src[x] >> 8);
            row[4 * x + 2] = (u8)(src[x] >> 16);
            row[4 * x + 3] = (u8)(src[x] >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose can fail while it flushes the last buffered bytes, so its result decides success too.
    if (fclose(f) != 0) {
        fprintf(stderr, "Cannot write \"%s\"\n", path);
        return -1;
    }
    return 0;
}

// Unlike the writer, every failure here returns -1 without printing anything.
int host_png_read(const char *path, std::vector<u32> *rgba, int *w, int *h)
{
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    u8 sig[8];
    // The signature is checked before any libpng structure exists, so a short or non-PNG file is
    // turned away with only the file to close.
    if (fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        fclose(f);
        return -1;
    }
    std::vector<u8> row;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return -1;
    }
    png_init_io(png, f);
    // The 8 signature bytes have already been consumed from f, so libpng must skip them.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // These transforms bring every colour type to 8-bit RGBA. Palettes and low-depth grey are
    // expanded, 16-bit samples are cut to 8 bits, grey becomes RGB, and an opaque alpha of 0xFF is
    // added where the file has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // After the update, rowbytes reflects the transforms: 4 * width.
    png_read_update_info(png, info);
    int pw = (int)png_get_image_width(png, info), ph = (int)png_get_image_height(png, info);
    row.resize(png_get_rowbytes(png, info));
    rgba->assign((size_t)pw * ph, 0);
    for (int y = 0; y < ph; y++) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < pw; x++)
            (*rgba)[(size_t)y * pw + x] = (u32)row[4 * x] | (u32)row[4 * x + 1] << 8 | (u32)row[4 * x + 2] << 16 |
                                          (u32)row[4 * x + 3] << 24;
    }
    // *w and *h are written only on success; on failure they keep what the caller had.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    *w = pw;
    *h = ph;
    return 0;
}
