// A context current on the test's thread, with its ring bound to a channel.
#ifndef QX4R_TESTS_ICD_CMD_BOUND_FIXTURE_H
#define QX4R_TESTS_ICD_CMD_BOUND_FIXTURE_H

#include <vector>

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

    // Puts the test on a 320 x 240 window of its own with pixel format `format` (1 keeps the
    // frame fixture's window); before Bind.
    void UseWindowOfFormat(int format)
    {
        if (format == 1) return;
        HWND window = standin::CreateTestWindow(100, 80, 320, 240);
        ASSERT_NE(nullptr, window);
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR pfd;
        ASSERT_NE(0, DescribePixelFormat(dc, format, sizeof(pfd), &pfd));
        ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
        ReleaseDC(window_, dc_);
        standin::DestroyTestWindow(window_);
        window_ = window;
        dc_ = dc;
    }

    // Commands sent from now on are what SentSinceMark() returns.
    void Mark()
    {
        Gl().Flush();
        workstation_.board().WaitIdle();
        mark_ = workstation_.board().Trace().size();
    }

    // Commands of this context executed since Mark, without the Flush and Finish that an
    // error's collection or a flush adds (and without read-back fences unless `fences`).
    std::vector<sim::ExecutedCommand> SentSinceMark(bool fences)
    {
        Gl().Flush();
        workstation_.board().WaitIdle();
        auto all = workstation_.board().Trace();
        std::vector<sim::ExecutedCommand> mine;
        for (std::size_t i = mark_; i < all.size(); ++i) {
            if (all[i].channel != context_->channelId) continue;
            uint32_t code = all[i].code;
            if (code == GpCode_Flush || code == GpCode_Finish || (!fences && code == GpCode_ReadBackFence)) continue;
            mine.push_back(all[i]);
        }
        return mine;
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
    std::size_t mark_ = 0;
};

#endif
