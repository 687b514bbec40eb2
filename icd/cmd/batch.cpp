/*
 * Gathers register and value pairs in the thread's batch and sends them in one escape call. The
 * end word is a byte offset, hence the division by 4. Sending rewinds it to the start even on
 * failure, so those entries are not sent again.
 */
#include "icd/cmd/batch.h"

#include "address32.h"
#include "escape.h"
#include "icd/frame/frame.h"

static BOOL SendBatch(ThreadBinding* binding, GlContext* context)
{
    uint32_t* batch = binding->registerBatch;
    uint32_t end = batch[BatchEndWord];
    if (end == batch[BatchStartWord]) {
        return TRUE;
    }
    batch[end / 4] = 0;
    uint32_t in[2] = {PackAddress32(batch), context->ddContextId};
    int result = SendOpenGLCommand(binding->drawableDC, EscapeRegisterBatch, 1, in, 2, 0, 0);
    batch[BatchEndWord] = batch[BatchStartWord];
    return result > 0;
}

void BatchAppend(ThreadBinding* binding, GlContext* context, uint32_t reg, uint32_t value)
{
    uint32_t* batch = binding->registerBatch;
    // The area is 8 bytes longer than the capacity, so the terminating word always fits.
    if (batch[BatchEndWord] + 8 > batch[BatchCapacityWord]) {
        SendBatch(binding, context);
    }
    uint32_t end = batch[BatchEndWord];
    // With end at 16 the pair fills words 4 and 5, and end becomes 24.
    batch[end / 4] = reg;
    batch[end / 4 + 1] = value;
    batch[BatchEndWord] = end + 8;
}

BOOL BatchFlush(ThreadBinding* binding, GlContext* context)
{
    return SendBatch(binding, context);
}
