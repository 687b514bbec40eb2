// Polygon rasterisation and fog state: cull face, front face, polygon modes, stipple, offset
// and glFog*.
#include "icd/cmd/gp_codes.h"
#include "icd/raster/raster.h"

// ---- faces ------------------------------------------------------------------------------------------
static void APIENTRY Impl_CullFace(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    int32_t code = GpCullFaceCode(mode);
    if (code < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->gl.attrib.polygon.cullFaceMode = mode;
    Emit1(context, GpCode_CullFace, (uint32_t)code);
    context->hostDirty |= HOST_DIRTY_TRIANGLES;
}

static void APIENTRY Impl_FrontFace(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (GpFrontFaceCode(mode) < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->gl.attrib.polygon.frontFace = mode;
    Emit1(context, GpCode_FrontFace, (uint32_t)GpFrontFaceCode(mode));
    // Only a successful change gets here; both refusals return earlier and leave the host triangle
    // state unmarked.
    context->hostDirty |= HOST_DIRTY_TRIANGLES;
}

static void APIENTRY Impl_PolygonMode(GLenum face, GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // The mode is checked before the face.
    int32_t modeCode = GpPolygonModeCode(mode);
    int32_t faceCode = GpFaceCode(face);
    // Both translations are tested before any store, so a bad face paired with a good mode, or the
    // reverse, changes neither side.
    if (modeCode < 0 || faceCode < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    PolygonState* p = &context->gl.attrib.polygon;
    // The face code works as a bit set: bit 0 selects the front mode and bit 1 the back, so a code
    // of 3 updates both.
    if (faceCode & 1u) p->frontMode = mode;
    if (faceCode & 2u) p->backMode = mode;
    Emit2(context, GpCode_PolygonMode, (uint32_t)faceCode, (uint32_t)modeCode);
    // This call receives only the context, so it has to follow the stores above to see the new
    // modes.
    RecomputePrimitiveMask(context);
    context->hostDirty |= HOST_DIRTY_TRIANGLES;
}

// ---- stipple ----------------------------------------------------------------------------------------
// The 32 x 32 pattern read from the application's memory as a bitmap under the unpack modes:
// row r becomes a word with pattern column 0 in bit 31.
static void UnpackStipple(const PixelStoreModes* unpack, const GLubyte* mask, GLuint* rows)
{
    // A row length of zero or less means rows are exactly as wide as the 32-pixel pattern.
    uint32_t rowPixels = unpack->rowLength > 0 ? (uint32_t)unpack->rowLength : 32u;
    // Falling back to 1 keeps the rounding below from dividing by zero.
    uint32_t alignment = unpack->alignment > 0 ? (uint32_t)unpack->alignment : 1u;
    uint32_t rowBytes = (rowPixels + 7u) / 8u;
    // Rounds the row up to a multiple of the alignment. A row length of 40 needs 5 bytes, which
    // becomes 8 at alignment 4; the default 32 pixels need 4 bytes and stay at 4.
    rowBytes = (rowBytes + alignment - 1u) / alignment * alignment;
    uint32_t skipPixels = unpack->skipPixels > 0 ? (uint32_t)unpack->skipPixels : 0u;
    uint32_t skipRows = unpack->skipRows > 0 ? (uint32_t)unpack->skipRows : 0u;
    for (uint32_t r = 0; r < 32; ++r) {
        const GLubyte* row = mask + (size_t)(skipRows + r) * rowBytes;
        GLuint word = 0;
        for (uint32_t c = 0; c < 32; ++c) {
            // The skip need not be a multiple of 8, so byte and bit are worked out per pixel. With
            // a skip of 3, column 6 is bit 9: byte 1, shifted by 1 when lsbFirst is set and by 6
            // otherwise.
            uint32_t bit = skipPixels + c;
            GLubyte byte = row[bit >> 3];
            uint32_t set = unpack->lsbFirst ? (byte >> (bit & 7u)) & 1u : (byte >> (7u - (bit & 7u))) & 1u;
            word |= set << (31u - c);
        }
        rows[r] = word;
    }
}

// Sends the stored pattern as four commands of eight rows, with the payload starting at words[1];
// quarter 2 carries rows 16 to 23. It reads only context state, so the pattern must be unpacked
// before the call.
void EmitPolygonStipple(GlContext* context)
{
    const GLuint* rows = context->gl.attrib.polygonStipple.pattern;
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        uint32_t* words = RingEmit(context, GpCode_PolygonStipple, 8);
        for (uint32_t i = 0; i < 8; ++i) words[1 + i] = rows[quarter * 8 + i];
    }
}

static void APIENTRY Impl_PolygonStipple(const GLubyte* mask)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!mask) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // The stored rows are the host path's stipple rows as well: nothing else to rebuild.
    UnpackStipple(&context->gl.unpack, mask, context->gl.attrib.polygonStipple.pattern);
    EmitPolygonStipple(context);
}

static void APIENTRY Impl_PolygonOffset(GLfloat factor, GLfloat units)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // The context keeps the caller's units unscaled; the context's scale is applied only to the
    // value put into the command.
    context->gl.attrib.polygon.offsetFactor = factor;
    context->gl.attrib.polygon.offsetUnits = units;
    uint32_t* words = RingEmit(context, GpCode_PolygonOffset, 2);
    PutFloat(&words[1], factor);
    PutFloat(&words[2], units * context->polygonOffsetUnitScale);
}

// ---- fog --------------------------------------------------------------------------------------------
static inline void EmitFogValue(GlContext* context, uint32_t selector, GLfloat value)
{
    uint32_t* words = RingEmit(context, GpCode_Fog, 2);
    words[1] = selector;
    PutFloat(&words[2], value);
}

// Reduces an index to the low colorBits bits after conversion to an integer. With 8 colour bits,
// 300 becomes 44 and -1 becomes 255. Widths of 32 or more take the constant mask, because shifting
// a 32-bit value by 32 is undefined.
static GLfloat MaskedFogIndex(const GlContext* context, GLfloat value)
{
    uint32_t bits = context->format.colorBits < 32 ? context->format.colorBits : 32u;
    uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    return (GLfloat)((uint32_t)TruncInt(value) & mask);
}

// One fog parameter; `integer` holds the caller's integers when the call was glFogi*.
static void SetFog(GlContext* context, GLenum pname, const GLfloat* params, const GLint* integer)
{
    if (RefuseInsideBeginEnd(context)) return;
    FogState* fog = &context->gl.attrib.fog;
    switch (pname) {
    case GL_FOG_MODE: {
        // Integer callers bypass the float conversion, so the enum is compared exactly as passed.
        GLint mode = integer ? integer[0] : TruncInt(params[0]);
        int32_t code = GpFogModeCode(mode);
        if (code < 0) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        fog->mode = (GLenum)mode;
        // The first payload word selects the fog parameter: 1 for the mode, 2 to 5 for the scalar
        // values, 6 for the colour. Only the mode sends an integer code; the others send floats.
        Emit2(context, GpCode_Fog, 1, (uint32_t)code);
        return;
    }
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END: {
        GLfloat value = integer ? (GLfloat)integer[0] : params[0];
        // Only density has a range check; start and end accept negative values.
        if (pname == GL_FOG_DENSITY && value < 0.0f) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        uint32_t selector;
        if (pname == GL_FOG_DENSITY) {
            fog->density = value;
            selector = 2;
        } else if (pname == GL_FOG_START) {
            fog->start = value;
            selector = 3;
        } else {
            fog->end = value;
            selector = 4;
        }
        EmitFogValue(context, selector, value);
        return;
    }
    case GL_FOG_INDEX: {
        GLfloat value = integer ? (GLfloat)integer[0] : params[0];
        fog->index = MaskedFogIndex(context, value);
        // The stored index is masked in both cases, but the command carries the masked value only
        // for integer callers. With 8 colour bits, 300 is stored as 44, and a float caller still
        // sends 300.
        EmitFogValue(context, 5, integer ? fog->index : value);
        return;
    }
    case GL_FOG_COLOR: {
        GLfloat color[4];
        for (int i = 0; i < 4; ++i) {
            // Maps the full integer range onto -1 to 1: 2147483647 gives 1.0 and -2147483648 gives
            // -1.0. Doubles hold 2i + 1 exactly, where a float would round large values.
            color[i] = integer ? (GLfloat)((2.0 * (double)integer[i] + 1.0) * (1.0 / 4294967295.0)) : params[i];
        }
        // Kept as passed; the host fog turns it into colour-buffer units when it applies it.
        for (int i = 0; i < 4; ++i) fog->color[i] = color[i];
        // The colour payload runs blue, green, red, alpha, unlike the red-first order kept in the
        // context.
        uint32_t* words = RingEmit(context, GpCode_Fog, 5);
        words[1] = 6;
        PutFloat(&words[2], color[2]);
        PutFloat(&words[3], color[1]);
        PutFloat(&words[4], color[0]);
        PutFloat(&words[5], color[3]);
        return;
    }
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
}

// Relies on the GL values running consecutively from GL_FOG_INDEX through density, start and end
// to GL_FOG_MODE. GL_FOG_COLOR lies just past them and is excluded, since SetFog would read four
// values where the scalar calls supply one.
static inline BOOL ScalarFogName(GLenum pname)
{
    return pname >= GL_FOG_INDEX && pname <= GL_FOG_MODE;
}

static void APIENTRY Impl_Fogf(GLenum pname, GLfloat param)
{
    GlContext* context = CurrentGlContext();
    if (!ScalarFogName(pname)) {
        // SetFog is not reached on this path, so the Begin/End test is made here, ahead of the
        // enum error.
        if (RefuseInsideBeginEnd(context)) return;
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    SetFog(context, pname, &param, 0);
}

static void APIENTRY Impl_Fogi(GLenum pname, GLint param)
{
    GlContext* context = CurrentGlContext();
    if (!ScalarFogName(pname)) {
        if (RefuseInsideBeginEnd(context)) return;
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // SetFog reads the integers whenever that pointer is non-null, so this float only fills the
    // argument.
    GLfloat unused = 0.0f;
    SetFog(context, pname, &unused, &param);
}

static void APIENTRY Impl_Fogfv(GLenum pname, const GLfloat* params)
{
    GlContext* context = CurrentGlContext();
    // Tested before the pointer, so a call inside Begin/End is refused on that ground even when
    // params is null.
    if (RefuseInsideBeginEnd(context)) return;
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    SetFog(context, pname, params, 0);
}

static void APIENTRY Impl_Fogiv(GLenum pname, const GLint* params)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    GLfloat unused[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SetFog(context, pname, unused, params);
}

// Fills only the polygon and fog slots. InstallRasterEntries runs it on both the execute and the
// alternate table, so the same procedures serve both.
void InstallPolygonStateEntries(OpsTable* table)
{
    table->CullFace = Impl_CullFace;
    table->FrontFace = Impl_FrontFace;
    table->PolygonMode = Impl_PolygonMode;
    table->PolygonStipple = Impl_PolygonStipple;
    table->PolygonOffset = Impl_PolygonOffset;
    table->Fogf = Impl_Fogf;
    table->Fogi = Impl_Fogi;
    table->Fogfv = Impl_Fogfv;
    table->Fogiv = Impl_Fogiv;
}
