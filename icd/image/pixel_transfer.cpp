// Pixel transfer parameters, the pixel maps and the transfer operations on one pixel.
#include "icd/image/pixel_transfer.h"

#include <math.h>
#include <string.h>

// Turns pixel transfer and zoom parameters into a bit word of non-identity operations, keeps the
// pixel maps, and runs a single pixel through the transfer operations. Parameters enter through
// SetPixelTransfer and map tables through StorePixelMap; ApplyPixelTransfer reads both, along with
// a mode word that must match the current parameters because a zero word skips the colour
// arithmetic. Float and integer maps share the same 4-byte entries, so the map number decides
// which accessor applies. Lookups rely on the size rules that StorePixelMap enforces.
uint32_t PixelModeWord(const PixelModeState* m)
{
    uint32_t word = 0;
    if (m->mapColor) word |= PIXEL_MODE_MAP_COLOR;
    if (m->mapStencil) word |= PIXEL_MODE_MAP_STENCIL;
    if (m->indexShift != 0) word |= PIXEL_MODE_INDEX_SHIFT;
    if (m->indexOffset != 0) word |= PIXEL_MODE_INDEX_OFFSET;
    if (m->redScale != 1.0f) word |= PIXEL_MODE_RED_SCALE;
    if (m->greenScale != 1.0f) word |= PIXEL_MODE_GREEN_SCALE;
    if (m->blueScale != 1.0f) word |= PIXEL_MODE_BLUE_SCALE;
    if (m->alphaScale != 1.0f) word |= PIXEL_MODE_ALPHA_SCALE;
    if (m->depthScale != 1.0f) word |= PIXEL_MODE_DEPTH_SCALE;
    if (m->redBias != 0.0f) word |= PIXEL_MODE_RED_BIAS;
    if (m->greenBias != 0.0f) word |= PIXEL_MODE_GREEN_BIAS;
    if (m->blueBias != 0.0f) word |= PIXEL_MODE_BLUE_BIAS;
    if (m->alphaBias != 0.0f) word |= PIXEL_MODE_ALPHA_BIAS;
    if (m->depthBias != 0.0f) word |= PIXEL_MODE_DEPTH_BIAS;
    if (m->zoomX != 1.0f) word |= PIXEL_MODE_ZOOM_X;
    if (m->zoomY != 1.0f) word |= PIXEL_MODE_ZOOM_Y;
    return word;
}

GLint PixelRoundToInt(GLfloat value)
{
    // Widened to double so that adding 0.5 stays exact: 0.49999997f gives 0, where float
    // arithmetic could round the sum up to 1.
    double v = value;
    if (!(v == v)) return 0;
    double r = v < 0 ? ceil(v - 0.5) : floor(v + 0.5);
    // Both limits are tested before the cast, since converting an out-of-range double to int is
    // undefined.
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return (GLint)-2147483647 - 1;
    return (GLint)r;
}

// Null means the name is neither a scale nor a bias, which SetPixelTransfer reports as
// GL_INVALID_ENUM.
static GLfloat* ScaleOrBias(PixelModeState* m, GLenum pname)
{
    switch (pname) {
    case GL_RED_SCALE: return &m->redScale;
    case GL_RED_BIAS: return &m->redBias;
    case GL_GREEN_SCALE: return &m->greenScale;
    case GL_GREEN_BIAS: return &m->greenBias;
    case GL_BLUE_SCALE: return &m->blueScale;
    case GL_BLUE_BIAS: return &m->blueBias;
    case GL_ALPHA_SCALE: return &m->alphaScale;
    case GL_ALPHA_BIAS: return &m->alphaBias;
    case GL_DEPTH_SCALE: return &m->depthScale;
    case GL_DEPTH_BIAS: return &m->depthBias;
    default: return 0;
    }
}

// Any float can be stored in a scale or bias, unclamped. On an unknown name nothing in the state
// changes and *colourState stays 0.
GLenum SetPixelTransfer(PixelModeState* m, GLenum pname, GLfloat value, int isInteger, int* colourState)
{
    *colourState = 0;
    switch (pname) {
    case GL_MAP_COLOR:
        m->mapColor = value != 0.0f ? GL_TRUE : GL_FALSE;
        *colourState = 1;
        return GL_NO_ERROR;
    case GL_MAP_STENCIL:
        m->mapStencil = value != 0.0f ? GL_TRUE : GL_FALSE;
        return GL_NO_ERROR;
    case GL_INDEX_SHIFT:
    case GL_INDEX_OFFSET: {
        GLint v = isInteger ? (GLint)value : PixelRoundToInt(value);
        if (pname == GL_INDEX_SHIFT) m->indexShift = v;
        else m->indexOffset = v;
        *colourState = 1;
        return GL_NO_ERROR;
    }
    default: {
        GLfloat* field = ScaleOrBias(m, pname);
        if (!field) return GL_INVALID_ENUM;
        *field = value;
        *colourState = pname != GL_DEPTH_SCALE && pname != GL_DEPTH_BIAS;
        return GL_NO_ERROR;
    }
    }
}

// ---- maps ----------------------------------------------------------------------------------------
int PixelMapNumber(GLenum map)
{
    return map >= GL_PIXEL_MAP_I_TO_I && map <= GL_PIXEL_MAP_A_TO_A ? (int)(map - GL_PIXEL_MAP_I_TO_I) : -1;
}

int PixelMapIsInteger(int number)
{
    return number == 0 || number == 1;  // I_TO_I, S_TO_S
}

// Maps indexed by an index (I_TO_I, S_TO_S, I_TO_R .. I_TO_A) must have a power-of-two size.
static int IndexedByIndex(int number)
{
    return number <= 5;
}

// There is no bounds check: with an array present, i must lie in 0..size-1. For an integer map
// this would read the integer's bits as a float, so those go through PixelMapInt.
GLfloat PixelMapFloat(const PixelMap* map, GLint i)
{
    return map->values ? map->values[i] : map->defaultValue;
}

GLint PixelMapInt(const PixelMap* map, GLint i)
{
    if (!map->values) return (GLint)map->defaultValue;
    GLint v;
    // Copies the bits instead of converting the value, matching how StorePixelMap wrote them.
    memcpy(&v, &map->values[i], sizeof(v));
    return v;
}

GLenum StorePixelMap(PixelMap* map, int number, GLsizei size, int form, const void* values)
{
    if (size <= 0) return GL_INVALID_VALUE;
    // A power of two shares no bits with its predecessor: 8 & 7 is 0, but 6 & 5 is 4 and is
    // refused. IndexEntry needs this to wrap by masking.
    if (IndexedByIndex(number) && (size & (size - 1)) != 0) return GL_INVALID_VALUE;
    GLfloat* entries = (GLfloat*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size * sizeof(GLfloat));
    if (!entries) return GL_OUT_OF_MEMORY;
    int integer = PixelMapIsInteger(number);
    for (GLsizei i = 0; i < size; ++i) {
        GLfloat f = 0.0f;
        GLint n = 0;
        // Each form yields both a float and an integer reading; the map's kind then picks the one
        // to store.
        switch (form) {
        case PixelMapFloats: {
            GLfloat v = ((const GLfloat*)values)[i];
            f = v;
            // Entries of the integer maps: value + 0.5 truncated toward zero.
            double t = (double)v + 0.5;
            if (!(t == t)) t = 0;
            if (t > 2147483647.0) t = 2147483647.0;
            if (t < -2147483648.0) t = -2147483648.0;
            n = (GLint)t;
            break;
        }
        case PixelMapUints: {
            GLuint v = ((const GLuint*)values)[i];
            // Divided in double because a float cannot hold every 32-bit value; 4294967295 becomes
            // exactly 1.0.
            f = (GLfloat)((double)v / 4294967295.0);
            n = (GLint)v;
            break;
        }
        default: {
            GLushort v = ((const GLushort*)values)[i];
            f = (GLfloat)v / 65535.0f;
            n = v;
            break;
        }
        }
        if (integer) memcpy(&entries[i], &n, sizeof(n));
        else entries[i] = f;
    }
    // The old array goes only once the new one is filled, so the earlier error returns leave the
    // map untouched.
    if (map->values) HeapFree(GetProcessHeap(), 0, map->values);
    map->values = entries;
    map->size = size;
    return GL_NO_ERROR;
}

// The caller's buffer must have room for map->size entries of the chosen form.
void ReadPixelMap(const PixelMap* map, int number, int form, void* values)
{
    int integer = PixelMapIsInteger(number);
    for (GLint i = 0; i < map->size; ++i) {
        switch (form) {
        case PixelMapFloats:
            ((GLfloat*)values)[i] = integer ? (GLfloat)PixelMapInt(map, i) : PixelMapFloat(map, i);
            break;
        case PixelMapUints: {
            GLuint v;
            if (integer) {
                v = (GLuint)PixelMapInt(map, i);
            } else {
                double f = PixelMapFloat(map, i);
                // Entries given as floats were stored unclamped, so they are limited here before
                // scaling to the unsigned range.
                f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
                v = (GLuint)(f * 4294967295.0 + 0.5);
            }
            ((GLuint*)values)[i] = v;
            break;
        }
        default: {
            GLushort v;
            if (integer) {
                v = (GLushort)PixelMapInt(map, i);
            } else {
                double f = PixelMapFloat(map, i);
                f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
                // Adding 0.5 makes the truncating cast round to nearest: 0.5 gives 32767.5 + 0.5,
                // stored as 32768.
                v = (GLushort)(f * 65535.0 + 0.5);
            }
            ((GLushort*)values)[i] = v;
            break;
        }
        }
    }
}

void FreePixelMaps(PixelMap* maps)
{
    for (int i = 0; i < QX4R_PIXEL_MAP_COUNT; ++i) {
        if (maps[i].values) HeapFree(GetProcessHeap(), 0, maps[i].values);
        maps[i].values = 0;
        // Size 1 keeps lookups valid without an array: IndexEntry's mask and ColourEntry's top
        // index both become 0.
        maps[i].size = 1;
        maps[i].defaultValue = 0.0f;
    }
}

// ---- transfer -------------------------------------------------------------------------------------
static inline GLfloat Clamp01(GLfloat v)
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The entry of an index-indexed map for an index: the integer part, rounded up from a fraction
// of one half, masked to the map's size.
static GLint IndexEntry(const PixelMap* map, int32_t index, uint16_t fraction)
{
    // Unsigned arithmetic lets negative indexes wrap: in a 16-entry map, -1 selects entry 15, and
    // 20 with fraction 0x8000 becomes 21 and selects entry 5.
    uint32_t i = (uint32_t)index + (fraction >= 0x8000u ? 1u : 0u);
    return (GLint)(i & (uint32_t)(map->size - 1));
}

static GLfloat ColourEntry(const PixelMap* map, GLfloat value)
{
    // Scales 0..1 over the entries and rounds to nearest: with 256 entries, 0.5 gives 127.5 + 0.5,
    // entry 128. Values outside the range, and NaN, end at the first or last entry.
    double at = (double)(map->size - 1) * (double)value + 0.5;
    GLint i = at <= 0.0 || !(at == at) ? 0 : at >= (double)(map->size - 1) ? map->size - 1 : (GLint)at;
    return PixelMapFloat(map, i);
}

void ApplyPixelTransfer(const PixelModeState* m, const PixelMap* maps, uint32_t modeWord, int indexToRgba,
                        PixelRecord* r)
{
    if (r->kind == GL_RGBA && modeWord == 0) {
        for (int i = 0; i < 4; ++i) r->rgba[i] = Clamp01(r->rgba[i]);
        return;
    }
    if (r->kind == GL_COLOR_INDEX || r->kind == GL_STENCIL_INDEX) {
        // The index as 32.16 fixed point, shifted, then offset.
        int64_t fixed = (int64_t)((uint64_t)(int64_t)r->index << 16) | r->fraction;
        int32_t shift = m->indexShift;
        if (shift > 0) {
            // The count is capped because shifting a 64-bit value by 64 or more is undefined.
            fixed = (int64_t)((uint64_t)fixed << (shift > 47 ? 47 : shift));
        } else if (shift < 0) {
            fixed >>= (-shift > 63 ? 63 : -shift);
        }
        // The offset touches only the integer part, and the sum wraps to 32 bits. Index 5 with
        // shift -1 and offset 1 becomes 2.5, then 3 with fraction 0x8000, which a map lookup
        // rounds to 4.
        r->index = (int32_t)(uint32_t)((uint64_t)(fixed >> 16) + (uint64_t)(int64_t)m->indexOffset);
        r->fraction = (uint16_t)(fixed & 0xFFFF);
        if (r->kind == GL_COLOR_INDEX && indexToRgba) {
            for (int c = 0; c < 4; ++c) {
                // Maps 2 to 5 are I_TO_R to I_TO_A. This conversion happens whether or not
                // mapColor is set.
                const PixelMap* map = &maps[2 + c];
                r->rgba[c] = Clamp01(PixelMapFloat(map, IndexEntry(map, r->index, r->fraction)));
            }
            r->kind = GL_RGBA;
        } else if (r->kind == GL_COLOR_INDEX && m->mapColor) {
            r->index = PixelMapInt(&maps[0], IndexEntry(&maps[0], r->index, r->fraction));
            r->fraction = 0;
        } else if (r->kind == GL_STENCIL_INDEX && m->mapStencil) {
            r->index = PixelMapInt(&maps[1], IndexEntry(&maps[1], r->index, r->fraction));
            r->fraction = 0;
        }
        return;
    }
    if (r->kind == GL_DEPTH_COMPONENT) {
        r->depth = Clamp01(r->depth * m->depthScale + m->depthBias);
        return;
    }
    const GLfloat scale[4] = {m->redScale, m->greenScale, m->blueScale, m->alphaScale};
    const GLfloat bias[4] = {m->redBias, m->greenBias, m->blueBias, m->alphaBias};
    for (int c = 0; c < 4; ++c) {
        GLfloat v = r->rgba[c] * scale[c] + bias[c];
        // Maps 6 to 9 are R_TO_R to A_TO_A. The lookup follows scale and bias and limits its own
        // input; the clamp after it is still needed because map entries may lie outside 0..1.
        if (m->mapColor) v = ColourEntry(&maps[6 + c], v);
        r->rgba[c] = Clamp01(v);
    }
}
