// The thread's OpenGL context slot: where the client driver keeps its per-thread record.
// Windows keeps it in the thread's own storage; the workstation build in a thread-local
// variable of the platform library.
#ifndef QX4R_PLATFORM_GLSLOT_H
#define QX4R_PLATFORM_GLSLOT_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void* WINAPI QxGetGlThreadSlot(void);
void WINAPI QxSetGlThreadSlot(void* value);

#ifdef __cplusplus
}
#endif

#endif
