// Per-fragment and frame-buffer state: alpha, blend, logic op, depth and stencil, write masks,
// clear values, glClear, glAccum's checks and the draw buffer.
#include "icd/cmd/gp_codes.h"
#include <math.h>

#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/subsystems.h"
#include "icd/raster/raster.h"
#include "shared_word.h"

// Turns the per-fragment and frame-buffer GL calls into two things: a saved copy in
// context->gl.attrib and a GP command in the ring. A call typically fetches the current context,
// refuses to run between glBegin and glEnd, checks its arguments, stores the state and then emits
// the command, so a refused call changes neither side. Some calls also mark hostDirty groups, so
// that host rendering choices follow the new state. Impl_Clear is where the saved masks and clear
// index are read back, through FullClear and its dither test. The accumulation calls emit nothing
// here. InstallFragmentStateEntries makes the entry points reachable through the table.
static inline BOOL ComparisonFunction(GLenum function)
{
    // The eight GL comparison enums are consecutive, 0x0200 (GL_NEVER) to 0x0207 (GL_ALWAYS), so a
    // range test is enough: GL_LEQUAL, 0x0203, passes and 0x0208 is refused.
    return function >= GL_NEVER && function <= GL_ALWAYS;
}

// ---- alpha, blend, logic op -------------------------------------------------------------------
static void APIENTRY Impl_AlphaFunc(GLenum function, GLclampf reference)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!ComparisonFunction(function)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Converted before it is stored, so that the saved state and the GP word carry the same value.
    reference = Clamp01Bits(reference);
    ColorBufferState* c = &context->gl.attrib.colorBuffer;
    c->alphaFunc = function;
    c->alphaReference = reference;
    // The last argument counts payload words, which are filled from words[1] on; words[0] is not
    // written here. The count has to match the highest index filled below.
    uint32_t* words = RingEmit(context, GpCode_AlphaFunc, 2);
    words[1] = (uint32_t)GpCompareCode(function);
    PutFloat(&words[2], reference);
    context->hostDirty |= HOST_DIRTY_SPANS;
}

static void APIENTRY Impl_BlendFunc(GLenum source, GLenum destination)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Both factors are translated before anything is stored. A negative code means the enum is not
    // accepted in that position, so a bad destination leaves the old source in place too.
    int32_t s = GpBlendSourceCode(source), d = GpBlendDestinationCode(destination);
    if (s < 0 || d < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The state keeps the GL enums and the ring gets the GP codes; the two must not be mixed up.
    context->gl.attrib.colorBuffer.blendSource = source;
    context->gl.attrib.colorBuffer.blendDestination = destination;
    uint32_t* words = RingEmit(context, GpCode_BlendFunc, 2);
    words[1] = (uint32_t)s;
    words[2] = (uint32_t)d;
    context->hostDirty |= HOST_DIRTY_TRIANGLES;
}

static void APIENTRY Impl_LogicOp(GLenum opcode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // The translation doubles as the validity check: a negative code refuses the opcode before the
    // state changes.
    if (GpLogicOpCode(opcode) < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->gl.attrib.colorBuffer.logicOp = opcode;
    Emit1(context, GpCode_LogicOp, (uint32_t)GpLogicOpCode(opcode));
}

// ---- depth ------------------------------------------------------------------------------------------
static void APIENTRY Impl_DepthFunc(GLenum function)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!ComparisonFunction(function)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->gl.attrib.depth.func = function;
    Emit1(context, GpCode_DepthFunc, (uint32_t)GpCompareCode(function));
}

static void APIENTRY Impl_DepthMask(GLboolean flag)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // A nonzero flag of another value, such as 5, is stored as GL_TRUE, so the state holds just
    // the two GL values.
    context->gl.attrib.depth.writeMask = flag ? GL_TRUE : GL_FALSE;
    Emit1(context, GpCode_DepthMask, flag ? 1u : 0u);
}

static void APIENTRY Impl_ClearDepth(GLclampd depth)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (depth < 0.0) depth = 0.0;
    if (depth > 1.0) depth = 1.0;
    // The state keeps the clamped value in double precision; only the GP command narrows it to a
    // float.
    context->gl.attrib.depth.clearValue = depth;
    uint32_t* words = RingEmit(context, GpCode_ClearDepth, 1);
    PutFloat(&words[1], (GLfloat)depth);
}

// ---- stencil ----------------------------------------------------------------------------------------
static void APIENTRY Impl_StencilFunc(GLenum function, GLint reference, GLuint mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!ComparisonFunction(function)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The reference is clamped, not wrapped: 300 becomes 255 and -1 becomes 0. The mask below is
    // cut to its low eight bits instead, so 0x1FF becomes 0xFF.
    if (reference < 0) reference = 0;
    if (reference > 255) reference = 255;
    StencilBufferState* s = &context->gl.attrib.stencil;
    s->func = function;
    s->reference = reference;
    s->valueMask = mask & 0xFFu;
    uint32_t* words = RingEmit(context, GpCode_StencilFunc, 3);
    words[1] = (uint32_t)GpCompareCode(function);
    words[2] = (uint32_t)reference;
    words[3] = mask & 0xFFu;
}

static void APIENTRY Impl_StencilOp(GLenum fail, GLenum depthFail, GLenum depthPass)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // The three operations are translated first, so one bad enum leaves the other two unchanged as
    // well.
    int32_t f = GpStencilOpCode(fail), df = GpStencilOpCode(depthFail), dp = GpStencilOpCode(depthPass);
    if (f < 0 || df < 0 || dp < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    StencilBufferState* s = &context->gl.attrib.stencil;
    s->failOp = fail;
    s->depthFailOp = depthFail;
    s->depthPassOp = depthPass;
    uint32_t* words = RingEmit(context, GpCode_StencilOp, 3);
    words[1] = (uint32_t)f;
    words[2] = (uint32_t)df;
    words[3] = (uint32_t)dp;
}

static void APIENTRY Impl_StencilMask(GLuint mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Cutting the mask to eight bits matters to FullClear, which compares it with 0xFF:
    // glStencilMask(~0) must be stored as 0xFF to count as fully writable.
    context->gl.attrib.stencil.writeMask = mask & 0xFFu;
    Emit1(context, GpCode_StencilMask, mask);
}

static void APIENTRY Impl_ClearStencil(GLint value)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Here the value wraps instead of being clamped: -1 is stored as 255 and 256 as 0.
    context->gl.attrib.stencil.clearValue = value & 0xFF;
    Emit1(context, GpCode_ClearStencil, (uint32_t)value);
}

// ---- write masks ------------------------------------------------------------------------------------
// The GP's colour mask word; a format without alpha bits never writes alpha.
static uint32_t ColorMaskWord(const GlContext* context)
{
    const GLboolean* m = context->gl.attrib.colorBuffer.colorWriteMask;
    uint32_t word = 0;
    if (m[0]) word |= 0x00FF0000u;
    if (m[1]) word |= 0x0000FF00u;
    if (m[2]) word |= 0x000000FFu;
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. With red, blue and alpha
    // enabled the word is 0xFFFF00FF, or 0x00FF00FF when the format has no alpha bits.
    if (m[3] && context->format.alphaBits) word |= 0xFF000000u;
    return word;
}

static void APIENTRY Impl_ColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GLboolean* m = context->gl.attrib.colorBuffer.colorWriteMask;
    m[0] = red ? GL_TRUE : GL_FALSE;
    m[1] = green ? GL_TRUE : GL_FALSE;
    m[2] = blue ? GL_TRUE : GL_FALSE;
    // The alpha flag is stored as requested even for a format without alpha; only ColorMaskWord
    // drops it on the way to the GP.
    m[3] = alpha ? GL_TRUE : GL_FALSE;
    Emit1(context, GpCode_ColorMask, ColorMaskWord(context));
}

static void APIENTRY Impl_IndexMask(GLuint mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Bits above the index width are dropped so that FullClear can test for equality: with an
    // indexMask of 0xFF, glIndexMask(~0) is stored as 0xFF and counts as fully writable.
    mask &= context->geometry.indexMask;
    context->gl.attrib.colorBuffer.indexWriteMask = mask;
    Emit1(context, GpCode_IndexMask, mask);
}

// ---- clear values -----------------------------------------------------------------------------------
static void APIENTRY Impl_ClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GLfloat* c = context->gl.attrib.colorBuffer.clearColor;
    c[0] = Clamp01Bits(red);
    c[1] = Clamp01Bits(green);
    c[2] = Clamp01Bits(blue);
    c[3] = Clamp01Bits(alpha);
    uint32_t* words = RingEmit(context, GpCode_ClearColor, 4);
    // The command takes blue first, the reverse of the order kept in clearColor, with alpha still
    // last.
    PutFloat(&words[1], c[2]);
    PutFloat(&words[2], c[1]);
    PutFloat(&words[3], c[0]);
    // A format without alpha bits gets an alpha of 1, while the requested alpha stays in the
    // state.
    PutFloat(&words[4], context->format.alphaBits ? c[3] : 1.0f);
}

static void APIENTRY Impl_ClearIndex(GLfloat index)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Four fraction bits, wrapped to the index width.
    uint32_t sixteenths = (uint32_t)TruncInt(index * 16.0f);
    // The mask is widened by the four fraction bits: an indexMask of 0xFF gives 0xFFF. An index of
    // 256.5 is 4104 sixteenths, 0x1008, which wraps to 8 and is stored as 0.5.
    sixteenths &= (context->geometry.indexMask << 4) | 0xFu;
    // Impl_Clear compares this stored value with its floorf to decide whether dithering must
    // pause, so the fraction has to survive here.
    context->gl.attrib.colorBuffer.clearIndex = (GLfloat)sixteenths / 16.0f;
    uint32_t* words = RingEmit(context, GpCode_ClearIndex, 1);
    PutFloat(&words[1], index);
}

static GLfloat ClampSigned(GLfloat value)
{
    // Accumulation values are signed, so the range is -1 to 1 and not the 0 to 1 of the colour
    // clear.
    if (value < -1.0f) return -1.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

// The accumulation buffer lives in host memory: nothing goes to the GP.
static void APIENTRY Impl_ClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GLfloat* c = context->gl.attrib.accum.clearValue;
    c[0] = ClampSigned(red);
    c[1] = ClampSigned(green);
    c[2] = ClampSigned(blue);
    c[3] = ClampSigned(alpha);
}

// ---- glClear ----------------------------------------------------------------------------------------
#define CLEAR_BUFFER_BITS (GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
#define GP_CLEAR_COLOR 1u
#define GP_CLEAR_DEPTH 2u
#define GP_CLEAR_STENCIL 4u
// Added by Impl_Clear only when FullClear agrees; it goes with the buffer flags above and does not
// replace them.
#define GP_CLEAR_WHOLE_PIXELS 8u

// Whether the clear may write whole pixels: every part of each pixel it touches is requested
// and writable.
static BOOL FullClear(const GlContext* context, GLbitfield mask)
{
    const GlState* gl = &context->gl;
    BOOL depth = (mask & GL_DEPTH_BUFFER_BIT) != 0, stencil = (mask & GL_STENCIL_BUFFER_BIT) != 0;
    // Depth and stencil are judged together: the clear is full only with all eight stencil bits
    // and depth writes enabled, even when just one of the two is requested.
    BOOL writable = gl->attrib.stencil.writeMask == 0xFFu && gl->attrib.depth.writeMask;
    if (depth && stencil) {
        if (!writable) return FALSE;
    } else if (depth || stencil) {
        // One of the pair alone is a full clear only in a format without stencil. Otherwise
        // writing whole pixels would also overwrite the part that was not asked for: a depth-only
        // clear would destroy the stencil values.
        if (context->format.stencilPresent || !writable) return FALSE;
    }
    if (mask & GL_COLOR_BUFFER_BIT) {
        const ColorBufferState* c = &gl->attrib.colorBuffer;
        if (context->format.rgba) {
            if (!c->colorWriteMask[0] || !c->colorWriteMask[1] || !c->colorWriteMask[2]) return FALSE;
            // A closed alpha mask matters only if the format stores alpha.
            if (context->format.alphaBits && !c->colorWriteMask[3]) return FALSE;
        } else {
            if (c->indexWriteMask != context->geometry.indexMask) return FALSE;
            // In a layer plane the whole-pixel clear is further limited to a single-buffered
            // format whose window style lacks WS_EX_TRANSPARENT.
            if (context->layerPlane != 0 &&
                (context->format.doubleBuffered || (context->lastExStyle & WS_EX_TRANSPARENT))) {
                return FALSE;
            }
        }
    }
    // A mask of zero, or with the accumulation bit alone, also ends here. That has no effect,
    // because Impl_Clear emits no clear command when it has no buffer flags.
    return TRUE;
}

static void APIENTRY Impl_Clear(GLbitfield mask)
{
    GlContext* context = CurrentGlContext();
    // Called ahead of the checks, so it also sees clears that are then refused or ignored.
    if (context->clearCountProc) context->clearCountProc(context);
    if (RefuseInsideBeginEnd(context)) return;
    // Selection and feedback produce no pixels, so the call ends without an error, before the mask
    // is looked at.
    if (context->gl.renderMode != GL_RENDER) return;
    // One bit outside the four buffers refuses the whole call; the valid bits are not cleared
    // either.
    if (mask & ~(GLbitfield)CLEAR_BUFFER_BITS) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    BOOL full = FullClear(context, mask);
    // Colour-index clears of a whole-numbered index are not dithered.
    BOOL ditherPause = context->format.colorIndex && context->gl.attrib.enable.dither &&
                       (mask & GL_COLOR_BUFFER_BIT) &&
                       context->gl.attrib.colorBuffer.clearIndex == floorf(context->gl.attrib.colorBuffer.clearIndex);
    // Dithering is switched off in the GP alone; enable.dither keeps its value. The matching
    // command after the clear must therefore be reached, and a return added in between would leave
    // the GP out of step with the state.
    if (ditherPause) EmitEnable(context, GpCapDither, 0);
    // Runs before the choice of clear path and before a clear command is emitted. It is called
    // without a null test, unlike the accumulation hook below, so it must be installed before the
    // first clear.
    g_subsystems.drawableCheck(context);
    // A null pointer or a zero word selects the GP clear below. The other branch hands over the GL
    // mask unchanged, not the GP_CLEAR flags.
    if (context->ring.displayClearWord && SharedWordLoad(context->ring.displayClearWord) != 0) {
        // The display driver clears this channel's window itself.
        SelectBuffer(context, QX4R_REGISTER_CLEAR_PATH, mask);
    } else {
        uint32_t flags = 0;
        if (mask & GL_COLOR_BUFFER_BIT) flags |= GP_CLEAR_COLOR;
        if (mask & GL_STENCIL_BUFFER_BIT) flags |= GP_CLEAR_STENCIL;
        // A full depth clear takes stencil along. By FullClear's rules that means stencil was
        // requested too or the format has none, so no wanted stencil value is lost.
        if (mask & GL_DEPTH_BUFFER_BIT) flags |= GP_CLEAR_DEPTH | (full ? GP_CLEAR_STENCIL : 0u);
        // No flags means that only the accumulation buffer, or nothing, was requested, and the GP
        // gets no command.
        if (flags) {
            BOOL noAlpha = context->format.alphaBits == 0;
            if (full) {
                flags |= GP_CLEAR_WHOLE_PIXELS;
                // For a format without alpha bits ColorMaskWord leaves the top byte closed. It has
                // to be opened here or the clear could not write the whole 32-bit pixel.
                if (noAlpha) Emit1(context, GpCode_ColorMask, 0xFFFFFFFFu);
            }
            Emit1(context, GpCode_Clear, flags);
            if (full && noAlpha) Emit1(context, GpCode_ColorMask, 0x00FFFFFFu);
        }
    }
    if (ditherPause) EmitEnable(context, GpCapDither, 1);
    // The accumulation buffer is in host memory: the pixel code clears it.
    if ((mask & GL_ACCUM_BUFFER_BIT) && g_subsystems.clearAccumulation) g_subsystems.clearAccumulation(context);
}

// ---- glAccum ----------------------------------------------------------------------------------------
// The checks; the operations belong to the accumulation buffer in host memory (pixel code).
static void APIENTRY Impl_Accum(GLenum op, GLfloat value)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Tested before the operation, so an unknown op on a format without an accumulation buffer
    // reports GL_INVALID_OPERATION and not GL_INVALID_ENUM.
    if (!context->format.accumulationPresent || context->format.colorIndex) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    switch (op) {
    case GL_ACCUM:
    case GL_LOAD:
    case GL_RETURN:
    case GL_MULT:
    case GL_ADD:
        break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // With no hook installed, a valid call ends quietly without an error.
    if (g_subsystems.accumulate) g_subsystems.accumulate(context, op, value);
}

// ---- draw buffer ------------------------------------------------------------------------------------
// The buffer drawing goes to for a requested one; 0 for none of this format (GL_INVALID_OPERATION)
// and GL_INVALID_ENUM for no buffer at all.
GLenum EffectiveDrawBuffer(const GlContext* context, GLenum requested)
{
    switch (requested) {
    // GL_NONE is 0, the same value that reports a buffer the format lacks, so a caller must look
    // at the requested value to tell them apart.
    case GL_NONE: return GL_NONE;
    case GL_FRONT_LEFT:
    case GL_FRONT: return GL_FRONT;
    case GL_BACK_LEFT:
    case GL_BACK: return context->format.doubleBuffered ? GL_BACK : 0;
    case GL_LEFT:
    // Accepted for single-buffered formats too, unlike GL_BACK alone.
    case GL_FRONT_AND_BACK: return GL_FRONT_AND_BACK;
    // Right buffers are valid enums, but no format here offers them, hence 0 and not
    // GL_INVALID_ENUM.
    case GL_FRONT_RIGHT:
    case GL_BACK_RIGHT:
    case GL_RIGHT: return 0;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    // With two auxiliary buffers GL_AUX1 passes, since 1 < 2, and GL_AUX2 yields 0.
    case GL_AUX3: return requested - GL_AUX0 < context->format.auxBuffers ? requested : 0;
    default: return GL_INVALID_ENUM;
    }
}

static void APIENTRY Impl_DrawBuffer(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    GLenum effective = EffectiveDrawBuffer(context, mode);
    if (effective == GL_INVALID_ENUM) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The test on mode keeps glDrawBuffer(GL_NONE), whose effective value is also 0, from being
    // reported as an error.
    if (effective == 0 && mode != GL_NONE) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // The requested value is kept (queries, attribute stacks and uploads send it again); the
    // effective buffer follows from it and the format.
    context->gl.attrib.colorBuffer.drawBuffer = mode;
    SelectBuffer(context, QX4R_REGISTER_DRAW_BUFFER, mode);
    // Host rendering addresses the buffer directly, so its addresses must be worked out again
    // after a change of draw buffer.
    context->hostDirty |= HOST_DIRTY_BUFFER_ADDRESSES;
}

void InstallFragmentStateEntries(OpsTable* table)
{
    // Only the slots named here are written. A new entry point in this group stays unreachable
    // through the table until it gets a line of its own.
    table->AlphaFunc = Impl_AlphaFunc;
    table->BlendFunc = Impl_BlendFunc;
    table->LogicOp = Impl_LogicOp;
    table->DepthFunc = Impl_DepthFunc;
    table->DepthMask = Impl_DepthMask;
    table->ClearDepth = Impl_ClearDepth;
    table->StencilFunc = Impl_StencilFunc;
    table->StencilOp = Impl_StencilOp;
    table->StencilMask = Impl_StencilMask;
    table->ClearStencil = Impl_ClearStencil;
    table->ColorMask = Impl_ColorMask;
    table->IndexMask = Impl_IndexMask;
    table->ClearColor = Impl_ClearColor;
    table->ClearIndex = Impl_ClearIndex;
    table->ClearAccum = Impl_ClearAccum;
    table->Clear = Impl_Clear;
    table->Accum = Impl_Accum;
    table->DrawBuffer = Impl_DrawBuffer;
}
