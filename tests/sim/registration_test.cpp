// Escapes every client driver sends first: QUERYESCSUPPORT, the driver name, process
// registration and the SharedArea it describes.
#include "sim_fixture.h"

#include "registry_names.h"

namespace simtest {
namespace {

using RegistrationTest = SimTest;

// The escape to ask about is passed as the input data, and the answer is the call's result, so no
// output buffer is needed.
TEST_F(RegistrationTest, QueryEscSupportAnswersOneForKnownEscapesOnly)
{
    struct Case {
        int32_t escape;
        int expected;
    };
    const Case cases[] = {{QUERYESCSUPPORT, 1},
                          {OPENGL_CMD, 1},
                          {OPENGL_GETINFO, 1},
                          {(int32_t)QX4R_ESCAPE_REGISTER_PROCESS, 1},
                          {(int32_t)QX4R_ESCAPE_UNREGISTER_PROCESS, 1},
                          {4354, 0},
                          {0, 0}};
    for (const Case& c : cases) {
        std::vector<uint32_t> in = {(uint32_t)c.escape};
        EXPECT_EQ(Raw(displayDc_, QUERYESCSUPPORT, in, 4, 0).result, c.expected) << c.escape;
    }
    // Only two of the escape number's four bytes are passed, so even a known escape gets 0.
    EXPECT_EQ(Raw(displayDc_, QUERYESCSUPPORT, {OPENGL_CMD}, 2, 0).result, 0) << "short input";
    EXPECT_EQ(Raw(displayDc_, 0x7777, {0}, 4, 1).result, 0) << "unknown escape";
}

TEST_F(RegistrationTest, GetInfoNamesTheClientDriver)
{
    OPENGL_INFO_INPUT in = {OPENGL_GETINFO_DRVNAME};
    OPENGL_INFO_DRVNAME answer;
    // The filler also tests the terminator: if the name were not ended by a zero, the loop below
    // would reach a filler character and fail its check for values under 128.
    std::memset(&answer, 0xAB, sizeof(answer));
    ASSERT_EQ(ExtEscape(displayDc_, OPENGL_GETINFO, sizeof(in), reinterpret_cast<LPCSTR>(&in), sizeof(answer),
                        reinterpret_cast<LPSTR>(&answer)),
              1);
    EXPECT_EQ(answer.ulVersion, 2u);
    EXPECT_EQ(answer.ulDriverVersion, 1u);
    std::string name;
    for (int i = 0; i <= MAX_PATH && answer.awch[i]; ++i) {
        ASSERT_LT(answer.awch[i], 128);
        name += (char)answer.awch[i];
    }
    // Comparing with the literal as well as the macro makes a change to the macro fail here, where
    // comparing with the macro alone would follow it.
    EXPECT_EQ(name, "ORV QX4R OpenGL Driver");
    EXPECT_EQ(name, QX4R_OPENGL_DRIVER_NAME);

    // Another sub-escape, a short input or a short answer: not answered, nothing written.
    OPENGL_INFO_INPUT other = {1};
    // Clearing the answer lets one check at the end cover all three refusals, since an answered
    // call would have set ulVersion to 2.
    std::memset(&answer, 0, sizeof(answer));
    EXPECT_EQ(ExtEscape(displayDc_, OPENGL_GETINFO, sizeof(other), reinterpret_cast<LPCSTR>(&other), sizeof(answer),
                        reinterpret_cast<LPSTR>(&answer)),
              0);
    EXPECT_EQ(ExtEscape(displayDc_, OPENGL_GETINFO, 2, reinterpret_cast<LPCSTR>(&in), sizeof(answer),
                        reinterpret_cast<LPSTR>(&answer)),
              0);
    EXPECT_EQ(ExtEscape(displayDc_, OPENGL_GETINFO, sizeof(in), reinterpret_cast<LPCSTR>(&in), sizeof(answer) - 4,
                        reinterpret_cast<LPSTR>(&answer)),
              0);
    EXPECT_EQ(answer.ulVersion, 0u);
}

// Registration answers in the same twelve words it was given: word 0 is left as sent, and others
// receive surface bases and the locations from which the shared regions are worked out.
TEST_F(RegistrationTest, RegisterDescribesOneSharedAreaWithDisjointRegions)
{
    int result = 0;
    std::vector<uint32_t> words = Register(&result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(words[0], Pack(process_)) << "the input word stays";
    EXPECT_EQ(words[2], sim::kColourSurfaceBase);
    EXPECT_EQ(words[3], sim::kDepthSurfaceBase);
    EXPECT_EQ(words[4], sim::kStencilSurfaceBase);

    // Addresses are compared as packed 32-bit values, the form in which the answer words carry
    // them.
    const uint32_t area = Pack(const_cast<uint32_t*>(display().SharedArea()));
    const uint32_t completion = words[8] + QX4R_COMPLETION_OFFSET;
    const uint32_t blocks = words[10];
    const uint32_t channelWords = words[11];
    struct Region {
        const char* name;
        uint32_t start;
        uint32_t bytes;
    };
    // Each region has 32 entries, indexed directly by channel number, so entry 0 exists although
    // contexts get channels 1 to 31.
    const Region regions[] = {{"completion words", completion, 32 * 4},
                              {"read-back blocks", blocks, 32 * QX4R_CHANNEL_BLOCK_BYTES},
                              {"display-clear words", channelWords + QX4R_DISPLAY_CLEAR_OFFSET, 32 * 4},
                              {"window-changed words", channelWords + QX4R_WINDOW_CHANGED_OFFSET, 32 * 4},
                              {"state-lost words", channelWords + QX4R_STATE_LOST_OFFSET, 32 * 4}};
    for (const Region& r : regions) {
        EXPECT_GE(r.start, area) << r.name;
        EXPECT_LE(r.start + r.bytes, area + sim::kSharedAreaBytes) << r.name;
        for (const Region& other : regions) {
            if (&other != &r) {
                // Ranges are half-open, so one region may start exactly where another ends. &other
                // != &r skips the comparison of a region with itself.
                EXPECT_TRUE(r.start + r.bytes <= other.start || other.start + other.bytes <= r.start)
                    << r.name << " overlaps " << other.name;
            }
        }
    }
    // The accessors tests use name the same words.
    EXPECT_EQ(Pack(const_cast<uint32_t*>(display().CompletionWord(7))), completion + 4 * 7);
    // A channel other than 0 is used so that a wrong stride shows up as well as a wrong base:
    // channel 7 lies 28 bytes in.
    EXPECT_EQ(Pack(const_cast<uint32_t*>(display().WindowChangedWord(7))),
              channelWords + QX4R_WINDOW_CHANGED_OFFSET + 4 * 7);
    EXPECT_EQ(Pack(const_cast<uint32_t*>(display().StateLostWord(7))), channelWords + QX4R_STATE_LOST_OFFSET + 4 * 7);

    // A second registration gets the same area.
    EXPECT_EQ(Register(), words);
}

// Both input and answer need twelve words, 48 bytes. Each refused call is short by a single word
// or has a zero handle, and none of them may leave the process registered.
TEST_F(RegistrationTest, RegisterRefusesZeroHandleAndShortBuffers)
{
    std::vector<uint32_t> words(12, 0);
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_REGISTER_PROCESS, words, 48, 12).result, 0) << "handle 0";
    words[0] = Pack(process_);
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_REGISTER_PROCESS, words, 44, 12).result, 0) << "short input";
    EscapeResult shortAnswer = Raw(displayDc_, QX4R_ESCAPE_REGISTER_PROCESS, words, 48, 11);
    EXPECT_EQ(shortAnswer.result, 0) << "short answer";
    EXPECT_EQ(shortAnswer.out[2], 0xCDCDCDCDu) << "nothing written";

    // Not registered: buffers are refused.
    int result = -1;
    // result starts at -1, so the check for 0 passes only if NewBuffer reports an outcome.
    NewBuffer(4096, 0, &result);
    EXPECT_EQ(result, 0);
}

// The two refused attempts come first, so the later success also shows that they left the
// registration in place.
TEST_F(RegistrationTest, UnregisterTakesTheRegisteredHandleOnce)
{
    Register();
    std::vector<uint32_t> words(12, 0);
    words[0] = Pack(process_) + 1000;
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, words, 48, 0).result, 0) << "unknown handle";
    words[0] = Pack(process_);
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, words, 20, 0).result, 0) << "short input";
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, words, 48, 0).result, 1);
    EXPECT_EQ(Raw(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, words, 48, 0).result, 0) << "already gone";

    int result = -1;
    NewBuffer(4096, 0, &result);
    EXPECT_EQ(result, 0) << "an unregistered process gets no buffers";
}

TEST_F(RegistrationTest, ShortOrUnknownOpenGlCommandsAreRefused)
{
    // The same command succeeds with an empty payload in the next test, so the refusal here is due
    // to the 12-byte header alone.
    EXPECT_EQ(Raw(displayDc_, OPENGL_CMD, {EscapeGdiSyncOn, 0, 0}, 12, 0).result, 0) << "header cut short";
    EXPECT_EQ(Cmd(displayDc_, 3, {}).result, 0);
    EXPECT_EQ(Cmd(displayDc_, 99, {0, 0, 0, 0}, 4).result, 0);
    EXPECT_EQ(Raw(displayDc_, OPENGL_CMD, {}, 0, 0).result, 0) << "no input at all";
}

// The counters record calls, not a state: two calls to switch on followed by one to switch off
// give 2 and 1, with no cancelling out.
TEST_F(RegistrationTest, GdiSynchronisationIsCounted)
{
    EXPECT_EQ(Cmd(displayDc_, EscapeGdiSyncOn, {}).result, 1);
    EXPECT_EQ(Cmd(displayDc_, EscapeGdiSyncOn, {}).result, 1);
    EXPECT_EQ(Cmd(displayDc_, EscapeGdiSyncOff, {}).result, 1);
    sim::DisplayCounters counters = display().Counters();
    EXPECT_EQ(counters.gdiSyncOn, 2u);
    EXPECT_EQ(counters.gdiSyncOff, 1u);
}

}  // namespace
}  // namespace simtest
