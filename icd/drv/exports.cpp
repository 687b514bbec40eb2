// The driver's exports. The forwarded ones only pass their arguments to DrvForwardTable, so
// that profiling can put timing wrappers in front of the implementations without changing the
// exports themselves.
#include "icd/drv/drv.h"

#include "profile_report.h"
#include "icd/dispatch/dispatch.h"

ForwardTable DrvForwardTable;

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

// ---- profiling of the forwarded calls ----------------------------------------------------------
static ForwardTable g_unprofiled;

#define PROFILED(entry, ret, field, params, args)                       \
    static ret WINAPI Profiled_##field params                           \
    {                                                                   \
        uint32_t started = ProfileClock();                              \
        ret result = g_unprofiled.field args;                           \
        ProfileAdd(QX4R_PROFILE_FORWARDED_FIRST + (entry), started);    \
        return result;                                                  \
    }
PROFILED(0, DHGLRC, createContext, (HDC hdc), (hdc))
PROFILED(1, BOOL, deleteContext, (DHGLRC c), (c))
PROFILED(2, PGLCLTPROCTABLE, setContext, (HDC hdc, DHGLRC c, PFN_SETPROCTABLE callback), (hdc, c, callback))
PROFILED(3, BOOL, releaseContext, (DHGLRC c), (c))
PROFILED(4, BOOL, validateVersion, (ULONG version), (version))
PROFILED(5, BOOL, shareLists, (DHGLRC a, DHGLRC b), (a, b))
PROFILED(6, void*, setCallbackProcs, (int count, PROC* procedures), (count, procedures))
PROFILED(7, PROC, getProcAddress, (LPCSTR name), (name))
PROFILED(8, BOOL, copyContext, (DHGLRC a, DHGLRC b, UINT mask), (a, b, mask))
PROFILED(9, DHGLRC, createLayerContext, (HDC hdc, int layer), (hdc, layer))
PROFILED(10, BOOL, describeLayerPlane, (HDC hdc, int format, int layer, UINT bytes, LPLAYERPLANEDESCRIPTOR d),
         (hdc, format, layer, bytes, d))
PROFILED(11, int, setLayerPaletteEntries, (HDC hdc, int layer, int first, int count, const COLORREF* colours),
         (hdc, layer, first, count, colours))
PROFILED(12, int, getLayerPaletteEntries, (HDC hdc, int layer, int first, int count, COLORREF* colours),
         (hdc, layer, first, count, colours))
PROFILED(13, BOOL, realizeLayerPalette, (HDC hdc, int layer, BOOL realize), (hdc, layer, realize))
PROFILED(14, BOOL, swapLayerBuffers, (HDC hdc, UINT planes), (hdc, planes))
#undef PROFILED

void ProfileForwardedCalls(void)
{
    g_unprofiled = DrvForwardTable;
    DrvForwardTable.createContext = Profiled_createContext;
    DrvForwardTable.deleteContext = Profiled_deleteContext;
    DrvForwardTable.setContext = Profiled_setContext;
    DrvForwardTable.releaseContext = Profiled_releaseContext;
    DrvForwardTable.validateVersion = Profiled_validateVersion;
    DrvForwardTable.shareLists = Profiled_shareLists;
    DrvForwardTable.setCallbackProcs = Profiled_setCallbackProcs;
    DrvForwardTable.getProcAddress = Profiled_getProcAddress;
    DrvForwardTable.copyContext = Profiled_copyContext;
    DrvForwardTable.createLayerContext = Profiled_createLayerContext;
    DrvForwardTable.describeLayerPlane = Profiled_describeLayerPlane;
    DrvForwardTable.setLayerPaletteEntries = Profiled_setLayerPaletteEntries;
    DrvForwardTable.getLayerPaletteEntries = Profiled_getLayerPaletteEntries;
    DrvForwardTable.realizeLayerPalette = Profiled_realizeLayerPalette;
    DrvForwardTable.swapLayerBuffers = Profiled_swapLayerBuffers;
}

extern "C" {

DHGLRC WINAPI DrvCreateContext(HDC hdc)
{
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
    return DrvForwardTable.swapLayerBuffers(hdc, planes);
}

// Pixel formats and swapping are the display driver's business.
LONG WINAPI DrvDescribePixelFormat(HDC hdc, LONG format, ULONG bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    (void)hdc;
    (void)format;
    (void)bytes;
    (void)descriptor;
    return 0;
}

BOOL WINAPI DrvSetPixelFormat(HDC hdc, LONG format)
{
    (void)hdc;
    (void)format;
    return 0;
}

BOOL WINAPI DrvSwapBuffers(HDC hdc)
{
    (void)hdc;
    return 0;
}

}  // extern "C"
