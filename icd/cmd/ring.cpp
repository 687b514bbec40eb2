#include "icd/cmd/ring.h"

#include <stdio.h>
#include <string.h>

#include "address32.h"
#include "escape.h"
#include "shared_word.h"
#include "icd/cmd/dump.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"

// How long a spin on a shared word may last before it is reported and abandoned.
#define QX4R_SPIN_LIMIT_SECONDS 30

// Spins until (word & mask) == 0 when `untilZero`, else until (word & mask) != 0.
static void SpinOnSharedWord(const volatile uint32_t* word, uint32_t mask, int untilZero, const char* what)
{
    if (((SharedWordLoad(word) & mask) == 0) == (untilZero != 0)) {
        return;
    }
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (uint32_t spins = 1;; ++spins) {
        if (((SharedWordLoad(word) & mask) == 0) == (untilZero != 0)) {
            return;
        }
        if ((spins & 0xFFFu) == 0) {
            QueryPerformanceCounter(&now);
            if (now.QuadPart - start.QuadPart > frequency.QuadPart * QX4R_SPIN_LIMIT_SECONDS) {
                fprintf(stderr, "qx4rogl: waited %d seconds for %s; the board does not answer, going on\n",
                        QX4R_SPIN_LIMIT_SECONDS, what);
                return;
            }
        }
    }
}

void WaitForSharedWordZero(const volatile uint32_t* word, const char* what)
{
    SpinOnSharedWord(word, 0xFFFFFFFFu, 1, what);
}

void WaitForSharedWordBits(const volatile uint32_t* word, uint32_t bits, const char* what)
{
    SpinOnSharedWord(word, bits, 0, what);
}

BOOL RingAllocateBuffers(ThreadBinding* binding)
{
    if (binding->ringBufferCount) {
        return TRUE;
    }
    HDC dc = CreateDisplayDC();
    if (!dc) {
        return FALSE;
    }
    uint32_t size = g_options.SizeOfBuffer;
    if (size < QX4R_RING_MIN_WORDS) {
        size = QX4R_RING_MIN_WORDS;
    } else if (size > QX4R_RING_MAX_WORDS) {
        size = QX4R_RING_MAX_WORDS;
    }
    uint32_t count = g_options.NumberOfBuffers;
    if (count < 1 || count > QX4R_MAX_RING_BUFFERS) {
        count = QX4R_MAX_RING_BUFFERS;
    }
    binding->ringBufferWords = size;
    uint32_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t in[7] = {EscapeNewBuffer, 0, 0, 0, PackHandle32(g_process.process), size * 4u, 0};
        uint32_t out[QX4R_NEW_BUFFER_ANSWER_WORDS];
        memset(out, 0, sizeof(out));
        if (SendOpenGLEscape(dc, in, 7, out, sizeof(out)) == 0) {
            break;
        }
        binding->ringBuffer[stored] = (uint32_t*)UnpackAddress32(out[0]);
        memcpy(binding->ringDescriptor[stored].word, &out[2], sizeof(BufferDescriptor));
        ++stored;
    }
    DeleteDC(dc);
    binding->ringBufferCount = stored;
    return stored >= 1;
}

void RingReleaseBuffers(ThreadBinding* binding)
{
    if (!binding->ringBufferCount) {
        return;
    }
    HDC dc = CreateDisplayDC();
    if (dc) {
        for (uint32_t i = 0; i < binding->ringBufferCount; ++i) {
            // A buffer may still be in flight, or hold commands never submitted: the display
            // driver holds back the release of a buffer until the board is done with it.
            uint32_t in[4 + 2 + QX4R_BUFFER_DESCRIPTOR_WORDS + 1];
            memset(in, 0, sizeof(in));
            in[0] = EscapeFreeBuffer;
            in[4] = PackAddress32(binding->ringBuffer[i]);
            memcpy(&in[6], binding->ringDescriptor[i].word, sizeof(BufferDescriptor));
            SendOpenGLEscape(dc, in, (int)(sizeof(in) / sizeof(in[0])), 0, 0);
        }
        DeleteDC(dc);
    }
    binding->ringBufferCount = 0;
}

BOOL RingBindChannel(GlContext* context, ThreadBinding* binding, uint32_t channel)
{
    if (!RingAllocateBuffers(binding)) {
        return FALSE;
    }
    uint32_t count = binding->ringBufferCount;
    context->ring.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        context->ring.buffers[i] = binding->ringBuffer[i];
        context->ring.descriptors[i] = binding->ringDescriptor[i];
        SharedWordStore(context->ring.buffers[i], 0);
        context->ring.next[i] = i + 1 < count ? i + 1 : 0;
    }
    context->ring.limit = binding->ringBufferWords;
    context->ring.writeIndex = 0;
    context->ring.current = 0;
    context->ring.base = context->ring.buffers[0];

    uint32_t words = g_process.channelWordBase;
    context->ring.displayClearWord = (volatile uint32_t*)UnpackAddress32(words + QX4R_DISPLAY_CLEAR_OFFSET + 4 * channel);
    context->ring.windowChangedWord = (volatile uint32_t*)UnpackAddress32(words + QX4R_WINDOW_CHANGED_OFFSET + 4 * channel);
    context->ring.stateLostWord = (volatile uint32_t*)UnpackAddress32(words + QX4R_STATE_LOST_OFFSET + 4 * channel);
    context->ring.readBackBlock =
        (volatile uint32_t*)UnpackAddress32(g_process.channelBlockBase + QX4R_CHANNEL_BLOCK_BYTES * channel);
    context->ring.finishFlag = (volatile uint32_t*)UnpackAddress32(g_process.completionWord[channel]);
    SharedWordStore(context->ring.finishFlag, 0);

    context->hostReasons = 0;
    context->hostDerivedStale = 0;
    context->deferredGpWork = 0;
    memset(context->attributeStale, 0, sizeof(context->attributeStale));
    context->textureStateChanged = 0;
    context->uploadedMark = 0;
    context->needsFullUpload = 1;
    return TRUE;
}

static int SendSubmission(HDC dc, GlContext* context, uint32_t subCommand, uint32_t* taken)
{
    uint32_t in[7] = {subCommand,
                      context->layerPlane != 0 ? 1u : 0u,
                      0,
                      0,
                      context->ring.descriptors[context->ring.current].word[2],
                      context->ring.writeIndex,
                      context->ddContextId};
    *taken = 0;
    return SendOpenGLEscape(dc, in, 7, taken, sizeof(*taken));
}

void RingSubmit(GlContext* context, uint32_t subCommand)
{
    if (context->ring.writeIndex == 0) {
        return;
    }
    volatile uint32_t* busy = context->ring.base;
    if (g_options.DumpFirmwareCommand) {
        DumpBuffer(busy, context->ring.writeIndex);
    }
    if (g_options.Nop) {
        if (g_options.Nop & NOP_DROP) {
            SharedWordStore(busy, 0);
            return;
        }
        if (g_options.Nop & NOP_DISCARD) {
            SharedWordStore(busy, 0);
            subCommand = EscapeSubmitDiscard;
        }
    }
    ThreadBinding* binding = CurrentBinding();
    uint32_t taken = 0;
    int result = SendSubmission(binding->drawableDC, context, subCommand, &taken);
    if (result <= 0) {
        result = SendSubmission(binding->displayDC, context, subCommand, &taken);
        if (result <= 0) {
            // Nobody took the buffer: it is free again and its commands are lost.
            SharedWordStore(busy, 0);
            return;
        }
    }
    if ((subCommand == EscapeSubmit || subCommand == EscapeSubmitNoWait || subCommand == EscapeSubmitReadBack) &&
        taken == 0) {
        SharedWordStore(busy, 0);
    }
}

static void MoveToNextBuffer(GlContext* context)
{
    context->ring.writeIndex = 0;
    context->ring.current = context->ring.next[context->ring.current];
    context->ring.base = context->ring.buffers[context->ring.current];
    WaitForSharedWordZero(context->ring.base, "a command buffer's busy word");
}

uint32_t* RingAdvance(GlContext* context, uint32_t words)
{
    context->ring.writeIndex -= words;
    RingSubmit(context, EscapeSubmit);
    MoveToNextBuffer(context);
    context->ring.writeIndex = words;
    return context->ring.base;
}

void RingSubmitAndMoveOn(GlContext* context, uint32_t subCommand)
{
    RingSubmit(context, subCommand);
    MoveToNextBuffer(context);
}
