// Pieces of the loader that its source files share; not seen outside the library.
#ifndef QX4R_LOADER_INTERNAL_H
#define QX4R_LOADER_INTERNAL_H

#include <windows.h>

#include "icd_interface.h"

#include <string>

namespace qxloader {

// ---- the calling thread's dispatch table (entry_points.cpp) ---------------------------------
// The table of do-nothing procedures a thread uses while no context is current on it.
const GLDISPATCHTABLE& NoopTable();
void InstallThreadTable(const GLDISPATCHTABLE& table);
void ResetThreadTable();
// The Flush entry of the calling thread's current table.
void FlushThroughThreadTable();

// ---- the client driver (driver.cpp) -----------------------------------------------------------
struct Driver {
    void* module = nullptr;
    std::string path;
    PFN_DllInitialize DllInitialize = nullptr;
    PFN_DrvCreateContext DrvCreateContext = nullptr;
    PFN_DrvCreateLayerContext DrvCreateLayerContext = nullptr;
    PFN_DrvDeleteContext DrvDeleteContext = nullptr;
    PFN_DrvSetContext DrvSetContext = nullptr;
    PFN_DrvReleaseContext DrvReleaseContext = nullptr;
    PFN_DrvShareLists DrvShareLists = nullptr;
    PFN_DrvCopyContext DrvCopyContext = nullptr;
    PFN_DrvSetCallbackProcs DrvSetCallbackProcs = nullptr;
    PFN_DrvGetProcAddress DrvGetProcAddress = nullptr;
    PFN_DrvValidateVersion DrvValidateVersion = nullptr;
    PFN_DrvDescribeLayerPlane DrvDescribeLayerPlane = nullptr;
    PFN_DrvGetLayerPaletteEntries DrvGetLayerPaletteEntries = nullptr;
    PFN_DrvSetLayerPaletteEntries DrvSetLayerPaletteEntries = nullptr;
    PFN_DrvRealizeLayerPalette DrvRealizeLayerPalette = nullptr;
    PFN_DrvSwapLayerBuffers DrvSwapLayerBuffers = nullptr;
    PFN_DrvDescribePixelFormat DrvDescribePixelFormat = nullptr;
    PFN_DrvSetPixelFormat DrvSetPixelFormat = nullptr;
    PFN_DrvSwapBuffers DrvSwapBuffers = nullptr;
};

// The loaded driver, or null. Valid until QxLoaderUnload.
const Driver* LoadedDriver();
// Finds and loads the driver of `hdc`'s display driver unless one is loaded already. On failure
// the reason is recorded (Fail) and null is returned.
const Driver* EnsureDriver(HDC hdc);
// Counts loads; a thread whose state was made under another load has lost its context.
unsigned LoadGeneration();

// ---- failures (driver.cpp) ------------------------------------------------------------------
// Records `text` as the calling thread's last failure and sets the thread's last error.
void Fail(DWORD code, const std::string& text);

// ---- contexts (wgl.cpp) ---------------------------------------------------------------------
// A thread made with CreateThread is ending: its current context, if any, is released.
void ReleaseEndingThreadContext();
// The driver is gone: every handle becomes unknown.
void ForgetAllContexts();

}  // namespace qxloader

#endif
