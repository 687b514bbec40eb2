// A fake client driver module for the loader's tests: it exports DllInitialize and the Drv*
// interface, records every call in the recorder library, and hands out dispatch tables whose
// entries record which table and which entry was called, with the sum of their arguments.
//
// Built in variants: FAKE_ICD_NO_SET_CONTEXT lacks the DrvSetContext export,
// FAKE_ICD_BAD_VERSION refuses version 2, FAKE_ICD_INIT_FAILS fails its process attach,
// FAKE_ICD_MINIMAL exports only what the loader requires (contexts through DrvCreateLayerContext).
#include "fake_icd_recorder.h"
#include "icd_interface.h"

#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

// C linkage keeps the names unmangled and default visibility exports them, so the loader can look
// them up by name even if the module is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <class T>
double AsNumber(T value) {
    // The branch is chosen at compile time because a static_cast from a pointer to double would
    // not compile.
    if constexpr (std::is_pointer_v<T>)
        return static_cast<double>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<double>(value);
}

template <class... T>
double Sum(T... values) {
    // The leading 0.0 gives entries without arguments a sum of 0 and makes the whole addition run
    // in double.
    return (0.0 + ... + AsNumber(values));
}

const GLubyte kTableNames[fakeicd::kTableCount][16] = {"fake table 0", "fake table 1", "fake table 2"};

// Return values that tell the tables and entries apart.
template <class R>
R Result(int table, int index) {
    // Table 1, entry 5 returns 1005, while a pointer result is the table's name, which is how a
    // test reads the table from glGetString. Narrow result types keep only what fits in them.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(const_cast<GLubyte*>(kTableNames[table]));
    else
        return static_cast<R>(table * 1000 + index);
}

// gl_api.inc is expanded several times. This first pass makes one function template per entry,
// with the table number as its parameter; the later passes list the addresses of its instances.
#define GL_ENTRY(index, slot, ret, name, params, args)    \
    template <int Table>                                  \
    ret APIENTRY Entry##name params {                     \
        fakeicd::RecordCall(Table, index, Sum args);      \
        return Result<ret>(Table, index);                 \
    }
#include "gl_api.inc"
#undef GL_ENTRY

// TABLE is looked up where the macro is expanded, so redefining it before each include picks the
// instances for that table. The order of gl_api.inc is the dispatch order.
#define GL_ENTRY(index, slot, ret, name, params, args) &Entry##name<TABLE>,
// The last table reuses the functions of table 0, so a loader that wrongly took it would show up
// as calls recorded for table 0.
GLCLTPROCTABLE tables[fakeicd::kTableCount + 1] = {
#define TABLE 0
    {QX4R_GL_ENTRY_COUNT, {
#include "gl_api.inc"
                          }},
#undef TABLE
#define TABLE 1
    {QX4R_GL_ENTRY_COUNT, {
#include "gl_api.inc"
                          }},
#undef TABLE
#define TABLE 2
    {QX4R_GL_ENTRY_COUNT, {
#include "gl_api.inc"
                          }},
#undef TABLE
    // A table that claims one entry too few.
#define TABLE 0
    {QX4R_GL_ENTRY_COUNT - 1, {
#include "gl_api.inc"
                              }},
#undef TABLE
};
#undef GL_ENTRY

[[maybe_unused]] GLCLTPROCTABLE returnedTable;  // what DrvSetContext hands out when asked to use another count

// Guards contextTables and createdContexts, which any thread may reach through the exports.
std::mutex contextLock;
std::map<DHGLRC, int> contextTables;  // context -> its table
int createdContexts = 0;

// Set by DrvSetContext for the calling thread, so a patch reaches only the thread that asks for
// it.
thread_local PFN_SETPROCTABLE threadCallback = nullptr;

// Fails on a thread that has no callback yet. kBadTable is within the range on purpose, and true
// means only that the callback was called, not that the loader took the table.
bool PatchThread(int table) {
    if (threadCallback == nullptr || table < 0 || table > fakeicd::kBadTable) return false;
    threadCallback(&tables[table]);
    return true;
}

// Handles count up from 101 and alternate between tables 0 and 1: 101 gets 0, 102 gets 1, 103 gets
// 0. Table 2 is never assigned, so seeing it proves a patch. The event is recorded before the
// failure knob is read, so refused creations show in the log too.
DHGLRC NewContext(const std::string& event) {
    fakeicd::Record(event);
    if (fakeicd::TheConfig().failCreate) return 0;
    std::lock_guard<std::mutex> hold(contextLock);
    const DHGLRC context = static_cast<DHGLRC>(101 + createdContexts);
    contextTables[context] = createdContexts % 2;
    ++createdContexts;
    return context;
}

std::string Text(DHGLRC context) {
    return std::to_string(static_cast<unsigned long long>(context));
}

// Unused in the minimal variant, which has no DrvGetProcAddress to hand it out.
[[maybe_unused]] INT_PTR WINAPI FakeExtension() {
    return 42;
}

}  // namespace

// EnterInit and LeaveInit bracket the whole body, since the overlap check covers only what runs
// between them.
FAKE_EXPORT BOOL WINAPI DllInitialize(HINSTANCE, DWORD reason, LPVOID) {
    fakeicd::EnterInit();
    fakeicd::RecordInit(reason);
    BOOL result = TRUE;
    if (reason == DLL_PROCESS_ATTACH) {
#ifdef FAKE_ICD_INIT_FAILS
        result = FALSE;
#else
        // The recorder outlives this module, so the pointer is installed at process attach and
        // taken back at process detach; otherwise Patch could jump into unloaded code.
        fakeicd::SetPatcher(&PatchThread);
#endif
        // The system may keep a closed module mapped; a new process attach starts afresh anyway.
        std::lock_guard<std::mutex> hold(contextLock);
        // Numbering restarts too, so the first context after a reload is 101 again.
        contextTables.clear();
        createdContexts = 0;
    } else if (reason == DLL_PROCESS_DETACH) {
        fakeicd::SetPatcher(nullptr);
        threadCallback = nullptr;
    } else if (reason == DLL_THREAD_DETACH) {
        threadCallback = nullptr;
    }
    fakeicd::LeaveInit();
    return result;
}

FAKE_EXPORT BOOL WINAPI DrvValidateVersion(ULONG version) {
    fakeicd::Record("DrvValidateVersion(" + std::to_string(version) + ")");
#ifdef FAKE_ICD_BAD_VERSION
    return FALSE;
#else
    return version == 2;
#endif
}

#ifndef FAKE_ICD_NO_SET_CONTEXT
// Both failures return before the callback is stored, so a failed call leaves the thread's earlier
// callback in place.
FAKE_EXPORT PGLCLTPROCTABLE WINAPI DrvSetContext(HDC, DHGLRC context, PFN_SETPROCTABLE callback) {
    fakeicd::Record("DrvSetContext(" + Text(context) + ")");
    fakeicd::Config& config = fakeicd::TheConfig();
    if (config.failSetContext) return nullptr;
    int table = 0;
    {
        // The lock ends with this block, so the loader's callback below runs without it.
        std::lock_guard<std::mutex> hold(contextLock);
        auto found = contextTables.find(context);
        if (found == contextTables.end()) return nullptr;
        table = found->second;
    }
    // Must come before the patch, which goes through threadCallback.
    threadCallback = callback;
    if (config.patchDuringSetContext >= 0) PatchThread(config.patchDuringSetContext);
    if (config.setContextEntries != QX4R_GL_ENTRY_COUNT) {
        // The count is changed in a copy, so the tables that other contexts use keep the right
        // one.
        returnedTable = tables[table];
        returnedTable.cEntries = config.setContextEntries;
        return &returnedTable;
    }
    return &tables[table];
}
#endif

FAKE_EXPORT BOOL WINAPI DrvReleaseContext(DHGLRC context) {
    fakeicd::Record("DrvReleaseContext(" + Text(context) + ")");
    return TRUE;
}

FAKE_EXPORT BOOL WINAPI DrvDeleteContext(DHGLRC context) {
    fakeicd::Record("DrvDeleteContext(" + Text(context) + ")");
    std::lock_guard<std::mutex> hold(contextLock);
    // erase returns 1 for a known handle and 0 otherwise, so deleting twice fails the second time.
    return contextTables.erase(context) == 1;
}

// Present in every variant, because the minimal one has no other way to create a context.
FAKE_EXPORT DHGLRC WINAPI DrvCreateLayerContext(HDC, int layer) {
    return NewContext("DrvCreateLayerContext(" + std::to_string(layer) + ")");
}

#ifndef FAKE_ICD_MINIMAL
FAKE_EXPORT DHGLRC WINAPI DrvCreateContext(HDC) {
    return NewContext("DrvCreateContext");
}

FAKE_EXPORT BOOL WINAPI DrvShareLists(DHGLRC source, DHGLRC target) {
    fakeicd::Record("DrvShareLists(" + Text(source) + "," + Text(target) + ")");
    return TRUE;
}

FAKE_EXPORT BOOL WINAPI DrvCopyContext(DHGLRC source, DHGLRC target, UINT mask) {
    fakeicd::Record("DrvCopyContext(" + Text(source) + "," + Text(target) + "," + std::to_string(mask) + ")");
    return TRUE;
}

FAKE_EXPORT void* WINAPI DrvSetCallbackProcs(int, PROC* procedures) {
    fakeicd::Record("DrvSetCallbackProcs");
    return procedures;
}

FAKE_EXPORT PROC WINAPI DrvGetProcAddress(LPCSTR name) {
    fakeicd::Record(std::string("DrvGetProcAddress(") + name + ")");
    if (std::strcmp(name, "glFakeExtension") == 0) return &FakeExtension;
    // The tests expect this error to come through wglGetProcAddress.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

FAKE_EXPORT BOOL WINAPI DrvDescribeLayerPlane(HDC, int pixelFormat, int layer, UINT bytes,
                                              LPLAYERPLANEDESCRIPTOR descriptor) {
    fakeicd::Record("DrvDescribeLayerPlane(" + std::to_string(pixelFormat) + "," + std::to_string(layer) +
                    "," + std::to_string(bytes) + ")");
    // Nothing is written unless the caller's buffer holds a whole descriptor.
    if (descriptor == nullptr || bytes < sizeof *descriptor) return FALSE;
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->nSize = sizeof *descriptor;
    descriptor->iLayerPlane = static_cast<BYTE>(layer);
    return TRUE;
}

FAKE_EXPORT int WINAPI DrvGetLayerPaletteEntries(HDC, int layer, int first, int count, COLORREF* colours) {
    fakeicd::Record("DrvGetLayerPaletteEntries(" + std::to_string(layer) + "," + std::to_string(first) + "," +
                    std::to_string(count) + ")");
    // First 10 and count 4 give the colours 10, 11, 12 and 13.
    for (int i = 0; i < count; ++i) colours[i] = static_cast<COLORREF>(first + i);
    return count;
}

FAKE_EXPORT int WINAPI DrvSetLayerPaletteEntries(HDC, int layer, int first, int count, const COLORREF* colours) {
    // The event includes the first colour, so the array needs at least one element.
    fakeicd::Record("DrvSetLayerPaletteEntries(" + std::to_string(layer) + "," + std::to_string(first) + "," +
                    std::to_string(count) + "," + std::to_string(colours[0]) + ")");
    return count;
}

FAKE_EXPORT BOOL WINAPI DrvRealizeLayerPalette(HDC, int layer, BOOL realize) {
    fakeicd::Record("DrvRealizeLayerPalette(" + std::to_string(layer) + "," + std::to_string(realize) + ")");
    return TRUE;
}

FAKE_EXPORT BOOL WINAPI DrvSwapLayerBuffers(HDC, UINT planes) {
    fakeicd::Record("DrvSwapLayerBuffers(" + std::to_string(planes) + ")");
    return TRUE;
}

FAKE_EXPORT LONG WINAPI DrvDescribePixelFormat(HDC, LONG, ULONG, PIXELFORMATDESCRIPTOR*) {
    return 0;
}

FAKE_EXPORT BOOL WINAPI DrvSetPixelFormat(HDC, LONG) {
    return FALSE;
}

FAKE_EXPORT BOOL WINAPI DrvSwapBuffers(HDC) {
    fakeicd::Record("DrvSwapBuffers");
    // FALSE, the default, leaves the swap to the display driver.
    return fakeicd::TheConfig().swapResult.load();
}
#endif
