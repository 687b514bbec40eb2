// Buffer swaps: the window's client rectangle goes from the back to the front colour memory.
#include "sim_fixture.h"

namespace simtest {
namespace {

// Checks which pixels a buffer swap copies from the back to the front colour memory, and which
// requests are refused. SetUp paints the window's area of the back memory in one colour inside a
// ring of another, so a copy that is too large, too small or misplaced shows in the front memory.
// Tests swap through DisplaySwapBuffers or a hand-built layer escape and then read single front
// pixels through FrontAt.
class SwapTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        dc_ = MakeWindow(1, 100, 50, 8, 4, &window_);
        // Back buffer: the window's area and a ring of other colour around it.
        board().FillColour(sim::FrameBuffer::Back, 98, 48, 12, 8, kOutside);
        // This fill must come second because it overwrites the middle of the first, leaving a ring
        // two pixels wide: x 98 to 109 around 100 to 107, y 48 to 55 around 50 to 53.
        board().FillColour(sim::FrameBuffer::Back, 100, 50, 8, 4, kInside);
    }

    // The front buffer around and inside the window, as colour words.
    uint32_t FrontAt(int x, int y)
    {
        std::vector<uint8_t> p = board().ReadRgba(sim::FrameBuffer::Front, x, y, 1, 1);
        // The bytes 20 40 60 FF become 0xFF204060, the layout of the colour constants.
        return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    void ExpectSwapped()
    {
        EXPECT_EQ(FrontAt(100, 50), kInside);
        EXPECT_EQ(FrontAt(107, 53), kInside);
        EXPECT_EQ(FrontAt(99, 50), 0u) << "left of the window";
        EXPECT_EQ(FrontAt(108, 53), 0u) << "right of the window";
        EXPECT_EQ(FrontAt(100, 49), 0u) << "above";
        EXPECT_EQ(FrontAt(100, 54), 0u) << "below";
    }

    static constexpr uint32_t kInside = 0xFF204060u;
    static constexpr uint32_t kOutside = 0xFF0000FFu;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

TEST_F(SwapTest, SwapBuffersCopiesTheClientRectangle)
{
    EXPECT_EQ(FrontAt(100, 50), 0u);
    EXPECT_TRUE(standin::DisplaySwapBuffers(dc_));
    ExpectSwapped();
    EXPECT_EQ(display().Counters().mainPlaneSwaps, 1u);

    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(display().ReadWindowPixels(window_, sim::FrameBuffer::Front, &rgba, &width, &height));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    ASSERT_EQ(rgba.size(), 8u * 4 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 0], 0x20);
        ASSERT_EQ(rgba[i + 1], 0x40);
        ASSERT_EQ(rgba[i + 2], 0x60);
        ASSERT_EQ(rgba[i + 3], 0xFF);
    }
}

TEST_F(SwapTest, SwapLayersMainPlaneBitSwapsTheMainPlane)
{
    EXPECT_EQ(Cmd(dc_, EscapeSwapLayerBuffers, {0, WGL_SWAP_MAIN_PLANE}, 0, 1).result, 1);
    ExpectSwapped();
}

TEST_F(SwapTest, SwapLayersOverlayBitAloneLeavesTheMainPlane)
{
    EXPECT_EQ(Cmd(dc_, EscapeSwapLayerBuffers, {0, WGL_SWAP_OVERLAY1}, 0, 1).result, 1);
    EXPECT_EQ(FrontAt(100, 50), 0u);
    EXPECT_EQ(display().Counters().overlaySwaps, 1u);
    EXPECT_EQ(Cmd(dc_, EscapeSwapLayerBuffers, {0, 0}, 0, 1).result, 0) << "no plane";
    EXPECT_EQ(Cmd(dc_, EscapeSwapLayerBuffers, {0}, 0, 1).result, 0) << "input cut short";
    EXPECT_EQ(Cmd(dc_, EscapeSwapLayerBuffers, {0, 1u << 5}, 0, 1).result, 0) << "a plane the format lacks";
    // The plane is valid here, but the display DC belongs to no window.
    EXPECT_EQ(Cmd(displayDc_, EscapeSwapLayerBuffers, {0, WGL_SWAP_MAIN_PLANE}, 0, 1).result, 0) << "no window";
    EXPECT_EQ(FrontAt(100, 50), 0u);
}

TEST_F(SwapTest, SwapFollowsTheWindowAndWaitsForEarlierWork)
{
    // The back memory at the old place still holds kInside from SetUp, so a swap using the old
    // position would show at (100, 50).
    ASSERT_TRUE(standin::MoveTestWindow(window_, 200, 60));
    board().FillColour(sim::FrameBuffer::Back, 200, 60, 8, 4, kInside);
    EXPECT_TRUE(standin::DisplaySwapBuffers(dc_));
    EXPECT_EQ(FrontAt(200, 60), kInside);
    EXPECT_EQ(FrontAt(100, 50), 0u) << "the old place is left alone";
}

TEST_F(SwapTest, SingleBufferedWindowsHaveNothingToCopy)
{
    HWND single = nullptr;
    // The second window lies over the first, where the back memory holds kInside, so a copy would
    // show in the front.
    HDC singleDc = MakeWindow(2, 100, 50, 8, 4, &single);
    EXPECT_TRUE(standin::DisplaySwapBuffers(singleDc));
    EXPECT_EQ(FrontAt(100, 50), 0u);
}

}  // namespace
}  // namespace simtest
