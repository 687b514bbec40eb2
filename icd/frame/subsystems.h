// What the lower layers of the driver need from the layers above them. Includes point down
// only; where a lower layer has to reach up, it calls through one of these slots, which the
// top of the driver fills at process attach. Until then every slot does nothing.
#ifndef QX4R_ICD_FRAME_SUBSYSTEMS_H
#define QX4R_ICD_FRAME_SUBSYSTEMS_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/gl_state.h"

struct GlContext;
struct ListImage;

struct SubsystemProcs {
    // Error recording: takes an error the GP reported into the context first (command layer).
    void (*collectGpError)(GlContext* context);
    // The drawable check at glBegin and before clears: re-reads the window when the display
    // driver flagged a change (contexts).
    void (*drawableCheck)(GlContext* context);
    // The accumulation buffer's part of glClear, and glAccum after its checks (pixel).
    void (*clearAccumulation)(GlContext* context);
    void (*accumulate)(GlContext* context, GLenum op, GLfloat value);
    // The packed size of an image, FALSE for a negative size, an unknown format or type or an
    // image too large to make; and the unpacking of a client image into that packed form
    // (pixel). Display lists keep their images packed this way.
    BOOL (*packedImageBytes)(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* bytes);
    void (*unpackImage)(const PixelStoreModes* unpack, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* client, void* packed);
    // A glDrawArrays or glDrawElements being compiled is one command in its list: the vertex
    // arrays call the first before they replay the elements and the second, with what the
    // first returned, after them (display lists).
    uint32_t (*startListArrayDraw)(GlContext* context);
    void (*endListArrayDraw)(GlContext* context, uint32_t mark);
    // A glTexImage1D/2D record executed from a display list, and the release of a list's image
    // object when its list is freed (textures).
    void (*textureImageFromList)(GlContext* context, uint32_t dimensions, GLenum target, GLint level,
                                 GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format,
                                 GLenum type, ListImage* image, const GLvoid* packed);
    void (*releaseListImageOfList)(GlContext* context, ListImage* image);
};

extern SubsystemProcs g_subsystems;

#endif
