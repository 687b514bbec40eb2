// The known frame drawn with OpenGL calls, for the fuzzers and tests that go through the loader:
// window coordinates as object coordinates, a black window and one white rectangle of pixels
// x 2..9, y 2..7 (from the bottom), the frame CheckKnownFrame expects.
#ifndef QX4R_TESTS_FUZZ_FUZZ_GL_H
#define QX4R_TESTS_FUZZ_FUZZ_GL_H

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "qx4r_loader.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace fuzz {

// Viewport and projection of a width x height window, with an identity modelview.
inline void WindowCoordinates(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

inline void ClearToBlack()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The white rectangle, in the current state.
inline void KnownRectangle()
{
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(2, 2);
    glVertex2f(10, 2);
    glVertex2f(10, 8);
    glVertex2f(2, 8);
    glEnd();
}

// The whole known frame in a fresh context, finished; the GL error it left.
inline GLenum DrawKnownFrame(int width, int height)
{
    WindowCoordinates(width, height);
    ClearToBlack();
    KnownRectangle();
    glFinish();
    return glGetError();
}

// The known frame drawn with `context` current on `window` (width x height), then the context
// deleted and the window destroyed; the window's back buffer (rows from the top) in *rgba and
// the GL error the drawing left.
inline GLenum DrawKnownFrameAndClose(sim::Workstation& workstation, Window& window, HGLRC context, int width,
                                     int height, std::vector<uint8_t>* rgba, int* readWidth, int* readHeight)
{
    GLenum error = DrawKnownFrame(width, height);
    workstation.display().ReadWindowPixels(window.window, sim::FrameBuffer::Back, rgba, readWidth, readHeight);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    DestroyWindow(window);
    return error;
}

}  // namespace fuzz

#endif
