// Fragments and spans from the host path through the per-fragment operations; clears; the draw
// buffer register.
#include "tests/board/board_fixture.h"

namespace boardtest {
namespace {

// Sends spans, single fragments, stencil pixels and clears to the simulated board as command
// streams and checks what ends up in the colour, depth and stencil planes. Each test builds a
// Stream, hands it to Run, then reads single pixels back in window coordinates. State and frame
// contents left by one stream are still there for the next, which the clear tests rely on. Two
// tests also write channel registers directly: one picks the draw buffer, the other starts a clear
// without a Clear command. The fixture supplies everything, so the class adds no members.
class HostPath : public BoardTest {};

TEST_F(HostPath, SpansWriteTheirPixelsInIncreasingXAndStepDepth)
{
    Stream s;
    // SpanStart gives the first position, its depth and the depth step per pixel, so the three
    // pixels land at x 3, 4 and 5 with depths 1000, 1010 and 1020. Colour words run blue, green,
    // red, alpha. Function 7 lets any depth pass, and the test is enabled because depth is written
    // only with it on.
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {7}).Begin(15)
        .Add(GpCode_SpanStart, {Pos(3, 5), Fl(1000), Fl(10)})
        .Add(GpCode_SpanPixel, {Fl(255), Fl(0), Fl(0), Fl(255)})      // blue
        .Add(GpCode_SpanPixel, {Fl(0), Fl(255), Fl(0), Fl(255)})      // green
        .Add(GpCode_SpanPixel, {Fl(0), Fl(0), Fl(127.6f), Fl(128)})  // red, rounded
        .End();
    Run(s);
    EXPECT_EQ(Pixel(3, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(4, 5), 0xFF00FF00u);
    // 127.6 rounds to 128 = 0x80; truncation would give 0x7F.
    EXPECT_EQ(Pixel(5, 5), 0x80800000u);
    EXPECT_EQ(Pixel(6, 5), 0u);
    EXPECT_EQ(Depth(3, 5), 1000u);
    EXPECT_EQ(Depth(5, 5), 1020u);
    EXPECT_EQ(Pixel(3, 5, sim::FrameBuffer::Front), 0u) << "a double-buffered channel draws to the back";
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(HostPath, DepthTestAndDepthMask)
{
    Stream s;
    // Clear bit 2 sets the depth plane to 0xFFFFFF, so the first fragment at each pixel passes.
    // The last fragment comes with the depth mask at 0: it is still tested and its colour written.
    s.Enable(GpCapDepthTest).Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {2}).Begin(15)
        .Fragment(1, 1, 500, 255, 0, 0, 255)
        .Fragment(1, 1, 600, 0, 255, 0, 255)  // behind: fails
        .Fragment(2, 1, 500, 255, 0, 0, 255)
        .Fragment(2, 1, 400, 0, 0, 255, 255)  // nearer: wins
        .End()
        .Add(GpCode_DepthMask, {0})
        .Begin(15)
        .Fragment(3, 1, 300, 255, 255, 255, 255)
        .End();
    Run(s);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(Depth(1, 1), 500u);
    EXPECT_EQ(Pixel(2, 1), 0xFF0000FFu);
    EXPECT_EQ(Depth(2, 1), 400u);
    EXPECT_EQ(Pixel(3, 1), kWhite);
    EXPECT_EQ(Depth(3, 1), 0xFFFFFFu) << "depth mask off keeps the cleared depth";
}

TEST_F(HostPath, BlendingMixesWithTheFrameByAlpha)
{
    Stream s;
    s.ClearColour(0, 0, 1, 1).Add(GpCode_Clear, {1}).Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5})
        .Begin(15).Fragment(4, 4, 0, 255, 0, 0, 63.75f).End();
    Run(s);
    // 0.25 red over blue: r = 0.25 * 255, b = 0.75 * 255; alpha 0.25 * 0.25 + 1 * 0.75.
    uint32_t p = Pixel(4, 4);
    // 63.75 rounds up to 64, 191.25 down to 191, and alpha 0.8125 * 255 = 207.19 down to 207.
    EXPECT_EQ((p >> 16) & 0xFF, 64u);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
    EXPECT_EQ(p & 0xFF, 191u);
    EXPECT_EQ(p >> 24, 207u);
}

TEST_F(HostPath, StencilTestAndOperations)
{
    Stream s;
    // The first fragment leaves 5 at (1, 1). In the second run (1, 1) matches and keeps its 5,
    // since operation 0 on pass changes nothing, while (2, 1) still holds the cleared 0, fails,
    // and goes to 1 without a colour write.
    s.Add(GpCode_ClearStencil, {0}).Add(GpCode_Clear, {4}).Enable(GpCapStencilTest)
        .Add(GpCode_StencilFunc, {7, 5, 0xFF})  // always, ref 5
        .Add(GpCode_StencilOp, {0, 0, 2})       // replace on pass
        .Begin(15).Fragment(1, 1, 0, 0, 0, 0, 255).End()
        .Add(GpCode_StencilFunc, {2, 5, 0xFF})  // equal 5
        .Add(GpCode_StencilOp, {3, 0, 0})       // incr on fail
        .Begin(15).Fragment(1, 1, 0, 255, 255, 255, 255).Fragment(2, 1, 0, 255, 255, 255, 255).End();
    Run(s);
    EXPECT_EQ(Stencil(1, 1), 5u);
    EXPECT_EQ(Pixel(1, 1), kWhite);
    EXPECT_EQ(Stencil(2, 1), 1u) << "failed the test and was incremented";
    EXPECT_EQ(Pixel(2, 1), 0u);
}

TEST_F(HostPath, StencilWriteMaskLimitsTheOperation)
{
    Stream s;
    // Replace would store the reference 0xFF, but the mask lets only the low four bits change. The
    // high bits keep their starting 0, as nothing is cleared here.
    s.Enable(GpCapStencilTest).Add(GpCode_StencilFunc, {7, 0xFF, 0xFF}).Add(GpCode_StencilOp, {0, 0, 2})
        .Add(GpCode_StencilMask, {0x0F}).Begin(15).Fragment(0, 0, 0, 0, 0, 0, 0).End();
    Run(s);
    EXPECT_EQ(Stencil(0, 0), 0x0Fu);
}

TEST_F(HostPath, ScissorDropsFragmentsAndBoundsClears)
{
    Stream s;
    // The box covers x 2 to 5 and y 3 to 4. The clear fills its 8 pixels, the fragment at (1, 3)
    // falls just outside, and the one at (2, 3) turns one white pixel red.
    s.Add(GpCode_Scissor, {2, 3, 4, 2}).Enable(GpCapScissorTest).ClearColour(1, 1, 1, 1).Add(GpCode_Clear, {1});
    s.Begin(15).Fragment(1, 3, 0, 255, 0, 0, 255).Fragment(2, 3, 0, 255, 0, 0, 255).End();
    Run(s);
    auto white = PixelsEqual(kWhite);
    EXPECT_EQ(white.size(), 7u) << "a 4 x 2 box minus the red fragment";
    EXPECT_EQ(Pixel(2, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(1, 3), 0u);
    EXPECT_EQ(Pixel(6, 4), 0u);
    EXPECT_EQ(Pixel(5, 4), kWhite);
}

// A box reaching past every window (x + width beyond 32 bits) bounds nothing on those sides.
TEST_F(HostPath, AScissorBoxOfTheLargestSizeReachesTheWindowEdges)
{
    Stream s;
    // 10 + 0x7FFFFFFF is 2147483657, past the largest signed 32-bit value. A sum wrapped to a
    // negative edge would make the box empty and nothing would be cleared.
    s.Add(GpCode_Scissor, {10, 10, 0x7FFFFFFFu, 0x7FFFFFFFu}).Enable(GpCapScissorTest).ClearColour(1, 1, 1, 1)
        .Add(GpCode_Clear, {1});
    Run(s);
    EXPECT_EQ(PixelsEqual(kWhite).size(), (size_t)(kWidth - 10) * (kHeight - 10));
    EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), kWhite);
    EXPECT_EQ(Pixel(9, 10), 0u);
}

TEST_F(HostPath, AlphaTestLogicOpAndColourMask)
{
    Stream s;
    // 127 / 255 = 0.498 fails and 128 / 255 = 0.502 passes, so the pair sits on either side of the
    // reference.
    s.Enable(GpCapAlphaTest).Add(GpCode_AlphaFunc, {4, Fl(0.5f)})  // greater
        .Begin(15).Fragment(0, 0, 0, 255, 255, 255, 127).Fragment(1, 0, 0, 255, 255, 255, 128).End()
        .Enable(GpCapAlphaTest, false)
        .ClearColour(0, 0, 0, 0).Enable(GpCapColorLogicOp).Add(GpCode_LogicOp, {6})  // xor
        .Begin(15).Fragment(2, 0, 0, 255, 0, 0, 0).Fragment(2, 0, 0, 255, 255, 0, 0).End()
        .Enable(GpCapColorLogicOp, false)
        .Add(GpCode_ColorMask, {0x0000FF00u})
        .Begin(15).Fragment(3, 0, 0, 255, 255, 255, 255).End();
    Run(s);
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(Pixel(1, 0), 0x80FFFFFFu);
    // 0x00FF0000 xor 0x00FFFF00 leaves 0x0000FF00. Both fragments have alpha 0, so the top byte
    // stays 0.
    EXPECT_EQ(Pixel(2, 0), 0x0000FF00u) << "red xor yellow";
    EXPECT_EQ(Pixel(3, 0), 0x0000FF00u) << "only green written";
}

TEST_F(HostPath, ClearHonoursMasksAndFlags)
{
    Stream s;
    s.ClearColour(1, 1, 1, 1).Add(GpCode_ClearDepth, {Fl(0.25f)}).Add(GpCode_ClearStencil, {0x1FF})
        .Add(GpCode_Clear, {1 | 2 | 4 | 8});
    Run(s);
    EXPECT_EQ(Pixel(0, 0), kWhite);
    EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), kWhite);
    EXPECT_EQ(Depth(5, 5), (uint32_t)std::lround(0.25 * 0xFFFFFF));
    EXPECT_EQ(Stencil(5, 5), 0xFFu) << "the low 8 bits of the clear value";

    Stream masked;
    // This stream works on the frame the first one left: white at depth 0.25. With only the red
    // bits writable, 0xFFFFFFFF becomes 0xFF00FFFF.
    masked.ClearColour(0, 0, 0, 0).Add(GpCode_ColorMask, {0x00FF0000u}).Add(GpCode_DepthMask, {0})
        .Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {1 | 2});
    Run(masked);
    EXPECT_EQ(Pixel(3, 3), 0xFF00FFFFu) << "only red cleared";
    EXPECT_EQ(Depth(3, 3), (uint32_t)std::lround(0.25 * 0xFFFFFF)) << "depth mask off";
    EXPECT_EQ(Pixel(-1 + 0, 0, sim::FrameBuffer::Front), 0u);
}

TEST_F(HostPath, DrawBufferRegisterSelectsFrontBackOrBoth)
{
    board_.WriteChannelRegister(1, sim::kRegisterDrawBuffer, 0x404);  // GL_FRONT
    // Each step draws at its own x, so a pixel left by an earlier setting cannot satisfy a later
    // check.
    Run(Stream().Begin(15).Fragment(0, 0, 0, 255, 0, 0, 255).End());
    EXPECT_EQ(Pixel(0, 0, sim::FrameBuffer::Front), 0xFFFF0000u);
    EXPECT_EQ(Pixel(0, 0, sim::FrameBuffer::Back), 0u);

    board_.WriteChannelRegister(1, sim::kRegisterDrawBuffer, 0x408);  // GL_FRONT_AND_BACK
    Run(Stream().Begin(15).Fragment(1, 0, 0, 0, 255, 0, 255).End());
    EXPECT_EQ(Pixel(1, 0, sim::FrameBuffer::Front), 0xFF00FF00u);
    EXPECT_EQ(Pixel(1, 0, sim::FrameBuffer::Back), 0xFF00FF00u);

    board_.WriteChannelRegister(1, sim::kRegisterDrawBuffer, 0);  // GL_NONE
    Run(Stream().Begin(15).Fragment(2, 0, 0, 0, 255, 0, 255).End());
    EXPECT_EQ(Pixel(2, 0, sim::FrameBuffer::Front), 0u);
    EXPECT_EQ(Pixel(2, 0, sim::FrameBuffer::Back), 0u);
}

TEST_F(HostPath, ClearPathRegisterClearsWithTheChannelsValues)
{
    Run(Stream().ClearColour(0, 1, 0, 1).Add(GpCode_ClearDepth, {Fl(0)}));
    // The register takes the GL colour and depth clear bits, not the 1 and 2 of the Clear command.
    // The write is not part of a stream, so WaitIdle must come before the planes are read.
    board_.WriteChannelRegister(1, sim::kRegisterClearPath, 0x4000 | 0x100);
    board_.WaitIdle();
    EXPECT_EQ(Pixel(7, 7), 0xFF00FF00u);
    EXPECT_EQ(Depth(7, 7), 0u);
}

TEST_F(HostPath, FragmentsOutsideTheWindowAreNotWritten)
{
    Run(Stream().Begin(15).Fragment(-1, 0, 0, 255, 255, 255, 255).Fragment(kWidth, 0, 0, 255, 255, 255, 255)
            .Fragment(0, kHeight, 0, 255, 255, 255, 255).End());
    uint32_t outside[3] = {};
    board_.Run([&](sim::FrameMemories& m) {
        // Frame rows run downwards while window y runs upwards: window y 0 is row kOriginY +
        // kHeight - 1, and y kHeight is row kOriginY - 1. Memory is read directly here to look
        // beyond the window.
        outside[0] = m.back[sim::FrameMemories::Index(kOriginX - 1, kOriginY + kHeight - 1)];
        outside[1] = m.back[sim::FrameMemories::Index(kOriginX + kWidth, kOriginY + kHeight - 1)];
        outside[2] = m.back[sim::FrameMemories::Index(kOriginX, kOriginY - 1)];
    });
    EXPECT_EQ(outside[0], 0u);
    EXPECT_EQ(outside[1], 0u);
    EXPECT_EQ(outside[2], 0u);
    EXPECT_TRUE(PixelsEqual(kWhite).empty());
}

TEST_F(HostPath, StencilPixelsOfAPixelRectangleRun)
{
    // Begin code 14 takes a position and a stencil value per pixel, and the value is stored
    // without the stencil test being enabled.
    Run(Stream().Begin(14).Add(GpCode_PixelPosition, {Pos(4, 2), 9}).End());
    EXPECT_EQ(Stencil(4, 2), 9u);
}

}  // namespace
}  // namespace boardtest
