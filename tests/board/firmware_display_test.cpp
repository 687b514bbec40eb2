// The firmware behind the display driver: a booted workstation, buffers submitted through the
// escapes, the register batch's buffer registers and pixel read-back (sub-command 27).
#include "tests/sim/sim_fixture.h"

#include <chrono>
#include <cmath>

#include "gp_commands.h"
#include "sim/board/firmware.h"

namespace simtest {
namespace {

// Draws through the display driver's escapes and checks what comes back, both from the frame
// memories and through the pixel read-back escape. The fixture makes a 64 x 48 window with a
// current context, a command buffer and a register batch. Draw and SendRegister wait for the board
// to go idle before they return, so a test may read straight after them. Window rows count from
// the bottom in commands and read-back requests, while the driver's own picture of the window
// starts at the top row.
uint32_t Fl(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class FirmwareDisplay : public SimTest {
protected:
    // The order matters: the context needs the window's device context, the channel comes from
    // making that context current, and the buffer is made for the context. A failed ASSERT ends
    // SetUp at once and leaves the later members at their initial values.
    void SetUp() override
    {
        SimTest::SetUp();
        dc_ = MakeWindow(1, 100, 50, 64, 48, &window_);
        Register();
        ctx_ = CreateContext(dc_);
        ASSERT_NE(ctx_, 0u);
        channel_ = MakeCurrent(dc_, ctx_);
        ASSERT_NE(channel_, 0u);
        buffer_ = NewBuffer(4096, ctx_);
        ASSERT_NE(buffer_.words, nullptr);
        batch_ = static_cast<uint32_t*>(standin::LowAlloc(QX4R_REGISTER_BATCH_BYTES));
        ASSERT_NE(batch_, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early, so the batch may still be null here.
        if (batch_) {
            standin::LowFree(batch_, QX4R_REGISTER_BATCH_BYTES);
        }
        SimTest::TearDown();
    }

    // Refills the same buffer on each call, which is possible because the previous call waited
    // until the board was idle. A failed submission ends this helper but not the test that called
    // it.
    void Draw(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& commands)
    {
        uint32_t words = Fill(buffer_, channel_, commands);
        ASSERT_EQ(Submit(dc_, EscapeSubmit, buffer_, words, ctx_).result, 1);
        board().WaitIdle();
    }
    std::pair<uint32_t, std::vector<uint32_t>> Fragment(int x, int y, uint32_t z, float r, float g, float b)
    {
        // The position packs x in the low half and y in the high half: (63, 47) becomes
        // 0x002F003F. Colours travel as blue, green, red, alpha on a 0 to 255 scale.
        return {GpCode_Fragment,
                {((uint32_t)x & 0xFFFF) | (uint32_t)y << 16, z, Fl(b), Fl(g), Fl(r), Fl(255)}};
    }
    int SendRegister(uint32_t reg, uint32_t value)
    {
        // The third word lies eight beyond the second, the size in bytes of the one register and
        // value pair placed in words 6 and 7.
        batch_[0] = QX4R_REGISTER_BATCH_CAPACITY;
        batch_[1] = QX4R_REGISTER_BATCH_START;
        batch_[2] = QX4R_REGISTER_BATCH_START + 8;
        batch_[6] = reg;
        batch_[7] = value;
        int result = Cmd(dc_, EscapeRegisterBatch, {Pack(batch_), ctx_}, 0, 1).result;
        board().WaitIdle();
        return result;
    }
    EscapeResult ReadPixels(uint32_t kind, int x, int y, int width, int height)
    {
        // The output holds one word per pixel, so it is sized width * height. Negative arguments
        // go through as large unsigned words, which lets the tests send them.
        return Cmd(dc_, EscapeReadPixels, {ctx_, kind, (uint32_t)x, (uint32_t)y, (uint32_t)width, (uint32_t)height},
                   width * height, 1);
    }

    HDC dc_ = nullptr;
    HWND window_ = nullptr;
    uint32_t ctx_ = 0;
    uint32_t channel_ = 0;
    DmaBuffer buffer_;
    uint32_t* batch_ = nullptr;
};

TEST_F(FirmwareDisplay, FragmentsLandInTheWindowAndReadBackThroughSubCommand27)
{
    // Depth function 7 passes whatever the depth memory holds, so both corner fragments land and
    // their z values 77 and 99 are stored.
    Draw({{GpCode_Enable, {GpCapDepthTest, 1}},
          {GpCode_DepthFunc, {7}},
          {GpCode_Begin, {15}},
          Fragment(0, 0, 77, 255, 0, 0),
          Fragment(63, 47, 99, 0, 0, 255),
          {GpCode_End, {0}}});
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(display().ReadWindowPixels(window_, sim::FrameBuffer::Back, &rgba, &width, &height));
    // Window y 0 is the bottom row of the client area.
    std::size_t bottomLeft = ((std::size_t)(height - 1) * width) * 4;
    EXPECT_EQ(rgba[bottomLeft + 0], 255);
    EXPECT_EQ(rgba[bottomLeft + 2], 0);
    // The picture's first row is the top of the window, so its last pixel, byte offset 63 * 4 =
    // 252, is window position (63, 47).
    std::size_t topRight = (std::size_t)(width - 1) * 4;
    EXPECT_EQ(rgba[topRight + 2], 255);

    // A colour word reads alpha, red, green, blue from the high byte down. The second pixel was
    // not drawn and stays 0.
    EscapeResult colour = ReadPixels(0x1800, 0, 0, 2, 1);
    ASSERT_EQ(colour.result, 1);
    EXPECT_EQ(colour.out[0], 0xFFFF0000u);
    EXPECT_EQ(colour.out[1], 0u);
    EscapeResult depth = ReadPixels(0x1801, 63, 47, 1, 1);
    ASSERT_EQ(depth.result, 1);
    EXPECT_EQ(depth.out[0], 99u);
    EscapeResult corner = ReadPixels(0x1800, 62, 46, 2, 2);
    ASSERT_EQ(corner.result, 1);
    EXPECT_EQ(corner.out[3], 0xFF0000FFu) << "rows from the bottom: (63, 47) is the fourth word";
    EXPECT_EQ(corner.out[0], 0u);
}

TEST_F(FirmwareDisplay, ReadPixelsRefusesBadRequests)
{
    EXPECT_EQ(ReadPixels(0x1803, 0, 0, 1, 1).result, QX4R_READ_PIXELS_BAD_REQUEST) << "unknown buffer";
    EXPECT_EQ(ReadPixels(0x1800, 0, 0, -1, 1).result, QX4R_READ_PIXELS_BAD_REQUEST);
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {ctx_, 0x1800, 0, 0, 4, 4}, 3, 1).result, QX4R_READ_PIXELS_BAD_REQUEST)
        << "output too small";
    // An unknown context and a request one word short answer 0, unlike the requests above, which
    // are complete but ask for something impossible.
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {ctx_ + 9, 0x1800, 0, 0, 1, 1}, 1, 1).result, 0) << "unknown context";
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {ctx_, 0x1800, 0, 0, 1}, 1, 1).result, 0) << "short request";
}

TEST_F(FirmwareDisplay, ReadPixelsTakesOnlyRectanglesInsideTheWindowAndTheFrame)
{
    struct Case {
        int x, y, width, height;
        int result;
    };
    // Empty rectangles succeed wherever they lie, even at (-5, -5). The last case has x + width =
    // 0x80000010, beyond a signed int, so a bounds check that wrapped would let it in.
    const Case cases[] = {
        {0, 0, 64, 48, QX4R_READ_PIXELS_DONE},    {63, 47, 1, 1, QX4R_READ_PIXELS_DONE},
        {0, 0, 0, 0, QX4R_READ_PIXELS_DONE},      {-5, -5, 0, 3, QX4R_READ_PIXELS_DONE},
        {63, 46, 2, 2, QX4R_READ_PIXELS_OUTSIDE}, {-1, 0, 1, 1, QX4R_READ_PIXELS_OUTSIDE},
        {0, 48, 1, 1, QX4R_READ_PIXELS_OUTSIDE},  {0, -1, 4, 2, QX4R_READ_PIXELS_OUTSIDE},
        {0x7FFFFFF0, 0, 32, 1, QX4R_READ_PIXELS_OUTSIDE},
    };
    for (const Case& c : cases) {
        EscapeResult r = ReadPixels(0x1800, c.x, c.y, c.width, c.height);
        EXPECT_EQ(r.result, c.result) << c.x << ", " << c.y << " " << c.width << " x " << c.height;
        // The accepted cases include empty reads with no output word at all, so out[0] is looked
        // at just for the refused ones.
        if (c.result != QX4R_READ_PIXELS_DONE) {
            EXPECT_EQ(r.out[0], 0xCDCDCDCDu) << "a refused read writes nothing";
        }
    }

    // A window that hangs over the frame's right edge: its inside part reads, the rest is
    // refused although it is inside the window.
    HWND hanging = nullptr;
    // The frame is 2048 columns wide, so a window starting at 2040 has 8 of its 16 columns inside.
    // Columns 10 and 11 are in the window but wholly off the frame.
    HDC dc = MakeWindow(1, 2040, 10, 16, 8, &hanging);
    uint32_t ctx = CreateContext(dc);
    ASSERT_NE(ctx, 0u);
    ASSERT_NE(MakeCurrent(dc, ctx), 0u);
    auto read = [&](int x, int width) {
        return Cmd(dc, EscapeReadPixels, {ctx, 0x1800, (uint32_t)x, 0, (uint32_t)width, 1}, width, 1).result;
    };
    EXPECT_EQ(read(0, 8), QX4R_READ_PIXELS_DONE);
    EXPECT_EQ(read(0, 9), QX4R_READ_PIXELS_OUTSIDE);
    EXPECT_EQ(read(10, 2), QX4R_READ_PIXELS_OUTSIDE);
}

TEST_F(FirmwareDisplay, ReadPixelsAnswersEveryBufferOfBothPlanes)
{
    // The clear mask 7 takes in colour, depth and stencil, so one command gives each of the three
    // buffers a known value.
    Draw({{GpCode_ClearColor, {Fl(0.0f), Fl(0.0f), Fl(1.0f), Fl(1.0f)}},
          {GpCode_ClearDepth, {Fl(0.5f)}},
          {GpCode_ClearStencil, {0x5A}},
          {GpCode_Clear, {7}}});
    EXPECT_EQ(ReadPixels(0x1800, 3, 3, 1, 1).out[0], 0xFFFF0000u) << "back buffer";
    // 0.5 * 0xFFFFFF is 8388607.5, which lround takes away from zero to 8388608.
    EXPECT_EQ(ReadPixels(0x1801, 3, 3, 1, 1).out[0], (uint32_t)std::lround(0.5 * 0xFFFFFF));
    EXPECT_EQ(ReadPixels(0x1802, 3, 3, 1, 1).out[0], 0x5Au);
    ASSERT_EQ(SendRegister(1020, 0x404), 1);  // GL_FRONT
    EXPECT_EQ(ReadPixels(0x1800, 3, 3, 1, 1).out[0], 0u) << "front buffer, not drawn";

    // The overlay plane: colour only, and transparent everywhere (the board keeps no overlay
    // pixels).
    uint32_t overlay = CreateContext(dc_, 1, 1);
    ASSERT_NE(overlay, 0u);
    ASSERT_NE(MakeCurrent(dc_, overlay), 0u);
    EscapeResult plane = Cmd(dc_, EscapeReadPixels, {overlay, 0x1800, 0, 0, 2, 1}, 2, 1);
    EXPECT_EQ(plane.result, QX4R_READ_PIXELS_DONE);
    EXPECT_EQ(plane.out, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {overlay, 0x1801, 0, 0, 1, 1}, 1, 1).result, QX4R_READ_PIXELS_NO_BUFFER);
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {overlay, 0x1802, 0, 0, 1, 1}, 1, 1).result, QX4R_READ_PIXELS_NO_BUFFER);

    // A format without depth or stencil.
    HDC dc = MakeWindow(4, 300, 50, 8, 8);
    uint32_t plain = CreateContext(dc, 4);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(MakeCurrent(dc, plain), 0u);
    EXPECT_EQ(Cmd(dc, EscapeReadPixels, {plain, 0x1801, 0, 0, 1, 1}, 1, 1).result, QX4R_READ_PIXELS_NO_BUFFER);
    EXPECT_EQ(Cmd(dc, EscapeReadPixels, {plain, 0x1802, 0, 0, 1, 1}, 1, 1).result, QX4R_READ_PIXELS_NO_BUFFER);
    EXPECT_EQ(Cmd(dc, EscapeReadPixels, {plain, 0x1800, 0, 0, 1, 1}, 1, 1).result, QX4R_READ_PIXELS_DONE);
}

TEST_F(FirmwareDisplay, AnEmptyReadOfAnyOtherSizeAnswersAtOnce)
{
    // Zero columns of 2^31 - 1 rows are no pixels: nothing to walk, nothing written.
    auto began = std::chrono::steady_clock::now();
    EscapeResult rows = ReadPixels(0x1800, 0, 0, 0, 0x7FFFFFFF);
    EscapeResult columns = ReadPixels(0x1802, 0, 0, 0x7FFFFFFF, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(rows.result, QX4R_READ_PIXELS_DONE);
    EXPECT_EQ(columns.result, QX4R_READ_PIXELS_DONE);
    // A bound for a hang, not a speed: walking the 2^31 empty rows took many seconds.
    EXPECT_LT(seconds, 5.0) << "the rows of an empty read were walked";
}

TEST_F(FirmwareDisplay, DrawAndReadBufferRegistersReachTheBoard)
{
    ASSERT_EQ(SendRegister(812, 0x404), 1);  // GL_FRONT
    Draw({{GpCode_Begin, {15}}, Fragment(5, 5, 0, 0, 255, 0), {GpCode_End, {0}}});
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0u) << "reads the back buffer by default";
    // The green fragment went to the front buffer, so it shows once the read buffer is switched
    // there too.
    ASSERT_EQ(SendRegister(1020, 0x404), 1);
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0xFF00FF00u);

    // The draw buffer is still the front one from register 812, so this clear removes the green
    // pixel that the read buffer is looking at.
    ASSERT_EQ(SendRegister(816, 0x4000), 1);  // the display driver's clear path
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0u) << "cleared to the channel's clear colour";
}

TEST_F(FirmwareDisplay, ReadBackBlockAndErrorsUseTheSharedArea)
{
    // The normal gives the state read-back a known value to report. The final command carries a
    // code the firmware does not know and must raise the invalid enum bit.
    Draw({{GpCode_Normal, {Fl(0.5f), Fl(0.25f), Fl(0.125f)}},
          {GpCode_StateReadBack, {0}},
          {GpCode_ReadBackFence, {0, 0}},
          {0x0080, {}}});
    // A channel's block is 128 bytes, so channel 1 starts at word (4096 + 128) / 4 = 1056. The
    // normal's x is in the block's second word.
    volatile uint32_t* block = display().SharedArea() + (4096 + 128 * channel_) / 4;
    float x;
    uint32_t word = block[1];
    std::memcpy(&x, &word, 4);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(*display().CompletionWord(channel_) & QX4R_COMPLETION_INVALID_ENUM, QX4R_COMPLETION_INVALID_ENUM);
}

TEST_F(FirmwareDisplay, AMovedWindowIsFollowedAtTheNextBuffer)
{
    ASSERT_TRUE(standin::MoveTestWindow(window_, 300, 200));
    // No call tells the driver about the move; the new position has to be picked up when this
    // buffer is submitted. The window is 48 rows high, so its bottom row is now frame row 200 +
    // 47.
    Draw({{GpCode_Begin, {15}}, Fragment(0, 0, 0, 255, 255, 255), {GpCode_End, {0}}});
    std::vector<uint8_t> rgba = board().ReadRgba(sim::FrameBuffer::Back, 300, 200 + 47, 1, 1);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[3], 255);
}

}  // namespace
}  // namespace simtest
