// What the frame asks of the subsystems built on top of it when contexts are made current,
// released and copied.
#ifndef QX4R_ICD_FRAME_SUBSYSTEMS_H
#define QX4R_ICD_FRAME_SUBSYSTEMS_H

#include <windows.h>

struct GlContext;

// Textures: the residency view of the current texture, the process-wide texture memory layout,
// and the levels of the bound 1D texture sent again after a state upload.
void RefreshTextureResidency(GlContext* context);
void RebuildTextureLayout(void);
void ResendTexture1DLevels(GlContext* context);

// Host path: re-selects the host procedures of the groups marked in hostDirty, and the host
// scissor rectangle from the scissor box and the window size.
void RevalidateHostProcedures(GlContext* context);
void RecomputeHostScissor(GlContext* context);

// State upload when a context reaches a new channel or its channel's state was lost.
void RunStateUpload(GlContext* context);

// The attribute groups of `mask` copied from one context to another.
void CopyAttributes(GlContext* source, GlContext* target, UINT mask);

#endif
