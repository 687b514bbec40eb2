// Several geometry processors drawing side by side: scenes and seeded random command streams
// give byte-identical frame memories with 1, 2, 4 and 8 processors; a read-back or a swap right
// after drawing sees all of it; a swap left to the processors is done before it returns and
// before whatever is queued behind it; a buffer's busy word clears only once every processor is
// done.
#include "tests/board/board_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "shared_word.h"
#include "sim/board/firmware_parallel.h"

namespace boardtest {
namespace {

// Two overlapping drawables; channel 1's is large enough that every processor owns many rows.
constexpr int kW1 = 96, kH1 = 80, kX1 = 100, kY1 = 60;
constexpr int kW2 = 64, kH2 = 56, kX2 = 150, kY2 = 101;
// What is compared: both drawables and a margin round them.
constexpr int kRegionX = 90, kRegionY = 50, kRegionX1 = 230, kRegionY1 = 170;

sim::ChannelWindow WindowAt(int x, int y, int width, int height)
{
    sim::ChannelWindow w;
    w.valid = true;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    return w;
}

struct Frame {
    std::vector<uint32_t> front, back, depth;
    std::vector<uint8_t> stencil;
    bool operator==(const Frame&) const = default;
};

// A board of its own with the firmware and `processors` geometry processors.
class Rig {
public:
    // wakeWork: see FirmwareExecutor::SetProcessorWakeWork; 0 has the workers draw everything.
    explicit Rig(int processors, uint64_t wakeWork = 0)
    {
        firmware_.SetProcessorWakeWork(wakeWork);
        shared_.assign(8192 / 4, 0);
        board_.SetCompletionWords(shared_.data() + QX4R_COMPLETION_OFFSET / 4);
        board_.SetReadBackBlocks(shared_.data() + 4096 / 4);
        board_.SetExecutor(&firmware_);
        board_.SetGeometryProcessors(processors);
        board_.Start();
        for (uint32_t channel = 0; channel < 32; ++channel) {
            firmware_.SetChannelWindow(channel, channel == 2 ? WindowAt(kX2, kY2, kW2, kH2) : WindowAt(kX1, kY1, kW1, kH1));
        }
    }
    ~Rig()
    {
        board_.Stop();
        board_.SetExecutor(nullptr);
    }

    volatile uint32_t* Submit(const std::vector<uint32_t>& words)
    {
        SubmitTicket(words);
        return buffers_.back().data();
    }
    sim::Board::Ticket SubmitTicket(const std::vector<uint32_t>& words)
    {
        buffers_.push_back(words);
        return board_.SubmitBuffer(buffers_.back().data(), (uint32_t)buffers_.back().size());
    }
    void Run(const std::vector<std::vector<uint32_t>>& buffers)
    {
        for (const auto& words : buffers) {
            Submit(words);
        }
        board_.WaitIdle();
    }

    static Frame CaptureFrom(sim::FrameMemories& m)
    {
        Frame f;
        for (int y = kRegionY; y < kRegionY1; ++y) {
            std::size_t at = sim::FrameMemories::Index(kRegionX, y), n = kRegionX1 - kRegionX;
            f.front.insert(f.front.end(), m.front.get() + at, m.front.get() + at + n);
            f.back.insert(f.back.end(), m.back.get() + at, m.back.get() + at + n);
            f.depth.insert(f.depth.end(), m.depth.get() + at, m.depth.get() + at + n);
            f.stencil.insert(f.stencil.end(), m.stencil.get() + at, m.stencil.get() + at + n);
        }
        return f;
    }
    Frame Capture()
    {
        Frame f;
        board_.Run([&](sim::FrameMemories& m) { f = CaptureFrom(m); });
        return f;
    }
    uint32_t Completion(uint32_t channel) const
    {
        return SharedWordLoad(&shared_[QX4R_COMPLETION_OFFSET / 4 + channel]);
    }
    void ClearCompletion(uint32_t channel) { SharedWordStore(&shared_[QX4R_COMPLETION_OFFSET / 4 + channel], 0); }

    sim::Board board_;
    sim::FirmwareExecutor firmware_;

private:
    std::vector<uint32_t> shared_;
    std::deque<std::vector<uint32_t>> buffers_;
};

// Distinct colours of a buffer: a frame of one colour would compare equal for any count.
std::size_t Colours(const std::vector<uint32_t>& pixels)
{
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// jobs: the stream has lit primitives big enough that the processors assemble some of them
// whenever they draw.
void ExpectSameForEveryCount(const std::vector<std::vector<uint32_t>>& buffers, std::size_t fewestColours = 8,
                             bool jobs = false)
{
    Frame reference;
    {
        Rig one(1);
        one.Run(buffers);
        reference = one.Capture();
        EXPECT_EQ(one.firmware_.Processors(), 1);
    }
    EXPECT_GE(Colours(reference.back) + Colours(reference.front), fewestColours) << "the scene draws too little";
    // Three: a count that does not split the rows by a power of two. Four processors once more as
    // they usually run: work too small to wake them for is drawn by the front end, the rest by them.
    struct Case {
        int processors;
        uint64_t wakeWork;
    };
    for (Case c : {Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{8, 0}, Case{4, 8192}}) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, woken at " << c.wakeWork);
        Rig rig(c.processors, c.wakeWork);
        rig.Run(buffers);
        EXPECT_EQ(rig.firmware_.Processors(), c.processors);
        if (c.wakeWork == 0) {
            EXPECT_GT(rig.firmware_.ProcessorPackets(), 0u);
        }
        if (jobs) {
            EXPECT_GT(rig.firmware_.ProcessorGeometryJobs(), 0u) << "the processors assembled nothing";
        }
        Frame frame = rig.Capture();
        EXPECT_TRUE(frame.front == reference.front) << "front buffer";
        EXPECT_TRUE(frame.back == reference.back) << "back buffer";
        EXPECT_TRUE(frame.depth == reference.depth) << "depth buffer";
        EXPECT_TRUE(frame.stencil == reference.stencil) << "stencil buffer";
    }
}

// The upload of a 4 x 4 texture of distinct texels into page 0, as a 2-D level 0 with linear
// filters and the modulate environment.
void Texture(Stream& s)
{
    s.Raw(0x10047000u).Raw(0).Raw(0x200700u).Raw(0xF00E94u).Raw(0);
    s.Raw(4u << 21 | 4u << 10 | 0x300).Raw(0x2000000u);
    for (uint32_t i = 0; i < 16; ++i) {
        s.Raw(0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | (i * 5));
    }
    s.Add(GpCode_TexLevelStorage, {4, 0, 0, 4, 4, 0});
    s.Add(GpCode_TexParameter, {2, 1, 1}).Add(GpCode_TexParameter, {2, 2, 1});
    s.Add(GpCode_TexEnv, {1, 0});
}

// A seeded random command stream over both channels: state changes of every kind the
// rasterisers see, primitives of every type reaching past the drawables, host fragments, spans
// and stencil values, clears.
// What the seeded random streams share: the generator, and buffers of `operations` of the
// stream's operations each, the first one opened by the stream's own start.
template <typename Kind>
class SeededStream {
public:
    explicit SeededStream(uint32_t seed) : rng_(seed) {}

    std::vector<std::vector<uint32_t>> Buffers(int count, int operations)
    {
        std::vector<std::vector<uint32_t>> buffers;
        for (int b = 0; b < count; ++b) {
            Stream s(1);
            if (b == 0) {
                static_cast<Kind*>(this)->Start(s);
            }
            for (int i = 0; i < operations; ++i) {
                static_cast<Kind*>(this)->Operation(s);
            }
            buffers.push_back(s.words());
        }
        return buffers;
    }

protected:
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    float Between(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng_); }
    bool Chance(int percent) { return (int)Below(100) < percent; }

    std::mt19937 rng_;
};

class RandomStream : public SeededStream<RandomStream> {
public:
    using SeededStream::SeededStream;

private:
    friend class SeededStream<RandomStream>;

    void Start(Stream& s)
    {
        for (uint32_t channel : {1u, 2u}) {
            s.Channel(channel);
            s.PixelSpace(channel == 2 ? kW2 : kW1, channel == 2 ? kH2 : kH1);
            s.ClearColour(0.1f * channel, 0.2f, 0.3f, 0.5f).Add(GpCode_Clear, {7});
            Texture(s);
        }
        s.Channel(1);
    }

    void Operation(Stream& s)
    {
        static const uint32_t caps[] = {GpCapDepthTest,   GpCapBlend,       GpCapCullFace,     GpCapPolygonStipple,
                                        GpCapLineSmooth,  GpCapFog,         GpCapScissorTest,  GpCapStencilTest,
                                        GpCapAlphaTest,   GpCapColorLogicOp, GpCapPolygonOffsetFill,
                                        GpCapPolygonOffsetLine, GpCapTexture2D};
        uint32_t pick = Below(24);
        switch (pick) {
        case 0: case 1: case 2:
            s.Enable(caps[Below(sizeof(caps) / sizeof(caps[0]))], Chance(50));
            break;
        case 3: s.Add(GpCode_BlendFunc, {Below(9), Below(8)}); break;
        case 4: s.Add(GpCode_DepthFunc, {Below(8)}).Add(GpCode_DepthMask, {Below(2)}); break;
        case 5: s.Add(GpCode_StencilFunc, {Below(8), Below(4), 0xFF}).Add(GpCode_StencilOp, {Below(6), Below(6), Below(6)}); break;
        case 6: s.Add(GpCode_AlphaFunc, {Below(8), Fl(Between(0, 1))}); break;
        case 7: s.Add(GpCode_LineStipple, {1 + Below(3), Below(0x10000)}).Add(GpCode_LineStippleEnable, {Below(2)}); break;
        case 8: s.Add(GpCode_LineWidth, {Fl(Between(0.5f, 4.5f))}).Add(GpCode_PointSize, {Fl(Between(0.5f, 6.5f))}); break;
        case 9: s.Add(GpCode_PolygonMode, {1 + Below(3), Below(3)}); break;
        case 10: s.Add(GpCode_ShadeModel, {Chance(50) ? 0x1D00u : 0x1D01u}); break;
        case 11:
            s.Add(GpCode_Scissor, {Below(40), Below(40), 10 + Below(60), 10 + Below(60)});
            break;
        case 12:
            s.ClearColour(Between(0, 1), Between(0, 1), Between(0, 1), Between(0, 1));
            s.Add(GpCode_ClearDepth, {Fl(Between(0, 1))}).Add(GpCode_ClearStencil, {Below(4)});
            s.Add(GpCode_Clear, {1 + Below(7)});
            break;
        case 13: s.Add(GpCode_ColorMask, {Chance(70) ? 0xFFFFFFFFu : (uint32_t)rng_()}); break;
        case 14:
            for (int q = 0; q < 4; ++q) {
                uint32_t rows[8];
                for (uint32_t& row : rows) {
                    row = (uint32_t)rng_();
                }
                s.Add(GpCode_PolygonStipple, {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7]});
            }
            break;
        case 15:
            s.Add(GpCode_Fog, {1, 1}).Add(GpCode_Fog, {3, Fl(-1)}).Add(GpCode_Fog, {4, Fl(1)});
            s.Add(GpCode_Fog, {6, Fl(Between(0, 1)), Fl(Between(0, 1)), Fl(Between(0, 1)), Fl(1)});
            break;
        case 16: s.Add(GpCode_PolygonOffset, {Fl(Between(-2, 2)), Fl(Between(-4, 4))}); break;
        case 17: s.Channel(Chance(50) ? 1 : 2); break;
        case 18: HostRun(s); break;
        default: Primitive(s); break;
        }
    }

    void Vertex(Stream& s)
    {
        s.Colour(Between(0, 1), Between(0, 1), Between(0, 1), Between(0, 1));
        s.Add(GpCode_TexCoord2, {Fl(Between(-1, 2)), Fl(Between(-1, 2))});
        s.V3(Between(-12, kW1 + 12), Between(-12, kH1 + 12), Between(-1.2f, 1.2f));
    }

    void Primitive(Stream& s)
    {
        static const uint32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17};
        uint32_t code = codes[Below(10)];
        s.Begin(code);
        uint32_t n = code == 17 ? 1 + Below(8) : 2 + Below(10);
        for (uint32_t i = 0; i < n; ++i) {
            if (Chance(10)) {
                s.Add(GpCode_EdgeFlag, {Below(2)});
            }
            Vertex(s);
        }
        s.End();
    }

    void HostRun(Stream& s)
    {
        if (Chance(30)) {
            s.Begin(14);
            for (int i = 0, n = 1 + (int)Below(20); i < n; ++i) {
                s.Add(GpCode_PixelPosition, {Pos((int)Below(kW1 + 8) - 4, (int)Below(kH1 + 8) - 4), Below(256)});
            }
            s.End();
            return;
        }
        s.Begin(15);
        for (int i = 0, n = 1 + (int)Below(6); i < n; ++i) {
            if (Chance(50)) {
                s.Fragment((int)Below(kW1 + 8) - 4, (int)Below(kH1 + 8) - 4, Below(0x1000000), Between(0, 255),
                           Between(0, 255), Between(0, 255), Between(0, 255));
                continue;
            }
            int x = (int)Below(kW1) - 8, y = (int)Below(kH1 + 4) - 2;
            s.Add(GpCode_SpanStart, {Pos(x, y), Fl(Between(0, 16777215.0f)), Fl(Between(-50000, 50000))});
            for (int p = 0, m = 1 + (int)Below(30); p < m; ++p) {
                s.Add(GpCode_SpanPixel, {Fl(Between(0, 255)), Fl(Between(0, 255)), Fl(Between(0, 255)), Fl(Between(0, 255))});
            }
        }
        s.End();
    }
};

TEST(GpParallel, RandomStreamsGiveTheSameFramesWithEveryProcessorCount)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        RandomStream stream(seed);
        ExpectSameForEveryCount(stream.Buffers(3, 120));
    }
}

// A scene of each raster path on its own, where a fault would not hide among other drawing.
TEST(GpParallel, ScenesGiveTheSameFramesWithEveryProcessorCount)
{
    struct Scene {
        const char* name;
        void (*build)(Stream&);
    };
    static const Scene scenes[] = {
        {"smooth depth-tested blended triangles",
         [](Stream& s) {
             s.Enable(GpCapDepthTest).Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
             for (int i = 0; i < 12; ++i) {
                 s.Begin(i % 2 ? 5 : 6);
                 for (int v = 0; v < 6; ++v) {
                     s.Colour(0.1f * v, 1 - 0.1f * i, 0.5f, 0.6f);
                     s.V3((float)((i * 13 + v * 37) % (kW1 + 20)) - 10, (float)((i * 29 + v * 17) % (kH1 + 20)) - 10,
                          0.15f * v - 0.4f);
                 }
                 s.End();
             }
         }},
        {"stippled, wide and smooth lines, one strip across both halves of a stipple",
         [](Stream& s) {
             s.Add(GpCode_LineStipple, {3, 0x3F1D}).Add(GpCode_LineStippleEnable, {1});
             for (float width : {1.0f, 3.0f}) {
                 s.Add(GpCode_LineWidth, {Fl(width)});
                 s.Begin(3);
                 for (int v = 0; v < 9; ++v) {
                     s.Colour(v / 9.0f, 0.2f, 1 - v / 9.0f);
                     s.V2((float)(v * 11 % kW1), (float)((v * 23 + (int)width * 5) % kH1));
                 }
                 s.End();
             }
             s.Enable(GpCapLineSmooth).Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
             s.Add(GpCode_LineWidth, {Fl(0.75f)});
             s.Begin(2);
             for (int v = 0; v < 7; ++v) {
                 s.V2((float)(v * 31 % kW1) + 0.3f, (float)(v * 19 % kH1) + 0.6f);
             }
             s.End();
             s.Add(GpCode_LineStippleEnable, {0});
             s.Begin(1).V2(2.5f, 70.2f).V2(90.5f, 3.7f).V2(5, 5).V2(80, 60).End();
         }},
        {"points, outlined and dotted polygons with offset, polygon stipple",
         [](Stream& s) {
             s.Enable(GpCapDepthTest).Add(GpCode_PointSize, {Fl(4)});
             s.Begin(17);
             for (int v = 0; v < 20; ++v) {
                 s.Colour(v / 20.0f, 1, 0).V2((float)(v * 7 % kW1) + 0.5f, (float)(v * 13 % kH1));
             }
             s.End();
             s.Add(GpCode_PolygonMode, {1, 1}).Add(GpCode_PolygonMode, {2, 0});
             s.Enable(GpCapPolygonOffsetLine).Add(GpCode_PolygonOffset, {Fl(1), Fl(2)});
             s.Begin(7).V2(5, 5).V2(60, 8).V2(70, 70).V2(3, 60).V2(80, 5).V2(40, 4).V2(30, 40).V2(90, 70).End();
             s.Add(GpCode_PolygonMode, {3, 2}).Enable(GpCapPolygonStipple);
             for (uint32_t q = 0; q < 4; ++q) {
                 s.Add(GpCode_PolygonStipple, {0xF0F0F0F0u, 0x0F0F0F0Fu, 0xAAAA5555u, 0x12345678u, 0xFFFF0000u,
                                               0x0000FFFFu, 0xCCCCCCCCu, 0x33333333u + q});
             }
             s.Begin(9).V2(10, 10).V2(85, 20).V2(70, 75).V2(20, 65).End();
         }},
        {"textured and fogged triangles",
         [](Stream& s) {
             Texture(s);
             s.Enable(GpCapTexture2D).Enable(GpCapFog).Add(GpCode_Fog, {1, 1});
             s.Add(GpCode_Fog, {3, Fl(-1)}).Add(GpCode_Fog, {4, Fl(1)}).Add(GpCode_Fog, {6, Fl(0), Fl(0.5f), Fl(1), Fl(1)});
             s.Begin(4);
             s.Add(GpCode_TexCoord2, {Fl(0), Fl(0)}).Colour(1, 1, 1).V3(0, 0, -0.9f);
             s.Add(GpCode_TexCoord2, {Fl(3), Fl(0)}).Colour(1, 0.5f, 1).V3(95, 10, 0.2f);
             s.Add(GpCode_TexCoord2, {Fl(1), Fl(2)}).Colour(0.5f, 1, 1).V3(40, 79, 0.9f);
             s.End();
         }},
        {"host fragments, spans and stencil values under the stencil test",
         [](Stream& s) {
             s.Begin(14);
             for (int y = 0; y < kH1; y += 3) {
                 s.Add(GpCode_PixelPosition, {Pos((y * 7) % kW1, y), (uint32_t)(y % 4)});
             }
             s.End();
             s.Enable(GpCapStencilTest).Add(GpCode_StencilFunc, {5, 0, 3}).Add(GpCode_StencilOp, {3, 3, 2});
             s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {1, 1});
             s.Begin(15);
             for (int y = -2; y < kH1 + 2; ++y) {
                 s.Add(GpCode_SpanStart, {Pos(-3, y), Fl(100), Fl(1)});
                 for (int x = 0; x < 40; ++x) {
                     s.Add(GpCode_SpanPixel, {Fl((float)x * 6), Fl((float)y), Fl(128), Fl(255)});
                 }
                 s.Fragment((y * 5) % kW1, y, 7, 255, 0, (float)y, 255);
             }
             s.End();
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Stream s(1);
        s.PixelSpace(kW1, kH1);
        s.Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {7});
        scene.build(s);
        ExpectSameForEveryCount({s.words()}, 3);
    }
}

// A seeded random stream of lit drawing: long lists of independent primitives (handed to the
// processors in parts), strips, fans and polygons big enough to go whole, and small ones,
// with lighting, material and colour-material changes between and inside them, matrices, clears,
// pixel copies and read-backs in between.
class LitStream : public SeededStream<LitStream> {
public:
    using SeededStream::SeededStream;

private:
    friend class SeededStream<LitStream>;

    void Start(Stream& s)
    {
        s.PixelSpace(kW1, kH1);
        s.ClearColour(0.1f, 0.2f, 0.3f, 0.5f).Add(GpCode_Clear, {7});
        s.Enable(GpCapLighting).Enable(GpCapLight0).Enable(GpCapLight1).Enable(GpCapDepthTest);
        s.Add(GpCode_Light, {0, 4, Fl(0.5f), Fl(1), Fl(1), Fl(0)});
        s.Add(GpCode_Light, {1, 4, Fl(20), Fl(30), Fl(40), Fl(1)});
        s.Add(GpCode_Light, {1, 2, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)});
        s.Add(GpCode_Material, {3, 3, Fl(1), Fl(1), Fl(1), Fl(1)}).Add(GpCode_Material, {5, 3, Fl(20)});
    }

    void Material(Stream& s)
    {
        s.Add(GpCode_Material, {1 + Below(4), 1 + Below(3), Fl(Between(0, 1)), Fl(Between(0, 1)), Fl(Between(0, 1)),
                                Fl(1)});
    }

    void Operation(Stream& s)
    {
        switch (Below(16)) {
        case 0:
            s.Enable(std::array<uint32_t, 6>{GpCapLighting, GpCapLight1, GpCapColorMaterial, GpCapCullFace,
                                             GpCapNormalize, GpCapBlend}[Below(6)],
                     Chance(60));
            break;
        case 1: Material(s); break;
        case 2: s.Add(GpCode_ColorMaterial, {1 + Below(3), Below(5)}); break;
        case 3: s.Add(GpCode_LightModel, {2 + Below(2), Below(2)}); break;
        case 4:
            s.Add(GpCode_Light, {Below(2), 4, Fl(Between(-50, 150)), Fl(Between(-50, 150)), Fl(Between(1, 60)),
                                 Fl(Chance(50) ? 0.0f : 1.0f)});
            break;
        case 5: {
            // A slight turn and shift of the modelview about the drawable's middle.
            float a = Between(-0.3f, 0.3f), c = std::cos(a), sn = std::sin(a);
            float cx = kW1 / 2.0f, cy = kH1 / 2.0f;
            float m[16] = {c, sn, 0, 0, -sn, c, 0, 0, 0, 0, 1, 0, cx - c * cx + sn * cy + Between(-5, 5),
                           cy - sn * cx - c * cy + Between(-5, 5), 0, 1};
            s.Matrix(GpCode_MvpRows01, GpCode_MvpRows23, m);
            break;
        }
        case 6:
            s.ClearColour(Between(0, 1), Between(0, 1), Between(0, 1), 1);
            s.Add(GpCode_Clear, {1 + Below(7)});
            break;
        case 7:
            s.Add(GpCode_RasterWindowPos, {Fl(Between(0, kW1 / 2.0f)), Fl(Between(0, kH1 / 2.0f))});
            s.Add(GpCode_CopyPixels, {Below(2), Below(kW1 / 2), Below(kH1 / 2), 1 + Below(40), 1 + Below(30)});
            break;
        case 8: s.Add(GpCode_StateReadBack, {Below(4)}).Add(GpCode_ReadBackFence, {0, 0}); break;
        case 9: s.Add(GpCode_ShadeModel, {Chance(30) ? 0x1D00u : 0x1D01u}); break;
        case 10: s.Add(GpCode_PolygonMode, {3, Chance(80) ? 2u : Below(3)}); break;
        case 11: case 12: Primitive(s, 150 + Below(600)); break;
        default: Primitive(s, Chance(50) ? 25 + Below(40) : 2 + Below(10)); break;
        }
    }

    void Primitive(Stream& s, uint32_t n)
    {
        static const uint32_t lists[] = {1, 4, 7, 17}, others[] = {2, 3, 5, 6, 8, 9};
        uint32_t code = n >= 150 || Chance(30) ? lists[Below(4)] : others[Below(6)];
        s.Begin(code);
        float x = Between(0, kW1), y = Between(0, kH1);
        for (uint32_t i = 0; i < n; ++i) {
            if (Chance(2)) {
                Material(s);  // inside Begin/End: the vertices before it are lit without it
            }
            if (Chance(50)) {
                s.Colour(Between(0, 1), Between(0, 1), Between(0, 1), Between(0.3f, 1));
            }
            s.Add(GpCode_Normal, {Fl(Between(-1, 1)), Fl(Between(-1, 1)), Fl(Between(0, 1))});
            // Small steps with now and then a jump, so that both tiny and big triangles come.
            x = Chance(10) ? Between(-12, kW1 + 12) : x + Between(-6, 6);
            y = Chance(10) ? Between(-12, kH1 + 12) : y + Between(-6, 6);
            s.V3(x, y, Between(-1.2f, 1.2f));
        }
        s.End();
    }
};

TEST(GpParallel, LitStreamsOfBigAndSmallPrimitivesGiveTheSameFramesWithEveryProcessorCount)
{
    for (uint32_t seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        LitStream stream(seed);
        ExpectSameForEveryCount(stream.Buffers(3, 40), 8, true);
    }
}

// Every facing in every cull, front-face and polygon-mode state, unlit, lit on one face and lit on
// two (the back's colour differs): in a cell of its own for each state, tiny triangles at
// sub-pixel offsets, on pixel centres and edges, in both windings, slivers and degenerate ones,
// a strip, a fan, quads, a polygon, and triangles the near and far planes clip. Additive
// blending, so that no primitive hides another.
std::vector<uint32_t> FacingScene()
{
    Stream s(1);
    s.PixelSpace(kW1, kH1);
    s.ClearColour(0, 0, 0, 0).Add(GpCode_Clear, {7});
    s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {1, 1});
    // Lit, a vertex takes its face's emission (and a fifth of its ambient): no light is on.
    s.Add(GpCode_Material, {1, 3, Fl(0.01f), Fl(0.0f), Fl(0.005f), Fl(0.0f)});
    s.Add(GpCode_Material, {4, 1, Fl(0.004f), Fl(0.012f), Fl(0.02f), Fl(0.004f)});
    s.Add(GpCode_Material, {4, 2, Fl(0.016f), Fl(0.004f), Fl(0.008f), Fl(0.008f)});
    // Corner offsets of the tiny triangles from a point of the cell.
    const float shapes[][6] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},   {0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f},
        {0.1f, 0.2f, 0.6f, 0.4f, 0.3f, 0.7f},   {0.0f, 0.0f, 2.0f, 0.25f, 1.0f, 0.5f},
        {0.0f, 0.0f, 0.05f, 3.0f, 0.1f, 0.0f},  {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
        {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f},   {0.7f, 0.1f, 1.9f, 0.9f, 0.0f, 2.9f},
    };
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.51f};
    const uint32_t modes[][2] = {{2, 2}, {2, 1}, {0, 2}, {1, 0}};
    int cell = 0;
    for (int lit = 0; lit < 3; ++lit) {
        s.Enable(GpCapLighting, lit > 0).Add(GpCode_LightModel, {3, lit == 2 ? 1u : 0u});
        for (int cull = -1; cull <= 2; ++cull) {
            s.Enable(GpCapCullFace, cull >= 0);
            s.Add(GpCode_CullFace, {cull >= 0 ? (uint32_t)cull : 0u});
            for (uint32_t front = 0; front < 2; ++front) {
                s.Add(GpCode_FrontFace, {front});
                for (const auto& mode : modes) {
                    s.Add(GpCode_PolygonMode, {1, mode[0]}).Add(GpCode_PolygonMode, {2, mode[1]});
                    // Cells of 12 x 6 pixels, 8 to a row.
                    float x = (float)(cell % 8) * 12.0f + 0.5f, y = (float)(cell / 8) * 6.0f + 0.5f;
                    float shade = 0.004f + 0.002f * (float)(cell % 3);
                    ++cell;
                    s.Begin(4);
                    int k = 0;
                    for (const auto& shape : shapes) {
                        float fx = fractions[k % 4], fy = fractions[(k / 4 + k) % 4];
                        float ox = x + (float)(k % 4) * 2.5f + fx, oy = y + (float)(k / 4) * 2.5f + fy;
                        int order[3] = {0, 1, 2};
                        if (k % 2) {
                            std::swap(order[1], order[2]);
                        }
                        for (int corner : order) {
                            s.Colour(shade * (float)(corner + 1), shade, 2 * shade, shade);
                            s.V3(ox + shape[2 * corner], oy + shape[2 * corner + 1], 0.1f * (float)corner);
                        }
                        ++k;
                    }
                    // Clipped by the far and the near plane.
                    s.Colour(shade, shade, shade, shade);
                    s.V3(x, y + 3, -0.5f).V3(x + 9, y + 4, 1.8f).V3(x + 3, y + 5.5f, 0.2f);
                    s.V3(x + 10, y, -1.6f).V3(x + 1, y + 1, 0.3f).V3(x + 11, y + 5, 0.0f);
                    s.End();
                    s.Begin(5);  // a strip: its triangles alternate their winding
                    for (int i = 0; i < 5; ++i) {
                        s.Colour(shade, 2 * shade, shade, shade);
                        s.V2(x + 6 + (float)i * 0.8f, y + 0.2f + (float)(i % 2) * 1.3f);
                    }
                    s.End();
                    s.Begin(6);  // a fan whose last triangle turns back
                    s.V2(x + 8, y + 3).V2(x + 9.5f, y + 3.2f).V2(x + 9, y + 4.6f).V2(x + 7.6f, y + 4.4f);
                    s.V2(x + 8.7f, y + 2.1f);
                    s.End();
                    s.Begin(7);  // quads, one each way round
                    s.V2(x + 4, y + 3).V2(x + 5.5f, y + 3).V2(x + 5.5f, y + 4.5f).V2(x + 4, y + 4.5f);
                    s.V2(x + 0.5f, y + 4).V2(x + 0.5f, y + 5.5f).V2(x + 2, y + 5.5f).V2(x + 2, y + 4);
                    s.End();
                    s.Begin(9);
                    s.V2(x + 10, y + 2).V2(x + 11.5f, y + 2.5f).V2(x + 11.5f, y + 4).V2(x + 10.5f, y + 5);
                    s.V2(x + 9.6f, y + 3.5f);
                    s.End();
                }
            }
        }
    }
    return s.words();
}

TEST(GpParallel, EveryFacingCullAndPolygonModeGivesTheGeneralPolygonRoutinesFrame)
{
    const std::vector<std::vector<uint32_t>> buffers = {FacingScene()};
    Frame reference;
    {
        sim::fw::UseGeneralPolygonPath(true);
        Rig general(1);
        general.Run(buffers);
        reference = general.Capture();
        sim::fw::UseGeneralPolygonPath(false);
    }
    EXPECT_GE(Colours(reference.back), 40u) << "the scene draws too little";
    for (int processors : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        Rig rig(processors);
        rig.Run(buffers);
        Frame frame = rig.Capture();
        EXPECT_TRUE(frame.back == reference.back);
        EXPECT_TRUE(frame.depth == reference.depth);
    }
}

// Big blended triangles over the whole drawable: plenty for the processors still to do when the
// front end reaches the end of the buffer.
std::vector<uint32_t> HeavyScene(int triangles)
{
    Stream s(1);
    s.PixelSpace(kW1, kH1);
    s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
    for (int i = 0; i < triangles; ++i) {
        s.Begin(4);
        s.Colour((float)(i % 7) / 7, 0.5f, (float)(i % 3) / 3, 0.3f).V2(-5, -5);
        s.Colour(0.2f, (float)(i % 5) / 5, 0.9f, 0.6f).V2(kW1 + 40.0f, -2);
        s.Colour(1, 1, (float)(i % 11) / 11, 0.5f).V2((float)(i % kW1), kH1 + 30.0f);
        s.End();
    }
    return s.words();
}

TEST(GpParallel, ReadBacksAndSwapsRightAfterDrawingSeeAllOfIt)
{
    std::vector<uint32_t> scene = HeavyScene(200);
    std::vector<uint8_t> expected;
    {
        Rig one(1);
        one.Run({scene});
        expected = one.board_.ReadRgba(sim::FrameBuffer::Back, kX1, kY1, kW1, kH1);
    }
    Rig rig(8, 8192);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        rig.board_.Run([](sim::FrameMemories& m) {
            std::fill(m.back.get(), m.back.get() + sim::FrameMemories::Index(0, kRegionY1), 0u);
            std::fill(m.front.get(), m.front.get() + sim::FrameMemories::Index(0, kRegionY1), 0u);
        });
        // Neither waits for the buffer: the read-back and the swap queue behind it.
        rig.Submit(scene);
        EXPECT_EQ(rig.board_.ReadRgba(sim::FrameBuffer::Back, kX1, kY1, kW1, kH1), expected);
        rig.board_.FillColour(sim::FrameBuffer::Back, kX1, kY1, kW1, kH1, 0);
        rig.Submit(scene);
        rig.board_.CopyBackToFront(kX1, kY1, kW1, kH1);
        EXPECT_EQ(rig.board_.ReadRgba(sim::FrameBuffer::Front, kX1, kY1, kW1, kH1), expected);
    }
    EXPECT_GT(rig.firmware_.ProcessorPackets(), 0u) << "the workers drew";
}

// The same triangles lit, in one list: the processors assemble them in parts, and the last
// parts are still being assembled when the front end reaches the end of the buffer.
std::vector<uint32_t> HeavyLitScene(int triangles)
{
    Stream s(1);
    s.PixelSpace(kW1, kH1);
    s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
    s.Enable(GpCapLighting).Enable(GpCapLight0).Enable(GpCapColorMaterial);
    s.Begin(4);
    for (int i = 0; i < triangles; ++i) {
        s.Add(GpCode_Normal, {Fl((float)(i % 5) / 5), Fl(0.5f), Fl(0.8f)});
        s.Colour((float)(i % 7) / 7, 0.5f, (float)(i % 3) / 3, 0.3f).V2(-5, -5);
        s.Colour(0.2f, (float)(i % 5) / 5, 0.9f, 0.6f).V2(kW1 + 40.0f, -2);
        s.Colour(1, 1, (float)(i % 11) / 11, 0.5f).V2((float)(i % kW1), kH1 + 30.0f);
    }
    s.End();
    return s.words();
}

// A buffer's busy word clears once the walk has consumed it, while the processors may still be
// drawing it: nothing they draw may refer to the buffer any more, and what tells the client that
// the drawing is done is the completion bit of a Finish (or, inside the workstation, the ticket).
TEST(GpParallel, ABufferIsFreeOnceConsumedAndItsDrawingIsDoneByItsFinishAndItsTicket)
{
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        std::vector<uint32_t> scene = lit ? HeavyLitScene(150) : HeavyScene(150);
        Stream finish(1);
        finish.Add(GpCode_Finish, {0});
        std::vector<uint32_t> finished = scene;
        finished.insert(finished.end(), finish.words().begin(), finish.words().end());
        Frame expected;
        {
            Rig one(1);
            one.Run({scene});
            expected = one.Capture();
        }
        for (uint64_t wakeWork : {uint64_t{0}, uint64_t{8192}}) {
            SCOPED_TRACE(testing::Message() << "woken at " << wakeWork);
            Rig rig(8, wakeWork);
            sim::FrameMemories* memories = nullptr;
            rig.board_.Run([&](sim::FrameMemories& m) { memories = &m; });
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(round);
                rig.board_.FillColour(sim::FrameBuffer::Back, 0, 0, sim::kFrameWidth, kRegionY1, 0);
                // Free: the client writes the buffer again at once (here, with words that are no
                // commands at all), and the picture must not change.
                volatile uint32_t* buffer = rig.Submit(scene);
                while (SharedWordLoad(buffer) != 0) {
                    std::this_thread::yield();
                }
                for (std::size_t i = 1; i < scene.size(); ++i) {
                    buffer[i] = 0xFFFFFFFFu;
                }
                rig.board_.WaitIdle();
                EXPECT_TRUE(rig.Capture() == expected) << "the buffer was read after it was free";

                // The completion bit: the frame read straight from the memories holds everything.
                rig.board_.FillColour(sim::FrameBuffer::Back, 0, 0, sim::kFrameWidth, kRegionY1, 0);
                rig.ClearCompletion(1);
                rig.Submit(finished);
                while ((rig.Completion(1) & 1u) == 0) {
                    std::this_thread::yield();
                }
                EXPECT_TRUE(Rig::CaptureFrom(*memories) == expected) << "the completion bit came before the drawing";

                // The ticket: done once the drawing is.
                rig.board_.FillColour(sim::FrameBuffer::Back, 0, 0, sim::kFrameWidth, kRegionY1, 0);
                sim::Board::Ticket ticket = rig.SubmitTicket(scene);
                while (!rig.board_.IsDone(ticket)) {
                    std::this_thread::yield();
                }
                EXPECT_TRUE(rig.board_.IsConsumed(ticket));
                EXPECT_TRUE(Rig::CaptureFrom(*memories) == expected) << "the ticket was done before the drawing";
            }
            EXPECT_GT(rig.firmware_.ProcessorPackets(), 0u) << "the workers drew";
            if (lit || wakeWork == 0) {  // the unlit scene's triangles are one per primitive
                EXPECT_GT(rig.firmware_.ProcessorGeometryJobs(), 0u) << "the workers assembled";
            }
        }
    }
}

// The front buffer's pixels of channel 1's drawable, read straight from the memories.
std::vector<uint32_t> FrontOfWindow(const sim::FrameMemories& m)
{
    std::vector<uint32_t> pixels;
    for (int y = kY1; y < kY1 + kH1; ++y) {
        std::size_t at = sim::FrameMemories::Index(kX1, y);
        pixels.insert(pixels.end(), m.front.get() + at, m.front.get() + at + kW1);
    }
    return pixels;
}

void ZeroRegion(sim::FrameMemories& m)
{
    std::fill(m.back.get(), m.back.get() + sim::FrameMemories::Index(0, kRegionY1), 0u);
    std::fill(m.front.get(), m.front.get() + sim::FrameMemories::Index(0, kRegionY1), 0u);
}

// What is queued right behind a swap, before the board takes the swap up: the board leaves the
// swap's copy to the processors and may go on to this before they are done.
enum class Behind { Nothing, Buffer, ReadBack, DisplayDriverFill, AnotherSwap };

TEST(GpParallel, ASwapLeftToTheProcessorsIsDoneBeforeItReturnsAndBeforeWhatComesBehindIt)
{
    const std::vector<uint32_t> first = HeavyScene(200), second = HeavyScene(90);
    constexpr int kFillX = kX1 + 10, kFillY = kY1 + 12, kFillW = 30, kFillH = 20;
    constexpr uint32_t kFillColour = 0xFF20C040u;
    constexpr int kSwapX = kX1 + 20, kSwapY = kY1 - 10, kSwapW = 50, kSwapH = 40;
    struct Case {
        const char* name;
        Behind behind;
    };
    for (Case c : {Case{"nothing", Behind::Nothing}, Case{"a buffer", Behind::Buffer},
                   Case{"a read-back", Behind::ReadBack},
                   Case{"a display-driver fill", Behind::DisplayDriverFill},
                   Case{"another swap", Behind::AnotherSwap}}) {
        SCOPED_TRACE(c.name);
        // One processor, everything in turn.
        Frame reference;
        std::vector<uint32_t> copied;
        std::vector<uint8_t> readBack;
        {
            Rig one(1);
            one.board_.Run(ZeroRegion);
            one.Run({first});
            one.board_.CopyBackToFront(kX1, kY1, kW1, kH1);
            one.board_.Run([&](sim::FrameMemories& m) { copied = FrontOfWindow(m); });
            switch (c.behind) {
            case Behind::Nothing: break;
            case Behind::Buffer: one.Run({second}); break;
            case Behind::ReadBack: break;
            case Behind::DisplayDriverFill:
                one.board_.FillColour(sim::FrameBuffer::Front, kFillX, kFillY, kFillW, kFillH, kFillColour);
                break;
            case Behind::AnotherSwap: one.board_.CopyBackToFront(kSwapX, kSwapY, kSwapW, kSwapH); break;
            }
            readBack = one.board_.ReadRgba(sim::FrameBuffer::Front, kX1, kY1, kW1, kH1);
            reference = one.Capture();
        }
        ASSERT_GE(Colours(copied), 8u) << "the swap copies too little";
        struct Count {
            int processors;
            uint64_t wakeWork;
        };
        for (Count n : {Count{1, 0}, Count{2, 0}, Count{4, 0}, Count{8, 0}, Count{4, 8192}}) {
            SCOPED_TRACE(testing::Message() << n.processors << " processors, woken at " << n.wakeWork);
            Rig rig(n.processors, n.wakeWork);
            sim::FrameMemories* memories = nullptr;
            rig.board_.Run([&](sim::FrameMemories& m) {
                memories = &m;
                ZeroRegion(m);
            });
            // The board is held until the swap and what follows it are queued.
            std::atomic<bool> release{false};
            sim::Board::Ticket hold = rig.board_.Queue([&](sim::FrameMemories&) {
                while (!release.load()) {
                    std::this_thread::yield();
                }
            });
            rig.Submit(first);
            std::vector<uint32_t> seenOnReturn;
            std::thread swapper([&] {
                rig.board_.CopyBackToFront(kX1, kY1, kW1, kH1);
                seenOnReturn = FrontOfWindow(*memories);
            });
            while (rig.board_.LastQueued() < hold + 2) {
                std::this_thread::yield();
            }
            sim::Board::Ticket buffer = 0;
            std::vector<uint8_t> seenBehind;
            std::thread behind;
            switch (c.behind) {
            case Behind::Nothing: break;
            case Behind::Buffer: buffer = rig.SubmitTicket(second); break;
            case Behind::ReadBack:
                behind = std::thread(
                    [&] { seenBehind = rig.board_.ReadRgba(sim::FrameBuffer::Front, kX1, kY1, kW1, kH1); });
                break;
            case Behind::DisplayDriverFill:
                behind = std::thread([&] {
                    rig.board_.FillColour(sim::FrameBuffer::Front, kFillX, kFillY, kFillW, kFillH, kFillColour);
                    seenBehind = rig.board_.ReadRgba(sim::FrameBuffer::Front, kX1, kY1, kW1, kH1);
                });
                break;
            case Behind::AnotherSwap:
                behind = std::thread([&] { rig.board_.CopyBackToFront(kSwapX, kSwapY, kSwapW, kSwapH); });
                break;
            }
            while (c.behind != Behind::Nothing && rig.board_.LastQueued() < hold + 3) {
                std::this_thread::yield();
            }
            release.store(true);
            swapper.join();
            if (c.behind == Behind::DisplayDriverFill) {
                // The fill may already be under way when the swap has returned: its rectangle is
                // left out.
                for (std::vector<uint32_t>* pixels : {&seenOnReturn, &copied}) {
                    for (int y = kFillY; y < kFillY + kFillH; ++y) {
                        std::fill_n(pixels->begin() + (y - kY1) * kW1 + (kFillX - kX1), kFillW, 0u);
                    }
                }
            }
            EXPECT_TRUE(seenOnReturn == copied) << "the swap returned before its copy was done";
            if (buffer) {
                // The buffer behind draws the back buffer only: once it is done, the front holds the copy.
                while (!rig.board_.IsDone(buffer)) {
                    std::this_thread::yield();
                }
                EXPECT_TRUE(FrontOfWindow(*memories) == copied) << "the buffer behind the swap was done first";
            }
            if (behind.joinable()) {
                behind.join();
            }
            if (!seenBehind.empty()) {
                EXPECT_EQ(seenBehind, readBack);
            }
            rig.board_.WaitIdle();
            Frame frame = rig.Capture();
            EXPECT_TRUE(frame.front == reference.front) << "front buffer";
            EXPECT_TRUE(frame.back == reference.back) << "back buffer";
        }
    }
}

// Host spans on a drawable wider than a run the front end hands over at once: runs through both
// sides of the clip rectangle, blended and depth-tested, colour-index spans, and a span so long
// that its count stops at its bound and the pixels after it fall on one column.
TEST(GpParallel, HostSpanRunsGiveTheSameFramesWithEveryProcessorCountInFewPackets)
{
    constexpr int kWideX = 8, kWideY = 260, kWideW = 700, kWideH = 24;
    constexpr uint32_t kRgbaChannel = 3, kIndexChannel = 4;
    uint64_t pixelsSent = 0;
    std::vector<uint32_t> words;
    {
        Stream s(kRgbaChannel);
        s.PixelSpace(kWideW, kWideH);
        s.Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {7});
        s.Enable(GpCapDepthTest).Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
        s.Begin(15);
        for (int y = -1; y <= kWideH; ++y) {
            int x = -40 + (y * 37) % 90, length = 300 + (y * 53) % 480;
            s.Add(GpCode_SpanStart, {Pos(x, y), Fl(1000.0f + 5000.0f * (float)y), Fl(-3.5f + (float)(y % 7))});
            for (int p = 0; p < length; ++p) {
                s.Add(GpCode_SpanPixel, {Fl((float)(p % 256)), Fl((float)((p * 3 + y) % 256)), Fl((float)(y * 9 % 256)),
                                         Fl((float)((p * 7) % 256))});
            }
            pixelsSent += (uint64_t)length;
        }
        // 46 pixels inside, then the count holds at its bound: every further pixel is on column 46.
        s.Add(GpCode_SpanStart, {Pos(-2 * sim::kFrameWidth + 50, 5), Fl(10), Fl(0)});
        for (int p = 0; p < 2 * sim::kFrameWidth + 40; ++p) {
            s.Add(GpCode_SpanPixel, {Fl((float)(p % 200)), Fl(40), Fl(90), Fl(200)});
        }
        pixelsSent += 2 * sim::kFrameWidth + 40;
        s.End();
        words = s.words();
        Stream index(kIndexChannel);
        index.PixelSpace(kWideW, kWideH);
        index.Begin(15);
        for (int y = 0; y < kWideH; ++y) {
            index.Add(GpCode_SpanStart, {Pos(-5 * y, y), Fl(0), Fl(0)});
            for (int p = 0; p < 600; ++p) {
                index.Add(GpCode_SpanIndex, {Fl((float)((p + y) % 256))});
            }
            pixelsSent += 600;
        }
        index.End();
        words.insert(words.end(), index.words().begin(), index.words().end());
    }
    auto run = [&](int processors, uint64_t wakeWork, uint64_t* packets) {
        Rig rig(processors, wakeWork);
        sim::ChannelWindow rgba = WindowAt(kWideX, kWideY, kWideW, kWideH), index = rgba;
        index.y = kWideY + kWideH + 4;
        index.rgba = false;
        rig.firmware_.SetChannelWindow(kRgbaChannel, rgba);
        rig.firmware_.SetChannelWindow(kIndexChannel, index);
        rig.Run({words});
        EXPECT_EQ(rig.Completion(kRgbaChannel), 0u);
        EXPECT_EQ(rig.Completion(kIndexChannel), 0u);
        *packets = rig.firmware_.ProcessorPackets();
        std::vector<uint32_t> frame;
        rig.board_.Run([&](sim::FrameMemories& m) {
            for (int y = kWideY; y < kWideY + 2 * kWideH + 4; ++y) {
                std::size_t at = sim::FrameMemories::Index(0, y);
                frame.insert(frame.end(), m.back.get() + at, m.back.get() + at + kWideX + kWideW + 8);
                frame.insert(frame.end(), m.depth.get() + at, m.depth.get() + at + kWideX + kWideW + 8);
            }
        });
        return frame;
    };
    uint64_t packets = 0;
    std::vector<uint32_t> reference = run(1, 0, &packets);
    EXPECT_GE(Colours(reference), 200u);
    struct Count {
        int processors;
        uint64_t wakeWork;
    };
    for (Count n : {Count{2, 0}, Count{4, 0}, Count{8, 0}, Count{4, 8192}}) {
        SCOPED_TRACE(testing::Message() << n.processors << " processors, woken at " << n.wakeWork);
        EXPECT_TRUE(run(n.processors, n.wakeWork, &packets) == reference);
        if (n.wakeWork == 0) {
            EXPECT_GT(packets, 0u);
            // A run of a row is one packet, not one per pixel (the held pixels are one each).
            EXPECT_LT(packets, pixelsSent / 16) << pixelsSent << " pixels";
        }
    }
}

// The inline forms of std::fmin and std::fmax that the processors' work estimates use give the
// library's value, bit for bit, for every pair of the awkward values: both zeros, infinities,
// NaN, subnormals and the extremes, in floats and doubles.
template <class T>
void ExpectLibraryMinMax()
{
    const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
    const T values[] = {0,   -T(0), 1,    -1,   T(0.5), inf, -inf, nan, -nan, std::numeric_limits<T>::denorm_min(),
                        std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest(), T(1e-30)};
    auto same = [](T x, T y) { return std::isnan(x) ? std::isnan(y) : std::signbit(x) == std::signbit(y) && x == y; };
    for (T a : values) {
        for (T b : values) {
            // Through volatile copies, so that the compiler folds neither library call.
            volatile T va = a, vb = b;
            EXPECT_TRUE(same(sim::fw::Smaller<T>(va, vb), std::fmin(va, vb))) << a << ", " << b;
            EXPECT_TRUE(same(sim::fw::Larger<T>(va, vb), std::fmax(va, vb))) << a << ", " << b;
        }
    }
}

TEST(GpParallel, InlineMinimumAndMaximumGiveTheLibrarysValues)
{
    ExpectLibraryMinMax<float>();
    ExpectLibraryMinMax<double>();
    // Four lanes at once, as the work estimates take x and y: each lane as one at a time.
    using Lanes = float __attribute__((vector_size(16)));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0, -0.0f, 1, -1, inf, -inf, nan, 3e38f};
    for (float a : values) {
        for (float b : values) {
            Lanes x = {a, b, -a, 1}, y = {b, a, -b, nan};
            Lanes least = sim::fw::Smaller(x, y), most = sim::fw::Larger(x, y);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(std::bit_cast<uint32_t>(least[i]), std::bit_cast<uint32_t>(sim::fw::Smaller(x[i], y[i])));
                EXPECT_EQ(std::bit_cast<uint32_t>(most[i]), std::bit_cast<uint32_t>(sim::fw::Larger(x[i], y[i])));
            }
        }
    }
}

TEST(GpParallel, TheBoardTellsTheFirmwareItsProcessorCount) {
  Rig rig(4);
  EXPECT_EQ(rig.board_.GeometryProcessors(), 4);
  rig.Run({HeavyScene(1)});
  EXPECT_EQ(rig.firmware_.Processors(), 4);
  // Counts beyond the board's eight or below one are brought into range.
  rig.board_.SetGeometryProcessors(0);
  EXPECT_EQ(rig.board_.GeometryProcessors(), 1);
  rig.Run({HeavyScene(1)});
  EXPECT_EQ(rig.firmware_.Processors(), 1);
  rig.board_.SetGeometryProcessors(12);
  rig.Run({HeavyScene(1)});
  EXPECT_EQ(rig.firmware_.Processors(), 8);
  EXPECT_EQ(rig.Completion(1), 0u);

  // A board nobody told has one.
  sim::Board board;
  EXPECT_EQ(board.GeometryProcessors(), 1);
}

}  // namespace
}  // namespace boardtest
