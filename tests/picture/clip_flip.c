/* The clipping guest in its flipping form: each frame is drawn into the buffer just put on display. */
const unsigned clip_flip = 1;
