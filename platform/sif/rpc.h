/* SIF RPC between the EE and the IOP, and IOP module loading.
 *
 * The IOP's services are built into the layer: a server is a C++ function registered under its server number,
 * and a call runs it at once on the caller's thread, so every call behaves as a blocking call (mode 0) that
 * has been answered when it returns. */
#pragma once

#include "platform/types.h"

/* Runs one call of a server: function number fno, what the EE sent (send, ssize bytes) and the receive buffer
 * (recv, rsize bytes; may be null). */
typedef void (*SifRpcServerFunc)(int fno, const void *send, int ssize, void *recv, int rsize);

/* What the IOP keeps about a server: its number and the function that serves it. */
struct SifRpcServer {
    u32 sid;
    SifRpcServerFunc serve;
};

/* The EE's handle on a bound server. server is null while no server answers the number. */
struct SifRpcClient {
    u32 sid;
    SifRpcServer *server;
};

/* Binds client to server number sid. 0 after the exchange (server null when no server is registered under
 * sid, as the console's library answers), negative when client is null. */
int SifBindRpc(SifRpcClient *client, u32 sid, int mode);

/* Calls function fno of the bound server: sends ssize bytes from send, receives up to rsize bytes into recv.
 * 0 after the call, -1 when the client is not bound to a server. end_func (may be null) runs with end_param
 * after the answer. */
int SifCallRpc(SifRpcClient *client, int fno, int mode, const void *send, int ssize, void *recv, int rsize,
               void (*end_func)(void *), void *end_param);

/* Loads an IOP module by path. Built-in modules (known by their file name) start their services here and
 * answer a module id (positive); any other path answers -1 (no such module file). */
int SifLoadModule(const char *path, int arg_len, const char *args);

/* ---- The layer's own side ------------------------------------------------------------------------------ */

/* Registers (or replaces) the server sid; 0, or -1 when the table is full. */
int sif_register_server(u32 sid, SifRpcServerFunc serve);

/* Removes every registered server (for tests). */
void sif_rpc_reset(void);

/* A module the layer provides: its file name (compared case-insensitively with the last component of the
 * path) and what loading it starts. */
struct SifBuiltinModule {
    const char *name;
    void (*start)(void);
};

/* Adds a built-in module; 0, or -1 when the table is full. */
int sif_add_builtin_module(const char *name, void (*start)(void));
