// The driver's exports. The forwarded ones only pass their arguments to DrvForwardTable, so
// that profiling can put timing wrappers in front of the implementations without changing the
// exports themselves.
#include "icd/drv/drv.h"

// Passes the loader's Drv* calls on to the implementations through one process-wide table of
// function pointers. FillForwardTable must run before the first forwarded export is called, since
// the exports do not test the pointers; ProcessAttach runs it once registration has succeeded. The
// pixel format and buffer swap exports at the end bypass the table and answer zero.
ForwardTable DrvForwardTable;

// Every entry is overwritten, so a call made after profiling wrappers are in place would remove
// them. Fill first, wrap afterwards.
void FillForwardTable(void)
{
    DrvForwardTable.createContext = ImplCreateContext;
    DrvForwardTable.createLayerContext = ImplCreateLayerContext;
    DrvForwardTable.deleteContext = ImplDeleteContext;
    DrvForwardTable.setContext = ImplSetContext;
    DrvForwardTable.releaseContext = ImplReleaseContext;
    DrvForwardTable.shareLists = ImplShareLists;
    DrvForwardTable.copyContext = ImplCopyContext;
    DrvForwardTable.setCallbackProcs = ImplSetCallbackProcs;
    DrvForwardTable.getProcAddress = ImplGetProcAddress;
    DrvForwardTable.validateVersion = ImplValidateVersion;
    DrvForwardTable.describeLayerPlane = ImplDescribeLayerPlane;
    DrvForwardTable.getLayerPaletteEntries = ImplGetLayerPaletteEntries;
    DrvForwardTable.setLayerPaletteEntries = ImplSetLayerPaletteEntries;
    DrvForwardTable.realizeLayerPalette = ImplRealizeLayerPalette;
    DrvForwardTable.swapLayerBuffers = ImplSwapLayerBuffers;
}

extern "C" {

DHGLRC WINAPI DrvCreateContext(HDC hdc)
{
    // The pointer is read from the table on each call, so a replaced entry takes effect from the
    // next call on. The other forwarders work the same way.
    return DrvForwardTable.createContext(hdc);
}

DHGLRC WINAPI DrvCreateLayerContext(HDC hdc, int layer)
{
    return DrvForwardTable.createLayerContext(hdc, layer);
}

BOOL WINAPI DrvDeleteContext(DHGLRC context)
{
    return DrvForwardTable.deleteContext(context);
}

PGLCLTPROCTABLE WINAPI DrvSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback)
{
    // The callback is handed on untouched; it is up to the implementation to use it.
    return DrvForwardTable.setContext(hdc, context, callback);
}

BOOL WINAPI DrvReleaseContext(DHGLRC context)
{
    return DrvForwardTable.releaseContext(context);
}

BOOL WINAPI DrvShareLists(DHGLRC source, DHGLRC target)
{
    return DrvForwardTable.shareLists(source, target);
}

BOOL WINAPI DrvCopyContext(DHGLRC source, DHGLRC target, UINT mask)
{
    return DrvForwardTable.copyContext(source, target, mask);
}

void* WINAPI DrvSetCallbackProcs(int count, PROC* procedures)
{
    return DrvForwardTable.setCallbackProcs(count, procedures);
}

PROC WINAPI DrvGetProcAddress(LPCSTR name)
{
    return DrvForwardTable.getProcAddress(name);
}

BOOL WINAPI DrvValidateVersion(ULONG version)
{
    return DrvForwardTable.validateVersion(version);
}

BOOL WINAPI DrvDescribeLayerPlane(HDC hdc, int pixelFormat, int layer, UINT bytes,
                                  LPLAYERPLANEDESCRIPTOR descriptor)
{
    return DrvForwardTable.describeLayerPlane(hdc, pixelFormat, layer, bytes, descriptor);
}

int WINAPI DrvGetLayerPaletteEntries(HDC hdc, int layer, int first, int count, COLORREF* colours)
{
    return DrvForwardTable.getLayerPaletteEntries(hdc, layer, first, count, colours);
}

int WINAPI DrvSetLayerPaletteEntries(HDC hdc, int layer, int first, int count, const COLORREF* colours)
{
    return DrvForwardTable.setLayerPaletteEntries(hdc, layer, first, count, colours);
}

BOOL WINAPI DrvRealizeLayerPalette(HDC hdc, int layer, BOOL realize)
{
    return DrvForwardTable.realizeLayerPalette(hdc, layer, realize);
}

BOOL WINAPI DrvSwapLayerBuffers(HDC hdc, UINT planes)
{
    // Only the swap by layer planes is forwarded; DrvSwapBuffers below has no table entry.
    return DrvForwardTable.swapLayerBuffers(hdc, planes);
}

// Pixel formats and swapping are the display driver's business.
LONG WINAPI DrvDescribePixelFormat(HDC hdc, LONG format, ULONG bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    (void)hdc;
    (void)format;
    (void)bytes;
    (void)descriptor;
    // Zero is the failure answer, and the descriptor is left unwritten, so a caller must not read
    // it.
    return 0;
}

BOOL WINAPI DrvSetPixelFormat(HDC hdc, LONG format)
{
    (void)hdc;
    (void)format;
    // FALSE whatever the format: no state changes here.
    return 0;
}

BOOL WINAPI DrvSwapBuffers(HDC hdc)
{
    (void)hdc;
    // FALSE without touching the drawable, so no swap happens through this export.
    return 0;
}

}  // extern "C"
