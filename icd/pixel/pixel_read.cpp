// glReadPixels and the read-back of window rectangles through the display driver.
#include "icd/pixel/pixel_internal.h"

// Serves glReadPixels: checks the call, fetches a window rectangle as 32-bit words and turns it
// into the client's format and type. The entry refuses bad calls, then has the context's
// readPixels hook fill either the client's memory or a tightly packed temporary that PackImage
// spreads out by the pack modes. PixelReadImage behind that hook has two shortcuts for plain byte
// reads; other reads go pixel by pixel through a record and the pixel transfer state. The format
// and type check is shared with drawing, and it has to pass first because the reader does no
// checking of its own.
static GLenum BufferOfFormat(GLenum format)
{
    if (format == GL_STENCIL_INDEX) return GL_STENCIL;
    if (format == GL_DEPTH_COMPONENT) return GL_DEPTH;
    return GL_COLOR;
}

// Expects a size that is not negative and a `packed` image without row padding. Nothing is
// reported to the caller: when the read fails, the conversion is skipped.
void PixelReadImage(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* packed)
{
    PixelPrepareHost(context);
    DrawableCheck(context);
    // Multiplied in 64 bits, since 65536 by 65536 would already wrap to 0 in 32.
    uint64_t count = (uint64_t)width * (uint64_t)height;
    if (count == 0) return;
    GLenum buffer = BufferOfFormat(format);
    BOOL hasAlpha = context->format.alphaBits != 0;
    // Holds only when no transfer state is active and red, green and blue are scaled to 0..255, so
    // a word's components already are the bytes wanted.
    if (format == GL_RGBA && type == GL_UNSIGNED_BYTE && context->pixelModeWord == 0 && context->format.rgba &&
        context->geometry.colorScale[0] == 255.0f && context->geometry.colorScale[1] == 255.0f &&
        context->geometry.colorScale[2] == 255.0f) {
        // A colour word is as big as an RGBA pixel: read into the image and convert in place.
        if (PixelReadWords(context, buffer, x, y, width, height, (uint32_t*)packed)) {
            ColourWordsToRgbaBytes((const uint32_t*)packed, (uint32_t)count, hasAlpha, (uint8_t*)packed);
        }
        return;
    }
    // One 32-bit word per pixel whatever the format, so a 10 by 3 rectangle takes 120 bytes.
    uint32_t* words = (uint32_t*)PixelAllocate(count * 4u, FALSE);
    if (!words) return;
    if (!PixelReadWords(context, buffer, x, y, width, height, words)) {
        PixelFree(words);
        return;
    }
    // Without transfer work the index is stored as it is, cut to its low 8 bits: 0x1FF becomes
    // 0xFF.
    if (format == GL_COLOR_INDEX && type == GL_UNSIGNED_BYTE && context->pixelModeWord == 0) {
        uint8_t* out = (uint8_t*)packed;
        for (uint64_t i = 0; i < count; ++i) out[i] = (uint8_t)words[i];
    } else {
        GLfloat reciprocal[4];
        PixelReciprocalScale(context, reciprocal);
        GLfloat reciprocalDepth = 1.0f / (GLfloat)context->depthMaximum;
        int indexToRgba = !PixelFormatIsIndex(format);
        // Eight bitmap pixels share a byte, so the image starts out as zeros rather than as
        // whatever the memory held.
        if (type == GL_BITMAP) {
            memset(packed, 0, (size_t)(PackedRowBytes(width, format, type) * (uint64_t)height));
        }
        // Runs on across rows because the words have no gaps: at width 10, row 2 column 3 is word
        // 23.
        uint64_t at = 0;
        for (GLsizei r = 0; r < height; ++r) {
            for (GLsizei c = 0; c < width; ++c, ++at) {
                PixelRecord record;
                PixelRecordOfWord(words[at], buffer, context->format.rgba, hasAlpha, reciprocal, reciprocalDepth,
                                  &record);
                ApplyPixelTransfer(&context->gl.attrib.pixelMode, context->gl.pixelMap, context->pixelModeWord,
                                   indexToRgba, &record);
                StorePixel(&record, c, r, type, format, width, packed);
            }
        }
    }
    PixelFree(words);
}

// What a format asks of the pixel format for glDrawPixels and for glReadPixels.
enum PixelFormatNeed { NeedNothing, NeedRgba, NeedColourIndex, NeedDepth, NeedStencil, NeedUnknown };

// Drawing and reading differ: colour can be read from any pixel format but drawn only to an RGBA
// one, while indices can be drawn to any but read only from a colour-index one. Stencil needs its
// buffer both ways, depth only for reading.
static PixelFormatNeed FormatNeed(GLenum format, BOOL read)
{
    if (PixelFormatIsColour(format)) return read ? NeedNothing : NeedRgba;
    switch (format) {
    case GL_COLOR_INDEX: return read ? NeedColourIndex : NeedNothing;
    case GL_STENCIL_INDEX: return NeedStencil;
    case GL_DEPTH_COMPONENT: return read ? NeedDepth : NeedNothing;
    default: return NeedUnknown;
    }
}

BOOL PixelCheckFormatAndType(GlContext* context, GLenum format, GLenum type, BOOL read)
{
    const PixelFormatFacts* f = &context->format;
    BOOL met = TRUE;
    switch (FormatNeed(format, read)) {
    case NeedUnknown:
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    case NeedRgba: met = f->rgba != 0; break;
    case NeedColourIndex: met = f->colorIndex != 0; break;
    case NeedDepth: met = f->depthPresent != 0; break;
    case NeedStencil: met = f->stencilPresent != 0; break;
    default: break;
    }
    if (!met) {
        RecordError(context, GL_INVALID_OPERATION);
        return FALSE;
    }
    // GL_BITMAP lies outside the numeric range tested further down, so it is settled here, and
    // only for index formats.
    if (type == GL_BITMAP) {
        if (!PixelFormatIsIndex(format)) {
            RecordError(context, GL_INVALID_ENUM);
            return FALSE;
        }
        if (read && f->rgba && format == GL_COLOR_INDEX) {
            RecordError(context, GL_INVALID_OPERATION);
            return FALSE;
        }
        return TRUE;
    }
    // The accepted types are the consecutive values GL_BYTE (0x1400) to GL_FLOAT (0x1406); 0x1407,
    // GL_2_BYTES, is refused.
    if (type < GL_BYTE || type > GL_FLOAT) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    return TRUE;
}

static void APIENTRY Impl_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                     GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // Comes before the test for an empty size, so a read of no pixels still records a wrong format
    // or type.
    if (!PixelCheckFormatAndType(context, format, type, TRUE)) return;
    uint64_t bytes = 0;
    if (!pixels || width == 0 || height == 0 || !PackedImageBytes(width, height, format, type, &bytes)) return;
    // With the default pack modes and rows that need no padding, the packed image is the
    // client's image: read straight into it.
    const PixelStoreModes* pack = &context->gl.pack;
    uint64_t rowBytes = PackedRowBytes(width, format, type);
    uint32_t alignment = pack->alignment > 0 ? (uint32_t)pack->alignment : 1u;
    // With alignment 4, a row of 12 bytes can go straight to the client, but one of 9 leaves a
    // remainder of 1 and takes the temporary image.
    if (context->pixelStoreFlags[1] == 0 && type != GL_BITMAP && rowBytes % alignment == 0) {
        context->pixel.readPixels(context, x, y, width, height, format, type, pixels);
        return;
    }
    void* packed = PixelAllocate(bytes, TRUE);
    if (!packed) return;
    context->pixel.readPixels(context, x, y, width, height, format, type, packed);
    // Only this step applies the pack modes; the reader knows nothing of them.
    PackImage(pack, width, height, format, type, packed, pixels);
    PixelFree(packed);
}

void InstallReadPixelsEntry(GLCLTPROCTABLE* direct)
{
    direct->glDispatchTable.ReadPixels = Impl_ReadPixels;
}
