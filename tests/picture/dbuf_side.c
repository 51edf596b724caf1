/* The double-buffered guest's buffers side by side (VRAM columns 0 and 320). */
const unsigned dbuf_side_by_side = 1;
