/* The disc-image plug-in's side of the disc-reader module: binding its server, the 12-sector read-ahead cache
 * and the sub-channel blocks. */
#include <cstdio>
#include <cstring>

#include "core/psx_config.h"
#include "platform/ee/ee.h"
#include "platform/sif/fileio.h"
#include "platform/sif/rpc.h"
#include "plugins/cdimage/cdimage.h"

// Reads guest CD sectors through the disc-reader module's RPC server. cdr_init binds the server
// and allocates the EE-side cache. cdr_read_sector either points into the 12 cached sectors or has
// the module refill them from the requested offset, also reloading the matching sub-channel
// blocks. The two getters only return pointers into those caches as the last read left them.
u8 *cd_sector_cache;
u8 cd_sub_cache[CDR_CACHE_SECTORS * CDR_SUB_BLOCK];
// Both start as CDR_CACHE_EMPTY so the first read misses: offset 0 minus 0x7FFFFFFF wraps to
// 0x80000001, far outside the hit window.
u32 cdr_cache_offset = CDR_CACHE_EMPTY;
u32 cdr_cache_lba = CDR_CACHE_EMPTY;
u8 *cdr_sector_data;
u32 cdr_sub_lba;

static SifRpcClient cdr_rpc_client;
alignas(64) static u32 cdr_rpc_request[2];
alignas(64) static s32 cdr_rpc_result[1];
alignas(64) static char cdr_rpc_path[CDR_PATH_SIZE];

int cdr_init(void)
{
    char path[2 * CONFIG_TEXT_SIZE];
    snprintf(path, sizeof path, "%splugins/cdr/iop/cdriop.irx", PsxConfig.boot_path);
    SifLoadModule(path, 0, nullptr);
    // Retries the bind with a busy countdown between attempts; whether a server answered is
    // checked only afterwards.
    while (SifBindRpc(&cdr_rpc_client, CDR_RPC_SERVER, 0) != 0) {
        volatile int i = 0xFFFFF;
        while (i != -2) i = i - 1;
    }
    if (!cdr_rpc_client.server) {
        printf("cdrEE: Problem z bindowaniem RPC\n");
        return -41;
    }
    /* The module writes sectors straight into EE memory: the cache lives there, allocated once. */
    if (!cd_sector_cache) cd_sector_cache = static_cast<u8 *>(ee_memalign(64, CDR_CACHE_BYTES));
    if (!cd_sector_cache) return -41;
    printf("cdrEE: Zbindowano cdriop RPC\n");
    return 0;
}

void cdr_cache_reset(void)
{
    cdr_cache_offset = CDR_CACHE_EMPTY;
    cdr_cache_lba = CDR_CACHE_EMPTY;
    cdr_sector_data = cd_sector_cache;
}

s32 cdr_rpc_open(const char *path)
{
    if (!cdr_rpc_client.server) return -1;
    memset(cdr_rpc_path, 0, sizeof cdr_rpc_path);
    snprintf(cdr_rpc_path, sizeof cdr_rpc_path, "%s", path);
    cdr_rpc_result[0] = -1;
    SifCallRpc(&cdr_rpc_client, CDR_RPC_OPEN, 0, cdr_rpc_path, CDR_PATH_SIZE, cdr_rpc_result, 4, nullptr, nullptr);
    return cdr_rpc_result[0];
}

void cdr_rpc_close(s32 handle)
{
    alignas(64) static s32 send[1];
    send[0] = handle;
    SifCallRpc(&cdr_rpc_client, CDR_RPC_CLOSE, 0, send, 4, cdr_rpc_result, 4, nullptr, nullptr);
}

static u32 cdr_bcd(u8 v) { return (v >> 4) * 10u + (v & 15u); }

int cdr_read_sector(u8 *msf_bcd, int flag)
{
    if (cdr_image_handle <= 0 || !cd_sector_cache) return -1;
    // BCD time to absolute frame: 01:00:10 is 60 x 75 + 10 = 4510, and subtracting 150 gives lba
    // 4360.
    u32 a = (cdr_bcd(msf_bcd[0]) * 60 + cdr_bcd(msf_bcd[1])) * 75 + cdr_bcd(msf_bcd[2]);
    u32 lba = a - 150;
    u32 offset = lba * CDR_RAW_SECTOR;
    cdr_sub_lba = (flag & 0xFF) ? lba : lba - 1;

    // The difference is unsigned, so an offset before the cached run wraps to a huge value and
    // misses. With the cache at lba 100, lba 105 gives 11760, within 11 x 2352 = 25872, a hit; lba
    // 112 misses.
    u32 delta = offset - cdr_cache_offset;
    if (delta <= (CDR_CACHE_SECTORS - 1) * CDR_RAW_SECTOR) {
        // +12 skips the sync field, so the pointer lands on the sector header.
        cdr_sector_data = cd_sector_cache + delta + 12;
        return 0;
    }
    cdr_cache_offset = offset;
    cdr_cache_lba = lba;
    cdr_rpc_request[0] = offset;
    cdr_rpc_request[1] = ee_addr(cd_sector_cache);
    SifCallRpc(&cdr_rpc_client, CDR_RPC_READ, 0, cdr_rpc_request, 8, nullptr, 0, nullptr, nullptr);
    SifCallRpc(&cdr_rpc_client, CDR_RPC_WAIT, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    cdr_sector_data = cd_sector_cache + 12;
    if (use_sub_file && cdr_sub_file > 0) {
        // Blocks are 96 bytes per sector from sector 0, so the cached run's 12 blocks start at
        // cdr_cache_lba x 96.
        fioLseek(cdr_sub_file, static_cast<int>(cdr_cache_lba * CDR_SUB_BLOCK), FIO_SEEK_SET);
        fioRead(cdr_sub_file, cd_sub_cache, sizeof cd_sub_cache);
    }
    return 0;
}

u8 *cdr_get_sector_data(void) { return cdr_sector_data; }

u8 *cdr_get_subchannel(void)
{
    // A plain read of lba 100 that refilled the cache asks for block 99, outside 100..111, and
    // gets null; a run-start read of the same sector gets block 0.
    if (cdr_cache_lba <= cdr_sub_lba && cdr_sub_lba < cdr_cache_lba + CDR_CACHE_SECTORS && use_sub_file &&
        cdr_sub_file > 0)
        return cd_sub_cache + (cdr_sub_lba - cdr_cache_lba) * CDR_SUB_BLOCK;
    return nullptr;
}
