// GDI's device contexts and USER's windows on this workstation, and the hand-over of escapes,
// pixel formats, window changes and swaps to the installed display driver.
//
// Window and DC handles are small integers that are never reused, so a handle of a destroyed
// window or a deleted DC always fails. Calls into the display driver are made without the lock
// held: the driver calls back into GDI (WindowFromDC, GetWindowInfo) while it works.
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "internal.h"
#include "standin/standin.h"

namespace qx4r_platform_detail {
namespace {

struct Window {
    standin::WindowInfo info;
};

struct DeviceContext {
    uintptr_t window = 0;  // 0: a DC of the display device, tied to no window
};

struct Gdi {
    std::mutex mutex;
    std::map<uintptr_t, Window> windows;
    std::map<uintptr_t, DeviceContext> dcs;
    // Window handles are 0x10000 + 4n, DC handles 0x10002 + 4n: the two never coincide, so a DC
    // passed where a window is expected fails instead of naming some window.
    uintptr_t nextWindow = 0x10000;
    uintptr_t nextDc = 0x10002;
    bool hasDriver = false;
    standin::DisplayDriverHooks hooks{};
};

Gdi& TheGdi()
{
    static Gdi* gdi = new Gdi;
    return *gdi;
}

std::atomic<int> g_failDisplayDCs{0};

uintptr_t Value(HWND window) { return reinterpret_cast<uintptr_t>(window); }
uintptr_t Value(HDC hdc) { return reinterpret_cast<uintptr_t>(hdc); }
HWND AsWindow(uintptr_t value) { return reinterpret_cast<HWND>(value); }
HDC AsDc(uintptr_t value) { return reinterpret_cast<HDC>(value); }

bool IsDisplayName(LPCSTR name) { return name != nullptr && EqualsNoCase(name, "display"); }

// Looks up a DC; on success gives its window (0 for a display DC) and a copy of the hooks.
bool LookupDc(HDC hdc, uintptr_t* window, standin::DisplayDriverHooks* hooks, bool* hasDriver)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.dcs.find(Value(hdc));
    if (it == g.dcs.end()) {
        return false;
    }
    *window = it->second.window;
    if (hooks) {
        *hooks = g.hooks;
    }
    if (hasDriver) {
        *hasDriver = g.hasDriver;
    }
    return true;
}

int PixelFormatCount(const standin::DisplayDriverHooks& hooks, bool hasDriver)
{
    if (!hasDriver || hooks.describePixelFormat == nullptr) {
        return 0;
    }
    int count = hooks.describePixelFormat(1, 0, nullptr);
    return count > 0 ? count : 0;
}

}  // namespace
}  // namespace qx4r_platform_detail

using namespace qx4r_platform_detail;

// The window behind a handle, with the error a bad handle gets. The caller holds the lock.
Window* FindWindowLocked(Gdi& g, HWND window)
{
    auto w = g.windows.find(Value(window));
    if (w == g.windows.end()) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return &w->second;
}

extern "C" {

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData)
{
    (void)output;
    (void)initData;
    if (!IsDisplayName(driver) && !IsDisplayName(device)) {
        SetError(ERROR_INVALID_PARAMETER);  // no printers or other devices on the workstation
        return nullptr;
    }
    int pending = g_failDisplayDCs.load();
    while (pending > 0) {
        if (g_failDisplayDCs.compare_exchange_weak(pending, pending - 1)) {
            SetError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    uintptr_t value = g.nextDc;
    g.nextDc += 4;
    g.dcs[value] = DeviceContext{0};
    return AsDc(value);
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.dcs.erase(Value(hdc)) == 0) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HDC WINAPI GetDC(HWND window)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (window == nullptr) {
        // The screen's DC, like the display device's.
        uintptr_t value = g.nextDc;
        g.nextDc += 4;
        g.dcs[value] = DeviceContext{0};
        return AsDc(value);
    }
    if (g.windows.find(Value(window)) == g.windows.end()) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    uintptr_t value = g.nextDc;
    g.nextDc += 4;
    g.dcs[value] = DeviceContext{Value(window)};
    return AsDc(value);
}

int WINAPI ReleaseDC(HWND window, HDC hdc)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.dcs.find(Value(hdc));
    if (it == g.dcs.end() || it->second.window != Value(window)) {
        return 0;  // not a DC of this window: nothing released
    }
    g.dcs.erase(it);
    return 1;
}

HWND WINAPI WindowFromDC(HDC hdc)
{
    uintptr_t window = 0;
    if (!LookupDc(hdc, &window, nullptr, nullptr)) {
        SetError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return AsWindow(window);
}

int WINAPI ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output)
{
    uintptr_t window = 0;
    standin::DisplayDriverHooks hooks{};
    bool hasDriver = false;
    if (!LookupDc(hdc, &window, &hooks, &hasDriver)) {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!hasDriver || hooks.escape == nullptr) {
        return 0;  // a driver that knows no escapes
    }
    return hooks.escape(hdc, AsWindow(window), escape, inputSize, input, outputSize, output);
}

int WINAPI GetPixelFormat(HDC hdc)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.dcs.find(Value(hdc));
    if (it == g.dcs.end()) {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto w = g.windows.find(it->second.window);
    if (w == g.windows.end() || w->second.info.pixelFormat == 0) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    return w->second.info.pixelFormat;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* descriptor)
{
    (void)descriptor;  // only metafiles record it
    uintptr_t window = 0;
    standin::DisplayDriverHooks hooks{};
    bool hasDriver = false;
    if (!LookupDc(hdc, &window, &hooks, &hasDriver)) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (window == 0) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);  // the screen's format is not the caller's to set
        return FALSE;
    }
    int count = PixelFormatCount(hooks, hasDriver);
    if (format < 1 || format > count) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto w = g.windows.find(window);
    if (w == g.windows.end()) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window's pixel format is set once for its lifetime.
    int& current = w->second.info.pixelFormat;
    if (current != 0 && current != format) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    current = format;
    return TRUE;
}

int WINAPI DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor)
{
    uintptr_t window = 0;
    standin::DisplayDriverHooks hooks{};
    bool hasDriver = false;
    if (!LookupDc(hdc, &window, &hooks, &hasDriver)) {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!hasDriver || hooks.describePixelFormat == nullptr) {
        return 0;
    }
    if (descriptor == nullptr) {
        return PixelFormatCount(hooks, hasDriver);  // only the count is asked for
    }
    int result = hooks.describePixelFormat(format, bytes, descriptor);
    if (result <= 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return result;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    Window* w = FindWindowLocked(g, window);
    if (!w) {
        return FALSE;
    }
    if (rect == nullptr) {
        SetError(ERROR_NOACCESS);
        return FALSE;
    }
    rect->left = 0;
    rect->top = 0;
    rect->right = w->info.width;
    rect->bottom = w->info.height;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    Window* w = FindWindowLocked(g, window);
    if (!w) {
        return FALSE;
    }
    if (point == nullptr) {
        SetError(ERROR_NOACCESS);
        return FALSE;
    }
    point->x += w->info.x;
    point->y += w->info.y;
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND window, int index)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    Window* w = FindWindowLocked(g, window);
    if (!w) {
        return 0;
    }
    switch (index) {
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->info.exStyle);
    case GWL_STYLE:
        // Test windows are visible top-level windows that clip their children and siblings, as
        // OpenGL wants of its windows.
        return static_cast<LONG>(WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    default:
        SetError(ERROR_INVALID_INDEX);
        return 0;
    }
}

BOOL WINAPI IsWindow(HWND window)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.windows.find(Value(window)) != g.windows.end() ? TRUE : FALSE;
}

}  // extern "C"

namespace standin {

void SetDisplayDriver(const DisplayDriverHooks* hooks)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.hasDriver = hooks != nullptr;
    g.hooks = hooks ? *hooks : DisplayDriverHooks{};
}

BOOL DisplaySwapBuffers(HDC hdc)
{
    uintptr_t window = 0;
    DisplayDriverHooks hooks{};
    bool hasDriver = false;
    if (!LookupDc(hdc, &window, &hooks, &hasDriver)) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (window == 0 || !hasDriver || hooks.swapBuffers == nullptr) {
        return FALSE;
    }
    return hooks.swapBuffers(hdc, AsWindow(window));
}

HWND CreateTestWindow(int x, int y, int width, int height, DWORD exStyle)
{
    if (width < 0 || height < 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    uintptr_t value = g.nextWindow;
    g.nextWindow += 4;
    Window w;
    w.info.x = x;
    w.info.y = y;
    w.info.width = width;
    w.info.height = height;
    w.info.exStyle = exStyle;
    g.windows[value] = w;
    return AsWindow(value);
}

namespace {

// Applies `change` to the window's record; tells the driver when something changed.
template <class Change>
bool ChangeWindow(HWND window, Change change)
{
    DisplayDriverHooks hooks{};
    bool hasDriver = false;
    bool changed = false;
    {
        Gdi& g = TheGdi();
        std::lock_guard<std::mutex> lock(g.mutex);
        Window* w = FindWindowLocked(g, window);
        if (!w) {
            return false;
        }
        changed = change(w->info);
        hooks = g.hooks;
        hasDriver = g.hasDriver;
    }
    if (changed && hasDriver && hooks.windowChanged) {
        hooks.windowChanged(window);
    }
    return true;
}

}  // namespace

bool MoveTestWindow(HWND window, int x, int y)
{
    return ChangeWindow(window, [&](WindowInfo& info) {
        bool changed = info.x != x || info.y != y;
        info.x = x;
        info.y = y;
        return changed;
    });
}

bool ResizeTestWindow(HWND window, int width, int height)
{
    if (width < 0 || height < 0) {
        if (!IsWindow(window)) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
        } else {
            SetError(ERROR_INVALID_PARAMETER);
        }
        return false;
    }
    return ChangeWindow(window, [&](WindowInfo& info) {
        bool changed = info.width != width || info.height != height;
        info.width = width;
        info.height = height;
        return changed;
    });
}

bool DestroyTestWindow(HWND window)
{
    DisplayDriverHooks hooks{};
    bool hasDriver = false;
    {
        Gdi& g = TheGdi();
        std::lock_guard<std::mutex> lock(g.mutex);
        auto w = g.windows.find(Value(window));
        if (w == g.windows.end()) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        g.windows.erase(w);
        // The window's DCs go with it.
        for (auto it = g.dcs.begin(); it != g.dcs.end();) {
            it = it->second.window == Value(window) ? g.dcs.erase(it) : std::next(it);
        }
        hooks = g.hooks;
        hasDriver = g.hasDriver;
    }
    // Told after the window is gone, so that no new DC of it can appear while the driver cleans up.
    if (hasDriver && hooks.windowDestroyed) {
        hooks.windowDestroyed(window);
    }
    return true;
}

bool GetWindowInfo(HWND window, WindowInfo* info)
{
    Gdi& g = TheGdi();
    std::lock_guard<std::mutex> lock(g.mutex);
    Window* w = FindWindowLocked(g, window);
    if (!w) {
        return false;
    }
    if (info) {
        *info = w->info;
    }
    return true;
}

void FailNextDisplayDCs(int count) { g_failDisplayDCs.store(count > 0 ? count : 0); }

}  // namespace standin
