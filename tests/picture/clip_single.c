/* The clipping guest in its single-buffered form. */
const unsigned clip_flip = 0;
