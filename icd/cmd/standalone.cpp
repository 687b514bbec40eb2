/*
 * Builds command buffers that live outside the ring and can be submitted repeatedly.
 * StandaloneCreate obtains one from the display driver and wraps it in a heap record; records are
 * linked through next, and the other two functions walk that chain. Both wait on a buffer's busy
 * word before touching it, because an earlier submission may still be in flight.
 */
#include "icd/cmd/standalone.h"

#include <string.h>

#include "address32.h"
#include "escape.h"
#include "gp_commands.h"
#include "shared_word.h"
#include "icd/cmd/dump.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"

StandaloneBuffer* StandaloneCreate(GlContext* context, uint32_t bytes)
{
    StandaloneBuffer* record = (StandaloneBuffer*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(StandaloneBuffer));
    if (!record) {
        return 0;
    }
    HDC dc = CreateDisplayDC();
    uint32_t out[QX4R_NEW_BUFFER_ANSWER_WORDS];
    memset(out, 0, sizeof(out));
    int result = 0;
    if (dc) {
        uint32_t in[3] = {PackHandle32(g_process.process), bytes, context->ddContextId};
        result = SendOpenGLCommand(dc, EscapeNewBuffer, 0, in, 3, out, sizeof(out));
        DeleteDC(dc);
    }
    // Without a display DC the result stays 0, so this exit covers that case too.
    if (result == 0) {
        HeapFree(GetProcessHeap(), 0, record);
        return 0;
    }
    record->address = (uint32_t*)UnpackAddress32(out[0]);
    memcpy(record->descriptor.word, &out[2], sizeof(BufferDescriptor));
    record->wordsUsed = 0;
    // The size is requested in bytes but tracked in words: 4096 bytes give 1024.
    record->capacityWords = bytes / 4;
    record->next = 0;
    return record;
}

void StandaloneFreeChain(GlContext* context, StandaloneBuffer* first)
{
    HDC dc = CreateDisplayDC();
    while (first) {
        // Read before the record is freed below.
        StandaloneBuffer* next = first->next;
        if (dc) {
            WaitForSharedWordZero(first->address, "a native command list's busy word");
            ReleaseCommandBuffer(dc, first->address, &first->descriptor, context->ddContextId);
        }
        HeapFree(GetProcessHeap(), 0, first);
        first = next;
    }
    if (dc) {
        DeleteDC(dc);
    }
}

void StandaloneExecuteChain(GlContext* context, StandaloneBuffer* first)
{
    // Pushes out commands already in the ring, so they reach the board ahead of the lists.
    context->flushProc(context);
    // The lists may change the current colour, normal and texture coordinate in the GP.
    context->attributeStale[0] = 1;
    context->attributeStale[1] = 1;
    context->attributeStale[3] = 1;
    for (StandaloneBuffer* record = first; record; record = record->next) {
        WaitForSharedWordZero(record->address, "a native command list's busy word");
        // The first word is both command header and busy mark, so it is rewritten for every run,
        // with the executing context's channel.
        SharedWordStore(record->address, GpMakeHeader(context->channelId, 1, GpCode_CallNativeList));
        SubmitCommandBuffer(context, record->address, record->descriptor.word[2], record->wordsUsed, EscapeSubmit);
    }
}
