// Stand-alone command buffers: native command lists built once and submitted many times.
#ifndef QX4R_ICD_CMD_STANDALONE_H
#define QX4R_ICD_CMD_STANDALONE_H

#include <stdint.h>

#include "icd/frame/context.h"

struct StandaloneBuffer {
    uint32_t* address;
    uint32_t reserved0;
    BufferDescriptor descriptor;
    uint32_t wordsUsed;
    uint32_t capacityWords;
    StandaloneBuffer* next;
    uint32_t reserved1;
};

StandaloneBuffer* StandaloneCreate(GlContext* context, uint32_t bytes);
void StandaloneFreeChain(GlContext* context, StandaloneBuffer* first);
void StandaloneExecuteChain(GlContext* context, StandaloneBuffer* first);

#endif
