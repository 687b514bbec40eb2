// Finish, flush, GP error collection, read-back from the GP and buffer selection.
#ifndef QX4R_ICD_CMD_SYNC_H
#define QX4R_ICD_CMD_SYNC_H

#include <windows.h>
#include <stdint.h>

struct GlContext;

// The context's finish and flush procedures.
void FinishProcedure(GlContext* context);
void FlushProcedure(GlContext* context);
// Takes an error the GP reported into the context, then clears the completion word.
void CollectGpError(GlContext* context);
// After glGetError: lets the GP finish and clears the completion word.
void ResetGpError(GlContext* context);
// Asks the GP for a read-back block (selector 0 current attributes, 1 raster position, 2 and 3
// front and back material) and waits until the GP has written it.
void SynchronousReadBack(GlContext* context, uint32_t selector);
// The read-back results: the channel block from its second word on.
const volatile uint32_t* ReadBackResults(GlContext* context);
// Brings current attributes the GP path left only in the GP back into the context.
void ReadBackStaleAttributes(GlContext* context);
void ReadBackRasterPosition(GlContext* context);
// Draw-buffer, read-buffer and clear-path selection through the display driver.
BOOL SelectBuffer(GlContext* context, uint32_t reg, uint32_t value);
#define QX4R_REGISTER_DRAW_BUFFER 812u
#define QX4R_REGISTER_CLEAR_PATH 816u
#define QX4R_REGISTER_READ_BUFFER 1020u
// Pixels read back by the display driver after the ring has been pushed out.
int PixelReadBack(GlContext* context, const uint32_t* values, void* pixels, int bytes);
// Counts a clear for the firmware command dump's clear window.
void CountClearForDump(GlContext* context);

#endif
