// The driver's top: the Drv* exports, contexts and their drawables, process and thread attach.
#ifndef QX4R_ICD_DRV_DRV_H
#define QX4R_ICD_DRV_DRV_H

#include <windows.h>

#include "icd_interface.h"
#include "icd/frame/frame.h"

// The 15 forwarded Drv* implementations; profiling may put wrappers in front of them.
struct ForwardTable {
    PFN_DrvCreateContext createContext;
    PFN_DrvCreateLayerContext createLayerContext;
    PFN_DrvDeleteContext deleteContext;
    PFN_DrvSetContext setContext;
    PFN_DrvReleaseContext releaseContext;
    PFN_DrvShareLists shareLists;
    PFN_DrvCopyContext copyContext;
    PFN_DrvSetCallbackProcs setCallbackProcs;
    PFN_DrvGetProcAddress getProcAddress;
    PFN_DrvValidateVersion validateVersion;
    PFN_DrvDescribeLayerPlane describeLayerPlane;
    PFN_DrvGetLayerPaletteEntries getLayerPaletteEntries;
    PFN_DrvSetLayerPaletteEntries setLayerPaletteEntries;
    PFN_DrvRealizeLayerPalette realizeLayerPalette;
    PFN_DrvSwapLayerBuffers swapLayerBuffers;
};

extern ForwardTable DrvForwardTable;
void FillForwardTable(void);

// ---- process and thread attach ----
BOOL ThreadAttach(void);
void ThreadDetach(void);
// Makes the calling thread's binding if it has none (threads that existed before the driver
// was loaded get theirs this way); returns the binding or null.
ThreadBinding* EnsureBinding(void);

BOOL ProcessAttach(void);
void ProcessDetach(void);

// ---- the Drv* implementations ----
DHGLRC WINAPI ImplCreateContext(HDC hdc);
DHGLRC WINAPI ImplCreateLayerContext(HDC hdc, int layer);
BOOL WINAPI ImplDeleteContext(DHGLRC context);
PGLCLTPROCTABLE WINAPI ImplSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
BOOL WINAPI ImplReleaseContext(DHGLRC context);
BOOL WINAPI ImplShareLists(DHGLRC source, DHGLRC target);
BOOL WINAPI ImplCopyContext(DHGLRC source, DHGLRC target, UINT mask);
void* WINAPI ImplSetCallbackProcs(int count, PROC* procedures);
PROC WINAPI ImplGetProcAddress(LPCSTR name);
BOOL WINAPI ImplValidateVersion(ULONG version);
BOOL WINAPI ImplDescribeLayerPlane(HDC hdc, int pixelFormat, int layer, UINT bytes,
                                   LPLAYERPLANEDESCRIPTOR descriptor);
int WINAPI ImplGetLayerPaletteEntries(HDC hdc, int layer, int first, int count, COLORREF* colours);
int WINAPI ImplSetLayerPaletteEntries(HDC hdc, int layer, int first, int count, const COLORREF* colours);
BOOL WINAPI ImplRealizeLayerPalette(HDC hdc, int layer, BOOL realize);
BOOL WINAPI ImplSwapLayerBuffers(HDC hdc, UINT planes);

// ---- contexts ----
// The context behind a handle from the loader, or null when the handle is null or names no
// live context of this process.
GlContext* ContextFromHandle(DHGLRC handle);
// Runs the drawable check: re-reads the window when the display driver flagged a change.
void DrawableCheck(GlContext* context);
// Re-reads the window geometry and refreshes the surfaces when it changed.
void TrackWindow(GlContext* context);

#endif
