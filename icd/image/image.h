// Client images for every command that takes or returns one, and the read-back of window
// rectangles. The pixel rectangles and the texture images both go through here, so a client
// image means the same to glDrawPixels and glTexImage, and what glReadPixels and glCopyTexImage
// read comes back the same way.
#ifndef QX4R_ICD_IMAGE_IMAGE_H
#define QX4R_ICD_IMAGE_IMAGE_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/image/pixel_image.h"
#include "icd/image/pixel_transfer.h"

struct GlContext;

// Allocation of temporary images from the process heap; null on failure or for more than
// PIXEL_IMAGE_MAX_BYTES.
void* PixelAllocate(uint64_t bytes, BOOL zeroed);
void PixelFree(void* block);

// A client image as RGBA floats in [0, 1], 4 a pixel, rows back to back from the bottom: laid out
// by the context's unpack modes, each pixel through the pixel-transfer operations, colour
// indexes made RGBA through the index-to-colour maps. Format and type must have passed
// PackedImageBytes. FALSE when the packed copy the unpack modes call for cannot be had.
BOOL UnpackRgbaImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const void* client, GLfloat* rgba);

// The way back, without transfer: RGBA floats (as UnpackRgbaImage makes them) into client memory
// laid out by `pack`, in `format` (not an index format) and `type` (not GL_BITMAP). FALSE when
// the packed copy cannot be had.
BOOL PackRgbaImage(const PixelStoreModes* pack, GLsizei width, GLsizei height, GLenum format, GLenum type,
                   const GLfloat* rgba, void* client);

// Reads a window rectangle (window coordinates, any size) of `buffer` (GL_COLOR, GL_DEPTH or
// GL_STENCIL) into words, width x height, rows from the bottom, once the board has done all the
// context sent before; pixels outside the window or the frame read as 0. FALSE when the words
// cannot be had.
BOOL PixelReadWords(GlContext* context, GLenum buffer, GLint x, GLint y, GLsizei width, GLsizei height,
                    uint32_t* words);

// Read-back colour words (a << 24 | r << 16 | g << 8 | b) into r, g, b, a bytes; `hasAlpha` 0
// reads alpha as 255. The words may be the bytes' own memory (converted in place) and need not
// be aligned.
void ColourWordsToRgbaBytes(const uint32_t* words, uint32_t count, int hasAlpha, uint8_t* rgba);

#endif
