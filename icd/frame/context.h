// The client driver's per-thread record and rendering context.
#ifndef QX4R_ICD_FRAME_CONTEXT_H
#define QX4R_ICD_FRAME_CONTEXT_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "escape.h"
#include "icd_interface.h"
#include "icd/frame/gl_state.h"
#include "icd/frame/geometry_context.h"
#include "icd/frame/list_context.h"
#include "icd/frame/pixel_context.h"
#include "icd/frame/raster_context.h"
#include "icd/frame/texture_context.h"

#define QX4R_MAX_RING_BUFFERS 16

struct GlContext;
struct OpsTable;

// Eight words that describe a DMA command buffer to the display driver; opaque here except
// word 2, which is sent back at submission.
struct BufferDescriptor {
    uint32_t word[QX4R_BUFFER_DESCRIPTOR_WORDS];
};

// The per-thread register batch is an area of words: a header {capacity in bytes, start offset,
// end offset} and reserved words up to byte 24, then {register, value} entries.
enum RegisterBatchWord {
    BatchCapacityWord = 0,
    BatchStartWord = 1,
    BatchEndWord = 2
};

// One per thread, in the thread's OpenGL context slot. Allocated zero-filled from the process
// heap, which keeps it in the low 4 GB: the register batch's address travels in an escape word.
struct ThreadBinding {
    uint32_t reserved0[2];
    GlContext* currentContext;
    HDC drawableDC;
    uint32_t reserved1;
    HDC displayDC;
    PFN_SETPROCTABLE loaderCallback;
    GLCLTPROCTABLE dispatch;
    uint32_t ringBufferWords;
    uint32_t ringBufferCount;
    uint32_t ringCursor;  // the free buffer the next context made current on this thread starts in
    uint32_t* ringBuffer[QX4R_MAX_RING_BUFFERS];
    BufferDescriptor ringDescriptor[QX4R_MAX_RING_BUFFERS];
    uint32_t registerBatch[QX4R_REGISTER_BATCH_BYTES / 4];
};

// A board surface as the display driver described it: {size in bytes, bytes per element,
// base, base}.
struct SurfaceRecord {
    uint32_t sizeBytes;
    uint32_t bytesPerElement;
    uint32_t base0;
    uint32_t base1;
};

// The host copy of the accumulation buffer.
struct AccumulationRecord {
    uint32_t capacityBytes;
    uint32_t bytesPerElement;
    uint8_t* alignedStart;
    void* hostMemory;
};

struct DrawableRecord {
    PIXELFORMATDESCRIPTOR pixelFormat;
    LAYERPLANEDESCRIPTOR overlay;
    int32_t width;
    int32_t height;
    int32_t allocatedWidth;
    SurfaceRecord front;
    SurfaceRecord back;
    SurfaceRecord stencil;
    SurfaceRecord depth;
    AccumulationRecord accumulation;
    int32_t originX;
    int32_t originY;
};

// A buffer of the context as the drawing code sees it: where it lies and how big the window is.
struct BufferUnit {
    uint8_t present;
    uint32_t base0;
    uint32_t base1;
    int32_t width;
    int32_t height;
    int32_t originX;
    int32_t originY;
    int32_t rowLength;  // elements
    uint32_t bytesPerElement;
    uint8_t* hostStart;  // accumulation buffer only
    void* hostMemory;
};

// Display lists and texture objects, shared between contexts by DrvShareLists.
struct SharedSpace {
    void* table;
    uint32_t reserved;
    int32_t referenceCount;
};

struct PixelFormatFacts {
    uint8_t rgba;
    uint8_t colorIndex;
    uint8_t doubleBuffered;
    uint8_t depthPresent;
    uint8_t stencilPresent;
    uint8_t accumulationPresent;
    uint8_t auxBuffers;
    uint8_t colorBits;
    uint8_t redBits, greenBits, blueBits, alphaBits;
    uint8_t depthBits;
    uint8_t stencilBits;
    uint8_t accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    uint8_t redShift, greenShift, blueShift;
};

// The ring of DMA command buffers a context writes GP commands into, and the words the board
// and the display driver share with the context's channel. The command layer (cmd/ring.h) owns
// it; it sits in the context so that the command emitters reach it with one pointer.
struct CommandRing {
    uint32_t* buffers[QX4R_MAX_RING_BUFFERS];
    BufferDescriptor descriptors[QX4R_MAX_RING_BUFFERS];
    uint32_t next[QX4R_MAX_RING_BUFFERS];
    uint32_t count;
    uint32_t current;
    uint32_t limit;       // words in a buffer
    uint32_t writeIndex;  // next free word of the current buffer
    uint32_t claimed;     // words of the current buffer the writer has taken back (cmd/ring.cpp)
    uint32_t boardRead;   // a bit per buffer: it went to the board after the writer last took it back
    uint32_t* base;       // the current buffer; its first word is the busy word
    ThreadBinding* owner;  // the thread whose buffers these are, while the context is current there
    volatile uint32_t* displayClearWord;
    volatile uint32_t* windowChangedWord;
    volatile uint32_t* stateLostWord;
    volatile uint32_t* readBackBlock;
    volatile uint32_t* finishFlag;
};

typedef void (*ContextProc)(GlContext* context);
typedef void (*ErrorHookProc)(GlContext* context, GLenum code);

struct GlContext {
    // ---- identity and binding ----
    uint32_t ddContextId;
    uint32_t channelId;
    int32_t layerPlane;
    PixelFormatFacts format;
    uint8_t savingLSID;
    DWORD lastExStyle;
    uint8_t initialised;
    uint8_t needsFullUpload;
    uint8_t uploadedMark;
    uint8_t firstUploadDone;  // cleared while the context still holds its initial state

    // ---- operation tables and path choice ----
    const OpsTable* currentOps;
    const OpsTable* executeOrAlternate;
    uint32_t hostReasons;
    uint32_t hostPrimitiveMask;
    uint32_t hostDirty;
    uint32_t hostDerivedStale;
    uint32_t deferredGpWork;
    uint8_t attributeStale[4];  // colour, normal, index, texture coordinate
    uint8_t textureStateChanged;
    uint32_t pixelModeWord;
    uint32_t pixelStoreFlags[2];
    uint8_t insideBeginEnd;

    // ---- errors ----
    GLenum error;
    ErrorHookProc errorHook;

    // ---- command ring ----
    CommandRing ring;

    // ---- drawable ----
    DrawableRecord* drawable;
    BufferUnit front;
    BufferUnit back;
    BufferUnit depth;
    BufferUnit stencil;
    BufferUnit accumulation;
    int32_t windowWidth;
    int32_t windowHeight;
    GLfloat windowBiasX;
    GLfloat windowBiasY;
    int32_t maxViewportWidth;
    int32_t maxViewportHeight;
    int32_t hostScissor[4];  // x0, y0, x1, y1 in biased window coordinates
    uint32_t depthMaximum;
    GLfloat polygonOffsetUnitScale;

    // ---- shared spaces ----
    ListSpace* listSpace;
    SharedSpace* textureSpace;

    // ---- procedures installed at creation ----
    ContextProc finishProc;
    ContextProc flushProc;
    ContextProc viewportTrackProc;  // run by glViewport after its own work
    ContextProc scissorTrackProc;   // run by glScissor after its own work
    ContextProc clearCountProc;     // counts clears for the command dump, or null
    uint8_t copyPixelsScissorOff;   // glCopyPixels runs with the scissor test off
    uint8_t copyPixelsDitherOff;    // dithering is switched off around a pixel copy

    // ---- strings ----
    const char* vendorString;
    const char* rendererString;
    const char* versionString;
    const char* extensionsString;

    // ---- the OpenGL state ----
    GlState gl;

    // ---- what the geometry and raster subsystems keep per context ----
    GeometryContext geometry;
    RasterContext raster;
    ListContext list;
    PixelContext pixel;
    TextureContext texture;
};

#endif
