// Images replayed from lists draw what the same commands draw in immediate mode, on the GP path
// and on the host path, whatever the unpack state is when the list runs.
#include <gtest/gtest.h>

#include <vector>

#include "icd/dlist/dlist.h"
#include "pixel_fixture.h"

namespace {

// Compares images drawn or loaded from a list with those of the same immediate calls, by reading
// pixels and texels back. The bool parameter picks the path and goes to BindPixels. Each test
// first makes the immediate result, then compiles, overwrites the client memory, changes the
// unpack state and calls the list. A list must therefore own a copy of its image, taken under the
// unpack state of compile time.
class ListImages : public PixelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        BindPixels(GetParam());
    }

    // A sub-rectangle of a 40 x 30 client image, chosen by the unpack state.
    void UseSubImageUnpack()
    {
        // The first pixel used is at byte (3 * 40 + 5) * 4 = 500. A row is 160 bytes, a multiple
        // of 8, so the alignment adds no padding.
        Gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 40);
        Gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 3);
        Gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 8);
    }
    // These are GL's initial values; under them an image is read from byte 0 in rows of its own
    // width.
    void ResetUnpack()
    {
        Gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        Gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        Gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
};

TEST_P(ListImages, DrawPixelsFromAListDrawsTheImmediateImage)
{
    const int w = 23, h = 17;
    std::vector<uint8_t> client = PixelPattern(40, 30);
    UseSubImageUnpack();
    Gl().RasterPos2i(10, 20);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    std::vector<uint8_t> immediate = ReadRgba(10, 20, w, h);

    Gl().NewList(7, GL_COMPILE);
    // The raster position is part of the list and lies away from the immediate image, so the
    // replay cannot pass by reading old pixels.
    Gl().RasterPos2i(100, 120);
    Gl().DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    Gl().EndList();
    EXPECT_EQ(0u, Rgba(100, 120)) << "GL_COMPILE draws nothing";
    // The client copy and the unpack state change before the list runs.
    std::vector<uint8_t> original = client;
    // A list that kept only the client pointer would draw 0x55 everywhere.
    std::fill(client.begin(), client.end(), 0x55);
    ResetUnpack();
    Gl().CallList(7);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(immediate, ReadRgba(100, 120, w, h));
    // The column just right of the image must still be clear, so the replay is no wider than
    // recorded.
    EXPECT_EQ(Rgba(100 + w, 120), 0u);
    GLint alignment = 0;
    Gl().GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(4, alignment) << "the application's unpack state is back";
    // The reference: the same pixels straight from the sub-rectangle.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The client index includes the skips and the 40 pixel rows, while the image read back
            // is packed 23 wide. This ties the immediate image to its source; otherwise both
            // routes could be wrong alike.
            const uint8_t* want = &original[((size_t)(y + 3) * 40 + x + 5) * 4];
            const uint8_t* got = &immediate[((size_t)y * w + x) * 4];
            ASSERT_EQ(0, memcmp(want, got, 4)) << x << "," << y;
        }
    }
}

TEST_P(ListImages, TextureImagesFromAListLoadTheImmediateTexels)
{
    const int w = 8, h = 4;
    std::vector<uint8_t> client = PixelPattern(40, 30);
    std::vector<uint8_t> sub = PixelPattern(3, 2);
    GLuint textures[2];
    Gl().GenTextures(2, textures);
    UseSubImageUnpack();
    Gl().BindTexture(GL_TEXTURE_2D, textures[0]);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    ResetUnpack();
    // Replaces columns 2 to 4 of rows 1 and 2 in the 8 x 4 level.
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
    std::vector<uint8_t> immediate((size_t)w * h * 4);
    Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, immediate.data());

    // The binding is made outside the lists, so they load into whatever texture is bound when they
    // are called.
    Gl().BindTexture(GL_TEXTURE_2D, textures[1]);
    UseSubImageUnpack();
    Gl().NewList(8, GL_COMPILE);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    Gl().EndList();
    ResetUnpack();
    Gl().NewList(9, GL_COMPILE);
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
    Gl().EndList();
    GLint width = -1;
    Gl().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(0, width) << "GL_COMPILE loads nothing";
    std::fill(client.begin(), client.end(), 0);
    std::fill(sub.begin(), sub.end(), 0);
    // The reverse of the pixel test: list 9 was compiled under the default state, and reading its
    // 3 x 2 image in rows of 40 would go wrong.
    UseSubImageUnpack();
    // List 8 has to run first, because a sub-image needs a level to go into.
    Gl().CallList(8);
    Gl().CallList(9);
    EXPECT_EQ(Error(), (GLenum)GL_NO_ERROR);
    ResetUnpack();
    std::vector<uint8_t> replayed((size_t)w * h * 4);
    Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, replayed.data());
    EXPECT_EQ(immediate, replayed);

    // Drawn with the texture, the replayed level gives the immediate one's pixels.
    Gl().Enable(GL_TEXTURE_2D);
    // The initial minifying filter uses mipmaps, and with level 0 alone the texture would be
    // incomplete.
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Replacing makes the drawn colour the texel itself, whatever the current colour is.
    Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The quad gives each texel one pixel: the centre of the first pixel, 0.5 of 8, samples the
    // centre of the first texel.
    Gl().Begin(GL_QUADS);
    Gl().TexCoord2f(0, 0);
    Gl().Vertex2i(0, 0);
    Gl().TexCoord2f(1, 0);
    Gl().Vertex2i(w, 0);
    Gl().TexCoord2f(1, 1);
    Gl().Vertex2i(w, h);
    Gl().TexCoord2f(0, 1);
    Gl().Vertex2i(0, h);
    Gl().End();
    EXPECT_EQ(immediate, ReadRgba(0, 0, w, h));
    Gl().DeleteLists(8, 2);
    Gl().DeleteTextures(2, textures);
}

// Each test runs once per value, with the path as the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Paths, ListImages, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Gp"; });

}  // namespace
