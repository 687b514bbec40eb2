// The context calls applications make: loader handles for the driver's contexts, making them
// current on a thread (which hands the thread the driver's dispatch table), the layer-plane
// calls and SwapBuffers.
#include "loader_internal.h"
#include "qx4r_loader.h"

#include <standin/standin.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qxloader {
namespace {

// Gives applications numeric context handles that stand for a client driver's contexts, and
// forwards WGL calls to that driver through its function table. A process-wide table, guarded by
// one mutex, maps a handle to the driver's context, its pixel format and the thread that has
// claimed it. Each thread separately keeps what it has current and the load generation under which
// that was set. Making a context current checks the handle, releases the old context, claims the
// new one under the lock, and only then calls the driver and installs its dispatch table. The
// mutex is not recursive and is not held during driver calls.
struct ThreadState;

struct ContextRecord {
    DHGLRC driverContext = 0;
    int pixelFormat = 0;
    int layerPlane = 0;
    // Compared by address only and never followed, so a pointer to another thread's state is
    // harmless here.
    const ThreadState* owner = nullptr;  // the thread it is current on, or null
};

// The lock covers both the map and the counter. Callers take copies out of it and must look again
// under the lock before acting on an owner they read earlier.
struct ContextTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, ContextRecord> records;
    uintptr_t nextHandle = 1;  // never reused, so a deleted handle stays unknown
};

// Leaked on purpose, like the loader lock: thread exits may reach it during program exit.
ContextTable& Contexts() {
    // The static initialiser runs once even when several threads arrive together, so the first use
    // needs no lock.
    static auto* table = new ContextTable;
    return *table;
}

// What the loader knows of the calling thread. Trivial, so it needs no per-thread constructor.
struct ThreadState {
    // Null means nothing is current, and the fields below then carry no meaning, except
    // settingContext.
    HGLRC current;
    HDC dc;
    DHGLRC driverContext;
    unsigned generation;  // the load under which `current` was made current
    bool settingContext;  // inside DrvSetContext: the driver may call SetProcTable
};
// Its address also serves as the thread's identity in ContextRecord::owner.
thread_local ThreadState thread = {};

// A thread that ends without releasing its context (one the system does not announce) must not
// keep the context claimed, or no other thread could ever make it current.
struct ThreadExitGuard {
    // Set once this thread has claimed a context. A thread that never did so skips the clean-up.
    bool armed = false;
    ~ThreadExitGuard();
};
thread_local ThreadExitGuard exitGuard;

// Only gives up the claim in the table; the driver is not called. `thread` has no destructor, so
// it can still be read here. After a change of load the handle belongs to an earlier driver and
// there is no claim to give back.
ThreadExitGuard::~ThreadExitGuard() {
    if (!armed || thread.current == nullptr) return;
    if (thread.generation == LoadGeneration()) {
        ContextTable& table = Contexts();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.records.find(reinterpret_cast<uintptr_t>(thread.current));
        if (found != table.records.end() && found->second.owner == &thread) found->second.owner = nullptr;
    }
    thread = {};
}

HGLRC HandleOf(uintptr_t value) {
    return reinterpret_cast<HGLRC>(value);
}

// A thread whose context belonged to a driver that has been unloaded since has none.
void SyncThread() {
    if (thread.current != nullptr && thread.generation != LoadGeneration()) {
        thread = {};
        ResetThreadTable();
    }
}

// Clears the claim only if this thread holds it, so a context that is already deleted, or claimed
// by another thread, is left as it is.
void Disown(HGLRC handle) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.records.find(reinterpret_cast<uintptr_t>(handle));
    if (found != table.records.end() && found->second.owner == &thread) found->second.owner = nullptr;
}

// Makes the calling thread's context not current: the driver releases it and the thread falls
// back to the do-nothing table. TRUE when nothing was current or the driver released it.
BOOL ReleaseCurrent() {
    if (thread.current == nullptr) return TRUE;
    // Copied first, because the state is cleared before Disown needs the handle.
    const HGLRC handle = thread.current;
    const DHGLRC driverContext = thread.driverContext;
    const Driver* driver = LoadedDriver();
    // With no driver loaded there is nobody to tell, and the release counts as done.
    BOOL released = driver != nullptr ? driver->DrvReleaseContext(driverContext) : TRUE;
    ResetThreadTable();
    thread = {};
    // Comes after the driver's release. If the claim went first, another thread could make the
    // context current while the driver still had it bound here. The claim goes even when the
    // driver refuses, so the result may be FALSE although the thread has nothing current.
    Disown(handle);
    if (!released) Fail(GetLastError(), "the client driver could not release the context");
    return released;
}

// Passed to DrvSetContext as the callback with which the driver replaces the calling thread's
// table.
void APIENTRY SetProcTable(PGLCLTPROCTABLE table) {
    // A table of another size is not this interface's table; the thread keeps the one it has.
    if (table == nullptr || table->cEntries != QX4R_GL_ENTRY_COUNT) return;
    // During DrvSetContext `current` may still be null, so the flag lets the call through.
    // Otherwise a thread with no context keeps the do-nothing table.
    if (!thread.settingContext && thread.current == nullptr) return;
    InstallThreadTable(table->glDispatchTable);
}

// Copies the record out under the lock, so the caller can use it without holding the lock. The
// copy may be out of date at once, which is why making current and deleting look the handle up
// again. On a miss `record` is untouched.
bool FindContext(HGLRC handle, ContextRecord* record) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.records.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.records.end()) return false;
    *record = found->second;
    return true;
}

// Serves both creation calls; `layerCall` picks the name used in messages and which driver entry
// is preferred. The handle is registered only after the driver has made its context, so a failure
// leaves nothing in the table.
HGLRC CreateContext(HDC hdc, int layerPlane, bool layerCall) {
    SyncThread();
    const char* call = layerCall ? "wglCreateLayerContext" : "wglCreateContext";
    if (hdc == nullptr) {
        Fail(ERROR_INVALID_HANDLE, std::string(call) + ": no device context given");
        return nullptr;
    }
    // GetPixelFormat returns 0 both for a bad handle and for a device context with no format.
    // Clearing the error first ensures that an old ERROR_INVALID_HANDLE is not mistaken for its
    // answer.
    SetLastError(ERROR_SUCCESS);
    const int pixelFormat = GetPixelFormat(hdc);
    if (pixelFormat <= 0) {
        if (GetLastError() == ERROR_INVALID_HANDLE)
            Fail(ERROR_INVALID_HANDLE, std::string(call) + ": the handle given is not a device context");
        else
            Fail(ERROR_INVALID_PIXEL_FORMAT,
                 std::string(call) + ": the device context has no pixel format (SetPixelFormat first)");
        return nullptr;
    }
    const Driver* driver = EnsureDriver(hdc);
    if (driver == nullptr) return nullptr;
    DHGLRC driverContext = 0;
    // The plain call prefers DrvCreateContext and falls back to the layer entry with plane 0. The
    // layer call prefers the layer entry. Without that entry, plane 0 still works through
    // DrvCreateContext, while plane 2, for example, ends in ERROR_INVALID_PARAMETER.
    if (!layerCall && driver->DrvCreateContext != nullptr) {
        driverContext = driver->DrvCreateContext(hdc);
    } else if (driver->DrvCreateLayerContext != nullptr) {
        driverContext = driver->DrvCreateLayerContext(hdc, layerPlane);
    } else if (layerPlane == 0) {
        driverContext = driver->DrvCreateContext(hdc);
    } else {
        Fail(ERROR_INVALID_PARAMETER, std::string(call) + ": the client driver has no layer-plane contexts");
        return nullptr;
    }
    if (driverContext == 0) {
        Fail(ERROR_NOT_SUPPORTED, std::string(call) + ": the client driver refused to create a context "
                                                       "for layer plane " +
                                      std::to_string(layerPlane));
        return nullptr;
    }
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> hold(table.lock);
    // Handles count up from 1, so none is null. If 1 and 2 exist and 1 is deleted, the next
    // context gets 3.
    const uintptr_t value = table.nextHandle++;
    ContextRecord& record = table.records[value];
    record.driverContext = driverContext;
    record.pixelFormat = pixelFormat;
    record.layerPlane = layerPlane;
    return HandleOf(value);
}

// Both handles known: their driver contexts. Otherwise the failure is recorded.
bool FindPair(const char* call, HGLRC first, HGLRC second, DHGLRC* firstContext, DHGLRC* secondContext) {
    ContextRecord a;
    ContextRecord b;
    if (first == nullptr || second == nullptr || !FindContext(first, &a) || !FindContext(second, &b)) {
        Fail(ERROR_INVALID_HANDLE, std::string(call) + ": unknown or deleted context handle");
        return false;
    }
    *firstContext = a.driverContext;
    *secondContext = b.driverContext;
    return true;
}

// Two device contexts can draw to one window, so different handles are compared by window. A
// memory device context has no window and matches only itself.
bool SameDrawable(HDC a, HDC b) {
    if (a == b) return true;
    HWND window = WindowFromDC(a);
    return window != nullptr && window == WindowFromDC(b);
}

}  // namespace

void ReleaseEndingThreadContext() {
    // Drops a context of an unloaded driver first, so that ReleaseCurrent calls the driver only
    // for a context of the present load.
    SyncThread();
    ReleaseCurrent();
}

// Drops the loader's records without asking a driver to delete anything. Only the calling thread's
// state is reset; other threads drop theirs in SyncThread once the load generation differs. The
// handle counter goes on, so old handles stay unknown.
void ForgetAllContexts() {
    {
        ContextTable& table = Contexts();
        std::lock_guard<std::mutex> hold(table.lock);
        table.records.clear();
    }
    // Done after the lock is given up, since it concerns this thread alone.
    thread = {};
    ResetThreadTable();
}

}  // namespace qxloader

using namespace qxloader;

extern "C" {

HGLRC WINAPI wglCreateContext(HDC hdc) {
    return CreateContext(hdc, 0, false);
}

HGLRC WINAPI wglCreateLayerContext(HDC hdc, int layerPlane) {
    return CreateContext(hdc, layerPlane, true);
}

// The order is check, release the old context, claim the new one, call the driver, then record the
// result. `thread.current` is set only at the very end, so a failed attempt never looks current.
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC context) {
    SyncThread();
    if (context == nullptr) return ReleaseCurrent();

    // Any failure leaves the thread with no current context, as the system's loader does.
    auto refuse = [](DWORD code, const std::string& why) {
        // Released before Fail, because a failing release records an error of its own and would
        // otherwise hide the real reason.
        ReleaseCurrent();
        Fail(code, "wglMakeCurrent: " + why);
        return FALSE;
    };
    ContextRecord record;
    if (!FindContext(context, &record)) return refuse(ERROR_INVALID_HANDLE, "unknown or deleted context handle");
    // A context already current on this thread passes, so it can be bound again to another device
    // context.
    if (record.owner != nullptr && record.owner != &thread)
        return refuse(ERROR_BUSY, "the context is current on another thread");
    if (hdc == nullptr) return refuse(ERROR_INVALID_HANDLE, "no device context given");
    SetLastError(ERROR_SUCCESS);
    const int pixelFormat = GetPixelFormat(hdc);
    // Registered contexts have a format above 0, so a device context without one (0 against 5,
    // say) also lands here.
    if (pixelFormat != record.pixelFormat) {
        if (pixelFormat <= 0 && GetLastError() == ERROR_INVALID_HANDLE)
            return refuse(ERROR_INVALID_HANDLE, "the handle given is not a device context");
        return refuse(ERROR_INVALID_PIXEL_FORMAT,
                      "the device context's pixel format " + std::to_string(pixelFormat) +
                          " is not the context's pixel format " + std::to_string(record.pixelFormat));
    }
    // Skipped when the same context is rebound: the driver then just gets the new device context.
    // It must run before the lock below is taken, because Disown takes the same mutex.
    if (thread.current != nullptr && thread.current != context) ReleaseCurrent();

    {
        // Checks and claims in one locked step, so of two threads racing for a free context only
        // one succeeds.
        ContextTable& table = Contexts();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.records.find(reinterpret_cast<uintptr_t>(context));
        if (found == table.records.end() || (found->second.owner != nullptr && found->second.owner != &thread)) {
            // Deleted or taken by another thread since the check above.
            thread = {};
            ResetThreadTable();
            Fail(found == table.records.end() ? ERROR_INVALID_HANDLE : ERROR_BUSY,
                 "wglMakeCurrent: the context was deleted or made current elsewhere meanwhile");
            return FALSE;
        }
        found->second.owner = &thread;
    }
    // Armed as soon as the claim exists.
    exitGuard.armed = true;

    const Driver* driver = LoadedDriver();
    // Lets SetProcTable accept a table while the driver is still inside DrvSetContext.
    thread.settingContext = true;
    PGLCLTPROCTABLE table = driver->DrvSetContext(hdc, record.driverContext, &SetProcTable);
    thread.settingContext = false;
    // A table with a different entry count would not line up with the loader's slots, so it is
    // refused like a failed call.
    if (table == nullptr || table->cEntries != QX4R_GL_ENTRY_COUNT) {
        // Undo the driver's half of the binding too, so that both sides agree nothing is current.
        driver->DrvReleaseContext(record.driverContext);
        thread = {};
        ResetThreadTable();
        Disown(context);
        if (table == nullptr)
            Fail(ERROR_INVALID_HANDLE, "wglMakeCurrent: the client driver could not make the context current");
        else
            Fail(ERROR_INVALID_DATA, "wglMakeCurrent: the client driver's dispatch table has " +
                                         std::to_string(table->cEntries) + " entries instead of " +
                                         std::to_string(QX4R_GL_ENTRY_COUNT));
        return FALSE;
    }
    // The returned table replaces one the driver may have set through the callback.
    InstallThreadTable(table->glDispatchTable);
    thread.current = context;
    thread.dc = hdc;
    thread.driverContext = record.driverContext;
    // Ties the context to this load, which SyncThread and the exit guard compare later.
    thread.generation = LoadGeneration();
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
    SyncThread();
    ContextRecord record;
    if (context == nullptr || !FindContext(context, &record)) {
        Fail(ERROR_INVALID_HANDLE, "wglDeleteContext: unknown or deleted context handle");
        return FALSE;
    }
    // Releasing clears the owner, so the locked check below finds the context free.
    if (record.owner == &thread) {
        ReleaseCurrent();
    } else if (record.owner != nullptr) {
        Fail(ERROR_BUSY, "wglDeleteContext: the context is current on another thread");
        return FALSE;
    }
    {
        // Once erased under the lock, the handle can no longer be found or claimed, so no thread
        // can bind the context while the driver deletes it. The handle stays unknown even if the
        // driver then refuses.
        ContextTable& table = Contexts();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.records.find(reinterpret_cast<uintptr_t>(context));
        if (found == table.records.end() || found->second.owner != nullptr) {
            Fail(found == table.records.end() ? ERROR_INVALID_HANDLE : ERROR_BUSY,
                 "wglDeleteContext: the context was deleted or made current elsewhere meanwhile");
            return FALSE;
        }
        table.records.erase(found);
    }
    const Driver* driver = LoadedDriver();
    if (!driver->DrvDeleteContext(record.driverContext)) {
        Fail(GetLastError(), "wglDeleteContext: the client driver could not delete the context");
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI wglShareLists(HGLRC source, HGLRC target) {
    SyncThread();
    DHGLRC sourceContext = 0;
    DHGLRC targetContext = 0;
    if (!FindPair("wglShareLists", source, target, &sourceContext, &targetContext)) return FALSE;
    const Driver* driver = LoadedDriver();
    // An entry the driver may lack, so it is tested before the call.
    if (driver->DrvShareLists == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglShareLists: the client driver cannot share lists");
        return FALSE;
    }
    return driver->DrvShareLists(sourceContext, targetContext);
}

BOOL WINAPI wglCopyContext(HGLRC source, HGLRC target, UINT mask) {
    SyncThread();
    DHGLRC sourceContext = 0;
    DHGLRC targetContext = 0;
    if (!FindPair("wglCopyContext", source, target, &sourceContext, &targetContext)) return FALSE;
    const Driver* driver = LoadedDriver();
    if (driver->DrvCopyContext == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglCopyContext: the client driver cannot copy contexts");
        return FALSE;
    }
    return driver->DrvCopyContext(sourceContext, targetContext, mask);
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    SyncThread();
    if (name == nullptr) {
        Fail(ERROR_INVALID_PARAMETER, "wglGetProcAddress: no name given");
        return nullptr;
    }
    const Driver* driver = LoadedDriver();
    if (driver == nullptr) {
        // No driver, so certainly no current context.
        Fail(ERROR_INVALID_HANDLE, "wglGetProcAddress: no client driver is loaded");
        return nullptr;
    }
    if (driver->DrvGetProcAddress == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglGetProcAddress: the client driver offers no extension procedures");
        return nullptr;
    }
    // Whether a context must be current is left to the driver.
    return driver->DrvGetProcAddress(name);
}

HGLRC WINAPI wglGetCurrentContext(void) {
    SyncThread();
    return thread.current;
}

HDC WINAPI wglGetCurrentDC(void) {
    SyncThread();
    // The device context counts only while a context is current.
    return thread.current != nullptr ? thread.dc : nullptr;
}

BOOL WINAPI wglDescribeLayerPlane(HDC hdc, int pixelFormat, int layerPlane, UINT bytes,
                                  LPLAYERPLANEDESCRIPTOR descriptor) {
    const Driver* driver = EnsureDriver(hdc);
    if (driver == nullptr) return FALSE;
    if (driver->DrvDescribeLayerPlane == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglDescribeLayerPlane: the client driver has no layer planes");
        return FALSE;
    }
    return driver->DrvDescribeLayerPlane(hdc, pixelFormat, layerPlane, bytes, descriptor);
}

int WINAPI wglGetLayerPaletteEntries(HDC hdc, int layerPlane, int first, int count, COLORREF* colours) {
    const Driver* driver = EnsureDriver(hdc);
    // The palette calls return a number of entries, so failure is 0.
    if (driver == nullptr) return 0;
    if (driver->DrvGetLayerPaletteEntries == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglGetLayerPaletteEntries: the client driver has no layer palettes");
        return 0;
    }
    return driver->DrvGetLayerPaletteEntries(hdc, layerPlane, first, count, colours);
}

int WINAPI wglSetLayerPaletteEntries(HDC hdc, int layerPlane, int first, int count,
                                     const COLORREF* colours) {
    const Driver* driver = EnsureDriver(hdc);
    if (driver == nullptr) return 0;
    if (driver->DrvSetLayerPaletteEntries == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglSetLayerPaletteEntries: the client driver has no layer palettes");
        return 0;
    }
    return driver->DrvSetLayerPaletteEntries(hdc, layerPlane, first, count, colours);
}

BOOL WINAPI wglRealizeLayerPalette(HDC hdc, int layerPlane, BOOL realize) {
    const Driver* driver = EnsureDriver(hdc);
    if (driver == nullptr) return FALSE;
    if (driver->DrvRealizeLayerPalette == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglRealizeLayerPalette: the client driver has no layer palettes");
        return FALSE;
    }
    return driver->DrvRealizeLayerPalette(hdc, layerPlane, realize);
}

BOOL WINAPI wglSwapLayerBuffers(HDC hdc, UINT planes) {
    SyncThread();
    const Driver* driver = EnsureDriver(hdc);
    if (driver == nullptr) return FALSE;
    if (driver->DrvSwapLayerBuffers == nullptr) {
        Fail(ERROR_PROC_NOT_FOUND, "wglSwapLayerBuffers: the client driver cannot swap layer planes");
        // Refused before the flush, so a driver without this entry causes no drawing work.
        return FALSE;
    }
    // What was drawn must reach the board before the planes are swapped, as for SwapBuffers.
    if (thread.current != nullptr && SameDrawable(thread.dc, hdc)) FlushThroughThreadTable();
    return driver->DrvSwapLayerBuffers(hdc, planes);
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    SyncThread();
    if (hdc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The flush comes before either way of swapping, and only when this thread draws to the same
    // drawable. Other threads' drawing is not flushed.
    if (thread.current != nullptr && SameDrawable(thread.dc, hdc)) FlushThroughThreadTable();
    const Driver* driver = LoadedDriver();
    // A FALSE from the driver is not reported as an error; the swap then goes on to the display
    // driver.
    if (driver != nullptr && driver->DrvSwapBuffers != nullptr && driver->DrvSwapBuffers(hdc)) return TRUE;
    // The client driver leaves the swap to the display driver.
    return standin::DisplaySwapBuffers(hdc);
}

}  // extern "C"
