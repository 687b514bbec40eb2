// The pixel subsystem: rectangles and the raster position, pixel storage, transfer and maps,
// pixel rectangles and bitmaps, and the host accumulation buffer.
//
// Hooks for the parts built later:
// - queries (glGet*): the one table of state variables (icd/query/state_variables.inc) reads
//   the pixel state where it lives in GlContext;
// - attribute stacks: the pixel-mode group (GL_PIXEL_MODE_BIT) lives in AttributeBlock; after
//   restoring it call PixelModeRestored; after restoring the client pixel-store group call
//   PixelStoreRestored; after restoring the current group's raster position call
//   RasterPositionRestored;
// - display lists: the render procedures in PixelContext take packed images, so list
//   execution can call them with images packed at recording; the compile table's slots for
//   these commands are the display-list code's to fill.
// - feedback and selection: a raster position in GL_SELECT mode records a hit, and the bitmap,
//   draw-pixel and copy-pixel commands write their feedback tokens, through icd/feedback.
#ifndef QX4R_ICD_PIXEL_PIXEL_H
#define QX4R_ICD_PIXEL_PIXEL_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/pixel_context.h"
#include "icd/image/image.h"
#include "icd/image/pixel_image.h"
#include "icd/image/pixel_transfer.h"
#include "icd/pixel/pixel_words.h"

struct GlContext;
struct DispatchTables;

void InstallPixelEntries(const DispatchTables* tables);
// A new context's pixel state: procedures, the read buffer, the scale factors.
void InitialisePixelContext(GlContext* context);
// Frees what the context's pixel state holds (maps, the accumulation buffer is the frame's).
void ReleasePixelContext(GlContext* context);

// Attribute-stack hooks.
void PixelModeRestored(GlContext* context);
void PixelStoreRestored(GlContext* context);
void RasterPositionRestored(GlContext* context);

// The accumulation buffer's part of glClear (the scissor rectangle only).
void ClearAccumulationBuffer(GlContext* context);
// glAccum after its argument checks.
void RunAccumulation(GlContext* context, GLenum op, GLfloat value);


// Host raster copy: reads the GP's raster position back when a GP bitmap moved it.
void MakeHostRasterCurrent(GlContext* context);

#endif
