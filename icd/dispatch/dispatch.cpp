#include "icd/dispatch/dispatch.h"

#include <string.h>

#include "icd/frame/frame.h"
#include "icd/cmd/sync.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/pixel/pixel.h"
#include "icd/raster/raster.h"

// ---- procedures for commands whose implementation is not in place ---------------------------
// They record nothing and do nothing; every one of them is replaced as its subsystem is built.
template <class T>
static T NothingValue()
{
    return T();
}
template <>
void NothingValue<void>()
{
}

// Whether OpenGL allows each command between glBegin and glEnd.
enum BeginEndRule {
#define BEGIN_END(name, allowed) AllowedInsideBeginEnd_##name = allowed,
#include "icd/dispatch/begin_end.inc"
#undef BEGIN_END
};

// Even a command that does nothing yet refuses to run between glBegin and glEnd when OpenGL
// forbids it there.
static void RefuseInsideBeginEnd(bool allowed)
{
    if (!allowed) {
        ThreadBinding* binding = CurrentBinding();
        GlContext* context = binding ? binding->currentContext : 0;
        if (context && context->insideBeginEnd) {
            RecordError(context, GL_INVALID_OPERATION);
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define GL_ENTRY(index, slot, ret, name, params, args)        \
    static ret APIENTRY NotBuilt_##name params                \
    {                                                         \
        RefuseInsideBeginEnd(AllowedInsideBeginEnd_##name);   \
        return NothingValue<ret>();                           \
    }
#include "gl_api.inc"
#undef GL_ENTRY
static void APIENTRY Reserved278(GLint a, GLint b, GLint c, GLint d) {}
static void APIENTRY Reserved279(GLint a) {}
#pragma GCC diagnostic pop

// ---- trampolines ----------------------------------------------------------------------------
// Used while the loader's table is not patched: thread record, current context, its current
// operation table, the command's slot.
#define OPS_SLOT(slot, index, ret, name, params, args) \
    static ret APIENTRY Trampoline_##name params { return CurrentGlContext()->currentOps->name args; }
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT

static void FillNothing(OpsTable* table)
{
#define OPS_SLOT(slot, index, ret, name, params, args) table->name = NotBuilt_##name;
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT
    table->reserved278 = Reserved278;
    table->reserved279 = Reserved279;
}

// Entries that never go through a trampoline: the commands without a slot and the three
// array-drawing commands.
static void FillDirectEntries(GLCLTPROCTABLE* table)
{
    table->cEntries = QX4R_GL_ENTRY_COUNT;
#define GL_ENTRY(index, slot, ret, name, params, args) table->glDispatchTable.name = NotBuilt_##name;
#include "gl_api.inc"
#undef GL_ENTRY
#define OPS_SLOT(slot, index, ret, name, params, args) table->glDispatchTable.name = Trampoline_##name;
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT
    table->glDispatchTable.ArrayElement = NotBuilt_ArrayElement;
    table->glDispatchTable.DrawArrays = NotBuilt_DrawArrays;
    table->glDispatchTable.DrawElements = NotBuilt_DrawElements;
}

void BuildDispatchTables(void)
{
    FillNothing(&ExecuteTable);
    FillNothing(&AlternateTable);
    FillNothing(&CompileTable);
    FillDirectEntries(&DirectEntryTable);
    InstallSyncEntries(&DirectEntryTable);
    DispatchTables tables = {&ExecuteTable, &AlternateTable, &CompileTable, &DirectEntryTable};
    InstallGeometryEntries(&tables);
    InstallRasterEntries(&tables);
    InstallPixelEntries(&tables);
    // Until the profiler exists its table is the direct-entry table.
    ProfilingTable = DirectEntryTable;
}

void StartProfiler(void)
{
}
