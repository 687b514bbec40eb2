// Recording: the compile table's procedures and the executors of the records they write.
// Records that copy their command's arguments come from the generated list_ops.inc; the
// others (lists, Begin, images, maps, mixed double and word records) are written here.
#include "icd/dlist/list_internal.h"

#include "icd/frame/subsystems.h"
#include "icd/frame/texture_context.h"
#include "icd/geometry/geometry.h"

#define LIST_OPCODE_TABLE
#define LIST_OPCODE_ENUM
#include "icd/dlist/list_ops.inc"
#undef LIST_OPCODE_TABLE
#undef LIST_OPCODE_ENUM

// Turns GL commands issued while a display list is being compiled into records in the list's
// block, and plays those records back. A recorder takes the current context, runs the command at
// once in compile-and-execute mode, checks the arguments, writes opcode and arguments at the
// shared write pointer in context->list, and closes the record, which moves that pointer on. Bad
// arguments become an error record, raised when the list runs. The matching executor gets a
// pointer just past the opcode and returns the argument bytes it covers, so recorder and executor
// must agree on offsets, padding and size.
ListExecutor ListExecuteTable[QX4R_LIST_OPCODE_COUNT];
// Indexed by opcode; InstallListExecutors hands this array to the generated installer.
ListExecutor ListDirectExecutors[QX4R_LIST_OPCODE_COUNT];

// ---- the steps every recording shares ---------------------------------------------------------
static void NoteRecord(GlContext* context, uint32_t opcode, uint32_t bytes)
{
    // Sizes are tracked only with the NCL option on and a segment open in the list being compiled.
    // A nonzero NclGpBytes marks an opcode that has a GP form, and that size is passed along with
    // the record's own size.
    if (!g_options.UseNCL || !context->list.compiling || !context->list.compiling->currentSegment) return;
    uint32_t gp = NclGpBytes(opcode);
    if (gp) {
        NclConvertibleRecord(context, opcode, bytes, gp);
    } else {
        NclOrdinaryRecord(context, bytes);
    }
}

// Writes the opcode at the write pointer and returns where the arguments go, without moving the
// pointer: nothing counts as recorded until ListEndRecord. Returns null when there is no write
// pointer, and callers must then drop the record. Room for it must already be there, from the
// reserve left by the previous record or from ListEnsureSpace.
uint8_t* ListBeginRecord(GlContext* context, uint32_t opcode, BOOL doubles)
{
    uint8_t* at = context->list.writePointer;
    if (!at) return 0;
    // The opcode takes 4 bytes, so arguments land on an 8-byte boundary only if the opcode does
    // not. At 0x1000 a padding record fills 0x1000, the opcode goes to 0x1004 and the doubles
    // start at 0x1008; at 0x1004 no padding is needed. The padding is taken and noted as a record
    // of its own, so the pointer must be read again.
    if (doubles && ((uintptr_t)at & 7u) == 0) {
        ListPut<uint32_t>(at, ListOp_Reserved209);
        ListTakeSpace(context, 4);
        NoteRecord(context, ListOp_Reserved209, 4);
        at = context->list.writePointer;
    }
    ListPut<uint32_t>(at, opcode);
    return at + 4;
}

// Closes the record begun by ListBeginRecord. `argumentBytes` leaves out the opcode and must equal
// what the opcode's executor returns, or playback would look for the next opcode in the wrong
// place.
void ListEndRecord(GlContext* context, uint32_t opcode, uint32_t argumentBytes)
{
    ListTakeSpace(context, 4 + argumentBytes);
    NoteRecord(context, opcode, 4 + argumentBytes);
    // Reserves room for the next record now, which is why small fixed-size recorders can begin
    // without asking for space. This may move the block, so argument pointers from before this
    // call must not be used after it.
    ListEnsureSpace(context, QX4R_LIST_RESERVE);
}

// Stores the error instead of raising it: Execute_RecordedError raises it each time the list runs.
// In compile-and-execute mode the command itself has already run by then with the caller's own
// arguments.
void ListRecordError(GlContext* context, GLenum code)
{
    uint8_t* a = ListBeginRecord(context, ListOp_RecordedError, FALSE);
    if (!a) return;
    ListPut<uint32_t>(a, code);
    ListEndRecord(context, ListOp_RecordedError, 4);
}

// ---- conversion to float ------------------------------------------------------------------------
static inline BOOL ListConvertsToFloat(void)
{
    return g_options.ConvertToFloat || g_options.UseNCL;
}
static inline BOOL ListConvertsIndexes(void)
{
    // Narrower than ListConvertsToFloat: the NCL option alone does not turn index values into
    // floats.
    return g_options.ConvertToFloat;
}
// Maps the signed range onto -1 to 1 with both ends exact: -128 gives -255/255 = -1 and 127 gives
// 255/255 = 1. Zero therefore becomes 1/255, not 0. The sum is done in int after promotion, so it
// cannot overflow a byte.
static inline GLfloat ListColourToFloat_GLbyte(GLbyte c)
{
    return (GLfloat)(2 * c + 1) / 255.0f;
}
static inline GLfloat ListColourToFloat_GLubyte(GLubyte c)
{
    return (GLfloat)c / 255.0f;
}
static inline GLfloat ListColourToFloat_GLshort(GLshort c)
{
    return (GLfloat)(2 * c + 1) / 65535.0f;
}
static inline GLfloat ListColourToFloat_GLushort(GLushort c)
{
    return (GLfloat)c / 65535.0f;
}
// Works in double because 2c + 1 would overflow a 32-bit int for large values and a float could
// not hold it exactly. The lowest value gives -4294967295/4294967295 = -1.
static inline GLfloat ListColourToFloat_GLint(GLint c)
{
    return (GLfloat)((2.0 * (double)c + 1.0) / 4294967295.0);
}
static inline GLfloat ListColourToFloat_GLuint(GLuint c)
{
    return (GLfloat)((double)c / 4294967295.0);
}

// ---- values per pname of the vector parameter commands --------------------------------------------
static int32_t ListFogValueCount(GLenum pname)
{
    // The count is how many values the caller's vector holds for this name. -1 marks a name the
    // command does not take, so the result must be tested before it is used as a length; the
    // sibling functions below follow the same rule.
    switch (pname) {
    case GL_FOG_COLOR: return 4;
    case GL_FOG_MODE: case GL_FOG_DENSITY: case GL_FOG_START: case GL_FOG_END: case GL_FOG_INDEX: return 1;
    default: return -1;
    }
}
static int32_t ListLightValueCount(GLenum pname)
{
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    case GL_SPOT_EXPONENT: case GL_SPOT_CUTOFF: case GL_CONSTANT_ATTENUATION: case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION: return 1;
    default: return -1;
    }
}
static int32_t ListLightModelValueCount(GLenum pname)
{
    switch (pname) {
    case GL_LIGHT_MODEL_AMBIENT: return 4;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: case GL_LIGHT_MODEL_TWO_SIDE: return 1;
    default: return -1;
    }
}
static int32_t ListMaterialValueCount(GLenum pname)
{
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_SHININESS: return 1;
    // The three values are the ambient, diffuse and specular indexes.
    case GL_COLOR_INDEXES: return 3;
    default: return -1;
    }
}
static int32_t ListTexParameterValueCount(GLenum pname)
{
    switch (pname) {
    case GL_TEXTURE_BORDER_COLOR: return 4;
    case GL_TEXTURE_MIN_FILTER: case GL_TEXTURE_MAG_FILTER: case GL_TEXTURE_WRAP_S: case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_PRIORITY: return 1;
    default: return -1;
    }
}
static int32_t ListTexEnvValueCount(GLenum pname)
{
    switch (pname) {
    case GL_TEXTURE_ENV_MODE: return 1;
    case GL_TEXTURE_ENV_COLOR: return 4;
    default: return -1;
    }
}
static int32_t ListTexGenValueCount(GLenum pname)
{
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: return 1;
    case GL_OBJECT_PLANE: case GL_EYE_PLANE: return 4;
    default: return -1;
    }
}

// Used ahead of the recording steps, so the command sees the caller's arguments and memory
// directly, even when the recorder then stores an error instead. It expands to a bare if block and
// evaluates `context` more than once, so pass a plain variable and keep it out of unbraced if/else
// chains.
#define EXECUTE_TOO(context, call)                                 \
    if ((context)->gl.listMode == GL_COMPILE_AND_EXECUTE) {        \
        (context)->executeOrAlternate->call;                       \
    }

// ---- glCallList, glCallLists --------------------------------------------------------------------
static uint32_t CallListsNameBytes(GLenum type)
{
    // Bytes one list name takes in the caller's array. Zero means an unknown type, which
    // Record_CallLists turns into GL_INVALID_ENUM.
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_2_BYTES: return 2;
    case GL_3_BYTES: return 3;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: case GL_4_BYTES: return 4;
    default: return 0;
    }
}

// Only the name is stored, not the contents of the called list. ExecuteList gets the name at
// playback, so a list redefined in between is called in its new form.
static void APIENTRY Record_CallList(GLuint list)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, CallList(list));
    uint8_t* a = ListBeginRecord(context, ListOp_CallList, FALSE);
    if (!a) return;
    ListPut<GLuint>(a, list);
    ListEndRecord(context, ListOp_CallList, 4);
}

// Copies the name array in its original type behind the count and type. The count is checked
// before the type, so a call with both wrong records GL_INVALID_VALUE.
static void APIENTRY Record_CallLists(GLsizei n, GLenum type, const GLvoid* lists)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, CallLists(n, type, lists));
    if (n < 0) {
        ListRecordError(context, GL_INVALID_VALUE);
        return;
    }
    uint32_t size = CallListsNameBytes(type);
    if (!size) {
        ListRecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Multiplied in 64 bits so a huge count cannot wrap, then capped at 0x10000000 bytes. Below
    // that cap the 32-bit padding and offset sums that follow cannot overflow either.
    uint64_t names64 = (uint64_t)n * size;
    if (names64 > 0x10000000u) {
        ListRecordError(context, GL_OUT_OF_MEMORY);
        return;
    }
    uint32_t names = (uint32_t)names64;
    // Records stay multiples of 4 bytes so that the next opcode is aligned. Five GL_SHORT names
    // take 10 bytes, padded to 12, which makes 20 argument bytes with the count and type.
    uint32_t padded = (names + 3) & ~3u;
    // A variable-size record can exceed the standing reserve, so its room is requested before it
    // is begun. The last 8 bytes cover the opcode and leave 4 to spare.
    if (!ListEnsureSpace(context, 8 + padded + 8)) return;
    uint8_t* a = ListBeginRecord(context, ListOp_CallLists, FALSE);
    if (!a) return;
    ListPut<GLint>(a, n);
    ListPut<GLuint>(a + 4, type);
    if (names) memcpy(a + 8, lists, names);
    memset(a + 8 + names, 0, padded - names);
    ListEndRecord(context, ListOp_CallLists, 8 + padded);
}

static uint32_t Execute_CallList(GlContext* context, const uint8_t* a)
{
    ExecuteList(context, ListGet<GLuint>(a));
    return 4;
}

static uint32_t Execute_CallLists(GlContext* context, const uint8_t* a)
{
    GLsizei n = ListGet<GLint>(a);
    GLenum type = ListGet<GLuint>(a + 4);
    CallListsCore(context, n, type, a + 8);
    // Rebuilds the padded size from the stored count and type with the recorder's formula. The
    // recorder's cap keeps this 32-bit product from wrapping.
    uint32_t names = (uint32_t)n * CallListsNameBytes(type);
    return 8 + ((names + 3) & ~3u);
}

// ---- glBegin: stored as the GP primitive code -------------------------------------------------
static inline uint32_t ExchangePoints(uint32_t mode)
{
    // Swaps 0 (GL_POINTS) and 17 and leaves other values alone, so applying it twice gives the
    // original back. A caller's invalid mode 17 is stored as 0 and returns as 17, so Begin still
    // sees the bad value at playback.
    return mode == 0 ? 17u : (mode == 17 ? 0u : mode);
}

static void APIENTRY Record_Begin(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Begin(mode));
    // Every mode but GL_LINE_STRIP sets the flag, and it is set even if the record cannot be
    // begun. The mode is not validated here; Begin gets it when the list runs.
    if (mode != GL_LINE_STRIP) context->list.summary |= LIST_SUMMARY_PRIMITIVE;
    uint8_t* a = ListBeginRecord(context, ListOp_Begin, FALSE);
    if (!a) return;
    ListPut<uint32_t>(a, ExchangePoints(mode));
    ListEndRecord(context, ListOp_Begin, 4);
}

static uint32_t Execute_Begin(GlContext* context, const uint8_t* a)
{
    context->executeOrAlternate->Begin(ExchangePoints(ListGet<uint32_t>(a)));
    return 4;
}

// ---- records whose doubles come first -------------------------------------------------------------
static void APIENTRY Record_ClipPlane(GLenum plane, const GLdouble* equation)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, ClipPlane(plane, equation));
    // The doubles go first and alignment is requested, because the executor passes a pointer
    // straight into the record. The plane name follows at offset 32, after four doubles of 8
    // bytes.
    uint8_t* a = ListBeginRecord(context, ListOp_ClipPlane, TRUE);
    if (!a) return;
    memcpy(a, equation, 32);
    ListPut<GLenum>(a + 32, plane);
    ListEndRecord(context, ListOp_ClipPlane, 36);
}

// The equation is used in place, without a copy. It is the untransformed one the caller gave, so
// the modelview matrix in force at playback applies to it, as OpenGL defines for listed commands.
static uint32_t Execute_ClipPlane(GlContext* context, const uint8_t* a)
{
    context->executeOrAlternate->ClipPlane(ListGet<GLenum>(a + 32), ListArgs<GLdouble>(a));
    return 36;
}

static void APIENTRY Record_TexGend(GLenum coord, GLenum pname, GLdouble param)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, TexGend(coord, pname, param));
    uint8_t* a = ListBeginRecord(context, ListOp_TexGend, TRUE);
    if (!a) return;
    // The argument order of the command is changed: the double takes the aligned start, and the
    // two names follow at 8 and 12, where the executor reads them.
    ListPut<GLdouble>(a, param);
    ListPut<GLenum>(a + 8, coord);
    ListPut<GLenum>(a + 12, pname);
    ListEndRecord(context, ListOp_TexGend, 16);
}

static uint32_t Execute_TexGend(GlContext* context, const uint8_t* a)
{
    context->executeOrAlternate->TexGend(ListGet<GLenum>(a + 8), ListGet<GLenum>(a + 12), ListGet<GLdouble>(a));
    return 16;
}

static void APIENTRY Record_MapGrid1d(GLint un, GLdouble u1, GLdouble u2)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, MapGrid1d(un, u1, u2));
    uint8_t* a = ListBeginRecord(context, ListOp_MapGrid1d, TRUE);
    if (!a) return;
    ListPut<GLdouble>(a, u1);
    ListPut<GLdouble>(a + 8, u2);
    ListPut<GLint>(a + 16, un);
    ListEndRecord(context, ListOp_MapGrid1d, 20);
}

static uint32_t Execute_MapGrid1d(GlContext* context, const uint8_t* a)
{
    context->executeOrAlternate->MapGrid1d(ListGet<GLint>(a + 16), ListGet<GLdouble>(a), ListGet<GLdouble>(a + 8));
    return 20;
}

// All four doubles are stored ahead of both counts, so the u and v groups are split: u1, u2, v1,
// v2 at 0 to 24, then un at 32 and vn at 36. The executor has to put them back into the command's
// order.
static void APIENTRY Record_MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, MapGrid2d(un, u1, u2, vn, v1, v2));
    uint8_t* a = ListBeginRecord(context, ListOp_MapGrid2d, TRUE);
    if (!a) return;
    ListPut<GLdouble>(a, u1);
    ListPut<GLdouble>(a + 8, u2);
    ListPut<GLdouble>(a + 16, v1);
    ListPut<GLdouble>(a + 24, v2);
    ListPut<GLint>(a + 32, un);
    ListPut<GLint>(a + 36, vn);
    ListEndRecord(context, ListOp_MapGrid2d, 40);
}

static uint32_t Execute_MapGrid2d(GlContext* context, const uint8_t* a)
{
    context->executeOrAlternate->MapGrid2d(ListGet<GLint>(a + 32), ListGet<GLdouble>(a), ListGet<GLdouble>(a + 8),
                                           ListGet<GLint>(a + 36), ListGet<GLdouble>(a + 16),
                                           ListGet<GLdouble>(a + 24));
    return 40;
}

// ---- pixel maps and texture priorities ------------------------------------------------------------
static BOOL RecordCountedValues(GlContext* context, uint32_t opcode, GLenum map, GLint count, const void* values,
                                uint32_t valueBytes)
{
    // Shared by the three pixel-map recorders. The layout is map, count, values, zero padding.
    // Only a negative or oversized count is refused here; the map name and the command's own size
    // limits are left to the command at playback.
    if (count < 0) {
        ListRecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    uint64_t bytes64 = (uint64_t)count * valueBytes;
    if (bytes64 > 0x10000000u) {
        ListRecordError(context, GL_OUT_OF_MEMORY);
        return FALSE;
    }
    uint32_t bytes = (uint32_t)bytes64;
    uint32_t padded = (bytes + 3) & ~3u;
    if (!ListEnsureSpace(context, 8 + padded + 8)) return FALSE;
    uint8_t* a = ListBeginRecord(context, opcode, FALSE);
    if (!a) return FALSE;
    ListPut<GLenum>(a, map);
    ListPut<GLint>(a + 4, count);
    // With a count of zero the pointer is never touched, so it may be null. The record is still
    // written with its 8-byte header.
    if (bytes) memcpy(a + 8, values, bytes);
    memset(a + 8 + bytes, 0, padded - bytes);
    ListEndRecord(context, opcode, 8 + padded);
    return TRUE;
}

static void APIENTRY Record_PixelMapfv(GLenum map, GLint mapsize, const GLfloat* values)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, PixelMapfv(map, mapsize, values));
    RecordCountedValues(context, ListOp_PixelMapfv, map, mapsize, values, 4);
}
static void APIENTRY Record_PixelMapuiv(GLenum map, GLint mapsize, const GLuint* values)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, PixelMapuiv(map, mapsize, values));
    RecordCountedValues(context, ListOp_PixelMapuiv, map, mapsize, values, 4);
}
static void APIENTRY Record_PixelMapusv(GLenum map, GLint mapsize, const GLushort* values)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, PixelMapusv(map, mapsize, values));
    RecordCountedValues(context, ListOp_PixelMapusv, map, mapsize, values, 2);
}
static uint32_t Execute_PixelMapfv(GlContext* context, const uint8_t* a)
{
    GLint n = ListGet<GLint>(a + 4);
    context->executeOrAlternate->PixelMapfv(ListGet<GLenum>(a), n, ListArgs<GLfloat>(a + 8));
    // Four-byte values need no padding, so the size follows from the count alone.
    return 8 + 4 * (uint32_t)n;
}
static uint32_t Execute_PixelMapuiv(GlContext* context, const uint8_t* a)
{
    GLint n = ListGet<GLint>(a + 4);
    context->executeOrAlternate->PixelMapuiv(ListGet<GLenum>(a), n, ListArgs<GLuint>(a + 8));
    return 8 + 4 * (uint32_t)n;
}
static uint32_t Execute_PixelMapusv(GlContext* context, const uint8_t* a)
{
    GLint n = ListGet<GLint>(a + 4);
    context->executeOrAlternate->PixelMapusv(ListGet<GLenum>(a), n, ListArgs<GLushort>(a + 8));
    // Two-byte values may leave a half-filled word: three entries take 6 bytes, padded to 8, so 16
    // argument bytes are passed over. This must match the rounding in RecordCountedValues.
    return 8 + ((2 * (uint32_t)n + 3) & ~3u);
}

// Stores the count, then all names, then all priorities. For three textures the names start at 4,
// the priorities at 16, and the arguments take 28 bytes. Both arrays hold 4-byte values, so no
// padding is needed.
static void APIENTRY Record_PrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, PrioritizeTextures(n, textures, priorities));
    if (n < 0) {
        ListRecordError(context, GL_INVALID_VALUE);
        return;
    }
    if ((uint64_t)n * 8 > 0x10000000u) {
        ListRecordError(context, GL_OUT_OF_MEMORY);
        return;
    }
    uint32_t bytes = 4 + 8 * (uint32_t)n;
    if (!ListEnsureSpace(context, bytes + 8)) return;
    uint8_t* a = ListBeginRecord(context, ListOp_PrioritizeTextures, FALSE);
    if (!a) return;
    ListPut<GLsizei>(a, n);
    if (n) {
        memcpy(a + 4, textures, 4 * (uint32_t)n);
        memcpy(a + 4 + 4 * (uint32_t)n, priorities, 4 * (uint32_t)n);
    }
    ListEndRecord(context, ListOp_PrioritizeTextures, bytes);
}

static uint32_t Execute_PrioritizeTextures(GlContext* context, const uint8_t* a)
{
    GLsizei n = ListGet<GLsizei>(a);
    // The start of the priorities depends on the stored count, so it is worked out the same way as
    // in the recorder.
    context->executeOrAlternate->PrioritizeTextures(n, ListArgs<GLuint>(a + 4), ListArgs<GLclampf>(a + 4 + 4 * n));
    return 4 + 8 * (uint32_t)n;
}

// ---- the recorded error -------------------------------------------------------------------------
static uint32_t Execute_RecordedError(GlContext* context, const uint8_t* a)
{
    // Raised on every run of the list, not once when it was compiled.
    RecordError(context, ListGet<GLenum>(a));
    return 4;
}

// ---- evaluator maps: the control points as packed floats --------------------------------------------
// The points are copied at record time with the caller's strides into k floats a point (k the
// components of the target), u-major, so the executor hands them on with the tightest strides.
// The error to record for a map's arguments, or GL_NO_ERROR; `k` receives the components.
static GLenum MapArgumentsError(BOOL twoD, GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                                const void* points, GLint* k)
{
    // The two-dimensional targets form one range of values. Comparing that result with `twoD`
    // refuses a 1D target given to glMap2 and the reverse.
    BOOL targetTwoD = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4;
    *k = EvaluatorComponents(target);
    // Must come before the stride test, which relies on a positive component count. A stride below
    // that count, including any negative one, is then refused.
    if (*k <= 0 || targetTwoD != twoD) return GL_INVALID_ENUM;
    // No control points would be read as an array: refused as the command refuses them.
    if (u1 == u2 || order < 1 || order > QX4R_MAX_EVAL_ORDER || stride < *k || !points) return GL_INVALID_VALUE;
    return GL_NO_ERROR;
}

// Writes target, order and domain, then the points as packed floats. The domain keeps the caller's
// type T, so the fixed part is 16 bytes for float and 24 for double, and the executor must be
// instantiated with the same T.
template <class T>
static void RecordMap1(GlContext* context, uint32_t opcode, GLenum target, T u1, T u2, GLint stride, GLint order,
                       const T* points)
{
    GLint k = 0;
    // The domain is compared after conversion to float, the precision at which playback passes it
    // on. Two doubles such as 1.0 and 1.0 + 1e-12 become equal and are refused with
    // GL_INVALID_VALUE.
    GLenum error = MapArgumentsError(FALSE, target, (GLfloat)u1, (GLfloat)u2, stride, order, points, &k);
    if (error != GL_NO_ERROR) {
        ListRecordError(context, error);
        return;
    }
    uint32_t fixed = 8 + 2 * (uint32_t)sizeof(T);
    // The order limit checked above keeps this product bounded. A GL_MAP1_VERTEX_3 map of order 4
    // has 3 components a point, so 4 * 3 * 4 = 48 bytes.
    uint32_t bytes = 4u * (uint32_t)k * (uint32_t)order;
    if (!ListEnsureSpace(context, fixed + bytes + 8)) return;
    // No 8-byte alignment is requested even for double domains: the executor reads those by value,
    // and the only pointer it hands on is to the float points.
    uint8_t* a = ListBeginRecord(context, opcode, FALSE);
    if (!a) return;
    ListPut<GLenum>(a, target);
    ListPut<GLint>(a + 4, order);
    ListPut<T>(a + 8, u1);
    ListPut<T>(a + 8 + sizeof(T), u2);
    uint8_t* out = a + fixed;
    for (GLint i = 0; i < order; ++i) {
        for (GLint c = 0; c < k; ++c) {
            // The stride counts values of T, not bytes. The product is formed in size_t so a large
            // stride does not overflow an int.
            ListPut<GLfloat>(out, (GLfloat)points[(size_t)i * (size_t)stride + (size_t)c]);
            out += 4;
        }
    }
    ListEndRecord(context, opcode, fixed + bytes);
}

template <class T>
static void RecordMap2(GlContext* context, uint32_t opcode, GLenum target, T u1, T u2, GLint ustride, GLint uorder,
                       T v1, T v2, GLint vstride, GLint vorder, const T* points)
{
    GLint k = 0;
    GLenum error = MapArgumentsError(TRUE, target, (GLfloat)u1, (GLfloat)u2, ustride, uorder, points, &k);
    // Both directions go through the same check, u first, so an error in u is the one recorded.
    // Both calls give the same component count because the target is the same.
    if (error == GL_NO_ERROR) error = MapArgumentsError(TRUE, target, (GLfloat)v1, (GLfloat)v2, vstride, vorder, points, &k);
    if (error != GL_NO_ERROR) {
        ListRecordError(context, error);
        return;
    }
    uint32_t fixed = 12 + 4 * (uint32_t)sizeof(T);
    // For GL_MAP2_VERTEX_3 with orders 4 by 4 this is 4 * 3 * 4 * 4 = 192 bytes, after a fixed
    // part of 28 bytes for float or 44 for double.
    uint32_t bytes = 4u * (uint32_t)k * (uint32_t)uorder * (uint32_t)vorder;
    if (!ListEnsureSpace(context, fixed + bytes + 8)) return;
    uint8_t* a = ListBeginRecord(context, opcode, FALSE);
    if (!a) return;
    ListPut<GLenum>(a, target);
    ListPut<GLint>(a + 4, uorder);
    ListPut<GLint>(a + 8, vorder);
    ListPut<T>(a + 12, u1);
    ListPut<T>(a + 12 + sizeof(T), u2);
    ListPut<T>(a + 12 + 2 * sizeof(T), v1);
    ListPut<T>(a + 12 + 3 * sizeof(T), v2);
    uint8_t* out = a + fixed;
    for (GLint i = 0; i < uorder; ++i) {
        for (GLint j = 0; j < vorder; ++j) {
            // The v index runs fastest in the stored copy whatever strides the caller used, even
            // when the caller's vstride is the larger one. ExecuteMap2's strides depend on this
            // order.
            const T* p = points + (size_t)i * (size_t)ustride + (size_t)j * (size_t)vstride;
            for (GLint c = 0; c < k; ++c) {
                ListPut<GLfloat>(out, (GLfloat)p[c]);
                out += 4;
            }
        }
    }
    ListEndRecord(context, opcode, fixed + bytes);
}

static void APIENTRY Record_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                                  const GLdouble* points)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Map1d(target, u1, u2, stride, order, points));
    RecordMap1(context, ListOp_Map1d, target, u1, u2, stride, order, points);
}
static void APIENTRY Record_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                                  const GLfloat* points)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Map1f(target, u1, u2, stride, order, points));
    RecordMap1(context, ListOp_Map1f, target, u1, u2, stride, order, points);
}
static void APIENTRY Record_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                                  GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Map2d(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points));
    RecordMap2(context, ListOp_Map2d, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
static void APIENTRY Record_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
                                  GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Map2f(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points));
    RecordMap2(context, ListOp_Map2f, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// The stored points are floats whatever the command took: every map runs as glMap1f/glMap2f
// (the maps keep their domain as floats either way).
template <class T>
static uint32_t ExecuteMap1(GlContext* context, const uint8_t* a)
{
    GLenum target = ListGet<GLenum>(a);
    GLint order = ListGet<GLint>(a + 4);
    // The component count is not stored; it is derived again from the target, and serves both as
    // the stride and in the size returned.
    GLint k = EvaluatorComponents(target);
    uint32_t fixed = 8 + 2 * (uint32_t)sizeof(T);
    context->executeOrAlternate->Map1f(target, (GLfloat)ListGet<T>(a + 8), (GLfloat)ListGet<T>(a + 8 + sizeof(T)), k,
                                       order, ListArgs<GLfloat>(a + fixed));
    return fixed + 4u * (uint32_t)k * (uint32_t)order;
}

template <class T>
static uint32_t ExecuteMap2(GlContext* context, const uint8_t* a)
{
    GLenum target = ListGet<GLenum>(a);
    GLint uorder = ListGet<GLint>(a + 4), vorder = ListGet<GLint>(a + 8);
    // With 3 components and a vorder of 4, the packed points have a vstride of 3 and a ustride of
    // 12, which is what the call below passes.
    GLint k = EvaluatorComponents(target);
    uint32_t fixed = 12 + 4 * (uint32_t)sizeof(T);
    context->executeOrAlternate->Map2f(target, (GLfloat)ListGet<T>(a + 12), (GLfloat)ListGet<T>(a + 12 + sizeof(T)),
                                       k * vorder, uorder, (GLfloat)ListGet<T>(a + 12 + 2 * sizeof(T)),
                                       (GLfloat)ListGet<T>(a + 12 + 3 * sizeof(T)), k, vorder,
                                       ListArgs<GLfloat>(a + fixed));
    return fixed + 4u * (uint32_t)k * (uint32_t)uorder * (uint32_t)vorder;
}

// The record holds a double domain, so this must use GLdouble even though it ends in Map1f. With
// the wrong type the points would be read from offset 16 instead of 24.
static uint32_t Execute_Map1d(GlContext* context, const uint8_t* a)
{
    return ExecuteMap1<GLdouble>(context, a);
}
static uint32_t Execute_Map1f(GlContext* context, const uint8_t* a)
{
    return ExecuteMap1<GLfloat>(context, a);
}
static uint32_t Execute_Map2d(GlContext* context, const uint8_t* a)
{
    return ExecuteMap2<GLdouble>(context, a);
}
static uint32_t Execute_Map2f(GlContext* context, const uint8_t* a)
{
    return ExecuteMap2<GLfloat>(context, a);
}

// ---- images: glDrawPixels and the texture images --------------------------------------------------
// The image is unpacked with the unpack state when it is recorded, into rows back to back, and
// read back with the initial unpack state (alignment 1) when the list runs, so the stored copy
// no longer depends on the unpack state of either moment.
static const PixelStoreModes PackedImageUnpackState = {GL_FALSE, GL_FALSE, 0, 0, 0, 1};

static BOOL ImageTypeKnown(GLenum type)
{
    // GL_BYTE to GL_FLOAT are consecutive values covering the seven plain numeric types; GL_BITMAP
    // lies outside that range and is tested by itself.
    return (type >= GL_BYTE && type <= GL_FLOAT) || type == GL_BITMAP;
}

// The checks of glDrawPixels (`texture` FALSE) and of the texture images: the error to record,
// or GL_NO_ERROR.
static GLenum ImageArgumentsError(BOOL texture, GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    // Sizes are tested first, so a negative size wins over a bad format or type.
    if (width < 0 || height < 0) return GL_INVALID_VALUE;
    // GL_STENCIL_INDEX and GL_DEPTH_COMPONENT lie between GL_COLOR_INDEX and GL_RED, so the
    // texture test leaves them out while glDrawPixels accepts the whole range.
    BOOL formatKnown = texture ? (format == GL_COLOR_INDEX || (format >= GL_RED && format <= GL_LUMINANCE_ALPHA))
                               : (format >= GL_COLOR_INDEX && format <= GL_LUMINANCE_ALPHA);
    if (!formatKnown || !ImageTypeKnown(type)) return GL_INVALID_ENUM;
    // One-bit data makes sense only for index formats: colour index in both cases, stencil index
    // for glDrawPixels alone.
    if (type == GL_BITMAP && format != GL_COLOR_INDEX && (texture || format != GL_STENCIL_INDEX)) return GL_INVALID_ENUM;
    return GL_NO_ERROR;
}

// The padded size of the packed image, 0 when it is empty; FALSE (with the error recorded)
// when it cannot be made.
static BOOL ListImageBytes(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           uint32_t* padded)
{
    uint64_t bytes = 0;
    // A size that cannot be computed and one above the cap are both recorded as GL_OUT_OF_MEMORY.
    // The cap also makes the narrowing to 32 bits below lossless.
    if (!g_subsystems.packedImageBytes(width, height, format, type, &bytes) || bytes > 0x10000000u) {
        ListRecordError(context, GL_OUT_OF_MEMORY);
        return FALSE;
    }
    *padded = ((uint32_t)bytes + 3) & ~3u;
    return TRUE;
}

// Playback's counterpart of ListImageBytes: it works out the same padded size from the stored
// dimensions, format and type, without recording an error. The two must round alike, or execution
// would resume inside the image data.
static uint32_t StoredImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    uint64_t bytes = 0;
    if (!g_subsystems.packedImageBytes(width, height, format, type, &bytes)) return 0;
    return ((uint32_t)bytes + 3) & ~3u;
}

static void StoreImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const GLvoid* pixels, uint8_t* out, uint32_t padded)
{
    // Clearing first zeroes the tail padding and also defines the contents for a null `pixels`.
    // Such an image is stored as zeros of full size, and playback passes a pointer to them rather
    // than null.
    memset(out, 0, padded);
    if (pixels && padded) g_subsystems.unpackImage(&context->gl.unpack, width, height, format, type, pixels, out);
}

// Runs `call` with the initial unpack state in force.
#define WITH_PACKED_UNPACK(context, call)                  \
    do {                                                   \
        PixelStoreModes saved_ = (context)->gl.unpack;     \
        (context)->gl.unpack = PackedImageUnpackState;     \
        (context)->executeOrAlternate->call;               \
        (context)->gl.unpack = saved_;                     \
    } while (0)

static void APIENTRY Record_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                       const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, DrawPixels(width, height, format, type, pixels));
    GLenum error = ImageArgumentsError(FALSE, width, height, format, type);
    if (error != GL_NO_ERROR) {
        ListRecordError(context, error);
        return;
    }
    uint32_t padded = 0;
    if (!ListImageBytes(context, width, height, format, type, &padded)) return;
    // The image is measured before the record is begun, so a failure leaves no half-written
    // record. A packed image of 9 bytes is padded to 12 and gives 28 argument bytes.
    if (!ListEnsureSpace(context, 16 + padded + 8)) return;
    uint8_t* a = ListBeginRecord(context, ListOp_DrawPixels, FALSE);
    if (!a) return;
    ListPut<GLint>(a, width);
    ListPut<GLint>(a + 4, height);
    ListPut<GLenum>(a + 8, format);
    ListPut<GLenum>(a + 12, type);
    StoreImage(context, width, height, format, type, pixels, a + 16, padded);
    ListEndRecord(context, ListOp_DrawPixels, 16 + padded);
}

static uint32_t Execute_DrawPixels(GlContext* context, const uint8_t* a)
{
    GLint width = ListGet<GLint>(a), height = ListGet<GLint>(a + 4);
    GLenum format = ListGet<GLenum>(a + 8), type = ListGet<GLenum>(a + 12);
    // The unpack state belongs to the caller, so it is swapped only for the length of the call and
    // then restored.
    WITH_PACKED_UNPACK(context, DrawPixels(width, height, format, type, a + 16));
    return 16 + StoredImageBytes(width, height, format, type);
}

// The texture-image records start on an 8-byte boundary: a padding record goes first when the
// write pointer is not there.
static uint8_t* BeginAlignedImageRecord(GlContext* context, uint32_t opcode)
{
    uint8_t* at = context->list.writePointer;
    if (!at) return 0;
    // Here the opcode itself is aligned, unlike in ListBeginRecord with `doubles`, which aligns
    // the arguments. The padding record has no arguments and is closed like any other, and
    // ListBeginRecord then reads the moved write pointer.
    if (((uintptr_t)at & 7u) != 0) {
        ListPut<uint32_t>(at, ListOp_Reserved209);
        ListEndRecord(context, ListOp_Reserved209, 0);
    }
    return ListBeginRecord(context, opcode, FALSE);
}

// A new image object for the list being compiled, linked into its chain; its number (from 1)
// is what the record stores, as a pointer does not fit a record word on every host. 0 when no
// object could be made: the record is written all the same.
static uint32_t NewListImage(GlContext* context, BOOL twoD)
{
    DisplayList* list = context->list.compiling;
    if (!list) return 0;
    ListImage* image = (ListImage*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ListImage));
    if (!image) return 0;
    image->listName = list->name;
    // Numbers come from a counter kept in the list, so they are unique only within that list. A
    // lookup must use the list that holds the record.
    image->imageNumber = (uint32_t)++list->imageCount;
    image->twoD = twoD ? 1 : 0;
    image->stale = 1;
    image->referenceCount = 1;
    // Put at the head, so the chain runs from newest to oldest. The list reaches its images only
    // through this chain.
    image->next = (ListImage*)list->images;
    list->images = image;
    return image->imageNumber;
}

// True for targets whose commands run at once and leave no record, even under GL_COMPILE, as
// OpenGL defines for proxy textures.
static BOOL TextureProxy(GLenum target)
{
    return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D;
}

// Shared by both texture-image recorders. It stores the parameters, the number of a new image
// object, and the packed pixels. Level and internal format are stored unchecked and left for
// playback.
static void RecordTexImage(GlContext* context, BOOL twoD, GLenum target, GLint level, GLint internalformat,
                           GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                           const GLvoid* pixels)
{
    GLenum error = ImageArgumentsError(TRUE, width, height, format, type);
    // A bad border replaces any error found before it, so a bad format together with a border of 2
    // records GL_INVALID_VALUE. A wrong target counts only when nothing else was wrong.
    if (border != 0 && border != 1) error = GL_INVALID_VALUE;
    else if (target != (twoD ? (GLenum)GL_TEXTURE_2D : (GLenum)GL_TEXTURE_1D) && error == GL_NO_ERROR)
        error = GL_INVALID_ENUM;
    if (error != GL_NO_ERROR) {
        ListRecordError(context, error);
        return;
    }
    uint32_t padded = 0;
    if (!ListImageBytes(context, width, height, format, type, &padded)) return;
    uint32_t opcode = twoD ? ListOp_TexImage2D : ListOp_TexImage1D;
    uint32_t fixed = twoD ? 36 : 32;
    // Beyond the arguments this covers a possible padding record and the opcode, with 4 bytes to
    // spare.
    if (!ListEnsureSpace(context, 4 + fixed + padded + 8)) return;
    uint8_t* a = BeginAlignedImageRecord(context, opcode);
    if (!a) return;
    // Made only once the record has been begun, so a failed start leaves no object in the chain
    // without a record. Empty images and null pixels get number 0, meaning no object.
    uint32_t image = (padded && pixels) ? NewListImage(context, twoD) : 0;
    ListPut<GLenum>(a, target);
    ListPut<GLint>(a + 4, level);
    ListPut<GLint>(a + 8, internalformat);
    ListPut<uint32_t>(a + 12, image);
    ListPut<GLint>(a + 16, width);
    // From here the two layouts differ: the 2D record has the height at 20, which moves border,
    // format and type to 24, 28 and 32 instead of 20, 24 and 28. The executors use these offsets
    // as constants.
    uint8_t* at = a + 20;
    if (twoD) {
        ListPut<GLint>(at, height);
        at += 4;
    }
    ListPut<GLint>(at, border);
    ListPut<GLenum>(at + 4, format);
    ListPut<GLenum>(at + 8, type);
    StoreImage(context, width, height, format, type, pixels, a + fixed, padded);
    ListEndRecord(context, opcode, fixed + padded);
}

static void APIENTRY Record_TexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                                       GLenum format, GLenum type, const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (TextureProxy(target) || context->gl.listMode == GL_COMPILE_AND_EXECUTE) {
        context->executeOrAlternate->TexImage1D(target, level, internalformat, width, border, format, type, pixels);
        if (TextureProxy(target)) return;
    }
    // A 1D image is recorded as one row, with a height of 1 that is used for the size but not
    // stored; Execute_TexImage1D supplies the same 1 again.
    RecordTexImage(context, FALSE, target, level, internalformat, width, 1, border, format, type, pixels);
}

static void APIENTRY Record_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                       GLsizei height, GLint border, GLenum format, GLenum type,
                                       const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (TextureProxy(target) || context->gl.listMode == GL_COMPILE_AND_EXECUTE) {
        context->executeOrAlternate->TexImage2D(target, level, internalformat, width, height, border, format, type,
                                                pixels);
        if (TextureProxy(target)) return;
    }
    RecordTexImage(context, TRUE, target, level, internalformat, width, height, border, format, type, pixels);
}

// The image object a texture-image record names, in the list being executed; null when the
// record has none or the list is not known.
static ListImage* RecordListImage(GlContext* context, uint32_t number)
{
    // Image numbers repeat from list to list, so only the executing list's chain is searched. This
    // relies on `executing` being the list this record belongs to.
    DisplayList* list = context->list.executing;
    if (number == 0 || !list) return 0;
    for (ListImage* image = (ListImage*)list->images; image; image = image->next) {
        if (image->imageNumber == number) return image;
    }
    return 0;
}

// Goes to the texture subsystem directly instead of through the command table, because the image
// object has to be passed along with the stored pixels. The object may be null, and the pixels are
// passed either way.
static uint32_t Execute_TexImage1D(GlContext* context, const uint8_t* a)
{
    GLint width = ListGet<GLint>(a + 16);
    GLenum format = ListGet<GLenum>(a + 24), type = ListGet<GLenum>(a + 28);
    ListImage* image = RecordListImage(context, ListGet<uint32_t>(a + 12));
    PixelStoreModes saved = context->gl.unpack;
    // The stored rows are packed without gaps, so the caller's row length, skips and alignment
    // must not apply while they are read. The saved state is put back before returning.
    context->gl.unpack = PackedImageUnpackState;
    g_subsystems.textureImageFromList(context, 1, ListGet<GLenum>(a), ListGet<GLint>(a + 4), ListGet<GLint>(a + 8), width, 1,
                         ListGet<GLint>(a + 20), format, type, image, a + 32);
    context->gl.unpack = saved;
    return 32 + StoredImageBytes(width, 1, format, type);
}

static uint32_t Execute_TexImage2D(GlContext* context, const uint8_t* a)
{
    GLint width = ListGet<GLint>(a + 16), height = ListGet<GLint>(a + 20);
    GLenum format = ListGet<GLenum>(a + 28), type = ListGet<GLenum>(a + 32);
    ListImage* image = RecordListImage(context, ListGet<uint32_t>(a + 12));
    PixelStoreModes saved = context->gl.unpack;
    context->gl.unpack = PackedImageUnpackState;
    g_subsystems.textureImageFromList(context, 2, ListGet<GLenum>(a), ListGet<GLint>(a + 4), ListGet<GLint>(a + 8), width, height,
                         ListGet<GLint>(a + 24), format, type, image, a + 36);
    context->gl.unpack = saved;
    return 36 + StoredImageBytes(width, height, format, type);
}

// Unlike full texture images, these records carry no image object and need no 8-byte alignment.
// Target, level and offsets are not checked here; the command judges them at playback.
static void RecordTexSubImage(GlContext* context, BOOL twoD, GLenum target, GLint level, GLint xoffset,
                              GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              const GLvoid* pixels)
{
    GLenum error = ImageArgumentsError(TRUE, width, height, format, type);
    if (error != GL_NO_ERROR) {
        ListRecordError(context, error);
        return;
    }
    uint32_t padded = 0;
    if (!ListImageBytes(context, width, height, format, type, &padded)) return;
    uint32_t opcode = twoD ? ListOp_TexSubImage2D : ListOp_TexSubImage1D;
    // The 2D form adds yoffset and height, 4 bytes each, which accounts for the difference between
    // 28 and 36.
    uint32_t fixed = twoD ? 36 : 28;
    if (!ListEnsureSpace(context, fixed + padded + 8)) return;
    uint8_t* a = ListBeginRecord(context, opcode, FALSE);
    if (!a) return;
    uint8_t* at = a;
    ListPut<GLenum>(at, target);
    ListPut<GLint>(at + 4, level);
    ListPut<GLint>(at + 8, xoffset);
    at += 12;
    if (twoD) {
        ListPut<GLint>(at, yoffset);
        at += 4;
    }
    ListPut<GLint>(at, width);
    at += 4;
    if (twoD) {
        ListPut<GLint>(at, height);
        at += 4;
    }
    ListPut<GLenum>(at, format);
    ListPut<GLenum>(at + 4, type);
    // The padded image size is stored, so the executor can pass over the pixels without working
    // the size out again. It sits in the last word before the pixels, at 24 in the 1D record and
    // 32 in the 2D one.
    ListPut<uint32_t>(at + 8, padded);
    StoreImage(context, width, height, format, type, pixels, a + fixed, padded);
    ListEndRecord(context, opcode, fixed + padded);
}

static void APIENTRY Record_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                          GLenum type, const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (TextureProxy(target) || context->gl.listMode == GL_COMPILE_AND_EXECUTE) {
        context->executeOrAlternate->TexSubImage1D(target, level, xoffset, width, format, type, pixels);
        if (TextureProxy(target)) return;
    }
    RecordTexSubImage(context, FALSE, target, level, xoffset, 0, width, 1, format, type, pixels);
}

static void APIENTRY Record_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                          GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (TextureProxy(target) || context->gl.listMode == GL_COMPILE_AND_EXECUTE) {
        context->executeOrAlternate->TexSubImage2D(target, level, xoffset, yoffset, width, height, format, type,
                                                   pixels);
        if (TextureProxy(target)) return;
    }
    RecordTexSubImage(context, TRUE, target, level, xoffset, yoffset, width, height, format, type, pixels);
}

static uint32_t Execute_TexSubImage1D(GlContext* context, const uint8_t* a)
{
    WITH_PACKED_UNPACK(context, TexSubImage1D(ListGet<GLenum>(a), ListGet<GLint>(a + 4), ListGet<GLint>(a + 8),
                                              ListGet<GLint>(a + 12), ListGet<GLenum>(a + 16),
                                              ListGet<GLenum>(a + 20), a + 28));
    return 28 + ListGet<uint32_t>(a + 24);
}

static uint32_t Execute_TexSubImage2D(GlContext* context, const uint8_t* a)
{
    WITH_PACKED_UNPACK(context, TexSubImage2D(ListGet<GLenum>(a), ListGet<GLint>(a + 4), ListGet<GLint>(a + 8),
                                              ListGet<GLint>(a + 12), ListGet<GLint>(a + 16),
                                              ListGet<GLint>(a + 20), ListGet<GLenum>(a + 24),
                                              ListGet<GLenum>(a + 28), a + 36));
    return 36 + ListGet<uint32_t>(a + 32);
}

// glArrayElement, glDrawArrays and glDrawElements have no records of their own: the vertex-array
// code installs their compile slots, which fetch the elements and replay them through the current
// table, so the list records the per-vertex commands. A glDrawArrays or glDrawElements is still
// one command to OpenGL, which refuses it whole inside a primitive: the record in front of its
// commands (204) holds their size, and running it inside a primitive reports the error and skips
// them instead of opening a primitive inside the caller's.
static uint32_t StartListArrayDraw(GlContext* context)
{
    uint8_t* a = ListBeginRecord(context, ListOp_ArrayDraw, FALSE);
    if (!a) return 0;
    // A placeholder for the size of the commands that follow, filled in by EndListArrayDraw. While
    // it is zero, running the record inside a primitive would skip nothing.
    ListPut<uint32_t>(a, 0);
    // Taken as an offset from the start of the records, and before ListEndRecord, since closing
    // the record may move the block and leave `a` pointing at old memory.
    uint32_t at = (uint32_t)(a - ListRecords(context->list.compiling->block));
    ListEndRecord(context, ListOp_ArrayDraw, 4);
    // One is added so that 0 can mean no record was written, even when the offset itself is 0.
    return at + 1;
}

// The block may have moved since: the count goes in by offset.
static void EndListArrayDraw(GlContext* context, uint32_t mark)
{
    DisplayList* list = context->list.compiling;
    if (!list || mark == 0) return;
    // Removes the added one and passes over the count word. A mark of 101 means the word is at
    // offset 100 and the commands start at 104; with 340 bytes used at the end, 236 is stored.
    uint32_t after = mark - 1 + 4;
    // Keeps the unsigned subtraction below from wrapping to a huge skip length.
    if (list->block->used < after) return;
    ListPut<uint32_t>(ListRecords(list->block) + mark - 1, list->block->used - after);
}

static uint32_t Execute_ArrayDraw(GlContext* context, const uint8_t* a)
{
    // Outside a primitive only the count word is passed over, so the recorded per-vertex commands
    // run as ordinary records. Inside one, the returned size takes in all of them and none runs.
    if (!InsideBeginEnd(context)) return 4;
    RecordError(context, GL_INVALID_OPERATION);
    return 4 + ListGet<uint32_t>(a);
}

// Publishes the pair as subsystem hooks. They bracket one array draw: the start hook's return
// value is the mark that must be given to the end hook once the commands are recorded.
void InstallListArrayDraws(void)
{
    g_subsystems.startListArrayDraw = StartListArrayDraw;
    g_subsystems.endListArrayDraw = EndListArrayDraw;
}
// Takes its arguments and does nothing: while a list is compiled, calls to this slot are neither
// recorded nor executed.
static void APIENTRY Record_Reserved278(GLint, GLint, GLint, GLint) {}
static void APIENTRY Record_Reserved279(GLint) {}

// ---- bitmaps and the polygon stipple: unpacked at record time ----------------------------------------
// A bitmap of width x height read with the unpack state into rows of (width + 7) / 8 bytes,
// leftmost pixel in the top bit of a row's first byte, rows one after the other: what the
// command reads with the initial unpack state and an alignment of 1.
static void UnpackBitmapForList(const PixelStoreModes* unpack, GLsizei width, GLsizei height, const GLubyte* source,
                                uint8_t* out)
{
    uint32_t w = (uint32_t)width, h = (uint32_t)height;
    // Partial bytes are rounded up: a width of 10 gives 2 bytes a row, and the 6 bits left over
    // stay zero from the memset.
    uint32_t outRow = (w + 7) / 8;
    memset(out, 0, (size_t)outRow * h);
    if (!source) return;
    // The source rows may be longer than the bitmap: a positive row length replaces the width in
    // the step from row to row, but only `w` pixels are copied from each row.
    uint32_t rowPixels = unpack->rowLength > 0 ? (uint32_t)unpack->rowLength : w;
    uint32_t alignment = unpack->alignment > 0 ? (uint32_t)unpack->alignment : 1u;
    uint32_t rowBytes = (rowPixels + 7) / 8;
    // Rounds the source row up to the alignment. Ten pixels need 2 bytes, and with an alignment of
    // 4 the step becomes (2 + 3) / 4 * 4 = 4.
    rowBytes = (rowBytes + alignment - 1) / alignment * alignment;
    uint32_t skipPixels = unpack->skipPixels > 0 ? (uint32_t)unpack->skipPixels : 0u;
    uint32_t skipRows = unpack->skipRows > 0 ? (uint32_t)unpack->skipRows : 0u;
    for (uint32_t row = 0; row < h; ++row) {
        const GLubyte* line = source + (size_t)(row + skipRows) * rowBytes;
        for (uint32_t x = 0; x < w; ++x) {
            // Skipped pixels move the bit position, not just the byte, so rows can start in the
            // middle of a byte. That is why the copy goes bit by bit.
            uint32_t bit = x + skipPixels;
            uint8_t byte = line[bit / 8];
            // With 3 skipped pixels, x = 0 reads bit 3 of the first byte: a shift by 3 when the
            // lowest bit comes first, by 4 otherwise. The output has the highest bit first in both
            // cases.
            uint32_t set = unpack->lsbFirst ? (byte >> (bit % 8)) & 1u : (byte >> (7 - bit % 8)) & 1u;
            if (set) out[(size_t)row * outRow + x / 8] |= (uint8_t)(0x80u >> (x % 8));
        }
    }
}

static const PixelStoreModes PackedUnpackState = {GL_FALSE, GL_FALSE, 0, 0, 0, 1};

// A bitmap up to 32 x 32 goes into a slot of the board's bitmap cache when the display driver
// grants one, and the list keeps only the slot's handle. Not for empty bitmaps (nothing to
// keep), a primitive open on the board (which refuses the load) or a context that draws every
// bitmap on the host, which needs the bits in the list.
static BOOL RecordCachedBitmap(GlContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                               GLfloat xmove, GLfloat ymove, const GLubyte* bitmap)
{
    // FALSE means nothing was recorded and the caller must store the bits itself. The size limits
    // also keep the packed bitmap within the stack buffer below.
    if (!bitmap || width <= 0 || height <= 0 || width > QX4R_LIST_BITMAP_LARGE_CLASS ||
        height > QX4R_LIST_BITMAP_LARGE_CLASS || InsideBeginEnd(context) ||
        (context->hostReasons & HOST_REASON_USE_SOFTWARE) || !context->pixel.cacheBitmap) {
        return FALSE;
    }
    // Large enough for the biggest bitmap accepted: 32 rows of 4 bytes, 128 bytes in all.
    uint8_t packed[QX4R_LIST_BITMAP_LARGE_CLASS * QX4R_LIST_BITMAP_LARGE_CLASS / 8];
    UnpackBitmapForList(&context->gl.unpack, width, height, bitmap, packed);
    BitmapHeader header = {width, height, xorig, yorig, xmove, ymove};
    uint32_t handle = 0;
    if (!context->pixel.cacheBitmap(context, &header, packed, &handle)) return FALSE;
    // Set as soon as a slot is loaded, before the record is begun, so it holds even if the record
    // cannot be written.
    context->list.bitmapSlotsLoaded = 1;
    uint8_t* a = ListBeginRecord(context, ListOp_CachedBitmap, FALSE);
    // The slot has been loaded, so the bitmap counts as handled; returning FALSE would make
    // Record_Bitmap try to store it a second time.
    if (!a) return TRUE;
    // The origin went to the driver in the header, so the record needs only the handle and the
    // raster position's move.
    ListPut<uint32_t>(a, handle);
    ListPut<GLfloat>(a + 4, xmove);
    ListPut<GLfloat>(a + 8, ymove);
    ListEndRecord(context, ListOp_CachedBitmap, 12);
    return TRUE;
}

static uint32_t Execute_CachedBitmap(GlContext* context, const uint8_t* a)
{
    // Calls the context's pixel hook directly, since a slot handle has no counterpart among the GL
    // commands.
    context->pixel.cachedBitmap(context, ListGet<uint32_t>(a), ListGet<GLfloat>(a + 4), ListGet<GLfloat>(a + 8));
    return 12;
}

// Tries the board's bitmap cache first and otherwise stores six parameters and the unpacked bits.
// Bitmaps of zero width or height are recorded too, because glBitmap still moves the raster
// position for them.
static void APIENTRY Record_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                                   GLfloat ymove, const GLubyte* bitmap)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, Bitmap(width, height, xorig, yorig, xmove, ymove, bitmap));
    if (width < 0 || height < 0) {
        ListRecordError(context, GL_INVALID_VALUE);
        return;
    }
    uint64_t bytes64 = (uint64_t)((width + 7) / 8) * (uint64_t)height;
    if (bytes64 > 0x10000000u) {
        ListRecordError(context, GL_OUT_OF_MEMORY);
        return;
    }
    uint32_t bytes = (uint32_t)bytes64;
    // Comes after the argument checks, so a refused bitmap never takes up a cache slot.
    if (RecordCachedBitmap(context, width, height, xorig, yorig, xmove, ymove, bitmap)) return;
    uint32_t padded = (bytes + 3) & ~3u;
    if (!ListEnsureSpace(context, 24 + padded + 8)) return;
    uint8_t* a = ListBeginRecord(context, ListOp_Bitmap, FALSE);
    if (!a) return;
    ListPut<GLint>(a, width);
    ListPut<GLint>(a + 4, height);
    ListPut<GLfloat>(a + 8, xorig);
    ListPut<GLfloat>(a + 12, yorig);
    ListPut<GLfloat>(a + 16, xmove);
    ListPut<GLfloat>(a + 20, ymove);
    UnpackBitmapForList(&context->gl.unpack, width, height, bitmap, a + 24);
    // UnpackBitmapForList clears only the bitmap's own rows, so the padding is cleared here. A 10
    // x 3 bitmap takes 6 bytes, padded to 8, for 32 argument bytes in all.
    memset(a + 24 + bytes, 0, padded - bytes);
    ListEndRecord(context, ListOp_Bitmap, 24 + padded);
}

static uint32_t Execute_Bitmap(GlContext* context, const uint8_t* a)
{
    GLint width = ListGet<GLint>(a), height = ListGet<GLint>(a + 4);
    PixelStoreModes saved = context->gl.unpack;
    context->gl.unpack = PackedUnpackState;
    context->executeOrAlternate->Bitmap(width, height, ListGet<GLfloat>(a + 8), ListGet<GLfloat>(a + 12),
                                        ListGet<GLfloat>(a + 16), ListGet<GLfloat>(a + 20), a + 24);
    context->gl.unpack = saved;
    // Repeats the recorder's size formula on the stored width and height, so an empty bitmap
    // advances by the 24 parameter bytes alone.
    uint32_t bytes = (uint32_t)((width + 7) / 8) * (uint32_t)height;
    return 24 + ((bytes + 3) & ~3u);
}

static void APIENTRY Record_PolygonStipple(const GLubyte* mask)
{
    GlContext* context = CurrentGlContext();
    EXECUTE_TOO(context, PolygonStipple(mask));
    if (!ListEnsureSpace(context, 128 + 8)) return;
    uint8_t* a = ListBeginRecord(context, ListOp_PolygonStipple, FALSE);
    if (!a) return;
    // A stipple is always 32 x 32 bits, so it fills exactly 128 bytes and needs neither a stored
    // size nor padding. A null mask is stored as all zeros.
    UnpackBitmapForList(&context->gl.unpack, 32, 32, mask, a);
    ListEndRecord(context, ListOp_PolygonStipple, 128);
}

// The stored pattern is already packed: it is loaded with the initial unpack state.
static uint32_t Execute_PolygonStipple(GlContext* context, const uint8_t* a)
{
    PixelStoreModes saved = context->gl.unpack;
    context->gl.unpack = PackedUnpackState;
    context->executeOrAlternate->PolygonStipple(a);
    context->gl.unpack = saved;
    return 128;
}

#define LIST_OPCODE_PROCEDURES
#include "icd/dlist/list_ops.inc"
#undef LIST_OPCODE_PROCEDURES

// Fills the table used while a list is compiled. Slots set neither by the generated code nor below
// keep what the caller put there.
void InstallListRecorders(OpsTable* compile)
{
    // Must run first: should the generated code fill a slot that is also set below, the
    // handwritten recorder then wins.
    InstallGeneratedRecorders(compile);
    compile->CallList = Record_CallList;
    compile->CallLists = Record_CallLists;
    compile->Begin = Record_Begin;
    compile->ClipPlane = Record_ClipPlane;
    compile->TexGend = Record_TexGend;
    compile->MapGrid1d = Record_MapGrid1d;
    compile->MapGrid2d = Record_MapGrid2d;
    compile->PixelMapfv = Record_PixelMapfv;
    compile->PixelMapuiv = Record_PixelMapuiv;
    compile->PixelMapusv = Record_PixelMapusv;
    compile->PrioritizeTextures = Record_PrioritizeTextures;
    compile->Bitmap = Record_Bitmap;
    compile->PolygonStipple = Record_PolygonStipple;
    compile->TexImage1D = Record_TexImage1D;
    compile->TexImage2D = Record_TexImage2D;
    compile->Map1d = Record_Map1d;
    compile->Map1f = Record_Map1f;
    compile->Map2d = Record_Map2d;
    compile->Map2f = Record_Map2f;
    compile->DrawPixels = Record_DrawPixels;
    compile->TexSubImage1D = Record_TexSubImage1D;
    compile->TexSubImage2D = Record_TexSubImage2D;
    compile->reserved278 = Record_Reserved278;
    compile->reserved279 = Record_Reserved279;
}

void InstallListExecutors(void)
{
    // Fills ListDirectExecutors only; the opcode's position in the array decides which executor
    // runs.
    InstallGeneratedExecutors(ListDirectExecutors);
}
