// The ring of DMA command buffers a context writes GP commands into.
#ifndef QX4R_ICD_CMD_RING_H
#define QX4R_ICD_CMD_RING_H

#include <stdint.h>

#include "gp_commands.h"
#include "icd/frame/context.h"

#define QX4R_RING_MIN_WORDS 1024u
#define QX4R_RING_MAX_WORDS 16384u


// Obtains the thread's buffers once (skipped when it has some); TRUE when it has at least one.
BOOL RingAllocateBuffers(ThreadBinding* binding);
// Gives the thread's buffers back to the display driver.
void RingReleaseBuffers(ThreadBinding* binding);
// The thread's buffers become the context's, which starts at the start of the thread's next
// free buffer (waiting until the board is done with it). Every context made current on a
// thread takes them afresh: the thread's buffers are shared by its contexts, one at a time, and
// a context handed to another thread must not keep the buffers of the first. FALSE when the
// thread has none.
BOOL RingTakeThreadBuffers(GlContext* context, ThreadBinding* binding);
// The context lets go of the thread's buffers: its current buffer is submitted, and the next
// one, once free, is where the next context made current on the thread starts.
void RingLeaveThread(GlContext* context, ThreadBinding* binding);
// Forgets what the context wrote into its current buffer and did not submit.
void RingDropUnsubmitted(GlContext* context);
// Takes the thread's buffers and points the context at `channel`'s shared words; the context
// then needs its full state upload. FALSE when the thread has no buffer.
BOOL RingBindChannel(GlContext* context, ThreadBinding* binding, uint32_t channel);

// Submits `words` words of a command buffer (the ring's or a stand-alone one) whose first word
// is its busy word: applies Nop, falls back from the drawable's DC to the display DC, and frees
// the buffer again when nobody keeps it. TRUE when the buffer went to the board.
BOOL SubmitCommandBuffer(GlContext* context, volatile uint32_t* busy, uint32_t bufferHandle, uint32_t words,
                         uint32_t subCommand);
// Gives a command buffer back to the display driver.
void ReleaseCommandBuffer(HDC dc, const uint32_t* address, const BufferDescriptor* descriptor, uint32_t ddContextId);

// The slow side of RingReserve: claims more of the current buffer, or, for a command that does
// not fit, submits the buffer and moves on to the next one.
uint32_t* RingAdvance(GlContext* context, uint32_t words);
// TRUE when the buffer went to the board (not dropped, discarded or refused).
BOOL RingSubmit(GlContext* context, uint32_t subCommand);
// Submits the current buffer and moves to the next one, waiting until it is free.
BOOL RingSubmitAndMoveOn(GlContext* context, uint32_t subCommand);

// Reserves `words` words in the current buffer; a command never straddles two buffers. Only the
// claimed part of the buffer is written on the spot; past it, RingAdvance claims more first.
static inline uint32_t* RingReserve(GlContext* context, uint32_t words)
{
    uint32_t at = context->ring.writeIndex;
    context->ring.writeIndex = at + words;
    if (context->ring.writeIndex <= context->ring.claimed) {
        return context->ring.base + at;
    }
    return RingAdvance(context, words);
}

static inline uint32_t* RingEmit(GlContext* context, uint32_t code, uint32_t dataWords)
{
    uint32_t* words = RingReserve(context, 1 + dataWords);
    words[0] = GpMakeHeader(context->channelId, dataWords, code);
    return words;
}

// Waits until a word shared with the board becomes zero. The wait is bounded: a board that
// never answers must not hang the application forever, so after a generous time the wait is
// reported on standard error and given up.
void WaitForSharedWordZero(const volatile uint32_t* word, const char* what);
// Waits in the same way until any of `bits` is set in the word.
void WaitForSharedWordBits(const volatile uint32_t* word, uint32_t bits, const char* what);

#endif
