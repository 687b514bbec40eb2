// Contexts, GP channels, state-lost and window-changed words.
#include "sim_fixture.h"

namespace simtest {
namespace {

using ContextsTest = SimTest;

// MakeWindow's first argument is the window's pixel format. The three accepted calls at the top
// show that formats 1 and 2 and overlay layer 1 are valid in themselves, so the refusals further
// down come from the combination asked for.
TEST_F(ContextsTest, CreateChecksFormatLayerAndWindow)
{
    HDC overlayDc = MakeWindow(1);
    HDC plainDc = MakeWindow(2, 300, 300);
    EXPECT_NE(CreateContext(overlayDc, 1, 0), 0u);
    EXPECT_NE(CreateContext(overlayDc, 1, 1), 0u) << "overlay context";
    EXPECT_NE(CreateContext(plainDc, 2, 0), 0u);
    EXPECT_EQ(display().ContextCount(), 3u);

    struct Case {
        const char* what;
        HDC dc;
        int format, layer;
    };
    // Most rows change one thing in a call that works. Format 2 is refused on overlayDc although
    // plainDc accepts it, because the window behind overlayDc has format 1. The last row repeats
    // an accepted format and layer on a DC that has no window.
    const Case bad[] = {{"format not the window's", overlayDc, 2, 0},
                        {"format 0", overlayDc, 0, 0},
                        {"format past the table", overlayDc, 9, 0},
                        {"layer the format lacks", plainDc, 2, 1},
                        {"second overlay", overlayDc, 1, 2},
                        {"underlay", overlayDc, 1, -1},
                        {"display DC, no window", displayDc_, 1, 0}};
    for (const Case& c : bad) {
        EXPECT_EQ(CreateContext(c.dc, c.format, c.layer), 0u) << c.what;
    }
    // The payload is the packed DC, the format, the layer and one more word. The first call leaves
    // out the fourth word, and the second sends all four but leaves no room for the answer.
    EXPECT_EQ(Cmd(overlayDc, EscapeCreateContext, {Pack(overlayDc), 1, 0}, 1).result, 0) << "input cut short";
    EXPECT_EQ(Cmd(overlayDc, EscapeCreateContext, {Pack(overlayDc), 1, 0, 0}, 0).result, 0) << "no answer word";
    EXPECT_EQ(display().ContextCount(), 3u) << "refusals create nothing";
}

// Release and delete differ: a released context still exists and can be deleted later, while a
// deleted one is unknown to every later call. ctx + 1 serves as an unknown handle because only one
// context has been created.
TEST_F(ContextsTest, DeleteAndReleaseKnowOnlyLiveContexts)
{
    HDC dc = MakeWindow(1);
    uint32_t ctx = CreateContext(dc);
    ASSERT_NE(ctx, 0u);
    EXPECT_EQ(Cmd(displayDc_, EscapeReleaseContext, {ctx}).result, 1);
    EXPECT_EQ(Cmd(displayDc_, EscapeReleaseContext, {ctx + 1}).result, 0);
    EXPECT_EQ(Cmd(displayDc_, EscapeReleaseContext, {}).result, 0) << "input cut short";
    EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {ctx + 1}).result, 0);
    EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {}).result, 0) << "input cut short";
    // This succeeds only if the release and the four refused calls before it left the context
    // alive.
    EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {ctx}).result, 1);
    EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {ctx}).result, 0) << "already deleted";
    EXPECT_EQ(Cmd(displayDc_, EscapeReleaseContext, {ctx}).result, 0);
    EXPECT_EQ(MakeCurrent(dc, ctx), 0u);
    EXPECT_EQ(display().ContextCount(), 0u);
}

TEST_F(ContextsTest, AContextKeepsItsChannelAcrossReleases)
{
    HDC dc = MakeWindow(1);
    uint32_t a = CreateContext(dc);
    uint32_t b = CreateContext(dc);
    uint32_t channelA = MakeCurrent(dc, a);
    uint32_t channelB = MakeCurrent(dc, b);
    // Channels run from 1 to 31. Zero is kept for failure, both as the result of a refused
    // MakeCurrent and as ChannelOf's answer for a context without a channel.
    EXPECT_GE(channelA, 1u);
    EXPECT_LE(channelA, 31u);
    EXPECT_GE(channelB, 1u);
    EXPECT_NE(channelA, channelB);
    EXPECT_EQ(Cmd(displayDc_, EscapeReleaseContext, {a}).result, 1);
    EXPECT_EQ(MakeCurrent(dc, a), channelA);
    EXPECT_EQ(display().ChannelOf(a), channelA);

    // A deleted context gives its channel back.
    Cmd(displayDc_, EscapeDeleteContext, {a});
    // Context b still owns channelB and the remaining channels were never handed out, yet the new
    // context is expected to get the channel that was just freed.
    uint32_t c = CreateContext(dc);
    EXPECT_EQ(MakeCurrent(dc, c), channelA);
}

// ctx is never made current successfully here, so the final ChannelOf check would expose a refused
// request that had already assigned a channel before failing.
TEST_F(ContextsTest, MakeCurrentRefusesBadRequests)
{
    HDC dc = MakeWindow(1);
    HDC otherFormat = MakeWindow(2, 300, 300);
    uint32_t ctx = CreateContext(dc);
    EXPECT_EQ(MakeCurrent(dc, ctx + 7), 0u) << "unknown context";
    EXPECT_EQ(MakeCurrent(displayDc_, ctx), 0u) << "no window";
    EXPECT_EQ(MakeCurrent(otherFormat, ctx), 0u) << "window of another format";
    EXPECT_EQ(Cmd(dc, EscapeMakeCurrent, {Pack(dc), ctx, 0}, 1).result, 0) << "input cut short";
    EXPECT_EQ(Cmd(dc, EscapeMakeCurrent, {Pack(dc), ctx, 0, 0}, 0).result, 0) << "no answer word";
    EXPECT_EQ(display().ChannelOf(ctx), 0u) << "refusals assign nothing";
}

// After the set-up loop, contexts[i] owns channels[i]. Refreshing contexts[0] makes the age order
// 1, 2, ..., 30, 0, so the next context without a channel takes channels[1], and the one after
// that takes channels[2].
TEST_F(ContextsTest, AllChannelsOwnedTakesTheLeastRecentlyMadeCurrent)
{
    // Registration is needed for the DMA buffer used near the end, since an unregistered process
    // gets no buffers.
    Register();
    HDC dc = MakeWindow(1);
    std::vector<uint32_t> contexts;
    std::vector<uint32_t> channels;
    for (int i = 0; i < 31; ++i) {
        contexts.push_back(CreateContext(dc));
        channels.push_back(MakeCurrent(dc, contexts.back()));
    }
    // The check sorts a copy because channels must stay in creation order: the later steps look up
    // the victim's channel by its context's index.
    std::vector<uint32_t> sorted = channels;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < 31; ++i) {
        ASSERT_EQ(sorted[i], i + 1) << "31 distinct channels 1..31";
    }
    // Refresh the first context: the second is now the one made current longest ago.
    EXPECT_EQ(MakeCurrent(dc, contexts[0]), channels[0]);
    // Handing out free channels and making an owner current again must not mark any state as lost.
    // This baseline ties the 1 found below to the steal.
    for (uint32_t c = 1; c <= 31; ++c) {
        ASSERT_EQ(SharedWordLoad(display().StateLostWord(c)), 0u);
    }

    uint32_t late = CreateContext(dc);
    uint32_t taken = MakeCurrent(dc, late);
    EXPECT_EQ(taken, channels[1]);
    EXPECT_EQ(display().ChannelOf(contexts[1]), 0u) << "the old owner lost it";
    EXPECT_EQ(SharedWordLoad(display().StateLostWord(taken)), 1u);
    EXPECT_EQ(display().Counters().channelSteals, 1u);
    // The notice goes to the stolen channel alone; owners of the other thirty must not be told to
    // restore their state.
    for (uint32_t c = 1; c <= 31; ++c) {
        if (c != taken) {
            EXPECT_EQ(SharedWordLoad(display().StateLostWord(c)), 0u) << c;
        }
    }

    // The next submission taken on that channel clears its state-lost word; a refused one does not.
    DmaBuffer buffer = NewBuffer(4096);
    // One filled buffer serves both submissions. The first names a context that does not exist and
    // must leave the word at 1; the second names the channel's real owner and is accepted.
    uint32_t words = Fill(buffer, taken, {{0x8E80, {0}}});
    EXPECT_EQ(Submit(dc, EscapeSubmit, buffer, words, late + 100).result, 0);
    EXPECT_EQ(SharedWordLoad(display().StateLostWord(taken)), 1u);
    EXPECT_EQ(Submit(dc, EscapeSubmitReadBack, buffer, words, late).result, 1);
    EXPECT_EQ(SharedWordLoad(display().StateLostWord(taken)), 0u);

    // The old owner comes back and takes the next victim: the third context.
    EXPECT_EQ(MakeCurrent(dc, contexts[1]), channels[2]);
    EXPECT_EQ(display().ChannelOf(contexts[2]), 0u);
}

// Each test starts with the context already current on its window, so the channel's window-changed
// word is 1 until Seen() acknowledges it. Tests that look for a new change must call Seen() first,
// or the 1 from set-up would satisfy them.
class WindowChangedTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        dc_ = MakeWindow(1, 100, 50, 64, 48, &window_);
        ctx_ = CreateContext(dc_);
        channel_ = MakeCurrent(dc_, ctx_);
        // A fatal failure in SetUp keeps the test body from running, so no test reads the words of
        // channel 0.
        ASSERT_NE(channel_, 0u);
    }
    uint32_t Word() { return SharedWordLoad(display().WindowChangedWord(channel_)); }
    // ASSERT_EQ needs a function that returns void, and its failure leaves only this helper; the
    // calling test goes on. The acknowledgement names the context, while the word it clears
    // belongs to that context's channel.
    void Seen() { ASSERT_EQ(Cmd(dc_, EscapeWindowChangeSeen, {ctx_}, 0, 1).result, 1); }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    uint32_t ctx_ = 0;
    uint32_t channel_ = 0;
};

TEST_F(WindowChangedTest, FirstMakeCurrentSetsItAndSeenClearsIt)
{
    EXPECT_EQ(Word(), 1u) << "a channel that never saw the window";
    Seen();
    EXPECT_EQ(Word(), 0u);
    // Repeating MakeCurrent with the same context and window is not a change, so the acknowledged
    // word stays 0.
    EXPECT_EQ(MakeCurrent(dc_, ctx_), channel_);
    EXPECT_EQ(Word(), 0u) << "same window again";
}

TEST_F(WindowChangedTest, MoveAndResizeSetItForChannelsOnThatWindowOnly)
{
    HWND otherWindow = nullptr;
    HDC otherDc = MakeWindow(1, 400, 400, 32, 32, &otherWindow);
    uint32_t otherCtx = CreateContext(otherDc);
    uint32_t otherChannel = MakeCurrent(otherDc, otherCtx);
    // Both channels are acknowledged before anything moves, so each 1 seen afterwards comes from
    // the move or resize just made.
    Seen();
    ASSERT_EQ(Cmd(otherDc, EscapeWindowChangeSeen, {otherCtx}, 0, 1).result, 1);

    ASSERT_TRUE(standin::MoveTestWindow(window_, 101, 50));
    EXPECT_EQ(Word(), 1u) << "moved by one pixel";
    EXPECT_EQ(SharedWordLoad(display().WindowChangedWord(otherChannel)), 0u);
    Seen();
    // The window began at 64 by 48, so only the width changes, and by a single pixel. The Seen()
    // before it makes the resize set the word by itself.
    ASSERT_TRUE(standin::ResizeTestWindow(window_, 65, 48));
    EXPECT_EQ(Word(), 1u) << "resized";
    Seen();
    ASSERT_TRUE(standin::MoveTestWindow(otherWindow, 0, 0));
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(SharedWordLoad(display().WindowChangedWord(otherChannel)), 1u);
}

TEST_F(WindowChangedTest, MakeCurrentOnAnotherWindowSetsIt)
{
    Seen();
    HDC otherDc = MakeWindow(1, 400, 400);
    // The context keeps its channel although the window differs. The word therefore has to report
    // the switch, because the channel number does not.
    EXPECT_EQ(MakeCurrent(otherDc, ctx_), channel_);
    EXPECT_EQ(Word(), 1u);
}

// Seen() is deliberately not called: the word is still 1 from set-up, which lets the last check
// show that no refused call cleared it.
TEST_F(WindowChangedTest, SeenNeedsAKnownContextWithAChannel)
{
    EXPECT_EQ(Cmd(dc_, EscapeWindowChangeSeen, {ctx_ + 9}, 0, 1).result, 0);
    EXPECT_EQ(Cmd(dc_, EscapeWindowChangeSeen, {}, 0, 1).result, 0) << "input cut short";
    // This context exists but was never made current, so it has no channel whose word could be
    // cleared.
    uint32_t unbound = CreateContext(dc_);
    EXPECT_EQ(Cmd(dc_, EscapeWindowChangeSeen, {unbound}, 0, 1).result, 0);
    EXPECT_EQ(Word(), 1u) << "refusals cleared nothing";
}

// The word is 0 when the first context is deleted. The next context inherits the channel but has
// not seen the window itself, so the earlier acknowledgement must not carry over to it.
TEST_F(WindowChangedTest, ANewOwnerOfAChannelIsToldEvenOnTheSameWindow)
{
    Seen();
    Cmd(displayDc_, EscapeDeleteContext, {ctx_});
    uint32_t next = CreateContext(dc_);
    EXPECT_EQ(MakeCurrent(dc_, next), channel_);
    EXPECT_EQ(Word(), 1u);
}

TEST_F(ContextsTest, ShareNeedsTwoKnownContexts)
{
    HDC dc = MakeWindow(1);
    uint32_t a = CreateContext(dc);
    uint32_t b = CreateContext(dc);
    // Success is reported twice, in the escape's result and in the first answer word, so the call
    // needs room for one word.
    EscapeResult r = Cmd(displayDc_, EscapeShareTextures, {a, b}, 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out[0], 1u);
    EXPECT_EQ(Cmd(displayDc_, EscapeShareTextures, {a, b + 5}, 1).result, 0);
    EXPECT_EQ(Cmd(displayDc_, EscapeShareTextures, {a}, 1).result, 0) << "input cut short";
    EXPECT_EQ(Cmd(displayDc_, EscapeShareTextures, {a, b}, 0).result, 0) << "no answer word";
}

}  // namespace
}  // namespace simtest
