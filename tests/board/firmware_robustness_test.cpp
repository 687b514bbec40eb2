// Input from a program can never stop the board: non-finite and huge vertices, viewports, point
// sizes, line widths, offsets and scissor boxes end in bounded work, and the next correct frame
// draws right. Bad enumerants in state commands set the completion word's error bit.
#include "tests/board/board_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>

namespace boardtest {
namespace {

// Submits command streams with extreme numbers or bad enumerants and checks that the board
// finishes, reports what it must and still draws. The tests build a Stream and hand it to
// RunBounded, which waits with a deadline, then look at window pixels or the completion word. Many
// end in ExpectKnownFrame, a further stream on the same board that exposes damage left behind.
// Channel state outlives a stream, so a test that changes state the known frame does not set must
// restore it first. Completion bits accumulate too, so repeated comparisons need ClearCompletion
// in between.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Robustness : public BoardTest {
protected:
    // Runs the stream and gives the board a bound to finish it in. A board that does not finish
    // cannot be stopped, so the test program ends here instead of hanging the run.
    void RunBounded(const Stream& stream, const char* what)
    {
        // The words are copied into the fixture's buffers_, so the pointer given to SubmitBuffer
        // does not depend on how long the caller's stream lives.
        buffers_.emplace_back(stream.words());
        std::vector<uint32_t>& buffer = buffers_.back();
        sim::Board::Ticket ticket = board_.SubmitBuffer(buffer.data(), (uint32_t)buffer.size());
        // steady_clock does not follow changes of the system time, so the deadline stays 20
        // seconds away even if the clock is set during the run.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!board_.IsDone(ticket)) {
            if (std::chrono::steady_clock::now() > until) {
                std::fprintf(stderr, "the board did not finish within 20 s: %s\n", what);
                std::fflush(stderr);
                // _Exit ends the process without destructors or exit handlers, which could wait
                // for the busy board. It need not flush open streams either, hence the fflush
                // before it.
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Begins in pixel space, so vertex coordinates read as window positions and pixel (x, y) has
    // its centre at (x + 0.5, y + 0.5).
    Stream Scene() const
    {
        Stream s;
        s.PixelSpace(kWidth, kHeight);
        return s;
    }

    // The known frame after the bad input: a cleared window with one white triangle, whose
    // pixels must be exactly the six of TheSixPixelTriangle.
    void ExpectKnownFrame()
    {
        Stream s = Scene();
        // Point size and line width are set again because a bad value from the previous stream
        // persists. Scissor, depth test and polygon mode are taken as they stand.
        s.Add(GpCode_PointSize, {Fl(1)}).Add(GpCode_LineWidth, {Fl(1)});
        s.ClearColour(0, 0, 0, 1).Add(GpCode_Clear, {1});
        // A pixel is drawn when its centre lies inside. The centre of (1, 1) sums to 1.5 + 1.5 =
        // 3, below the hypotenuse at 4; that of (2, 1) sums to exactly 4, lies on the edge and is
        // not drawn. What remains is x + y <= 2, six pixels.
        s.Colour(1, 1, 1).Begin(4).V2(0, 0).V2(4, 0).V2(0, 4).End();
        RunBounded(s, "the known frame");
        auto white = PixelsEqual(kWhite);
        std::set<std::pair<int, int>> covered(white.begin(), white.end());
        std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
        EXPECT_EQ(covered, expected);
        // Counting black as well catches stray colour: a red pixel left outside the triangle would
        // make this count fall short.
        EXPECT_EQ(PixelsEqual(kOpaqueBlack).size(), (std::size_t)(kWidth * kHeight - 6));
    }
};

struct BadVertex {
    const char* name;
    // Operand of Begin, for example 4 for triangles and 1 for lines.
    uint32_t primitive;
    // The first vertex; the three that follow it are fixed and finite.
    float x, y;
};

TEST_F(Robustness, NonFiniteAndHugeVerticesEndInBoundedWork)
{
    const BadVertex cases[] = {
        {"triangle with a NaN vertex", 4, kNaN, 0},
        {"triangle with an infinite vertex", 4, kInf, 0},
        {"triangle with a vertex at minus infinity", 4, 5, -kInf},
        {"triangle with a huge vertex", 4, 1e30f, 3e29f},
        {"line with a NaN end", 1, kNaN, 3},
        {"line with an infinite end", 1, kInf, kInf},
        {"line with a huge end", 1, -1e35f, 1e33f},
        {"point at NaN", 17, kNaN, kNaN},
        {"polygon with a NaN vertex", 9, 3, kNaN},
        {"triangle strip with an infinite vertex", 5, -kInf, 2},
    };
    for (const BadVertex& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s = Scene();
        // The same vertices serve every primitive. As lines they make two segments, the bad one
        // and a finite one from (1, 10) to (12, 12); as triangles the first three are used and the
        // fourth is left over.
        s.Colour(1, 0, 0).Begin(c.primitive).V2(c.x, c.y).V2(10, 1).V2(1, 10).V2(12, 12).End();
        RunBounded(s, c.name);
        // Drawn after each case, so that a broken frame is reported under the name of the input
        // that caused it.
        ExpectKnownFrame();
    }
    // The loop does not clear the completion word, so this one check covers the ten cases and
    // their known frames.
    EXPECT_EQ(Completion(1), 0u) << "non-finite coordinates are not an error of the stream";
}

TEST_F(Robustness, AProjectionThatMakesEveryCoordinateNaNDrawsNothing)
{
    // w = 0 for every vertex: clip coordinates 0/0 in the perspective division.
    float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    Stream s;
    s.Add(GpCode_Viewport, {0, 0, (uint32_t)kWidth, (uint32_t)kHeight});
    s.Matrix(GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, p);
    // NaN times any number, zero included, is NaN, so no choice of vertex gives a finite position
    // through this matrix.
    float nan[16];
    std::fill(std::begin(nan), std::end(nan), kNaN);
    s.Matrix(GpCode_MvpRows01, GpCode_MvpRows23, nan);
    s.Colour(1, 0, 0).Begin(4).V2(0, 0).V2(4, 0).V2(0, 4).End();
    // A line follows the triangle so that the NaN positions reach line drawing as well as triangle
    // filling.
    s.Begin(1).V2(0, 0).V2(30, 20).End();
    RunBounded(s, "NaN matrices");
    EXPECT_TRUE(PixelsEqual(0xFFFF0000u).empty());
    // Matrices stay in the channel after their stream, so the NaN one is replaced here and not
    // left for the known frame to inherit.
    Stream identity;
    identity.Add(GpCode_LoadIdentity, {0});
    RunBounded(identity, "identity");
    ExpectKnownFrame();
}

TEST_F(Robustness, HugeViewportsAreClampedToTheMaximumDimensions)
{
    // The viewport is clamped to 2048 x 2048: NDC x = -1 + 2 * 10.5 / 2048 lands on column 10,
    // where an unclamped 4096-wide viewport would put it on column 21.
    Stream s;
    // Passes x and y through and keeps w at 1, so the vertices below are normalised device
    // coordinates.
    float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    s.Matrix(GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, ortho);
    s.Add(GpCode_Viewport, {0, 0, 4096, 4096});
    // Worked back, (ndc + 1) * 2048 / 2 = 10.5, the centre of column 10, so a small float rounding
    // error cannot move the point to a neighbour.
    float ndc = -1.0f + 2.0f * 10.5f / 2048.0f;
    s.Colour(1, 1, 1).Begin(17).V2(ndc, ndc).End();
    RunBounded(s, "a point through a big viewport");
    auto white = PixelsEqual(kWhite);
    // ASSERT leaves the test here on a wrong count, because white[0] on an empty result would be
    // undefined.
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0], std::make_pair(10, 10));

    Stream huge;
    huge.Matrix(GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, ortho);
    // Read as signed integers, the origin is -2147483648 and the size 2147483647, the two ends of
    // the 32-bit range.
    huge.Add(GpCode_Viewport, {0x80000000u, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFFFu});
    huge.Colour(1, 0, 0).Begin(4).V2(-1, -1).V2(1, -1).V2(1, 1).End();
    huge.Begin(1).V2(-1, -1).V2(1, 1).End();
    huge.Add(GpCode_Viewport, {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFFFFu});  // negative sizes
    huge.Begin(9).V2(-1, -1).V2(1, -1).V2(1, 1).V2(-1, 1).End();
    RunBounded(huge, "huge viewports");
    ExpectKnownFrame();
}

TEST_F(Robustness, PointSizesAndLineWidthsAreClampedToTheirRanges)
{
    // Aliased points and lines are at most 10 pixels across.
    Stream points = Scene();
    points.ClearColour(0, 0, 0, 1).Add(GpCode_Clear, {1});
    // With the size cut to 10 the point is a 10 x 10 square. It must lie wholly inside the window,
    // as clipping would lower the count.
    points.Add(GpCode_PointSize, {Fl(1e6f)}).Colour(1, 1, 1).Begin(17).V2(16.5f, 12.5f).End();
    RunBounded(points, "a point of size 1e6");
    EXPECT_EQ(PixelsEqual(kWhite).size(), 100u);

    Stream lines = Scene();
    lines.ClearColour(0, 0, 0, 1).Add(GpCode_Clear, {1});
    // The segment covers 20.5 - 4.5 = 16 columns, its end column not drawn, and the width is cut
    // to 10: 16 * 10 = 160 pixels.
    lines.Add(GpCode_LineWidth, {Fl(1e6f)}).Colour(1, 1, 1).Begin(1).V2(4.5f, 12.5f).V2(20.5f, 12.5f).End();
    RunBounded(lines, "a line of width 1e6");
    EXPECT_EQ(PixelsEqual(kWhite).size(), 160u);

    // Values beyond both ends of the range, and NaN, for which every ordered comparison is false,
    // so a clamp made of plain comparisons can let it through.
    const float odd[] = {kInf, kNaN, -kInf, 3e38f, 0.0f, -5.0f};
    for (float size : odd) {
        SCOPED_TRACE(size);
        Stream s = Scene();
        s.Add(GpCode_PointSize, {Fl(size)}).Add(GpCode_LineWidth, {Fl(size)});
        s.Colour(1, 0, 0).Begin(17).V2(5, 5).V2(1e20f, 3).End();
        s.Begin(3).V2(1, 1).V2(30, 20).V2(-1e30f, 7).End();
        // Smooth lines get the odd width as well, and the capability is switched off afterwards so
        // that it does not carry over into the known frame.
        s.Add(GpCode_Enable, {GpCapLineSmooth, 1}).Begin(1).V2(1, 1).V2(30, 20).End();
        s.Add(GpCode_Enable, {GpCapLineSmooth, 0});
        s.Add(GpCode_PolygonMode, {3, 0}).Begin(4).V2(0, 0).V2(20, 0).V2(0, 20).End();
        s.Add(GpCode_PolygonMode, {3, 1}).Begin(4).V2(0, 0).V2(20, 0).V2(0, 20).End();
        // Mode 2 is put back because the known frame expects a filled triangle and does not set
        // the polygon mode itself.
        s.Add(GpCode_PolygonMode, {3, 2});
        RunBounded(s, "odd point sizes and line widths");
        ExpectKnownFrame();
    }
}

TEST_F(Robustness, ExtremeOffsetsScissorsAndDepthValuesAreSafe)
{
    Stream s = Scene();
    s.Add(GpCode_PolygonOffset, {Fl(3e38f), Fl(-kInf)});
    s.Add(GpCode_Enable, {GpCapPolygonOffsetFill, 1}).Add(GpCode_Enable, {GpCapPolygonOffsetLine, 1});
    s.Add(GpCode_Enable, {GpCapDepthTest, 1});
    // Depth varies over the triangle, so the huge factor meets a non-zero slope; on a flat
    // triangle 3e38 * 0 would be 0.
    s.Colour(1, 0, 0).Begin(4).V3(0, 0, 0).V3(20, 0, 0.5f).V3(0, 20, -0.5f).End();
    s.Add(GpCode_PolygonOffset, {Fl(kNaN), Fl(kNaN)});
    s.Add(GpCode_PolygonMode, {3, 1}).Begin(4).V3(0, 0, 0).V3(20, 0, 0.5f).V3(0, 20, -0.5f).End();
    s.Add(GpCode_PolygonMode, {3, 2});
    // The two offset capabilities stay enabled, but a zero factor and zero units shift nothing.
    s.Add(GpCode_PolygonOffset, {Fl(0), Fl(0)});
    s.Add(GpCode_DepthRange, {Fl(kNaN), Fl(kInf)}).Add(GpCode_ClearDepth, {Fl(kNaN)});
    s.Add(GpCode_Clear, {2});
    s.Begin(4).V3(0, 0, 0).V3(20, 0, 0).V3(0, 20, 0).End();
    // The clear depth remains NaN. The known frame is not affected, since it clears colour alone
    // and runs with the depth test off.
    s.Add(GpCode_DepthRange, {Fl(0), Fl(1)}).Add(GpCode_Enable, {GpCapDepthTest, 0});
    // Scissor boxes whose right or top edge lies beyond the integers.
    s.Add(GpCode_Scissor, {0x7FFFFFF0u, 0x7FFFFFF0u, 0x7FFFFFFFu, 0x7FFFFFFFu});
    s.Add(GpCode_Enable, {GpCapScissorTest, 1}).Add(GpCode_Clear, {1});
    // Here the lower corner is the lowest integer, and adding the size gives -1, so the box ends
    // before the window begins.
    s.Add(GpCode_Scissor, {0x80000000u, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFFFu}).Add(GpCode_Clear, {1});
    s.Add(GpCode_Enable, {GpCapScissorTest, 0});
    // Host spans: a run longer than any window, and non-finite span depths.
    s.Begin(15).Add(GpCode_SpanStart, {Pos(0, 0), Fl(kNaN), Fl(kInf)});
    for (int i = 0; i < 40; ++i) {
        s.Add(GpCode_SpanPixel, {Fl(0), Fl(0), Fl(1), Fl(1)});
    }
    s.End();
    RunBounded(s, "extreme offsets, scissors and depths");
    ExpectKnownFrame();
}

TEST_F(Robustness, ColourIndexValuesBeyondTheIntegersAreSafe)
{
    // Channel 2 gets a copy of the window description with rgba off, which puts its drawing in
    // colour index mode.
    sim::ChannelWindow window = Window();
    window.rgba = false;
    firmware_.SetChannelWindow(2, window);
    Stream s(2);
    s.PixelSpace(kWidth, kHeight);
    // Indexes travel as floats, and converting NaN or an out-of-range float to an integer is
    // undefined in C++, so they need limiting before any conversion.
    s.Add(GpCode_ClearIndex, {Fl(kNaN)}).Add(GpCode_Clear, {1});
    s.Add(GpCode_Index, {Fl(3e38f)}).Begin(4).V2(0, 0).V2(4, 0).V2(0, 4).End();
    s.Add(GpCode_Index, {Fl(-kInf)}).Begin(17).V2(8, 8).End();
    s.Begin(15).Add(GpCode_FragmentIndex, {Pos(1, 1), 0, Fl(kNaN)}).End();
    RunBounded(s, "colour indexes");
    // The test asks for an end within the deadline and no error bits; it does not fix which index
    // values reach the window.
    EXPECT_EQ(Completion(2), 0u);
}

struct EnumerantCase {
    const char* name;
    uint32_t code;
    std::vector<uint32_t> data;
    uint32_t expected;  // completion bits
};

TEST_F(Robustness, StateCommandsCheckTheirEnumerants)
{
    // Operands are compact codes, not GL constants: DepthFunc takes 0 for GL_NEVER and refuses
    // 0x200. Several rows sit just past a range, such as DepthFunc 8 after the accepted 7.
    // Accepted rows take effect and persist into later rows.
    const EnumerantCase cases[] = {
        {"DepthFunc 0 is GL_NEVER", GpCode_DepthFunc, {0}, 0},
        {"DepthFunc 7 is GL_ALWAYS", GpCode_DepthFunc, {7}, 0},
        {"DepthFunc 8", GpCode_DepthFunc, {8}, QX4R_COMPLETION_INVALID_ENUM},
        {"DepthFunc 0x200", GpCode_DepthFunc, {0x200}, QX4R_COMPLETION_INVALID_ENUM},
        {"AlphaFunc 8", GpCode_AlphaFunc, {8, Fl(0.5f)}, QX4R_COMPLETION_INVALID_ENUM},
        {"StencilFunc 9", GpCode_StencilFunc, {9, 0, 0xFF}, QX4R_COMPLETION_INVALID_ENUM},
        {"StencilOp 6", GpCode_StencilOp, {0, 6, 0}, QX4R_COMPLETION_INVALID_ENUM},
        {"BlendFunc 9, 0", GpCode_BlendFunc, {9, 0}, QX4R_COMPLETION_INVALID_ENUM},
        {"LogicOp 16", GpCode_LogicOp, {16}, QX4R_COMPLETION_INVALID_ENUM},
        {"ShadeModel 0", GpCode_ShadeModel, {0}, QX4R_COMPLETION_INVALID_ENUM},
        {"CullFace 3", GpCode_CullFace, {3}, QX4R_COMPLETION_INVALID_ENUM},
        {"FrontFace 2", GpCode_FrontFace, {2}, QX4R_COMPLETION_INVALID_ENUM},
        {"PolygonMode face 0", GpCode_PolygonMode, {0, 2}, QX4R_COMPLETION_INVALID_ENUM},
        {"EdgeFlag 1", GpCode_EdgeFlag, {1}, 0},
        {"EdgeFlag 2", GpCode_EdgeFlag, {2}, QX4R_COMPLETION_INVALID_ENUM},
        {"DepthMask 1", GpCode_DepthMask, {1}, 0},
        {"DepthMask 0xFF", GpCode_DepthMask, {0xFF}, QX4R_COMPLETION_INVALID_ENUM},
        {"LineStippleEnable 3", GpCode_LineStippleEnable, {3}, QX4R_COMPLETION_INVALID_ENUM},
        {"Enable value 2", GpCode_Enable, {GpCapBlend, 2}, QX4R_COMPLETION_INVALID_ENUM},
        {"LightModel two-side 5", GpCode_LightModel, {3, 5}, QX4R_COMPLETION_INVALID_ENUM},
        {"LightingVariant {0, 1}", GpCode_LightingVariant, {0, 1}, 0},
        {"LightingVariant {1, 0}", GpCode_LightingVariant, {1, 0}, QX4R_COMPLETION_INVALID_ENUM},
        {"LightingVariant {0, 2}", GpCode_LightingVariant, {0, 2}, QX4R_COMPLETION_INVALID_ENUM},
        {"DebugSwitch {1, 1}", GpCode_DebugSwitch, {1, 1}, 0},
        {"DebugSwitch {2, 0}", GpCode_DebugSwitch, {2, 0}, QX4R_COMPLETION_INVALID_ENUM},
        {"DebugSwitch {0, 2}", GpCode_DebugSwitch, {0, 2}, QX4R_COMPLETION_INVALID_ENUM},
        {"DisplaySync 1", GpCode_DisplaySync, {1}, 0},
        {"DisplaySync 2", GpCode_DisplaySync, {2}, QX4R_COMPLETION_INVALID_ENUM},
        {"Fog mode 4", GpCode_Fog, {1, 4}, QX4R_COMPLETION_INVALID_ENUM},
        {"Light 16", GpCode_Light, {16, 6, Fl(1)}, QX4R_COMPLETION_INVALID_ENUM},
        {"LoadIdentity 3", GpCode_LoadIdentity, {3}, QX4R_COMPLETION_INVALID_ENUM},
    };
    for (const EnumerantCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an accepted row would still show the error bit of a refused row before it.
        ClearCompletion();
        Stream s;
        // The header's count is taken from the data, so the word count matches what is sent and
        // the operand values alone decide the result.
        std::vector<uint32_t> words = {GpMakeHeader(1, (uint32_t)c.data.size(), c.code)};
        words.insert(words.end(), c.data.begin(), c.data.end());
        for (uint32_t w : words) {
            s.Raw(w);
        }
        RunBounded(s, c.name);
        EXPECT_EQ(Completion(1), c.expected);
    }
    // A refused DepthFunc changes nothing: GL_LESS still holds.
    ClearCompletion();
    Stream depth = Scene();
    // The function is set explicitly because the table's last accepted DepthFunc was 7, GL_ALWAYS.
    depth.Add(GpCode_Enable, {GpCapDepthTest, 1}).Add(GpCode_DepthFunc, {1}).Add(GpCode_ClearDepth, {Fl(1)});
    depth.Add(GpCode_Clear, {3}).Add(GpCode_DepthFunc, {0x203});
    // The depth buffer holds 1 and the triangle is nearer, so GL_LESS passes its six pixels. The
    // error bit shows that 0x203 was refused, and drawing goes on after it.
    depth.Colour(1, 1, 1).Begin(4).V3(0, 0, 0).V3(4, 0, 0).V3(0, 4, 0).End();
    RunBounded(depth, "depth function kept");
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_ENUM);
    EXPECT_EQ(PixelsEqual(kWhite).size(), 6u);
}

}  // namespace
}  // namespace boardtest
