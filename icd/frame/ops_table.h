// The per-context operation tables and their choice. The tables are filled at process attach
// by the dispatch code from what each subsystem installs; choosing between them is the frame's,
// because every layer changes the reasons the choice depends on.
#ifndef QX4R_ICD_FRAME_OPS_TABLE_H
#define QX4R_ICD_FRAME_OPS_TABLE_H

#include <windows.h>
#include <GL/gl.h>

#include "icd_interface.h"
#include "icd/frame/context.h"

#define QX4R_OPS_SLOT_COUNT 280
#define QX4R_OPS_LISTED_SLOTS 266  // slots 0-265 sit at dispatch positions 0-305

// One procedure per OpenGL command that can be recorded in a display list, in slot order,
// then two reserved slots.
struct OpsTable {
#define OPS_SLOT(slot, index, ret, name, params, args) ret(APIENTRY* name) params;
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT
    void(APIENTRY* reserved278)(GLint, GLint, GLint, GLint);
    void(APIENTRY* reserved279)(GLint);
};

enum OpsSlotNumber {
#define OPS_SLOT(slot, index, ret, name, params, args) OpsSlot_##name = slot,
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT
};

// The three static tables; filled once at process attach, read-only afterwards.
extern OpsTable ExecuteTable;
extern OpsTable AlternateTable;
extern OpsTable CompileTable;
// The dispatch tables DrvSetContext hands out.
extern GLCLTPROCTABLE DirectEntryTable;
extern GLCLTPROCTABLE ProfilingTable;

// Each subsystem puts its procedures into the tables: the execute (host path), alternate (GP
// path), compile (display-list recording) tables and the direct entries of the dispatch table.
struct DispatchTables {
    OpsTable* execute;
    OpsTable* alternate;
    OpsTable* compile;
    GLCLTPROCTABLE* direct;
};

// Dispatch position of an operation-table slot.
int DispatchIndexOfSlot(int slot);

// Puts the current operation table's procedures into the thread's dispatch table and hands
// it to the loader (nothing while profiling hands out its own table).
void PatchLoaderTable(GlContext* context);
// Makes `table` the current operation table and patches the loader's table.
void InstallOpsTable(GlContext* context, const OpsTable* table);
// After a change of hostReasons: the table follows whether any reason is set.
void ChooseTable(GlContext* context);

#endif
