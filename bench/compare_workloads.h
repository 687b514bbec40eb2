// The OpenGL 1.1 workloads of the side-by-side comparison (bench/compare.sh). The same source is
// compiled into a program on the workstation's stack and into one on Mesa's off-screen renderer,
// so both draw exactly the same calls. Each figure is the median of five timed runs, each run
// sized to take about a quarter of a second and ended by glFinish.
#ifndef QX4R_BENCH_COMPARE_WORKLOADS_H
#define QX4R_BENCH_COMPARE_WORKLOADS_H

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace compare {

// The workloads to run, by key ("tiny", "lit", "triangles", ...); empty runs them all. Profiling
// one workload is much easier when the others do not share its samples.
inline std::vector<const char*>& OnlyWorkloads()
{
    static std::vector<const char*> keys;
    return keys;
}

inline bool Wanted(const char* key)
{
    const std::vector<const char*>& keys = OnlyWorkloads();
    return keys.empty() ||
           std::any_of(keys.begin(), keys.end(), [&](const char* k) { return std::strcmp(k, key) == 0; });
}

constexpr int kFillSize = 512;  // the window of the triangle and fill workloads
constexpr int kSceneWidth = 640;
constexpr int kSceneHeight = 480;

// Runs `batch(n)` (which returns the items it did) until one run takes long enough to time,
// then five runs of a size that takes about 0.25 s; the median rate in items per second.
inline double MedianRate(const std::function<double(long)>& batch)
{
    using Clock = std::chrono::steady_clock;
    auto timed = [&](long n, double* items) {
        auto start = Clock::now();
        *items = batch(n);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    long n = 1;
    double items = 0;
    double seconds = timed(n, &items);
    while (seconds < 0.05 && n < (1L << 30)) {
        n *= 4;
        seconds = timed(n, &items);
    }
    n = std::max(1L, static_cast<long>(static_cast<double>(n) * 0.25 / std::max(seconds, 1e-9)));
    std::vector<double> rates;
    for (int run = 0; run < 5; ++run) {
        seconds = timed(n, &items);
        rates.push_back(items / std::max(seconds, 1e-9));
    }
    std::sort(rates.begin(), rates.end());
    return rates[2];
}

inline void ResetState()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, kFillSize, kFillSize);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The calling loops are kept out of line and start on a cache line of their own: where a loop
// of a few calls per vertex falls in the program changed the driver-alone figure by a third from
// one build to the next, with no change to the driver at all.
#if defined(__GNUC__)
#define COMPARE_LOOP __attribute__((noinline, aligned(64)))
#else
#define COMPARE_LOOP
#endif

// Triangles of about one pixel spread over the window, a colour or a normal per vertex; 1000 per
// glBegin/glEnd. `clockwise` winds them so that back-face culling drops every one.
COMPARE_LOOP inline double TinyTriangles(long batches, bool clockwise, bool normals)
{
    const float d = 2.0f / kFillSize;
    for (long b = 0; b < batches; ++b) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 1000; ++i) {
            float x = -0.95f + static_cast<float>(i % 50) * 0.038f;
            float y = -0.95f + static_cast<float>(i / 50) * 0.095f;
            float f = static_cast<float>(i & 7) * 0.1f;
            float corner[3][2] = {{x, y}, {x + d, y}, {x, y + d}};
            if (clockwise) {
                std::swap(corner[1][0], corner[2][0]);
                std::swap(corner[1][1], corner[2][1]);
            }
            for (int v = 0; v < 3; ++v) {
                if (normals) {
                    glNormal3f(f, 0.6f, 0.8f);
                } else {
                    glColor3f(f, 0.5f, 1.0f - f);
                }
                glVertex3f(corner[v][0], corner[v][1], 0.0f);
            }
        }
        glEnd();
    }
    glFinish();
    return static_cast<double>(batches) * 3000.0;
}

inline void SetUpTwoLights()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const GLfloat position0[] = {0.5f, 1.0f, 1.0f, 0.0f};
    const GLfloat position1[] = {-1.0f, 0.5f, 2.0f, 1.0f};
    const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat warm[] = {0.9f, 0.6f, 0.3f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, warm);
    glLightfv(GL_LIGHT1, GL_SPECULAR, warm);
    const GLfloat diffuse[] = {0.2f, 0.5f, 0.8f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
}

// Window-sized quads, a colour per corner, depth-tested (GL_LEQUAL, so every pixel passes and
// writes); with `blend`, alpha 0.5 blended over what is there.
COMPARE_LOOP inline double Fill(long quads, bool blend)
{
    const float alpha = blend ? 0.5f : 1.0f;
    const float z = 0.25f;
    for (long q = 0; q < quads; ++q) {
        glBegin(GL_QUADS);
        glColor4f(1.0f, 0.2f, 0.1f, alpha);
        glVertex3f(-1.0f, -1.0f, z);
        glColor4f(0.1f, 1.0f, 0.2f, alpha);
        glVertex3f(1.0f, -1.0f, z);
        glColor4f(0.2f, 0.1f, 1.0f, alpha);
        glVertex3f(1.0f, 1.0f, z);
        glColor4f(1.0f, 1.0f, 0.3f, alpha);
        glVertex3f(-1.0f, 1.0f, z);
        glEnd();
    }
    glFinish();
    return static_cast<double>(quads) * kFillSize * kFillSize;
}

// The workloads drawn in the 512x512 window, in the order of the table. `fills` is false when
// nothing is drawn (the driver alone): fill rates would mean nothing.
inline void RunWindowWorkloads(bool fills)
{
    ResetState();
    if (Wanted("tiny")) {
        std::printf("tiny %.3f\n", MedianRate([](long n) { return TinyTriangles(n, false, false); }) / 1e6);
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (Wanted("culled")) {
        std::printf("culled %.3f\n", MedianRate([](long n) { return TinyTriangles(n, true, false); }) / 1e6);
    }
    ResetState();
    SetUpTwoLights();
    if (Wanted("lit")) {
        std::printf("lit %.3f\n", MedianRate([](long n) { return TinyTriangles(n, false, true); }) / 1e6);
    }
    ResetState();
    if (fills) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (Wanted("fill")) {
            std::printf("fill %.3f\n", MedianRate([](long n) { return Fill(n, false); }) / 1e6);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (Wanted("blend")) {
            std::printf("blend %.3f\n", MedianRate([](long n) { return Fill(n, true); }) / 1e6);
        }
        ResetState();
    } else {
        if (Wanted("fill")) std::printf("fill -\n");
        if (Wanted("blend")) std::printf("blend -\n");
    }
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::fprintf(stderr, "the workloads raised GL error 0x%x\n", error);
    }
    std::fflush(stdout);
}

// Frames per second of a scene; `frame` draws one frame and waits until it is done.
inline void RunScene(const char* key, const std::function<void()>& frame)
{
    if (!Wanted(key)) {
        return;
    }
    std::printf("%s %.1f\n", key, MedianRate([&](long n) {
                    for (long i = 0; i < n; ++i) frame();
                    return static_cast<double>(n);
                }));
    std::fflush(stdout);
}

}  // namespace compare

#endif
