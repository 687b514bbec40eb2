// Textures through the loader's exported entry points: glTexImage2D of a 256 x 256 RGBA
// unsigned-byte image with its mipmap chain (converted bytes per second, beside memcpy of the
// same bytes), a 512 x 512 bilinear-filtered textured quad on each path (pixels per second), and
// a small quad textured with that chain defined anew before each draw, in immediate mode and
// from a display list, whose images are converted and uploaded once (frames per second).
#include <GL/gl.h>
#include <windows.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "loaded_session.h"

namespace {

constexpr int kImageSize = 256;
constexpr int kWindowSize = 512;

// The levels of a 256 x 256 chain, each as its own RGBA image.
std::vector<std::vector<unsigned char>> Chain()
{
    std::vector<std::vector<unsigned char>> levels;
    for (int size = kImageSize; size >= 1; size /= 2) {
        std::vector<unsigned char> image((size_t)size * size * 4);
        for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(i * 7 + size);
        levels.push_back(std::move(image));
    }
    return levels;
}

double ChainBytes()
{
    double bytes = 0;
    for (int size = kImageSize; size >= 1; size /= 2) bytes += (double)size * size * 4;
    return bytes;
}

void BM_TexImage2DWithMipmaps(benchmark::State& state)
{
    LoadedSession session(false, "0", {}, 64);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto levels = Chain();
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (auto _ : state) {
        int size = kImageSize;
        for (const auto& image : levels) {
            glTexImage2D(GL_TEXTURE_2D, (GLint)(&image - &levels[0]), GL_RGBA, size, size, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, image.data());
            size /= 2;
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * ChainBytes()));
    glDeleteTextures(1, &texture);
}

// memcpy of the same bytes, for comparison in the same run.
void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    auto levels = Chain();
    std::vector<std::vector<unsigned char>> copies = levels;
    for (auto _ : state) {
        for (size_t i = 0; i < levels.size(); ++i) {
            std::memcpy(copies[i].data(), levels[i].data(), levels[i].size());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * ChainBytes()));
}

void TexturedFill(benchmark::State& state, bool hostPath)
{
    LoadedSession session(hostPath, "0", {}, kWindowSize);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    std::vector<unsigned char> image((size_t)kImageSize * kImageSize * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(i * 13);
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kImageSize, kImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, kWindowSize, kWindowSize);
    for (auto _ : state) {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glFinish();
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWindowSize * kWindowSize,
                                                    benchmark::Counter::kIsRate);
    glDeleteTextures(1, &texture);
}

void BM_TexturedFillGpPath(benchmark::State& state) { TexturedFill(state, false); }
void BM_TexturedFillHostPath(benchmark::State& state) { TexturedFill(state, true); }

// The chain defined and a small quad drawn with it, per frame: immediately, or by a list compiled
// once; and for reference the chain defined once before the frames.
void RedefinedChain(benchmark::State& state, bool fromList, bool once = false)
{
    LoadedSession session(false, "0", {}, 64);
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto levels = Chain();
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glEnable(GL_TEXTURE_2D);
    auto define = [&] {
        int size = kImageSize;
        for (const auto& image : levels) {
            glTexImage2D(GL_TEXTURE_2D, (GLint)(&image - &levels[0]), GL_RGBA, size, size, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, image.data());
            size /= 2;
        }
    };
    if (fromList) {
        glNewList(1, GL_COMPILE);
        define();
        glEndList();
    }
    if (once) define();
    for (auto _ : state) {
        if (fromList) glCallList(1);
        else if (!once) define();
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glFinish();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (fromList) glDeleteLists(1, 1);
    glDeleteTextures(1, &texture);
}

void BM_RedefinedChainImmediate(benchmark::State& state) { RedefinedChain(state, false); }
void BM_RedefinedChainFromList(benchmark::State& state) { RedefinedChain(state, true); }
void BM_ChainDefinedOnce(benchmark::State& state) { RedefinedChain(state, false, true); }

BENCHMARK(BM_TexImage2DWithMipmaps)->UseRealTime();
BENCHMARK(BM_MemcpyOfTheSameBytes)->UseRealTime();
BENCHMARK(BM_TexturedFillGpPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TexturedFillHostPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedefinedChainImmediate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedefinedChainFromList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainDefinedOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
