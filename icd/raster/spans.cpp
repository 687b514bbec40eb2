// Scanline procedures (clipping rows to the host rectangle, the polygon stipple) and the span
// procedures that send rows as Span commands, or as fragments when stippled.
#include "icd/raster/raster.h"

// ---- scanlines ------------------------------------------------------------------------------------------
// Clips the row to hostClipRect, advancing every value past the pixels cut on the left; FALSE
// when nothing of it is left.
static inline BOOL ClipSpan(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t* count)
{
    const int32_t* clip = context->hostScissor;  // xmin, ymin, xmax, ymax (exclusive)
    int32_t x = span->x, n = *count;
    // Rejecting empty results here means n stays positive below. The right and bottom limits are
    // exclusive, so a row starting at clip[2] is already outside.
    if (span->y < clip[1] || span->y >= clip[3] || x + n <= clip[0] || x >= clip[2]) return FALSE;
    if (x < clip[0]) {
        // With x = 5, n = 10 and clip[0] = 8, three pixels are skipped: every value advances by
        // three steps, x becomes 8 and n becomes 7. If clip[2] is 12, n is then cut to 4.
        int32_t skipped = clip[0] - x;
        GLfloat k = (GLfloat)skipped;
        if (setup->smooth) {
            for (int i = 0; i < 4; ++i) span->color[i] += setup->colorDx[i] * k;
        }
        // Computed in double because the depth step times the pixels skipped can exceed 32 bits.
        span->z = TruncIntD((double)span->z + (double)setup->zDx * (double)skipped);
        if (setup->texture) {
            for (int i = 0; i < 3; ++i) span->texture[i] += setup->textureDx[i] * k;
        }
        if (setup->fog) span->fog += setup->fogDx * k;
        span->x = clip[0];
        n -= skipped;
    }
    // Cutting on the right needs no change of values, since they belong to the first pixel.
    if (span->x + n > clip[2]) n = clip[2] - span->x;
    *count = n;
    return TRUE;
}

void PlainScanline(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count)
{
    if (!ClipSpan(context, span, setup, &count)) return;
    context->raster.span(context, span, setup, count);
}

// Clipping must come first: it may move span->x, and the mask is aligned to the first pixel that
// is left.
void StippledScanline(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count)
{
    if (!ClipSpan(context, span, setup, &count)) return;
    // The pattern repeats every 32 pixels, so one word rotated to the span's first pixel serves
    // every word of the row's mask.
    uint32_t row = context->gl.attrib.polygonStipple.pattern[span->y & 31];
    // For x = 35 the rotation is 3, which brings pattern bit 28, the bit of column 3, up to bit
    // 31, where the stippled spans look for their first pixel. A rotation of 0 is handled apart
    // because shifting a 32-bit word by 32 is undefined.
    uint32_t rotate = (uint32_t)span->x & 31u;
    uint32_t mask = rotate ? (row << rotate) | (row >> (32u - rotate)) : row;
    context->raster.stippledSpan(context, span, setup, count, mask);
}

// Stands in for a scanline when no fragment can pass: the fill still walks its rows, but nothing
// is sent.
void NoScanline(GlContext*, SpanRecord*, const TriangleSetup*, int32_t)
{
}

// ---- plain spans ------------------------------------------------------------------------------------------
static inline void EmitSpanStart(GlContext* context, const SpanRecord* span, const TriangleSetup* setup)
{
    uint32_t* words = RingEmit(context, GpCode_SpanStart, 3);
    words[1] = PackPosition(span->x, span->y);
    // A polygon offset of any size is added without overflowing the integers.
    PutFloat(&words[2], (GLfloat)((double)span->z + (double)setup->offset));
    PutFloat(&words[3], (GLfloat)setup->zDx);
}

// Sends one pixel. An index uses color[0] alone; RGBA goes out in the order blue, green, red,
// alpha.
static inline void EmitSpanColor(GlContext* context, const GLfloat* color)
{
    if (context->format.colorIndex) {
        uint32_t* words = RingEmit(context, GpCode_SpanIndex, 1);
        PutFloat(&words[1], color[0]);
        return;
    }
    uint32_t* words = RingEmit(context, GpCode_SpanPixel, 4);
    PutFloat(&words[1], color[2]);
    PutFloat(&words[2], color[1]);
    PutFloat(&words[3], color[0]);
    PutFloat(&words[4], color[3]);
}

// Every pixel has the same colour, so the RGBA path converts the four floats to bits once and only
// stores words in the loop.
void FlatSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count)
{
    EmitHostBegin(context);
    EmitSpanStart(context, span, setup);
    if (context->format.colorIndex) {
        for (int32_t i = 0; i < count; ++i) EmitSpanColor(context, span->color);
    } else {
        uint32_t b = FloatBits(span->color[2]), g = FloatBits(span->color[1]);
        uint32_t r = FloatBits(span->color[0]), a = FloatBits(span->color[3]);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t* words = RingEmit(context, GpCode_SpanPixel, 4);
            words[1] = b;
            words[2] = g;
            words[3] = r;
            words[4] = a;
        }
    }
    EmitHostEnd(context);
}

// Adds the x gradient after each pixel, so the first one gets the span's own colour, which the
// caller has already moved to that pixel's centre. In index mode only component 0 is stepped.
void SmoothSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count)
{
    EmitHostBegin(context);
    EmitSpanStart(context, span, setup);
    if (context->format.colorIndex) {
        GLfloat index = span->color[0];
        for (int32_t i = 0; i < count; ++i) {
            uint32_t* words = RingEmit(context, GpCode_SpanIndex, 1);
            PutFloat(&words[1], index);
            index += setup->colorDx[0];
        }
    } else {
        GLfloat r = span->color[0], g = span->color[1], b = span->color[2], a = span->color[3];
        const GLfloat* d = setup->colorDx;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t* words = RingEmit(context, GpCode_SpanPixel, 4);
            PutFloat(&words[1], b);
            PutFloat(&words[2], g);
            PutFloat(&words[3], r);
            PutFloat(&words[4], a);
            r += d[0];
            g += d[1];
            b += d[2];
            a += d[3];
        }
    }
    EmitHostEnd(context);
}

// Texture and fog of one pixel into `color`.
static inline void GeneralPixel(GlContext* context, const TriangleSetup* setup, const GLfloat* texture, GLfloat fog,
                                GLfloat* color)
{
    if (setup->texture) {
        GLfloat sw = texture[0], tw = texture[1], qw = texture[2];
        GLfloat rho2 = context->raster.triangleLod ? context->raster.triangleLod(context, setup->textureDx, setup->textureDy, sw, tw, qw) : 0.0f;
        // The interpolated values carry a common factor from TextureValues, which this division
        // removes: sw = 0.5 and qw = 0.25 give s = 2. A zero qw yields coordinate 0 instead of a
        // division by zero.
        GLfloat s = qw == 0.0f ? 0.0f : sw / qw, t = qw == 0.0f ? 0.0f : tw / qw;
        context->raster.textureFragment(context, color, s, t, rho2);
    }
    if (setup->fog) context->raster.fragmentFog(context, color, fog);
}

// Running values of one span. They are a copy because the span record is const to the span
// procedures.
struct SpanStepper {
    GLfloat color[4];
    GLfloat texture[3];
    GLfloat fog;
};

// Copies all values whether used or not; WalkRows zeroes the unused ones, so nothing undefined is
// read.
static inline void StartStepper(const SpanRecord* span, SpanStepper* s)
{
    for (int i = 0; i < 4; ++i) s->color[i] = span->color[i];
    for (int i = 0; i < 3; ++i) s->texture[i] = span->texture[i];
    s->fog = span->fog;
}

// Moves on one pixel. Only values whose state is on are stepped, because the other gradients may
// not have been computed.
static inline void Step(const TriangleSetup* setup, SpanStepper* s)
{
    if (setup->texture) {
        for (int i = 0; i < 3; ++i) s->texture[i] += setup->textureDx[i];
    }
    if (setup->fog) s->fog += setup->fogDx;
    if (setup->smooth) {
        for (int i = 0; i < 4; ++i) s->color[i] += setup->colorDx[i];
    }
}

void GeneralSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count)
{
    EmitHostBegin(context);
    EmitSpanStart(context, span, setup);
    SpanStepper s;
    StartStepper(span, &s);
    for (int32_t i = 0; i < count; ++i) {
        // A fresh copy for each pixel: texture and fog overwrite it, and writing to s.color would
        // carry their result into the next pixel.
        GLfloat color[4] = {s.color[0], s.color[1], s.color[2], s.color[3]};
        GeneralPixel(context, setup, s.texture, s.fog, color);
        EmitSpanColor(context, color);
        Step(setup, &s);
    }
    EmitHostEnd(context);
}

// ---- stippled spans: one fragment per pixel whose mask bit is set ------------------------------------------
static inline void StippledSpanCommon(GlContext* context, const SpanRecord* span, const TriangleSetup* setup,
                                      int32_t count, uint32_t mask, BOOL smooth, BOOL general)
{
    FragmentWriterProc writer = context->raster.fragmentWriter;
    EmitHostBegin(context);
    SpanStepper s;
    StartStepper(span, &s);
    FragmentRecord fragment;
    fragment.y = span->y;
    fragment.coverage = 1.0f;
    // The polygon offset is added once to the start; the steps below then keep it.
    int32_t z = TruncIntD((double)span->z + (double)setup->offset);
    for (int32_t i = 0; i < count; ++i) {
        // Pixel 0 tests bit 31, pixel 1 bit 30, and pixel 32 bit 31 again, matching the rotation
        // done by StippledScanline.
        if ((mask >> (31 - (i & 31))) & 1u) {
            for (int k = 0; k < 4; ++k) fragment.color[k] = s.color[k];
            if (general) GeneralPixel(context, setup, s.texture, s.fog, fragment.color);
            fragment.x = span->x + i;
            fragment.z = z;
            writer(context, &fragment);
        }
        // Depth and the other values advance for masked pixels too, or the pixels after a gap
        // would get values belonging further left.
        z = TruncIntD((double)z + (double)setup->zDx);
        if (general) {
            Step(setup, &s);
        } else if (smooth) {
            for (int k = 0; k < 4; ++k) s.color[k] += setup->colorDx[k];
        }
    }
    EmitHostEnd(context);
}

void FlatStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                      uint32_t mask)
{
    StippledSpanCommon(context, span, setup, count, mask, FALSE, FALSE);
}

void SmoothStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                        uint32_t mask)
{
    StippledSpanCommon(context, span, setup, count, mask, TRUE, FALSE);
}

// The general path steps colour through Step, which reads setup->smooth itself.
void GeneralStippledSpan(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count,
                         uint32_t mask)
{
    StippledSpanCommon(context, span, setup, count, mask, setup->smooth, TRUE);
}
