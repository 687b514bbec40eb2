// The host rasterisers' shared records and helpers: fragments, spans, triangle setups, the GP
// commands that carry them, and the selectors of the host procedure groups the raster code owns.
#ifndef QX4R_ICD_RASTER_RASTER_H
#define QX4R_ICD_RASTER_RASTER_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/context.h"
#include "icd/geometry/geometry.h"

// Primitive code of the Begin that brackets host fragments and spans.
#define HOST_FRAGMENT_PRIMITIVE 15u

// Values at the centre of a span's first pixel.
struct SpanRecord {
    int32_t x, y;
    int32_t z;
    GLfloat color[4];
    GLfloat texture[3];  // s/w, t/w, q/w
    GLfloat fog;
};

struct TriangleSetup {
    HostVertex* top;
    HostVertex* middle;
    HostVertex* bottom;
    GLfloat area;
    GLfloat dxTB, dxMB, dyTB, dyMB;  // xt - xb, xm - xb, yt - yb, ym - yb
    uint8_t middleRight;
    uint8_t smooth, depth, texture, fog;
    uint8_t reserved[3];
    const GLfloat* flatColor;  // the provoking vertex's chosen colour
    GLfloat colorDx[4], colorDy[4];
    int32_t zDx, zDy;
    GLfloat textureDx[3], textureDy[3];
    GLfloat fogDx, fogDy;
    int32_t offset;
};

// ---- small helpers ------------------------------------------------------------------------------
static inline int32_t ClampDepth(const GlContext* context, int32_t z)
{
    if (z < 0) return 0;
    if ((uint32_t)z > context->depthMaximum) return (int32_t)context->depthMaximum;
    return z;
}

// The packed position word: the bias removed, x in the low half and y in the high half. The
// bias is taken off in unsigned arithmetic: a position far outside the window (a huge point or
// a coordinate near the int32_t limits) must wrap, not overflow.
static inline uint32_t PackPosition(int32_t x, int32_t y)
{
    return (((uint32_t)x - 12288u) & 0xFFFFu) | (((uint32_t)y - 12288u) << 16);
}

// A position the packed word can carry: on or right of and above the window origin.
static inline BOOL PackablePosition(int32_t x, int32_t y)
{
    return (uint32_t)x - 12288u <= 0xFFFFu && (uint32_t)y - 12288u <= 0xFFFFu;
}

static inline void EmitHostBegin(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_Begin, 1);
    words[1] = HOST_FRAGMENT_PRIMITIVE;
}

static inline void EmitHostEnd(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_End, 1);
    words[1] = 0;
}

static inline GLfloat Clamp01Bits(GLfloat value)
{
    // The bit-pattern clamp: negative values (but not -0.0) give 0, anything above 1 gives 1.
    int32_t bits = (int32_t)FloatBits(value);
    if (bits < 0 && (uint32_t)bits != 0x80000000u) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

// ---- fragments and fog (fragments.cpp) ----
GLfloat FogFactor(const GlContext* context, GLfloat distance);
void ApplyFactorFog(GlContext* context, GLfloat* color, GLfloat factor);
void ApplyDistanceFog(GlContext* context, GLfloat* color, GLfloat value);
GLfloat VertexFogFactor(GlContext* context, HostVertex* vertex);
void WriteFragmentRgba(GlContext* context, const FragmentRecord* fragment);
void WriteFragmentIndex(GlContext* context, const FragmentRecord* fragment);
// Colour-index antialiasing: the coverage in the index's low four bits.
GLfloat IndexWithCoverage(GLfloat index, GLfloat coverage);
BOOL TexturingInUse(const GlContext* context);

// ---- renderers (points.cpp, lines.cpp, triangles.cpp) ----
void SinglePixelPoint(GlContext* context, HostVertex* vertex);
void WidePoint(GlContext* context, HostVertex* vertex);
void SmoothPointRgba(GlContext* context, HostVertex* vertex);
void SmoothPointIndex(GlContext* context, HostVertex* vertex);
void AliasedLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t zOffset);
void SmoothLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t zOffset);
void PerFaceTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
void FilledTriangleFlat(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
void FilledTriangleSmooth(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
void GeneralFill(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup);
void FillDepthSmooth(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup);
void FillFlat(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup);
void FillSmooth(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup);
void AntialiasedFill(GlContext* context, HostVertex* t, HostVertex* m, HostVertex* b, TriangleSetup* setup);
int32_t PolygonOffsetValue(const GlContext* context, int32_t zDx, int32_t zDy, int32_t base);

// ---- scanlines and spans (spans.cpp) ----
void PlainScanline(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count);
void StippledScanline(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count);
void NoScanline(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count);
void FlatSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count);
void SmoothSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count);
void GeneralSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count);
void FlatStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                      uint32_t maskWord);
void SmoothStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                        uint32_t maskWord);
void GeneralStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                         uint32_t maskWord);

// ---- selectors of the host procedure groups (selectors.cpp) ----
void SelectSpanProcedures(GlContext* context);
void SelectFogProcedures(GlContext* context);
void SelectPointProcedures(GlContext* context);
void SelectLineProcedures(GlContext* context);
void SelectTriangleProcedures(GlContext* context);
void RegisterRasterSelectors(void);

// ---- state shared with the uploads (fragment_state.cpp, polygon_state.cpp) ----
// The buffer drawn into for a requested draw buffer: 0 when the format lacks it, GL_INVALID_ENUM
// for a value that names no buffer.
GLenum EffectiveDrawBuffer(const GlContext* context, GLenum requested);
void EmitPolygonStipple(GlContext* context);

// ---- entry installation ----
// Puts the raster commands into the tables and registers the raster selectors (process attach).
void InstallRasterEntries(const DispatchTables* tables);
void InstallEnableEntries(OpsTable* table);
// The enable flag of a capability glEnable accepts; FALSE for any other name.
BOOL CapabilityEnabled(const GlContext* context, GLenum capability, GLboolean* value);
void InstallFragmentStateEntries(OpsTable* table);
void InstallPolygonStateEntries(OpsTable* table);

#endif
