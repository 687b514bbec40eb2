// Feedback and selection.
#include "icd/feedback/feedback.h"

#include "icd/frame/frame.h"
#include "icd/geometry/geometry.h"

// Depth-buffer units to the unsigned 32-bit range of hit records.
#define HIT_DEPTH_RANGE 4294964992.0

// Gathers selection hits and feedback values into buffers the application supplies.
// Impl_RenderMode switches modes: it returns what the mode being left has gathered and resets the
// mode being entered, whose buffer must already be set. In between, the Selection and Feedback
// functions take points, lines and triangles and send their output through WriteSelectionWord or
// WriteFeedbackValue, which stop at the end of the buffer and raise an overflow flag. The name
// stack commands decide which names a hit carries and when a new hit record begins.
// InstallFeedbackEntries puts the GL commands into the dispatch tables.
static inline SelectionState* Selection(GlContext* context)
{
    return &context->gl.select;
}

// ---- glRenderMode and the buffers ------------------------------------------------------------------
static GLint APIENTRY Impl_RenderMode(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    GlState* gl = &context->gl;
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
    // Tested before anything changes, so a refused call leaves the old mode running with its
    // results intact. Both modes write through their buffer without a null test later on.
    if ((mode == GL_FEEDBACK && !gl->feedback.buffer) || (mode == GL_SELECT && !gl->select.buffer)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    // Stays 0 when the mode being left is GL_RENDER.
    GLint result = 0;
    switch (gl->renderMode) {
    case GL_FEEDBACK:
        // The count is in values, not primitives: one filled GL_3D triangle gives a token, a
        // vertex count and 9 coordinates, so 11. After an overflow the answer is -1 however much
        // was written.
        result = gl->feedback.overflow ? -1 : (GLint)gl->feedback.writeIndex;
        context->hostReasons &= ~HOST_REASON_FEEDBACK;
        break;
    case GL_SELECT:
        result = gl->select.overflow ? -1 : (GLint)gl->select.hitCount;
        // The reason is dropped even if the new mode is GL_SELECT again; the code below sets it
        // anew, so re-entering a mode returns its count and starts over.
        context->hostReasons &= ~HOST_REASON_SELECT;
        break;
    default: break;
    }
    gl->renderMode = mode;
    context->hostDirty |= HOST_DIRTY_RENDER_MODE;
    if (mode == GL_FEEDBACK) {
        context->hostReasons |= HOST_REASON_FEEDBACK;
        gl->feedback.writeIndex = 0;
        gl->feedback.overflow = GL_FALSE;
    } else if (mode == GL_SELECT) {
        SelectionState* s = &gl->select;
        context->hostReasons |= HOST_REASON_SELECT;
        s->writeIndex = 0;
        s->overflow = GL_FALSE;
        // Names do not survive from an earlier selection pass; the application pushes them again
        // after entering the mode.
        s->nameStackDepth = 0;
        s->hitFlag = GL_FALSE;
        s->hitCount = 0;
        s->hitRecord = 0;
    }
    // These two come last, when the mode and the host reasons are final, so whatever they read
    // from the context belongs to the new mode.
    RecomputePrimitiveMask(context);
    ChooseTable(context);
    return result;
}

static void APIENTRY Impl_FeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // The five feedback types have consecutive values, so a range test covers them.
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (size < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // The buffer cannot be swapped while values are being written to it.
    if (context->gl.renderMode == GL_FEEDBACK) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    FeedbackState* f = &context->gl.feedback;
    // Only the pointer is kept, so the application's memory must stay valid until feedback mode is
    // left. A size of 0 is accepted; the first value then overflows.
    f->buffer = buffer;
    f->bufferSize = size;
    f->type = type;
    f->writeIndex = 0;
    f->overflow = GL_FALSE;
}

static void APIENTRY Impl_SelectBuffer(GLsizei size, GLuint* buffer)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (size < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->gl.renderMode == GL_SELECT) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    SelectionState* s = Selection(context);
    s->overflow = GL_FALSE;
    s->buffer = buffer;
    s->bufferSize = size;
    // hitCount is left alone here, as entering GL_SELECT clears it.
    s->writeIndex = 0;
}

// ---- the name stack ----------------------------------------------------------------------------------
// Every name-stack command ends the current hit record: the next hit starts a new one with the
// names then on the stack.
static GlContext* NameStackContext(void)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    // Outside selection mode the caller gets null without an error, so name stack commands are
    // silently ignored there.
    return context->gl.renderMode == GL_SELECT ? context : 0;
}

static void APIENTRY Impl_InitNames(void)
{
    GlContext* context = NameStackContext();
    if (!context) return;
    Selection(context)->nameStackDepth = 0;
    // Clearing the flag closes the current record without writing anything; only a later hit adds
    // words.
    Selection(context)->hitFlag = GL_FALSE;
}

static void APIENTRY Impl_LoadName(GLuint name)
{
    GlContext* context = NameStackContext();
    if (!context) return;
    SelectionState* s = Selection(context);
    // An empty stack has no top to replace, and the index below would be -1.
    if (s->nameStackDepth == 0) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    s->nameStack[s->nameStackDepth - 1] = name;
    s->hitFlag = GL_FALSE;
}

static void APIENTRY Impl_PushName(GLuint name)
{
    GlContext* context = NameStackContext();
    if (!context) return;
    SelectionState* s = Selection(context);
    // The depth runs from 0 to QX4R_MAX_NAME_STACK_DEPTH; at the maximum there is no slot left,
    // and the stack stays unchanged.
    if (s->nameStackDepth >= QX4R_MAX_NAME_STACK_DEPTH) {
        RecordError(context, GL_STACK_OVERFLOW);
        return;
    }
    s->nameStack[s->nameStackDepth++] = name;
    s->hitFlag = GL_FALSE;
}

static void APIENTRY Impl_PopName(void)
{
    GlContext* context = NameStackContext();
    if (!context) return;
    SelectionState* s = Selection(context);
    if (s->nameStackDepth == 0) {
        RecordError(context, GL_STACK_UNDERFLOW);
        return;
    }
    // The old name stays in the array, but records copy only the entries below the depth.
    s->nameStackDepth--;
    s->hitFlag = GL_FALSE;
}

// ---- selection ---------------------------------------------------------------------------------------
// One word of a hit record; FALSE once the buffer is full (the overflow flag is then set).
static BOOL WriteSelectionWord(SelectionState* s, GLuint word)
{
    // The cast is sound because Impl_SelectBuffer refuses negative sizes.
    if (s->writeIndex >= (GLuint)s->bufferSize) {
        s->overflow = GL_TRUE;
        return FALSE;
    }
    s->buffer[s->writeIndex++] = word;
    return TRUE;
}

// Adds one depth to the current hit record, or opens a record if none is open. A record is the
// name count, the smallest depth, the largest depth, then the names: with names 5 and 9 on the
// stack it takes five words, 2, min, max, 5, 9.
void RecordSelectionHit(GlContext* context, GLfloat windowZ)
{
    SelectionState* s = Selection(context);
    // Once the buffer has overflowed, nothing more is written or counted. This also keeps a record
    // that was cut short from being updated below.
    if (s->overflow) return;
    // A depth of half depthMaximum gives 0.5 * 4294964992 = 2147482496.
    double depth = (double)windowZ * (1.0 / (double)context->depthMaximum) * HIT_DEPTH_RANGE;
    // Clamped while still a double, since converting a value outside the unsigned range is
    // undefined.
    if (depth < 0.0) depth = 0.0;
    if (depth > 4294967295.0) depth = 4294967295.0;
    GLuint z = (GLuint)depth;
    if (s->hitFlag) {
        // Words 1 and 2 are sure to exist: had either failed to fit, the overflow test above would
        // have returned.
        GLuint* record = &s->buffer[s->hitRecord];
        if (z < record[1]) record[1] = z;
        if (z > record[2]) record[2] = z;
        return;
    }
    s->hitFlag = GL_TRUE;
    // The start is kept as an index so that later hits can widen this record's depth range in
    // place.
    s->hitRecord = s->writeIndex;
    if (!WriteSelectionWord(s, (GLuint)s->nameStackDepth)) return;
    // A record counts as a hit from its first word on, even when the buffer cuts it short.
    s->hitCount++;
    // The first depth is both minimum and maximum.
    if (!WriteSelectionWord(s, z) || !WriteSelectionWord(s, z)) return;
    // Names go out from the bottom of the stack to the top.
    for (GLint i = 0; i < s->nameStackDepth; ++i) {
        if (!WriteSelectionWord(s, s->nameStack[i])) return;
    }
}

void SelectionPoint(GlContext* context, HostVertex* vertex)
{
    RecordSelectionHit(context, vertex->window[2]);
}

void SelectionLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t)
{
    // Depth is linear along a segment, so its extremes lie at the ends and two calls cover the
    // whole range.
    RecordSelectionHit(context, a->window[2]);
    RecordSelectionHit(context, b->window[2]);
}

// Whether a triangle survives culling; `front` receives its facing. A zero area counts as a
// positive one.
static BOOL TriangleFacing(const GlContext* context, const HostVertex* a, const HostVertex* b, const HostVertex* c,
                           BOOL* front)
{
    // Twice the signed area. For a (0,0), b (1,0), c (0,1) it is 0 * -1 - 1 * -1 = 1, which is a
    // front face unless frontFace is GL_CW.
    GLfloat area = (a->window[0] - c->window[0]) * (b->window[1] - c->window[1]) -
                   (b->window[0] - c->window[0]) * (a->window[1] - c->window[1]);
    *front = (area >= 0.0f) != (context->gl.attrib.polygon.frontFace == GL_CW);
    // The facing is already stored at this point, so callers may use it even with culling off.
    if (!context->gl.attrib.enable.cullFace) return TRUE;
    switch (context->gl.attrib.polygon.cullFaceMode) {
    case GL_FRONT_AND_BACK: return FALSE;
    case GL_FRONT: return !*front;
    // GL_BACK lands here: only front faces survive.
    default: return *front;
    }
}

void SelectionTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    BOOL front;
    // A culled triangle makes no hit, so it neither opens a record nor widens one.
    if (!TriangleFacing(context, a, b, c, &front)) return;
    RecordSelectionHit(context, a->window[2]);
    RecordSelectionHit(context, b->window[2]);
    RecordSelectionHit(context, c->window[2]);
}

// ---- feedback -----------------------------------------------------------------------------------------
void WriteFeedbackValue(GlContext* context, GLfloat value)
{
    FeedbackState* f = &context->gl.feedback;
    // Values are checked one at a time, so the last vertex in a full buffer may be incomplete.
    if (f->overflow) return;
    if (f->writeIndex < (GLuint)f->bufferSize) {
        f->buffer[f->writeIndex++] = value;
    } else {
        f->overflow = GL_TRUE;
    }
}

// The colour of a feedback vertex: RGBA back in [0, 1] for unlit colours, or the index.
static void WriteFeedbackColor(GlContext* context, const GLfloat* color)
{
    // A colour index is one value, not four, and is written unscaled.
    if (context->format.colorIndex) {
        WriteFeedbackValue(context, color[0]);
        return;
    }
    const GLfloat* scale = context->geometry.colorScale;
    // With a scale of 255, a stored 127.5 comes back as about 0.5. A zero scale cannot be
    // inverted, so that component passes unchanged.
    for (int i = 0; i < 4; ++i) WriteFeedbackValue(context, scale[i] != 0.0f ? color[i] * (1.0f / scale[i]) : color[i]);
}

// Window coordinates (bias removed, depth in [0, 1]), clip w, colour and texture coordinates
// as the feedback type asks.
static void WriteFeedbackCoordinates(GlContext* context, const GLfloat* window, GLfloat clipW, const GLfloat* color,
                                     const GLfloat* texture)
{
    // The early returns below cut the vertex to its type. In RGBA mode GL_2D gives 2 values, GL_3D
    // 3, GL_3D_COLOR 7, GL_3D_COLOR_TEXTURE 11 and GL_4D_COLOR_TEXTURE 12; a colour index makes
    // the last three shorter by 3.
    GLenum type = context->gl.feedback.type;
    WriteFeedbackValue(context, window[0] - context->windowBiasX);
    WriteFeedbackValue(context, window[1] - context->windowBiasY);
    if (type == GL_2D) return;
    WriteFeedbackValue(context, window[2] / (GLfloat)context->depthMaximum);
    // Clip w belongs between depth and colour, so it is written before the colour.
    if (type == GL_4D_COLOR_TEXTURE) WriteFeedbackValue(context, clipW);
    if (type == GL_3D) return;
    WriteFeedbackColor(context, color);
    if (type == GL_3D_COLOR) return;
    for (int i = 0; i < 4; ++i) WriteFeedbackValue(context, texture[i]);
}

static void WriteFeedbackVertex(GlContext* context, const HostVertex* vertex, const GLfloat* color)
{
    WriteFeedbackCoordinates(context, vertex->window, vertex->clip[3], color, vertex->texture);
}

// What a feedback vertex needs besides its window coordinates.
static uint32_t FeedbackNeeds(const GlContext* context, uint32_t colorBit)
{
    uint32_t needs = context->geometry.lineNeeds | colorBit;
    GLenum type = context->gl.feedback.type;
    if (type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE) needs |= VERTEX_TEXTURE;
    return needs;
}

static void Complete(GlContext* context, HostVertex* vertex, uint32_t needs)
{
    // Vertices are finished on demand: the vertex's own routine runs only if a needed part is
    // missing, so a vertex shared by several primitives is not completed twice for the same needs.
    if ((vertex->completed & needs) != needs) vertex->complete(context, vertex, needs);
}

void FeedbackPoint(GlContext* context, HostVertex* vertex)
{
    // The colour and texture coordinates are read below, so they must be complete first.
    Complete(context, vertex, FeedbackNeeds(context, VERTEX_FRONT_COLOR));
    WriteFeedbackValue(context, (GLfloat)GL_POINT_TOKEN);
    WriteFeedbackVertex(context, vertex, vertex->frontColor);
}

// The first segment of every independent line, strip or loop gets the reset token: the
// assembly clears the stipple counter at each of them.
static void FeedbackSegment(GlContext* context, HostVertex* a, const GLfloat* colorA, HostVertex* b,
                            const GLfloat* colorB)
{
    // The counter serves here as a first-segment mark, not as a stipple position. A strip of three
    // vertices gives a reset token for its first segment and a plain line token for its second.
    uint32_t* counter = &context->geometry.stippleCounters[0];
    if (*counter == 0) {
        WriteFeedbackValue(context, (GLfloat)GL_LINE_RESET_TOKEN);
        *counter = 1;
    } else {
        WriteFeedbackValue(context, (GLfloat)GL_LINE_TOKEN);
    }
    WriteFeedbackVertex(context, a, colorA);
    WriteFeedbackVertex(context, b, colorB);
}

void FeedbackLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t)
{
    uint32_t needs = FeedbackNeeds(context, VERTEX_FRONT_COLOR);
    Complete(context, a, needs);
    Complete(context, b, needs);
    FeedbackSegment(context, a, a->frontColor, b, b->frontColor);
}

void FeedbackTriangle(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c)
{
    BOOL front;
    if (!TriangleFacing(context, a, b, c, &front)) return;
    const GlState* gl = &context->gl;
    // Back colours count only with two-sided lighting enabled; otherwise a back-facing triangle
    // reports its front colours.
    BOOL back = !front && gl->attrib.enable.lighting && gl->attrib.lighting.twoSide;
    uint32_t colorBit = back ? VERTEX_BACK_COLOR : VERTEX_FRONT_COLOR;
    HostVertex* v[3] = {a, b, c};
    const GLfloat* colors[3];
    BOOL flat = gl->attrib.lighting.shadeModel == GL_FLAT;
    HostVertex* provoking = context->geometry.provokingVertex;
    // In flat shading the colours come from the provoking vertex, so it needs completing too. If
    // there is none, each vertex keeps its own colour.
    if (flat && provoking) Complete(context, provoking, FeedbackNeeds(context, colorBit));
    for (int i = 0; i < 3; ++i) {
        Complete(context, v[i], FeedbackNeeds(context, colorBit));
        const HostVertex* source = flat && provoking ? provoking : v[i];
        colors[i] = back ? source->backColor : source->frontColor;
    }
    // The polygon mode follows the facing alone, even where the front colours are used for a back
    // face.
    GLenum mode = front ? gl->attrib.polygon.frontMode : gl->attrib.polygon.backMode;
    if (mode == GL_POINT) {
        for (int i = 0; i < 3; ++i) {
            // A vertex whose edge flag is off gives no point; the flag marks the boundary edge
            // that starts at it.
            if (!v[i]->edgeFlag) continue;
            WriteFeedbackValue(context, (GLfloat)GL_POINT_TOKEN);
            WriteFeedbackVertex(context, v[i], colors[i]);
        }
    } else if (mode == GL_LINE) {
        // Each triangle restarts the pattern at its first written edge, which need not be edge 0:
        // if only edges 1 and 2 are boundaries, edge 1 gets the reset token.
        BOOL first = TRUE;
        for (int i = 0; i < 3; ++i) {
            if (!v[i]->edgeFlag) continue;
            // The last edge wraps around, from vertex 2 to vertex 0.
            int j = (i + 1) % 3;
            WriteFeedbackValue(context, (GLfloat)(first ? GL_LINE_RESET_TOKEN : GL_LINE_TOKEN));
            first = FALSE;
            WriteFeedbackVertex(context, v[i], colors[i]);
            WriteFeedbackVertex(context, v[j], colors[j]);
        }
    } else {
        WriteFeedbackValue(context, (GLfloat)GL_POLYGON_TOKEN);
        // The vertex count follows the token as a float, like everything else in the buffer.
        WriteFeedbackValue(context, 3.0f);
        for (int i = 0; i < 3; ++i) WriteFeedbackVertex(context, v[i], colors[i]);
    }
}

// Writes the caller's token followed by one vertex made from the current raster position, its
// colour and its texture coordinates.
void FeedbackPixelVertex(GlContext* context, GLfloat token)
{
    const CurrentState* current = &context->gl.attrib.current;
    WriteFeedbackValue(context, token);
    GLfloat color[4];
    if (context->format.colorIndex) {
        // The other three entries stay unset; in colour index mode WriteFeedbackColor reads only
        // the first.
        color[0] = current->rasterIndex;
    } else {
        // The raster colour is kept in [0, 1]; the colour writer expects colour-buffer units.
        for (int i = 0; i < 4; ++i) color[i] = current->rasterColor[i] * context->geometry.colorScale[i];
    }
    WriteFeedbackCoordinates(context, current->rasterPosition, current->rasterPosition[3], color,
                             current->rasterTexCoord);
}

static void APIENTRY Impl_PassThrough(GLfloat token)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // Outside feedback mode the command does nothing and is no error.
    if (context->gl.renderMode != GL_FEEDBACK) return;
    WriteFeedbackValue(context, (GLfloat)GL_PASS_THROUGH_TOKEN);
    WriteFeedbackValue(context, token);
}

// The name stack and pass-through commands go into both the execute and the alternate table. The
// mode and buffer commands go into the direct table instead: GL runs them at once and does not
// compile them into display lists.
void InstallFeedbackEntries(const DispatchTables* tables)
{
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        both[i]->InitNames = Impl_InitNames;
        both[i]->LoadName = Impl_LoadName;
        both[i]->PushName = Impl_PushName;
        both[i]->PopName = Impl_PopName;
        both[i]->PassThrough = Impl_PassThrough;
    }
    GLDISPATCHTABLE* d = &tables->direct->glDispatchTable;
    d->RenderMode = Impl_RenderMode;
    d->FeedbackBuffer = Impl_FeedbackBuffer;
    d->SelectBuffer = Impl_SelectBuffer;
}
