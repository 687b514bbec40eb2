/*
 * Serves the pixel-format and layer-plane queries from one constant table, so the two kinds of
 * answer cannot disagree. Format numbers count from 1 and go through Row, which turns an unknown
 * number into a null pointer that the public functions report as false. A format's main plane can
 * be described in two ways, as a pixel format or as layer 0, and both read the same Plane. Nothing
 * here changes after start-up, so the functions need no lock.
 */
#include "sim/display/pixel_formats.h"

#include <cstring>

namespace sim {
namespace {

constexpr DWORD kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
constexpr DWORD kDouble = PFD_DOUBLEBUFFER | PFD_SWAP_COPY;

// The table fills this struct by position, so the field order is part of the data. In format 1 the
// run 8, 16, 8, 8, 8, 0, 8, 24 means red 8 bits at shift 16, green at 8, blue at 0 and alpha at
// 24.
struct Plane {
    DWORD flags;
    BYTE pixelType;
    BYTE colourBits;
    BYTE red, redShift, green, greenShift, blue, blueShift, alpha, alphaShift;
    BYTE accum, accumRed, accumGreen, accumBlue, accumAlpha;
    BYTE depth, stencil;
    COLORREF transparent;  // layer planes only
};

// One overlay description serves all overlay planes of a format; with `overlays` at 0 it stays
// zeroed and IsLayerOf keeps callers from reaching it.
struct FormatRow {
    Plane main;
    int overlays;    // planes 1..overlays, described by `overlay`
    Plane overlay;
};

// The one table of formats. Colour words in the frame memories are a << 24 | r << 16 |
// g << 8 | b, which the RGBA shifts describe.
const FormatRow kFormats[] = {
    // 1: double-buffered RGBA with depth, stencil, accumulation and one overlay plane
    {{kWindowGl | kDouble, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 64, 16, 16, 16, 16, 24, 8, 0},
     1,
     {LPD_SUPPORT_OPENGL | LPD_TRANSPARENT | LPD_DOUBLEBUFFER, LPD_TYPE_COLORINDEX, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0}},
    // 2: single-buffered RGBA with depth and stencil
    {{kWindowGl, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 0, 0, 0, 0, 0, 24, 8, 0}, 0, {}},
    // 3: double-buffered colour index with depth
    {{kWindowGl | kDouble, PFD_TYPE_COLORINDEX, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0}, 0, {}},
    // 4: double-buffered RGBA without depth
    {{kWindowGl | kDouble, PFD_TYPE_RGBA, 32, 8, 16, 8, 8, 8, 0, 8, 24, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
};

// Taken from the table, so a new row gets the next format number without another edit. Inserting a
// row in the middle would renumber the formats after it.
constexpr int kFormatCount = (int)(sizeof(kFormats) / sizeof(kFormats[0]));

const FormatRow* Row(int format)
{
    return format >= 1 && format <= kFormatCount ? &kFormats[format - 1] : nullptr;
}

// Layer-plane flags have the same values as the pixel-format flags they correspond to.
DWORD LayerFlags(DWORD pixelFormatFlags)
{
    // The mask drops flags without a layer counterpart, such as PFD_DRAW_TO_WINDOW, which would
    // otherwise show up as stray bits in a layer descriptor.
    return pixelFormatFlags & (LPD_DOUBLEBUFFER | LPD_STEREO | LPD_SUPPORT_GDI | LPD_SUPPORT_OPENGL |
                               LPD_SWAP_EXCHANGE | LPD_SWAP_COPY);
}

void FillLayer(const Plane& plane, int layer, DWORD flags, LAYERPLANEDESCRIPTOR* d)
{
    // Clearing first leaves the fields that the table has no column for, such as the auxiliary
    // buffers, at zero.
    std::memset(d, 0, sizeof(*d));
    d->nSize = sizeof(LAYERPLANEDESCRIPTOR);
    d->nVersion = 1;
    d->dwFlags = flags;
    d->iPixelType = plane.pixelType;
    d->cColorBits = plane.colourBits;
    d->cRedBits = plane.red;
    d->cRedShift = plane.redShift;
    d->cGreenBits = plane.green;
    d->cGreenShift = plane.greenShift;
    d->cBlueBits = plane.blue;
    d->cBlueShift = plane.blueShift;
    d->cAlphaBits = plane.alpha;
    d->cAlphaShift = plane.alphaShift;
    d->cAccumBits = plane.accum;
    d->cAccumRedBits = plane.accumRed;
    d->cAccumGreenBits = plane.accumGreen;
    d->cAccumBlueBits = plane.accumBlue;
    d->cAccumAlphaBits = plane.accumAlpha;
    d->cDepthBits = plane.depth;
    d->cStencilBits = plane.stencil;
    d->iLayerPlane = (BYTE)layer;
    d->crTransparent = plane.transparent;
}

}  // namespace

int PixelFormatCount()
{
    return kFormatCount;
}

bool DescribePixelFormatEntry(int format, PIXELFORMATDESCRIPTOR* d)
{
    const FormatRow* row = Row(format);
    if (!row) {
        return false;
    }
    const Plane& p = row->main;
    std::memset(d, 0, sizeof(*d));
    d->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d->nVersion = 1;
    d->dwFlags = p.flags;
    d->iPixelType = p.pixelType;
    d->cColorBits = p.colourBits;
    d->cRedBits = p.red;
    d->cRedShift = p.redShift;
    d->cGreenBits = p.green;
    d->cGreenShift = p.greenShift;
    d->cBlueBits = p.blue;
    d->cBlueShift = p.blueShift;
    d->cAlphaBits = p.alpha;
    d->cAlphaShift = p.alphaShift;
    d->cAccumBits = p.accum;
    d->cAccumRedBits = p.accumRed;
    d->cAccumGreenBits = p.accumGreen;
    d->cAccumBlueBits = p.accumBlue;
    d->cAccumAlphaBits = p.accumAlpha;
    d->cDepthBits = p.depth;
    d->cStencilBits = p.stencil;
    d->iLayerType = PFD_MAIN_PLANE;
    // Low nibble: overlay planes; high nibble: underlay planes.
    d->bReserved = (BYTE)(row->overlays & 0x0F);
    return true;
}

bool IsLayerOf(int format, int layer)
{
    // Format 1 accepts layers 0 and 1, the others only 0. Negative layers are refused for each
    // format.
    const FormatRow* row = Row(format);
    return row && layer >= 0 && layer <= row->overlays;
}

bool DescribeLayer(int format, int layer, LAYERPLANEDESCRIPTOR* descriptor)
{
    // On failure the descriptor is left untouched. Past this test Row cannot return null, so the
    // pointer below is used without another check.
    if (!IsLayerOf(format, layer)) {
        return false;
    }
    const FormatRow* row = Row(format);
    if (layer == 0) {
        FillLayer(row->main, 0, LayerFlags(row->main.flags), descriptor);
    } else {
        // Overlay flags are stored as LPD_ values already, so they skip LayerFlags, which would
        // strip LPD_TRANSPARENT.
        FillLayer(row->overlay, layer, row->overlay.flags, descriptor);
    }
    return true;
}

}  // namespace sim
