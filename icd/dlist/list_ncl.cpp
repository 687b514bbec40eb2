// Native command lists: while a list is compiled its records are divided into segments of
// ordinary records followed by a run of vertex records; at glEndList each run long enough is
// translated once into GP commands in buffers the board fetches, submitted whole whenever the
// list runs on the GP path.
#include "icd/dlist/list_internal.h"

#include <math.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/standalone.h"

// Splits a list's bytes into a chain of segments, each counting ordinary bytes followed by the
// bytes of one vertex run. While the list compiles, the two record functions only add to those
// counts and decide whether a run is kept or demoted; no command is written yet.
// NclFinishAndConvert then walks the stored records with the same counts as offsets and has
// Translate fill a chain of stand-alone buffers per kept run. The counts must therefore add up to
// the recorded bytes in recording order, or later runs would be read from the wrong place.
static NclSegment* NewSegment(void)
{
    return (NclSegment*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(NclSegment));
}

// Starts with one empty segment, so the record functions have something to add to. FALSE means the
// allocation failed, and all three segment pointers are then null.
BOOL NclStartList(DisplayList* list)
{
    // runOpen: the current segment's run has taken a record since it was last closed. inPrimitive:
    // a Begin was recorded without its End. runBroken: an ordinary record fell inside that
    // primitive.
    list->runOpen = list->inPrimitive = list->runBroken = 0;
    NclSegment* segment = NewSegment();
    list->firstSegment = list->lastSegment = list->currentSegment = segment;
    return segment != 0;
}

// GP bytes of each convertible record (list bytes are the record's own size).
uint32_t NclGpBytes(uint32_t opcode)
{
    // Sizes include the header word: opcode 70 is a header and three coordinates, 16 bytes. Opcode
    // 22 takes 8 although its list record is only 4, because the GP command carries a data word
    // the list does not store.
    switch (opcode) {
    case 3: return 8;
    case 22: return 8;
    case 7: return 16;
    case 15: return 20;
    case 30: return 16;
    case 50: return 8;
    case 54: return 12;
    case 58: return 16;
    case 62: return 20;
    case 66: return 12;
    case 70: return 16;
    case 74: return 20;
    default: return 0;
    }
}

// The run's bytes move to the ordinary count instead of vanishing, so the segment still spans the
// same stretch of the list and later offsets hold.
static void Demote(NclSegment* segment, DisplayList* list)
{
    segment->ordinaryBytes += segment->runBytes;
    segment->gpBytes = 0;
    segment->runBytes = 0;
    list->runOpen = 0;
}

// Drops native command lists for a list whose segment could not be had: the segments already
// made are freed and the list runs through the plain walk.
static void AbandonSegments(DisplayList* list)
{
    // Only the segments need freeing: this runs during recording, before NclFinishAndConvert has
    // attached buffers to them.
    for (NclSegment* s = list->firstSegment; s;) {
        NclSegment* next = s->next;
        HeapFree(GetProcessHeap(), 0, s);
        s = next;
    }
    list->firstSegment = list->lastSegment = list->currentSegment = 0;
}

void NclConvertibleRecord(GlContext* context, uint32_t opcode, uint32_t listBytes, uint32_t gpBytes)
{
    DisplayList* list = context->list.compiling;
    NclSegment* segment = list->currentSegment;
    segment->gpBytes += (int32_t)gpBytes;
    segment->runBytes += (int32_t)listBytes;
    list->runOpen = 1;
    if (opcode == 3) list->inPrimitive = 1;
    if (opcode == 22) {
        if (list->runBroken) {
            // What was gathered since the interruption is the tail of a primitive whose start is
            // already ordinary. Demoting it at the End keeps a run from starting in mid-primitive.
            Demote(segment, list);
            list->runBroken = 0;
        } else {
            list->runOpen = 1;
        }
        // runOpen stays set after an End, so primitives that follow each other directly share one
        // run.
        list->inPrimitive = 0;
    }
}

// An ordinary record ends the open run. Since a segment holds its ordinary records before its run,
// a run worth keeping forces a new segment for this record, while a demoted run lets the same
// segment go on.
void NclOrdinaryRecord(GlContext* context, uint32_t listBytes)
{
    DisplayList* list = context->list.compiling;
    NclSegment* segment = list->currentSegment;
    if (list->runOpen && !list->inPrimitive) {
        // The limit is compared with GP bytes, not list bytes: Begin, three Vertex3 and End count
        // 8 + 48 + 8 = 64, though they take 60 in the list.
        if (segment->gpBytes >= (int32_t)g_options.MinNCLSize) {
            NclSegment* fresh = NewSegment();
            if (!fresh) {
                AbandonSegments(list);
                return;
            }
            list->lastSegment->next = fresh;
            list->lastSegment = list->currentSegment = fresh;
            segment = fresh;
        } else {
            Demote(segment, list);
        }
    } else if (list->runOpen && list->inPrimitive) {
        // The whole run goes, including complete primitives before the interrupted one, because
        // the segment keeps only totals and cannot be cut at the last Begin.
        Demote(segment, list);
        list->runBroken = 1;
    }
    segment->ordinaryBytes += (int32_t)listBytes;
    list->runOpen = 0;
}

// ---- translation ----------------------------------------------------------------------------------
struct CollinearState {
    BOOL enabled;
    GLfloat tolerance;
    // Vertex3 records seen since the last Begin or the start of the buffer. The first is written
    // at once; from the second on, the newest is held.
    uint32_t count;
    GLfloat first[3];
    const uint8_t* held;  // the held vertex's record, or null
    // Unit direction of the leg that led to the held vertex when that leg began.
    GLfloat direction[3];
    uint32_t dropped;
};

static void Direction(const GLfloat* from, const GLfloat* to, GLfloat* out)
{
    GLfloat d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    GLfloat length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Coinciding points give a zero vector instead of a division by zero; its dot product with any
    // direction is 0.
    for (int i = 0; i < 3; ++i) out[i] = length > 0.0f ? d[i] / length : 0.0f;
}

static uint32_t CommandWords(uint32_t opcode)
{
    return NclGpBytes(opcode) / 4;
}

// Translates records from *cursor into the buffer until it is full, the records end or a
// record that is not convertible comes; returns the GP bytes the run's estimate consumed.
static uint32_t Translate(GlContext* context, StandaloneBuffer* buffer, const uint8_t** cursor, const uint8_t* end,
                          CollinearState* cs)
{
    uint32_t* words = buffer->address;
    // The first word is the buffer's busy word, zero while the buffer is free; commands start at
    // the third word.
    words[0] = 0;
    words[1] = 0;
    uint32_t i = 2;
    const uint8_t* p = *cursor;
    // Per-buffer state starts afresh, so only enabled and tolerance carry over from one call to
    // the next.
    cs->count = 0;
    cs->held = 0;
    cs->dropped = 0;
    while (p < end) {
        uint32_t opcode = ListGet<uint32_t>(p);
        uint32_t n = CommandWords(opcode);
        if (!n) break;
        // Room for the command and, at an End, the held vertex before it.
        uint32_t need = n + (opcode == 22 && cs->held ? 4u : 0u);
        if (i + need > buffer->capacityWords) break;
        const uint8_t* a = p + 4;
        uint32_t header = 0;
        switch (opcode) {
        case 3: header = GpCode_Begin; cs->count = 0; cs->held = 0; break;
        case 7: header = GpCode_Color3; break;
        case 15: header = GpCode_Color4; break;
        case 22: header = GpCode_End; break;
        case 30: header = GpCode_Normal; break;
        case 50: header = GpCode_TexCoord1; break;
        case 54: header = GpCode_TexCoord2; break;
        case 58: header = GpCode_TexCoord3; break;
        case 62: header = GpCode_TexCoord4; break;
        case 66: header = GpCode_Vertex2; break;
        case 70: header = GpCode_Vertex3; break;
        case 74: header = GpCode_Vertex4; break;
        }
        if (opcode == 70 && cs->enabled) {
            GLfloat v[3];
            memcpy(v, a, 12);
            cs->count++;
            if (cs->count == 1) {
                memcpy(cs->first, v, 12);
            } else if (cs->count == 2) {
                Direction(cs->first, v, cs->direction);
                cs->held = p;
                p += 16;
                continue;
            } else {
                GLfloat heldV[3], d2[3];
                memcpy(heldV, cs->held + 4, 12);
                Direction(heldV, v, d2);
                GLfloat c = d2[0] * cs->direction[0] + d2[1] * cs->direction[1] + d2[2] * cs->direction[2];
                // Both directions have unit length, so c is the cosine of the bend; a VOL of 100
                // accepts 0.99 to 1.01. With (0,0,0), (1,0,0), (2,0,0), (2,1,0), the third point
                // replaces the held second one, and the turn to the fourth writes (2,0,0). The
                // direction is not updated on a drop, so a slow curve cannot creep past the
                // tolerance.
                if (c >= 1.0f - cs->tolerance && c <= 1.0f + cs->tolerance) {
                    cs->held = p;
                    cs->dropped++;
                    p += 16;
                    continue;
                }
                // Four words for the held vertex written now and four for the new one that takes
                // its place.
                if (i + 8 > buffer->capacityWords) break;
                words[i] = GpMakeHeader(context->channelId, 3, GpCode_Vertex3);
                memcpy(&words[i + 1], cs->held + 4, 12);
                i += 4;
                memcpy(cs->direction, d2, 12);
                cs->held = p;
                p += 16;
                continue;
            }
        }
        if (opcode == 22 && cs->held) {
            words[i] = GpMakeHeader(context->channelId, 3, GpCode_Vertex3);
            memcpy(&words[i + 1], cs->held + 4, 12);
            i += 4;
            cs->held = 0;
        }
        words[i] = GpMakeHeader(context->channelId, n - 1, header);
        if (opcode == 7 || opcode == 15) {
            // The first three components go out in reverse order; a fourth keeps its place at the
            // end.
            words[i + 1] = ListGet<uint32_t>(a + 8);
            words[i + 2] = ListGet<uint32_t>(a + 4);
            words[i + 3] = ListGet<uint32_t>(a);
            if (opcode == 15) words[i + 4] = ListGet<uint32_t>(a + 12);
        } else if (opcode == 22) {
            words[i + 1] = 0;
        } else {
            memcpy(&words[i + 1], a, 4 * (n - 1));
        }
        i += n;
        // A list record is its opcode word plus the arguments, 16 bytes for a Vertex3. An End has
        // no argument in the list, so it advances by 4.
        p += 4 + 4 * (n - 1) - (opcode == 22 ? 4u : 0u);
    }
    // Dropped vertices count as consumed, since the segment's estimate included them; otherwise
    // the caller's remainder would never reach zero. The two leading words are not part of the
    // estimate, and a vertex still held is left for the next buffer to count.
    uint32_t reported = 4 * (i - 2) + 16 * cs->dropped;
    if (cs->held) {
        // The held vertex starts the next buffer as its first vertex.
        p = cs->held;
        cs->held = 0;
    }
    buffer->wordsUsed = i;
    *cursor = p;
    return reported;
}

static uint32_t BufferBytesFor(int32_t remaining)
{
    if (remaining <= 4096) return 4096;
    if (remaining >= 65536) return 65536;
    // Goes to the next multiple of 4096 strictly above: 5000 gives 8192, and 8192 gives 12288.
    return ((uint32_t)remaining & ~4095u) + 4096;
}

// Expects the list's records to be complete. Buffers are chained to each segment in the order its
// commands must run.
void NclFinishAndConvert(GlContext* context, DisplayList* list)
{
    NclSegment* current = list->currentSegment;
    if (current && list->runOpen && current->gpBytes < (int32_t)g_options.MinNCLSize) {
        Demote(current, list);
    }
    CollinearState cs;
    memset(&cs, 0, sizeof(cs));
    cs.enabled = g_options.VOL != 0 && context->list.summary == 0;
    cs.tolerance = g_options.VOL ? 1.0f / (GLfloat)g_options.VOL : 0.0f;
    const uint8_t* cursor = ListRecords(list->block);
    const uint8_t* end = cursor + list->block->used;
    for (NclSegment* segment = list->firstSegment; segment; segment = segment->next) {
        cursor += segment->ordinaryBytes;
        if (segment->gpBytes == 0) continue;
        const uint8_t* runEnd = cursor + segment->runBytes;
        int32_t remaining = segment->gpBytes;
        StandaloneBuffer** tail = &segment->buffers;
        const uint8_t* p = cursor;
        while (remaining > 0 && p < runEnd) {
            StandaloneBuffer* buffer = StandaloneCreate(context, BufferBytesFor(remaining));
            if (!buffer) {
                // Only this segment loses its buffers. Earlier segments keep theirs and later ones
                // stay without, so a nonzero gpBytes does not prove that a segment has buffers.
                StandaloneFreeChain(context, segment->buffers);
                segment->buffers = 0;
                return;
            }
            *tail = buffer;
            tail = &buffer->next;
            uint32_t done = Translate(context, buffer, &p, runEnd, &cs);
            // A buffer that took nothing means no progress is possible; without this the loop
            // would go on allocating.
            if (done == 0) break;
            remaining -= (int32_t)done;
        }
        // Set from the counts rather than from p, so the next segment starts correctly even when
        // translation stopped early.
        cursor = runEnd;
    }
    (void)end;
}

void NclReleaseSegments(GlContext* context, DisplayList* list)
{
    for (NclSegment* s = list->firstSegment; s;) {
        NclSegment* next = s->next;
        // The segment holds the only link to its chain here, so the buffers go before the segment
        // does.
        if (s->buffers) StandaloneFreeChain(context, s->buffers);
        HeapFree(GetProcessHeap(), 0, s);
        s = next;
    }
    // With the pointers cleared, a second call finds nothing to free.
    list->firstSegment = list->lastSegment = list->currentSegment = 0;
}

void NclSubmit(GlContext* context, StandaloneBuffer* first)
{
    StandaloneExecuteChain(context, first);
}
