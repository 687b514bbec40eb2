// The words of GP commands: float words, saturating conversions, and the emitters of the
// short commands that state entries and state uploads both send.
#ifndef QX4R_ICD_CMD_EMIT_H
#define QX4R_ICD_CMD_EMIT_H

#include <GL/gl.h>
#include <stdint.h>

#include <bit>

#include "icd/cmd/ring.h"

static inline uint32_t FloatBits(GLfloat value)
{
    return std::bit_cast<uint32_t>(value);
}

static inline void PutFloat(uint32_t* word, GLfloat value)
{
    *word = std::bit_cast<uint32_t>(value);
}

// Truncation toward zero that saturates instead of overflowing: coordinates far outside the
// window must not turn into undefined conversions.
static inline int32_t TruncInt(GLfloat value)
{
    if (value >= 2147483520.0f) return 2147483520;
    if (value <= -2147483520.0f) return -2147483520;
    if (value != value) return 0;
    return (int32_t)value;
}

static inline int32_t TruncIntD(double value)
{
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483647.0) return -2147483647;
    if (value != value) return 0;
    return (int32_t)value;
}

#endif
