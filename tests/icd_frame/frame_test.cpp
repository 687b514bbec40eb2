// The client driver's frame on a booted workstation: DLL entry, registration, contexts and
// their binding to threads, sharing and window tracking.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "frame_fixture.h"
#include "address32.h"
#include "glslot.h"
#include "icd/dispatch/dispatch.h"
#include "shared_word.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/geometry/geometry.h"

namespace {

// A binding belongs to one thread, so CurrentBinding() answers for whichever thread calls it. The
// main thread gets its record from Attach(), while a thread started later has none until it
// reports DLL_THREAD_ATTACH, and loses it again at DLL_THREAD_DETACH. Reason 7 is none of the four
// DLL entry reasons and must return false.
TEST_F(FrameTest, DllInitializeReasons)
{
    ASSERT_TRUE(Attach());
    EXPECT_NE(nullptr, CurrentBinding()) << "the attaching thread gets its binding";
    EXPECT_FALSE(DllInitialize(nullptr, 7, nullptr));

    std::thread other([] {
        EXPECT_EQ(nullptr, CurrentBinding());
        EXPECT_TRUE(DllInitialize(nullptr, DLL_THREAD_ATTACH, nullptr));
        ThreadBinding* binding = CurrentBinding();
        ASSERT_NE(nullptr, binding);
        EXPECT_NE(nullptr, binding->displayDC);
        // A new register batch is empty: its start and end words hold the same value, 24, against
        // a capacity word of 8184. If the two differed here, the thread would begin with commands
        // that nobody wrote.
        EXPECT_EQ(8184u, binding->registerBatch[BatchCapacityWord]);
        EXPECT_EQ(24u, binding->registerBatch[BatchStartWord]);
        EXPECT_EQ(24u, binding->registerBatch[BatchEndWord]);
        EXPECT_TRUE(DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr));
        EXPECT_EQ(nullptr, CurrentBinding());
        // A detach without a binding is harmless.
        EXPECT_TRUE(DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr));
    });
    // The join comes before Detach(), so the process-wide teardown does not run while the second
    // thread is still inside the driver.
    other.join();

    Detach();
    EXPECT_EQ(nullptr, CurrentBinding());
}

// Options are set before Attach() because attaching is what loads them and derives process values
// from them. MinNCLSize goes in as 4 and reads back as 4096, although loading alone leaves a 4 as
// it is, so the attach changes the value after the load. SmoothLineMode 5 shows up as a maximum
// line width of 10.
TEST_F(FrameTest, ProcessAttachAppliesOptionRules)
{
    SetOption("MinNCLSize", "4");
    SetOption("SmoothLineMode", "5");
    ASSERT_TRUE(Attach());
    EXPECT_EQ(4096u, g_options.MinNCLSize);
    EXPECT_FLOAT_EQ(10.0f, g_process.lineWidthMaximum);
    EXPECT_TRUE(g_process.registered);
    // The SharedArea words the display driver described.
    volatile uint32_t* area = workstation_.display().SharedArea();
    // The process keeps the completion word as a packed 32-bit address, so the display driver's
    // pointer has to go through PackAddress32 before the two can be compared.
    EXPECT_EQ(PackAddress32(const_cast<uint32_t*>(workstation_.display().CompletionWord(5))), g_process.completionWord[5]);
    EXPECT_NE(0u, g_process.channelWordBase);
    EXPECT_NE(nullptr, area);
}

// Attaching can fail at two separate steps, and each has to make the entry point return false. The
// first failure must also leave the calling thread without a binding.
TEST_F(FrameTest, RegistrationFailureRefusesTheDriver)
{
    standin::FailNextDisplayDCs(1);
    EXPECT_FALSE(Attach());
    EXPECT_EQ(nullptr, CurrentBinding());

    // No display driver answers the register escape.
    workstation_.display().Uninstall();
    // The one display DC failure requested above was meant for the first attempt, so this refusal
    // comes from the missing display driver and must leave the registered flag false.
    EXPECT_FALSE(Attach());
    EXPECT_FALSE(g_process.registered);
}

// The option brackets the life of the driver: one escape turns synchronisation on during the
// attach and one turns it off during the detach. Counting exactly one of each catches a repeated
// escape as well as a lost one.
TEST_F(FrameTest, SynchronizeGdiSendsTheSyncEscapes)
{
    SetOption("SynchronizeGDI", "1");
    ASSERT_TRUE(Attach());
    EXPECT_EQ(1u, workstation_.counters().gdiSyncOn);
    Detach();
    EXPECT_EQ(1u, workstation_.counters().gdiSyncOff);
}

// These exports answer without a current context. Of the versions 1, 2 and 3 only 2 is accepted,
// and describing or setting a pixel format and swapping buffers all report failure through this
// interface.
TEST_F(FrameTest, FixedAnswersOfTheExports)
{
    ASSERT_TRUE(Attach());
    EXPECT_FALSE(DrvValidateVersion(1));
    EXPECT_TRUE(DrvValidateVersion(2));
    EXPECT_FALSE(DrvValidateVersion(3));
    PIXELFORMATDESCRIPTOR pfd;
    EXPECT_EQ(0, DrvDescribePixelFormat(dc_, 1, sizeof(pfd), &pfd));
    EXPECT_FALSE(DrvSetPixelFormat(dc_, 1));
    EXPECT_FALSE(DrvSwapBuffers(dc_));
}

// A null result has two meanings that the caller can tell apart only by the last error. Without a
// current context it is ERROR_INVALID_HANDLE, whether or not the thread has a binding; with one,
// an unknown name gives ERROR_PROC_NOT_FOUND.
TEST_F(FrameTest, GetProcAddressErrors)
{
    ASSERT_TRUE(Attach());
    SetLastError(0);
    EXPECT_EQ(nullptr, DrvGetProcAddress("glAnythingEXT"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

    // The new thread has not reported an attach, so it has no binding at all, whereas the main
    // thread has a binding without a context. Both must end in the same error.
    std::thread unbound([] {
        SetLastError(0);
        EXPECT_EQ(nullptr, DrvGetProcAddress("glAnythingEXT"));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    });
    unbound.join();

    DHGLRC context = DrvCreateContext(dc_);
    ASSERT_NE(0u, context);
    ASSERT_NE(nullptr, DrvSetContext(dc_, context, SetProcTable));
    EXPECT_EQ(nullptr, DrvGetProcAddress("glBindTextureEXT"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    EXPECT_TRUE(DrvReleaseContext(context));
    EXPECT_TRUE(DrvDeleteContext(context));
}

// Follows one context through its whole life. Creation fills in the format and the host defaults
// but leaves the channel at 0; the first DrvSetContext obtains the channel and does the initial
// upload; release clears the thread's binding but keeps the context; deletion makes the handle
// invalid.
TEST_F(FrameTest, CreateSetReleaseDelete)
{
    ASSERT_TRUE(Attach());
    DHGLRC handle = DrvCreateContext(dc_);
    ASSERT_NE(0u, handle);
    // The handle is the context's own address in integer form, which lets the tests look inside
    // the context without a lookup.
    GlContext* context = reinterpret_cast<GlContext*>(handle);
    EXPECT_NE(0u, context->ddContextId);
    EXPECT_EQ(0u, context->channelId);
    EXPECT_FALSE(context->initialised);
    EXPECT_TRUE(context->format.rgba);
    EXPECT_TRUE(context->format.doubleBuffered);
    EXPECT_EQ(24, context->format.depthBits);
    EXPECT_EQ(8, context->format.stencilBits);
    EXPECT_EQ(16, context->format.redShift);
    EXPECT_EQ(static_cast<GLenum>(GL_BACK), context->gl.attrib.colorBuffer.drawBuffer);
    EXPECT_EQ(&AlternateTable, context->currentOps);
    EXPECT_STREQ("ORV Corporation", context->vendorString);
    EXPECT_STREQ("QX4R Installed Renderer", context->rendererString);
    // The divisor 8388607 is 2^23 - 1, while the largest depth value below, 0xFFFFFF, is 2^24 - 1
    // and follows from the 24 depth bits.
    EXPECT_FLOAT_EQ(2000.0f / 8388607.0f, context->polygonOffsetUnitScale);
    EXPECT_EQ(0xFFFFFFu, context->depthMaximum);

    PGLCLTPROCTABLE table = DrvSetContext(dc_, handle, SetProcTable);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(336, table->cEntries);
    // The returned table is a member of the thread's binding, not of the context, so its address
    // stays valid only as long as this thread's binding does.
    EXPECT_EQ(&CurrentBinding()->dispatch, table);
    EXPECT_NE(0u, context->channelId);
    EXPECT_EQ(workstation_.display().ChannelOf(context->ddContextId), context->channelId);
    EXPECT_TRUE(context->initialised);
    EXPECT_FALSE(context->needsFullUpload);
    EXPECT_TRUE(context->uploadedMark);
    EXPECT_EQ(context, CurrentBinding()->currentContext);
    EXPECT_EQ(dc_, CurrentBinding()->drawableDC);
    // The first bind sets viewport and scissor to the client area.
    EXPECT_EQ(2u, CurrentBinding()->ringBufferCount);
    // Two buffers with a limit of 4096 are what the defaults of NumberOfBuffers and SizeOfBuffer
    // give; a changed default shows up here too.
    EXPECT_EQ(4096u, context->ring.limit);

    EXPECT_TRUE(DrvReleaseContext(handle));
    EXPECT_EQ(nullptr, CurrentBinding()->currentContext);
    EXPECT_EQ(nullptr, CurrentBinding()->drawableDC);

    EXPECT_TRUE(DrvDeleteContext(handle));
    // A deleted or null handle is refused without touching memory.
    EXPECT_FALSE(DrvDeleteContext(handle));
    EXPECT_FALSE(DrvReleaseContext(handle));
    EXPECT_EQ(nullptr, DrvSetContext(dc_, handle, SetProcTable));
    EXPECT_FALSE(DrvDeleteContext(0));
    EXPECT_EQ(nullptr, DrvSetContext(dc_, 0, SetProcTable));
    EXPECT_FALSE(DrvShareLists(handle, 0));
    EXPECT_FALSE(DrvCopyContext(0, handle, 0));
}

// A context's first make-current chooses every host procedure once: each group of the
// revalidation order runs, the host scissor rectangle's included.
TEST_F(FrameTest, FirstMakeCurrentRevalidatesEveryHostProcedureGroup)
{
    // Each registered selector is swapped for a counting stub, one context is made current, and
    // the real selectors are put back. Thirteen registered groups must give thirteen runs: fewer
    // means a group was skipped, more means one ran twice.
    ASSERT_TRUE(Attach());
    // These are static because the stub is registered as a plain function pointer, and a lambda
    // with captures does not convert to one.
    static int runs;
    static uint32_t ranGroups;
    std::vector<std::pair<uint32_t, HostSelectorProc>> saved;
    // Shifting the single set bit out of the top of the 32-bit word makes it 0, which ends the
    // loop after all 32 possible groups have been tried.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (HostSelectorProc selector = HostSelectorOf(bit)) saved.emplace_back(bit, selector);
    }
    ASSERT_EQ(13u, saved.size());
    // Static variables keep their values when the test is repeated in the same process, so both
    // are cleared on every run.
    runs = 0;
    ranGroups = 0;
    for (auto& [group, selector] : saved) {
        RegisterHostSelector(group, [](GlContext* context) {
            ++runs;
            ranGroups = context->hostDirty;
        });
    }
    DHGLRC handle = DrvCreateContext(dc_);
    ASSERT_NE(0u, handle);
    PGLCLTPROCTABLE table = DrvSetContext(dc_, handle, SetProcTable);
    // The real selectors return before the table is checked. Otherwise a failed bind would leave
    // the test early with the counting stubs still registered for the tests that follow.
    for (auto& [group, selector] : saved) {
        RegisterHostSelector(group, selector);
    }
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(13, runs);
    // The stub overwrites this value on each run, so it holds what the last selector saw. Equality
    // shows that the complete set of dirty bits was still in place at the end of the pass.
    EXPECT_EQ(static_cast<uint32_t>(HOST_DIRTY_MAKE_CURRENT), ranGroups);
    EXPECT_TRUE(DrvReleaseContext(handle));
    EXPECT_TRUE(DrvDeleteContext(handle));
}

// A failed creation has to undo what it had already obtained, which the display driver's context
// count reveals. Layer 5 is refused, while layer 1 gives a colour-index context that remembers its
// layer.
TEST_F(FrameTest, CreateFailsForAnUnknownLayer)
{
    ASSERT_TRUE(Attach());
    std::size_t before = workstation_.display().ContextCount();
    EXPECT_EQ(0u, DrvCreateLayerContext(dc_, 5));
    EXPECT_EQ(before, workstation_.display().ContextCount()) << "no display-driver context is left behind";
    DHGLRC overlay = DrvCreateLayerContext(dc_, 1);
    ASSERT_NE(0u, overlay);
    GlContext* context = reinterpret_cast<GlContext*>(overlay);
    EXPECT_TRUE(context->format.colorIndex);
    EXPECT_EQ(1, context->layerPlane);
    EXPECT_TRUE(DrvDeleteContext(overlay));
}

// Binding the context that is already current must not reset its ring. Words reserved but not yet
// submitted would be lost if the second call rebound the buffer or moved the write index back.
TEST_F(FrameTest, SecondSetContextOnTheSameChannelKeepsTheRing)
{
    ASSERT_TRUE(Attach());
    DHGLRC handle = DrvCreateContext(dc_);
    GlContext* context = reinterpret_cast<GlContext*>(handle);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle, SetProcTable));
    uint32_t channel = context->channelId;
    uint32_t written = context->ring.writeIndex;
    // One header plus the single data word it announces makes two words, and reserving them moves
    // the write index on by 2. Both must be filled before anything submits the ring.
    uint32_t* words = RingReserve(context, 2);
    words[0] = GpMakeHeader(channel, 1, 0x8E80);
    words[1] = 0;
    uint32_t* base = context->ring.base;

    ASSERT_NE(nullptr, DrvSetContext(dc_, handle, SetProcTable));
    EXPECT_EQ(channel, context->channelId);
    EXPECT_EQ(base, context->ring.base) << "the ring was not rebound";
    EXPECT_EQ(written + 2, context->ring.writeIndex);
    EXPECT_FALSE(context->needsFullUpload);
    FinishProcedure(context);
    EXPECT_TRUE(DrvReleaseContext(handle));
    EXPECT_TRUE(DrvDeleteContext(handle));
}

// The thread starts before the driver attaches and waits, so it never reports DLL_THREAD_ATTACH.
// It reaches DrvCreateContext without a binding, and that call has to make one.
TEST_F(FrameTest, BindingOnAThreadThatExistedBeforeTheDriver)
{
    std::atomic<bool> attached{false};
    std::atomic<bool> done{false};
    HDC dc = dc_;
    std::thread early([&] {
        while (!attached.load()) {
            std::this_thread::yield();
        }
        EXPECT_EQ(nullptr, CurrentBinding());
        DHGLRC handle = DrvCreateContext(dc);
        ASSERT_NE(0u, handle);
        EXPECT_NE(nullptr, CurrentBinding()) << "ensure-binding made the thread's record";
        EXPECT_NE(nullptr, DrvSetContext(dc, handle, SetProcTable));
        EXPECT_TRUE(DrvReleaseContext(handle));
        EXPECT_TRUE(DrvDeleteContext(handle));
        DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr);
        done = true;
    });
    ASSERT_TRUE(Attach());
    attached = true;
    early.join();
    // A fatal assertion inside the lambda only returns from the lambda. The flag is set on its
    // last line, so this check shows that the thread ran to its end.
    EXPECT_TRUE(done.load());
}

// Sharing makes the second context use the first one's list and texture spaces and counts the
// references. It is refused when the target already shares or already holds lists, and a refusal
// must leave the target's spaces as they were.
TEST_F(FrameTest, ShareListsAndItsRefusal)
{
    ASSERT_TRUE(Attach());
    DHGLRC a = DrvCreateContext(dc_);
    DHGLRC b = DrvCreateContext(dc_);
    DHGLRC c = DrvCreateContext(dc_);
    ASSERT_TRUE(a && b && c);
    GlContext* ca = reinterpret_cast<GlContext*>(a);
    GlContext* cb = reinterpret_cast<GlContext*>(b);
    GlContext* cc = reinterpret_cast<GlContext*>(c);

    EXPECT_TRUE(DrvShareLists(a, b));
    EXPECT_EQ(ca->listSpace, cb->listSpace);
    EXPECT_EQ(ca->textureSpace, cb->textureSpace);
    EXPECT_EQ(2, ca->listSpace->referenceCount);
    // b already shares: it cannot take another context's lists.
    EXPECT_FALSE(DrvShareLists(c, b));
    EXPECT_EQ(ca->listSpace, cb->listSpace);

    // A target that holds lists is refused too.
    int marker = 0;
    // A non-null table is what marks a list space as holding lists, so the address of any variable
    // will do. It goes back to null before the context is deleted, because it points at a local
    // and not at a real table.
    cc->listSpace->table = &marker;
    EXPECT_FALSE(DrvShareLists(a, c));
    EXPECT_NE(ca->listSpace, cc->listSpace);
    cc->listSpace->table = nullptr;

    EXPECT_TRUE(DrvDeleteContext(b));
    // Deleting one sharer lowers the count from 2 to 1 and leaves the space alive for the other
    // context.
    EXPECT_EQ(1, ca->listSpace->referenceCount);
    EXPECT_TRUE(DrvDeleteContext(a));
    EXPECT_TRUE(DrvDeleteContext(c));
}

// The changed word only asks for a check. DrawableCheck clears it, compares the window with the
// stored drawable and refreshes the drawable only when something differs, even if that is a single
// pixel of position.
TEST_F(FrameTest, WindowMovedByOnePixelRefreshesAtTheNextDrawableCheck)
{
    ASSERT_TRUE(Attach());
    DHGLRC handle = DrvCreateContext(dc_);
    GlContext* context = reinterpret_cast<GlContext*>(handle);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle, SetProcTable));
    DrawableCheck(context);  // the first bind to a window flags it
    EXPECT_EQ(0u, SharedWordLoad(context->ring.windowChangedWord));
    EXPECT_EQ(320, context->drawable->width);
    EXPECT_EQ(240, context->drawable->height);
    EXPECT_EQ(100, context->drawable->originX);
    EXPECT_EQ(80, context->drawable->originY);
    EXPECT_EQ(0x800000u, context->drawable->front.sizeBytes);
    EXPECT_EQ(g_process.surface[1], context->drawable->depth.base0);
    EXPECT_EQ(2048, context->front.rowLength);

    // A window that did not change is left alone even with the word set.
    context->drawable->front.sizeBytes = 1;
    SharedWordStore(context->ring.windowChangedWord, 1);
    DrawableCheck(context);
    EXPECT_EQ(0u, SharedWordLoad(context->ring.windowChangedWord));
    // The false size of 1 acts as a marker. A refresh would have written 0x800000 over it, so its
    // survival proves that the unchanged window was skipped; after the move below, the real size
    // returns.
    EXPECT_EQ(1u, context->drawable->front.sizeBytes);

    ASSERT_TRUE(standin::MoveTestWindow(window_, 101, 80));
    EXPECT_NE(0u, SharedWordLoad(context->ring.windowChangedWord));
    DrawableCheck(context);
    EXPECT_EQ(101, context->drawable->originX);
    EXPECT_EQ(101, context->front.originX);
    EXPECT_EQ(0x800000u, context->drawable->front.sizeBytes);
    EXPECT_EQ(0u, SharedWordLoad(context->ring.windowChangedWord));

    ASSERT_TRUE(standin::ResizeTestWindow(window_, 200, 100));
    DrawableCheck(context);
    EXPECT_EQ(200, context->windowWidth);
    EXPECT_EQ(100, context->windowHeight);
    // The host scissor's third entry is kept with a bias of 12288, so a window 200 wide is stored
    // as 12488.
    EXPECT_EQ(200 + 12288, context->hostScissor[2]);

    EXPECT_TRUE(DrvReleaseContext(handle));
    EXPECT_TRUE(DrvDeleteContext(handle));
}

// The option is a bit mask of processors, so 3 sets bits 0 and 1. It must be in place on the
// calling thread once DrvSetContext has returned.
TEST_F(FrameTest, AffinityMaskAtEverySetContext)
{
    SetOption("AffinityMask", "3");
    ASSERT_TRUE(Attach());
    DHGLRC handle = DrvCreateContext(dc_);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle, SetProcTable));
    EXPECT_EQ(3u, standin::ThreadAffinityMask());
    EXPECT_TRUE(DrvReleaseContext(handle));
    EXPECT_TRUE(DrvDeleteContext(handle));
}

// Buffers belong to the thread's binding and contexts do not. The first bind takes two buffers,
// the detach gives both back, and the context handle can still be deleted afterwards.
TEST_F(FrameTest, ThreadDetachReturnsTheBuffers)
{
    ASSERT_TRUE(Attach());
    std::size_t before = workstation_.display().BufferCount();
    std::thread worker([this, before] {
        ASSERT_TRUE(DllInitialize(nullptr, DLL_THREAD_ATTACH, nullptr));
        DHGLRC handle = DrvCreateContext(dc_);
        ASSERT_NE(nullptr, DrvSetContext(dc_, handle, SetProcTable));
        EXPECT_EQ(before + 2, workstation_.display().BufferCount());
        // Detaching with the context still current: the context survives, the buffers go back.
        DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr);
        EXPECT_EQ(before, workstation_.display().BufferCount());
        EXPECT_TRUE(DrvDeleteContext(handle));
    });
    worker.join();
}

// Two threads, each with its own window and context, write and submit at the same time; each
// channel's commands reach the board complete and in order.
TEST_F(FrameTest, TwoThreadsRenderAtOnce)
{
    // Each thread writes 3000 commands of three words, 9000 words in all. With buffers this small
    // they must be submitted and reused many times during the run, which is where two channels
    // could disturb each other.
    SetOption("SizeOfBuffer", "1024");
    ASSERT_TRUE(Attach());
    workstation_.board().EnableTrace(true);
    constexpr uint32_t kCommands = 3000;
    uint32_t channels[2] = {0, 0};
    // Both contexts are current before either renders, so they hold channels at the same time
    // and their commands really interleave.
    std::atomic<int> bound{0};
    auto run = [&](int index) {
        // The windows start at x = 10 and x = 410 and are 64 wide, so they do not overlap.
        HWND window = standin::CreateTestWindow(10 + 400 * index, 10, 64, 64);
        HDC dc = GetDC(window);
        ASSERT_TRUE(SetFormat(dc));
        ASSERT_TRUE(DllInitialize(nullptr, DLL_THREAD_ATTACH, nullptr));
        DHGLRC handle = DrvCreateContext(dc);
        ASSERT_NE(0u, handle);
        ASSERT_NE(nullptr, DrvSetContext(dc, handle, SetProcTable));
        GlContext* context = reinterpret_cast<GlContext*>(handle);
        // Each thread writes only its own slot, and the main thread reads the array after both
        // joins, so it needs no lock.
        channels[index] = context->channelId;
        ++bound;
        // Bounded, so that a failure on the other thread cannot hang the test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bound.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        for (uint32_t i = 0; i < kCommands; ++i) {
            uint32_t* words = RingReserve(context, 3);
            words[0] = GpMakeHeader(context->channelId, 2, 0x2E00);  // PolygonOffset
            // The first data word is a running number and the second names the writing thread.
            // Together they let the trace show a lost, repeated, reordered or misdirected command.
            words[1] = i;
            words[2] = static_cast<uint32_t>(index);
        }
        FinishProcedure(context);
        EXPECT_TRUE(DrvReleaseContext(handle));
        EXPECT_TRUE(DrvDeleteContext(handle));
        DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr);
        ReleaseDC(window, dc);
        standin::DestroyTestWindow(window);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    workstation_.board().WaitIdle();
    // The loop below tells the writers apart by channel alone, so two equal numbers would make its
    // result meaningless.
    ASSERT_NE(channels[0], channels[1]);
    uint32_t next[2] = {0, 0};
    for (const sim::ExecutedCommand& command : workstation_.board().Trace()) {
        // Binding a context sends commands of its own, so the trace is filtered down to the code
        // that the threads wrote.
        if (command.code != 0x2E00) {
            continue;
        }
        int index = command.channel == channels[0] ? 0 : 1;
        ASSERT_EQ(command.channel, channels[index]);
        ASSERT_EQ(2u, command.data.size());
        EXPECT_EQ(next[index], command.data[0]);
        EXPECT_EQ(static_cast<uint32_t>(index), command.data[1]);
        ++next[index];
    }
    // The loop checks only commands that arrived; comparing the totals also catches commands
    // missing from the end.
    EXPECT_EQ(kCommands, next[0]);
    EXPECT_EQ(kCommands, next[1]);
}

}  // namespace
