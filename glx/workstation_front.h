// The workstation side of the GLX front, in plain types: it boots the simulated workstation in
// the process, keeps one workstation window per X drawable, makes driver contexts through the
// loader's wgl calls and reads back what the board drew. The X side (glx.cpp) never sees a
// Win32 type and this side never sees an X type, since the two sets of headers do not mix.
#ifndef QX4R_GLX_WORKSTATION_FRONT_H
#define QX4R_GLX_WORKSTATION_FRONT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qxglx {

// What one of the display driver's pixel formats offers, for the formats an X TrueColor visual
// can show: RGBA, drawing to windows with OpenGL, main plane.
struct FormatFacts {
    int format = 0;  // the display driver's 1-based pixel format number
    bool doubleBuffer = false;
    int colourBits = 0;
    int red = 0, green = 0, blue = 0, alpha = 0;
    int redShift = 0, greenShift = 0, blueShift = 0;
    int depth = 0, stencil = 0;
    int accumRed = 0, accumGreen = 0, accumBlue = 0, accumAlpha = 0;
    int auxBuffers = 0;
};

// Boots the workstation once for the process (later calls only report the outcome). False with
// the reason in `error` when it cannot come up; the reason stays the same for later calls.
bool EnsureWorkstation(std::string* error);

// The RGBA window formats, in the display driver's order.
const std::vector<FormatFacts>& WindowFormats();

struct Surface;   // a workstation window standing for one X drawable
struct Context;   // a driver context

Surface* CreateSurface(int width, int height, std::string* error);
// Follows the X drawable's size; the window moves on the board's screen when it would overlap
// another one.
void ResizeSurface(Surface* surface, int width, int height);
void SurfaceSize(const Surface* surface, int* width, int* height);
// The surface must not be current on any thread.
void DestroySurface(Surface* surface);

// A context for `format`, sharing display lists and textures with `share` when not null.
Context* CreateContext(int format, Context* share, std::string* error);
// The context must not be current on any thread.
bool DeleteContext(Context* context, std::string* error);
// The state groups of `mask` (glPushAttrib's bits) from `source` to `target`, which is not
// current anywhere.
bool CopyContext(Context* source, Context* target, unsigned long mask, std::string* error);
// Makes `context` current on the calling thread, drawing into `surface` (whose pixel format is
// set to the context's on first use). False with the reason when the loader or the driver
// refuses.
bool MakeCurrent(Surface* surface, Context* context, std::string* error);
// Nothing current on the calling thread any more.
bool ReleaseCurrent(std::string* error);
// The pixel format the surface was given, 0 before its first make-current.
int SurfaceFormat(const Surface* surface);

// The back buffer to the front (what was drawn through a context current on the calling thread
// for this surface is flushed first).
bool SwapSurface(Surface* surface);
// The surface's front colour buffer, rows from the top, one word a << 24 | r << 16 | g << 8 | b
// per pixel (the board's own colour words), `strideWords` words per row of `pixels`; the
// rectangle is clipped to the surface. Everything submitted before is drawn first.
bool ReadFront(Surface* surface, uint32_t* pixels, int width, int height, int strideWords);

// The calling thread's current context's glFlush / glFinish (nothing without one).
void FlushCurrent();
void FinishCurrent();

}  // namespace qxglx

#endif
