// Immediate-mode throughput through the loader's exported entry points: glColor3f + glVertex3f
// pairs inside glBegin(GL_TRIANGLES) / glEnd, on the GP path (the board consuming the commands)
// and on the host path (transform, clip test and assembly up to the renderer slots).
#include <GL/gl.h>
#include <windows.h>
#include <benchmark/benchmark.h>

#include "loaded_session.h"

namespace {

constexpr int kPairsPerPrimitive = 999;

void ColorVertexPairs(benchmark::State& state, bool hostPath, const char* nop, bool patched = false,
                      bool boardReadsOnly = false)
{
    LoadedSession session(hostPath, nop);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    sim::Workstation& workstation = session.workstation();
    if (boardReadsOnly) {
        // The board still reads every word of every buffer and answers finishes, but draws
        // nothing: a front end as fast as it can be, which leaves the application thread the
        // limit, buffers going back and forth between the two processors as they do.
        glFinish();
        workstation.board().SetExecutor(nullptr);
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
    if (boardReadsOnly) {
        glFinish();
        workstation.board().SetExecutor(&workstation.firmware());
    }
}

// The board consumes and executes every buffer.
void BM_ColorVertexGpPath(benchmark::State& state) { ColorVertexPairs(state, false, "0"); }
// Nop 8 drops every filled buffer: the client driver's own cost on the GP path.
void BM_ColorVertexGpPathClientOnly(benchmark::State& state) { ColorVertexPairs(state, false, "8"); }
void BM_ColorVertexGpPathPatched(benchmark::State& state) { ColorVertexPairs(state, false, "0", true); }
void BM_ColorVertexGpPathPatchedClientOnly(benchmark::State& state) { ColorVertexPairs(state, false, "8", true); }
// The board only reads the buffers: what the application thread costs once the board keeps up.
void BM_ColorVertexGpPathBoardReadsOnly(benchmark::State& state) { ColorVertexPairs(state, false, "0", false, true); }
void BM_ColorVertexHostPath(benchmark::State& state) { ColorVertexPairs(state, true, "0"); }
// The host path's own cost: transform, clip test, assembly and the installed renderers, with
// every filled buffer dropped.
void BM_ColorVertexHostPathClientOnly(benchmark::State& state) { ColorVertexPairs(state, true, "8", true); }
BENCHMARK(BM_ColorVertexGpPath)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathClientOnly)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathPatched)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathPatchedClientOnly)->UseRealTime();
BENCHMARK(BM_ColorVertexGpPathBoardReadsOnly)->UseRealTime();
BENCHMARK(BM_ColorVertexHostPath)->UseRealTime();
BENCHMARK(BM_ColorVertexHostPathClientOnly)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
