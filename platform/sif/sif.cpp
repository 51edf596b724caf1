/* SIF RPC set-up. */
#include "platform/sif/sif.h"

// Counts SifInitRpc calls for tests; the mode is ignored.
static int sif_inits;

void SifInitRpc(int mode)
{
    (void)mode;
    sif_inits++;
}

int sif_init_count(void) { return sif_inits; }
