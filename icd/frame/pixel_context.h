// The pixel subsystem's part of a rendering context.
#ifndef QX4R_ICD_PIXEL_PIXEL_CONTEXT_H
#define QX4R_ICD_PIXEL_PIXEL_CONTEXT_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

struct GlContext;

// A bitmap's header, as glBitmap builds it and display lists store it.
struct BitmapHeader {
    int32_t width;
    int32_t height;
    GLfloat xorig, yorig, xmove, ymove;
};

// The render procedures: what glBitmap, glDrawPixels, glReadPixels and glCopyPixels hand their
// work to once the arguments are checked. Images are packed images (or client images that need
// no unpacking).
typedef void (*BitmapProc)(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap);
typedef void (*DrawPixelsProc)(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               const void* image);
typedef void (*ReadPixelsProc)(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                               GLenum type, void* packed);
typedef void (*CopyPixelsProc)(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
// Bitmaps a display list keeps in the board's bitmap cache: the first asks the display driver
// for a slot and loads a packed bitmap into it (FALSE when no slot was granted), the second
// draws a loaded slot at the raster position.
typedef BOOL (*CacheBitmapProc)(GlContext* context, const BitmapHeader* header, const GLubyte* packed,
                                uint32_t* handle);
typedef void (*CachedBitmapProc)(GlContext* context, uint32_t handle, GLfloat xmove, GLfloat ymove);

struct PixelContext {
    BitmapProc clientBitmap;   // from client memory (unpacks, then the packed procedure)
    BitmapProc packedBitmap;
    CacheBitmapProc cacheBitmap;
    CachedBitmapProc cachedBitmap;
    DrawPixelsProc drawPixels;
    ReadPixelsProc readPixels;
    CopyPixelsProc copyPixels;       // the copy procedure itself
    CopyPixelsProc copyPixelsEntry;  // what glCopyPixels calls: the procedure or its wrapper
    GLenum readBuffer;               // resolved: GL_FRONT, GL_BACK or GL_AUXi
    uint8_t accumulationReady;       // the host block exists
    uint8_t reserved[3];
};

#endif
