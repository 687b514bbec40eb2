// Texture sampling on the host path: texel fetch per base format (with and without a border),
// nearest and linear sampling with repeat and clamp, the level-of-detail rule, the mipmap
// filters and the environment functions. The fetch procedure of a level is chosen once, when the
// level's image changes; the sampling procedures of a texture once, when its state changes.
#ifndef QX4R_ICD_TEXTURE_HOST_SAMPLING_H
#define QX4R_ICD_TEXTURE_HOST_SAMPLING_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/texture_context.h"

// Chooses the level's fetch procedure from its base format and border (an empty level, one
// without a buffer, fetches nothing).
void ChooseTexelFetch(SampleLevel* level);

// Fills the sampler's procedures and derived values from its levels, parameters, the
// environment mode and colour (colour in [0, 1]) and the colour scale.
void SelectHostSampler(HostSampler* sampler, GLenum environmentMode, const GLfloat* environmentColor,
                       const GLfloat* colorScale);

// Samples at (s, t) with rho squared and applies the environment to `color` (host colour scale).
static inline void HostTextureFragment(const HostSampler* sampler, GLfloat* color, GLfloat s, GLfloat t, GLfloat rho2)
{
    SampledTexel texel;
    sampler->sample(sampler, s, t, rho2, &texel);
    sampler->environment(sampler, color, &texel);
}

// Level of detail (rho squared) of a triangle fragment: dx and dy are the gradients of s/w,
// t/w and q/w in window x and y.
GLfloat HostTriangleLod(const HostSampler* sampler, const GLfloat* dx, const GLfloat* dy, GLfloat sw, GLfloat tw,
                        GLfloat qw);
// Of a line fragment: delta is the line's window delta, change the change of s/w, t/w, q/w from
// its first to its last vertex.
GLfloat HostLineLod(const HostSampler* sampler, const GLfloat* delta, const GLfloat* change, GLfloat sw, GLfloat tw,
                    GLfloat qw);

// The completeness rule: level 0 present; under GL_DECAL an RGB or RGBA base format; with a
// mipmap filter every level down to 1 x 1 present with halved sizes, level 0's border and
// requested internal format (the internalformat arguments themselves).
BOOL TextureLevelsComplete(const SampleLevel* levels, const GLint* requestedFormats, uint32_t dimensions,
                           GLenum minFilter, GLenum environmentMode);

// Texture coordinates generated for a vertex: modes per coordinate (0 when generation is off
// for it), planes, object and eye coordinates and the eye normal; then the texture matrix
// (column-major) applied. `coords` holds the current coordinates on entry.
void GenerateTextureCoordinates(const GLenum* modes, const GLfloat (*objectPlanes)[4], const GLfloat (*eyePlanes)[4],
                                const GLfloat* object, const GLfloat* eye, const GLfloat* eyeNormal,
                                const GLfloat* textureMatrix, GLfloat* coords);

#endif
