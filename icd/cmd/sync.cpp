#include "icd/cmd/sync.h"

#include "escape.h"
#include "icd/cmd/ring.h"

// Flush: the buffer being filled goes to the board and the writer moves to a free one.
void FlushProcedure(GlContext* context)
{
    if (context->ringCount) {
        RingSubmitAndMoveOn(context, EscapeSubmit);
    }
}

// Finish: as flush, then wait until the board has consumed every buffer of the ring.
void FinishProcedure(GlContext* context)
{
    if (!context->ringCount) {
        return;
    }
    RingSubmitAndMoveOn(context, EscapeSubmit);
    for (uint32_t i = 0; i < context->ringCount; ++i) {
        WaitForSharedWordZero(context->ringBuffers[i], "a command buffer's busy word");
    }
}

// The GP path keeps no host copies of the attributes it sends yet, so there is nothing stale.
void ReadBackStaleAttributes(GlContext* context)
{
    (void)context;
}

static uint32_t g_clearCount;

void CountClearForDump(GlContext* context)
{
    (void)context;
    ++g_clearCount;
}
