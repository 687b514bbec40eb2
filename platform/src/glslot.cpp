// The thread's OpenGL context slot on this workstation: a thread-local pointer of the platform
// library, so the loader and the client driver see the same slot.
#include <windows.h>

#include "glslot.h"

namespace {
thread_local void* t_glSlot = nullptr;
}

extern "C" void* WINAPI QxGetGlThreadSlot(void) { return t_glSlot; }

extern "C" void WINAPI QxSetGlThreadSlot(void* value) { t_glSlot = value; }
