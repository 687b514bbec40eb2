// The command front end: runs of span pixels handed over by the board's walk give the pixels,
// depths, error bits, trace and counters of the same commands executed one at a time; the walk
// hands a plain executor every command of a run on its own; codes beyond the command table are
// unknown.
#include "tests/board/board_fixture.h"

#include <algorithm>
#include <string>

namespace boardtest {
namespace {

constexpr uint32_t kIndexChannel = 2;  // a colour-index drawable
// The fixture's window.
constexpr int kWindowWidth = 32;
constexpr int kWindowHeight = 24;

// The same drawing on a second firmware model of its own, one Execute call per command, with every
// span pixel of an open span sent as the fragment it stands for: its x counted along the span (a
// span stops growing after 4096 pixels), its depth the span's depth plus its number times the step.
class OneByOne {
public:
    OneByOne()
    {
        completion_.assign(32, 0);
        sim::SharedWords shared;
        shared.completion = completion_.data();
        firmware_.BeginBuffer(shared);
    }
    void SetChannelWindow(uint32_t channel, const sim::ChannelWindow& window)
    {
        firmware_.SetChannelWindow(channel, window);
    }
    void Run(const std::vector<uint32_t>& words)
    {
        for (std::size_t at = 0; at < words.size();) {
            sim::GpHeader h;
            ASSERT_TRUE(sim::DecodeGpHeader(words[at], &h));
            ASSERT_LE(at + 1 + h.dataWords, words.size());
            Command(h, words.data() + at + 1);
            at += 1 + h.dataWords;
        }
    }
    sim::FrameMemories memories_;
    std::vector<uint32_t> completion_;

private:
    struct Span {
        uint32_t primitive = 0;
        bool open = false;
        int x = 0, y = 0, count = 0;
        float z = 0, step = 0;
    };

    void Command(const sim::GpHeader& h, const uint32_t* d)
    {
        Span& span = spans_[h.channel];
        bool pixel = (h.code == GpCode_SpanPixel && h.dataWords == 4) || (h.code == GpCode_SpanIndex && h.dataWords == 1);
        if (pixel && span.primitive == 15 && span.open) {
            double z = (double)span.z + (double)span.count * (double)span.step;
            uint32_t depth = (uint32_t)std::clamp<int64_t>((int64_t)z, 0, 0xFFFFFF);
            uint32_t position = Pos(span.x + span.count, span.y);
            if (h.code == GpCode_SpanPixel) {
                uint32_t fragment[6] = {position, depth, d[0], d[1], d[2], d[3]};
                firmware_.Execute(memories_, h.channel, GpCode_Fragment, fragment, 6);
            } else {
                uint32_t fragment[3] = {position, depth, d[0]};
                firmware_.Execute(memories_, h.channel, GpCode_FragmentIndex, fragment, 3);
            }
            span.count = std::min(span.count + 1, 4096);
            return;
        }
        firmware_.Execute(memories_, h.channel, h.code, d, h.dataWords);
        if (h.code == GpCode_Begin && span.primitive == 0) {
            span.primitive = d[0];
            span.open = false;
        } else if (h.code == GpCode_End) {
            span = Span{};
        } else if (h.code == GpCode_SpanStart && span.primitive == 15) {
            span.open = true;
            span.x = (int16_t)(d[0] & 0xFFFF);
            span.y = (int16_t)(d[0] >> 16);
            span.z = AsFloat(d[1]);
            span.step = AsFloat(d[2]);
            span.count = 0;
        }
    }

    sim::FirmwareExecutor firmware_;
    Span spans_[32];
};

struct RunCase {
    const char* name;
    int processors;
    Stream (*stream)();
};

// Spans of `count` pixels at (x, y) with colours and alpha that change along them.
void AddSpan(Stream& s, int x, int y, float z, float step, int count, float seed)
{
    s.Add(GpCode_SpanStart, {Pos(x, y), Fl(z), Fl(step)});
    for (int i = 0; i < count; ++i) {
        float f = (float)((i * 37 + (int)seed) % 256);
        s.Add(GpCode_SpanPixel, {Fl(f), Fl(255.0f - f), Fl(seed), Fl((float)((i * 11) % 256))});
    }
}

Stream DepthTestedSpans()
{
    Stream s;
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {1}).Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {2});
    s.Begin(15);
    for (int y = 0; y < kWindowHeight; y += 3) {
        // Clipped on both sides of the window.
        AddSpan(s, -5 + y, y, 4000.0f + 100.0f * (float)y, 3.7f, 40, (float)y);
        // The same row again, nearer on its left half only.
        AddSpan(s, 0, y, 4300.0f, 10.0f, kWindowWidth, 200.0f);
    }
    return s.End();
}

Stream BlendedSpansUnderAScissor()
{
    Stream s;
    // Source alpha over a grey frame.
    s.ClearColour(0.5f, 0.25f, 0.75f, 1).Add(GpCode_Clear, {1});
    s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5}).Enable(GpCapScissorTest);
    s.Add(GpCode_Scissor, {4, 2, 20, 15}).Begin(15);
    for (int y = -2; y < kWindowHeight + 2; ++y) {
        AddSpan(s, 2, y, 0.0f, 0.0f, 28, (float)(y * 9 + 40));
    }
    return s.End();
}

Stream SpansPastTheLongestRun()
{
    // After 4096 pixels the span stops growing: the pixels after that all land on one x.
    Stream s;
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {7}).Begin(15);
    AddSpan(s, -4090, 4, 100.0f, 1.0f, 4100, 17.0f);
    return s.End();
}

Stream RunsBrokenByOtherCommands()
{
    Stream s;
    s.Begin(15);
    AddSpan(s, 1, 1, 0.0f, 0.0f, 5, 50.0f);
    s.Colour(1, 0, 0);
    for (int i = 0; i < 3; ++i) {
        s.Add(GpCode_SpanPixel, {Fl(9), Fl(99), Fl(199), Fl(255)});
    }
    // Another channel's pixels, outside any span there, between this channel's.
    s.Channel(3).Add(GpCode_SpanPixel, {0, 0, 0, 0}).Channel(1);
    s.Add(GpCode_SpanPixel, {Fl(1), Fl(2), Fl(3), Fl(4)});
    // A pixel with a data word short, then the run goes on.
    s.Add(GpCode_SpanPixel, {Fl(1), Fl(2), Fl(3)});
    s.Add(GpCode_SpanPixel, {Fl(100), Fl(110), Fl(120), Fl(130)});
    // A new span on the same row starts counting afresh.
    AddSpan(s, 20, 1, 0.0f, 0.0f, 6, 90.0f);
    return s.End();
}

Stream SpanPixelsOutsideASpan()
{
    Stream s;
    for (int i = 0; i < 4; ++i) {
        s.Add(GpCode_SpanPixel, {Fl(255), Fl(255), Fl(255), Fl(255)});
    }
    s.Begin(15);
    for (int i = 0; i < 4; ++i) {
        s.Add(GpCode_SpanPixel, {Fl(255), Fl(255), Fl(255), Fl(255)});
    }
    AddSpan(s, 0, 0, 0.0f, 0.0f, 3, 5.0f);
    return s.End();
}

Stream IndexSpans()
{
    Stream s(kIndexChannel);
    s.Begin(15);
    for (int y = 0; y < kWindowHeight; y += 5) {
        s.Add(GpCode_SpanStart, {Pos(y - 3, y), Fl(0), Fl(0)});
        for (int i = 0; i < 30; ++i) {
            s.Add(GpCode_SpanIndex, {Fl((float)((i * 7 + y) % 256))});
        }
    }
    return s.End();
}

class SpanRuns : public BoardTest, public ::testing::WithParamInterface<RunCase> {
    static_assert(kWidth == kWindowWidth && kHeight == kWindowHeight);
};

TEST_P(SpanRuns, DrawWhatTheCommandsDrawOneByOne)
{
    board_.SetGeometryProcessors(GetParam().processors);
    firmware_.SetProcessorWakeWork(0);  // with several processors, their workers draw every pixel
    sim::ChannelWindow index = Window();
    index.rgba = false;
    firmware_.SetChannelWindow(kIndexChannel, index);
    OneByOne single;
    for (uint32_t channel = 0; channel < 32; ++channel) {
        single.SetChannelWindow(channel, channel == kIndexChannel ? index : Window());
    }
    Stream stream = GetParam().stream();
    Run(stream);
    single.Run(stream.words());

    for (uint32_t channel = 0; channel < 32; ++channel) {
        EXPECT_EQ(Completion(channel), single.completion_[channel]) << "channel " << channel;
    }
    // The window and a margin around it: nothing lands outside the window either.
    int differences = 0;
    board_.Run([&](sim::FrameMemories& m) {
        for (int row = kOriginY - 4; row < kOriginY + kHeight + 4; ++row) {
            for (int column = kOriginX - 4; column < kOriginX + kWidth + 4; ++column) {
                std::size_t at = sim::FrameMemories::Index(column, row);
                if (m.back[at] != single.memories_.back[at] || m.front[at] != single.memories_.front[at] ||
                    m.depth[at] != single.memories_.depth[at]) {
                    if (++differences <= 5) {
                        ADD_FAILURE() << "frame pixel " << column << ", " << row << ": colour " << std::hex
                                      << m.back[at] << " against " << single.memories_.back[at] << ", depth "
                                      << m.depth[at] << " against " << single.memories_.depth[at];
                    }
                }
            }
        }
    });
    EXPECT_EQ(differences, 0);
    // Each case draws some pixels (and leaves some alone).
    EXPECT_LT(PixelsEqual(Pixel(kWidth - 1, kHeight - 1)).size(), (std::size_t)(kWidth * kHeight));
}

const RunCase kRunCases[] = {
    {"DepthTested", 1, DepthTestedSpans},
    {"DepthTestedFourProcessors", 4, DepthTestedSpans},
    {"BlendedUnderAScissor", 1, BlendedSpansUnderAScissor},
    {"BlendedUnderAScissorThreeProcessors", 3, BlendedSpansUnderAScissor},
    {"PastTheLongestRun", 1, SpansPastTheLongestRun},
    {"BrokenByOtherCommands", 1, RunsBrokenByOtherCommands},
    {"BrokenByOtherCommandsFourProcessors", 4, RunsBrokenByOtherCommands},
    {"OutsideASpan", 1, SpanPixelsOutsideASpan},
    {"ColourIndex", 1, IndexSpans},
    {"ColourIndexEightProcessors", 8, IndexSpans},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpanRuns, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Dispatch : public BoardTest {};

TEST_F(Dispatch, ARunIsTracedAndCountedCommandByCommand)
{
    board_.EnableTrace(true);
    Stream s;
    s.Begin(15).Add(GpCode_SpanStart, {Pos(0, 0), Fl(0), Fl(0)});
    std::vector<sim::ExecutedCommand> expected = {{1, GpCode_Begin, {15}}, {1, GpCode_SpanStart, {Pos(0, 0), 0, 0}}};
    for (uint32_t i = 0; i < 6; ++i) {
        std::vector<uint32_t> data = {Fl((float)i), Fl(1), Fl(2), Fl(255)};
        s.Add(GpCode_SpanPixel, {data[0], data[1], data[2], data[3]});
        expected.push_back({1, GpCode_SpanPixel, data});
    }
    s.End();
    expected.push_back({1, GpCode_End, {0}});
    Run(s);
    EXPECT_EQ(board_.Trace(), expected);
    EXPECT_EQ(board_.Counters().commandsExecuted, expected.size());
    EXPECT_EQ(Pixel(5, 0), 0xFF020105u);
}

TEST_F(Dispatch, ARunCutByTheBuffersEndDrawsItsWholeCommandsOnly)
{
    board_.EnableTrace(true);
    Stream s;
    s.Begin(15).Add(GpCode_SpanStart, {Pos(0, 0), Fl(0), Fl(0)});
    for (int i = 0; i < 3; ++i) {
        s.Add(GpCode_SpanPixel, {Fl(255), Fl(255), Fl(255), Fl(255)});
    }
    // The last pixel's header and two of its four data words.
    s.Raw(GpMakeHeader(1, 4, GpCode_SpanPixel)).Raw(Fl(255)).Raw(Fl(255));
    Run(s);
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_OPERATION) << "a malformed buffer";
    EXPECT_EQ(board_.Counters().malformedHeaders, 1u);
    EXPECT_EQ(board_.Counters().commandsExecuted, 5u);
    EXPECT_EQ(board_.Trace().size(), 5u);
    EXPECT_EQ(Pixel(2, 0), kWhite);
    EXPECT_EQ(Pixel(3, 0), 0u);
}

// An executor of its own hears a run's commands one Execute call each.
class Recorder : public sim::CommandExecutor {
public:
    void Execute(sim::FrameMemories&, uint32_t channel, uint32_t code, const uint32_t* data, uint32_t count) override
    {
        seen.push_back({channel, code, std::vector<uint32_t>(data, data + count)});
    }
    std::vector<sim::ExecutedCommand> seen;
};

TEST(DispatchRecorder, HearsEveryCommandOfARunOnItsOwn)
{
    sim::Board board;
    Recorder recorder;
    board.SetExecutor(&recorder);
    std::vector<uint32_t> words;
    std::vector<sim::ExecutedCommand> expected;
    for (uint32_t i = 0; i < 4; ++i) {
        words.insert(words.end(), {GpMakeHeader(5, 1, GpCode_SpanIndex), 10 + i});
        expected.push_back({5, GpCode_SpanIndex, {10 + i}});
    }
    words.insert(words.end(), {GpMakeHeader(5, 4, GpCode_SpanPixel), 1, 2, 3, 4, GpMakeHeader(5, 4, GpCode_SpanPixel),
                               5, 6, 7, 8});
    expected.push_back({5, GpCode_SpanPixel, {1, 2, 3, 4}});
    expected.push_back({5, GpCode_SpanPixel, {5, 6, 7, 8}});
    board.SubmitBuffer(words.data(), (uint32_t)words.size());  // not started: walked on this thread
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_EQ(board.Counters().commandsExecuted, 6u);
}

TEST_F(Dispatch, CodesBeyondTheCommandTableAreUnknownAndChangeNothing)
{
    // 0x11000 and 0x1F800 share their low bits with EdgeFlag and Begin.
    Stream s(3);
    s.Add(0x11000, {0}).Add(0x1F800, {15});
    Run(s);
    EXPECT_EQ(Completion(3), QX4R_COMPLETION_INVALID_ENUM);
    ClearCompletion();
    // No primitive was begun: a fragment is still outside its bracket, and End has none to end.
    Stream after(3);
    after.Fragment(0, 0, 0, 255, 255, 255, 255);
    Run(after);
    EXPECT_EQ(Completion(3), QX4R_COMPLETION_INVALID_OPERATION);
    EXPECT_EQ(Pixel(0, 0), 0u);
}

}  // namespace
}  // namespace boardtest
