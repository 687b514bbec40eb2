// The client driver's escapes to the board's display driver.
//
// Every OPENGL_CMD escape carries a word array: word 0 the sub-command, word 1 a flag,
// words 2-3 reserved, arguments from word 4 on. Two private escapes register and unregister
// a process; they use a 48-byte buffer of words for input and output.
#ifndef QX4R_COMMON_ESCAPE_H
#define QX4R_COMMON_ESCAPE_H

#include <stdint.h>

// GDI's escape numbers for OpenGL drivers (not every SDK spells them out).
#ifndef OPENGL_CMD
#define OPENGL_CMD 4352
#endif
#ifndef OPENGL_GETINFO
#define OPENGL_GETINFO 4353
#endif

#define QX4R_ESCAPE_REGISTER_PROCESS 0x51583401
#define QX4R_ESCAPE_UNREGISTER_PROCESS 0x51583402
#define QX4R_PRIVATE_ESCAPE_BYTES 48

// Word positions in the register-process answer.
enum RegisterAnswerWord {
    RegisterAnswerSurface1 = 2,      // colour surfaces' base
    RegisterAnswerSurface2 = 3,      // depth surface base
    RegisterAnswerSurface3 = 4,      // stencil surface base
    RegisterAnswerCompletionBase = 8, // completion word of channel c at base + 3968 + 4 c
    RegisterAnswerBlockBase = 10,    // 128-byte read-back block of channel c at base + 128 c
    RegisterAnswerChannelWords = 11  // display-clear, window-changed, state-lost words
};

#define QX4R_COMPLETION_OFFSET 3968u
#define QX4R_CHANNEL_BLOCK_BYTES 128u
#define QX4R_DISPLAY_CLEAR_OFFSET 0u
#define QX4R_WINDOW_CHANGED_OFFSET 128u
#define QX4R_STATE_LOST_OFFSET 256u
#define QX4R_CHANNEL_COUNT 32u

// OPENGL_CMD sub-commands.
enum EscapeSubCommand {
    EscapeMakeCurrent = 1,           // {DC, ctx, extended style, WindowMode} -> channel
    EscapeRegisterBatch = 2,         // {RegisterBatch address, ctx}
    EscapeDeleteContext = 4,         // {ctx}
    EscapeReleaseContext = 5,        // {ctx}
    EscapeCreateContext = 9,         // {DC, pixel format, layer, SavingLSID} -> ctx
    EscapeDescribeLayerPlane = 10,   // {pixel format, layer, byte count} -> 48 bytes, descriptor at 16
    EscapeGetLayerPalette = 11,      // word 5 layer, first, count -> 1040 bytes, colours at 16
    EscapeRealizeLayerPalette = 12,  // word 5 layer, realize flag
    EscapeSetLayerPalette = 13,      // word 5 layer, first, count, colours (at most 256)
    EscapeSwapLayerBuffers = 14,     // word 5 plane mask
    EscapeWindowChangeSeen = 26,     // {ctx}
    EscapeReadPixels = 27,           // {ctx, five pixel values} -> width x height words
    EscapeGdiSyncOn = 28,
    EscapeGdiSyncOff = 29,
    EscapeListBitmapStorage = 31,    // {ctx, size} -> {ok, value}
    EscapeTextureLevelStorage = 33,  // {ctx, n, n x 5 words} -> 92 bytes
    EscapeTextureResidencyView = 34, // {ctx, two values} -> 92 bytes
    EscapeTextureRelease = 35,       // {ctx, two values} -> 1 word
    EscapeTextureResidency = 36,     // {ctx, two values} -> 2, or 1
    EscapeTextureSpaceRelease = 37,  // {ctx}
    EscapeTexturePriority = 38,      // {ctx, three values} -> 1 word
    EscapeShareTextures = 39,        // {ctx, ctx} -> 1 word
    EscapeTextureSpaceReleaseAnswered = 40, // {ctx} -> 1 word
    EscapeNewBuffer = 41,            // {process handle, bytes, ctx or 0} -> address, reserved, descriptor
    EscapeFreeBuffer = 42,           // {address, reserved, descriptor, ctx or 0}
    EscapeSubmit = 43,               // {descriptor word 2, word count, ctx} -> 1 word
    EscapeSubmitDiscard = 44,
    EscapeSubmitNoWait = 45,
    EscapeSubmit46 = 46,
    EscapeSubmitReadBack = 47
};

// Answers of EscapeReadPixels. The rectangle {x, y, width, height} is in window coordinates
// from the window's bottom-left corner and must lie inside both the window and the frame
// memories; the answer then holds width x height words, rows from the bottom. A rectangle
// with no pixels is answered DONE with nothing written.
#define QX4R_READ_PIXELS_DONE 1
#define QX4R_READ_PIXELS_OUTSIDE (-1)      // the rectangle reaches outside the window or the frame
#define QX4R_READ_PIXELS_NO_BUFFER (-2)    // the plane has no such buffer (depth or stencil)
#define QX4R_READ_PIXELS_BAD_REQUEST (-3)  // unknown buffer, negative size or short answer buffer
#define QX4R_READ_PIXELS_WORDS 10
// The frame memories, in screen coordinates from the top-left corner of the screen.
#define QX4R_FRAME_MEMORY_WIDTH 2048
#define QX4R_FRAME_MEMORY_HEIGHT 2048

// EscapeListBitmapStorage asks for a slot of the board's bitmap cache: input {ctx, size class},
// the class 16 (bitmaps up to 16 x 16) or 32 (up to 32 x 32); answer {status, slot handle}.
// The escape fails (0) for an unknown context or another size class; otherwise the status says
// whether a slot was granted. A slot stays the display driver's: it goes with the last context
// of the contexts that share with the one that took it.
#define QX4R_LIST_BITMAP_ANSWER_WORDS 2
#define QX4R_LIST_BITMAP_GRANTED 1
#define QX4R_LIST_BITMAP_FULL 0
#define QX4R_LIST_BITMAP_SMALL_CLASS 16
#define QX4R_LIST_BITMAP_LARGE_CLASS 32
// Slots below this handle are loaded with ImageData pieces, the others with BitmapData pieces.
#define QX4R_LIST_BITMAP_IMAGE_DATA_SLOTS 79

#define QX4R_ESCAPE_HEADER_WORDS 4
#define QX4R_BUFFER_DESCRIPTOR_WORDS 8
// Answer of EscapeNewBuffer: buffer address, a reserved word, the eight-word descriptor.
#define QX4R_NEW_BUFFER_ANSWER_WORDS (2 + QX4R_BUFFER_DESCRIPTOR_WORDS)
#define QX4R_DESCRIBE_LAYER_ANSWER_BYTES 48
#define QX4R_DESCRIBE_LAYER_DESCRIPTOR_OFFSET 16
#define QX4R_PALETTE_ANSWER_BYTES 1040
#define QX4R_PALETTE_COLOURS_OFFSET 16
#define QX4R_PALETTE_MAX_ENTRIES 256

// The register batch the client driver keeps per thread: a three-word header {capacity in
// bytes, start offset, end offset}, reserved words up to byte 24, then {register, value}
// entries; a register word of 0 ends the batch.
#define QX4R_REGISTER_BATCH_BYTES 8192
#define QX4R_REGISTER_BATCH_CAPACITY 8184
#define QX4R_REGISTER_BATCH_START 24

#endif
