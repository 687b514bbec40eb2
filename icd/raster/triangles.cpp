// Host triangles: facing and culling, two-sided and flat colours, polygon modes and offset, the
// fills that walk edges into spans, and the antialiased fill.
#include <math.h>

#include "icd/raster/raster.h"

// ---- facing, culling and colours ------------------------------------------------------------------------
static inline BOOL Culled(const GlContext* context, BOOL front)
{
    if (!context->gl.attrib.enable.cullFace) return FALSE;
    switch (context->gl.attrib.polygon.cullFaceMode) {
    case GL_FRONT_AND_BACK: return TRUE;
    case GL_FRONT: return front;
    default: return !front;
    }
}

// Points every vertex's colour pointer at the colour this face uses and completes what the
// renderers read; returns the colour of the provoking vertex.
static const GLfloat* ChooseColors(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c, BOOL front)
{
    const GlState* gl = &context->gl;
    // Back colours exist only under two-sided lighting; in every other case a back face uses the
    // front colour.
    BOOL back = !front && gl->attrib.enable.lighting && gl->attrib.lighting.twoSide;
    uint32_t colorBit = back ? VERTEX_BACK_COLOR : VERTEX_FRONT_COLOR;
    uint32_t needs = context->geometry.lineNeeds;
    HostVertex* vertices[3] = {a, b, c};
    if (gl->attrib.lighting.shadeModel == GL_SMOOTH) {
        for (int i = 0; i < 3; ++i) {
            HostVertex* v = vertices[i];
            // Vertex values are computed on demand: complete is asked for what the renderers need
            // plus the colour of the chosen side.
            v->complete(context, v, needs | colorBit);
            v->color = back ? v->backColor : v->frontColor;
        }
        return a->color;
    }
    HostVertex* provoking = context->geometry.provokingVertex;
    // Without a recorded provoking vertex the last one counts, as OpenGL defines for separate
    // triangles. Callers must therefore pass a, b, c in their original order, not sorted.
    if (!provoking) provoking = c;
    provoking->complete(context, provoking, needs | colorBit | (needs & (VERTEX_EYE | VERTEX_EYE_NORMAL)));
    GLfloat* chosen = back ? provoking->backColor : provoking->frontColor;
    for (int i = 0; i < 3; ++i) {
        vertices[i]->complete(context, vertices[i], needs);
        // All three vertices share one pointer into the provoking vertex, so that vertex must stay
        // alive and unchanged until the triangle is drawn.
        vertices[i]->color = chosen;
    }
    return chosen;
}

// Non-finite window coordinates (from NaN or infinite input) give no pixels: OpenGL leaves them
// undefined, and no walk may depend on them.
static inline BOOL FiniteWindows(const HostVertex* a, const HostVertex* b, const HostVertex* c)
{
    const HostVertex* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        if (!isfinite(v[i]->window[0]) || !isfinite(v[i]->window[1]) || !isfinite(v[i]->window[2])) return FALSE;
    }
    return TRUE;
}

// Undoes ChooseColors once the triangle is drawn. A vertex used again would otherwise keep its
// back colour, or a pointer into another vertex.
static inline void RestoreColors(HostVertex* a, HostVertex* b, HostVertex* c)
{
    a->color = a->frontColor;
    b->color = b->frontColor;
    c->color = c->frontColor;
}

// Adds the constant part and the slope part to `base`. With offsetUnits 0, offsetFactor 2,
// gradients -30 and 10 and base 100, the slope is 30 and the result 160.
int32_t PolygonOffsetValue(const GlContext* context, int32_t zDx, int32_t zDy, int32_t base)
{
    const PolygonState* p = &context->gl.attrib.polygon;
    // Converted to float before the sign is dropped, because the smallest integer has no positive
    // counterpart.
    GLfloat dx = fabsf((GLfloat)zDx), dy = fabsf((GLfloat)zDy);
    GLfloat slope = dx > dy ? dx : dy;
    return TruncInt((GLfloat)base + (GLfloat)context->depthMaximum * p->offsetUnits * context->polygonOffsetUnitScale +
                    p->offsetFactor * slope);
}

// The offset of a polygon drawn as points or lines, from its own depth gradients.
static int32_t EdgeOffset(const GlContext* context, const HostVertex* a, const HostVertex* b, const HostVertex* c,
                          GLfloat area)
{
    // A zero area must not divide: points and lines are drawn for degenerate triangles too, so
    // their offset needs some finite gradient. For a = (4, 0) with z 40, b = (0, 4) and c = (0,
    // 0), both with z 0, the area is 16, zDx is 40 * 4 / 16 = 10 and zDy is 0.
    GLfloat inverse = area == 0.0f ? 1.0f : 1.0f / area;
    GLfloat xa = a->window[0], ya = a->window[1], za = a->window[2];
    GLfloat xb = b->window[0], yb = b->window[1], zb = b->window[2];
    GLfloat xc = c->window[0], yc = c->window[1], zc = c->window[2];
    int32_t zDx = TruncInt(((za - zc) * (yb - yc) - (zb - zc) * (ya - yc)) * inverse);
    int32_t zDy = TruncInt(((zb - zc) * (xa - xc) - (za - zc) * (xb - xc)) * inverse);
    return PolygonOffsetValue(context, zDx, zDy, 0);
}

// Sorted by window y, smallest first; TRUE when the order is an odd permutation of a, b, c.
static inline BOOL SortByY(HostVertex** v)
{
    BOOL odd = FALSE;
    HostVertex* t;
    if (v[1]->window[1] < v[0]->window[1]) {
        t = v[0], v[0] = v[1], v[1] = t;
        odd = !odd;
    }
    if (v[2]->window[1] < v[1]->window[1]) {
        t = v[1], v[1] = v[2], v[2] = t;
        odd = !odd;
        if (v[1]->window[1] < v[0]->window[1]) {
            t = v[0], v[0] = v[1], v[1] = t;
            odd = !odd;
        }
    }
    return odd;
}

// Expects the vertices from SortByY. Fills in geometry and state flags; flatColor is left to the
// caller and the gradients to the fill.
static void FillSetup(GlContext* context, HostVertex* const* sorted, TriangleSetup* setup)
{
    HostVertex *t = sorted[0], *m = sorted[1], *b = sorted[2];
    setup->top = t;
    setup->middle = m;
    setup->bottom = b;
    setup->dxTB = t->window[0] - b->window[0];
    setup->dxMB = m->window[0] - b->window[0];
    setup->dyTB = t->window[1] - b->window[1];
    setup->dyMB = m->window[1] - b->window[1];
    // Twice the signed area, measured from the bottom vertex. It is the divisor of every gradient,
    // so a caller must not go on to a fill when it is zero.
    setup->area = setup->dxTB * setup->dyMB - setup->dxMB * setup->dyTB;
    // With top (0, 0), middle (5, 5) and bottom (0, 10) the area is 50, positive, and the middle
    // vertex lies right of the long edge. The long edge is then the left side of every row.
    setup->middleRight = setup->area > 0.0f;
    const GlState* gl = &context->gl;
    setup->smooth = gl->attrib.lighting.shadeModel == GL_SMOOTH;
    setup->depth = gl->attrib.enable.depthTest;
    setup->texture = TexturingInUse(context);
    setup->fog = gl->attrib.enable.fog;
    setup->offset = 0;
}

// Handles differing face modes and unfilled polygons. Facing is found from the unsorted vertices
// first, since the mode, the culling and the colours all depend on it.
void PerFaceTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    if (!FiniteWindows(a, b, c)) return;
    GLfloat area = (b->window[1] - c->window[1]) * (a->window[0] - c->window[0]) -
                   (a->window[1] - c->window[1]) * (b->window[0] - c->window[0]);
    // Positive area is front for GL_CCW and back for GL_CW. A zero area counts as not positive, so
    // it is a back face under GL_CCW and a front face under GL_CW.
    BOOL front = (area > 0.0f) != (context->gl.attrib.polygon.frontFace == GL_CW);
    if (Culled(context, front)) return;
    const PolygonState* p = &context->gl.attrib.polygon;
    GLenum mode = front ? p->frontMode : p->backMode;
    const EnableArea* enable = &context->gl.attrib.enable;
    const GLfloat* chosen = ChooseColors(context, a, b, c, front);
    GeometryContext* g = &context->geometry;
    if (mode == GL_POINT) {
        int32_t offset = enable->polygonOffsetPoint ? EdgeOffset(context, a, b, c, area) : 0;
        // The point renderer takes no offset argument, so the value travels in the context and is
        // reset below; otherwise later points would inherit it.
        context->raster.pointZOffset = offset;
        // Edge flags keep the inner edges of a split polygon invisible. In point mode a vertex is
        // drawn if its own flag is set.
        if (a->edgeFlag) g->pointRenderer(context, a);
        if (b->edgeFlag) g->pointRenderer(context, b);
        if (c->edgeFlag) g->pointRenderer(context, c);
        context->raster.pointZOffset = 0;
    } else if (mode == GL_LINE) {
        uint32_t offset = enable->polygonOffsetLine ? (uint32_t)EdgeOffset(context, a, b, c, area) : 0u;
        // A vertex's flag governs the edge that starts at it: a for a-b, b for b-c, c for c-a.
        if (a->edgeFlag) g->lineRenderer(context, a, b, offset);
        if (b->edgeFlag) g->lineRenderer(context, b, c, offset);
        if (c->edgeFlag) g->lineRenderer(context, c, a, offset);
    } else if (area != 0.0f) {
        HostVertex* sorted[3] = {a, b, c};
        // The permutation is not needed, because the facing is already known.
        SortByY(sorted);
        TriangleSetup setup;
        FillSetup(context, sorted, &setup);
        // Tested again because this area is computed from other differences, and rounding can make
        // it zero where the first one was not.
        if (setup.area != 0.0f) {
            setup.flatColor = setup.smooth ? 0 : chosen;
            RasterFillProc fill = front ? context->raster.frontFill : context->raster.backFill;
            if (fill) fill(context, sorted[0], sorted[1], sorted[2], &setup);
        }
    }
    RestoreColors(a, b, c);
}

// Both faces filled: sort first, decide the facing from the sorted area and the permutation.
static inline void FilledTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    if (!FiniteWindows(a, b, c)) return;
    HostVertex* sorted[3] = {a, b, c};
    BOOL odd = SortByY(sorted);
    TriangleSetup setup;
    FillSetup(context, sorted, &setup);
    if (setup.area == 0.0f) return;
    // Each swap reverses the winding, and with it the sign of the area, so an odd permutation
    // flips the result back to that of a, b, c.
    BOOL positive = (setup.area > 0.0f) != odd;
    BOOL front = positive != (context->gl.attrib.polygon.frontFace == GL_CW);
    if (Culled(context, front)) return;
    // Takes the caller's vertex order, since the fallback for the provoking vertex is c.
    setup.flatColor = ChooseColors(context, a, b, c, front);
    if (setup.smooth) setup.flatColor = 0;
    // Serves back faces as well: this renderer is selected only when frontFill and backFill are
    // the same procedure.
    context->raster.frontFill(context, sorted[0], sorted[1], sorted[2], &setup);
    RestoreColors(a, b, c);
}

// Same body as FilledTriangleSmooth; shading follows setup.smooth, which FillSetup reads from the
// current state.
void FilledTriangleFlat(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    FilledTriangle(context, a, b, c);
}

void FilledTriangleSmooth(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    FilledTriangle(context, a, b, c);
}

// ---- gradients and edge walking ------------------------------------------------------------------------
static inline GLfloat FogValue(GlContext* context, HostVertex* v)
{
    if (context->raster.vertexFog) return context->raster.vertexFog(context, v);
    if (!(v->completed & VERTEX_EYE_FOG)) v->complete(context, v, VERTEX_EYE_FOG);
    return v->eye[2];
}

// Scales s, t and q by window[3], so that the products can be interpolated linearly and the
// division by q in GeneralPixel removes the factor. With s = 0.5, q = 1 and window[3] = 0.25,
// 0.125 / 0.25 gives 0.5 again. The third texture component is not used.
static inline void TextureValues(GlContext* context, HostVertex* v, GLfloat* out)
{
    if (!(v->completed & VERTEX_TEXTURE)) v->complete(context, v, VERTEX_TEXTURE);
    GLfloat w = v->window[3];
    out[0] = v->texture[0] * w;
    out[1] = v->texture[1] * w;
    out[2] = v->texture[3] * w;
}

// The per-vertex values a fill interpolates, for top, middle and bottom.
struct VertexValues {
    GLfloat texture[3][3];
    GLfloat fog[3];
};

// Solves the plane through three values for its change per pixel in x and y. Top (0, 0), middle
// (4, 2), bottom (0, 4) with values 0, 4, 0 have area 16, giving dx = (0 * -2 - 4 * -4) / 16 = 1
// and dy = 0: the value equals x. The area must not be zero.
static inline void Gradient(const TriangleSetup* s, GLfloat vt, GLfloat vm, GLfloat vb, GLfloat* dx, GLfloat* dy)
{
    GLfloat inverse = 1.0f / s->area;
    *dx = ((vt - vb) * s->dyMB - (vm - vb) * s->dyTB) * inverse;
    *dy = ((vm - vb) * s->dxTB - (vt - vb) * s->dxMB) * inverse;
}

// Must run before PolygonOffsetValue and the row walk, which read the gradients from the setup.
// Colours come through each vertex's colour pointer, so ChooseColors has to have run as well.
static void ComputeGradients(GlContext* context, TriangleSetup* s, VertexValues* values, BOOL depth, BOOL smooth,
                             BOOL general)
{
    HostVertex *t = s->top, *m = s->middle, *b = s->bottom;
    if (smooth) {
        uint32_t n = context->format.colorIndex ? 1u : 4u;
        for (uint32_t i = 0; i < n; ++i) Gradient(s, t->color[i], m->color[i], b->color[i], &s->colorDx[i], &s->colorDy[i]);
        // Index mode interpolates one component; the others are zeroed because ClipSpan and Step
        // always advance four.
        for (uint32_t i = n; i < 4; ++i) s->colorDx[i] = s->colorDy[i] = 0.0f;
    }
    // Zero stays in place without a depth test, as the span start and the polygon offset read
    // these fields regardless.
    s->zDx = s->zDy = 0;
    if (depth) {
        GLfloat dx, dy;
        Gradient(s, t->window[2], m->window[2], b->window[2], &dx, &dy);
        s->zDx = TruncInt(dx);
        s->zDy = TruncInt(dy);
    }
    if (general && s->texture) {
        HostVertex* v[3] = {t, m, b};
        for (int i = 0; i < 3; ++i) TextureValues(context, v[i], values->texture[i]);
        for (int k = 0; k < 3; ++k) {
            Gradient(s, values->texture[0][k], values->texture[1][k], values->texture[2][k], &s->textureDx[k],
                     &s->textureDy[k]);
        }
    }
    if (general && s->fog) {
        values->fog[0] = FogValue(context, t);
        values->fog[1] = FogValue(context, m);
        values->fog[2] = FogValue(context, b);
        Gradient(s, values->fog[0], values->fog[1], values->fog[2], &s->fogDx, &s->fogDy);
    }
}

// One edge, evaluated at row centres. The bias makes x >> 16 the first pixel whose centre is not
// left of the edge: x = 2.5 gives pixel 2 and x = 2.6 gives pixel 3. The right edge uses the same
// rule as an exclusive end, so neighbouring triangles neither share nor miss a pixel.
struct EdgeWalk {
    int64_t x;     // 16.16, biased by 0x7FFF
    int64_t step;
};

// Values along the left edge of the current row.
struct LeftValues {
    GLfloat color[4], colorInc[4];
    int32_t z, zInc;
    GLfloat texture[3], textureInc[3];
    GLfloat fog, fogInc;
};

// A 16.16 value of any size as an integer: saturated at +-2^46 (a walk adds at most a few
// thousand steps to it once it is clipped to the window), NaN as 0.
static inline int64_t Fixed(double value)
{
    if (value != value) return 0;
    if (value > 70368744177664.0) return 70368744177664;
    if (value < -70368744177664.0) return -70368744177664;
    return (int64_t)value;
}

// First row whose centre is not above y: 2.5 gives row 2 and 2.6 gives row 3. As both halves of a
// triangle use it for the middle vertex, the upper half ends exactly where the lower one begins.
static inline int64_t RowOf(GLfloat y)
{
    return (Fixed((double)y * 65536.0 + 0.5) + 0x7FFF) >> 16;
}

// Places the edge at the centre of firstRow, not at its vertex. From (0, 0) to (10, 20) the slope
// is 0.5, so row 0 has x = 0.25, stored as 16384 + 32767 = 49151, with a step of 32768. The
// callers make sure y0 and y1 differ.
static void SetupEdge(EdgeWalk* edge, GLfloat x0, GLfloat y0, GLfloat x1, GLfloat y1, int64_t firstRow)
{
    double slope = ((double)x1 - (double)x0) / ((double)y1 - (double)y0);
    double x = (double)x0 + slope * ((double)firstRow + 0.5 - (double)y0);
    edge->x = Fixed(x * 65536.0 + 0.5) + 0x7FFF;
    edge->step = Fixed(floor(slope * 65536.0 + 0.5));
}

// Moves the edges and the left values `rows` rows on at once.
static void SkipRows(const TriangleSetup* s, EdgeWalk* left, EdgeWalk* right, LeftValues* values, int64_t rows,
                     BOOL smooth, BOOL general, uint32_t colorCount)
{
    // Callers pass plain differences of row numbers, so nothing to skip is an ordinary case.
    if (rows <= 0) return;
    (void)s;
    // The product is formed in double and saturated by Fixed, as a steep step times many rows
    // could overflow 64 bits.
    left->x = Fixed((double)left->x + (double)left->step * (double)rows);
    right->x = Fixed((double)right->x + (double)right->step * (double)rows);
    GLfloat k = (GLfloat)rows;
    if (smooth) {
        for (uint32_t i = 0; i < colorCount; ++i) values->color[i] += values->colorInc[i] * k;
    }
    values->z = TruncIntD((double)values->z + (double)values->zInc * (double)rows);
    if (general && s->texture) {
        for (int i = 0; i < 3; ++i) values->texture[i] += values->textureInc[i] * k;
    }
    if (general && s->fog) values->fog += values->fogInc * k;
}

// Starts the left-edge values at the centre of the first row. `top` is the vertex where the left
// edge begins, which is the middle vertex in the lower half when the short edge is on the left;
// vertexIndex must name the same vertex within `values`.
static void SetupLeftValues(GlContext* context, const TriangleSetup* s, const VertexValues* values, int vertexIndex,
                            HostVertex* top, GLfloat slope, GLfloat distance, LeftValues* left, BOOL depth,
                            BOOL smooth, BOOL general)
{
    if (smooth) {
        uint32_t n = context->format.colorIndex ? 1u : 4u;
        for (uint32_t i = 0; i < n; ++i) {
            // One row down, the edge also moves `slope` pixels sideways, so both gradients count.
            // With colorDx 2, colorDy 1 and slope 0.5 the step is 2; a first row centre 0.5 below
            // the vertex then adds 1 to its colour.
            left->colorInc[i] = s->colorDx[i] * slope + s->colorDy[i];
            left->color[i] = top->color[i] + left->colorInc[i] * distance;
        }
    }
    if (depth) {
        GLfloat inc = (GLfloat)s->zDx * slope + (GLfloat)s->zDy;
        left->z = TruncInt(top->window[2] + inc * distance);
        left->zInc = TruncInt(inc);
    } else {
        // Without a depth test the depth stays that of the starting vertex on every row.
        left->z = TruncInt(top->window[2]);
        left->zInc = 0;
    }
    if (general && s->texture) {
        for (int k = 0; k < 3; ++k) {
            left->textureInc[k] = s->textureDx[k] * slope + s->textureDy[k];
            left->texture[k] = values->texture[vertexIndex][k] + left->textureInc[k] * distance;
        }
    }
    if (general && s->fog) {
        left->fogInc = s->fogDx * slope + s->fogDy;
        left->fog = values->fog[vertexIndex] + left->fogInc * distance;
    }
}

// Draws rows `first` up to but not including `end`, and leaves edges and left values standing at
// `end`. FillTriangle relies on that to carry the long edge from the upper half into the lower
// one.
static inline void WalkRows(GlContext* context, const TriangleSetup* s, EdgeWalk* left, EdgeWalk* right,
                            LeftValues* values, int64_t first, int64_t end, BOOL depth, BOOL smooth, BOOL general)
{
    ScanlineProc scanline = context->raster.scanline;
    uint32_t colorCount = context->format.colorIndex ? 1u : 4u;
    SpanRecord span;
    // Zeroed because the span steppers copy all fields, including those this fill never sets.
    span.texture[0] = span.texture[1] = span.texture[2] = 0.0f;
    span.fog = 0.0f;
    span.color[0] = span.color[1] = span.color[2] = span.color[3] = 0.0f;
    if (!smooth) {
        for (int i = 0; i < 4; ++i) span.color[i] = s->flatColor[i];
    }
    // Only the rows inside the host rectangle are walked; the edges are moved past the others
    // at once, so a primitive reaching far outside the window costs no more than one inside it.
    const int32_t* clip = context->hostScissor;
    int64_t from = first > clip[1] ? first : clip[1];
    int64_t to = end < clip[3] ? end : clip[3];
    if (to <= from) {
        // Even when no row is visible the state must reach `end`, because the lower half may still
        // be inside the rectangle.
        SkipRows(s, left, right, values, end - first, smooth, general, colorCount);
        return;
    }
    SkipRows(s, left, right, values, from - first, smooth, general, colorCount);
    for (int64_t y = from; y < to; ++y) {
        int64_t xs64 = left->x >> 16, xe64 = right->x >> 16;
        // A span wholly beside the rectangle is skipped before its ends are narrowed.
        if (xe64 > xs64 && xe64 > clip[0] && xs64 < clip[2] && xs64 > -0x40000000 && xe64 < 0x40000000) {
            // The tests above keep both ends within 2^30 of zero, so the narrowed start and count
            // fit 32 bits, and so does x + n in ClipSpan.
            int32_t xs = (int32_t)xs64;
            int32_t count = (int32_t)(xe64 - xs64);
            // Distance from the exact edge to the centre of the first pixel, recovered from the
            // biased fraction. For x = 0.25 the stored value is 49151, and (65535 - 49151) / 65536
            // = 0.25, which is the way from 0.25 to the centre at 0.5. Every value is moved by
            // this much in x, so shading does not jitter along the edge.
            GLfloat o = (GLfloat)(0xFFFF - (left->x & 0xFFFF)) * (1.0f / 65536.0f);
            span.x = xs;
            span.y = (int32_t)y;
            span.z = depth ? TruncInt((GLfloat)s->zDx * o + (GLfloat)values->z) : values->z;
            if (smooth) {
                for (uint32_t i = 0; i < colorCount; ++i) span.color[i] = values->color[i] + s->colorDx[i] * o;
            }
            if (general && s->texture) {
                for (int k = 0; k < 3; ++k) span.texture[k] = values->texture[k] + s->textureDx[k] * o;
            }
            if (general && s->fog) span.fog = values->fog + s->fogDx * o;
            scanline(context, &span, s, count);
        }
        // Stepping is outside the test above: rows that are empty or beside the rectangle must
        // advance the state too.
        left->x += left->step;
        right->x += right->step;
        if (smooth) {
            for (uint32_t i = 0; i < colorCount; ++i) values->color[i] += values->colorInc[i];
        }
        // Depth steps of a thin triangle can be as large as the integers.
        values->z = TruncIntD((double)values->z + (double)values->zInc);
        if (general && s->texture) {
            for (int k = 0; k < 3; ++k) values->texture[k] += values->textureInc[k];
        }
        if (general && s->fog) values->fog += values->fogInc;
    }
    // Covers the rows below the rectangle, so that the state ends at `end` on this path as well.
    SkipRows(s, left, right, values, end - to, smooth, general, colorCount);
}

// The fill shared by the general and the specialised procedures; the flags are constants in
// the specialised callers, so each gets only the work its state needs.
static inline void FillTriangle(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* s,
                                BOOL depth, BOOL smooth, BOOL general)
{
    VertexValues values;
    ComputeGradients(context, s, &values, depth, smooth, general);
    // Reads the gradients just computed. The base is 0 because the span procedures add the offset
    // to their own depth.
    s->offset = context->gl.attrib.enable.polygonOffsetFill ? PolygonOffsetValue(context, s->zDx, s->zDy, 0) : 0;
    GLfloat xt = t->window[0], yt = t->window[1];
    GLfloat xm = m->window[0], ym = m->window[1];
    GLfloat xb = b->window[0], yb = b->window[1];
    // Cannot divide by zero: with the vertices sorted by y, equal top and bottom heights would
    // mean a zero area, which the callers reject.
    GLfloat longSlope = (xt - xb) / (yt - yb);
    EdgeWalk longEdge, shortEdge;
    LeftValues left;
    BOOL longIsLeft = s->middleRight;
    BOOL upperDrew = FALSE;
    // The triangle is split at the middle vertex. A flat top has no upper half, and its short edge
    // would have no slope.
    if (yt != ym) {
        int64_t first = RowOf(yt), end = RowOf(ym);
        // A half that crosses no row centre draws nothing. With heights 0, 2.7 and 6 the upper
        // half covers rows 0 to 2 and the lower half rows 3 to 5.
        if (end > first) {
            SetupEdge(&longEdge, xt, yt, xb, yb, first);
            SetupEdge(&shortEdge, xt, yt, xm, ym, first);
            GLfloat distance = (GLfloat)((double)first + 0.5 - (double)yt);
            GLfloat leftSlope = longIsLeft ? longSlope : (xm - xt) / (ym - yt);
            SetupLeftValues(context, s, &values, 0, t, leftSlope, distance, &left, depth, smooth, general);
            if (longIsLeft) {
                WalkRows(context, s, &longEdge, &shortEdge, &left, first, end, depth, smooth, general);
            } else {
                WalkRows(context, s, &shortEdge, &longEdge, &left, first, end, depth, smooth, general);
            }
            // From here on the long edge, and the left values if it is the left one, already stand
            // at the first row of the lower half.
            upperDrew = TRUE;
        }
    }
    if (ym != yb) {
        int64_t first = RowOf(ym), end = RowOf(yb);
        if (end > first) {
            // The short edge bends at the middle vertex, so it is always set up afresh.
            SetupEdge(&shortEdge, xm, ym, xb, yb, first);
            // Still starts from the top vertex, but is evaluated directly at the first lower row.
            if (!upperDrew) SetupEdge(&longEdge, xt, yt, xb, yb, first);
            if (longIsLeft) {
                if (!upperDrew) {
                    // Measured from the top vertex, where the long edge begins, though the first
                    // row lies in the lower half.
                    GLfloat distance = (GLfloat)((double)first + 0.5 - (double)yt);
                    SetupLeftValues(context, s, &values, 0, t, longSlope, distance, &left, depth, smooth, general);
                }
                WalkRows(context, s, &longEdge, &shortEdge, &left, first, end, depth, smooth, general);
            } else {
                // The left side is now a new edge, so its values restart from the middle vertex,
                // index 1, instead of continuing those of the upper half.
                GLfloat distance = (GLfloat)((double)first + 0.5 - (double)ym);
                SetupLeftValues(context, s, &values, 1, m, (xb - xm) / (yb - ym), distance, &left, depth, smooth,
                                general);
                WalkRows(context, s, &shortEdge, &longEdge, &left, first, end, depth, smooth, general);
            }
        }
    }
}

// Takes its flags from the setup at run time and so fits any state; the specialised fills fix them
// at compile time.
void GeneralFill(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup)
{
    FillTriangle(context, t, m, b, setup, setup->depth, setup->smooth, TRUE);
}

// Skips texture and fog gradients altogether, so it may run only while the spans do not read them.
// SelectTriangleProcedures ensures this through SimpleFragments.
void FillDepthSmooth(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup)
{
    FillTriangle(context, t, m, b, setup, TRUE, TRUE, FALSE);
}

// Computes no gradients: depth stays constant on each left edge and the colour comes from
// flatColor.
void FillFlat(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup)
{
    FillTriangle(context, t, m, b, setup, FALSE, FALSE, FALSE);
}

void FillSmooth(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup)
{
    FillTriangle(context, t, m, b, setup, FALSE, TRUE, FALSE);
}

// ---- antialiased fill ---------------------------------------------------------------------------------------
// A value over the triangle: v(x, y) = v0 + dx (x - x0) + dy (y - y0), with (x0, y0) the bottom
// vertex.
struct Plane {
    double v0, dx, dy;
};

// Same solution as Gradient, but in double and kept as a plane that can be evaluated anywhere,
// which coverage samples need.
static void MakePlane(const TriangleSetup* s, double vt, double vm, double vb, Plane* plane)
{
    double dxTB = s->dxTB, dxMB = s->dxMB, dyTB = s->dyTB, dyMB = s->dyMB;
    double area = dxTB * dyMB - dxMB * dyTB;
    plane->v0 = vb;
    plane->dx = ((vt - vb) * dyMB - (vm - vb) * dyTB) / area;
    plane->dy = ((vm - vb) * dxTB - (vt - vb) * dxMB) / area;
}

// AntialiasedFill passes 0, 0 as the origin, because its positions are already relative to the
// bottom vertex.
static inline double PlaneAt(const Plane* plane, double x, double y, double x0, double y0)
{
    return plane->v0 + plane->dx * (x - x0) + plane->dy * (y - y0);
}

// An edge function with its endpoints in a fixed order, so that two triangles sharing the
// edge evaluate it alike, and the sign the opposite vertex gives it.
struct EdgeFunction {
    double a, b, c;
    BOOL insidePositive;
};

// `ox` and `oy` are subtracted from every point, so samples must be given relative to the same
// origin.
static void MakeEdge(const HostVertex* p, const HostVertex* q, const HostVertex* opposite, double ox, double oy,
                     EdgeFunction* e)
{
    double px = p->window[0] - ox, py = p->window[1] - oy, qx = q->window[0] - ox, qy = q->window[1] - oy;
    // Greater y first; for equal y, greater x first.
    if (qy > py || (qy == py && qx > px)) {
        double tx = px, ty = py;
        px = qx, py = qy, qx = tx, qy = ty;
    }
    // E(x, y) = (yb - ya) x + (xa - xb) y + (ya - yb) xb - (xa - xb) yb with a = p, b = q.
    e->a = qy - py;
    e->b = px - qx;
    e->c = (py - qy) * qx - (px - qx) * qy;
    double cx = opposite->window[0] - ox, cy = opposite->window[1] - oy;
    // For the edge (0, 0)-(0, 4) with the opposite vertex (4, 0) the function is -4x, which is -16
    // there, so the inside is the side that is not positive. The winding of the triangle therefore
    // does not matter.
    e->insidePositive = e->a * cx + e->b * cy + e->c > 0.0;
}

// A value of exactly zero counts as not positive. A sample on a shared edge thus falls to the
// triangle on that side and is not counted in both.
static inline BOOL SampleInside(const EdgeFunction* edges, double x, double y)
{
    for (int i = 0; i < 3; ++i) {
        BOOL positive = edges[i].a * x + edges[i].b * y + edges[i].c > 0.0;
        if (positive != edges[i].insidePositive) return FALSE;
    }
    return TRUE;
}

// Cuts to eighths of a pixel towards zero: 2.3 gives 18 / 8 = 2.25.
static inline double RoundedEighth(GLfloat value)
{
    return (double)TruncInt(value * 8.0f) / 8.0;
}

// Works on pixels instead of rows. Each pixel near the triangle is tested on a grid of samples;
// the share inside becomes its coverage, and colour, texture, fog and depth are read from planes
// at the middle of the covered samples. Scanlines and spans are bypassed, so clipping, stipple and
// offset are all handled here.
void AntialiasedFill(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* s)
{
    if (!FiniteWindows(t, m, b)) return;
    double rxt = RoundedEighth(t->window[0]), ryt = RoundedEighth(t->window[1]);
    double rxm = RoundedEighth(m->window[0]), rym = RoundedEighth(m->window[1]);
    double rxb = RoundedEighth(b->window[0]), ryb = RoundedEighth(b->window[1]);
    // Triangles that collapse once their corners are cut to eighths are dropped before any plane
    // divides by the area.
    if ((rxt - rxb) * (rym - ryb) - (rxm - rxb) * (ryt - ryb) == 0.0) return;

    const GlState* gl = &context->gl;
    BOOL indexMode = context->format.colorIndex;
    uint32_t colorCount = indexMode ? 1u : 4u;
    BOOL depth = gl->attrib.enable.depthTest, offsetFill = gl->attrib.enable.polygonOffsetFill;
    BOOL fog = gl->attrib.enable.fog, texture = s->texture;
    double x0 = b->window[0], y0 = b->window[1];

    Plane zPlane = {0.0, 0.0, 0.0}, fogPlane = {0.0, 0.0, 0.0}, colorPlane[4], texturePlane[3];
    if (depth) {
        if (offsetFill) {
            GLfloat dx, dy;
            Gradient(s, t->window[2], m->window[2], b->window[2], &dx, &dy);
            // The gradients are truncated to integers as in ComputeGradients, and the offset goes
            // into each vertex depth, so the plane already contains it.
            int32_t zDx = TruncInt(dx), zDy = TruncInt(dy);
            MakePlane(s, PolygonOffsetValue(context, zDx, zDy, TruncInt(t->window[2])),
                      PolygonOffsetValue(context, zDx, zDy, TruncInt(m->window[2])),
                      PolygonOffsetValue(context, zDx, zDy, TruncInt(b->window[2])), &zPlane);
        } else {
            MakePlane(s, t->window[2], m->window[2], b->window[2], &zPlane);
        }
    }
    // Always eye distances, whatever the fog hint says, because the fragments below go straight to
    // ApplyDistanceFog.
    if (fog) {
        HostVertex* v[3] = {t, m, b};
        double e[3];
        for (int i = 0; i < 3; ++i) {
            if (!(v[i]->completed & VERTEX_EYE_FOG)) v[i]->complete(context, v[i], VERTEX_EYE_FOG);
            e[i] = v[i]->eye[2];
        }
        MakePlane(s, e[0], e[1], e[2], &fogPlane);
    }
    GLfloat tv[3][3];
    if (texture) {
        TextureValues(context, t, tv[0]);
        TextureValues(context, m, tv[1]);
        TextureValues(context, b, tv[2]);
        for (int k = 0; k < 3; ++k) {
            MakePlane(s, tv[0][k], tv[1][k], tv[2][k], &texturePlane[k]);
            // The level-of-detail procedure reads these gradients, and ComputeGradients does not
            // run on this path.
            Gradient(s, tv[0][k], tv[1][k], tv[2][k], &s->textureDx[k], &s->textureDy[k]);
        }
    }
    if (s->smooth) {
        for (uint32_t i = 0; i < colorCount; ++i) MakePlane(s, t->color[i], m->color[i], b->color[i], &colorPlane[i]);
    }

    EdgeFunction edges[3];
    MakeEdge(t, m, b, x0, y0, &edges[0]);
    MakeEdge(m, b, t, x0, y0, &edges[1]);
    MakeEdge(b, t, m, x0, y0, &edges[2]);

    int32_t n = gl->attrib.hint.polygonSmooth == GL_NICEST ? 8 : 4;
    double sampleOffset[8];
    // Samples sit at the centres of an n by n grid around the pixel centre: for n = 4 the offsets
    // are -0.375, -0.125, 0.125 and 0.375.
    for (int32_t i = 0; i < n; ++i) sampleOffset[i] = ((double)i + 0.5) / n - 0.5;
    int32_t xs[3] = {TruncInt(t->window[0]), TruncInt(m->window[0]), TruncInt(b->window[0])};
    int32_t ys[3] = {TruncInt(t->window[1]), TruncInt(m->window[1]), TruncInt(b->window[1])};
    int32_t cMin = xs[0], cMax = xs[0], rMin = ys[0], rMax = ys[0];
    for (int i = 1; i < 3; ++i) {
        if (xs[i] < cMin) cMin = xs[i];
        if (xs[i] > cMax) cMax = xs[i];
        if (ys[i] < rMin) rMin = ys[i];
        if (ys[i] > rMax) rMax = ys[i];
    }
    // Pixels outside the host rectangle are never written: the walk stays inside it.
    const int32_t* clip = context->hostScissor;
    // The loops run one pixel beyond the box on each side, so the limits are set one inside: cMin
    // = clip[0] + 1 starts at clip[0], and cMax = clip[2] - 2 ends at clip[2] - 1, the last column
    // inside.
    if (cMin - 1 < clip[0]) cMin = clip[0] + 1;
    if (cMax + 1 > clip[2] - 1) cMax = clip[2] - 2;
    if (rMin - 1 < clip[1]) rMin = clip[1] + 1;
    if (rMax + 1 > clip[3] - 1) rMax = clip[3] - 2;
    const GLuint* stipple = gl->attrib.polygonStipple.pattern;
    BOOL stippled = gl->attrib.enable.polygonStipple;
    FragmentWriterProc writer = context->raster.fragmentWriter;
    GLfloat samples = (GLfloat)(n * n);

    EmitHostBegin(context);
    for (int32_t row = rMin - 1; row <= rMax + 1; ++row) {
        // Tells whether the previous tested pixel of this row was fully covered; it starts afresh
        // on every row.
        BOOL full = FALSE;
        for (int32_t column = cMin - 1; column <= cMax + 1; ++column) {
            // Column 0 of the pattern is bit 31. Both indices are window coordinates, so the
            // pattern agrees with that of the stippled spans.
            if (stippled && !((stipple[row & 31] >> (31 - (column & 31))) & 1u)) continue;
            double cx = (double)column + 0.5 - x0, cy = (double)row + 0.5 - y0;
            double ex = cx, ey = cy;
            GLfloat coverage = 0.0f;
            double lo = sampleOffset[0], hi = sampleOffset[n - 1];
            // Next to a full pixel another full one is likely, so the four corner samples are
            // tried first. A triangle is convex: if the corners are inside, all samples between
            // them are too, and the grid loop can be skipped.
            if (full && SampleInside(edges, cx + lo, cy + lo) && SampleInside(edges, cx + hi, cy + lo) &&
                SampleInside(edges, cx + lo, cy + hi) && SampleInside(edges, cx + hi, cy + hi)) {
                coverage = 1.0f;
            } else {
                int32_t count = 0;
                double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
                for (int32_t j = 0; j < n; ++j) {
                    double sy = cy + sampleOffset[j];
                    for (int32_t i = 0; i < n; ++i) {
                        double sx = cx + sampleOffset[i];
                        if (!SampleInside(edges, sx, sy)) continue;
                        ++count;
                        if (sx < minX) minX = sx;
                        if (sx > maxX) maxX = sx;
                        if (sy < minY) minY = sy;
                        if (sy > maxY) maxY = sy;
                    }
                }
                if (count > 0) {
                    // Values are read at the middle of the box around the covered samples, as the
                    // pixel centre may lie outside the triangle, where the planes would run past
                    // the vertex values. If only the left half is covered with n = 4, count is 8,
                    // coverage 0.5 and ex = cx - 0.25.
                    ex = (minX + maxX) * 0.5;
                    ey = (minY + maxY) * 0.5;
                }
                full = count == n * n;
                coverage = full ? 1.0f : (GLfloat)count / samples;
            }
            if (coverage <= 0.0f) continue;
            FragmentRecord fragment;
            if (s->smooth) {
                for (uint32_t i = 0; i < colorCount; ++i) fragment.color[i] = (GLfloat)PlaneAt(&colorPlane[i], ex, ey, 0.0, 0.0);
                for (uint32_t i = colorCount; i < 4; ++i) fragment.color[i] = 0.0f;
            } else {
                // flatColor is null for smooth shading, so it may be read only in this branch.
                for (int i = 0; i < 4; ++i) fragment.color[i] = s->flatColor[i];
            }
            if (texture) {
                GLfloat sw = (GLfloat)PlaneAt(&texturePlane[0], ex, ey, 0.0, 0.0);
                GLfloat tw = (GLfloat)PlaneAt(&texturePlane[1], ex, ey, 0.0, 0.0);
                GLfloat qw = (GLfloat)PlaneAt(&texturePlane[2], ex, ey, 0.0, 0.0);
                GLfloat rho2 = context->raster.triangleLod ? context->raster.triangleLod(context, s->textureDx, s->textureDy, sw, tw, qw) : 0.0f;
                context->raster.textureFragment(context, fragment.color, qw == 0.0f ? 0.0f : sw / qw,
                                                qw == 0.0f ? 0.0f : tw / qw, rho2);
            }
            if (fog) ApplyDistanceFog(context, fragment.color, (GLfloat)PlaneAt(&fogPlane, ex, ey, 0.0, 0.0));
            // Applied last, since texture and fog may change the colour. RGBA carries coverage in
            // alpha, to be resolved by blending, while an index has no alpha and takes it into the
            // index itself.
            if (indexMode) {
                fragment.color[0] = IndexWithCoverage(fragment.color[0], coverage);
            } else {
                fragment.color[3] *= coverage;
            }
            fragment.coverage = coverage;
            // The position stays among the pixel's own samples, so adding the origin back and
            // truncating gives its column again, for coordinates that are not negative.
            fragment.x = TruncIntD(ex + x0);
            fragment.y = TruncIntD(ey + y0);
            int32_t z = depth ? TruncIntD(PlaneAt(&zPlane, ex, ey, 0.0, 0.0)) : TruncInt(b->window[2]);
            // An offset can push depth outside the range spanned by the vertices, so only offset
            // depths are clamped.
            if (offsetFill) z = ClampDepth(context, z);
            fragment.z = z;
            writer(context, &fragment);
        }
    }
    EmitHostEnd(context);
}
