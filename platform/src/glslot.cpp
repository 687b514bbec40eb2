// The thread's OpenGL context slot on this workstation: a thread-local pointer of the platform
// library, so the loader and the client driver see the same slot.
#include <windows.h>

#include "glslot.h"

// Every GL call reads the slot: the initial-exec model makes that one load from the thread
// pointer instead of a call to resolve the variable, here and in the client driver, which reads
// it inline (glslot.h). The eight bytes fit the static space the C library keeps for libraries
// loaded later, as OpenGL libraries are.
extern "C" {
__thread void* qx_glThreadSlot __attribute__((tls_model("initial-exec"))) = nullptr;
}

extern "C" void* WINAPI QxGetGlThreadSlot(void) { return qx_glThreadSlot; }

extern "C" void WINAPI QxSetGlThreadSlot(void* value) { qx_glThreadSlot = value; }
