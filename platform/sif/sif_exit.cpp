/* The SIF clients' shut-down. The host's file I/O and RPC need no connection to the IOP, so ending a client
 * only records that it happened. */
#include "platform/sif/sif_exit.h"

static int fio_exits;
static int sif_rpc_exits;

void fioExit(void) { fio_exits++; }
void SifExitRpc(void) { sif_rpc_exits++; }

int fio_exit_count(void) { return fio_exits; }
int sif_exit_rpc_count(void) { return sif_rpc_exits; }
