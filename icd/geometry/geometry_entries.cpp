// The geometry commands' procedures and the initial geometry state of a context.
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/geometry/geometry.h"

// Fills the dispatch tables with the Begin/End, attribute and matrix procedures, and gives a
// context a geometry state that can be called into before a rasteriser is chosen. Renderer, fill
// and flush pointers start at functions that do nothing, so their callers need no null test.
// Colour scales and the index mask come from the pixel format and are set before the colour
// conversion is selected and applied.
void InstallBeginEndEntries(OpsTable* execute, OpsTable* alternate);
void InstallAttributeEntries(OpsTable* execute, OpsTable* alternate);
void InstallMatrixEntries(OpsTable* table);
void InitialiseMatrices(GlContext* context);
void SelectColorConversion(GlContext* context);

void InstallGeometryEntries(const DispatchTables* tables)
{
    InstallBeginEndEntries(tables->execute, tables->alternate);
    InstallAttributeEntries(tables->execute, tables->alternate);
    // The matrix installer takes one table, so it runs once for each; the two above take both
    // tables and can fill them differently.
    InstallMatrixEntries(tables->execute);
    InstallMatrixEntries(tables->alternate);
}

// Renderers until the host rasterisers are selected: nothing is drawn.
static void DrawNoPoint(GlContext*, HostVertex*)
{
}

static void DrawNoLine(GlContext*, HostVertex*, HostVertex*, uint32_t)
{
}

static void DrawNoTriangle(GlContext*, HostVertex*, HostVertex*, HostVertex*)
{
}

static void NothingPending(GlContext*)
{
}

// Largest value of a component: 5 bits give 31, 8 give 255. The cap at 24 bits keeps the result
// exact in a float, whose significand has 24 bits.
static GLfloat ComponentMaximum(uint8_t bits)
{
    // A format without alpha bits still carries alpha to the fragment operations at 8 bits.
    return bits ? (GLfloat)((1u << (bits < 24 ? bits : 24)) - 1u) : 255.0f;
}

void InitialiseGeometryContext(GlContext* context)
{
    GeometryContext* g = &context->geometry;
    SetVertexHandler(context, IdleVertexHandler);
    for (int i = 0; i < 3; ++i) {
        g->vertexProcs[i] = FullTransformProcs[i];
        g->defaultVertexProcs[i] = FullTransformProcs[i];
    }
    for (int mode = 0; mode < 10; ++mode) g->hostBeginProcs[mode] = HostBeginProcedures[mode];
    g->hostEndProc = DefaultHostEnd;
    g->pendingVertexFlush = NothingPending;
    g->pointRenderer = DrawNoPoint;
    g->lineRenderer = DrawNoLine;
    g->clippedLineRenderer = ClippedLineRenderer;
    g->triangleRenderer = DrawNoTriangle;
    g->clippedTriangleRenderer = ClippedTriangleRenderer;
    g->polygonRenderer = PolygonRenderer;
    g->frontFill = DrawNoTriangle;
    g->backFill = DrawNoTriangle;
    g->nextVertex = &g->vertexBuffer[0];
    const PixelFormatFacts* f = &context->format;
    g->colorScale[0] = ComponentMaximum(f->redBits);
    g->colorScale[1] = ComponentMaximum(f->greenBits);
    g->colorScale[2] = ComponentMaximum(f->blueBits);
    g->colorScale[3] = ComponentMaximum(f->alphaBits);
    // Shifting a 32-bit value by 32 is undefined, so that width gets its full mask directly; 8
    // bits give 0xFF.
    uint32_t indexBits = f->colorBits < 32 ? f->colorBits : 32;
    g->indexMask = indexBits >= 32 ? 0xFFFFFFFFu : (1u << indexBits) - 1u;
    InitialiseMatrices(context);
    SelectColorConversion(context);
    ApplyColorConversion(context);
    RecomputePointSizes(context);
    RecomputeLineWidths(context);
    SelectClipInterpolation(context);
    ValidateVertexNeeds(context);
    g->gpRasterCurrent = 1;
    g->hostRasterCurrent = 1;
}
