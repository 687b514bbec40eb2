// OpenGL call fuzzer: random sequences of the 336 OpenGL 1.1 calls with random and extreme
// arguments (NaN, infinities, huge and negative sizes, bad enumerants, calls inside and outside
// glBegin), through the loader and the client driver, on the GP path or the host path (the
// driver's UseSoftware option, chosen from each input's seed). Every input ends with glFinish,
// which must return within a bound, and with a known frame drawn by a second program's context,
// whose pixels must be exactly right.
//
// Arguments that only say how much of the program's own memory the driver may read or write
// (image sizes, pixel-store lengths, array strides and counts, buffer sizes) are kept within
// the memory the fuzzer hands over, as a correct program keeps them: reading past a program's
// own buffer would be the program's fault. Sizes the driver must refuse (negative, beyond its
// limits) are fuzzed freely.
#include <GL/gl.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>

#include "qx4r_loader.h"
#include "tests/fuzz/fuzz_gl.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kKnownWidth = 32;
constexpr int kKnownHeight = 24;
constexpr std::size_t kScratchBytes = 2u << 20;

// Enumerant ranges of OpenGL 1.1, for arguments that are mostly meant to be valid.
const std::pair<uint32_t, uint32_t> kEnumRanges[] = {
    {0x0000, 0x0009}, {0x0100, 0x0104}, {0x0200, 0x0207}, {0x0300, 0x0308}, {0x0400, 0x040C},
    {0x0500, 0x0505}, {0x0600, 0x0603}, {0x0700, 0x0707}, {0x0800, 0x0801}, {0x0900, 0x0901},
    {0x0A00, 0x0A02}, {0x0B00, 0x0BFF}, {0x0C00, 0x0CFF}, {0x0D00, 0x0DFF}, {0x1000, 0x1005},
    {0x1100, 0x1102}, {0x1200, 0x1209}, {0x1300, 0x1301}, {0x1400, 0x140A}, {0x1500, 0x150F},
    {0x1600, 0x1603}, {0x1700, 0x1702}, {0x1800, 0x1802}, {0x1900, 0x190A}, {0x1A00, 0x1A00},
    {0x1B00, 0x1B02}, {0x1C00, 0x1C02}, {0x1D00, 0x1D01}, {0x1E00, 0x1E03}, {0x1F00, 0x1F03},
    {0x2000, 0x2003}, {0x2100, 0x2101}, {0x2200, 0x2201}, {0x2300, 0x2302}, {0x2400, 0x2402},
    {0x2500, 0x2502}, {0x2600, 0x2601}, {0x2700, 0x2703}, {0x2800, 0x2803}, {0x2900, 0x2901},
    {0x2A00, 0x2A2A}, {0x3000, 0x3005}, {0x4000, 0x4007}, {0x8037, 0x8038}, {0x803B, 0x805B},
    {0x8060, 0x8069}, {0x8074, 0x8092}};

const uint32_t kCapabilities[] = {
    GL_ALPHA_TEST,   GL_AUTO_NORMAL,    GL_BLEND,          GL_CLIP_PLANE0,    GL_CLIP_PLANE5,
    GL_COLOR_MATERIAL, GL_CULL_FACE,    GL_DEPTH_TEST,     GL_DITHER,         GL_FOG,
    GL_LIGHT0,       GL_LIGHT1,         GL_LIGHT7,         GL_LIGHTING,       GL_LINE_SMOOTH,
    GL_LINE_STIPPLE, GL_COLOR_LOGIC_OP, GL_INDEX_LOGIC_OP, GL_MAP1_VERTEX_3,  GL_MAP2_VERTEX_3,
    GL_MAP1_COLOR_4, GL_NORMALIZE,      GL_POINT_SMOOTH,   GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
    GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
    GL_TEXTURE_1D,   GL_TEXTURE_2D,     GL_TEXTURE_GEN_S,  GL_TEXTURE_GEN_T,  GL_VERTEX_ARRAY,
    GL_COLOR_ARRAY,  GL_NORMAL_ARRAY,   GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY};

// The program's memory the driver reads from and writes into.
struct Memory {
    std::vector<uint8_t> scratch = std::vector<uint8_t>(kScratchBytes);
    std::vector<uint32_t> indices = std::vector<uint32_t>(4096);
    std::vector<GLfloat> feedback = std::vector<GLfloat>(65536);
    std::vector<GLuint> selection = std::vector<GLuint>(65536);
};

class Gen {
public:
    Gen(fuzz::Rng& rng, Memory& memory) : rng(rng), memory(memory) {}

    uint32_t Enum()
    {
        switch (rng.Below(8)) {
        case 0: return (uint32_t)rng.Below(16);
        case 1: return rng.U32();
        case 2: return 1u << rng.Below(32);
        case 3: return rng.Pick(kCapabilities);
        default: {
            const auto& range = rng.Pick(kEnumRanges);
            return range.first + (uint32_t)rng.Below(range.second - range.first + 1);
        }
        }
    }
    int32_t Int() { return rng.ExtremeInt(); }
    int32_t Small(int32_t low, int32_t high) { return (int32_t)rng.Range(low, high); }
    // A count of the program's own elements the driver reads or writes whatever its value: small
    // or negative, never more than the memory handed over.
    int32_t Count(int32_t most) { return rng.Chance(15) ? -(int32_t)rng.Range(1, 5) : (int32_t)rng.Range(0, most); }
    // A size that is either small and maybe valid, or beyond a limit the driver must refuse.
    int32_t Size(int32_t most)
    {
        switch (rng.Below(6)) {
        case 0: return -(int32_t)rng.Range(1, 5);
        case 1: return rng.Chance(50) ? 0x7FFFFFFF : (int32_t)0x80000000;
        default: return (int32_t)rng.Range(0, most);
        }
    }
    double Real() { return rng.ExtremeDouble(); }
    void* Scratch(std::size_t offset = 0) { return memory.scratch.data() + (offset & ~(std::size_t)7); }
    // An array stride (-8 is refused) that keeps every element on an 8-byte boundary: the driver
    // reads elements as the types they hold, and a misaligned one is undefined on the host.
    int32_t Stride() { return Small(-1, 8) * 8; }

    template <typename T>
    T Get()
    {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(Scratch(rng.Chance(80) ? 0 : rng.Below(4096) * 8));
        } else if constexpr (std::is_floating_point_v<T>) {
            return (T)Real();
        } else if constexpr (std::is_same_v<T, GLuint>) {
            return Enum();
        } else if constexpr (std::is_same_v<T, GLint>) {
            return Int();
        } else {
            return (T)rng.U32();
        }
    }

    template <typename R, typename... A>
    void Call(R (*function)(A...))
    {
        std::tuple<A...> arguments{Get<A>()...};
        std::apply(function, arguments);
    }

    fuzz::Rng& rng;
    Memory& memory;
};

using Caller = void (*)(Gen&);

struct Entry {
    const char* name;
    Caller call;
};

// The calls whose arguments bound the program memory read or written, or the work asked for.
const std::map<std::string, Caller>& Overrides()
{
    static const std::map<std::string, Caller> overrides = {
        {"CallLists", [](Gen& g) { glCallLists(g.Count(64), g.Enum(), g.Scratch()); }},
        {"Bitmap", [](Gen& g) {
             glBitmap(g.Count(64), g.Count(64), (GLfloat)g.Real(), (GLfloat)g.Real(), (GLfloat)g.Real(), (GLfloat)g.Real(),
                      (const GLubyte*)g.Scratch());
         }},
        {"TexImage1D", [](Gen& g) {
             glTexImage1D(g.Enum(), g.Small(-1, 8), g.rng.Chance(50) ? g.Small(1, 4) : (GLint)g.Enum(), g.Size(66),
                          g.Small(-1, 2), g.Enum(), g.Enum(), g.rng.Chance(10) ? nullptr : g.Scratch());
         }},
        {"TexImage2D", [](Gen& g) {
             glTexImage2D(g.Enum(), g.Small(-1, 8), g.rng.Chance(50) ? g.Small(1, 4) : (GLint)g.Enum(), g.Size(66),
                          g.Size(66), g.Small(-1, 2), g.Enum(), g.Enum(), g.rng.Chance(10) ? nullptr : g.Scratch());
         }},
        {"TexSubImage1D", [](Gen& g) {
             glTexSubImage1D(g.Enum(), g.Small(-1, 8), g.Int(), g.Size(66), g.Enum(), g.Enum(), g.Scratch());
         }},
        {"TexSubImage2D", [](Gen& g) {
             glTexSubImage2D(g.Enum(), g.Small(-1, 8), g.Int(), g.Int(), g.Size(66), g.Size(66), g.Enum(), g.Enum(),
                             g.Scratch());
         }},
        {"CopyTexImage1D", [](Gen& g) {
             glCopyTexImage1D(g.Enum(), g.Small(-1, 8), g.Enum(), g.Int(), g.Int(), g.Size(66), g.Small(-1, 2));
         }},
        {"CopyTexImage2D", [](Gen& g) {
             glCopyTexImage2D(g.Enum(), g.Small(-1, 8), g.Enum(), g.Int(), g.Int(), g.Size(66), g.Size(66),
                              g.Small(-1, 2));
         }},
        {"GetTexImage", [](Gen& g) { glGetTexImage(g.Enum(), g.Small(-1, 8), g.Enum(), g.Enum(), g.Scratch()); }},
        {"DrawPixels", [](Gen& g) { glDrawPixels(g.Count(64), g.Count(64), g.Enum(), g.Enum(), g.Scratch()); }},
        {"ReadPixels", [](Gen& g) {
             glReadPixels(g.Int(), g.Int(), g.Count(64), g.Count(64), g.Enum(), g.Enum(), g.Scratch());
         }},
        {"PixelStorei", [](Gen& g) {
             glPixelStorei(g.Enum(), g.rng.Chance(80) ? g.Small(-1, 8) : g.Small(-3, 3) * 4);
         }},
        {"PixelStoref", [](Gen& g) { glPixelStoref(g.Enum(), (GLfloat)g.Small(-1, 8)); }},
        {"FeedbackBuffer", [](Gen& g) { glFeedbackBuffer(g.Count(65536), g.Enum(), g.memory.feedback.data()); }},
        {"SelectBuffer", [](Gen& g) { glSelectBuffer(g.Count(65536), g.memory.selection.data()); }},
        {"Map1d", [](Gen& g) {
             glMap1d(g.Enum(), g.Real(), g.Real(), g.Small(-1, 16), g.Small(-1, 40), (const GLdouble*)g.Scratch());
         }},
        {"Map1f", [](Gen& g) {
             glMap1f(g.Enum(), (GLfloat)g.Real(), (GLfloat)g.Real(), g.Small(-1, 16), g.Small(-1, 40),
                     (const GLfloat*)g.Scratch());
         }},
        {"Map2d", [](Gen& g) {
             glMap2d(g.Enum(), g.Real(), g.Real(), g.Small(-1, 64), g.Small(-1, 40), g.Real(), g.Real(), g.Small(-1, 64),
                     g.Small(-1, 40), (const GLdouble*)g.Scratch());
         }},
        {"Map2f", [](Gen& g) {
             glMap2f(g.Enum(), (GLfloat)g.Real(), (GLfloat)g.Real(), g.Small(-1, 64), g.Small(-1, 40), (GLfloat)g.Real(),
                     (GLfloat)g.Real(), g.Small(-1, 64), g.Small(-1, 40), (const GLfloat*)g.Scratch());
         }},
        {"PixelMapfv", [](Gen& g) { glPixelMapfv(g.Enum(), g.Size(65537), (const GLfloat*)g.Scratch()); }},
        {"PixelMapuiv", [](Gen& g) { glPixelMapuiv(g.Enum(), g.Size(65537), (const GLuint*)g.Scratch()); }},
        {"PixelMapusv", [](Gen& g) { glPixelMapusv(g.Enum(), g.Size(65537), (const GLushort*)g.Scratch()); }},
        {"ColorPointer", [](Gen& g) { glColorPointer(g.Small(-1, 5), g.Enum(), g.Stride(), g.Scratch()); }},
        {"EdgeFlagPointer", [](Gen& g) { glEdgeFlagPointer(g.Stride(), g.Scratch()); }},
        {"IndexPointer", [](Gen& g) { glIndexPointer(g.Enum(), g.Stride(), g.Scratch()); }},
        {"NormalPointer", [](Gen& g) { glNormalPointer(g.Enum(), g.Stride(), g.Scratch()); }},
        {"TexCoordPointer", [](Gen& g) { glTexCoordPointer(g.Small(-1, 5), g.Enum(), g.Stride(), g.Scratch()); }},
        {"VertexPointer", [](Gen& g) { glVertexPointer(g.Small(-1, 5), g.Enum(), g.Stride(), g.Scratch()); }},
        {"InterleavedArrays", [](Gen& g) { glInterleavedArrays(g.Enum(), g.Stride(), g.Scratch()); }},
        // The arrays are read as the program gave them: a negative first element would read before
        // the scratch block, memory the program does not own (as for glArrayElement's index).
        {"DrawArrays", [](Gen& g) { glDrawArrays(g.Enum(), g.Small(0, 64), g.Small(-2, 256)); }},
        // Elements before the pointer are the application's memory to own; the fuzzed program owns none.
        {"ArrayElement", [](Gen& g) { glArrayElement(g.Small(0, 512)); }},
        {"DrawElements", [](Gen& g) {
             glDrawElements(g.Enum(), g.Small(-2, 256), g.Enum(), g.memory.indices.data());
         }},
        {"GenTextures", [](Gen& g) { glGenTextures(g.Small(-1, 64), (GLuint*)g.Scratch()); }},
        {"DeleteTextures", [](Gen& g) { glDeleteTextures(g.Small(-1, 64), (const GLuint*)g.Scratch()); }},
        {"AreTexturesResident", [](Gen& g) {
             glAreTexturesResident(g.Small(-1, 64), (const GLuint*)g.Scratch(), (GLboolean*)g.Scratch(4096));
         }},
        {"PrioritizeTextures", [](Gen& g) {
             glPrioritizeTextures(g.Small(-1, 64), (const GLuint*)g.Scratch(), (const GLclampf*)g.Scratch(4096));
         }},
        {"EvalMesh1", [](Gen& g) { glEvalMesh1(g.Enum(), g.Small(-4, 64), g.Small(-4, 64)); }},
        {"EvalMesh2", [](Gen& g) {
             glEvalMesh2(g.Enum(), g.Small(-4, 40), g.Small(-4, 40), g.Small(-4, 40), g.Small(-4, 40));
         }},
        {"GenLists", [](Gen& g) { glGenLists(g.Small(-1, 1 << 20)); }},
        {"DeleteLists", [](Gen& g) { glDeleteLists(g.Enum(), g.Small(-1, 1 << 20)); }},
    };
    return overrides;
}

std::vector<Entry> Entries()
{
    std::vector<Entry> entries = {
#define GL_ENTRY(index, slot, ret, name, params, args) {#name, [](Gen& g) { g.Call(&gl##name); }},
#include "gl_api.inc"
#undef GL_ENTRY
    };
    for (Entry& entry : entries) {
        auto found = Overrides().find(entry.name);
        if (found != Overrides().end()) {
            entry.call = found->second;
        }
    }
    return entries;
}

// The calls that make a primitive between glBegin and glEnd.
const char* const kVertexCalls[] = {
    "Vertex2f", "Vertex3f", "Vertex4f", "Vertex2d", "Vertex3dv", "Vertex2i", "Vertex3s", "Vertex4fv", "Color3f",
    "Color4ub", "Color4fv", "Color3d", "Indexi", "Normal3f", "Normal3bv", "TexCoord2f", "TexCoord4d",
    "EdgeFlag", "Materialfv", "EvalCoord1f", "EvalCoord2f", "EvalPoint1", "ArrayElement", "Indexf", "Vertex2fv",
    "RasterPos2f", "Rectf", "CallList", "Begin", "End", "Vertex3fv", "Vertex3f", "Vertex2f"};

class GlFuzzer {
public:
    GlFuzzer() : root_("gl-fuzz"), entries_(Entries())
    {
        fuzz::Boot(workstation_, root_);
        fuzz::EnterRoot(root_);
        for (const Entry& entry : entries_) {
            byName_[entry.name] = entry.call;
        }
        for (const char* name : kVertexCalls) {
            if (!byName_.count(name)) {
                fuzz::Fail(std::string("no entry point gl") + name);
            }
        }
    }
    ~GlFuzzer()
    {
        if (QxLoaderDriverLoaded()) {
            QxLoaderUnload();
        }
        workstation_.Shutdown();
    }

    void Input(uint64_t seed, bool verbose)
    {
        fuzz::Rng rng(seed);
        bool host = rng.Chance(50);
        // QX4R_FUZZ_GL_PATH=gp or host keeps every input on one path (also when replaying).
        if (const char* only = std::getenv("QX4R_FUZZ_GL_PATH")) {
            host = std::string(only) == "host";
        }
        UsePath(host);
        FillMemory(rng);
        Gen g(rng, memory_);

        fuzz::Window window = fuzz::MakeWindow(50, 50, kWidth, kHeight, (int)rng.Range(1, 3));
        HGLRC context = nullptr;
        {
            fuzz::Bound bound(dog_, 20, "making the fuzzed context current");
            context = wglCreateContext(window.dc);
            if (!context || !wglMakeCurrent(window.dc, context)) {
                fuzz::Fail(std::string("the fuzzed context could not be made current: ") + QxLoaderLastFailure());
            }
        }
        // An application that enables an array has given it memory first: every array starts
        // in the scratch block, so whatever the fuzzed calls enable reads memory the program owns.
        glVertexPointer(4, GL_DOUBLE, 0, memory_.scratch.data());
        glNormalPointer(GL_DOUBLE, 0, memory_.scratch.data());
        glColorPointer(4, GL_DOUBLE, 0, memory_.scratch.data());
        glIndexPointer(GL_DOUBLE, 0, memory_.scratch.data());
        glTexCoordPointer(4, GL_DOUBLE, 0, memory_.scratch.data());
        glEdgeFlagPointer(0, memory_.scratch.data());
        int calls = (int)rng.Range(1, 200);
        for (int i = 0; i < calls; ++i) {
            std::string what;
            Caller call = Pick(rng, &what);
            if (verbose) {
                std::printf("  gl%s\n", what.c_str());
                std::fflush(stdout);
            }
            fuzz::Bound bound(dog_, 20, "gl" + what + (host ? " on the host path" : " on the GP path"));
            call(g);
        }
        {
            fuzz::Bound bound(dog_, 20, std::string("glFinish after the fuzzed calls on the ") + (host ? "host" : "GP") +
                                            " path");
            glEnd();
            glEndList();
            glRenderMode(GL_RENDER);
            glFinish();
        }
        KnownFrame(host);
        {
            fuzz::Bound bound(dog_, 20, "deleting the fuzzed context");
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        fuzz::DestroyWindow(window);
    }

private:
    void UsePath(bool host)
    {
        if (loaded_ && host == host_) {
            return;
        }
        if (QxLoaderDriverLoaded()) {
            QxLoaderUnload();
        }
        setenv("ORV_GL_UseSoftware", host ? "1" : "0", 1);
        host_ = host;
        loaded_ = true;
    }

    void FillMemory(fuzz::Rng& rng)
    {
        // The first 64 KB change with every input; the rest keeps what earlier inputs left.
        for (std::size_t i = 0; i < 65536; i += 4) {
            uint32_t word = rng.Chance(60) ? fuzz::FloatWord(rng.ExtremeFloat()) : rng.U32();
            std::memcpy(&memory_.scratch[i], &word, 4);
        }
        for (uint32_t& index : memory_.indices) {
            index = (uint32_t)rng.Below(300);
        }
    }

    Caller Pick(fuzz::Rng& rng, std::string* what)
    {
        uint32_t kind = (uint32_t)rng.Below(100);
        if (kind < 30) {
            *what = rng.Pick(kVertexCalls);
            return byName_[*what];
        }
        if (kind < 36) {
            *what = "Begin (a valid mode)";
            return [](Gen& g) { glBegin((GLenum)g.Small(0, 9)); };
        }
        if (kind < 46) {
            *what = "Enable/Disable";
            return [](Gen& g) {
                uint32_t cap = g.rng.Pick(kCapabilities);
                if (cap >= GL_VERTEX_ARRAY && cap <= GL_EDGE_FLAG_ARRAY) {
                    g.rng.Chance(70) ? glEnableClientState(cap) : glDisableClientState(cap);
                } else {
                    g.rng.Chance(70) ? glEnable(cap) : glDisable(cap);
                }
            };
        }
        const Entry& entry = entries_[rng.Below(entries_.size())];
        *what = entry.name;
        return entry.call;
    }

    // A second program draws a black window with one white rectangle, pixels x 2..9, y 2..7.
    void KnownFrame(bool host)
    {
        std::string path = host ? " on the host path" : " on the GP path";
        fuzz::Window window = fuzz::MakeWindow(300, 50, kKnownWidth, kKnownHeight, 1);
        fuzz::Bound bound(dog_, 20, "the known frame" + path);
        HGLRC context = wglCreateContext(window.dc);
        if (!context || !wglMakeCurrent(window.dc, context)) {
            fuzz::Fail("the known frame's context could not be made current" + path + ": " + QxLoaderLastFailure());
        }
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        GLenum error = fuzz::DrawKnownFrameAndClose(workstation_, window, context, kKnownWidth, kKnownHeight, &rgba, &width, &height);
        if (error != GL_NO_ERROR) {
            fuzz::Fail("the known frame recorded GL error " + std::to_string(error) + path);
        }
        fuzz::CheckKnownFrame(rgba, width, height, "the known frame" + path);
    }

    fuzz::TempRoot root_;
    sim::Workstation workstation_;
    std::vector<Entry> entries_;
    std::map<std::string, Caller> byName_;
    Memory memory_;
    bool loaded_ = false;
    bool host_ = false;
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::Main<GlFuzzer>("qx4r_fuzz_gl", argc, argv);
}
