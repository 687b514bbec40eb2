// X errors on behalf of GLX, and a trap for the errors of the front's own X requests.
#ifndef QX4R_GLX_X_ERRORS_H
#define QX4R_GLX_X_ERRORS_H

#include <X11/Xlib.h>

namespace qxglx {

// GLX's own error codes, added to the GLX error base.
enum GlxErrorCode {
    GLXBadContext = 0,
    GLXBadDrawable = 2,
    GLXBadPixmap = 3,
    GLXBadCurrentWindow = 5,
    GLXBadFBConfig = 9,
    GLXBadPbuffer = 10,
    GLXBadWindow = 12,
};

// GLX request numbers, which errors carry as their minor code.
enum GlxRequest {
    X_GLXCreateContext = 3,
    X_GLXDestroyContext = 4,
    X_GLXMakeCurrent = 5,
    X_GLXIsDirect = 6,
    X_GLXCopyContext = 10,
    X_GLXSwapBuffers = 11,
    X_GLXUseXFont = 12,
    X_GLXCreateGLXPixmap = 13,
    X_GLXDestroyGLXPixmap = 15,
    X_GLXCreatePixmap = 22,
    X_GLXDestroyPixmap = 23,
    X_GLXCreateNewContext = 24,
    X_GLXQueryContext = 25,
    X_GLXMakeContextCurrent = 26,
    X_GLXCreatePbuffer = 27,
    X_GLXGetDrawableAttributes = 29,
    X_GLXCreateWindow = 31,
    X_GLXDestroyWindow = 32,
};

// Delivers an error to the program's X error handler as if the server had sent it: `code` is a
// core error (BadMatch, ...) when `core`, else a GLX error added to `errorBase`. `major` is the
// GLX request code the server gave the extension.
void SendError(Display* dpy, int code, bool core, int errorBase, int major, int minor, XID resource);

// Calls `hook` when the program closes `dpy`; false when Xlib has no room for it.
bool HookCloseDisplay(Display* dpy, int (*hook)(Display*, XExtCodes*));

// Errors of the requests made between Begin and End go to the trap instead of the program; the
// program's own errors, also those that arrive meanwhile, still reach its handler. End waits
// for the server when `sync` (a reply-bearing request last in the bracket waits already) and
// returns the first trapped error code, 0 for none. One trap at a time in the process.
void BeginTrap(Display* dpy);
int EndTrap(bool sync);

}  // namespace qxglx

#endif
