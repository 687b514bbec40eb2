// Host points and lines: positions, widths, coverage, stipple, fog and the Begin(15)/End bracket.
#include <algorithm>
#include <cmath>
#include <set>

#include "raster_fixture.h"

namespace {

using Pos = std::pair<int, int>;

// The helpers call the renderers directly, without a glBegin, so a test supplies window positions
// itself and resets the stipple counters by hand. Both revalidate first, so state set just before
// the call counts.
class PointLineTest : public RasterTest {
protected:
    void Point(HostVertex* v)
    {
        Revalidate();
        context_->geometry.pointRenderer(context_, v);
    }

    void Line(HostVertex* a, HostVertex* b, uint32_t zOffset = 0)
    {
        Revalidate();
        context_->geometry.lineRenderer(context_, a, b, zOffset);
    }
};

// One pixel takes three commands: Begin, the pixel, End. Its first word packs x in the low and y
// in the high 16 bits, 10 and 5 here; depth 1234.9 is cut to 1234, and the colour follows blue
// first.
TEST_F(PointLineTest, SinglePixelPointTruncatesItsPosition)
{
    BindFormat(1);
    HostVertex* v = Vertex(10.7f, 5.2f, 1234.9f, 10.0f, 20.0f, 30.0f, 40.0f);
    Point(v);
    auto sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(static_cast<uint32_t>(GpCode_Begin), sent[0].code);
    EXPECT_EQ(15u, sent[0].data[0]);
    EXPECT_EQ(static_cast<uint32_t>(GpCode_End), sent[2].code);
    EXPECT_EQ((std::vector<uint32_t>{10u | (5u << 16), 1234u, Bits(30.0f), Bits(20.0f), Bits(10.0f), Bits(40.0f)}),
              sent[1].data);
}

// An even width centres on the nearest pixel corner, (10, 6) here, and covers columns 9-10 and
// rows 5-6. An odd width centres on the pixel that holds the point, (10, 5), and covers one more
// on each side. Pixels come row by row from the lowest.
TEST_F(PointLineTest, WidePointsCoverTheirSquare)
{
    BindFormat(1);
    Gl().PointSize(2.0f);
    Point(Vertex(10.4f, 5.6f));
    EXPECT_EQ((std::vector<Pos>{{9, 5}, {10, 5}, {9, 6}, {10, 6}}), Positions(SentPixels()));
    Gl().PointSize(3.0f);
    Mark();
    Point(Vertex(10.4f, 5.6f));
    auto pixels = Positions(SentPixels());
    ASSERT_EQ(9u, pixels.size());
    EXPECT_EQ(Pos(9, 4), pixels.front());
    EXPECT_EQ(Pos(11, 6), pixels.back());
}

// Coverage scales alpha only: 0.75 x 200 = 150. The expected factor is 0.75, not the exact area of
// the circle, about 0.785.
TEST_F(PointLineTest, SmoothPointOnAPixelCentreCoversThreeQuarters)
{
    BindFormat(1);
    Gl().Enable(GL_POINT_SMOOTH);
    Point(Vertex(10.5f, 5.5f, 0.0f, 255.0f, 255.0f, 255.0f, 200.0f));
    auto pixels = SentPixels();
    ASSERT_EQ(1u, pixels.size());
    EXPECT_EQ(Pos(10, 5), Pos(pixels[0].x, pixels[0].y));
    EXPECT_FLOAT_EQ(150.0f, pixels[0].a);
}

// Coverage replaces the low four bits of the index, so the 5 in 37 is lost and 32 + 11 = 43 is
// sent.
TEST_F(PointLineTest, SmoothColourIndexPointCarriesCoverageInTheLowBits)
{
    BindFormat(1, 1);
    Gl().Enable(GL_POINT_SMOOTH);
    HostVertex* v = Vertex(10.5f, 5.5f);
    v->frontColor[0] = 37.0f;  // index 37: 32 + 5
    Point(v);
    auto pixels = SentPixels();
    ASSERT_EQ(1u, pixels.size());
    EXPECT_FLOAT_EQ(32.0f + 11.0f, pixels[0].r);  // trunc(0.75 x 15 + 0.5) = 11
}

// The start pixel is drawn and the end pixel is not, so joined segments do not draw their shared
// pixel twice. The rule follows the direction: the reversed line has pixel 4 but not pixel 0.
TEST_F(PointLineTest, AliasedLineBetweenPixelCentresExcludesItsEnd)
{
    BindFormat(1);
    Line(Vertex(0.5f, 0.5f), Vertex(4.5f, 0.5f));
    EXPECT_EQ((std::vector<Pos>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}), Positions(SentPixels()));
    Mark();
    Line(Vertex(4.5f, 0.5f), Vertex(0.5f, 0.5f));
    EXPECT_EQ((std::vector<Pos>{{4, 0}, {3, 0}, {2, 0}, {1, 0}}), Positions(SentPixels()));
}

// Both ends lie inside the diamond around the centre of pixel 3 and the line never leaves it, so
// no pixel is due, and no empty Begin/End pair either.
TEST_F(PointLineTest, LineWithinOneCellSendsNothing)
{
    BindFormat(1);
    Line(Vertex(3.2f, 3.5f), Vertex(3.4f, 3.5f));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PointLineTest, WideLineCoversTheRowsAroundItsCentre)
{
    BindFormat(1);
    Gl().LineWidth(3.0f);
    Line(Vertex(0.5f, 10.5f), Vertex(4.5f, 10.5f));
    // Sets compare the covered area without regard to the order of the pixels: 4 columns x 3 rows.
    std::set<Pos> got;
    for (auto& p : SentPixels()) got.insert({p.x, p.y});
    std::set<Pos> want;
    for (int x = 0; x < 4; ++x) {
        for (int y = 9; y <= 11; ++y) want.insert({x, y});
    }
    EXPECT_EQ(want, got);
}

// Red rises by 100 / 4 = 25 a pixel, giving 0, 25, 50 and 75; the 100 belongs to the excluded end.
TEST_F(PointLineTest, SmoothShadingStepsTheColour)
{
    BindFormat(1);
    Line(Vertex(0.5f, 0.5f, 0.0f, 0.0f), Vertex(4.5f, 0.5f, 0.0f, 100.0f));
    auto pixels = SentPixels();
    ASSERT_EQ(4u, pixels.size());
    EXPECT_FLOAT_EQ(0.0f, pixels[0].r);
    EXPECT_FLOAT_EQ(75.0f, pixels[3].r);
    Gl().ShadeModel(GL_FLAT);
    Mark();
    Line(Vertex(0.5f, 0.5f, 0.0f, 0.0f), Vertex(4.5f, 0.5f, 0.0f, 100.0f));
    pixels = SentPixels();
    ASSERT_EQ(4u, pixels.size());
    EXPECT_FLOAT_EQ(100.0f, pixels[0].r);  // the last vertex provokes
}

// Eight set bits, each used twice, give 16 pixels on and 16 off, a period of 32.
TEST_F(PointLineTest, StippleRepeatsItsBitsAndContinuesAcrossSegments)
{
    BindFormat(1);
    Gl().Enable(GL_LINE_STIPPLE);
    Gl().LineStipple(2, 0x00FF);
    context_->geometry.stippleCounters[0] = context_->geometry.stippleCounters[1] = 0;
    Line(Vertex(0.5f, 0.5f), Vertex(40.5f, 0.5f));
    auto pixels = SentPixels();
    std::set<int> xs;
    for (auto& p : pixels) xs.insert(p.x);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(x < 16 || x >= 32, xs.count(x) == 1) << x;
    // The next segment of a strip goes on where the first stopped: pixel 40 is bit 4 again.
    Mark();
    // Ten pixels, 40 to 49: the counter goes on from 40, and 40 / 2 = 20, which is 4 modulo 16.
    Line(Vertex(40.5f, 0.5f), Vertex(50.5f, 0.5f));
    EXPECT_EQ(8u, SentPixels().size());  // bits 4-7 twice each, then bit 8 is clear
    // A new independent segment starts the pattern again.
    context_->geometry.stippleCounters[0] = context_->geometry.stippleCounters[1] = 0;
    Mark();
    Line(Vertex(0.5f, 3.5f), Vertex(20.5f, 3.5f));
    EXPECT_EQ(16u, SentPixels().size());
}

// Each of the three passes starts from the same counter, so the same even columns are lit three
// times. The counter then moves on by the 8 steps of the line, not by 24, and one Begin serves the
// three passes.
TEST_F(PointLineTest, StippledWideLineRepeatsThePatternInEveryPass)
{
    BindFormat(1);
    Gl().Enable(GL_LINE_STIPPLE);
    Gl().LineStipple(1, 0x5555);
    Gl().LineWidth(3.0f);
    context_->geometry.stippleCounters[0] = context_->geometry.stippleCounters[1] = 0;
    Line(Vertex(0.5f, 10.5f), Vertex(8.5f, 10.5f));
    auto sent = Sent();
    std::map<int, int> perColumn;
    for (auto& p : Pixels(sent)) ++perColumn[p.x];
    EXPECT_EQ((std::map<int, int>{{0, 3}, {2, 3}, {4, 3}, {6, 3}}), perColumn);
    EXPECT_EQ(1, std::count_if(sent.begin(), sent.end(), [](auto& c) { return c.code == GpCode_Begin; }));
    EXPECT_EQ(8u, context_->geometry.stippleCounters[0]);
}

TEST_F(PointLineTest, LineOffsetNeverLeavesTheDepthRange)
{
    BindFormat(1);
    Gl().Enable(GL_POLYGON_OFFSET_LINE);
    Gl().Enable(GL_DEPTH_TEST);
    // Depth ends at 16777215, which is 2^24 - 1. At pixel 3 the line has reached about 12582752,
    // and adding 8000000 would pass the end, so the value is held there.
    Line(Vertex(0.5f, 0.5f, 10.0f), Vertex(4.5f, 0.5f, 16777000.0f), 8000000u);
    auto pixels = SentPixels();
    ASSERT_EQ(4u, pixels.size());
    EXPECT_EQ(16777215.0, pixels[3].z);
    Mark();
    // A negative offset travels as its unsigned 32-bit pattern and has to act as -1000. The first
    // pixel would get 10 - 1000 = -990 and is held at 0 instead of wrapping to a huge depth.
    Line(Vertex(0.5f, 0.5f, 10.0f), Vertex(4.5f, 0.5f, 16777000.0f), static_cast<uint32_t>(-1000));
    pixels = SentPixels();
    ASSERT_EQ(4u, pixels.size());
    EXPECT_EQ(0.0, pixels[0].z);
    for (auto& p : pixels) EXPECT_LE(p.z, 16777215.0);
}

TEST_F(PointLineTest, SmoothLineCoversItsMiddleFully)
{
    BindFormat(1);
    Gl().Enable(GL_LINE_SMOOTH);
    Line(Vertex(0.5f, 10.5f, 0.0f, 255.0f, 255.0f, 255.0f, 255.0f), Vertex(10.5f, 10.5f));
    auto pixels = SentPixels();
    ASSERT_FALSE(pixels.empty());
    // Records that pixel (5, 10) was drawn at all; without it the alpha check in the loop could be
    // skipped unnoticed.
    bool middle = false;
    for (auto& p : pixels) {
        EXPECT_TRUE(p.y >= 9 && p.y <= 11) << p.y;
        if (p.x == 5 && p.y == 10) {
            middle = true;
            EXPECT_FLOAT_EQ(255.0f, p.a);
        }
        if (p.y != 10) {
            EXPECT_LT(p.a, 255.0f);
        }
    }
    EXPECT_TRUE(middle);
}

// ---- fog ----
class FogTest : public PointLineTest {
protected:
    // A line whose ends have eye z -1 and -3; returns the red of its middle pixel (red 200 at
    // both ends, fog colour red 0.5).
    float MiddleRed()
    {
        HostVertex* a = Vertex(0.5f, 0.5f, 0.0f, 200.0f);
        HostVertex* b = Vertex(4.5f, 0.5f, 0.0f, 200.0f);
        a->eye[2] = -1.0f;
        b->eye[2] = -3.0f;
        // Lets a test call this repeatedly, since only the pixels of the coming line are then
        // counted.
        Mark();
        Line(a, b);
        auto pixels = SentPixels();
        EXPECT_EQ(4u, pixels.size());
        // With a wrong pixel count, -1 avoids an index past the end and matches no blended colour.
        return pixels.size() == 4 ? pixels[2].r : -1.0f;
    }

    // Density 0.5, start 0 and end 4 are repeated as constants in the factor functions of the
    // tests, so they change together. The mode is left to each test.
    void SetUpFog(GLenum hint)
    {
        BindFormat(1);
        Gl().Enable(GL_FOG);
        Gl().Fogf(GL_FOG_DENSITY, 0.5f);
        Gl().Fogf(GL_FOG_START, 0.0f);
        Gl().Fogf(GL_FOG_END, 4.0f);
        const GLfloat color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        Gl().Fogfv(GL_FOG_COLOR, color);
        Gl().Hint(GL_FOG_HINT, hint);
    }

    // The factor f is the share of the line's own colour: 1 gives 200, 0 gives the fog's 0.5 x 255
    // = 127.5, and 0.5 gives 163.75.
    static float Blend(float f) { return f * 200.0f + (1.0f - f) * 127.5f; }
};

struct FogCase {
    GLenum mode;
    // Takes the positive distance from the eye, so eye z -2 is passed as 2.
    double (*factor)(double d);
};

TEST_F(FogTest, NicestFogUsesTheDistanceOfEachFragment)
{
    // The middle pixel (index 2 of 4) lies at eye z -1 - 2 x 0.5 = -2.
    const FogCase cases[] = {
        {GL_EXP, [](double d) { return std::exp(-0.5 * d); }},
        {GL_EXP2, [](double d) { return std::exp(-(0.5 * d) * (0.5 * d)); }},
        {GL_LINEAR, [](double d) { return (4.0 - d) / 4.0; }},
    };
    SetUpFog(GL_NICEST);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Gl().Fogi(GL_FOG_MODE, c.mode);
        // At distance 2 both exponential modes give exp(-1), about 0.368, and the linear mode 0.5.
        EXPECT_NEAR(Blend((float)c.factor(2.0)), MiddleRed(), 1e-3f);
    }
}

TEST_F(FogTest, OtherHintsInterpolateTheVertexFactors)
{
    const FogCase cases[] = {
        {GL_EXP, [](double d) { return std::exp(-0.5 * d); }},
        {GL_EXP2, [](double d) { return std::exp(-(0.5 * d) * (0.5 * d)); }},
        {GL_LINEAR, [](double d) { return (4.0 - d) / 4.0; }},
    };
    SetUpFog(GL_FASTEST);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Gl().Fogi(GL_FOG_MODE, c.mode);
        // The factor is computed at the two ends, distances 1 and 3, and then averaged. For GL_EXP
        // that is (0.607 + 0.223) / 2 = 0.415 instead of 0.368; for GL_LINEAR both ways give 0.5.
        double f = c.factor(1.0) + (c.factor(3.0) - c.factor(1.0)) * 0.5;
        EXPECT_NEAR(Blend((float)f), MiddleRed(), 1e-3f);
    }
}

// With start and end both 0 the linear formula divides by zero. The factor has to come out as 0,
// leaving the plain fog colour.
TEST_F(FogTest, LinearFogWithStartAtEndIsAllFogColour)
{
    SetUpFog(GL_NICEST);
    Gl().Fogi(GL_FOG_MODE, GL_LINEAR);
    Gl().Fogf(GL_FOG_END, 0.0f);
    EXPECT_FLOAT_EQ(127.5f, MiddleRed());
}

}  // namespace
