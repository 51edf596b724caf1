/* SIF RPC with the IOP's services built in, and module loading. */
#include "platform/sif/rpc.h"

#include <strings.h>

#include <cstring>

#include "platform/sif/disc_reader.h"

// Provides SIF RPC through in-process tables. SifLoadModule matches a path's file name against the
// built-in module table and runs that module's start function, which registers a server through
// sif_register_server. SifBindRpc points a client at that table entry, and SifCallRpc runs the
// server function directly. A client that binds before its server is registered holds no server,
// and its calls fail until it binds again.
enum { SIF_SERVERS = 16, SIF_MODULES = 16 };

static SifRpcServer sif_servers[SIF_SERVERS];
static int sif_server_count;
/* The disc reader starts its service; the pad and audio modules need nothing started here (their libraries
 * are the layer's own). */
static SifBuiltinModule sif_modules[SIF_MODULES] = {
    {"cdriop.irx", disc_reader_start}, {"SIO2MAN", nullptr},  {"PADMAN", nullptr},     {"XSIO2MAN", nullptr},
    {"XPADMAN", nullptr},              {"freesd.irx", nullptr}, {"audsrv.irx", nullptr},
};
static int sif_module_count = 7;
static int sif_next_module_id = 1;

int sif_register_server(u32 sid, SifRpcServerFunc serve)
{
    // Registering a known number replaces its function in place, so loading a module twice still
    // leaves one entry.
    for (int i = 0; i < sif_server_count; i++) {
        if (sif_servers[i].sid == sid) {
            sif_servers[i].serve = serve;
            return 0;
        }
    }
    if (sif_server_count == SIF_SERVERS) return -1;
    sif_servers[sif_server_count++] = SifRpcServer{sid, serve};
    return 0;
}

void sif_rpc_reset(void)
{
    // Only servers and module ids are cleared; the module table, with any modules added to it,
    // survives a reset.
    memset(sif_servers, 0, sizeof sif_servers);
    sif_server_count = 0;
    sif_next_module_id = 1;
}

int sif_add_builtin_module(const char *name, void (*start)(void))
{
    if (sif_module_count == SIF_MODULES) return -1;
    sif_modules[sif_module_count++] = SifBuiltinModule{name, start};
    return 0;
}

int SifBindRpc(SifRpcClient *client, u32 sid, int mode)
{
    (void)mode;
    if (!client) return -1;
    client->sid = sid;
    client->server = nullptr;
    for (int i = 0; i < sif_server_count; i++)
        if (sif_servers[i].sid == sid) client->server = &sif_servers[i];
    return 0;
}

int SifCallRpc(SifRpcClient *client, int fno, int mode, const void *send, int ssize, void *recv, int rsize,
               void (*end_func)(void *), void *end_param)
{
    (void)mode;
    if (!client || !client->server || !client->server->serve) return -1;
    client->server->serve(fno, send, ssize, recv, rsize);
    if (end_func) end_func(end_param);
    return 0;
}

int SifLoadModule(const char *path, int arg_len, const char *args)
{
    (void)arg_len;
    (void)args;
    if (!path) return -1;
    const char *name = path;
    // The name is whatever follows the last '/', '\' or ':', so "host:modules/CDRIOP.IRX" matches
    // "cdriop.irx" case-insensitively.
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    for (int i = 0; i < sif_module_count; i++) {
        if (strcasecmp(name, sif_modules[i].name) == 0) {
            if (sif_modules[i].start) sif_modules[i].start();
            // Every matching load, repeats included, runs start again and gets a new id.
            return sif_next_module_id++;
        }
    }
    return -1;
}
