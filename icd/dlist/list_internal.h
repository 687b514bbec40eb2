// What the display-list files share among themselves.
#ifndef QX4R_ICD_DLIST_LIST_INTERNAL_H
#define QX4R_ICD_DLIST_LIST_INTERNAL_H

#include <string.h>

#include "icd/dlist/dlist.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"

// ---- storage (list_names.cpp) ----
// Guarantees `bytes` free bytes behind the write pointer. When the block cannot grow the list
// is finished at once, as glEndList would, and FALSE tells the caller not to record.
BOOL ListEnsureSpace(GlContext* context, uint32_t bytes);
// Commits `bytes` just written at the write pointer.
void ListTakeSpace(GlContext* context, uint32_t bytes);
void FreeList(GlContext* context, DisplayList* list);

// ---- recording (list_records.cpp) ----
// Writes a padding record when `doubles` asks for it and the opcode word; returns where the
// arguments go, or null when the list is no longer being compiled.
uint8_t* ListBeginRecord(GlContext* context, uint32_t opcode, BOOL doubles);
// Commits the record, keeps the reserve free and tells the native-list bookkeeping.
void ListEndRecord(GlContext* context, uint32_t opcode, uint32_t argumentBytes);
void ListRecordError(GlContext* context, GLenum code);
void InstallListRecorders(OpsTable* compile);
void InstallListExecutors(void);
void InstallListArrayDraws(void);

template <class T>
static inline void ListPut(uint8_t* at, T value)
{
    memcpy(at, &value, sizeof(T));
}
template <class T>
static inline T ListGet(const uint8_t* at)
{
    T value;
    memcpy(&value, at, sizeof(T));
    return value;
}
template <class T>
static inline const T* ListArgs(const uint8_t* at)
{
    return (const T*)(const void*)at;
}

// ---- native command lists (list_ncl.cpp) ----
void NclConvertibleRecord(GlContext* context, uint32_t opcode, uint32_t listBytes, uint32_t gpBytes);
void NclOrdinaryRecord(GlContext* context, uint32_t listBytes);
BOOL NclStartList(DisplayList* list);
void NclFinishAndConvert(GlContext* context, DisplayList* list);
void NclReleaseSegments(GlContext* context, DisplayList* list);
void NclSubmit(GlContext* context, StandaloneBuffer* first);
// GP bytes of a convertible record, 0 for any other opcode.
uint32_t NclGpBytes(uint32_t opcode);

// ---- execution (list_execute.cpp) ----
void CallListsCore(GlContext* context, GLsizei n, GLenum type, const GLvoid* lists);
uint32_t FastListPath(GlContext* context, const uint8_t* p, const uint8_t* end);

#endif
