/* The double-buffered guest's buffers one above the other (VRAM lines 0 and 240). */
const unsigned dbuf_side_by_side = 0;
