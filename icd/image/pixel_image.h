// Client images and the packed images every pixel command works on.
//
// A packed image has its rows back to back with no gap, the bottom row first; a row holds
// width x components x bytes-per-component bytes in the format's component order and the
// type's representation (little-endian), or for GL_BITMAP (width x components + 7) / 8 bytes
// with the first pixel in the most significant bit of the first byte. Unpacking turns a client
// image (laid out by the unpack modes) into a packed image; packing does the inverse with the
// pack modes. Fetching and storing move one pixel between a packed image and a PixelRecord, the
// form a pixel has while the transfer operations work on it.
#ifndef QX4R_ICD_IMAGE_PIXEL_IMAGE_H
#define QX4R_ICD_IMAGE_PIXEL_IMAGE_H

#include <windows.h>
#include <GL/gl.h>
#include <stddef.h>
#include <stdint.h>

#include "icd/frame/gl_state.h"

// Bits of a pixel-store flag word: the fields that differ from their initial value.
#define PIXEL_STORE_SWAP_BYTES 0x01u
#define PIXEL_STORE_LSB_FIRST 0x02u
#define PIXEL_STORE_ROW_LENGTH 0x04u
#define PIXEL_STORE_SKIP_ROWS 0x08u
#define PIXEL_STORE_SKIP_PIXELS 0x10u

// Images larger than this many bytes are never made: a packed copy that big cannot be
// allocated on the target anyway, and every size computed below stays far from overflowing.
#define PIXEL_IMAGE_MAX_BYTES ((uint64_t)0x7FFFFFFF)

// What a format or type is, or 0 when GL 1.1 does not know it.
uint32_t PixelFormatComponents(GLenum format);  // 1, 2, 3 or 4
uint32_t PixelTypeBytes(GLenum type);           // 1, 2 or 4; GL_BITMAP 1 (its bits count)
int PixelFormatIsIndex(GLenum format);          // GL_COLOR_INDEX, GL_STENCIL_INDEX
int PixelFormatIsColour(GLenum format);         // GL_RED .. GL_LUMINANCE_ALPHA

// Packed size in bytes; false when the image is larger than PIXEL_IMAGE_MAX_BYTES, when a size
// is negative or a format or type is unknown.
int PackedImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* bytes);
uint64_t PackedRowBytes(GLsizei width, GLenum format, GLenum type);

// The flag word of a set of pixel-store modes.
uint32_t PixelStoreFlags(const PixelStoreModes* modes);

// True when a client image must be unpacked before it can be read as a packed image: a store
// mode differs from its initial value, the type is GL_BITMAP, the pointer is not 4-byte aligned,
// or a pixel's size is not a multiple of the unpack alignment.
int PixelUnpackNeeded(const PixelStoreModes* unpack, GLenum format, GLenum type, const void* pixels);

// Where a client image's first pixel starts and how far apart its rows start under `modes`, in
// bytes (for GL_BITMAP the byte that holds the first pixel's bit).
void ClientRowLayout(const PixelStoreModes* modes, GLsizei width, GLenum format, GLenum type, uint64_t* firstByte,
                     uint64_t* rowBytes);

// Client image (unpack modes) -> packed image, and packed image -> client memory (pack modes).
// The client's row layout follows the OpenGL 1.1 pixel storage rules. Sizes and formats must
// have passed PackedImageBytes.
void UnpackImage(const PixelStoreModes* unpack, GLsizei width, GLsizei height, GLenum format, GLenum type,
                 const void* client, void* packed);
void PackImage(const PixelStoreModes* pack, GLsizei width, GLsizei height, GLenum format, GLenum type,
               const void* packed, void* client);

// One pixel in flight.
struct PixelRecord {
    GLenum kind;        // GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT or GL_RGBA
    GLfloat rgba[4];
    GLfloat depth;
    int32_t index;      // integer part of an index
    uint16_t fraction;  // its fraction in 16 bits
};

void FetchPixel(PixelRecord* record, GLsizei column, GLsizei row, GLenum type, GLenum format, GLsizei width,
                const void* packed);
void StorePixel(const PixelRecord* record, GLsizei column, GLsizei row, GLenum type, GLenum format, GLsizei width,
                void* packed);

// Float <-> component conversions of OpenGL 1.1 (store rounds to the nearest step).
GLfloat ComponentToFloat(GLenum type, const void* component);
void FloatToComponent(GLenum type, GLfloat value, void* component);

#endif
