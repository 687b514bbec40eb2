// The thread's OpenGL context slot on this workstation: a thread-local pointer of the platform
// library, so the loader and the client driver see the same slot.
#include <windows.h>

#include "glslot.h"

namespace {
// Every GL call reads the slot: the initial-exec model makes that one load from the thread
// pointer instead of a call to resolve the variable. The eight bytes fit the static space the C
// library keeps for libraries loaded later, as OpenGL libraries are.
__attribute__((tls_model("initial-exec"))) thread_local void* t_glSlot = nullptr;
}

extern "C" void* WINAPI QxGetGlThreadSlot(void) { return t_glSlot; }

extern "C" void WINAPI QxSetGlThreadSlot(void* value) { t_glSlot = value; }
