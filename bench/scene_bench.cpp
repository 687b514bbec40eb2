// Frames per second of whole scenes through the loader, the client driver, the display driver
// and the board, on the GP path and on the host path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tools/qx4r/render.h"

namespace {

void RenderFrames(benchmark::State& state, const char* scene, bool hostPath)
{
    auto root = std::filesystem::temp_directory_path() / ("qx4r-scene-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv("QX4R_ROOT", root.c_str(), 1);
    setenv("QX4R_REGISTRY", (root / "registry.reg").c_str(), 1);
    {
        qx4r::RenderSession session;
        qx4r::RenderRequest request;
        request.scene = scene;
        request.hostPath = hostPath;
        std::string error;
        if (!session.Open(request, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (auto _ : state) {
            session.DrawFrame();
        }
        // A frame is done when it is on the front buffer: the last swap waited for the board.
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    std::filesystem::remove_all(root);
}

void BM_TrianglesGp(benchmark::State& state) { RenderFrames(state, "triangles", false); }
void BM_TrianglesHost(benchmark::State& state) { RenderFrames(state, "triangles", true); }
void BM_LitSolidsGp(benchmark::State& state) { RenderFrames(state, "lit-solids", false); }
void BM_LitSolidsHost(benchmark::State& state) { RenderFrames(state, "lit-solids", true); }
BENCHMARK(BM_TrianglesGp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrianglesHost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LitSolidsGp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LitSolidsHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
