// Finish, flush and reading state back from the GP.
#ifndef QX4R_ICD_CMD_SYNC_H
#define QX4R_ICD_CMD_SYNC_H

struct GlContext;

// The context's finish and flush procedures.
void FinishProcedure(GlContext* context);
void FlushProcedure(GlContext* context);
// Brings current attributes the GP path left only in the GP back into the context.
void ReadBackStaleAttributes(GlContext* context);
// Counts a clear for the firmware command dump's clear window.
void CountClearForDump(GlContext* context);

#endif
