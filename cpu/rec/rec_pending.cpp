/* Table places whose generators belong to the GTE module: until it provides them, LWC2 and SWC2 compile to
 * nothing (like rec_null). Each definition here is removed when its real one is added. */
#include "cpu/rec/rec.h"

void rec_lwc2(void) {}
void rec_swc2(void) {}
