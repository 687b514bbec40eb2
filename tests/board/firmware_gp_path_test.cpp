// The GP path: transform, rasterisation rules, shading, depth, lighting, culling, clipping,
// points, lines, polygon modes and stipple.
#include "tests/board/board_fixture.h"

#include <algorithm>
#include <set>

namespace boardtest {
namespace {

// Each test builds a Stream of GP commands, executes it with Run, then reads the surface back and
// compares it with values worked out by hand. Coverage expectations rest on one convention: pixel
// (x, y) is sampled at its centre, (x + 0.5, y + 0.5), so coordinates are chosen to fall exactly
// on, or clearly off, those centres. State set by one stream persists into the next on the same
// channel, so some second streams omit the projection and colour and change only one setting. The
// later fixture applies the same approach to line smoothing and to colour-index windows.
class GpPath : public BoardTest {
protected:
    // Every stream that starts here addresses the surface in pixel units, which lets the tests
    // write vertex coordinates as pixel positions.
    Stream Scene() const
    {
        Stream s;
        s.PixelSpace(kWidth, kHeight);
        return s;
    }
    // Matches the full 32-bit value exactly, so a pixel that is off by one in any channel counts
    // as uncovered. The set makes comparisons independent of scan order.
    std::set<std::pair<int, int>> Covered(uint32_t value)
    {
        auto list = PixelsEqual(value);
        return {list.begin(), list.end()};
    }
};

TEST_F(GpPath, TheSixPixelTriangle)
{
    Run(Scene().Colour(1, 1, 1).Begin(4).V2(0, 0).V2(4, 0).V2(0, 4).End());
    // A centre is inside when x + y + 1 < 4, which leaves x + y <= 2. Centres such as (3.5, 0.5)
    // lie exactly on the long edge and must stay undrawn.
    std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
    EXPECT_EQ(Covered(kWhite), expected);
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(GpPath, ASharedEdgeIsDrawnOnce)
{
    // Two triangles meeting at x = 2.5: column 2 (centres at 2.5) belongs to the right one.
    Run(Scene().Colour(1, 0, 0).Begin(4).V2(0.5f, 0).V2(2.5f, 0).V2(2.5f, 6).End()
            .Colour(0, 0, 1).Begin(4).V2(2.5f, 0).V2(6, 0).V2(2.5f, 6).End());
    for (int y = 0; y < 6; ++y) {
        EXPECT_NE(Pixel(2, y), 0xFFFF0000u) << y;
    }
    EXPECT_EQ(Pixel(2, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(1, 0), 0xFFFF0000u);
}

TEST_F(GpPath, QuadsCoverTheirPixelCentresExactly)
{
    // The corners are whole numbers, so no centre touches an edge: columns 2 to 6 and rows 3 to 4
    // give ten pixels.
    Run(Scene().Colour(1, 1, 1).Begin(7).V2(2, 3).V2(7, 3).V2(7, 5).V2(2, 5).End());
    std::set<std::pair<int, int>> expected;
    for (int y = 3; y < 5; ++y) {
        for (int x = 2; x < 7; ++x) {
            expected.insert({x, y});
        }
    }
    EXPECT_EQ(Covered(kWhite), expected);
}

TEST_F(GpPath, SmoothShadingInterpolatesAndFlatShadingTakesTheLastVertex)
{
    Stream s = Scene();
    // Colour is current state, so the third vertex reuses the blue set before the second. Pixel 8
    // is sampled at 8.5 / 16 = 0.53125, giving red 0.46875 x 255 = 119.5 and blue 135.5.
    s.Begin(7).Colour(1, 0, 0).V2(0, 0).Colour(0, 0, 1).V2(16, 0).V2(16, 2).Colour(1, 0, 0).V2(0, 2).End();
    Run(s);
    uint32_t left = Pixel(0, 0), middle = Pixel(8, 0), right = Pixel(15, 0);
    EXPECT_GT((left >> 16) & 0xFF, 240u);
    EXPECT_LT(left & 0xFF, 15u);
    EXPECT_NEAR((double)((middle >> 16) & 0xFF), 119.5, 9.0);
    EXPECT_NEAR((double)(middle & 0xFF), 135.5, 9.0);
    EXPECT_LT((right >> 16) & 0xFF, 15u);

    Stream flat = Scene();
    // The triangle sits at rows 4 and up, clear of the shaded quad in rows 0 and 1. Its legs are
    // six long, so its rows hold 5 + 4 + 3 + 2 + 1 = 15 pixels.
    flat.Add(GpCode_ShadeModel, {0x1D00}).Begin(4).Colour(1, 0, 0).V2(0, 4).Colour(0, 1, 0).V2(6, 4)
        .Colour(0, 0, 1).V2(0, 10).End();
    Run(flat);
    auto blue = Covered(0xFF0000FFu);
    EXPECT_TRUE(blue.count({0, 4}));
    EXPECT_TRUE(blue.count({3, 5}));
    EXPECT_EQ(blue.size(), 15u) << "every pixel of the triangle takes the provoking colour";
}

TEST_F(GpPath, TheNearerSurfaceWinsWhateverTheOrder)
{
    Stream s = Scene();
    // Depth starts at the far value 1, so the first quad has something to pass against.
    s.Enable(GpCapDepthTest).Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {2});
    // Object z +0.5 is nearer than -0.5 under the fixture's projection.
    s.Colour(1, 0, 0).Begin(7).V3(0, 0, 0.5f).V3(8, 0, 0.5f).V3(8, 8, 0.5f).V3(0, 8, 0.5f).End();
    // Green is drawn after red but lies behind it, while blue is drawn last and lies in front.
    // Between them they cover both a late surface that loses and a late surface that wins.
    s.Colour(0, 1, 0).Begin(7).V3(4, 4, -0.5f).V3(12, 4, -0.5f).V3(12, 12, -0.5f).V3(4, 12, -0.5f).End();
    s.Colour(0, 0, 1).Begin(7).V3(6, 6, 0.9f).V3(14, 6, 0.9f).V3(14, 14, 0.9f).V3(6, 14, 0.9f).End();
    Run(s);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u) << "red in front of green";
    EXPECT_EQ(Pixel(10, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(7, 7), 0xFF0000FFu) << "blue is nearest";
    // Window depth is (1 - z) / 2 of the 24-bit range, so red's z of 0.5 is stored as 0.25. Only
    // red covers (2, 2).
    EXPECT_NEAR((double)Depth(2, 2), 0.25 * 0xFFFFFF, 2.0);
}

TEST_F(GpPath, ALitQuadTakesTheDiffuseAndAmbientTerms)
{
    Stream s = Scene();
    s.Enable(GpCapLighting).Enable(GpCapLight0)
        .Add(GpCode_Light, {0, 4, Fl(0), Fl(0), Fl(1), Fl(0)})  // directional, towards the viewer
        .Add(GpCode_Normal, {Fl(0), Fl(0), Fl(1)})
        .Begin(7).V2(0, 0).V2(4, 0).V2(4, 4).V2(0, 4).End();
    Run(s);
    // Scene ambient 0.2 x material ambient 0.2 plus diffuse 1 x 0.8: 0.84 of full scale.
    EXPECT_EQ(Pixel(1, 1), 0xFFD6D6D6u);

    // The normal already has unit length (0.36 + 0.64 = 1), and its dot product with the light
    // direction is 0.8. Red gets 0.04 + 0.8 x 0.8 = 0.68, while green keeps only the ambient 0.04.
    Stream tilted = Scene();
    tilted.Enable(GpCapLighting).Enable(GpCapLight0)
        .Add(GpCode_Light, {0, 4, Fl(0), Fl(0), Fl(1), Fl(0)})
        .Add(GpCode_Light, {0, 2, Fl(0), Fl(0), Fl(1), Fl(1)})  // red diffuse only
        .Add(GpCode_Normal, {Fl(0), Fl(0.6f), Fl(0.8f)})
        .Begin(7).V2(8, 0).V2(12, 0).V2(12, 4).V2(8, 4).End();
    Run(tilted);
    uint32_t p = Pixel(9, 1);
    EXPECT_EQ((p >> 16) & 0xFF, (uint32_t)std::lround((0.04 + 0.8 * 0.8) * 255));
    EXPECT_EQ((p >> 8) & 0xFF, (uint32_t)std::lround(0.04 * 255));
}

TEST_F(GpPath, CullingFollowsFrontFace)
{
    Stream s = Scene();
    s.Colour(1, 1, 1).Enable(GpCapCullFace).Add(GpCode_CullFace, {0});  // cull back faces
    s.Begin(4).V2(0, 0).V2(0, 4).V2(4, 0).End();                        // clockwise: back
    Run(s);
    EXPECT_TRUE(Covered(kWhite).empty());
    // This stream relies on the projection, colour and culling left by the previous run and
    // changes only the winding rule, so the same vertices go from culled to drawn.
    Run(Stream().Add(GpCode_FrontFace, {1}).Begin(4).V2(0, 0).V2(0, 4).V2(4, 0).End());
    EXPECT_EQ(Covered(kWhite).size(), 6u) << "clockwise is front under GL_CW";
}

TEST_F(GpPath, ClippingKeepsOnlyTheVisiblePart)
{
    // A triangle reaching far outside the window on the left and bottom; its long edge is
    // x + y = 8, so the pixels whose centres lie below it are those with x + y <= 6.
    Run(Scene().Colour(1, 1, 1).Begin(4).V2(-100, -100).V2(108, -100).V2(-100, 108).End());
    auto covered = Covered(kWhite);
    // Row 0 holds seven pixels and each row above holds one fewer: 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28.
    // The count catches lost pixels, and the loop catches extra ones.
    EXPECT_EQ(covered.size(), 28u);
    for (auto [x, y] : covered) {
        EXPECT_LE(x + y, 6) << x << "," << y;
    }
    EXPECT_TRUE(covered.count({0, 0}));
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(GpPath, UserClipPlanesCutInEyeSpace)
{
    Stream s = Scene();
    // x - 4 >= 0 keeps the right part.
    s.Add(GpCode_ClipPlane, {0, Fl(1), Fl(0), Fl(0), Fl(-4)}).Enable(GpCapClipPlane0).Colour(1, 1, 1);
    s.Begin(7).V2(0, 0).V2(8, 0).V2(8, 2).V2(0, 2).End();
    Run(s);
    auto covered = Covered(kWhite);
    // The plane halves the 8 by 2 quad, leaving columns 4 to 7 in two rows.
    EXPECT_EQ(covered.size(), 8u);
    for (auto [x, y] : covered) {
        EXPECT_GE(x, 4);
    }
}

TEST_F(GpPath, PointsOfSizeOneAndThree)
{
    Stream s = Scene();
    // The size 3 point spans 9 to 12 on both axes, which is nine pixels; the first point adds one
    // more.
    s.Colour(1, 1, 1).Begin(17).V2(3.5f, 3.5f).End().Add(GpCode_PointSize, {Fl(3)}).Begin(17).V2(10.5f, 10.5f).End();
    Run(s);
    auto covered = Covered(kWhite);
    EXPECT_EQ(covered.size(), 10u);
    EXPECT_TRUE(covered.count({3, 3}));
    EXPECT_TRUE(covered.count({9, 9}));
    EXPECT_TRUE(covered.count({11, 11}));
}

TEST_F(GpPath, LinesFollowTheDiamondRuleAndStipple)
{
    Run(Scene().Colour(1, 1, 1).Begin(1).V2(0.5f, 0.5f).V2(5.5f, 0.5f).End());
    std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    EXPECT_EQ(Covered(kWhite), expected) << "the last pixel is not drawn";

    Stream stippled;
    // Each pattern bit lasts two pixels, lowest bit first: bit 0 draws 0 and 1, bit 1 skips 2 and
    // 3, bit 2 draws 4 and 5, and the zero bits 3 and 4 skip 6 to 9.
    stippled.Add(GpCode_LineStipple, {2, 0x5}).Add(GpCode_LineStippleEnable, {1})
        .Begin(1).V2(0.5f, 4.5f).V2(10.5f, 4.5f).End();
    Run(stippled);
    std::set<std::pair<int, int>> row;
    for (auto p : Covered(kWhite)) {
        // Covered scans the whole surface, so the solid line in row 0 is filtered out.
        if (p.second == 4) {
            row.insert(p);
        }
    }
    std::set<std::pair<int, int>> stipple = {{0, 4}, {1, 4}, {4, 4}, {5, 4}};
    EXPECT_EQ(row, stipple) << "pattern 0101 with factor 2";
}

// Clipping ends a line at the window's edge, and a flat line keeps the colour of its second
// vertex as given even when the clipper moved that vertex.
TEST_F(GpPath, AFlatLineTakesItsSecondVertexColourWhicheverEndIsClipped)
{
    struct Case {
        const char* what;
        float x0, x1;
        int pixels;
    };
    // An end that lies inside the window loses its last pixel, so -9.5 to 20.5 draws columns 0 to
    // 19. A line clipped at the right edge continues beyond it, so the last column is still drawn.
    // The counts need kWidth to be between 20 and 40.
    const Case cases[] = {
        {"second end clipped", 0.5f, 40.5f, kWidth},
        {"first end clipped", -9.5f, 20.5f, 20},
        {"both ends clipped", -9.5f, 40.5f, kWidth},
        {"nothing clipped", 0.5f, 20.5f, 20},
    };
    int row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s = Scene();
        s.Add(GpCode_ShadeModel, {0x1D00}).Begin(1).Colour(1, 0, 0).V2(c.x0, row + 0.5f).Colour(0, 0, 1)
            .V2(c.x1, row + 0.5f).End();
        Run(s);
        int blue = 0;
        for (int x = 0; x < kWidth; ++x) {
            uint32_t pixel = Pixel(x, row);
            if (pixel != 0) {
                EXPECT_EQ(pixel, 0xFF0000FFu) << "x " << x;
                blue += pixel == 0xFF0000FFu;
            }
        }
        EXPECT_EQ(blue, c.pixels) << "the part inside the window is drawn";
        // Each case gets its own row, with a blank row between, so pixels from one case cannot be
        // counted in another.
        row += 2;
    }
}

TEST_F(GpPath, PolygonModeLineDrawsTheBoundaryOnly)
{
    Stream s = Scene();
    s.Colour(1, 1, 1).Add(GpCode_PolygonMode, {3, 1}).Begin(7).V2(0.5f, 0.5f).V2(6.5f, 0.5f).V2(6.5f, 6.5f)
        .V2(0.5f, 6.5f).End();
    Run(s);
    auto covered = Covered(kWhite);
    // The vertices sit on pixel centres, and each edge omits its last pixel, which the next edge
    // draws as its first. Corners are therefore counted once: 4 x 6 = 24.
    EXPECT_EQ(covered.size(), 24u) << "four edges of six pixels";
    EXPECT_FALSE(covered.count({3, 3}));
}

TEST_F(GpPath, PolygonStippleUsesWindowCoordinates)
{
    Stream s = Scene();
    // Every row: only column 0 of each 32 (bit 31).
    for (int q = 0; q < 4; ++q) {
        // Four commands of eight words supply the 32 row masks. All rows are alike, so this test
        // fixes the bit order across a row but not the order of the rows.
        s.Add(GpCode_PolygonStipple, {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u,
                                      0x80000000u, 0x80000000u});
    }
    s.Enable(GpCapPolygonStipple).Colour(1, 1, 1).Begin(7).V2(0, 0).V2(4, 0).V2(4, 2).V2(0, 2).End();
    Run(s);
    std::set<std::pair<int, int>> expected = {{0, 0}, {0, 1}};
    EXPECT_EQ(Covered(kWhite), expected);
}

TEST_F(GpPath, LinearFogBlendsTowardsTheFogColour)
{
    Stream s = Scene();
    // The fog factor is (2 - 1) / (2 - 0) = 0.5. Half of 255 is 127.5, so the tolerance below
    // accepts rounding either way.
    s.Enable(GpCapFog).Add(GpCode_Fog, {1, 1}).Add(GpCode_Fog, {3, Fl(0)}).Add(GpCode_Fog, {4, Fl(2)})
        .Add(GpCode_Fog, {6, Fl(1), Fl(0), Fl(0), Fl(1)})  // blue fog
        .Colour(1, 0, 0).Begin(7).V3(0, 0, -1).V3(4, 0, -1).V3(4, 4, -1).V3(0, 4, -1).End();
    Run(s);
    // Eye distance 1 of 2: half red, half blue.
    uint32_t p = Pixel(1, 1);
    EXPECT_NEAR((double)((p >> 16) & 0xFF), 127.5, 1.0);
    EXPECT_NEAR((double)(p & 0xFF), 127.5, 1.0);
}

TEST_F(GpPath, PolygonOffsetPushesDepth)
{
    Stream s = Scene();
    // The units value is already a fraction of the depth range, so 100 / 0xFFFFFF moves the result
    // by 100 steps of the 24-bit buffer. The quad is at z = 0, which maps to 0.5 before the
    // offset.
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {7}).Enable(GpCapPolygonOffsetFill)
        .Add(GpCode_PolygonOffset, {Fl(0), Fl(100.0f / 0xFFFFFF)})
        .Begin(7).V2(0, 0).V2(4, 0).V2(4, 4).V2(0, 4).End();
    Run(s);
    EXPECT_NEAR((double)Depth(1, 1), 0.5 * 0xFFFFFF + 100, 2.0);
}

}  // namespace
}  // namespace boardtest

namespace boardtest {
namespace {

class GpPathMore : public BoardTest {};

TEST_F(GpPathMore, SmoothLinesScaleAlphaByCoverage)
{
    Stream s;
    s.PixelSpace(kWidth, kHeight).Enable(GpCapLineSmooth).Colour(1, 1, 1, 1);
    // A horizontal line along row 2's centres covers those pixels fully, and one along the
    // boundary between rows 5 and 6 covers each of them half.
    s.Begin(1).V2(2, 2.5f).V2(10, 2.5f).V2(2, 6).V2(10, 6).End();
    Run(s);
    EXPECT_EQ(Pixel(5, 2) >> 24, 255u);
    EXPECT_EQ(Pixel(5, 1), 0u);
    // The line at y = 6 spans 5.5 to 6.5, half of each row; 0.5 x 255 = 127.5 rounds up to 128.
    // Column 5 is well away from the ends, where coverage would also fall off.
    EXPECT_EQ(Pixel(5, 5) >> 24, 128u);
    EXPECT_EQ(Pixel(5, 6) >> 24, 128u);
    EXPECT_EQ(Pixel(5, 7), 0u);
}

// Colour-index lighting weighs each light by its attenuation and spot factor, as RGBA lighting
// does: index = ambient + diffuse term x (diffuse index - ambient index), no specular here.
TEST_F(GpPathMore, ColourIndexLightingFollowsAttenuationAndSpotlights)
{
    sim::ChannelWindow w = Window();
    // The window must be switched to colour index before the stream runs, as this decides whether
    // lighting yields an index or a colour.
    w.rgba = false;
    firmware_.SetChannelWindow(4, w);
    const float tilt = 1.0471976f;  // 60 degrees off the axis towards the quad
    struct Case {
        const char* what;
        // Each inner vector is the payload of one light command, applied on top of the defaults.
        std::vector<std::vector<uint32_t>> light;
        uint32_t index;
    };
    // With weight f the index is 10 + f x (200 - 10): 200 at full weight, 105 at one half and 10
    // at zero. Linear attenuation gives 1 / (1 + 0.001 x 1000) = 0.5, and the tilted spot gives
    // cos 60 = 0.5 to the power 1, inside its cutoff of 90.
    const Case cases[] = {
        {"a plain positional light", {}, 200},
        {"constant attenuation 2", {{0, 8, Fl(2)}}, 105},
        {"linear attenuation over the distance 1000", {{0, 9, Fl(0.001f)}}, 105},
        {"a spot turned away", {{0, 5, Fl(0), Fl(0), Fl(1)}, {0, 7, Fl(45)}}, 10},
        {"a spot at 60 degrees with exponent 1",
         {{0, 5, Fl(0), Fl(std::sin(tilt)), Fl(-std::cos(tilt))}, {0, 6, Fl(1)}, {0, 7, Fl(90)}},
         105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(4);
        // The light is 1000 units above the centre of a quad only four wide, so distance and
        // direction barely vary across it and one index is expected throughout.
        s.PixelSpace(kWidth, kHeight).Add(GpCode_Clear, {1}).Enable(GpCapLighting).Enable(GpCapLight0)
            .Add(GpCode_Light, {0, 4, Fl(4), Fl(4), Fl(1000), Fl(1)})
            .Add(GpCode_Light, {0, 3, Fl(0), Fl(0), Fl(0), Fl(1)})  // no specular term
            .Add(GpCode_Material, {6, 3, Fl(10), Fl(200), Fl(250)});
        // The channel keeps its state from case to case: the light's defaults first.
        s.Add(GpCode_Light, {0, 5, Fl(0), Fl(0), Fl(-1)}).Add(GpCode_Light, {0, 6, Fl(0)})
            .Add(GpCode_Light, {0, 7, Fl(180)}).Add(GpCode_Light, {0, 8, Fl(1)}).Add(GpCode_Light, {0, 9, Fl(0)});
        for (const std::vector<uint32_t>& words : c.light) {
            // The payload length differs between cases, so the header is built by hand; its count
            // must match the words that follow.
            s.Raw(GpMakeHeader(4, (uint32_t)words.size(), GpCode_Light));
            for (uint32_t word : words) {
                s.Raw(word);
            }
        }
        s.Add(GpCode_Normal, {Fl(0), Fl(0), Fl(1)}).Begin(7).V2(2, 2).V2(6, 2).V2(6, 6).V2(2, 6).End();
        Run(s);
        EXPECT_EQ(Pixel(3, 3), c.index);
        EXPECT_EQ(Pixel(5, 5), c.index);
    }
}

TEST_F(GpPathMore, ColourIndexChannelsDrawIndexes)
{
    sim::ChannelWindow w = Window();
    w.rgba = false;
    firmware_.SetChannelWindow(4, w);
    Stream s(4);
    s.PixelSpace(kWidth, kHeight).Add(GpCode_Index, {Fl(300)}).Begin(4).V2(0, 0).V2(4, 0).V2(0, 4).End();
    Run(s);
    // 300 & 0xFF is 44.
    EXPECT_EQ(Pixel(0, 0), 300u & 0xFF) << "the index wraps to the 8 index bits";
}

}  // namespace
}  // namespace boardtest
