// The thread's OpenGL context slot on Windows: a thread-local storage index owned by the
// client driver, allocated the first time the slot is used (process attach, under the loader
// lock).
#include <windows.h>

#include "glslot.h"

static DWORD g_slotIndex = TLS_OUT_OF_INDEXES;

static DWORD SlotIndex(void)
{
    if (g_slotIndex == TLS_OUT_OF_INDEXES) {
        g_slotIndex = TlsAlloc();
    }
    return g_slotIndex;
}

extern "C" void* WINAPI QxGetGlThreadSlot(void)
{
    DWORD index = SlotIndex();
    return index == TLS_OUT_OF_INDEXES ? 0 : TlsGetValue(index);
}

extern "C" void WINAPI QxSetGlThreadSlot(void* value)
{
    DWORD index = SlotIndex();
    if (index != TLS_OUT_OF_INDEXES) {
        TlsSetValue(index, value);
    }
}
