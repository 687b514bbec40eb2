// What the GLX front does around three of its OpenGL entry points, and the lookup of the others
// by name for glXGetProcAddress.
#ifndef QX4R_GLX_ENTRY_HOOKS_H
#define QX4R_GLX_ENTRY_HOOKS_H

namespace qxglx {

// Before glViewport: a program sets its viewport when its window has changed size, so this is
// where the current drawable's workstation window follows the X window.
void BeforeViewport();
// After glFlush and glFinish: a single-buffered drawable shows what was drawn.
void AfterFlush();

using EntryAddress = void (*)();
// One of the 336 OpenGL 1.1 entry points by its full name ("glBegin"), or null.
EntryAddress FindGlEntry(const char* name);

}  // namespace qxglx

#endif
