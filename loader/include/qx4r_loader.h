// The workstation's OpenGL loader (the opengl32 role): besides the 336 OpenGL 1.1 entry points
// and the wgl context calls declared in <windows.h>, it offers three calls of its own for the
// tool and the tests.
#ifndef QX4R_LOADER_H
#define QX4R_LOADER_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Why the calling thread's last failed loader call failed (finding, loading or refusing the
// client driver, or a context call the loader refused), in one line; "" when none has failed.
// The text stays valid until the same thread's next failure.
const char* QxLoaderLastFailure(void);

// Detaches and unloads the client driver (DllInitialize with DLL_PROCESS_DETACH, which also
// detaches the calling thread) and forgets every context handle, so that the next context
// creation finds and loads the driver afresh. No other thread may be inside OpenGL meanwhile;
// threads that had a context current find none at their next wgl call.
void QxLoaderUnload(void);

// TRUE while a client driver is loaded.
BOOL QxLoaderDriverLoaded(void);

#ifdef __cplusplus
}
#endif

#endif
