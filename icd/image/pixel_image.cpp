// Pixel storage: unpacking client images, packing into client memory, and moving single pixels
// between packed images and pixel records.
#include "icd/image/pixel_image.h"

#include <math.h>
#include <string.h>

// ---- formats and types ----------------------------------------------------------------------------
uint32_t PixelFormatComponents(GLenum format)
{
    switch (format) {
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    // Zero marks a format without a layout here; PackedImageBytes turns it into a refusal.
    default:
        return 0;
    }
}

uint32_t PixelTypeBytes(GLenum type)
{
    switch (type) {
    // A bitmap pixel takes a bit, not a byte. The 1 only tells PackedImageBytes that the type is
    // known; the size calculations handle GL_BITMAP before they use this value.
    case GL_BITMAP:
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

int PixelFormatIsIndex(GLenum format)
{
    return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX;
}

int PixelFormatIsColour(GLenum format)
{
    // Relies on the GL values from GL_RED to GL_LUMINANCE_ALPHA being consecutive, with the index
    // and depth formats just below them.
    return format >= GL_RED && format <= GL_LUMINANCE_ALPHA;
}

uint64_t PackedRowBytes(GLsizei width, GLenum format, GLenum type)
{
    uint64_t group = PixelFormatComponents(format);
    if (width <= 0) return 0;
    // Bitmap rows are rounded up to whole bytes, so 10 pixels of one component take 2 bytes. Other
    // types have no padding: 10 GL_RGB pixels of GL_UNSIGNED_BYTE take 30.
    if (type == GL_BITMAP) return ((uint64_t)width * group + 7u) / 8u;
    return (uint64_t)width * group * PixelTypeBytes(type);
}

int PackedImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* bytes)
{
    *bytes = 0;
    if (width < 0 || height < 0 || PixelFormatComponents(format) == 0 || PixelTypeBytes(type) == 0) return 0;
    // Both factors are below 2^35, so the product cannot wrap before it is compared.
    uint64_t row = PackedRowBytes(width, format, type);
    // The row test avoids a division by zero: an image with no width passes with a size of 0
    // bytes.
    if (row != 0 && (uint64_t)height > PIXEL_IMAGE_MAX_BYTES / row) return 0;
    *bytes = row * (uint64_t)height;
    return 1;
}

// Alignment has no flag, because its effect depends on the pixel size; PixelUnpackNeeded tests it
// separately.
uint32_t PixelStoreFlags(const PixelStoreModes* modes)
{
    uint32_t flags = 0;
    if (modes->swapBytes) flags |= PIXEL_STORE_SWAP_BYTES;
    if (modes->lsbFirst) flags |= PIXEL_STORE_LSB_FIRST;
    if (modes->rowLength != 0) flags |= PIXEL_STORE_ROW_LENGTH;
    if (modes->skipRows != 0) flags |= PIXEL_STORE_SKIP_ROWS;
    if (modes->skipPixels != 0) flags |= PIXEL_STORE_SKIP_PIXELS;
    return flags;
}

int PixelUnpackNeeded(const PixelStoreModes* unpack, GLenum format, GLenum type, const void* pixels)
{
    // The pointer must be 4-byte aligned as well for the client's memory to serve as the packed
    // image. Bitmaps go through the copy even with default modes.
    if (PixelStoreFlags(unpack) != 0 || type == GL_BITMAP || ((uintptr_t)pixels & 3u) != 0) return 1;
    uint32_t pixelBytes = PixelFormatComponents(format) * PixelTypeBytes(type);
    uint32_t alignment = unpack->alignment > 0 ? (uint32_t)unpack->alignment : 1u;
    // If a pixel's size is a multiple of the alignment, so is every row's, and rows have no
    // padding. GL_RGB bytes with alignment 4 give 3 % 4 and take the copy, even at widths such as
    // 4 where the 12-byte row happens to fit; GL_RGBA bytes give 0.
    return pixelBytes % alignment != 0;
}

// ---- client row layout ----------------------------------------------------------------------------
struct ClientLayout {
    uint64_t rowBytes;    // distance between the starts of two rows
    uint64_t firstByte;   // offset of the first pixel's byte
    uint32_t firstBit;    // bitmaps: its bit, counted from the most significant
};

static uint64_t RoundUp(uint64_t value, int32_t alignment)
{
    uint64_t a = alignment > 0 ? (uint64_t)alignment : 1u;
    // The division works for any positive alignment, not just powers of two: 30 with alignment 4
    // gives 32. An alignment of 0 or less counts as 1.
    return (value + a - 1u) / a * a;
}

static ClientLayout LayoutOf(const PixelStoreModes* modes, GLsizei width, GLenum format, GLenum type)
{
    ClientLayout layout;
    uint64_t group = PixelFormatComponents(format);
    // A row length replaces the width only in the distance between rows; the number of pixels
    // moved per row remains the width. Row length 10, GL_RGB bytes, alignment 4, 2 skipped rows
    // and 1 skipped pixel give rows of 32 bytes and a first byte at 2 * 32 + 3 = 67.
    uint64_t rowPixels = modes->rowLength > 0 ? (uint64_t)modes->rowLength : (uint64_t)width;
    uint64_t skipRows = modes->skipRows > 0 ? (uint64_t)modes->skipRows : 0u;
    uint64_t skipPixels = modes->skipPixels > 0 ? (uint64_t)modes->skipPixels : 0u;
    if (type == GL_BITMAP) {
        layout.rowBytes = RoundUp((rowPixels * group + 7u) / 8u, modes->alignment);
        layout.firstByte = skipRows * layout.rowBytes + skipPixels * group / 8u;
        // Skipped pixels may end inside a byte: 13 of one component give 1 whole byte and bit 5 of
        // the next.
        layout.firstBit = (uint32_t)((skipPixels * group) % 8u);
    } else {
        uint64_t s = PixelTypeBytes(type);
        layout.rowBytes = RoundUp(rowPixels * group * s, modes->alignment);
        layout.firstByte = skipRows * layout.rowBytes + skipPixels * group * s;
        layout.firstBit = 0;
    }
    return layout;
}

// Gives other code the same offsets UnpackImage and PackImage use. The starting bit of a bitmap is
// not returned.
void ClientRowLayout(const PixelStoreModes* modes, GLsizei width, GLenum format, GLenum type, uint64_t* firstByte,
                     uint64_t* rowBytes)
{
    ClientLayout layout = LayoutOf(modes, width, format, type);
    *firstByte = layout.firstByte;
    *rowBytes = layout.rowBytes;
}

static inline uint8_t ReverseBits(uint8_t b)
{
    // Swaps the nibbles, then the pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and
    // finally 0x80.
    b = (uint8_t)((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = (uint8_t)((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = (uint8_t)((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

// Copies `count` components of `size` bytes, reversing each one's byte order.
static void SwapCopy(uint8_t* out, const uint8_t* in, uint64_t count, uint32_t size)
{
    for (uint64_t i = 0; i < count; ++i, in += size, out += size) {
        // The bytes are read from the far end of the component while the near end is written, so
        // `in` and `out` must not be the same memory.
        for (uint32_t b = 0; b < size; ++b) out[b] = in[size - 1u - b];
    }
}

// The target must hold the size PackedImageBytes gives. Bitmaps are moved bit by bit, swapped
// components one at a time, and everything else by memcpy.
void UnpackImage(const PixelStoreModes* unpack, GLsizei width, GLsizei height, GLenum format, GLenum type,
                 const void* client, void* packed)
{
    if (width <= 0 || height <= 0) return;
    ClientLayout layout = LayoutOf(unpack, width, format, type);
    const uint8_t* source = (const uint8_t*)client + layout.firstByte;
    uint8_t* target = (uint8_t*)packed;
    uint64_t rowBytes = PackedRowBytes(width, format, type);
    if (type == GL_BITMAP) {
        uint64_t bits = (uint64_t)width * PixelFormatComponents(format);
        for (GLsizei r = 0; r < height; ++r, source += layout.rowBytes, target += rowBytes) {
            // The loop below only sets bits, so the row has to start clear; this also zeroes the
            // unused bits of its last byte.
            memset(target, 0, (size_t)rowBytes);
            for (uint64_t i = 0; i < bits; ++i) {
                // Counting from the first bit carries over into later bytes: with firstBit 5,
                // pixel bit 3 is at 8, the top bit of the second byte.
                uint64_t at = layout.firstBit + i;
                uint8_t byte = source[at >> 3];
                // Reversing the byte lets one lookup, counted from the most significant bit, serve
                // both bit orders. The packed row comes out most significant bit first either way.
                if (unpack->lsbFirst) byte = ReverseBits(byte);
                if ((byte >> (7u - (at & 7u))) & 1u) target[i >> 3] |= (uint8_t)(0x80u >> (i & 7u));
            }
        }
        return;
    }
    uint32_t size = PixelTypeBytes(type);
    // Single-byte components have no order to reverse and go on to the plain copies.
    if (unpack->swapBytes && size > 1) {
        uint64_t components = (uint64_t)width * PixelFormatComponents(format);
        for (GLsizei r = 0; r < height; ++r, source += layout.rowBytes, target += rowBytes) {
            SwapCopy(target, source, components, size);
        }
        return;
    }
    // Equal row distances mean no gaps, so one copy moves the whole image. Skipped rows and pixels
    // do not matter here, as `source` already starts past them.
    if (layout.rowBytes == rowBytes) {
        memcpy(target, source, (size_t)(rowBytes * (uint64_t)height));
        return;
    }
    // Just the pixels of each row are copied, so padding after the last row is not read and need
    // not exist.
    for (GLsizei r = 0; r < height; ++r, source += layout.rowBytes, target += rowBytes) {
        memcpy(target, source, (size_t)rowBytes);
    }
}

// The mirror of UnpackImage: `packed` has tight rows in native byte order with bitmaps most
// significant bit first, and the modes describe the client side.
void PackImage(const PixelStoreModes* pack, GLsizei width, GLsizei height, GLenum format, GLenum type,
               const void* packed, void* client)
{
    if (width <= 0 || height <= 0) return;
    ClientLayout layout = LayoutOf(pack, width, format, type);
    uint8_t* target = (uint8_t*)client + layout.firstByte;
    const uint8_t* source = (const uint8_t*)packed;
    uint64_t rowBytes = PackedRowBytes(width, format, type);
    if (type == GL_BITMAP) {
        // Only the written pixels' bits change: the rest of a partial byte keeps its value.
        uint64_t bits = (uint64_t)width * PixelFormatComponents(format);
        for (GLsizei r = 0; r < height; ++r, target += layout.rowBytes, source += rowBytes) {
            for (uint64_t i = 0; i < bits; ++i) {
                uint64_t at = layout.firstBit + i;
                uint32_t set = (source[i >> 3] >> (7u - (i & 7u))) & 1u;
                // The bit order picks the end to count from: position 2 is mask 0x04 with lsbFirst
                // and 0x20 without.
                uint8_t mask = pack->lsbFirst ? (uint8_t)(1u << (at & 7u)) : (uint8_t)(0x80u >> (at & 7u));
                if (set) target[at >> 3] |= mask;
                else target[at >> 3] &= (uint8_t)~mask;
            }
        }
        return;
    }
    uint32_t size = PixelTypeBytes(type);
    if (pack->swapBytes && size > 1) {
        uint64_t components = (uint64_t)width * PixelFormatComponents(format);
        for (GLsizei r = 0; r < height; ++r, target += layout.rowBytes, source += rowBytes) {
            // Writes the row's components and no more, so padding between client rows keeps its
            // value here too.
            SwapCopy(target, source, components, size);
        }
        return;
    }
    // Row by row: the padding between client rows is not ours to write.
    for (GLsizei r = 0; r < height; ++r, target += layout.rowBytes, source += rowBytes) {
        memcpy(target, source, (size_t)rowBytes);
    }
}

// ---- component conversions --------------------------------------------------------------------------
GLfloat ComponentToFloat(GLenum type, const void* component)
{
    switch (type) {
    case GL_UNSIGNED_BYTE: {
        uint8_t c;
        // Components are loaded with memcpy in each case, so the address need not be aligned for
        // the type.
        memcpy(&c, component, 1);
        return (GLfloat)c * (1.0f / 255.0f);
    }
    case GL_BYTE: {
        int8_t c;
        memcpy(&c, component, 1);
        // Signed types map their full range onto [-1, 1] by (2c + 1) / 255: -128 gives -1, 127
        // gives 1, and 0 gives 1/255 rather than 0.
        return (GLfloat)(2 * (int32_t)c + 1) * (1.0f / 255.0f);
    }
    case GL_UNSIGNED_SHORT: {
        uint16_t c;
        memcpy(&c, component, 2);
        return (GLfloat)c * (1.0f / 65535.0f);
    }
    case GL_SHORT: {
        int16_t c;
        memcpy(&c, component, 2);
        return (GLfloat)(2 * (int32_t)c + 1) * (1.0f / 65535.0f);
    }
    case GL_UNSIGNED_INT: {
        uint32_t c;
        memcpy(&c, component, 4);
        // A float cannot hold every 32-bit value or the divisor exactly, so the division is done
        // in double and rounded once at the end.
        return (GLfloat)((double)c / 4294967295.0);
    }
    case GL_INT: {
        int32_t c;
        memcpy(&c, component, 4);
        return (GLfloat)((2.0 * (double)c + 1.0) / 4294967295.0);
    }
    case GL_FLOAT: {
        GLfloat c;
        memcpy(&c, component, 4);
        // Floats pass unchanged, including values outside [0, 1].
        return c;
    }
    default:
        return 0.0f;
    }
}

static double Clamp(double v, double lo, double hi)
{
    // The test is negated because NaN fails every comparison. Without that NaN would reach the
    // integer casts, where its conversion is undefined.
    if (!(v >= lo)) return lo;  // NaN goes to the low end
    return v > hi ? hi : v;
}

void FloatToComponent(GLenum type, GLfloat value, void* component)
{
    double v = value;
    switch (type) {
    case GL_UNSIGNED_BYTE: {
        // Adding a half before the cast rounds to nearest: 0.5 gives 127.5 + 0.5 and is stored as
        // 128.
        uint8_t c = (uint8_t)(Clamp(v, 0.0, 1.0) * 255.0 + 0.5);
        memcpy(component, &c, 1);
        break;
    }
    case GL_BYTE: {
        // Inverts the signed mapping of ComponentToFloat. For -1.0 the sum is -127.5, which floor
        // takes to -128; a bare cast would truncate toward zero and give -127. 1.0 gives 127.
        int8_t c = (int8_t)floor((Clamp(v, -1.0, 1.0) * 255.0 - 1.0) / 2.0 + 0.5);
        memcpy(component, &c, 1);
        break;
    }
    case GL_UNSIGNED_SHORT: {
        uint16_t c = (uint16_t)(Clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
        memcpy(component, &c, 2);
        break;
    }
    case GL_SHORT: {
        int16_t c = (int16_t)floor((Clamp(v, -1.0, 1.0) * 65535.0 - 1.0) / 2.0 + 0.5);
        memcpy(component, &c, 2);
        break;
    }
    case GL_UNSIGNED_INT: {
        uint32_t c = (uint32_t)(Clamp(v, 0.0, 1.0) * 4294967295.0 + 0.5);
        memcpy(component, &c, 4);
        break;
    }
    case GL_INT: {
        // The ends land exactly on the limits of int32_t, which needs the precision of double: 1.0
        // gives 2147483647 and -1.0 gives -2147483648.
        double d = floor((Clamp(v, -1.0, 1.0) * 4294967295.0 - 1.0) / 2.0 + 0.5);
        int32_t c = (int32_t)Clamp(d, -2147483648.0, 2147483647.0);
        memcpy(component, &c, 4);
        break;
    }
    case GL_FLOAT:
        // Float components are stored without clamping, so limiting them is up to the caller.
        memcpy(component, &value, 4);
        break;
    default:
        break;
    }
}

// An index read as an integer: integer types by value, a float as its integer part (rounded
// down) and a 16-bit fraction.
static void IndexFromComponent(GLenum type, const uint8_t* at, int32_t* index, uint16_t* fraction)
{
    *fraction = 0;
    switch (type) {
    case GL_UNSIGNED_BYTE: *index = at[0]; break;
    case GL_BYTE: *index = (int8_t)at[0]; break;
    case GL_UNSIGNED_SHORT: { uint16_t c; memcpy(&c, at, 2); *index = c; break; }
    case GL_SHORT: { int16_t c; memcpy(&c, at, 2); *index = c; break; }
    // The bits are kept, not the value: 0xFFFFFFFF becomes index -1, and IndexToComponent turns it
    // back into 0xFFFFFFFF for the same type.
    case GL_UNSIGNED_INT: { uint32_t c; memcpy(&c, at, 4); *index = (int32_t)c; break; }
    case GL_INT: { int32_t c; memcpy(&c, at, 4); *index = c; break; }
    case GL_FLOAT: {
        GLfloat c;
        memcpy(&c, at, 4);
        // Rounding down keeps the fraction non-negative, as its unsigned type needs: -1.25 becomes
        // index -2 with fraction 0.75 * 65536 = 49152. The clamp keeps the cast to int32_t in
        // range.
        double whole = floor(Clamp(c, -2147483648.0, 2147483647.0));
        *index = (int32_t)whole;
        *fraction = (uint16_t)((Clamp(c, -2147483648.0, 2147483647.0) - whole) * 65536.0);
        break;
    }
    default: *index = 0; break;
    }
}

// ---- fetch and store ------------------------------------------------------------------------------
void FetchPixel(PixelRecord* record, GLsizei column, GLsizei row, GLenum type, GLenum format, GLsizei width,
                const void* packed)
{
    const uint8_t* image = (const uint8_t*)packed;
    // Clearing the record gives the fields this pixel does not set, such as green and blue for
    // GL_RED, the value 0.
    memset(record, 0, sizeof(*record));
    if (type == GL_BITMAP) {
        // Only index formats come as bitmaps: one bit per pixel, each row from a byte boundary.
        uint64_t rowBytes = PackedRowBytes(width, format, type);
        const uint8_t* line = image + (uint64_t)row * rowBytes;
        record->kind = format == GL_STENCIL_INDEX ? GL_STENCIL_INDEX : GL_COLOR_INDEX;
        // The leftmost pixel is the most significant bit: column 10 is in byte 1, shifted down by
        // 5.
        record->index = (line[(uint32_t)column >> 3] >> (7u - ((uint32_t)column & 7u))) & 1u;
        return;
    }
    uint32_t group = PixelFormatComponents(format);
    uint32_t size = PixelTypeBytes(type);
    // Packed rows have no padding, so the pixel number alone gives the address: width 4, row 2,
    // column 1 of GL_RGB bytes is pixel 9, at byte 27. The 64-bit factors keep large images from
    // wrapping.
    const uint8_t* at = image + ((uint64_t)row * (uint64_t)width + (uint64_t)column) * group * size;
    if (PixelFormatIsIndex(format)) {
        record->kind = format;
        IndexFromComponent(type, at, &record->index, &record->fraction);
        return;
    }
    if (format == GL_DEPTH_COMPONENT) {
        record->kind = GL_DEPTH_COMPONENT;
        record->depth = ComponentToFloat(type, at);
        return;
    }
    record->kind = GL_RGBA;
    GLfloat c[4];
    for (uint32_t i = 0; i < group; ++i) c[i] = ComponentToFloat(type, at + i * size);
    GLfloat* rgba = record->rgba;
    // Formats without alpha are opaque; those that carry it overwrite this below.
    rgba[3] = 1.0f;
    switch (format) {
    case GL_RED: rgba[0] = c[0]; break;
    case GL_GREEN: rgba[1] = c[0]; break;
    case GL_BLUE: rgba[2] = c[0]; break;
    case GL_ALPHA: rgba[3] = c[0]; break;
    case GL_RGB: rgba[0] = c[0]; rgba[1] = c[1]; rgba[2] = c[2]; break;
    case GL_RGBA: rgba[0] = c[0]; rgba[1] = c[1]; rgba[2] = c[2]; rgba[3] = c[3]; break;
    // Luminance is copied to all three colours, while alpha keeps the 1 set above.
    case GL_LUMINANCE: rgba[0] = rgba[1] = rgba[2] = c[0]; break;
    case GL_LUMINANCE_ALPHA: rgba[0] = rgba[1] = rgba[2] = c[0]; rgba[3] = c[1]; break;
    default: break;
    }
}

// An index stored as an integer of the type: unsigned types keep the low bits, signed types the
// low bits below their sign.
static void IndexToComponent(GLenum type, int32_t index, uint16_t fraction, uint8_t* at)
{
    switch (type) {
    case GL_UNSIGNED_BYTE: at[0] = (uint8_t)(index & 0xFF); break;
    // Masking off the sign bit means the stored value is not negative: index 200 becomes 72 and -1
    // becomes 127.
    case GL_BYTE: at[0] = (uint8_t)(index & 0x7F); break;
    case GL_UNSIGNED_SHORT: { uint16_t c = (uint16_t)(index & 0xFFFF); memcpy(at, &c, 2); break; }
    case GL_SHORT: { int16_t c = (int16_t)(index & 0x7FFF); memcpy(at, &c, 2); break; }
    case GL_UNSIGNED_INT: { uint32_t c = (uint32_t)index; memcpy(at, &c, 4); break; }
    case GL_INT: { int32_t c = index & 0x7FFFFFFF; memcpy(at, &c, 4); break; }
    case GL_FLOAT: {
        // Double holds a 32-bit index with its 16-bit fraction exactly, so rounding happens only
        // in the cast to float. Index -2 with fraction 49152 gives -1.25 again.
        GLfloat c = (GLfloat)((double)index + (double)fraction / 65536.0);
        memcpy(at, &c, 4);
        break;
    }
    default: break;
    }
}

// Goes by `format` and does not look at the record's kind, so the caller must have filled the
// field that format uses: index, depth or rgba.
void StorePixel(const PixelRecord* record, GLsizei column, GLsizei row, GLenum type, GLenum format, GLsizei width,
                void* packed)
{
    uint8_t* image = (uint8_t*)packed;
    if (type == GL_BITMAP) {
        uint64_t rowBytes = PackedRowBytes(width, format, type);
        uint8_t* line = image + (uint64_t)row * rowBytes;
        uint8_t mask = (uint8_t)(0x80u >> ((uint32_t)column & 7u));
        // Any index other than 0 sets the bit, even 2, whose lowest bit is clear. The other bits
        // of the byte belong to neighbouring pixels and are kept.
        if (record->index != 0) line[(uint32_t)column >> 3] |= mask;
        else line[(uint32_t)column >> 3] &= (uint8_t)~mask;
        return;
    }
    uint32_t group = PixelFormatComponents(format);
    uint32_t size = PixelTypeBytes(type);
    uint8_t* at = image + ((uint64_t)row * (uint64_t)width + (uint64_t)column) * group * size;
    if (PixelFormatIsIndex(format)) {
        IndexToComponent(type, record->index, record->fraction, at);
        return;
    }
    if (format == GL_DEPTH_COMPONENT) {
        FloatToComponent(type, record->depth, at);
        return;
    }
    const GLfloat* rgba = record->rgba;
    GLfloat c[4];
    switch (format) {
    case GL_RED: c[0] = rgba[0]; break;
    case GL_GREEN: c[0] = rgba[1]; break;
    case GL_BLUE: c[0] = rgba[2]; break;
    case GL_ALPHA: c[0] = rgba[3]; break;
    case GL_RGB: c[0] = rgba[0]; c[1] = rgba[1]; c[2] = rgba[2]; break;
    case GL_RGBA: c[0] = rgba[0]; c[1] = rgba[1]; c[2] = rgba[2]; c[3] = rgba[3]; break;
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: {
        // Luminance is the plain sum of the three colours, capped at 1, so storing does not undo
        // FetchPixel: a luminance of 0.25 is fetched as three 0.25s and stored as 0.75.
        GLfloat l = rgba[0] + rgba[1] + rgba[2];
        c[0] = l > 1.0f ? 1.0f : l;
        // Set for GL_LUMINANCE too, but its group of 1 keeps the loop below from storing it.
        c[1] = rgba[3];
        break;
    }
    // Leaves before the loop, as `c` holds no values for an unknown format.
    default: return;
    }
    for (uint32_t i = 0; i < group; ++i) FloatToComponent(type, c[i], at + i * size);
}
