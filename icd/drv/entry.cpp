// DLL entry: process and thread attach and detach, registration with the display driver.
#include <string.h>

#include "address32.h"
#include "escape.h"
#include "glslot.h"
#include "icd/cmd/dump.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/drv/drv.h"
#include "icd/image/pixel_image.h"
#include "icd/pixel/pixel.h"
#include "icd/texture/texture.h"
#include "icd/frame/options.h"
#include "icd/frame/subsystems.h"

// Sets up and tears down the driver's process and thread state as the loader calls DllInitialize.
// Process attach loads the options, registers with the display driver, then fills the forward,
// subsystem and dispatch tables; thread attach gives the calling thread a ThreadBinding with its
// own display DC, held in the GL thread slot. The order matters: registration reads the options,
// and a process whose registration fails gets no tables. Detach runs the other way, thread before
// process. g_process and g_options are shared by the whole process, while a binding belongs to one
// thread.
BOOL ThreadAttach(void)
{
    ThreadBinding* binding =
        (ThreadBinding*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadBinding));
    if (!binding) {
        return FALSE;
    }
    QxSetGlThreadSlot(binding);
    // Start and end are equal, so the register batch begins empty.
    binding->registerBatch[BatchCapacityWord] = QX4R_REGISTER_BATCH_CAPACITY;
    binding->registerBatch[BatchStartWord] = QX4R_REGISTER_BATCH_START;
    binding->registerBatch[BatchEndWord] = QX4R_REGISTER_BATCH_START;
    binding->currentContext = 0;
    binding->drawableDC = 0;
    binding->displayDC = CreateDisplayDC();
    binding->ringBufferWords = 0;
    binding->ringBufferCount = 0;
    binding->ringCursor = 0;
    memset(binding->ringBuffer, 0, sizeof(binding->ringBuffer));
    if (!binding->displayDC) {
        // Clear the slot before freeing, or CurrentBinding would hand out freed memory.
        QxSetGlThreadSlot(0);
        HeapFree(GetProcessHeap(), 0, binding);
        return FALSE;
    }
    return TRUE;
}

void ThreadDetach(void)
{
    ThreadBinding* binding = CurrentBinding();
    if (!binding) {
        return;
    }
    // The buffers are released through the binding, so this comes before the binding is freed.
    RingReleaseBuffers(binding);
    // A context current at detach is not deleted; the thread merely lets go of it, and of the
    // buffers it gave the context.
    if (binding->currentContext && binding->currentContext->ring.owner == binding) {
        binding->currentContext->ring.owner = 0;
    }
    binding->currentContext = 0;
    DeleteDC(binding->displayDC);
    QxSetGlThreadSlot(0);
    HeapFree(GetProcessHeap(), 0, binding);
}

// A failed ThreadAttach leaves the slot empty, so reading it again yields null and the next call
// tries afresh.
ThreadBinding* EnsureBinding(void)
{
    if (!CurrentBinding()) {
        ThreadAttach();
    }
    return CurrentBinding();
}

// On failure the process handle may stay open in g_process; ProcessAttach closes it.
static BOOL RegisterProcess(void)
{
    HDC dc = CreateDisplayDC();
    if (!dc) {
        return FALSE;
    }
    g_process.process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    if (!g_process.process) {
        DeleteDC(dc);
        return FALSE;
    }
    uint32_t words[QX4R_PRIVATE_ESCAPE_BYTES / 4];
    memset(words, 0, sizeof(words));
    // One array carries both request and answer: the handle goes out in word 0, and the answer
    // words are read back from the same memory.
    words[0] = PackHandle32(g_process.process);
    int result = ExtEscape(dc, QX4R_ESCAPE_REGISTER_PROCESS, sizeof(words), (LPCSTR)words, sizeof(words),
                           (LPSTR)words);
    // ExtEscape returns zero for an unsupported escape and a negative value for an error, so only
    // a positive result registers.
    g_process.registered = result > 0;
    if (g_process.registered) {
        if (g_options.SynchronizeGDI) {
            SendOpenGLCommand(dc, EscapeGdiSyncOn, 0, 0, 0, 0, 0);
        }
        g_process.surface[0] = words[RegisterAnswerSurface1];
        g_process.surface[1] = words[RegisterAnswerSurface2];
        g_process.surface[2] = words[RegisterAnswerSurface3];
        g_process.channelWordBase = words[RegisterAnswerChannelWords];
        g_process.channelBlockBase = words[RegisterAnswerBlockBase];
        for (uint32_t i = 0; i < QX4R_CHANNEL_COUNT; ++i) {
            // The words lie 4 apart: channel 3's is 12 past channel 0's.
            g_process.completionWord[i] = words[RegisterAnswerCompletionBase] + QX4R_COMPLETION_OFFSET + 4 * i;
        }
    }
    DeleteDC(dc);
    g_process.lineWidthMaximum = (g_options.SmoothLineMode & SMOOTH_LINE_WIDE) ? 10.0f : 1.0f;
    return g_process.registered;
}

// The unregister request names the process by its handle, so the handle is closed only after the
// escape.
static void UnregisterProcess(void)
{
    HDC dc = CreateDisplayDC();
    if (!dc) {
        return;
    }
    if (g_process.registered) {
        if (g_options.SynchronizeGDI) {
            SendOpenGLCommand(dc, EscapeGdiSyncOff, 0, 0, 0, 0, 0);
        }
        uint32_t words[QX4R_PRIVATE_ESCAPE_BYTES / 4];
        memset(words, 0, sizeof(words));
        words[0] = PackHandle32(g_process.process);
        ExtEscape(dc, QX4R_ESCAPE_UNREGISTER_PROCESS, sizeof(words), (LPCSTR)words, 0, 0);
        g_process.registered = 0;
    }
    if (g_process.process) {
        CloseHandle(g_process.process);
        g_process.process = 0;
    }
    DeleteDC(dc);
}

// Turns the result of PackedImageBytes into a strict TRUE or FALSE for the subsystem table.
static BOOL PackedImageBytesForList(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* bytes)
{
    return PackedImageBytes(width, height, format, type, bytes) ? TRUE : FALSE;
}

BOOL ProcessAttach(void)
{
    memset(&g_process, 0, sizeof(g_process));
    ResetDumpClearCount();
    // Must precede RegisterProcess, which reads SynchronizeGDI and SmoothLineMode.
    LoadDriverOptions();
    // Scales the option by 1024, so 4 becomes 4096; it must happen once per load.
    g_options.MinNCLSize <<= 10;
    if (g_options.DumpFirmwareCommand) {
        OpenDumpFile();
    }
    if (!RegisterProcess()) {
        // Without registration nothing can be drawn: the driver refuses to load. A process
        // handle opened on the way is not needed any more.
        if (g_process.process) {
            CloseHandle(g_process.process);
            g_process.process = 0;
        }
        CloseDumpFile();
        return FALSE;
    }
    FillForwardTable();
    g_subsystems.collectGpError = CollectGpError;
    g_subsystems.drawableCheck = DrawableCheck;
    g_subsystems.clearAccumulation = ClearAccumulationBuffer;
    g_subsystems.accumulate = RunAccumulation;
    g_subsystems.packedImageBytes = PackedImageBytesForList;
    g_subsystems.unpackImage = UnpackImage;
    g_subsystems.textureImageFromList = TextureImageFromList;
    g_subsystems.releaseListImageOfList = ReleaseListImageOfList;
    BuildDispatchTables();
    // Any nonzero level starts the profiler, but the forwarded calls are wrapped only if it
    // started and their bit is set. The forward table is already filled, so there are entries to
    // wrap.
    if (g_options.ProfileLevel && StartProfiler() && (g_options.ProfileLevel & PROFILE_FORWARDED)) {
        ProfileForwardedCalls();
    }
    return TRUE;
}

void ProcessDetach(void)
{
    StopProfiler();
    UnregisterProcess();
    // Everything submitted has been written: the file is complete, and a process that loads the
    // driver again opens it anew.
    CloseDumpFile();
}

extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!ProcessAttach()) {
            return FALSE;
        }
        if (!ThreadAttach()) {
            // The loader drops a driver that fails here without a detach call, so let go of
            // the registration now rather than leave it behind.
            ProcessDetach();
            return FALSE;
        }
        return TRUE;
    case DLL_THREAD_ATTACH:
        // The loader ignores this result for a thread, so a thread may run on without a binding;
        // EnsureBinding tries again later.
        return ThreadAttach();
    case DLL_THREAD_DETACH:
        ThreadDetach();
        return TRUE;
    case DLL_PROCESS_DETACH:
        // The detaching thread gets no thread detach of its own, so its binding goes here, while
        // the process is still registered.
        ThreadDetach();
        ProcessDetach();
        return TRUE;
    default:
        return FALSE;
    }
}
