// Internal formats, the texel words per base format, and the two conversion paths.
#include <gtest/gtest.h>

#include <vector>

#include "icd/texture/texel.h"

namespace {

// Each row names the base format and component code that TexelFormatOf must give, with codes
// running from 0 for alpha to 5 for intensity. The plain component counts 1 to 4 are accepted as
// formats too.
TEST(TexelFormats, EverySizedFormatChoosesItsBaseFormatWithEightBits)
{
    struct Case {
        GLint internalFormat;
        GLenum base;
        uint32_t code;
    } cases[] = {
        {1, GL_LUMINANCE, 1},          {2, GL_LUMINANCE_ALPHA, 2},       {3, GL_RGB, 3},
        {4, GL_RGBA, 4},               {GL_ALPHA12, GL_ALPHA, 0},        {GL_LUMINANCE8, GL_LUMINANCE, 1},
        {GL_LUMINANCE12_ALPHA4, GL_LUMINANCE_ALPHA, 2}, {GL_INTENSITY, GL_INTENSITY, 5},
        {GL_INTENSITY16, GL_INTENSITY, 5}, {GL_R3_G3_B2, GL_RGB, 3},    {GL_RGB5, GL_RGB, 3},
        {GL_RGB5_A1, GL_RGBA, 4},      {GL_RGB10_A2, GL_RGBA, 4},        {GL_RGBA16, GL_RGBA, 4},
    };
    for (const Case& c : cases) {
        TexelFormat format;
        ASSERT_TRUE(TexelFormatOf(c.internalFormat, &format)) << std::hex << c.internalFormat;
        EXPECT_EQ(c.base, format.baseFormat) << std::hex << c.internalFormat;
        EXPECT_EQ(c.code, format.componentCode) << std::hex << c.internalFormat;
    }
    TexelFormat rgb5;
    TexelFormatOf(GL_RGB5, &rgb5);
    // RGB5 names five bits a colour yet gets eight, and its alpha entry is 0 because RGB has no
    // alpha.
    EXPECT_EQ(8, rgb5.bits[0]);
    EXPECT_EQ(0, rgb5.bits[3]);
    // 0 and 5 sit just outside the component counts 1 to 4. The others describe pixel or depth
    // data and are not among the formats accepted here.
    for (GLint bad : {0, 5, (GLint)GL_RED, (GLint)GL_COLOR_INDEX, (GLint)GL_DEPTH_COMPONENT, (GLint)GL_BGR_EXT}) {
        TexelFormat format;
        EXPECT_FALSE(TexelFormatOf(bad, &format)) << std::hex << bad;
    }
}

TEST(TexelConversion, ByteRowsFillEachBaseFormatsBytes)
{
    uint8_t luminance = 0x40;
    uint32_t word = 0;
    ConvertByteRows(&luminance, GL_LUMINANCE, 1, 1, 1, GL_LUMINANCE, &word, 1);
    // A texel word holds alpha in the top byte, then red, green and blue. Luminance 0x40 is copied
    // into the three colours with alpha 0; intensity fills alpha as well.
    EXPECT_EQ(0x00404040u, word);
    ConvertByteRows(&luminance, GL_LUMINANCE, 1, 1, 1, GL_INTENSITY, &word, 1);
    EXPECT_EQ(0x40404040u, word);
    uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t two[2];
    ConvertByteRows(rgba, GL_RGBA, 2, 1, 8, GL_RGBA, two, 2);
    EXPECT_EQ(0x04010203u, two[0]);
    EXPECT_EQ(0x08050607u, two[1]);
    ConvertByteRows(rgba, GL_RGB, 2, 1, 6, GL_RGB, two, 2);
    EXPECT_EQ(0x00010203u, two[0]);  // RGB keeps alpha 0
    EXPECT_EQ(0x00040506u, two[1]);
    ConvertByteRows(rgba, GL_RGB, 1, 1, 3, GL_RGBA, two, 2);
    EXPECT_EQ(0xFF010203u, two[0]);  // RGB into RGBA: alpha 255
    uint8_t green = 9;
    ConvertByteRows(&green, GL_GREEN, 1, 1, 1, GL_RGBA, &word, 1);
    // A green-only source leaves red and blue 0 and alpha 255, so 9 lands in bits 8 to 15.
    EXPECT_EQ(0xFF000900u, word);
    ConvertByteRows(&green, GL_ALPHA, 1, 1, 1, GL_ALPHA, &word, 1);
    EXPECT_EQ(0x09000000u, word);
}

TEST(TexelConversion, RowsLandWithTheirOwnLengths)
{
    // Two rows of three RGB pixels, 12 bytes apart (aligned), into a level four texels wide at
    // column 1.
    std::vector<uint8_t> image = {10, 11, 12, 20, 21, 22, 30, 31, 32, 0, 0, 0,
                                  40, 41, 42, 50, 51, 52, 60, 61, 62, 0, 0, 0};
    std::vector<uint32_t> level(8, 0xDEADBEEFu);
    // Source rows advance by 12 bytes, which skips the padding. Level rows advance by 4 texels, so
    // the second row starts at level[5] and level[4] keeps its filler.
    ConvertByteRows(image.data(), GL_RGB, 3, 2, 12, GL_RGB, level.data() + 1, 4);
    EXPECT_EQ(0xDEADBEEFu, level[0]);
    EXPECT_EQ(0x000A0B0Cu, level[1]);
    EXPECT_EQ(0x001E1F20u, level[3]);
    EXPECT_EQ(0xDEADBEEFu, level[4]);
    EXPECT_EQ(0x0028292Au, level[5]);
    EXPECT_EQ(0x003C3D3Eu, level[7]);
}

TEST(TexelConversion, FloatRowsRoundAndClamp)
{
    GLfloat pixels[8] = {0.5f, 1.5f, -1.0f, 0.25f, 1.0f / 255.0f, 0.0f, 1.0f, 1.0f};
    uint32_t words[2];
    ConvertFloatRows(pixels, 2, 1, GL_RGBA, words, 2);
    // 0.5 scales to 127.5 and rounds up to 0x80, 0.25 scales to 63.75 and rounds to 0x40, and 1.5
    // and -1.0 clamp to 0xFF and 0.
    EXPECT_EQ(0x40 << 24 | 0x80 << 16 | 0xFF << 8 | 0x00u, words[0]);
    EXPECT_EQ(0xFF0100FFu, words[1]);
    GLfloat rgba[4];
    // Luminance is read back from the red byte, here 0x40.
    ExpandTexel(0x80402010u, GL_LUMINANCE_ALPHA, rgba);
    EXPECT_FLOAT_EQ(0x40 / 255.0f, rgba[0]);
    EXPECT_FLOAT_EQ(0.0f, rgba[1]);
    EXPECT_FLOAT_EQ(0x80 / 255.0f, rgba[3]);
    ExpandTexel(0x80402010u, GL_RGB, rgba);
    EXPECT_FLOAT_EQ(1.0f, rgba[3]);
    EXPECT_FLOAT_EQ(0x10 / 255.0f, rgba[2]);
}

}  // namespace
