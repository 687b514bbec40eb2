// Display-list names, the hash table that finds a list, the growable blocks lists are recorded
// into, and glGenLists, glIsList, glDeleteLists, glListBase, glNewList and glEndList.
#include "icd/dlist/list_internal.h"

#include "icd/frame/subsystems.h"
#include "icd/frame/texture_context.h"
#include "icd/geometry/geometry.h"

// Keeps display lists in a ListSpace that contexts can share by reference count. Reserved names
// form an ascending chain of ranges, finished lists hang in hash buckets, and allLists links every
// list, including one still being compiled. glNewList allocates a list with its block and switches
// to the compile table; recorders then call ListEnsureSpace before writing and ListTakeSpace after
// it. EndCompiling restores the execution table, drops an older list of the same name and enters
// the new one in its bucket. Allocations are zeroed, so links and counts start empty.
static void* ZeroAlloc(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

static void Release(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// ---- the space ------------------------------------------------------------------------------
ListSpace* CreateListSpace(void)
{
    ListSpace* space = (ListSpace*)ZeroAlloc(sizeof(ListSpace));
    if (space) space->refCount = 1;
    return space;
}

// The buckets are first allocated by EndCompiling and stay until the space is freed, so their
// absence shows that no list was completed. Names reserved by glGenLists do not count.
BOOL ListSpaceReplaceable(const ListSpace* space)
{
    return space && space->refCount == 1 && !space->buckets;
}

// FreeList works on context->listSpace, so the space must still be attached to the context when
// this is called.
void ReleaseListSpace(GlContext* context, ListSpace* space)
{
    if (!space) return;
    if (context->list.compiling && context->listSpace == space) {
        // A context deleted while compiling: its unfinished list goes with it.
        FreeList(context, context->list.compiling);
        context->list.compiling = 0;
        context->list.writePointer = 0;
    }
    if (space->refCount > 1) {
        space->refCount--;
        return;
    }
    if (space->buckets) {
        for (uint32_t b = 0; b < QX4R_LIST_BUCKETS; ++b) {
            DisplayList* list = space->buckets[b];
            while (list) {
                DisplayList* next = list->hashNext;
                FreeList(context, list);
                list = next;
            }
        }
    }
    for (NameRange* range = space->ranges; range;) {
        NameRange* next = range->next;
        Release(range);
        range = next;
    }
    Release(space->buckets);
    Release(space);
}

// ---- names ----------------------------------------------------------------------------------
static GLuint ReserveNames(ListSpace* space, GLsizei range)
{
    // Names start at 1, because 0 is what glGenLists returns on failure.
    if (!space->ranges) {
        NameRange* first = (NameRange*)ZeroAlloc(sizeof(NameRange));
        if (!first) return 0;
        first->first = 1;
        first->count = (uint32_t)range;
        space->ranges = first;
        return 1;
    }
    for (NameRange* r = space->ranges; r; r = r->next) {
        uint32_t candidate = r->first + r->count;
        uint32_t end = candidate + (uint32_t)range;
        // Names given out here stay below 0x80000000; a block that would reach it fails with 0.
        if ((int32_t)(end - 1) < 0) return 0;
        NameRange* next = r->next;
        // With names 1 to 3 and 10 to 12 taken, asking for four gives 4 to 7 and leaves a gap.
        // Asking for six gives 4 to 9, which meets the next range, so the two are merged below.
        if (!next || next->first > end) {
            r->count += (uint32_t)range;
            return candidate;
        }
        if (next->first == end) {
            r->count += (uint32_t)range + next->count;
            r->next = next->next;
            Release(next);
            return candidate;
        }
    }
    return 0;
}

// A list may be compiled under a name that glGenLists never gave out, so finishing it reserves the
// name here. The ranges stay ascending, and neighbours that touch are joined.
static void MarkNameReserved(ListSpace* space, GLuint name)
{
    NameRange** link = &space->ranges;
    for (NameRange* r = space->ranges; r; link = &r->next, r = r->next) {
        if (name >= r->first && name - r->first < r->count) return;
        // No join with the range before is needed: had it ended just below this name, the test for
        // name == first + count would have extended it on the previous round.
        if (name + 1 == r->first) {
            r->first = name;
            r->count++;
            return;
        }
        if (name == r->first + r->count) {
            // Filling a hole can make two ranges touch: 1 to 3 and 5 to 7 become 1 to 7 when 4 is
            // added.
            r->count++;
            NameRange* next = r->next;
            if (next && next->first == r->first + r->count) {
                r->count += next->count;
                r->next = next->next;
                Release(next);
            }
            return;
        }
        if (name < r->first) break;
    }
    NameRange* fresh = (NameRange*)ZeroAlloc(sizeof(NameRange));
    if (!fresh) return;
    fresh->first = name;
    fresh->count = 1;
    fresh->next = *link;
    *link = fresh;
}

static BOOL NameReserved(const ListSpace* space, GLuint name)
{
    for (const NameRange* r = space->ranges; r; r = r->next) {
        // The ranges ascend, so a name below this one's start cannot be in a later one.
        if (name < r->first) return FALSE;
        if (name - r->first < r->count) return TRUE;
    }
    return FALSE;
}

// ---- the hash table -------------------------------------------------------------------------
DisplayList* FindList(GlContext* context, GLuint name)
{
    // A lookup can relink the bucket, so a position in the chain must not be kept across a call. A
    // list still being compiled is not found.
    ListSpace* space = context->listSpace;
    if (!space || !space->buckets) return 0;
    DisplayList** head = &space->buckets[name % QX4R_LIST_BUCKETS];
    DisplayList* previous = 0;
    for (DisplayList* list = *head; list; previous = list, list = list->hashNext) {
        if (list->name != name) continue;
        if (previous) {
            // Move to front: a list called again and again is found at once.
            previous->hashNext = list->hashNext;
            list->hashNext = *head;
            *head = list;
        }
        return list;
    }
    return 0;
}

// Leaves the name's reservation alone: EndCompiling uses this to replace a list whose name stays
// in use, and glDeleteLists trims the ranges itself.
static BOOL DeleteListByName(GlContext* context, GLuint name)
{
    ListSpace* space = context->listSpace;
    if (!space->buckets) return FALSE;
    DisplayList** link = &space->buckets[name % QX4R_LIST_BUCKETS];
    for (DisplayList* list = *link; list; link = &list->hashNext, list = list->hashNext) {
        if (list->name == name) {
            *link = list->hashNext;
            FreeList(context, list);
            return TRUE;
        }
    }
    return FALSE;
}

// Repairs only the allLists chain, so the list must not be left in a hash bucket that stays in
// use.
void FreeList(GlContext* context, DisplayList* list)
{
    ListSpace* space = context->listSpace;
    for (DisplayList** link = &space->allLists; *link; link = &(*link)->chainNext) {
        if (*link == list) {
            *link = list->chainNext;
            break;
        }
    }
    // The list's reference to the image objects of its texture-image records; a texture
    // level that shares one holds its own reference.
    for (ListImage* image = (ListImage*)list->images; image;) {
        ListImage* next = image->next;
        g_subsystems.releaseListImageOfList(context, image);
        image = next;
    }
    list->images = 0;
    NclReleaseSegments(context, list);
    if (context->list.executing == list) context->list.executing = 0;
    Release(list->block);
    Release(list);
}

// ---- blocks ---------------------------------------------------------------------------------
static uint32_t BlockUnit(void)
{
    uint32_t pages = g_options.ListBlockSize ? g_options.ListBlockSize : 1;
    return pages * 4096u;
}

// With a 4096-byte unit, a need of 9000 gives 12288 in linear mode and 16384 when doubling.
// Doubling gives up with 0 once the capacity exceeds 0x40000000, before the product can leave 32
// bits.
static uint32_t GrownCapacity(uint32_t need)
{
    uint32_t unit = BlockUnit();
    if (g_options.GrowListLinear) {
        return (need + unit - 1) / unit * unit;
    }
    uint32_t capacity = unit;
    while (capacity < need) {
        if (capacity > 0x40000000u) return 0;
        capacity *= 2;
    }
    return capacity;
}

static ListBlock* AllocateBlock(uint32_t minimum)
{
    uint32_t unit = BlockUnit();
    uint32_t capacity = (int32_t)minimum > (int32_t)unit ? minimum : unit;
    ListBlock* block = (ListBlock*)ZeroAlloc(capacity + sizeof(ListBlock));
    if (block) block->capacity = capacity;
    return block;
}

static void EndCompiling(GlContext* context);

void ListTakeSpace(GlContext* context, uint32_t bytes)
{
    ListBlock* block = context->list.compiling->block;
    // A record longer than the space left would be a fault of its recorder; it is committed
    // anyway, as the space was ensured before any variable record.
    block->used += bytes;
    // Moves together with the used count, so that the write pointer stays at ListRecords(block) +
    // used.
    context->list.writePointer += bytes;
}

BOOL ListEnsureSpace(GlContext* context, uint32_t bytes)
{
    DisplayList* list = context->list.compiling;
    if (!list) return FALSE;
    ListBlock* block = list->block;
    if (block->capacity - block->used >= bytes) return TRUE;
    // Added in 64 bits, so that a very large request is refused rather than wrapped to a small
    // one.
    uint64_t need64 = (uint64_t)block->used + bytes;
    uint32_t capacity = need64 > 0x7FFFFFF0u ? 0 : GrownCapacity((uint32_t)need64);
    ListBlock* grown = capacity ? (ListBlock*)HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block,
                                                          capacity + sizeof(ListBlock))
                                : 0;
    // A failed HeapReAlloc leaves the old block intact, so the list is finished with the records
    // it has.
    if (!grown) {
        EndCompiling(context);
        return FALSE;
    }
    grown->capacity = capacity;
    list->block = grown;
    // The block may have moved, so pointers into it taken before this call are no longer valid.
    context->list.writePointer = ListRecords(grown) + grown->used;
    return TRUE;
}

// ---- the entries ----------------------------------------------------------------------------
static GLuint APIENTRY Impl_GenLists(GLsizei range)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return 0;
    if (range < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0) return 0;
    return ReserveNames(context->listSpace, range);
}

static GLboolean APIENTRY Impl_IsList(GLuint list)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return GL_FALSE;
    return NameReserved(context->listSpace, list) ? GL_TRUE : GL_FALSE;
}

static void APIENTRY Impl_DeleteLists(GLuint list, GLsizei range)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (range < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (range == 0) return;
    ListSpace* space = context->listSpace;
    // The end is exclusive and 64 bits wide, so that a range ending at the top of the name space
    // does not wrap.
    uint64_t end = (uint64_t)list + (uint64_t)range;
    NameRange** link = &space->ranges;
    while (*link && (*link)->first < end) {
        NameRange* r = *link;
        uint64_t rangeEnd = (uint64_t)r->first + r->count;
        if (rangeEnd <= list) {
            link = &r->next;
            continue;
        }
        uint64_t lo = list > r->first ? list : r->first;
        uint64_t hi = end < rangeEnd ? end : rangeEnd;
        // Only names inside a reserved range are looked up, so a huge range argument costs no more
        // lookups than there are reserved names.
        for (uint64_t name = lo; name < hi; ++name) {
            DeleteListByName(context, (GLuint)name);
        }
        // Deleting 4 to 6 from a range of 1 to 10 gives lo 4 and hi 7, so this range shrinks to 1
        // to 3 and a new one takes 7 to 10.
        if (lo > r->first) {
            r->count = (uint32_t)(lo - r->first);
            if (hi < rangeEnd) {
                NameRange* tail = (NameRange*)ZeroAlloc(sizeof(NameRange));
                if (tail) {
                    tail->first = (uint32_t)hi;
                    tail->count = (uint32_t)(rangeEnd - hi);
                    tail->next = r->next;
                    r->next = tail;
                }
            }
            link = &r->next;
        } else if (hi < rangeEnd) {
            r->first = (uint32_t)hi;
            r->count = (uint32_t)(rangeEnd - hi);
            link = &r->next;
        } else {
            *link = r->next;
            Release(r);
        }
    }
}

static void APIENTRY Impl_ListBase(GLuint base)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    context->gl.attrib.list.listBase = base;
}

static void APIENTRY Impl_NewList(GLuint name, GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (context->list.compiling) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (name == 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    DisplayList* list = (DisplayList*)ZeroAlloc(sizeof(DisplayList));
    ListBlock* block = AllocateBlock(0);
    if (!list || !block) {
        // Without memory the commands simply execute.
        Release(list);
        Release(block);
        return;
    }
    ListSpace* space = context->listSpace;
    list->name = name;
    list->block = block;
    list->chainNext = space->allLists;
    // From here the list is on allLists but in no bucket, so an older list of this name can still
    // be called until compiling ends.
    space->allLists = list;
    context->gl.listMode = mode;
    context->gl.listIndex = name;
    context->list.compiling = list;
    context->list.writePointer = ListRecords(block);
    context->list.summary = 0;
    InstallOpsTable(context, &CompileTable);
    if (g_options.UseNCL) NclStartList(list);
}

// Finishes the list being compiled: glEndList's work after its checks, also used when a block
// cannot grow.
static void EndCompiling(GlContext* context)
{
    DisplayList* list = context->list.compiling;
    ListSpace* space = context->listSpace;
    context->list.compiling = 0;
    context->list.writePointer = 0;
    context->gl.listMode = 0;
    context->gl.listIndex = 0;
    InstallOpsTable(context, context->executeOrAlternate);
    // An older list of the name goes before the new one is entered, so a bucket holds at most one
    // list per name.
    DeleteListByName(context, list->name);
    if (!space->buckets) {
        space->buckets = (DisplayList**)ZeroAlloc(QX4R_LIST_BUCKETS * sizeof(DisplayList*));
        if (!space->buckets) {
            FreeList(context, list);
            return;
        }
    }
    DisplayList** head = &space->buckets[list->name % QX4R_LIST_BUCKETS];
    list->hashNext = *head;
    *head = list;
    MarkNameReserved(space, list->name);
    // Gives back the spare space; on failure the larger block simply stays. The block may move,
    // which does no harm as the write pointer is already cleared, and the native conversion below
    // sees the final address.
    ListBlock* exact = (ListBlock*)HeapReAlloc(GetProcessHeap(), 0, list->block, list->block->used + sizeof(ListBlock));
    if (exact) {
        list->block = exact;
        exact->capacity = exact->used;
    }
    if (g_options.UseNCL && list->firstSegment) NclFinishAndConvert(context, list);
    // The slot loads go to the board before the list can be called from another context,
    // whose work may reach the board first otherwise.
    if (context->list.bitmapSlotsLoaded) {
        context->list.bitmapSlotsLoaded = 0;
        context->flushProc(context);
    }
}

static void APIENTRY Impl_EndList(void)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!context->list.compiling) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    EndCompiling(context);
}

void InstallListNameEntries(const DispatchTables* tables)
{
    // These five take effect at once even while a list is compiled, so they sit in the direct
    // table. glListBase can be recorded and therefore goes into the execute and alternate tables.
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->NewList = Impl_NewList;
    direct->EndList = Impl_EndList;
    direct->GenLists = Impl_GenLists;
    direct->IsList = Impl_IsList;
    direct->DeleteLists = Impl_DeleteLists;
    tables->execute->ListBase = Impl_ListBase;
    tables->alternate->ListBase = Impl_ListBase;
}
