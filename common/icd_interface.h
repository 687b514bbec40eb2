// The installable client driver interface between the system's OpenGL loader and a client
// driver: the dispatch table the driver hands out, the loader's SetProcTable callback and the
// driver's exports.
#ifndef QX4R_COMMON_ICD_INTERFACE_H
#define QX4R_COMMON_ICD_INTERFACE_H

#include <windows.h>
#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fixes the binary contract through which an OpenGL loader and a client driver call each other.
// The driver's exports are described as function-pointer types, so code can look them up by name
// and call them with the right signature. Context handles come from the create calls and go back
// into the set, release, share, copy and delete calls. Binding a context yields the counted table
// through which GL commands are then dispatched.
#define QX4R_GL_ENTRY_COUNT 336

// The loader's dispatch table: one pointer per OpenGL 1.1 command, in dispatch order.
typedef struct _GLDISPATCHTABLE {
// Each row becomes one function-pointer member. The index and slot columns are dropped here, so a
// member's offset comes only from its row's position, and reordering rows would send calls to the
// wrong command.
#define GL_ENTRY(index, slot, ret, name, params, args) ret(APIENTRY* name) params;
#include "gl_api.inc"
#undef GL_ENTRY
} GLDISPATCHTABLE;

typedef struct _GLCLTPROCTABLE {
    int cEntries;
    GLDISPATCHTABLE glDispatchTable;
} GLCLTPROCTABLE, *PGLCLTPROCTABLE;

typedef void(APIENTRY* PFN_SETPROCTABLE)(PGLCLTPROCTABLE table);

// An integer as wide as a pointer, so a driver can pass either an address or a small index through
// it without truncation.
typedef ULONG_PTR DHGLRC;

typedef BOOL(WINAPI* PFN_DllInitialize)(HINSTANCE module, DWORD reason, LPVOID reserved);
typedef DHGLRC(WINAPI* PFN_DrvCreateContext)(HDC hdc);
typedef DHGLRC(WINAPI* PFN_DrvCreateLayerContext)(HDC hdc, int layer);
typedef BOOL(WINAPI* PFN_DrvDeleteContext)(DHGLRC context);
// The returned table and the callback's argument have the same type, so one table layout serves
// both ways of handing over entry points.
typedef PGLCLTPROCTABLE(WINAPI* PFN_DrvSetContext)(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
typedef BOOL(WINAPI* PFN_DrvReleaseContext)(DHGLRC context);
typedef BOOL(WINAPI* PFN_DrvShareLists)(DHGLRC source, DHGLRC target);
typedef BOOL(WINAPI* PFN_DrvCopyContext)(DHGLRC source, DHGLRC target, UINT mask);
typedef void*(WINAPI* PFN_DrvSetCallbackProcs)(int count, PROC* procedures);
typedef PROC(WINAPI* PFN_DrvGetProcAddress)(LPCSTR name);
typedef BOOL(WINAPI* PFN_DrvValidateVersion)(ULONG version);
typedef BOOL(WINAPI* PFN_DrvDescribeLayerPlane)(HDC hdc, int pixelFormat, int layer, UINT bytes,
                                               LPLAYERPLANEDESCRIPTOR descriptor);
typedef int(WINAPI* PFN_DrvGetLayerPaletteEntries)(HDC hdc, int layer, int first, int count,
                                                  COLORREF* colours);
typedef int(WINAPI* PFN_DrvSetLayerPaletteEntries)(HDC hdc, int layer, int first, int count,
                                                  const COLORREF* colours);
typedef BOOL(WINAPI* PFN_DrvRealizeLayerPalette)(HDC hdc, int layer, BOOL realize);
typedef BOOL(WINAPI* PFN_DrvSwapLayerBuffers)(HDC hdc, UINT planes);
typedef LONG(WINAPI* PFN_DrvDescribePixelFormat)(HDC hdc, LONG format, ULONG bytes,
                                                 PIXELFORMATDESCRIPTOR* descriptor);
typedef BOOL(WINAPI* PFN_DrvSetPixelFormat)(HDC hdc, LONG format);
typedef BOOL(WINAPI* PFN_DrvSwapBuffers)(HDC hdc);

#ifdef __cplusplus
}
#endif

#endif
