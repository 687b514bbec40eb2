// Pixel transfer parameters, the mode word, the maps and the transfer operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icd/image/pixel_transfer.h"

namespace {

// Drives the pixel transfer functions directly on a mode record and a set of maps owned by the
// fixture, with no GL context involved. Set stores one parameter, StorePixelMap fills one map, and
// Run derives the mode word afresh from the record before ApplyPixelTransfer changes a pixel
// record in place. Parameters and maps stay in force from step to step within a test, so a later
// expectation can depend on an earlier Set, and reordering the steps can change the results.
class Transfer : public ::testing::Test {
protected:
    // Puts the mode and the maps into the state where no operation is active. The mode word test
    // calls it again for each case; that works there because the test stores no map, as the map
    // pointers are overwritten here without being released.
    void SetUp() override
    {
        std::memset(&mode_, 0, sizeof(mode_));
        // Zero is not neutral for a scale, so the cleared record needs ones here; otherwise the
        // mode word would start with scale bits set.
        mode_.redScale = mode_.greenScale = mode_.blueScale = mode_.alphaScale = mode_.depthScale = 1.0f;
        mode_.zoomX = mode_.zoomY = 1.0f;
        for (PixelMap& map : maps_) {
            map.size = 1;
            map.values = nullptr;
            map.defaultValue = 0.0f;
        }
    }
    void TearDown() override { FreePixelMaps(maps_); }

    // The ASSERT leaves only this helper when it fails, so the calling test still runs on with the
    // parameter unset.
    void Set(GLenum pname, GLfloat value, bool integer = false)
    {
        int colour = 0;
        ASSERT_EQ(SetPixelTransfer(&mode_, pname, value, integer ? 1 : 0, &colour), (GLenum)GL_NO_ERROR);
    }
    PixelRecord Colour(float r, float g, float b, float a)
    {
        PixelRecord record = {};
        record.kind = GL_RGBA;
        record.rgba[0] = r;
        record.rgba[1] = g;
        record.rgba[2] = b;
        record.rgba[3] = a;
        return record;
    }
    // The fraction counts in 65536ths of an index step: 0x4000 is a quarter and 0x8000 a half.
    PixelRecord Index(GLenum kind, int32_t index, uint16_t fraction = 0)
    {
        PixelRecord record = {};
        record.kind = kind;
        record.index = index;
        record.fraction = fraction;
        return record;
    }
    // The mode word is computed on each call, so a parameter changed between two runs takes effect
    // without further steps. indexToRgba decides whether a colour index leaves as RGBA or stays an
    // index.
    void Run(PixelRecord* record, bool indexToRgba = true)
    {
        ApplyPixelTransfer(&mode_, maps_, PixelModeWord(&mode_), indexToRgba ? 1 : 0, record);
    }

    PixelModeState mode_;
    PixelMap maps_[QX4R_PIXEL_MAP_COUNT];
};

TEST_F(Transfer, TheModeWordHasABitPerOperationThatIsNotTheIdentity)
{
    EXPECT_EQ(PixelModeWord(&mode_), 0u);
    struct Case {
        GLenum pname;
        GLfloat value;
        uint32_t bit;
        bool colour;
    };
    // Each value differs from the neutral one for its parameter. A green scale of 0 is included to
    // show that the test is against 1, not against 0.
    const Case cases[] = {
        {GL_MAP_COLOR, 1, PIXEL_MODE_MAP_COLOR, true},     {GL_MAP_STENCIL, 1, PIXEL_MODE_MAP_STENCIL, false},
        {GL_INDEX_SHIFT, 1, PIXEL_MODE_INDEX_SHIFT, true}, {GL_INDEX_OFFSET, -3, PIXEL_MODE_INDEX_OFFSET, true},
        {GL_RED_SCALE, 2, PIXEL_MODE_RED_SCALE, true},     {GL_GREEN_SCALE, 0, PIXEL_MODE_GREEN_SCALE, true},
        {GL_BLUE_SCALE, 3, PIXEL_MODE_BLUE_SCALE, true},   {GL_ALPHA_SCALE, 3, PIXEL_MODE_ALPHA_SCALE, true},
        {GL_DEPTH_SCALE, 3, PIXEL_MODE_DEPTH_SCALE, false}, {GL_RED_BIAS, 1, PIXEL_MODE_RED_BIAS, true},
        {GL_GREEN_BIAS, 1, PIXEL_MODE_GREEN_BIAS, true},   {GL_BLUE_BIAS, 1, PIXEL_MODE_BLUE_BIAS, true},
        {GL_ALPHA_BIAS, 1, PIXEL_MODE_ALPHA_BIAS, true},   {GL_DEPTH_BIAS, 1, PIXEL_MODE_DEPTH_BIAS, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Starting at -1 makes an output that was not written count as a colour change, which
        // would fail the stencil and depth cases.
        int colour = -1;
        ASSERT_EQ(SetPixelTransfer(&mode_, c.pname, c.value, 0, &colour), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(PixelModeWord(&mode_), c.bit) << c.pname;
        EXPECT_EQ(colour != 0, c.colour) << c.pname;
        // Index shift and offset report a colour change but lie outside the mask of colour
        // operations, so they are the two exceptions.
        EXPECT_EQ((c.bit & PIXEL_MODE_COLOR_OPERATIONS) != 0, c.colour && c.pname != GL_INDEX_SHIFT &&
                                                                  c.pname != GL_INDEX_OFFSET)
            << c.pname;
    }
    SetUp();
    // The zoom shares the mode word but is refused by SetPixelTransfer, as the calls below check,
    // so the test writes the field itself.
    mode_.zoomX = 2.0f;
    EXPECT_EQ(PixelModeWord(&mode_), PIXEL_MODE_ZOOM_X);
    int colour = 0;
    EXPECT_EQ(SetPixelTransfer(&mode_, GL_ZOOM_X, 2.0f, 0, &colour), (GLenum)GL_INVALID_ENUM);
    EXPECT_EQ(SetPixelTransfer(&mode_, GL_UNPACK_ALIGNMENT, 2.0f, 0, &colour), (GLenum)GL_INVALID_ENUM);
}

TEST_F(Transfer, IntegerParametersRoundHalvesAwayFromZero)
{
    Set(GL_INDEX_SHIFT, 2.5f);
    EXPECT_EQ(mode_.indexShift, 3);
    Set(GL_INDEX_SHIFT, -2.5f);
    EXPECT_EQ(mode_.indexShift, -3);
    Set(GL_INDEX_OFFSET, 1.49f);
    EXPECT_EQ(mode_.indexOffset, 1);
    // 1e20 does not fit in 32 bits, so the largest signed value is stored instead of an undefined
    // conversion result.
    Set(GL_INDEX_OFFSET, 1e20f);
    EXPECT_EQ(mode_.indexOffset, 2147483647) << "saturates";
}

TEST_F(Transfer, WithoutOperationsColoursAreOnlyClamped)
{
    PixelRecord r = Colour(-0.5f, 0.5f, 1.5f, 1.0f);
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 0.0f);
    EXPECT_FLOAT_EQ(r.rgba[1], 0.5f);
    EXPECT_FLOAT_EQ(r.rgba[2], 1.0f);
}

TEST_F(Transfer, ScaleBiasAndColourMaps)
{
    Set(GL_RED_SCALE, 2.0f);
    // 200/255 times 2 is about 1.57, above the range, so the result is held at 1.
    PixelRecord r = Colour(200.0f / 255.0f, 0.2f, 0, 1);
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 1.0f) << "clamped";
    // The red scale of 2 is still set, but red is 0 in this record, so only the green bias shows:
    // 0.5 - 0.1 = 0.4.
    Set(GL_GREEN_BIAS, -0.1f);
    r = Colour(0, 0.5f, 0, 1);
    Run(&r);
    EXPECT_NEAR(r.rgba[1], 0.4f, 1e-6);

    // R_TO_R with 3 entries (no power of two needed): value 0.5 -> entry (2 * 0.5 + 0.5) = 1.
    GLfloat entries[3] = {0.1f, 0.7f, 0.9f};
    ASSERT_EQ(StorePixelMap(&maps_[6], 6, 3, PixelMapFloats, entries), (GLenum)GL_NO_ERROR);
    Set(GL_MAP_COLOR, 1);
    // Back to 1 so that 0.5 reaches the map unscaled. The green bias stays active, which is why
    // green is not checked below.
    Set(GL_RED_SCALE, 1.0f);
    r = Colour(0.5f, 0, 0, 1);
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 0.7f);
    EXPECT_FLOAT_EQ(r.rgba[3], 0.0f) << "A_TO_A still holds its single 0";
    r = Colour(2.0f, 0, 0, 1);
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 0.9f) << "limited to the last entry";
}

TEST_F(Transfer, IndexesShiftOffsetAndMap)
{
    // In RGBA mode an index goes through the I_TO maps: by default each holds one 0.
    PixelRecord r = Index(GL_COLOR_INDEX, 5);
    Run(&r);
    EXPECT_EQ(r.kind, (GLenum)GL_RGBA);
    for (float c : r.rgba) EXPECT_FLOAT_EQ(c, 0.0f);

    // The I_TO maps are indexed by masking with size - 1: with four entries, index 6 & 3 = 2 picks
    // 0.5.
    GLfloat reds[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    ASSERT_EQ(StorePixelMap(&maps_[2], 2, 4, PixelMapFloats, reds), (GLenum)GL_NO_ERROR);
    r = Index(GL_COLOR_INDEX, 6);  // masked to 2
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 0.5f);
    r = Index(GL_COLOR_INDEX, 0, 0x8000);  // one half rounds up
    Run(&r);
    EXPECT_FLOAT_EQ(r.rgba[0], 0.25f);

    Set(GL_INDEX_SHIFT, 2, true);
    Set(GL_INDEX_OFFSET, 1, true);
    r = Index(GL_STENCIL_INDEX, 3, 0x4000);  // 3.25 << 2 = 13, + 1
    Run(&r);
    EXPECT_EQ(r.index, 14);
    EXPECT_EQ(r.fraction, 0);
    Set(GL_INDEX_SHIFT, -1, true);
    Set(GL_INDEX_OFFSET, 0, true);
    // A shift of -1 moves right and keeps the bit that falls out: 7 becomes 3.5, index 3 with
    // fraction 0x8000.
    r = Index(GL_COLOR_INDEX, 7);
    Run(&r, false);
    EXPECT_EQ(r.kind, (GLenum)GL_COLOR_INDEX);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.fraction, 0x8000);

    // With two entries the mask is 1, so stencil index 3 selects entry 1, which holds 4.
    GLuint stencil[2] = {9, 4};
    ASSERT_EQ(StorePixelMap(&maps_[1], 1, 2, PixelMapUints, stencil), (GLenum)GL_NO_ERROR);
    Set(GL_INDEX_SHIFT, 0, true);
    Set(GL_MAP_STENCIL, 1);
    r = Index(GL_STENCIL_INDEX, 3);
    Run(&r);
    EXPECT_EQ(r.index, 4);
}

TEST_F(Transfer, DepthIsScaledBiasedAndClamped)
{
    // Scale comes before bias: 0.25 * 0.5 + 0.75 = 0.875, while 1.0 gives 1.25 and is clamped to
    // 1.
    Set(GL_DEPTH_SCALE, 0.5f);
    Set(GL_DEPTH_BIAS, 0.75f);
    PixelRecord r = {};
    r.kind = GL_DEPTH_COMPONENT;
    r.depth = 0.25f;
    Run(&r);
    EXPECT_FLOAT_EQ(r.depth, 0.875f);
    r.depth = 1.0f;
    Run(&r);
    EXPECT_FLOAT_EQ(r.depth, 1.0f);
}

TEST_F(Transfer, MapSizesAndEntryConversions)
{
    // The same three entries are refused for map 2, whose size must be a power of two, and
    // accepted for map 6, which is indexed by scaling.
    GLfloat three[3] = {1, 2, 3};
    EXPECT_EQ(StorePixelMap(&maps_[2], 2, 3, PixelMapFloats, three), (GLenum)GL_INVALID_VALUE) << "I_TO_R";
    EXPECT_EQ(StorePixelMap(&maps_[0], 0, 0, PixelMapFloats, three), (GLenum)GL_INVALID_VALUE);
    EXPECT_EQ(maps_[2].size, 1) << "a refused map keeps its contents";
    EXPECT_EQ(StorePixelMap(&maps_[6], 6, 3, PixelMapFloats, three), (GLenum)GL_NO_ERROR) << "R_TO_R";
    EXPECT_FLOAT_EQ(PixelMapFloat(&maps_[6], 2), 3.0f) << "no clamping";
    EXPECT_EQ(PixelMapNumber(GL_PIXEL_MAP_A_TO_A), 9);
    EXPECT_EQ(PixelMapNumber(GL_PIXEL_MAP_A_TO_A + 1), -1);

    // Entries of map 0 are rounded by adding a half and cutting towards zero: 1.6 gives 2.1 and
    // then 2, but -1.7 gives -1.2 and then -1.
    GLfloat halves[2] = {1.6f, -1.7f};
    ASSERT_EQ(StorePixelMap(&maps_[0], 0, 2, PixelMapFloats, halves), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(PixelMapInt(&maps_[0], 0), 2);
    EXPECT_EQ(PixelMapInt(&maps_[0], 1), -1);

    // Map 9 holds a colour component, so integers are spread over 0 to 1: 65535 is stored as 1.0
    // and read back as the full 32-bit value.
    GLushort shorts[2] = {65535, 0};
    ASSERT_EQ(StorePixelMap(&maps_[9], 9, 2, PixelMapUshorts, shorts), (GLenum)GL_NO_ERROR);
    EXPECT_FLOAT_EQ(PixelMapFloat(&maps_[9], 0), 1.0f);
    GLuint back[2] = {};
    ReadPixelMap(&maps_[9], 9, PixelMapUints, back);
    EXPECT_EQ(back[0], 0xFFFFFFFFu);
    EXPECT_EQ(back[1], 0u);
    GLfloat asFloats[2] = {};
    ReadPixelMap(&maps_[0], 0, PixelMapFloats, asFloats);
    EXPECT_FLOAT_EQ(asFloats[1], -1.0f);
    // Preset to 7 so that a read which writes nothing cannot pass for the default 0.
    GLushort defaults[1] = {7};
    ReadPixelMap(&maps_[3], 3, PixelMapUshorts, defaults);
    EXPECT_EQ(defaults[0], 0);
}

}  // namespace
