// The render modes GL_FEEDBACK and GL_SELECT: glRenderMode, the feedback and selection buffers,
// the name stack, glPassThrough, and the point, line and triangle procedures the host path
// draws through while a context is in one of these modes. Both modes run entirely on the host:
// entering one sets a host reason, so every primitive is transformed and clipped on the host
// and handed to the procedures here, which write into the application's buffer.
#ifndef QX4R_ICD_FEEDBACK_FEEDBACK_H
#define QX4R_ICD_FEEDBACK_FEEDBACK_H

#include <windows.h>
#include <GL/gl.h>

#include "icd/frame/context.h"
#include "icd/frame/ops_table.h"

// The host renderers of the two modes (installed by the point, line and triangle selectors).
void FeedbackPoint(GlContext* context, HostVertex* vertex);
void FeedbackLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t flags);
void FeedbackTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
void SelectionPoint(GlContext* context, HostVertex* vertex);
void SelectionLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t flags);
void SelectionTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);

// A selection hit at window depth `windowZ` (0 .. the context's depth maximum): raster
// positions in selection mode record one as a point does.
void RecordSelectionHit(GlContext* context, GLfloat windowZ);
// One value into the feedback buffer (nothing once it overflowed).
void WriteFeedbackValue(GlContext* context, GLfloat value);
// The bitmap, draw-pixel and copy-pixel tokens in feedback mode: the token, then the current
// raster position as a feedback vertex. The host raster copy must be current.
void FeedbackPixelVertex(GlContext* context, GLfloat token);

void InstallFeedbackEntries(const DispatchTables* tables);

#endif
