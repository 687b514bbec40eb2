// Finish, flush, GP error collection, read-back from the GP and buffer selection.
#include "icd/cmd/sync.h"

#include <string.h>

#include "escape.h"
#include "gp_commands.h"
#include "shared_word.h"
#include "icd/cmd/batch.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"


// The Finish command, then either a submission that waits until the buffer is consumed and the
// GP has signalled completion, or one that does not wait (TerminateMode).
static void FinishSteps(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_Finish, 1);
    words[1] = 0;
    if (!(g_options.TerminateMode & TERMINATE_NO_WAIT)) {
        // Saved now because moving on points ring.base at the next buffer.
        volatile uint32_t* submitted = context->ring.base;
        // A buffer that never reached the board (dropped by Nop bit 3, refused by the display
        // driver) brings no completion to wait for.
        if (RingSubmitAndMoveOn(context, EscapeSubmit)) {
            WaitForSharedWordZero(submitted, "a command buffer's busy word");
            WaitForSharedWordBits(context->ring.finishFlag, QX4R_COMPLETION_FINISHED, "the GP's completion word");
            // Clears just the finished bit, so error bits the GP set in the same word survive for
            // CollectGpError.
            SharedWordAnd(context->ring.finishFlag, ~QX4R_COMPLETION_FINISHED);
        }
    } else {
        RingSubmitAndMoveOn(context, EscapeSubmitNoWait);
    }
}

void FinishProcedure(GlContext* context)
{
    if (g_options.Nop & NOP_DISCARD) {
        return;
    }
    FinishSteps(context);
}

// TerminateMode can turn a flush into a full finish, separately for layer plane 0 and plane 1.
// Otherwise a Flush command is submitted without waiting for the GP's completion word.
void FlushProcedure(GlContext* context)
{
    uint32_t mode = g_options.TerminateMode;
    if (((mode & TERMINATE_FLUSH_FINISHES_MAIN) && context->layerPlane == 0) ||
        ((mode & TERMINATE_FLUSH_FINISHES_OVERLAY) && context->layerPlane == 1)) {
        FinishProcedure(context);
        return;
    }
    uint32_t* words = RingEmit(context, GpCode_Flush, 1);
    words[1] = 0;
    RingSubmitAndMoveOn(context, EscapeSubmit);
}

// Runs the finish steps first, so that errors from commands still in the ring can show up in the
// completion word. The context's error is left alone when neither error bit is set.
void CollectGpError(GlContext* context)
{
    if ((g_options.TerminateMode & TERMINATE_NO_ERROR_COLLECTION) || (g_options.Nop & NOP_DISCARD)) {
        return;
    }
    FinishSteps(context);
    uint32_t word = SharedWordLoad(context->ring.finishFlag);
    // Tested first, so an invalid enum wins when both bits are set.
    if (word & QX4R_COMPLETION_INVALID_ENUM) {
        context->error = GL_INVALID_ENUM;
    } else if (word & QX4R_COMPLETION_INVALID_OPERATION) {
        context->error = GL_INVALID_OPERATION;
    }
    SharedWordStore(context->ring.finishFlag, 0);
}

// Unlike CollectGpError, it throws the error bits away. With NOP_DISCARD nothing is sent, but the
// word is still cleared.
void ResetGpError(GlContext* context)
{
    if (g_options.TerminateMode & TERMINATE_NO_ERROR_COLLECTION) {
        return;
    }
    if (!(g_options.Nop & NOP_DISCARD)) {
        FinishSteps(context);
    }
    SharedWordStore(context->ring.finishFlag, 0);
}

void SynchronousReadBack(GlContext* context, uint32_t selector)
{
    uint32_t* words = RingEmit(context, GpCode_StateReadBack, 1);
    words[1] = selector;
    // The fence follows the state request in the ring, so the GP meets it second.
    words = RingEmit(context, GpCode_ReadBackFence, 2);
    words[1] = 0;
    words[2] = 0;
    RingSubmitAndMoveOn(context, EscapeSubmitReadBack);
}

const volatile uint32_t* ReadBackResults(GlContext* context)
{
    // Skips the block's first word: results[0] is word 1 of the block.
    return context->ring.readBackBlock + 1;
}

// Selector 1 asks for the raster position. The GP's values lack the window bias, so it is added
// here: a bias of 8 and a GP x of 100.5 store 108.5. With NOP_DISCARD the stored position stays as
// it was.
void ReadBackRasterPosition(GlContext* context)
{
    if (g_options.Nop & NOP_DISCARD) {
        return;
    }
    SynchronousReadBack(context, 1);
    const volatile uint32_t* results = ReadBackResults(context);
    context->gl.attrib.current.rasterPosition[0] = context->windowBiasX + WordFloat(SharedWordLoad(&results[0]));
    context->gl.attrib.current.rasterPosition[1] = context->windowBiasY + WordFloat(SharedWordLoad(&results[1]));
}

BOOL SelectBuffer(GlContext* context, uint32_t reg, uint32_t value)
{
    // Earlier drawing must be submitted before the register changes, or it could land under the
    // new selection.
    RingSubmitAndMoveOn(context, EscapeSubmit);
    ThreadBinding* binding = CurrentBinding();
    BatchAppend(binding, context, reg, value);
    return BatchFlush(binding, context);
}

// Submits the ring first so the pixels reflect commands already written. It reads five words from
// values, sends them after the context id, and returns the display driver's answer unchanged.
int PixelReadBack(GlContext* context, const uint32_t* values, void* pixels, int bytes)
{
    RingSubmitAndMoveOn(context, EscapeSubmit);
    uint32_t in[6] = {context->ddContextId, values[0], values[1], values[2], values[3], values[4]};
    return SendOpenGLCommand(CurrentBinding()->drawableDC, EscapeReadPixels, 1, in, 6, pixels, bytes);
}
