// Texture objects: the name space contexts share, binding, deletion, priorities, residency
// answers and the per-context default textures.
#include <string.h>

#include "escape.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/texture/texture.h"
#include "icd/texture/texture_internal.h"

// The memory comes back zeroed, and callers rely on it: InitialiseTextureObject leaves buffers,
// images and the reference count alone, and a new name table starts with empty buckets.
void* TextureAlloc(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

// Null is accepted, so error paths can pass every pointer they tried to allocate.
void TextureFree(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// Other targets give -1. A caller that casts the result to an unsigned index has to check the
// target first, as Impl_BindTexture does.
int32_t TextureTargetIndex(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D: return TARGET_1D;
    case GL_TEXTURE_2D: return TARGET_2D;
    case GL_PROXY_TEXTURE_1D: return TARGET_PROXY_1D;
    case GL_PROXY_TEXTURE_2D: return TARGET_PROXY_2D;
    default: return -1;
    }
}

// Any value but the two plain filters counts as a mipmap filter, so the argument must already be a
// valid minification filter.
BOOL TextureIsMipmapFilter(GLenum filter)
{
    return filter != GL_NEAREST && filter != GL_LINEAR;
}

// True only if the context is current on the calling thread and has a channel. Callers test this
// before they put texture words in the ring.
BOOL TextureContextLive(const GlContext* context)
{
    ThreadBinding* binding = CurrentBinding();
    return binding && binding->currentContext == context && context->channelId != 0;
}

// The DC belongs to the calling thread's binding, not to a given context; without a binding it is
// 0 and callers skip the driver.
HDC TextureEscapeDC(void)
{
    ThreadBinding* binding = CurrentBinding();
    return binding ? binding->displayDC : 0;
}

// Sends a command whose outcome nobody needs: the answer is dropped, and without a DC nothing is
// sent.
static void TextureEscape(GlContext* context, uint32_t sub, const uint32_t* args, int count)
{
    (void)context;
    HDC dc = TextureEscapeDC();
    if (!dc) return;
    uint32_t answer = 0;
    SendOpenGLCommand(dc, sub, 0, args, count, &answer, sizeof(answer));
}

// Expects zeroed memory and sets just the fields whose start value is not zero. The reference
// count is left to the caller.
void InitialiseTextureObject(TextureObject* object, uint32_t target, GLuint name, GlContext* context)
{
    object->target = target;
    object->context = context;
    object->dimensions = (target == TARGET_1D || target == TARGET_PROXY_1D) ? 1u : 2u;
    TextureParameterBlock* p = &object->parameters;
    p->wrapS = p->wrapT = GL_REPEAT;
    p->minFilter = (g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) ? GL_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
    p->magFilter = GL_LINEAR;
    p->name = name;
    p->priority = 1.0f;
    for (int k = 0; k < TEXTURE_LEVELS; ++k) {
        TextureLevel* level = &object->levels[k];
        // Zero is a usable texel address, so an unplaced level needs this explicit mark.
        level->address = TEXTURE_ADDRESS_NONE;
        level->componentCode = TEXTURE_COMPONENT_LUMINANCE;
        RefreshSampleLevel(level);
    }
}

// With a shared image the buffer belongs to the image, and the last level to let go frees both;
// otherwise the level owns its buffer. The pointers are cleared, so a second call does nothing.
// The address stays, which is how MarkLevelChanged2D recognises storage to give back.
void FreeLevelStorage(TextureLevel* level)
{
    if (level->image) {
        if (--level->image->referenceCount == 0) {
            TextureFree(level->image->buffer);
            TextureFree(level->image);
        }
        level->image = 0;
    } else {
        TextureFree(level->buffer);
    }
    level->buffer = 0;
}

// Frees without looking at the reference count, so it is for the last release and for the
// defaults.
static void FreeTextureObject(TextureObject* object)
{
    for (int k = 0; k < TEXTURE_LEVELS; ++k) FreeLevelStorage(&object->levels[k]);
    TextureFree(object);
}

// Objects of a shared space are referenced from the threads of several contexts.
static inline void AddTextureReference(TextureObject* object)
{
    __atomic_add_fetch(&object->referenceCount, 1, __ATOMIC_ACQ_REL);
}

// The name table holds one reference and each binding of a named texture holds another. A texture
// bound in one context counts 2: deleting it there first rebinds the default, which leaves 1, and
// removing the table entry then frees it.
static void ReleaseTextureObject(GlContext* context, TextureObject* object)
{
    if (!object) return;
    if (__atomic_sub_fetch(&object->referenceCount, 1, __ATOMIC_ACQ_REL) <= 0) {
        // samplerTexture is a bare pointer that holds no reference, so it has to be cleared before
        // the object goes.
        if (context->texture.samplerTexture == object) {
            context->texture.samplerTexture = 0;
            context->texture.sampler.levels = 0;
        }
        FreeTextureObject(object);
    }
}

// ---- the shared name space -------------------------------------------------------------------------
static TextureSpaceTable* SpaceTable(GlContext* context, BOOL create)
{
    // The table is made on first use and only for callers that are about to add something; the
    // result can be 0 in either mode.
    SharedSpace* space = context->textureSpace;
    if (!space) return 0;
    if (!space->table && create) space->table = TextureAlloc(sizeof(TextureSpaceTable));
    return (TextureSpaceTable*)space->table;
}

// Lookups only read: contexts sharing the space look names up from their own threads at once.
static TextureHashEntry* FindEntry(TextureSpaceTable* table, GLuint name)
{
    if (!table) return 0;
    // The mask picks a bucket correctly only while TEXTURE_BUCKETS is a power of two.
    for (TextureHashEntry* entry = table->buckets[name & (TEXTURE_BUCKETS - 1)]; entry; entry = entry->next) {
        if (entry->name == name) return entry;
    }
    return 0;
}

// No reference is added for the caller. A name that was reserved but never bound has no entry and
// gives 0.
TextureObject* FindTextureObject(GlContext* context, GLuint name)
{
    TextureHashEntry* entry = FindEntry(SpaceTable(context, FALSE), name);
    return entry ? entry->object : 0;
}

// The ranges are kept sorted and apart from each other, and n must be at least 1. Neighbouring
// ranges are not merged.
static BOOL ReserveNames(TextureSpaceTable* table, GLsizei n, GLuint* first)
{
    // First fit: the lowest gap from 1 on that holds n names.
    uint64_t candidate = 1;
    uint32_t at = 0;
    // With ranges 1-3 and 10-14 and n = 4, the gap before 1 is empty, the candidate moves to 4,
    // and 10 - 4 = 6 is enough: names 4-7 go in at index 1.
    for (; at < table->rangeCount; ++at) {
        const TextureNameRange* r = &table->ranges[at];
        if ((uint64_t)r->first - candidate >= (uint64_t)n) break;
        candidate = (uint64_t)r->first + r->count;
    }
    // The sum is taken in 64 bits, so a run that would pass the largest 32-bit name is refused
    // instead of wrapping.
    if (candidate + (uint64_t)n - 1 > 0xFFFFFFFFull) return FALSE;
    if (table->rangeCount == table->rangeCapacity) {
        uint32_t capacity = table->rangeCapacity ? table->rangeCapacity * 2 : 16;
        TextureNameRange* grown = (TextureNameRange*)TextureAlloc(capacity * sizeof(TextureNameRange));
        // Nothing has been changed yet, so a failed allocation leaves the table as it was.
        if (!grown) return FALSE;
        if (table->ranges) memcpy(grown, table->ranges, table->rangeCount * sizeof(TextureNameRange));
        TextureFree(table->ranges);
        table->ranges = grown;
        table->rangeCapacity = capacity;
    }
    // Inserting at the gap keeps the order that the first-fit search relies on.
    memmove(&table->ranges[at + 1], &table->ranges[at], (table->rangeCount - at) * sizeof(TextureNameRange));
    table->ranges[at].first = (GLuint)candidate;
    table->ranges[at].count = (GLuint)n;
    ++table->rangeCount;
    *first = (GLuint)candidate;
    return TRUE;
}

// Removes [first, first + count) from the reserved ranges, splitting ranges it cuts.
static void UnreserveNames(TextureSpaceTable* table, GLuint first, GLuint count)
{
    uint64_t end = (uint64_t)first + count;
    for (uint32_t i = 0; i < table->rangeCount;) {
        TextureNameRange* r = &table->ranges[i];
        uint64_t rEnd = (uint64_t)r->first + r->count;
        // The range lies wholly outside the names to remove.
        if (rEnd <= first || r->first >= end) {
            ++i;
            continue;
        }
        // Removing 4-6 from the range 1-10 keeps both sides: the left becomes first 1, count 3 and
        // the right first 7, count 11 - 7 = 4.
        BOOL keepLeft = r->first < first, keepRight = rEnd > end;
        if (keepLeft && keepRight) {
            // Split: the right part becomes a new range after this one.
            if (table->rangeCount == table->rangeCapacity) {
                // A full array holds at least the range being split, so the capacity is not zero
                // and doubling makes room.
                uint32_t capacity = table->rangeCapacity * 2;
                TextureNameRange* grown = (TextureNameRange*)TextureAlloc(capacity * sizeof(TextureNameRange));
                // Without memory for the right part the range stays whole, and its names stay
                // reserved.
                if (!grown) return;
                memcpy(grown, table->ranges, table->rangeCount * sizeof(TextureNameRange));
                TextureFree(table->ranges);
                table->ranges = grown;
                table->rangeCapacity = capacity;
                // The old array is gone, so r has to point into the new one.
                r = &table->ranges[i];
            }
            memmove(&table->ranges[i + 2], &table->ranges[i + 1],
                    (table->rangeCount - i - 1) * sizeof(TextureNameRange));
            table->ranges[i + 1].first = (GLuint)end;
            table->ranges[i + 1].count = (GLuint)(rEnd - end);
            r->count = first - r->first;
            ++table->rangeCount;
            // This range enclosed all the names to remove, and ranges do not overlap, so no other
            // range can be touched.
            return;
        }
        if (keepLeft) {
            r->count = first - r->first;
            ++i;
        } else if (keepRight) {
            r->count = (GLuint)(rEnd - end);
            r->first = (GLuint)end;
            ++i;
        } else {
            // The next range slides into slot i, so i must not advance here.
            memmove(r, r + 1, (table->rangeCount - i - 1) * sizeof(TextureNameRange));
            --table->rangeCount;
        }
    }
}

// ---- defaults and binding -------------------------------------------------------------------------
static BOOL EnsureDefaults(GlContext* context)
{
    TextureContext* t = &context->texture;
    // The first default stands for the whole set, which makes repeated calls cheap.
    if (t->defaults[0]) return TRUE;
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
        TextureObject* object = (TextureObject*)TextureAlloc(sizeof(TextureObject));
        if (!object) return FALSE;
        InitialiseTextureObject(object, target, 0, context);
        // Defaults have name 0, belong to one context and never enter the shared table. This count
        // stays at 1, because binding name 0 neither adds nor releases a reference.
        object->referenceCount = 1;
        t->defaults[target] = object;
        t->bound[target] = object;
    }
    t->describeBoundLevels = DescribeBoundLevels;
    return TRUE;
}

void BindTextureObject(GlContext* context, uint32_t target, GLuint name)
{
    if (!EnsureDefaults(context)) return;
    TextureContext* t = &context->texture;
    // Bound again: nothing changes (and nothing shared is written).
    TextureObject* current = t->bound[target];
    // An equal name is not enough: another context may have deleted it and bound it anew, and the
    // name then stands for a different object.
    if (current && current->parameters.name == name && (name == 0 || FindTextureObject(context, name) == current)) {
        return;
    }
    TextureObject* object;
    if (name == 0) {
        object = t->defaults[target];
    } else {
        object = FindTextureObject(context, name);
        if (!object) {
            TextureSpaceTable* table = SpaceTable(context, TRUE);
            TextureHashEntry* entry = (TextureHashEntry*)TextureAlloc(sizeof(TextureHashEntry));
            object = (TextureObject*)TextureAlloc(sizeof(TextureObject));
            // Everything is allocated before anything is linked, so a failure leaves both the
            // table and the binding unchanged.
            if (!table || !entry || !object) {
                TextureFree(entry);
                TextureFree(object);
                return;
            }
            // The first bind fixes the target, and with it the dimension, for the life of the
            // object.
            InitialiseTextureObject(object, target, name, context);
            // This reference is the table's; the one for the binding is added below.
            object->referenceCount = 1;
            entry->name = name;
            entry->object = object;
            TextureHashEntry** head = &table->buckets[name & (TEXTURE_BUCKETS - 1)];
            entry->next = *head;
            *head = entry;
        }
        AddTextureReference(object);
    }
    // Either way the binding stays as it is, so the reference just taken is given back. Only a
    // texture of another target is an error.
    if (t->bound[target] == object || object->target != target) {
        if (object->target != target && t->bound[target] != object) RecordError(context, GL_INVALID_OPERATION);
        if (name != 0) ReleaseTextureObject(context, object);
        return;
    }
    TextureObject* previous = t->bound[target];
    // A default is not counted when bound, so it must not be released here.
    if (previous && previous->parameters.name != 0) ReleaseTextureObject(context, previous);
    t->bound[target] = object;
    BOOL live = TextureContextLive(context);
    if (target == TARGET_2D) {
        // The driver may have moved or dropped the storage while the texture was unbound, so
        // addresses are asked for again; the loading waits for the re-check.
        LocateLevels(context, object);
        if (live) SendTextureParameters(context, object, 2);
        context->textureStateChanged = 1;
        if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    } else if (target == TARGET_1D && live) {
        // The previous 1-D texture left its texels in this channel's slots, so each bind writes
        // all levels at once and nothing is deferred.
        UploadAllLevels1D(context, object);
        SendTextureParameters(context, object, 1);
    }
    // Proxy targets have no binding to record in the attribute group.
    if (target == TARGET_1D) context->gl.attrib.texture.binding1D = name;
    if (target == TARGET_2D) context->gl.attrib.texture.binding2D = name;
}

// ---- the attribute group -----------------------------------------------------------------------------
void SaveBoundTextureParameters(GlContext* context)
{
    TextureParameterBlock* saved = context->gl.attrib.texture.saved;
    // A context that never touched a texture has its defaults made here, so that what is saved
    // is their initial parameters.
    if (!EnsureDefaults(context)) {
        // Zeroed blocks carry name 0, so a later restore asks for the defaults.
        memset(saved, 0, sizeof(context->gl.attrib.texture.saved));
        return;
    }
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) saved[target] = context->texture.bound[target]->parameters;
}

void BindSavedTextureNames(GlContext* context, const TextureParameterBlock* saved)
{
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
        // A saved name given since to a texture of the other dimension cannot be bound again;
        // that target keeps its object, and the restore leaves it alone (no error: the
        // application asked for nothing wrong).
        TextureObject* object = saved[target].name ? FindTextureObject(context, saved[target].name) : 0;
        if (object && object->target != target) continue;
        // A saved name that was deleted in the meantime is created again by this call, as a new
        // texture without images. Only the bindings are restored here, not the other saved
        // parameters.
        BindTextureObject(context, target, saved[target].name);
    }
}

// ---- the GL commands -------------------------------------------------------------------------------
static void APIENTRY Impl_GenTextures(GLsizei n, GLuint* textures)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (n < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || !textures) return;
    TextureSpaceTable* table = SpaceTable(context, TRUE);
    GLuint first;
    // On failure the application's array is left unwritten.
    if (!table || !ReserveNames(table, n, &first)) return;
    // The names are consecutive and only reserved; an object first appears when one is bound.
    for (GLsizei i = 0; i < n; ++i) textures[i] = first + (GLuint)i;
}

// Works on consecutive names so that the reserved ranges need to be cut just once. Names without
// an object are given back too.
static void DeleteRun(GlContext* context, TextureSpaceTable* table, GLuint first, GLuint count)
{
    for (GLuint k = 0; k < count; ++k) {
        GLuint name = first + k;
        TextureHashEntry** head = &table->buckets[name & (TEXTURE_BUCKETS - 1)];
        for (TextureHashEntry** link = head; *link; link = &(*link)->next) {
            TextureHashEntry* entry = *link;
            if (entry->name != name) continue;
            *link = entry->next;
            // Only 2-D textures have storage placed by the display driver; 1-D slots belong to the
            // channel.
            if (entry->object->dimensions == 2) {
                uint32_t args[3] = {context->ddContextId, 1, name};
                TextureEscape(context, EscapeTextureRelease, args, 3);
            }
            // Drops the table's reference. If another context still has the texture bound, the
            // object lives on without a name until that binding ends.
            ReleaseTextureObject(context, entry->object);
            TextureFree(entry);
            // The entry that link was about to step through has been freed, so the walk must stop
            // here.
            break;
        }
    }
    UnreserveNames(table, first, count);
}

static void APIENTRY Impl_DeleteTextures(GLsizei n, const GLuint* textures)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (n < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || !textures) return;
    TextureSpaceTable* table = SpaceTable(context, FALSE);
    if (!table) return;
    EnsureDefaults(context);
    GLuint runFirst = 0, runCount = 0;
    // Consecutive names are gathered into runs: 5, 6, 7, 20 becomes DeleteRun(5, 3) and
    // DeleteRun(20, 1), while 7, 6, 5 makes three runs.
    for (GLsizei i = 0; i < n; ++i) {
        GLuint name = textures[i];
        if (name == 0) continue;
        // A deleted texture bound here gives way to the default one.
        for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
            if (context->texture.bound[target] && context->texture.bound[target]->parameters.name == name) {
                // This gives up the binding's reference before DeleteRun gives up the table's.
                BindTextureObject(context, target, 0);
            }
        }
        if (runCount != 0 && name == runFirst + runCount) {
            ++runCount;
            continue;
        }
        if (runCount != 0) DeleteRun(context, table, runFirst, runCount);
        runFirst = name;
        runCount = 1;
    }
    // The last run is still open when the loop ends.
    if (runCount != 0) DeleteRun(context, table, runFirst, runCount);
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

static GLboolean APIENTRY Impl_IsTexture(GLuint texture)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return GL_FALSE;
    if (texture == 0) return GL_FALSE;
    // A name from Impl_GenTextures that was never bound is not a texture yet.
    return FindTextureObject(context, texture) ? GL_TRUE : GL_FALSE;
}

static void APIENTRY Impl_BindTexture(GLenum target, GLuint texture)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Proxy targets are refused too, although TextureTargetIndex knows them; only the two real
    // targets can be bound by the application.
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    BindTextureObject(context, (uint32_t)TextureTargetIndex(target), texture);
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

static void APIENTRY Impl_PrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (n < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (!textures || !priorities) return;
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0) continue;
        TextureObject* object = FindTextureObject(context, textures[i]);
        // Unknown names are passed over without an error.
        if (!object) continue;
        GLfloat p = priorities[i];
        // Written as a negated test so that a NaN becomes 0 as well.
        if (!(p > 0.0f)) p = 0.0f;
        if (p > 1.0f) p = 1.0f;
        object->parameters.priority = p;
        if (object->dimensions == 2) {
            uint32_t bits;
            // The driver gets the float's bit pattern in a 32-bit word, for example 0x3F800000 for
            // 1.0. For a 1-D texture the priority is only recorded.
            memcpy(&bits, &p, sizeof(bits));
            uint32_t args[4] = {context->ddContextId, 1, textures[i], bits};
            TextureEscape(context, EscapeTexturePriority, args, 4);
        }
    }
}

static GLboolean APIENTRY Impl_AreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return GL_FALSE;
    if (n < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return GL_FALSE;
    }
    if (n == 0 || !textures || !residences) return GL_FALSE;
    GLboolean all = GL_TRUE;
    for (GLsizei i = 0; i < n; ++i) {
        TextureObject* object = textures[i] ? FindTextureObject(context, textures[i]) : 0;
        // Name 0 and names without an object end the call with an error; answers already written
        // for earlier names stay in the array.
        if (!object) {
            RecordError(context, GL_INVALID_VALUE);
            return GL_FALSE;
        }
        residences[i] = TextureResident(context, object) ? GL_TRUE : GL_FALSE;
        // The loop goes on after a negative answer, because each name needs its own entry.
        if (!residences[i]) all = GL_FALSE;
    }
    return all;
}

void InstallTextureObjectEntries(const DispatchTables* tables)
{
    // Binding and priorities go into both tables. The four commands below go only into the direct
    // table; OpenGL never compiles them into display lists.
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        both[i]->BindTexture = Impl_BindTexture;
        both[i]->PrioritizeTextures = Impl_PrioritizeTextures;
    }
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->GenTextures = Impl_GenTextures;
    direct->DeleteTextures = Impl_DeleteTextures;
    direct->IsTexture = Impl_IsTexture;
    direct->AreTexturesResident = Impl_AreTexturesResident;
}

// ---- contexts: creation, sharing, deletion ----------------------------------------------------------
void ReleaseTextureSpace(GlContext* context)
{
    SharedSpace* space = context->textureSpace;
    TextureContext* t = &context->texture;
    // Gives back the references of named bindings while the table still exists. Defaults are only
    // unlinked here and are freed at the end.
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
        TextureObject* bound = t->bound[target];
        if (bound && bound->parameters.name != 0) ReleaseTextureObject(context, bound);
        t->bound[target] = 0;
    }
    t->samplerTexture = 0;
    t->sampler.levels = 0;
    HDC dc = TextureEscapeDC();
    HDC made = 0;
    // No context needs to be current on this thread, so a DC is made for the driver commands. Only
    // that one is deleted later; a DC from the binding is not ours.
    if (!dc) dc = made = CreateDisplayDC();
    if (space) {
        // Other contexts still use the space: the names and objects stay, and the driver is told
        // only that this context leaves.
        if (space->referenceCount > 1) {
            --space->referenceCount;
            uint32_t args[1] = {context->ddContextId};
            if (dc) {
                uint32_t answer = 0;
                SendOpenGLCommand(dc, EscapeTextureSpaceReleaseAnswered, 0, args, 1, &answer, sizeof(answer));
            }
        } else {
            TextureSpaceTable* table = (TextureSpaceTable*)space->table;
            if (table) {
                for (uint32_t b = 0; b < TEXTURE_BUCKETS; ++b) {
                    for (TextureHashEntry* entry = table->buckets[b]; entry;) {
                        // The successor is read first because the entry is freed before the loop
                        // moves on.
                        TextureHashEntry* next = entry->next;
                        ReleaseTextureObject(context, entry->object);
                        TextureFree(entry);
                        entry = next;
                    }
                }
                TextureFree(table->ranges);
                TextureFree(table);
            }
            uint32_t args[1] = {context->ddContextId};
            if (dc) SendOpenGLCommand(dc, EscapeTextureSpaceRelease, 0, args, 1, 0, 0);
            TextureFree(space);
        }
        context->textureSpace = 0;
    }
    if (made) DeleteDC(made);
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
        // Freed directly, since defaults are not reference-counted by bindings. Clearing the
        // pointers lets EnsureDefaults build a new set if it is called again.
        if (t->defaults[target]) FreeTextureObject(t->defaults[target]);
        t->defaults[target] = 0;
    }
}

// Asks the driver again where the levels of the bound 2-D texture are. It updates only the
// addresses, pages and load flags; the descriptions go out with the next MakeBoundTextureResident.
void RefreshTextureResidency(GlContext* context)
{
    EnsureDefaults(context);
    TextureObject* bound = context->texture.bound[TARGET_2D];
    if (bound) LocateLevels(context, bound);
}
