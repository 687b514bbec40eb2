// The OpenGL entry points handed to the loader: fills the operation tables and the dispatch
// tables from what each subsystem installs.
#ifndef QX4R_ICD_DISPATCH_DISPATCH_H
#define QX4R_ICD_DISPATCH_DISPATCH_H

#include <windows.h>
#include <GL/gl.h>

#include "icd_interface.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"

// Fills the operation and dispatch tables: every slot first gets a procedure that does
// nothing, then each subsystem installs what it implements.
void BuildDispatchTables(void);

// glFinish, glFlush and glGetError.
void InstallSyncEntries(GLCLTPROCTABLE* direct);

// The call profiler (ProfileLevel): maps the report file and fills the profiling dispatch table
// and the list-opcode wrappers. FALSE when the counter or the report cannot be had, and then
// nothing is profiled.
BOOL StartProfiler(void);
void StopProfiler(void);
// The counter's low 32 bits, and adding one call begun at `started` to a report entry.
uint32_t ProfileClock(void);
void ProfileAdd(uint32_t entry, uint32_t started);

#endif
