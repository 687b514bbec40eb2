// Pixel storage: sizes, unpacking and packing under every store mode, and the component
// conversions of fetching and storing single pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icd/image/pixel_image.h"

namespace {

// Builds store modes whose defaults match GL's initial state: alignment 4, everything else off.
// The two skips are adjacent integers with rows first, so Modes(4, 9, 2, 3) means row length 9, 2
// rows skipped and 3 pixels skipped.
PixelStoreModes Modes(GLint alignment = 4, GLint rowLength = 0, GLint skipRows = 0, GLint skipPixels = 0,
                      GLboolean swap = GL_FALSE, GLboolean lsb = GL_FALSE)
{
    PixelStoreModes m;
    // Clears the whole struct first, so any mode not assigned below is zero rather than stack
    // garbage.
    std::memset(&m, 0, sizeof(m));
    m.alignment = alignment;
    m.rowLength = rowLength;
    m.skipRows = skipRows;
    m.skipPixels = skipPixels;
    m.swapBytes = swap;
    m.lsbFirst = lsb;
    return m;
}

// Packed rows carry no alignment padding, so a size is the row's bytes times the height. A bitmap
// row rounds up to whole bytes: 40 pixels take 5 bytes, and two rows take 10.
TEST(PixelSizes, PackedSizesFollowTheFormatAndType)
{
    uint64_t bytes = 0;
    ASSERT_TRUE(PackedImageBytes(3, 2, GL_RGB, GL_UNSIGNED_BYTE, &bytes));
    EXPECT_EQ(bytes, 18u);
    ASSERT_TRUE(PackedImageBytes(40, 2, GL_COLOR_INDEX, GL_BITMAP, &bytes));
    EXPECT_EQ(bytes, 10u);
    ASSERT_TRUE(PackedImageBytes(5, 3, GL_LUMINANCE_ALPHA, GL_FLOAT, &bytes));
    EXPECT_EQ(bytes, 120u);
    // An empty image is valid and has size 0, whereas a negative width is refused.
    ASSERT_TRUE(PackedImageBytes(0, 1000, GL_RGBA, GL_INT, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(PackedImageBytes(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &bytes));
    EXPECT_FALSE(PackedImageBytes(1, 1, GL_RGBA, 0x1234, &bytes));
    EXPECT_FALSE(PackedImageBytes(1, 1, 0x80E0, GL_UNSIGNED_BYTE, &bytes));
    EXPECT_FALSE(PackedImageBytes(0x7FFFFFFF, 0x7FFFFFFF, GL_RGBA, GL_FLOAT, &bytes)) << "no wrap-around";
    // The product is 2^34 bytes, which would wrap to 0 in 32 bits. It fits the 64-bit result and
    // is still refused, so the accepted size has a ceiling below that.
    EXPECT_FALSE(PackedImageBytes(65536, 65536, GL_RGBA, GL_UNSIGNED_BYTE, &bytes));
}

// The query takes no width, so its answer has to hold for every width. RGBA byte rows are always a
// multiple of 4 and need no padding at alignment 4, while RGB rows may need it and count as
// needing an unpack unless the alignment is 1.
TEST(PixelUnpack, AWellFormedImageIsReadInPlace)
{
    // The forced alignment makes the base pointer acceptable and image + 1 certainly misaligned,
    // wherever the compiler places the array.
    alignas(8) uint8_t image[64] = {};
    PixelStoreModes m = Modes();
    EXPECT_FALSE(PixelUnpackNeeded(&m, GL_RGBA, GL_UNSIGNED_BYTE, image));
    EXPECT_TRUE(PixelUnpackNeeded(&m, GL_RGBA, GL_UNSIGNED_BYTE, image + 1)) << "unaligned pointer";
    EXPECT_TRUE(PixelUnpackNeeded(&m, GL_RGB, GL_UNSIGNED_BYTE, image)) << "3-byte pixels, alignment 4";
    EXPECT_TRUE(PixelUnpackNeeded(&m, GL_COLOR_INDEX, GL_BITMAP, image));
    PixelStoreModes one = Modes(1);
    EXPECT_FALSE(PixelUnpackNeeded(&one, GL_RGB, GL_UNSIGNED_BYTE, image));
    PixelStoreModes skip = Modes(4, 0, 2);
    EXPECT_TRUE(PixelUnpackNeeded(&skip, GL_RGBA, GL_UNSIGNED_BYTE, image));
    skip.skipRows = 0;
    EXPECT_FALSE(PixelUnpackNeeded(&skip, GL_RGBA, GL_UNSIGNED_BYTE, image)) << "back to the default";
}

TEST(PixelUnpack, RowsArePaddedToTheAlignmentInTheClientOnly)
{
    // RGB bytes, 3 pixels wide: client rows of 12 bytes, packed rows of 9.
    std::vector<uint8_t> client(24);
    // Each byte holds its own offset, so the expected list below reads as the client offsets that
    // were copied. Offsets 9 to 11 are the first row's padding and must be missing.
    for (std::size_t i = 0; i < client.size(); ++i) client[i] = (uint8_t)i;
    std::vector<uint8_t> packed(18, 0xEE);
    PixelStoreModes m = Modes();
    UnpackImage(&m, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, client.data(), packed.data());
    std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(packed, expected);
}

TEST(PixelUnpack, RowLengthSkipsAndSwappedBytes)
{
    // Shorts, 2 x 2 of a 4-pixel-wide client image, starting at row 1, pixel 1.
    std::vector<uint16_t> client(4 * 3);
    for (std::size_t i = 0; i < client.size(); ++i) client[i] = (uint16_t)(0x0100 * i + i);
    // Row length 4 sets the client stride in place of the image width 2. The first pixel is
    // element 1 * 4 + 1 = 5, and the next row starts at 9.
    PixelStoreModes m = Modes(2, 4, 1, 1, GL_TRUE);
    std::vector<uint16_t> packed(4);
    UnpackImage(&m, 2, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, client.data(), packed.data());
    auto swapped = [](uint16_t v) { return (uint16_t)(v >> 8 | v << 8); };
    EXPECT_EQ(packed, (std::vector<uint16_t>{swapped(client[5]), swapped(client[6]), swapped(client[9]),
                                             swapped(client[10])}));
}

TEST(PixelUnpack, BitmapsStartAtTheSkippedBitAndHonourLsbFirst)
{
    // One row: bits 3..12 of the stream, MSB first. 0b00011111 0b11111000 -> ten set bits.
    uint8_t row[4] = {0x1F, 0xF8, 0x00, 0x00};
    PixelStoreModes m = Modes(1, 0, 0, 3);
    // The nonzero fill shows that unpacking writes the spare bits as 0 instead of leaving what was
    // there.
    uint8_t packed[2] = {0xAA, 0xAA};
    UnpackImage(&m, 10, 1, GL_COLOR_INDEX, GL_BITMAP, row, packed);
    EXPECT_EQ(packed[0], 0xFF);
    EXPECT_EQ(packed[1], 0xC0) << "bits beyond the row's last pixel are 0";

    // LSB first: the first pixel is the least significant bit.
    uint8_t lsb[1] = {0x05};  // pixels 0 and 2
    PixelStoreModes l = Modes(1, 0, 0, 0, GL_FALSE, GL_TRUE);
    uint8_t out[1] = {0};
    UnpackImage(&l, 8, 1, GL_COLOR_INDEX, GL_BITMAP, lsb, out);
    // Packed bitmaps are MSB first whatever the client's order, so pixels 0 and 2 move from bits 0
    // and 2 (0x05) to bits 7 and 5 (0xA0).
    EXPECT_EQ(out[0], 0xA0);

    // Rows of a 12-pixel bitmap with alignment 4 are 4 bytes apart in the client.
    uint8_t two[8] = {0xF0, 0x10, 0, 0, 0x0F, 0x80, 0, 0};
    PixelStoreModes a = Modes(4);
    uint8_t packed2[4] = {};
    UnpackImage(&a, 12, 2, GL_COLOR_INDEX, GL_BITMAP, two, packed2);
    EXPECT_EQ(std::vector<uint8_t>(packed2, packed2 + 4), (std::vector<uint8_t>{0xF0, 0x10, 0x0F, 0x80}));
}

// Pack round trips: what unpacking with some modes reads, packing with the same modes writes
// back to the same places, and nothing else of the client's buffer changes.
TEST(PixelPack, RoundTripsUnderEveryModeTouchOnlyThePixels)
{
    struct Case {
        const char* what;
        PixelStoreModes modes;
        GLenum format, type;
        GLsizei width, height;
    };
    const Case cases[] = {
        {"default RGBA bytes", Modes(), GL_RGBA, GL_UNSIGNED_BYTE, 5, 3},
        {"RGB bytes, alignment 8", Modes(8), GL_RGB, GL_UNSIGNED_BYTE, 3, 4},
        {"alignment 1 luminance", Modes(1), GL_LUMINANCE, GL_UNSIGNED_BYTE, 7, 2},
        {"row length and skips", Modes(4, 9, 2, 3), GL_RGBA, GL_UNSIGNED_BYTE, 4, 3},
        {"shorts swapped", Modes(2, 0, 1, 1, GL_TRUE), GL_LUMINANCE_ALPHA, GL_SHORT, 3, 2},
        {"floats swapped with skips", Modes(8, 5, 1, 2, GL_TRUE), GL_RGB, GL_FLOAT, 3, 2},
        {"ints", Modes(4, 0, 0, 0), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 3, 3},
        {"bitmap with skips", Modes(2, 20, 1, 5), GL_COLOR_INDEX, GL_BITMAP, 11, 3},
        {"bitmap LSB first", Modes(1, 0, 0, 3, GL_FALSE, GL_TRUE), GL_STENCIL_INDEX, GL_BITMAP, 13, 2},
    };
    for (const Case& c : cases) {
        uint64_t bytes = 0;
        ASSERT_TRUE(PackedImageBytes(c.width, c.height, c.format, c.type, &bytes));
        std::vector<uint8_t> packed(bytes);
        // Since 37 is odd, the values repeat only after 256 bytes, more than any image here holds,
        // so a misplaced byte shows up as a mismatch.
        for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = (uint8_t)(i * 37 + 11);
        if (c.type == GL_BITMAP) {
            // The packed rows' spare bits are 0, as unpacking leaves them.
            uint64_t rowBytes = PackedRowBytes(c.width, c.format, c.type);
            // For 11 pixels a row is 2 bytes with 5 spare bits, and the mask 0xE0 keeps the top 3
            // bits of the last byte. Without this the comparison with the unpacked copy would fail
            // on bits that are not pixels.
            int spare = (int)(rowBytes * 8 - (uint64_t)c.width);
            for (GLsizei r = 0; r < c.height; ++r) packed[(r + 1) * rowBytes - 1] &= (uint8_t)(0xFF << spare);
        }
        std::vector<uint8_t> client(4096, 0x5A);
        PackImage(&c.modes, c.width, c.height, c.format, c.type, packed.data(), client.data());
        std::vector<uint8_t> back(bytes, 0);
        UnpackImage(&c.modes, c.width, c.height, c.format, c.type, client.data(), back.data());
        EXPECT_EQ(back, packed) << c.what;
        // Count the client bytes that changed: never more than the image's own bytes, and none
        // before the first pixel.
        std::size_t changed = 0, first = client.size();
        for (std::size_t i = 0; i < client.size(); ++i) {
            if (client[i] != 0x5A) {
                ++changed;
                first = std::min(first, i);
            }
        }
        // A bitmap row that starts inside a byte can touch one byte more than its packed size, as
        // 3 pixels starting at bit 6 do, hence the allowance of one byte per row.
        EXPECT_LE(changed, bytes + (c.type == GL_BITMAP ? (std::size_t)c.height : 0u)) << c.what;
        // A second pack onto a differently filled buffer leaves the padding alone.
        std::vector<uint8_t> other(4096, 0xA5);
        PackImage(&c.modes, c.width, c.height, c.format, c.type, packed.data(), other.data());
        for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(other[i], 0xA5) << c.what << " byte " << i;
    }
}

TEST(PixelPack, BitmapPackingKeepsTheOtherBitsOfPartialBytes)
{
    uint8_t packed[1] = {0xFF};  // 3 pixels set: 0b111xxxxx
    uint8_t client[2] = {0x00, 0x00};
    // Skipping 6 pixels puts the three pixels in the last two bits of byte 0 and the top bit of
    // byte 1. Setting them in zeros gives 0x03 and 0x80; clearing them in ones gives 0xFC and
    // 0x7F.
    PixelStoreModes m = Modes(1, 0, 0, 6);
    PackImage(&m, 3, 1, GL_COLOR_INDEX, GL_BITMAP, packed, client);
    EXPECT_EQ(client[0], 0x03);
    EXPECT_EQ(client[1], 0x80);
    uint8_t ones[2] = {0xFF, 0xFF};
    uint8_t zero[1] = {0x00};
    PackImage(&m, 3, 1, GL_COLOR_INDEX, GL_BITMAP, zero, ones);
    EXPECT_EQ(ones[0], 0xFC);
    EXPECT_EQ(ones[1], 0x7F);
}

TEST(PixelConversion, ComponentsBecomeFloatsAndBack)
{
    struct Case {
        GLenum type;
        // Needs 64 bits to hold both the largest unsigned int and the smallest signed int.
        int64_t value;
        float asFloat;
    };
    const Case cases[] = {
        {GL_UNSIGNED_BYTE, 255, 1.0f},  {GL_UNSIGNED_BYTE, 0, 0.0f},         {GL_UNSIGNED_BYTE, 51, 0.2f},
        {GL_BYTE, 127, 1.0f},           {GL_BYTE, -128, -1.0f},              {GL_UNSIGNED_SHORT, 65535, 1.0f},
        {GL_SHORT, 32767, 1.0f},        {GL_SHORT, -32768, -1.0f},           {GL_UNSIGNED_INT, 4294967295LL, 1.0f},
        {GL_INT, 2147483647, 1.0f},     {GL_INT, -2147483647LL - 1, -1.0f},
    };
    for (const Case& c : cases) {
        uint8_t in[4] = {};
        // Copies the leading bytes of the 64-bit value, which are its low bytes only on a
        // little-endian host.
        std::memcpy(in, &c.value, PixelTypeBytes(c.type));
        EXPECT_NEAR(ComponentToFloat(c.type, in), c.asFloat, 1e-6) << c.type << " " << c.value;
        uint8_t out[4] = {};
        FloatToComponent(c.type, ComponentToFloat(c.type, in), out);
        // The top of GL_UNSIGNED_INT is the delicate case: 4294967295 has no exact float, and the
        // nearest one, 2^32, is already out of range, yet 1.0 must store as exactly 4294967295.
        EXPECT_EQ(std::memcmp(in, out, PixelTypeBytes(c.type)), 0) << "round trip " << c.type << " " << c.value;
    }
    // Every byte survives a round trip, and black reads as 0 in the signed types.
    for (int v = 0; v < 256; ++v) {
        uint8_t in = (uint8_t)v, out = 0;
        FloatToComponent(GL_UNSIGNED_BYTE, ComponentToFloat(GL_UNSIGNED_BYTE, &in), &out);
        ASSERT_EQ(out, in);
    }
    // Starts at a nonzero value so that a store which writes nothing is caught.
    int8_t b = 9;
    FloatToComponent(GL_BYTE, 0.0f, &b);
    EXPECT_EQ(b, 0);
    int16_t s = 9;
    FloatToComponent(GL_SHORT, 0.0f, &s);
    EXPECT_EQ(s, 0);
    uint8_t clamped = 0;
    FloatToComponent(GL_UNSIGNED_BYTE, 7.0f, &clamped);
    EXPECT_EQ(clamped, 255);
}

// Colour components that the format lacks become 0 and a missing alpha becomes 1, while luminance
// is copied to red, green and blue. The GL_ALPHA case uses 0 so that it can't be confused with the
// default of 1.
TEST(PixelConversion, FetchMakesRgbaRecordsFromEveryColourFormat)
{
    struct Case {
        GLenum format;
        std::vector<uint8_t> bytes;
        float rgba[4];
    };
    const Case cases[] = {
        {GL_RED, {255}, {1, 0, 0, 1}},
        {GL_GREEN, {255}, {0, 1, 0, 1}},
        {GL_BLUE, {255}, {0, 0, 1, 1}},
        {GL_ALPHA, {0}, {0, 0, 0, 0}},
        {GL_RGB, {255, 0, 255}, {1, 0, 1, 1}},
        {GL_RGBA, {0, 255, 0, 0}, {0, 1, 0, 0}},
        {GL_LUMINANCE, {255}, {1, 1, 1, 1}},
        {GL_LUMINANCE_ALPHA, {0, 255}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        PixelRecord r;
        // Pixel 1 of a 2-pixel image: the second group.
        std::vector<uint8_t> image(c.bytes.size(), 0x80);
        image.insert(image.end(), c.bytes.begin(), c.bytes.end());
        // The type comes before the format here, the reverse of PackImage and UnpackImage. Both
        // are GLenum, so the compiler accepts them swapped.
        FetchPixel(&r, 1, 0, GL_UNSIGNED_BYTE, c.format, 2, image.data());
        EXPECT_EQ(r.kind, (GLenum)GL_RGBA);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.rgba[i], c.rgba[i]) << c.format << " " << i;
    }
}

TEST(PixelConversion, IndexesAndDepthsAndLuminanceStores)
{
    PixelRecord r;
    float indexes[2] = {2.75f, -1.25f};
    FetchPixel(&r, 0, 0, GL_FLOAT, GL_COLOR_INDEX, 2, indexes);
    EXPECT_EQ(r.index, 2);
    // The fraction is in 1/65536 units: 0.75 * 65536 = 0xC000. The integer part rounds down, so
    // -1.25 splits into -2 plus the same 0.75.
    EXPECT_EQ(r.fraction, 0xC000);
    FetchPixel(&r, 1, 0, GL_FLOAT, GL_COLOR_INDEX, 2, indexes);
    EXPECT_EQ(r.index, -2);
    EXPECT_EQ(r.fraction, 0xC000);
    uint8_t bits[2] = {0x40, 0x00};  // 2 rows of a 3-wide bitmap: pixel (1, 0) set
    FetchPixel(&r, 1, 0, GL_BITMAP, GL_STENCIL_INDEX, 3, bits);
    EXPECT_EQ(r.kind, (GLenum)GL_STENCIL_INDEX);
    EXPECT_EQ(r.index, 1);
    FetchPixel(&r, 1, 1, GL_BITMAP, GL_STENCIL_INDEX, 3, bits);
    EXPECT_EQ(r.index, 0);

    PixelRecord index = {};
    index.kind = GL_COLOR_INDEX;
    index.index = 0x1234;
    uint8_t ub = 0;
    StorePixel(&index, 0, 0, GL_UNSIGNED_BYTE, GL_COLOR_INDEX, 1, &ub);
    // An index too large for the type keeps its low bits instead of being clamped to 255.
    EXPECT_EQ(ub, 0x34);
    index.fraction = 0x8000;
    float f = 0;
    StorePixel(&index, 0, 0, GL_FLOAT, GL_COLOR_INDEX, 1, &f);
    EXPECT_FLOAT_EQ(f, 4660.5f);
    uint8_t bitmap[1] = {0xFF};
    index.index = 0;
    // Pixel 2 is bit 0x20, and an index of 0 clears just that bit, so 0xFF becomes 0xDF.
    StorePixel(&index, 2, 0, GL_BITMAP, GL_COLOR_INDEX, 8, bitmap);
    EXPECT_EQ(bitmap[0], 0xDF);

    PixelRecord colour = {};
    colour.kind = GL_RGBA;
    colour.rgba[0] = 0.5f;
    colour.rgba[1] = 0.4f;
    colour.rgba[2] = 0.3f;
    colour.rgba[3] = 0.25f;
    float lum[2] = {};
    StorePixel(&colour, 0, 0, GL_FLOAT, GL_LUMINANCE_ALPHA, 1, lum);
    // Luminance is the sum of red, green and blue: 0.5 + 0.4 + 0.3 = 1.2, clamped to 1 even for a
    // float destination.
    EXPECT_FLOAT_EQ(lum[0], 1.0f);
    EXPECT_FLOAT_EQ(lum[1], 0.25f);
    uint8_t rgb[3] = {};
    StorePixel(&colour, 0, 0, GL_UNSIGNED_BYTE, GL_RGB, 1, rgb);
    // Stores round to nearest rather than truncate: 0.5 * 255 = 127.5 gives 128, and 0.3 * 255 =
    // 76.5 gives 77.
    EXPECT_EQ(rgb[0], 128);
    EXPECT_EQ(rgb[1], 102);
    EXPECT_EQ(rgb[2], 77);

    PixelRecord depth = {};
    depth.kind = GL_DEPTH_COMPONENT;
    depth.depth = 0.5f;
    uint32_t ui = 0;
    StorePixel(&depth, 0, 0, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, 1, &ui);
    // Half of 4294967295 is 2147483647.5, which rounds up to 0x80000000.
    EXPECT_EQ(ui, 0x80000000u);
}

}  // namespace
