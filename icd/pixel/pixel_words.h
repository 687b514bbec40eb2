// The words pixels travel in: the GP's pixel and bitmap data words, the read-back words of the
// display driver, the zoom rule that turns a source pixel into window rectangles, and the
// element arithmetic of the host accumulation buffer.
#ifndef QX4R_ICD_PIXEL_PIXEL_WORDS_H
#define QX4R_ICD_PIXEL_PIXEL_WORDS_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>
#include <string.h>

#include "icd/image/image.h"

// Kinds of the GP's pixel drawing (DrawPixels) and pixel copy (CopyPixels).
#define PIXEL_KIND_INDEX 0u
#define PIXEL_KIND_RGBA 1u
#define PIXEL_KIND_DEPTH 2u
#define PIXEL_KIND_STENCIL 3u
#define COPY_KIND_COLOR 0u
#define COPY_KIND_DEPTH 1u
#define COPY_KIND_STENCIL 2u

// The pixel word of a transferred record: stencil the index; depth the depth's float bits;
// RGBA a << 24 | r << 16 | g << 8 | b with each component x its colour-buffer scale, rounded to
// the nearest step; colour index the index as a float. `scale` is r, g, b, a.
uint32_t PixelWordOf(const PixelRecord* record, uint32_t kind, const GLfloat* scale);

// Fast path of RGBA unsigned-byte images without transfer: `count` pixels of r, g, b, a bytes
// into pixel words.
void RgbaBytesToPixelWords(const uint8_t* rgba, uint32_t count, uint32_t* words);

// The same for one piece of eight, inline for the drawing loop.
static inline void RgbaBytesToEightPixelWords(const uint8_t* rgba, uint32_t* words)
{
    // Two pixels at a time: red and blue change places in both halves of each 64-bit word.
    for (int i = 0; i < 4; ++i) {
        uint64_t v;
        memcpy(&v, rgba + 8 * i, 8);  // little-endian: r | g << 8 | b << 16 | a << 24, twice
        v = (v & 0xFF00FF00FF00FF00ull) | (v & 0x000000FF000000FFull) << 16 | (v >> 16 & 0x000000FF000000FFull);
        memcpy(words + 2 * i, &v, 8);
    }
}
// A read-back word as a pixel record: colour words scaled by the reciprocal colour-buffer
// scale (colour-index mode: the index in the low byte), depth words by the reciprocal depth
// maximum, stencil words as indexes. `buffer` is GL_COLOR, GL_DEPTH or GL_STENCIL.
void PixelRecordOfWord(uint32_t word, GLenum buffer, int rgbaMode, int hasAlpha, const GLfloat* reciprocalScale,
                       GLfloat reciprocalDepth, PixelRecord* record);

// Bitmap data words of a packed bitmap: each row starts a new word and takes (width + 31) / 32
// words, the row's first byte in the most significant byte. Returns the word count; `words`
// null only counts.
uint32_t BitmapDataWords(GLsizei width, GLsizei height, const uint8_t* packed, uint32_t* words);

// The window columns (or rows) that source pixel i covers from raster coordinate r with zoom z:
// those whose centres lie in [r + z i, r + z (i + 1)) (bounds swapped for a negative z), as the
// half-open range [first, end). Far values saturate.
void ZoomedRange(GLfloat r, GLfloat zoom, int32_t i, int32_t* first, int32_t* end);

// Accumulation buffer elements: four signed 16-bit values r, g, b, a; 32767 stands for 1.0 and
// values wrap at 16 bits.
struct AccumFactors {
    GLfloat load[4];    // 32767 / colour-buffer scale, per component
    GLfloat ret[4];     // 1 / load
    GLfloat scale[4];   // colour-buffer scale
};
void MakeAccumFactors(const GLfloat* colourScale, AccumFactors* factors);
// `words` are read-back colour words: byte 0 blue, 1 green, 2 red, 3 alpha.
void AccumLoadRow(int16_t* elements, const uint32_t* words, uint32_t count, GLfloat value, const AccumFactors* f,
                  int accumulate);
void AccumMultRow(int16_t* elements, uint32_t count, GLfloat value);
void AccumAddRow(int16_t* elements, uint32_t count, GLfloat value, const AccumFactors* f);
// One element returned as a colour in colour-buffer units, r, g, b, a.
void AccumReturnColour(const int16_t* element, GLfloat value, const AccumFactors* f, GLfloat* colour);
void AccumClearRow(int16_t* elements, uint32_t count, const GLfloat* clearValue);

#endif
