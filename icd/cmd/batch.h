// The per-thread register batch: register writes the display driver applies for the context.
#ifndef QX4R_ICD_CMD_BATCH_H
#define QX4R_ICD_CMD_BATCH_H

#include <windows.h>
#include <stdint.h>

#include "icd/frame/context.h"

void BatchAppend(ThreadBinding* binding, GlContext* context, uint32_t reg, uint32_t value);
// Sends the entries since the start; TRUE when the display driver took them (or there were none).
BOOL BatchFlush(ThreadBinding* binding, GlContext* context);

#endif
