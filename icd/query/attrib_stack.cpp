// The server and client attribute stacks, the client array enables and the attribute copy
// behind DrvCopyContext.
//
// Everything glPushAttrib saves lives in the context's AttributeBlock, so a group is saved and
// restored as one copy of its part of the block and one copy of its run of the enable area;
// the table below says where each group lies and what restoring it must redo besides. A stack
// record is allocated the first time its depth is reached and serves every later push to that
// depth, so a push or pop never allocates once the application's deepest nesting was seen.
#include "icd/query/query.h"

#include <stddef.h>
#include <string.h>

#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/geometry/geometry.h"
#include "icd/pixel/pixel.h"
#include "icd/raster/raster.h"
#include "icd/texture/texture.h"

struct AttribStackRecord {
    GLbitfield mask;
    AttributeBlock block;
};

struct ClientAttribStackRecord {
    GLbitfield mask;
    PixelStoreModes unpack;
    PixelStoreModes pack;
    VertexArrayState arrays;
};

// How a group is restored: into the context being popped, or into the target of a copy, which
// is not current and whose GP is brought up to date by its next full upload instead.
enum RestoreKind { RestorePop, RestoreCopy };

// The host procedure groups a restored group makes stale, beyond those context_bits.h names.
#define HOST_DIRTY_LIGHTING_GROUP                                                                 \
    (HOST_DIRTY_VERTEX_NEEDS | HOST_DIRTY_TRIANGLES | HOST_DIRTY_POINTS | HOST_DIRTY_CLIP_INTERPOLATION | \
     HOST_DIRTY_LIGHTING | HOST_DIRTY_LIGHT_VALUES | HOST_DIRTY_SPANS)
#define HOST_DIRTY_ENABLE_GROUP                                                                  \
    (HOST_DIRTY_LIGHTING_GROUP | HOST_DIRTY_LINES | HOST_DIRTY_FOG | HOST_DIRTY_BUFFER_ADDRESSES | \
     HOST_DIRTY_TEXTURE_SAMPLING)
#define HOST_DIRTY_COLOR_BUFFER_GROUP (HOST_DIRTY_TRIANGLES_AND_SPANS | HOST_DIRTY_BUFFER_ADDRESSES)
static_assert(HOST_DIRTY_LIGHTING_GROUP == 0x22A580u, "the lighting group's procedures");
static_assert(HOST_DIRTY_ENABLE_GROUP == 0x23B5A1u, "the enable group's procedures");
static_assert(HOST_DIRTY_COLOR_BUFFER_GROUP == 0x200A0u, "the colour-buffer group's procedures");

// Work a group needs besides the copies:
// - save (context): before the group is copied out of `context` (push, and the copy's source),
//   brings the group's part of the attribute block up to date from where the state lives;
// - prepare (context, saved, kind): before the saved values are copied back, with the saved
//   block (a texture group binds the saved names here, so the restored parameters reach them);
// - restore (context, kind): after the copy back, redoes what follows from the values.
typedef void (*GroupSaveProc)(GlContext* context);
typedef void (*GroupPrepareProc)(GlContext* context, const AttributeBlock* saved, uint32_t kind);
typedef void (*GroupRestoreProc)(GlContext* context, uint32_t kind);

struct AttribGroup {
    GLbitfield bit;
    uint32_t offset;        // the group's values in AttributeBlock
    uint32_t size;
    uint32_t enableOffset;  // its run in EnableArea
    uint32_t enableSize;
    GroupRestoreProc restore;
    GroupSaveProc save;
    GroupPrepareProc prepare;
};

// ---- restore work of the groups ------------------------------------------------------------------
// The restored current values are the host's again; the GP gets them in the re-upload.
static void RestoreCurrent(GlContext* context, uint32_t)
{
    for (int i = 0; i < 4; ++i) context->attributeStale[i] = 0;
    context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
    RasterPositionRestored(context);
}

static void RestorePoint(GlContext* context, uint32_t)
{
    RecomputePointSizes(context);
    context->hostDirty |= HOST_DIRTY_POINTS;
}

static void RestoreLine(GlContext* context, uint32_t)
{
    RecomputeLineWidths(context);
    context->hostDirty |= HOST_DIRTY_LINES;
}

static void RestorePolygon(GlContext* context, uint32_t)
{
    context->hostDirty |= HOST_DIRTY_TRIANGLES_AND_SPANS;
}

// The pixel mode word follows the restored transfer state; a pop also selects the restored read
// buffer, while a copy's target selects its buffers when it is next made current.
static void RestorePixelMode(GlContext* context, uint32_t kind)
{
    context->hostDirty |= HOST_DIRTY_BUFFER_ADDRESSES;
    if (kind == RestorePop) {
        PixelModeRestored(context);
    } else {
        context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
    }
}

// The lighting's derived records follow the restored lights; the vertex colour conversion is
// chosen again at once because the current colour may be converted before the next primitive.
static void RestoreLighting(GlContext* context, uint32_t)
{
    for (int i = 0; i < QX4R_MAX_LIGHTS; ++i) {
        GLfloat* d = context->raster.light[i].spotDirection;
        const GLfloat* s = context->gl.attrib.lighting.light[i].spotDirection;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        NormalizeVector3(d);
    }
    SelectColorConversion(context);
    context->hostDirty &= ~HOST_DIRTY_VERTEX_COLOR;
    context->hostDirty |= HOST_DIRTY_LIGHTING_GROUP;
}

static void RestoreFog(GlContext* context, uint32_t)
{
    context->hostDirty |= HOST_DIRTY_FOG_STATE;
}

static void RestoreTriangles(GlContext* context, uint32_t)
{
    context->hostDirty |= HOST_DIRTY_TRIANGLES;
}

static void RestoreViewport(GlContext* context, uint32_t)
{
    RecomputeViewportTransform(context);
}

// The host scissor rectangle follows the restored box and test at the next host primitive.
static void RestoreScissor(GlContext* context, uint32_t)
{
    context->hostDirty |= HOST_DIRTY_SCISSOR;
}

static void RestoreTransform(GlContext* context, uint32_t)
{
    for (int plane = 0; plane < QX4R_MAX_CLIP_PLANES; ++plane) {
        for (int i = 0; i < 4; ++i) {
            context->geometry.clipPlaneEye[plane][i] = (GLfloat)context->gl.attrib.transform.clipPlane[plane][i];
        }
    }
    context->hostDirty |= HOST_DIRTY_VERTEX_NEEDS;
}

static void RestoreEnable(GlContext* context, uint32_t)
{
    if (context->gl.attrib.enable.texture2D) {
        if (context->textureStateChanged) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    } else {
        context->deferredGpWork &= ~DEFERRED_TEXTURE_RECHECK;
    }
    SelectColorConversion(context);
    context->hostDirty &= ~HOST_DIRTY_VERTEX_COLOR;
    context->hostDirty |= HOST_DIRTY_ENABLE_GROUP;
}

static void RestoreColorBuffer(GlContext* context, uint32_t kind)
{
    context->hostDirty |= HOST_DIRTY_COLOR_BUFFER_GROUP;
    if (kind == RestorePop) {
        GLenum drawBuffer = context->gl.attrib.colorBuffer.drawBuffer;
        context->executeOrAlternate->DrawBuffer(drawBuffer);
    }
}

static void RestoreHint(GlContext* context, uint32_t)
{
    context->hostDirty |= HOST_DIRTY_FOG;
}

// The saved parameter blocks go back into the objects bound to the saved names. A pop sends
// them in its attribute re-upload; the target of a copy is sent them by its full upload, unless
// it is current here, when they go at once.
static void RestoreTexture(GlContext* context, uint32_t kind)
{
    RestoreBoundTextureParameters(context, kind != RestorePop);
    context->textureStateChanged = 1;
    if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    context->hostDirty |= HOST_DIRTY_TEXTURE_ENABLE;
}

// The bound objects hold their parameters; the group saves a copy of each.
static void SaveTexture(GlContext* context)
{
    SaveBoundTextureParameters(context);
}

// Bound first, so that the copied-back parameter blocks reach the objects of the saved names.
static void PrepareTexture(GlContext* context, const AttributeBlock* saved, uint32_t)
{
    BindSavedTextureNames(context, saved->texture.saved);
}

// The current group holds the raster position: the host copy must be the GP's before it is
// saved or copied.
static void SaveCurrent(GlContext* context)
{
    MakeHostRasterCurrent(context);
}

// ---- the group table --------------------------------------------------------------------------
#define GROUP(member) (uint32_t)offsetof(AttributeBlock, member), (uint32_t)sizeof(((AttributeBlock*)0)->member)
#define RUN(first, end) (uint32_t)offsetof(EnableArea, first), (uint32_t)(offsetof(EnableArea, end) - offsetof(EnableArea, first))
#define RUN_TO_END(first) (uint32_t)offsetof(EnableArea, first), (uint32_t)(sizeof(EnableArea) - offsetof(EnableArea, first))
#define NO_RUN 0, 0

// In the order a pop restores them.
static const AttribGroup AttribGroups[] = {
    {GL_CURRENT_BIT, GROUP(current), NO_RUN, RestoreCurrent, SaveCurrent, 0},
    {GL_POINT_BIT, GROUP(point), RUN(pointSmooth, scissorTest), RestorePoint, 0, 0},
    {GL_LINE_BIT, GROUP(line), RUN(lineSmooth, fog), RestoreLine, 0, 0},
    {GL_POLYGON_BIT, GROUP(polygon), RUN(cullFace, depthTest), RestorePolygon, 0, 0},
    {GL_POLYGON_STIPPLE_BIT, GROUP(polygonStipple), NO_RUN, 0, 0, 0},
    {GL_PIXEL_MODE_BIT, GROUP(pixelMode), NO_RUN, RestorePixelMode, 0, 0},
    {GL_LIGHTING_BIT, GROUP(lighting), RUN(lighting, map1), RestoreLighting, 0, 0},
    {GL_FOG_BIT, GROUP(fog), RUN(fog, pointSmooth), RestoreFog, 0, 0},
    {GL_DEPTH_BUFFER_BIT, GROUP(depth), RUN(depthTest, lineSmooth), RestoreTriangles, 0, 0},
    {GL_ACCUM_BUFFER_BIT, GROUP(accum), NO_RUN, 0, 0, 0},
    {GL_STENCIL_BUFFER_BIT, GROUP(stencil), RUN_TO_END(stencilTest), RestoreTriangles, 0, 0},
    {GL_VIEWPORT_BIT, GROUP(viewport), NO_RUN, RestoreViewport, 0, 0},
    {GL_SCISSOR_BIT, GROUP(scissor), RUN(scissorTest, stencilTest), RestoreScissor, 0, 0},
    {GL_TRANSFORM_BIT, GROUP(transform), RUN(normalize, lighting), RestoreTransform, 0, 0},
    {GL_ENABLE_BIT, 0, 0, RUN_TO_END(normalize), RestoreEnable, 0, 0},
    {GL_COLOR_BUFFER_BIT, GROUP(colorBuffer), RUN(alphaTest, cullFace), RestoreColorBuffer, 0, 0},
    {GL_HINT_BIT, GROUP(hint), NO_RUN, RestoreHint, 0, 0},
    {GL_EVAL_BIT, GROUP(eval), RUN(map1, texture1D), 0, 0, 0},
    {GL_LIST_BIT, GROUP(list), NO_RUN, 0, 0, 0},
    {GL_TEXTURE_BIT, GROUP(texture), RUN(texture1D, alphaTest), RestoreTexture, SaveTexture, PrepareTexture},
};

#define ATTRIB_GROUP_COUNT (sizeof(AttribGroups) / sizeof(AttribGroups[0]))

static void CopyGroup(const AttribGroup* group, AttributeBlock* to, const AttributeBlock* from)
{
    if (group->size) memcpy((uint8_t*)to + group->offset, (const uint8_t*)from + group->offset, group->size);
    if (group->enableSize) {
        memcpy((uint8_t*)&to->enable + group->enableOffset, (const uint8_t*)&from->enable + group->enableOffset,
               group->enableSize);
    }
}


// ---- glPushAttrib / glPopAttrib ---------------------------------------------------------------------
static void APIENTRY Impl_PushAttrib(GLbitfield mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GlState* gl = &context->gl;
    if (gl->attribStackDepth >= QX4R_MAX_ATTRIB_STACK_DEPTH) {
        RecordError(context, GL_STACK_OVERFLOW);
        return;
    }
    AttribStackRecord* record = gl->attribStack[gl->attribStackDepth];
    if (!record) {
        record = (AttribStackRecord*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(AttribStackRecord));
        // Without a record there is nothing to save into; the push ends like any command that
        // cannot allocate, and the stack stays as it was.
        if (!record) return;
        gl->attribStack[gl->attribStackDepth] = record;
    }
    record->mask = mask;
    gl->attribStackDepth++;
    ReadBackStaleAttributes(context);
    for (uint32_t i = 0; i < ATTRIB_GROUP_COUNT; ++i) {
        const AttribGroup* group = &AttribGroups[i];
        if (!(mask & group->bit)) continue;
        if (group->save) group->save(context);
        CopyGroup(group, &record->block, &gl->attrib);
    }
}

static void APIENTRY Impl_PopAttrib(void)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GlState* gl = &context->gl;
    if (gl->attribStackDepth <= 0) {
        RecordError(context, GL_STACK_UNDERFLOW);
        return;
    }
    gl->attribStackDepth--;
    AttribStackRecord* record = gl->attribStack[gl->attribStackDepth];
    GLbitfield mask = record->mask;
    for (uint32_t i = 0; i < ATTRIB_GROUP_COUNT; ++i) {
        const AttribGroup* group = &AttribGroups[i];
        if (!(mask & group->bit)) continue;
        if (group->prepare) group->prepare(context, &record->block, RestorePop);
        CopyGroup(group, &gl->attrib, &record->block);
        if (group->restore) group->restore(context, RestorePop);
    }
    RunAttributeUpload(context, mask);
    record->mask = 0;
}

// ---- the attribute copy -------------------------------------------------------------------------------
void CopyAttributes(GlContext* source, GlContext* target, UINT mask)
{
    ThreadBinding* binding = CurrentBinding();
    BOOL sourceCurrent = binding && binding->currentContext == source;
    // A source that is not current here has no channel this thread may talk to; what it holds
    // on the host is what is copied.
    if (sourceCurrent) ReadBackStaleAttributes(source);
    // The scissor group goes last. A context copied onto itself keeps what it has.
    for (int pass = 0; pass < 2 && source != target; ++pass) {
        for (uint32_t i = 0; i < ATTRIB_GROUP_COUNT; ++i) {
            const AttribGroup* group = &AttribGroups[i];
            if (!(mask & group->bit) || ((group->bit == GL_SCISSOR_BIT) != (pass == 1))) continue;
            // Only a source current here can be asked for what its GP holds; the texture
            // group's save reads only the source's host records.
            if (group->save && (sourceCurrent || group->bit == GL_TEXTURE_BIT)) group->save(source);
            if (group->prepare) group->prepare(target, &source->gl.attrib, RestoreCopy);
            CopyGroup(group, &target->gl.attrib, &source->gl.attrib);
            if (group->restore) group->restore(target, RestoreCopy);
        }
    }
    // The target's GP state is now unknown: its next make-current sends all of it.
    target->needsFullUpload = 1;
    target->firstUploadDone = 1;
}

// ---- the client stack ----------------------------------------------------------------------------------
static void APIENTRY Impl_PushClientAttrib(GLbitfield mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GlState* gl = &context->gl;
    if (gl->clientAttribStackDepth >= QX4R_MAX_CLIENT_ATTRIB_STACK_DEPTH) {
        RecordError(context, GL_STACK_OVERFLOW);
        return;
    }
    ClientAttribStackRecord* record = gl->clientAttribStack[gl->clientAttribStackDepth];
    if (!record) {
        record = (ClientAttribStackRecord*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                     sizeof(ClientAttribStackRecord));
        if (!record) return;
        gl->clientAttribStack[gl->clientAttribStackDepth] = record;
    }
    record->mask = mask;
    gl->clientAttribStackDepth++;
    if (mask & GL_CLIENT_PIXEL_STORE_BIT) {
        record->unpack = gl->unpack;
        record->pack = gl->pack;
    }
    if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) record->arrays = gl->arrays;
}

static void APIENTRY Impl_PopClientAttrib(void)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GlState* gl = &context->gl;
    if (gl->clientAttribStackDepth <= 0) {
        RecordError(context, GL_STACK_UNDERFLOW);
        return;
    }
    gl->clientAttribStackDepth--;
    ClientAttribStackRecord* record = gl->clientAttribStack[gl->clientAttribStackDepth];
    if (record->mask & GL_CLIENT_PIXEL_STORE_BIT) {
        gl->unpack = record->unpack;
        gl->pack = record->pack;
        PixelStoreRestored(context);
    }
    if (record->mask & GL_CLIENT_VERTEX_ARRAY_BIT) gl->arrays = record->arrays;
    record->mask = 0;
}

// ---- client array enables --------------------------------------------------------------------------------
static void SetClientState(GLenum array, uint8_t on)
{
    GlContext* context = CurrentGlContext();
    static const GLenum names[6] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                    GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY};
    for (int i = 0; i < 6; ++i) {
        if (names[i] == array) {
            context->gl.arrays.enabled[i] = on;
            return;
        }
    }
    RecordError(context, GL_INVALID_ENUM);
}

static void APIENTRY Impl_EnableClientState(GLenum array)
{
    SetClientState(array, 1);
}

static void APIENTRY Impl_DisableClientState(GLenum array)
{
    SetClientState(array, 0);
}

void ReleaseAttribStacks(GlContext* context)
{
    for (int i = 0; i < QX4R_MAX_ATTRIB_STACK_DEPTH; ++i) {
        if (context->gl.attribStack[i]) HeapFree(GetProcessHeap(), 0, context->gl.attribStack[i]);
        context->gl.attribStack[i] = 0;
    }
    for (int i = 0; i < QX4R_MAX_CLIENT_ATTRIB_STACK_DEPTH; ++i) {
        if (context->gl.clientAttribStack[i]) HeapFree(GetProcessHeap(), 0, context->gl.clientAttribStack[i]);
        context->gl.clientAttribStack[i] = 0;
    }
}

void InstallAttribStackEntries(const DispatchTables* tables)
{
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        both[i]->PushAttrib = Impl_PushAttrib;
        both[i]->PopAttrib = Impl_PopAttrib;
    }
    GLDISPATCHTABLE* d = &tables->direct->glDispatchTable;
    d->PushClientAttrib = Impl_PushClientAttrib;
    d->PopClientAttrib = Impl_PopClientAttrib;
    d->EnableClientState = Impl_EnableClientState;
    d->DisableClientState = Impl_DisableClientState;
}
