// glDrawElements of a 256 x 256 grid (unsigned short indices; vertex, normal and colour arrays)
// against the same triangles in immediate mode, through the loader's exported entry points on
// the GP path: with the board consuming every buffer, and with Nop 8 (every filled buffer
// dropped), which leaves the client driver's own cost.
#include <GL/gl.h>
#include <windows.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "loaded_session.h"

namespace {

constexpr int kSide = 256;

struct Grid {
    std::vector<GLfloat> vertices;  // x, y, z
    std::vector<GLfloat> normals;
    std::vector<GLfloat> colors;    // r, g, b
    std::vector<GLushort> indices;  // two triangles per cell
};

const Grid& TheGrid()
{
    static const Grid grid = [] {
        Grid g;
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) {
                // A tiny grid: the cost measured is the driver's, not the board's rasterisation.
                g.vertices.insert(g.vertices.end(), {j * 0.0005f, i * 0.0005f, 0.0f});
                g.normals.insert(g.normals.end(), {0.0f, 0.0f, 1.0f});
                g.colors.insert(g.colors.end(), {j / 255.0f, i / 255.0f, 0.5f});
            }
        }
        for (int i = 0; i + 1 < kSide; ++i) {
            for (int j = 0; j + 1 < kSide; ++j) {
                GLushort a = GLushort(i * kSide + j), b = GLushort(a + 1), c = GLushort(a + kSide), d = GLushort(c + 1);
                g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
            }
        }
        return g;
    }();
    return grid;
}

void Draw(benchmark::State& state, const char* nop, bool arrays)
{
    LoadedSession session(false, nop);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // Two table switches put the alternate table's procedures into the loader's table.
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    const Grid& grid = TheGrid();
    glVertexPointer(3, GL_FLOAT, 0, grid.vertices.data());
    glNormalPointer(GL_FLOAT, 0, grid.normals.data());
    glColorPointer(3, GL_FLOAT, 0, grid.colors.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const GLsizei count = GLsizei(grid.indices.size());
    for (auto _ : state) {
        if (arrays) {
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, grid.indices.data());
        } else {
            glBegin(GL_TRIANGLES);
            for (GLsizei n = 0; n < count; ++n) {
                std::size_t k = 3u * grid.indices[std::size_t(n)];
                glColor3fv(&grid.colors[k]);
                glNormal3fv(&grid.normals[k]);
                glVertex3fv(&grid.vertices[k]);
            }
            glEnd();
        }
    }
    glFinish();
    state.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

void BM_DrawElementsGpPath(benchmark::State& state) { Draw(state, "0", true); }
void BM_ImmediateGpPath(benchmark::State& state) { Draw(state, "0", false); }
void BM_DrawElementsGpPathClientOnly(benchmark::State& state) { Draw(state, "8", true); }
void BM_ImmediateGpPathClientOnly(benchmark::State& state) { Draw(state, "8", false); }
BENCHMARK(BM_DrawElementsGpPath)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImmediateGpPath)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawElementsGpPathClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImmediateGpPathClientOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
