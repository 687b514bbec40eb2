// The pixel commands through the whole stack: what reaches the GP, what the board's memories
// hold afterwards, read back value by value with glReadPixels, on both paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel_fixture.h"

namespace {

// Draws, copies, clears and reads pixels in small windows and compares the results with values
// computed in the test. Suites with a parameter run each case twice, through the GP and through
// the host, with the same expected pixels, so a difference between the paths fails one of the two.
// The GP suite looks at the commands as well: Mark sets a starting point, and Sent returns what
// followed. State such as the raster position, pixel store modes and transfer values carries over
// from call to call within a test, which is why many tests put a value back before the next step.
class BothPaths : public PixelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        // The parameter picks the path: true binds for the host, false for the GP.
        BindPixels(GetParam());
    }
};

TEST_P(BothPaths, DrawnPixelsReadBackExactly)
{
    // The odd width needs no pack or unpack setting: RGBA bytes make rows of 37 * 4 = 148 bytes, a
    // multiple of the default alignment of 4.
    const int w = 37, h = 21;
    std::vector<uint8_t> image = PixelPattern(w, h);
    Gl().RasterPos2i(10, 20);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(ReadRgba(10, 20, w, h), image);
    // Nothing beside the image.
    EXPECT_EQ(Rgba(9, 20), 0u);
    EXPECT_EQ(Rgba(10 + w, 20), 0u);
}

TEST_P(BothPaths, ReadPixelsConvertsToEveryFormatAndType)
{
    const int w = 5, h = 3;
    std::vector<uint8_t> image = PixelPattern(w, h);
    Gl().RasterPos2i(4, 4);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Each entry says how to rebuild the expected output from the RGBA image. GL_LUMINANCE_ALPHA,
    // for example, has the sources {4, 3}: the clamped sum first, then alpha.
    struct Format {
        GLenum format;
        int components;
        // which image component each output component is (4: luminance r + g + b clamped)
        int source[4];
    };
    const Format formats[] = {
        {GL_RED, 1, {0}},          {GL_GREEN, 1, {1}},         {GL_BLUE, 1, {2}},
        {GL_ALPHA, 1, {3}},        {GL_RGB, 3, {0, 1, 2}},     {GL_RGBA, 4, {0, 1, 2, 3}},
        {GL_LUMINANCE, 1, {4}},    {GL_LUMINANCE_ALPHA, 2, {4, 3}},
    };
    const GLenum types[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT, GL_INT, GL_FLOAT};
    // With the default alignment of 4, five one-byte pixels would be padded to 8 bytes per row,
    // and the index arithmetic below would miss every row after the first.
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Format& f : formats) {
        for (GLenum type : types) {
            int size = type == GL_UNSIGNED_BYTE || type == GL_BYTE ? 1 : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2 : 4;
            // Sixteen extra bytes of 0xAB follow the image, so a write past its end changes memory
            // the test owns and can look at.
            std::vector<uint8_t> out((size_t)w * h * f.components * size + 16, 0xAB);
            Gl().ReadPixels(4, 4, w, h, f.format, type, out.data());
            ASSERT_EQ(Error(), (GLenum)GL_NO_ERROR);
            for (int i = 0; i < w * h; ++i) {
                for (int c = 0; c < f.components; ++c) {
                    double v;
                    if (f.source[c] == 4) {
                        // Luminance is the plain sum of red, green and blue without weights. Three
                        // components of 200 give 600 / 255, which is cut to 1.
                        v = std::min(1.0, (image[i * 4] + image[i * 4 + 1] + image[i * 4 + 2]) / 255.0);
                    } else {
                        v = image[i * 4 + f.source[c]] / 255.0;
                    }
                    const uint8_t* at = &out[((size_t)i * f.components + c) * size];
                    double got = 0, step = 0;
                    switch (type) {
                    // got is the stored value turned back into 0 to 1, and step is the size of one
                    // unit of the type, which sets the tolerance.
                    case GL_UNSIGNED_BYTE: got = at[0] / 255.0; step = 1 / 255.0; break;
                    // Signed types use GL's (2c + 1) / (2^n - 1) rule: 127 gives 1 and -128 gives
                    // -1, so zero has no exact value and one unit is 2 / 255.
                    case GL_BYTE: got = (2.0 * (int8_t)at[0] + 1) / 255.0; step = 2 / 255.0; break;
                    case GL_UNSIGNED_SHORT: { uint16_t s; std::memcpy(&s, at, 2); got = s / 65535.0; step = 1 / 65535.0; break; }
                    case GL_SHORT: { int16_t s; std::memcpy(&s, at, 2); got = (2.0 * s + 1) / 65535.0; step = 2 / 65535.0; break; }
                    // One unit of a 32-bit integer is about 2.3e-10, far finer than
                    // single-precision arithmetic, so a fixed 1e-6 stands in for it.
                    case GL_UNSIGNED_INT: { uint32_t s; std::memcpy(&s, at, 4); got = s / 4294967295.0; step = 1e-6; break; }
                    case GL_INT: { int32_t s; std::memcpy(&s, at, 4); got = (2.0 * s + 1) / 4294967295.0; step = 1e-6; break; }
                    default: { float s; std::memcpy(&s, at, 4); got = s; step = 1e-6; break; }
                    }
                    // Rounding to the nearest value is off by at most half a unit. The factor 0.51
                    // and the added 1e-6 leave room for the arithmetic itself.
                    ASSERT_NEAR(got, v, step * 0.51 + 1e-6) << "format " << f.format << " type " << type << " pixel "
                                                             << i << " component " << c;
                }
            }
            EXPECT_EQ(out[out.size() - 1], 0xAB) << "nothing written beyond the image";
        }
    }
}

TEST_P(BothPaths, PackModesPlaceEveryRowAndPixel)
{
    const int w = 6, h = 4;
    std::vector<uint8_t> image = PixelPattern(w, h);
    Gl().RasterPos2i(0, 0);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // RGB bytes into rows of 10 pixels, skipping 2 rows and 3 pixels, alignment 8.
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 10);
    Gl().PixelStorei(GL_PACK_SKIP_ROWS, 2);
    Gl().PixelStorei(GL_PACK_SKIP_PIXELS, 3);
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 8);
    const int rowBytes = 32;  // 30 rounded up to 8
    // Filled with 0x11, so that skipped rows, skipped pixels and row padding can be told from
    // bytes that were written.
    std::vector<uint8_t> out((size_t)rowBytes * (h + 2), 0x11);
    Gl().ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    for (int y = 0; y < h + 2; ++y) {
        for (int b = 0; b < rowBytes; ++b) {
            uint8_t got = out[(size_t)y * rowBytes + b];
            // Turns a byte position back into an image column: byte 9 is 9 / 3 - 3 = column 0, and
            // smaller bytes give a negative column, the skipped pixels.
            int x = b / 3 - 3, c = b % 3;
            // Bytes 30 and 31 are the padding up to the alignment, and columns 6 and above lie in
            // the row length but beyond the image. Both must keep the fill value.
            bool inside = y >= 2 && b < 30 && x >= 0 && x < w;
            uint8_t expected = inside ? image[((size_t)(y - 2) * w + x) * 4 + c] : 0x11;
            ASSERT_EQ(got, expected) << y << " " << b;
        }
    }
    // Swapped shorts.
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The skips have to be cleared, or the single value read next would land well past the
    // one-element array.
    Gl().PixelStorei(GL_PACK_SKIP_ROWS, 0);
    Gl().PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    Gl().PixelStorei(GL_PACK_SWAP_BYTES, GL_TRUE);
    uint16_t red[1] = {0};
    Gl().ReadPixels(1, 0, 1, 1, GL_RED, GL_UNSIGNED_SHORT, red);
    uint16_t plain = (uint16_t)(image[4] * 257);
    EXPECT_EQ(red[0], (uint16_t)(plain >> 8 | plain << 8));
}

TEST_P(BothPaths, DepthAndStencilReadBackAndDrawBack)
{
    Gl().ClearDepth(0.25);
    Gl().ClearStencil(0x5A);
    Gl().Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    float depth[4] = {};
    Gl().ReadPixels(3, 3, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    for (float d : depth) EXPECT_NEAR(d, 0.25, 1e-6);
    uint32_t depthInts[1] = {};
    Gl().ReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depthInts);
    // A tolerance of 600 is about 1.4e-7 of the full range, which leaves room for a depth buffer
    // coarser than 32 bits.
    EXPECT_NEAR((double)depthInts[0], 0.25 * 4294967295.0, 600.0);
    uint8_t stencil[4] = {};
    // With the default alignment of 4 the second row would start at byte 4, just past the array.
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);  // two rows of two bytes, back to back
    Gl().ReadPixels(3, 3, 2, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    for (uint8_t s : stencil) EXPECT_EQ(s, 0x5A);
    // Stencil as a bitmap: 0x5A is not 0, so every bit is set; LSB first changes nothing then.
    uint8_t bits[2] = {0, 0};
    // Ten pixels fill one byte and the two highest bits of the next, so the second byte is 0xC0
    // and its six unused bits stay 0.
    Gl().ReadPixels(3, 3, 10, 1, GL_STENCIL_INDEX, GL_BITMAP, bits);
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[1], 0xC0);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);

    // Drawing depth and stencil values back: depth needs the depth test to be written.
    Gl().Enable(GL_DEPTH_TEST);
    // The default comparison, GL_LESS, would reject all three values, since the buffer was cleared
    // to 0.25 and they are larger.
    Gl().DepthFunc(GL_ALWAYS);
    float values[3] = {0.5f, 0.75f, 1.0f};
    Gl().RasterPos2i(20, 20);
    Gl().DrawPixels(3, 1, GL_DEPTH_COMPONENT, GL_FLOAT, values);
    Gl().Disable(GL_DEPTH_TEST);
    float back[3] = {};
    Gl().ReadPixels(20, 20, 3, 1, GL_DEPTH_COMPONENT, GL_FLOAT, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], values[i], 1e-6) << i;
    uint8_t indexes[3] = {1, 2, 250};
    // Drawing pixels does not move the raster position, so the indexes land at (20, 20) again.
    Gl().DrawPixels(3, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, indexes);
    uint8_t stencilBack[3] = {};
    Gl().ReadPixels(20, 20, 3, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencilBack);
    EXPECT_EQ(std::vector<uint8_t>(stencilBack, stencilBack + 3), std::vector<uint8_t>(indexes, indexes + 3));
}

TEST_P(BothPaths, BitmapsDrawTheRasterColourAndMoveThePosition)
{
    Gl().Color3f(1.0f, 0.0f, 0.0f);
    Gl().RasterPos2i(10, 10);
    Gl().Color3f(0.0f, 1.0f, 0.0f);  // after the raster position: not its colour
    // The highest bit is the leftmost pixel: 0xA0 starts with 101 and 0x40 with 010.
    const GLubyte bitmap[2] = {0xA0, 0x40};  // rows from the bottom: x.x / .x.
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The origin moves the image one pixel left of the position, to (9, 10), and the position then
    // advances by (5, 1) to (15, 11). The second call therefore draws at (14, 11).
    Gl().Bitmap(3, 2, 1.0f, 0.0f, 5.0f, 1.0f, bitmap);
    Gl().Bitmap(3, 2, 1.0f, 0.0f, 5.0f, 1.0f, bitmap);
    // The block starts at (8, 10), so red(1, 0) below is the window pixel (9, 10) and red(6, 1) is
    // (14, 11).
    std::vector<uint8_t> rows = ReadRgba(8, 10, 12, 3);
    auto red = [&](int x, int y) { return rows[((size_t)y * 12 + x) * 4] == 255 && rows[((size_t)y * 12 + x) * 4 + 1] == 0; };
    // First bitmap at (9, 10), the second one at (14, 11).
    EXPECT_TRUE(red(1, 0));
    EXPECT_FALSE(red(2, 0));
    EXPECT_TRUE(red(3, 0));
    EXPECT_TRUE(red(2, 1));
    EXPECT_TRUE(red(6, 1));
    EXPECT_TRUE(red(8, 1));
    EXPECT_TRUE(red(7, 2));
    EXPECT_FALSE(red(0, 0));
    GLfloat position[4];
    // Two moves of (5, 1) from (10, 10) give (20, 12). The origin shifts the image only and never
    // the position.
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 20.0f);
    EXPECT_FLOAT_EQ(position[1], 12.0f);
}

TEST_P(BothPaths, BitmapsAreFoggedFromTheRasterDistance)
{
    const GLfloat blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Gl().Fogi(GL_FOG_MODE, GL_LINEAR);
    Gl().Fogf(GL_FOG_START, 0.0f);
    Gl().Fogf(GL_FOG_END, 2.0f);
    Gl().Fogfv(GL_FOG_COLOR, blue);
    Gl().Enable(GL_FOG);
    Gl().Color3f(1.0f, 0.0f, 0.0f);
    // The linear factor is (end - distance) / (end - start) = (2 - 1) / 2 = 0.5, so half the red
    // stays and half the blue fog is added, 127.5 each.
    Gl().RasterPos3f(5.0f, 5.0f, -1.0f);  // eye distance 1: half fogged
    const GLubyte one[1] = {0x80};
    Gl().Bitmap(1, 1, 0, 0, 0, 0, one);
    Gl().Disable(GL_FOG);
    uint32_t p = Rgba(5, 5);
    // Rgba packs red in the top byte, then green, blue and alpha, so blue is found with a shift by
    // 8.
    EXPECT_NEAR((double)(p >> 24), 127.5, 1.0);
    EXPECT_NEAR((double)((p >> 8) & 0xFF), 127.5, 1.0);
}

TEST_P(BothPaths, CopiesReadTheSourceBeforeWritingOverIt)
{
    const int w = 8, h = 6;
    std::vector<uint8_t> image = PixelPattern(w, h);
    Gl().RasterPos2i(30, 30);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // The source covers x 30 to 37 and y 30 to 35, the target x 33 to 40 and y 32 to 37. They
    // share 5 by 4 pixels, which a copy that wrote while reading from the lower left would read
    // back already changed.
    Gl().RasterPos2i(33, 32);
    Gl().CopyPixels(30, 30, w, h, GL_COLOR);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(ReadRgba(33, 32, w, h), image);
    // The part the copy did not cover keeps the original.
    EXPECT_EQ(Rgba(30, 30), (uint32_t)image[0] << 24 | (uint32_t)image[1] << 16 | (uint32_t)image[2] << 8 | image[3]);
}

TEST_P(BothPaths, ZoomedPixelsCoverTheirSquares)
{
    const GLubyte two[8] = {255, 0, 0, 255, 0, 0, 255, 255};  // red, blue
    // Pixel 0 becomes a 3 by 2 block over x 50 to 52 and y 50 to 51, and pixel 1 the block next to
    // it over x 53 to 55.
    Gl().PixelZoom(3.0f, 2.0f);
    Gl().RasterPos2i(50, 50);
    Gl().DrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, two);
    Gl().PixelZoom(-1.0f, 1.0f);
    Gl().RasterPos2i(100, 50);
    Gl().DrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, two);
    // The loops go one pixel beyond the blocks to the left, to the right and above, so a block
    // that is too large is caught as well.
    for (int y = 50; y < 53; ++y) {
        for (int x = 49; x < 57; ++x) {
            uint32_t expected = y < 52 && x >= 50 && x < 53 ? 0xFF0000FFu : y < 52 && x >= 53 && x < 56 ? 0x0000FFFFu : 0u;
            EXPECT_EQ(Rgba(x, y), expected) << x << ", " << y;
        }
    }
    // Mirrored: pixel 0 covers [99, 100), pixel 1 [98, 99).
    EXPECT_EQ(Rgba(99, 50), 0xFF0000FFu);
    EXPECT_EQ(Rgba(98, 50), 0x0000FFFFu);
    // The raster position's own column stays empty, because a negative zoom covers the pixels to
    // its left.
    EXPECT_EQ(Rgba(100, 50), 0u);
}

TEST_P(BothPaths, TransferScalesBiasesAndMaps)
{
    const GLubyte grey[4] = {200, 100, 50, 255};
    // Red becomes 200 * 2 = 400, which is cut to 255. Green becomes 100 plus half of 255, 227.5,
    // and may round either way.
    Gl().PixelTransferf(GL_RED_SCALE, 2.0f);
    Gl().PixelTransferf(GL_GREEN_BIAS, 0.5f);
    Gl().RasterPos2i(5, 5);
    Gl().DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    // Put back before the pixel is read, since transfer values apply to glReadPixels too and would
    // change the result a second time.
    Gl().PixelTransferf(GL_RED_SCALE, 1.0f);
    Gl().PixelTransferf(GL_GREEN_BIAS, 0.0f);
    uint32_t p = Rgba(5, 5);
    EXPECT_EQ(p >> 24, 255u) << "clamped";
    EXPECT_NEAR((double)((p >> 16) & 0xFF), 100.0 + 127.5, 1.0);
    // Colour indexes in RGBA mode go through the I_TO maps.
    GLfloat reds[2] = {0.0f, 1.0f};
    // An index map's size is a power of two, and indexes are masked with size - 1. Green and blue
    // keep their initial maps, which give 0, so index 0 gives 0x00000000 and index 3 gives
    // 0xFF0000FF.
    Gl().PixelMapfv(GL_PIXEL_MAP_I_TO_R, 2, reds);
    Gl().PixelMapfv(GL_PIXEL_MAP_I_TO_A, 2, reds);
    const GLubyte indexes[2] = {0, 3};  // 3 masked to 1
    Gl().DrawPixels(2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
    EXPECT_EQ(Rgba(5, 5), 0x00000000u);
    EXPECT_EQ(Rgba(6, 5), 0xFF0000FFu);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
}

TEST_P(BothPaths, RectanglesFillTheirCorners)
{
    Gl().Color3f(0.0f, 0.0f, 1.0f);
    // The upper edges are left out: the rectangle fills x 10 to 13 and y 10 to 12, so (14, 12) and
    // (13, 13) stay empty.
    Gl().Recti(10, 10, 14, 13);
    Gl().Rectf(24.0f, 10.0f, 20.0f, 13.0f);  // clockwise, drawn too (no culling)
    EXPECT_EQ(Rgba(10, 10), 0x0000FFFFu);
    EXPECT_EQ(Rgba(13, 12), 0x0000FFFFu);
    EXPECT_EQ(Rgba(14, 12), 0u);
    EXPECT_EQ(Rgba(13, 13), 0u);
    EXPECT_EQ(Rgba(20, 10), 0x0000FFFFu);
    // Culling drops back faces by default. The pixel keeps the blue of the earlier rectangle, so
    // the red one was not drawn.
    Gl().Enable(GL_CULL_FACE);
    Gl().Color3f(1.0f, 0.0f, 0.0f);
    Gl().Rectf(24.0f, 10.0f, 20.0f, 13.0f);
    EXPECT_EQ(Rgba(20, 10), 0x0000FFFFu) << "a clockwise rectangle is a back face";
}

TEST_P(BothPaths, BadInputIsAnErrorOrAClip)
{
    std::vector<uint8_t> pixel(4, 0);
    // Each case holds a call and the one error it has to raise; the text names the case when a
    // check fails.
    struct Case {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    GLDISPATCHTABLE& gl = Gl();
    // The cases follow GL's rules: alignments are 1, 2, 4 or 8, maps from indexes have a power of
    // two as size, and a name from the wrong group is an unknown enum. The two cases inside Begin
    // call End themselves, so the next case starts outside a primitive.
    const Case cases[] = {
        {"negative draw width", [&] { gl.DrawPixels(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data()); }, GL_INVALID_VALUE},
        {"negative read height", [&] { gl.ReadPixels(0, 0, 1, -1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data()); }, GL_INVALID_VALUE},
        {"unknown draw format", [&] { gl.DrawPixels(1, 1, 0x80E0, GL_UNSIGNED_BYTE, pixel.data()); }, GL_INVALID_ENUM},
        {"unknown read type", [&] { gl.ReadPixels(0, 0, 1, 1, GL_RGBA, 0x8033, pixel.data()); }, GL_INVALID_ENUM},
        {"bitmap of a colour format", [&] { gl.DrawPixels(1, 1, GL_RGBA, GL_BITMAP, pixel.data()); }, GL_INVALID_ENUM},
        {"index read in RGBA mode", [&] { gl.ReadPixels(0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, pixel.data()); },
         GL_INVALID_OPERATION},
        {"copy of no buffer", [&] { gl.CopyPixels(0, 0, 1, 1, GL_RGBA); }, GL_INVALID_ENUM},
        {"negative copy", [&] { gl.CopyPixels(0, 0, -1, 1, GL_COLOR); }, GL_INVALID_VALUE},
        {"negative bitmap", [&] { gl.Bitmap(-1, 1, 0, 0, 5, 5, pixel.data()); }, GL_INVALID_VALUE},
        {"read buffer aux0", [&] { gl.ReadBuffer(GL_AUX0); }, GL_INVALID_OPERATION},
        {"read buffer right", [&] { gl.ReadBuffer(GL_FRONT_RIGHT); }, GL_INVALID_OPERATION},
        {"read buffer nonsense", [&] { gl.ReadBuffer(GL_RGBA); }, GL_INVALID_ENUM},
        {"alignment 3", [&] { gl.PixelStorei(GL_PACK_ALIGNMENT, 3); }, GL_INVALID_VALUE},
        {"negative row length", [&] { gl.PixelStoref(GL_UNPACK_ROW_LENGTH, -2.5f); }, GL_INVALID_VALUE},
        {"unknown store", [&] { gl.PixelStorei(GL_RED_SCALE, 1); }, GL_INVALID_ENUM},
        {"unknown transfer", [&] { gl.PixelTransferi(GL_PACK_ALIGNMENT, 1); }, GL_INVALID_ENUM},
        {"map of 3 from indexes", [&] { GLfloat v[3] = {}; gl.PixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, v); }, GL_INVALID_VALUE},
        {"map of no map", [&] { GLfloat v[1] = {}; gl.PixelMapfv(GL_RED_SCALE, 1, v); }, GL_INVALID_ENUM},
        {"empty map", [&] { GLfloat v[1] = {}; gl.PixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, v); }, GL_INVALID_VALUE},
        {"raster position inside Begin", [&] { gl.Begin(GL_POINTS); gl.RasterPos2i(1, 1); gl.End(); }, GL_INVALID_OPERATION},
        {"rectangle inside Begin", [&] { gl.Begin(GL_POINTS); gl.Rectf(0, 0, 1, 1); gl.End(); }, GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(Error(), c.error) << c.what;
        // Each call raises exactly one error. A second one left behind would otherwise be blamed
        // on the next case.
        EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR) << c.what;
    }
    // A failed bitmap does not move the raster position.
    Gl().RasterPos2i(7, 7);
    Gl().Bitmap(-1, 1, 0, 0, 5, 5, pixel.data());
    GLfloat position[4];
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 7.0f);
    // Takes the error of the failed bitmap, so that the check after the null pointers starts with
    // none pending.
    Error();

    // Null pointers with sizes do nothing; a null bitmap still moves the position.
    Gl().ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Gl().DrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Null data still means a bitmap with no pixels to draw, so the position moves by 3, from 7 to
    // 10.
    Gl().Bitmap(4, 4, 0, 0, 3, 0, nullptr);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 10.0f);
}

TEST_P(BothPaths, RectanglesBeyondTheWindowReadAsZeroAndNeverOverrun)
{
    Gl().ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    // Half the rectangle hangs left of and below the window.
    const int w = 40, h = 30;
    std::vector<uint8_t> out((size_t)w * h * 4, 0x77);
    // Output pixel (20, 10) is the window's corner (0, 0). Everything before it in its row and all
    // ten rows below it lie outside, and those pixels are written as 0 rather than left at 0x77.
    Gl().ReadPixels(-20, -10, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(out[0], 0) << "outside the window";
    EXPECT_EQ(out[((size_t)10 * w + 20) * 4], 255) << "inside";
    // Much larger than the window, into a buffer of exactly its size (the sanitizer build
    // watches the edges).
    std::vector<uint8_t> big((size_t)1000 * 700 * 3);
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The corner (0, 0) of the window is output pixel (300, 200), and the last output pixel lies
    // beyond the opposite corner.
    Gl().ReadPixels(-300, -200, 1000, 700, GL_RGB, GL_UNSIGNED_BYTE, big.data());
    EXPECT_EQ(big[((size_t)200 * 1000 + 300) * 3], 255);
    EXPECT_EQ(big.back(), 0);

    // An image far larger than the window, drawn from far outside it.
    std::vector<uint8_t> huge((size_t)2500 * 1800 * 4, 0x40);
    Gl().RasterPos2i(0, 0);
    // A bitmap's move is not clipped, so the raster position stays valid at (-1000, -700), where
    // glRasterPos itself would make it invalid.
    Gl().Bitmap(0, 0, 0, 0, -1000.0f, -700.0f, nullptr);  // moves the position off the window
    // The image spans 2500 by 1800 pixels from there and covers the whole window, though its first
    // 1000 columns and 700 rows fall outside. The zoomed drawing repeats this with an even larger
    // area.
    Gl().DrawPixels(2500, 1800, GL_RGBA, GL_UNSIGNED_BYTE, huge.data());
    Gl().PixelZoom(1.5f, 1.5f);
    Gl().DrawPixels(2500, 1800, GL_RGBA, GL_UNSIGNED_BYTE, huge.data());
    Gl().PixelZoom(1.0f, 1.0f);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(Rgba(319, 239), 0x40404040u);
    // A raster position far outside the view is invalid: nothing is drawn.
    Gl().RasterPos3f(1e30f, 0.0f, 0.0f);
    Gl().Color3f(0, 0, 0);
    Gl().DrawPixels(4, 1, GL_RGBA, GL_UNSIGNED_BYTE, huge.data() + 4);
    GLfloat valid[4];
    // The valid flag is 0 after the position was clipped away, and glDrawPixels with an invalid
    // position is ignored without an error.
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION_VALID, valid);
    EXPECT_EQ(valid[0], 0.0f);
}

// Runs every BothPaths test twice. false is named Gp and true Host, and the name appears in the
// test's full name.
INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Gp"; });

// ---- what the GP receives ----------------------------------------------------------------------------
class GpCommands : public PixelTest {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        BindPixels(false);
        // Turned on after the binding, so that the commands of the binding's own upload do not
        // start the trace.
        workstation_.board().EnableTrace(true);
    }
    // Picks the commands with one code and keeps their order, so a test can count them or look at
    // their data without minding what lies between.
    std::vector<sim::ExecutedCommand> Of(const std::vector<sim::ExecutedCommand>& all, uint32_t code)
    {
        std::vector<sim::ExecutedCommand> out;
        for (auto& c : all) {
            if (c.code == code) out.push_back(c);
        }
        return out;
    }
};

TEST_F(GpCommands, OnePixelTravelsInOneClosingPiece)
{
    // With both matrices the identity, the position (0, 0, 0) with w = 1 lies in the middle of the
    // view volume, so it is accepted and sent.
    Gl().LoadIdentity();
    Gl().MatrixMode(GL_PROJECTION);
    Gl().LoadIdentity();
    Mark();
    Gl().RasterPos2i(0, 0);
    const GLubyte red[4] = {255, 0, 0, 255};
    Gl().DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, red);
    // The matrices glRasterPos flushes first are not the pixel commands'.
    std::vector<sim::ExecutedCommand> sent;
    for (auto& c : Sent()) {
        if (c.code != GpCode_MvpRows01 && c.code != GpCode_MvpRows23 && c.code != GpCode_SecondMatrixRows01 &&
            c.code != GpCode_SecondMatrixRows23) {
            sent.push_back(c);
        }
    }
    ASSERT_GE(sent.size(), 4u);
    std::vector<uint32_t> codes;
    for (auto& c : sent) codes.push_back(c.code);
    std::vector<uint32_t> expected = {GpCode_RasterPos, GpCode_DrawPixels, GpCode_DrawPixelsDataClose,
                                      GpCode_DrawPixelsEnd};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(sent[0].data, (std::vector<uint32_t>{0, 0, 0, FloatWord(1.0f)}));
    EXPECT_EQ(sent[1].data, (std::vector<uint32_t>{1, 1, 1}));
    // The first word counts the data words that follow. The pixel is one word, with alpha and red
    // in its upper half and green and blue in its lower half.
    EXPECT_EQ(sent[2].data, (std::vector<uint32_t>{1, 0xFFFF0000u}));
    EXPECT_EQ(sent[3].data, (std::vector<uint32_t>{0}));
}

TEST_F(GpCommands, ABitmapOf40By2IsFourWordsAndTheRasterPositionIsSentOnce)
{
    // With an unpack alignment of 1, a row of 40 bits is 5 bytes, and two rows make these 10.
    std::vector<GLubyte> bits(10, 0x81);
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Placed before Mark, so the RasterPos command it sends is not among those checked.
    Gl().RasterPos2i(5, 5);
    Mark();
    Gl().Bitmap(40, 2, 0, 0, 10, 0, bits.data());
    Gl().Bitmap(40, 2, 0, 0, 10, 0, bits.data());
    auto sent = Sent();
    EXPECT_TRUE(Of(sent, GpCode_RasterWindowPos).empty()) << "the GP holds the position glRasterPos sent";
    auto pieces = Of(sent, GpCode_ImageDataClose);
    ASSERT_EQ(pieces.size(), 2u);
    // The first word is the count, 4. Each row is padded to whole words on its own: four bytes of
    // 0x81, then one byte with three bytes of zero. The second row starts a new word and does not
    // continue in the padding.
    EXPECT_EQ(pieces[0].data, (std::vector<uint32_t>{4, 0x81818181u, 0x81000000u, 0x81818181u, 0x81000000u}));
    EXPECT_EQ(Of(sent, GpCode_BitmapEnd).size(), 2u);
    // The host reads the GP's position back before it needs it.
    GLfloat position[4];
    // Both bitmaps moved the position on the GP, 5 + 10 + 10 = 25, so a value kept only on the
    // host would still be 5.
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 25.0f);
}

TEST_F(GpCommands, RectanglesAreOnePacketAndRasterPositionsBeyondWAreInvalid)
{
    Gl().MatrixMode(GL_PROJECTION);
    Gl().LoadIdentity();
    Gl().Begin(GL_POINTS);  // the matrices go out with the first primitive
    Gl().End();
    Mark();
    Gl().Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    // A z of 1.0001 is greater than w = 1 and lies just outside the view volume. The host finds
    // this itself, so no command is sent and the position becomes invalid.
    Gl().RasterPos3f(0.0f, 0.0f, 1.0001f);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 6u) << "Begin, four vertices, End and no RasterPos";
    EXPECT_EQ(sent[0].code, (uint32_t)GpCode_Begin);
    EXPECT_EQ(sent[0].data[0], 9u);
    // Entry 1 is the first vertex, so this is the second one, (1, 0), and entry 4 is the fourth,
    // (0, 1). The corners go round counter-clockwise, starting at (0, 0).
    EXPECT_EQ(sent[2].data, (std::vector<uint32_t>{FloatWord(1.0f), FloatWord(0.0f)}));
    EXPECT_EQ(sent[4].data, (std::vector<uint32_t>{FloatWord(0.0f), FloatWord(1.0f)}));
    EXPECT_EQ(sent[5].code, (uint32_t)GpCode_End);
    GLfloat valid[4];
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION_VALID, valid);
    EXPECT_EQ(valid[0], 0.0f);
}

TEST_F(GpCommands, TransferOrZoomDecideTheCopysPath)
{
    Gl().RasterPos2i(10, 10);
    Mark();
    Gl().CopyPixels(0, 0, 4, 4, GL_COLOR);
    // Without transfer or zoom a copy is one command, as the GP reads and writes the pixels
    // itself.
    EXPECT_EQ(Of(Sent(), GpCode_CopyPixels).size(), 1u);
    Mark();
    // A scale other than 1 sends the copy through the host, which writes each of the 4 * 4 pixels
    // as a fragment of its own.
    Gl().PixelTransferf(GL_RED_SCALE, 0.5f);
    Gl().CopyPixels(0, 0, 4, 4, GL_COLOR);
    auto sent = Sent();
    EXPECT_TRUE(Of(sent, GpCode_CopyPixels).empty());
    EXPECT_EQ(Of(sent, GpCode_Fragment).size(), 16u) << "the host copies with the transfer";
    // Back to its default, so that only the zoom can send the next drawing to the host.
    Gl().PixelTransferf(GL_RED_SCALE, 1.0f);
    // A zoomed drawing with texturing on still goes through the host.
    Mark();
    Gl().PixelZoom(2.0f, 2.0f);
    const GLubyte white[4] = {255, 255, 255, 255};
    Gl().DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    sent = Sent();
    EXPECT_TRUE(Of(sent, GpCode_DrawPixels).empty());
    // One pixel at a zoom of 2 by 2 covers four window pixels, and each is a fragment.
    EXPECT_EQ(Of(sent, GpCode_Fragment).size(), 4u);
}

TEST_F(GpCommands, ReadBufferChoosesTheBufferRead)
{
    Gl().ClearColor(1, 0, 0, 1);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Rgba(1, 1), 0xFF0000FFu) << "the back buffer by default";
    // The clear went to the back buffer only, so the front one still reads as 0.
    Gl().ReadBuffer(GL_FRONT);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(Rgba(1, 1), 0u);
    Gl().ReadBuffer(GL_BACK_LEFT);
    EXPECT_EQ(Rgba(1, 1), 0xFF0000FFu);
    GLfloat mode[4];
    Gl().GetFloatv(GL_READ_BUFFER, mode);
    // The float holds the enum's value exactly, and the query returns the name that was set,
    // GL_BACK_LEFT, although it reads the same buffer as the default.
    EXPECT_EQ((GLenum)mode[0], (GLenum)GL_BACK_LEFT);
}

// ---- formats without the buffers -------------------------------------------------------------------
class Formats : public PixelTest {};

TEST_F(Formats, SingleBufferedAndBufferlessFormatsRefuseWhatTheyLack)
{
    // The second argument chooses the pixel format, and with it the buffers the context has.
    BindPixels(false, 4);  // double-buffered RGBA without depth or stencil
    GLubyte pixel[4] = {};
    Gl().ReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, pixel);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION);
    Gl().ReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION);
    Gl().DrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION);
    Gl().CopyPixels(0, 0, 1, 1, GL_DEPTH);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION);
    // The last call shows that the refusals depend on the buffer asked for and not on the format
    // as a whole.
    Gl().CopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR) << "a colour copy needs no depth buffer";
}

TEST_F(Formats, ReadBufferBackNeedsADoubleBufferedFormat)
{
    // A context without a back buffer can name only the front one, so GL_BACK is a known name that
    // is refused as an operation.
    BindPixels(false, 2);  // single-buffered
    Gl().ReadBuffer(GL_BACK);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION);
    Gl().ReadBuffer(GL_FRONT);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
}

TEST_F(Formats, ColourIndexPixelsReadAndDraw)
{
    BindPixels(false, 3);
    // In a colour-index format the clear uses the clear index and not the clear colour.
    Gl().ClearIndex(7.0f);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    GLubyte index[2] = {};
    Gl().ReadPixels(0, 0, 2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, index);
    EXPECT_EQ(index[0], 7);
    // The two indexes come back unchanged, so no scaling or map is applied on the way in or out.
    const GLubyte drawn[2] = {3, 200};
    Gl().RasterPos2i(4, 4);
    Gl().DrawPixels(2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, drawn);
    Gl().ReadPixels(4, 4, 2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, index);
    EXPECT_EQ(index[0], 3);
    EXPECT_EQ(index[1], 200);
    float asFloat[1] = {};
    // An index read as a float is the number itself, 3, and is not scaled to the range 0 to 1 as a
    // colour component would be.
    Gl().ReadPixels(4, 4, 1, 1, GL_COLOR_INDEX, GL_FLOAT, asFloat);
    EXPECT_FLOAT_EQ(asFloat[0], 3.0f);
    Gl().DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, drawn);
    EXPECT_EQ(Error(), (GLenum)GL_INVALID_OPERATION) << "RGBA pixels in colour-index mode";
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
}

// ---- the accumulation buffer ----------------------------------------------------------------------
class Accumulation : public PixelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        BindPixels(GetParam());
    }
    // An element is four signed 16-bit values in the order red, green, blue, alpha, 8 bytes in
    // all, and rowLength counts elements. With a row length of 100, (3, 3) lies at 303 * 8 = byte
    // 2424.
    const int16_t* Element(int x, int y)
    {
        const BufferUnit& unit = context_->accumulation;
        return (const int16_t*)(unit.hostStart + ((size_t)y * (size_t)unit.rowLength + (size_t)x) * 8);
    }
};

TEST_P(Accumulation, ClearFillsTheScissorRectangleOnly)
{
    Gl().ClearAccum(1.0f, -1.0f, 0.5f, 0.0f);
    Gl().Enable(GL_SCISSOR_TEST);
    Gl().Scissor(10, 10, 5, 5);
    Gl().Clear(GL_ACCUM_BUFFER_BIT);
    // Stops here when there is no accumulation memory, since Element would otherwise work from a
    // null pointer.
    ASSERT_NE(context_->accumulation.hostStart, nullptr);
    const int16_t* e = Element(12, 12);
    // The scale is 32767 for 1.0. Half of it is 16383.5, which is stored as 16383.
    EXPECT_EQ(e[0], 32767);
    EXPECT_EQ(e[1], -32767);
    EXPECT_EQ(e[2], 16383);
    EXPECT_EQ(e[3], 0);
    // The box covers 10 to 14 in both directions, so x = 9 and y = 15 are the nearest pixels
    // outside it.
    EXPECT_EQ(Element(9, 12)[0], 0);
    EXPECT_EQ(Element(12, 15)[0], 0);
}

TEST_P(Accumulation, AddWrapsMultZeroesAndReturnClamps)
{
    Gl().ClearAccum(0, 0, 0, 0);
    Gl().Clear(GL_ACCUM_BUFFER_BIT);
    Gl().Accum(GL_ADD, 1.0f);
    EXPECT_EQ(Element(3, 3)[0], 32767);
    Gl().Accum(GL_ADD, 1.0f);
    // The sum 32767 + 32767 = 65534 does not fit in 16 bits and wraps to -2; adding does not
    // clamp.
    EXPECT_EQ(Element(3, 3)[0], -2);
    // Minus zero has to act as a zero factor and clear the element, whatever its sign bit.
    Gl().Accum(GL_MULT, -0.0f);
    EXPECT_EQ(Element(3, 3)[0], 0);
    Gl().Accum(GL_ADD, 0.5f);
    // The stored 16383 times 2 is 32766, a hair under full scale, and it has to come out as 255 in
    // every component.
    Gl().Accum(GL_RETURN, 2.0f);
    EXPECT_EQ(Rgba(3, 3), 0xFFFFFFFFu) << "0.5 x 2 is the full scale";
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
}

TEST_P(Accumulation, LoadAccumulateAndReturnAnImage)
{
    const int w = 9, h = 7;
    std::vector<uint8_t> image = PixelPattern(w, h);
    Gl().RasterPos2i(20, 20);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Half the image is loaded and the other half added, so the buffer holds the whole image
    // again.
    Gl().Accum(GL_LOAD, 0.5f);
    Gl().Accum(GL_ACCUM, 0.5f);
    // The colour buffer is cleared before the return; otherwise the drawn image would still be
    // there and would pass the comparison by itself.
    Gl().ClearColor(0, 0, 0, 0);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Gl().Accum(GL_RETURN, 1.0f);
    std::vector<uint8_t> back = ReadRgba(20, 20, w, h);
    // Each half may lose a fraction when it is stored, so a difference of one step in 255 is
    // allowed.
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], image[i], 1.0) << i;
    // Scissored: pixels outside are neither read nor written.
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Gl().Enable(GL_SCISSOR_TEST);
    // The box holds x and y from 20 to 21. (21, 21) gets its pixel back and (22, 21) keeps the
    // cleared value.
    Gl().Scissor(20, 20, 2, 2);
    Gl().Accum(GL_RETURN, 1.0f);
    Gl().Disable(GL_SCISSOR_TEST);
    EXPECT_NE(Rgba(21, 21), 0u);
    EXPECT_EQ(Rgba(22, 21), 0u);
}

// The same two names as for BothPaths, so one filter on Host or Gp picks a path in both suites.
INSTANTIATE_TEST_SUITE_P(Paths, Accumulation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Gp"; });

}  // namespace
