// The command front end: runs of span pixels handed over by the board's walk give the pixels,
// depths, error bits, trace and counters of the same commands executed one at a time; so do runs
// of attribute and vertex commands, against the walk with those runs switched off, with 1, 4 and
// 8 processors; the walk hands a plain executor every command of a run on its own; codes beyond
// the command table are unknown.
#include "tests/board/board_fixture.h"

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <string>

#include "sim/board/firmware_internal.h"
#include "sim/board/firmware_parallel.h"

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
    auto add = [&](uint32_t code, std::vector<uint32_t> data) {
        words.push_back(GpMakeHeader(5, (uint32_t)data.size(), code));
        words.insert(words.end(), data.begin(), data.end());
        expected.push_back({5, code, data});
    };
    for (uint32_t i = 0; i < 4; ++i) {
        add(GpCode_SpanIndex, {10 + i});
    }
    add(GpCode_SpanPixel, {1, 2, 3, 4});
    add(GpCode_SpanPixel, {5, 6, 7, 8});
    // Attributes and vertices inside a primitive, which the firmware takes as runs.
    add(GpCode_Begin, {4});
    for (uint32_t i = 0; i < 3; ++i) {
        add(GpCode_Color3, {i, 1, 2});
        add(GpCode_Normal, {3, i, 4});
        add(GpCode_Vertex3, {5, 6, i});
    }
    add(GpCode_End, {0});
    board.SubmitBuffer(words.data(), (uint32_t)words.size());  // not started: walked on this thread
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_EQ(board.Counters().commandsExecuted, expected.size());
}

// Runs of attribute and vertex commands.

constexpr uint32_t kRunChannels[] = {1, kIndexChannel, 3};
// Where the runs' boards have their drawables.
constexpr int kRunX = 100, kRunY = 60;

// What a board drew and reported for a stream.
struct Outcome {
    std::vector<uint32_t> front, back, depth;
    std::vector<uint32_t> shared;  // completion words and read-back blocks
    std::vector<uint32_t> state;   // each channel's state read back after the stream
    std::vector<sim::ExecutedCommand> trace;
    uint64_t buffers = 0, commands = 0, malformed = 0;
    uint64_t runCommands = 0, jobs = 0;
};

// The runs switched off while it lives, and on again however the test ends.
class RunsOff {
public:
    explicit RunsOff(bool off) { sim::fw::UseAttributeRuns(!off); }
    ~RunsOff() { sim::fw::UseAttributeRuns(true); }
    RunsOff(const RunsOff&) = delete;
    RunsOff& operator=(const RunsOff&) = delete;
};

// The buffers on a board of their own with `processors` geometry processors (their workers drawing
// everything), traced, with the runs on or off.
Outcome Draw(const std::vector<std::vector<uint32_t>>& buffers, int processors, bool runs)
{
    RunsOff off(!runs);
    Outcome out;
    std::vector<uint32_t> shared(8192 / 4, 0);
    sim::FirmwareExecutor firmware;
    firmware.SetProcessorWakeWork(0);
    sim::Board board;
    board.SetCompletionWords(shared.data() + QX4R_COMPLETION_OFFSET / 4);
    board.SetReadBackBlocks(shared.data() + 4096 / 4);
    board.SetExecutor(&firmware);
    board.SetGeometryProcessors(processors);
    board.EnableTrace(true);
    for (uint32_t channel = 0; channel < 32; ++channel) {
        sim::ChannelWindow window;
        window.valid = true;
        window.x = kRunX;
        window.y = kRunY;
        window.width = kWindowWidth;
        window.height = kWindowHeight;
        window.rgba = channel != kIndexChannel;
        firmware.SetChannelWindow(channel, window);
    }
    board.Start();
    // The board clears each buffer's first word: every board gets copies of its own.
    std::deque<std::vector<uint32_t>> copies(buffers.begin(), buffers.end());
    for (std::vector<uint32_t>& words : copies) {
        board.SubmitBuffer(words.data(), (uint32_t)words.size());
    }
    board.WaitIdle();
    out.shared = shared;
    // Then every channel's current attributes, raster position and materials as they were left.
    for (uint32_t channel : kRunChannels) {
        for (uint32_t selector = 0; selector < 4; ++selector) {
            std::vector<uint32_t> readBack = {GpMakeHeader(channel, 1, GpCode_StateReadBack), selector};
            board.SubmitBuffer(readBack.data(), 2);
            board.WaitIdle();
            const uint32_t* block = shared.data() + 4096 / 4 + channel * 32;
            out.state.insert(out.state.end(), block + 1, block + 21);
        }
    }
    board.Run([&](sim::FrameMemories& m) {
        for (int row = kRunY - 2; row < kRunY + kWindowHeight + 2; ++row) {
            std::size_t at = sim::FrameMemories::Index(kRunX - 2, row);
            std::size_t n = kWindowWidth + 4;
            out.front.insert(out.front.end(), m.front.get() + at, m.front.get() + at + n);
            out.back.insert(out.back.end(), m.back.get() + at, m.back.get() + at + n);
            out.depth.insert(out.depth.end(), m.depth.get() + at, m.depth.get() + at + n);
        }
    });
    out.trace = board.Trace();
    sim::BoardCounters counters = board.Counters();
    out.buffers = counters.buffersExecuted;
    out.commands = counters.commandsExecuted;
    out.malformed = counters.malformedHeaders;
    out.runCommands = firmware.AttributeRunCommands();
    out.jobs = firmware.ProcessorGeometryJobs();
    board.Stop();
    board.SetExecutor(nullptr);
    return out;
}

// jobs: the stream has lit lists long enough that several processors assemble parts of them.
void ExpectRunsDrawAsOneByOne(const std::vector<std::vector<uint32_t>>& buffers, bool jobs = false)
{
    Outcome first;
    for (int processors : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        Outcome single = Draw(buffers, processors, false);
        Outcome runs = Draw(buffers, processors, true);
        EXPECT_EQ(single.runCommands, 0u);
        EXPECT_GT(runs.runCommands, 0u) << "no run was taken";
        EXPECT_TRUE(runs.back == single.back) << "back buffer";
        EXPECT_TRUE(runs.front == single.front) << "front buffer";
        EXPECT_TRUE(runs.depth == single.depth) << "depth buffer";
        EXPECT_TRUE(runs.shared == single.shared) << "completion words and read-back blocks";
        EXPECT_TRUE(runs.state == single.state) << "state left";
        EXPECT_TRUE(runs.trace == single.trace) << "trace";
        EXPECT_EQ(runs.buffers, single.buffers);
        EXPECT_EQ(runs.commands, single.commands);
        EXPECT_EQ(runs.malformed, single.malformed);
        EXPECT_EQ(runs.jobs, single.jobs);
        if (jobs && processors > 1) {
            EXPECT_GT(runs.jobs, 0u) << "the processors assembled nothing";
        }
        if (processors == 1) {
            first = runs;
            // Something is drawn, in more than one colour.
            EXPECT_GT(std::set<uint32_t>(runs.back.begin(), runs.back.end()).size(), 2u);
        } else {
            EXPECT_TRUE(runs.back == first.back && runs.depth == first.depth) << "against one processor";
        }
    }
}

// A stream whose commands' ends are known, so that it can be cut into buffers between any two.
class CutStream {
public:
    Stream& operator*() { return s_; }
    // After each command (or group that must stay in one buffer).
    void Mark() { ends_.push_back(s_.words().size()); }
    // The stream in `pieces` buffers cut at ends picked by `rng`.
    std::vector<std::vector<uint32_t>> Buffers(std::mt19937& rng, int pieces)
    {
        std::vector<std::size_t> cuts;
        for (int i = 1; i < pieces && !ends_.empty(); ++i) {
            cuts.push_back(ends_[std::uniform_int_distribution<std::size_t>(0, ends_.size() - 1)(rng)]);
        }
        cuts.push_back(s_.words().size());
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::vector<uint32_t>> buffers;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            if (cut > from) {
                buffers.emplace_back(s_.words().begin() + (long)from, s_.words().begin() + (long)cut);
                from = cut;
            }
        }
        return buffers;
    }

private:
    Stream s_;
    std::vector<std::size_t> ends_;
};

// Lights, materials and a pixel-space transform for every channel of the runs' tests.
void RunSetUp(CutStream& c)
{
    Stream& s = *c;
    for (uint32_t channel : kRunChannels) {
        s.Channel(channel).PixelSpace(kWindowWidth, kWindowHeight);
        s.Enable(GpCapLight0).Enable(GpCapLight1).Enable(GpCapDepthTest);
        s.Add(GpCode_Light, {0, 4, Fl(0.5f), Fl(1.0f), Fl(1.0f), Fl(0.0f)});
        s.Add(GpCode_Light, {1, 4, Fl(-10.0f), Fl(5.0f), Fl(20.0f), Fl(1.0f)});
        s.Add(GpCode_Light, {1, 2, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)});
        s.Add(GpCode_Light, {1, 3, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)});
        s.Add(GpCode_Material, {3, 3, Fl(1), Fl(1), Fl(1), Fl(1)}).Add(GpCode_Material, {5, 3, Fl(20)});
        s.Add(GpCode_Material, {6, 3, Fl(10), Fl(120), Fl(250)});
        s.Add(GpCode_ClearColor, {Fl(0.1f), Fl(0.2f), Fl(0.3f), Fl(1)}).Add(GpCode_Clear, {3});
    }
    s.Channel(1);
    c.Mark();
}

// Seeded random primitives of every kind on an RGBA and a colour-index channel, each vertex after
// a few attribute commands of every kind in any order, lit or not, broken now and then by a
// command that is no run's (a material, another channel's command, a read-back, a Finish) or by an
// error (a count the command does not take, a bad edge flag, an unknown code, Begin inside a
// primitive), and cut into buffers between any two commands.
class AttributeStream {
public:
    explicit AttributeStream(uint32_t seed) : rng_(seed) {}

    std::vector<std::vector<uint32_t>> Buffers()
    {
        CutStream c;
        RunSetUp(c);
        for (int p = 0; p < 40; ++p) {
            Between(c);
            Primitive(c);
        }
        for (uint32_t channel : kRunChannels) {
            (*c).Channel(channel).Add(GpCode_StateReadBack, {0});
        }
        c.Mark();
        return c.Buffers(rng_, 6);
    }

private:
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    float Within(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng_); }
    bool Chance(int percent) { return (int)Below(100) < percent; }

    // State between primitives.
    void Between(CutStream& c)
    {
        Stream& s = *c;
        channel_ = kRunChannels[Below(3)];
        s.Channel(channel_);
        static const uint32_t caps[] = {GpCapLighting, GpCapColorMaterial, GpCapCullFace, GpCapFog, GpCapNormalize};
        for (int i = 0, n = (int)Below(3); i < n; ++i) {
            s.Enable(caps[Below(5)], Chance(50));
            c.Mark();
        }
        if (Chance(20)) {
            s.Add(GpCode_PolygonMode, {3, Below(3)});
            c.Mark();
        }
        if (Chance(20)) {
            s.Add(GpCode_ColorMaterial, {1 + Below(3), Below(5)});
            c.Mark();
        }
    }

    void Attribute(Stream& s)
    {
        switch (Below(9)) {
        case 0: s.Add(GpCode_Color3, {Fl(Within(0, 1)), Fl(Within(0, 1)), Fl(Within(0, 1))}); break;
        case 1: s.Colour(Within(0, 1), Within(0, 1), Within(0, 1), Within(0, 1)); break;
        case 2: s.Add(GpCode_Normal, {Fl(Within(-1, 1)), Fl(Within(-1, 1)), Fl(Within(0, 1.5f))}); break;
        case 3: s.Add(GpCode_TexCoord1, {Fl(Within(-1, 2))}); break;
        case 4: s.Add(GpCode_TexCoord2, {Fl(Within(-1, 2)), Fl(Within(-1, 2))}); break;
        case 5: s.Add(GpCode_TexCoord3, {Fl(Within(-1, 2)), Fl(Within(-1, 2)), Fl(Within(-1, 2))}); break;
        case 6: s.Add(GpCode_TexCoord4, {Fl(Within(-1, 2)), Fl(Within(-1, 2)), Fl(Within(-1, 2)), Fl(1)}); break;
        case 7: s.Add(GpCode_Index, {Fl(Within(0, 255))}); break;
        default: s.Add(GpCode_EdgeFlag, {Below(2)}); break;
        }
    }

    void Vertex(Stream& s)
    {
        float x = Within(-4, kWindowWidth + 4), y = Within(-4, kWindowHeight + 4), z = Within(-1, 1);
        switch (Below(3)) {
        case 0: s.V2(x, y); break;
        case 1: s.V3(x, y, z); break;
        default: {
            float w = Within(0.5f, 2.0f);
            s.Add(GpCode_Vertex4, {Fl(x * w), Fl(y * w), Fl(z * w), Fl(w)});
            break;
        }
        }
    }

    // A command that is no run's, or an error, inside a primitive.
    void Breaker(Stream& s)
    {
        switch (Below(11)) {
        case 0: s.Add(GpCode_Material, {2, 3, Fl(Within(0, 1)), Fl(0.5f), Fl(0.25f), Fl(1)}); break;
        case 1:
            // Another channel's attributes and vertex, outside any primitive there or inside one.
            s.Channel(channel_ == 1 ? 3 : 1).Colour(1, 0, 0).V2(1, 1).Channel(channel_);
            break;
        case 2: s.Add(GpCode_StateReadBack, {0}); break;
        case 3: s.Add(GpCode_ReadBackFence, {0, 0}); break;
        case 4: s.Add(GpCode_Finish, {0}); break;
        case 5: s.Add(GpCode_Color3, {Fl(1), Fl(0)}); break;
        case 6: s.Add(GpCode_Vertex3, {Fl(1), Fl(2), Fl(0), Fl(1)}); break;
        case 7: s.Add(GpCode_EdgeFlag, {2}); break;
        case 8: s.Add(0x11000, {1}); break;  // EdgeFlag's low bits, beyond the table
        case 9: s.Begin(4); break;
        default: s.Add(GpCode_LineWidth, {Fl(Within(1, 3))}); break;
        }
    }

    void Primitive(CutStream& c)
    {
        Stream& s = *c;
        static const uint32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17};
        s.Begin(codes[Below(10)]);
        c.Mark();
        // Now and then a list long enough to go to the processors in parts.
        uint32_t n = Chance(15) ? 50 + Below(60) : 1 + Below(14);
        for (uint32_t i = 0; i < n; ++i) {
            for (int a = 0, m = (int)Below(4); a < m; ++a) {
                Attribute(s);
                c.Mark();
            }
            if (Chance(4)) {
                Breaker(s);
                c.Mark();
            }
            Vertex(s);
            c.Mark();
        }
        if (Chance(92)) {
            s.End();
            c.Mark();
        }
    }

    std::mt19937 rng_;
    uint32_t channel_ = 1;
};

TEST(AttributeRuns, SeededStreamsDrawAsCommandByCommand)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ExpectRunsDrawAsOneByOne(AttributeStream(seed).Buffers());
    }
}

// A run cut by its buffer's end at every word of its last commands (after a header, inside a
// command's data words or between two commands) takes the same whole commands, draws the same
// and reports the same malformed buffer as the walk without runs.
TEST(AttributeRuns, RunsCutAtEveryWordNearTheBuffersEndDrawAsCommandByCommand)
{
    const uint32_t channel = kRunChannels[0];
    for (std::size_t cut = 0; cut < 14; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut " << cut << " words before the end");
        CutStream c;
        RunSetUp(c);
        Stream& s = *c;
        s.Channel(channel).Begin(4);
        for (int i = 0; i < 30; ++i) {
            float x = (float)((i * 7) % kWindowWidth), y = (float)((i * 5) % kWindowHeight);
            if (i % 2) {
                s.Colour((float)(i % 3) * 0.5f, 1.0f - (float)(i % 2), 0.25f);
            } else {
                s.Add(GpCode_Color3, {Fl(0.25f), Fl((float)(i % 5) * 0.2f), Fl(1)});
            }
            switch (i % 3) {
            case 0: s.V2(x, y); break;
            case 1: s.V3(x + 3, y, 0.5f); break;
            default: s.Add(GpCode_Vertex4, {Fl(x), Fl(y + 4), Fl(0), Fl(1)}); break;
            }
        }
        std::vector<uint32_t> words = s.words();
        words.resize(words.size() - cut);
        Stream rest;
        rest.Channel(channel).End().Add(GpCode_StateReadBack, {0});
        ExpectRunsDrawAsOneByOne({words, rest.words()});
    }
}

// Lit lists of triangles with colour material, long enough that several processors assemble them in
// parts while the runs go on.
TEST(AttributeRuns, LitListsInPartsDrawAsCommandByCommand)
{
    CutStream c;
    RunSetUp(c);
    Stream& s = *c;
    s.Enable(GpCapLighting).Enable(GpCapColorMaterial).Add(GpCode_LightModel, {3, 1});
    for (int list = 0; list < 3; ++list) {
        s.Begin(list == 2 ? 8 : 4);
        for (int i = 0; i < 150; ++i) {
            float x = (float)((i * 7 + list * 3) % kWindowWidth), y = (float)((i * 5) % kWindowHeight);
            float f = (float)(i % 9) * 0.1f;
            s.Add(GpCode_Normal, {Fl(f), Fl(0.6f), Fl(0.8f)}).Colour(1.0f - f, 0.5f, f);
            s.V3(x + (float)(i % 3) * 2.0f, y + (float)(i % 2) * 3.0f, f - 0.5f);
            c.Mark();
        }
        s.End();
        c.Mark();
    }
    std::mt19937 rng(7);
    ExpectRunsDrawAsOneByOne(c.Buffers(rng, 4), true);
}

// Attributes outside primitives and in host runs go command by command; those around them in
// primitives still make runs.
TEST(AttributeRuns, AttributesOutsidePrimitivesAndInHostRunsAsCommandByCommand)
{
    CutStream c;
    RunSetUp(c);
    Stream& s = *c;
    s.Colour(0, 1, 0).Add(GpCode_Normal, {0, 0, Fl(1)}).V3(3, 3, 0).Add(GpCode_Index, {Fl(3)});
    s.Begin(15).Colour(1, 0, 0).Add(GpCode_SpanStart, {Pos(2, 2), Fl(100), Fl(0)});
    s.Add(GpCode_SpanPixel, {Fl(10), Fl(20), Fl(30), Fl(255)}).Colour(0, 0, 1).V2(5, 5);
    s.Add(GpCode_SpanPixel, {Fl(40), Fl(50), Fl(60), Fl(255)}).End();
    s.Begin(14).Colour(1, 1, 0).V2(6, 6).Add(GpCode_PixelPosition, {Pos(4, 4), 1}).End();
    s.Begin(4).Colour(1, 0, 1).V2(1, 1).Colour(0, 1, 1).V2(20, 2).V2(4, 18).End();
    s.Colour(0.5f, 0.5f, 0.5f).Add(GpCode_StateReadBack, {0});
    c.Mark();
    std::mt19937 rng(1);
    ExpectRunsDrawAsOneByOne(c.Buffers(rng, 1));
}

TEST_F(Dispatch, AnAttributeRunIsTracedAndCountedCommandByCommand)
{
    board_.EnableTrace(true);
    Stream s;
    s.PixelSpace(kWidth, kHeight).Begin(4);
    std::size_t before = 3;  // the commands before the primitive: the viewport and the two matrix halves
    std::vector<sim::ExecutedCommand> expected;
    for (int i = 0; i < 3; ++i) {
        s.Colour(1, 0.5f, 0).V2((float)(i == 1 ? 8 : 1), (float)(i == 2 ? 8 : 1));
        expected.push_back({1, GpCode_Color4, {Fl(0), Fl(0.5f), Fl(1), Fl(1)}});
        expected.push_back({1, GpCode_Vertex2, {Fl((float)(i == 1 ? 8 : 1)), Fl((float)(i == 2 ? 8 : 1))}});
    }
    s.End();
    uint64_t taken = firmware_.AttributeRunCommands();
    Run(s);
    EXPECT_EQ(firmware_.AttributeRunCommands() - taken, 6u);
    std::vector<sim::ExecutedCommand> trace = board_.Trace();
    ASSERT_EQ(trace.size(), before + 2 + expected.size());
    EXPECT_EQ(std::vector<sim::ExecutedCommand>(trace.begin() + (long)before + 1, trace.end() - 1), expected);
    EXPECT_EQ(board_.Counters().commandsExecuted, trace.size());
    EXPECT_EQ(Pixel(2, 2), 0xFFFF8000u);
}

TEST_F(Dispatch, AnAttributeRunCutByTheBuffersEndTakesItsWholeCommandsOnly)
{
    board_.EnableTrace(true);
    Stream s;
    s.Begin(1).Colour(1, 1, 1).V2(1, 1).Colour(1, 0, 0);
    // The last vertex's header and one of its two data words.
    s.Raw(GpMakeHeader(1, 2, GpCode_Vertex2)).Raw(Fl(3));
    Run(s);
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_OPERATION) << "a malformed buffer";
    EXPECT_EQ(board_.Counters().malformedHeaders, 1u);
    EXPECT_EQ(board_.Counters().commandsExecuted, 4u);
    EXPECT_EQ(board_.Trace().size(), 4u);
    // The colour before the cut vertex was set.
    Stream readBack;
    readBack.Add(GpCode_StateReadBack, {0});
    Run(readBack);
    EXPECT_EQ(ResultF(1, 3), 0.0f);
    EXPECT_EQ(ResultF(1, 5), 1.0f);
}

// What the runs leave out before each of their commands must come to nothing for every one of them.
TEST(AttributeRuns, TheirCommandsKeepTheProcessorsSnapshotAndTheLightingInputs)
{
    sim::fw::ChannelState state;
    int codes = 0;
#define GP_COMMAND(code, name, fewest, most, meaning)                                                     \
    if (sim::IsAttributeRunCode(code)) {                                                                  \
        ++codes;                                                                                          \
        EXPECT_TRUE(sim::fw::GpProcessors::KeepsSnapshot(code)) << #name;                                 \
        EXPECT_TRUE(sim::fw::KeepsLightingInputs(state, code)) << #name;                                  \
        EXPECT_NE(code, (uint32_t)GpCode_PolygonStipple);                                                 \
        EXPECT_EQ(fewest, most) << #name << " takes one count of data words";                             \
    }
#include "gp_commands.inc"
#undef GP_COMMAND
    EXPECT_GT(codes, 0);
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
