// Host triangles: the sampling rules of the fills, facing and culling, polygon modes, clipping
// of spans to the host rectangle, the polygon stipple and the antialiased fill.
#include <set>

#include "raster_fixture.h"

namespace {

using Pos = std::pair<int, int>;

// Fixture that hands host vertices straight to the context's triangle renderer, so the fills are
// tested without transformation or primitive assembly. A test sets state through Gl(), draws with
// Triangle() and decodes what was sent with SentPixels(). Mark() starts a new batch, so a test
// that draws twice calls it in between to tell the two results apart.
class TriangleTest : public RasterTest {
protected:
    // Revalidate() comes first because the renderer pointer is read from the context afterwards
    // and has to fit the state just set. The last vertex is the provoking one, as OpenGL has it
    // for separate triangles.
    void Triangle(HostVertex* a, HostVertex* b, HostVertex* c)
    {
        Revalidate();
        context_->geometry.provokingVertex = c;
        context_->geometry.triangleRenderer(context_, a, b, c);
    }

    // A failed insert means a position came twice in the batch, so each test that compares
    // positions also checks that no pixel is drawn twice, for example along an edge shared by two
    // triangles.
    std::set<Pos> PositionSet(const std::vector<SentPixel>& pixels)
    {
        std::set<Pos> out;
        for (auto& p : pixels) {
            EXPECT_TRUE(out.insert({p.x, p.y}).second) << "pixel sent twice: " << p.x << "," << p.y;
        }
        return out;
    }

    // The rectangle [0, 40) x [0, 6) as two counter-clockwise triangles.
    void Rectangle()
    {
        // Both triangles share the diagonal from (0, 0) to (40, 6). Its pixels must go to one of
        // them, or PositionSet() reports them as sent twice.
        Triangle(Vertex(0, 0), Vertex(40, 0), Vertex(40, 6));
        Triangle(Vertex(0, 0), Vertex(40, 6), Vertex(0, 6));
    }
};

TEST_F(TriangleTest, SixPixelTriangle)
{
    BindFormat(1);
    // A pixel is filled when its centre lies inside: x + 0.5 + y + 0.5 < 4, so x + y < 3, which
    // gives 3 + 2 + 1 pixels. The centre of (3, 0) is exactly on the slanted edge and is left out.
    Triangle(Vertex(0, 0), Vertex(4, 0), Vertex(0, 4));
    auto pixels = SentPixels();
    EXPECT_EQ((std::set<Pos>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}), PositionSet(pixels));
    for (auto& p : pixels) EXPECT_TRUE(p.fromSpan);
}

TEST_F(TriangleTest, SharedVerticalEdgeBelongsToTheRightTriangle)
{
    BindFormat(1);
    // The edge x = 2.5 runs through the centres of column 2, so the tie rule alone decides who
    // gets them. The right triangle's span still reaches x = 2.81 at the centre of row 3, so it
    // covers column 2 in all four rows.
    Triangle(Vertex(0, 0), Vertex(2.5f, 0), Vertex(2.5f, 4));
    auto left = PositionSet(SentPixels());
    Mark();
    Triangle(Vertex(2.5f, 0), Vertex(5, 0), Vertex(2.5f, 4));
    auto right = PositionSet(SentPixels());
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(0u, left.count({2, y}));
        EXPECT_EQ(1u, right.count({2, y}));
    }
    for (auto& p : left) EXPECT_EQ(0u, right.count(p));
}

TEST_F(TriangleTest, SpanCutByTheScissorStartsWithAdvancedValues)
{
    BindFormat(1);
    Gl().Enable(GL_DEPTH_TEST);
    Gl().Enable(GL_SCISSOR_TEST);
    // The box removes columns 0 to 2, so the first span has to start three pixels in from the
    // triangle's left edge.
    Gl().Scissor(3, 0, 100, 100);
    // Red 10 and depth 1000 per pixel to the right.
    Triangle(Vertex(0, 0, 0, 0), Vertex(20, 0, 20000, 200), Vertex(0, 20, 0, 0));
    auto pixels = SentPixels();
    ASSERT_FALSE(pixels.empty());
    const SentPixel* first = nullptr;
    // Finds the leftmost pixel of row 0 whatever order the pixels were sent in, and checks on the
    // way that none lies left of the box.
    for (auto& p : pixels) {
        EXPECT_GE(p.x, 3);
        if (p.y == 0 && (!first || p.x < first->x)) first = &p;
    }
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(3, first->x);
    // Values are taken at the pixel centre: 3.5 * 10 = 35 for red and 3.5 * 1000 = 3500 for depth.
    // A span that was cut without advancing its start values would send 5 and 500.
    EXPECT_NEAR(35.0f, first->r, 1e-3f);
    EXPECT_EQ(3500.0, first->z);
}

TEST_F(TriangleTest, StippleWritesExactlyThePatternBits)
{
    BindFormat(1);
    Gl().Enable(GL_SCISSOR_TEST);
    Gl().Scissor(3, 0, 100, 100);
    // The unstippled fill gives the reference coverage: 40 - 3 = 37 columns in each of 6 rows. The
    // scissor stays on, so the stipple is also tested on spans that do not start at the triangle's
    // edge.
    Rectangle();
    auto covered = PositionSet(SentPixels());
    ASSERT_EQ(37u * 6u, covered.size());
    GLubyte pattern[128];
    // The factor 37 is odd, so the 128 bytes all differ modulo 256 and a wrong row or byte offset
    // shows up in the result.
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<GLubyte>(i * 37 + 11);
    Gl().PolygonStipple(pattern);
    Gl().Enable(GL_POLYGON_STIPPLE);
    Mark();
    Rectangle();
    auto pixels = SentPixels();
    std::set<Pos> want;
    for (auto& p : covered) {
        // Biased coordinates index the pattern; the bias is a multiple of 32.
        int row = (p.second + 12288) % 32, column = (p.first + 12288) % 32;
        // Each pattern row has four bytes with the leftmost pixel in the top bit. Pixel (3, 0)
        // tests bit 4 of byte 0, which is 11 (binary 00001011), and is dropped; pixel (4, 0) tests
        // bit 3 and is drawn.
        if ((pattern[row * 4 + column / 8] >> (7 - column % 8)) & 1) want.insert(p);
    }
    EXPECT_EQ(want, PositionSet(pixels));
    // A stippled span has holes, and its pixels are expected one by one instead of as a span.
    for (auto& p : pixels) EXPECT_FALSE(p.fromSpan);
}

TEST_F(TriangleTest, AlphaNeverDropsFillsButNotPointsOrLines)
{
    BindFormat(1);
    Gl().Enable(GL_ALPHA_TEST);
    Gl().AlphaFunc(GL_NEVER, 0.0f);
    Mark();
    Triangle(Vertex(0, 0), Vertex(10, 0), Vertex(0, 10));
    // No fragment can pass GL_NEVER, and for a fill this shows in the stream itself: nothing is
    // sent at all. Lines and points below are still sent with the same alpha state.
    EXPECT_TRUE(Sent().empty());
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    Mark();
    Triangle(Vertex(0.5f, 0.5f), Vertex(10.5f, 0.5f), Vertex(0.5f, 10.5f));
    EXPECT_FALSE(SentPixels().empty());
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    Mark();
    Triangle(Vertex(0.5f, 0.5f), Vertex(10.5f, 0.5f), Vertex(0.5f, 10.5f));
    EXPECT_EQ(3u, SentPixels().size());
}

TEST_F(TriangleTest, FacingFollowsTheFrontFaceAndCulling)
{
    BindFormat(1);
    Gl().Enable(GL_CULL_FACE);
    // Counter-clockwise is front by default, so culling the front drops this triangle. Once GL_CW
    // is the front, the same vertices make a back face and all six pixels appear.
    Gl().CullFace(GL_FRONT);
    Mark();
    Triangle(Vertex(0, 0), Vertex(4, 0), Vertex(0, 4));  // counter-clockwise
    EXPECT_TRUE(Sent().empty());
    Gl().FrontFace(GL_CW);
    Mark();
    Triangle(Vertex(0, 0), Vertex(4, 0), Vertex(0, 4));
    EXPECT_EQ(6u, SentPixels().size());
    Gl().CullFace(GL_FRONT_AND_BACK);
    Mark();
    Triangle(Vertex(0, 0), Vertex(4, 0), Vertex(0, 4));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TriangleTest, PerFaceModesFollowTheFacing)
{
    BindFormat(1);
    Gl().PolygonMode(GL_BACK, GL_POINT);
    Triangle(Vertex(0.5f, 0.5f), Vertex(0.5f, 10.5f), Vertex(10.5f, 0.5f));  // clockwise: back
    // Vertices at pixel centres make the expected positions plain: (0.5, 10.5) lands in pixel (0,
    // 10). The front mode was not touched, so the second triangle is still filled.
    EXPECT_EQ((std::set<Pos>{{0, 0}, {0, 10}, {10, 0}}), PositionSet(SentPixels()));
    Mark();
    Triangle(Vertex(0, 0), Vertex(4, 0), Vertex(0, 4));  // front: filled
    EXPECT_EQ(6u, SentPixels().size());
}

TEST_F(TriangleTest, LineModeDrawsOnlyEdgesWithTheirFlagSet)
{
    BindFormat(1);
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    HostVertex* a = Vertex(0.5f, 0.5f);
    HostVertex* b = Vertex(10.5f, 0.5f);
    HostVertex* c = Vertex(0.5f, 10.5f);
    // The edge flag belongs to the edge that starts at its vertex, so clearing it on b removes the
    // slanted edge b->c.
    b->edgeFlag = 0;
    Triangle(a, b, c);
    auto pixels = PositionSet(SentPixels());
    // Each line leaves out its last pixel. Pixel (0, 0) therefore comes from a->b alone, and (10,
    // 0) is missing because the edge starting there is off.
    EXPECT_EQ(20u, pixels.size());  // a->b: x 0..9 on row 0; c->a: y 10..1 in column 0
    for (auto& p : pixels) EXPECT_TRUE(p.first == 0 || p.second == 0) << p.first << "," << p.second;
}

TEST_F(TriangleTest, FlatShadingUsesTheProvokingVertex)
{
    BindFormat(1);
    Gl().ShadeModel(GL_FLAT);
    // The three reds differ, so interpolation or a wrong choice of vertex could not give 77 in all
    // six pixels.
    Triangle(Vertex(0, 0, 0, 10), Vertex(4, 0, 0, 20), Vertex(0, 4, 0, 77));
    auto pixels = SentPixels();
    ASSERT_EQ(6u, pixels.size());
    for (auto& p : pixels) EXPECT_FLOAT_EQ(77.0f, p.r);
}

TEST_F(TriangleTest, TwoSidedLightingColoursBackFacesWithTheBackColour)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    HostVertex* v[3] = {Vertex(0, 0), Vertex(0, 4), Vertex(4, 0)};  // clockwise: back
    for (auto* x : v) x->backColor[0] = 33.0f;
    Triangle(v[0], v[1], v[2]);
    auto pixels = SentPixels();
    ASSERT_EQ(6u, pixels.size());
    for (auto& p : pixels) EXPECT_FLOAT_EQ(33.0f, p.r);
    // The colour pointer must be back at the front colour after the draw, or a later front-facing
    // triangle that shares the vertex would take its back colour.
    for (auto* x : v) EXPECT_EQ(x->frontColor, x->color);
}

TEST_F(TriangleTest, PolygonOffsetFillMovesTheSpanDepth)
{
    BindFormat(1);
    Gl().Enable(GL_DEPTH_TEST);
    Gl().Enable(GL_POLYGON_OFFSET_FILL);
    Gl().PolygonOffset(0.0f, 1.0f);
    Triangle(Vertex(0, 0, 1000), Vertex(4, 0, 1000), Vertex(0, 4, 1000));
    auto pixels = SentPixels();
    ASSERT_EQ(6u, pixels.size());
    // With a factor of 0 the slope adds nothing and the units term is the whole offset. It is cut
    // to an integer here, and the tolerance of 1 below leaves room for rounding.
    double offset = (double)(int)(16777215.0f * context_->polygonOffsetUnitScale);
    EXPECT_NEAR(1000.0 + offset, pixels[0].z, 1.0);
}

TEST_F(TriangleTest, AntialiasedEdgeThroughAPixelCentreHalvesItsCoverage)
{
    BindFormat(1);
    Gl().Enable(GL_POLYGON_SMOOTH);
    const GLenum hints[2] = {GL_DONT_CARE, GL_NICEST};
    for (GLenum hint : hints) {
        SCOPED_TRACE(hint);
        Gl().Hint(GL_POLYGON_SMOOTH_HINT, hint);
        Mark();
        // The edge x = 5.5 splits the pixels of column 5 in half, so their alpha is 255 / 2 =
        // 127.5. In row 2 the slanted edge stays between x = 1.1 and 1.65, so pixel (3, 2) is
        // fully covered and keeps 255. Both hints must give these values.
        Triangle(Vertex(0, 0), Vertex(5.5f, 0), Vertex(5.5f, 10));
        auto pixels = SentPixels();
        bool found = false;
        for (auto& p : pixels) {
            EXPECT_FALSE(p.fromSpan);
            if (p.x == 5 && p.y == 2) {
                found = true;
                EXPECT_FLOAT_EQ(127.5f, p.a);
            }
            if (p.x == 3 && p.y == 2) {
                EXPECT_FLOAT_EQ(255.0f, p.a);
            }
            EXPECT_LE(p.x, 5);
        }
        // Without this check the test would pass if the half-covered pixel were never sent.
        EXPECT_TRUE(found);
    }
}

TEST_F(TriangleTest, ColourIndexSpansSendIndexes)
{
    BindFormat(3);
    HostVertex* v[3] = {Vertex(0, 0), Vertex(4, 0), Vertex(0, 4)};
    // In colour index mode the first colour component carries the index, which is why the decoded
    // pixels are compared through their red value.
    for (auto* x : v) x->frontColor[0] = 12.0f;
    Triangle(v[0], v[1], v[2]);
    // The raw commands are kept beside the decoded pixels because the last check looks at their
    // codes: an index span must not use the span pixel command.
    auto sent = Sent();
    auto pixels = Pixels(sent);
    ASSERT_EQ(6u, pixels.size());
    for (auto& p : pixels) EXPECT_FLOAT_EQ(12.0f, p.r);
    for (auto& c : sent) EXPECT_NE(static_cast<uint32_t>(GpCode_SpanPixel), c.code);
}

// The specialised fills send exactly what the general fill sends for the same state.
TEST_F(TriangleTest, SpecialisedFillsMatchTheGeneralFill)
{
    BindFormat(1);
    struct StateCase {
        bool depth;
        GLenum shade;
        RasterFillProc expected;
    };
    const StateCase cases[] = {
        {true, GL_SMOOTH, FillDepthSmooth},
        {false, GL_SMOOTH, FillSmooth},
        {false, GL_FLAT, FillFlat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shade);
        if (c.depth) {
            Gl().Enable(GL_DEPTH_TEST);
        } else {
            Gl().Disable(GL_DEPTH_TEST);
        }
        Gl().ShadeModel(c.shade);
        Revalidate();
        // Makes sure the first pass really runs the specialised fill. Otherwise the test could
        // compare the general fill with itself.
        ASSERT_EQ(c.expected, context_->raster.frontFill);
        std::vector<sim::ExecutedCommand> sent[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Replaces the chosen fill for both faces. The renderer is then called directly and
            // not through Triangle(), whose Revalidate() could choose the fill again.
            if (pass == 1) context_->raster.frontFill = context_->raster.backFill = GeneralFill;
            Mark();
            // Fractional positions and different slopes in depth and colour bring out differences
            // in edge setup or stepping that whole coordinates could hide.
            HostVertex* a = Vertex(1.3f, 0.7f, 100.0f, 10.0f, 20.0f, 30.0f, 40.0f);
            HostVertex* b = Vertex(17.9f, 6.2f, 5000.0f, 200.0f, 100.0f, 0.0f, 255.0f);
            HostVertex* v = Vertex(6.1f, 19.4f, 90000.0f, 0.0f, 250.0f, 90.0f, 128.0f);
            context_->geometry.provokingVertex = v;
            context_->geometry.triangleRenderer(context_, a, b, v);
            sent[pass] = Sent();
        }
        // The triangle's area is about 142 pixels. The lower bound keeps two nearly empty streams
        // from counting as a match.
        EXPECT_GT(sent[0].size(), 100u);
        EXPECT_EQ(sent[1], sent[0]);
    }
}

TEST_F(TriangleTest, ScissorBoxOutsideTheWindowDropsEverySpan)
{
    BindFormat(1);
    Gl().Enable(GL_SCISSOR_TEST);
    // The box and the window have no pixel in common, so the clip range is empty and not even the
    // start of a span may be sent.
    Gl().Scissor(1000, 1000, 10, 10);
    Mark();
    Triangle(Vertex(0, 0), Vertex(40, 0), Vertex(0, 40));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TriangleTest, PointModeOffsetMovesThePointDepth)
{
    BindFormat(1);
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    Gl().Enable(GL_POLYGON_OFFSET_POINT);
    Gl().PolygonOffset(0.0f, -1.0f);
    Triangle(Vertex(0.5f, 0.5f, 10.0f), Vertex(10.5f, 0.5f, 10.0f), Vertex(0.5f, 10.5f, 10.0f));
    auto pixels = SentPixels();
    ASSERT_EQ(3u, pixels.size());
    for (auto& p : pixels) EXPECT_EQ(0.0, p.z);  // clamped at 0
    // The point offset applies to this triangle's points alone. Left in the context, it would
    // shift the depth of ordinary points drawn later.
    EXPECT_EQ(0, context_->raster.pointZOffset);
}

// Through the GL entry points: with UseSoftware every primitive takes the host path.
class HostPathTest : public TriangleTest {};

TEST_F(HostPathTest, TriangleFromTheEntryPoints)
{
    // The option is set before BindFormat() so that it is in force when the context is prepared;
    // the assertion on the table below confirms that setup went as intended.
    SetOption("UseSoftware", "1");
    BindFormat(1);
    ASSERT_EQ(&ExecuteTable, context_->currentOps);
    Gl().MatrixMode(GL_PROJECTION);
    Gl().LoadIdentity();
    // One unit becomes one pixel of the 320 x 240 window, so the vertices below reach the fill at
    // the same window positions as in SixPixelTriangle and must cover the same six pixels.
    Gl().Ortho(0.0, 320.0, 0.0, 240.0, -1.0, 1.0);
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().LoadIdentity();
    Mark();
    Gl().Begin(GL_TRIANGLES);
    Gl().Color3f(1.0f, 0.0f, 0.0f);
    Gl().Vertex2f(0.0f, 0.0f);
    Gl().Vertex2f(4.0f, 0.0f);
    Gl().Vertex2f(0.0f, 4.0f);
    Gl().End();
    auto pixels = SentPixels();
    EXPECT_EQ((std::set<Pos>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}), PositionSet(pixels));
    for (auto& p : pixels) {
        EXPECT_FLOAT_EQ(255.0f, p.r);
        EXPECT_FLOAT_EQ(0.0f, p.g);
    }
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
}

}  // namespace
