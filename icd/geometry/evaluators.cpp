// Evaluators: the one- and two-dimensional maps, their grids, glEvalCoord, glEvalPoint,
// glEvalMesh and the map queries.
//
// Maps are evaluated on the host, in single precision, with the Bernstein basis. The values then
// travel as application calls would: with no host reason set they are written straight into the
// ring as GP attribute and vertex commands, otherwise they go through the execute table's
// attribute and vertex entries (current attributes, vertexProcs). An evaluation leaves the
// current colour, index, normal and texture coordinates as they were: the host path puts the
// saved values back through the same entries, the GP path sends the host's values to the GP
// again.
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/geometry/geometry.h"

// ---- the map targets --------------------------------------------------------------------------
// Map number n is GL_MAP1_COLOR_4 + n or GL_MAP2_COLOR_4 + n.
enum MapNumber {
    // These numbers are offsets from the first GL map target and also index MapComponents,
    // DefaultPoints, gl.map1, gl.map2 and the enable arrays, so their order has to follow the GL
    // values.
    MapColor = 0,
    MapIndex = 1,
    MapNormal = 2,
    MapTexture1 = 3,  // .. MapTexture1 + 3 for four coordinates
    MapVertex3 = 7,
    MapVertex4 = 8
};

// Floats per control point, indexed by map number: for example 3 for normals (2) and 2 for
// two-coordinate texture (4).
static const GLint MapComponents[QX4R_EVALUATOR_MAP_COUNT] = {4, 1, 3, 1, 2, 3, 4, 3, 4};

// The value of a map that was never given control points: its single default point.
static const GLfloat DefaultPoints[QX4R_EVALUATOR_MAP_COUNT][4] = {
    {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};

// The nine one-dimensional targets are consecutive GL values, so a range test and a subtraction
// give the map number. -1 means the target is not a one-dimensional map.
static int Map1Number(GLenum target)
{
    return target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? (int)(target - GL_MAP1_COLOR_4) : -1;
}

static int Map2Number(GLenum target)
{
    return target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? (int)(target - GL_MAP2_COLOR_4) : -1;
}

// Accepts targets of either dimension, since both share the component table. Returns 0 for
// anything that is not a map target.
GLint EvaluatorComponents(GLenum target)
{
    int n = Map1Number(target);
    if (n < 0) n = Map2Number(target);
    return n < 0 ? 0 : MapComponents[n];
}

// A null pointer stands for a map never specified. The table holds one point per map, so the
// default is valid only together with order 1.
static inline const GLfloat* MapPoints(const GLfloat* points, int number)
{
    return points ? points : DefaultPoints[number];
}

// ---- glMap1 / glMap2 ----------------------------------------------------------------------------
// A new control-point array of `count` floats, or null (GL_OUT_OF_MEMORY recorded).
static GLfloat* NewPoints(GlContext* context, size_t count)
{
    GLfloat* points = (GLfloat*)HeapAlloc(GetProcessHeap(), 0, count * sizeof(GLfloat));
    if (!points) RecordError(context, GL_OUT_OF_MEMORY);
    return points;
}

// Accepts null because a map that still uses its default point owns no array.
static inline void FreePoints(GLfloat* points)
{
    if (points) HeapFree(GetProcessHeap(), 0, points);
}

// Copies the control points into a tightly packed float array owned by the context, so the
// application may reuse its memory afterwards. The ends of the domain are compared after
// conversion to float: doubles that differ only beyond float precision would make Evaluate1 divide
// by zero, so they are refused.
template <class T>
static void Map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    int number = Map1Number(target);
    if (number < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLint k = MapComponents[number];
    // No control points at all would be read as an array: refused like any other bad value.
    if ((GLfloat)u1 == (GLfloat)u2 || order < 1 || order > QX4R_MAX_EVAL_ORDER || stride < k || !points) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // The copy is made before the map is touched, so running out of memory leaves the old map
    // whole and usable.
    GLfloat* copy = NewPoints(context, (size_t)k * (size_t)order);
    if (!copy) return;
    for (GLint i = 0; i < order; ++i) {
        // The stride counts elements of T, not bytes. For three components, stride 5 and order 4,
        // the points start at elements 0, 5, 10 and 15 and are packed into 12 floats.
        for (GLint c = 0; c < k; ++c) copy[i * k + c] = (GLfloat)points[(size_t)i * (size_t)stride + (size_t)c];
    }
    EvaluatorMap1* map = &context->gl.map1[number];
    FreePoints(map->points);
    map->points = copy;
    map->order = order;
    map->u1 = (GLfloat)u1;
    map->u2 = (GLfloat)u2;
}

// The two-dimensional counterpart of Map1, with the same ownership and failure rules. Each stride
// only has to be at least k, so the application may store its rows along u or along v.
template <class T>
static void Map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
                 const T* points)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    int number = Map2Number(target);
    if (number < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLint k = MapComponents[number];
    if ((GLfloat)u1 == (GLfloat)u2 || (GLfloat)v1 == (GLfloat)v2 || uorder < 1 || uorder > QX4R_MAX_EVAL_ORDER ||
        vorder < 1 || vorder > QX4R_MAX_EVAL_ORDER || ustride < k || vstride < k || !points) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    GLfloat* copy = NewPoints(context, (size_t)k * (size_t)uorder * (size_t)vorder);
    if (!copy) return;
    GLfloat* out = copy;
    for (GLint i = 0; i < uorder; ++i) {
        for (GLint j = 0; j < vorder; ++j) {
            // Whatever the source layout, the copy has v running fastest: point (i, j) lands at (i
            // * vorder + j) * k, the layout Evaluate2 reads. With ustride 3 and vstride 12, point
            // (1, 2) is read from element 27.
            const T* p = points + (size_t)i * (size_t)ustride + (size_t)j * (size_t)vstride;
            for (GLint c = 0; c < k; ++c) *out++ = (GLfloat)p[c];
        }
    }
    EvaluatorMap2* map = &context->gl.map2[number];
    FreePoints(map->points);
    map->points = copy;
    map->uOrder = uorder;
    map->vOrder = vorder;
    map->u1 = (GLfloat)u1;
    map->u2 = (GLfloat)u2;
    map->v1 = (GLfloat)v1;
    map->v2 = (GLfloat)v2;
}

// The f and d entries differ only in the element type the template deduces; everything past the
// copy works in single precision.
static void APIENTRY Impl_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points)
{
    Map1(target, u1, u2, stride, order, points);
}

static void APIENTRY Impl_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                                const GLdouble* points)
{
    Map1(target, u1, u2, stride, order, points);
}

static void APIENTRY Impl_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
                                GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points)
{
    Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

static void APIENTRY Impl_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                                GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points)
{
    Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// Frees the control points of all maps. The pointers are cleared so that a second call does not
// free them twice.
void ReleaseGeometryContext(GlContext* context)
{
    for (int i = 0; i < QX4R_EVALUATOR_MAP_COUNT; ++i) {
        FreePoints(context->gl.map1[i].points);
        FreePoints(context->gl.map2[i].points);
        context->gl.map1[i].points = 0;
        context->gl.map2[i].points = 0;
    }
}

// ---- grids ------------------------------------------------------------------------------------
static void MapGrid1(GLint n, GLfloat u1, GLfloat u2)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Zero segments are refused because GridValue divides by the count.
    if (n <= 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    EvaluatorGridState* grid = &context->gl.attrib.eval;
    grid->grid1Segments = n;
    grid->grid1U1 = u1;
    grid->grid1U2 = u2;
}

// Stores both directions only after both counts have passed, so an error leaves the whole grid
// unchanged.
static void MapGrid2(GLint nu, GLfloat u1, GLfloat u2, GLint nv, GLfloat v1, GLfloat v2)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (nu <= 0 || nv <= 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    EvaluatorGridState* grid = &context->gl.attrib.eval;
    grid->grid2USegments = nu;
    grid->grid2U1 = u1;
    grid->grid2U2 = u2;
    grid->grid2VSegments = nv;
    grid->grid2V1 = v1;
    grid->grid2V2 = v2;
}

static void APIENTRY Impl_MapGrid1f(GLint n, GLfloat u1, GLfloat u2)
{
    MapGrid1(n, u1, u2);
}

static void APIENTRY Impl_MapGrid1d(GLint n, GLdouble u1, GLdouble u2)
{
    MapGrid1(n, (GLfloat)u1, (GLfloat)u2);
}

static void APIENTRY Impl_MapGrid2f(GLint nu, GLfloat u1, GLfloat u2, GLint nv, GLfloat v1, GLfloat v2)
{
    MapGrid2(nu, u1, u2, nv, v1, v2);
}

static void APIENTRY Impl_MapGrid2d(GLint nu, GLdouble u1, GLdouble u2, GLint nv, GLdouble v1, GLdouble v2)
{
    MapGrid2(nu, (GLfloat)u1, (GLfloat)u2, nv, (GLfloat)v1, (GLfloat)v2);
}

// The grid parameter of step i: exactly the domain's end at i = n.
static inline GLfloat GridValue(GLint i, GLint n, GLfloat a, GLfloat b)
{
    // With n = 4 over 0 to 1, step 1 gives 0.25. The end is returned as stored because a + n * (b
    // - a) / n can miss b by a rounding error, which would open cracks between adjoining meshes.
    // Steps outside 0 to n are not refused and extend the same line.
    return i == n ? b : a + (GLfloat)i * (b - a) / (GLfloat)n;
}

// ---- the basis ----------------------------------------------------------------------------------
// The Bernstein basis of degree order - 1 at t: from (1 - t, t), raised one degree at a time.
// The derivative (with respect to t) comes from the basis one degree lower, on the way.
static const EvaluatorBasis* Basis(GlContext* context, int direction, GLint order, GLfloat t, BOOL derivative)
{
    // One cached basis per direction. Evaluate2 needs the u and v bases at the same time, so they
    // must not share a slot.
    EvaluatorBasis* b = &context->geometry.basis[direction];
    // The basis depends only on order and t, so maps of equal order and domain reuse it within a
    // point, and respecifying control points does not make it stale. A NaN t never compares equal
    // and is computed again.
    if (b->order == order && b->t == t && (b->hasDerivative || !derivative)) return b;
    b->order = order;
    b->t = t;
    b->hasDerivative = 1;
    GLfloat* B = b->value;
    GLfloat* D = b->derivative;
    // The basis of order 1 is the constant 1 with derivative 0. The loop does not run then, so
    // these two values are the whole result.
    B[0] = 1.0f;
    D[0] = 0.0f;
    GLfloat s = 1.0f - t;
    // For order 3 and t = 0.25, the first pass leaves B = 0.75, 0.25. The second sets D = -1.5, 1,
    // 0.5 from it and then B = 0.5625, 0.375, 0.0625. The values add up to 1 and the derivatives
    // to 0.
    for (GLint degree = 1; degree < order; ++degree) {
        // The derivative has to be taken before B is raised for the last time, because it is built
        // from the basis one degree lower.
        if (degree == order - 1) {
            // B holds degree order - 2: B'j = (order - 1) (B(j-1) - Bj).
            GLfloat m = (GLfloat)degree;
            D[0] = -m * B[0];
            for (GLint j = 1; j < degree; ++j) D[j] = m * (B[j - 1] - B[j]);
            D[degree] = m * B[degree - 1];
        }
        B[degree] = t * B[degree - 1];
        // Runs downwards so that B[j - 1] is still the value of the lower degree when it is read;
        // going upwards would mix the two degrees.
        for (GLint j = degree - 1; j > 0; --j) B[j] = s * B[j] + t * B[j - 1];
        B[0] = s * B[0];
    }
    return b;
}

// ---- evaluation -------------------------------------------------------------------------------
// What one evaluation produces, in the order it is issued.
struct EvaluatedPoint {
    // Only the members that the plan selects are filled by an evaluation, and IssuePoint reads
    // only those; the others stay uninitialised.
    GLfloat normal[3];
    GLfloat color[4];  // colour-index mode: the index in [0]
    GLfloat texture[4];
    GLfloat vertex[4];
};

// Which maps an evaluation uses, decided once per command from the enables.
struct EvaluationPlan {
    int color;     // map number of the colour or index map, -1 none
    int texture;   // map number of the texture map, -1 none
    int normal;    // map number of the normal map, -1 none (two dimensions: not with auto normal)
    int vertex;    // MapVertex3, MapVertex4 or -1
    BOOL autoNormal;
    BOOL colorIndex;
};

static void PlanEvaluation(const GlContext* context, const uint8_t* enabled, BOOL twoDimensional,
                           EvaluationPlan* plan)
{
    plan->colorIndex = context->format.colorIndex ? TRUE : FALSE;
    // The colour and index maps exclude each other: the pixel format decides which one is looked
    // at, and the enable of the other has no effect.
    int colorMap = plan->colorIndex ? MapIndex : MapColor;
    plan->color = enabled[colorMap] ? colorMap : -1;
    plan->texture = -1;
    // Searches downwards so that the enabled map with the most coordinates wins: with the two- and
    // four-coordinate maps both on, only the latter is evaluated.
    for (int n = MapTexture1 + 3; n >= MapTexture1; --n) {
        if (enabled[n]) {
            plan->texture = n;
            break;
        }
    }
    plan->vertex = enabled[MapVertex4] ? MapVertex4 : (enabled[MapVertex3] ? MapVertex3 : -1);
    // Automatic normals come from the surface's two partial derivatives, so they need two
    // dimensions and a vertex map. When they apply, an enabled normal map is left out by the next
    // statement.
    plan->autoNormal = twoDimensional && context->gl.attrib.enable.autoNormal && plan->vertex >= 0;
    plan->normal = !plan->autoNormal && enabled[MapNormal] ? MapNormal : -1;
}

// Sums the control points weighted by the basis at t, the position of u within the map's domain.
// With a domain of 2 to 4, u = 3 gives t = 0.5. u is not clamped, so values outside the domain
// extrapolate.
static void Evaluate1(GlContext* context, const EvaluatorMap1* map, int number, GLfloat u, GLfloat* out)
{
    GLint k = MapComponents[number];
    const GLfloat* p = MapPoints(map->points, number);
    const EvaluatorBasis* b = Basis(context, 0, map->order, (u - map->u1) / (map->u2 - map->u1), FALSE);
    for (GLint c = 0; c < k; ++c) out[c] = 0.0f;
    for (GLint i = 0; i < map->order; ++i) {
        GLfloat w = b->value[i];
        for (GLint c = 0; c < k; ++c) out[c] += w * p[i * k + c];
    }
}

// Value, and with `du`/`dv` the partial derivatives with respect to u and v.
static void Evaluate2(GlContext* context, const EvaluatorMap2* map, int number, GLfloat u, GLfloat v, GLfloat* out,
                      GLfloat* du, GLfloat* dv)
{
    GLint k = MapComponents[number];
    const GLfloat* p = MapPoints(map->points, number);
    // du alone decides whether derivatives are computed, so a caller has to pass both du and dv or
    // neither.
    BOOL derivatives = du != 0;
    GLfloat uScale = 1.0f / (map->u2 - map->u1);
    GLfloat vScale = 1.0f / (map->v2 - map->v1);
    const EvaluatorBasis* bu = Basis(context, 0, map->uOrder, (u - map->u1) * uScale, derivatives);
    const EvaluatorBasis* bv = Basis(context, 1, map->vOrder, (v - map->v1) * vScale, derivatives);
    for (GLint c = 0; c < k; ++c) {
        out[c] = 0.0f;
        if (derivatives) du[c] = dv[c] = 0.0f;
    }
    // Each row of control points is first reduced along v, to a value and a v derivative, and the
    // rows are then combined along u. The same row sums thus serve the value and both derivatives.
    for (GLint i = 0; i < map->uOrder; ++i) {
        GLfloat row[4] = {0, 0, 0, 0};
        GLfloat rowDv[4] = {0, 0, 0, 0};
        const GLfloat* q = p + (size_t)i * (size_t)map->vOrder * (size_t)k;
        for (GLint j = 0; j < map->vOrder; ++j) {
            GLfloat w = bv->value[j];
            GLfloat wd = derivatives ? bv->derivative[j] : 0.0f;
            for (GLint c = 0; c < k; ++c) {
                row[c] += w * q[j * k + c];
                rowDv[c] += wd * q[j * k + c];
            }
        }
        GLfloat w = bu->value[i];
        for (GLint c = 0; c < k; ++c) out[c] += w * row[c];
        if (derivatives) {
            GLfloat wd = bu->derivative[i];
            for (GLint c = 0; c < k; ++c) {
                du[c] += wd * row[c];
                dv[c] += w * rowDv[c];
            }
        }
    }
    // The basis derivatives are with respect to t, which runs from 0 to 1 over the domain.
    // Multiplying by 1 / (u2 - u1) and 1 / (v2 - v1) turns them into derivatives by u and v.
    if (derivatives) {
        for (GLint c = 0; c < k; ++c) {
            du[c] *= uScale;
            dv[c] *= vScale;
        }
    }
}

// One dimension has no automatic normal, so each selected map is evaluated independently and the
// order here does not matter.
static void Evaluate1Point(GlContext* context, const EvaluationPlan* plan, GLfloat u, EvaluatedPoint* point)
{
    const EvaluatorMap1* maps = context->gl.map1;
    if (plan->color >= 0) Evaluate1(context, &maps[plan->color], plan->color, u, point->color);
    if (plan->texture >= 0) Evaluate1(context, &maps[plan->texture], plan->texture, u, point->texture);
    if (plan->normal >= 0) Evaluate1(context, &maps[MapNormal], MapNormal, u, point->normal);
    if (plan->vertex >= 0) Evaluate1(context, &maps[plan->vertex], plan->vertex, u, point->vertex);
}

static void Evaluate2Point(GlContext* context, const EvaluationPlan* plan, GLfloat u, GLfloat v,
                           EvaluatedPoint* point)
{
    const EvaluatorMap2* maps = context->gl.map2;
    if (plan->vertex >= 0) {
        if (plan->autoNormal) {
            GLfloat du[4], dv[4];
            Evaluate2(context, &maps[plan->vertex], plan->vertex, u, v, point->vertex, du, dv);
            if (plan->vertex == MapVertex4) {
                // The derivative of the projected point is proportional to w D - Dw (x, y, z).
                const GLfloat* x = point->vertex;
                for (int c = 0; c < 3; ++c) {
                    du[c] = x[3] * du[c] - du[3] * x[c];
                    dv[c] = x[3] * dv[c] - dv[3] * x[c];
                }
            }
            // The cross product of du and dv, in that order: swapping them, or reversing the
            // domain of u or v, turns the normal round.
            point->normal[0] = du[1] * dv[2] - du[2] * dv[1];
            point->normal[1] = du[2] * dv[0] - du[0] * dv[2];
            point->normal[2] = du[0] * dv[1] - du[1] * dv[0];
            NormalizeVector3(point->normal);
        } else {
            Evaluate2(context, &maps[plan->vertex], plan->vertex, u, v, point->vertex, 0, 0);
        }
    }
    if (plan->normal >= 0) Evaluate2(context, &maps[MapNormal], MapNormal, u, v, point->normal, 0, 0);
    if (plan->color >= 0) Evaluate2(context, &maps[plan->color], plan->color, u, v, point->color, 0, 0);
    if (plan->texture >= 0) Evaluate2(context, &maps[plan->texture], plan->texture, u, v, point->texture, 0, 0);
}

// ---- issuing ------------------------------------------------------------------------------------
// One evaluation command (glEvalCoord, glEvalPoint) or one whole mesh: the current attributes
// as they were before, and what has to be put back afterwards.
struct EvaluationSession {
    GLfloat color[4];
    GLfloat index;
    GLfloat normal[3];
    GLfloat texture[4];
    BOOL hostIssued;  // a value went through the execute table's entries (host copy changed)
    BOOL gpIssued;    // a value was written straight to the GP
    BOOL twoDimensional;
    EvaluationPlan plan;
};

static void BeginSession(GlContext* context, EvaluationSession* session, BOOL twoDimensional)
{
    // Attributes sent straight to the GP may be newer than the host copy. Reading them back first
    // makes sure that the values saved here, and restored by EndSession, are the current ones.
    ReadBackStaleAttributes(context);
    const CurrentState* current = &context->gl.attrib.current;
    memcpy(session->color, current->color, sizeof(session->color));
    session->index = current->index;
    memcpy(session->normal, current->normal, sizeof(session->normal));
    memcpy(session->texture, current->texCoord, sizeof(session->texture));
    session->hostIssued = FALSE;
    session->gpIssued = FALSE;
    session->twoDimensional = twoDimensional;
    PlanEvaluation(context, twoDimensional ? context->gl.attrib.enable.map2 : context->gl.attrib.enable.map1,
                   twoDimensional, &session->plan);
}

static const uint32_t TexCoordCodes[4] = {GpCode_TexCoord1, GpCode_TexCoord2, GpCode_TexCoord3, GpCode_TexCoord4};

// The payload starts at words[1], and n counts payload words only; each float takes one 4-byte
// word.
static inline void WriteFloats(GlContext* context, uint32_t code, const GLfloat* v, uint32_t n)
{
    uint32_t* words = RingEmit(context, code, n);
    memcpy(&words[1], v, 4 * n);
}

// The command takes its components as blue, green, red, alpha, so c[2] goes first and a plain
// WriteFloats would swap red and blue.
static inline void WriteColor(GlContext* context, const GLfloat* c)
{
    uint32_t* words = RingEmit(context, GpCode_Color4, 4);
    PutFloat(&words[1], c[2]);
    PutFloat(&words[2], c[1]);
    PutFloat(&words[3], c[0]);
    PutFloat(&words[4], c[3]);
}

// The values of one point, in the order of its dimension: one dimension colour, texture,
// normal, vertex; two dimensions normal first.
static void IssuePoint(GlContext* context, EvaluationSession* session, const EvaluatedPoint* point)
{
    const EvaluationPlan* plan = &session->plan;
    BOOL normal = plan->normal >= 0 || plan->autoNormal;
    BOOL normalFirst = session->twoDimensional;
    // Turns the map number into a coordinate count: map number 4 gives 2 coordinates and so
    // TexCoordCodes[1]. Zero means that no texture map is enabled.
    int texSize = plan->texture >= 0 ? plan->texture - MapTexture1 + 1 : 0;
    if (context->hostReasons == 0) {
        // The GP path: straight into the ring, no host state touched.
        session->gpIssued = TRUE;
        // The vertex has to come last whichever normal order applies, because it takes the
        // attributes that are current when it arrives.
        if (normal && normalFirst) WriteFloats(context, GpCode_Normal, point->normal, 3);
        if (plan->color >= 0) {
            if (plan->colorIndex) {
                WriteFloats(context, GpCode_Index, point->color, 1);
            } else {
                WriteColor(context, point->color);
            }
        }
        if (texSize) WriteFloats(context, TexCoordCodes[texSize - 1], point->texture, (uint32_t)texSize);
        if (normal && !normalFirst) WriteFloats(context, GpCode_Normal, point->normal, 3);
        if (plan->vertex == MapVertex4) {
            WriteFloats(context, GpCode_Vertex4, point->vertex, 4);
        } else if (plan->vertex == MapVertex3) {
            WriteFloats(context, GpCode_Vertex3, point->vertex, 3);
        }
        return;
    }
    // Also taken when the open primitive itself goes to the GP but some host reason is set; the
    // vertexProcs installed by Execute_Begin then decide where the vertex ends up.
    session->hostIssued = TRUE;
    const OpsTable* t = &ExecuteTable;
    if (normal && normalFirst) t->Normal3fv(point->normal);
    if (plan->color >= 0) {
        if (plan->colorIndex) {
            t->Indexfv(point->color);
        } else {
            t->Color4fv(point->color);
        }
    }
    switch (texSize) {
    case 1: t->TexCoord1fv(point->texture); break;
    case 2: t->TexCoord2fv(point->texture); break;
    case 3: t->TexCoord3fv(point->texture); break;
    case 4: t->TexCoord4fv(point->texture); break;
    default: break;
    }
    if (normal && !normalFirst) t->Normal3fv(point->normal);
    if (plan->vertex == MapVertex4) {
        t->Vertex4fv(point->vertex);
    } else if (plan->vertex == MapVertex3) {
        t->Vertex3fv(point->vertex);
    }
}

// Puts back the attributes the session found. Through the execute table's entries when any value
// went that way (they keep the host copy, the vertex colour and the GP together); otherwise the
// host copy was never touched and only the GP has to get its values again.
static void EndSession(GlContext* context, EvaluationSession* session)
{
    const EvaluationPlan* plan = &session->plan;
    BOOL normal = plan->normal >= 0 || plan->autoNormal;
    // Only attributes that the plan could have changed are restored. Texture coordinates go back
    // with all four components, even if the map produced fewer. The host branch comes first
    // because its entries bring the GP up to date as well.
    if (session->hostIssued) {
        const OpsTable* t = &ExecuteTable;
        if (normal) t->Normal3fv(session->normal);
        if (plan->texture >= 0) t->TexCoord4fv(session->texture);
        if (plan->color >= 0) {
            if (plan->colorIndex) {
                t->Indexf(session->index);
            } else {
                t->Color4fv(session->color);
            }
        }
    } else if (session->gpIssued) {
        if (normal) WriteFloats(context, GpCode_Normal, session->normal, 3);
        if (plan->texture >= 0) WriteFloats(context, GpCode_TexCoord4, session->texture, 4);
        if (plan->color >= 0) {
            if (plan->colorIndex) {
                WriteFloats(context, GpCode_Index, &session->index, 1);
            } else {
                WriteColor(context, session->color);
            }
        }
    }
}

// ---- glEvalCoord / glEvalPoint --------------------------------------------------------------------
static void EvalCoord1(GLfloat u)
{
    GlContext* context = CurrentGlContext();
    EvaluationSession session;
    BeginSession(context, &session, FALSE);
    EvaluatedPoint point;
    Evaluate1Point(context, &session.plan, u, &point);
    IssuePoint(context, &session, &point);
    EndSession(context, &session);
}

// Same sequence as EvalCoord1 with the map2 enables. Without a vertex map enabled it issues the
// attributes, draws nothing, and puts the old attributes back.
static void EvalCoord2(GLfloat u, GLfloat v)
{
    GlContext* context = CurrentGlContext();
    EvaluationSession session;
    BeginSession(context, &session, TRUE);
    EvaluatedPoint point;
    Evaluate2Point(context, &session.plan, u, v, &point);
    IssuePoint(context, &session, &point);
    EndSession(context, &session);
}

static void APIENTRY Impl_EvalCoord1f(GLfloat u) { EvalCoord1(u); }
static void APIENTRY Impl_EvalCoord1d(GLdouble u) { EvalCoord1((GLfloat)u); }
static void APIENTRY Impl_EvalCoord1fv(const GLfloat* u) { EvalCoord1(u[0]); }
static void APIENTRY Impl_EvalCoord1dv(const GLdouble* u) { EvalCoord1((GLfloat)u[0]); }
static void APIENTRY Impl_EvalCoord2f(GLfloat u, GLfloat v) { EvalCoord2(u, v); }
static void APIENTRY Impl_EvalCoord2d(GLdouble u, GLdouble v) { EvalCoord2((GLfloat)u, (GLfloat)v); }
static void APIENTRY Impl_EvalCoord2fv(const GLfloat* u) { EvalCoord2(u[0], u[1]); }
static void APIENTRY Impl_EvalCoord2dv(const GLdouble* u) { EvalCoord2((GLfloat)u[0], (GLfloat)u[1]); }

// Equivalent to evaluating the coordinate of grid step i, so a point drawn this way matches the
// same step of a mesh.
static void APIENTRY Impl_EvalPoint1(GLint i)
{
    const EvaluatorGridState* grid = &CurrentGlContext()->gl.attrib.eval;
    EvalCoord1(GridValue(i, grid->grid1Segments, grid->grid1U1, grid->grid1U2));
}

static void APIENTRY Impl_EvalPoint2(GLint i, GLint j)
{
    const EvaluatorGridState* grid = &CurrentGlContext()->gl.attrib.eval;
    EvalCoord2(GridValue(i, grid->grid2USegments, grid->grid2U1, grid->grid2U2),
               GridValue(j, grid->grid2VSegments, grid->grid2V1, grid->grid2V2));
}

// ---- meshes -------------------------------------------------------------------------------------
// Points of a row (and for GL_LINE meshes of the whole grid, while it fits) kept once evaluated.
#define QX4R_MESH_ROW_POINTS 1024
// An EvaluatedPoint is 15 floats, or 60 bytes, so a full grid takes 3,932,160 bytes and a row of
// 1024 points 61,440.
#define QX4R_MESH_GRID_POINTS 65536

static void APIENTRY Impl_EvalMesh1(GLenum mode, GLint i1, GLint i2)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GLenum primitive;
    if (mode == GL_POINT) {
        primitive = GL_POINTS;
    } else if (mode == GL_LINE) {
        primitive = GL_LINE_STRIP;
    } else {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    const EvaluatorGridState* grid = &context->gl.attrib.eval;
    EvaluationSession session;
    // One session covers the whole mesh, so the attributes are saved and restored once. It opens
    // before Begin, while no primitive is open.
    BeginSession(context, &session, FALSE);
    context->executeOrAlternate->Begin(primitive);
    for (GLint i = i1; i <= i2; ++i) {
        EvaluatedPoint point;
        Evaluate1Point(context, &session.plan, GridValue(i, grid->grid1Segments, grid->grid1U1, grid->grid1U2), &point);
        IssuePoint(context, &session, &point);
    }
    // The table is fetched again because Begin may have installed another one. The attributes are
    // restored only after the primitive is closed.
    context->executeOrAlternate->End();
    EndSession(context, &session);
}

struct MeshGrid {
    GLint i1, i2, j1, j2;
    GLint nu, nv;
    GLfloat u1, u2, v1, v2;
};

static inline GLfloat MeshU(const MeshGrid* m, GLint i) { return GridValue(i, m->nu, m->u1, m->u2); }
static inline GLfloat MeshV(const MeshGrid* m, GLint j) { return GridValue(j, m->nv, m->v1, m->v2); }

// Draws one quad strip for each step in u, alternating between edges i and i + 1. The edge i + 1
// is kept in `row` and becomes edge i of the next strip. For two strips of 4 columns that makes 12
// evaluations instead of 16.
static void MeshFill(GlContext* context, EvaluationSession* session, const MeshGrid* m, EvaluatedPoint* row)
{
    const OpsTable* ops = context->executeOrAlternate;
    BOOL rowKept = FALSE;
    EvaluatedPoint scratch;
    for (GLint i = m->i1; i < m->i2; ++i) {
        ops->Begin(GL_QUAD_STRIP);
        for (GLint j = m->j2; j >= m->j1; --j) {
            uint32_t slot = (uint32_t)(j - m->j1);
            // The test is against the constant, not the size of the mesh, so `row` must have room
            // for QX4R_MESH_ROW_POINTS entries. Columns beyond that are evaluated again for each
            // strip.
            BOOL kept = slot < QX4R_MESH_ROW_POINTS;
            // (ui, vj): the previous row's (ui+1, vj) when it was kept.
            if (rowKept && kept) {
                IssuePoint(context, session, &row[slot]);
            } else {
                Evaluate2Point(context, &session->plan, MeshU(m, i), MeshV(m, j), &scratch);
                IssuePoint(context, session, &scratch);
            }
            // Overwrites the slot whose old value was issued just above; evaluating edge i + 1
            // before issuing edge i would lose that point.
            EvaluatedPoint* next = kept ? &row[slot] : &scratch;
            Evaluate2Point(context, &session->plan, MeshU(m, i + 1), MeshV(m, j), next);
            IssuePoint(context, session, next);
        }
        ops->End();
        rowKept = TRUE;
    }
}

// Line strips along every grid line of both directions; the grid's points are evaluated once
// into `kept` (row-major) as far as it reaches, the rest where they are needed.
static void MeshLines(GlContext* context, EvaluationSession* session, const MeshGrid* m, EvaluatedPoint* kept,
                      uint32_t keptCount)
{
    const OpsTable* ops = context->executeOrAlternate;
    uint32_t columns = (uint32_t)(m->j2 - m->j1 + 1);
    EvaluatedPoint scratch;
    for (GLint i = m->i1; i <= m->i2; ++i) {
        for (GLint j = m->j1; j <= m->j2; ++j) {
            uint32_t slot = (uint32_t)(i - m->i1) * columns + (uint32_t)(j - m->j1);
            // With j from 0 to 3 there are 4 columns, so point (2, 1) goes to slot 2 * 4 + 1 = 9.
            // Slots past the end of `kept` are skipped here and evaluated when a strip needs them.
            if (slot < keptCount) Evaluate2Point(context, &session->plan, MeshU(m, i), MeshV(m, j), &kept[slot]);
        }
    }
    // Direction 0 holds i fixed and walks along j, direction 1 the reverse. A grid of 3 by 4
    // points yields 3 strips of 4 and then 4 strips of 3, so each point is issued twice.
    for (int direction = 0; direction < 2; ++direction) {
        GLint outerFirst = direction == 0 ? m->i1 : m->j1;
        GLint outerLast = direction == 0 ? m->i2 : m->j2;
        GLint innerFirst = direction == 0 ? m->j1 : m->i1;
        GLint innerLast = direction == 0 ? m->j2 : m->i2;
        for (GLint a = outerFirst; a <= outerLast; ++a) {
            ops->Begin(GL_LINE_STRIP);
            for (GLint b = innerFirst; b <= innerLast; ++b) {
                GLint i = direction == 0 ? a : b;
                GLint j = direction == 0 ? b : a;
                // The slot is always computed from (i, j), not from the loop's outer and inner
                // counters, so both directions find the points where the first pass stored them.
                uint32_t slot = (uint32_t)(i - m->i1) * columns + (uint32_t)(j - m->j1);
                if (slot < keptCount) {
                    IssuePoint(context, session, &kept[slot]);
                } else {
                    Evaluate2Point(context, &session->plan, MeshU(m, i), MeshV(m, j), &scratch);
                    IssuePoint(context, session, &scratch);
                }
            }
            ops->End();
        }
    }
}

static void APIENTRY Impl_EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    const EvaluatorGridState* grid = &context->gl.attrib.eval;
    MeshGrid m = {i1, i2, j1, j2, grid->grid2USegments, grid->grid2VSegments,
                  grid->grid2U1, grid->grid2U2, grid->grid2V1, grid->grid2V2};
    // An empty range draws nothing and is no error. It is tested after the mode, so a bad mode is
    // still reported, and before the counts below are formed.
    if (i2 < i1 || j2 < j1) return;
    uint32_t capacity = 0;
    EvaluatedPoint* kept = 0;
    if (mode != GL_POINT) {
        uint64_t points = mode == GL_FILL ? (uint64_t)(j2 - j1 + 1)
                                          : (uint64_t)(i2 - i1 + 1) * (uint64_t)(j2 - j1 + 1);
        uint64_t limit = mode == GL_FILL ? QX4R_MESH_ROW_POINTS : QX4R_MESH_GRID_POINTS;
        capacity = (uint32_t)(points < limit ? points : limit);
        // MeshFill indexes the row up to QX4R_MESH_ROW_POINTS, so a narrow mesh still gets the
        // full row.
        if (capacity < QX4R_MESH_ROW_POINTS && mode == GL_FILL) capacity = QX4R_MESH_ROW_POINTS;
        // Allocated before the session and the first Begin, so that a failure leaves no primitive
        // open and no attribute changed.
        kept = (EvaluatedPoint*)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(EvaluatedPoint));
        if (!kept) {
            RecordError(context, GL_OUT_OF_MEMORY);
            return;
        }
    }
    EvaluationSession session;
    BeginSession(context, &session, TRUE);
    if (mode == GL_POINT) {
        context->executeOrAlternate->Begin(GL_POINTS);
        for (GLint i = i1; i <= i2; ++i) {
            for (GLint j = j1; j <= j2; ++j) {
                EvaluatedPoint point;
                Evaluate2Point(context, &session.plan, MeshU(&m, i), MeshV(&m, j), &point);
                IssuePoint(context, &session, &point);
            }
        }
        context->executeOrAlternate->End();
    } else if (mode == GL_FILL) {
        MeshFill(context, &session, &m, kept);
    } else {
        MeshLines(context, &session, &m, kept, capacity);
    }
    EndSession(context, &session);
    if (kept) HeapFree(GetProcessHeap(), 0, kept);
}

// ---- glGetMap -----------------------------------------------------------------------------------
// The values of one query of one map as floats; the count, 0 on an error (recorded).

static GLint QueryMap(GlContext* context, GLenum target, GLenum query, const GLfloat** values, GLfloat* small)
{
    // Each error returns 0, so the callers' copy loops do not run and the application's array
    // stays untouched.
    if (RefuseInsideBeginEnd(context)) return 0;
    int n1 = Map1Number(target);
    int n2 = Map2Number(target);
    if ((n1 < 0 && n2 < 0) || (query != GL_COEFF && query != GL_ORDER && query != GL_DOMAIN)) {
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
    *values = small;
    if (n1 >= 0) {
        const EvaluatorMap1* map = &context->gl.map1[n1];
        switch (query) {
        case GL_COEFF:
            *values = MapPoints(map->points, n1);
            // Here the result points into the map's own array, not into `small`, so it must be
            // used before the map is specified again. Points come out packed, without the
            // application's original stride.
            return MapComponents[n1] * map->order;
        case GL_ORDER:
            small[0] = (GLfloat)map->order;
            return 1;
        // Only GL_DOMAIN can get here, since the other values were refused at the top.
        default:
            small[0] = map->u1;
            small[1] = map->u2;
            return 2;
        }
    }
    const EvaluatorMap2* map = &context->gl.map2[n2];
    switch (query) {
    case GL_COEFF:
        *values = MapPoints(map->points, n2);
        // A three-component map of orders 4 by 4 returns 48 values, with v running fastest.
        return MapComponents[n2] * map->uOrder * map->vOrder;
    case GL_ORDER:
        small[0] = (GLfloat)map->uOrder;
        small[1] = (GLfloat)map->vOrder;
        return 2;
    default:
        small[0] = map->u1;
        small[1] = map->u2;
        small[2] = map->v1;
        small[3] = map->v2;
        return 4;
    }
}

static void APIENTRY Impl_GetMapfv(GLenum target, GLenum query, GLfloat* v)
{
    GLfloat small[4];
    const GLfloat* values = 0;
    GLint count = QueryMap(CurrentGlContext(), target, query, &values, small);
    for (GLint i = 0; i < count; ++i) v[i] = values[i];
}

static void APIENTRY Impl_GetMapdv(GLenum target, GLenum query, GLdouble* v)
{
    GLfloat small[4];
    const GLfloat* values = 0;
    GLint count = QueryMap(CurrentGlContext(), target, query, &values, small);
    for (GLint i = 0; i < count; ++i) v[i] = values[i];
}

static void APIENTRY Impl_GetMapiv(GLenum target, GLenum query, GLint* v)
{
    GLfloat small[4];
    const GLfloat* values = 0;
    GLint count = QueryMap(CurrentGlContext(), target, query, &values, small);
    // Integer queries of float state round to the nearest integer.
    for (GLint i = 0; i < count; ++i) {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Values beyond the integer
        // range are clamped first, because converting them would be undefined. The lowest integer
        // is written as a subtraction since 2147483648 does not fit an int literal.
        GLfloat f = values[i];
        v[i] = f >= 2147483647.0f ? 2147483647 : (f <= -2147483648.0f ? (GLint)-2147483647 - 1
                                                                      : (GLint)(f < 0.0f ? f - 0.5f : f + 0.5f));
    }
}

// Both tables get the same functions because IssuePoint chooses the path for each point from
// hostReasons. The map queries go into the direct table instead.
void InstallEvaluatorEntries(const DispatchTables* tables)
{
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int n = 0; n < 2; ++n) {
        OpsTable* t = both[n];
        t->Map1d = Impl_Map1d;
        t->Map1f = Impl_Map1f;
        t->Map2d = Impl_Map2d;
        t->Map2f = Impl_Map2f;
        t->MapGrid1d = Impl_MapGrid1d;
        t->MapGrid1f = Impl_MapGrid1f;
        t->MapGrid2d = Impl_MapGrid2d;
        t->MapGrid2f = Impl_MapGrid2f;
        t->EvalCoord1d = Impl_EvalCoord1d;
        t->EvalCoord1dv = Impl_EvalCoord1dv;
        t->EvalCoord1f = Impl_EvalCoord1f;
        t->EvalCoord1fv = Impl_EvalCoord1fv;
        t->EvalCoord2d = Impl_EvalCoord2d;
        t->EvalCoord2dv = Impl_EvalCoord2dv;
        t->EvalCoord2f = Impl_EvalCoord2f;
        t->EvalCoord2fv = Impl_EvalCoord2fv;
        t->EvalPoint1 = Impl_EvalPoint1;
        t->EvalPoint2 = Impl_EvalPoint2;
        t->EvalMesh1 = Impl_EvalMesh1;
        t->EvalMesh2 = Impl_EvalMesh2;
    }
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->GetMapdv = Impl_GetMapdv;
    direct->GetMapfv = Impl_GetMapfv;
    direct->GetMapiv = Impl_GetMapiv;
}
