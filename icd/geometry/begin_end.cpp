// glBegin and glEnd on both paths, the reasons that choose the path, and the point, line and
// hint state that feeds the choice.
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/frame/subsystems.h"
#include "icd/geometry/geometry.h"


// ---- Begin/End state: the identity of the vertex handler ----------------------------------
void IdleVertexHandler(GlContext*, HostVertex*)
{
}

// Inside a GP-path glBegin of the execute table, and of the alternate table. Neither does
// anything: the vertices went to the GP.
static void ExecuteGpMarker(GlContext*, HostVertex*)
{
}

// Has the same empty body as ExecuteGpMarker but a different meaning. SetVertexHandler stores the
// address and the End functions compare it, so each marker has to stay a distinct function. Which
// one is installed tells Execute_End whether Begin replaced vertexProcs.
static void AlternateGpMarker(GlContext*, HostVertex*)
{
}

// Keeps the handler pointer and insideBeginEnd in step: the flag is true while any function other
// than IdleVertexHandler is installed. Storing a handler directly would leave the flag wrong.
void SetVertexHandler(GlContext* context, VertexHandlerProc handler)
{
    context->geometry.vertexHandler = handler;
    context->insideBeginEnd = handler != IdleVertexHandler;
}

// ---- path choice ------------------------------------------------------------------------------
void RecomputePrimitiveMask(GlContext* context)
{
    // Bit n of the mask stands for the primitive whose GL value is n, from GL_POINTS (0) to
    // GL_POLYGON (9). Execute_Begin shifts the mask by its mode, and a set bit sends that
    // primitive to the host.
    uint32_t reasons = context->hostReasons;
    const PolygonState* polygon = &context->gl.attrib.polygon;
    uint32_t mask = 0;
    // A reason above the low three bits is not tied to a kind of primitive, so every primitive
    // goes to the host.
    if (reasons & 0xFFFFFFF8u) {
        mask = 0xFFFFFFFFu;
    } else {
        if (reasons & HOST_REASON_POINT_SMOOTH) {
            mask = 0x001u;
            // Polygons drawn as points need the smooth points too, so bits 4 to 9 join bit 0:
            // 0x001 | 0x3F0 = 0x3F1. One face in GL_POINT mode is enough.
            if (polygon->frontMode == GL_POINT || polygon->backMode == GL_POINT) mask = 0x3F1u;
        }
        if (reasons & HOST_REASON_LINES) {
            // 0x00E covers GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP (1 to 3); 0x3F0 covers
            // GL_TRIANGLES to GL_POLYGON (4 to 9). The bits are ORed in because the point branch
            // may already have set some.
            mask |= 0x00Eu;
            if (polygon->frontMode == GL_LINE || polygon->backMode == GL_LINE) mask |= 0x3F0u;
        }
        if (reasons & HOST_REASON_POLYGON_SMOOTH) {
            mask |= 0x3F0u;
        }
    }
    context->hostPrimitiveMask = mask;
}

// Smooth size or width: 0.5 at most 0.5, the maximum at least the maximum, steps of an eighth
// in between.
static GLfloat SmoothSize(GLfloat value, GLfloat maximum)
{
    if (!(value > 0.5f)) return 0.5f;  // NaN as well
    if (value >= maximum) return maximum;
    // For 1.3: 0.8 * 8 + 0.5 = 6.9, cut to 6, and 6 * 0.125 + 0.5 gives 1.25.
    return (GLfloat)(int32_t)((value - 0.5f) * 8.0f + 0.5f) * 0.125f + 0.5f;
}

// Aliased points and lines are clamped to the largest size the implementation reports (the top
// of GL_POINT_SIZE_RANGE, and of the widest GL_LINE_WIDTH_RANGE); a NaN size draws one pixel.
#define QX4R_MAX_ALIASED_SIZE 10.0f

// Rounds to whole pixels: 2.4 gives 2, 2.5 gives 3, and 10 or more gives 10. The negated test
// catches NaN before the cast to integer, which has no defined result for it.
static GLint AliasedSize(GLfloat value)
{
    if (!(value >= 1.0f)) return 1;
    return (GLint)((value < QX4R_MAX_ALIASED_SIZE ? value : QX4R_MAX_ALIASED_SIZE) + 0.5f);
}

void RecomputePointSizes(GlContext* context)
{
    GLfloat size = context->gl.attrib.point.size;
    context->geometry.aliasedPointSize = AliasedSize(size);
    context->geometry.smoothPointSize = SmoothSize(size, 10.0f);
    context->hostDerivedStale &= ~DERIVED_POINT_SIZES;
}

void RecomputeLineWidths(GlContext* context)
{
    GLfloat width = context->gl.attrib.line.width;
    context->geometry.aliasedLineWidth = AliasedSize(width);
    context->geometry.smoothLineWidth = SmoothSize(width, g_process.lineWidthMaximum);
    context->hostDerivedStale &= ~DERIVED_LINE_WIDTHS;
}

// Catches up on values the state calls only marked as stale. Execute_Begin runs it before a
// primitive is drawn on the host, so the values are current by the time host code reads them.
void RecomputeDerivedValues(GlContext* context)
{
    // Taken as a snapshot because the line and point recomputations clear their own bits in
    // hostDerivedStale as they run.
    uint32_t stale = context->hostDerivedStale;
    if (stale & DERIVED_VERTEX_COLOR) ApplyColorConversion(context);
    if (stale & DERIVED_LINE_WIDTHS) RecomputeLineWidths(context);
    if (stale & DERIVED_POINT_SIZES) RecomputePointSizes(context);
    if (stale & DERIVED_COMPOSITE) RecomputeHostComposite(context);
    context->hostDerivedStale = 0;
}

void EmitEnable(GlContext* context, uint32_t capability, uint32_t value)
{
    uint32_t* words = RingEmit(context, GpCode_Enable, 2);
    words[1] = capability;
    words[2] = value;
}

uint32_t GpLineSmoothValue(const GlContext* context)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    if (g_options.ForceFastLine && enable->lineStipple) return 0;
    return enable->lineSmooth ? 1u : 0u;
}

void RecomputeLineReason(GlContext* context)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    uint32_t reason = 0;
    if (enable->lineSmooth) {
        // Impl_LineWidth may only have marked the width as stale. Without this refresh the test
        // below would judge the previous width.
        if (context->hostDerivedStale & DERIVED_LINE_WIDTHS) RecomputeLineWidths(context);
        // The comparison uses the width already rounded to eighths: 1.05 becomes 1.0 and gives no
        // reason here, while 1.07 becomes 1.125 and moves lines to the host.
        if (context->geometry.smoothLineWidth > 1.0f) reason = HOST_REASON_LINES;
        if (enable->lineStipple) {
            if (g_options.ForceFastLine) {
                // The GP draws such lines stippled but not antialiased.
                EmitEnable(context, GpCapLineSmooth, 0);
            } else if (context->gl.attrib.line.width != 1.0f || (g_options.SmoothLineMode & SMOOTH_LINE_HOST_STIPPLE)) {
                reason = HOST_REASON_LINES;
            }
        }
        if (context->format.colorIndex) reason = HOST_REASON_LINES;
    }
    // Replaces the line bit alone. The primitive mask is built from hostReasons, so a caller has
    // to run RecomputePrimitiveMask after this.
    context->hostReasons = (context->hostReasons & ~HOST_REASON_LINES) | reason;
}

static uint32_t FogReason(const GlContext* context)
{
    return context->gl.attrib.enable.fog && context->gl.attrib.hint.fog == GL_NICEST && !g_options.ForceFastFog
               ? HOST_REASON_FOG_NICEST
               : 0u;
}

void RecomputeHostReasons(GlContext* context)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    // Selection, feedback and a non-resident texture are decided where their state changes.
    uint32_t reasons = context->hostReasons & (HOST_REASON_SELECT | HOST_REASON_FEEDBACK | HOST_REASON_TEXTURE);
    if (context->lastExStyle & WS_EX_TRANSPARENT) reasons |= HOST_REASON_TRANSPARENT;
    // Masking with 31 keeps the shift count in range for negative planes as well: plane -1 selects
    // bit 31 of UseSoftware.
    if (g_options.UseSoftware & (1u << ((uint32_t)context->layerPlane & 31u))) reasons |= HOST_REASON_USE_SOFTWARE;
    if (enable->pointSmooth) reasons |= HOST_REASON_POINT_SMOOTH;
    if (enable->polygonSmooth && !g_options.ForceFastPolygon) reasons |= HOST_REASON_POLYGON_SMOOTH;
    reasons |= FogReason(context);
    // Has to be stored before RecomputeLineReason, which edits hostReasons in place. The line bit
    // is not among the bits kept above, so it is derived afresh.
    context->hostReasons = reasons;
    RecomputeLineReason(context);
    if (g_options.ForceFastRendering) {
        context->hostReasons = 0;
    }
    RecomputePrimitiveMask(context);
    ChooseTable(context);
}

// ---- glBegin / glEnd --------------------------------------------------------------------------
// The primitive code of Begin: GL_POINTS travels as 17 (and 17 as 0).
static inline uint32_t GpPrimitiveCode(GLenum mode)
{
    return mode == 0 ? 17u : (mode == 17 ? 0u : mode);
}

static inline void EmitBegin(GlContext* context, GLenum mode)
{
    uint32_t* words = RingEmit(context, GpCode_Begin, 1);
    words[1] = GpPrimitiveCode(mode);
}

static inline void EmitEnd(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_End, 1);
    words[1] = 0;
}

// Steps shared by both tables: deferred work (TRUE when glBegin was restarted through a new
// table), the drawable check and the argument checks (TRUE when the call must stop).
static BOOL BeginPrologue(GlContext* context, GLenum mode)
{
    // Comes before the checks because the flush can install another table. The restarted Begin
    // then does its own checks, so an error is recorded once, and the caller has nothing left to
    // do.
    if (context->deferredGpWork && FlushDeferredGpWork(context)) {
        context->executeOrAlternate->Begin(mode);
        return TRUE;
    }
    g_subsystems.drawableCheck(context);
    // GL_POLYGON (9) is the largest valid mode. This test also keeps the shift of
    // hostPrimitiveMask and the index into hostBeginProcs within range.
    if (mode > GL_POLYGON) {
        RecordError(context, GL_INVALID_ENUM);
        return TRUE;
    }
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return TRUE;
    }
    return FALSE;
}

static void APIENTRY Execute_Begin(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (BeginPrologue(context, mode)) return;
    GeometryContext* g = &context->geometry;
    g->primitiveMode = mode;
    if (!((context->hostPrimitiveMask >> mode) & 1u)) {
        // For the length of a GP primitive the vertex entries write to the ring. Execute_End puts
        // defaultVertexProcs back when it finds ExecuteGpMarker.
        g->vertexProcs[0] = GpVertexEmitters[0];
        g->vertexProcs[1] = GpVertexEmitters[1];
        g->vertexProcs[2] = GpVertexEmitters[2];
        EmitBegin(context, mode);
        SetVertexHandler(context, ExecuteGpMarker);
        return;
    }
    // Host drawing reads the host's own state, so attributes held only by the GP are fetched,
    // stale derived values recomputed and dirty procedures revalidated, all before the begin
    // procedure of this mode runs.
    if (context->attributeStale[0] | context->attributeStale[1] | context->attributeStale[2] |
        context->attributeStale[3]) {
        ReadBackStaleAttributes(context);
    }
    if (context->hostDerivedStale) RecomputeDerivedValues(context);
    if (context->hostDirty) RevalidateHostProcedures(context);
    g->hostBeginProcs[mode](context);
}

// Sends every primitive to the GP without consulting hostPrimitiveMask, and leaves vertexProcs as
// they are.
static void APIENTRY Alternate_Begin(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (BeginPrologue(context, mode)) return;
    context->geometry.primitiveMode = mode;
    EmitBegin(context, mode);
    SetVertexHandler(context, AlternateGpMarker);
}

// Marks a primitive as open without writing a Begin to the ring, so the End functions and the
// inside-Begin checks treat it like one begun through the alternate table.
void MarkGpPrimitiveOpen(GlContext* context, GLenum mode)
{
    context->geometry.primitiveMode = mode;
    SetVertexHandler(context, AlternateGpMarker);
}

void MarkGpPrimitiveClosed(GlContext* context)
{
    SetVertexHandler(context, IdleVertexHandler);
}

static void APIENTRY Execute_End(void)
{
    GlContext* context = CurrentGlContext();
    GeometryContext* g = &context->geometry;
    // The installed handler, not the current table, tells how the primitive was begun and so how
    // it must be closed.
    if (g->vertexHandler == ExecuteGpMarker) {
        g->vertexProcs[0] = g->defaultVertexProcs[0];
        g->vertexProcs[1] = g->defaultVertexProcs[1];
        g->vertexProcs[2] = g->defaultVertexProcs[2];
        EmitEnd(context);
        SetVertexHandler(context, IdleVertexHandler);
    } else if (g->vertexHandler == IdleVertexHandler) {
        RecordError(context, GL_INVALID_OPERATION);
    } else if (g->vertexHandler == AlternateGpMarker) {
        // A table switch inside a GP primitive (a display list's end, for example): the GP
        // still needs its End.
        EmitEnd(context);
        SetVertexHandler(context, IdleVertexHandler);
    } else {
        g->hostEndProc(context);
    }
}

static void APIENTRY Alternate_End(void)
{
    GlContext* context = CurrentGlContext();
    GeometryContext* g = &context->geometry;
    if (g->vertexHandler == IdleVertexHandler) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (g->vertexHandler != ExecuteGpMarker && g->vertexHandler != AlternateGpMarker) {
        // A host primitive begun before the table changed ends on the host.
        g->hostEndProc(context);
        return;
    }
    EmitEnd(context);
    SetVertexHandler(context, IdleVertexHandler);
}

// ---- point size, line width, stipple, hints ---------------------------------------------------
static inline BOOL NotPositive(GLfloat value)
{
    // Reads the float's bits as a signed integer: +0 is 0, and a set sign bit makes -0 and all
    // negative values negative. A NaN with a clear sign bit passes, which is why the size helpers
    // handle NaN themselves.
    return (int32_t)FloatBits(value) <= 0;
}

// The ring gets the size as the application gave it; the clamped and rounded sizes in the geometry
// state are kept apart from it.
void EmitPointSize(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_PointSize, 1);
    PutFloat(&words[1], context->gl.attrib.point.size);
}

void EmitLineWidth(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_LineWidth, 1);
    PutFloat(&words[1], context->gl.attrib.line.width);
}

void EmitLineStipple(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_LineStipple, 2);
    words[1] = (uint32_t)context->gl.attrib.line.stippleRepeat;
    words[2] = (uint32_t)context->gl.attrib.line.stipplePattern;
}

static void APIENTRY Impl_PointSize(GLfloat size)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (NotPositive(size)) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    context->gl.attrib.point.size = size;
    // With no host reason set the derived sizes are only marked, and Execute_Begin recomputes them
    // if a primitive later goes to the host.
    if (context->hostReasons == 0) {
        context->hostDerivedStale |= DERIVED_POINT_SIZES;
    } else {
        RecomputePointSizes(context);
    }
    EmitPointSize(context);
    context->hostDirty |= HOST_DIRTY_POINTS;
}

static void APIENTRY Impl_LineWidth(GLfloat width)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (NotPositive(width)) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    context->gl.attrib.line.width = width;
    if (context->hostReasons == 0) {
        context->hostDerivedStale |= DERIVED_LINE_WIDTHS;
    } else {
        RecomputeLineWidths(context);
    }
    // The width can add or remove the line reason, so the reason is settled first, then the mask
    // built from it, and the table is chosen last.
    RecomputeLineReason(context);
    RecomputePrimitiveMask(context);
    ChooseTable(context);
    EmitLineWidth(context);
    context->hostDirty |= HOST_DIRTY_LINES;
}

static void APIENTRY Impl_LineStipple(GLint factor, GLushort pattern)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // Out-of-range factors are clamped without an error: 0 becomes 1 and 1000 becomes 256.
    if (factor < 1) factor = 1;
    if (factor > 256) factor = 256;
    context->gl.attrib.line.stippleRepeat = factor;
    context->gl.attrib.line.stipplePattern = pattern;
    EmitLineStipple(context);
}

static void APIENTRY Impl_Hint(GLenum target, GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // One range test is enough because GL_DONT_CARE, GL_FASTEST and GL_NICEST are consecutive
    // values.
    if (mode < GL_DONT_CARE || mode > GL_NICEST) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    HintState* hint = &context->gl.attrib.hint;
    switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT:
        hint->perspectiveCorrection = mode;
        break;
    case GL_POINT_SMOOTH_HINT:
        hint->pointSmooth = mode;
        break;
    case GL_LINE_SMOOTH_HINT:
        hint->lineSmooth = mode;
        break;
    case GL_POLYGON_SMOOTH_HINT:
        hint->polygonSmooth = mode;
        break;
    case GL_FOG_HINT:
        hint->fog = mode;
        // Fog is the one hint here that takes part in the path choice, through FogReason; the
        // other targets just store their mode.
        context->hostReasons = (context->hostReasons & ~HOST_REASON_FOG_NICEST) | FogReason(context);
        ChooseTable(context);
        RecomputePrimitiveMask(context);
        break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->hostDirty |= HOST_DIRTY_FOG;
}

// Begin and End differ between the tables because only the execute table can take the host path.
// The state calls behave alike in both and are shared.
void InstallBeginEndEntries(OpsTable* execute, OpsTable* alternate)
{
    execute->Begin = Execute_Begin;
    execute->End = Execute_End;
    alternate->Begin = Alternate_Begin;
    alternate->End = Alternate_End;
    OpsTable* both[2] = {execute, alternate};
    for (int i = 0; i < 2; ++i) {
        both[i]->PointSize = Impl_PointSize;
        both[i]->LineWidth = Impl_LineWidth;
        both[i]->LineStipple = Impl_LineStipple;
        both[i]->Hint = Impl_Hint;
    }
}
