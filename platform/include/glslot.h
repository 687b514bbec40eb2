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

// Every GL call reads the slot, so the client driver reads it inline where the platform lets
// it: on the workstation the thread-local variable itself, in the initial-exec model (one load
// of its offset, one load from the thread pointer; no call); on Windows the function.
#if defined(_WIN32)
static inline void* QxGlThreadSlot(void)
{
    return QxGetGlThreadSlot();
}
#else
extern __thread void* qx_glThreadSlot __attribute__((tls_model("initial-exec")));
static inline void* QxGlThreadSlot(void)
{
    return qx_glThreadSlot;
}
#endif

#ifdef __cplusplus
}
#endif

#endif
