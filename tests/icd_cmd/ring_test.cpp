// The command ring: buffer allocation, reservation across buffers, submission rules, the
// register batch and the firmware command dump.
#include <atomic>
#include <fstream>
#include <sstream>

#include "bound_fixture.h"
#include "icd/cmd/batch.h"
#include "icd/cmd/dump.h"
#include "icd/cmd/ring.h"
#include "standin/standin.h"

namespace {

// A wait on a shared word the board is slow to clear: it spins a bounded number of polls, then
// gives the processor away at every poll, and gives up after 30 seconds.
class SharedWordWait : public ::testing::Test {
protected:
    // Observe sorts each processor hand-over by its length: zero milliseconds counts as a yield,
    // anything longer as a sleep. The tests mostly look at the sum, because that is the number of
    // hand-overs the wait made.
    static inline std::atomic<int> yields_{0}, sleeps_{0};
    static inline volatile uint32_t word_ = 1;
    // Both are positions in the sequence of hand-overs, counted from 1. Setting -1000 switches an
    // event off; 0 would not do for advanceAfter_, since the second clock step fires at
    // advanceAfter_ + 100 and would then still come at hand-over 100.
    static inline int clearAfter_ = 0, advanceAfter_ = 0;
    // Plays the slow board and the clock from inside the wait. The wait runs on the test's own
    // thread, so whatever has to happen during it is done here, at a chosen hand-over.
    static void Observe(DWORD milliseconds)
    {
        (milliseconds == 0 ? yields_ : sleeps_).fetch_add(1);
        int calls = yields_.load() + sleeps_.load();
        if (calls == clearAfter_) {
            word_ = 0;  // the board is done
        }
        // 29 seconds stay just under the bound, so the wait must go on for the next hundred
        // hand-overs. The 2 seconds added then make 31, and it has to stop.
        if (calls == advanceAfter_) {
            standin::AdvanceClock(29000);
        }
        if (calls == advanceAfter_ + 100) {
            standin::AdvanceClock(2000);  // now past 30 seconds
        }
    }
    // The counters and the word are static and outlive a test, so they start afresh here. The two
    // trigger positions are not reset: each test sets both before it waits.
    void SetUp() override
    {
        yields_ = 0;
        sleeps_ = 0;
        word_ = 1;
        standin::SetSleepObserver(Observe);
    }
    // The observer is a plain function that would otherwise stay installed for tests that have
    // nothing to do with this wait.
    void TearDown() override { standin::SetSleepObserver(nullptr); }
};

TEST_F(SharedWordWait, YieldsThenGoesOnWhenTheWordClears)
{
    // The word clears during hand-over 300, so the next poll sees zero and returns. A total of 301
    // would mean the wait handed over once more without looking first.
    clearAfter_ = 300;
    advanceAfter_ = -1000;
    WaitForSharedWordZero(&word_, "a slow board's busy word");
    EXPECT_EQ(300, yields_ + sleeps_) << "one poll per processor hand-over, none after the word cleared";
    EXPECT_GT(yields_.load(), 0) << "it yields before it sleeps";
}

TEST_F(SharedWordWait, AWordAlreadyClearCostsNoHandOver)
{
    word_ = 0;
    clearAfter_ = advanceAfter_ = -1000;
    WaitForSharedWordZero(&word_, "a free buffer's busy word");
    EXPECT_EQ(0, yields_ + sleeps_);
}

TEST_F(SharedWordWait, GivesUpAfterThirtySecondsAndSaysSo)
{
    clearAfter_ = -1000;
    // The clock jumps at hand-over 50 and again at 150, so giving up before 150 would be too
    // early. The 64 allowed beyond that leave room for a wait that reads the clock only every so
    // many polls.
    advanceAfter_ = 50;
    ::testing::internal::CaptureStderr();
    WaitForSharedWordZero(&word_, "a stuck board's busy word");
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(yields_ + sleeps_, 150) << "29 seconds were not enough to give up";
    EXPECT_LE(yields_ + sleeps_, 150 + 64) << "it noticed the bound at its next look at the clock";
    EXPECT_NE(std::string::npos, said.find("waited 30 seconds for a stuck board's busy word")) << said;
    EXPECT_EQ(1u, word_) << "the word was left as it was";
}

TEST(GpHeader, Formula)
{
    // The data word count sits in the top four bits and the channel starts at bit 3: one word
    // gives 0x10000000 and channel 5 gives 0x28. Eight words give the 0x80000000 of the next line.
    EXPECT_EQ(0x1007C028u, GpMakeHeader(5, 1, GpCode_Begin));
    EXPECT_EQ(0x8000D000u, GpMakeHeader(0, 8, GpCode_TextureMatrixRows01));
    // 15 is the most the four count bits can hold, so a count that spilled into its neighbours, or
    // was cut short, would show when the fields are read back.
    uint32_t header = GpMakeHeader(31, 15, GpCode_LineStippleEnable);
    EXPECT_EQ(15u, GpHeaderDataWords(header));
    EXPECT_EQ(static_cast<uint32_t>(GpCode_LineStippleEnable), GpHeaderCode(header));
    EXPECT_EQ(31u, GpHeaderChannel(header));
    EXPECT_TRUE(GpHeaderWellFormed(header));
    // An all-zero word is no header, and neither is a good one with bit 27 (just below the count)
    // or bit 0 (below the channel) set.
    EXPECT_FALSE(GpHeaderWellFormed(0));
    EXPECT_FALSE(GpHeaderWellFormed(header | 0x08000000u));
    EXPECT_FALSE(GpHeaderWellFormed(header | 1u));
}

TEST(GpRun, PiecesAndClosingPiece)
{
    // A piece holds 8: 19 is two full pieces and a closing one of 3, while 8 is one full piece
    // with nothing left to close.
    EXPECT_EQ(2u, GpRunPieces(19));
    EXPECT_EQ(3u, GpRunRemainder(19));
    EXPECT_EQ(1u, GpRunPieces(8));
    EXPECT_EQ(0u, GpRunRemainder(8));
}

// The first two fields are option text as a user would set it, the last two what the ring must
// make of it.
struct BufferCase {
    const char* count;
    const char* size;
    uint32_t buffers;
    uint32_t words;
};

class BufferClampTest : public BoundTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferClampTest, CountsAndSizes)
{
    // Options have to be set before Bind, which reads them and allocates the ring.
    SetOption("NumberOfBuffers", GetParam().count);
    SetOption("SizeOfBuffer", GetParam().size);
    Bind();
    EXPECT_EQ(GetParam().buffers, CurrentBinding()->ringBufferCount);
    EXPECT_EQ(GetParam().buffers, context_->ring.count);
    EXPECT_EQ(GetParam().words, context_->ring.limit);
    // The last buffer's successor is buffer 0. With a single buffer that makes it its own
    // successor.
    EXPECT_EQ(0u, context_->ring.next[GetParam().buffers - 1]) << "the ring is a cycle";
}

// Counts of 0 and 17 both end at 16, while 1 and 3 are kept. Sizes are held between 1024 and 16384
// words, and 2000 passes unchanged, so a size need not be a power of two.
INSTANTIATE_TEST_SUITE_P(Clamps, BufferClampTest,
                         ::testing::Values(BufferCase{"0", "100", 16, 1024}, BufferCase{"17", "100000", 16, 16384},
                                           BufferCase{"1", "1024", 1, 1024}, BufferCase{"3", "2000", 3, 2000}));

// A display driver that refuses a buffer with a negative answer gives none: allocation stops
// there and keeps the buffers it had.
class RefusingDisplayTest : public BoundTest {
protected:
    // The hooks are plain function pointers without an object, so the real display driver and the
    // request count have to be static.
    static inline sim::DisplayDriver* display_ = nullptr;
    static inline int buffersGiven_ = 0;
    // Passes everything on to the real display driver except the third and later requests for a
    // buffer. The order of the conditions matters: the size is checked before the first input word
    // is read, and the count moves only for buffer requests. The first two see 0 and 1 and go
    // through, the third sees 2 and gets -1.
    static int Escape(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize,
                      void* output)
    {
        if (escape == OPENGL_CMD && inputSize >= 4 && static_cast<const uint32_t*>(input)[0] == EscapeNewBuffer &&
            buffersGiven_++ >= 2) {
            return -1;
        }
        return display_->Escape(hdc, window, escape, inputSize, input, outputSize, output);
    }
    static int Describe(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor)
    {
        return display_->DescribePixelFormat(format, bytes, descriptor);
    }
    static void Changed(HWND window) { display_->WindowChanged(window); }
    static void Destroyed(HWND window) { display_->WindowDestroyed(window); }
    static BOOL Swap(HDC hdc, HWND window) { return display_->SwapBuffers(hdc, window); }
    void RefuseAfterTwoBuffers()
    {
        // Set before the hooks go in, because each hook forwards through this pointer.
        display_ = &workstation_.display();
        buffersGiven_ = 0;
        static const standin::DisplayDriverHooks hooks = {Escape, Describe, Changed, Destroyed, Swap};
        // The workstation's shutdown takes these hooks out again with the display driver.
        standin::SetDisplayDriver(&hooks);
    }
};

TEST_F(RefusingDisplayTest, ANegativeAnswerEndsTheBufferAllocation)
{
    SetOption("NumberOfBuffers", "4");
    // Must come before Bind, since the buffers are asked for while binding. Four are wanted and
    // two given, and the ring has to close over those two.
    RefuseAfterTwoBuffers();
    Bind();
    EXPECT_EQ(2u, CurrentBinding()->ringBufferCount);
    EXPECT_EQ(2u, context_->ring.count);
    for (uint32_t i = 0; i < context_->ring.count; ++i) {
        EXPECT_NE(nullptr, context_->ring.buffers[i]);
    }
    FinishProcedure(context_);
}

TEST_F(BoundTest, CommandThatDoesNotFitGoesToTheNextBuffer)
{
    SetOption("SizeOfBuffer", "1024");
    Bind();
    // Fill the first buffer up to two words short of its end.
    uint32_t* first = context_->ring.base;
    // Emit takes three words, a header and two data words, so the loop stops as soon as another
    // one would pass word 1022.
    while (context_->ring.writeIndex + 3 <= 1022) {
        Emit(1);
    }
    uint32_t* filler = RingReserve(context_, 1022 - context_->ring.writeIndex);
    // The filler's header claims exactly the words that follow it up to 1022. Starting at word
    // 1020, for example, it counts one data word, so the board does not take filler for a header.
    filler[0] = GpMakeHeader(context_->channelId, 1022 - (uint32_t)(filler - first) - 1, GpCode_PolygonStipple);
    ASSERT_EQ(1022u, context_->ring.writeIndex);
    Emit(2);  // 3 words with 2 left
    // Three words from 1022 would end at 1025, past the limit of 1024. The command moves as a
    // whole to the start of the next buffer and the two spare words stay unused.
    EXPECT_NE(first, context_->ring.base);
    EXPECT_EQ(3u, context_->ring.writeIndex);
    auto submitted = NewSubmissions();
    ASSERT_EQ(1u, submitted.size());
    EXPECT_EQ(1022u, submitted[0].words) << "the old buffer goes with the words it had";
    EXPECT_EQ(static_cast<uint32_t>(EscapeSubmit), submitted[0].subCommand);
}

TEST_F(BoundTest, BufferMayBeFilledExactly)
{
    SetOption("SizeOfBuffer", "1024");
    Bind();
    uint32_t* first = context_->ring.base;
    // The limit itself is allowed: a reservation ending at word 1024 of 1024 stays in this buffer,
    // and only the next one moves on.
    uint32_t* words = RingReserve(context_, 1024);
    EXPECT_EQ(first, words);
    EXPECT_EQ(1024u, context_->ring.writeIndex);
}

// The writer takes a buffer back from the board's cache a part at a time, ahead of what it
// writes. Reservations of every size, across those parts and up to the buffer's end, keep every
// word written into them, and the buffer goes to the board with all of them when it is full.
struct ReservationCase {
    // Also becomes the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* what;
    const char* size;
    uint32_t words;
    std::vector<uint32_t> reservations;  // they fill the buffer exactly
};

class ReservationTest : public BoundTest, public ::testing::WithParamInterface<ReservationCase> {};

TEST_P(ReservationTest, WrittenWordsSurviveLaterReservations)
{
    SetOption("SizeOfBuffer", GetParam().size);
    SetOption("Nop", "4");  // the made-up words are submitted to be thrown away, not run
    Bind();
    ASSERT_EQ(GetParam().words, context_->ring.limit);
    uint32_t* first = context_->ring.base;
    uint32_t at = 0;
    for (uint32_t count : GetParam().reservations) {
        uint32_t* words = RingReserve(context_, count);
        ASSERT_EQ(first + at, words) << "reservation of " << count << " words at " << at;
        for (uint32_t i = 0; i < count; ++i) {
            // Gives each position its own value, since the multiplier is odd and the products do
            // not repeat within a buffer. A word that was lost or landed elsewhere is therefore
            // noticed.
            words[i] = 0x9E3779B9u * (at + i) + 1u;
        }
        at += count;
    }
    ASSERT_EQ(GetParam().words, at);
    // Checked only after the last reservation, because it is a later reservation taking back its
    // part that could wipe words written earlier.
    for (uint32_t i = 0; i < at; ++i) {
        ASSERT_EQ(0x9E3779B9u * i + 1u, first[i]) << "word " << i << " was overwritten";
    }
    EXPECT_TRUE(NewSubmissions().empty()) << "a buffer with room left went to the board";
    // The buffer is full but still with the writer. One more word has no room there, and that is
    // what sends it off.
    RingReserve(context_, 1)[0] = GpMakeHeader(context_->channelId, 0, GpCode_Flush);
    EXPECT_NE(first, context_->ring.base);
    auto submitted = NewSubmissions();
    ASSERT_EQ(1u, submitted.size());
    EXPECT_EQ(GetParam().words, submitted[0].words);
}

// Each list adds up to its buffer size. AroundThePartEnds stops at words 1023, 1024, 2048, 2049
// and 4096, so reservations end just before, on and just after multiples of 1024.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReservationTest,
    ::testing::Values(ReservationCase{"Smallest", "1024", 1024, {1, 1022, 1}},
                      ReservationCase{"OddSizeInTwo", "2000", 2000, {1999, 1}},
                      ReservationCase{"EvenSteps", "4096", 4096, {100, 1000, 1000, 1000, 996}},
                      ReservationCase{"AroundThePartEnds", "4096", 4096, {1023, 1, 1024, 1, 2047}},
                      ReservationCase{"LargestInBigPieces", "16384", 16384, {3, 5000, 5000, 6381}}),
    [](const ::testing::TestParamInfo<ReservationCase>& info) { return std::string(info.param.what); });

// Only a buffer the board has read is taken back before it is written again; one whose commands
// were dropped is still the writer's, all of it.
class BoardReadTest : public BoundTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BoardReadTest, OnlyABufferTheBoardReadIsTakenBack)
{
    SetOption("Nop", GetParam());
    SetOption("NumberOfBuffers", "2");
    Bind();
    // Twice round the ring: every buffer has been written and submitted once since the bind.
    for (int i = 0; i < 4; ++i) {
        Emit(static_cast<uint32_t>(i));
        // Each buffer needs a command in it first, as an empty submission would send nothing.
        RingSubmitAndMoveOn(context_, EscapeSubmit);
    }
    bool dropped = std::string(GetParam()) == "8";
    // `claimed` is how far into the buffer the writer may already write. After a read buffer it
    // starts at 0 and grows with the reservations; a dropped buffer never left the writer, so it
    // stands at the limit at once.
    EXPECT_EQ(dropped ? context_->ring.limit : 0u, context_->ring.claimed);
    Emit(9);
    EXPECT_EQ(3u, context_->ring.writeIndex);
    EXPECT_GE(context_->ring.claimed, 3u);
    FinishProcedure(context_);
}

INSTANTIATE_TEST_SUITE_P(Nop, BoardReadTest, ::testing::Values("0", "8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "8" ? "Dropped" : "Read";
                         });

// Commands of three words straddle every part the writer takes back; the board gets each one
// whole, in order, over several buffers.
TEST_F(BoundTest, CommandsAcrossTheClaimedPartsReachTheBoardWhole)
{
    // 4096 is not a multiple of three: 1365 commands fill 4095 words and the last word stays free.
    // 6000 commands take 18000 words, which is four such buffers and part of a fifth.
    SetOption("SizeOfBuffer", "4096");
    Bind();
    workstation_.board().EnableTrace(true);
    const uint32_t count = 6000;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* words = RingEmit(context_, GpCode_PolygonOffset, 2);
        words[1] = i;
        // The second data word is the complement of the first, so a command put together from two
        // different ones cannot pass.
        words[2] = ~i;
    }
    FinishProcedure(context_);
    // The trace is complete only when the board has run everything, so it is read after this wait.
    workstation_.board().WaitIdle();
    uint32_t next = 0;
    for (const auto& command : workstation_.board().Trace()) {
        // Skips whatever else the board ran, so that only the numbered commands are compared.
        if (command.code == GpCode_PolygonOffset) {
            ASSERT_EQ(2u, command.data.size());
            ASSERT_EQ(next, command.data[0]);
            ASSERT_EQ(~next, command.data[1]) << "command " << next;
            ++next;
        }
    }
    EXPECT_EQ(count, next);
    auto submitted = NewSubmissions();
    ASSERT_GE(submitted.size(), 4u);
    // The last submission is left out, since the finish sends it partly filled.
    for (std::size_t i = 0; i + 1 < submitted.size(); ++i) {
        EXPECT_EQ(4095u, submitted[i].words) << "buffer " << i << " went before it was full";
    }
}

TEST_F(BoundTest, EmptySubmissionSendsNothing)
{
    Bind();
    RingSubmit(context_, EscapeSubmit);
    EXPECT_TRUE(NewSubmissions().empty());
}

TEST_F(BoundTest, NopEightDropsEveryBuffer)
{
    SetOption("Nop", "8");
    Bind();
    for (int i = 0; i < 5000; ++i) {
        Emit(static_cast<uint32_t>(i));
    }
    FinishProcedure(context_);
    EXPECT_TRUE(NewSubmissions().empty());
    for (uint32_t i = 0; i < context_->ring.count; ++i) {
        // A dropped buffer must be marked free by the driver itself, as no board will do it.
        // Otherwise the writer would wait on it when the ring comes round.
        EXPECT_EQ(0u, SharedWordLoad(context_->ring.buffers[i]));
    }
}

TEST_F(BoundTest, NopFourDiscardsEverySubmission)
{
    SetOption("Nop", "4");
    Bind();
    for (int i = 0; i < 3000; ++i) {
        Emit(static_cast<uint32_t>(i));
    }
    // No finish is needed here: the 9000 words overflow the buffer and are submitted on the way.
    // Unlike with Nop 8 the submissions do go out, but under the discarding subcommand.
    auto submitted = NewSubmissions();
    ASSERT_FALSE(submitted.empty());
    for (const auto& s : submitted) {
        EXPECT_EQ(static_cast<uint32_t>(EscapeSubmitDiscard), s.subCommand);
    }
}

TEST_F(BoundTest, OneBufferRingWaitsForTheSameBuffer)
{
    SetOption("NumberOfBuffers", "1");
    SetOption("SizeOfBuffer", "1024");
    Bind();
    workstation_.board().EnableTrace(true);
    uint32_t* only = context_->ring.base;
    // 341 commands fit into 1024 words, so 2000 of them go through the one buffer five times and
    // part of a sixth. Each time the writer must wait until the board is done with it.
    const uint32_t count = 2000;
    for (uint32_t i = 0; i < count; ++i) {
        Emit(i);
        EXPECT_EQ(only, context_->ring.base);
    }
    FinishProcedure(context_);
    workstation_.board().WaitIdle();
    uint32_t next = 0;
    for (const auto& command : workstation_.board().Trace()) {
        if (command.code == GpCode_PolygonOffset) {
            ASSERT_EQ(next, command.data[0]) << "a buffer was reused before the board had consumed it";
            ++next;
        }
    }
    EXPECT_EQ(count, next);
}

TEST_F(BoundTest, SubmissionRefusedOnBothDCsFreesTheBuffer)
{
    Bind();
    Emit(7);
    // Taken before the submission, because afterwards the ring's base points to the next buffer.
    volatile uint32_t* buffer = context_->ring.base;
    workstation_.display().Uninstall();
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    // The refused buffer never reaches the board, so the driver has to clear its word, or the next
    // turn of the ring would wait for it in vain.
    EXPECT_EQ(0u, SharedWordLoad(buffer));
    ASSERT_TRUE(workstation_.display().Install());
}

TEST_F(BoundTest, BatchOverflowFlushesFirst)
{
    Bind();
    ThreadBinding* binding = CurrentBinding();
    const uint64_t before = workstation_.counters().registerBatches;
    // Sizes in bytes: a batch of at most 8184 with a 24-byte head leaves 8160, which is 1020
    // entries of 8 bytes, a register and its value.
    const uint32_t fit = (8184 - 24) / 8;
    for (uint32_t i = 0; i < fit; ++i) {
        BatchAppend(binding, context_, 100 + i, i);
    }
    // A batch that is exactly full is still held back; the append after it sends it and then
    // starts the new batch with its own entry.
    EXPECT_EQ(before, workstation_.counters().registerBatches);
    BatchAppend(binding, context_, 7, 70);
    EXPECT_EQ(before + 1, workstation_.counters().registerBatches);
    auto batch = workstation_.display().LastRegisterBatch();
    ASSERT_EQ(fit, batch.size());
    EXPECT_EQ(100u, batch.front().reg);
    EXPECT_EQ(100u + fit - 1, batch.back().reg);
    EXPECT_TRUE(BatchFlush(binding, context_));
    batch = workstation_.display().LastRegisterBatch();
    ASSERT_EQ(1u, batch.size());
    EXPECT_EQ((sim::RegisterWrite{7, 70}), batch[0]);
    // The end mark counts from the start of the batch, so an empty one stands at 24, just behind
    // the head.
    EXPECT_EQ(24u, binding->registerBatch[BatchEndWord]);
    EXPECT_TRUE(BatchFlush(binding, context_)) << "an empty batch sends nothing and succeeds";
    EXPECT_EQ(before + 2, workstation_.counters().registerBatches);
}

TEST(DumpFormat, WordLine)
{
    // Eight hex digits and a line feed with no terminating zero, which is why the strings below
    // are built with an explicit length.
    char line[9];
    FormatDumpLine(0x0200E300u, line);
    EXPECT_EQ(std::string("0200e300\n"), std::string(line, 9));
    FormatDumpLine(0xFFFFFFFFu, line);
    EXPECT_EQ(std::string("ffffffff\n"), std::string(line, 9));
}

class DumpTest : public BoundTest {
protected:
    // Reads the file afresh while the driver still has it open, so the tests also rely on each
    // dumped buffer having reached the file by the time the submission returns.
    std::vector<std::string> Lines()
    {
        std::ifstream in(dumpPath_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string dumpPath_;
};

TEST_F(DumpTest, EverySubmissionWithTheDefaultWindow)
{
    dumpPath_ = (root_ / "dump.log").string();
    SetOption("DumpFirmwareCommand", "1");
    SetOption("DumpFileName", dumpPath_);
    Bind();
    // Binding can dump buffers of its own, so the test counts from here. One Emit adds four lines:
    // the word count, the header and two data words.
    std::size_t before = Lines().size();
    Emit(0xABCD);
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    auto lines = Lines();
    ASSERT_EQ(before + 4, lines.size());
    EXPECT_EQ("00000003", lines[before]);
    char header[9];
    FormatDumpLine(GpMakeHeader(context_->channelId, 2, GpCode_PolygonOffset), header);
    EXPECT_EQ(std::string(header, 8), lines[before + 1]);
    EXPECT_EQ("0000abcd", lines[before + 2]);
    EXPECT_EQ("00000000", lines[before + 3]);
    // Empty submissions write nothing.
    RingSubmit(context_, EscapeSubmit);
    EXPECT_EQ(before + 4, Lines().size());
}

// The window's ends are signed: a start below 0 dumps from the first buffer on.
TEST_F(DumpTest, ANegativeStartDumpsFromTheFirstBuffer)
{
    dumpPath_ = (root_ / "negative.log").string();
    SetOption("DumpFirmwareCommand", "1");
    SetOption("DumpFileName", dumpPath_);
    SetOption("DumpCount", "-1");
    // The window's end is inclusive: with no clear counted yet the buffers are still inside it,
    // and the first clear takes the count to 1, past the end.
    SetOption("DumpCountEnd", "0");
    Bind();
    std::size_t before = Lines().size();
    EXPECT_GT(before, 0u) << "the state upload's buffer, before any clear";
    Emit(0x1234);
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    EXPECT_EQ(before + 4, Lines().size());
    context_->clearCountProc(context_);
    Emit(0x5678);
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    EXPECT_EQ(before + 4, Lines().size()) << "after the first clear the window has closed";
}

TEST_F(DumpTest, ClearWindowAndDroppedBuffers)
{
    dumpPath_ = (root_ / "window.log").string();
    SetOption("DumpFirmwareCommand", "1");
    SetOption("DumpFileName", dumpPath_);
    SetOption("DumpCount", "3");
    SetOption("DumpCountEnd", "3");
    SetOption("Nop", "8");
    Bind();
    ASSERT_NE(nullptr, context_->clearCountProc);
    // The tag equals the number of clears before the buffer. With both ends at 3 only the fourth
    // round is dumped, and it is dumped although Nop 8 keeps it from the board.
    for (uint32_t clears = 0; clears < 5; ++clears) {
        Emit(clears);
        RingSubmitAndMoveOn(context_, EscapeSubmit);
        context_->clearCountProc(context_);
    }
    auto lines = Lines();
    ASSERT_EQ(4u, lines.size()) << "only the buffer between the third and fourth clear";
    EXPECT_EQ("00000003", lines[0]);
    EXPECT_EQ("00000003", lines[2]) << "the tag of the buffer after the third clear";
}

}  // namespace
