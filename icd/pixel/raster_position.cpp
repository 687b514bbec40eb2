// glRasterPos* and glRect*. The raster position is always computed on the host, as a vertex of
// its own through the host transform and completion, because its colour and texture
// coordinates must be known here; the GP is given the object position so that it computes the
// same position for its own pixel work.
#include <math.h>

#include "icd/pixel/pixel_internal.h"

// Front colour, texture coordinates, eye normal, eye coordinates, window coordinates.
#define RASTER_POSITION_NEEDS 0x7Du

// Fetches the raster position from the GP if the host's copy is out of date. Code that reads or
// saves the host copy must call this first, as the attribute stack does before it copies the
// current group.
void MakeHostRasterCurrent(GlContext* context)
{
    if (context->geometry.hostRasterCurrent) return;
    // A GP bitmap moved the GP's position; its window position is the one to continue from.
    ReadBackRasterPosition(context);
    // Set only after the read-back, so that later calls return at once until the flag is cleared
    // again.
    context->geometry.hostRasterCurrent = 1;
}

// Tells whether the point lies outside at least one enabled user clip plane. It is a single point,
// so there is nothing to clip: one failing plane rejects it whole.
static BOOL RejectedByUserPlanes(GlContext* context, HostVertex* vertex)
{
    uint32_t enabled = context->gl.attrib.enable.clipPlanes;
    if (!enabled) return FALSE;
    // The planes are held in eye coordinates, so the vertex needs its own before the test. This
    // step is skipped when no plane is enabled.
    CompleteGeneral(context, vertex, VERTEX_EYE);
    for (uint32_t i = 0; i < 6; ++i) {
        if (!(enabled & (1u << i))) continue;
        const GLfloat* p = context->geometry.clipPlaneEye[i];
        const GLfloat* e = vertex->eye;
        // Only a negative result rejects; a point exactly on the plane stays. For plane (0, 0, 1,
        // 5) and eye w 1, eye z -6 gives -1 and is rejected, while -5 gives 0 and is kept.
        if (p[0] * e[0] + p[1] * e[1] + p[2] * e[2] + p[3] * e[3] < 0.0f) return TRUE;
    }
    return FALSE;
}

// All glRasterPos entries end here. The host state is brought up to date first, then the point is
// transformed to clip space and tested, and only a point that passes is completed, stored in the
// current state and, outside selection, sent to the GP.
static void RasterPosition(GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    // The colour, normal and texture coordinates used below come from the host's current state, so
    // stale ones are fetched before anything is derived from them. The bitwise OR tests the four
    // flags in one branch.
    if (context->attributeStale[0] | context->attributeStale[1] | context->attributeStale[2] |
        context->attributeStale[3]) {
        ReadBackStaleAttributes(context);
    }
    GeometryContext* g = &context->geometry;
    g->gpRasterCurrent = 1;
    // The position is being replaced, so an older one held by the GP need not be read back first.
    g->hostRasterCurrent = 1;
    // Must follow the attribute read-back and precede the copy of the vertex colour below, which
    // would otherwise be taken from old values.
    if (context->hostDerivedStale) RecomputeDerivedValues(context);
    if (context->hostDirty) RevalidateHostProcedures(context);

    HostVertex vertex;
    memset(&vertex, 0, sizeof(vertex));
    GLfloat object[4] = {x, y, z, w};
    const MatrixRecord* composite = &context->gl.matrices.modelviewTop->composite;
    // Clip coordinates are computed on their own because the view volume test needs nothing else.
    composite->transform[2](composite, object, vertex.clip);
    memcpy(vertex.object, object, sizeof(object));
    vertex.size = 4;
    vertex.complete = CompleteGeneral;
    // Points into this same local vertex, so a plain copy of the structure would still refer to
    // the original.
    vertex.color = vertex.frontColor;
    memcpy(vertex.frontColor, g->vertexColor, sizeof(vertex.frontColor));
    CurrentState* current = &context->gl.attrib.current;
    memcpy(vertex.texture, current->texCoord, sizeof(vertex.texture));
    memcpy(vertex.normal, current->normal, 3 * sizeof(GLfloat));

    const GLfloat* clip = vertex.clip;
    GLfloat cw = clip[3];
    // Points on the boundary count as inside: x = 2 passes with w = 2. With a negative w no
    // coordinate can meet both limits, and a NaN fails too, so such points are rejected.
    BOOL inside = clip[0] >= -cw && clip[0] <= cw && clip[1] >= -cw && clip[1] <= cw && clip[2] >= -cw && clip[2] <= cw;
    // The user planes are tried only for a point inside the view volume, which saves computing eye
    // coordinates for the others.
    if (!inside || RejectedByUserPlanes(context, &vertex)) {
        // Only the valid flag changes; the stored position, colour and texture coordinates keep
        // their earlier values.
        current->rasterValid = GL_FALSE;
        return;
    }
    // The costlier completion is left until the point is known to be valid. It covers what lines
    // currently need as well as the fixed set that the code below reads.
    CompleteGeneral(context, &vertex, g->lineNeeds | RASTER_POSITION_NEEDS);
    current->rasterValid = GL_TRUE;
    current->rasterPosition[0] = vertex.window[0];
    current->rasterPosition[1] = vertex.window[1];
    current->rasterPosition[2] = vertex.window[2];
    // The fourth component is the clip w, not a window value.
    current->rasterPosition[3] = cw;
    // Eye z is negative in front of the viewer, so its magnitude serves as the distance.
    current->rasterDistance = fabsf(vertex.eye[2]);
    if (context->format.colorIndex) {
        // In colour-index mode the index travels in the first colour component.
        current->rasterIndex = vertex.frontColor[0];
    } else {
        const GLfloat* scale = g->colorScale;
        for (int i = 0; i < 4; ++i) {
            // The vertex colour is in colour-buffer units and the raster colour is not: 127.5 at
            // scale 255 is stored as 0.5. A component whose scale is not positive is kept
            // undivided, which avoids a division by zero.
            current->rasterColor[i] = scale[i] > 0.0f ? vertex.frontColor[i] / scale[i] : vertex.frontColor[i];
        }
    }
    memcpy(current->rasterTexCoord, vertex.texture, sizeof(vertex.texture));
    if (context->gl.renderMode == GL_SELECT) {
        // In selection the position is not sent, so the GP's copy is marked out of date. The hit
        // procedure is optional and gets the window coordinates.
        g->gpRasterCurrent = 0;
        if (g_pixelSelectionHit) g_pixelSelectionHit(context, vertex.window);
        return;
    }
    uint32_t* words = RingEmit(context, GpCode_RasterPos, 4);
    // The four floats are copied as raw bits, starting at word 1.
    memcpy(&words[1], object, sizeof(object));
}

// The two-coordinate forms supply z = 0 and w = 1. Integers are converted by value, not
// normalised, and those beyond 24 bits may be rounded: 16777217 becomes 16777216.
static void APIENTRY Impl_RasterPos2d(GLdouble x, GLdouble y) { RasterPosition((GLfloat)x, (GLfloat)y, 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2dv(const GLdouble* v) { RasterPosition((GLfloat)v[0], (GLfloat)v[1], 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2f(GLfloat x, GLfloat y) { RasterPosition(x, y, 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2fv(const GLfloat* v) { RasterPosition(v[0], v[1], 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2i(GLint x, GLint y) { RasterPosition((GLfloat)x, (GLfloat)y, 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2iv(const GLint* v) { RasterPosition((GLfloat)v[0], (GLfloat)v[1], 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2s(GLshort x, GLshort y) { RasterPosition((GLfloat)x, (GLfloat)y, 0.0f, 1.0f); }
static void APIENTRY Impl_RasterPos2sv(const GLshort* v) { RasterPosition((GLfloat)v[0], (GLfloat)v[1], 0.0f, 1.0f); }
// The three-coordinate forms supply w = 1.
static void APIENTRY Impl_RasterPos3d(GLdouble x, GLdouble y, GLdouble z)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, 1.0f);
}
static void APIENTRY Impl_RasterPos3dv(const GLdouble* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], 1.0f);
}
static void APIENTRY Impl_RasterPos3f(GLfloat x, GLfloat y, GLfloat z) { RasterPosition(x, y, z, 1.0f); }
static void APIENTRY Impl_RasterPos3fv(const GLfloat* v) { RasterPosition(v[0], v[1], v[2], 1.0f); }
static void APIENTRY Impl_RasterPos3i(GLint x, GLint y, GLint z)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, 1.0f);
}
static void APIENTRY Impl_RasterPos3iv(const GLint* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], 1.0f);
}
static void APIENTRY Impl_RasterPos3s(GLshort x, GLshort y, GLshort z)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, 1.0f);
}
static void APIENTRY Impl_RasterPos3sv(const GLshort* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], 1.0f);
}
// Here w comes from the caller, so it may be zero or negative; the clip test in RasterPosition
// deals with the result.
static void APIENTRY Impl_RasterPos4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, (GLfloat)w);
}
static void APIENTRY Impl_RasterPos4dv(const GLdouble* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], (GLfloat)v[3]);
}
static void APIENTRY Impl_RasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { RasterPosition(x, y, z, w); }
static void APIENTRY Impl_RasterPos4fv(const GLfloat* v) { RasterPosition(v[0], v[1], v[2], v[3]); }
static void APIENTRY Impl_RasterPos4i(GLint x, GLint y, GLint z, GLint w)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, (GLfloat)w);
}
static void APIENTRY Impl_RasterPos4iv(const GLint* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], (GLfloat)v[3]);
}
static void APIENTRY Impl_RasterPos4s(GLshort x, GLshort y, GLshort z, GLshort w)
{
    RasterPosition((GLfloat)x, (GLfloat)y, (GLfloat)z, (GLfloat)w);
}
static void APIENTRY Impl_RasterPos4sv(const GLshort* v)
{
    RasterPosition((GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2], (GLfloat)v[3]);
}

// ---- rectangles ---------------------------------------------------------------------------------------
// The corners in the order (x1, y1), (x2, y1), (x2, y2), (x1, y2): the winding follows the
// arguments, so x1 > x2 gives a clockwise rectangle.
static void Rectangle(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    DrawableCheck(context);
    const GLfloat corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    // With no reason to draw on the host, the corners go straight to the GP, and the host
    // attributes need not be refreshed.
    if (context->hostReasons == 0) {
        // One reservation: Begin, four Vertex2, End.
        uint32_t* words = RingReserve(context, 16);
        words[0] = GpMakeHeader(context->channelId, 1, GpCode_Begin);
        words[1] = GL_POLYGON;
        for (int i = 0; i < 4; ++i) {
            // Each vertex takes a header and two floats, so the four start at words 2, 5, 8 and 11
            // and end at 13. With two words each for Begin and End that makes the 16 reserved; a
            // change to any packet must change the reservation and these offsets together.
            uint32_t* v = words + 2 + 3 * i;
            v[0] = GpMakeHeader(context->channelId, 2, GpCode_Vertex2);
            memcpy(&v[1], corners[i], 8);
        }
        words[14] = GpMakeHeader(context->channelId, 1, GpCode_End);
        words[15] = 0;
        return;
    }
    // The host path works from the host's attributes, so it needs the same refresh, in the same
    // order, as RasterPosition.
    if (context->attributeStale[0] | context->attributeStale[1] | context->attributeStale[2] |
        context->attributeStale[3]) {
        ReadBackStaleAttributes(context);
    }
    if (context->hostDerivedStale) RecomputeDerivedValues(context);
    if (context->hostDirty) RevalidateHostProcedures(context);
    GeometryContext* g = &context->geometry;
    // Set before the begin procedure runs, so that it finds the mode of this primitive.
    g->primitiveMode = GL_POLYGON;
    g->hostBeginProcs[GL_POLYGON](context);
    // nextVertex is read afresh for each corner because the vertex procedure may move it; do not
    // keep it in a local.
    for (int i = 0; i < 4; ++i) g->vertexProcs[0](context, g->nextVertex, corners[i]);
    g->hostEndProc(context);
}

// In the glRect entries the two points are opposite corners, and their order is passed on
// unchanged because it decides the winding.
static void APIENTRY Impl_Rectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2)
{
    Rectangle((GLfloat)x1, (GLfloat)y1, (GLfloat)x2, (GLfloat)y2);
}
static void APIENTRY Impl_Rectdv(const GLdouble* a, const GLdouble* b)
{
    Rectangle((GLfloat)a[0], (GLfloat)a[1], (GLfloat)b[0], (GLfloat)b[1]);
}
static void APIENTRY Impl_Rectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) { Rectangle(x1, y1, x2, y2); }
static void APIENTRY Impl_Rectfv(const GLfloat* a, const GLfloat* b) { Rectangle(a[0], a[1], b[0], b[1]); }
static void APIENTRY Impl_Recti(GLint x1, GLint y1, GLint x2, GLint y2)
{
    Rectangle((GLfloat)x1, (GLfloat)y1, (GLfloat)x2, (GLfloat)y2);
}
static void APIENTRY Impl_Rectiv(const GLint* a, const GLint* b)
{
    Rectangle((GLfloat)a[0], (GLfloat)a[1], (GLfloat)b[0], (GLfloat)b[1]);
}
static void APIENTRY Impl_Rects(GLshort x1, GLshort y1, GLshort x2, GLshort y2)
{
    Rectangle((GLfloat)x1, (GLfloat)y1, (GLfloat)x2, (GLfloat)y2);
}
static void APIENTRY Impl_Rectsv(const GLshort* a, const GLshort* b)
{
    Rectangle((GLfloat)a[0], (GLfloat)a[1], (GLfloat)b[0], (GLfloat)b[1]);
}

// Fills only the raster position and rectangle entries of the given table and leaves its other
// entries alone. A new variant needs both its wrapper above and a line here.
void InstallRasterPositionEntries(OpsTable* t)
{
    t->RasterPos2d = Impl_RasterPos2d;
    t->RasterPos2dv = Impl_RasterPos2dv;
    t->RasterPos2f = Impl_RasterPos2f;
    t->RasterPos2fv = Impl_RasterPos2fv;
    t->RasterPos2i = Impl_RasterPos2i;
    t->RasterPos2iv = Impl_RasterPos2iv;
    t->RasterPos2s = Impl_RasterPos2s;
    t->RasterPos2sv = Impl_RasterPos2sv;
    t->RasterPos3d = Impl_RasterPos3d;
    t->RasterPos3dv = Impl_RasterPos3dv;
    t->RasterPos3f = Impl_RasterPos3f;
    t->RasterPos3fv = Impl_RasterPos3fv;
    t->RasterPos3i = Impl_RasterPos3i;
    t->RasterPos3iv = Impl_RasterPos3iv;
    t->RasterPos3s = Impl_RasterPos3s;
    t->RasterPos3sv = Impl_RasterPos3sv;
    t->RasterPos4d = Impl_RasterPos4d;
    t->RasterPos4dv = Impl_RasterPos4dv;
    t->RasterPos4f = Impl_RasterPos4f;
    t->RasterPos4fv = Impl_RasterPos4fv;
    t->RasterPos4i = Impl_RasterPos4i;
    t->RasterPos4iv = Impl_RasterPos4iv;
    t->RasterPos4s = Impl_RasterPos4s;
    t->RasterPos4sv = Impl_RasterPos4sv;
    t->Rectd = Impl_Rectd;
    t->Rectdv = Impl_Rectdv;
    t->Rectf = Impl_Rectf;
    t->Rectfv = Impl_Rectfv;
    t->Recti = Impl_Recti;
    t->Rectiv = Impl_Rectiv;
    t->Rects = Impl_Rects;
    t->Rectsv = Impl_Rectsv;
}
