// Pixel rectangles: glDrawPixels and glReadPixels of a 512 x 512 RGBA unsigned-byte image
// without transfer, against memcpy of the same bytes measured in the same run, and glBitmap
// characters per second. Drawing runs with Nop 8 (every filled buffer dropped), so its figure
// is the client driver's own share: the image turned into pixel words in the command buffers.
// Reading has to go through the display driver and the board's frame memory every time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "icd_interface.h"
#include "sim/workstation.h"
#include "standin/standin.h"

extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
extern "C" DHGLRC WINAPI DrvCreateContext(HDC hdc);
extern "C" PGLCLTPROCTABLE WINAPI DrvSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
extern "C" BOOL WINAPI DrvReleaseContext(DHGLRC context);
extern "C" BOOL WINAPI DrvDeleteContext(DHGLRC context);

namespace {

constexpr int kSide = 512;
constexpr std::size_t kBytes = (std::size_t)kSide * kSide * 4;

PGLCLTPROCTABLE g_table = nullptr;
void APIENTRY KeepTable(PGLCLTPROCTABLE table) { g_table = table; }

class Session {
public:
    explicit Session(bool dropBuffers)
    {
        root_ = std::filesystem::temp_directory_path() / ("qx4r-pixel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        if (dropBuffers) setenv("ORV_GL_Nop", "8", 1);
        workstation_.Boot();
        window_ = standin::CreateTestWindow(0, 0, kSide, kSide);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR pfd;
        DescribePixelFormat(dc_, 1, sizeof(pfd), &pfd);
        SetPixelFormat(dc_, 1, &pfd);
        DllInitialize(nullptr, DLL_PROCESS_ATTACH, nullptr);
        handle_ = DrvCreateContext(dc_);
        PGLCLTPROCTABLE table = DrvSetContext(dc_, handle_, KeepTable);
        gl = &(g_table ? g_table : table)->glDispatchTable;
        gl->MatrixMode(GL_PROJECTION);
        gl->LoadIdentity();
        gl->Ortho(0.0, kSide, 0.0, kSide, -1.0, 1.0);
        gl->MatrixMode(GL_MODELVIEW);
        gl->LoadIdentity();
    }
    ~Session()
    {
        gl->Finish();
        DrvReleaseContext(handle_);
        DrvDeleteContext(handle_);
        DllInitialize(nullptr, DLL_PROCESS_DETACH, nullptr);
        ReleaseDC(window_, dc_);
        standin::DestroyTestWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_Nop");
        std::filesystem::remove_all(root_);
    }
    GLDISPATCHTABLE* gl = nullptr;
    sim::Workstation& workstation() { return workstation_; }

private:
    std::filesystem::path root_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    DHGLRC handle_ = 0;
};

std::vector<uint8_t> Image()
{
    std::vector<uint8_t> image(kBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = (uint8_t)(i * 131 + 7);
    return image;
}

void BM_Memcpy512Rgba(benchmark::State& state)
{
    std::vector<uint8_t> source = Image(), target(kBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}
BENCHMARK(BM_Memcpy512Rgba);

void BM_DrawPixels512Rgba(benchmark::State& state)
{
    Session session(true);
    GLDISPATCHTABLE* gl = session.gl;
    std::vector<uint8_t> image = Image();
    gl->RasterPos2i(0, 0);
    for (auto _ : state) {
        gl->DrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}
BENCHMARK(BM_DrawPixels512Rgba)->Unit(benchmark::kMillisecond);

void BM_ReadPixels512Rgba(benchmark::State& state)
{
    Session session(false);
    GLDISPATCHTABLE* gl = session.gl;
    std::vector<uint8_t> image(kBytes);
    for (auto _ : state) {
        gl->ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}
BENCHMARK(BM_ReadPixels512Rgba)->Unit(benchmark::kMillisecond);

// An 8 x 13 character, as a font built in code draws them, 80 to a line.
void BM_BitmapCharacters(benchmark::State& state)
{
    Session session(state.range(0) != 0);
    GLDISPATCHTABLE* gl = session.gl;
    GLubyte glyph[13];
    for (int i = 0; i < 13; ++i) glyph[i] = (GLubyte)(0x81 | (i << 2));
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int64_t characters = 0;
    for (auto _ : state) {
        gl->RasterPos2i(0, 200);
        for (int c = 0; c < 80; ++c) gl->Bitmap(8, 13, 0.0f, 2.0f, 6.0f, 0.0f, glyph);
        characters += 80;
    }
    if (state.range(0) == 0) gl->Finish();
    state.counters["chars/s"] = benchmark::Counter((double)characters, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BitmapCharacters)->Arg(1)->Arg(0)->ArgName("dropped");

// The same characters from a font of display lists, one list per character, called 80 at a
// time with glCallLists: kept in the board's bitmap cache (cached 1) or as whole bitmaps in the
// lists (cached 0, the display driver granting no slot).
void BM_ListBitmapCharacters(benchmark::State& state)
{
    bool dropped = state.range(0) != 0, cached = state.range(1) != 0;
    Session session(dropped);
    if (!cached) session.workstation().display().SetBitmapCacheLimits(0, 0);
    GLDISPATCHTABLE* gl = session.gl;
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint base = gl->GenLists(128);
    for (int c = 32; c < 128; ++c) {
        GLubyte glyph[13];
        for (int i = 0; i < 13; ++i) glyph[i] = (GLubyte)(0x81 | ((c + i) << 2));
        gl->NewList(base + (GLuint)c, GL_COMPILE);
        gl->Bitmap(8, 13, 0.0f, 2.0f, 6.0f, 0.0f, glyph);
        gl->EndList();
    }
    gl->ListBase(base);
    char line[80];
    for (int c = 0; c < 80; ++c) line[c] = (char)(32 + (c * 7) % 96);
    int64_t characters = 0;
    for (auto _ : state) {
        gl->RasterPos2i(0, 200);
        gl->CallLists(80, GL_UNSIGNED_BYTE, line);
        characters += 80;
    }
    if (!dropped) gl->Finish();
    gl->DeleteLists(base, 128);
    state.counters["chars/s"] = benchmark::Counter((double)characters, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListBitmapCharacters)->ArgsProduct({{1, 0}, {1, 0}})->ArgNames({"dropped", "cached"});

}  // namespace

BENCHMARK_MAIN();
