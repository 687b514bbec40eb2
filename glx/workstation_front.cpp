// The workstation side of the GLX front: one simulated workstation per process, booted by the
// first GLX call the way the `qx4r` tool boots it (same root folder and registry, overridable
// with QX4R_ROOT and QX4R_REGISTRY), and taken down at exit.
#include "glx/workstation_front.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "qx4r_dispatch.h"
#include "qx4r_loader.h"
#include "sim/workstation.h"
#include "standin/standin.h"

namespace qxglx {

// The rectangle repeats where the window was last put on the board's screen, so overlap tests need
// not ask the window itself. format stays 0 until SetFormat succeeds, and MakeCurrent takes that 0
// to mean that no format has been chosen yet.
struct Surface {
    HWND window = nullptr;
    HDC dc = nullptr;
    int x = 0, y = 0;
    int width = 0, height = 0;
    int format = 0;
};

// format is the pixel format the handle was created for; MakeCurrent compares it with the
// surface's before binding the two.
struct Context {
    HGLRC handle = nullptr;
    int format = 0;
};

namespace {

// tried, booted and bootError record the outcome of the single boot attempt. tried is never
// cleared, so a failed boot is not repeated; booted falls back to false at exit, and bootError
// then holds the reason later calls report.
struct FrontState {
    std::mutex lock;
    bool tried = false;
    bool booted = false;
    std::string bootError;
    sim::Workstation* workstation = nullptr;
    std::vector<FormatFacts> formats;
    // The surfaces CreateSurface handed out, which are the ones tested for overlap. The probe and
    // creation windows are not entered here.
    std::set<Surface*> surfaces;
    // One tiny window per pixel format that contexts are created on: a GLX context exists before
    // any drawable, a wgl context needs a device context of its pixel format.
    std::vector<std::pair<int, Surface*>> creationWindows;
};

// Leaked on purpose: exit-time work and late thread exits may still reach it.
FrontState& State()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static auto* state = new FrontState;
    return *state;
}

// The calling thread's current context and surface as this side made them.
thread_local Context* currentContext = nullptr;
thread_local Surface* currentSurface = nullptr;

// Rectangles that share just an edge do not overlap: a window at x 0 of width 100 and one at x 100
// pass, because 100 < 100 is false. Place depends on this to set windows edge to edge.
bool Overlaps(int x, int y, int width, int height, const Surface& other)
{
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
}

// A place on the board's screen where a window of this size overlaps no other surface (the
// board has no window clipping: overlapping windows would draw over each other). The top-left
// corner is tried first, then the corners beside and below the others. Falls back to the
// top-left corner when the screen is full.
void Place(FrontState& state, Surface* surface, int width, int height, int* x, int* y)
{
    // With one other window of 300x200 at 0,0 the list becomes 0,0 then 300,0 then 0,200. A new
    // 100x100 window overlaps at 0,0 and so lands at 300,0 if the screen is wide enough.
    std::vector<std::pair<int, int>> candidates = {{0, 0}};
    for (Surface* other : state.surfaces) {
        // surface is null for a window still to be made. For a resize it is the window itself,
        // whose old rectangle must not block its new place.
        if (other == surface) {
            continue;
        }
        candidates.push_back({other->x + other->width, other->y});
        candidates.push_back({other->x, other->y + other->height});
    }
    for (auto [cx, cy] : candidates) {
        // The window has to lie wholly on the screen; a right or bottom edge exactly at the limit
        // still fits.
        if (cx + width > sim::kFrameWidth || cy + height > sim::kFrameHeight) {
            continue;
        }
        bool free = true;
        for (Surface* other : state.surfaces) {
            if (other != surface && Overlaps(cx, cy, width, height, *other)) {
                free = false;
                break;
            }
        }
        if (free) {
            *x = cx;
            *y = cy;
            return;
        }
    }
    *x = 0;
    *y = 0;
}

// The end of the process: what the program left current or undeleted goes with the driver,
// whose process detach returns the thread's buffers, and the board stops before the static
// objects of the process are destroyed under its thread.
void ShutdownAtExit()
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.booted) {
        return;
    }
    // These variables are per thread, so this releases what is current on the thread that runs the
    // exit handlers.
    if (currentContext) {
        wglMakeCurrent(nullptr, nullptr);
        currentContext = nullptr;
        currentSurface = nullptr;
    }
    // The driver is unloaded while the workstation below it still runs; the reverse order would
    // leave its detach work without a board.
    QxLoaderUnload();
    state.workstation->Shutdown();
    // From here on DestroySurface and DeleteContext free just their own objects and no longer call
    // the window system or the driver.
    state.booted = false;
    state.bootError = "the workstation has been shut down at exit";
}

// Skipped formats leave gaps, so an entry's format number is not its index plus one: if formats 1
// and 3 pass and 2 does not, the list holds 1 and 3.
void ReadFormats(FrontState& state, HDC dc)
{
    // With a null descriptor the call returns the highest format number. A failure returns 0, and
    // the loop then does not run.
    int count = DescribePixelFormat(dc, 1, 0, nullptr);
    for (int format = 1; format <= count; ++format) {
        PIXELFORMATDESCRIPTOR d;
        std::memset(&d, 0, sizeof d);
        if (DescribePixelFormat(dc, format, sizeof d, &d) <= 0) {
            continue;
        }
        // Both bits are required, hence the comparison with needed below; a plain nonzero test
        // would accept a format with just one of them.
        const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        if (d.iPixelType != PFD_TYPE_RGBA || (d.dwFlags & needed) != needed || d.iLayerType != PFD_MAIN_PLANE ||
            (d.dwFlags & PFD_STEREO)) {
            continue;
        }
        FormatFacts facts;
        facts.format = format;
        facts.doubleBuffer = (d.dwFlags & PFD_DOUBLEBUFFER) != 0;
        facts.colourBits = d.cColorBits;
        facts.red = d.cRedBits;
        facts.green = d.cGreenBits;
        facts.blue = d.cBlueBits;
        facts.alpha = d.cAlphaBits;
        facts.redShift = d.cRedShift;
        facts.greenShift = d.cGreenShift;
        facts.blueShift = d.cBlueShift;
        facts.depth = d.cDepthBits;
        facts.stencil = d.cStencilBits;
        facts.accumRed = d.cAccumRedBits;
        facts.accumGreen = d.cAccumGreenBits;
        facts.accumBlue = d.cAccumBlueBits;
        facts.accumAlpha = d.cAccumAlphaBits;
        facts.auxBuffers = d.cAuxBuffers;
        state.formats.push_back(facts);
    }
}

// The caller holds the state lock and owns the result. The surface has no pixel format yet and is
// not entered in state.surfaces. Null means that no window could be made.
Surface* NewSurfaceLocked(int x, int y, int width, int height)
{
    auto* surface = new Surface;
    surface->window = standin::CreateTestWindow(x, y, width, height);
    if (!surface->window) {
        delete surface;
        return nullptr;
    }
    surface->dc = GetDC(surface->window);
    surface->x = x;
    surface->y = y;
    surface->width = width;
    surface->height = height;
    return surface;
}

// Records the format only after the driver accepted it, so a refusal leaves a fresh surface at 0
// and a later MakeCurrent can try again. error must not be null.
bool SetFormat(Surface* surface, int format, std::string* error)
{
    PIXELFORMATDESCRIPTOR d;
    std::memset(&d, 0, sizeof d);
    if (DescribePixelFormat(surface->dc, format, sizeof d, &d) <= 0 || !SetPixelFormat(surface->dc, format, &d)) {
        *error = "the display driver refused pixel format " + std::to_string(format);
        return false;
    }
    surface->format = format;
    return true;
}

}  // namespace

bool EnsureWorkstation(std::string* error)
{
    FrontState& state = State();
    // Threads that arrive during the boot wait here and then read its result.
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.tried) {
        state.tried = true;
        state.workstation = new sim::Workstation;
        std::string why;
        if (!state.workstation->Boot({}, &why)) {
            state.bootError = "the simulated workstation did not boot (root " + standin::WorkstationRoot() +
                              ", registry " + standin::RegistryFileName() + "): " + why;
        } else {
            // Formats can only be asked for through a device context, so a one-pixel window is
            // made for the query and removed again.
            Surface* probe = NewSurfaceLocked(0, 0, 1, 1);
            if (probe) {
                ReadFormats(state, probe->dc);
                ReleaseDC(probe->window, probe->dc);
                standin::DestroyTestWindow(probe->window);
                delete probe;
            }
            // A probe window that could not be made also ends here, since the list is then still
            // empty.
            if (state.formats.empty()) {
                state.bootError = "the display driver offers no RGBA window pixel format";
            } else {
                state.booted = true;
                // Exit handlers run in reverse order of registration, so the shutdown comes before
                // the destructors of static objects completed before this point.
                std::atexit(&ShutdownAtExit);
            }
        }
    }
    // A null error is accepted here.
    if (!state.booted && error) {
        *error = state.bootError;
    }
    return state.booted;
}

// The reference is handed out without the lock: the list is filled during the boot attempt and not
// changed afterwards. Call EnsureWorkstation first.
const std::vector<FormatFacts>& WindowFormats()
{
    return State().formats;
}

Surface* CreateSurface(int width, int height, std::string* error)
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.booted) {
        *error = state.bootError;
        return nullptr;
    }
    // Sizes below one are raised, so a request for 0x-5 gives a 1x1 window.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    int x = 0;
    int y = 0;
    Place(state, nullptr, width, height, &x, &y);
    Surface* surface = NewSurfaceLocked(x, y, width, height);
    if (!surface) {
        *error = "the workstation could not make a window of " + std::to_string(width) + "x" +
                 std::to_string(height);
        return nullptr;
    }
    // Entered only once the window exists, so Place never steers around a window that failed to
    // appear.
    state.surfaces.insert(surface);
    return surface;
}

void ResizeSurface(Surface* surface, int width, int height)
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // Compared after the raise to one, so a 0x0 request on a 1x1 surface changes nothing.
    if (width == surface->width && height == surface->height) {
        return;
    }
    // The window keeps its place while the new size fits there. At 0,0 with a neighbour at 300,0,
    // growth from 300 to 400 wide overlaps because 300 < 400, and a new place is looked for.
    bool fits = surface->x + width <= sim::kFrameWidth && surface->y + height <= sim::kFrameHeight;
    for (Surface* other : state.surfaces) {
        if (fits && other != surface && Overlaps(surface->x, surface->y, width, height, *other)) {
            fits = false;
        }
    }
    if (!fits) {
        int x = 0;
        int y = 0;
        Place(state, surface, width, height, &x, &y);
        // Moved before it is resized, so a growing window does not cover its old neighbour in
        // between.
        standin::MoveTestWindow(surface->window, x, y);
        surface->x = x;
        surface->y = y;
    }
    standin::ResizeTestWindow(surface->window, width, height);
    surface->width = width;
    surface->height = height;
}

void SurfaceSize(const Surface* surface, int* width, int* height)
{
    *width = surface->width;
    *height = surface->height;
}

int SurfaceFormat(const Surface* surface)
{
    return surface->format;
}

void DestroySurface(Surface* surface)
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Removing the entry frees its part of the screen for later placements.
    state.surfaces.erase(surface);
    if (state.booted) {
        ReleaseDC(surface->window, surface->dc);
        standin::DestroyTestWindow(surface->window);
    }
    delete surface;
}

Context* CreateContext(int format, Context* share, std::string* error)
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.booted) {
        *error = state.bootError;
        return nullptr;
    }
    Surface* creation = nullptr;
    // A format is added only when this search finds none, so at most one entry can match.
    for (auto& [known, window] : state.creationWindows) {
        if (known == format) {
            creation = window;
        }
    }
    if (!creation) {
        // Off in the far corner of the screen, one pixel each: nothing is ever drawn there.
        int index = static_cast<int>(state.creationWindows.size());
        // Each further format takes the next pixel to the left: with two windows present, index is
        // 2 and x is kFrameWidth - 3.
        creation = NewSurfaceLocked(sim::kFrameWidth - 1 - index, sim::kFrameHeight - 1, 1, 1);
        if (!creation || !SetFormat(creation, format, error)) {
            if (creation) {
                *error = "cannot create a context: " + *error;
            } else {
                *error = "cannot create a context: the workstation made no window";
            }
            return nullptr;
        }
        // Kept after the context is made, so later contexts of the same format reuse the window.
        state.creationWindows.push_back({format, creation});
    }
    HGLRC handle = wglCreateContext(creation->dc);
    if (!handle) {
        *error = std::string("the client driver made no context: ") + QxLoaderLastFailure();
        return nullptr;
    }
    // Sharing is set up straight after creation, before the new context can own lists of its own.
    if (share && !wglShareLists(share->handle, handle)) {
        *error = std::string("the new context cannot share the other context's lists and textures: ") +
                 QxLoaderLastFailure();
        // No Context owns the handle yet, so it has to be deleted here.
        wglDeleteContext(handle);
        return nullptr;
    }
    auto* context = new Context;
    context->handle = handle;
    context->format = format;
    return context;
}

// The object is freed even when the driver refuses, so the pointer is invalid after either result.
bool DeleteContext(Context* context, std::string* error)
{
    FrontState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    bool deleted = true;
    if (state.booted && !wglDeleteContext(context->handle)) {
        *error = std::string("the client driver could not delete the context: ") + QxLoaderLastFailure();
        deleted = false;
    }
    delete context;
    return deleted;
}

bool CopyContext(Context* source, Context* target, unsigned long mask, std::string* error)
{
    if (!State().booted) {
        *error = State().bootError;
        return false;
    }
    // What the source's thread has queued belongs to its state too.
    if (source == currentContext) {
        QX4R_GL_JUMP(Flush, ());
    }
    if (!wglCopyContext(source->handle, target->handle, static_cast<UINT>(mask))) {
        *error = std::string("the client driver could not copy the state: ") + QxLoaderLastFailure();
        return false;
    }
    return true;
}

bool MakeCurrent(Surface* surface, Context* context, std::string* error)
{
    {
        FrontState& state = State();
        // Held across the test for 0 and the choice of format, so two threads cannot both set the
        // format of one surface. It is released before the driver binds the context.
        std::lock_guard<std::mutex> hold(state.lock);
        if (!state.booted) {
            *error = state.bootError;
            return false;
        }
        if (surface->format == 0 && !SetFormat(surface, context->format, error)) {
            return false;
        }
    }
    // A surface keeps its first format: one used with format 3 refuses a context of format 5, and
    // what was current on the thread stays current.
    if (surface->format != context->format) {
        *error = "the drawable already has pixel format " + std::to_string(surface->format) +
                 " and the context was made for pixel format " + std::to_string(context->format);
        return false;
    }
    if (!wglMakeCurrent(surface->dc, context->handle)) {
        *error = QxLoaderLastFailure();
        // Cleared on failure, so FlushCurrent and FinishCurrent do not call through a binding that
        // was not made.
        currentContext = nullptr;
        currentSurface = nullptr;
        return false;
    }
    currentContext = context;
    currentSurface = surface;
    return true;
}

bool ReleaseCurrent(std::string* error)
{
    // The record is cleared before anything can fail. Once the workstation is down there is
    // nothing left to release, and that counts as success.
    currentContext = nullptr;
    currentSurface = nullptr;
    if (!State().booted) {
        return true;
    }
    if (!wglMakeCurrent(nullptr, nullptr)) {
        *error = QxLoaderLastFailure();
        return false;
    }
    return true;
}

// False means either that the workstation is not running or that the swap was refused; no reason
// is passed on.
bool SwapSurface(Surface* surface)
{
    if (!State().booted) {
        return false;
    }
    return SwapBuffers(surface->dc) != FALSE;
}

bool ReadFront(Surface* surface, uint32_t* pixels, int width, int height, int strideWords)
{
    FrontState& state = State();
    if (!state.booted) {
        return false;
    }
    standin::WindowInfo info;
    if (!standin::GetWindowInfo(surface->window, &info)) {
        return false;
    }
    // Clipped to the window and then to the screen: 640 columns asked of a window 500 wide with
    // 400 columns left before the screen edge copy 400. The rest of each row in pixels is left
    // untouched.
    int columns = std::min(width, info.width);
    int rows = std::min(height, info.height);
    columns = std::min(columns, sim::kFrameWidth - info.x);
    rows = std::min(rows, sim::kFrameHeight - info.y);
    // An empty rectangle is a success that writes nothing. A negative origin stops here too,
    // before it can be used to index the frame memory.
    if (columns <= 0 || rows <= 0 || info.x < 0 || info.y < 0) {
        return true;
    }
    state.workstation->board().Run([&](sim::FrameMemories& memories) {
        const uint32_t* front = memories.Colour(sim::FrameBuffer::Front);
        for (int row = 0; row < rows; ++row) {
            // Rows are copied one at a time because the two sides have different row lengths; with
            // strideWords 640, row 2 starts at word 1280 of pixels.
            std::memcpy(pixels + static_cast<std::size_t>(row) * strideWords,
                        front + sim::FrameMemories::Index(info.x, info.y + row),
                        static_cast<std::size_t>(columns) * sizeof(uint32_t));
        }
    });
    return true;
}

// Straight through the thread's table: this library's own glFlush and glFinish present, and
// these are what they call.
void FlushCurrent()
{
    if (currentContext) {
        QX4R_GL_JUMP(Flush, ());
    }
}

// Depends on the record that MakeCurrent sets and ReleaseCurrent clears, so it does nothing after
// a release.
void FinishCurrent()
{
    if (currentContext) {
        QX4R_GL_JUMP(Finish, ());
    }
}

}  // namespace qxglx
