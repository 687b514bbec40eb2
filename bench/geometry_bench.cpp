// Immediate-mode throughput through the loader's exported entry points: glColor3f + glVertex3f
// pairs inside glBegin(GL_TRIANGLES) / glEnd, on the GP path (the board consuming the commands)
// and on the host path (transform, clip test and assembly up to the renderer slots).
#include <GL/gl.h>
#include <windows.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "qx4r_loader.h"
#include "sim/workstation.h"
#include "standin/standin.h"

namespace {

constexpr int kPairsPerPrimitive = 999;

// A booted workstation with the real client driver loaded by the loader and a context current.
class LoadedSession {
public:
    LoadedSession(bool hostPath, const char* nop)
    {
        setenv("ORV_GL_Nop", nop, 1);
        root_ = std::filesystem::temp_directory_path() / ("qx4r-geometry-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        setenv("ORV_GL_UseSoftware", hostPath ? "1" : "0", 1);
        std::string error;
        if (!workstation_.Boot({}, &error)) {
            error_ = "the workstation did not boot: " + error;
            return;
        }
        window_ = standin::CreateTestWindow(0, 0, 256, 256);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR wanted = {};
        wanted.nSize = sizeof(wanted);
        wanted.nVersion = 1;
        wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        wanted.iPixelType = PFD_TYPE_RGBA;
        wanted.cColorBits = 32;
        wanted.cDepthBits = 24;
        PIXELFORMATDESCRIPTOR chosen = {};
        int format = ChoosePixelFormat(dc_, &wanted);
        if (format == 0 || !DescribePixelFormat(dc_, format, sizeof(chosen), &chosen) ||
            !SetPixelFormat(dc_, format, &chosen)) {
            error_ = "no pixel format";
            return;
        }
        context_ = wglCreateContext(dc_);
        if (!context_ || !wglMakeCurrent(dc_, context_)) {
            error_ = std::string("the client driver did not load: ") + QxLoaderLastFailure();
            return;
        }
        current_ = true;
    }

    ~LoadedSession()
    {
        if (current_) {
            glFinish();
            wglMakeCurrent(nullptr, nullptr);
        }
        if (context_) wglDeleteContext(context_);
        if (workstation_.Booted()) QxLoaderUnload();
        if (dc_) ReleaseDC(window_, dc_);
        if (window_) standin::DestroyTestWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_UseSoftware");
        unsetenv("ORV_GL_Nop");
        std::filesystem::remove_all(root_);
    }

    const std::string& error() const { return error_; }

private:
    std::filesystem::path root_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    bool current_ = false;
    std::string error_;
};

void ColorVertexPairs(benchmark::State& state, bool hostPath, const char* nop, bool patched = false)
{
    LoadedSession session(hostPath, nop);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    if (patched) {
        // Two table switches put the alternate table's procedures into the loader's table; until
        // the first switch the loader's entries are the trampolines.
        glEnable(GL_POINT_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
    }
    // Tiny triangles: the cost measured is the driver's, not the board's rasterisation.
    for (auto _ : state) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < kPairsPerPrimitive; ++i) {
            float f = static_cast<float>(i & 7) * 0.001f;
            glColor3f(f, 0.5f, 1.0f - f);
            glVertex3f(f, f * 0.5f, 0.0f);
        }
        glEnd();
    }
    state.SetItemsProcessed(state.iterations() * kPairsPerPrimitive);
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPairsPerPrimitive, benchmark::Counter::kIsRate);
    // Seconds per GL call (printed with an SI prefix, "n" for nanoseconds).
    state.counters["s/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPairsPerPrimitive * 2,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The board consumes and executes every buffer.
void BM_ColorVertexGpPath(benchmark::State& state) { ColorVertexPairs(state, false, "0"); }
// Nop 8 drops every filled buffer: the client driver's own cost on the GP path.
void BM_ColorVertexGpPathClientOnly(benchmark::State& state) { ColorVertexPairs(state, false, "8"); }
void BM_ColorVertexGpPathPatched(benchmark::State& state) { ColorVertexPairs(state, false, "0", true); }
void BM_ColorVertexGpPathPatchedClientOnly(benchmark::State& state) { ColorVertexPairs(state, false, "8", true); }
void BM_ColorVertexHostPath(benchmark::State& state) { ColorVertexPairs(state, true, "0"); }
// The host path's own cost: transform, clip test, assembly and the installed renderers, with
// every filled buffer dropped.
void BM_ColorVertexHostPathClientOnly(benchmark::State& state) { ColorVertexPairs(state, true, "8", true); }
BENCHMARK(BM_ColorVertexGpPath)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathClientOnly)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathPatched)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathPatchedClientOnly)->UseRealTime();
BENCHMARK(BM_ColorVertexHostPath)->UseRealTime();
BENCHMARK(BM_ColorVertexHostPathClientOnly)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
