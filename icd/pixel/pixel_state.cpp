// Pixel state entries: glPixelStore, glPixelTransfer, glPixelMap and glGetPixelMap, glPixelZoom
// and glReadBuffer, and the hooks through which the attribute stacks reach that state.
#include <math.h>
#include <string.h>

#include "icd/pixel/pixel_internal.h"

// ---- glPixelStore -----------------------------------------------------------------------------------
static void PixelStore(GlContext* context, GLenum pname, GLint value, BOOL boolean)
{
    // Shared by the float and integer entries. `boolean` is handed over apart from `value` because
    // the float entry tests it before rounding.
    if (PixelRefuseInsideBeginEnd(context)) return;
    PixelStoreModes* modes;
    uint32_t* flags;
    // The first switch picks the pack or unpack side and refuses unknown names, so the second can
    // treat both sides alike. Flag word 1 belongs to pack and word 0 to unpack.
    switch (pname) {
    case GL_PACK_SWAP_BYTES:
    case GL_PACK_LSB_FIRST:
    case GL_PACK_ROW_LENGTH:
    case GL_PACK_SKIP_ROWS:
    case GL_PACK_SKIP_PIXELS:
    case GL_PACK_ALIGNMENT:
        modes = &context->gl.pack;
        flags = &context->pixelStoreFlags[1];
        break;
    case GL_UNPACK_SWAP_BYTES:
    case GL_UNPACK_LSB_FIRST:
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS:
    case GL_UNPACK_ALIGNMENT:
        modes = &context->gl.unpack;
        flags = &context->pixelStoreFlags[0];
        break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    switch (pname) {
    case GL_PACK_SWAP_BYTES:
    case GL_UNPACK_SWAP_BYTES:
        modes->swapBytes = boolean ? GL_TRUE : GL_FALSE;
        break;
    case GL_PACK_LSB_FIRST:
    case GL_UNPACK_LSB_FIRST:
        modes->lsbFirst = boolean ? GL_TRUE : GL_FALSE;
        break;
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
        // A refused value returns before the flags are worked out again, so modes and flags still
        // match.
        if (value != 1 && value != 2 && value != 4 && value != 8) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        modes->alignment = value;
        break;
    default:
        // Only row length, skip rows and skip pixels get here. Zero is allowed for each.
        if (value < 0) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        if (pname == GL_PACK_ROW_LENGTH || pname == GL_UNPACK_ROW_LENGTH) modes->rowLength = value;
        else if (pname == GL_PACK_SKIP_ROWS || pname == GL_UNPACK_SKIP_ROWS) modes->skipRows = value;
        else modes->skipPixels = value;
        break;
    }
    *flags = PixelStoreFlags(modes);
}

static void APIENTRY Impl_PixelStoref(GLenum pname, GLfloat param)
{
    // Swap and bit order go by the unrounded number: 0.25 turns them on, whatever it rounds to.
    PixelStore(CurrentGlContext(), pname, PixelRoundToInt(param), param != 0.0f);
}

static void APIENTRY Impl_PixelStorei(GLenum pname, GLint param)
{
    PixelStore(CurrentGlContext(), pname, param, param != 0);
}

// ---- glPixelTransfer ----------------------------------------------------------------------------------
static void PixelTransfer(GLenum pname, GLfloat value, int isInteger)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    int colourState = 0;
    // SetPixelTransfer changes the mode itself and reports through `colourState` whether converted
    // list images are affected.
    GLenum error = SetPixelTransfer(&context->gl.attrib.pixelMode, pname, value, isInteger, &colourState);
    if (error != GL_NO_ERROR) {
        RecordError(context, error);
        return;
    }
    // The mode word is derived from the whole pixel mode, and the read shortcuts test it for zero.
    // Each change to the mode has to be followed by this, or they would act on old state.
    context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
    if (colourState) PixelStateChangedForLists(context);
}

static void APIENTRY Impl_PixelTransferf(GLenum pname, GLfloat param)
{
    PixelTransfer(pname, param, 0);
}

static void APIENTRY Impl_PixelTransferi(GLenum pname, GLint param)
{
    // The integer parameters take the integer as it is; the float ones convert it by value.
    PixelTransfer(pname, (GLfloat)param, 1);
    GlContext* context = CurrentGlContext();
    // The Begin/End test is repeated because the call above returns nothing: a refused command
    // must not reach the state here. 16777217, for example, would come back from a float as
    // 16777216.
    if ((pname == GL_INDEX_SHIFT || pname == GL_INDEX_OFFSET) && !InsideBeginEnd(context)) {
        // A float cannot hold every integer exactly: store the integer itself.
        if (pname == GL_INDEX_SHIFT) context->gl.attrib.pixelMode.indexShift = param;
        else context->gl.attrib.pixelMode.indexOffset = param;
        // The word set a moment ago came from the rounded value, so it is worked out again from
        // the exact one.
        context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
    }
}

// ---- glPixelMap -------------------------------------------------------------------------------------
static void PixelMapEntry(GLenum map, GLsizei size, int form, const void* values)
{
    // The three glPixelMap entries differ only in `form`, which tells StorePixelMap how to read
    // `values`.
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    // The checks run in order and the first failure decides the error: a bad size is reported even
    // when the map name is wrong too.
    if (size <= 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // The number is both the index into the context's maps and an argument of StorePixelMap; a
    // negative one means the name is no pixel map and must not be used as an index.
    int number = PixelMapNumber(map);
    if (number < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (!values) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    GLenum error = StorePixelMap(&context->gl.pixelMap[number], number, size, form, values);
    if (error == GL_INVALID_VALUE) {
        RecordError(context, error);
        return;
    }
    // Lists are told only while colour mapping is on, since a map that is not applied cannot
    // change converted colours.
    if (error == GL_NO_ERROR && context->gl.attrib.pixelMode.mapColor) PixelStateChangedForLists(context);
}

static void APIENTRY Impl_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values)
{
    PixelMapEntry(map, mapsize, PixelMapFloats, values);
}

static void APIENTRY Impl_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values)
{
    PixelMapEntry(map, mapsize, PixelMapUints, values);
}

static void APIENTRY Impl_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values)
{
    PixelMapEntry(map, mapsize, PixelMapUshorts, values);
}

// Takes no size from the caller, so `values` must have room for the whole map as it is currently
// stored.
static void GetPixelMapEntry(GLenum map, int form, void* values)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    int number = PixelMapNumber(map);
    if (number < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // A null destination is ignored without an error, unlike a null source in glPixelMap.
    if (!values) return;
    ReadPixelMap(&context->gl.pixelMap[number], number, form, values);
}

static void APIENTRY Impl_GetPixelMapfv(GLenum map, GLfloat* values)
{
    GetPixelMapEntry(map, PixelMapFloats, values);
}

static void APIENTRY Impl_GetPixelMapuiv(GLenum map, GLuint* values)
{
    GetPixelMapEntry(map, PixelMapUints, values);
}

static void APIENTRY Impl_GetPixelMapusv(GLenum map, GLushort* values)
{
    GetPixelMapEntry(map, PixelMapUshorts, values);
}

// ---- glPixelZoom ------------------------------------------------------------------------------------
static void APIENTRY Impl_PixelZoom(GLfloat xfactor, GLfloat yfactor)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    // Zoom factors are taken as they come: zero and negative ones are stored too.
    context->gl.attrib.pixelMode.zoomX = xfactor;
    context->gl.attrib.pixelMode.zoomY = yfactor;
    context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
}

// ---- glReadBuffer -----------------------------------------------------------------------------------
// The buffer a requested read buffer resolves to; 0 when the format lacks it, GL_INVALID_ENUM
// for a value that names no buffer.
static GLenum ResolveReadBuffer(const GlContext* context, GLenum mode)
{
    // There is no stereo, so the left names mean the plain buffers and the right ones resolve to
    // 0. GL_FRONT_AND_BACK falls to the default, as it names no single buffer to read.
    switch (mode) {
    case GL_FRONT_LEFT:
    case GL_FRONT:
    case GL_LEFT:
        return GL_FRONT;
    case GL_FRONT_RIGHT:
    case GL_BACK_RIGHT:
    case GL_RIGHT:
        return 0;
    case GL_BACK_LEFT:
    case GL_BACK:
        return context->format.doubleBuffered ? GL_BACK : 0;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3:
        // With two auxiliary buffers GL_AUX1 gives 1 < 2 and is accepted; GL_AUX2 gives 2 < 2 and
        // resolves to 0.
        return mode - GL_AUX0 < context->format.auxBuffers ? mode : 0;
    default:
        return GL_INVALID_ENUM;
    }
}

static void APIENTRY Impl_ReadBuffer(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (PixelRefuseInsideBeginEnd(context)) return;
    GLenum resolved = ResolveReadBuffer(context, mode);
    // GL_INVALID_ENUM can serve as a result because it equals none of the buffer names returned. A
    // meaningless name and a buffer the format lacks thus get different errors.
    if (resolved == GL_INVALID_ENUM) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (resolved == 0) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    context->pixel.readBuffer = resolved;
    // The name is kept as the client gave it, beside the resolved buffer: GL_LEFT stays GL_LEFT
    // here while the line above holds GL_FRONT. PixelModeRestored resolves it again from this
    // field.
    context->gl.attrib.pixelMode.readBuffer = mode;
    // The display driver keeps the register for the context and writes it again whenever the
    // context reaches a new channel, so no state upload has to carry it.
    SelectBuffer(context, QX4R_REGISTER_READ_BUFFER, mode);
}

// ---- hooks ------------------------------------------------------------------------------------------
void PixelModeRestored(GlContext* context)
{
    // The attribute group was replaced without passing through the entries above, so everything
    // derived from it is brought up to date here.
    context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
    // The popped group brings back a colour transfer state of its own.
    PixelStateChangedForLists(context);
    GLenum resolved = ResolveReadBuffer(context, context->gl.attrib.pixelMode.readBuffer);
    // The register is written only if the resolved buffer changes: going from GL_FRONT to
    // GL_FRONT_LEFT needs nothing. A name that does not resolve leaves the current buffer
    // selected.
    if (resolved != 0 && resolved != GL_INVALID_ENUM && resolved != context->pixel.readBuffer) {
        context->pixel.readBuffer = resolved;
        SelectBuffer(context, QX4R_REGISTER_READ_BUFFER, context->gl.attrib.pixelMode.readBuffer);
    }
}

void PixelStoreRestored(GlContext* context)
{
    // Both sides are recomputed, as the hook is not told which of them changed.
    context->pixelStoreFlags[0] = PixelStoreFlags(&context->gl.unpack);
    context->pixelStoreFlags[1] = PixelStoreFlags(&context->gl.pack);
}

void RasterPositionRestored(GlContext* context)
{
    // The GP's copy no longer matches: the next pixel command sends the host's position.
    context->geometry.gpRasterCurrent = 0;
    // The two flags go together: the restored position exists only in the host's state, which
    // therefore becomes the one to trust.
    context->geometry.hostRasterCurrent = 1;
}

// ---- installation -----------------------------------------------------------------------------------
void InstallPixelStateEntries(OpsTable* table)
{
    // These go into an operation table, of which the installer fills two, so the procedures must
    // work from either.
    table->PixelTransferf = Impl_PixelTransferf;
    table->PixelTransferi = Impl_PixelTransferi;
    table->PixelMapfv = Impl_PixelMapfv;
    table->PixelMapuiv = Impl_PixelMapuiv;
    table->PixelMapusv = Impl_PixelMapusv;
    table->PixelZoom = Impl_PixelZoom;
    table->ReadBuffer = Impl_ReadBuffer;
}

// Pixel store and the map queries act at once and are not compiled into display lists, so they go
// into the direct table.
void InstallPixelDirectEntries(GLCLTPROCTABLE* direct)
{
    direct->glDispatchTable.PixelStoref = Impl_PixelStoref;
    direct->glDispatchTable.PixelStorei = Impl_PixelStorei;
    direct->glDispatchTable.GetPixelMapfv = Impl_GetPixelMapfv;
    direct->glDispatchTable.GetPixelMapuiv = Impl_GetPixelMapuiv;
    direct->glDispatchTable.GetPixelMapusv = Impl_GetPixelMapusv;
}
