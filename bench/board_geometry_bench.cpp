// The board's per-vertex work alone: the workloads of the side-by-side comparison (tiny
// triangles, the same all culled, lit by two lights), and a lit two-sided quad strip with colour
// material, as GP commands executed straight on the firmware model, without the client driver or
// the board's thread. Figures in vertices per second of processor time, and of real time with
// several geometry processors (the argument) sharing the work. The Walk cases feed the same
// commands through the board's walk of a command buffer, with the attributes and vertices taken as
// runs or command by command; HostSpans is the host path's fill, one command per pixel.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "gp_commands.h"
#include "sim/board/board.h"
#include "sim/board/firmware.h"
#include "sim/board/firmware_internal.h"

namespace {

// Times the replay of a fixed list of 1000 triangles through the firmware's Execute. Run first
// sends the state commands from SetUp once, then repeats the batch from Triangles inside the timed
// loop, so every pass draws with the state that was set before it. The cull flag also selects the
// winding and the lit flag selects normals instead of colours, so both lists must be built from
// the same pair of flags.
constexpr int kSize = 512;
constexpr uint32_t kChannel = 1;

struct Command {
    uint32_t code;
    std::vector<uint32_t> data;
};

// Passes the float's bit pattern, not its value rounded to an integer: Fl(1.0f) gives 0x3F800000,
// where a plain cast would give 1.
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
        // Colour words go blue first: this light is 0.9, 0.6, 0.3 as red, green, blue in
        // compare_workloads.h. The diffuse material below is reversed in the same way.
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
    // One pixel in clip coordinates: the range -1 to 1 covers 512 pixels, so d is 2 / 512 =
    // 0.00390625.
    const float d = 2.0f / kSize;
    for (int i = 0; i < 1000; ++i) {
        // Fifty columns by twenty rows: i = 999 is column 49, row 19, which gives x = 0.912 and y
        // = 0.855, still inside the window.
        float x = -0.95f + static_cast<float>(i % 50) * 0.038f;
        float y = -0.95f + static_cast<float>(i / 50) * 0.095f;
        float f = static_cast<float>(i & 7) * 0.1f;
        float corner[3][2] = {{x, y}, {x + d, y}, {x, y + d}};
        // Exchanging the last two corners reverses the winding without moving the triangle, so the
        // culled run covers the same places.
        if (clockwise) {
            std::swap(corner[1][0], corner[2][0]);
            std::swap(corner[1][1], corner[2][1]);
        }
        for (auto& c : corner) {
            if (normals) {
                s.push_back({GpCode_Normal, {Fl(f), Fl(0.6f), Fl(0.8f)}});
            } else {
                // Blue first again: with i = 7, f is 0.7 and the words are 0.3, 0.5, 0.7, for a
                // red of 0.7.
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
    firmware.SetProcessors((int)state.range(0));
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
    firmware.Drain();
    state.SetItemsProcessed(state.iterations() * (strip ? 2 * (kStripQuads + 1) : 3000));
}

// The same commands packed into a command buffer and walked by the board (headers decoded,
// traced when on, handed to the firmware one by one), on the calling thread: the front end's cost
// per command on top of the firmware's own.
struct WalkedBoard {
    sim::FirmwareExecutor firmware;
    sim::Board board;
    std::vector<uint32_t> words;

    WalkedBoard()
    {
        sim::ChannelWindow window;
        window.valid = true;
        window.width = kSize;
        window.height = kSize;
        firmware.SetChannelWindow(kChannel, window);
        board.SetExecutor(&firmware);
    }
    void Add(const Command& c)
    {
        words.push_back(GpMakeHeader(kChannel, (uint32_t)c.data.size(), c.code));
        words.insert(words.end(), c.data.begin(), c.data.end());
    }
    void Submit(const std::vector<Command>& commands)
    {
        words.clear();
        for (const Command& c : commands) {
            Add(c);
        }
        Walk();
    }
    // Not inlined, so that an instruction count can be taken of it alone.
    __attribute__((noinline)) void Walk()
    {
        // The board clears word 0 (the busy word) when it is done; a board that is not started
        // walks the buffer on the caller's thread.
        uint32_t first = words[0];
        board.SubmitBuffer(words.data(), (uint32_t)words.size());
        words[0] = first;
    }
};

// Arguments: whether the firmware takes the attributes and vertices as runs (0: command by
// command), and the geometry processors.
void RunWalked(benchmark::State& state, bool cull, bool lit)
{
    sim::fw::UseAttributeRuns(state.range(0) != 0);
    WalkedBoard walked;
    walked.board.SetGeometryProcessors((int)state.range(1));
    walked.Submit(SetUp(cull, lit));
    walked.Submit(Triangles(cull, lit));
    for (auto _ : state) {
        walked.Walk();
    }
    walked.firmware.Drain();
    sim::fw::UseAttributeRuns(true);
    state.SetItemsProcessed(state.iterations() * 3000);
}

// The host path's fill: rows of 256 span pixels, depth-tested, smoothly shaded, as the host
// rasteriser sends them (one SpanStart, then one SpanPixel command per pixel).
std::vector<Command> HostSpans(bool index)
{
    std::vector<Command> s = {{GpCode_Begin, {15}}};
    for (int row = 0; row < 64; ++row) {
        uint32_t position = (uint32_t)(row * 3) << 16 | 16u;
        s.push_back({GpCode_SpanStart, {position, Fl(1000.0f + (float)row), Fl(0.75f)}});
        for (int x = 0; x < 256; ++x) {
            float f = (float)x / 255.0f;
            if (index) {
                s.push_back({GpCode_SpanIndex, {Fl((float)(x & 255))}});
            } else {
                s.push_back({GpCode_SpanPixel, {Fl(255.0f * f), Fl(128.0f), Fl(255.0f - 255.0f * f), Fl(255.0f)}});
            }
        }
    }
    s.push_back({GpCode_End, {0}});
    return s;
}

void BM_BoardHostSpans(benchmark::State& state)
{
    WalkedBoard walked;
    walked.board.SetGeometryProcessors((int)state.range(0));
    walked.Submit({{GpCode_Enable, {GpCapDepthTest, 1}}, {GpCode_DepthFunc, {7}}});
    walked.Submit(HostSpans(false));
    for (auto _ : state) {
        walked.Walk();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 256);
}

void BM_BoardTinyTriangles(benchmark::State& state) { Run(state, false, false); }
void BM_BoardTinyTrianglesCulled(benchmark::State& state) { Run(state, true, false); }
void BM_BoardTinyTrianglesLit(benchmark::State& state) { Run(state, false, true); }
BENCHMARK(BM_BoardTinyTriangles)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_BoardTinyTrianglesCulled)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_BoardTinyTrianglesLit)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
void BM_BoardLitQuadStripTwoSidedColourMaterial(benchmark::State& state) { Run(state, false, true, true); }
BENCHMARK(BM_BoardLitQuadStripTwoSidedColourMaterial)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(4)->UseRealTime();

void BM_BoardWalkTinyTriangles(benchmark::State& state) { RunWalked(state, false, false); }
void BM_BoardWalkTinyTrianglesCulled(benchmark::State& state) { RunWalked(state, true, false); }
void BM_BoardWalkTinyTrianglesLit(benchmark::State& state) { RunWalked(state, false, true); }
void WalkArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"runs", "processors"})->ArgsProduct({{1, 0}, {1, 4}})->Unit(benchmark::kMicrosecond)->UseRealTime();
}
BENCHMARK(BM_BoardWalkTinyTriangles)->Apply(WalkArguments);
BENCHMARK(BM_BoardWalkTinyTrianglesCulled)->Apply(WalkArguments);
BENCHMARK(BM_BoardWalkTinyTrianglesLit)->Apply(WalkArguments);
// Span pixels on one geometry processor and on four.
BENCHMARK(BM_BoardHostSpans)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
