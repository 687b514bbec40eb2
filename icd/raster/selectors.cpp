// The selectors of the host procedure groups the raster code owns: fog, points, lines,
// triangles and fills, scanlines and spans, light values and the lighting procedure. The
// revalidation at a host-path glBegin runs them for the groups marked stale.
#include "icd/feedback/feedback.h"
#include "icd/geometry/lighting.h"
#include "icd/raster/raster.h"

static inline BOOL Rendering(const GlContext* context)
{
    return context->gl.renderMode == GL_RENDER;
}

// The selectors ask this only after Rendering has returned FALSE, so FALSE here stands for
// feedback, the one mode left.
static inline BOOL Selecting(const GlContext* context)
{
    return context->gl.renderMode == GL_SELECT;
}

// Called by the point, line, triangle and span selectors alike: any of these groups may be the
// only stale one, and each can lead to fragments that go through this pointer.
static void SelectFragmentWriter(GlContext* context)
{
    context->raster.fragmentWriter = context->format.colorIndex ? WriteFragmentIndex : WriteFragmentRgba;
}

// Sets vertexFog and fragmentFog as a pair. FogValue returns eye z when vertexFog is null and the
// vertex's factor otherwise, and fragmentFog receives that value interpolated, so a distance
// procedure must never meet a factor, nor the reverse.
void SelectFogProcedures(GlContext* context)
{
    RasterContext* r = &context->raster;
    if (context->gl.attrib.hint.fog == GL_NICEST) {
        r->vertexFog = 0;
        r->fragmentFog = ApplyDistanceFog;
    } else {
        r->vertexFog = VertexFogFactor;
        r->fragmentFog = ApplyFactorFog;
    }
    r->pointFog = ApplyDistanceFog;
}

// Smoothing is tested before the size, so a smooth point of size 1 still takes the smooth
// renderer; SinglePixelPoint is left for aliased points of exactly size 1.
void SelectPointProcedures(GlContext* context)
{
    SelectFragmentWriter(context);
    GeometryContext* g = &context->geometry;
    if (!Rendering(context)) {
        // Feedback and selection write the application's buffer instead of fragments.
        g->pointRenderer = Selecting(context) ? SelectionPoint : FeedbackPoint;
    } else if (context->gl.attrib.enable.pointSmooth) {
        g->pointRenderer = context->format.colorIndex ? SmoothPointIndex : SmoothPointRgba;
    } else if (g->aliasedPointSize != 1) {
        g->pointRenderer = WidePoint;
    } else {
        g->pointRenderer = SinglePixelPoint;
    }
}

void SelectLineProcedures(GlContext* context)
{
    SelectFragmentWriter(context);
    GeometryContext* g = &context->geometry;
    if (!Rendering(context)) {
        g->lineRenderer = Selecting(context) ? SelectionLine : FeedbackLine;
    } else if (context->gl.attrib.enable.lineSmooth) {
        g->lineRenderer = SmoothLine;
    } else {
        g->lineRenderer = AliasedLine;
    }
}

// Fragments the GP only stores: nothing but the depth test reads or changes the frame buffer.
static BOOL SimpleFragments(const GlContext* context)
{
    const EnableArea* e = &context->gl.attrib.enable;
    return !TexturingInUse(context) && !e->fog && !e->blend && !e->colorLogicOp && !e->alphaTest && !e->stencilTest;
}

// Chooses in two layers: a fill that turns one triangle into spans or fragments, and a
// triangleRenderer that does facing, culling and colours before it calls the fill.
void SelectTriangleProcedures(GlContext* context)
{
    SelectFragmentWriter(context);
    GeometryContext* g = &context->geometry;
    RasterContext* r = &context->raster;
    if (!Rendering(context)) {
        g->triangleRenderer = Selecting(context) ? SelectionTriangle : FeedbackTriangle;
        // No fill runs outside GL_RENDER, and null is the value PerFaceTriangle tests for.
        r->frontFill = r->backFill = 0;
        return;
    }
    const EnableArea* e = &context->gl.attrib.enable;
    BOOL smooth = context->gl.attrib.lighting.shadeModel == GL_SMOOTH;
    RasterFillProc fill;
    // Smoothing comes first because the specialised fills compute no coverage.
    if (e->polygonSmooth) {
        fill = AntialiasedFill;
    } else if (context->format.rgba && SimpleFragments(context)) {
        if (e->depthTest && smooth) {
            fill = FillDepthSmooth;
        } else if (!e->depthTest) {
            fill = smooth ? FillSmooth : FillFlat;
        } else {
            // Depth-tested flat triangles have no specialised fill, even with simple fragments.
            fill = GeneralFill;
        }
    } else {
        fill = GeneralFill;
    }
    r->fill = fill;
    const PolygonState* p = &context->gl.attrib.polygon;
    if (p->frontMode == p->backMode) {
        if (p->frontMode == GL_FILL) {
            // These renderers call frontFill for both faces without a null test, so they are
            // chosen only when both modes are GL_FILL.
            g->triangleRenderer = smooth ? FilledTriangleSmooth : FilledTriangleFlat;
            r->frontFill = r->backFill = fill;
        } else {
            g->triangleRenderer = PerFaceTriangle;
            r->frontFill = r->backFill = 0;
        }
    } else {
        g->triangleRenderer = PerFaceTriangle;
        // With differing modes only the filled face gets a procedure; PerFaceTriangle draws the
        // other as points or lines.
        r->frontFill = p->frontMode == GL_FILL ? fill : 0;
        r->backFill = p->backMode == GL_FILL ? fill : 0;
    }
}

// The scanline clips and stipples a row, then hands it to span or stippledSpan. Both span pointers
// are set every time, so the scanline choice needs no matching case below.
void SelectSpanProcedures(GlContext* context)
{
    SelectFragmentWriter(context);
    RasterContext* r = &context->raster;
    const GlState* gl = &context->gl;
    const EnableArea* e = &gl->attrib.enable;
    // An alpha test of GL_NEVER rejects every fragment, so rows can be dropped before any span is
    // sent. The test applies to RGBA only, hence the format check.
    if (context->format.rgba && e->alphaTest && gl->attrib.colorBuffer.alphaFunc == GL_NEVER) {
        r->scanline = NoScanline;
    } else if (e->polygonStipple) {
        r->scanline = StippledScanline;
    } else {
        r->scanline = PlainScanline;
    }
    // The same conditions set texture and fog in FillSetup. The smooth and flat spans ignore both
    // values, so either one forces the general pair.
    if (TexturingInUse(context) || e->fog) {
        r->span = GeneralSpan;
        r->stippledSpan = GeneralStippledSpan;
    } else if (gl->attrib.lighting.shadeModel == GL_SMOOTH) {
        r->span = SmoothSpan;
        r->stippledSpan = SmoothStippledSpan;
    } else {
        r->span = FlatSpan;
        r->stippledSpan = FlatStippledSpan;
    }
}

// Ties each dirty bit to the selector that rebuilds its group. A state change that affects a
// selector's choice must mark that selector's bit, or the old pointers stay in use.
void RegisterRasterSelectors(void)
{
    RegisterHostSelector(HOST_DIRTY_SPANS, SelectSpanProcedures);
    RegisterHostSelector(HOST_DIRTY_LIGHT_VALUES, ValidateLightValues);
    RegisterHostSelector(HOST_DIRTY_LIGHTING, SelectLightingProcedure);
    RegisterHostSelector(HOST_DIRTY_FOG, SelectFogProcedures);
    RegisterHostSelector(HOST_DIRTY_POINTS, SelectPointProcedures);
    RegisterHostSelector(HOST_DIRTY_LINES, SelectLineProcedures);
    RegisterHostSelector(HOST_DIRTY_TRIANGLES, SelectTriangleProcedures);
}
