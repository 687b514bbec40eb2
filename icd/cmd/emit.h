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

static inline GLfloat WordFloat(uint32_t word)
{
    return std::bit_cast<GLfloat>(word);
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

// ---- short commands ----
static inline void Emit1(GlContext* context, uint32_t code, uint32_t a)
{
    uint32_t* words = RingEmit(context, code, 1);
    words[1] = a;
}

static inline void Emit2(GlContext* context, uint32_t code, uint32_t a, uint32_t b)
{
    uint32_t* words = RingEmit(context, code, 2);
    words[1] = a;
    words[2] = b;
}

static inline void Emit3(GlContext* context, uint32_t code, uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t* words = RingEmit(context, code, 3);
    words[1] = a;
    words[2] = b;
    words[3] = c;
}

static inline void Emit1f(GlContext* context, uint32_t code, GLfloat a)
{
    uint32_t* words = RingEmit(context, code, 1);
    PutFloat(&words[1], a);
}

// A command of `leadCount` integer words followed by `count` floats.
static inline void EmitFloats(GlContext* context, uint32_t code, const uint32_t* lead, uint32_t leadCount,
                              const GLfloat* v, uint32_t count)
{
    uint32_t* words = RingEmit(context, code, leadCount + count);
    for (uint32_t i = 0; i < leadCount; ++i) words[1 + i] = lead[i];
    for (uint32_t i = 0; i < count; ++i) PutFloat(&words[1 + leadCount + i], v[i]);
}

// Colours go to the GP as blue, green, red, alpha.
static inline void EmitColorBgra(GlContext* context, uint32_t code, const uint32_t* lead, uint32_t leadCount,
                                 const GLfloat* rgba)
{
    GLfloat bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
    EmitFloats(context, code, lead, leadCount, bgra, 4);
}

#endif
