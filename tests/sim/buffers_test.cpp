// Command buffers, submissions to the DMA engine, register batches.
#include "sim_fixture.h"

#include <chrono>
#include <thread>

namespace simtest {
namespace {

// Drives the display driver through its escapes as a client does: get a buffer, fill it with
// headers and data, submit it, then check the answer, the board's trace and the counters. The
// fixture prepares a registered process, a window and a current context whose channel goes into
// the headers. Client and board share word 0 of a buffer, where a header means filled and zero
// means free to refill or reuse. Register batches take another route: the client passes the
// address of a record in its own memory, and the driver checks that memory before it reads
// entries.
class BuffersTest : public SimTest {
protected:
    void SetUp() override
    {
        // The order matters: NewBuffer refuses an unregistered process handle, and a context needs
        // a window before it can be made current. A channel of 0 means that MakeCurrent failed.
        SimTest::SetUp();
        Register();
        dc_ = MakeWindow(1);
        ctx_ = CreateContext(dc_);
        channel_ = MakeCurrent(dc_, ctx_);
        ASSERT_NE(channel_, 0u);
        // Tracing is off by default, and the tests below compare whole traces.
        board().EnableTrace(true);
    }
    HDC dc_ = nullptr;
    uint32_t ctx_ = 0;
    uint32_t channel_ = 0;
};

using Commands = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

// Turns code and data pairs into the records the trace should hold, in the same order and all on
// one channel, so that a trace can be compared with a single equality check.
std::vector<sim::ExecutedCommand> Expected(uint32_t channel, const Commands& commands)
{
    std::vector<sim::ExecutedCommand> out;
    for (const auto& [code, data] : commands) {
        out.push_back({channel, code, data});
    }
    return out;
}

TEST_F(BuffersTest, NewBufferHandsOutZeroedLowMemoryWithDistinctDescriptors)
{
    int result = 0;
    // Context 0 asks for a buffer not tied to one context; the next request names the fixture's
    // context. Both forms must work.
    DmaBuffer a = NewBuffer(4096, 0, &result);
    ASSERT_EQ(result, 1);
    DmaBuffer b = NewBuffer(16384 * 4, ctx_, &result);
    ASSERT_EQ(result, 1);
    ASSERT_NE(a.words, nullptr);
    EXPECT_EQ((uintptr_t)a.words % 4, 0u);
    // Addresses travel in 32-bit words, so the whole block must lie below 4 GB. The end is one
    // past the last byte and may therefore equal the limit.
    EXPECT_LE((uintptr_t)b.words + 16384 * 4, (uintptr_t)0x100000000ull);
    EXPECT_EQ(SharedWordLoad(a.words), 0u) << "a new buffer is free";
    // 16384 * 4 bytes make words 0 to 16383, so this is the last one.
    EXPECT_EQ(b.words[16383], 0u);
    EXPECT_NE(a.id(), 0u);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(display().BufferCount(), 2u);

    // The limit itself is accepted; the table in the next test asks for one byte more and is
    // refused.
    DmaBuffer biggest = NewBuffer(sim::kMaxBufferBytes, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(FreeBuffer(biggest), 1);
}

TEST_F(BuffersTest, NewBufferRefusesBadRequests)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> args;
        int outWords;
    };
    const uint32_t handle = Pack(process_);
    const Case cases[] = {
        {"zero bytes", {handle, 0, 0}, 10},
        {"more than 4 MB", {handle, sim::kMaxBufferBytes + 1, 0}, 10},
        {"huge", {handle, 0xFFFFFFF0u, 0}, 10},
        {"unregistered handle", {handle + 1, 4096, 0}, 10},
        {"unknown context", {handle, 4096, ctx_ + 50}, 10},
        {"input cut short", {handle, 4096}, 10},
        {"answer too short", {handle, 4096, 0}, 9},
    };
    for (const Case& c : cases) {
        EscapeResult r = Cmd(displayDc_, EscapeNewBuffer, c.args, c.outWords);
        EXPECT_EQ(r.result, 0) << c.what;
        // The answer still holds the filler it had before the call, so a refused request writes
        // nothing a client could mistake for a buffer.
        EXPECT_EQ(r.out[0], 0xCDCDCDCDu) << c.what;
    }
    EXPECT_EQ(display().BufferCount(), 0u);
}

TEST_F(BuffersTest, FreeTakesOnlyBuffersItHandedOutWithMatchingWords)
{
    DmaBuffer buffer = NewBuffer(4096);
    DmaBuffer wrongAddress = buffer;
    wrongAddress.words = buffer.words + 1;
    EXPECT_EQ(FreeBuffer(wrongAddress), 0);
    // Each pass alters one bit in one word of a fresh copy, so a refusal can only come from that
    // word.
    for (int word : {0, 1, 3, 7}) {
        DmaBuffer altered = buffer;
        altered.descriptor[word] ^= 0x100;
        EXPECT_EQ(FreeBuffer(altered), 0) << "descriptor word " << word;
    }
    DmaBuffer unknown = buffer;
    unknown.descriptor[2] += 1000;
    EXPECT_EQ(FreeBuffer(unknown), 0);
    EXPECT_EQ(Cmd(displayDc_, EscapeFreeBuffer, {Pack(const_cast<uint32_t*>(buffer.words)), 0, 0, 0, buffer.id()})
                  .result,
              0)
        << "input cut short";
    // Had one of the refused calls released the buffer, the count would be 0 and the proper free
    // below would fail.
    EXPECT_EQ(display().BufferCount(), 1u);

    EXPECT_EQ(FreeBuffer(buffer), 1);
    EXPECT_EQ(display().BufferCount(), 0u);
    // The local struct still has the old address and descriptor. Only the driver is asked about
    // them; the memory is not touched again.
    EXPECT_EQ(FreeBuffer(buffer), 0) << "freed already";
    EXPECT_EQ(Submit(dc_, EscapeSubmit, buffer, 1, ctx_).result, 0) << "a freed buffer cannot be submitted";
}

TEST_F(BuffersTest, SubmissionsRunInOrderAndClearTheirBusyWords)
{
    const Commands first = {{0xF800, {4}}, {0xC000, {1, 2, 3}}, {0xEC00, {4, 5, 6}}};
    const Commands second = {{0xF000, {0}}, {0x1A00, {1, 2, 3, 4, 5, 6, 7, 8}}};
    const Commands third = {{0x8E80, {0}}};
    const Commands fourth = {{0x3000, {0, 0, 64, 48}}};
    // Four separate buffers, because one may not be refilled until the board has consumed it.
    DmaBuffer a = NewBuffer(4096), b = NewBuffer(4096), c = NewBuffer(4096), d = NewBuffer(4096);
    // Fill returns the words used, one header plus the data for each command. The first buffer
    // takes 2 + 4 + 4 = 10 words, the second 2 + 9 = 11.
    uint32_t wa = Fill(a, channel_, first), wb = Fill(b, channel_, second), wc = Fill(c, channel_, third),
             wd = Fill(d, channel_, fourth);

    EscapeResult r = Submit(dc_, EscapeSubmit, a, wa, ctx_);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out[0], 1u) << "taken";
    EXPECT_EQ(Submit(dc_, EscapeSubmitNoWait, b, wb, ctx_).result, 1);
    EXPECT_EQ(Submit(dc_, EscapeSubmit46, c, wc, ctx_).result, 1);
    EXPECT_EQ(Submit(dc_, EscapeSubmitReadBack, d, wd, ctx_).result, 1);

    // 47 answers after the board ran it, and the engine runs buffers in submission order.
    for (const DmaBuffer* buffer : {&a, &b, &c, &d}) {
        EXPECT_EQ(SharedWordLoad(buffer->words), 0u);
    }
    // The expected trace is the four lists end to end, which also proves that no buffer overtook
    // another.
    std::vector<sim::ExecutedCommand> expected;
    for (const Commands* commands : {&first, &second, &third, &fourth}) {
        std::vector<sim::ExecutedCommand> part = Expected(channel_, *commands);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(board().Trace(), expected);

    sim::DisplayCounters counters = display().Counters();
    EXPECT_EQ(counters.submissions[EscapeSubmit], 1u);
    EXPECT_EQ(counters.submissions[EscapeSubmitNoWait], 1u);
    EXPECT_EQ(counters.submissions[EscapeSubmit46], 1u);
    EXPECT_EQ(counters.submissions[EscapeSubmitReadBack], 1u);
    EXPECT_EQ(board().Counters().buffersExecuted, 4u);
    // Three, two, one and one commands.
    EXPECT_EQ(board().Counters().commandsExecuted, 7u);
    std::vector<sim::SubmissionRecord> log = display().Submissions();
    // Fatal, because the checks below index the log. Entry 1 is the second submission, so the log
    // keeps submission order.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].subCommand, (uint32_t)EscapeSubmitNoWait);
    EXPECT_EQ(log[1].bufferId, b.id());
    EXPECT_EQ(log[1].words, wb);
    EXPECT_EQ(log[1].context, ctx_);
    EXPECT_EQ(log[1].channel, channel_);
}

TEST_F(BuffersTest, ABufferIsReusedOnceConsumed)
{
    DmaBuffer buffer = NewBuffer(4096);
    for (uint32_t round = 0; round < 20; ++round) {
        // Refilling earlier would overwrite words the board may still be reading. The first round
        // passes at once because a new buffer starts out free.
        while (SharedWordLoad(buffer.words) != 0) {
            std::this_thread::yield();
        }
        // The round number is the data, so a lost, repeated or stale submission shows up in the
        // trace.
        uint32_t words = Fill(buffer, channel_, {{0x3180, {round}}});
        ASSERT_EQ(Submit(dc_, EscapeSubmit, buffer, words, ctx_).result, 1) << round;
    }
    // The loop waits only before a refill, so the last round may still be running here.
    board().WaitIdle();
    std::vector<sim::ExecutedCommand> trace = board().Trace();
    ASSERT_EQ(trace.size(), 20u);
    for (uint32_t round = 0; round < 20; ++round) {
        EXPECT_EQ(trace[round].data, std::vector<uint32_t>{round});
    }
}

TEST_F(BuffersTest, AMalformedHeaderStopsTheWalk)
{
    struct Case {
        const char* what;
        uint32_t badWord;
    };
    const uint32_t good = sim::MakeGpHeader(channel_, 0x3180, 1);
    const Case cases[] = {
        {"bit 27 set", good | 0x08000000u},
        {"bit 0 set", good | 1u},
        {"bit 2 set", good | 4u},
        {"a zero word", 0},
        {"data running past the end", sim::MakeGpHeader(channel_, 0x1A00, 8)},
    };
    DmaBuffer buffer = NewBuffer(4096);
    // The board's counter runs on across the cases, since ClearTrace does not reset it; the
    // expected value grows with it.
    uint64_t malformed = 0;
    for (const Case& c : cases) {
        board().ClearTrace();
        // {ClearDepth 7} {bad} {ClearDepth 9}: the walk ends at the bad word.
        buffer.words[1] = 7;
        // Words 0 and 1 form a complete command, word 2 is the bad header, and words 4 and 5 form
        // another valid command that would run if the walk skipped ahead. In the last case the
        // header asks for eight data words, but only words 3 to 5 remain of the six submitted.
        buffer.words[2] = c.badWord;
        buffer.words[3] = 9;
        buffer.words[4] = good;
        buffer.words[5] = 9;
        // Word 0 is written last, because a non-zero value there marks the buffer as filled.
        SharedWordStore(buffer.words, good);
        // The submission itself succeeds: the contents are judged when the board walks them, not
        // when the driver takes the buffer. This sub-command waits, so the trace can be read
        // straight away.
        ASSERT_EQ(Submit(dc_, EscapeSubmitReadBack, buffer, 6, ctx_).result, 1) << c.what;
        EXPECT_EQ(board().Trace(), Expected(channel_, {{0x3180, {7}}})) << c.what;
        EXPECT_EQ(board().Counters().malformedHeaders, ++malformed) << c.what;
        EXPECT_EQ(SharedWordLoad(buffer.words), 0u) << "the buffer is free again: " << c.what;
    }

    // A command that ends exactly at the word count is fine; one word less is not.
    board().ClearTrace();
    // The two commands take 2 + 5 = 7 words. With 6 submitted, the first still runs and the second
    // lacks its last data word, so it is counted as malformed and not run in part.
    uint32_t words = Fill(buffer, channel_, {{0x3180, {1}}, {0x3000, {1, 2, 3, 4}}});
    ASSERT_EQ(Submit(dc_, EscapeSubmitReadBack, buffer, words - 1, ctx_).result, 1);
    EXPECT_EQ(board().Trace().size(), 1u);
    EXPECT_EQ(board().Counters().malformedHeaders, ++malformed);
}

TEST_F(BuffersTest, DiscardFreesTheBufferWithoutRunningIt)
{
    DmaBuffer buffer = NewBuffer(4096);
    uint32_t words = Fill(buffer, channel_, {{0x3180, {1}}});
    EscapeResult r = Submit(dc_, EscapeSubmitDiscard, buffer, words, ctx_);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out[0], 1u);
    EXPECT_EQ(SharedWordLoad(buffer.words), 0u);
    // Gives a buffer that was queued by mistake time to run, so that the empty trace means
    // something.
    board().WaitIdle();
    EXPECT_TRUE(board().Trace().empty());
    EXPECT_EQ(board().Counters().buffersExecuted, 0u);
    // A discard counts as a submission although the board executes nothing.
    EXPECT_EQ(display().Counters().submissions[EscapeSubmitDiscard], 1u);
}

TEST_F(BuffersTest, BadSubmissionsAreRefusedAndLeaveTheBufferAlone)
{
    // 64 bytes are 16 words, so 17 is the smallest count that is too large.
    DmaBuffer buffer = NewBuffer(64);
    uint32_t words = Fill(buffer, channel_, {{0x3180, {1}}});
    struct Case {
        const char* what;
        uint32_t sub;
        std::vector<uint32_t> args;
        int outWords;
    };
    const Case cases[] = {
        {"unknown buffer", EscapeSubmit, {buffer.id() + 77, words, ctx_}, 1},
        {"zero words", EscapeSubmit, {buffer.id(), 0, ctx_}, 1},
        {"more words than the buffer", EscapeSubmit, {buffer.id(), 17, ctx_}, 1},
        {"unknown context", EscapeSubmitReadBack, {buffer.id(), words, ctx_ + 3}, 1},
        {"discard of an unknown buffer", EscapeSubmitDiscard, {buffer.id() + 77, words, ctx_}, 1},
        {"input cut short", EscapeSubmit, {buffer.id(), words}, 1},
        {"no answer word", EscapeSubmit, {buffer.id(), words, ctx_}, 0},
    };
    for (const Case& c : cases) {
        EscapeResult r = Cmd(dc_, c.sub, c.args, c.outWords);
        EXPECT_EQ(r.result, 0) << c.what;
        // The last case asks for no answer word, so there is none to inspect.
        if (c.outWords) {
            EXPECT_EQ(r.out[0], 0xCDCDCDCDu) << c.what;
        }
    }
    board().WaitIdle();
    EXPECT_NE(SharedWordLoad(buffer.words), 0u) << "nothing took the buffer";
    EXPECT_TRUE(board().Trace().empty());
    // Seven cases fail but five are counted: the short input and the missing answer word are
    // turned away before the submission rules are applied.
    EXPECT_EQ(display().Counters().refusedSubmissions, 5u) << "the ones that reached the submission rules";
    EXPECT_EQ(Submit(dc_, EscapeSubmit, buffer, 16, ctx_).result, 1) << "the whole buffer is fine";
}

// Holds every command for a moment, so that anything not waiting for the board sees it busy.
class SlowExecutor : public sim::CommandExecutor {
public:
    void Execute(sim::FrameMemories&, uint32_t, uint32_t, const uint32_t*, uint32_t) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

// Installs an executor for one test body and takes it out again before it goes away.
class ScopedExecutor {
public:
    ScopedExecutor(sim::Board& board, sim::CommandExecutor* executor) : board_(board) { board_.SetExecutor(executor); }
    ~ScopedExecutor()
    {
        // Commands may still be inside the executor. Clearing the pointer before the board is idle
        // would let the executor be destroyed while in use, so declare this guard after the
        // executor it installs.
        board_.WaitIdle();
        board_.SetExecutor(nullptr);
    }

private:
    sim::Board& board_;
};

TEST_F(BuffersTest, ReadBackSubmissionReturnsOnlyAfterTheBoardRanIt)
{
    SlowExecutor slow;
    ScopedExecutor installed(board(), &slow);
    DmaBuffer buffer = NewBuffer(4096);
    // Three commands at 20 ms each keep the board busy for at least 60 ms, long enough to expose a
    // submission that returns early.
    uint32_t words = Fill(buffer, channel_, {{0xE280, {0}}, {0x8300, {0, 0}}, {0x8380, {0}}});
    // Cleared first, so that the bit seen afterwards must come from this submission.
    SharedWordStore(display().CompletionWord(channel_), 0);
    ASSERT_EQ(Submit(dc_, EscapeSubmitReadBack, buffer, words, ctx_).result, 1);
    // No WaitIdle before these checks: the submission must have done the waiting.
    EXPECT_EQ(SharedWordLoad(buffer.words), 0u);
    EXPECT_EQ(board().Trace().size(), 3u);
    EXPECT_EQ(SharedWordLoad(display().CompletionWord(channel_)), 1u) << "Finish sets bit 0 of the completion word";
}

TEST_F(BuffersTest, FreeingAQueuedBufferWaitsForTheBoard)
{
    SlowExecutor slow;
    ScopedExecutor installed(board(), &slow);
    DmaBuffer buffer = NewBuffer(4096);
    uint32_t words = Fill(buffer, channel_, {{0x3180, {1}}, {0x3180, {2}}});
    ASSERT_EQ(Submit(dc_, EscapeSubmit, buffer, words, ctx_).result, 1);
    // Called while the board still has about 40 ms of work in this buffer. Releasing the memory at
    // once would leave the engine reading freed words.
    EXPECT_EQ(FreeBuffer(buffer), 1);
    EXPECT_EQ(display().BufferCount(), 0u);
    EXPECT_EQ(board().Trace().size(), 2u) << "the board finished the buffer before it was freed";
}

// Adds a batch record to the fixture: a 24-byte header whose first three words are the capacity,
// the start and the end, followed by entries of a register and a value. The three limits are byte
// offsets from the start of the record. The record comes from low memory because the escape passes
// its address in one 32-bit word.
class RegisterBatchTest : public BuffersTest {
protected:
    void SetUp() override
    {
        BuffersTest::SetUp();
        batch_ = static_cast<uint32_t*>(standin::LowAlloc(QX4R_REGISTER_BATCH_BYTES));
        ASSERT_NE(batch_, nullptr);
    }
    void TearDown() override
    {
        standin::LowFree(batch_, QX4R_REGISTER_BATCH_BYTES);
        BuffersTest::TearDown();
    }
    void Header(uint32_t capacity, uint32_t start, uint32_t end)
    {
        batch_[0] = capacity;
        batch_[1] = start;
        batch_[2] = end;
    }
    // The offset is in bytes: 24 puts the register in word 6 and the value in word 7. Entries are
    // therefore 8 bytes apart.
    void Entry(uint32_t offset, uint32_t reg, uint32_t value)
    {
        batch_[offset / 4] = reg;
        batch_[offset / 4 + 1] = value;
    }
    int Send(uint32_t context) { return Cmd(dc_, EscapeRegisterBatch, {Pack(batch_), context}, 0, 1).result; }

    uint32_t* batch_ = nullptr;
};

TEST_F(RegisterBatchTest, EntriesRunFromStartToTheZeroRegister)
{
    // The end is 24 + 3 * 8 = 48, so the entries at 24, 32 and 40 lie inside it and the zero
    // register at 48 lies just beyond.
    Header(QX4R_REGISTER_BATCH_CAPACITY, QX4R_REGISTER_BATCH_START, 24 + 3 * 8);
    Entry(24, 0x100, 1);
    Entry(32, 0x104, 2);
    Entry(40, 0x108, 3);
    Entry(48, 0, 0);
    ASSERT_EQ(Send(ctx_), 1);
    EXPECT_EQ(display().LastRegisterBatch(),
              (std::vector<sim::RegisterWrite>{{0x100, 1}, {0x104, 2}, {0x108, 3}}));

    // A zero register ends the batch before the end offset.
    Entry(32, 0, 0);
    ASSERT_EQ(Send(ctx_), 1);
    // The entry at 40 is still in the record and before the end offset, but the zero register at
    // 32 stops the run first.
    EXPECT_EQ(display().LastRegisterBatch(), (std::vector<sim::RegisterWrite>{{0x100, 1}}));
    EXPECT_EQ(display().Counters().registerBatches, 2u);
}

TEST_F(RegisterBatchTest, TheEndOffsetAndTheCapacityBoundTheEntries)
{
    // Four entries, at 24, 32, 40 and 48, with no zero register among them, so only the offsets
    // can end the run.
    for (uint32_t at = 24; at < 24 + 8 * 4; at += 8) {
        Entry(at, 0x200 + at, at);
    }
    // An end of 40 leaves the entries at 24 and 32.
    Header(QX4R_REGISTER_BATCH_CAPACITY, 24, 24 + 2 * 8);
    ASSERT_EQ(Send(ctx_), 1);
    EXPECT_EQ(display().LastRegisterBatch().size(), 2u) << "nothing past the end offset";

    // The capacity is 48 and the end 56. The smaller one wins, and an end past the capacity
    // shortens the batch instead of failing it.
    Header(24 + 3 * 8, 24, 24 + 4 * 8);
    ASSERT_EQ(Send(ctx_), 1);
    EXPECT_EQ(display().LastRegisterBatch().size(), 3u) << "nothing past the capacity";

    // Start equal to end is a valid empty batch, and it replaces the list kept from the batch
    // before.
    Header(QX4R_REGISTER_BATCH_CAPACITY, 24, 24);
    ASSERT_EQ(Send(ctx_), 1);
    EXPECT_TRUE(display().LastRegisterBatch().empty());
}

TEST_F(RegisterBatchTest, MalformedBatchesAreRefused)
{
    // A usable entry is in place, so each refusal below comes from the header or the arguments.
    Entry(24, 0x100, 1);
    struct Case {
        const char* what;
        uint32_t capacity, start, end;
    };
    // The header fills bytes 0 to 23, so a start of 4 lies inside it; 26 is past it but not a
    // multiple of 4.
    const Case cases[] = {{"capacity past the record", QX4R_REGISTER_BATCH_CAPACITY + 8, 24, 32},
                          {"start inside the header", QX4R_REGISTER_BATCH_CAPACITY, 4, 32},
                          {"start not on a word", QX4R_REGISTER_BATCH_CAPACITY, 26, 34}};
    for (const Case& c : cases) {
        Header(c.capacity, c.start, c.end);
        EXPECT_EQ(Send(ctx_), 0) << c.what;
    }
    // Restores a valid header, so that the calls below fail for their arguments alone.
    Header(QX4R_REGISTER_BATCH_CAPACITY, 24, 32);
    EXPECT_EQ(Send(ctx_ + 40), 0) << "unknown context";
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {0, ctx_}, 0, 1).result, 0) << "no batch";
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {Pack(batch_)}, 0, 1).result, 0) << "input cut short";
    EXPECT_EQ(display().Counters().registerBatches, 0u);
}

TEST_F(RegisterBatchTest, AddressesOutsideTheCallersMemoryAreRefused)
{
    Header(QX4R_REGISTER_BATCH_CAPACITY, 24, 32);
    Entry(24, 0x100, 1);
    ASSERT_EQ(Send(ctx_), 1) << "the caller's own low memory";

    // Aligned, low and not mapped at all: the driver reads nothing there.
    void* hole = standin::LowAlloc(3 * 4096);
    // Allocating three pages and freeing them again yields a page-aligned low address with nothing
    // mapped behind it. The loop tries its first two pages along with fixed addresses.
    ASSERT_NE(hole, nullptr);
    standin::LowFree(hole, 3 * 4096);
    for (uint32_t address : {Pack(hole), Pack(hole) + 4096, 0x00001000u, 0x7FFF0000u, 0xFFFFF000u}) {
        EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {address, ctx_}, 0, 1).result, 0) << std::hex << address;
    }

    // A batch whose header lies in the caller's memory but whose entries run past its end.
    uint32_t* heap = static_cast<uint32_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(heap, nullptr);
    // The block is 64 bytes. With the end at 32, the one entry in words 6 and 7 lies inside it, so
    // the batch is accepted.
    heap[0] = QX4R_REGISTER_BATCH_CAPACITY;
    heap[1] = 24;
    heap[2] = 24 + 8;
    heap[6] = 0x100;
    heap[7] = 5;
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {Pack(heap), ctx_}, 0, 1).result, 1) << "a heap block of the process";
    EXPECT_EQ(display().LastRegisterBatch(), (std::vector<sim::RegisterWrite>{{0x100, 5}}));
    // The end is now 824, far beyond the 64 bytes, so checking the header's memory alone would not
    // be enough.
    heap[2] = 24 + 8 * 100;
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {Pack(heap), ctx_}, 0, 1).result, 0) << "entries past the block";
    // Only 8 bytes remain from offset 56, too few for a 24-byte header.
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {Pack(heap) + 56, ctx_}, 0, 1).result, 0) << "header across the end";
    HeapFree(GetProcessHeap(), 0, heap);
    // The old pointer is used only as a number here; the driver must notice that the block is
    // gone.
    EXPECT_EQ(Cmd(dc_, EscapeRegisterBatch, {Pack(heap), ctx_}, 0, 1).result, 0) << "a freed block";
    // Five unmapped addresses and three heap cases make eight. The two accepted batches are the
    // first one and the first heap batch.
    EXPECT_EQ(display().Counters().refusedRegisterBatches, 8u);
    EXPECT_EQ(display().Counters().registerBatches, 2u);
}

TEST_F(BuffersTest, SubmissionsAreTiedToTheBuffersOwner)
{
    // A second context in the same process, current on its own window, so ownership of the buffer
    // is the only thing that can be wrong.
    HDC otherDc = MakeWindow(1);
    uint32_t other = CreateContext(otherDc);
    ASSERT_NE(MakeCurrent(otherDc, other), 0u);
    const Commands commands = {{0x8E80, {0}}};

    DmaBuffer mine = NewBuffer(4096, ctx_);
    uint32_t words = Fill(mine, channel_, commands);
    EXPECT_EQ(Submit(otherDc, EscapeSubmit, mine, words, other).result, 0) << "a buffer made for another context";
    // The header is still in word 0, so the rightful owner can submit the same contents on the
    // next line without filling the buffer again.
    EXPECT_EQ(SharedWordLoad(mine.words), sim::MakeGpHeader(channel_, 0x8E80, 1)) << "left alone";
    EXPECT_EQ(Submit(dc_, EscapeSubmit, mine, words, ctx_).result, 1) << "its own context";
    board().WaitIdle();

    DmaBuffer thread = NewBuffer(4096, 0);
    words = Fill(thread, channel_, commands);
    EXPECT_EQ(Submit(dc_, EscapeSubmit, thread, words, ctx_).result, 1) << "a thread's buffer serves its contexts";
    board().WaitIdle();

    // Once the process has unregistered, none of its buffers is taken any more, but it may still
    // free them.
    std::vector<uint32_t> words48(QX4R_PRIVATE_ESCAPE_BYTES / 4, 0);
    words48[0] = Pack(process_);
    ASSERT_EQ(ExtEscape(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, QX4R_PRIVATE_ESCAPE_BYTES,
                        reinterpret_cast<LPCSTR>(words48.data()), 0, nullptr),
              1);
    // The buffer was consumed before, so it is filled again; the refusal then comes from the
    // missing registration and not from empty contents.
    words = Fill(thread, channel_, commands);
    // Remembered before the refused calls, so that a buffer run in spite of the refusal would
    // change the count.
    uint64_t executed = board().Counters().buffersExecuted;
    EXPECT_EQ(Submit(dc_, EscapeSubmit, thread, words, ctx_).result, 0);
    EXPECT_EQ(Submit(dc_, EscapeSubmitNoWait, mine, words, ctx_).result, 0);
    board().WaitIdle();
    EXPECT_EQ(board().Counters().buffersExecuted, executed);
    // One refusal for the other context and two after unregistering.
    EXPECT_EQ(display().Counters().refusedSubmissions, 3u);
    // The board will not run these buffers any more and so will not clear word 0. The test marks
    // both as free itself before it gives them back.
    SharedWordStore(thread.words, 0);
    SharedWordStore(mine.words, 0);
    EXPECT_EQ(FreeBuffer(thread), 1);
    EXPECT_EQ(FreeBuffer(mine), 1);
}

}  // namespace
}  // namespace simtest
