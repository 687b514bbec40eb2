// How GL state values are encoded in the GP's state commands. The state entries and the state
// uploads both send through these, so the GP sees one encoding whichever sent the value.
// Each returns -1 for a value the command does not accept.
#ifndef QX4R_ICD_CMD_GP_CODES_H
#define QX4R_ICD_CMD_GP_CODES_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

// AlphaFunc, DepthFunc, StencilFunc: GL_NEVER 0 ... GL_ALWAYS 7.
static inline int32_t GpCompareCode(GLenum function)
{
    return function >= GL_NEVER && function <= GL_ALWAYS ? (int32_t)(function - GL_NEVER) : -1;
}

static inline int32_t GpBlendSourceCode(GLenum factor)
{
    switch (factor) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_DST_COLOR: return 2;
    case GL_ONE_MINUS_DST_COLOR: return 3;
    case GL_SRC_ALPHA: return 4;
    case GL_ONE_MINUS_SRC_ALPHA: return 5;
    case GL_DST_ALPHA: return 6;
    case GL_ONE_MINUS_DST_ALPHA: return 7;
    case GL_SRC_ALPHA_SATURATE: return 8;
    default: return -1;
    }
}

static inline int32_t GpBlendDestinationCode(GLenum factor)
{
    switch (factor) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return 2;
    case GL_ONE_MINUS_SRC_COLOR: return 3;
    case GL_SRC_ALPHA: return 4;
    case GL_ONE_MINUS_SRC_ALPHA: return 5;
    case GL_DST_ALPHA: return 6;
    case GL_ONE_MINUS_DST_ALPHA: return 7;
    default: return -1;
    }
}

// LogicOp: GL_CLEAR 0 ... GL_SET 15.
static inline int32_t GpLogicOpCode(GLenum opcode)
{
    return opcode >= GL_CLEAR && opcode <= GL_SET ? (int32_t)(opcode - GL_CLEAR) : -1;
}

static inline int32_t GpStencilOpCode(GLenum op)
{
    switch (op) {
    case GL_KEEP: return 0;
    case GL_ZERO: return 1;
    case GL_REPLACE: return 2;
    case GL_INCR: return 3;
    case GL_DECR: return 4;
    case GL_INVERT: return 5;
    default: return -1;
    }
}

static inline int32_t GpCullFaceCode(GLenum mode)
{
    switch (mode) {
    case GL_FRONT: return 1;
    case GL_BACK: return 0;
    case GL_FRONT_AND_BACK: return 2;
    default: return -1;
    }
}

static inline int32_t GpFrontFaceCode(GLenum mode)
{
    return mode == GL_CW ? 1 : mode == GL_CCW ? 0 : -1;
}

// The face word of PolygonMode, Material and ColorMaterial (a mask: 1 front, 2 back).
static inline int32_t GpFaceCode(GLenum face)
{
    switch (face) {
    case GL_FRONT: return 1;
    case GL_BACK: return 2;
    case GL_FRONT_AND_BACK: return 3;
    default: return -1;
    }
}

static inline int32_t GpPolygonModeCode(GLenum mode)
{
    switch (mode) {
    case GL_POINT: return 0;
    case GL_LINE: return 1;
    case GL_FILL: return 2;
    default: return -1;
    }
}

static inline int32_t GpColorMaterialModeCode(GLenum mode)
{
    switch (mode) {
    case GL_EMISSION: return 0;
    case GL_AMBIENT: return 1;
    case GL_DIFFUSE: return 2;
    case GL_SPECULAR: return 3;
    case GL_AMBIENT_AND_DIFFUSE: return 4;
    default: return -1;
    }
}

static inline int32_t GpFogModeCode(GLint mode)
{
    switch (mode) {
    case GL_LINEAR: return 1;
    case GL_EXP: return 2;
    case GL_EXP2: return 3;
    default: return -1;
    }
}

#endif
