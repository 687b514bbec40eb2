// Vertex arrays: the six pointer commands, glInterleavedArrays, the client-state enables and the
// three drawing commands.
//
// There is no array command for the GP. An element is replayed as the ordinary GL calls an
// application would make for it, and those calls go through the thread's dispatch table, the
// very table the loader's entry points jump through. Whatever operation table is current
// therefore receives them: the GP emitters of the alternate table, the host path of the execute
// table, or the display-list recorder while a list is compiled, which so records ordinary
// vertex and attribute commands. Only the edge flag is called directly (the execute table's
// glEdgeFlagv), so it takes effect at once even while compiling.
#include <stddef.h>
#include <string.h>

#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/subsystems.h"
#include "icd/geometry/geometry.h"

// ---- element entries ----------------------------------------------------------------------------
// The component types the pointer commands take, in one order: b, ub, s, us, i, ui, f, d.
enum ComponentType { TypeB, TypeUB, TypeS, TypeUS, TypeI, TypeUI, TypeF, TypeD, TypeCount, TypeBad = -1 };

static int ComponentTypeOf(GLenum type)
{
    switch (type) {
    case GL_BYTE: return TypeB;
    case GL_UNSIGNED_BYTE: return TypeUB;
    case GL_SHORT: return TypeS;
    case GL_UNSIGNED_SHORT: return TypeUS;
    case GL_INT: return TypeI;
    case GL_UNSIGNED_INT: return TypeUI;
    case GL_FLOAT: return TypeF;
    case GL_DOUBLE: return TypeD;
    default: return TypeBad;
    }
}

static const uint32_t ComponentBytes[TypeCount] = {1, 1, 2, 2, 4, 4, 4, 8};

// Byte offsets of dispatch-table entries; 0 (the offset of glNewList, never an element entry)
// marks a size and type the command refuses.
#define ENTRY(name) ((uint32_t)offsetof(GLDISPATCHTABLE, name))
#define COORD_ROW(n) {0, 0, ENTRY(n##sv), 0, ENTRY(n##iv), 0, ENTRY(n##fv), ENTRY(n##dv)}
#define COLOR_ROW(n) \
    {ENTRY(n##bv), ENTRY(n##ubv), ENTRY(n##sv), ENTRY(n##usv), ENTRY(n##iv), ENTRY(n##uiv), ENTRY(n##fv), ENTRY(n##dv)}

// [size - 1][type]
static const uint32_t VertexEntries[4][TypeCount] = {
    {0}, COORD_ROW(Vertex2), COORD_ROW(Vertex3), COORD_ROW(Vertex4)};
static const uint32_t ColorEntries[4][TypeCount] = {{0}, {0}, COLOR_ROW(Color3), COLOR_ROW(Color4)};
static const uint32_t TexCoordEntries[4][TypeCount] = {
    COORD_ROW(TexCoord1), COORD_ROW(TexCoord2), COORD_ROW(TexCoord3), COORD_ROW(TexCoord4)};
static const uint32_t NormalEntries[TypeCount] = {
    ENTRY(Normal3bv), 0, ENTRY(Normal3sv), 0, ENTRY(Normal3iv), 0, ENTRY(Normal3fv), ENTRY(Normal3dv)};
static const uint32_t IndexEntries[TypeCount] = {
    0, ENTRY(Indexubv), ENTRY(Indexsv), 0, ENTRY(Indexiv), 0, ENTRY(Indexfv), ENTRY(Indexdv)};

#undef COLOR_ROW
#undef COORD_ROW
#undef ENTRY

// The entry of an array of `size` and `type`, 0 when the array refuses them.
static uint32_t ElementEntryOf(uint32_t array, GLint size, int type)
{
    switch (array) {
    case ClientArrayVertex: return VertexEntries[size - 1][type];
    case ClientArrayNormal: return NormalEntries[type];
    case ClientArrayColor: return ColorEntries[size - 1][type];
    case ClientArrayIndex: return IndexEntries[type];
    case ClientArrayTexCoord: return TexCoordEntries[size - 1][type];
    default: return 0;
    }
}

static void StoreArray(GlContext* context, uint32_t array, GLint size, GLenum type, GLsizei stride,
                       const GLvoid* pointer)
{
    VertexArrayState* arrays = &context->gl.arrays;
    ClientArray* a = &arrays->array[array];
    a->size = size;
    a->type = type;
    a->stride = stride;
    a->pointer = pointer;
    if (array == ClientArrayEdgeFlag) {
        arrays->elementEntry[array] = 0;
        arrays->effectiveStride[array] = stride ? (uint32_t)stride : 1u;
        return;
    }
    int t = ComponentTypeOf(type);
    arrays->elementEntry[array] = ElementEntryOf(array, size, t);
    arrays->effectiveStride[array] = stride ? (uint32_t)stride : (uint32_t)size * ComponentBytes[t];
}

void InitialiseVertexArrays(GlContext* context)
{
    VertexArrayState* arrays = &context->gl.arrays;
    for (uint32_t i = 0; i < 6; ++i) {
        const ClientArray* a = &arrays->array[i];
        StoreArray(context, i, a->size, a->type, a->stride, a->pointer);
    }
}

void SaveVertexArrayState(const GlContext* context, VertexArrayState* saved)
{
    memcpy(saved, &context->gl.arrays, sizeof(*saved));
}

void RestoreVertexArrayState(GlContext* context, const VertexArrayState* saved)
{
    memcpy(&context->gl.arrays, saved, sizeof(*saved));
}

// ---- pointer commands -------------------------------------------------------------------------
// Size (when the command has one) and stride are checked before the type; on an error nothing
// is stored. A size outside the command's range is refused by the size test, so the entry
// tables are only read for sizes they have rows for.
static void SetPointer(uint32_t array, GLint size, GLint minimum, GLint maximum, GLenum type, GLsizei stride,
                       const GLvoid* pointer)
{
    GlContext* context = CurrentGlContext();
    if (size < minimum || size > maximum || stride < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    int t = ComponentTypeOf(type);
    if (t == TypeBad || ElementEntryOf(array, size, t) == 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    StoreArray(context, array, size, type, stride, pointer);
}

static void APIENTRY Impl_VertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    SetPointer(ClientArrayVertex, size, 2, 4, type, stride, pointer);
}

static void APIENTRY Impl_NormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer)
{
    SetPointer(ClientArrayNormal, 3, 3, 3, type, stride, pointer);
}

static void APIENTRY Impl_ColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    SetPointer(ClientArrayColor, size, 3, 4, type, stride, pointer);
}

static void APIENTRY Impl_IndexPointer(GLenum type, GLsizei stride, const GLvoid* pointer)
{
    SetPointer(ClientArrayIndex, 1, 1, 1, type, stride, pointer);
}

static void APIENTRY Impl_TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    SetPointer(ClientArrayTexCoord, size, 1, 4, type, stride, pointer);
}

static void APIENTRY Impl_EdgeFlagPointer(GLsizei stride, const GLvoid* pointer)
{
    GlContext* context = CurrentGlContext();
    if (stride < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    StoreArray(context, ClientArrayEdgeFlag, 1, GL_UNSIGNED_BYTE, stride, pointer);
}

// ---- client-state enables ---------------------------------------------------------------------
// glEnableClientState itself belongs to the client attribute code; glInterleavedArrays sets the
// enables it implies directly. GL_VERTEX_ARRAY .. GL_EDGE_FLAG_ARRAY run in the order of the
// array blocks.
static void SetArrayEnable(GlContext* context, GLenum capability, uint8_t on)
{
    context->gl.arrays.enabled[capability - GL_VERTEX_ARRAY] = on;
}

// ---- interleaved arrays -------------------------------------------------------------------------
struct InterleavedFormat {
    uint8_t texSize;     // 0: no texture coordinates
    uint8_t colorSize;   // 0: no colour
    uint8_t colorBytes;  // unsigned bytes (C4UB) or floats
    uint8_t normal;
    uint8_t vertexSize;
    uint8_t colorOffset, normalOffset, vertexOffset;
    uint8_t stride;
};

// GL_V2F .. GL_T4F_C4F_N3F_V4F, in enumeration order. Offsets and strides in bytes.
static const InterleavedFormat InterleavedFormats[14] = {
    {0, 0, 0, 0, 2, 0, 0, 0, 8},       // GL_V2F
    {0, 0, 0, 0, 3, 0, 0, 0, 12},      // GL_V3F
    {0, 4, 1, 0, 2, 0, 0, 4, 12},      // GL_C4UB_V2F
    {0, 4, 1, 0, 3, 0, 0, 4, 16},      // GL_C4UB_V3F
    {0, 3, 0, 0, 3, 0, 0, 12, 24},     // GL_C3F_V3F
    {0, 0, 0, 1, 3, 0, 0, 12, 24},     // GL_N3F_V3F
    {0, 4, 0, 1, 3, 0, 16, 28, 40},    // GL_C4F_N3F_V3F
    {2, 0, 0, 0, 3, 0, 0, 8, 20},      // GL_T2F_V3F
    {4, 0, 0, 0, 4, 0, 0, 16, 32},     // GL_T4F_V4F
    {2, 4, 1, 0, 3, 8, 0, 12, 24},     // GL_T2F_C4UB_V3F
    {2, 3, 0, 0, 3, 8, 0, 20, 32},     // GL_T2F_C3F_V3F
    {2, 0, 0, 1, 3, 0, 8, 20, 32},     // GL_T2F_N3F_V3F
    {2, 4, 0, 1, 3, 8, 24, 36, 48},    // GL_T2F_C4F_N3F_V3F
    {4, 4, 0, 1, 4, 16, 32, 44, 60},   // GL_T4F_C4F_N3F_V4F
};

static void APIENTRY Impl_InterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Checked here rather than left to the pointer commands, which would refuse it only after
    // the enables had changed.
    if (stride < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    const InterleavedFormat* f = &InterleavedFormats[format - GL_V2F];
    const uint8_t* base = (const uint8_t*)pointer;
    if (stride == 0) stride = f->stride;
    SetArrayEnable(context, GL_EDGE_FLAG_ARRAY, 0);
    SetArrayEnable(context, GL_INDEX_ARRAY, 0);
    if (f->texSize) {
        SetArrayEnable(context, GL_TEXTURE_COORD_ARRAY, 1);
        Impl_TexCoordPointer(f->texSize, GL_FLOAT, stride, base);
    } else {
        SetArrayEnable(context, GL_TEXTURE_COORD_ARRAY, 0);
    }
    if (f->colorSize) {
        SetArrayEnable(context, GL_COLOR_ARRAY, 1);
        Impl_ColorPointer(f->colorSize, f->colorBytes ? GL_UNSIGNED_BYTE : GL_FLOAT, stride, base + f->colorOffset);
    } else {
        SetArrayEnable(context, GL_COLOR_ARRAY, 0);
    }
    if (f->normal) {
        SetArrayEnable(context, GL_NORMAL_ARRAY, 1);
        Impl_NormalPointer(GL_FLOAT, stride, base + f->normalOffset);
    } else {
        SetArrayEnable(context, GL_NORMAL_ARRAY, 0);
    }
    SetArrayEnable(context, GL_VERTEX_ARRAY, 1);
    Impl_VertexPointer(f->vertexSize, GL_FLOAT, stride, base + f->vertexOffset);
}

// ---- element replay -----------------------------------------------------------------------------
typedef void(APIENTRY* ElementProc)(const void* element);

// The enabled arrays of one drawing command, in the order their calls are made: edge flag,
// texture coordinates, colour, index, normal, vertex (the vertex last, as it emits).
struct ElementRun {
    ElementProc proc[6];
    const uint8_t* base[6];
    uint32_t stride[6];
    uint32_t count;
};

static const uint32_t CallOrder[6] = {ClientArrayEdgeFlag, ClientArrayTexCoord, ClientArrayColor,
                                      ClientArrayIndex,    ClientArrayNormal,   ClientArrayVertex};

// Gathers the enabled arrays. Read after glBegin: a glBegin that ran deferred work may have
// switched tables, and the dispatch table is patched in place when it does.
static void GatherElementRun(GlContext* context, ElementRun* run)
{
    const VertexArrayState* arrays = &context->gl.arrays;
    const uint8_t* dispatch = (const uint8_t*)&CurrentBinding()->dispatch.glDispatchTable;
    run->count = 0;
    for (uint32_t k = 0; k < 6; ++k) {
        uint32_t array = CallOrder[k];
        if (!arrays->enabled[array]) continue;
        uint32_t n = run->count++;
        if (array == ClientArrayEdgeFlag) {
            memcpy(&run->proc[n], &ExecuteTable.EdgeFlagv, sizeof(ElementProc));
        } else {
            memcpy(&run->proc[n], dispatch + arrays->elementEntry[array], sizeof(ElementProc));
        }
        run->base[n] = (const uint8_t*)arrays->array[array].pointer;
        run->stride[n] = arrays->effectiveStride[array];
    }
}

// The index is signed, as glArrayElement's is: an element before the pointer is the
// application's to own, never a wrap to the far end of the address space.
static inline void ReplayElement(const ElementRun* run, int64_t i)
{
    for (uint32_t k = 0; k < run->count; ++k) {
        run->proc[k](run->base[k] + (ptrdiff_t)(i * (int64_t)run->stride[k]));
    }
}

static inline const GLDISPATCHTABLE* Library(void)
{
    return &CurrentBinding()->dispatch.glDispatchTable;
}

static void APIENTRY Impl_ArrayElement(GLint i)
{
    ElementRun run;
    GatherElementRun(CurrentGlContext(), &run);
    ReplayElement(&run, i);
}

// The checks glDrawArrays and glDrawElements share; TRUE when the command must stop. Inside a
// primitive while compiling and executing, the execution is refused but the list must still
// receive the command, or calling it inside a primitive would not be refused: *recordOnly is
// then set and the command goes on with the list mode switched to GL_COMPILE for its duration.
// While compiling, the commands the replay issues are marked in the list as one array draw,
// which the list refuses as a whole when it is called inside a primitive.
static BOOL RefuseDraw(GlContext* context, GLenum mode, GLsizei count, BOOL* recordOnly)
{
    *recordOnly = FALSE;
    if (RefuseInsideBeginEnd(context)) {
        if (context->gl.listMode != GL_COMPILE_AND_EXECUTE) return TRUE;
        *recordOnly = TRUE;
    }
    if (mode > GL_POLYGON) {
        RecordError(context, GL_INVALID_ENUM);
        return TRUE;
    }
    if (count < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return TRUE;
    }
    return FALSE;
}

static void APIENTRY Impl_DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    GlContext* context = CurrentGlContext();
    BOOL recordOnly;
    if (RefuseDraw(context, mode, count, &recordOnly)) return;
    if (recordOnly) context->gl.listMode = GL_COMPILE;
    uint32_t listMark = context->list.compiling ? g_subsystems.startListArrayDraw(context) : 0;
    Library()->Begin(mode);
    ElementRun run;
    GatherElementRun(context, &run);
    const uint8_t* address[6];
    for (uint32_t k = 0; k < run.count; ++k) address[k] = run.base[k] + (size_t)(ptrdiff_t)first * run.stride[k];
    for (GLsizei n = 0; n < count; ++n) {
        for (uint32_t k = 0; k < run.count; ++k) {
            run.proc[k](address[k]);
            address[k] += run.stride[k];
        }
    }
    Library()->End();
    if (listMark) g_subsystems.endListArrayDraw(context, listMark);
    if (recordOnly) context->gl.listMode = GL_COMPILE_AND_EXECUTE;
}

static void APIENTRY Impl_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    GlContext* context = CurrentGlContext();
    BOOL recordOnly;
    if (RefuseDraw(context, mode, count, &recordOnly)) return;
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (recordOnly) context->gl.listMode = GL_COMPILE;
    uint32_t listMark = context->list.compiling ? g_subsystems.startListArrayDraw(context) : 0;
    Library()->Begin(mode);
    ElementRun run;
    GatherElementRun(context, &run);
    if (type == GL_UNSIGNED_BYTE) {
        const GLubyte* index = (const GLubyte*)indices;
        for (GLsizei n = 0; n < count; ++n) ReplayElement(&run, index[n]);
    } else if (type == GL_UNSIGNED_SHORT) {
        const GLushort* index = (const GLushort*)indices;
        for (GLsizei n = 0; n < count; ++n) ReplayElement(&run, index[n]);
    } else {
        const GLuint* index = (const GLuint*)indices;
        for (GLsizei n = 0; n < count; ++n) ReplayElement(&run, index[n]);
    }
    Library()->End();
    if (listMark) g_subsystems.endListArrayDraw(context, listMark);
    if (recordOnly) context->gl.listMode = GL_COMPILE_AND_EXECUTE;
}

void InstallArrayEntries(const DispatchTables* tables)
{
    // The same procedures serve every table: the replay reaches the current table by itself,
    // so a compiled glDrawArrays records what it replays. The dispatch table always holds them
    // directly, since patching covers only the listed slots.
    OpsTable* ops[3] = {tables->execute, tables->alternate, tables->compile};
    for (int i = 0; i < 3; ++i) {
        ops[i]->ArrayElement = Impl_ArrayElement;
        ops[i]->DrawArrays = Impl_DrawArrays;
        ops[i]->DrawElements = Impl_DrawElements;
    }
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->ArrayElement = Impl_ArrayElement;
    direct->DrawArrays = Impl_DrawArrays;
    direct->DrawElements = Impl_DrawElements;
    direct->VertexPointer = Impl_VertexPointer;
    direct->NormalPointer = Impl_NormalPointer;
    direct->ColorPointer = Impl_ColorPointer;
    direct->IndexPointer = Impl_IndexPointer;
    direct->TexCoordPointer = Impl_TexCoordPointer;
    direct->EdgeFlagPointer = Impl_EdgeFlagPointer;
    direct->InterleavedArrays = Impl_InterleavedArrays;
}
