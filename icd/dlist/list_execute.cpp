// Executing display lists: glCallList and glCallLists, the walk over a list's records, the
// fast path that turns vertex records straight into GP commands, and the walk of native runs.
#include "icd/dlist/list_internal.h"

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/frame/subsystems.h"
#include "icd/geometry/geometry.h"

// ---- the fast path --------------------------------------------------------------------------------
// The stored float bits go to the GP unchanged; colours are stored r, g, b (a) and sent b, g, r (a).
static inline void CopyWords(uint32_t* to, const uint8_t* from, uint32_t count)
{
    memcpy(to, from, 4 * count);
}

// Turns records into GP commands until it meets one it does not handle and returns the bytes
// consumed, which end on a record boundary. Zero means the first record was refused; PlainWalk
// then runs it through its executor, so the walk moves on in either case.
uint32_t FastListPath(GlContext* context, const uint8_t* p, const uint8_t* end)
{
    const uint8_t* start = p;
    while (p < end) {
        uint32_t opcode = ListGet<uint32_t>(p);
        const uint8_t* a = p + 4;
        uint32_t* w;
        switch (opcode) {
        case 3: {
            uint32_t code = ListGet<uint32_t>(a);
            // A Begin inside an open primitive, or with a mode OpenGL does not have, goes through
            // its executor, which reports the error as immediate mode does.
            if (context->insideBeginEnd || (code > GL_POLYGON && code != 17)) return (uint32_t)(p - start);
            if (context->deferredGpWork) {
                // The flush comes before the Begin is emitted. When it reports a change, the Begin
                // is left unconsumed, so that PlainWalk and not this loop decides how to run it.
                BOOL changed = FlushDeferredGpWork(context);
                if (changed) return (uint32_t)(p - start);
            }
            w = RingEmit(context, GpCode_Begin, 1);
            w[1] = code;
            // The open-primitive mark takes 17 for mode 0 and 0 for mode 17, while the GP command
            // above carries the mode unchanged; GL_TRIANGLES, which is 4, is 4 in both.
            MarkGpPrimitiveOpen(context, code == 17 ? 0u : (code == 0 ? 17u : code));
            p += 8;
            break;
        }
        case 22:
            if (!context->insideBeginEnd) return (uint32_t)(p - start);
            w = RingEmit(context, GpCode_End, 1);
            w[1] = 0;
            MarkGpPrimitiveClosed(context);
            p += 4;
            break;
        case 7:
            w = RingEmit(context, GpCode_Color3, 3);
            w[1] = ListGet<uint32_t>(a + 8);
            w[2] = ListGet<uint32_t>(a + 4);
            w[3] = ListGet<uint32_t>(a);
            // The colour went to the GP without being stored in the context here, so the flag
            // marks the context's attribute as out of date.
            context->attributeStale[STALE_COLOR] = 1;
            p += 16;
            break;
        case 15:
            w = RingEmit(context, GpCode_Color4, 4);
            w[1] = ListGet<uint32_t>(a + 8);
            w[2] = ListGet<uint32_t>(a + 4);
            w[3] = ListGet<uint32_t>(a);
            w[4] = ListGet<uint32_t>(a + 12);
            context->attributeStale[STALE_COLOR] = 1;
            p += 20;
            break;
        case 24:
            w = RingEmit(context, GpCode_Index, 1);
            CopyWords(w + 1, a, 1);
            context->attributeStale[STALE_INDEX] = 1;
            p += 8;
            break;
        case 30:
            w = RingEmit(context, GpCode_Normal, 3);
            CopyWords(w + 1, a, 3);
            context->attributeStale[STALE_NORMAL] = 1;
            p += 16;
            break;
        case 50: case 54: case 58: case 62: {
            static const uint32_t codes[4] = {GpCode_TexCoord1, GpCode_TexCoord2, GpCode_TexCoord3, GpCode_TexCoord4};
            // Opcodes 50, 54, 58 and 62 carry one to four coordinates: 58 gives (58 - 50) / 4 + 1
            // = 3, so three words are sent and the record takes 4 + 12 = 16 bytes.
            uint32_t n = (opcode - 50) / 4 + 1;
            w = RingEmit(context, codes[n - 1], n);
            CopyWords(w + 1, a, n);
            context->attributeStale[STALE_TEXTURE] = 1;
            p += 4 + 4 * n;
            break;
        }
        case 66:
            w = RingEmit(context, GpCode_Vertex2, 2);
            CopyWords(w + 1, a, 2);
            p += 12;
            break;
        case 70:
            w = RingEmit(context, GpCode_Vertex3, 3);
            CopyWords(w + 1, a, 3);
            p += 16;
            break;
        case 74:
            w = RingEmit(context, GpCode_Vertex4, 4);
            CopyWords(w + 1, a, 4);
            p += 20;
            break;
        default:
            return (uint32_t)(p - start);
        }
    }
    return (uint32_t)(p - start);
}

// ---- the walks ----------------------------------------------------------------------------------
// Returns where the walk stopped: `end`, or past it when a record skipped what followed it (an
// array draw refused inside a primitive).
static const uint8_t* PlainWalk(GlContext* context, const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        uint32_t opcode = ListGet<uint32_t>(p);
        // Inside an open primitive any record is offered to the fast path, outside one only a
        // Begin (opcode 3). A host reason keeps the records on the executors. The test is repeated
        // as the walk goes on, because running a record may change the state it reads.
        if ((opcode == 3 || context->insideBeginEnd) && context->hostReasons == 0) {
            uint32_t taken = FastListPath(context, p, end);
            if (taken) {
                p += taken;
                continue;
            }
        }
        if (opcode >= QX4R_LIST_OPCODE_COUNT) return end;  // not a record this driver wrote
        p += 4;
        p += ListExecuteTable[opcode](context, p);
    }
    return p;
}

// Has no fast path: each record goes through ListExecuteTable, since only the wrappers there count
// and time it.
static void ProfilingWalk(GlContext* context, const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        uint32_t opcode = ListGet<uint32_t>(p);
        if (opcode >= QX4R_LIST_OPCODE_COUNT) return;
        p += 4;
        p += ListExecuteTable[opcode](context, p);
    }
}

// Each segment covers ordinary records followed by a run that may also exist as prepared GP
// buffers. With 40 ordinary bytes and a run of 100, PlainWalk handles bytes 0 to 39; then either
// the buffers are submitted and bytes 40 to 139 skipped, or the run is walked record by record.
static void SegmentWalk(GlContext* context, DisplayList* list)
{
    const uint8_t* start = ListRecords(list->block);
    const uint8_t* p = start;
    for (NclSegment* segment = list->firstSegment; segment; segment = segment->next) {
        const uint8_t* ordinaryEnd = start + segment->ordinaryBytes;
        const uint8_t* runEnd = ordinaryEnd + segment->runBytes;
        p = PlainWalk(context, p, ordinaryEnd);
        // A skip that reached into the run leaves only the rest of it, record by record.
        if (p == ordinaryEnd) {
            // Deferred work is flushed before hostReasons is tested, so the choice between buffers
            // and records rests on the state after the flush.
            if (context->deferredGpWork) {
                FlushDeferredGpWork(context);
            }
            if (context->hostReasons == 0 && segment->buffers && !context->insideBeginEnd) {
                NclSubmit(context, segment->buffers);
                p = runEnd;
            }
        }
        // After a skip p may already lie past runEnd; it is kept as it is, and the next segment
        // continues from there.
        if (p < runEnd) p = PlainWalk(context, p, runEnd);
        start = runEnd;
    }
}

void ExecuteList(GlContext* context, GLuint name)
{
    DisplayList* list = FindList(context, name);
    // The counter is raised before the test and lowered on both ways out, so it stays balanced. A
    // list that calls itself ends silently at QX4R_LIST_NESTING_LIMIT, and a name without a list
    // is ignored in the same way.
    if (++context->gl.listNesting > QX4R_LIST_NESTING_LIMIT || !list) {
        context->gl.listNesting--;
        return;
    }
    // The list may be replaced or deleted while it runs (a shared space, a recompilation it
    // triggers); its block is kept alive by the walk's own pointer only as long as the list
    // exists, so the walk reads the block it started with.
    ListBlock* block = list->block;
    const uint8_t* start = ListRecords(block);
    const uint8_t* end = start + block->used;
    DisplayList* outer = context->list.executing;
    context->list.executing = list;
    if (g_options.ProfileLevel & PROFILE_LIST_OPCODES) {
        ProfilingWalk(context, start, end);
    } else if (g_options.UseNCL && list->firstSegment && list->firstSegment->gpBytes > 0) {
        SegmentWalk(context, list);
    } else {
        PlainWalk(context, start, end);
    }
    context->list.executing = outer;
    context->gl.listNesting--;
}

// ---- glCallList, glCallLists -----------------------------------------------------------------------
void CallListsCore(GlContext* context, GLsizei n, GLenum type, const GLvoid* lists)
{
    // Read once, so a list that changes the list base does not move the names still to come in
    // this call.
    GLuint base = context->gl.attrib.list.listBase;
    const uint8_t* b = (const uint8_t*)lists;
    switch (type) {
    case GL_BYTE:
        // The signed offset is widened before the unsigned addition: with base 10, the byte -1
        // calls list 9.
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + (GLuint)(GLint)((const GLbyte*)b)[i]);
        break;
    case GL_UNSIGNED_BYTE:
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + b[i]);
        break;
    case GL_SHORT:
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + (GLuint)(GLint)ListGet<GLshort>(b + 2 * i));
        break;
    case GL_UNSIGNED_SHORT:
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + ListGet<GLushort>(b + 2 * i));
        break;
    case GL_INT:
    case GL_UNSIGNED_INT:
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + ListGet<GLuint>(b + 4 * i));
        break;
    case GL_FLOAT:
        for (GLsizei i = 0; i < n; ++i) {
            // The addition is done in floating point and truncated afterwards: 2.5 with base 100
            // gives 102.5 and calls list 102.
            GLfloat sum = ListGet<GLfloat>(b + 4 * i) + (GLfloat)base;
            ExecuteList(context, (GLuint)TruncInt(sum));
        }
        break;
    case GL_2_BYTES:
        // The byte forms put the most significant byte first: 1, 2 means 1 * 256 + 2 = 258, which
        // is added to the base.
        for (GLsizei i = 0; i < n; ++i) ExecuteList(context, base + ((GLuint)b[2 * i] << 8 | b[2 * i + 1]));
        break;
    case GL_3_BYTES:
        for (GLsizei i = 0; i < n; ++i) {
            const uint8_t* e = b + 3 * i;
            ExecuteList(context, base + ((GLuint)e[0] << 16 | (GLuint)e[1] << 8 | e[2]));
        }
        break;
    case GL_4_BYTES:
        for (GLsizei i = 0; i < n; ++i) {
            const uint8_t* e = b + 4 * i;
            ExecuteList(context, base + ((GLuint)e[0] << 24 | (GLuint)e[1] << 16 | (GLuint)e[2] << 8 | e[3]));
        }
        break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        break;
    }
}

static void APIENTRY Impl_CallList(GLuint list)
{
    GlContext* context = CurrentGlContext();
    g_subsystems.drawableCheck(context);
    // Nesting is counted from the application's call, so each one starts again at zero.
    context->gl.listNesting = 0;
    ExecuteList(context, list);
}

static void APIENTRY Impl_CallLists(GLsizei n, GLenum type, const GLvoid* lists)
{
    GlContext* context = CurrentGlContext();
    if (n < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    g_subsystems.drawableCheck(context);
    if (n == 0) return;
    context->gl.listNesting = 0;
    CallListsCore(context, n, type, lists);
}

// ---- set-up -------------------------------------------------------------------------------------
ListProfileHook g_listProfileHook;

void SetUpListExecution(GlContext* context)
{
    (void)context;
    // Starts from the plain executors each time, so wrappers from an earlier set-up do not stay
    // when the hook or the option is gone.
    memcpy(ListExecuteTable, ListDirectExecutors, sizeof(ListExecuteTable));
    if ((g_options.ProfileLevel & PROFILE_LIST_OPCODES) && g_listProfileHook) {
        g_listProfileHook(ListExecuteTable);
    }
    // The hook wraps the whole table, so opcodes 0 and 1 are put back afterwards and run
    // unprofiled.
    ListExecuteTable[0] = ListDirectExecutors[0];
    ListExecuteTable[1] = ListDirectExecutors[1];
}

void InstallListNameEntries(const DispatchTables* tables);

void InstallListEntries(const DispatchTables* tables)
{
    InstallListNameEntries(tables);
    tables->execute->CallList = tables->alternate->CallList = Impl_CallList;
    tables->execute->CallLists = tables->alternate->CallLists = Impl_CallLists;
    InstallListRecorders(tables->compile);
    InstallListExecutors();
    InstallListArrayDraws();
    // Comes after the installers, so that executors they place in ListDirectExecutors are copied
    // too.
    memcpy(ListExecuteTable, ListDirectExecutors, sizeof(ListExecuteTable));
}
