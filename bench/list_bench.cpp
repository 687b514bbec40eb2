// The same 100,000 lit triangles drawn in immediate mode, from a display list through its
// executors, from a list on the fast path (vertex records straight into the ring), and as a
// native command list; and the cost of a list's records with the profiling walk.
#include <GL/gl.h>
#include <windows.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "loaded_session.h"

namespace {

constexpr int kTriangles = 100000;

void Triangles()
{
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kTriangles; ++i) {
        float f = static_cast<float>(i & 63) * 0.0005f;
        glNormal3f(0.0f, 0.0f, 1.0f);
        glVertex3f(f, f, 0.0f);
        glNormal3f(0.0f, 0.6f, 0.8f);
        glVertex3f(f + 0.001f, f, 0.0f);
        glNormal3f(0.6f, 0.0f, 0.8f);
        glVertex3f(f, f + 0.001f, 0.0f);
    }
    glEnd();
}

void LitState()
{
    const GLfloat diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

enum class Mode { Immediate, ImmediateProfiled, ListExecutors, ListExecutorsProfiled, ListFastPath, NativeList };

void LitTriangles(benchmark::State& state, Mode mode, const char* nop)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (mode == Mode::ListExecutors) options.push_back({"ProfileLevel", "2"});
    // The profiler: every command through the profiling table, and every list record through
    // its timing wrapper (the report goes to the current folder).
    if (mode == Mode::ImmediateProfiled) options.push_back({"ProfileLevel", "1"});
    if (mode == Mode::ListExecutorsProfiled) options.push_back({"ProfileLevel", "3"});
    if (mode == Mode::NativeList) {
        options.push_back({"UseNCL", "1"});
        options.push_back({"MinNCLSize", "0"});
    }
    LoadedSession session(false, nop, options);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // Two table switches put the alternate table's procedures into the loader's table.
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    LitState();
    GLuint list = 0;
    if (mode != Mode::Immediate && mode != Mode::ImmediateProfiled) {
        list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        Triangles();
        glEndList();
    }
    for (auto _ : state) {
        if (mode == Mode::Immediate || mode == Mode::ImmediateProfiled) {
            Triangles();
        } else {
            glCallList(list);
        }
    }
    glFinish();
    if (list) glDeleteLists(list, 1);
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
    state.counters["s/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * (kTriangles * 6 + 2),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Nop 8 drops every filled buffer: the client driver's own cost.
void BM_LitTrianglesImmediateClientOnly(benchmark::State& s) { LitTriangles(s, Mode::Immediate, "8"); }
void BM_LitTrianglesListExecutorsClientOnly(benchmark::State& s) { LitTriangles(s, Mode::ListExecutors, "8"); }
void BM_LitTrianglesListFastPathClientOnly(benchmark::State& s) { LitTriangles(s, Mode::ListFastPath, "8"); }
void BM_LitTrianglesNativeListClientOnly(benchmark::State& s) { LitTriangles(s, Mode::NativeList, "8"); }
void BM_LitTrianglesImmediateProfiledClientOnly(benchmark::State& s) { LitTriangles(s, Mode::ImmediateProfiled, "8"); }
void BM_LitTrianglesListExecutorsProfiledClientOnly(benchmark::State& s)
{
    LitTriangles(s, Mode::ListExecutorsProfiled, "8");
}
// The board consumes, transforms, lights and draws every command.
void BM_LitTrianglesImmediate(benchmark::State& s) { LitTriangles(s, Mode::Immediate, "0"); }
void BM_LitTrianglesListFastPath(benchmark::State& s) { LitTriangles(s, Mode::ListFastPath, "0"); }
void BM_LitTrianglesNativeList(benchmark::State& s) { LitTriangles(s, Mode::NativeList, "0"); }
BENCHMARK(BM_LitTrianglesImmediateClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesListExecutorsClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesListFastPathClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesNativeListClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesImmediateProfiledClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesListExecutorsProfiledClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesImmediate)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesListFastPath)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTrianglesNativeList)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
