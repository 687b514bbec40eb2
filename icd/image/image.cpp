// Client images in and out, and the read-back of window rectangles.
#include "icd/image/image.h"

#include <string.h>

#include "escape.h"
#include "icd/cmd/sync.h"
#include "icd/frame/context.h"

// Converts client images to and from RGBA floats and reads window rectangles back as 32-bit words.
// Unpacking first makes a tightly packed copy when the client's layout calls for one, then takes
// each pixel through a record and the transfer operations into four floats; packing runs the other
// way without transfer. The read-back clips the rectangle to the window and the frame, has the
// driver read what is left and zeroes the rest. Temporary images come from the process heap and
// are released before the function that made them returns.
void* PixelAllocate(uint64_t bytes, BOOL zeroed)
{
    if (bytes > PIXEL_IMAGE_MAX_BYTES) return 0;
    // A request for 0 bytes still gets a 1-byte block, so null means failure and not an empty
    // image.
    return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, (SIZE_T)(bytes ? bytes : 1));
}

void PixelFree(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

BOOL UnpackRgbaImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const void* client, GLfloat* rgba)
{
    if (width <= 0 || height <= 0) return TRUE;
    const void* packed = client;
    void* copy = 0;
    // Without a copy the pixels are fetched straight from client memory and `copy` stays null,
    // which PixelFree accepts.
    if (PixelUnpackNeeded(&context->gl.unpack, format, type, client)) {
        uint64_t bytes = 0;
        if (!PackedImageBytes(width, height, format, type, &bytes)) return FALSE;
        copy = PixelAllocate(bytes, FALSE);
        if (!copy) return FALSE;
        UnpackImage(&context->gl.unpack, width, height, format, type, client, copy);
        packed = copy;
    }
    GLfloat* out = rgba;
    for (GLsizei r = 0; r < height; ++r) {
        for (GLsizei c = 0; c < width; ++c, out += 4) {
            PixelRecord record;
            FetchPixel(&record, c, r, type, format, width, packed);
            ApplyPixelTransfer(&context->gl.attrib.pixelMode, context->gl.pixelMap, context->pixelModeWord, 1,
                               &record);
            memcpy(out, record.rgba, sizeof(record.rgba));
        }
    }
    PixelFree(copy);
    return TRUE;
}

BOOL PackRgbaImage(const PixelStoreModes* pack, GLsizei width, GLsizei height, GLenum format, GLenum type,
                   const GLfloat* rgba, void* client)
{
    uint64_t bytes = 0;
    if (width <= 0 || height <= 0) return TRUE;
    if (!PackedImageBytes(width, height, format, type, &bytes)) return FALSE;
    void* packed = PixelAllocate(bytes, FALSE);
    if (!packed) return FALSE;
    PixelRecord record;
    memset(&record, 0, sizeof(record));
    record.kind = GL_RGBA;
    const GLfloat* in = rgba;
    for (GLsizei r = 0; r < height; ++r) {
        for (GLsizei c = 0; c < width; ++c, in += 4) {
            memcpy(record.rgba, in, sizeof(record.rgba));
            StorePixel(&record, c, r, type, format, width, packed);
        }
    }
    PackImage(pack, width, height, format, type, packed, client);
    PixelFree(packed);
    return TRUE;
}

BOOL PixelReadWords(GlContext* context, GLenum buffer, GLint x, GLint y, GLsizei width, GLsizei height,
                    uint32_t* words)
{
    uint64_t count = (uint64_t)width * (uint64_t)height;
    // The display driver reads only rectangles inside the window and the frame memories: the
    // rest of the rectangle keeps its zeros.
    const DrawableRecord* d = context->drawable;
    // Edges are 64-bit because x + width can pass the GLint range, for example x 2147483647 with
    // width 10.
    int64_t left = x, bottom = y, right = (int64_t)x + width, top = (int64_t)y + height;
    if (left < 0) left = 0;
    if (bottom < 0) bottom = 0;
    if (right > context->windowWidth) right = context->windowWidth;
    if (top > context->windowHeight) top = context->windowHeight;
    // Screen columns originX + x and rows originY + height - 1 - y must lie in the frame.
    int64_t frameLeft = -(int64_t)d->originX, frameRight = (int64_t)QX4R_FRAME_MEMORY_WIDTH - d->originX;
    int64_t frameBottom = (int64_t)d->originY + context->windowHeight - QX4R_FRAME_MEMORY_HEIGHT;
    // Row originY + windowHeight - 1 - y is at least 0 only for y below this. With originY -20 and
    // height 600 the top becomes 580, dropping the 20 rows above the frame.
    int64_t frameTop = (int64_t)d->originY + context->windowHeight;
    if (left < frameLeft) left = frameLeft;
    if (right > frameRight) right = frameRight;
    if (bottom < frameBottom) bottom = frameBottom;
    if (top > frameTop) top = frameTop;
    // Nothing of the rectangle can be read, so the driver is not called and the zeros count as
    // success.
    if (left >= right || bottom >= top) {
        memset(words, 0, (size_t)count * 4u);
        return TRUE;
    }
    uint32_t readWidth = (uint32_t)(right - left), readHeight = (uint32_t)(top - bottom);
    // An unclipped rectangle is read straight into the caller's words; a clipped one has shorter
    // rows and needs its own block.
    BOOL whole = left == x && bottom == y && readWidth == (uint32_t)width && readHeight == (uint32_t)height;
    uint32_t* target = whole ? words : (uint32_t*)PixelAllocate((uint64_t)readWidth * readHeight * 4u, FALSE);
    if (!target) return FALSE;
    uint32_t values[5] = {(uint32_t)buffer, (uint32_t)left, (uint32_t)bottom, readWidth, readHeight};
    int result = PixelReadBack(context, values, target, (int)(readWidth * readHeight * 4u));
    if (result != QX4R_READ_PIXELS_DONE) {
        if (!whole) PixelFree(target);
        return FALSE;
    }
    if (!whole) {
        memset(words, 0, (size_t)count * 4u);
        for (uint32_t r = 0; r < readHeight; ++r) {
            // Clipping shifts the data inside the rectangle: x -2 and y -3 clipped to 0 put the
            // first word read at row 3, column 2.
            uint32_t* row = words + (size_t)(bottom - y + r) * (size_t)width + (size_t)(left - x);
            memcpy(row, target + (size_t)r * readWidth, readWidth * 4u);
        }
        PixelFree(target);
    }
    return TRUE;
}

void ColourWordsToRgbaBytes(const uint32_t* words, uint32_t count, int hasAlpha, uint8_t* rgba)
{
    uint32_t alpha = hasAlpha ? 0u : 0xFF000000u;
    const uint8_t* in = (const uint8_t*)words;
    for (uint32_t i = 0; i < count; ++i, rgba += 4, in += 4) {
        uint32_t w;
        memcpy(&w, in, 4);
        // Red and blue change places: 0x80112233 becomes 0x80332211, which little-endian memory
        // holds as 11 22 33 80. The word is loaded whole before it is stored, which is what
        // permits conversion in place.
        uint32_t v = ((w & 0xFF00FF00u) | (w & 0x000000FFu) << 16 | (w & 0x00FF0000u) >> 16) | alpha;
        memcpy(rgba, &v, 4);
    }
}
