// The records of display lists: the name space and storage a group of sharing contexts holds,
// the lists themselves, and what a context keeps while it compiles one.
#ifndef QX4R_ICD_FRAME_LIST_CONTEXT_H
#define QX4R_ICD_FRAME_LIST_CONTEXT_H

#include <GL/gl.h>
#include <stdint.h>

#include "escape.h"

#define QX4R_LIST_BUCKETS 1021u
#define QX4R_LIST_NESTING_LIMIT 64
#define QX4R_LIST_RESERVE 84u  // every fixed-size record fits behind the write pointer

// A list's records: {used, capacity} and then capacity bytes. The record area starts 8 bytes
// into the block, so it is 8-byte aligned like the block itself.
struct ListBlock {
    uint32_t used;
    uint32_t capacity;
};

static inline uint8_t* ListRecords(ListBlock* block)
{
    return (uint8_t*)(block + 1);
}

// The board-fetchable buffers holding a run's GP commands are the command layer's
// stand-alone buffers.
struct StandaloneBuffer;

// A stretch of ordinary records followed by a run of convertible vertex records.
struct NclSegment {
    int32_t gpBytes;
    int32_t runBytes;
    int32_t ordinaryBytes;
    NclSegment* next;
    StandaloneBuffer* buffers;
};

struct DisplayList {
    GLuint name;
    DisplayList* hashNext;
    ListBlock* block;
    int32_t imageCount;
    void* images;
    DisplayList* chainNext;
    NclSegment* firstSegment;
    NclSegment* lastSegment;
    NclSegment* currentSegment;
    uint32_t runOpen;
    uint32_t inPrimitive;
    uint32_t runBroken;
};

struct NameRange {
    NameRange* next;
    uint32_t first;
    uint32_t count;
};

// Shared by the contexts of one share group (DrvShareLists).
struct ListSpace {
    DisplayList** buckets;  // QX4R_LIST_BUCKETS heads; made at the first glEndList
    NameRange* ranges;
    int32_t refCount;
    DisplayList* allLists;
    int32_t pixelStateChanged;
};

// Bits of the compile summary a list's conversion reads (collinear reduction only for lists
// that hold nothing but vector-form vertices of line strips and colour-4 and normal records).
#define LIST_SUMMARY_COLOUR 0x2u
#define LIST_SUMMARY_TEXCOORD 0x4u
#define LIST_SUMMARY_VERTEX3F 0x100u
#define LIST_SUMMARY_PRIMITIVE 0x10000u

struct ListContext {
    DisplayList* compiling;  // null when not compiling
    uint8_t* writePointer;   // null when not compiling
    uint32_t summary;
    uint32_t bitmapSlotsLoaded;  // the list being compiled loaded bitmap cache slots
    DisplayList* executing;      // the innermost list being executed (its records' images)
};

#endif
