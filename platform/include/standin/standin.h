// The workstation side of the platform stand-ins: what the simulated display driver, the
// tool and the tests use to play the parts of GDI's driver interface, the window manager and
// the machine. Deliverables never include this header.
#ifndef QX4R_STANDIN_H
#define QX4R_STANDIN_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

// ---- the display driver's side of GDI -----------------------------------------------------
// GDI hands these calls to the display driver of the "display" device. `window` is the window
// of a window DC, or null for a DC made with CreateDCA.
struct DisplayDriverHooks {
    int (*escape)(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize,
                  void* output);
    // Fills `descriptor` (when not null and bytes allow) for 1-based `format`; returns the number
    // of pixel formats, 0 for a bad format.
    int (*describePixelFormat)(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor);
    // A window was moved, resized or destroyed.
    void (*windowChanged)(HWND window);
    void (*windowDestroyed)(HWND window);
    // SwapBuffers on a window DC that the client driver left to the display driver.
    BOOL (*swapBuffers)(HDC hdc, HWND window);
};

// Installs the display driver; null removes it (escapes then return 0, like a driver that
// does not know them).
void SetDisplayDriver(const DisplayDriverHooks* hooks);

// GDI's swap on behalf of the OpenGL loader: hands the swap of `hdc`'s window to the display
// driver. FALSE without a window DC or a driver.
BOOL DisplaySwapBuffers(HDC hdc);

// ---- DLL notifications ----------------------------------------------------------------------
// The system loader's part: a loaded DLL is told of threads made with CreateThread when they
// start (DLL_THREAD_ATTACH) and end (DLL_THREAD_DETACH). Threads made otherwise (std::thread)
// are never announced, like threads that existed before a DLL was loaded.
using ThreadNotification = void (*)(DWORD reason, void* cookie);
void RegisterThreadNotification(ThreadNotification notify, void* cookie);
void UnregisterThreadNotification(ThreadNotification notify, void* cookie);

// ---- windows ------------------------------------------------------------------------------
struct WindowInfo {
    int x = 0;  // screen position of the client area's top-left corner
    int y = 0;
    int width = 0;  // client area size
    int height = 0;
    DWORD exStyle = 0;
    int pixelFormat = 0;  // 0 until SetPixelFormat
};

HWND CreateTestWindow(int x, int y, int width, int height, DWORD exStyle = 0);
bool MoveTestWindow(HWND window, int x, int y);
bool ResizeTestWindow(HWND window, int width, int height);
bool DestroyTestWindow(HWND window);
bool GetWindowInfo(HWND window, WindowInfo* info);

// ---- fault injection for tests ----------------------------------------------------------------
// The next `count` CreateDCA calls on "display" fail.
void FailNextDisplayDCs(int count);
// The next `count` OpenProcess calls fail.
void FailNextOpenProcess(int count);
// While set, the registry behaves as for a user without administrator rights: opening or
// creating a key with any write access is refused with ERROR_ACCESS_DENIED; reading works.
void DenyRegistryWrites(bool deny);

// ---- machine ------------------------------------------------------------------------------
// Memory in the low 4 GB, for blocks whose addresses travel in 32-bit record words. Zeroed.
void* LowAlloc(std::size_t bytes);
void LowFree(void* block, std::size_t bytes);
// True when [address, address + bytes) lies inside one live block of the process heap or one
// live block of LowAlloc: memory of the calling process. A display driver checks an address a
// client hands it with this before it reads through it, as the real one probes user memory.
bool IsProcessMemory(const void* address, std::size_t bytes);

// Every Sleep first calls `observer` (null: none) with its argument, on the sleeping thread: a
// test sees how a waiter gives the processor away, and may end the wait from there.
void SetSleepObserver(void (*observer)(DWORD milliseconds));
// Moves the performance counter and the tick count on, as if that much more time had passed,
// so that a test of a long bound need not wait it out. The clock never goes back.
void AdvanceClock(uint32_t milliseconds);

// The affinity mask last set on the calling thread with SetThreadAffinityMask (0 if never).
DWORD_PTR ThreadAffinityMask();

// The workstation root folder: QX4R_ROOT from the environment, else "qx4r-workstation" in the
// current folder. `\SystemRoot\` maps onto it.
std::string WorkstationRoot();
// Maps an NT-style or relative file name onto this machine ("\SystemRoot\x" -> root/x).
std::string MapFileName(const char* name);

// ---- registry -------------------------------------------------------------------------------
// The registry file: QX4R_REGISTRY from the environment, else "registry.reg" in the root.
std::string RegistryFileName();
// Drops the in-memory tree and reads the file again (tests that change the file or the
// environment call this).
void ReloadRegistry();
// Writes the tree to the file now (every change already does).
bool SaveRegistry();

}  // namespace standin

#endif
