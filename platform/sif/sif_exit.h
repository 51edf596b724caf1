/* Ending the EE's SIF clients before the program hands the console over to another one. */
#pragma once

/* Ends the file-I/O RPC client. Files stay open; calling it again does nothing more. */
void fioExit(void);
/* Ends the SIF RPC client. */
void SifExitRpc(void);

/* Times each was called since the process started (for tests). */
int fio_exit_count(void);
int sif_exit_rpc_count(void);
