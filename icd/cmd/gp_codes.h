// How GL state values are encoded in the GP's state commands. The state entries and the state
// uploads both send through these, so the GP sees one encoding whichever sent the value; the
// encodings themselves are the rows of common/gp_enumerants.inc, which decoders of the command
// stream read too. Each returns -1 for a value the command does not accept.
#ifndef QX4R_ICD_CMD_GP_CODES_H
#define QX4R_ICD_CMD_GP_CODES_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "gp_enumerants.h"

// AlphaFunc, DepthFunc, StencilFunc: GL_NEVER 0 ... GL_ALWAYS 7.
static inline int32_t GpCompareCode(GLenum function)
{
    return GpEnumerantCode(GpEnumerantGroup_Compare, function);
}

static inline int32_t GpBlendSourceCode(GLenum factor)
{
    return GpEnumerantCode(GpEnumerantGroup_BlendSource, factor);
}

static inline int32_t GpBlendDestinationCode(GLenum factor)
{
    return GpEnumerantCode(GpEnumerantGroup_BlendDestination, factor);
}

// LogicOp: GL_CLEAR 0 ... GL_SET 15.
static inline int32_t GpLogicOpCode(GLenum opcode)
{
    return GpEnumerantCode(GpEnumerantGroup_LogicOp, opcode);
}

static inline int32_t GpStencilOpCode(GLenum op)
{
    return GpEnumerantCode(GpEnumerantGroup_StencilOp, op);
}

static inline int32_t GpCullFaceCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_CullFace, mode);
}

static inline int32_t GpFrontFaceCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_FrontFace, mode);
}

// The face word of PolygonMode, Material and ColorMaterial (a mask: 1 front, 2 back).
static inline int32_t GpFaceCode(GLenum face)
{
    return GpEnumerantCode(GpEnumerantGroup_Face, face);
}

static inline int32_t GpPolygonModeCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_PolygonMode, mode);
}

static inline int32_t GpColorMaterialModeCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_ColorMaterialMode, mode);
}

static inline int32_t GpFogModeCode(GLint mode)
{
    return GpEnumerantCode(GpEnumerantGroup_FogMode, (uint32_t)mode);
}

// TexParameter values: the minification filter (id 1), the magnification filter (id 2), the wraps
// (ids 3, 4). With TextureMode bit 1 the two linear-between-levels filters go as their
// single-level forms.
static inline int32_t GpMinFilterCode(GLenum filter, BOOL reduceLinearMipmap)
{
    int32_t code = GpEnumerantCode(GpEnumerantGroup_TexFilter, filter);
    if (reduceLinearMipmap && (filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR)) {
        code = GpEnumerantCode(GpEnumerantGroup_TexFilter,
                               filter == GL_NEAREST_MIPMAP_LINEAR ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    }
    return code;
}

static inline int32_t GpMagFilterCode(GLenum filter)
{
    return filter == GL_NEAREST || filter == GL_LINEAR ? GpEnumerantCode(GpEnumerantGroup_TexFilter, filter) : -1;
}

static inline int32_t GpWrapCode(GLenum wrap)
{
    return GpEnumerantCode(GpEnumerantGroup_TexWrap, wrap);
}

// TexEnv mode and TexGen mode.
static inline int32_t GpTexEnvModeCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_TexEnvMode, mode);
}

static inline int32_t GpTexGenModeCode(GLenum mode)
{
    return GpEnumerantCode(GpEnumerantGroup_TexGenMode, mode);
}

#endif
