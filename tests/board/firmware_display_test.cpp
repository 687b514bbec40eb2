// The firmware behind the display driver: a booted workstation, buffers submitted through the
// escapes, the register batch's buffer registers and pixel read-back (sub-command 27).
#include "tests/sim/sim_fixture.h"

#include <chrono>

#include "gp_commands.h"
#include "sim/board/firmware.h"

namespace simtest {
namespace {

uint32_t Fl(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class FirmwareDisplay : public SimTest {
protected:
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
        if (batch_) {
            standin::LowFree(batch_, QX4R_REGISTER_BATCH_BYTES);
        }
        SimTest::TearDown();
    }

    void Draw(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& commands)
    {
        uint32_t words = Fill(buffer_, channel_, commands);
        ASSERT_EQ(Submit(dc_, EscapeSubmit, buffer_, words, ctx_).result, 1);
        board().WaitIdle();
    }
    std::pair<uint32_t, std::vector<uint32_t>> Fragment(int x, int y, uint32_t z, float r, float g, float b)
    {
        return {GpCode_Fragment,
                {((uint32_t)x & 0xFFFF) | (uint32_t)y << 16, z, Fl(b), Fl(g), Fl(r), Fl(255)}};
    }
    int SendRegister(uint32_t reg, uint32_t value)
    {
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
    std::size_t topRight = (std::size_t)(width - 1) * 4;
    EXPECT_EQ(rgba[topRight + 2], 255);

    EscapeResult colour = ReadPixels(0x1800, 0, 0, 2, 1);
    ASSERT_EQ(colour.result, 1);
    EXPECT_EQ(colour.out[0], 0xFFFF0000u);
    EXPECT_EQ(colour.out[1], 0u);
    EscapeResult depth = ReadPixels(0x1801, 63, 47, 1, 1);
    ASSERT_EQ(depth.result, 1);
    EXPECT_EQ(depth.out[0], 99u);
    EscapeResult outside = ReadPixels(0x1800, 63, 46, 2, 2);
    ASSERT_EQ(outside.result, 1);
    EXPECT_EQ(outside.out[2], 0xFF0000FFu) << "rows from the bottom: (63, 47) is the third word";
    EXPECT_EQ(outside.out[1], 0u) << "outside the window reads 0";
    EXPECT_EQ(outside.out[3], 0u);
}

TEST_F(FirmwareDisplay, ReadPixelsRefusesBadRequests)
{
    EXPECT_EQ(ReadPixels(0x1803, 0, 0, 1, 1).result, 0) << "unknown buffer";
    EXPECT_EQ(ReadPixels(0x1800, 0, 0, -1, 1).result, 0);
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {ctx_, 0x1800, 0, 0, 4, 4}, 3, 1).result, 0) << "output too small";
    EXPECT_EQ(Cmd(dc_, EscapeReadPixels, {ctx_ + 9, 0x1800, 0, 0, 1, 1}, 1, 1).result, 0) << "unknown context";
}

TEST_F(FirmwareDisplay, AnEmptyReadOfAnyOtherSizeAnswersAtOnce)
{
    // Zero columns of 2^31 - 1 rows are no pixels: nothing to walk, nothing written.
    auto began = std::chrono::steady_clock::now();
    EscapeResult rows = ReadPixels(0x1800, 0, 0, 0, 0x7FFFFFFF);
    EscapeResult columns = ReadPixels(0x1802, 0, 0, 0x7FFFFFFF, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(rows.result, 1);
    EXPECT_EQ(columns.result, 1);
    // A bound for a hang, not a speed: walking the 2^31 empty rows took many seconds.
    EXPECT_LT(seconds, 5.0) << "the rows of an empty read were walked";
}

TEST_F(FirmwareDisplay, DrawAndReadBufferRegistersReachTheBoard)
{
    ASSERT_EQ(SendRegister(812, 0x404), 1);  // GL_FRONT
    Draw({{GpCode_Begin, {15}}, Fragment(5, 5, 0, 0, 255, 0), {GpCode_End, {0}}});
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0u) << "reads the back buffer by default";
    ASSERT_EQ(SendRegister(1020, 0x404), 1);
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0xFF00FF00u);

    ASSERT_EQ(SendRegister(816, 0x4000), 1);  // the display driver's clear path
    EXPECT_EQ(ReadPixels(0x1800, 5, 5, 1, 1).out[0], 0u) << "cleared to the channel's clear colour";
}

TEST_F(FirmwareDisplay, ReadBackBlockAndErrorsUseTheSharedArea)
{
    Draw({{GpCode_Normal, {Fl(0.5f), Fl(0.25f), Fl(0.125f)}},
          {GpCode_StateReadBack, {0}},
          {GpCode_ReadBackFence, {0, 0}},
          {0x0080, {}}});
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
    Draw({{GpCode_Begin, {15}}, Fragment(0, 0, 0, 255, 255, 255), {GpCode_End, {0}}});
    std::vector<uint8_t> rgba = board().ReadRgba(sim::FrameBuffer::Back, 300, 200 + 47, 1, 1);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[3], 255);
}

}  // namespace
}  // namespace simtest
