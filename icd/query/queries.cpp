// glGetBooleanv, glGetIntegerv, glGetFloatv, glGetDoublev, glIsEnabled, glGetString and the
// object queries. Values come from the context; what the GP path left only in the GP is read
// back first. Every query writes nothing when it records an error.
#include "icd/query/query.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/pixel/pixel.h"
#include "icd/raster/raster.h"

// ---- the state-variable table ----------------------------------------------------------------
enum StateStorage { StoreByte, StoreShort, StoreInt, StoreUnsigned, StoreFloat, StoreDouble, StoreReader };

// Maps the C++ type of a context field to the storage tag ReadStateValues switches on. The primary
// template has no definition, so a table row naming a field of an unlisted type fails to compile
// instead of being read with the wrong width.
template <class T>
struct StorageOf;
template <>
struct StorageOf<uint8_t> {
    static constexpr uint8_t kind = StoreByte;
};
// Sixteen-bit fields are covered in unsigned form only, and ReadStateValues reads them back
// through a GLushort pointer, so 65535 stays 65535.
template <>
struct StorageOf<GLushort> {
    static constexpr uint8_t kind = StoreShort;
};
template <>
struct StorageOf<GLint> {
    static constexpr uint8_t kind = StoreInt;
};
// GLenum and GLbitfield are typedefs of the same unsigned type, so enumerant and mask fields land
// here as well.
template <>
struct StorageOf<GLuint> {
    static constexpr uint8_t kind = StoreUnsigned;
};
template <>
struct StorageOf<GLfloat> {
    static constexpr uint8_t kind = StoreFloat;
};
template <>
struct StorageOf<GLdouble> {
    static constexpr uint8_t kind = StoreDouble;
};

// The null context is never dereferenced, because decltype does not evaluate its operand. Array
// extents are stripped, so a GLfloat[4] field yields GLfloat; the number of elements comes from
// the row's own count.
#define FIELD_TYPE(field) std::remove_cv_t<std::remove_all_extents_t<decltype(((GlContext*)0)->field)>>

// Copies the sixteen elements in stored order, without transposing. A matrix fills the whole
// QX4R_STATE_MAX_VALUES buffer of the caller.
static void ReadMatrix(const MatrixRecord* record, double* values)
{
    for (int i = 0; i < 16; ++i) values[i] = record->m[i];
}

static void ReadModelviewMatrix(GlContext* context, double* values)
{
    ReadMatrix(&context->gl.matrices.modelviewTop->matrix, values);
}

static void ReadProjectionMatrix(GlContext* context, double* values)
{
    ReadMatrix(&context->gl.matrices.projectionTop->matrix, values);
}

static void ReadTextureMatrix(GlContext* context, double* values)
{
    ReadMatrix(&context->gl.matrices.textureTop->matrix, values);
}

// The depth is derived from the top pointer's distance to the stack's first record, so no separate
// counter has to be kept in step. With the top on the first record the difference is 0 and the
// answer 1; after two pushes it is 3.
static void ReadModelviewDepth(GlContext* context, double* values)
{
    values[0] = (double)(context->gl.matrices.modelviewTop - context->gl.matrices.modelview + 1);
}

static void ReadProjectionDepth(GlContext* context, double* values)
{
    values[0] = (double)(context->gl.matrices.projectionTop - context->gl.matrices.projection + 1);
}

static void ReadTextureDepth(GlContext* context, double* values)
{
    values[0] = (double)(context->gl.matrices.textureTop - context->gl.matrices.texture + 1);
}

// The raster position as the application sees it: relative to the window's lower-left corner,
// depth in [0, 1]. The host copy is brought up to date first when the GP alone moved it.
static void ReadRasterPosition(GlContext* context, double* values)
{
    // This has to come before the loads below, which would otherwise pick up the position from
    // before the GP moved it.
    MakeHostRasterCurrent(context);
    const GLfloat* p = context->gl.attrib.current.rasterPosition;
    values[0] = (double)(p[0] - context->windowBiasX);
    values[1] = (double)(p[1] - context->windowBiasY);
    values[2] = (double)(p[2] / (GLfloat)context->depthMaximum);
    values[3] = (double)p[3];
}

// The raster colour is kept in [0, 1]; colour-index contexts have none and answer white.
static void ReadRasterColor(GlContext* context, double* values)
{
    for (int i = 0; i < 4; ++i) {
        values[i] = context->format.colorIndex ? 1.0 : (double)context->gl.attrib.current.rasterColor[i];
    }
}

// The mirror case of ReadRasterColor: here it is the RGBA context that has no value of its own,
// and it answers 1.
static void ReadRasterIndex(GlContext* context, double* values)
{
    values[0] = context->format.colorIndex ? (double)context->gl.attrib.current.rasterIndex : 1.0;
}

// In a colour-index context the colour buffer holds indices, so its bit count is the index depth;
// an RGBA context answers 0.
static void ReadIndexBits(GlContext* context, double* values)
{
    values[0] = context->format.colorIndex ? (double)context->format.colorBits : 0.0;
}

// Writes two values, smallest then largest, so a table row using this reader needs a count of 2.
// The upper end is a process-wide setting rather than a constant.
static void ReadLineWidthRange(GlContext*, double* values)
{
    values[0] = 0.5;
    values[1] = (double)g_process.lineWidthMaximum;
}

static void ReadPointSizeRange(GlContext*, double* values)
{
    values[0] = 0.5;
    values[1] = 10.0;
}

static void ReadSizeGranularity(GlContext*, double* values)
{
    values[0] = 0.125;
}

// Serves single-valued state whose answer is fixed at zero. It sets only the first element, so it
// suits rows with a count of 1.
static void ReadZero(GlContext*, double* values)
{
    values[0] = 0.0;
}

// Generates a reader that ignores the context and answers one constant, so limits go through the
// same table and conversions as real state. The macro is undefined again after its last use.
#define CONSTANT_READER(name, value)                 \
    static void name(GlContext*, double* values)     \
    {                                                \
        values[0] = (double)(value);                 \
    }
CONSTANT_READER(ReadMaxLights, QX4R_MAX_LIGHTS)
CONSTANT_READER(ReadMaxClipPlanes, QX4R_MAX_CLIP_PLANES)
CONSTANT_READER(ReadMaxTextureSize, QX4R_MAX_TEXTURE_SIZE)
CONSTANT_READER(ReadMaxPixelMapTable, QX4R_MAX_PIXEL_MAP_TABLE)
CONSTANT_READER(ReadMaxAttribStackDepth, QX4R_MAX_ATTRIB_STACK_DEPTH)
CONSTANT_READER(ReadMaxClientAttribStackDepth, QX4R_MAX_CLIENT_ATTRIB_STACK_DEPTH)
CONSTANT_READER(ReadMaxModelviewStackDepth, QX4R_MAX_MODELVIEW_STACK_DEPTH)
CONSTANT_READER(ReadMaxProjectionStackDepth, QX4R_MAX_PROJECTION_STACK_DEPTH)
CONSTANT_READER(ReadMaxTextureStackDepth, QX4R_MAX_TEXTURE_STACK_DEPTH)
CONSTANT_READER(ReadMaxNameStackDepth, QX4R_MAX_NAME_STACK_DEPTH)
CONSTANT_READER(ReadMaxListNesting, QX4R_MAX_LIST_NESTING)
CONSTANT_READER(ReadMaxEvalOrder, QX4R_MAX_EVAL_ORDER)
CONSTANT_READER(ReadSubpixelBits, 3)
#undef CONSTANT_READER

#define STATE_FIELD(name, cls, count, field) \
    {name, Class##cls, count, StorageOf<FIELD_TYPE(field)>::kind, 0, (uint32_t)offsetof(GlContext, field), 0},
#define STATE_READ(name, cls, count, reader) {name, Class##cls, count, StoreReader, 0, 0, reader},
static const StateVariable StateVariables[] = {
#include "icd/query/state_variables.inc"
};
#undef STATE_FIELD
#undef STATE_READ

// Derived from the array itself, so rows added to state_variables.inc are found without changing a
// number here.
#define STATE_VARIABLE_COUNT (sizeof(StateVariables) / sizeof(StateVariables[0]))

// A linear search in table order: should a name appear in two rows, the first one wins. GetState
// turns the null result into GL_INVALID_ENUM.
const StateVariable* FindStateVariable(GLenum name)
{
    for (uint32_t i = 0; i < STATE_VARIABLE_COUNT; ++i) {
        if (StateVariables[i].name == name) return &StateVariables[i];
    }
    return 0;
}

// Widens the variable to doubles, the common form ConvertStateValues starts from. A double holds
// every 32-bit integer and every float exactly, so nothing is lost at this step. The caller's
// buffer must have room for the row's count.
static void ReadStateValues(GlContext* context, const StateVariable* variable, double* values)
{
    // A reader is not told the count; it must fill as many elements as its row declares, because
    // GetState converts that many afterwards.
    if (variable->storage == StoreReader) {
        variable->reader(context, values);
        return;
    }
    // The offset is in bytes, so the context pointer is cast to a byte pointer before the
    // addition. The elements of an array field follow one another from there.
    const uint8_t* base = (const uint8_t*)context + variable->offset;
    for (uint32_t i = 0; i < variable->count; ++i) {
        switch (variable->storage) {
        case StoreByte: values[i] = (double)base[i]; break;
        case StoreShort: values[i] = (double)((const GLushort*)base)[i]; break;
        case StoreInt: values[i] = (double)((const GLint*)base)[i]; break;
        case StoreUnsigned: values[i] = (double)((const GLuint*)base)[i]; break;
        case StoreFloat: values[i] = (double)((const GLfloat*)base)[i]; break;
        // StoreDouble ends up here; StoreReader has already returned above.
        default: values[i] = ((const GLdouble*)base)[i]; break;
        }
    }
}

// ---- conversions ------------------------------------------------------------------------------
// Toward zero, saturated at the ends of the integer range.
static GLint SaturatedInt(double value)
{
    // Only a NaN differs from itself. It passes neither range test below, and converting it to an
    // integer would be undefined, so it is answered with 0 first.
    if (value != value) return 0;
    // Both bounds are exact in a double, and values at or beyond them never reach the cast, which
    // is undefined outside the GLint range. What lies between is cut toward zero: 3.7 gives 3 and
    // -3.7 gives -3.
    if (value >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value has
    // no direct int literal.
    if (value <= -2147483648.0) return (GLint)-2147483647 - 1;
    return (GLint)value;
}

// Colours, normals and depths span the integer range: 1.0 is the largest integer, -1.0 the
// smallest.
static GLint NormalizedInt(double value)
{
    // The factor is 2147483647.5, and floor makes both ends come out whole: 1.0 gives 2147483647
    // and -1.0 gives -2147483648, where plain truncation would stop at -2147483647. 0.0 stays 0,
    // and 0.5 gives 1073741823. Inputs beyond [-1, 1] are clamped by SaturatedInt.
    return SaturatedInt(floor(value * 4294967295.0 / 2.0));
}

// Works element by element: the colour scale is taken off first if the class needs it, then the
// requested type picks the output form and the class picks the rule within it. The array behind
// `out` must have the element type that `type` names, since only the casts here decide how wide
// each write is.
void ConvertStateValues(const GlContext* context, uint32_t valueClass, const double* values, uint32_t count,
                        uint32_t type, void* out)
{
    for (uint32_t i = 0; i < count; ++i) {
        double v = values[i];
        if (valueClass == ClassScaledColor) {
            // The low two bits of the index select the colour component, so any index stays within
            // the four scales.
            GLfloat scale = context->geometry.colorScale[i & 3u];
            // Boolean queries skip the division because it does not change whether a value is
            // zero, and a zero scale is skipped to avoid dividing by it. With a scale of 255, a
            // stored 127.5 becomes 0.5 and then 1073741823 in the integer form.
            if (type != QueryBoolean && scale != 0.0f) v /= (double)scale;
        }
        switch (type) {
        case QueryBoolean: ((GLboolean*)out)[i] = v != 0.0 ? GL_TRUE : GL_FALSE; break;
        case QueryInteger: {
            GLint result;
            switch (valueClass) {
            case ClassBoolean: result = v != 0.0 ? 1 : 0; break;
            // Integers are stored signed or unsigned; masks keep their bits.
            case ClassInteger: result = (GLint)(uint32_t)(int64_t)v; break;
            // For a non-negative value, adding one half before the truncation rounds to nearest:
            // 2.4 gives 2 and 2.5 gives 3. WriteObjectValues avoids this branch because object
            // parameters truncate.
            case ClassFloat: result = SaturatedInt(v + 0.5); break;
            // Normalized values and scaled colours share this rule; the latter have already been
            // divided by their scale above.
            default: result = NormalizedInt(v); break;
            }
            ((GLint*)out)[i] = result;
            break;
        }
        // Only flags are special in the floating-point forms, reduced to exactly 0 or 1.
        // Normalized values are passed on as they are, not stretched to the integer range.
        case QueryFloat:
            ((GLfloat*)out)[i] = valueClass == ClassBoolean ? (v != 0.0 ? 1.0f : 0.0f) : (GLfloat)v;
            break;
        default: ((GLdouble*)out)[i] = valueClass == ClassBoolean ? (v != 0.0 ? 1.0 : 0.0) : v; break;
        }
    }
}

// ---- capabilities -------------------------------------------------------------------------------
static const GLenum ClientArrayNames[6] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                           GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY};

// The enable flag of a capability or client array; FALSE when `capability` is neither.
static BOOL CapabilityValue(const GlContext* context, GLenum capability, GLboolean* value)
{
    // The position in ClientArrayNames is also the index into the enabled flags, so the two orders
    // must stay the same. Impl_GetPointerv relies on that order too.
    for (int i = 0; i < 6; ++i) {
        if (capability == ClientArrayNames[i]) {
            *value = context->gl.arrays.enabled[i] ? GL_TRUE : GL_FALSE;
            return TRUE;
        }
    }
    // Server-side capabilities are looked up elsewhere; its result tells the callers whether the
    // name was known at all.
    return CapabilityEnabled(context, capability, value);
}

// ---- the common glGet routine ---------------------------------------------------------------------
// Current attributes the GP path left only in the GP come back before any value is read.
static void BringStateUpToDate(GlContext* context)
{
    ReadBackStaleAttributes(context);
}

// The shared body of the four glGet forms. The name is tried as a capability first and as a table
// row second, so a capability answers from its enable flag even if the table had a row for it.
// `type` must match the pointer type the wrapper was given, because `out` arrives untyped.
static void GetState(GLenum name, uint32_t type, void* out)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // Done before any lookup, since both field rows and readers take their values straight from
    // the context.
    BringStateUpToDate(context);
    GLboolean flag;
    // Sized for the largest row, a 4 x 4 matrix. A row with a higher count, or a reader writing
    // more, would run past the end.
    double values[QX4R_STATE_MAX_VALUES];
    if (CapabilityValue(context, name, &flag)) {
        values[0] = flag ? 1.0 : 0.0;
        // A flag goes through the same conversion as table state, as a single ClassBoolean value,
        // so every query type gets its own form of 0 or 1.
        if (out) ConvertStateValues(context, ClassBoolean, values, 1, type, out);
        return;
    }
    const StateVariable* variable = FindStateVariable(name);
    if (!variable) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Tested only after the lookup, so an unknown name still records its error when the pointer is
    // null.
    if (!out) return;
    ReadStateValues(context, variable, values);
    ConvertStateValues(context, variable->valueClass, values, variable->count, type, out);
}

static void APIENTRY Impl_GetBooleanv(GLenum name, GLboolean* params)
{
    GetState(name, QueryBoolean, params);
}

static void APIENTRY Impl_GetIntegerv(GLenum name, GLint* params)
{
    GetState(name, QueryInteger, params);
}

static void APIENTRY Impl_GetFloatv(GLenum name, GLfloat* params)
{
    GetState(name, QueryFloat, params);
}

static void APIENTRY Impl_GetDoublev(GLenum name, GLdouble* params)
{
    GetState(name, QueryDouble, params);
}

// Shares CapabilityValue with GetState, so client arrays are accepted here as well. GL_FALSE is
// also the answer on both error paths; only the recorded error tells it apart from a disabled
// capability.
static GLboolean APIENTRY Impl_IsEnabled(GLenum capability)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    GLboolean value = GL_FALSE;
    if (!CapabilityValue(context, capability, &value)) {
        RecordError(context, GL_INVALID_ENUM);
        return GL_FALSE;
    }
    return value;
}

// ---- strings ------------------------------------------------------------------------------------
static const GLubyte* APIENTRY Impl_GetString(GLenum name)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    const char* text;
    switch (name) {
    case GL_VENDOR: text = context->vendorString; break;
    case GL_RENDERER: text = context->rendererString; break;
    case GL_VERSION: text = context->versionString; break;
    case GL_EXTENSIONS: text = context->extensionsString; break;
    default: RecordError(context, GL_INVALID_ENUM); return 0;
    }
    // A context always answers with a string; an extension list that was never set is empty.
    return (const GLubyte*)(text ? text : "");
}

// ---- object queries -------------------------------------------------------------------------------
// The checks every object query makes before writing: not between glBegin and glEnd. Returns
// the context, or null after recording the error.
static GlContext* QueryContext(void)
{
    GlContext* context = CurrentGlContext();
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    return context;
}

// The values of a light parameter and their count; 0 for an unknown parameter. Colours come
// back normalized in the integer form, the other values truncated toward zero.
static uint32_t LightValues(const LightSource* s, GLenum pname, double* values, BOOL* isColor)
{
    const GLfloat* source = 0;
    uint32_t count = 1;
    *isColor = FALSE;
    switch (pname) {
    case GL_AMBIENT: source = s->ambient; count = 4; *isColor = TRUE; break;
    case GL_DIFFUSE: source = s->diffuse; count = 4; *isColor = TRUE; break;
    case GL_SPECULAR: source = s->specular; count = 4; *isColor = TRUE; break;
    case GL_POSITION: source = s->position; count = 4; break;
    case GL_SPOT_DIRECTION: source = s->spotDirection; count = 3; break;
    case GL_SPOT_EXPONENT: source = &s->spotExponent; break;
    case GL_SPOT_CUTOFF: source = &s->spotCutoff; break;
    case GL_CONSTANT_ATTENUATION: source = &s->constantAttenuation; break;
    case GL_LINEAR_ATTENUATION: source = &s->linearAttenuation; break;
    case GL_QUADRATIC_ATTENUATION: source = &s->quadraticAttenuation; break;
    default: return 0;
    }
    for (uint32_t i = 0; i < count; ++i) values[i] = (double)source[i];
    return count;
}

// Writes float or integer values of an object query: integers truncate toward zero unless the
// values are colours, which take the normalized rule.
static void WriteObjectValues(const GlContext* context, const double* values, uint32_t count, BOOL isColor,
                              BOOL integer, void* out)
{
    // Plain values bypass ConvertStateValues in the integer form because its ClassFloat rule
    // rounds: a spot cutoff of 45.7 is written as 45 here and would become 46 there. Colours do go
    // through it, so 1.0 is written as 2147483647.
    if (integer && !isColor) {
        for (uint32_t i = 0; i < count; ++i) ((GLint*)out)[i] = SaturatedInt(values[i]);
        return;
    }
    ConvertStateValues(context, isColor ? ClassNormalized : ClassFloat, values, count,
                       integer ? QueryInteger : QueryFloat, out);
}

static void GetLight(GLenum light, GLenum pname, BOOL integer, void* out)
{
    GlContext* context = QueryContext();
    if (!context) return;
    // Both bounds are checked before the light number becomes an array index; the lower one also
    // keeps the unsigned subtraction below from wrapping.
    if (light < GL_LIGHT0 || light >= GL_LIGHT0 + QX4R_MAX_LIGHTS) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    double values[4];
    BOOL isColor;
    // The parameter is validated by the lookup itself, so a bad name records its error even when
    // `out` is null.
    uint32_t count = LightValues(&context->gl.attrib.lighting.light[light - GL_LIGHT0], pname, values, &isColor);
    if (!count) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (out) WriteObjectValues(context, values, count, isColor, integer, out);
}

static void APIENTRY Impl_GetLightfv(GLenum light, GLenum pname, GLfloat* params)
{
    GetLight(light, pname, FALSE, params);
}

static void APIENTRY Impl_GetLightiv(GLenum light, GLenum pname, GLint* params)
{
    GetLight(light, pname, TRUE, params);
}

// Starts from the common case, a colour of four components; shininess and the colour indexes
// override both the count and the colour flag. As in LightValues, 0 means an unknown parameter and
// `values` is left untouched.
static uint32_t MaterialValues(const Material* m, GLenum pname, double* values, BOOL* isColor)
{
    const GLfloat* source;
    uint32_t count = 4;
    *isColor = TRUE;
    switch (pname) {
    case GL_AMBIENT: source = m->ambient; break;
    case GL_DIFFUSE: source = m->diffuse; break;
    case GL_SPECULAR: source = m->specular; break;
    case GL_EMISSION: source = m->emission; break;
    case GL_SHININESS: source = &m->shininess; count = 1; *isColor = FALSE; break;
    case GL_COLOR_INDEXES: source = m->colorIndexes; count = 3; *isColor = FALSE; break;
    default: return 0;
    }
    for (uint32_t i = 0; i < count; ++i) values[i] = (double)source[i];
    return count;
}

// Materials are kept as the application passed them (the host lighting scales its own copy),
// so their colours read back by the normalized rule.
static void GetMaterial(GLenum face, GLenum pname, BOOL integer, void* out)
{
    GlContext* context = QueryContext();
    if (!context) return;
    // A query names one face, so GL_FRONT_AND_BACK is refused along with any other value.
    if (face != GL_FRONT && face != GL_BACK) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    double values[4];
    BOOL isColor;
    const Material* m = &context->gl.attrib.lighting.material[face == GL_FRONT ? 0 : 1];
    // This first call only validates the parameter, so a bad name is rejected before the read-back
    // is started. The values it fetches are discarded.
    if (!MaterialValues(m, pname, values, &isColor)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // With colour material the GP path may have changed the materials.
    BringStateUpToDate(context);
    // Fetched again because the read-back may have changed the material. `m` points into the
    // context, so it needs no renewal.
    uint32_t count = MaterialValues(m, pname, values, &isColor);
    if (out) WriteObjectValues(context, values, count, isColor, integer, out);
}

static void APIENTRY Impl_GetMaterialfv(GLenum face, GLenum pname, GLfloat* params)
{
    GetMaterial(face, pname, FALSE, params);
}

static void APIENTRY Impl_GetMaterialiv(GLenum face, GLenum pname, GLint* params)
{
    GetMaterial(face, pname, TRUE, params);
}

static void APIENTRY Impl_GetClipPlane(GLenum plane, GLdouble* equation)
{
    GlContext* context = QueryContext();
    if (!context) return;
    if (plane < GL_CLIP_PLANE0 || plane >= GL_CLIP_PLANE0 + QX4R_MAX_CLIP_PLANES) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The null test follows the plane check, so a bad plane number is reported in either case.
    if (!equation) return;
    for (int i = 0; i < 4; ++i) equation[i] = context->gl.attrib.transform.clipPlane[plane - GL_CLIP_PLANE0][i];
}

// The stipple as a 32 x 32 GL_BITMAP image laid out by the pack modes: rows of bits, the first
// pixel in the most significant bit unless GL_PACK_LSB_FIRST, each row starting on the pack
// alignment, GL_PACK_ROW_LENGTH pixels long when set, after GL_PACK_SKIP_ROWS rows and
// GL_PACK_SKIP_PIXELS pixels. Bits of the skipped pixels and the row padding stay as they were.
static void APIENTRY Impl_GetPolygonStipple(GLubyte* mask)
{
    GlContext* context = QueryContext();
    if (!context || !mask) return;
    const PixelStoreModes* pack = &context->gl.pack;
    // A row length of zero means the image's own width, 32 pixels.
    uint32_t rowPixels = pack->rowLength > 0 ? (uint32_t)pack->rowLength : 32u;
    uint32_t alignment = pack->alignment > 0 ? (uint32_t)pack->alignment : 1u;
    uint32_t rowBytes = (rowPixels + 7u) / 8u;
    // Rounds the row up to a multiple of the alignment. A row length of 40 pixels takes 5 bytes,
    // which alignment 4 turns into (5 + 3) / 4 * 4 = 8; the default 32 pixels take 4 bytes and
    // stay at 4.
    rowBytes = (rowBytes + alignment - 1u) / alignment * alignment;
    uint32_t skipRows = pack->skipRows > 0 ? (uint32_t)pack->skipRows : 0u;
    uint32_t skipPixels = pack->skipPixels > 0 ? (uint32_t)pack->skipPixels : 0u;
    const GLuint* pattern = context->gl.attrib.polygonStipple.pattern;
    for (uint32_t row = 0; row < 32; ++row) {
        // Skipped rows are counted in full padded rows: with 8-byte rows and two rows skipped, the
        // image starts 16 bytes in. The size_t cast widens the product where pointers are wider
        // than 32 bits.
        GLubyte* line = mask + (size_t)(skipRows + row) * rowBytes;
        for (uint32_t x = 0; x < 32; ++x) {
            // Each pattern word holds one row with its leftmost pixel in bit 31.
            uint32_t bit = (pattern[row] >> (31u - x)) & 1u;
            uint32_t position = skipPixels + x;
            GLubyte* byte = &line[position / 8u];
            // With three pixels skipped, the first pixel has position 3 and lands in byte 0: at
            // bit 4 normally, at bit 3 with the least significant bit first. The write below
            // replaces that one bit and keeps its neighbours, so the old byte has to be read each
            // time.
            uint32_t shift = pack->lsbFirst ? (position & 7u) : 7u - (position & 7u);
            *byte = (GLubyte)((*byte & ~(1u << shift)) | (bit << shift));
        }
    }
}

// Makes no glBegin/glEnd check, unlike the other queries here, and hands out the address the
// context holds, not the data behind it. The array indexes 0 to 5 follow the order of
// ClientArrayNames.
static void APIENTRY Impl_GetPointerv(GLenum pname, GLvoid** params)
{
    GlContext* context = CurrentGlContext();
    GLvoid* value;
    switch (pname) {
    case GL_VERTEX_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[0].pointer; break;
    case GL_NORMAL_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[1].pointer; break;
    case GL_COLOR_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[2].pointer; break;
    case GL_INDEX_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[3].pointer; break;
    case GL_TEXTURE_COORD_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[4].pointer; break;
    case GL_EDGE_FLAG_ARRAY_POINTER: value = (GLvoid*)context->gl.arrays.array[5].pointer; break;
    case GL_FEEDBACK_BUFFER_POINTER: value = context->gl.feedback.buffer; break;
    case GL_SELECTION_BUFFER_POINTER: value = context->gl.select.buffer; break;
    default: RecordError(context, GL_INVALID_ENUM); return;
    }
    if (params) *params = value;
}

// The implementations are static, so a query added to this file can be reached only once it is
// assigned to its slot here. Only the direct table is written.
void InstallQueryEntries(const DispatchTables* tables)
{
    GLDISPATCHTABLE* d = &tables->direct->glDispatchTable;
    d->GetBooleanv = Impl_GetBooleanv;
    d->GetIntegerv = Impl_GetIntegerv;
    d->GetFloatv = Impl_GetFloatv;
    d->GetDoublev = Impl_GetDoublev;
    d->IsEnabled = Impl_IsEnabled;
    d->GetString = Impl_GetString;
    d->GetLightfv = Impl_GetLightfv;
    d->GetLightiv = Impl_GetLightiv;
    d->GetMaterialfv = Impl_GetMaterialfv;
    d->GetMaterialiv = Impl_GetMaterialiv;
    d->GetClipPlane = Impl_GetClipPlane;
    d->GetPolygonStipple = Impl_GetPolygonStipple;
    d->GetPointerv = Impl_GetPointerv;
}
