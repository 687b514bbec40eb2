// The board model on its own: GP headers, the DMA engine's order and shutdown, the memories.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "shared_word.h"
#include "sim/board/board.h"

namespace {

// Exercises the board without the display driver: packing and unpacking headers, walking submitted
// buffers in order, and clipping reads and writes to the frame. The buffers are plain vectors
// owned by the tests, and their first word has two roles: it holds the first header, and the board
// sets it to zero once the buffer is consumed. A test therefore waits for the board or stops it
// before it looks at results.
TEST(GpHeader, MatchesTheFormatsWorkedExamples)
{
    // Channel 5, Begin: (5 | 1 << 25 | 0xF800) << 3.
    EXPECT_EQ(sim::MakeGpHeader(5, 0xF800, 1), 0x1007C028u);
    // An 8-word matrix piece on channel 0.
    EXPECT_EQ(sim::MakeGpHeader(0, 0x1A00, 8), 0x8000D000u);

    sim::GpHeader h;
    ASSERT_TRUE(sim::DecodeGpHeader(0x1007C028u, &h));
    EXPECT_EQ(h.dataWords, 1u);
    EXPECT_EQ(h.code, 0xF800u);
    EXPECT_EQ(h.channel, 5u);
    ASSERT_TRUE(sim::DecodeGpHeader(0x8000D000u, &h));
    EXPECT_EQ(h.dataWords, 8u);
    EXPECT_EQ(h.code, 0x1A00u);
    EXPECT_EQ(h.channel, 0u);
}

TEST(GpHeader, RoundTripsEveryFieldAndRefusesReservedBits)
{
    // A count sits in the top four bits of the header, so 15 is the largest. The codes all have
    // their low seven bits clear, which leaves room for the channel below them.
    for (uint32_t n : {0u, 1u, 7u, 15u}) {
        for (uint32_t code : {0x80u, 0x1000u, 0x9080u, 0xFC00u, 0x00FFFF80u}) {
            for (uint32_t channel : {0u, 1u, 17u, 31u}) {
                sim::GpHeader h;
                ASSERT_TRUE(sim::DecodeGpHeader(sim::MakeGpHeader(channel, code, n), &h));
                EXPECT_EQ(h.dataWords, n);
                EXPECT_EQ(h.code, code);
                EXPECT_EQ(h.channel, channel);
            }
        }
    }
    sim::GpHeader h;
    const uint32_t good = sim::MakeGpHeader(3, 0x3000, 4);
    // Bit 27 lies between the code and the count. The largest code here, 0x00FFFF80, reaches only
    // bit 26 after the shift by 3.
    EXPECT_FALSE(sim::DecodeGpHeader(good | (1u << 27), &h));
    // The shift by 3 leaves these low bits empty in a well-formed header.
    for (uint32_t bit = 0; bit < 3; ++bit) {
        EXPECT_FALSE(sim::DecodeGpHeader(good | (1u << bit), &h)) << bit;
    }
    // Zero marks a free buffer, so it cannot also be a header.
    EXPECT_FALSE(sim::DecodeGpHeader(0, &h));
    // Channel 32 needs a sixth bit, which lands at bit 8, just above the channel field in bits 3
    // to 7.
    EXPECT_FALSE(sim::DecodeGpHeader(sim::MakeGpHeader(32, 0x3000, 4), &h)) << "no channel 32";
}

class Recorder : public sim::CommandExecutor {
public:
    void Execute(sim::FrameMemories&, uint32_t channel, uint32_t code, const uint32_t* data, uint32_t count) override
    {
        // The words are copied, so the record does not depend on the buffer after the call. A
        // count of 0 gives an empty vector.
        seen.push_back({channel, code, std::vector<uint32_t>(data, data + count)});
    }
    std::vector<sim::ExecutedCommand> seen;
};

TEST(DmaEngine, RunsBuffersInSubmissionOrderAndFreesThem)
{
    sim::Board board;
    Recorder recorder;
    board.SetExecutor(&recorder);
    board.EnableTrace(true);
    board.Start();
    constexpr int kBuffers = 50;
    std::vector<std::vector<uint32_t>> buffers(kBuffers);
    std::vector<sim::ExecutedCommand> expected;
    for (int i = 0; i < kBuffers; ++i) {
        // Channels wrap after 31, so buffer 33 uses channel 1 and neighbouring buffers differ in
        // channel.
        uint32_t channel = (uint32_t)(i % 32);
        buffers[i] = {sim::MakeGpHeader(channel, 0x3180, 1), (uint32_t)i, sim::MakeGpHeader(channel, 0x8E80, 0)};
        expected.push_back({channel, 0x3180, {(uint32_t)i}});
        expected.push_back({channel, 0x8E80, {}});
    }
    for (auto& buffer : buffers) {
        board.SubmitBuffer(buffer.data(), (uint32_t)buffer.size());
    }
    // The recorder has no lock; its list may be read only once the board is idle.
    board.WaitIdle();
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_EQ(board.Trace(), expected);
    for (auto& buffer : buffers) {
        EXPECT_EQ(SharedWordLoad(buffer.data()), 0u);
    }
    EXPECT_EQ(board.Counters().buffersExecuted, (uint64_t)kBuffers);
    // Two commands in each of 50 buffers make 100.
    EXPECT_EQ(board.Counters().commandsExecuted, 2u * kBuffers);
    board.ClearTrace();
    EXPECT_TRUE(board.Trace().empty());
    // The recorder and the buffers are destroyed before the board, being declared after it, so the
    // board is stopped while they still exist.
    board.Stop();
}

TEST(DmaEngine, TraceIsOffUntilEnabled)
{
    sim::Board board;
    board.Start();
    std::vector<uint32_t> buffer = {sim::MakeGpHeader(1, 0x3180, 1), 5};
    board.WaitFor(board.SubmitBuffer(buffer.data(), 2));
    EXPECT_TRUE(board.Trace().empty());
    // The command ran although no executor was set and nothing was traced.
    EXPECT_EQ(board.Counters().commandsExecuted, 1u);
}

TEST(DmaEngine, StopFinishesWhatWasQueuedAndLaterWorkStillRuns)
{
    sim::Board board;
    board.Start();
    std::atomic<int> ran{0};
    std::vector<std::vector<uint32_t>> buffers(20, {sim::MakeGpHeader(2, 0x3180, 1), 1});
    for (auto& buffer : buffers) {
        // Jobs and buffers alternate in the queue, so Stop has to drain both kinds.
        board.Queue([&](sim::FrameMemories&) { ++ran; });
        board.SubmitBuffer(buffer.data(), 2);
    }
    board.Stop();
    EXPECT_FALSE(board.Running());
    EXPECT_EQ(ran.load(), 20);
    for (auto& buffer : buffers) {
        EXPECT_EQ(buffer[0], 0u);
    }
    // Stopped: work is done on the caller's thread instead of being lost.
    std::vector<uint32_t> late = {sim::MakeGpHeader(2, 0x3180, 1), 1};
    board.WaitFor(board.SubmitBuffer(late.data(), 2));
    EXPECT_EQ(late[0], 0u);
    board.Start();
    board.Run([&](sim::FrameMemories&) { ++ran; });
    // Twenty queued jobs plus this one. Run must return after the job for the count to be readable
    // here.
    EXPECT_EQ(ran.load(), 21) << "a board starts again after a stop";
}

TEST(FrameMemories, ReadBackClipsToTheFrameAndGivesRgbaBytes)
{
    sim::Board board;
    board.Start();
    board.FillColour(sim::FrameBuffer::Front, 2040, 0, 20, 2, 0x80112233u);
    // The fill asks for x 2040 to 2059 but the frame ends at 2047. This read covers 2046 to 2049,
    // so two pixels have the colour and two are zero. The colour word holds alpha in its top byte,
    // and the bytes come back as red, green, blue, alpha.
    std::vector<uint8_t> rgba = board.ReadRgba(sim::FrameBuffer::Front, 2046, 0, 4, 1);
    ASSERT_EQ(rgba.size(), 16u);
    const std::vector<uint8_t> expected = {0x11, 0x22, 0x33, 0x80, 0x11, 0x22, 0x33, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rgba, expected) << "pixels past the right edge read as 0";
    EXPECT_EQ(board.ReadRgba(sim::FrameBuffer::Back, 2046, 0, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A read wholly outside keeps its full size, 2 * 2 * 4 = 16 zero bytes, whereas a width of 0
    // gives an empty result.
    EXPECT_EQ(board.ReadRgba(sim::FrameBuffer::Front, -5, -5, 2, 2), std::vector<uint8_t>(16, 0));
    EXPECT_TRUE(board.ReadRgba(sim::FrameBuffer::Front, 0, 0, 0, 5).empty());
    // Off-frame fills and copies are harmless.
    board.FillColour(sim::FrameBuffer::Back, -100, 3000, 50, 50, 1);
    // This pixel was coloured by the first fill, so reading zero shows that the oversized copy was
    // clipped and carried out, not dropped.
    board.CopyBackToFront(-10, -10, 5000, 5000);
    EXPECT_EQ(board.ReadRgba(sim::FrameBuffer::Front, 2046, 0, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}))
        << "the whole back buffer, still black, was copied";
}

}  // namespace
