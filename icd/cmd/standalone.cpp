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
        uint32_t in[7] = {EscapeNewBuffer, 0, 0, 0, PackHandle32(g_process.process), bytes, context->ddContextId};
        result = SendOpenGLEscape(dc, in, 7, out, sizeof(out));
        DeleteDC(dc);
    }
    if (result == 0) {
        HeapFree(GetProcessHeap(), 0, record);
        return 0;
    }
    record->address = (uint32_t*)UnpackAddress32(out[0]);
    memcpy(record->descriptor.word, &out[2], sizeof(BufferDescriptor));
    record->wordsUsed = 0;
    record->capacityWords = bytes / 4;
    record->next = 0;
    return record;
}

void StandaloneFreeChain(GlContext* context, StandaloneBuffer* first)
{
    HDC dc = CreateDisplayDC();
    while (first) {
        StandaloneBuffer* next = first->next;
        if (dc) {
            WaitForSharedWordZero(first->address, "a native command list's busy word");
            uint32_t in[4 + 2 + QX4R_BUFFER_DESCRIPTOR_WORDS + 1];
            memset(in, 0, sizeof(in));
            in[0] = EscapeFreeBuffer;
            in[4] = PackAddress32(first->address);
            memcpy(&in[6], first->descriptor.word, sizeof(BufferDescriptor));
            in[14] = context->ddContextId;
            SendOpenGLEscape(dc, in, 15, 0, 0);
        }
        HeapFree(GetProcessHeap(), 0, first);
        first = next;
    }
    if (dc) {
        DeleteDC(dc);
    }
}

static int SubmitStandalone(HDC dc, GlContext* context, StandaloneBuffer* record, uint32_t subCommand, uint32_t* taken)
{
    uint32_t in[7] = {subCommand, context->layerPlane != 0 ? 1u : 0u, 0, 0, record->descriptor.word[2],
                      record->wordsUsed, context->ddContextId};
    *taken = 0;
    return SendOpenGLEscape(dc, in, 7, taken, sizeof(*taken));
}

void StandaloneExecuteChain(GlContext* context, StandaloneBuffer* first)
{
    context->flushProc(context);
    // The lists may change the current colour, normal and texture coordinate in the GP.
    context->attributeStale[0] = 1;
    context->attributeStale[1] = 1;
    context->attributeStale[3] = 1;
    ThreadBinding* binding = CurrentBinding();
    for (StandaloneBuffer* record = first; record; record = record->next) {
        WaitForSharedWordZero(record->address, "a native command list's busy word");
        SharedWordStore(record->address, GpMakeHeader(context->channelId, 1, GpCode_CallNativeList));
        if (g_options.DumpFirmwareCommand) {
            DumpBuffer(record->address, record->wordsUsed);
        }
        uint32_t subCommand = EscapeSubmit;
        if (g_options.Nop & NOP_DROP) {
            SharedWordStore(record->address, 0);
            continue;
        }
        if (g_options.Nop & NOP_DISCARD) {
            SharedWordStore(record->address, 0);
            subCommand = EscapeSubmitDiscard;
        }
        uint32_t taken = 0;
        if (SubmitStandalone(binding->drawableDC, context, record, subCommand, &taken) <= 0 &&
            SubmitStandalone(binding->displayDC, context, record, subCommand, &taken) <= 0) {
            SharedWordStore(record->address, 0);
            continue;
        }
        if (subCommand == EscapeSubmit && taken == 0) {
            SharedWordStore(record->address, 0);
        }
    }
}
