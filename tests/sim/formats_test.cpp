// Pixel formats, layer-plane descriptions, layer palettes.
#include "sim_fixture.h"

namespace simtest {
namespace {

using FormatsTest = SimTest;

// The colour fields come in pairs of bit count and shift. accumEach is compared with all four
// accumulation components, and reserved with bReserved, whose low four bits count overlay planes.
struct FormatCase {
    int format;
    DWORD flags;
    BYTE pixelType;
    BYTE colourBits, red, redShift, green, greenShift, blue, blueShift, alpha, alphaShift;
    BYTE accum, accumEach, depth, stencil, reserved;
};

constexpr DWORD kBase = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
constexpr DWORD kDouble = kBase | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;

// Format 1 is the only row with a plane in the last column, which agrees with the layer tests
// below. In the 32-bit rows blue starts at bit 0, green at 8, red at 16 and alpha at 24. The 64
// accumulation bits of format 1 are four components of 16. Format 3 is colour-index, so its
// component bits and shifts are zero.
const FormatCase kFormatCases[] = {
    {1, kDouble, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 64, 16, 24, 8, 1},
    {2, kBase, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 0, 0, 24, 8, 0},
    {3, kDouble, PFD_TYPE_COLORINDEX, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0},
    {4, kDouble, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 0, 0, 0, 0, 0},
};

// For a valid index the call returns the number of formats, 4, and not a plain success flag; 0
// means refusal.
TEST_F(FormatsTest, DescribePixelFormatGivesTheFourFormats)
{
    HDC dc = MakeWindow(1);
    for (const FormatCase& c : kFormatCases) {
        PIXELFORMATDESCRIPTOR pfd;
        // The filler makes an unwritten field visible. Without it, fields expected to be 0, such
        // as cAuxBuffers, could pass by chance.
        std::memset(&pfd, 0xEE, sizeof(pfd));
        ASSERT_EQ(DescribePixelFormat(dc, c.format, sizeof(pfd), &pfd), 4) << c.format;
        EXPECT_EQ(pfd.nSize, sizeof(pfd));
        EXPECT_EQ(pfd.nVersion, 1);
        EXPECT_EQ(pfd.dwFlags, c.flags) << c.format;
        EXPECT_EQ(pfd.iPixelType, c.pixelType) << c.format;
        EXPECT_EQ(pfd.cColorBits, c.colourBits) << c.format;
        EXPECT_EQ(pfd.cRedBits, c.red);
        EXPECT_EQ(pfd.cRedShift, c.redShift);
        EXPECT_EQ(pfd.cGreenBits, c.green);
        EXPECT_EQ(pfd.cGreenShift, c.greenShift);
        EXPECT_EQ(pfd.cBlueBits, c.blue);
        EXPECT_EQ(pfd.cBlueShift, c.blueShift);
        EXPECT_EQ(pfd.cAlphaBits, c.alpha);
        EXPECT_EQ(pfd.cAlphaShift, c.alphaShift);
        EXPECT_EQ(pfd.cAccumBits, c.accum) << c.format;
        EXPECT_EQ(pfd.cAccumRedBits, c.accumEach);
        EXPECT_EQ(pfd.cAccumGreenBits, c.accumEach);
        EXPECT_EQ(pfd.cAccumBlueBits, c.accumEach);
        EXPECT_EQ(pfd.cAccumAlphaBits, c.accumEach);
        EXPECT_EQ(pfd.cDepthBits, c.depth) << c.format;
        EXPECT_EQ(pfd.cStencilBits, c.stencil) << c.format;
        EXPECT_EQ(pfd.cAuxBuffers, 0);
        EXPECT_EQ(pfd.iLayerType, PFD_MAIN_PLANE);
        EXPECT_EQ(pfd.bReserved, c.reserved) << c.format;
    }
    PIXELFORMATDESCRIPTOR pfd;
    // 0 and 5 lie just outside the valid range of 1 to 4.
    EXPECT_EQ(DescribePixelFormat(dc, 0, sizeof(pfd), &pfd), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 5, sizeof(pfd), &pfd), 0);
    EXPECT_EQ(display().DescribePixelFormat(1, sizeof(pfd), nullptr), 4) << "count only";

    // A short descriptor gets only what fits.
    std::memset(&pfd, 0xEE, sizeof(pfd));
    // Eight bytes hold nSize, nVersion and dwFlags (2 + 2 + 4). iPixelType sits at offset 8, so it
    // is the first field that must keep the filler.
    EXPECT_EQ(display().DescribePixelFormat(1, 8, &pfd), 4);
    EXPECT_EQ(pfd.dwFlags, kDouble);
    EXPECT_EQ(pfd.iPixelType, 0xEE) << "past the given bytes";
}

// words keeps the raw answer so tests can see whether anything was written. descriptor stays all
// zero when the answer buffer was too small to hold one.
struct LayerAnswer {
    int result;
    std::vector<uint32_t> words;
    LAYERPLANEDESCRIPTOR descriptor;
};

class LayerTest : public SimTest {
protected:
    LayerAnswer Describe(int format, int layer, int outWords = QX4R_DESCRIBE_LAYER_ANSWER_BYTES / 4)
    {
        EscapeResult r = Cmd(displayDc_, EscapeDescribeLayerPlane, {(uint32_t)format, (uint32_t)layer, 32}, outWords);
        LayerAnswer a{r.result, r.out, {}};
        // The descriptor starts 16 bytes into the answer, after four words. The size check keeps
        // the copy inside the vector: the test that asks for 11 words gets 44 bytes, too few for
        // the copy.
        if ((int)r.out.size() * 4 >= QX4R_DESCRIBE_LAYER_ANSWER_BYTES) {
            std::memcpy(&a.descriptor, reinterpret_cast<const uint8_t*>(r.out.data()) + 16, sizeof(a.descriptor));
        }
        return a;
    }
};

TEST_F(LayerTest, MainPlaneRepeatsThePixelFormat)
{
    for (const FormatCase& c : kFormatCases) {
        LayerAnswer a = Describe(c.format, 0);
        ASSERT_EQ(a.result, 1) << c.format;
        const LAYERPLANEDESCRIPTOR& d = a.descriptor;
        EXPECT_EQ(d.nSize, sizeof(LAYERPLANEDESCRIPTOR));
        // The PFD_ and LPD_ flags have equal values for double buffering, OpenGL support and copy
        // swap, so the window-drawing flag is the only one to mask out before comparing.
        EXPECT_EQ(d.dwFlags, (c.flags & ~(DWORD)PFD_DRAW_TO_WINDOW)) << c.format;
        EXPECT_EQ(d.iPixelType, c.pixelType);
        EXPECT_EQ(d.cColorBits, c.colourBits);
        EXPECT_EQ(d.cRedShift, c.redShift);
        EXPECT_EQ(d.cAlphaShift, c.alphaShift);
        EXPECT_EQ(d.cAccumBits, c.accum);
        EXPECT_EQ(d.cDepthBits, c.depth);
        EXPECT_EQ(d.cStencilBits, c.stencil);
        EXPECT_EQ(d.iLayerPlane, 0);
    }
}

// The overlay has its own description, unlike the RGBA main plane of the same format: 8-bit
// colour-index with no depth buffer. Colour index 0 is the transparent one.
TEST_F(LayerTest, FormatOneHasATransparentColourIndexOverlay)
{
    LayerAnswer a = Describe(1, 1);
    ASSERT_EQ(a.result, 1);
    const LAYERPLANEDESCRIPTOR& d = a.descriptor;
    EXPECT_EQ(d.dwFlags, (DWORD)(LPD_SUPPORT_OPENGL | LPD_TRANSPARENT | LPD_DOUBLEBUFFER));
    EXPECT_EQ(d.iPixelType, LPD_TYPE_COLORINDEX);
    EXPECT_EQ(d.cColorBits, 8);
    EXPECT_EQ(d.cDepthBits, 0);
    EXPECT_EQ(d.iLayerPlane, 1);
    EXPECT_EQ(d.crTransparent, 0u);
}

TEST_F(LayerTest, BadFormatsLayersAndShortBuffersAreRefused)
{
    struct Case {
        int format, layer, outWords;
    };
    // The last row asks for a valid format and layer but allows one answer word too few. The
    // others have enough room and fail on the format or layer; formats 2 and 3 have no layer 1.
    const Case cases[] = {{0, 0, 12}, {5, 0, 12}, {1, 2, 12}, {1, -1, 12}, {2, 1, 12}, {3, 1, 12}, {1, 0, 11}};
    for (const Case& c : cases) {
        LayerAnswer a = Describe(c.format, c.layer, c.outWords);
        EXPECT_EQ(a.result, 0) << c.format << "/" << c.layer << "/" << c.outWords;
        // Word 4 is where the descriptor would begin, and it exists even in the 11-word answer.
        EXPECT_EQ(a.words[4], 0xCDCDCDCDu) << "nothing written";
    }
    EXPECT_EQ(Cmd(displayDc_, EscapeDescribeLayerPlane, {1, 0}, 12).result, 0) << "input cut short";
}

class PaletteTest : public SimTest {
protected:
    // Colours start at answer word 4, so the default of 260 words holds those four and a full
    // palette of 256 entries.
    EscapeResult Get(HDC dc, int layer, uint32_t first, uint32_t count, int outWords = 260)
    {
        return Cmd(dc, EscapeGetLayerPalette, {0, (uint32_t)layer, first, count}, outWords, 1);
    }
    // The input is built by hand so that it can be cut short: dropWords reduces the byte count
    // passed on, while the count word still states the full number of colours. From the fifth word
    // on, the layout is that of Get: 0, layer, first, count.
    int Set(HDC dc, int layer, uint32_t first, const std::vector<uint32_t>& colours, int dropWords = 0)
    {
        std::vector<uint32_t> in = {EscapeSetLayerPalette, 1, 0, 0, 0, (uint32_t)layer, first, (uint32_t)colours.size()};
        in.insert(in.end(), colours.begin(), colours.end());
        return Raw(dc, OPENGL_CMD, in, (int)(in.size() - dropWords) * 4, 0).result;
    }
};

// In the default ramp entry i has i in all three colour bytes, so entry 9 is 0x090909 and entry 13
// is 0x0D0D0D. Setting three colours from entry 10 changes 10 to 12, and reading 9 to 13 shows
// both untouched neighbours.
TEST_F(PaletteTest, EntriesRoundTripPerWindow)
{
    HDC a = MakeWindow(1);
    HDC b = MakeWindow(1, 300, 300);
    EXPECT_EQ(Set(a, 1, 10, {0x112233, 0x445566, 0x778899}), 3);
    EscapeResult r = Get(a, 1, 9, 5);
    ASSERT_EQ(r.result, 5);
    EXPECT_EQ(r.out[4 + 0], 0x090909u) << "untouched entries keep the default ramp";
    EXPECT_EQ(r.out[4 + 1], 0x112233u);
    EXPECT_EQ(r.out[4 + 2], 0x445566u);
    EXPECT_EQ(r.out[4 + 3], 0x778899u);
    EXPECT_EQ(r.out[4 + 4], 0x0D0D0Du);

    EscapeResult other = Get(b, 1, 10, 1);
    ASSERT_EQ(other.result, 1);
    EXPECT_EQ(other.out[4], 0x0A0A0Au) << "another window has its own palette";

    EXPECT_EQ(Cmd(a, EscapeRealizeLayerPalette, {0, 1, 1}, 0, 1).result, 1);
}

// A palette has 256 entries. Four colours from 254 leave room for two, and 100 entries from 250
// yield six, 250 to 255. The result is the number copied, and entry 254 lands in out[4 + 4].
TEST_F(PaletteTest, CountsAreClippedAtTheEnd)
{
    HDC dc = MakeWindow(1);
    EXPECT_EQ(Set(dc, 1, 254, {1, 2, 3, 4}), 2);
    EscapeResult r = Get(dc, 1, 250, 100);
    EXPECT_EQ(r.result, 6);
    EXPECT_EQ(r.out[4 + 4], 1u);
    EXPECT_EQ(r.out[4 + 5], 2u);
    EXPECT_EQ(r.out[4 + 6], 0xCDCDCDCDu) << "nothing past the copied entries";
}

TEST_F(PaletteTest, BadLayersWindowsAndSizesAreRefused)
{
    HDC overlay = MakeWindow(1);
    HDC plain = MakeWindow(2, 300, 300);
    EXPECT_EQ(Get(overlay, 0, 0, 4).result, 0) << "main plane";
    EXPECT_EQ(Get(overlay, 2, 0, 4).result, 0) << "no second overlay";
    EXPECT_EQ(Get(plain, 1, 0, 4).result, 0) << "format without overlay";
    EXPECT_EQ(Get(displayDc_, 1, 0, 4).result, 0) << "no window";
    // Clipping applies only when the start lies inside the palette and the count is from 1 to 256.
    // Otherwise the request is refused outright, as these three calls show.
    EXPECT_EQ(Get(overlay, 1, 256, 1).result, 0) << "first past the end";
    EXPECT_EQ(Get(overlay, 1, 0, 0).result, 0) << "nothing asked";
    EXPECT_EQ(Get(overlay, 1, 0, 257).result, 0) << "more than a palette";
    // Eight entries need 12 answer words. With 11 the request is refused and not clipped to the
    // seven that fit.
    EXPECT_EQ(Get(overlay, 1, 0, 8, 4 + 7).result, 0) << "answer too short for the entries";
    EXPECT_EQ(Cmd(overlay, EscapeGetLayerPalette, {0, 1, 0}, 260, 1).result, 0) << "input cut short";

    // The count word says three colours but only two arrive. The set must fail as a whole, without
    // storing the two.
    EXPECT_EQ(Set(overlay, 1, 0, {1, 2, 3}, 1), 0) << "colours cut short";
    EXPECT_EQ(Set(plain, 1, 0, {1}), 0);
    EXPECT_EQ(Set(overlay, 0, 0, {1}), 0);
    // Entry 0 is 0 in the default ramp, and the refused sets on this window would have made it 1.
    EXPECT_EQ(Get(overlay, 1, 0, 1).out[4], 0u) << "refused sets changed nothing";

    EXPECT_EQ(Cmd(plain, EscapeRealizeLayerPalette, {0, 1, 1}, 0, 1).result, 0);
    EXPECT_EQ(Cmd(overlay, EscapeRealizeLayerPalette, {0, 1}, 0, 1).result, 0) << "input cut short";
}

}  // namespace
}  // namespace simtest
