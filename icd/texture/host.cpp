// Texturing on the host path: the texture in use, its sampling procedures, and the texture
// coordinates of host vertices.
#include "icd/frame/frame.h"
#include "icd/geometry/geometry.h"
#include "icd/texture/texture_internal.h"

// The raster hooks take a context, while the sampling code takes a sampler. This adapter and the
// two after it pass on the sampler embedded in the context, so SelectHostTexturing must have
// filled it before they run.
static void HostFragment(GlContext* context, GLfloat* color, GLfloat s, GLfloat t, GLfloat rho2)
{
    HostTextureFragment(&context->texture.sampler, color, s, t, rho2);
}

static GLfloat HostTriangleRho(GlContext* context, const GLfloat* dx, const GLfloat* dy, GLfloat sw, GLfloat tw,
                               GLfloat qw)
{
    return HostTriangleLod(&context->texture.sampler, dx, dy, sw, tw, qw);
}

static GLfloat HostLineRho(GlContext* context, const GLfloat* delta, const GLfloat* change, GLfloat sw, GLfloat tw,
                           GLfloat qw)
{
    return HostLineLod(&context->texture.sampler, delta, change, sw, tw, qw);
}

void TextureCoordinates(GlContext* context, HostVertex* vertex)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    const TextureState* t = &context->gl.attrib.texture;
    GLenum modes[4];
    GLfloat objectPlanes[4][4], eyePlanes[4][4];
    uint32_t needs = 0;
    for (int c = 0; c < 4; ++c) {
        // Mode 0 matches no case in GenerateTextureCoordinates, so a coordinate without generation
        // keeps the value the vertex brought.
        modes[c] = enable->textureGen[c] ? t->gen[c].mode : 0;
        for (int i = 0; i < 4; ++i) {
            objectPlanes[c][i] = t->gen[c].objectPlane[i];
            eyePlanes[c][i] = t->gen[c].eyePlane[i];
        }
        if (modes[c] == GL_EYE_LINEAR) needs |= VERTEX_EYE;
        if (modes[c] == GL_SPHERE_MAP && c < 2) needs |= VERTEX_EYE | VERTEX_EYE_NORMAL;
        // Sphere mapping yields two values, for s and t. Clearing the mode for r and q keeps the
        // generator from writing those values into them.
        if (modes[c] == GL_SPHERE_MAP && c >= 2) modes[c] = 0;
    }
    // Eye position and normal are asked for when a mode needs them and they are not yet completed.
    // This comes before the generator, which reads both.
    if (needs & ~vertex->completed) vertex->complete(context, vertex, needs);
    GenerateTextureCoordinates(modes, objectPlanes, eyePlanes, vertex->object, vertex->eye, vertex->normal,
                               context->gl.matrices.textureTop->matrix.m, vertex->texture);
}

void SelectHostTexturing(GlContext* context)
{
    context->geometry.textureCoordProc = TextureCoordinates;
    TextureContext* t = &context->texture;
    const EnableArea* enable = &context->gl.attrib.enable;
    TextureObject* object = 0;
    // 2D takes precedence when both targets are enabled.
    if (enable->texture2D) {
        object = t->bound[TARGET_2D];
    } else if (enable->texture1D) {
        object = t->bound[TARGET_1D];
    }
    // In colour index mode, or with an incomplete texture, the code below runs as if texturing
    // were disabled.
    if (object && (context->format.colorIndex || !TextureComplete(context, object))) object = 0;
    t->samplerTexture = object;
    if (!object) {
        t->sampler.levels = 0;
        context->raster.textureFragment = 0;
        context->raster.triangleLod = 0;
        context->raster.lineLod = 0;
        return;
    }
    HostSampler* s = &t->sampler;
    const TextureParameterBlock* p = &object->parameters;
    // The sampler walks its levels as an array: a copy, taken again whenever an image changes.
    for (int k = 0; k < TEXTURE_LEVELS; ++k) {
        // The refresh comes first, or the copy would hold the level's old sample data.
        RefreshSampleLevel(&object->levels[k]);
        t->samplerLevels[k] = object->levels[k].sample;
    }
    s->levels = t->samplerLevels;
    s->dimensions = object->dimensions;
    s->wrapS = p->wrapS;
    s->wrapT = p->wrapT;
    s->minFilter = p->minFilter;
    s->magFilter = p->magFilter;
    for (int i = 0; i < 4; ++i) s->borderColor[i] = p->borderColor[i];
    // Reads levels, dimensions and filters from the sampler, so it follows those assignments.
    // Environment colour and colour scale are copied, so a change to either needs a new selection.
    SelectHostSampler(s, context->gl.attrib.texture.envMode, context->gl.attrib.texture.envColor,
                      context->geometry.colorScale);
    context->raster.textureFragment = HostFragment;
    context->raster.triangleLod = HostTriangleRho;
    context->raster.lineLod = HostLineRho;
}
