// Host-path throughput: smooth-shaded, depth-tested triangles of about 50 pixels, from glVertex
// to the last span word written. Nop 8 drops every filled buffer, so this is the client
// driver's own cost: transform, assembly, set-up, edge walk and span commands.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/frame/frame.h"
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

}  // namespace

BENCHMARK_MAIN();
