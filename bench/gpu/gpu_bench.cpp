/* GP0 throughput of the GPU plug-in: DMA blocks of primitives decoded and queued (the queue is executed every
 * so often, as present would), uploads into the VRAM copy, and the clean texture bind every textured primitive
 * makes. */
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

struct Open {
    Open()
    {
        gpu_test_start();
        kit_trace_on = false;
        gpu_test_display_320x240();
    }
    ~Open() { gpu_test_stop(); }
};

/* Empties the one-shot queue without drawing, so only the plug-in's own work is measured. */
void drop_queue(void)
{
    gpu_gs_global->os_queue->cmds.clear();
    gpu_gs_global->os_queue->data.clear();
}

void BM_FlatTriangles(benchmark::State &state)
{
    Open open;
    std::vector<u32> block;
    for (int i = 0; i < 256; i++) {
        block.insert(block.end(), {0x20102030u, (u32)(i % 200) << 16 | 10, 20 << 16 | 30, 40 << 16 | 10});
    }
    for (auto _ : state) {
        gpu_write_data_block(block.data(), (int)block.size());
        drop_queue();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_FlatTriangles);

void BM_TexturedQuads(benchmark::State &state)
{
    Open open;
    std::vector<u32> block;
    for (int i = 0; i < 256; i++) {
        block.insert(block.end(), {0x2C808080u, 10, 0x00400000, 40, 0x010A0000 | 32, 30 << 16 | 10, 32 << 8,
                                   30 << 16 | 40, 32 << 8 | 32});
    }
    for (auto _ : state) {
        gpu_write_data_block(block.data(), (int)block.size());
        drop_queue();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_TexturedQuads);

void BM_Upload256x256(benchmark::State &state)
{
    Open open;
    std::vector<u32> block = {0xA0000000, 0, 256 << 16 | 256};
    block.resize(3 + 256 * 256 / 2, 0x12345678);
    for (auto _ : state) gpu_write_data_block(block.data(), (int)block.size());
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
}
BENCHMARK(BM_Upload256x256);

void BM_CleanTextureBind(benchmark::State &state)
{
    Open open;
    gpu_tex_bind(2, 0, 0, 0, 300);
    drop_queue();
    for (auto _ : state) gpu_tex_bind(2, 0, 0, 0, 300);
}
BENCHMARK(BM_CleanTextureBind);

} // namespace
