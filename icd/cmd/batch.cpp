#include "icd/cmd/batch.h"

#include <string.h>

#include "address32.h"
#include "escape.h"
#include "icd/frame/frame.h"

static BOOL SendBatch(ThreadBinding* binding, GlContext* context)
{
    RegisterBatchHeader* header = &binding->registerBatchHeader;
    if (header->end == header->start) {
        return TRUE;
    }
    uint32_t terminator = 0;
    memcpy(binding->registerBatch + header->end, &terminator, sizeof(terminator));
    uint32_t in[6] = {EscapeRegisterBatch, 1, 0, 0, PackAddress32(header), context->ddContextId};
    int result = SendOpenGLEscape(binding->drawableDC, in, 6, 0, 0);
    header->end = header->start;
    return result > 0;
}

void BatchAppend(ThreadBinding* binding, GlContext* context, uint32_t reg, uint32_t value)
{
    RegisterBatchHeader* header = &binding->registerBatchHeader;
    // The area is 8 bytes longer than the capacity, so the terminating word always fits.
    if (header->end + 8 > header->capacity) {
        SendBatch(binding, context);
    }
    uint32_t entry[2] = {reg, value};
    memcpy(binding->registerBatch + header->end, entry, sizeof(entry));
    header->end += 8;
}

BOOL BatchFlush(ThreadBinding* binding, GlContext* context)
{
    return SendBatch(binding, context);
}
