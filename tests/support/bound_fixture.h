// A context current on the test's thread, with its ring bound to a channel.
#ifndef QX4R_TESTS_ICD_CMD_BOUND_FIXTURE_H
#define QX4R_TESTS_ICD_CMD_BOUND_FIXTURE_H

#include "frame_fixture.h"
#include "gp_commands.h"
#include "shared_word.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"

class BoundTest : public FrameTest {
protected:
    void Bind(int layer = 0)
    {
        ASSERT_TRUE(Attach());
        handle_ = layer ? DrvCreateLayerContext(dc_, layer) : DrvCreateContext(dc_);
        ASSERT_NE(0u, handle_);
        table_ = DrvSetContext(dc_, handle_, SetProcTable);
        ASSERT_NE(nullptr, table_);
        context_ = reinterpret_cast<GlContext*>(handle_);
        // Push out what binding wrote (the state upload), so each test starts at the start of
        // an empty buffer.
        if (context_->ring.writeIndex) {
            RingSubmitAndMoveOn(context_, EscapeSubmit);
        }
        workstation_.board().WaitIdle();
        submissionsAtBind_ = workstation_.display().Submissions().size();
        executedAtBind_ = workstation_.board().Counters().buffersExecuted;
    }

    void TearDown() override
    {
        if (handle_) {
            DrvReleaseContext(handle_);
            DrvDeleteContext(handle_);
        }
        FrameTest::TearDown();
    }

    // Writes a PolygonOffset command carrying `tag`.
    void Emit(uint32_t tag)
    {
        uint32_t* words = RingEmit(context_, GpCode_PolygonOffset, 2);
        words[1] = tag;
        words[2] = 0;
    }

    std::vector<sim::SubmissionRecord> NewSubmissions()
    {
        auto all = workstation_.display().Submissions();
        return std::vector<sim::SubmissionRecord>(all.begin() + static_cast<long>(submissionsAtBind_), all.end());
    }

    GLDISPATCHTABLE& Gl() { return CurrentBinding()->dispatch.glDispatchTable; }

    DHGLRC handle_ = 0;
    GlContext* context_ = nullptr;
    PGLCLTPROCTABLE table_ = nullptr;
    std::size_t submissionsAtBind_ = 0;
    uint64_t executedAtBind_ = 0;
};

#endif
