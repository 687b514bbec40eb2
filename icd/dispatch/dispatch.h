// The OpenGL entry points handed to the loader and the per-context operation tables behind them.
#ifndef QX4R_ICD_DISPATCH_DISPATCH_H
#define QX4R_ICD_DISPATCH_DISPATCH_H

#include <windows.h>
#include <GL/gl.h>

#include "glslot.h"
#include "icd_interface.h"
#include "icd/frame/context.h"

#define QX4R_OPS_SLOT_COUNT 280
#define QX4R_OPS_LISTED_SLOTS 266  // slots 0-265 sit at dispatch positions 0-305

// One procedure per OpenGL command that can be recorded in a display list, in slot order,
// then two reserved slots.
struct OpsTable {
#define OPS_SLOT(slot, index, ret, name, params, args) ret(APIENTRY* name) params;
#include "icd/dispatch/ops_slots.inc"
#undef OPS_SLOT
    void(APIENTRY* reserved278)(GLint, GLint, GLint, GLint);
    void(APIENTRY* reserved279)(GLint);
};

enum OpsSlotNumber {
#define OPS_SLOT(slot, index, ret, name, params, args) OpsSlot_##name = slot,
#include "icd/dispatch/ops_slots.inc"
#undef OPS_SLOT
};

// The three static tables; filled once at process attach, read-only afterwards.
extern OpsTable ExecuteTable;
extern OpsTable AlternateTable;
extern OpsTable CompileTable;
// The dispatch tables DrvSetContext hands out.
extern GLCLTPROCTABLE DirectEntryTable;
extern GLCLTPROCTABLE ProfilingTable;

// Fills the operation and dispatch tables: every slot first gets a procedure that does
// nothing, then each subsystem installs what it implements.
void BuildDispatchTables(void);

// Each subsystem puts its procedures into the tables: the execute (host path), alternate (GP
// path), compile (display-list recording) tables and the direct entries of the dispatch table.
struct DispatchTables {
    OpsTable* execute;
    OpsTable* alternate;
    OpsTable* compile;
    GLCLTPROCTABLE* direct;
};
void InstallGeometryEntries(const DispatchTables* tables);
void InstallRasterEntries(const DispatchTables* tables);

// Dispatch position of an operation-table slot.
int DispatchIndexOfSlot(int slot);

// Puts the current operation table's procedures into the thread's dispatch table and hands
// it to the loader (nothing while profiling hands out its own table).
void PatchLoaderTable(GlContext* context);
// Makes `table` the current operation table and patches the loader's table.
void InstallOpsTable(GlContext* context, const OpsTable* table);
// Full recomputation of the host-path reasons and the table choice.
void RecomputeModes(GlContext* context);
// After a change of hostReasons: the table follows whether any reason is set.
void ChooseTable(GlContext* context);

// Records a GL error: the first one wins until glGetError takes it.
void RecordError(GlContext* context, GLenum code);

void StartProfiler(void);

// The context current on the calling thread (the loader only calls GL entries then).
static inline GlContext* CurrentGlContext(void)
{
    return ((ThreadBinding*)QxGetGlThreadSlot())->currentContext;
}

#endif
