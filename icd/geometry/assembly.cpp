// Host primitive assembly: one begin procedure per primitive mode and the per-vertex steps that
// turn the vertex stream into points, segments, triangles and polygons for the renderers.
#include "icd/geometry/geometry.h"

static inline GeometryContext* Geometry(GlContext* context)
{
    return &context->geometry;
}

// No range check is made here, so callers keep the index below QX4R_HOST_VERTEX_SLOTS. Polygons
// fill the whole buffer; the other primitives stay within slots 0 to 3.
static inline HostVertex* Slot(GlContext* context, int index)
{
    return &context->geometry.vertexBuffer[index];
}

// Separate lines, triangles and quads call this once per primitive drawn, while line strips, line
// loops and polygons call it once at begin, so that their stipple pattern runs on from edge to
// edge.
static inline void ResetStipple(GeometryContext* g)
{
    g->stippleCounters[0] = 0;
    g->stippleCounters[1] = 0;
}

static inline uint8_t CurrentEdgeFlag(const GlContext* context)
{
    return context->gl.attrib.current.edgeFlag ? 1 : 0;
}

// The clip codes are ORed, so one bit set in a single vertex sends the whole triangle to the
// clipped renderer. The argument order carries the winding, and each vertex's edge flag belongs to
// the edge that leaves it in this order.
static void DrawTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    GeometryContext* g = Geometry(context);
    if ((a->clipCodes | b->clipCodes | c->clipCodes) == 0) {
        g->triangleRenderer(context, a, b, c);
    } else {
        g->clippedTriangleRenderer(context, a, b, c);
    }
}

static void DrawSegment(GlContext* context, HostVertex* a, HostVertex* b)
{
    GeometryContext* g = Geometry(context);
    if ((a->clipCodes | b->clipCodes) == 0) {
        // Both ends are completed before the unclipped renderer sees them, unless window
        // coordinates are all it needs. The clipped path completes nothing here and passes the
        // vertices on as they are.
        if (g->lineNeeds != VERTEX_WINDOW) {
            a->complete(context, a, g->lineNeeds);
            b->complete(context, b, g->lineNeeds);
        }
        g->lineRenderer(context, a, b, 0);
    } else {
        g->clippedLineRenderer(context, a, b);
    }
}

// ---- pending-vertex flushes (before a material changes inside glBegin/glEnd) -----------------
static void CompleteVertex(GlContext* context, HostVertex* vertex)
{
    // The null test matters for FlushHeld, which passes entries of heldVertices without looking at
    // them first.
    if (vertex) vertex->complete(context, vertex, context->geometry.flushNeeds);
}

static void FlushNothing(GlContext*)
{
}

// Works only while the live vertices lie in one run from slot 0 up to nextVertex. With nextVertex
// back at slot 0, as after a finished triangle, the loop does nothing.
static void FlushBuffered(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    for (HostVertex* v = g->vertexBuffer; v < g->nextVertex; ++v) CompleteVertex(context, v);
}

// Used once slots are recycled and nextVertex no longer marks the end of the live vertices. A
// strip's second vertex in slot 1 sends nextVertex back to slot 0, where FlushBuffered would find
// nothing to complete.
static void FlushHeld(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    uint32_t held = g->assembledCount < 3 ? g->assembledCount : 3;
    for (uint32_t i = 0; i < held; ++i) CompleteVertex(context, g->heldVertices[i]);
}

// ---- ends ------------------------------------------------------------------------------------------
void DefaultHostEnd(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    // Vertices that arrive outside a primitive go to the idle handler from here on. The flush is
    // reset too, so that a later material change does not complete vertices of a primitive that
    // has ended.
    SetVertexHandler(context, IdleVertexHandler);
    g->hostEndProc = DefaultHostEnd;
    g->pendingVertexFlush = FlushNothing;
}

static void PointsEnd(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    // BeginPoints replaced these three procedures, and the defaults must return before another
    // primitive begins, or its vertices would still go through the point procedures.
    g->vertexProcs[0] = g->defaultVertexProcs[0];
    g->vertexProcs[1] = g->defaultVertexProcs[1];
    g->vertexProcs[2] = g->defaultVertexProcs[2];
    DefaultHostEnd(context);
}

static void LineLoopEnd(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    // The closing segment runs from the previous vertex back to the first in slot 0. Two vertices
    // therefore give two segments, there and back, and a single vertex draws nothing.
    if (g->assembledCount >= 2) DrawSegment(context, g->heldVertices[1], Slot(context, 0));
    DefaultHostEnd(context);
}

static void PolygonEnd(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    // The count comes from the fill position, since polygons do not maintain assembledCount. Fewer
    // than three vertices are dropped without drawing.
    uint32_t count = (uint32_t)(g->nextVertex - g->vertexBuffer);
    if (count >= 3) g->polygonRenderer(context, g->vertexBuffer, count);
    DefaultHostEnd(context);
}

// Puts the shared assembly state in its starting position: slot 0 is filled next and nothing is
// held. Entries of heldVertices are not cleared, so a handler must set one before reading it.
static void StartPrimitive(GlContext* context, VertexHandlerProc first, GeometryProc flush, GeometryProc end)
{
    GeometryContext* g = Geometry(context);
    g->nextVertex = Slot(context, 0);
    g->assembledCount = 0;
    g->pendingVertexFlush = flush;
    g->hostEndProc = end;
    SetVertexHandler(context, first);
}

// ---- GL_POINTS: the point vertex procedures draw each point as it comes --------------------------
static void PointsHandler(GlContext*, HostVertex*)
{
}

static void BeginPoints(GlContext* context)
{
    GeometryContext* g = Geometry(context);
    StartPrimitive(context, PointsHandler, FlushNothing, PointsEnd);
    // Points bypass the assembly handlers: the replaced entries are indexed by component count
    // less two, which is how ExecuteVertex picks them, and they stay in place until PointsEnd.
    g->vertexProcs[0] = PointVertexProcs[0];
    g->vertexProcs[1] = PointVertexProcs[1];
    g->vertexProcs[2] = PointVertexProcs[2];
}

// ---- GL_LINES -------------------------------------------------------------------------------------------
static void LinesSecond(GlContext* context, HostVertex* vertex);

static void LinesFirst(GlContext* context, HostVertex*)
{
    GeometryContext* g = Geometry(context);
    // Moving on to slot 1 keeps the first endpoint intact in slot 0 and also brings it into the
    // range that FlushBuffered completes.
    g->nextVertex = Slot(context, 1);
    SetVertexHandler(context, LinesSecond);
}

static void LinesSecond(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    // Each separate segment starts its stipple pattern afresh, unlike the segments of a strip or
    // loop.
    ResetStipple(g);
    DrawSegment(context, Slot(context, 0), vertex);
    g->nextVertex = Slot(context, 0);
    SetVertexHandler(context, LinesFirst);
}

static void BeginLines(GlContext* context)
{
    StartPrimitive(context, LinesFirst, FlushBuffered, DefaultHostEnd);
}

// ---- GL_LINE_STRIP: two slots alternate --------------------------------------------------------------
static void LineStripNext(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    HostVertex* held = g->heldVertices[0];
    DrawSegment(context, held, vertex);
    // The new vertex becomes the held one and the slot of the old one is filled next. Nothing is
    // copied; only the two pointers change places.
    g->heldVertices[0] = vertex;
    g->nextVertex = held;
    ++g->assembledCount;
}

static void LineStripFirst(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    g->heldVertices[0] = vertex;
    g->nextVertex = Slot(context, 1);
    g->assembledCount = 1;
    g->pendingVertexFlush = FlushHeld;
    SetVertexHandler(context, LineStripNext);
}

static void BeginLineStrip(GlContext* context)
{
    ResetStipple(Geometry(context));
    StartPrimitive(context, LineStripFirst, FlushBuffered, DefaultHostEnd);
}

// ---- GL_LINE_LOOP: the first vertex stays in slot 0, slots 1 and 2 alternate ----------------------
// heldVertices[0] is the first vertex, heldVertices[1] the previous one.
static void LineLoopNext(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    HostVertex* previous = g->heldVertices[1];
    DrawSegment(context, previous, vertex);
    g->heldVertices[1] = vertex;
    g->nextVertex = previous;
    ++g->assembledCount;
}

static void LineLoopSecond(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    // The second vertex has its own step because slot 0 must survive for the closing segment. From
    // here on the recycling uses slots 1 and 2 only; LineLoopNext would otherwise hand slot 0 out
    // again.
    DrawSegment(context, Slot(context, 0), vertex);
    g->heldVertices[1] = vertex;
    g->nextVertex = Slot(context, 2);
    g->assembledCount = 2;
    SetVertexHandler(context, LineLoopNext);
}

static void LineLoopFirst(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    g->heldVertices[0] = vertex;
    g->heldVertices[1] = vertex;
    g->nextVertex = Slot(context, 1);
    g->assembledCount = 1;
    g->pendingVertexFlush = FlushHeld;
    SetVertexHandler(context, LineLoopSecond);
}

static void BeginLineLoop(GlContext* context)
{
    ResetStipple(Geometry(context));
    StartPrimitive(context, LineLoopFirst, FlushBuffered, LineLoopEnd);
}

// ---- GL_TRIANGLES ---------------------------------------------------------------------------------------
static void TrianglesVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = CurrentEdgeFlag(context);
    // The slot address serves as the vertex counter: slots 0 and 1 only advance the fill position,
    // and slot 2 completes the triangle. An incomplete triangle at the end is never drawn.
    if (vertex != Slot(context, 2)) {
        g->nextVertex = vertex + 1;
        return;
    }
    ResetStipple(g);
    g->provokingVertex = vertex;
    // The last vertex goes first, giving the order 2, 0, 1. That is a rotation of 0, 1, 2, so the
    // winding is unchanged.
    DrawTriangle(context, vertex, Slot(context, 0), Slot(context, 1));
    g->nextVertex = Slot(context, 0);
}

static void BeginTriangles(GlContext* context)
{
    StartPrimitive(context, TrianglesVertex, FlushBuffered, DefaultHostEnd);
}

// Strips and fans hold their first two vertices: the first in heldVertices[0], the second in
// heldVertices[1]. TRUE while the vertex was one of those two.
static BOOL HoldFirstTwo(GlContext* context, GeometryContext* g, HostVertex* vertex, uint32_t count)
{
    if (count > 2) {
        return FALSE;
    }
    // Count must be at least 1, as the callers increment it beforehand. Vertex 1 goes to entry 0
    // and slot 1 is next; vertex 2 goes to entry 1 and slot 2 is next.
    g->heldVertices[count - 1] = vertex;
    g->nextVertex = Slot(context, count);
    if (count == 2) {
        g->pendingVertexFlush = FlushHeld;
    }
    return TRUE;
}

// ---- GL_TRIANGLE_STRIP: three slots rotate; heldVertices[0] = A (older), [1] = B -------------------
static void TriangleStripVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = 1;
    uint32_t count = ++g->assembledCount;
    if (HoldFirstTwo(context, g, vertex, count)) {
        return;
    }
    HostVertex* a = g->heldVertices[0];
    HostVertex* b = g->heldVertices[1];
    ResetStipple(g);
    g->provokingVertex = vertex;
    // Every second triangle swaps its first two vertices to keep one winding over the strip.
    // Vertices 1 to 4 give the triangles 1, 2, 3 and then 3, 2, 4.
    if (count & 1) {
        DrawTriangle(context, a, b, vertex);
    } else {
        DrawTriangle(context, b, a, vertex);
    }
    // A has served its last triangle, so its slot is the one to refill. B and the new vertex form
    // the shared edge of the next triangle.
    g->heldVertices[0] = b;
    g->heldVertices[1] = vertex;
    g->nextVertex = a;
}

static void BeginTriangleStrip(GlContext* context)
{
    StartPrimitive(context, TriangleStripVertex, FlushBuffered, DefaultHostEnd);
}

// ---- GL_TRIANGLE_FAN: F in slot 0; heldVertices[0] = F, [1] = B -----------------------------------
static void TriangleFanVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = 1;
    uint32_t count = ++g->assembledCount;
    if (HoldFirstTwo(context, g, vertex, count)) {
        return;
    }
    HostVertex* b = g->heldVertices[1];
    ResetStipple(g);
    g->provokingVertex = vertex;
    DrawTriangle(context, vertex, g->heldVertices[0], b);
    // Only the second held vertex moves on. Slots 1 and 2 alternate from here, and the hub in slot
    // 0 is never overwritten.
    g->heldVertices[1] = vertex;
    g->nextVertex = b;
}

static void BeginTriangleFan(GlContext* context)
{
    StartPrimitive(context, TriangleFanVertex, FlushBuffered, DefaultHostEnd);
}

// ---- GL_QUADS ---------------------------------------------------------------------------------------------
static void QuadsVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = CurrentEdgeFlag(context);
    if (vertex != Slot(context, 3)) {
        g->nextVertex = vertex + 1;
        return;
    }
    HostVertex* p1 = Slot(context, 0);
    HostVertex* p2 = Slot(context, 1);
    HostVertex* p3 = Slot(context, 2);
    ResetStipple(g);
    g->provokingVertex = vertex;
    // The diagonal P2-P4 is hidden in both halves.
    uint8_t p2Flag = p2->edgeFlag;
    p2->edgeFlag = 0;
    DrawTriangle(context, vertex, p1, p2);
    // The real flag must return before the second half is drawn, because there P2 starts the outer
    // edge from P2 to P3. P4's flag can stay cleared, since slot 3 is set again by the next quad.
    p2->edgeFlag = p2Flag;
    vertex->edgeFlag = 0;
    DrawTriangle(context, vertex, p2, p3);
    g->nextVertex = Slot(context, 0);
}

static void BeginQuads(GlContext* context)
{
    StartPrimitive(context, QuadsVertex, FlushBuffered, DefaultHostEnd);
}

// ---- GL_QUAD_STRIP: heldVertices = Q1, Q2 (the first pair), Q3; spareVertex takes the next Q4 ------
static void QuadStripVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = 1;
    uint32_t count = ++g->assembledCount;
    if (count <= 2) {
        g->heldVertices[count - 1] = vertex;
        g->nextVertex = Slot(context, (int)count);
        if (count == 2) g->pendingVertexFlush = FlushHeld;
        return;
    }
    if (count & 1) {
        // Q3 of the next quad.
        g->heldVertices[2] = vertex;
        // The spare slot is set only once a quad has been drawn, so the third vertex of the strip
        // sends the fourth to slot 3 directly.
        g->nextVertex = count == 3 ? Slot(context, 3) : g->spareVertex;
        return;
    }
    HostVertex* q1 = g->heldVertices[0];
    HostVertex* q2 = g->heldVertices[1];
    HostVertex* q3 = g->heldVertices[2];
    HostVertex* q4 = vertex;
    ResetStipple(g);
    g->provokingVertex = q4;
    // The flags hide the diagonal between Q2 and Q3: first it leaves Q2 in the triangle Q3, Q1,
    // Q2, then it leaves Q3 in the triangle Q3, Q2, Q4. Both flags are back at 1 before the
    // vertices are reused.
    q2->edgeFlag = 0;
    DrawTriangle(context, q3, q1, q2);
    q3->edgeFlag = 0;
    q2->edgeFlag = 1;
    DrawTriangle(context, q3, q2, q4);
    q3->edgeFlag = 1;
    // Q3 and Q4 become the next quad's first pair; Q1's slot takes the next vertex and Q2's the
    // one after it.
    g->heldVertices[0] = q3;
    g->heldVertices[1] = q4;
    g->nextVertex = q1;
    g->spareVertex = q2;
}

static void BeginQuadStrip(GlContext* context)
{
    StartPrimitive(context, QuadStripVertex, FlushBuffered, DefaultHostEnd);
}

// ---- GL_POLYGON: appended; drawn in pieces of at most 99 vertices ---------------------------------
static void PolygonVertex(GlContext* context, HostVertex* vertex)
{
    GeometryContext* g = Geometry(context);
    vertex->edgeFlag = CurrentEdgeFlag(context);
    if (vertex != Slot(context, QX4R_HOST_VERTEX_SLOTS - 1)) {
        g->nextVertex = vertex + 1;
        return;
    }
    // Draw the first 99 vertices with their closing edge hidden, keep the first, the 99th and
    // the new vertex, and go on from slot 3: the polygon becomes a fan of pieces.
    HostVertex* last = Slot(context, QX4R_HOST_VERTEX_SLOTS - 2);
    uint8_t lastFlag = last->edgeFlag;
    // The edge leaving the last vertex of this piece leads back to the first one and lies inside
    // the polygon. The true flag is restored before the copy below, as slot 1 needs it for its
    // edge to slot 2.
    last->edgeFlag = 0;
    g->polygonRenderer(context, g->vertexBuffer, QX4R_HOST_VERTEX_SLOTS - 1);
    last->edgeFlag = lastFlag;
    *Slot(context, 1) = *last;
    *Slot(context, 2) = *vertex;
    // The structure copy brings along a colour pointer into the source vertex. It is redirected to
    // the same side's colour in the copy, or it would follow the old slot when that is refilled.
    Slot(context, 1)->color = Slot(context, 1)->color == last->backColor ? Slot(context, 1)->backColor
                                                                         : Slot(context, 1)->frontColor;
    Slot(context, 2)->color = Slot(context, 2)->color == vertex->backColor ? Slot(context, 2)->backColor
                                                                           : Slot(context, 2)->frontColor;
    // In the next piece the edge from slot 0 to slot 1 is the same inner diagonal, so it is hidden
    // from that side too.
    Slot(context, 0)->edgeFlag = 0;
    // Three vertices are now in place, so PolygonEnd still draws the remaining triangle if no
    // further vertex follows.
    g->nextVertex = Slot(context, 3);
}

static void BeginPolygon(GlContext* context)
{
    ResetStipple(Geometry(context));
    StartPrimitive(context, PolygonVertex, FlushBuffered, PolygonEnd);
}

// Indexed by the GL mode value, GL_POINTS (0) to GL_POLYGON (9), so the order is fixed:
// GL_LINE_LOOP is 2 and comes before GL_LINE_STRIP, which is 3. There is no range check in the
// table itself.
const GeometryProc HostBeginProcedures[10] = {
    BeginPoints,        BeginLines,       BeginLineLoop, BeginLineStrip, BeginTriangles,
    BeginTriangleStrip, BeginTriangleFan, BeginQuads,    BeginQuadStrip, BeginPolygon,
};
