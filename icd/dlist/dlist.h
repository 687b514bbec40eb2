// Display lists: names and storage, recording, execution and native command lists.
#ifndef QX4R_ICD_DLIST_DLIST_H
#define QX4R_ICD_DLIST_DLIST_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/context.h"
#include "icd/frame/ops_table.h"

// Puts the list commands into the tables: glNewList, glEndList, glGenLists, glIsList and
// glDeleteLists as direct entries, glCallList, glCallLists and glListBase into the execute and
// alternate tables, and a recording procedure into every slot of the compile table.
void InstallListEntries(const DispatchTables* tables);

// A new context's own space (reference count 1), or null without memory.
ListSpace* CreateListSpace(void);
// Drops the context's reference; the last one frees every list, the names and the space.
void ReleaseListSpace(GlContext* context, ListSpace* space);
// Whether a context's space may be given up for another one's: nobody else uses it and no
// list was ever completed in it.
BOOL ListSpaceReplaceable(const ListSpace* space);

// Sets up list execution for a new context (the executor table follows ProfileLevel).
void SetUpListExecution(GlContext* context);

// ---- the opcodes ----
struct ListOpcodeInfo {
    const char* name;
    int32_t argumentBytes;  // -1 when the record's own counts decide
};
#define QX4R_LIST_OPCODE_COUNT 210
extern const ListOpcodeInfo ListOpcodeTable[QX4R_LIST_OPCODE_COUNT];

// A list executor runs the record whose arguments start at `args` and returns their size.
typedef uint32_t (*ListExecutor)(GlContext* context, const uint8_t* args);
extern ListExecutor ListExecuteTable[QX4R_LIST_OPCODE_COUNT];
// The executors themselves, for the profiler's wrappers.
extern ListExecutor ListDirectExecutors[QX4R_LIST_OPCODE_COUNT];

// The profiler puts its wrappers over the executor table (null until the profiler installs it).
typedef void (*ListProfileHook)(ListExecutor* table);
extern ListProfileHook g_listProfileHook;

// ---- lookups, for execution and for tests ----
DisplayList* FindList(GlContext* context, GLuint name);
// Runs one list at the current nesting depth.
void ExecuteList(GlContext* context, GLuint name);

#endif
