/* The clipping guest in its flipping form: each frame is drawn into the buffer just put on display. */
#define CLIP_FLIP 1
#include "clip.c"
