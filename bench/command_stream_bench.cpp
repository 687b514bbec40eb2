// Cost of emitting a GP command (reserve + store) and of a call through a trampoline versus a
// patched dispatch entry.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gp_commands.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/frame/frame.h"
#include "sim/workstation.h"
#include "standin/standin.h"

// Calls the client driver's own entry points directly, doing by hand the attach, context creation
// and binding that a loader would do. Each benchmark builds a Session before its timed loop, then
// either writes commands with the context it exposes or calls a Vertex3f entry taken from one of
// the driver's tables. The Session must outlive the loop, because its destructor finishes the
// pending work and takes the driver and workstation down.
extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
extern "C" DHGLRC WINAPI DrvCreateContext(HDC hdc);
extern "C" PGLCLTPROCTABLE WINAPI DrvSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
extern "C" BOOL WINAPI DrvReleaseContext(DHGLRC context);
extern "C" BOOL WINAPI DrvDeleteContext(DHGLRC context);

namespace {

// Drops the table that the driver hands over, so the benchmarks fetch their entries themselves,
// from DirectEntryTable or CurrentBinding().
void APIENTRY IgnoreTable(PGLCLTPROCTABLE) {}

// A booted workstation with a context current on the calling thread.
class Session {
public:
    explicit Session(const char* nop)
    {
        root_ = std::filesystem::temp_directory_path() / ("qx4r-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        // Set before the boot and the driver's attach, so that start-up code finds this session's
        // values. The process id in the folder name keeps programs running at the same time apart.
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        setenv("ORV_GL_Nop", nop, 1);
        workstation_.Boot();
        window_ = standin::CreateTestWindow(0, 0, 256, 256);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR pfd;
        DescribePixelFormat(dc_, 1, sizeof(pfd), &pfd);
        SetPixelFormat(dc_, 1, &pfd);
        DllInitialize(nullptr, DLL_PROCESS_ATTACH, nullptr);
        handle_ = DrvCreateContext(dc_);
        DrvSetContext(dc_, handle_, IgnoreTable);
        // The handle is the context's address, so this pointer is good only until
        // DrvDeleteContext.
        context = reinterpret_cast<GlContext*>(handle_);
    }
    ~Session()
    {
        // Must come first, while the context is still current. The rest goes in reverse order of
        // set-up, with the folder removed last.
        FinishProcedure(context);
        DrvReleaseContext(handle_);
        DrvDeleteContext(handle_);
        DllInitialize(nullptr, DLL_PROCESS_DETACH, nullptr);
        ReleaseDC(window_, dc_);
        standin::DestroyTestWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_Nop");
        std::filesystem::remove_all(root_);
    }
    GlContext* context = nullptr;

private:
    std::filesystem::path root_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    DHGLRC handle_ = 0;
};

void EmitVertex(GlContext* context, float x)
{
    // Asks for three data words, which start at words[1]. The memcpy stores the bits of x without
    // reading a float through an integer pointer.
    uint32_t* words = RingEmit(context, GpCode_Vertex3, 3);
    __builtin_memcpy(&words[1], &x, 4);
    words[2] = 0;
    words[3] = 0;
}

// Nop 8 drops every filled buffer: the client driver's own cost.
void BM_EmitCommandClientOnly(benchmark::State& state)
{
    Session session("8");
    float x = 0;
    for (auto _ : state) {
        EmitVertex(session.context, x);
        // Varies the stored value; at 16777216 a float no longer grows by adding 1, so x stays
        // finite however long the run.
        x += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitCommandClientOnly);

// The board consumes every buffer: emission plus submission and waiting for free buffers.
void BM_EmitCommandBoardConsuming(benchmark::State& state)
{
    Session session("0");
    float x = 0;
    for (auto _ : state) {
        EmitVertex(session.context, x);
        x += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitCommandBoardConsuming);

void BM_CallThroughTrampoline(benchmark::State& state)
{
    Session session("8");
    // Read once outside the loop, so the table lookup is not part of the timed call.
    auto entry = DirectEntryTable.glDispatchTable.Vertex3f;
    for (auto _ : state) {
        entry(1.0f, 2.0f, 3.0f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallThroughTrampoline);

void BM_CallThroughPatchedEntry(benchmark::State& state)
{
    Session session("8");
    // Must precede the read below, which copies the pointer: a copy taken earlier would not follow
    // a change to the table. Nop 8 is used here and in the trampoline run, so the two differ only
    // in the entry called.
    InstallOpsTable(session.context, session.context->currentOps);
    auto entry = CurrentBinding()->dispatch.glDispatchTable.Vertex3f;
    for (auto _ : state) {
        entry(1.0f, 2.0f, 3.0f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallThroughPatchedEntry);

}  // namespace

BENCHMARK_MAIN();
