// What every host renderer shares: the fragment writers, host fog, and the point renderers.
#include <math.h>

#include "icd/raster/raster.h"

// ---- fragment writers -------------------------------------------------------------------------------
// Fragments left of or below the window cannot be carried by the packed position word (its x
// would spill into y); the GP would discard them anyway, so they are not sent.
void WriteFragmentRgba(GlContext* context, const FragmentRecord* fragment)
{
    if (!PackablePosition(fragment->x, fragment->y)) return;
    uint32_t* words = RingEmit(context, GpCode_Fragment, 6);
    words[1] = PackPosition(fragment->x, fragment->y);
    words[2] = (uint32_t)fragment->z;
    // The command wants blue first, while the record holds red, green, blue, alpha. The coverage
    // field is not sent, so the caller must already have worked it into the colour.
    PutFloat(&words[3], fragment->color[2]);
    PutFloat(&words[4], fragment->color[1]);
    PutFloat(&words[5], fragment->color[0]);
    PutFloat(&words[6], fragment->color[3]);
}

void WriteFragmentIndex(GlContext* context, const FragmentRecord* fragment)
{
    if (!PackablePosition(fragment->x, fragment->y)) return;
    uint32_t* words = RingEmit(context, GpCode_FragmentIndex, 3);
    words[1] = PackPosition(fragment->x, fragment->y);
    words[2] = (uint32_t)fragment->z;
    // In colour-index mode color[0] holds the index and the other three components are ignored.
    PutFloat(&words[3], fragment->color[0]);
}

GLfloat IndexWithCoverage(GLfloat index, GLfloat coverage)
{
    uint32_t whole = (uint32_t)TruncInt(index);
    // The low four bits of the index are replaced by the coverage, rounded to 0 to 15. Index 37
    // with coverage 0.5 keeps 32 and adds 8, giving 40.
    return (GLfloat)((whole >> 4) * 16u + (uint32_t)TruncInt(coverage * 15.0f + 0.5f));
}

BOOL TexturingInUse(const GlContext* context)
{
    // The hook pointer itself is the switch; SmoothPoint relies on this when it clears the pointer
    // for a while.
    return context->raster.textureFragment != 0;
}

// ---- fog ---------------------------------------------------------------------------------------------
GLfloat FogFactor(const GlContext* context, GLfloat distance)
{
    const FogState* fog = &context->gl.attrib.fog;
    GLfloat d = fabsf(distance);
    switch (fog->mode) {
    case GL_LINEAR:
        // Equal start and end would divide by zero; the factor 0 stands for full fog.
        if (fog->end == fog->start) return 0.0f;
        // Not limited here: with start 10, end 20 and a distance of 5 the factor is 1.5.
        // ApplyFactorFog brings it into 0 to 1.
        return (fog->end - d) / (fog->end - fog->start);
    case GL_EXP2: {
        GLfloat x = fog->density * d;
        return expf(-(x * x));
    }
    default:
        return expf(-fog->density * d);
    }
}

void ApplyFactorFog(GlContext* context, GLfloat* color, GLfloat factor)
{
    GLfloat f = factor;
    // Written as a negated comparison so that a NaN factor also becomes 0 instead of spreading
    // into the colour.
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    const FogState* fog = &context->gl.attrib.fog;
    if (context->format.colorIndex) {
        // The fog index is added in proportion: index 10 with factor 0.25 and fog index 4 becomes
        // 13.
        color[0] = color[0] + (1.0f - f) * fog->index;
        return;
    }
    // The fog colour is kept in colour-buffer units already.
    for (int i = 0; i < 3; ++i) {
        // Only red, green and blue are blended; alpha passes through fog unchanged.
        color[i] = f * color[i] + (1.0f - f) * fog->color[i];
    }
}

void ApplyDistanceFog(GlContext* context, GLfloat* color, GLfloat value)
{
    ApplyFactorFog(context, color, FogFactor(context, value));
}

GLfloat VertexFogFactor(GlContext* context, HostVertex* vertex)
{
    // Eye coordinates are computed on demand, and the completed bit keeps the work from being
    // repeated. vertex->eye must not be read before this.
    if (!(vertex->completed & VERTEX_EYE_FOG)) vertex->complete(context, vertex, VERTEX_EYE_FOG);
    return FogFactor(context, vertex->eye[2]);
}

// ---- points ------------------------------------------------------------------------------------------
// z, colour, texture and fog of a point, once for all its pixels.
static void PointFragment(GlContext* context, HostVertex* vertex, FragmentRecord* fragment)
{
    int32_t offset = context->raster.pointZOffset;
    // The sum is formed in double because two 32-bit integers could overflow when added.
    int32_t z = TruncIntD((double)TruncInt(vertex->window[2]) + (double)offset);
    // Without an offset the vertex's own depth is used as it is, so the clamp is skipped.
    if (offset != 0) z = ClampDepth(context, z);
    fragment->z = z;
    const GLfloat* color = vertex->color;
    fragment->color[0] = color[0];
    fragment->color[1] = color[1];
    fragment->color[2] = color[2];
    fragment->color[3] = color[3];
    fragment->coverage = 1.0f;
    if (TexturingInUse(context)) {
        if (!(vertex->completed & VERTEX_TEXTURE)) vertex->complete(context, vertex, VERTEX_TEXTURE);
        GLfloat q = vertex->texture[3];
        // A q of zero gives coordinates of 0 instead of a division by zero.
        GLfloat inverse = q == 0.0f ? 0.0f : 1.0f / q;
        context->raster.textureFragment(context, fragment->color, vertex->texture[0] * inverse,
                                        vertex->texture[1] * inverse, 1.0f);
    }
    // Fog comes after texturing because it must act on the textured colour.
    if (context->gl.attrib.enable.fog) {
        if (!(vertex->completed & VERTEX_EYE_FOG)) vertex->complete(context, vertex, VERTEX_EYE_FOG);
        context->raster.pointFog(context, fragment->color, vertex->eye[2]);
    }
}

void SinglePixelPoint(GlContext* context, HostVertex* vertex)
{
    FragmentRecord fragment;
    fragment.x = TruncInt(vertex->window[0]);
    fragment.y = TruncInt(vertex->window[1]);
    PointFragment(context, vertex, &fragment);
    EmitHostBegin(context);
    context->raster.fragmentWriter(context, &fragment);
    EmitHostEnd(context);
}

void WidePoint(GlContext* context, HostVertex* vertex)
{
    int32_t n = context->geometry.aliasedPointSize;
    GLfloat x = vertex->window[0], y = vertex->window[1];
    // An odd size is centred on the pixel holding the point, an even size on the nearest pixel
    // corner. At x = 10.7, size 3 covers columns 9 to 11 and size 4 covers 9 to 12.
    int32_t x0 = (n & 1) ? TruncInt(x) - n / 2 : TruncInt(x + 0.5f) - n / 2;
    int32_t y0 = (n & 1) ? TruncInt(y) - n / 2 : TruncInt(y + 0.5f) - n / 2;
    FragmentRecord fragment;
    // Depth, colour, texture and fog are worked out once; the loops change just x and y.
    PointFragment(context, vertex, &fragment);
    FragmentWriterProc writer = context->raster.fragmentWriter;
    EmitHostBegin(context);
    for (int32_t row = y0; row < y0 + n; ++row) {
        fragment.y = row;
        for (int32_t column = x0; column < x0 + n; ++column) {
            fragment.x = column;
            writer(context, &fragment);
        }
    }
    EmitHostEnd(context);
}

// Covered share of a pixel whose centre is (dx, dy) from the point's centre, in sixteenths.
static inline GLfloat PointCoverage(GLfloat dx, GLfloat dy, GLfloat r2)
{
    // Centres of a 4 by 4 grid within the pixel, measured from the pixel's centre.
    static const GLfloat offsets[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
    uint32_t count = 0;
    for (int j = 0; j < 4; ++j) {
        GLfloat sy = dy + offsets[j];
        for (int i = 0; i < 4; ++i) {
            GLfloat sx = dx + offsets[i];
            // Comparing squares avoids a root; a sample exactly on the circle counts as covered.
            if (sx * sx + sy * sy <= r2) ++count;
        }
    }
    return (GLfloat)count / 16.0f;
}

static void SmoothPoint(GlContext* context, HostVertex* vertex, BOOL index)
{
    GLfloat r = context->geometry.smoothPointSize * 0.5f;
    GLfloat x = vertex->window[0], y = vertex->window[1];
    FragmentRecord base;
    if (index) {
        // Colour-index points carry no texture.
        TextureFragmentProc texture = context->raster.textureFragment;
        // Cleared so that PointFragment sees texturing as off. It must be restored straight after,
        // since the pointer is shared by later primitives.
        context->raster.textureFragment = 0;
        PointFragment(context, vertex, &base);
        context->raster.textureFragment = texture;
    } else {
        PointFragment(context, vertex, &base);
    }
    FragmentWriterProc writer = context->raster.fragmentWriter;
    int32_t c0 = TruncInt(x - r), c1 = TruncInt(x + r), r0 = TruncInt(y - r), r1 = TruncInt(y + r);
    EmitHostBegin(context);
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t column = c0; column <= c1; ++column) {
            GLfloat coverage = PointCoverage((GLfloat)column + 0.5f - x, (GLfloat)row + 0.5f - y, r * r);
            if (coverage <= 0.0f) continue;
            // A fresh copy per pixel: scaling the alpha of base itself would multiply the
            // coverages of successive pixels together.
            FragmentRecord fragment = base;
            fragment.x = column;
            fragment.y = row;
            fragment.coverage = coverage;
            if (index) {
                fragment.color[0] = IndexWithCoverage(base.color[0], coverage);
            } else {
                fragment.color[3] = base.color[3] * coverage;
            }
            writer(context, &fragment);
        }
    }
    EmitHostEnd(context);
}

void SmoothPointRgba(GlContext* context, HostVertex* vertex)
{
    SmoothPoint(context, vertex, FALSE);
}

void SmoothPointIndex(GlContext* context, HostVertex* vertex)
{
    SmoothPoint(context, vertex, TRUE);
}
