// The geometry subsystem's operations that other subsystems call: the path choice, deferred
// GP work, matrices, the host vertex pipeline and the GP emitters of state it owns.
#ifndef QX4R_ICD_GEOMETRY_GEOMETRY_H
#define QX4R_ICD_GEOMETRY_GEOMETRY_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/context.h"
#include "icd/frame/context_bits.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"

// Puts the geometry commands into the tables (process attach).
void InstallGeometryEntries(const DispatchTables* tables);

// Sets the geometry part of a new context: stacks, Begin/End state, default procedures.
void InitialiseGeometryContext(GlContext* context);

// ---- Begin/End state ----
// Outside glBegin/glEnd the vertex handler is the idle handler.
void IdleVertexHandler(GlContext* context, HostVertex* vertex);
static inline BOOL InsideBeginEnd(const GlContext* context)
{
    return context->geometry.vertexHandler != IdleVertexHandler;
}
// Stores the handler and keeps the frame's inside flag in step with it.
void SetVertexHandler(GlContext* context, VertexHandlerProc handler);

// ---- path choice ----
// Full recomputation of hostReasons (bits 0-3, 7, 9; bit 4 cleared), ForceFastRendering, the
// mask and the table choice.
void RecomputeHostReasons(GlContext* context);
// Bit 1 only; may write an Enable that turns GP line smoothing off (ForceFastLine).
void RecomputeLineReason(GlContext* context);
void RecomputePrimitiveMask(GlContext* context);
// Brings hostDerivedStale's values up to date.
void RecomputeDerivedValues(GlContext* context);
void RecomputePointSizes(GlContext* context);
void RecomputeLineWidths(GlContext* context);

// ---- deferred GP work ----
// Sends pending modelview and projection matrices and runs the texture re-check. Returns TRUE
// when the re-check changed the table (glBegin then restarts through the new table).
BOOL FlushDeferredGpWork(GlContext* context);

// ---- matrices ----
extern const uint8_t MatrixProductKind[7][7];  // [kind of A][kind of B] for B x A
int ClassifyMatrix(const GLfloat* m);
void ChooseMatrixProcs(MatrixRecord* record);
// out = b x a (a applied first); out may not alias a or b.
void MultiplyMatrices(MatrixRecord* out, const MatrixRecord* b, const MatrixRecord* a);
void RecomputeHostComposite(GlContext* context);
void RecomputeInverse(GlContext* context);
// The normal transform's vector normalisation (x, y, z in place).
void NormalizeVector3(GLfloat* v);
// Two row commands of a 4 x 4 matrix (rows 0-1 with code01, rows 2-3 with code23).
void SendMatrixRows(GlContext* context, uint32_t code01, uint32_t code23, const GLfloat* m);
void RecomputeViewportTransform(GlContext* context);

// ---- current attributes ----
void ApplyColorConversion(GlContext* context);

// ---- host vertices ----
void CompleteGeneral(GlContext* context, HostVertex* vertex, uint32_t needed);
void CompleteWindowOnly(GlContext* context, HostVertex* vertex, uint32_t needed);
void ValidateVertexNeeds(GlContext* context);
void SelectClipInterpolation(GlContext* context);
extern const ClipInterpolateProc ClipInterpolators[20];
void ClipPolygon(GlContext* context, HostVertex** vertices, uint32_t count, uint32_t orCodes);
void ClippedLineRenderer(GlContext* context, HostVertex* a, HostVertex* b);
void ClippedTriangleRenderer(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
void PolygonRenderer(GlContext* context, HostVertex* first, uint32_t count);
// The GP vertex emitters (vertexProcs of a GP-path glBegin in the execute table).
extern const HostVertexProc GpVertexEmitters[3];
extern const HostVertexProc FullTransformProcs[3];
extern const HostVertexProc MinimalTransformProcs[3];
extern const HostVertexProc PointVertexProcs[3];
// Host assembly begin procedures, one per primitive mode, and the default end procedure.
extern const GeometryProc HostBeginProcedures[10];
void DefaultHostEnd(GlContext* context);

// ---- host procedure revalidation ----
// Later subsystems put their selectors for the groups they own here at process attach.
typedef void (*HostSelectorProc)(GlContext* context);
void RegisterHostSelector(uint32_t group, HostSelectorProc selector);
// The selector of one group (a single bit of the order), or null for a bit that is no group.
HostSelectorProc HostSelectorOf(uint32_t group);
// Re-selects the host procedures of the groups marked in hostDirty, and the host scissor
// rectangle from the scissor box and the window size.
void RevalidateHostProcedures(GlContext* context);
void RecomputeHostScissor(GlContext* context);

// ---- the inside-glBegin test shared by every state command ----
static inline BOOL RefuseInsideBeginEnd(GlContext* context)
{
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return TRUE;
    }
    return FALSE;
}

// Inside a glBegin that draws on the host path (the only one whose vertices are buffered).
BOOL InsideHostPrimitive(const GlContext* context);

// ---- GP state emitters shared with the state uploads ----
void EmitEnable(GlContext* context, uint32_t capability, uint32_t value);
void EmitViewport(GlContext* context);
void EmitDepthRange(GlContext* context);
void EmitScissor(GlContext* context);
void EmitClipPlane(GlContext* context, uint32_t plane, const GLfloat* objectPlane);
void EmitPointSize(GlContext* context);
void EmitLineWidth(GlContext* context);
void EmitLineStipple(GlContext* context);
// State upload when a context reaches a new channel or its channel's state was lost.
void RunStateUpload(GlContext* context);
// The attribute re-upload after glPopAttrib restored the groups of `mask` (glPushAttrib bits).
void RunAttributeUpload(GlContext* context, uint32_t mask);
// Line smoothing as the GP gets it (off when ForceFastLine and stippling are both on).
uint32_t GpLineSmoothValue(const GlContext* context);

#endif
