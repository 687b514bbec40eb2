// The accumulation buffer. The board has no accumulation memory: the buffer lives in host
// memory, is filled from the colour buffer through the display driver's read-back and returns
// to the colour buffer as host spans. Every operation covers the host scissor rectangle.
#include "icd/pixel/pixel_internal.h"

// Finish variants of the terminate mode; Nop bit 2 skips the wait for the board.
#define ACCUM_ENABLE_ALPHA_TEST 27u
#define ACCUM_ENABLE_BLEND 28u
#define ACCUM_ENABLE_DEPTH_TEST 18u
#define ACCUM_ENABLE_STENCIL_TEST 29u

// The block exists once the first clear or operation needed it; it grows with the window in
// the drawable check.
static BOOL EnsureAccumulation(GlContext* context)
{
    DrawableRecord* d = context->drawable;
    AccumulationRecord* a = &d->accumulation;
    // A failed allocation leaves hostMemory null and records GL_OUT_OF_MEMORY, so the next clear
    // or operation tries again.
    if (!a->hostMemory) {
        uint64_t elements = (uint64_t)(context->windowWidth > 0 ? context->windowWidth : 0) *
                            (uint64_t)(context->windowHeight > 0 ? context->windowHeight : 0);
        // An element takes eight bytes, and seven more leave room to align the start. A 640 by 480
        // window has 307200 elements, so (307200 + 1) * 8 - 1 = 2457607 bytes, which is 2457600 +
        // 7.
        uint64_t needed = (elements + 1u) * 8u - 1u;
        void* memory = PixelAllocate(needed, TRUE);
        if (!memory) {
            RecordError(context, GL_OUT_OF_MEMORY);
            return FALSE;
        }
        a->hostMemory = memory;
        a->capacityBytes = (uint32_t)needed;
        // Rounding up to a multiple of eight moves the start by at most the seven spare bytes.
        // hostMemory keeps the address as allocated.
        a->alignedStart = (uint8_t*)(((uintptr_t)memory + 7u) & ~(uintptr_t)7u);
        d->allocatedWidth = context->windowWidth;
        // AccumArea and AccumRow look at the context's unit and not at the drawable's record, so
        // the start and the sizes have to be set here before either is called.
        context->accumulation.hostStart = a->alignedStart;
        context->accumulation.hostMemory = memory;
        context->accumulation.width = context->windowWidth;
        context->accumulation.height = context->windowHeight;
        context->accumulation.rowLength = d->allocatedWidth;
    }
    return TRUE;
}

// The rectangle in window coordinates (without the bias), limited to the buffer's elements.
struct AccumRectangle {
    // Half-open: column x1 and row y1 lie outside, so the width is x1 - x0.
    int32_t x0, y0, x1, y1;
};

static BOOL AccumArea(const GlContext* context, AccumRectangle* r)
{
    const BufferUnit* unit = &context->accumulation;
    int32_t bx = (int32_t)context->windowBiasX, by = (int32_t)context->windowBiasY;
    // The host scissor includes the window bias, the buffer does not. With a bias of 100, a
    // scissor edge at 110 becomes column 10.
    r->x0 = context->hostScissor[0] - bx;
    r->y0 = context->hostScissor[1] - by;
    r->x1 = context->hostScissor[2] - bx;
    r->y1 = context->hostScissor[3] - by;
    // Taking the smaller of width and row length keeps a row from running into the next one.
    int32_t width = unit->width < unit->rowLength ? unit->width : unit->rowLength;
    if (r->x0 < 0) r->x0 = 0;
    if (r->y0 < 0) r->y0 = 0;
    if (r->x1 > width) r->x1 = width;
    if (r->y1 > unit->height) r->y1 = unit->height;
    // FALSE stands for an empty rectangle or a missing buffer; callers then stop, so the row
    // functions get a positive width and a valid address.
    return r->x0 < r->x1 && r->y0 < r->y1 && unit->hostStart != 0;
}

// An element is four 16-bit values, eight bytes. With a row length of 640, x = 3 and y = 2 give (2
// * 640 + 3) * 8 = 10264 bytes from the start. x and y must already be limited by AccumArea,
// because nothing is checked here.
static inline int16_t* AccumRow(const GlContext* context, int32_t x, int32_t y)
{
    const BufferUnit* unit = &context->accumulation;
    return (int16_t*)(unit->hostStart + ((size_t)y * (size_t)unit->rowLength + (size_t)x) * 8u);
}

static void AccumFactorsOf(const GlContext* context, AccumFactors* factors)
{
    GLfloat scale[4];
    // A local copy, so that the alpha replacement below does not reach the context's own colour
    // scale.
    memcpy(scale, context->geometry.colorScale, sizeof(scale));
    // A format without alpha bits still accumulates alpha on the 8-bit scale.
    if (context->format.alphaBits == 0) scale[3] = 255.0f;
    MakeAccumFactors(scale, factors);
}

void ClearAccumulationBuffer(GlContext* context)
{
    if (!context->format.accumulationPresent || context->format.colorIndex) return;
    // The order matters: the drawable check may change the window size, the scissor is refreshed
    // after it, and the buffer must exist before AccumArea can limit the rectangle to it.
    DrawableCheck(context);
    PixelFreshScissor(context);
    if (!EnsureAccumulation(context)) return;
    AccumRectangle r;
    if (!AccumArea(context, &r)) return;
    const GLfloat* clear = context->gl.attrib.accum.clearValue;
    for (int32_t y = r.y0; y < r.y1; ++y) AccumClearRow(AccumRow(context, r.x0, y), (uint32_t)(r.x1 - r.x0), clear);
}

static void LoadOrAccumulate(GlContext* context, const AccumRectangle* r, GLfloat value, int accumulate,
                             const AccumFactors* factors)
{
    // The finish comes before the read-back, so that the words read include drawing that was still
    // queued.
    if (!(g_options.Nop & PIXEL_NOP_DISCARD)) FinishProcedure(context);
    uint32_t width = (uint32_t)(r->x1 - r->x0), height = (uint32_t)(r->y1 - r->y0);
    // The temporary image is tightly packed: its rows are width words apart, while the
    // accumulation rows are rowLength elements apart. A failed allocation or read-back leaves the
    // accumulation values as they were.
    uint32_t* words = (uint32_t*)PixelAllocate((uint64_t)width * height * 4u, FALSE);
    if (!words) return;
    // One read-back for the whole rectangle.
    if (PixelReadWords(context, GL_COLOR, r->x0, r->y0, (GLsizei)width, (GLsizei)height, words)) {
        for (uint32_t row = 0; row < height; ++row) {
            AccumLoadRow(AccumRow(context, r->x0, r->y0 + (int32_t)row), words + (size_t)row * width, width, value,
                         factors, accumulate);
        }
    }
    PixelFree(words);
}

static void ReturnToColourBuffer(GlContext* context, const AccumRectangle* r, GLfloat value,
                                 const AccumFactors* factors)
{
    // The context's enable flags stay unchanged while the board's tests are switched off, so they
    // can serve to restore the board at the end.
    const EnableArea* enable = &context->gl.attrib.enable;
    // GL_RETURN writes its pixels without the alpha, depth and stencil tests and without blending.
    // The switches go out before the bracket opens and are put back after it closes.
    EmitEnable(context, ACCUM_ENABLE_ALPHA_TEST, 0);
    EmitEnable(context, ACCUM_ENABLE_BLEND, 0);
    EmitEnable(context, ACCUM_ENABLE_DEPTH_TEST, 0);
    EmitEnable(context, ACCUM_ENABLE_STENCIL_TEST, 0);
    EmitPixelBracket(context, PIXEL_FRAGMENT_PRIMITIVE);
    int32_t bx = (int32_t)context->windowBiasX, by = (int32_t)context->windowBiasY;
    for (int32_t y = r->y0; y < r->y1; ++y) {
        uint32_t* start = RingEmit(context, GpCode_SpanStart, 3);
        // AccumArea took the bias off to index the buffer; the board's position needs it again.
        start[1] = PixelPackPosition(r->x0 + bx, y + by);
        PutFloatWord(&start[2], 0.0f);
        PutFloatWord(&start[3], 0.0f);
        const int16_t* e = AccumRow(context, r->x0, y);
        for (int32_t x = r->x0; x < r->x1; ++x, e += 4) {
            GLfloat colour[4];
            AccumReturnColour(e, value, factors, colour);
            uint32_t* words = RingEmit(context, GpCode_SpanPixel, 4);
            // The board takes blue, green, red, alpha, hence the component order 2, 1, 0, 3.
            PutFloatWord(&words[1], colour[2]);
            PutFloatWord(&words[2], colour[1]);
            PutFloatWord(&words[3], colour[0]);
            PutFloatWord(&words[4], colour[3]);
        }
    }
    EmitPixelBracketEnd(context);
    // Tests that the application had off are already off on the board and need no command.
    if (enable->alphaTest) EmitEnable(context, ACCUM_ENABLE_ALPHA_TEST, 1);
    if (enable->blend) EmitEnable(context, ACCUM_ENABLE_BLEND, 1);
    if (enable->depthTest) EmitEnable(context, ACCUM_ENABLE_DEPTH_TEST, 1);
    if (enable->stencilTest) EmitEnable(context, ACCUM_ENABLE_STENCIL_TEST, context->format.stencilPresent ? 1u : 0u);
}

void RunAccumulation(GlContext* context, GLenum op, GLfloat value)
{
    DrawableCheck(context);
    PixelFreshScissor(context);
    if (!EnsureAccumulation(context)) return;
    AccumRectangle r;
    if (!AccumArea(context, &r)) return;
    AccumFactors factors;
    // The factors are made before the switch because four of the five operations use them; GL_MULT
    // scales the stored values by value alone.
    AccumFactorsOf(context, &factors);
    uint32_t width = (uint32_t)(r.x1 - r.x0);
    switch (op) {
    case GL_LOAD:
        LoadOrAccumulate(context, &r, value, 0, &factors);
        break;
    case GL_ACCUM:
        LoadOrAccumulate(context, &r, value, 1, &factors);
        break;
    // GL_MULT and GL_ADD change host memory alone: they neither read the colour buffer nor wait
    // for the board.
    case GL_MULT:
        for (int32_t y = r.y0; y < r.y1; ++y) AccumMultRow(AccumRow(context, r.x0, y), width, value);
        break;
    case GL_ADD:
        for (int32_t y = r.y0; y < r.y1; ++y) AccumAddRow(AccumRow(context, r.x0, y), width, value, &factors);
        break;
    case GL_RETURN:
        ReturnToColourBuffer(context, &r, value, &factors);
        break;
    default:
        break;
    }
}
