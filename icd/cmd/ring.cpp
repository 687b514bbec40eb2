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

// Below this many polls a waiter only spins: the board usually answers within microseconds.
#define QX4R_SPIN_POLLS 256u
// Past this, a waiter sleeps a millisecond between polls instead of yielding, so a long wait (a
// frame the board is still drawing) costs no processor time at all.
#define QX4R_YIELD_MILLISECONDS 2

// A buffer the board has read is taken back this many words at a time, a step ahead of the writer.
#define QX4R_CLAIM_WORDS 1024u

static inline void PauseProcessor(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Waits until (word & mask) == 0 when `untilZero`, else until (word & mask) != 0. It spins
// briefly, then gives the processor away between polls (the board's threads may need it), and
// gives up after the spin limit.
static void SpinOnSharedWord(const volatile uint32_t* word, uint32_t mask, int untilZero, const char* what)
{
    if (((SharedWordLoad(word) & mask) == 0) == (untilZero != 0)) {
        return;
    }
    for (uint32_t spins = 0; spins < QX4R_SPIN_POLLS; ++spins) {
        PauseProcessor();
        if (((SharedWordLoad(word) & mask) == 0) == (untilZero != 0)) {
            return;
        }
    }
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int sleeping = 0;
    for (uint32_t polls = 1;; ++polls) {
        Sleep(sleeping ? 1 : 0);
        if (((SharedWordLoad(word) & mask) == 0) == (untilZero != 0)) {
            return;
        }
        if (sleeping || (polls & 0x3Fu) == 0) {
            QueryPerformanceCounter(&now);
            LONGLONG elapsed = now.QuadPart - start.QuadPart;
            if (elapsed > frequency.QuadPart * QX4R_SPIN_LIMIT_SECONDS) {
                fprintf(stderr, "qx4rogl: waited %d seconds for %s; the board does not answer, going on\n",
                        QX4R_SPIN_LIMIT_SECONDS, what);
                return;
            }
            sleeping = elapsed > frequency.QuadPart / 1000 * QX4R_YIELD_MILLISECONDS;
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
        uint32_t in[3] = {PackHandle32(g_process.process), size * 4u, 0};
        uint32_t out[QX4R_NEW_BUFFER_ANSWER_WORDS];
        memset(out, 0, sizeof(out));
        // A negative answer is a refusal too: the output then holds no buffer.
        if (SendOpenGLCommand(dc, EscapeNewBuffer, 0, in, 3, out, sizeof(out)) <= 0 || out[0] == 0) {
            break;
        }
        binding->ringBuffer[stored] = (uint32_t*)UnpackAddress32(out[0]);
        memcpy(binding->ringDescriptor[stored].word, &out[2], sizeof(BufferDescriptor));
        // A new buffer is not in flight: marking it free here is the only time the driver
        // clears a busy word it did not fill itself.
        SharedWordStore(binding->ringBuffer[stored], 0);
        ++stored;
    }
    DeleteDC(dc);
    binding->ringBufferCount = stored;
    binding->ringCursor = 0;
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
            ReleaseCommandBuffer(dc, binding->ringBuffer[i], &binding->ringDescriptor[i], 0);
        }
        DeleteDC(dc);
    }
    binding->ringBufferCount = 0;
    binding->ringCursor = 0;
}

BOOL RingTakeThreadBuffers(GlContext* context, ThreadBinding* binding)
{
    if (!RingAllocateBuffers(binding)) {
        context->ring.owner = 0;
        return FALSE;
    }
    uint32_t count = binding->ringBufferCount;
    context->ring.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        context->ring.buffers[i] = binding->ringBuffer[i];
        context->ring.descriptors[i] = binding->ringDescriptor[i];
        context->ring.next[i] = i + 1 < count ? i + 1 : 0;
    }
    context->ring.limit = binding->ringBufferWords;
    context->ring.writeIndex = 0;
    context->ring.current = binding->ringCursor < count ? binding->ringCursor : 0;
    context->ring.base = context->ring.buffers[context->ring.current];
    context->ring.owner = binding;
    // Where the thread's buffers have been is not known here: each is taken back once, the
    // current one from the start.
    context->ring.claimed = 0;
    context->ring.boardRead = ~(1u << context->ring.current);
    // The buffer may still be on its way through the board with the commands of the context
    // that was current before: start writing only once the board is done with it.
    WaitForSharedWordZero(context->ring.base, "a command buffer's busy word");
    return TRUE;
}

void RingLeaveThread(GlContext* context, ThreadBinding* binding)
{
    if (context->ring.owner != binding) {
        return;
    }
    RingSubmitAndMoveOn(context, EscapeSubmit);
    binding->ringCursor = context->ring.current;
}

void RingDropUnsubmitted(GlContext* context)
{
    if (context->ring.owner && context->ring.writeIndex != 0) {
        // Written but never submitted: the buffer is not in flight, so it is the writer's to free.
        SharedWordStore(context->ring.base, 0);
        context->ring.writeIndex = 0;
    }
}

BOOL RingBindChannel(GlContext* context, ThreadBinding* binding, uint32_t channel)
{
    if (!RingTakeThreadBuffers(context, binding)) {
        return FALSE;
    }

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

void ReleaseCommandBuffer(HDC dc, const uint32_t* address, const BufferDescriptor* descriptor, uint32_t ddContextId)
{
    uint32_t body[2 + QX4R_BUFFER_DESCRIPTOR_WORDS + 1];
    body[0] = PackAddress32(address);
    body[1] = 0;
    memcpy(&body[2], descriptor->word, sizeof(BufferDescriptor));
    body[2 + QX4R_BUFFER_DESCRIPTOR_WORDS] = ddContextId;
    SendOpenGLCommand(dc, EscapeFreeBuffer, 0, body, (int)(sizeof(body) / sizeof(body[0])), 0, 0);
}

static int SendSubmission(HDC dc, GlContext* context, uint32_t subCommand, uint32_t bufferHandle, uint32_t words,
                          uint32_t* taken)
{
    uint32_t body[3] = {bufferHandle, words, context->ddContextId};
    *taken = 0;
    return SendOpenGLCommand(dc, subCommand, context->layerPlane != 0 ? 1u : 0u, body, 3, taken, sizeof(*taken));
}

BOOL SubmitCommandBuffer(GlContext* context, volatile uint32_t* busy, uint32_t bufferHandle, uint32_t words,
                         uint32_t subCommand)
{
    if (g_options.DumpFirmwareCommand) {
        DumpBuffer(busy, words);
    }
    if (g_options.Nop & NOP_DROP) {
        SharedWordStore(busy, 0);
        return FALSE;
    }
    if (g_options.Nop & NOP_DISCARD) {
        SharedWordStore(busy, 0);
        subCommand = EscapeSubmitDiscard;
    }
    // The drawable's DC first; a display driver that no longer knows the window still takes
    // the buffer through the thread's display DC.
    ThreadBinding* binding = CurrentBinding();
    uint32_t taken = 0;
    if (SendSubmission(binding->drawableDC, context, subCommand, bufferHandle, words, &taken) <= 0 &&
        SendSubmission(binding->displayDC, context, subCommand, bufferHandle, words, &taken) <= 0) {
        // Nobody took the buffer: it is free again and its commands are lost.
        SharedWordStore(busy, 0);
        return FALSE;
    }
    // A waiting submission the display driver did not keep leaves the buffer free.
    if ((subCommand == EscapeSubmit || subCommand == EscapeSubmitNoWait || subCommand == EscapeSubmitReadBack) &&
        taken == 0) {
        SharedWordStore(busy, 0);
        return FALSE;
    }
    return subCommand != EscapeSubmitDiscard;
}

BOOL RingSubmit(GlContext* context, uint32_t subCommand)
{
    if (context->ring.writeIndex == 0) {
        return FALSE;
    }
    BOOL reached = SubmitCommandBuffer(context, context->ring.base,
                                       context->ring.descriptors[context->ring.current].word[2],
                                       context->ring.writeIndex, subCommand);
    if (reached) {
        context->ring.boardRead |= 1u << context->ring.current;
    }
    return reached;
}

static void MoveToNextBuffer(GlContext* context)
{
    CommandRing* ring = &context->ring;
    ring->writeIndex = 0;
    ring->current = ring->next[ring->current];
    ring->base = ring->buffers[ring->current];
    // Only a buffer the board has read needs taking back; one that was dropped, thrown away or
    // refused is still wholly the writer's.
    uint32_t bit = 1u << ring->current;
    ring->claimed = (ring->boardRead & bit) ? 0 : ring->limit;
    ring->boardRead &= ~bit;
    WaitForSharedWordZero(ring->base, "a command buffer's busy word");
}

// Takes the words of the current buffer up to `needed`, and a step beyond, back from the board
// before the writer writes them. The board's processor keeps the lines of a buffer it has read,
// and commands written into them a few words at a time each wait for their line to come back on
// its own: that wait cost the writer more than the commands themselves. Zeroing a run of lines
// in one go takes them back together. The words are the writer's to overwrite: the buffer is
// free, and the board reads only the words a submission names.
static void ClaimWords(CommandRing* ring, uint32_t needed)
{
    uint32_t end = ring->limit;
    if (needed < end && end - needed > QX4R_CLAIM_WORDS) {
        uint32_t step = (needed / QX4R_CLAIM_WORDS + 2u) * QX4R_CLAIM_WORDS;
        end = step < end ? step : end;
    }
    if (end > ring->claimed) {
        memset(ring->base + ring->claimed, 0, (size_t)(end - ring->claimed) * 4u);
        ring->claimed = end;
    }
}

uint32_t* RingAdvance(GlContext* context, uint32_t words)
{
    if (context->ring.writeIndex <= context->ring.limit) {
        ClaimWords(&context->ring, context->ring.writeIndex);
        return context->ring.base + (context->ring.writeIndex - words);
    }
    context->ring.writeIndex -= words;
    RingSubmit(context, EscapeSubmit);
    MoveToNextBuffer(context);
    context->ring.writeIndex = words;
    ClaimWords(&context->ring, words);
    return context->ring.base;
}

BOOL RingSubmitAndMoveOn(GlContext* context, uint32_t subCommand)
{
    BOOL reached = RingSubmit(context, subCommand);
    MoveToNextBuffer(context);
    return reached;
}
