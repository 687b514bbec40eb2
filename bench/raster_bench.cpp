// Host-path throughput: smooth-shaded, depth-tested triangles of about 50 pixels, from glVertex
// to the last span word written. Nop 8 drops every filled buffer, so this is the client
// driver's own cost: transform, assembly, set-up, edge walk and span commands.
//
// The board's own fill rate: window-sized smooth triangles straight into the firmware's
// rasteriser, and host-path span pixels straight into its command interpreter, under the fill
// workloads' fragment states (depth test GL_LEQUAL; the same with source-alpha blending), with
// the writers made for the state and with the general per-fragment routine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "gp_commands.h"
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/frame/frame.h"
#include "sim/board/firmware.h"
#include "sim/board/firmware_internal.h"
#include "sim/workstation.h"
#include "standin/standin.h"

extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
extern "C" DHGLRC WINAPI DrvCreateContext(HDC hdc);
extern "C" PGLCLTPROCTABLE WINAPI DrvSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
extern "C" BOOL WINAPI DrvReleaseContext(DHGLRC context);
extern "C" BOOL WINAPI DrvDeleteContext(DHGLRC context);

namespace {

PGLCLTPROCTABLE g_table = nullptr;
void APIENTRY KeepTable(PGLCLTPROCTABLE table) { g_table = table; }

class Session {
public:
    Session()
    {
        root_ = std::filesystem::temp_directory_path() / ("qx4r-raster-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        setenv("ORV_GL_Nop", "8", 1);
        setenv("ORV_GL_UseSoftware", "1", 1);  // every primitive on the host path
        workstation_.Boot();
        window_ = standin::CreateTestWindow(0, 0, 512, 512);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR pfd;
        DescribePixelFormat(dc_, 1, sizeof(pfd), &pfd);
        SetPixelFormat(dc_, 1, &pfd);
        DllInitialize(nullptr, DLL_PROCESS_ATTACH, nullptr);
        handle_ = DrvCreateContext(dc_);
        PGLCLTPROCTABLE table = DrvSetContext(dc_, handle_, KeepTable);
        gl = &(g_table ? g_table : table)->glDispatchTable;
    }
    ~Session()
    {
        FinishProcedure(reinterpret_cast<GlContext*>(handle_));
        DrvReleaseContext(handle_);
        DrvDeleteContext(handle_);
        DllInitialize(nullptr, DLL_PROCESS_DETACH, nullptr);
        ReleaseDC(window_, dc_);
        standin::DestroyTestWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_Nop");
        unsetenv("ORV_GL_UseSoftware");
        std::filesystem::remove_all(root_);
    }
    GLDISPATCHTABLE* gl = nullptr;

private:
    std::filesystem::path root_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    DHGLRC handle_ = 0;
};

// Right triangles with legs of 10 pixels: 50 pixels each, spread over the window.
void BM_SmoothDepthTestedTriangles(benchmark::State& state)
{
    Session session;
    GLDISPATCHTABLE* gl = session.gl;
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    gl->Ortho(0.0, 512.0, 0.0, 512.0, -1.0, 1.0);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadIdentity();
    gl->Enable(GL_DEPTH_TEST);
    gl->ShadeModel(GL_SMOOTH);
    constexpr int kPerBatch = 1000;
    int64_t triangles = 0;
    for (auto _ : state) {
        gl->Begin(GL_TRIANGLES);
        for (int i = 0; i < kPerBatch; ++i) {
            float x = (float)((i * 13) % 480) + 0.25f, y = (float)((i * 29) % 480) + 0.25f;
            gl->Color3f(1.0f, 0.0f, 0.0f);
            gl->Vertex3f(x, y, 0.1f);
            gl->Color3f(0.0f, 1.0f, 0.0f);
            gl->Vertex3f(x + 10.0f, y, 0.2f);
            gl->Color3f(0.0f, 0.0f, 1.0f);
            gl->Vertex3f(x, y + 10.0f, 0.3f);
        }
        gl->End();
        triangles += kPerBatch;
    }
    state.counters["triangles/s"] = benchmark::Counter((double)triangles, benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter((double)triangles * 50.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmoothDepthTestedTriangles)->Unit(benchmark::kMillisecond);

// Fragment state of the fill workloads: 0 depth test GL_LEQUAL, 1 the same with source-alpha
// blending; with the general routine when `general`.
sim::fw::ChannelState FillState(int kind)
{
    sim::fw::ChannelState state;
    state.enables |= 1ull << GpCapDepthTest;
    state.depthFunc = 3;
    if (kind == 1) {
        state.enables |= 1ull << GpCapBlend;
        state.blendSrc = 4;
        state.blendDst = 5;
    }
    return state;
}

sim::ChannelWindow FillWindow()
{
    sim::ChannelWindow window;
    window.valid = true;
    window.width = 512;
    window.height = 512;
    return window;
}

void BM_BoardFill(benchmark::State& state)
{
    auto memories = std::make_unique<sim::FrameMemories>();
    sim::fw::ChannelState channel = FillState((int)state.range(0));
    sim::fw::UseGeneralFragmentPath(state.range(1) != 0);
    sim::fw::Pipe pipe;
    sim::fw::PreparePipe(channel, FillWindow(), *memories, &pipe);
    // The depth memory as a clear leaves it: every fragment passes the test (the first frame
    // against the clear, the others against the same depth).
    for (int y = 0; y < 512; ++y) {
        std::fill_n(memories->depth.get() + sim::FrameMemories::Index(0, y), 512, sim::fw::kDepthMax);
    }
    float flat[4] = {0, 0, 0, 0};
    sim::fw::RasterSetup setup{&pipe, &channel, true, false, {0, 0, 0, 0}, flat, nullptr};
    const float b = (float)sim::kWindowBias, alpha = state.range(0) == 1 ? 127.5f : 255.0f;
    sim::fw::RasterVertex corners[4] = {
        {b, b, 4194304, {255, 51, 25.5f, alpha}, 1, {0, 0, 1}},
        {b + 512, b, 4194304, {25.5f, 255, 51, alpha}, 1, {0, 0, 1}},
        {b + 512, b + 512, 4194304, {51, 25.5f, 255, alpha}, 1, {0, 0, 1}},
        {b, b + 512, 4194304, {255, 255, 76.5f, alpha}, 1, {0, 0, 1}},
    };
    int64_t pixels = 0;
    for (auto _ : state) {
        sim::fw::FillTriangle(setup, corners[3], corners[0], corners[1], 0);
        sim::fw::FillTriangle(setup, corners[3], corners[1], corners[2], 0);
        pixels += 512 * 512;
    }
    sim::fw::UseGeneralFragmentPath(false);
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardFill)->ArgNames({"blend", "general"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// Small smooth depth-tested triangles straight into the firmware's rasteriser: right triangles
// with legs of `side` pixels spread over the window, so the set-up, the edge walk and short
// spans are what is measured (GL_LEQUAL, so that every frame draws every pixel again). With
// `bands` above 1, the work of one of that many processors, each of which sees every triangle
// and owns every bands-th row.
void BM_BoardSmallTriangles(benchmark::State& state)
{
    auto memories = std::make_unique<sim::FrameMemories>();
    sim::fw::ChannelState channel;
    channel.enables |= 1ull << GpCapDepthTest;
    channel.depthFunc = 3;
    sim::fw::Pipe pipe;
    sim::fw::PreparePipe(channel, FillWindow(), *memories, &pipe);
    pipe.bands = (int)state.range(1);
    pipe.band = 0;
    for (int y = 0; y < 512; ++y) {
        std::fill_n(memories->depth.get() + sim::FrameMemories::Index(0, y), 512, sim::fw::kDepthMax);
    }
    float flat[4] = {0, 0, 0, 0};
    sim::fw::RasterSetup setup{&pipe, &channel, true, false, {0, 0, 0, 0}, flat, nullptr};
    const float b = (float)sim::kWindowBias, side = (float)state.range(0);
    constexpr int kPerBatch = 1000;
    std::vector<sim::fw::RasterVertex> vertices;
    for (int i = 0; i < kPerBatch; ++i) {
        float x = b + (float)((i * 13) % 480) + 0.25f, y = b + (float)((i * 29) % 480) + 0.25f;
        float z = (float)(16000000 - i * 9000);
        vertices.push_back({x, y, z, {255, 0, 0, 255}, 1, {0, 0, 1}});
        vertices.push_back({x + side, y, z, {0, 255, 0, 255}, 1, {0, 0, 1}});
        vertices.push_back({x, y + side, z, {0, 0, 255, 255}, 1, {0, 0, 1}});
    }
    int64_t triangles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPerBatch; ++i) {
            sim::fw::FillTriangle(setup, vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2], 0);
        }
        triangles += kPerBatch;
    }
    state.counters["triangles/s"] = benchmark::Counter((double)triangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardSmallTriangles)
    ->ArgNames({"side", "bands"})
    ->Args({2, 1})
    ->Args({10, 1})
    ->Args({2, 4})
    ->Args({10, 4})
    ->Unit(benchmark::kMicrosecond);

// Host-path spans of 512 pixels through the command interpreter, command by command as the
// board's DMA engine hands them over.
void BM_BoardSpanPixels(benchmark::State& state)
{
    auto memories = std::make_unique<sim::FrameMemories>();
    sim::FirmwareExecutor firmware;
    firmware.SetChannelWindow(1, FillWindow());
    firmware.BeginBuffer({});
    sim::fw::UseGeneralFragmentPath(state.range(1) != 0);
    auto run = [&](uint32_t code, std::initializer_list<uint32_t> data) {
        uint32_t words[8];
        std::copy(data.begin(), data.end(), words);
        firmware.Execute(*memories, 1, code, words, (uint32_t)data.size());
    };
    auto word = [](float v) { return std::bit_cast<uint32_t>(v); };
    run(GpCode_Enable, {GpCapDepthTest, 1});
    run(GpCode_DepthFunc, {3});
    if (state.range(0) == 1) {
        run(GpCode_Enable, {GpCapBlend, 1});
        run(GpCode_BlendFunc, {4, 5});
    }
    run(GpCode_Begin, {15});
    int64_t pixels = 0;
    for (auto _ : state) {
        for (int y = 0; y < 512; ++y) {
            run(GpCode_SpanStart, {(uint32_t)y << 16, word(4194304.0f), word(3.0f)});
            for (int x = 0; x < 512; ++x) {
                float v = (float)(x & 255);
                run(GpCode_SpanPixel, {word(v), word(255.0f - v), word(v * 0.5f), word(127.5f)});
            }
        }
        pixels += 512 * 512;
    }
    run(GpCode_End, {0});
    sim::fw::UseGeneralFragmentPath(false);
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardSpanPixels)->ArgNames({"blend", "general"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
