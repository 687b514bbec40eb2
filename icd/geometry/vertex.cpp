// Vertex emission: the GP vertex commands, the host transform families, lazy completion of host
// vertices, clip codes, and the clipping of polygons and segments.
#include <math.h>
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/geometry/geometry.h"

// ---- GP vertex emitters -----------------------------------------------------------------------
static void GpVertex2(GlContext* context, HostVertex*, const GLfloat* c)
{
    // The host vertex goes unused; the parameter is there so that these emitters share a signature
    // with the host transforms and can stand in the same tables. Coordinates are copied as raw
    // floats, 8 bytes for two.
    uint32_t* words = RingEmit(context, GpCode_Vertex2, 2);
    memcpy(&words[1], c, 8);
}

static void GpVertex3(GlContext* context, HostVertex*, const GLfloat* c)
{
    uint32_t* words = RingEmit(context, GpCode_Vertex3, 3);
    memcpy(&words[1], c, 12);
}

static void GpVertex4(GlContext* context, HostVertex*, const GLfloat* c)
{
    uint32_t* words = RingEmit(context, GpCode_Vertex4, 4);
    memcpy(&words[1], c, 16);
}

// Indexed by coordinate count minus 2, like the other procedure tables here.
const HostVertexProc GpVertexEmitters[3] = {GpVertex2, GpVertex3, GpVertex4};

// ---- clip codes and window coordinates ----------------------------------------------------------
// Written as "not inside" so that a NaN coordinate lies outside every plane.
static inline uint32_t FrustumCodes(const GLfloat* clip)
{
    // The tests compare against w before any division, so they also hold for a negative w. With w
    // = 1 and x = 2 only CLIP_RIGHT is set; with w = -1 and x = 0 both left and right are. A NaN w
    // sets all six codes.
    GLfloat w = clip[3];
    uint32_t codes = 0;
    if (!(clip[0] >= -w)) codes |= CLIP_LEFT;
    if (!(clip[0] <= w)) codes |= CLIP_RIGHT;
    if (!(clip[1] >= -w)) codes |= CLIP_BOTTOM;
    if (!(clip[1] <= w)) codes |= CLIP_TOP;
    if (!(clip[2] >= -w)) codes |= CLIP_NEAR;
    if (!(clip[2] <= w)) codes |= CLIP_FAR;
    return codes;
}

// Reads the eye position, so VERTEX_EYE must have been completed first; FullTransform sees to
// that.
static uint32_t UserPlaneCodes(const GlContext* context, const HostVertex* vertex)
{
    uint32_t enabled = context->gl.attrib.enable.clipPlanes;
    uint32_t codes = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        // A disabled plane keeps its equation, which must not produce a code.
        if (!(enabled & (1u << i))) continue;
        const GLfloat* p = context->geometry.clipPlaneEye[i];
        const GLfloat* e = vertex->eye;
        // Negated for the same reason as in FrustumCodes: a NaN distance counts as outside.
        if (!(p[0] * e[0] + p[1] * e[1] + p[2] * e[2] + p[3] * e[3] >= 0.0f)) codes |= CLIP_USER_PLANE0 << i;
    }
    return codes;
}

// A clip w of zero cannot be divided by; 1/w is taken as 0 so that no infinite coordinate
// reaches a renderer.
static inline void WindowCoordinates(const GlContext* context, HostVertex* vertex)
{
    const GeometryContext* g = &context->geometry;
    const GLfloat* clip = vertex->clip;
    GLfloat w = clip[3];
    // With w = 1, usual for parallel projections, the division and three multiplications are
    // skipped.
    if (w == 1.0f) {
        vertex->window[0] = clip[0] * g->viewportScale[0] + g->viewportOffset[0];
        vertex->window[1] = clip[1] * g->viewportScale[1] + g->viewportOffset[1];
        vertex->window[2] = clip[2] * g->viewportScale[2] + g->viewportOffset[2];
        vertex->window[3] = 1.0f;
        return;
    }
    GLfloat inverse = w == 0.0f ? 0.0f : 1.0f / w;
    // With scale 320, offset 320, x = 1 and w = 2 this gives 1 * 320 * 0.5 + 320 = 480. With w = 0
    // each coordinate falls on the viewport offset.
    vertex->window[0] = clip[0] * g->viewportScale[0] * inverse + g->viewportOffset[0];
    vertex->window[1] = clip[1] * g->viewportScale[1] * inverse + g->viewportOffset[1];
    vertex->window[2] = clip[2] * g->viewportScale[2] * inverse + g->viewportOffset[2];
    // The fourth window component holds 1/w, not w.
    vertex->window[3] = inverse;
}

// ---- completion ---------------------------------------------------------------------------------
void CompleteGeneral(GlContext* context, HostVertex* vertex, uint32_t needed)
{
    // Works out only what is asked for and not yet done, so repeated calls cost little. The steps
    // run in a fixed order because texture generation and lighting may use the eye position and
    // eye normal made before them.
    uint32_t missing = needed & ~vertex->completed;
    if (!missing) return;
    // One transform satisfies both bits, so both are marked.
    if (missing & (VERTEX_EYE | VERTEX_EYE_FOG)) {
        const MatrixRecord* modelview = &context->gl.matrices.modelviewTop->matrix;
        modelview->transform[vertex->size - 2](modelview, vertex->object, vertex->eye);
        vertex->completed |= VERTEX_EYE | VERTEX_EYE_FOG;
    }
    if (missing & VERTEX_EYE_NORMAL) {
        MatrixEntry* top = context->gl.matrices.modelviewTop;
        // The inverse is brought up to date only when a normal is needed, and it has to be done
        // before inverseTranspose is used below.
        if (top->inverseStale) RecomputeInverse(context);
        const GLfloat* n = vertex->normal;
        const GLfloat* o = vertex->object;
        GLfloat in[4] = {n[0], n[1], n[2], 0.0f};
        if (vertex->size == 2) {
            // The fourth component makes the normal a plane through the vertex, which is what an
            // inverse transpose transforms correctly. For normal (0, 0, 1) and object point (5, 6,
            // 7) it is -7, and 7 - 7 * 1 = 0.
            in[3] = -(n[0] * o[0] + n[1] * o[1]);
        } else if (vertex->size == 3) {
            in[3] = -(n[0] * o[0] + n[1] * o[1] + n[2] * o[2]);
        } else {
            // A w other than 1 has to be divided out: normal (0, 0, 1) with point (0, 0, 6, 2)
            // gives -3, and 6 - 3 * 2 = 0. A w of 0 has no such quotient and takes 0.
            in[3] = o[3] == 0.0f ? 0.0f : -(n[0] * o[0] + n[1] * o[1] + n[2] * o[2]) / o[3];
        }
        // The eye normal overwrites the object normal in place. The completed bit set below is
        // what keeps it from being transformed a second time.
        top->inverseTranspose.transform[2](&top->inverseTranspose, in, vertex->normal);
        if (context->gl.attrib.enable.normalize) NormalizeVector3(vertex->normal);
        vertex->completed |= VERTEX_EYE_NORMAL;
    }
    if (missing & VERTEX_TEXTURE) {
        // Gives the texture procedure four defined object components whatever the vertex size.
        if (vertex->size == 2) vertex->object[2] = 0.0f;
        if (vertex->size != 4) vertex->object[3] = 1.0f;
        // With no procedure set, the coordinates copied from the current state stand, and the step
        // still counts as done.
        if (context->geometry.textureCoordProc) context->geometry.textureCoordProc(context, vertex);
        vertex->completed |= VERTEX_TEXTURE;
    }
    if (missing & VERTEX_FRONT_COLOR) {
        // The last argument selects the face, 0 for front and 1 for back. Without a lighting
        // procedure the front colour stays the one TransformCommon copied in.
        if (context->geometry.lightingProc) context->geometry.lightingProc(context, vertex, 0);
        vertex->completed |= VERTEX_FRONT_COLOR;
    }
    if (missing & VERTEX_BACK_COLOR) {
        if (context->geometry.lightingProc) context->geometry.lightingProc(context, vertex, 1);
        vertex->completed |= VERTEX_BACK_COLOR;
    }
    if (missing & VERTEX_WINDOW) {
        WindowCoordinates(context, vertex);
        vertex->completed |= VERTEX_WINDOW;
    }
}

// The completion for vertices that carry nothing else to derive: those of the minimal family and
// those made by the clipper. Other bits in needed are ignored without being marked as completed.
void CompleteWindowOnly(GlContext* context, HostVertex* vertex, uint32_t needed)
{
    if ((needed & VERTEX_WINDOW) && !(vertex->completed & VERTEX_WINDOW)) {
        WindowCoordinates(context, vertex);
        vertex->completed |= VERTEX_WINDOW;
    }
}

// ---- host transform families --------------------------------------------------------------------
static inline void TransformCommon(GlContext* context, HostVertex* vertex, const GLfloat* c, uint32_t n)
{
    // The composite matrix goes from object to clip coordinates in one step, so the eye position
    // is left to be computed when something asks for it.
    const MatrixRecord* composite = &context->gl.matrices.modelviewTop->composite;
    composite->transform[n - 2](composite, c, vertex->clip);
    // The object coordinates are kept because completion may happen later, after the caller's
    // array is gone; a missing z becomes 0 and a missing w becomes 1.
    vertex->object[0] = c[0];
    vertex->object[1] = c[1];
    vertex->object[2] = n > 2 ? c[2] : 0.0f;
    vertex->object[3] = n > 3 ? c[3] : 1.0f;
    vertex->size = (uint8_t)n;
    // Vertex records are reused, so old bits must go or results of an earlier vertex would be
    // taken for this one's.
    vertex->completed = 0;
    // The pointer refers to the vertex's own array. A plain structure copy would therefore still
    // point into the source vertex.
    vertex->color = vertex->frontColor;
    memcpy(vertex->frontColor, context->geometry.vertexColor, sizeof(vertex->frontColor));
}

static inline void FullTransform(GlContext* context, HostVertex* vertex, const GLfloat* c, uint32_t n)
{
    TransformCommon(context, vertex, c, n);
    uint32_t codes = FrustumCodes(vertex->clip);
    vertex->complete = CompleteGeneral;
    if (context->gl.attrib.enable.clipPlanes) {
        // The plane test needs the eye position at once. This can run before the normal is copied,
        // since the eye step reads only the size and object coordinates set by TransformCommon.
        CompleteGeneral(context, vertex, VERTEX_EYE);
        codes |= UserPlaneCodes(context, vertex);
    }
    const CurrentState* current = &context->gl.attrib.current;
    // Current values are captured per vertex because the application may change them before the
    // vertex is completed.
    memcpy(vertex->texture, current->texCoord, sizeof(vertex->texture));
    memcpy(vertex->normal, current->normal, 3 * sizeof(GLfloat));
    vertex->normal[3] = 0.0f;
    vertex->clipCodes = codes;
    // Window coordinates are made at once only for a vertex inside all tested planes. One outside
    // may have a w of 0 or less, and its position is worked out later, if at all.
    if (codes == 0) {
        WindowCoordinates(context, vertex);
        vertex->completed |= VERTEX_WINDOW;
    }
}

// The cheap counterpart of FullTransform: it copies no normal or texture coordinate, so those
// fields still hold whatever the record had before. CompleteWindowOnly matches that by never
// reading them.
static inline void MinimalTransform(GlContext* context, HostVertex* vertex, const GLfloat* c, uint32_t n)
{
    TransformCommon(context, vertex, c, n);
    uint32_t codes = FrustumCodes(vertex->clip);
    vertex->complete = CompleteWindowOnly;
    vertex->clipCodes = codes;
    if (codes == 0) {
        WindowCoordinates(context, vertex);
        vertex->completed |= VERTEX_WINDOW;
    }
}

// One procedure per coordinate count, so the count is a constant inside each.
template <int Size>
static void FullN(GlContext* context, HostVertex* vertex, const GLfloat* c)
{
    FullTransform(context, vertex, c, Size);
    // The handler receives a vertex that is transformed and has its clip codes; which handler runs
    // depends on the geometry state.
    context->geometry.vertexHandler(context, vertex);
}

template <int Size>
static void MinimalN(GlContext* context, HostVertex* vertex, const GLfloat* c)
{
    MinimalTransform(context, vertex, c, Size);
    context->geometry.vertexHandler(context, vertex);
}

const HostVertexProc FullTransformProcs[3] = {FullN<2>, FullN<3>, FullN<4>};
const HostVertexProc MinimalTransformProcs[3] = {MinimalN<2>, MinimalN<3>, MinimalN<4>};

// Points are drawn as they arrive: transform, frustum and user plane test, complete, draw.
static inline void PointVertex(GlContext* context, HostVertex* vertex, const GLfloat* c, uint32_t n)
{
    FullTransform(context, vertex, c, n);
    vertex->edgeFlag = context->gl.attrib.current.edgeFlag ? 1 : 0;
    // GL clips a point by its centre, so a single code is enough to drop it whole.
    if (vertex->clipCodes != 0) return;
    context->geometry.provokingVertex = vertex;
    // Points take the front colour, so no back colour is requested even with two-sided lighting.
    vertex->complete(context, vertex, context->geometry.lineNeeds | VERTEX_FRONT_COLOR);
    context->geometry.pointRenderer(context, vertex);
}
static void Point2(GlContext* context, HostVertex* vertex, const GLfloat* c)
{
    PointVertex(context, vertex, c, 2);
}
static void Point3(GlContext* context, HostVertex* vertex, const GLfloat* c)
{
    PointVertex(context, vertex, c, 3);
}
static void Point4(GlContext* context, HostVertex* vertex, const GLfloat* c)
{
    PointVertex(context, vertex, c, 4);
}

const HostVertexProc PointVertexProcs[3] = {Point2, Point3, Point4};

// ---- vertex needs ---------------------------------------------------------------------------------
static uint32_t TextureGenNeeds(const GlContext* context, int coordinate)
{
    // A generated coordinate may need more than the object position: the eye position for
    // eye-linear, and the eye normal as well for sphere mapping. Object-linear reads coordinates
    // the vertex already has.
    if (!context->gl.attrib.enable.textureGen[coordinate]) return 0;
    switch (context->gl.attrib.texture.gen[coordinate].mode) {
    case GL_EYE_LINEAR:
        return VERTEX_EYE;
    case GL_SPHERE_MAP:
        return VERTEX_EYE | VERTEX_EYE_NORMAL;
    default:
        return 0;
    }
}

static BOOL TexturingActive(const GlContext* context)
{
    return context->gl.attrib.enable.texture1D || context->gl.attrib.enable.texture2D;
}

// Derives from the enables what a vertex must have before it is drawn, then picks the transform
// family. It has to run again after a change to lighting, fog, texturing, texture generation, clip
// planes or render mode, or the old family stays in use.
void ValidateVertexNeeds(GlContext* context)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    uint32_t needs = VERTEX_WINDOW;
    if (TexturingActive(context)) {
        needs |= VERTEX_TEXTURE | TextureGenNeeds(context, 0) | TextureGenNeeds(context, 1);
    }
    if (enable->lighting) needs |= VERTEX_EYE | VERTEX_EYE_NORMAL;
    if (enable->fog) needs |= VERTEX_EYE_FOG;
    // Besides requesting the eye position, this keeps needs from equalling VERTEX_WINDOW, so
    // rendering with user planes gets the family that tests them.
    if (enable->clipPlanes) needs |= VERTEX_EYE;
    GeometryContext* g = &context->geometry;
    // Colour is left out of lineNeeds; code that draws adds VERTEX_FRONT_COLOR itself.
    g->lineNeeds = needs;
    g->flushNeeds = needs | VERTEX_FRONT_COLOR;
    if (enable->lighting && context->gl.attrib.lighting.twoSide) g->flushNeeds |= VERTEX_BACK_COLOR;
    GLenum renderMode = context->gl.renderMode;
    const HostVertexProc* family =
        (renderMode == GL_RENDER && needs == VERTEX_WINDOW) || renderMode == GL_SELECT ? MinimalTransformProcs
                                                                                       : FullTransformProcs;
    for (int i = 0; i < 3; ++i) {
        g->vertexProcs[i] = family[i];
        // The second table keeps the chosen family, so vertexProcs can be pointed elsewhere and
        // later set back.
        g->defaultVertexProcs[i] = family[i];
    }
}

// ---- clip interpolation -----------------------------------------------------------------------------
// out = b + t (a - b). C is the colour kind (0 none, 1 front index, 2 front RGBA, 3 front and back
// index, 4 front and back RGBA), FOG adds eye z, TEXTURE adds s, t, r, q.
template <int C, int FOG, int TEXTURE>
static void Interpolate(HostVertex* out, const HostVertex* a, const HostVertex* b, GLfloat t)
{
    // With t = 0 the result is b and with t = 1 it is a: clip x of 3 in a and 1 in b gives 1.5 for
    // t = 0.25. The template arguments are constants, so each instance keeps only the branches it
    // needs.
    for (int i = 0; i < 4; ++i) out->clip[i] = b->clip[i] + t * (a->clip[i] - b->clip[i]);
    if (C == 1 || C == 3) out->frontColor[0] = b->frontColor[0] + t * (a->frontColor[0] - b->frontColor[0]);
    if (C == 3) out->backColor[0] = b->backColor[0] + t * (a->backColor[0] - b->backColor[0]);
    if (C == 2 || C == 4) {
        for (int i = 0; i < 4; ++i) out->frontColor[i] = b->frontColor[i] + t * (a->frontColor[i] - b->frontColor[i]);
    }
    if (C == 4) {
        for (int i = 0; i < 4; ++i) out->backColor[i] = b->backColor[i] + t * (a->backColor[i] - b->backColor[i]);
    }
    // Only eye z is handled here; MakeClipVertex interpolates all four eye components in any case.
    if (FOG) out->eye[2] = b->eye[2] + t * (a->eye[2] - b->eye[2]);
    if (TEXTURE) {
        for (int i = 0; i < 4; ++i) out->texture[i] = b->texture[i] + t * (a->texture[i] - b->texture[i]);
    }
}

// Five entries by colour kind make a block. The blocks run with fog changing first and texture
// second, so an index is kind + 5 for fog + 10 for texture.
#define INTERPOLATORS_OF(F, T) Interpolate<0, F, T>, Interpolate<1, F, T>, Interpolate<2, F, T>, \
    Interpolate<3, F, T>, Interpolate<4, F, T>
const ClipInterpolateProc ClipInterpolators[20] = {INTERPOLATORS_OF(0, 0), INTERPOLATORS_OF(1, 0),
                                                   INTERPOLATORS_OF(0, 1), INTERPOLATORS_OF(1, 1)};
#undef INTERPOLATORS_OF

// Must use the same numbering as the table. Smooth RGBA with fog, no texture and one-sided
// lighting gives 2 + 5 = 7, which is Interpolate<2, 1, 0>.
void SelectClipInterpolation(GlContext* context)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    BOOL flat = context->gl.attrib.lighting.shadeModel == GL_FLAT;
    BOOL rgba = !context->format.colorIndex;
    uint32_t extra = (enable->fog ? 5u : 0u) + (TexturingActive(context) ? 10u : 0u);
    // Flat shading needs no interpolated colour, hence kind 0. Lines have no back face, so they
    // never use kinds 3 and 4.
    uint32_t lineKind = flat ? 0u : (rgba ? 2u : 1u);
    uint32_t polygonKind = flat ? 0u
                           : (enable->lighting && context->gl.attrib.lighting.twoSide) ? (rgba ? 4u : 3u)
                                                                                        : (rgba ? 2u : 1u);
    GeometryContext* g = &context->geometry;
    g->lineInterpolateIndex = lineKind + extra;
    g->polygonInterpolateIndex = polygonKind + extra;
    g->lineInterpolate = ClipInterpolators[g->lineInterpolateIndex];
    g->polygonInterpolate = ClipInterpolators[g->polygonInterpolateIndex];
}

// ---- clipping -----------------------------------------------------------------------------------------
// The frustum planes in the order of the clip-code bits, applied to clip coordinates.
static const GLfloat FrustumPlanes[6][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
};

// Positive or zero means inside. The right plane (-1, 0, 0, 1) applied to (2, 0, 0, 1) gives -1.
// The caller must pair the plane with a vector of the same space, clip or eye.
static inline GLfloat PlaneDistance(const GLfloat* plane, const GLfloat* v)
{
    return plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3] * v[3];
}

// Six user planes and six frustum planes. A convex polygon crosses a plane at most twice, so two
// new vertices per stage fill a pool of 24.
#define CLIP_STAGES 12
#define CLIP_NEW_VERTICES (2 * CLIP_STAGES)
#define CLIP_LIST_LENGTH (QX4R_HOST_VERTEX_SLOTS + CLIP_NEW_VERTICES)

// New vertices of the clipping stages and the two vertex-pointer lists they alternate between.
struct ClipScratch {
    // The lists point into this pool as well as at the caller's vertices, so the scratch must
    // outlive the drawing.
    HostVertex pool[CLIP_NEW_VERTICES];
    HostVertex* list[2][CLIP_LIST_LENGTH];
};

static void MakeClipVertex(GlContext* context, HostVertex* out, const HostVertex* a, const HostVertex* b, GLfloat t,
                           const HostVertex* previous, ClipInterpolateProc interpolate)
{
    interpolate(out, a, b, t);
    // Later user planes and the renderers may read the eye position of a new vertex.
    for (int i = 0; i < 4; ++i) out->eye[i] = b->eye[i] + t * (a->eye[i] - b->eye[i]);
    // The object position and normal of a new vertex are never filled in, so it must not reach
    // CompleteGeneral; CompleteWindowOnly is set for that reason.
    out->size = 4;
    // The source's attributes were completed before clipping and have now been interpolated, so
    // their bits carry over. The window position belongs to the old place and has to be made anew.
    out->completed = previous->completed & ~VERTEX_WINDOW;
    out->complete = CompleteWindowOnly;
    // For flat shading the interpolator writes no colour, so this array is not meaningful then and
    // the colour must come from elsewhere.
    out->color = out->frontColor;
    out->clipCodes = 0;
    (void)context;
}

// One Sutherland-Hodgman stage; returns the output count, 0 when the polygon is dropped.
static uint32_t ClipStage(GlContext* context, HostVertex** in, uint32_t count, HostVertex** out, const GLfloat* plane,
                          BOOL eyeSpace, ClipScratch* scratch, uint32_t* poolUsed)
{
    ClipInterpolateProc interpolate = context->geometry.polygonInterpolate;
    uint32_t made = 0, n = 0;
    // Starting with the last vertex as the previous one makes the closing edge of the polygon part
    // of the loop. The count must be at least 1; ClipPolygon calls with 3 or more.
    HostVertex* previous = in[count - 1];
    GLfloat dPrevious = PlaneDistance(plane, eyeSpace ? previous->eye : previous->clip);
    for (uint32_t i = 0; i < count; ++i) {
        HostVertex* current = in[i];
        GLfloat dCurrent = PlaneDistance(plane, eyeSpace ? current->eye : current->clip);
        // A NaN or infinite coordinate: OpenGL leaves the pixels undefined; none are drawn.
        if (dCurrent != dCurrent || dPrevious != dPrevious) return 0;
        // A vertex exactly on the plane counts as inside and is kept, in agreement with the clip
        // codes.
        if (dCurrent >= 0.0f) {
            if (dPrevious < 0.0f) {
                // More than two crossings means the polygon is not convex, or rounding made it
                // appear so; it is dropped.
                if (++made > 2 || *poolUsed >= CLIP_NEW_VERTICES) return 0;
                HostVertex* entering = &scratch->pool[(*poolUsed)++];
                // Distances of -1 for previous and 3 for current give t = 3 / 4, three quarters of
                // the way from the inside vertex to the outside one, where the distance is 0.
                MakeClipVertex(context, entering, previous, current, dCurrent / (dCurrent - dPrevious), previous,
                               interpolate);
                // An edge flag describes the edge that starts at its vertex. The entering vertex
                // starts the remaining part of the previous vertex's edge and inherits its flag.
                entering->edgeFlag = previous->edgeFlag;
                out[n++] = entering;
            }
            out[n++] = current;
        } else if (dPrevious >= 0.0f) {
            if (++made > 2 || *poolUsed >= CLIP_NEW_VERTICES) return 0;
            HostVertex* leaving = &scratch->pool[(*poolUsed)++];
            // Interpolation again starts at the inside vertex, so an edge shared by two polygons
            // is cut at the same point whichever way each one runs along it.
            MakeClipVertex(context, leaving, current, previous, dPrevious / (dPrevious - dCurrent), previous,
                           interpolate);
            // The new edge along the clip plane is a boundary edge.
            leaving->edgeFlag = 1;
            out[n++] = leaving;
        }
        previous = current;
        dPrevious = dCurrent;
    }
    return n;
}

// Window coordinates of a clipped vertex, kept inside the viewport against rounding.
static void ClippedWindowCoordinates(const GlContext* context, HostVertex* vertex)
{
    const GeometryContext* g = &context->geometry;
    GLfloat w = vertex->clip[3];
    GLfloat inverse = w == 0.0f ? 0.0f : 1.0f / w;
    vertex->window[3] = inverse;
    vertex->window[2] = vertex->clip[2] * inverse * g->viewportScale[2] + g->viewportOffset[2];
    for (int axis = 0; axis < 2; ++axis) {
        GLfloat scale = g->viewportScale[axis], offset = g->viewportOffset[axis];
        GLfloat value = offset + inverse * scale * vertex->clip[axis];
        // With offset 320 and scale 320 the limits are 0 and 640, so a rounded 640.00006 is pulled
        // back to 640. Depth is not limited here.
        GLfloat low = truncf(offset - scale), high = truncf(offset + scale);
        if (value < low) value = low;
        if (value > high) value = high;
        vertex->window[axis] = value;
    }
    vertex->completed |= VERTEX_WINDOW;
}

// A fan (L0, Li, Li+1) whose interior edges are hidden.
static void DrawFan(GlContext* context, HostVertex** list, uint32_t n)
{
    TriangleRendererProc render = context->geometry.triangleRenderer;
    // A lone triangle has no interior edges, so its flags pass through untouched. Fewer than three
    // vertices draw nothing, as the loop below does not run.
    if (n == 3) {
        render(context, list[0], list[1], list[2]);
        return;
    }
    HostVertex* first = list[0];
    uint8_t firstFlag = first->edgeFlag;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        HostVertex* third = list[i + 1];
        uint8_t thirdFlag = third->edgeFlag;
        // For five vertices the triangles are (0,1,2), (0,2,3) and (0,3,4). The middle one hides
        // both edges at L0, the first only its closing edge and the last only its opening one.
        BOOL isFirst = i == 1, isLast = i + 2 == n;
        if (!isFirst) first->edgeFlag = 0;   // the edge L0 -> Li is interior
        if (!isLast) third->edgeFlag = 0;     // the edge Li+1 -> L0 is interior
        render(context, first, list[i], third);
        // Restored at once, because this vertex is the second corner of the next triangle, where
        // its flag describes a real edge. The vertices may be the caller's own and must leave
        // unchanged.
        third->edgeFlag = thirdFlag;
        first->edgeFlag = firstFlag;
    }
}

// Clips a convex polygon against the planes named in orCodes and draws the rest as a fan. Callers
// have already rejected polygons that lie wholly outside one plane.
void ClipPolygon(GlContext* context, HostVertex** vertices, uint32_t count, uint32_t orCodes)
{
    if (orCodes == 0) {
        // Nothing to clip: no new vertices, so no scratch is needed.
        DrawFan(context, vertices, count);
        return;
    }
    // The pointer lists are sized for this many original vertices plus the new ones.
    if (count > QX4R_HOST_VERTEX_SLOTS) return;
    ClipScratch* scratch = (ClipScratch*)HeapAlloc(GetProcessHeap(), 0, sizeof(ClipScratch));
    if (!scratch) {
        // The polygon is not drawn, and the application can learn of it through glGetError.
        RecordError(context, GL_OUT_OF_MEMORY);
        return;
    }
    GeometryContext* g = &context->geometry;
    // New vertices are interpolated from these attributes, so every original must have them before
    // the first cut. Window coordinates are excluded, as a vertex outside may not have a usable w.
    uint32_t needs = (g->lineNeeds & ~VERTEX_WINDOW) | VERTEX_FRONT_COLOR;
    if (context->gl.attrib.enable.lighting && context->gl.attrib.lighting.twoSide) needs |= VERTEX_BACK_COLOR;
    for (uint32_t i = 0; i < count; ++i) vertices[i]->complete(context, vertices[i], needs);

    HostVertex** in = scratch->list[0];
    HostVertex** out = scratch->list[1];
    memcpy(in, vertices, count * sizeof(HostVertex*));
    uint32_t n = count, poolUsed = 0;
    for (uint32_t i = 0; i < 6 && n >= 3; ++i) {
        // A plane that no original vertex violates cannot cut the polygon, so its stage is
        // skipped.
        if (!(orCodes & (CLIP_USER_PLANE0 << i))) continue;
        n = ClipStage(context, in, n, out, g->clipPlaneEye[i], TRUE, scratch, &poolUsed);
        // After the swap the latest result is again in `in`, whichever of the two lists that is.
        HostVertex** t = in; in = out; out = t;
    }
    for (uint32_t i = 0; i < 6 && n >= 3; ++i) {
        if (!(orCodes & (1u << i))) continue;
        n = ClipStage(context, in, n, out, FrustumPlanes[i], FALSE, scratch, &poolUsed);
        HostVertex** t = in; in = out; out = t;
    }
    if (n >= 3) {
        for (uint32_t i = 0; i < n; ++i) {
            // Originals that were inside already have their window position; vertices made by a
            // cut arrive here without one.
            if (!(in[i]->completed & VERTEX_WINDOW)) ClippedWindowCoordinates(context, in[i]);
        }
        DrawFan(context, in, n);
    }
    // Freed after the fan is drawn, because the list still points into the pool.
    HeapFree(GetProcessHeap(), 0, scratch);
}

void ClippedTriangleRenderer(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    uint32_t orCodes = a->clipCodes | b->clipCodes | c->clipCodes;
    if (orCodes == 0) {
        a->complete(context, a, VERTEX_WINDOW);
        b->complete(context, b, VERTEX_WINDOW);
        c->complete(context, c, VERTEX_WINDOW);
        context->geometry.triangleRenderer(context, a, b, c);
        return;
    }
    // A code common to all three corners puts the triangle wholly outside that plane. Corners that
    // are left, right and above share no bit, so that triangle goes on to be clipped.
    if (a->clipCodes & b->clipCodes & c->clipCodes) return;
    HostVertex* list[3] = {a, b, c};
    ClipPolygon(context, list, 3, orCodes);
}

void PolygonRenderer(GlContext* context, HostVertex* first, uint32_t count)
{
    context->geometry.provokingVertex = first;
    // The AND starts with all bits set and the OR with none. A count of 0 therefore leaves
    // andCodes nonzero and returns below without drawing.
    uint32_t andCodes = 0xFFFFFFFFu, orCodes = 0;
    HostVertex* list[QX4R_HOST_VERTEX_SLOTS];
    if (count > QX4R_HOST_VERTEX_SLOTS) count = QX4R_HOST_VERTEX_SLOTS;
    for (uint32_t i = 0; i < count; ++i) {
        andCodes &= first[i].clipCodes;
        orCodes |= first[i].clipCodes;
        list[i] = &first[i];
    }
    if (andCodes) return;
    // GL takes a flat polygon's colour from its first vertex. That vertex was recorded above, so
    // the choice survives even if clipping cuts it away.
    ClipPolygon(context, list, count, orCodes);
}

// Clips a segment by moving its ends inward, user planes first, then frustum planes. The caller's
// vertices are completed but not moved; a cut end is replaced by a local vertex.
void ClippedLineRenderer(GlContext* context, HostVertex* a, HostVertex* b)
{
    if (a->clipCodes & b->clipCodes) return;
    GeometryContext* g = &context->geometry;
    uint32_t orCodes = a->clipCodes | b->clipCodes;
    uint32_t needs = (g->lineNeeds & ~VERTEX_WINDOW) | VERTEX_FRONT_COLOR;
    a->complete(context, a, needs);
    b->complete(context, b, needs);
    HostVertex newA, newB;
    HostVertex* ends[2] = {a, b};
    HostVertex* made[2] = {&newA, &newB};
    for (uint32_t plane = 0; plane < 12; ++plane) {
        BOOL user = plane < 6;
        uint32_t bit = user ? (CLIP_USER_PLANE0 << plane) : (1u << (plane - 6));
        // The codes of the original ends are enough, because a shortened segment lies within the
        // original and cannot cross a further plane.
        if (!(orCodes & bit)) continue;
        const GLfloat* p = user ? g->clipPlaneEye[plane] : FrustumPlanes[plane - 6];
        GLfloat d[2];
        for (int e = 0; e < 2; ++e) d[e] = PlaneDistance(p, user ? ends[e]->eye : ends[e]->clip);
        // Both ends outside the same plane leaves nothing to draw; a NaN distance drops the line
        // too.
        if ((d[0] < 0.0f && d[1] < 0.0f) || d[0] != d[0] || d[1] != d[1]) return;
        for (int e = 0; e < 2; ++e) {
            // At most one end is negative at this point, so the other one is the inside end.
            if (!(d[e] < 0.0f)) continue;
            HostVertex* inside = ends[1 - e];
            GLfloat dInside = d[1 - e];
            GLfloat t = dInside / (dInside - d[e]);
            HostVertex* outside = ends[e];
            // An end cut twice is both source and destination here. That works because each
            // component is computed from its own old value before it is overwritten.
            MakeClipVertex(context, made[e], outside, inside, t, inside, g->lineInterpolate);
            made[e]->edgeFlag = 1;
            ends[e] = made[e];
        }
    }
    // Window coordinates wait until the last cut, since each cut moves an end.
    ends[0]->complete(context, ends[0], g->lineNeeds | VERTEX_WINDOW);
    ends[1]->complete(context, ends[1], g->lineNeeds | VERTEX_WINDOW);
    // A flat line takes the colour of its second vertex as given; the clipper interpolates no
    // colour for flat lines, so a new second end gets the original's.
    if (ends[1] != b && context->gl.attrib.lighting.shadeModel != GL_SMOOTH) {
        // Copied through b's colour pointer, which need not point at b's own front colour.
        memcpy(ends[1]->frontColor, b->color, sizeof(ends[1]->frontColor));
        ends[1]->color = ends[1]->frontColor;
    }
    g->lineRenderer(context, ends[0], ends[1], 0);
}
