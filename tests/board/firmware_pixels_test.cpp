// Pixel work at the raster position: bitmaps, pixel drawings and copies, their clipping, the
// per-fragment operations on their fragments, and malformed pixel commands.
#include "tests/board/board_fixture.h"

#include "sim/board/firmware_pixels.h"

#include <set>

namespace boardtest {
namespace {

// Draws bitmaps, pixel rectangles and pixel copies at the raster position and checks which window
// pixels change, with what colour, depth or stencil. The fixture's helpers append whole commands
// to a Stream: the raster state first, then an opening command, its data words in pieces, and an
// end command. After Run, the tests compare the set of pixels holding a colour and read the raster
// position back from the channel. Later tests load bitmaps into numbered cache slots and draw them
// by handle. Malformed streams are judged by the completion bits they leave, which are cleared
// before each case.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

class Pixels : public BoardTest {
protected:
    // Raster position (unbiased window x, y; depth in [0, 1]) and raster colour.
    static Stream& Raster(Stream& s, float x, float y, float z = 0, float r = 1, float g = 1, float b = 1,
                          float a = 1)
    {
        // The fifth word marks the position valid; with 0 there, drawing is skipped. The colour
        // goes blue first, so the arguments are reordered.
        s.Add(GpCode_CurrentRasterPosition, {Fl(x), Fl(y), Fl(z), Fl(1), 1});
        return s.Add(GpCode_CurrentRasterColor, {Fl(b), Fl(g), Fl(r), Fl(a)});
    }
    // A run of data words as the client driver sends it.
    static Stream& Run8(Stream& s, uint32_t piece, uint32_t close, const std::vector<uint32_t>& words)
    {
        // Full groups of eight go as pieces without a count; what remains goes in one closing
        // command that starts with its count. Ten words make one piece and a close of length 3:
        // the count 2 and two words. Eight or sixteen words send no close at all, and an empty
        // list sends nothing.
        std::size_t at = 0;
        for (; at + 8 <= words.size(); at += 8) {
            s.Raw(GpMakeHeader(1, 8, piece));
            for (int i = 0; i < 8; ++i) s.Raw(words[at + i]);
        }
        std::size_t rest = words.size() - at;
        if (rest) {
            s.Raw(GpMakeHeader(1, (uint32_t)rest + 1, close)).Raw((uint32_t)rest);
            for (std::size_t i = at; i < words.size(); ++i) s.Raw(words[i]);
        }
        return s;
    }
    static Stream& Bitmap(Stream& s, int w, int h, float xo, float yo, float xm, float ym,
                          const std::vector<uint32_t>& words)
    {
        // Origin (xo, yo) is subtracted from the raster position to place the lower-left pixel,
        // and (xm, ym) is added to the position afterwards. Each row starts on a new word, so a
        // row of 40 pixels takes two.
        s.Add(GpCode_Bitmap, {(uint32_t)w, (uint32_t)h, Fl(xo), Fl(yo), Fl(xm), Fl(ym)});
        Run8(s, GpCode_ImageDataPiece, GpCode_ImageDataClose, words);
        return s.Add(GpCode_BitmapEnd, {0});
    }
    static Stream& Draw(Stream& s, uint32_t kind, int w, int h, const std::vector<uint32_t>& words)
    {
        // Kind 0 draws colour indexes, 1 packed colours, 2 depths as floats and 3 stencil values.
        // Each pixel takes one word, lowest row first.
        s.Add(GpCode_DrawPixels, {kind, (uint32_t)w, (uint32_t)h});
        Run8(s, GpCode_DrawPixelsDataPiece, GpCode_DrawPixelsDataClose, words);
        return s.Add(GpCode_DrawPixelsEnd, {0});
    }
    std::set<std::pair<int, int>> Covered(uint32_t value)
    {
        // A set makes the comparison independent of the order in which the frame is scanned.
        auto list = PixelsEqual(value);
        return {list.begin(), list.end()};
    }
    std::pair<float, float> RasterWindow()
    {
        // This runs a stream of its own on channel 1, so it must come after the stream under test.
        // It works because the raster position outlives the stream that set it.
        Run(Stream().Add(GpCode_StateReadBack, {1}));
        return {ResultF(1, 0), ResultF(1, 1)};
    }
};

TEST_F(Pixels, ABitmapDrawsItsSetBitsFromTheOriginAndMovesTheRasterPosition)
{
    // 40 x 2: two words per row, bit 31 of the first word is the row's first pixel. The
    // bitmap starts 8 pixels left of the window: its lower-left pixel is at
    // floor(5 - 13), floor(6 - 1) = (-8, 5).
    Stream s;
    Raster(s, 5.0f, 6.0f, 0, 1, 0, 0);
    // Row 0: bit 23 is pixel 8 at x 0, bit 0 is pixel 31 at x 23, and the second word's bit 31 is
    // pixel 32 at x 24. Row 1: bit 30 is pixel 1 at x -7 and is clipped; the second word's bit 24
    // is pixel 39 at x 31.
    Bitmap(s, 40, 2, 13.0f, 1.0f, 10.5f, -2.0f, {0x00800001u, 0x80000000u, 0x40000000u, 0x01000000u});
    Run(s);
    std::set<std::pair<int, int>> expected = {{0, 5}, {23, 5}, {24, 5}, {31, 6}};
    EXPECT_EQ(Covered(kRed), expected);
    auto [x, y] = RasterWindow();
    // 5 + 10.5 and 6 - 2: the move applies to the unrounded raster position, and the origin plays
    // no part in it.
    EXPECT_FLOAT_EQ(x, 15.5f);
    EXPECT_FLOAT_EQ(y, 4.0f);
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(Pixels, AnInvalidRasterPositionDrawsNothingAndDoesNotMove)
{
    Stream s;
    // The last word 0 makes the position invalid. The bitmap asks for a move of 3, so an x still
    // at 4 shows that the move was skipped along with the drawing.
    s.Add(GpCode_CurrentRasterPosition, {Fl(4), Fl(4), 0, Fl(1), 0});
    Bitmap(s, 8, 1, 0, 0, 3, 3, {0xFF000000u});
    Draw(s, 1, 1, 1, {kRed});
    Run(s);
    EXPECT_TRUE(Covered(kWhite).empty());
    EXPECT_TRUE(Covered(kRed).empty());
    EXPECT_FLOAT_EQ(RasterWindow().first, 4.0f);
}

TEST_F(Pixels, BitmapFragmentsPassTheDepthTestWithTheRasterDepth)
{
    Stream s;
    s.Add(GpCode_ClearDepth, {Fl(0.5f)}).Add(GpCode_Clear, {2}).Enable(GpCapDepthTest);
    Raster(s, 0, 0, 0.75f, 1, 0, 0);  // behind the cleared depth: rejected
    Bitmap(s, 8, 1, 0, 0, 0, 1, {0xFF000000u});
    Raster(s, 0, 1, 0.25f, 0, 1, 0);  // in front: drawn and its depth written
    Bitmap(s, 8, 1, 0, 0, 0, 0, {0xFF000000u});
    Run(s);
    EXPECT_TRUE(Covered(kRed).empty());
    EXPECT_EQ(Covered(kGreen).size(), 8u);
    // 0.25 * 0xFFFFFF is 4194303.75, so the tolerance of 1 accepts the value rounded or truncated.
    EXPECT_NEAR((double)Depth(3, 1), 0.25 * 0xFFFFFF, 1.0);
}

TEST_F(Pixels, RgbaPixelsLandFromTheRasterPositionRowByRow)
{
    Stream s;
    Raster(s, 2.0f, 3.0f);
    // The first three words fill y 3 from x 2 to 4 and the next three fill y 4. The words have the
    // same layout as the frame, alpha in the top byte, so they read back unchanged.
    Draw(s, 1, 3, 2, {0xFF010203u, 0xFF040506u, 0xFF070809u, 0x800A0B0Cu, 0xFF0D0E0Fu, 0xFF101112u});
    Run(s);
    EXPECT_EQ(Pixel(2, 3), 0xFF010203u);
    EXPECT_EQ(Pixel(4, 3), 0xFF070809u);
    EXPECT_EQ(Pixel(2, 4), 0x800A0B0Cu);
    EXPECT_EQ(Pixel(4, 4), 0xFF101112u);
    EXPECT_EQ(Pixel(5, 3), 0u);
    EXPECT_EQ(Pixel(1, 3), 0u);
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(Pixels, APixelCoversTheFragmentWhoseCentreLiesInItsSquare)
{
    // Raster x 2.6: pixel 0 covers [2.6, 3.6), whose only centre is 3.5.
    Stream s;
    // Vertically [0.4, 1.4) holds the centre 0.5, hence row 0. Taking the floor, as bitmaps do,
    // would put the pixel in column 2.
    Raster(s, 2.6f, 0.4f);
    Draw(s, 1, 1, 1, {kRed});
    Run(s);
    EXPECT_EQ(Covered(kRed), (std::set<std::pair<int, int>>{{3, 0}}));
}

TEST_F(Pixels, PixelFragmentsGoThroughBlendingAndTheWriteMask)
{
    Stream s;
    s.ClearColour(0, 0, 1, 1).Add(GpCode_Clear, {1});
    s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});  // source alpha, one minus source alpha
    s.Add(GpCode_ColorMask, {0xFFFFFF00u});             // blue is not written
    Raster(s, 0, 0);
    // Alpha 0x80 is 0.502, so red becomes about 128. Blue would fall to about 127 if it were
    // written; the mask keeps it at 0xFF.
    Draw(s, 1, 1, 1, {0x80FF0000u});
    Run(s);
    uint32_t p = Pixel(0, 0);
    EXPECT_NEAR((double)((p >> 16) & 0xFF), 128.0, 1.0);
    EXPECT_EQ(p & 0xFF, 0xFFu) << "the masked component keeps its value";
}

TEST_F(Pixels, DepthPixelsWriteDepthWithTheRasterColour)
{
    Stream s;
    s.Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {2}).Enable(GpCapDepthTest);
    Raster(s, 1, 1, 0, 0, 1, 0);
    Draw(s, 2, 2, 1, {Fl(0.5f), Fl(2.0f)});
    Run(s);
    EXPECT_EQ(Pixel(1, 1), kGreen);
    // 0.5 * 0xFFFFFF is 8388607.5 and the cast truncates it to 8388607. The check is exact, so a
    // conversion that rounds to 8388608 would fail it.
    EXPECT_EQ(Depth(1, 1), (uint32_t)(0.5 * 0xFFFFFF));
    EXPECT_EQ(Depth(2, 1), 0xFFFFFFu) << "clamped to 1";
    EXPECT_EQ(Pixel(2, 1), 0u) << "1.0 is not less than the cleared 1.0";
}

TEST_F(Pixels, StencilPixelsWriteTheirValuesThroughTheWriteMaskOnly)
{
    Stream s;
    s.Add(GpCode_StencilMask, {0x0F});
    Raster(s, 0, 0);
    // 0x35 loses its high digit to the mask and is stored as 0x05; 0x0A fits within the mask. No
    // stencil test is enabled.
    Draw(s, 3, 2, 1, {0x35, 0x0A});
    Run(s);
    EXPECT_EQ(Stencil(0, 0), 0x05);
    EXPECT_EQ(Stencil(1, 0), 0x0A);
    EXPECT_EQ(Pixel(0, 0), 0u) << "stencil drawing leaves colour alone";
}

TEST_F(Pixels, DrawingIsClippedToTheWindowAndTheScissorBox)
{
    // A 4 x 4 image whose raster position hangs over the window's top-right corner, and the
    // frame memory just outside the window marked so that a stray write shows.
    board_.FillColour(sim::FrameBuffer::Back, kOriginX + kWidth, kOriginY - 4, 4, 4 + kHeight, 0x11111111u);
    // The top of the window is its lowest frame row, so the strip above it lies at kOriginY - 4 to
    // kOriginY - 1. Together the two fills cover everywhere the overhanging part of the image
    // could land.
    board_.FillColour(sim::FrameBuffer::Back, kOriginX, kOriginY - 4, kWidth, 4, 0x11111111u);
    Stream s;
    Raster(s, (float)kWidth - 2, (float)kHeight - 2);
    Draw(s, 1, 4, 4, std::vector<uint32_t>(16, kRed));
    Run(s);
    // Only the image's lower-left 2 x 2 pixels lie inside the window.
    EXPECT_EQ(Covered(kRed).size(), 4u);
    uint32_t outside = 0;
    board_.Run([&](sim::FrameMemories& m) {
        // This is window position (kWidth, kHeight), diagonally past the corner, where image pixel
        // (2, 2) would go without clipping.
        outside = m.Colour(sim::FrameBuffer::Back)[sim::FrameMemories::Index(kOriginX + kWidth, kOriginY - 1)];
    });
    EXPECT_EQ(outside, 0x11111111u);

    Stream scissored;
    scissored.Add(GpCode_Scissor, {1, 1, 2, 2}).Enable(GpCapScissorTest);
    Raster(scissored, 0, 0);
    Draw(scissored, 1, 4, 4, std::vector<uint32_t>(16, kGreen));
    Run(scissored);
    EXPECT_EQ(Covered(kGreen), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
}

TEST_F(Pixels, AFarRasterPositionClipsCleanly)
{
    Stream s;
    // 1e30 fits no 32-bit integer. The bitmap's origin pushes its start further out still, to 2e30
    // and -2e30. Neither may draw or raise a completion bit.
    Raster(s, 1e30f, -1e30f);
    Draw(s, 1, 2, 2, std::vector<uint32_t>(4, kRed));
    Bitmap(s, 8, 1, -1e30f, 1e30f, 0, 0, {0xFF000000u});
    Run(s);
    EXPECT_TRUE(Covered(kRed).empty());
    EXPECT_TRUE(Covered(kWhite).empty());
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(Pixels, AnOverlappingCopyReadsTheSourceBeforeWriting)
{
    // Row 0: pixels 0..3 hold 1, 2, 3, 4; copied one to the right onto itself.
    Stream s;
    Raster(s, 0, 0);
    Draw(s, 1, 4, 1, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
    Raster(s, 1, 0);
    // The words are kind, source x and y, width and height; the destination is the raster
    // position. Copying in place from left to right would carry the first value along and leave 1
    // in every pixel.
    s.Add(GpCode_CopyPixels, {0, 0, 0, 4, 1});
    Run(s);
    EXPECT_EQ(Pixel(0, 0), 0xFF000001u);
    EXPECT_EQ(Pixel(1, 0), 0xFF000001u);
    EXPECT_EQ(Pixel(2, 0), 0xFF000002u);
    EXPECT_EQ(Pixel(3, 0), 0xFF000003u);
    EXPECT_EQ(Pixel(4, 0), 0xFF000004u);
}

TEST_F(Pixels, CopiesOfDepthAndStencilAndOfASourceOutsideTheWindow)
{
    Stream s;
    // Clear value 6 is depth (2) and stencil (4) together. The second clear is bounded by the
    // scissor box, so the copy destination differs from its source and a copy that did nothing
    // would show.
    s.Add(GpCode_ClearDepth, {Fl(0.25f)}).Add(GpCode_ClearStencil, {7}).Add(GpCode_Clear, {6});
    s.Add(GpCode_Scissor, {0, 0, 2, 2}).Enable(GpCapScissorTest).Add(GpCode_ClearDepth, {Fl(1)});
    s.Add(GpCode_ClearStencil, {0}).Add(GpCode_Clear, {6}).Enable(GpCapScissorTest, false);
    // (0..1, 0..1) hold depth 1.0 and stencil 0, the rest 0.25 and 7. Depth is written only
    // with the depth test on.
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {7});
    Raster(s, 0, 0, 0, 0, 1, 0);
    // Kind 1 copies depth and kind 2 stencil, both from (4, 4). The stencil copy is a single
    // pixel, which is why (1, 0) must keep its 0.
    s.Add(GpCode_CopyPixels, {1, 4, 4, 2, 2});
    s.Add(GpCode_CopyPixels, {2, 4, 4, 1, 1});
    Run(s);
    EXPECT_EQ(Depth(0, 0), Depth(5, 5));
    EXPECT_EQ(Depth(1, 1), Depth(5, 5));
    EXPECT_EQ(Depth(2, 2), Depth(5, 5));
    EXPECT_EQ(Pixel(1, 1), kGreen) << "copied depth fragments take the raster colour";
    EXPECT_EQ(Stencil(0, 0), 7u);
    EXPECT_EQ(Stencil(1, 0), 0u);

    // A source reaching left of the window: only its inside part is copied.
    Stream c;
    // The depth test is still on from the first stream and has to be switched off for this
    // channel.
    c.Enable(GpCapDepthTest, false);
    Raster(c, 0, 10);
    Draw(c, 1, 2, 1, {kRed, kRed});
    Raster(c, 20, 10);
    Draw(c, 1, 1, 1, {kWhite});
    // Source columns -1, 0 and 1 map to 20, 21 and 22. Column 20 was painted white beforehand, so
    // skipping it can be told from writing something there.
    c.Add(GpCode_CopyPixels, {0, (uint32_t)-1, 10, 3, 1});
    Run(c);
    EXPECT_EQ(Pixel(20, 10), kWhite) << "source column -1 has no pixel";
    EXPECT_EQ(Pixel(21, 10), kRed);
    EXPECT_EQ(Pixel(22, 10), kRed);
}

TEST_F(Pixels, FogReachesBitmapAndPixelFragmentsFromTheRasterDistance)
{
    // Linear fog from 0 to 2; the raster position at eye z -1 is half fogged towards blue.
    Stream s;
    s.PixelSpace(kWidth, kHeight);
    s.Add(GpCode_Fog, {1, 1}).Add(GpCode_Fog, {3, Fl(0)}).Add(GpCode_Fog, {4, Fl(2)});
    s.Add(GpCode_Fog, {6, Fl(1), Fl(0), Fl(0), Fl(1)}).Enable(GpCapFog);
    // RasterPos is used rather than setting the raster state directly, because the fog needs an
    // eye distance. At distance 1 the factor is (2 - 1) / (2 - 0) = 0.5.
    s.Colour(1, 0, 0).Add(GpCode_RasterPos, {Fl(5), Fl(5), Fl(-1), Fl(1)});
    // The bitmap's move of 1 takes the raster position from x 5 to 6, where the drawn pixel then
    // lands.
    Bitmap(s, 1, 1, 0, 0, 1, 0, {0x80000000u});
    Draw(s, 1, 1, 1, {0xFF00FF00u});
    Run(s);
    for (int x : {5, 6}) {
        uint32_t p = Pixel(x, 5);
        EXPECT_NEAR((double)(p & 0xFF), 127.5, 1.0) << x << ": blue from the fog";
        // One fragment was red and the other green, so the sum of both components gives the
        // unfogged half in either case.
        EXPECT_NEAR((double)(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF)), 127.5, 1.0) << x;
    }
}

TEST_F(Pixels, ColourIndexPixelsAndBitmapsUseIndexes)
{
    sim::ChannelWindow w = Window();
    w.rgba = false;
    firmware_.SetChannelWindow(1, w);
    Stream s;
    s.Add(GpCode_CurrentRasterPosition, {Fl(0), Fl(0), 0, Fl(1), 1});
    // In a colour-index window the first word of the raster colour is the index, and bitmaps draw
    // with it.
    s.Add(GpCode_CurrentRasterColor, {Fl(9), 0, 0, 0});
    Draw(s, 0, 2, 1, {Fl(5.0f), Fl(300.0f)});
    s.Add(GpCode_CurrentRasterPosition, {Fl(0), Fl(1), 0, Fl(1), 1});
    Bitmap(s, 1, 1, 0, 0, 0, 0, {0x80000000u});
    Run(s);
    EXPECT_EQ(Pixel(0, 0), 5u);
    // Only the low 8 bits of an index are kept: 300 becomes 44.
    EXPECT_EQ(Pixel(1, 0), 300u & 0xFF);
    EXPECT_EQ(Pixel(0, 1), 9u);
}

TEST_F(Pixels, MissingWordsAreNotDrawnAndMalformedPiecesAreReported)
{
    Stream s;
    Raster(s, 0, 0);
    s.Add(GpCode_DrawPixels, {1, 4, 1});
    // The close is well formed, with count 2 and two words, but the drawing has room for four. The
    // two pixels that arrived are drawn and the shortfall is not an error.
    s.Add(GpCode_DrawPixelsDataClose, {2, kRed, kRed});
    s.Add(GpCode_DrawPixelsEnd, {0});
    Run(s);
    EXPECT_EQ(Covered(kRed).size(), 2u);
    EXPECT_EQ(Completion(1), 0u);

    struct Case {
        const char* what;
        Stream stream;
        // The whole expected completion value, so any extra bit fails the case too.
        uint32_t bit;
    };
    std::vector<Case> cases;
    cases.push_back({"data without a bitmap", Stream().Add(GpCode_ImageDataClose, {1, 0}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"end without a drawing", Stream().Add(GpCode_DrawPixelsEnd, {0}), QX4R_COMPLETION_INVALID_OPERATION});
    // The count says 3 but two words follow. This stream and the next never end their drawing, and
    // the cases after them run on the same channel.
    cases.push_back({"count disagrees", Stream().Add(GpCode_DrawPixels, {1, 2, 1}).Add(GpCode_DrawPixelsDataClose, {3, 1, 2}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"pixel data for a bitmap",
                     Stream().Add(GpCode_Bitmap, {1, 1, 0, 0, 0, 0}).Add(GpCode_DrawPixelsDataClose, {1, 1}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"unknown kind", Stream().Add(GpCode_DrawPixels, {7, 1, 1}), QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"negative size", Stream().Add(GpCode_Bitmap, {(uint32_t)-1, 1, 0, 0, 0, 0}),
                     QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"unknown copy kind", Stream().Add(GpCode_CopyPixels, {3, 0, 0, 1, 1}), QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"inside Begin", Stream().Begin(4).Add(GpCode_CopyPixels, {0, 0, 0, 1, 1}).End(),
                     QX4R_COMPLETION_INVALID_OPERATION});
    for (Case& c : cases) {
        // Bits left by the previous case would otherwise show up in this one's result.
        ClearCompletion();
        Run(c.stream);
        EXPECT_EQ(Completion(1), c.bit) << c.what;
    }
}

// The bitmap cache: a slot loaded with ListBitmap draws through BitmapCall exactly what the same
// Bitmap draws, in any channel, as often as it is called.
TEST_F(Pixels, ACachedBitmapDrawsWhatTheSameBitmapDraws)
{
    // The rows have 2, 2, 2, 2 and 8 set bits, 16 in all, which the count below confirms before
    // the cached copy is compared.
    const std::vector<uint32_t> rows = {0x81000000u, 0x42000000u, 0x24000000u, 0x18000000u, 0xFF000000u};
    struct Case {
        uint32_t handle;
        uint32_t piece, close;
    };
    // The handles sit at the edges of the two slot ranges: 0 to 78 are small slots filled by
    // ImageData, 79 to 511 large ones filled by BitmapData.
    const Case cases[] = {{0, GpCode_ImageDataPiece, GpCode_ImageDataClose},
                          {78, GpCode_ImageDataPiece, GpCode_ImageDataClose},
                          {79, GpCode_BitmapDataPiece, GpCode_BitmapDataClose},
                          {511, GpCode_BitmapDataPiece, GpCode_BitmapDataClose}};
    for (const Case& c : cases) {
        Stream clear;
        clear.Add(GpCode_Clear, {1});
        Run(clear);
        Stream straight;
        Raster(straight, 3.0f, 4.0f, 0, 1, 0, 0);
        Bitmap(straight, 8, 5, 1.0f, 2.0f, 9.0f, 1.0f, rows);
        Run(straight);
        auto expected = Covered(kRed);
        auto [ex, ey] = RasterWindow();
        ASSERT_EQ(expected.size(), 16u);

        // The directly drawn bitmap has to go first, or its pixels would satisfy the check for the
        // cached one.
        Run(clear);
        Stream cached;
        cached.Add(GpCode_ListBitmap, {c.handle, 8, 5, Fl(1.0f), Fl(2.0f), Fl(9.0f), Fl(1.0f)});
        Run8(cached, c.piece, c.close, rows);
        Raster(cached, 3.0f, 4.0f, 0, 1, 0, 0);
        cached.Add(GpCode_BitmapCall, {c.handle}).Add(GpCode_BitmapCallEnd, {0});
        Run(cached);
        EXPECT_EQ(Covered(kRed), expected) << c.handle;
        auto [x, y] = RasterWindow();
        EXPECT_FLOAT_EQ(x, ex) << c.handle;
        EXPECT_FLOAT_EQ(y, ey) << c.handle;
        // Called again from where the first call left the raster position.
        Stream again;
        again.Add(GpCode_BitmapCall, {c.handle}).Add(GpCode_BitmapCallEnd, {0});
        Run(again);
        // The first call moved the raster position by 9, more than the width of 8, so the second
        // copy overlaps nothing and the count doubles.
        EXPECT_EQ(Covered(kRed).size(), 32u) << c.handle;
        EXPECT_EQ(Completion(1), 0u) << c.handle;
    }
}

TEST_F(Pixels, ASlotLoadWithMissingWordsIsNotDrawn)
{
    Stream s;
    s.Add(GpCode_ListBitmap, {5, 8, 3, 0, 0, Fl(2.0f), 0});
    // Unlike a direct drawing, which shows the words it received, a slot with a row missing is
    // refused as a whole. The call then skips the move of 2 as well.
    s.Add(GpCode_ImageDataClose, {2, 0xFF000000u, 0xFF000000u});  // two rows of three
    Raster(s, 0, 0, 0, 1, 0, 0);
    s.Add(GpCode_BitmapCall, {5}).Add(GpCode_BitmapCallEnd, {0});
    Run(s);
    EXPECT_TRUE(Covered(kRed).empty());
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_OPERATION);
    EXPECT_FLOAT_EQ(RasterWindow().first, 0.0f) << "the raster position stays";
    // Loaded whole afterwards, the slot draws.
    ClearCompletion();
    Stream whole;
    whole.Add(GpCode_ListBitmap, {5, 8, 3, 0, 0, Fl(2.0f), 0});
    whole.Add(GpCode_ImageDataClose, {3, 0xFF000000u, 0xFF000000u, 0xFF000000u});
    whole.Add(GpCode_BitmapCall, {5}).Add(GpCode_BitmapCallEnd, {0});
    Run(whole);
    // Three full rows of 8. The raster position and red colour still stand from the first stream.
    EXPECT_EQ(Covered(kRed).size(), 24u);
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(Pixels, ASlotOverwrittenInTextureMemoryIsNotDrawn)
{
    Stream load;
    load.Add(GpCode_ListBitmap, {200, 8, 1, 0, 0, 0, 0}).Add(GpCode_BitmapDataClose, {1, 0xFF000000u});
    Run(load);
    // Texels written over the slot's header: a width no slot holds, the loaded word still 1.
    board_.Run([&](sim::FrameMemories& m) { m.texture[sim::fw::BitmapSlotTexel(200)] = 0x7FFFFFFFu; });
    Stream call;
    Raster(call, 0, 0, 0, 1, 0, 0);
    call.Add(GpCode_BitmapCall, {200}).Add(GpCode_BitmapCallEnd, {0});
    Run(call);
    EXPECT_TRUE(Covered(kRed).empty());
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_OPERATION);
}

TEST_F(Pixels, MalformedCacheCommandsAreReported)
{
    struct Case {
        const char* what;
        Stream stream;
        uint32_t bit;
    };
    std::vector<Case> cases;
    // 511 is the last handle. One past it is an invalid operation, while a bad size for an
    // existing slot is reported as an invalid enum.
    cases.push_back({"handle past the cache", Stream().Add(GpCode_ListBitmap, {512, 1, 1, 0, 0, 0, 0}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    // The limits depend on the slot: handle 3 refuses 17 rows, and handle 100, a large slot,
    // refuses 33 columns.
    cases.push_back({"17 rows in a small slot", Stream().Add(GpCode_ListBitmap, {3, 1, 17, 0, 0, 0, 0}),
                     QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"33 columns in a large slot", Stream().Add(GpCode_ListBitmap, {100, 33, 1, 0, 0, 0, 0}),
                     QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"negative size", Stream().Add(GpCode_ListBitmap, {100, (uint32_t)-4, 1, 0, 0, 0, 0}),
                     QX4R_COMPLETION_INVALID_ENUM});
    cases.push_back({"BitmapData for a small slot",
                     Stream().Add(GpCode_ListBitmap, {3, 8, 1, 0, 0, 0, 0}).Add(GpCode_BitmapDataClose, {1, 1}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    // ImageData serves both small slots and plain bitmaps. With a large slot loading it is taken
    // for the latter, and no Bitmap is open.
    cases.push_back({"ImageData for a large slot is a bitmap piece without a Bitmap",
                     Stream().Add(GpCode_ListBitmap, {90, 8, 1, 0, 0, 0, 0}).Add(GpCode_ImageDataClose, {1, 1}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"BitmapData without a load", Stream().Add(GpCode_BitmapDataClose, {1, 1}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"count disagrees",
                     Stream().Add(GpCode_ListBitmap, {90, 8, 2, 0, 0, 0, 0}).Add(GpCode_BitmapDataClose, {3, 1, 1}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"call past the cache", Stream().Add(GpCode_BitmapCall, {600}), QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"end without a call", Stream().Add(GpCode_BitmapCallEnd, {0}), QX4R_COMPLETION_INVALID_OPERATION});
    // No earlier case loads slot 200, so the call finds it empty. The error comes from the slot's
    // contents, not from its handle, which is in range.
    cases.push_back({"slot never loaded", Stream().Add(GpCode_BitmapCall, {200}).Add(GpCode_BitmapCallEnd, {0}),
                     QX4R_COMPLETION_INVALID_OPERATION});
    cases.push_back({"load inside Begin", Stream().Begin(4).Add(GpCode_ListBitmap, {90, 1, 1, 0, 0, 0, 0}).End(),
                     QX4R_COMPLETION_INVALID_OPERATION});
    for (Case& c : cases) {
        ClearCompletion();
        Run(c.stream);
        EXPECT_EQ(Completion(1), c.bit) << c.what;
    }
}

}  // namespace
}  // namespace boardtest
