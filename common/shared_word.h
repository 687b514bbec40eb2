// Words shared with the display driver and the board: busy words of command buffers and the
// SharedArea words. They are written by another agent (the board's DMA engine, the display
// driver) while this thread spins on them, so every access goes through these helpers.
#ifndef QX4R_COMMON_SHARED_WORD_H
#define QX4R_COMMON_SHARED_WORD_H

#include <stdint.h>

static inline uint32_t SharedWordLoad(const volatile uint32_t* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

static inline void SharedWordStore(volatile uint32_t* word, uint32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

static inline uint32_t SharedWordOr(volatile uint32_t* word, uint32_t bits)
{
    return __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL);
}

static inline uint32_t SharedWordAnd(volatile uint32_t* word, uint32_t bits)
{
    return __atomic_fetch_and(word, bits, __ATOMIC_ACQ_REL);
}

#endif
