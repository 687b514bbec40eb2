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

void StartProfiler(void);

#endif
