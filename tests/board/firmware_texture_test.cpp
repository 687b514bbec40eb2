// The firmware's texturing on the GP path: texel uploads through drawing-engine blocks, level
// descriptions, filters, wraps and borders, mipmap selection, completeness, the environment
// functions, coordinate generation and the texture matrix.
#include "tests/board/board_fixture.h"

#include <vector>

namespace boardtest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// GP codes of the texture commands.
constexpr uint32_t kNearest = 0, kLinear = 1, kNearestMipmapNearest = 4;
constexpr uint32_t kModulate = 0, kDecal = 1, kReplace = 3;

class GpTexture : public BoardTest {
protected:
    // The upload preamble and one block of rows into texture memory.
    static void Upload(Stream& s, uint32_t page, uint32_t address, uint32_t width, const std::vector<uint32_t>& texels)
    {
        uint32_t rows = (uint32_t)texels.size() / width;
        s.Raw(0x10047000u).Raw(0).Raw(0x200700u).Raw(0xF00E94u).Raw(page);
        s.Raw((rows & 0x3FF) << 21 | (width & 0x7FF) << 10 | 0x300).Raw(address * 4 + 0x2000000u);
        for (uint32_t t : texels) s.Raw(t);
    }
    static void Level2D(Stream& s, uint32_t component, uint32_t level, uint32_t width, uint32_t height,
                        uint32_t page, uint32_t address, uint32_t border = 0)
    {
        s.Add(GpCode_TexLevelStorage,
              {component, level, border, width, height, ((address + border * 2049) | page << 21) * 4});
    }
    static void Filters(Stream& s, uint32_t min, uint32_t mag)
    {
        s.Add(GpCode_TexParameter, {2, 1, min}).Add(GpCode_TexParameter, {2, 2, mag});
    }
    // A quad from (x0, y0) to (x1, y1) with texture coordinates 0..sMax, 0..tMax.
    static void Quad(Stream& s, float x0, float y0, float x1, float y1, float sMax = 1, float tMax = 1)
    {
        s.Begin(7);
        s.Add(GpCode_TexCoord2, {Fl(0), Fl(0)}).V2(x0, y0);
        s.Add(GpCode_TexCoord2, {Fl(sMax), Fl(0)}).V2(x1, y0);
        s.Add(GpCode_TexCoord2, {Fl(sMax), Fl(tMax)}).V2(x1, y1);
        s.Add(GpCode_TexCoord2, {Fl(0), Fl(tMax)}).V2(x0, y1);
        s.End();
    }
    Stream Scene()
    {
        Stream s;
        s.PixelSpace(kWidth, kHeight);
        return s;
    }
    uint32_t Texel(uint32_t page, uint32_t address)
    {
        uint32_t value = 0;
        board_.Run([&](sim::FrameMemories& m) { value = m.texture[(std::size_t)page * sim::kTexturePageTexels + address]; });
        return value;
    }
};

TEST_F(GpTexture, BlocksWriteRowsIntoTheSelectedPage)
{
    Stream s = Scene();
    Upload(s, 2, 5 * 2048 + 7, 3, {1, 2, 3, 4, 5, 6});
    Run(s);
    EXPECT_EQ(1u, Texel(2, 5 * 2048 + 7));
    EXPECT_EQ(3u, Texel(2, 5 * 2048 + 9));
    EXPECT_EQ(4u, Texel(2, 6 * 2048 + 7));  // the next row is 2048 texels on
    EXPECT_EQ(6u, Texel(2, 6 * 2048 + 9));
    EXPECT_EQ(0u, Texel(2, 5 * 2048 + 10));
    EXPECT_EQ(0u, Completion(0));
    EXPECT_EQ(2u, board_.Counters().engineBlocks);  // the page select and the rows

    // Without the download command first, a block is refused.
    Stream bare;
    bare.Raw(GpMakeHeader(1, 1, GpCode_Flush)).Raw(0);
    bare.Raw(1u << 21 | 1u << 10 | 0x300).Raw(0x2000000u).Raw(0xABCDu);
    Run(bare);
    EXPECT_EQ(0u, Texel(2, 0));
    EXPECT_EQ(0u, Texel(0, 0));
    EXPECT_NE(0u, Completion(0) & QX4R_COMPLETION_INVALID_OPERATION);
}

TEST_F(GpTexture, ReplaceShowsTheTexelsNearestWithRepeat)
{
    Stream s = Scene();
    // 2 x 2: bottom row red, green; top row blue, white.
    Upload(s, 0, 0, 2, {kRed, kGreen});
    Upload(s, 0, 2048, 2, {kBlue, kWhite});
    Level2D(s, 4, 0, 2, 2, 0, 0);
    Filters(s, kNearest, kNearest);
    s.Add(GpCode_TexEnv, {1, kReplace}).Enable(GpCapTexture2D).Colour(0.2f, 0.2f, 0.2f);
    Quad(s, 0, 0, 8, 8);
    // Twice over in s: the right half repeats the texture.
    Quad(s, 8, 0, 16, 8, 2, 1);
    Run(s);
    EXPECT_EQ(kRed, Pixel(1, 1));
    EXPECT_EQ(kGreen, Pixel(6, 1));
    EXPECT_EQ(kBlue, Pixel(1, 6));
    EXPECT_EQ(kWhite, Pixel(6, 6));
    EXPECT_EQ(kRed, Pixel(8, 1));
    EXPECT_EQ(kGreen, Pixel(10, 1));
    EXPECT_EQ(kRed, Pixel(12, 1));
    EXPECT_EQ(0u, Completion(1));
}

TEST_F(GpTexture, ModulateDecalAndLuminance)
{
    Stream s = Scene();
    Upload(s, 0, 0, 1, {0x80FFFFFFu});  // white, alpha 128
    Level2D(s, 4, 0, 1, 1, 0, 0);
    Filters(s, kNearest, kNearest);
    s.Enable(GpCapTexture2D).Add(GpCode_TexEnv, {1, kModulate}).Colour(1, 0.5f, 0);
    Quad(s, 0, 0, 4, 4);
    // Decal: the texel's alpha weighs the texel against the fragment colour.
    s.Add(GpCode_TexEnv, {1, kDecal}).Colour(0, 0, 0);
    Quad(s, 4, 0, 8, 4);
    Run(s);
    uint32_t modulated = Pixel(1, 1);
    EXPECT_EQ(0xFFu, (modulated >> 16) & 0xFF);
    EXPECT_NEAR((double)((modulated >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(0u, modulated & 0xFF);
    EXPECT_NEAR((double)(modulated >> 24), 128, 1);
    uint32_t decal = Pixel(5, 1);
    EXPECT_NEAR((double)((decal >> 16) & 0xFF), 128, 1);

    // Luminance is the red byte; under modulate it scales all three colours.
    Stream l = Scene();
    Upload(l, 0, 16, 1, {0x00404040u});
    Level2D(l, 1, 0, 1, 1, 0, 16);
    Filters(l, kNearest, kNearest);
    l.Enable(GpCapTexture2D).Add(GpCode_TexEnv, {1, kModulate}).Colour(1, 1, 1);
    Quad(l, 0, 8, 4, 12);
    Run(l);
    EXPECT_EQ(0xFF404040u, Pixel(1, 9));
}

TEST_F(GpTexture, AMipmapFilterWithoutItsLevelsLeavesTheFragmentAlone)
{
    Stream s = Scene();
    Upload(s, 0, 0, 1, {kRed});
    Level2D(s, 4, 0, 2, 2, 0, 0);
    // The initial minification filter is a mipmap filter: level 0 alone is incomplete.
    s.Enable(GpCapTexture2D).Add(GpCode_TexEnv, {1, kReplace}).Colour(0, 0, 1);
    Quad(s, 0, 0, 4, 4);
    Run(s);
    EXPECT_EQ(kBlue, Pixel(1, 1));
}

TEST_F(GpTexture, LevelOfDetailPicksTheMipmap)
{
    Stream s = Scene();
    // 4 x 4 red, 2 x 2 green, 1 x 1 blue, one row each at row 0, 8, 16.
    std::vector<uint32_t> red(4, kRed), green(2, kGreen);
    for (uint32_t r = 0; r < 4; ++r) Upload(s, 0, r * 2048, 4, red);
    for (uint32_t r = 0; r < 2; ++r) Upload(s, 0, 8 * 2048 + r * 2048, 2, green);
    Upload(s, 0, 16 * 2048, 1, {kBlue});
    Level2D(s, 4, 0, 4, 4, 0, 0);
    Level2D(s, 4, 1, 2, 2, 0, 8 * 2048);
    Level2D(s, 4, 2, 1, 1, 0, 16 * 2048);
    Filters(s, kNearestMipmapNearest, kNearest);
    s.Enable(GpCapTexture2D).Add(GpCode_TexEnv, {1, kReplace});
    Quad(s, 0, 0, 8, 8);      // magnified: level 0
    Quad(s, 10, 0, 12, 2);    // 4 texels over 2 pixels: rho 2, lambda 1: level 1
    Quad(s, 14, 0, 15, 1);    // 4 texels over 1 pixel: lambda 2: level 2
    Run(s);
    EXPECT_EQ(kRed, Pixel(3, 3));
    EXPECT_EQ(kGreen, Pixel(10, 0));
    EXPECT_EQ(kBlue, Pixel(14, 0));
}

TEST_F(GpTexture, LinearClampBlendsTheBorderColourAtTheEdge)
{
    Stream s = Scene();
    Upload(s, 0, 0, 2, {kWhite, kWhite, kWhite, kWhite});
    Level2D(s, 3, 0, 2, 2, 0, 0);
    Filters(s, kLinear, kLinear);
    s.Add(GpCode_TexParameter, {2, 3, 1}).Add(GpCode_TexParameter, {2, 4, 1});
    s.Add(GpCode_TexParameter, {2, 5, Fl(0), Fl(0), Fl(0), Fl(1)});  // black border
    s.Enable(GpCapTexture2D).Add(GpCode_TexEnv, {1, kReplace});
    Quad(s, 0, 0, 16, 4);
    // Repeat wraps to the other white texel instead.
    s.Add(GpCode_TexParameter, {2, 3, 0}).Add(GpCode_TexParameter, {2, 4, 0});
    Quad(s, 0, 8, 16, 12);
    Run(s);
    uint32_t edge = Pixel(0, 2);
    EXPECT_GT(edge & 0xFF, 0x20u);
    EXPECT_LT(edge & 0xFF, 0xC0u);
    EXPECT_EQ(kWhite & 0xFFFFFF, Pixel(8, 2) & 0xFFFFFF);
    EXPECT_EQ(kWhite & 0xFFFFFF, Pixel(0, 10) & 0xFFFFFF);
}

TEST_F(GpTexture, ObjectLinearGenerationAndTheTextureMatrix)
{
    Stream s = Scene();
    // A 1-D texture of two texels: black, white; s = x / 8 repeats every 8 pixels.
    Upload(s, 1, 0, 2, {kOpaqueBlack, kWhite});
    s.Add(GpCode_TexLevel, {4, 0, 0, 2, (0u | 1u << 21) * 4});
    s.Add(GpCode_TexParameter, {1, 1, kNearest}).Add(GpCode_TexParameter, {1, 2, kNearest});
    s.Add(GpCode_TexGen, {1, 1, 1}).Add(GpCode_TexGen, {1, 2, Fl(0.125f), Fl(0), Fl(0), Fl(0)});
    s.Enable(GpCapTextureGenS).Enable(GpCapTexture1D).Add(GpCode_TexEnv, {1, kReplace});
    s.Begin(7).V2(0, 0).V2(16, 0).V2(16, 2).V2(0, 2).End();
    // The texture matrix scales s by 2: twice as many stripes.
    float scale[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.Matrix(GpCode_TextureMatrixRows01, GpCode_TextureMatrixRows23, scale);
    s.Begin(7).V2(0, 4).V2(16, 4).V2(16, 6).V2(0, 6).End();
    Run(s);
    EXPECT_EQ(kOpaqueBlack, Pixel(1, 0));
    EXPECT_EQ(kWhite, Pixel(5, 0));
    EXPECT_EQ(kOpaqueBlack, Pixel(9, 0));
    EXPECT_EQ(kOpaqueBlack, Pixel(1, 4));
    EXPECT_EQ(kWhite, Pixel(3, 4));
    EXPECT_EQ(kOpaqueBlack, Pixel(5, 4));
}

TEST_F(GpTexture, BadTextureCommandsSetTheEnumError)
{
    Stream s = Scene();
    s.Add(GpCode_TexParameter, {3, 1, 0});       // no such unit
    s.Add(GpCode_TexGen, {3, 1, 2});             // sphere map for r
    s.Add(GpCode_TexLevelStorage, {9, 0, 0, 1, 1, 0});  // no such component
    Run(s);
    EXPECT_NE(0u, Completion(1) & QX4R_COMPLETION_INVALID_ENUM);
}

}  // namespace
}  // namespace boardtest
