// Texture images as the board keeps them: one 32-bit word per texel, alpha in bits 31-24, red
// 23-16, green 15-8, blue 7-0, filled per base format. The internal formats of OpenGL 1.1 and
// the base format and component code each stands for; the conversion of client pixels into
// texel words (byte-wise for unsigned-byte images, from float RGBA rows otherwise) and back.
//
// The float path takes rows the pixel unpacking has already made: RGBA in [0, 1] per pixel with
// the pixel-transfer operations applied, rows consecutive. Everything the unpack state and the
// transfer operations do happens before; this file only packs.
#ifndef QX4R_ICD_TEXTURE_TEXEL_H
#define QX4R_ICD_TEXTURE_TEXEL_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

// Component codes the GP's level descriptions carry.
#define TEXTURE_COMPONENT_ALPHA 0u
#define TEXTURE_COMPONENT_LUMINANCE 1u
#define TEXTURE_COMPONENT_LUMINANCE_ALPHA 2u
#define TEXTURE_COMPONENT_RGB 3u
#define TEXTURE_COMPONENT_RGBA 4u
#define TEXTURE_COMPONENT_INTENSITY 5u

struct TexelFormat {
    GLenum baseFormat;       // GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA
    uint32_t componentCode;  // TEXTURE_COMPONENT_*
    uint8_t bits[6];         // red, green, blue, alpha, luminance, intensity: 8 or 0
};

// The format an internalformat argument stands for; FALSE for one OpenGL 1.1 does not accept.
BOOL TexelFormatOf(GLint internalFormat, TexelFormat* format);
// The component code of a base format (luminance for anything unknown).
uint32_t TexelComponentCode(GLenum baseFormat);

// The word of a texel from its bytes, for a base format (luminance and intensity from red).
static inline uint32_t PackTexel(GLenum baseFormat, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    switch (baseFormat) {
    case GL_ALPHA: return a << 24;
    case GL_LUMINANCE: return r << 16 | r << 8 | r;
    case GL_LUMINANCE_ALPHA: return a << 24 | r << 16 | r << 8 | r;
    case GL_INTENSITY: return r << 24 | r << 16 | r << 8 | r;
    case GL_RGB: return r << 16 | g << 8 | b;
    default: return a << 24 | r << 16 | g << 8 | b;
    }
}

// TRUE when an image of this format and type can be converted byte-wise: unsigned bytes of a
// format other than colour index (the caller also checks that no pixel transfer is active).
BOOL TexelByteFormat(GLenum format, GLenum type);

// Byte-wise conversion: `height` rows of `width` pixels of `format` (unsigned bytes, `rowBytes`
// apart) into texel words for `baseFormat`, rows `destinationRowTexels` apart.
void ConvertByteRows(const uint8_t* source, GLenum format, int32_t width, int32_t height, int32_t rowBytes,
                     GLenum baseFormat, uint32_t* destination, int32_t destinationRowTexels);

// Float conversion: rows of RGBA floats (width x 4 per row, rows consecutive) into texel words.
// Components are clamped to [0, 1] and rounded to the nearest byte.
void ConvertFloatRows(const GLfloat* rgba, int32_t width, int32_t height, GLenum baseFormat, uint32_t* destination,
                      int32_t destinationRowTexels);

// Framebuffer pixels read as RGBA bytes (4 per pixel, rows consecutive) into texel words.
void ConvertRgbaByteRows(const uint8_t* rgba, int32_t width, int32_t height, GLenum baseFormat, uint32_t* destination,
                         int32_t destinationRowTexels);

// A texel word back to float RGBA for glGetTexImage: GL_ALPHA 0, 0, 0, A; GL_RGB R, G, B, 1;
// GL_LUMINANCE and GL_INTENSITY L, 0, 0, 1; GL_LUMINANCE_ALPHA L, 0, 0, A; GL_RGBA all four.
void ExpandTexel(uint32_t word, GLenum baseFormat, GLfloat* rgba);

#endif
