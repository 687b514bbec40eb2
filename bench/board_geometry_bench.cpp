// The board's per-vertex work alone: the workloads of the side-by-side comparison (tiny
// triangles, the same all culled, lit by two lights), and a lit two-sided quad strip with colour
// material, as GP commands executed straight on the firmware model, without the client driver or
// the board's thread. Figures in vertices per second of processor time.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "gp_commands.h"
#include "sim/board/board.h"
#include "sim/board/firmware.h"

namespace {

constexpr int kSize = 512;
constexpr uint32_t kChannel = 1;

struct Command {
    uint32_t code;
    std::vector<uint32_t> data;
};

uint32_t Fl(float value)
{
    return std::bit_cast<uint32_t>(value);
}

std::vector<Command> SetUp(bool cull, bool lit)
{
    std::vector<Command> s = {
        {GpCode_LoadIdentity, {0}},
        {GpCode_LoadIdentity, {1}},
        {GpCode_Viewport, {0, 0, kSize, kSize}},
    };
    if (cull) {
        s.push_back({GpCode_Enable, {GpCapCullFace, 1}});
        s.push_back({GpCode_CullFace, {0}});
    }
    if (lit) {
        s.push_back({GpCode_Enable, {GpCapLighting, 1}});
        s.push_back({GpCode_Enable, {GpCapLight0, 1}});
        s.push_back({GpCode_Enable, {GpCapLight1, 1}});
        s.push_back({GpCode_Light, {0, 4, Fl(0.5f), Fl(1.0f), Fl(1.0f), Fl(0.0f)}});
        s.push_back({GpCode_Light, {0, 2, Fl(1), Fl(1), Fl(1), Fl(1)}});
        s.push_back({GpCode_Light, {0, 3, Fl(1), Fl(1), Fl(1), Fl(1)}});
        s.push_back({GpCode_Light, {1, 4, Fl(-1.0f), Fl(0.5f), Fl(2.0f), Fl(1.0f)}});
        s.push_back({GpCode_Light, {1, 2, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)}});
        s.push_back({GpCode_Light, {1, 3, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)}});
        s.push_back({GpCode_Material, {2, 3, Fl(0.8f), Fl(0.5f), Fl(0.2f), Fl(1)}});
        s.push_back({GpCode_Material, {3, 3, Fl(1), Fl(1), Fl(1), Fl(1)}});
        s.push_back({GpCode_Material, {5, 3, Fl(32)}});
    }
    return s;
}

// 1000 triangles of about a pixel spread over the window, as bench/compare_workloads.h draws.
std::vector<Command> Triangles(bool clockwise, bool normals)
{
    std::vector<Command> s = {{GpCode_Begin, {4}}};
    const float d = 2.0f / kSize;
    for (int i = 0; i < 1000; ++i) {
        float x = -0.95f + static_cast<float>(i % 50) * 0.038f;
        float y = -0.95f + static_cast<float>(i / 50) * 0.095f;
        float f = static_cast<float>(i & 7) * 0.1f;
        float corner[3][2] = {{x, y}, {x + d, y}, {x, y + d}};
        if (clockwise) {
            std::swap(corner[1][0], corner[2][0]);
            std::swap(corner[1][1], corner[2][1]);
        }
        for (auto& c : corner) {
            if (normals) {
                s.push_back({GpCode_Normal, {Fl(f), Fl(0.6f), Fl(0.8f)}});
            } else {
                s.push_back({GpCode_Color3, {Fl(1.0f - f), Fl(0.5f), Fl(f)}});
            }
            s.push_back({GpCode_Vertex3, {Fl(c[0]), Fl(c[1]), Fl(0.0f)}});
        }
    }
    s.push_back({GpCode_End, {0}});
    return s;
}

// A band of 480 quads of a pixel as a quad strip, each vertex with its normal and colour: the
// shape of the lit scenes' spheres and tori, lit on both faces with colour material.
constexpr int kStripQuads = 480;

std::vector<Command> LitQuadStrip()
{
    std::vector<Command> s = {{GpCode_LightModel, {3, 1}},
                              {GpCode_ColorMaterial, {3, 4}},
                              {GpCode_Enable, {GpCapColorMaterial, 1}},
                              {GpCode_Begin, {8}}};
    const float d = 2.0f / kSize;
    for (int i = 0; i <= kStripQuads; ++i) {
        float x = -0.95f + static_cast<float>(i) * d;
        float f = static_cast<float>(i & 7) * 0.1f;
        for (float y : {0.0f, d}) {
            s.push_back({GpCode_Normal, {Fl(f), Fl(0.6f), Fl(0.8f)}});
            s.push_back({GpCode_Color3, {Fl(1.0f - f), Fl(0.5f), Fl(f)}});
            s.push_back({GpCode_Vertex3, {Fl(x), Fl(y), Fl(0.0f)}});
        }
    }
    s.push_back({GpCode_End, {0}});
    return s;
}

void Run(benchmark::State& state, bool cull, bool lit, bool strip = false)
{
    sim::FrameMemories memories;
    sim::FirmwareExecutor firmware;
    sim::ChannelWindow window;
    window.valid = true;
    window.width = kSize;
    window.height = kSize;
    firmware.SetChannelWindow(kChannel, window);
    firmware.BeginBuffer(sim::SharedWords{});
    for (const Command& c : SetUp(cull, lit)) {
        firmware.Execute(memories, kChannel, c.code, c.data.data(), (uint32_t)c.data.size());
    }
    const std::vector<Command> batch = strip ? LitQuadStrip() : Triangles(cull, lit);
    for (auto _ : state) {
        for (const Command& c : batch) {
            firmware.Execute(memories, kChannel, c.code, c.data.data(), (uint32_t)c.data.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * (strip ? 2 * (kStripQuads + 1) : 3000));
}

void BM_BoardTinyTriangles(benchmark::State& state) { Run(state, false, false); }
void BM_BoardTinyTrianglesCulled(benchmark::State& state) { Run(state, true, false); }
void BM_BoardTinyTrianglesLit(benchmark::State& state) { Run(state, false, true); }
BENCHMARK(BM_BoardTinyTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardTinyTrianglesCulled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardTinyTrianglesLit)->Unit(benchmark::kMicrosecond);
void BM_BoardLitQuadStripTwoSidedColourMaterial(benchmark::State& state) { Run(state, false, true, true); }
BENCHMARK(BM_BoardLitQuadStripTwoSidedColourMaterial)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
