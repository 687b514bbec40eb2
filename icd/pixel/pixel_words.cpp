// Pixel words for the GP and from the display driver, the zoom rule, accumulation elements.
#include "icd/pixel/pixel_words.h"

#include <math.h>
#include <string.h>

// Rounds value x scale to the nearest whole step and clamps it to 0..255: 0.5 at scale 255 is
// 127.5 + 0.5 = 128. The clamp keeps a component inside its own byte when PixelWordOf shifts it
// into place.
static inline uint32_t ScaledByte(GLfloat value, GLfloat scale)
{
    double v = (double)value * (double)scale + 0.5;
    // Written as a negated comparison so that a NaN also ends here as 0; converting it to an
    // integer would be undefined.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255u : (uint32_t)v;
}

uint32_t PixelWordOf(const PixelRecord* r, uint32_t kind, const GLfloat* scale)
{
    switch (kind) {
    case PIXEL_KIND_STENCIL:
        return (uint32_t)r->index;
    case PIXEL_KIND_DEPTH: {
        uint32_t bits;
        // The float's bit pattern is copied, not its numeric value converted.
        memcpy(&bits, &r->depth, sizeof(bits));
        return bits;
    }
    case PIXEL_KIND_INDEX: {
        // The fraction counts 65536ths: index 5 with fraction 32768 gives 5.5. The sum is formed
        // in double so that it is rounded only once, on the way to float.
        GLfloat index = (GLfloat)((double)r->index + (double)r->fraction / 65536.0);
        uint32_t bits;
        memcpy(&bits, &index, sizeof(bits));
        return bits;
    }
    default:
        return ScaledByte(r->rgba[3], scale[3]) << 24 | ScaledByte(r->rgba[0], scale[0]) << 16 |
               ScaledByte(r->rgba[1], scale[1]) << 8 | ScaledByte(r->rgba[2], scale[2]);
    }
}

void RgbaBytesToPixelWords(const uint8_t* rgba, uint32_t count, uint32_t* words)
{
    for (uint32_t i = 0; i < count; ++i, rgba += 4) {
        uint32_t v;
        // Copying the bytes lets rgba have any alignment. Bytes 11 22 33 44 (hex) load as
        // 0x44332211 and leave as 0x44112233.
        memcpy(&v, rgba, 4);  // little-endian: r | g << 8 | b << 16 | a << 24
        // Swap red and blue.
        words[i] = (v & 0xFF00FF00u) | (v & 0x000000FFu) << 16 | (v & 0x00FF0000u) >> 16;
    }
}

void PixelRecordOfWord(uint32_t word, GLenum buffer, int rgbaMode, int hasAlpha, const GLfloat* reciprocalScale,
                       GLfloat reciprocalDepth, PixelRecord* r)
{
    // Fields that the chosen buffer does not fill stay zero.
    memset(r, 0, sizeof(*r));
    if (buffer == GL_DEPTH) {
        r->kind = GL_DEPTH_COMPONENT;
        // The depth is the low 24 bits; the word's top byte is ignored.
        r->depth = (GLfloat)((double)(word & 0xFFFFFFu) * (double)reciprocalDepth);
        return;
    }
    if (buffer == GL_STENCIL) {
        r->kind = GL_STENCIL_INDEX;
        r->index = (int32_t)(word & 0xFFu);
        return;
    }
    if (!rgbaMode) {
        r->kind = GL_COLOR_INDEX;
        r->index = (int32_t)(word & 0xFFu);
        return;
    }
    r->kind = GL_RGBA;
    r->rgba[0] = (GLfloat)((word >> 16) & 0xFFu) * reciprocalScale[0];
    r->rgba[1] = (GLfloat)((word >> 8) & 0xFFu) * reciprocalScale[1];
    r->rgba[2] = (GLfloat)(word & 0xFFu) * reciprocalScale[2];
    // Without an alpha channel the top byte is ignored and the pixel counts as opaque.
    r->rgba[3] = hasAlpha ? (GLfloat)(word >> 24) * reciprocalScale[3] : 1.0f;
}

uint32_t BitmapDataWords(GLsizei width, GLsizei height, const uint8_t* packed, uint32_t* words)
{
    // Must come before the casts below, which would turn a negative size into a huge unsigned one.
    if (width <= 0 || height <= 0) return 0;
    uint32_t rowBytes = ((uint32_t)width + 7u) / 8u;
    uint32_t rowWords = ((uint32_t)width + 31u) / 32u;
    // The counting call returns before packed is read. Width 33 and height 2 give 5 bytes and 2
    // words a row, 4 words in all.
    if (!words) return rowWords * (uint32_t)height;
    for (GLsizei r = 0; r < height; ++r) {
        const uint8_t* row = packed + (size_t)r * rowBytes;
        uint32_t* out = words + (size_t)r * rowWords;
        for (uint32_t w = 0; w < rowWords; ++w) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                uint32_t at = w * 4 + b;
                // The last word of a row may reach past its bytes; without this test it would pick
                // up the next row, or read beyond the bitmap on the last one. At width 33 the
                // second word takes byte 4 at the top and zeros below.
                if (at < rowBytes) word |= (uint32_t)row[at] << (24 - 8 * b);
            }
            out[w] = word;
        }
    }
    return rowWords * (uint32_t)height;
}

static int32_t SaturatedCeil(double v)
{
    // A NaN would pass both limit tests below and reach the cast.
    if (!(v == v)) return 0;
    double c = ceil(v);
    if (c >= 1073741824.0) return 1073741824;
    if (c <= -1073741824.0) return -1073741824;
    return (int32_t)c;
}

// Column c has its centre at c + 0.5, so the first one at or beyond a is ceil(a - 0.5). With r 10,
// zoom 2.5 and i 1 the bounds are 12.5 and 15, giving columns 12 to 14. A narrow pixel may cover
// no centre, and then first equals end.
void ZoomedRange(GLfloat r, GLfloat zoom, int32_t i, int32_t* first, int32_t* end)
{
    double a = (double)r + (double)zoom * (double)i;
    // The same expression as the lower bound of pixel i + 1, so neighbours share an edge exactly,
    // with no gap or overlap. Adding 1.0 in double also avoids integer overflow.
    double b = (double)r + (double)zoom * ((double)i + 1.0);
    if (b < a) {
        double t = a;
        a = b;
        b = t;
    }
    *first = SaturatedCeil(a - 0.5);
    *end = SaturatedCeil(b - 0.5);
}

// ---- accumulation ---------------------------------------------------------------------------------
void MakeAccumFactors(const GLfloat* colourScale, AccumFactors* f)
{
    for (int c = 0; c < 4; ++c) {
        // A scale that is not positive becomes 255, which keeps zero out of the divisions here and
        // in AccumLoadRow.
        GLfloat scale = colourScale[c] > 0.0f ? colourScale[c] : 255.0f;
        f->scale[c] = scale;
        f->load[c] = 32767.0f / scale;
        f->ret[c] = 1.0f / f->load[c];
    }
}

// Truncation toward zero, then the low 16 bits: the buffer wraps instead of saturating.
static inline int16_t Wrap(double v)
{
    if (!(v == v)) return 0;
    // Both limits lie within the 64-bit range, beyond which the cast would be undefined.
    if (v > 4.0e18) v = 4.0e18;
    if (v < -4.0e18) v = -4.0e18;
    // 32768 comes out as -32768, and 40000 as -25536.
    return (int16_t)(uint16_t)((uint64_t)(int64_t)v & 0xFFFFu);
}

void AccumLoadRow(int16_t* e, const uint32_t* words, uint32_t count, GLfloat value, const AccumFactors* f,
                  int accumulate)
{
    // value x load factor x byte, with the factor's division done last so that a full-scale
    // byte loads exactly 32767 x value.
    double k = (double)value * 32767.0;
    for (uint32_t i = 0; i < count; ++i, e += 4) {
        uint32_t w = words[i];
        // Reorders the word's b, g, r, a bytes into the r, g, b, a order of an element.
        double bytes[4] = {(double)((w >> 16) & 0xFFu), (double)((w >> 8) & 0xFFu), (double)(w & 0xFFu),
                           (double)(w >> 24)};
        for (int c = 0; c < 4; ++c) {
            // With value 1 and scale 255, byte 128 gives 16447.75 and is stored as 16447.
            double add = trunc(k * bytes[c] / (double)f->scale[c]);
            e[c] = accumulate ? Wrap((double)e[c] + add) : Wrap(add);
        }
    }
}

void AccumMultRow(int16_t* e, uint32_t count, GLfloat value)
{
    if (value == 0.0f) {
        // An element is four 16-bit values, hence 8 bytes.
        memset(e, 0, (size_t)count * 8u);
        return;
    }
    uint32_t i = 0;
    // Four elements at a time, then the rest.
    for (; i + 4 <= count; i += 4, e += 16) {
        for (int k = 0; k < 16; ++k) e[k] = Wrap(trunc((double)value * (double)e[k]));
    }
    for (; i < count; ++i, e += 4) {
        for (int c = 0; c < 4; ++c) e[c] = Wrap(trunc((double)value * (double)e[c]));
    }
}

void AccumAddRow(int16_t* e, uint32_t count, GLfloat value, const AccumFactors* f)
{
    (void)f;
    int32_t inc[4];
    for (int c = 0; c < 4; ++c) {
        // load factor x scale is 32767 exactly.
        double v = trunc((double)value * 32767.0 + 0.5);
        // Every element gets the same increment, so it is worked out once for the row. Value 0.5
        // gives 16383.5 + 0.5 = 16384.
        inc[c] = Wrap(v);
    }
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4, e += 16) {
        // Adding as unsigned makes the wrap at 16 bits well defined; k & 3 picks the component,
        // since the elements lie one after another.
        for (int k = 0; k < 16; ++k) e[k] = (int16_t)(uint16_t)((uint32_t)(int32_t)e[k] + (uint32_t)inc[k & 3]);
    }
    for (; i < count; ++i, e += 4) {
        for (int c = 0; c < 4; ++c) e[c] = (int16_t)(uint16_t)((uint32_t)(int32_t)e[c] + (uint32_t)inc[c]);
    }
}

void AccumReturnColour(const int16_t* e, GLfloat value, const AccumFactors* f, GLfloat* colour)
{
    for (int c = 0; c < 4; ++c) {
        // The inverse of the load: element 32767 with value 1 returns the full scale.
        double v = (double)e[c] * (double)value * (double)f->scale[c] / 32767.0;
        // Also turns a NaN into 0.
        if (!(v > 0.0)) v = 0.0;
        if (v > f->scale[c]) v = f->scale[c];
        colour[c] = (GLfloat)v;
    }
}

void AccumClearRow(int16_t* e, uint32_t count, const GLfloat* clearValue)
{
    int16_t v[4];
    for (int c = 0; c < 4; ++c) {
        // Limiting to -1..1 keeps the product within -32767..32767, so the cast below cannot
        // overflow.
        GLfloat k = clearValue[c] < -1.0f ? -1.0f : clearValue[c] > 1.0f ? 1.0f : clearValue[c];
        v[c] = (int16_t)trunc(32767.0 * (double)k);
    }
    for (uint32_t i = 0; i < count; ++i, e += 4) memcpy(e, v, sizeof(v));
}
