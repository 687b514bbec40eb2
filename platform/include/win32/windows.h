// The Win32 interface as the suite's user-mode deliverables see it on this workstation.
//
// Only what the deliverables call is declared, with the names, types and calling
// conventions of the Windows SDK. A Windows build uses the SDK's own <windows.h>
// instead; this directory is on the include path only for the workstation build.
#ifndef QX4R_STANDIN_WINDOWS_H
#define QX4R_STANDIN_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#ifndef APIENTRY
#define APIENTRY
#endif
#define CALLBACK
#ifndef WINGDIAPI
#define WINGDIAPI
#endif
#define DECLSPEC_IMPORT

// BOOL is an int rather than the C++ bool, and any nonzero value counts as true, so test a result
// against zero instead of comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// A fixed 32-bit type, because unsigned long is 64 bits wide on 64-bit Linux and would change
// structure layouts and the splitting of sizes into high and low halves.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef DWORD COLORREF;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
typedef LONG LSTATUS;
typedef LONG HRESULT;

// Each handle name gets its own struct type, so the compiler rejects an HDC passed where an HWND
// is expected. The struct exists for type checking; callers must not dereference such a pointer.
#define DECLARE_HANDLE(name) \
    struct name##__ { int unused; }; \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HGLRC);
DECLARE_HANDLE(HPALETTE);
typedef HINSTANCE HMODULE;
// A plain void pointer, so the compiler cannot tell a file handle from a mapping handle. The file
// calls check the kind at run time and answer ERROR_INVALID_HANDLE on a mismatch.
typedef void* HANDLE;
typedef HKEY* PHKEY;

typedef INT_PTR(WINAPI* FARPROC)(void);
typedef INT_PTR(WINAPI* PROC)(void);

#define TRUE 1
#define FALSE 0
// All bits set, which differs from null. CreateFileA returns this on failure while
// CreateFileMappingA returns null, so each needs its own test. Passed to CreateFileMappingA as the
// file, it asks for memory with no file behind it, and the size must then be nonzero.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

// Two views of the same eight bytes. LowPart comes first, which matches a little-endian machine: a
// QuadPart of 0x100000002 reads as HighPart 1 and LowPart 2.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Left incomplete, so callers can pass a pointer but not build one. ReadFile and WriteFile fail
// with ERROR_INVALID_PARAMETER unless that pointer is null.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// ---- error codes -------------------------------------------------------------------------
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_PROC_NOT_FOUND 127L
// Can accompany success: CreateFileA with CREATE_ALWAYS or OPEN_ALWAYS, and CreateFileMappingA
// with a name in use, return a valid handle and set this code.
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_PIXEL_FORMAT 2000L

// ---- kernel ------------------------------------------------------------------------------
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define HEAP_ZERO_MEMORY 0x00000008

#define PROCESS_ALL_ACCESS 0x001F0FFF

// Check a call's own result first. A successful ReadFile or WriteFile leaves the last error as it
// was, so an old code may still be there.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);

// By the Win32 contract the result counts characters without the terminator on success, but
// includes it when the buffer is too small: for the value abc, 3 or 4. Zero can mean a missing
// variable.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

HANDLE WINAPI GetProcessHeap(void);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// On failure the result is null and the old block stays allocated, so keep the old pointer until
// the call has succeeded.
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

HANDLE WINAPI GetCurrentProcess(void);
DWORD WINAPI GetCurrentProcessId(void);
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentThreadId(void);
HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL WINAPI CloseHandle(HANDLE handle);
DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
void WINAPI Sleep(DWORD milliseconds);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
// Same bits as INFINITE, but this is a result of a wait and INFINITE is a timeout argument.
#define WAIT_FAILED 0xFFFFFFFFu
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The count wraps after about 49.7 days. Subtract as DWORD to stay correct across the wrap: from
// 0xFFFFFFF0 to 0x10 gives 0x20, or 32 ms.
DWORD WINAPI GetTickCount(void);

// files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
// Sharing is checked in both directions. If one handle writes and shares reading, a later read
// open gets in when it shares writing; without this flag it fails with ERROR_SHARING_VIOLATION.
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
// Needs GENERIC_WRITE, or CreateFileA refuses with ERROR_INVALID_PARAMETER, and does not create a
// missing file. CREATE_ALWAYS truncates without that access.
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Also the genuine low half for a file of 0xFFFFFFFF bytes. GetFileSize clears the last error on
// success, so GetLastError tells the two apart.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile);
// Keeps reading until the buffer is full or the file ends, so TRUE with zero bytes read for a
// nonzero request means end of file. After a failure bytesRead holds what had arrived before it.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
// With distanceHigh the two halves form one signed 64-bit distance, so moving back 16 bytes needs
// a high part of -1; a high part of 0 moves forward 4294967280 bytes. Without it, the distance is
// signed 32-bit and targets above 0xFFFFFFFE are refused.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI DeleteFileA(LPCSTR name);

// file mappings
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
// Contains both the read and the write bit, so MapViewOfFile grants it only on a PAGE_READWRITE
// mapping.
#define FILE_MAP_ALL_ACCESS 0x000F001F

// A zero size takes the file's current size. If a live mapping already has the name, the result is
// a handle to that one, and the file, size and protection passed here are not applied to it.
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
// The offset must be a multiple of 65536, and zero bytes means the rest of the mapping: for a size
// of 100000 and an offset of 65536, that is 34464 bytes.
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytes);
// Takes the exact address MapViewOfFile returned, since views are looked up by base; a pointer
// inside the view fails with ERROR_INVALID_ADDRESS.
BOOL WINAPI UnmapViewOfFile(LPCVOID base);

// ---- registry ----------------------------------------------------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
// Includes setting values and creating subkeys but not KEY_QUERY_VALUE, so code that also reads
// values must add KEY_READ.
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

// Registry calls return the error code itself, and success is zero, so testing the result like a
// BOOL inverts its meaning.
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition);
// size goes in as the buffer's capacity in bytes and comes out as the data's length. Stored
// strings may lack a terminator, so do not rely on one.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);
LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);
LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name);
LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Count index up from zero until ERROR_NO_MORE_ITEMS. nameSize is overwritten with the name's
// length, so reset it to the buffer's capacity before each call.
LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPSTR className, LPDWORD classSize, void* lastWrite);
LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG WINAPI RegFlushKey(HKEY key);
LONG WINAPI RegCloseKey(HKEY key);

// ---- GDI -----------------------------------------------------------------------------------
typedef struct tagPIXELFORMATDESCRIPTOR {
    // Callers set this to the structure's size, which is 40 bytes here: 8 before the byte fields,
    // 20 of those and 12 after.
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    // Position of the lowest red bit: 8 red bits with a shift of 16 give the mask 0xFF0000.
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

typedef struct tagLAYERPLANEDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerPlane;
    BYTE bReserved;
    COLORREF crTransparent;
} LAYERPLANEDESCRIPTOR, *PLAYERPLANEDESCRIPTOR, *LPLAYERPLANEDESCRIPTOR;

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
#define PFD_OVERLAY_PLANE 1
#define PFD_UNDERLAY_PLANE (-1)
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
#define PFD_NEED_SYSTEM_PALETTE 0x00000100
#define PFD_SWAP_EXCHANGE 0x00000200
#define PFD_SWAP_COPY 0x00000400
#define PFD_SWAP_LAYER_BUFFERS 0x00000800
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_DEPTH_DONTCARE 0x20000000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000

#define LPD_DOUBLEBUFFER 0x00000001
#define LPD_STEREO 0x00000002
#define LPD_SUPPORT_GDI 0x00000010
#define LPD_SUPPORT_OPENGL 0x00000020
// Same bit as PFD_GENERIC_FORMAT with another meaning, so LPD and PFD flags must not be mixed.
#define LPD_SHARE_DEPTH 0x00000040
#define LPD_SHARE_STENCIL 0x00000080
#define LPD_SHARE_ACCUM 0x00000100
#define LPD_SWAP_EXCHANGE 0x00000200
#define LPD_SWAP_COPY 0x00000400
#define LPD_TRANSPARENT 0x00001000
#define LPD_TYPE_RGBA 0
#define LPD_TYPE_COLORINDEX 1

#define WGL_SWAP_MAIN_PLANE 0x00000001
#define WGL_SWAP_OVERLAY1 0x00000002

// ExtEscape codes the OpenGL loader and client drivers use.
#define QUERYESCSUPPORT 8
#define OPENGL_CMD 4352
#define OPENGL_GETINFO 4353

// The OPENGL_GETINFO request and answer for the installable client driver's name.
#define OPENGL_GETINFO_DRVNAME 0
typedef struct _OPENGL_INFO_INPUT {
    DWORD ulSubEsc;
} OPENGL_INFO_INPUT;
typedef struct _OPENGL_INFO_DRVNAME {
    DWORD ulVersion;
    DWORD ulDriverVersion;
    // Units are 16 bits wide, whereas wchar_t is 32 bits on Linux, so the wide string functions
    // there cannot read this name.
    unsigned short awch[MAX_PATH + 1];
} OPENGL_INFO_DRVNAME;

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
BOOL WINAPI DeleteDC(HDC hdc);
int WINAPI ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);
int WINAPI GetPixelFormat(HDC hdc);
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// Formats are numbered from 1, and the result is the highest index, or zero on failure.
int WINAPI DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);

// ---- USER ----------------------------------------------------------------------------------
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOPMOST 0x00000008L

HWND WINAPI WindowFromDC(HDC hdc);
HDC WINAPI GetDC(HWND window);
// Pairs with GetDC; a context from CreateDCA goes to DeleteDC instead.
int WINAPI ReleaseDC(HWND window, HDC hdc);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
LONG WINAPI GetWindowLongA(HWND window, int index);
BOOL WINAPI IsWindow(HWND window);

// ---- OpenGL loader (opengl32) and GDI's OpenGL calls ---------------------------------------
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_BUSY
#define ERROR_BUSY 170L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif
#ifndef ERROR_REVISION_MISMATCH
#define ERROR_REVISION_MISMATCH 1306L
#endif
#ifndef PFD_STEREO_DONTCARE
#define PFD_STEREO_DONTCARE 0x80000000
#endif

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL WINAPI SwapBuffers(HDC hdc);
// The device context needs its pixel format set before this call.
HGLRC WINAPI wglCreateContext(HDC hdc);
HGLRC WINAPI wglCreateLayerContext(HDC hdc, int layerPlane);
BOOL WINAPI wglDeleteContext(HGLRC context);
// The current context belongs to the calling thread; a null context releases it.
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC context);
BOOL WINAPI wglShareLists(HGLRC source, HGLRC target);
BOOL WINAPI wglCopyContext(HGLRC source, HGLRC target, UINT mask);
PROC WINAPI wglGetProcAddress(LPCSTR name);
HGLRC WINAPI wglGetCurrentContext(void);
HDC WINAPI wglGetCurrentDC(void);
BOOL WINAPI wglDescribeLayerPlane(HDC hdc, int pixelFormat, int layerPlane, UINT bytes,
                                  LPLAYERPLANEDESCRIPTOR descriptor);
int WINAPI wglGetLayerPaletteEntries(HDC hdc, int layerPlane, int first, int count, COLORREF* colours);
int WINAPI wglSetLayerPaletteEntries(HDC hdc, int layerPlane, int first, int count,
                                     const COLORREF* colours);
BOOL WINAPI wglRealizeLayerPalette(HDC hdc, int layerPlane, BOOL realize);
BOOL WINAPI wglSwapLayerBuffers(HDC hdc, UINT planes);

// ---- further kernel, file, registry and window-manager codes ------------------------------
#ifndef ERROR_INVALID_FUNCTION
#define ERROR_INVALID_FUNCTION 1L
#endif
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef ERROR_FILE_EXISTS
// A real failure, given when CREATE_NEW meets an existing file, unlike ERROR_ALREADY_EXISTS.
#define ERROR_FILE_EXISTS 80L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_NEGATIVE_SEEK
// SetFilePointer refuses before moving: -101 from the end of a 100-byte file leaves the position
// unchanged.
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_ENVVAR_NOT_FOUND
#define ERROR_ENVVAR_NOT_FOUND 203L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif
#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif
#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef STILL_ACTIVE
// Equals 259, so a thread that returns 259 looks as if it were still running; wait on the handle
// instead.
#define STILL_ACTIVE 0x00000103L
#endif
#ifndef FILE_SHARE_DELETE
#define FILE_SHARE_DELETE 0x00000004
#endif
#ifndef WS_VISIBLE
#define WS_VISIBLE 0x10000000L
#endif
#ifndef WS_CLIPSIBLINGS
#define WS_CLIPSIBLINGS 0x04000000L
#endif
#ifndef WS_CLIPCHILDREN
#define WS_CLIPCHILDREN 0x02000000L
#endif
// Status of a device request that found no device (the video port's miniport requests).
#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif

#ifdef __cplusplus
}
#endif

#endif
