// Pixel words for the GP, read-back words, bitmap data words, the zoom rule and the
// accumulation element arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icd/pixel/pixel_words.h"

namespace {

// Checks the conversions between pixel records, bytes and packed words, the bitmap packing, the
// zoom ranges and the 16-bit accumulation arithmetic, all as plain function calls on local
// buffers. The general record conversion serves as the reference for the faster byte routines, and
// single-pixel calls as the reference for whole rows. These scales turn a component of 0 to 1 into
// a byte value, and the reciprocals below undo that on the way back.
const GLfloat kScale[4] = {255, 255, 255, 255};
const GLfloat kReciprocal[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};

TEST(PixelWords, RecordsBecomeTheGpsPixelWords)
{
    PixelRecord red = {};
    red.kind = GL_RGBA;
    // The word is laid out as alpha, red, green, blue from the top byte down, so opaque red is
    // 0xFFFF0000.
    red.rgba[0] = 1.0f;
    red.rgba[3] = 1.0f;
    EXPECT_EQ(PixelWordOf(&red, PIXEL_KIND_RGBA, kScale), 0xFFFF0000u);
    red.rgba[1] = 1.0f / 255.0f;  // one step survives the float round trip
    EXPECT_EQ(PixelWordOf(&red, PIXEL_KIND_RGBA, kScale), 0xFFFF0100u);
    PixelRecord depth = {};
    depth.kind = GL_DEPTH_COMPONENT;
    depth.depth = 0.5f;
    EXPECT_EQ(PixelWordOf(&depth, PIXEL_KIND_DEPTH, kScale), 0x3F000000u);
    PixelRecord index = {};
    index.kind = GL_COLOR_INDEX;
    index.index = 3;
    index.fraction = 0x4000;
    EXPECT_EQ(PixelWordOf(&index, PIXEL_KIND_INDEX, kScale), 0x40500000u) << "3.25 as a float";
    // The same record as a stencil value loses its fraction: 3.25 becomes the plain integer 3, not
    // float bits.
    index.kind = GL_STENCIL_INDEX;
    EXPECT_EQ(PixelWordOf(&index, PIXEL_KIND_STENCIL, kScale), 3u);
}

TEST(PixelWords, TheByteFastPathsAgreeWithTheRecords)
{
    std::vector<uint8_t> rgba;
    // The step of 7 wraps within a byte yet gives 64 different values, so swapped channels or
    // pixels would show.
    for (int i = 0; i < 64; ++i) rgba.push_back((uint8_t)(i * 7 + 3));
    std::vector<uint32_t> words(16);
    RgbaBytesToPixelWords(rgba.data(), 16, words.data());
    for (int i = 0; i < 16; ++i) {
        PixelRecord r = {};
        r.kind = GL_RGBA;
        for (int c = 0; c < 4; ++c) r.rgba[c] = rgba[(size_t)i * 4 + c] / 255.0f;
        ASSERT_EQ(words[(size_t)i], PixelWordOf(&r, PIXEL_KIND_RGBA, kScale)) << i;
    }
    uint32_t eight[8];
    // Byte 32 is the start of pixel 8, so the eight results must equal words 8 to 15.
    RgbaBytesToEightPixelWords(rgba.data() + 32, eight);
    EXPECT_EQ(std::vector<uint32_t>(eight, eight + 8), std::vector<uint32_t>(words.begin() + 8, words.end()));
    std::vector<uint8_t> back(64);
    ColourWordsToRgbaBytes(words.data(), 16, 1, back.data());
    EXPECT_EQ(back, rgba);
    // Only the first pixel is rewritten; its alpha was 24 from the conversion above, so 255 must
    // come from this call.
    ColourWordsToRgbaBytes(words.data(), 1, 0, back.data());
    EXPECT_EQ(back[3], 255) << "no alpha bits: opaque";
    // In place, from unaligned memory.
    std::vector<uint8_t> inPlace(65);
    std::memcpy(inPlace.data() + 1, words.data(), 64);
    // Source and destination are the same bytes at an odd offset. This can work because a word and
    // its four output bytes take the same space.
    ColourWordsToRgbaBytes(reinterpret_cast<const uint32_t*>(inPlace.data() + 1), 16, 1, inPlace.data() + 1);
    EXPECT_EQ(std::vector<uint8_t>(inPlace.begin() + 1, inPlace.end()), rgba);

    PixelRecord r;
    PixelRecordOfWord(0x80FF4000u, GL_COLOR, 1, 1, kReciprocal, 1.0f / 0xFFFFFF, &r);
    EXPECT_FLOAT_EQ(r.rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(r.rgba[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(r.rgba[3], 128 / 255.0f);
    PixelRecordOfWord(0xFFFFFFu, GL_DEPTH, 1, 1, kReciprocal, 1.0f / 0xFFFFFF, &r);
    EXPECT_FLOAT_EQ(r.depth, 1.0f);
    // With both flags 0 the colour word is read as an index, of which the low eight bits remain:
    // 0x1234 gives 0x34.
    PixelRecordOfWord(0x1234u, GL_COLOR, 0, 0, kReciprocal, 0, &r);
    EXPECT_EQ(r.kind, (GLenum)GL_COLOR_INDEX);
    EXPECT_EQ(r.index, 0x34);
}

TEST(PixelWords, BitmapRowsStartNewWords)
{
    // 40 x 2: 5 bytes a row, 2 words a row.
    const uint8_t packed[10] = {0x81, 0x02, 0x03, 0x04, 0x05, 0xF0, 0, 0, 0, 0xAA};
    // A null destination only counts the words, so a caller can size the buffer before filling it.
    EXPECT_EQ(BitmapDataWords(40, 2, packed, nullptr), 4u);
    uint32_t words[4] = {};
    ASSERT_EQ(BitmapDataWords(40, 2, packed, words), 4u);
    EXPECT_EQ(words[0], 0x81020304u);
    EXPECT_EQ(words[1], 0x05000000u);
    EXPECT_EQ(words[2], 0xF0000000u);
    EXPECT_EQ(words[3], 0xAA000000u);
    EXPECT_EQ(BitmapDataWords(0, 5, packed, words), 0u);
}

TEST(PixelWords, TheZoomRuleCoversPixelCentres)
{
    struct Case {
        float r, zoom;
        int i;
        int first, end;
    };
    // A step spans r + i * zoom to r + (i + 1) * zoom and owns the pixels whose centres lie
    // inside. At 10 with zoom 0.5, step 0 spans 10 to 10.5 and is empty, while step 1 takes pixel
    // 10. A negative zoom still yields first <= end, and huge positions are limited to 2^30.
    const Case cases[] = {
        {10, 1, 0, 10, 11},   {10, 1, 3, 13, 14},  {10, 2, 1, 12, 14},    {10.25f, 2, 0, 10, 12},
        {10, 0.5f, 0, 10, 10}, {10, 0.5f, 1, 10, 11}, {10, -1, 0, 9, 10}, {10, -2, 1, 6, 8},
        {2.6f, 1, 0, 3, 4},   {1e30f, 1, 0, 1073741824, 1073741824},
    };
    for (const Case& c : cases) {
        int32_t first = 0, end = 0;
        ZoomedRange(c.r, c.zoom, c.i, &first, &end);
        EXPECT_EQ(first, c.first) << c.r << " " << c.zoom << " " << c.i;
        EXPECT_EQ(end, c.end) << c.r << " " << c.zoom << " " << c.i;
    }
}

TEST(Accumulation, ClearLoadAddMultAndReturn)
{
    AccumFactors f;
    MakeAccumFactors(kScale, &f);
    int16_t e[8];
    const GLfloat clear[4] = {1, -1, 0.5f, 0};
    AccumClearRow(e, 2, clear);
    EXPECT_EQ(e[0], 32767);
    EXPECT_EQ(e[1], -32767);
    // 0.5 * 32767 is 16383.5, and the half is cut off.
    EXPECT_EQ(e[2], 16383);
    EXPECT_EQ(e[3], 0);
    EXPECT_EQ(e[4], 32767);

    std::memset(e, 0, sizeof(e));
    AccumAddRow(e, 1, 1.0f, &f);
    EXPECT_EQ(e[0], 32767);
    AccumAddRow(e, 1, 1.0f, &f);
    // 32767 + 32767 = 65534, which reads as -2 in a signed 16-bit element.
    EXPECT_EQ(e[0], -2) << "wraps at 16 bits";

    AccumMultRow(e, 1, -0.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(e[c], 0);

    const uint32_t words[2] = {0xFFFF8000u, 0x00000001u};  // a 255, r 255, g 128, b 0; then b 1
    AccumLoadRow(e, words, 2, 1.0f, &f, 0);
    EXPECT_EQ(e[0], 32767);
    EXPECT_EQ(e[1], (int16_t)(128 * 32767 / 255));
    EXPECT_EQ(e[3], 32767);
    EXPECT_EQ(e[6], (int16_t)(32767 / 255));
    // The last argument 1 adds to the row instead of replacing it: 32767 + 16383 = 49150, wrapping
    // to -16386.
    AccumLoadRow(e, words, 2, 0.5f, &f, 1);
    EXPECT_EQ(e[0], (int16_t)(32767 + 16383));

    // Returning scales by 2 and then clamps: the first elements exceed full scale, 100 becomes
    // about 1.56, and -5 is raised to 0.
    int16_t full[4] = {32767, 32767, 100, -5};
    GLfloat colour[4];
    AccumReturnColour(full, 2.0f, &f, colour);
    EXPECT_FLOAT_EQ(colour[0], 255.0f) << "clamped to the full scale";
    EXPECT_NEAR(colour[2], 200.0 * 255.0 / 32767.0, 1e-3);
    EXPECT_FLOAT_EQ(colour[3], 0.0f);

    // Groups of four and the remainder agree.
    std::vector<int16_t> row(4 * 7);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = (int16_t)(i * 1000);
    std::vector<int16_t> single = row;
    AccumMultRow(row.data(), 7, 0.5f);
    for (std::size_t i = 0; i < 7; ++i) AccumMultRow(single.data() + i * 4, 1, 0.5f);
    EXPECT_EQ(row, single);
    AccumMultRow(row.data(), 7, 1e20f);  // huge factors wrap, never overflow
}

}  // namespace
