// glFinish, glFlush and glGetError with every TerminateMode variant, and GP-reported errors.
#include "bound_fixture.h"

namespace {

// Runs glFinish, glFlush and glGetError under different TerminateMode bit masks and checks which
// sub-command reaches the display driver and whether the caller waited. A case names the mode, the
// layer to bind and the expected outcome; finishWaits separates modes that submit alike but differ
// in waiting. The error tests set bits in the completion word themselves, standing in for the GP,
// and follow how that report and the context's own error field are merged, returned and reset.
// NewSubmissions accumulates, so later checks compare against an earlier size.
struct TerminateCase {
    const char* mode;
    int layer;
    uint32_t finishSubmission;  // sub-command glFinish ends with, 0: none
    bool finishWaits;
    uint32_t flushSubmission;   // with the draw buffer GL_FRONT
};

class TerminateTest : public BoundTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateTest, FinishAndFlush)
{
    const TerminateCase& c = GetParam();
    SetOption("TerminateMode", c.mode);
    Bind(c.layer);
    workstation_.board().EnableTrace(true);

    Gl().Finish();
    auto submitted = NewSubmissions();
    if (c.finishSubmission == 0) {
        EXPECT_TRUE(submitted.empty());
    } else {
        ASSERT_EQ(1u, submitted.size());
        EXPECT_EQ(c.finishSubmission, submitted[0].subCommand);
        // Checked before WaitIdle below, which would hide a Finish that returned too early.
        if (c.finishWaits) {
            // The wait saw the Finish executed and cleared the completion bit again.
            EXPECT_EQ(executedAtBind_ + 1, workstation_.board().Counters().buffersExecuted);
            EXPECT_EQ(0u, SharedWordLoad(context_->ring.finishFlag) & QX4R_COMPLETION_FINISHED);
        }
        workstation_.board().WaitIdle();
        auto trace = workstation_.board().Trace();
        ASSERT_FALSE(trace.empty());
        // A finish that neither waits nor uses the no-wait sub-command has turned into a flush, so
        // the last command the board saw is Flush.
        uint32_t code = c.finishSubmission == EscapeSubmitNoWait || c.finishWaits ? GpCode_Finish : GpCode_Flush;
        EXPECT_EQ(code, trace.back().code);
    }

    std::size_t before = NewSubmissions().size();
    // The draw buffer is GL_BACK after Bind, and a mode without bit 5 does not flush for it; the
    // front buffer makes every case submit.
    context_->gl.attrib.colorBuffer.drawBuffer = GL_FRONT;
    Gl().Flush();
    submitted = NewSubmissions();
    ASSERT_EQ(before + 1, submitted.size());
    EXPECT_EQ(c.flushSubmission, submitted.back().subCommand);
}

// The modes are decimal masks: 35 is 32 + 2 + 1 and 11 is 8 + 2 + 1. Bit 1 next to bit 0 makes
// finish submit without waiting. With 9 on layer 0, bit 3 has no effect on the flush.
INSTANTIATE_TEST_SUITE_P(
    Modes, TerminateTest,
    ::testing::Values(
        // The default: finish submits without waiting, flush always flushes.
        TerminateCase{"35", 0, EscapeSubmitNoWait, false, EscapeSubmit},
        // Bit 0 alone: finish waits for the GP's completion bit.
        TerminateCase{"1", 0, EscapeSubmit, true, EscapeSubmit},
        // Bit 0 clear: finish only flushes.
        TerminateCase{"0", 0, EscapeSubmit, false, EscapeSubmit},
        // Bit 2: a main-plane flush acts as finish; bit 3 does the same for plane 1 only.
        TerminateCase{"5", 0, EscapeSubmit, true, EscapeSubmit}, TerminateCase{"9", 0, EscapeSubmit, true, EscapeSubmit},
        TerminateCase{"11", 1, EscapeSubmitNoWait, false, EscapeSubmitNoWait}));

TEST_F(BoundTest, FlushToTheBackBufferSendsNothingWithoutBitFive)
{
    SetOption("TerminateMode", "1");
    Bind();
    Emit(1);
    ASSERT_EQ(static_cast<GLenum>(GL_BACK), context_->gl.attrib.colorBuffer.drawBuffer);
    Gl().Flush();
    EXPECT_TRUE(NewSubmissions().empty());
    // The emitted command's three words stay pending in the buffer; they are neither sent nor
    // lost.
    EXPECT_EQ(3u, context_->ring.writeIndex);
}

TEST_F(BoundTest, FinishReturnsAtOnceWithNopFour)
{
    SetOption("Nop", "4");
    SetOption("TerminateMode", "1");
    Bind();
    Gl().Finish();
    EXPECT_TRUE(NewSubmissions().empty());
    // Mode 1 would otherwise submit and wait; with Nop 4 glFinish returns before it writes even
    // its own command.
    EXPECT_EQ(0u, context_->ring.writeIndex);
}

TEST_F(BoundTest, FinishFlushAndGetErrorInsideBeginEnd)
{
    Bind();
    Gl().Begin(GL_POINTS);
    std::size_t before = NewSubmissions().size();
    Gl().Finish();
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    context_->error = GL_NO_ERROR;
    Gl().Flush();
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    context_->error = GL_NO_ERROR;
    // Inside a primitive glGetError returns 0 and records an error of its own instead of reporting
    // one. That error comes out at the first call after End, and the second call finds it reset.
    EXPECT_EQ(0u, Gl().GetError());
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    EXPECT_EQ(before, NewSubmissions().size());
    Gl().End();
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Gl().GetError());
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Gl().GetError());
}

TEST_F(BoundTest, GpReportedErrorIsCollected)
{
    SetOption("TerminateMode", "1");
    Bind();
    SharedWordOr(context_->ring.finishFlag, QX4R_COMPLETION_INVALID_OPERATION);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Gl().GetError());
    // Collecting also clears the completion word, so the same report is not returned twice.
    EXPECT_EQ(0u, SharedWordLoad(context_->ring.finishFlag));
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Gl().GetError());

    SharedWordOr(context_->ring.finishFlag, QX4R_COMPLETION_INVALID_ENUM | QX4R_COMPLETION_INVALID_OPERATION);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Gl().GetError()) << "the enumerant bit is read first";
}

TEST_F(BoundTest, RecordedErrorWinsOverTheGp)
{
    SetOption("TerminateMode", "1");
    Bind();
    // Recorded before the GP's bit is set, because RecordError collects a pending GP error first
    // and that one would then win.
    RecordError(context_, GL_INVALID_VALUE);
    SharedWordOr(context_->ring.finishFlag, QX4R_COMPLETION_INVALID_OPERATION);
    RecordError(context_, GL_STACK_OVERFLOW);  // the first error stays
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Gl().GetError());
    EXPECT_EQ(0u, SharedWordLoad(context_->ring.finishFlag)) << "the reset after glGetError clears the GP's report";
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Gl().GetError());
}

TEST_F(BoundTest, RecordingCollectsTheGpErrorFirst)
{
    SetOption("TerminateMode", "1");
    Bind();
    SharedWordOr(context_->ring.finishFlag, QX4R_COMPLETION_INVALID_ENUM);
    RecordError(context_, GL_INVALID_VALUE);
    // The GP's report was there earlier, so it takes the error field and GL_INVALID_VALUE is
    // dropped by the first-error rule.
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), context_->error);
}

TEST_F(BoundTest, NoErrorCollectionWithTerminateBitFour)
{
    // 17 is 16 + 1: bit 4 turns off the collection, so the bit set below goes unreported.
    SetOption("TerminateMode", "17");
    Bind();
    SharedWordOr(context_->ring.finishFlag, QX4R_COMPLETION_INVALID_OPERATION);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Gl().GetError());
    EXPECT_TRUE(NewSubmissions().empty());
}

}  // namespace
