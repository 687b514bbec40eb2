/*
 * Passes GLX errors to Xlib as if they had come from the server, and holds back errors of the
 * front's own requests. BeginTrap takes a process-wide lock and swaps the error handler; EndTrap
 * restores both. The two must therefore be paired on the same thread, and a nested BeginTrap would
 * block.
 */
#include "glx/x_errors.h"

#include <mutex>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>

namespace qxglx {
namespace {

struct Trap {
    Display* dpy = nullptr;
    unsigned long firstSerial = 0;
    int error = 0;
    XErrorHandler previous = nullptr;
};

std::mutex trapLock;
Trap trap;

int TrapHandler(Display* dpy, XErrorEvent* event)
{
    // Serials tell the requests apart: with firstSerial 50, an error for request 49 still goes to
    // the previous handler.
    if (dpy == trap.dpy && event->serial >= trap.firstSerial) {
        if (trap.error == 0) {
            trap.error = event->error_code;
        }
        return 0;
    }
    return trap.previous ? trap.previous(dpy, event) : 0;
}

}  // namespace

void SendError(Display* dpy, int code, bool core, int errorBase, int major, int minor, XID resource)
{
    xError error = {};
    LockDisplay(dpy);
    error.type = X_Error;
    error.errorCode = static_cast<CARD8>(core ? code : errorBase + code);
    error.sequenceNumber = static_cast<CARD16>(dpy->request);
    error.resourceID = static_cast<CARD32>(resource);
    error.minorCode = static_cast<CARD16>(minor);
    error.majorCode = static_cast<CARD8>(major);
    _XError(dpy, &error);
    UnlockDisplay(dpy);
}

bool HookCloseDisplay(Display* dpy, int (*hook)(Display*, XExtCodes*))
{
    XExtCodes* codes = XAddExtension(dpy);
    if (!codes) {
        return false;
    }
    XESetCloseDisplay(dpy, codes->extension, hook);
    return true;
}

void BeginTrap(Display* dpy)
{
    trapLock.lock();
    trap.dpy = dpy;
    trap.error = 0;
    trap.firstSerial = NextRequest(dpy);
    trap.previous = XSetErrorHandler(&TrapHandler);
}

int EndTrap(bool sync)
{
    if (sync) {
        // Without this wait, errors still on their way could arrive after the old handler is back.
        XSync(trap.dpy, False);
    }
    XSetErrorHandler(trap.previous);
    int error = trap.error;
    trap = Trap{};
    trapLock.unlock();
    return error;
}

}  // namespace qxglx
