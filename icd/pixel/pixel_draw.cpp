// Pixel rectangles and bitmaps at the raster position: glBitmap, glDrawPixels, glCopyPixels.
// The GP draws them when it can do so unaided (the image travels in command words, eight at a
// time); otherwise the host makes the fragments itself with the OpenGL zoom rule.
#include <math.h>

#include "icd/pixel/pixel_internal.h"

// ---- shared helpers ---------------------------------------------------------------------------------
void PixelPrepareHost(GlContext* context)
{
    // Attributes are read back first, then derived values are recomputed and last the host
    // procedures are revalidated, so that no step works from stale input. Callers fetch procedure
    // pointers such as fragmentWriter after this call, since it may replace them.
    if (context->attributeStale[0] | context->attributeStale[1] | context->attributeStale[2] |
        context->attributeStale[3]) {
        ReadBackStaleAttributes(context);
    }
    if (context->hostDerivedStale) RecomputeDerivedValues(context);
    if (context->hostDirty) RevalidateHostProcedures(context);
}

void PixelSendRasterWindow(GlContext* context)
{
    GeometryContext* g = &context->geometry;
    // Two flags track the raster position: gpRasterCurrent says that the board has the current
    // one, hostRasterCurrent that the host has. One of them has to hold at any time. When this
    // flag is clear, the host's copy must therefore be good, and it is what gets sent.
    if (g->gpRasterCurrent) return;
    const GLfloat* p = context->gl.attrib.current.rasterPosition;
    uint32_t* words = RingEmit(context, GpCode_RasterWindowPos, 2);
    // The host keeps the position with the window bias, the board takes it without: 110.5 with a
    // bias of 100 is sent as 10.5.
    PutFloatWord(&words[1], p[0] - context->windowBiasX);
    PutFloatWord(&words[2], p[1] - context->windowBiasY);
    g->gpRasterCurrent = 1;
}

void PixelReciprocalScale(const GlContext* context, GLfloat* reciprocal)
{
    const GLfloat* scale = context->geometry.colorScale;
    // A scale of zero or less would give a useless reciprocal, so 1/255 takes its place.
    for (int i = 0; i < 4; ++i) reciprocal[i] = scale[i] > 0.0f ? 1.0f / scale[i] : 1.0f / 255.0f;
}

// The raster colour as a fragment colour: colour-buffer units, or the raster index.
static void RasterFragmentColour(GlContext* context, GLfloat* colour)
{
    const CurrentState* current = &context->gl.attrib.current;
    if (context->format.colorIndex) {
        // In colour-index mode the index travels in the first component and the others stay zero;
        // the fragment code here and SendRasterColour's caller rely on that place.
        colour[0] = current->rasterIndex;
        colour[1] = colour[2] = colour[3] = 0.0f;
        return;
    }
    const GLfloat* scale = context->geometry.colorScale;
    for (int i = 0; i < 4; ++i) {
        GLfloat c = current->rasterColor[i];
        // The clamp comes before the scaling, so the result stays within the component's range:
        // 0.5 at a scale of 255 gives 127.5, and 1.7 gives 255.
        c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
        colour[i] = c * scale[i];
    }
}

// Texturing from the raster texture coordinates and fog from the raster distance, as a point
// at the raster position would get them.
static void TextureAndFog(GlContext* context, GLfloat* colour)
{
    // Works on colour in place, texture first and fog on the textured result. A caller that needs
    // the untextured colour again must keep its own copy.
    const CurrentState* current = &context->gl.attrib.current;
    if (context->raster.textureFragment) {
        GLfloat q = current->rasterTexCoord[3];
        // The coordinates are divided by q: s = 2 with q = 4 looks up 0.5. A q of zero gives
        // coordinate 0 instead of a division by zero.
        GLfloat inverse = q == 0.0f ? 0.0f : 1.0f / q;
        context->raster.textureFragment(context, colour, current->rasterTexCoord[0] * inverse,
                                        current->rasterTexCoord[1] * inverse, 1.0f);
    }
    if (context->gl.attrib.enable.fog && context->raster.pointFog) {
        context->raster.pointFog(context, colour, current->rasterDistance);
    }
}

static int32_t RasterDepthUnits(const GlContext* context)
{
    double z = context->gl.attrib.current.rasterPosition[2];
    // Written as a negated comparison so that NaN also ends up at depth 0. Both limits are tested
    // before the cast, which keeps the conversion to an integer in range; in between the value is
    // rounded, 10.5 to 11.
    if (!(z > 0.0)) return 0;
    if (z >= (double)context->depthMaximum) return (int32_t)context->depthMaximum;
    return (int32_t)(z + 0.5);
}

// A run of data words in pieces of eight with one code and a closing piece with another.
struct WordRun {
    GlContext* context;
    uint32_t pieceCode;
    uint32_t closeCode;
    // Words wait here until there are eight. Between calls count is 0 to 7, and RunClose must
    // follow the last RunPut or the remainder is never sent.
    uint32_t pending[8];
    uint32_t count;
};

static inline void RunPut(WordRun* run, uint32_t word)
{
    // The eighth word sends the piece at once, so the next call finds room. 19 words go out as two
    // pieces of eight with three left for RunClose.
    run->pending[run->count++] = word;
    if (run->count == 8) {
        uint32_t* words = RingEmit(run->context, run->pieceCode, 8);
        memcpy(&words[1], run->pending, sizeof(run->pending));
        run->count = 0;
    }
}

static void RunClose(WordRun* run)
{
    // A run that ended on a full piece needs no closing piece. Otherwise the closing command
    // starts with the number of data words: three left over make a command of four words, the
    // count and the three.
    if (run->count == 0) return;
    uint32_t* words = RingEmit(run->context, run->closeCode, run->count + 1);
    words[1] = run->count;
    memcpy(&words[2], run->pending, run->count * 4u);
    run->count = 0;
}

// ---- bitmaps ----------------------------------------------------------------------------------------
static void AdvanceRaster(GlContext* context, const BitmapHeader* header)
{
    // Moves the host's copy alone. Callers make that copy current beforehand and clear
    // gpRasterCurrent afterwards, so that the board is sent the new position before it next draws
    // from it.
    context->gl.attrib.current.rasterPosition[0] += header->xmove;
    context->gl.attrib.current.rasterPosition[1] += header->ymove;
}

// The header words {width, height, xorig, yorig, xmove, ymove} of Bitmap and ListBitmap.
static void PutBitmapHeader(uint32_t* words, const BitmapHeader* header)
{
    words[0] = (uint32_t)header->width;
    words[1] = (uint32_t)header->height;
    PutFloatWord(&words[2], header->xorig);
    PutFloatWord(&words[3], header->yorig);
    PutFloatWord(&words[4], header->xmove);
    PutFloatWord(&words[5], header->ymove);
}

// A packed bitmap's data words: each row starts a new word, the row's first byte in the top
// byte of its first word, sent in pieces of eight with `pieceCode` and a closing `closeCode`.
static void SendBitmapWords(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap, uint32_t pieceCode,
                            uint32_t closeCode)
{
    // Without an image no data follows the header; the caller's header and end commands still go
    // out, so the raster position moves.
    if (!bitmap || header->width <= 0 || header->height <= 0) return;
    WordRun run = {context, pieceCode, closeCode, {0}, 0};
    // A row of 17 pixels has three bytes and fills one word; one of 40 pixels has five bytes and
    // fills two words.
    uint32_t rowBytes = ((uint32_t)header->width + 7u) / 8u;
    uint32_t rowWords = ((uint32_t)header->width + 31u) / 32u;
    for (int32_t r = 0; r < header->height; ++r) {
        const GLubyte* row = bitmap + (size_t)r * rowBytes;
        for (uint32_t w = 0; w < rowWords; ++w) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                uint32_t at = w * 4 + b;
                // The test keeps the last word of a row from taking bytes of the next row or from
                // beyond the image. For 17 pixels the lowest byte of the word stays zero.
                if (at < rowBytes) word |= (uint32_t)row[at] << (24 - 8 * b);
            }
            RunPut(&run, word);
        }
    }
    RunClose(&run);
}

static void GpBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap)
{
    // The board places the bitmap at its own raster position, so a changed host position has to go
    // ahead of the command.
    PixelSendRasterWindow(context);
    uint32_t* words = RingEmit(context, GpCode_Bitmap, 6);
    PutBitmapHeader(&words[1], header);
    SendBitmapWords(context, header, bitmap, GpCode_ImageDataPiece, GpCode_ImageDataClose);
    words = RingEmit(context, GpCode_BitmapEnd, 1);
    words[1] = 0;
    // The GP moved its raster position; the host's copy is read back when it is needed.
    context->geometry.hostRasterCurrent = 0;
}

static void HostBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap)
{
    // The position is both read and advanced below. If a board bitmap moved it earlier, the host's
    // copy is out of date until this call.
    MakeHostRasterCurrent(context);
    PixelPrepareHost(context);
    if (bitmap && header->width > 0 && header->height > 0) {
        FragmentRecord fragment;
        memset(&fragment, 0, sizeof(fragment));
        // The whole bitmap has one colour and one depth, both taken from the raster position, so
        // texture and fog are worked out once before the loops.
        RasterFragmentColour(context, fragment.color);
        TextureAndFog(context, fragment.color);
        fragment.z = RasterDepthUnits(context);
        fragment.coverage = 1.0f;
        const GLfloat* p = context->gl.attrib.current.rasterPosition;
        // The lower left corner is held in 64 bits, so the differences with the clip edges below
        // cannot overflow even for a position far outside the window.
        int64_t x0 = SaturatedWhole(p[0] - header->xorig);
        int64_t y0 = SaturatedWhole(p[1] - header->yorig);
        const int32_t* clip = context->hostScissor;
        // Clipping is done on bitmap rows and columns, so the loops need no test per pixel. With
        // y0 = -3, a clip from 0 to 10 and a height of 20, rows 3 to 12 are visited and land on
        // window rows 0 to 9.
        int64_t rowFirst = clip[1] - y0 > 0 ? clip[1] - y0 : 0;
        int64_t rowEnd = clip[3] - y0 < header->height ? clip[3] - y0 : header->height;
        int64_t columnFirst = clip[0] - x0 > 0 ? clip[0] - x0 : 0;
        int64_t columnEnd = clip[2] - x0 < header->width ? clip[2] - x0 : header->width;
        uint32_t rowBytes = ((uint32_t)header->width + 7u) / 8u;
        FragmentWriterProc writer = context->raster.fragmentWriter;
        EmitPixelBracket(context, PIXEL_FRAGMENT_PRIMITIVE);
        for (int64_t r = rowFirst; r < rowEnd; ++r) {
            const GLubyte* row = bitmap + (size_t)r * rowBytes;
            fragment.y = (int32_t)(y0 + r);
            for (int64_t c = columnFirst; c < columnEnd; ++c) {
                // The leftmost pixel is the top bit of its byte: column 10 is in byte 1, shifted
                // down by 7 - 2 = 5. Clear bits make no fragment, so the background stays.
                if ((row[c >> 3] >> (7 - (c & 7))) & 1) {
                    fragment.x = (int32_t)(x0 + c);
                    writer(context, &fragment);
                }
            }
        }
        EmitPixelBracketEnd(context);
    }
    // The position moves even when there was no image or the clip left nothing of it.
    AdvanceRaster(context, header);
    context->geometry.gpRasterCurrent = 0;
}

void PixelPackedBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap)
{
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    // With an invalid raster position the bitmap is dropped whole: nothing is drawn, no token is
    // written and the position does not move.
    if (!context->gl.attrib.current.rasterValid) return;
    GLenum mode = context->gl.renderMode;
    if (mode == GL_SELECT || mode == GL_FEEDBACK) {
        // The position moves in both modes; feedback writes the bitmap token first.
        MakeHostRasterCurrent(context);
        // The token goes out before the move, so feedback reports the position at which the bitmap
        // would have been drawn.
        if (mode == GL_FEEDBACK) FeedbackPixelVertex(context, (GLfloat)GL_BITMAP_TOKEN);
        AdvanceRaster(context, header);
        context->geometry.gpRasterCurrent = 0;
        return;
    }
    DrawableCheck(context);
    // Both paths end with the position advanced but leave opposite flags: after GpBitmap the
    // host's copy is out of date, after HostBitmap the board's is.
    if (!(context->hostReasons & BITMAP_HOST_REASONS)) {
        GpBitmap(context, header, bitmap);
    } else {
        HostBitmap(context, header, bitmap);
    }
}

void PixelClientBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap)
{
    uint64_t bytes = 0;
    // PackedImageBytes is reached only with an image and non-zero sizes, and it sets bytes for the
    // allocation below. A FALSE from it is treated like an empty bitmap.
    if (!bitmap || header->width == 0 || header->height == 0 ||
        !PackedImageBytes(header->width, header->height, GL_COLOR_INDEX, GL_BITMAP, &bytes)) {
        // Nothing to draw (or an image no memory could hold): the position still moves.
        context->pixel.packedBitmap(context, header, 0);
        return;
    }
    GLubyte* packed = (GLubyte*)PixelAllocate(bytes, FALSE);
    if (!packed) return;
    // The image is brought into the tightly packed layout that the drawing code expects, so the
    // client's row length, skips and alignment no longer matter after this step.
    UnpackImage(&context->gl.unpack, header->width, header->height, GL_COLOR_INDEX, GL_BITMAP, bitmap, packed);
    context->pixel.packedBitmap(context, header, packed);
    // The copy is freed straight after the call, so a packedBitmap procedure must not keep the
    // pointer.
    PixelFree(packed);
}

// ---- bitmaps in the board's bitmap cache --------------------------------------------------------------
// A slot of the size class, through the drawable's DC; FALSE when the display driver has none.
static BOOL AskBitmapSlot(uint32_t ddContextId, uint32_t sizeClass, uint32_t* handle)
{
    HDC dc = CurrentBinding()->drawableDC;
    if (!dc) return FALSE;
    uint32_t in[2] = {ddContextId, sizeClass};
    // The answer starts as "full", so a driver that writes nothing into it is taken as having no
    // slot.
    uint32_t answer[QX4R_LIST_BITMAP_ANSWER_WORDS] = {QX4R_LIST_BITMAP_FULL, 0};
    // A result of zero or less means that the escape is unsupported or failed. The handle is
    // written only when a slot was granted.
    if (SendOpenGLCommand(dc, EscapeListBitmapStorage, 0, in, 2, answer, sizeof(answer)) <= 0) return FALSE;
    if (answer[0] == QX4R_LIST_BITMAP_FULL) return FALSE;
    *handle = answer[1];
    return TRUE;
}

BOOL PixelCacheBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* packed, uint32_t* handle)
{
    // The longer side picks the size class, because the whole bitmap has to fit into the slot in
    // both directions.
    int32_t side = header->width > header->height ? header->width : header->height;
    if (!packed || header->width <= 0 || header->height <= 0 || side > QX4R_LIST_BITMAP_LARGE_CLASS) return FALSE;
    uint32_t slot = 0;
    // A small bitmap tries the small class first and falls back to a large slot when that fails.
    // One beyond the small class goes straight to the large class. On FALSE the caller's handle is
    // unchanged and no command has been sent.
    BOOL granted = side <= QX4R_LIST_BITMAP_SMALL_CLASS &&
                   AskBitmapSlot(context->ddContextId, QX4R_LIST_BITMAP_SMALL_CLASS, &slot);
    if (!granted) granted = AskBitmapSlot(context->ddContextId, QX4R_LIST_BITMAP_LARGE_CLASS, &slot);
    if (!granted) return FALSE;
    // The slot is loaded through the ring like any other work: whatever draws it later on this
    // context comes behind the load.
    uint32_t* words = RingEmit(context, GpCode_ListBitmap, 7);
    words[1] = slot;
    PutBitmapHeader(&words[2], header);
    // The slot number decides which pair of data codes loads the slot. The words themselves are
    // the same in both cases.
    if (slot < QX4R_LIST_BITMAP_IMAGE_DATA_SLOTS) {
        SendBitmapWords(context, header, packed, GpCode_ImageDataPiece, GpCode_ImageDataClose);
    } else {
        SendBitmapWords(context, header, packed, GpCode_BitmapDataPiece, GpCode_BitmapDataClose);
    }
    *handle = slot;
    return TRUE;
}

// The raster colour in the GP's units (0..1, or the index first in colour-index mode).
static void SendRasterColour(GlContext* context, const GLfloat* rgba, GLfloat index)
{
    // In colour-index mode the index is sent and rgba is ignored; otherwise it is the other way
    // round.
    if (context->format.colorIndex) {
        GLfloat words[4] = {index, 0.0f, 0.0f, 0.0f};
        EmitFloats(context, GpCode_CurrentRasterColor, 0, 0, words, 4);
    } else {
        EmitColorBgra(context, GpCode_CurrentRasterColor, 0, 0, rgba);
    }
}

void PixelCachedBitmap(GlContext* context, uint32_t handle, GLfloat xmove, GLfloat ymove)
{
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    CurrentState* current = &context->gl.attrib.current;
    if (!current->rasterValid) return;
    GLenum mode = context->gl.renderMode;
    if (mode == GL_SELECT || mode == GL_FEEDBACK) {
        MakeHostRasterCurrent(context);
        if (mode == GL_FEEDBACK) FeedbackPixelVertex(context, (GLfloat)GL_BITMAP_TOKEN);
        // xmove and ymove are used in these two modes alone. When rendering, the board applies the
        // move it received with the slot's header, so the caller must pass the same values.
        current->rasterPosition[0] += xmove;
        current->rasterPosition[1] += ymove;
        context->geometry.gpRasterCurrent = 0;
        return;
    }
    DrawableCheck(context);
    PixelSendRasterWindow(context);
    // The bits are only on the board. When the bound texture is not, the host textures the
    // raster colour and the board draws the slot in that colour.
    BOOL textured = (context->hostReasons & HOST_REASON_TEXTURE) != 0;
    if (textured) {
        // The host state has to be brought up to date before textureFragment is read and called.
        PixelPrepareHost(context);
        GLfloat colour[4];
        RasterFragmentColour(context, colour);
        if (context->raster.textureFragment) {
            GLfloat q = current->rasterTexCoord[3];
            GLfloat inverse = q == 0.0f ? 0.0f : 1.0f / q;
            context->raster.textureFragment(context, colour, current->rasterTexCoord[0] * inverse,
                                            current->rasterTexCoord[1] * inverse, 1.0f);
        }
        if (!context->format.colorIndex) {
            const GLfloat* scale = context->geometry.colorScale;
            // RasterFragmentColour scaled the colour to colour-buffer units, but the board takes 0
            // to 1, so 127.5 at a scale of 255 goes back to 0.5. A component without scale becomes
            // 0. A colour index was never scaled and is left alone.
            for (int i = 0; i < 4; ++i) colour[i] = scale[i] > 0.0f ? colour[i] / scale[i] : 0.0f;
        }
        SendRasterColour(context, colour, colour[0]);
    }
    uint32_t* words = RingEmit(context, GpCode_BitmapCall, 1);
    words[1] = handle;
    words = RingEmit(context, GpCode_BitmapCallEnd, 1);
    words[1] = 0;
    // The textured colour was meant for this bitmap alone. Sending the application's raster colour
    // again keeps later board bitmaps from being drawn in it.
    if (textured) SendRasterColour(context, current->rasterColor, current->rasterIndex);
    // The GP moved its raster position by the slot's move; the host's copy is read back when
    // it is needed.
    context->geometry.hostRasterCurrent = 0;
}

// ---- the source of pixel records: a packed image, or read-back words --------------------------------
struct PixelSource {
    // packed image
    const void* image;
    // Which half of the structure counts depends on image: when it is set, format and type
    // describe it; when it is null, words, buffer, valid and reciprocalScale do.
    GLenum format, type;
    // read-back words (image null)
    const uint32_t* words;
    GLenum buffer;
    int32_t valid[4];  // source pixels that exist: columns [0], [2), rows [1], [3)
    // The width is also the distance between rows in pixels, so it must be that of the stored
    // image and not of a clipped part.
    GLsizei width, height;
    int indexToRgba;
    GLfloat reciprocalScale[4];
};

static BOOL FetchRecord(GlContext* context, const PixelSource* s, GLsizei column, GLsizei row, PixelRecord* r)
{
    // Both sources end up as the same kind of record, so that pixel transfer and the drawing loop
    // need not know where a pixel came from. FALSE means there is no such source pixel and the
    // caller skips it.
    if (s->image) {
        FetchPixel(r, column, row, s->type, s->format, s->width, s->image);
    } else {
        if (column < s->valid[0] || column >= s->valid[2] || row < s->valid[1] || row >= s->valid[3]) return FALSE;
        // Read-back words are in buffer units. The reciprocal scales and 1 / depthMaximum turn
        // them back into the 0 to 1 values that pixel transfer works on.
        PixelRecordOfWord(s->words[(size_t)row * (size_t)s->width + (size_t)column], s->buffer, context->format.rgba,
                          context->format.alphaBits != 0, s->reciprocalScale,
                          1.0f / (GLfloat)context->depthMaximum, r);
    }
    ApplyPixelTransfer(&context->gl.attrib.pixelMode, context->gl.pixelMap, context->pixelModeWord, s->indexToRgba,
                       r);
    return TRUE;
}

// Source pixels [first, end) whose zoomed range can meet the window interval [lo, hi).
static void VisibleSources(GLfloat r, GLfloat zoom, int32_t n, int32_t lo, int32_t hi, int32_t* first, int32_t* end)
{
    *first = 0;
    *end = 0;
    // A zoom of zero covers no fragment centres and NaN fails the comparison with itself; both
    // leave the range empty and are kept out of the division.
    if (n <= 0 || zoom == 0.0f || !(zoom == zoom) || hi <= lo) return;
    // The window interval, widened by a pixel on both sides, is mapped back to source pixels. With
    // r = 10, zoom 2 and the window 0 to 50, a = -11 / 2 = -5.5 and b = 41 / 2 = 20.5.
    double a = ((double)lo - 1.0 - r) / zoom, b = ((double)hi + 1.0 - r) / zoom;
    // A negative zoom mirrors the image and turns the ends round, so they are put back in order.
    if (b < a) {
        double t = a;
        a = b;
        b = t;
    }
    // One more pixel of margin makes up for rounding. In the example f = -7 becomes 0 and e = 22,
    // so sources 0 to 21 are visited. The range may be too wide but should not miss a pixel;
    // ZoomedRange and ClampRange then settle the exact fragments. The limits are applied before
    // the casts, so huge quotients cannot overflow.
    double f = floor(a) - 1.0, e = ceil(b) + 1.0;
    *first = f <= 0.0 ? 0 : f >= (double)n ? n : (int32_t)f;
    *end = e <= 0.0 ? 0 : e >= (double)n ? n : (int32_t)e;
}

static inline void ClampRange(int32_t* first, int32_t* end, int32_t lo, int32_t hi)
{
    // The result may have its first at or beyond its end; callers test for that and skip the
    // pixel.
    if (*first < lo) *first = lo;
    if (*end > hi) *end = hi;
}

// The host path of pixel drawing and copying: each source pixel covers the fragments whose
// centres lie in its zoomed square, clipped to the scissor box or the window.
static void HostDrawRecords(GlContext* context, const PixelSource* s, uint32_t kind)
{
    const GLfloat* p = context->gl.attrib.current.rasterPosition;
    GLfloat zx = context->gl.attrib.pixelMode.zoomX, zy = context->gl.attrib.pixelMode.zoomY;
    const int32_t* clip = context->hostScissor;
    int32_t rowFirst, rowEnd, columnFirst, columnEnd;
    // A first cut, so that a large image with a small visible part is not walked in full.
    VisibleSources(p[1], zy, s->height, clip[1], clip[3], &rowFirst, &rowEnd);
    VisibleSources(p[0], zx, s->width, clip[0], clip[2], &columnFirst, &columnEnd);
    if (rowFirst >= rowEnd || columnFirst >= columnEnd) return;
    BOOL stencil = kind == PIXEL_KIND_STENCIL;
    if (stencil && !context->format.stencilPresent) return;
    FragmentRecord fragment;
    memset(&fragment, 0, sizeof(fragment));
    fragment.coverage = 1.0f;
    GLfloat rasterColour[4];
    // Depth pixels take the raster colour and colour pixels take the raster depth, so both are
    // worked out once for the image.
    RasterFragmentColour(context, rasterColour);
    int32_t rasterZ = RasterDepthUnits(context);
    const GLfloat* scale = context->geometry.colorScale;
    FragmentWriterProc writer = context->raster.fragmentWriter;
    EmitPixelBracket(context, stencil ? PIXEL_RECTANGLE_PRIMITIVE : PIXEL_FRAGMENT_PRIMITIVE);
    for (int32_t j = rowFirst; j < rowEnd; ++j) {
        int32_t y0, y1;
        ZoomedRange(p[1], zy, j, &y0, &y1);
        ClampRange(&y0, &y1, clip[1], clip[3]);
        if (y0 >= y1) continue;
        for (int32_t i = columnFirst; i < columnEnd; ++i) {
            int32_t x0, x1;
            ZoomedRange(p[0], zx, i, &x0, &x1);
            ClampRange(&x0, &x1, clip[0], clip[2]);
            if (x0 >= x1) continue;
            PixelRecord r;
            // The source pixel is fetched and transferred once, then repeated over its rectangle:
            // a zoom of 3 by 2 makes six fragments from one record.
            if (!FetchRecord(context, s, i, j, &r)) continue;
            if (stencil) {
                for (int32_t y = y0; y < y1; ++y) {
                    for (int32_t x = x0; x < x1; ++x) {
                        // Stencil values bypass the fragment writer, texture and fog: the board
                        // gets a position and the index for each covered pixel.
                        uint32_t* words = RingEmit(context, GpCode_PixelPosition, 2);
                        words[1] = PixelPackPosition(x, y);
                        words[2] = (uint32_t)r.index;
                    }
                }
                continue;
            }
            if (r.kind == GL_DEPTH_COMPONENT) {
                // The raster colour has to be copied anew for each source pixel, because
                // TextureAndFog changed fragment.color for the previous one.
                memcpy(fragment.color, rasterColour, sizeof(rasterColour));
                double z = (double)r.depth * (double)context->depthMaximum;
                // The depth is clamped and then cut to a whole number, not rounded as the raster
                // depth is: 0.5 with a maximum of 65535 gives 32767.5 and is stored as 32767.
                fragment.z = z <= 0.0 ? 0 : z >= (double)context->depthMaximum ? (int32_t)context->depthMaximum
                                                                               : (int32_t)z;
            } else {
                if (r.kind == GL_RGBA) {
                    for (int c = 0; c < 4; ++c) fragment.color[c] = r.rgba[c] * scale[c];
                } else {
                    // The fraction counts in 65536ths: index 5 with fraction 32768 becomes 5.5.
                    fragment.color[0] = (GLfloat)((double)r.index + (double)r.fraction / 65536.0);
                    fragment.color[1] = fragment.color[2] = fragment.color[3] = 0.0f;
                }
                fragment.z = rasterZ;
            }
            // Texture and fog depend on the raster position and the pixel's colour, not on the
            // fragment's place, so one result serves the whole rectangle.
            TextureAndFog(context, fragment.color);
            for (int32_t y = y0; y < y1; ++y) {
                fragment.y = y;
                for (int32_t x = x0; x < x1; ++x) {
                    fragment.x = x;
                    writer(context, &fragment);
                }
            }
        }
    }
    EmitPixelBracketEnd(context);
}

// ---- glDrawPixels ------------------------------------------------------------------------------------
// Outside GL_RENDER a pixel rectangle draws nothing and the raster position stays: feedback
// writes the command's token, selection nothing. FALSE then.
static BOOL PixelRendering(GlContext* context, GLenum token)
{
    if (context->gl.renderMode == GL_RENDER) return TRUE;
    if (context->gl.renderMode == GL_FEEDBACK) {
        // A board bitmap may have moved the position, so the host's copy is brought up to date
        // before the feedback vertex is written.
        MakeHostRasterCurrent(context);
        FeedbackPixelVertex(context, (GLfloat)token);
    }
    return FALSE;
}

static uint32_t DrawKind(const GlContext* context, GLenum format)
{
    if (format == GL_STENCIL_INDEX) return PIXEL_KIND_STENCIL;
    if (format == GL_DEPTH_COMPONENT) return PIXEL_KIND_DEPTH;
    // Colour images take their kind from the context and not from their format: a colour-index
    // image in an RGBA context is sent as RGBA after its indices went through the maps. PixelCopy
    // passes GL_RGBA to get this case.
    return context->format.rgba ? PIXEL_KIND_RGBA : PIXEL_KIND_INDEX;
}

// The GP path: only the part of the image that can land in the scissor rectangle is sent,
// from a raster position moved to its first pixel when the image is cut.
static void GpDrawImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* image, uint32_t kind)
{
    GeometryContext* g = &context->geometry;
    // The part to send, half-open in both directions. It stays the whole image when the host does
    // not know the position.
    int32_t c0 = 0, c1 = width, r0 = 0, r1 = height;
    const GLfloat* p = context->gl.attrib.current.rasterPosition;
    // A large image is worth the read-back of a position a GP bitmap moved: the part outside
    // the window is then never sent.
    if (!g->hostRasterCurrent && (uint64_t)width * (uint64_t)height > 65536u) MakeHostRasterCurrent(context);
    PixelFreshScissor(context);
    if (g->hostRasterCurrent) {
        const int32_t* clip = context->hostScissor;
        // The first column whose centre is not left of the position: 10.3 gives ceil(9.8) = 10,
        // with its centre at 10.5, and 10.6 gives 11.
        int64_t column = SaturatedWhole(ceil((double)p[0] - 0.5));
        int64_t row = SaturatedWhole(ceil((double)p[1] - 0.5));
        int64_t a = clip[0] - column, b = clip[2] - column, c = clip[1] - row, d = clip[3] - row;
        // With column = -20, a width of 100 and a clip from 0 to 50, a = 20 and b = 70, so columns
        // 20 to 69 are sent. An image wholly outside gives c0 >= c1 and returns before any command
        // is written.
        c0 = a > 0 ? (a < width ? (int32_t)a : width) : 0;
        c1 = b < width ? (b > 0 ? (int32_t)b : 0) : width;
        r0 = c > 0 ? (c < height ? (int32_t)c : height) : 0;
        r1 = d < height ? (d > 0 ? (int32_t)d : 0) : height;
        if (c0 >= c1 || r0 >= r1) return;
    }
    BOOL cut = c0 != 0 || r0 != 0 || c1 != width || r1 != height;
    if (cut) {
        uint32_t* words = RingEmit(context, GpCode_RasterWindowPos, 2);
        // One image pixel is one window pixel on this path, as zoomed images go to the host, so
        // the cut columns and rows can simply be added to the position.
        PutFloatWord(&words[1], p[0] - context->windowBiasX + (GLfloat)c0);
        PutFloatWord(&words[2], p[1] - context->windowBiasY + (GLfloat)r0);
        g->gpRasterCurrent = 0;  // the GP now holds a moved position
    } else {
        PixelSendRasterWindow(context);
    }
    uint32_t* words = RingEmit(context, GpCode_DrawPixels, 3);
    words[1] = kind;
    // The board is told the size of the part sent; the data words that follow must number exactly
    // this width times this height.
    words[2] = (uint32_t)(c1 - c0);
    words[3] = (uint32_t)(r1 - r0);
    WordRun run = {context, GpCode_DrawPixelsDataPiece, GpCode_DrawPixelsDataClose, {0}, 0};
    // The shortcut needs RGBA bytes, no pixel transfer and a scale of 255 throughout: the bytes
    // are then already the component values, and the per-pixel conversion through a record can be
    // skipped.
    BOOL fast = format == GL_RGBA && type == GL_UNSIGNED_BYTE && context->pixelModeWord == 0 && kind == PIXEL_KIND_RGBA &&
                context->geometry.colorScale[0] == 255.0f && context->geometry.colorScale[1] == 255.0f &&
                context->geometry.colorScale[2] == 255.0f && context->geometry.colorScale[3] == 255.0f;
    const GLfloat* scale = context->geometry.colorScale;
    int indexToRgba = context->format.rgba;
    if (fast && c0 == 0 && c1 == width) {
        // Whole rows: the pixels are one run in memory, written a buffer's worth of pieces at
        // a time.
        const uint8_t* source = (const uint8_t*)image + (size_t)r0 * (size_t)width * 4u;
        uint64_t total = (uint64_t)(r1 - r0) * (uint64_t)width;
        uint64_t pieces = total / 8u;
        // All full pieces have the same header, so it is made once. With its eight data words a
        // piece takes nine words of the ring.
        uint32_t header = GpMakeHeader(context->channelId, 8, GpCode_DrawPixelsDataPiece);
        while (pieces > 0) {
            // With room for 20 words, two pieces are written in this pass and the rest in later
            // ones.
            uint32_t room = RingRoom(context) / 9u;
            if (room == 0) room = 1;  // the reservation moves on to the next buffer
            uint32_t n = pieces < room ? (uint32_t)pieces : room;
            uint32_t* out = RingReserve(context, n * 9u);
            // Eight pixels of four bytes make up the 32 bytes taken for each piece.
            for (uint32_t i = 0; i < n; ++i, out += 9, source += 32) {
                out[0] = header;
                RgbaBytesToEightPixelWords(source, out + 1);
            }
            pieces -= n;
        }
        // What is left after the full pieces goes through the run: 19 pixels make two pieces here
        // and three words that RunClose sends.
        for (uint32_t i = 0; i < (uint32_t)(total % 8u); ++i, source += 4) {
            uint32_t word;
            RgbaBytesToPixelWords(source, 1, &word);
            RunPut(&run, word);
        }
        r0 = r1;  // nothing left for the row loop
    }
    for (int32_t r = r0; r < r1; ++r) {
        if (fast) {
            const uint8_t* row = (const uint8_t*)image + ((size_t)r * (size_t)width + (size_t)c0) * 4u;
            uint32_t left = (uint32_t)(c1 - c0);
            while (left > 0) {
                // Words can go straight into the ring only while none are pending, otherwise they
                // would overtake the pending ones. The run carries on across rows: with ten
                // columns, the first row sends eight and leaves two, and the second adds six
                // singly to fill that piece and leaves four.
                if (run.count == 0 && left >= 8) {
                    uint32_t* piece = RingEmit(context, GpCode_DrawPixelsDataPiece, 8);
                    RgbaBytesToPixelWords(row, 8, &piece[1]);
                    row += 32;
                    left -= 8;
                    continue;
                }
                uint32_t word;
                RgbaBytesToPixelWords(row, 1, &word);
                RunPut(&run, word);
                row += 4;
                --left;
            }
            continue;
        }
        for (int32_t c = c0; c < c1; ++c) {
            PixelRecord record;
            // The full image width is passed, because it gives the distance between rows even when
            // only columns c0 to c1 are sent.
            FetchPixel(&record, c, r, type, format, width, image);
            ApplyPixelTransfer(&context->gl.attrib.pixelMode, context->gl.pixelMap, context->pixelModeWord,
                               indexToRgba, &record);
            RunPut(&run, PixelWordOf(&record, kind, scale));
        }
    }
    // The remainder has to go out before the end command, which closes the image.
    RunClose(&run);
    words = RingEmit(context, GpCode_DrawPixelsEnd, 1);
    words[1] = 0;
}

void PixelDrawImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* image)
{
    if (!context->gl.attrib.current.rasterValid) return;
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    if (!PixelRendering(context, GL_DRAW_PIXEL_TOKEN)) return;
    DrawableCheck(context);
    if (!image || width == 0 || height == 0) return;
    uint32_t kind = DrawKind(context, format);
    // Only zoom and the host reasons rule out the board here. Other pixel transfer is no obstacle,
    // because GpDrawImage applies it on the host before the words are sent.
    if (!(context->pixelModeWord & PIXEL_MODE_ZOOM) && !(context->hostReasons & PIXEL_HOST_REASONS)) {
        GpDrawImage(context, width, height, format, type, image, kind);
        return;
    }
    MakeHostRasterCurrent(context);
    PixelPrepareHost(context);
    PixelSource source;
    // Clearing the structure leaves words null and the valid range empty; neither is looked at
    // while image is set.
    memset(&source, 0, sizeof(source));
    source.image = image;
    source.format = format;
    source.type = type;
    source.width = width;
    source.height = height;
    source.indexToRgba = context->format.rgba;
    HostDrawRecords(context, &source, kind);
}

// ---- glCopyPixels ------------------------------------------------------------------------------------
void PixelCopy(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type)
{
    if (!context->gl.attrib.current.rasterValid) return;
    if (!PixelRendering(context, GL_COPY_PIXEL_TOKEN)) return;
    DrawableCheck(context);
    if (width == 0 || height == 0) return;
    uint32_t kind = type == GL_DEPTH ? COPY_KIND_DEPTH : type == GL_STENCIL ? COPY_KIND_STENCIL : COPY_KIND_COLOR;
    // Stricter than for drawing: a board copy never passes through the host, so any pixel transfer
    // at all, not just zoom, forces the host path.
    if (context->pixelModeWord == 0 && !(context->hostReasons & PIXEL_HOST_REASONS)) {
        PixelSendRasterWindow(context);
        // Dithering is paused around this one command and switched on again only if it was on, so
        // the board's state agrees with the enable flag afterwards.
        BOOL ditherPause = context->gl.attrib.enable.dither && context->copyPixelsDitherOff;
        if (ditherPause) EmitEnable(context, GpCapDither, 0);
        uint32_t* words = RingEmit(context, GpCode_CopyPixels, 5);
        words[1] = kind;
        words[2] = (uint32_t)x;
        words[3] = (uint32_t)y;
        words[4] = (uint32_t)width;
        words[5] = (uint32_t)height;
        if (ditherPause) EmitEnable(context, GpCapDither, 1);
        return;
    }
    MakeHostRasterCurrent(context);
    PixelPrepareHost(context);
    // Only the part of the source inside the window is read; the rest has no pixels to copy.
    int32_t cx0 = x > 0 ? x : 0, cy0 = y > 0 ? y : 0;
    // The sums are formed in 64 bits, since x + width may exceed a 32-bit integer. With x = -5 and
    // a width of 20, cx0 = 0 and ex = 15, so 15 columns are read.
    int64_t ex = (int64_t)x + width, ey = (int64_t)y + height;
    int32_t cx1 = ex < context->windowWidth ? (int32_t)ex : context->windowWidth;
    int32_t cy1 = ey < context->windowHeight ? (int32_t)ey : context->windowHeight;
    if (cx0 >= cx1 || cy0 >= cy1) return;
    uint32_t readWidth = (uint32_t)(cx1 - cx0), readHeight = (uint32_t)(cy1 - cy0);
    uint32_t* words = (uint32_t*)PixelAllocate((uint64_t)readWidth * readHeight * 4u, TRUE);
    if (!words) return;
    GLenum buffer = kind == COPY_KIND_DEPTH ? GL_DEPTH : kind == COPY_KIND_STENCIL ? GL_STENCIL : GL_COLOR;
    if (!PixelReadWords(context, buffer, cx0, cy0, (GLsizei)readWidth, (GLsizei)readHeight, words)) {
        PixelFree(words);
        return;
    }
    // The records come from the read rectangle; the raster position stands for source (x, y),
    // so the rectangle's first pixel lands (cx0 - x, cy0 - y) pixels further on.
    PixelSource source;
    memset(&source, 0, sizeof(source));
    source.words = words;
    source.buffer = buffer;
    source.width = (GLsizei)readWidth;
    source.height = (GLsizei)readHeight;
    source.valid[0] = 0;
    source.valid[1] = 0;
    // The read rectangle was already cut to the window, so all of its pixels are valid.
    source.valid[2] = (int32_t)readWidth;
    source.valid[3] = (int32_t)readHeight;
    source.indexToRgba = context->format.rgba;
    PixelReciprocalScale(context, source.reciprocalScale);
    GLfloat* p = context->gl.attrib.current.rasterPosition;
    // HostDrawRecords takes the position from the context, so it is moved there for the call and
    // put back afterwards. Because it ends up unchanged, the flags that say who holds the current
    // position need no update.
    GLfloat saved[2] = {p[0], p[1]};
    // The offset is in source pixels and grows with the zoom: five columns cut at the left with a
    // zoom of 2 move the start by 10, and by -10 with a zoom of -2.
    p[0] += (GLfloat)(cx0 - x) * context->gl.attrib.pixelMode.zoomX;
    p[1] += (GLfloat)(cy0 - y) * context->gl.attrib.pixelMode.zoomY;
    HostDrawRecords(context, &source, kind == COPY_KIND_DEPTH ? PIXEL_KIND_DEPTH
                                      : kind == COPY_KIND_STENCIL ? PIXEL_KIND_STENCIL
                                                                  : DrawKind(context, GL_RGBA));
    p[0] = saved[0];
    p[1] = saved[1];
    PixelFree(words);
}

void PixelCopyWithoutScissor(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type)
{
    EnableArea* enable = &context->gl.attrib.enable;
    if (!enable->scissorTest) {
        context->pixel.copyPixels(context, x, y, width, height, type);
        return;
    }
    // The scissor lives in three places that must agree: the enable flag, the board's capability
    // and the host's rectangle derived from the flag. All three change before the copy and are put
    // back after it; the rectangle is recomputed last because it depends on the flag.
    enable->scissorTest = 0;
    EmitEnable(context, GpCapScissorTest, 0);
    RecomputeHostScissor(context);
    context->pixel.copyPixels(context, x, y, width, height, type);
    enable->scissorTest = 1;
    EmitEnable(context, GpCapScissorTest, 1);
    RecomputeHostScissor(context);
}

// ---- entries ------------------------------------------------------------------------------------------
static void APIENTRY Impl_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                                 GLfloat ymove, const GLubyte* bitmap)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    // Zero sizes are allowed, since an empty bitmap is a common way to move the raster position.
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    BitmapHeader header = {width, height, xorig, yorig, xmove, ymove};
    context->pixel.clientBitmap(context, &header, bitmap);
}

static void APIENTRY Impl_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // Checked before the test for an empty image, so a bad format or type records its error even
    // when there is nothing to draw.
    if (!PixelCheckFormatAndType(context, format, type, FALSE)) return;
    if (!pixels || width == 0 || height == 0) return;
    // An image that already has the packed layout is drawn from the client's memory without a
    // copy.
    if (!PixelUnpackNeeded(&context->gl.unpack, format, type, pixels)) {
        context->pixel.drawPixels(context, width, height, format, type, pixels);
        return;
    }
    uint64_t bytes = 0;
    if (!PackedImageBytes(width, height, format, type, &bytes)) return;
    void* packed = PixelAllocate(bytes, FALSE);
    if (!packed) return;
    UnpackImage(&context->gl.unpack, width, height, format, type, pixels, packed);
    context->pixel.drawPixels(context, width, height, format, type, packed);
    // The packed copy lives just for the call, so drawPixels has to be done with the pixels when
    // it returns.
    PixelFree(packed);
}

static void APIENTRY Impl_CopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (type != GL_COLOR && type != GL_DEPTH && type != GL_STENCIL) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The type is a valid name at this point, but the pixel format lacks that buffer, hence
    // GL_INVALID_OPERATION and not GL_INVALID_ENUM.
    if ((type == GL_DEPTH && !context->format.depthPresent) || (type == GL_STENCIL && !context->format.stencilPresent)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // Flushed here because PixelCopy does not do it itself, unlike the bitmap and draw procedures.
    // Work put off earlier must reach the board before the copy reads its source.
    if (context->deferredGpWork) FlushDeferredGpWork(context);
    context->pixel.copyPixelsEntry(context, x, y, width, height, type);
}

void InstallPixelRectangleEntries(OpsTable* table)
{
    table->Bitmap = Impl_Bitmap;
    table->DrawPixels = Impl_DrawPixels;
    table->CopyPixels = Impl_CopyPixels;
}
