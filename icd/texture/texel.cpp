/*
 * Turns client pixels into the 32-bit texel words of a base format, and a word back into float
 * RGBA. TexelFormatOf first reduces an internal format to its base format, which the converters
 * then take as an argument. Unsigned bytes go through ConvertByteRows, which picks a row loop
 * built for that base format; float rows go through ConvertFloatRows. Both build their words with
 * PackTexel, or an equivalent shuffle for RGBA to RGBA, so ExpandTexel can rely on one layout. No
 * state is kept between calls.
 */
#include "icd/texture/texel.h"

#include "icd/image/pixel_image.h"

#include <string.h>

// Every internal format is stored with 8 bits per component of its base format; the sized
// formats only choose the base format.
struct InternalFormatEntry {
    // Both ends are included; a single value has first equal to last.
    GLint first, last;  // a range of internalformat values
    GLenum baseFormat;
};

// The ranges rely on OpenGL numbering the sized formats of one base format consecutively: GL_RGB5
// falls between GL_RGB4 and GL_RGB16 and so needs no entry of its own. They do not overlap, so the
// order of entries has no effect on the result.
static const InternalFormatEntry InternalFormats[] = {
    {1, 1, GL_LUMINANCE},
    {2, 2, GL_LUMINANCE_ALPHA},
    {3, 3, GL_RGB},
    {4, 4, GL_RGBA},
    {GL_ALPHA, GL_ALPHA, GL_ALPHA},
    {GL_RGB, GL_RGB, GL_RGB},
    {GL_RGBA, GL_RGBA, GL_RGBA},
    {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_R3_G3_B2, GL_R3_G3_B2, GL_RGB},
    {GL_ALPHA4, GL_ALPHA16, GL_ALPHA},
    {GL_LUMINANCE4, GL_LUMINANCE16, GL_LUMINANCE},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA},
    {GL_INTENSITY, GL_INTENSITY16, GL_INTENSITY},
    {GL_RGB4, GL_RGB16, GL_RGB},
    {GL_RGBA2, GL_RGBA16, GL_RGBA},
};

uint32_t TexelComponentCode(GLenum baseFormat)
{
    switch (baseFormat) {
    case GL_ALPHA: return TEXTURE_COMPONENT_ALPHA;
    case GL_LUMINANCE_ALPHA: return TEXTURE_COMPONENT_LUMINANCE_ALPHA;
    case GL_RGB: return TEXTURE_COMPONENT_RGB;
    case GL_RGBA: return TEXTURE_COMPONENT_RGBA;
    case GL_INTENSITY: return TEXTURE_COMPONENT_INTENSITY;
    // GL_LUMINANCE itself is answered here as well.
    default: return TEXTURE_COMPONENT_LUMINANCE;
    }
}

// Searches the table and fills the format from the entry's base format. On FALSE the structure has
// not been written, so the caller must not read it.
BOOL TexelFormatOf(GLint internalFormat, TexelFormat* format)
{
    for (uint32_t i = 0; i < sizeof(InternalFormats) / sizeof(InternalFormats[0]); ++i) {
        const InternalFormatEntry* e = &InternalFormats[i];
        if (internalFormat < e->first || internalFormat > e->last) continue;
        GLenum base = e->baseFormat;
        format->baseFormat = base;
        format->componentCode = TexelComponentCode(base);
        BOOL colour = base == GL_RGB || base == GL_RGBA;
        // GL_RGB5_A1 lies in the GL_RGBA range and gives 8, 8, 8, 8, 0, 0: the bits of the base
        // format, not the 5 and 1 in its name.
        format->bits[0] = format->bits[1] = format->bits[2] = colour ? 8 : 0;
        format->bits[3] = base == GL_ALPHA || base == GL_LUMINANCE_ALPHA || base == GL_RGBA ? 8 : 0;
        format->bits[4] = base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA ? 8 : 0;
        // Intensity reports its bits here alone, although PackTexel also copies the value into the
        // alpha byte of the word.
        format->bits[5] = base == GL_INTENSITY ? 8 : 0;
        return TRUE;
    }
    return FALSE;
}

BOOL TexelByteFormat(GLenum format, GLenum type)
{
    return type == GL_UNSIGNED_BYTE && PixelFormatIsColour(format);
}

// One row per format, each a loop without a test per texel. The conversion is the bulk of a
// texture upload's work: these loops are built for vector code where the target has it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
#endif
// Where the loader resolves functions at load time, the wider vector units a processor has are
// used too.
#if defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && defined(__x86_64__)
#define TEXEL_VECTOR_CLONES __attribute__((target_clones("default", "avx2")))
#else
#define TEXEL_VECTOR_CLONES
#endif

// Base is a template argument so that PackTexel's switch is settled at compile time and the loops
// stay free of it. Source and destination are declared __restrict and must not overlap.
template <GLenum Base>
TEXEL_VECTOR_CLONES static void ByteRow(const uint8_t* __restrict s, GLenum format, int32_t width,
                                        uint32_t* __restrict d)
{
    int32_t x;
    switch (format) {
    case GL_RGBA:
        if (Base == GL_RGBA) {
            // Bytes r, g, b, a read as one little-endian word are a b g r: swap red and blue, in
            // a loop the compiler turns into vector code.
            for (x = 0; x < width; ++x) {
                uint32_t w;
                // memcpy because a client's row may start at any address; a direct word read would
                // need alignment.
                memcpy(&w, s + 4 * x, 4);
                // Bytes 11, 22, 33, 44 (hex) read as 0x44332211. The mask keeps 0x44002200, blue
                // 0x33 drops to the low byte and red 0x11 rises to bits 23-16, giving 0x44112233.
                d[x] = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
            }
            break;
        }
        for (x = 0; x < width; ++x, s += 4) d[x] = PackTexel(Base, s[0], s[1], s[2], s[3]);
        break;
    case GL_RGB:
        // A source without alpha counts as opaque, hence 255.
        for (x = 0; x < width; ++x, s += 3) d[x] = PackTexel(Base, s[0], s[1], s[2], 255);
        break;
    case GL_LUMINANCE:
        for (x = 0; x < width; ++x) d[x] = PackTexel(Base, s[x], s[x], s[x], 255);
        break;
    case GL_LUMINANCE_ALPHA:
        for (x = 0; x < width; ++x, s += 2) d[x] = PackTexel(Base, s[0], s[0], s[0], s[1]);
        break;
    case GL_ALPHA:
        // Colour is zero for an alpha-only source: a byte of 0x80 in an RGBA texture gives
        // 0x80000000.
        for (x = 0; x < width; ++x) d[x] = PackTexel(Base, 0, 0, 0, s[x]);
        break;
    case GL_RED:
        for (x = 0; x < width; ++x) d[x] = PackTexel(Base, s[x], 0, 0, 255);
        break;
    case GL_GREEN:
        // Luminance and intensity take their value from red, so a green-only source gives 0 in
        // such a texture.
        for (x = 0; x < width; ++x) d[x] = PackTexel(Base, 0, s[x], 0, 255);
        break;
    default:  // GL_BLUE
        for (x = 0; x < width; ++x) d[x] = PackTexel(Base, 0, 0, s[x], 255);
        break;
    }
}


template <GLenum Base>
static void ByteRows(const uint8_t* source, GLenum format, int32_t width, int32_t height, int32_t rowBytes,
                     uint32_t* destination, int32_t destinationRowTexels)
{
    for (int32_t y = 0; y < height; ++y) {
        // Offsets are computed at pointer width, so a large image does not overflow a 32-bit
        // product. The source stride counts bytes and the destination stride texels.
        ByteRow<Base>(source + (intptr_t)y * rowBytes, format, width, destination + (intptr_t)y * destinationRowTexels);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void ConvertByteRows(const uint8_t* source, GLenum format, int32_t width, int32_t height, int32_t rowBytes,
                     GLenum baseFormat, uint32_t* destination, int32_t destinationRowTexels)
{
    // Chooses the template once for the image, leaving no base format test for the rows. GL_RGBA
    // is the default case.
    switch (baseFormat) {
    case GL_ALPHA: ByteRows<GL_ALPHA>(source, format, width, height, rowBytes, destination, destinationRowTexels); break;
    case GL_LUMINANCE:
        ByteRows<GL_LUMINANCE>(source, format, width, height, rowBytes, destination, destinationRowTexels);
        break;
    case GL_LUMINANCE_ALPHA:
        ByteRows<GL_LUMINANCE_ALPHA>(source, format, width, height, rowBytes, destination, destinationRowTexels);
        break;
    case GL_INTENSITY:
        ByteRows<GL_INTENSITY>(source, format, width, height, rowBytes, destination, destinationRowTexels);
        break;
    case GL_RGB: ByteRows<GL_RGB>(source, format, width, height, rowBytes, destination, destinationRowTexels); break;
    default: ByteRows<GL_RGBA>(source, format, width, height, rowBytes, destination, destinationRowTexels); break;
    }
}

static inline uint32_t ByteOf(GLfloat value)
{
    // Written as a negated test so that NaN gives 0 along with zero and negative values; casting a
    // NaN to an integer is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Adding a half before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return (uint32_t)(value * 255.0f + 0.5f);
}

void ConvertFloatRows(const GLfloat* rgba, int32_t width, int32_t height, GLenum baseFormat, uint32_t* destination,
                      int32_t destinationRowTexels)
{
    for (int32_t y = 0; y < height; ++y) {
        // Source rows follow each other without padding, width * 4 floats apart, whereas the
        // destination may have a longer row.
        const GLfloat* s = rgba + (intptr_t)y * width * 4;
        uint32_t* d = destination + (intptr_t)y * destinationRowTexels;
        for (int32_t x = 0; x < width; ++x, s += 4) {
            d[x] = PackTexel(baseFormat, ByteOf(s[0]), ByteOf(s[1]), ByteOf(s[2]), ByteOf(s[3]));
        }
    }
}

void ConvertRgbaByteRows(const uint8_t* rgba, int32_t width, int32_t height, GLenum baseFormat, uint32_t* destination,
                         int32_t destinationRowTexels)
{
    // The rows are packed, so the stride is simply four bytes per pixel.
    ConvertByteRows(rgba, GL_RGBA, width, height, width * 4, baseFormat, destination, destinationRowTexels);
}

void ExpandTexel(uint32_t word, GLenum baseFormat, GLfloat* rgba)
{
    // Dividing by 255 makes a full byte exactly 1.0; dividing by 256 would not.
    GLfloat a = (GLfloat)(word >> 24) / 255.0f, r = (GLfloat)((word >> 16) & 0xFFu) / 255.0f;
    GLfloat g = (GLfloat)((word >> 8) & 0xFFu) / 255.0f, b = (GLfloat)(word & 0xFFu) / 255.0f;
    switch (baseFormat) {
    case GL_ALPHA: rgba[0] = rgba[1] = rgba[2] = 0.0f; rgba[3] = a; break;
    case GL_RGB: rgba[0] = r; rgba[1] = g; rgba[2] = b; rgba[3] = 1.0f; break;
    case GL_LUMINANCE:
    // PackTexel put the value in red, green and blue alike, so reading red is enough. The alpha
    // byte that intensity also filled is ignored.
    case GL_INTENSITY: rgba[0] = r; rgba[1] = rgba[2] = 0.0f; rgba[3] = 1.0f; break;
    // The word 0x80404040 gives 64 / 255, about 0.251, then 0, 0 and 128 / 255, about 0.502.
    case GL_LUMINANCE_ALPHA: rgba[0] = r; rgba[1] = rgba[2] = 0.0f; rgba[3] = a; break;
    default: rgba[0] = r; rgba[1] = g; rgba[2] = b; rgba[3] = a; break;
    }
}
