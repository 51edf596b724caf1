/* SIF RPC between the EE and the IOP. */
#pragma once

/* Initialises SIF RPC; here the IOP services are built in and ready, so it only records the call. */
void SifInitRpc(int mode);

/* Times SifInitRpc has been called (for tests). */
int sif_init_count(void);
