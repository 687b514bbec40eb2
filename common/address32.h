// Records exchanged with the display driver and the miniport carry addresses in 32-bit words,
// as on the x86 target. Every block whose address travels that way is placed in the low 4 GB;
// an address that does not fit is a fault in the caller, never something to truncate.
#ifndef QX4R_COMMON_ADDRESS32_H
#define QX4R_COMMON_ADDRESS32_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static inline uint32_t PackAddress32(const void* address)
{
    uintptr_t value = (uintptr_t)address;
    if (value > 0xFFFFFFFFu) {
        fprintf(stderr, "qx4r: address %p does not fit a 32-bit record word\n", address);
        abort();
    }
    return (uint32_t)value;
}

static inline void* UnpackAddress32(uint32_t word)
{
    return (void*)(uintptr_t)word;
}

#endif
