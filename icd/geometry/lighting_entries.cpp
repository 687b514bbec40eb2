// glLight*, glLightModel*, glMaterial*, glColorMaterial and glShadeModel: each stores its value
// for the host and sends it to the GP, which lights the GP path itself.
#include "icd/cmd/gp_codes.h"
#include <string.h>

#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/geometry/lighting.h"
#include "icd/cmd/emit.h"

// Integer colours: (2c + 1) / (2^32 - 1); every other integer value converts as (float) c.
static inline GLfloat IntegerColor(GLint c)
{
    // The largest integer, 2147483647, gives 4294967295 / 4294967295 = 1.0, and the smallest gives
    // -1.0. The sum is done in double because a float cannot hold 2c + 1 exactly for large c.
    return (GLfloat)((2.0 * (double)c + 1.0) * (1.0 / 4294967295.0));
}

// Sends six payload words starting at words[1]: two lead words, then blue, green, red and alpha.
// Callers pass colours in RGBA order and the swap happens here.
static void EmitBgra(GlContext* context, uint32_t code, uint32_t lead0, uint32_t lead1, const GLfloat* rgba)
{
    uint32_t* words = RingEmit(context, code, 6);
    words[1] = lead0;
    words[2] = lead1;
    PutFloat(&words[3], rgba[2]);
    PutFloat(&words[4], rgba[1]);
    PutFloat(&words[5], rgba[0]);
    PutFloat(&words[6], rgba[3]);
}

// Sends values in the order given, unlike EmitBgra, so it suits positions, directions and scalars.
// The packet length is the two lead words plus count.
static void EmitLeadFloats(GlContext* context, uint32_t code, uint32_t lead0, uint32_t lead1, const GLfloat* values,
                           uint32_t count)
{
    uint32_t* words = RingEmit(context, code, 2 + count);
    words[1] = lead0;
    words[2] = lead1;
    for (uint32_t i = 0; i < count; ++i) PutFloat(&words[3 + i], values[i]);
}

static inline BOOL Negative(GLfloat value)
{
    // -0.0 is allowed wherever a negative value is refused.
    return value < 0.0f;
}

// ---- lights ---------------------------------------------------------------------------------------
// Number of values glLight*v reads for pname, 0 for a name it does not know.
static uint32_t LightValueCount(GLenum pname)
{
    // The count serves two purposes: SetLight takes 0 as an unknown name, and Impl_Lightiv reads
    // exactly this many integers from the caller's array.
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION: return 1;
    default: return 0;
    }
}

// The eye-space spot direction. With Spec10 the direction is carried as a plane through the
// light's position and transformed like a normal; otherwise as a direction by the modelview.
static void EyeSpotDirection(GlContext* context, uint32_t number, const GLfloat* direction, GLfloat* eye)
{
    MatrixEntry* top = context->gl.matrices.modelviewTop;
    GLfloat out[4];
    if (g_options.Spec10) {
        const GLfloat* p = context->raster.lightObjectPosition[number];
        GLfloat d = 0.0f;
        // A light at infinity has no point to pass the plane through, so d stays 0.
        if ((FloatBits(p[3]) & 0x7FFFFFFFu) != 0) {
            // Solves for the plane that contains the light. A position of (0, 0, 5, 1) and a
            // direction of (0, 0, -1) give d = 5, and -1 * 5 + 5 * 1 is 0 as required.
            d = -(p[0] * direction[0] + p[1] * direction[1] + p[2] * direction[2]) / p[3];
        }
        GLfloat in[4] = {direction[0], direction[1], direction[2], d};
        // The inverse is brought up to date only when needed, and this has to happen before the
        // inverse transpose is read.
        if (top->inverseStale) RecomputeInverse(context);
        top->inverseTranspose.transform[2](&top->inverseTranspose, in, out);
    } else {
        // A w of 0 keeps the modelview's translation out of the direction.
        GLfloat in[4] = {direction[0], direction[1], direction[2], 0.0f};
        top->matrix.transform[2](&top->matrix, in, out);
    }
    eye[0] = out[0];
    eye[1] = out[1];
    eye[2] = out[2];
}

// Checks everything before it stores or sends anything, so a refused call leaves the host state
// and the GP as they were. The caller must supply as many floats as LightValueCount gives for the
// name.
static void SetLight(GlContext* context, GLenum lightName, GLenum pname, const GLfloat* params)
{
    if (RefuseInsideBeginEnd(context)) return;
    // The lower bound is tested first because GLenum is unsigned and the subtraction would wrap
    // for a smaller name.
    if (lightName < GL_LIGHT0 || lightName - GL_LIGHT0 >= QX4R_MAX_LIGHTS || LightValueCount(pname) == 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLfloat value = params[0];
    switch (pname) {
    case GL_SPOT_EXPONENT:
        if (Negative(value) || value > 128.0f) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        break;
    case GL_SPOT_CUTOFF:
        // Accepts 0 to 90 and the single value 180, which means no cone: 90 passes and 91 is
        // refused.
        if (value != 180.0f && (Negative(value) || value > 90.0f)) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        break;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        if (Negative(value)) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        break;
    default:
        break;
    }
    uint32_t number = lightName - GL_LIGHT0;
    // The GP transforms positions and directions with the modelview it has.
    FlushDeferredGpWork(context);
    LightSource* s = &context->gl.attrib.lighting.light[number];
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR: {
        GLfloat* target = pname == GL_AMBIENT ? s->ambient : pname == GL_DIFFUSE ? s->diffuse : s->specular;
        memcpy(target, params, 4 * sizeof(GLfloat));
        // The three colour names are consecutive, so ambient, diffuse and specular become
        // selectors 1, 2 and 3.
        EmitBgra(context, GpCode_Light, number, pname - GL_AMBIENT + 1u, params);
        break;
    }
    case GL_POSITION: {
        // The untransformed position is kept because EyeSpotDirection may need it to place its
        // plane. The host stores the eye-space position under the modelview current at this call,
        // so later matrix changes do not move the light; the GP receives the untransformed values.
        memcpy(context->raster.lightObjectPosition[number], params, 4 * sizeof(GLfloat));
        const MatrixRecord* modelview = &context->gl.matrices.modelviewTop->matrix;
        modelview->transform[2](modelview, params, s->position);
        EmitLeadFloats(context, GpCode_Light, number, 4, params, 4);
        break;
    }
    case GL_SPOT_DIRECTION:
        // The host keeps the direction in eye space, while the GP is sent the caller's values and
        // transforms them itself.
        EyeSpotDirection(context, number, params, s->spotDirection);
        EmitLeadFloats(context, GpCode_Light, number, 5, params, 3);
        break;
    default: {
        // The scalar names are consecutive, and their order matches the fields array.
        // GL_LINEAR_ATTENUATION is three past GL_SPOT_EXPONENT, so it gets selector 9 and
        // fields[3].
        uint32_t selector = pname - GL_SPOT_EXPONENT + 6u;
        GLfloat* fields[5] = {&s->spotExponent, &s->spotCutoff, &s->constantAttenuation, &s->linearAttenuation,
                              &s->quadraticAttenuation};
        *fields[selector - 6u] = value;
        EmitLeadFloats(context, GpCode_Light, number, selector, &value, 1);
        break;
    }
    }
    // Derived values such as products, cosines and the choice of contribution procedure are
    // rebuilt later by ValidateLightValues.
    context->hostDirty |= HOST_DIRTY_LIGHT_VALUES;
}

// Relies on the five scalar names having consecutive values, from the spot exponent to the
// quadratic attenuation.
static inline BOOL ScalarLightName(GLenum pname)
{
    return pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION;
}

static void APIENTRY Impl_Lightf(GLenum light, GLenum pname, GLfloat param)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // Vector names are refused here because param is one float, and SetLight would read three or
    // four from its address.
    if (!ScalarLightName(pname)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    SetLight(context, light, pname, &param);
}

static void APIENTRY Impl_Lighti(GLenum light, GLenum pname, GLint param)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!ScalarLightName(pname)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLfloat value = (GLfloat)param;
    SetLight(context, light, pname, &value);
}

static void APIENTRY Impl_Lightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // SetLight reads params[0] without a test, so a null pointer has to be stopped here.
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    SetLight(context, light, pname, params);
}

static void APIENTRY Impl_Lightiv(GLenum light, GLenum pname, const GLint* params)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    GLfloat values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // An unknown name has a count of 0, so nothing is read from the array and SetLight reports the
    // error.
    uint32_t count = LightValueCount(pname);
    // Only colours are mapped to the range -1 to 1. A position of 5 has to stay 5.0.
    BOOL color = pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR;
    for (uint32_t i = 0; i < count; ++i) values[i] = color ? IntegerColor(params[i]) : (GLfloat)params[i];
    SetLight(context, light, pname, values);
}

// ---- light model ------------------------------------------------------------------------------------
static void SetLightModel(GlContext* context, GLenum pname, const GLfloat* params)
{
    if (RefuseInsideBeginEnd(context)) return;
    LightingState* l = &context->gl.attrib.lighting;
    switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
    case GL_LIGHT_MODEL_TWO_SIDE: {
        // Any nonzero value switches the flag on, negative ones included.
        GLboolean on = params[0] != 0.0f ? GL_TRUE : GL_FALSE;
        uint32_t* words = RingEmit(context, GpCode_LightModel, 2);
        if (pname == GL_LIGHT_MODEL_LOCAL_VIEWER) {
            l->localViewer = on;
            // The first payload word tells the GP which light-model value follows: 1 ambient, 2
            // local viewer, 3 two-sided. The flag itself goes in the second word as 0 or 1.
            words[1] = 2;
        } else {
            l->twoSide = on;
            words[1] = 3;
        }
        words[2] = on ? 1u : 0u;
        break;
    }
    case GL_LIGHT_MODEL_AMBIENT: {
        memcpy(l->modelAmbient, params, 4 * sizeof(GLfloat));
        // This packet has one lead word rather than two, so EmitBgra does not fit and the blue,
        // green, red, alpha order is written out here.
        uint32_t* words = RingEmit(context, GpCode_LightModel, 5);
        words[1] = 1;
        PutFloat(&words[2], params[2]);
        PutFloat(&words[3], params[1]);
        PutFloat(&words[4], params[0]);
        PutFloat(&words[5], params[3]);
        break;
    }
    default:
        // Returning here keeps an unknown name from marking any group stale.
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The light values depend on the model directly: its ambient colour enters the scene colours,
    // and the local viewer flag decides which contribution procedure each light gets.
    context->hostDirty |= HOST_DIRTY_LIGHT_VALUES | HOST_DIRTY_CLIP_INTERPOLATION | HOST_DIRTY_VERTEX_NEEDS;
}

static inline BOOL ScalarLightModelName(GLenum pname)
{
    return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE;
}

static void APIENTRY Impl_LightModelf(GLenum pname, GLfloat param)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    // The ambient colour needs four values, so the single-value forms refuse it.
    if (!ScalarLightModelName(pname)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    SetLightModel(context, pname, &param);
}

static void APIENTRY Impl_LightModeli(GLenum pname, GLint param)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!ScalarLightModelName(pname)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLfloat value = (GLfloat)param;
    SetLightModel(context, pname, &value);
}

static void APIENTRY Impl_LightModelfv(GLenum pname, const GLfloat* params)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    SetLightModel(context, pname, params);
}

static void APIENTRY Impl_LightModeliv(GLenum pname, const GLint* params)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // Only the first integer is read up front, because the two flags may come from an array of
    // one. The other three are read once the name is known to be the ambient colour.
    GLfloat values[4] = {(GLfloat)params[0], 0.0f, 0.0f, 0.0f};
    if (pname == GL_LIGHT_MODEL_AMBIENT) {
        for (int i = 0; i < 4; ++i) values[i] = IntegerColor(params[i]);
    }
    SetLightModel(context, pname, values);
}

// ---- materials --------------------------------------------------------------------------------------
static uint32_t FaceCode(GLenum face)
{
    // The code doubles as a bit mask: bit 0 is the front face, bit 1 the back, and 3 is both. A
    // result of 0 marks an unknown face.
    switch (face) {
    case GL_FRONT: return 1;
    case GL_BACK: return 2;
    case GL_FRONT_AND_BACK: return 3;
    default: return 0;
    }
}

static uint32_t MaterialValueCount(GLenum pname)
{
    // Besides sizing the read, 0 marks an unknown name and 4 marks a colour, which is how
    // Impl_Materialiv picks its conversion.
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_SHININESS: return 1;
    case GL_COLOR_INDEXES: return 3;
    default: return 0;
    }
}

// Legal between glBegin and glEnd: buffered host vertices are lit with the old material first.
static void SetMaterial(GlContext* context, GLenum face, GLenum pname, const GLfloat* params)
{
    uint32_t faceCode = FaceCode(face);
    if (!faceCode || MaterialValueCount(pname) == 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (pname == GL_SHININESS && (Negative(params[0]) || params[0] > 128.0f)) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    BOOL inside = InsideHostPrimitive(context);
    // The flush is skipped when flushNeeds is 0. Otherwise it must come before the copies below,
    // which overwrite the values it would use.
    if (inside && context->geometry.flushNeeds) context->geometry.pendingVertexFlush(context);
    LightingState* l = &context->gl.attrib.lighting;
    for (int f = 0; f < 2; ++f) {
        // Face index f matches bit f of the code, so a code of 2 skips the front face and changes
        // only the back.
        if (!(faceCode & (1u << f))) continue;
        Material* m = &l->material[f];
        switch (pname) {
        case GL_AMBIENT: memcpy(m->ambient, params, sizeof(m->ambient)); break;
        case GL_DIFFUSE: memcpy(m->diffuse, params, sizeof(m->diffuse)); break;
        case GL_SPECULAR: memcpy(m->specular, params, sizeof(m->specular)); break;
        case GL_EMISSION: memcpy(m->emission, params, sizeof(m->emission)); break;
        case GL_AMBIENT_AND_DIFFUSE:
            memcpy(m->ambient, params, sizeof(m->ambient));
            memcpy(m->diffuse, params, sizeof(m->diffuse));
            break;
        case GL_SHININESS: m->shininess = params[0]; break;
        default:
            // Ambient, diffuse, specular indexes as passed.
            memcpy(m->colorIndexes, params, sizeof(m->colorIndexes));
            break;
        }
    }
    // Vertices still to come in the open primitive need the new material, and the next
    // revalidation waits for a glBegin, so the derived values are rebuilt now.
    if (inside) {
        ValidateLightValues(context);
    } else {
        context->hostDirty |= HOST_DIRTY_LIGHT_VALUES;
    }
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
        // GL_EMISSION does not follow the other three colour names in value, so its selector 4 is
        // given outright while they map to 1, 2 and 3.
        EmitBgra(context, GpCode_Material, pname == GL_EMISSION ? 4u : pname - GL_AMBIENT + 1u, faceCode, params);
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        // The combined name goes out as two packets, ambient and then diffuse, carrying the same
        // colour.
        EmitBgra(context, GpCode_Material, 1, faceCode, params);
        EmitBgra(context, GpCode_Material, 2, faceCode, params);
        break;
    case GL_SHININESS:
        EmitLeadFloats(context, GpCode_Material, 5, faceCode, params, 1);
        break;
    default:
        EmitLeadFloats(context, GpCode_Material, 6, faceCode, params, 3);
        break;
    }
    // While colour material is on, the current colour is copied again over whatever it tracks. If
    // it tracks diffuse, a diffuse colour stored above is replaced at once in the host's material,
    // while an untracked value such as shininess stays.
    if (context->gl.attrib.enable.colorMaterial) ColorMaterialUpdate(context);
}

static void APIENTRY Impl_Materialf(GLenum face, GLenum pname, GLfloat param)
{
    GlContext* context = CurrentGlContext();
    // Shininess is the one name with a single value; for any other, SetMaterial would copy past
    // param. The face is checked later, in SetMaterial.
    if (pname != GL_SHININESS) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    SetMaterial(context, face, pname, &param);
}

static void APIENTRY Impl_Materiali(GLenum face, GLenum pname, GLint param)
{
    GlContext* context = CurrentGlContext();
    if (pname != GL_SHININESS) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    GLfloat value = (GLfloat)param;
    SetMaterial(context, face, pname, &value);
}

static void APIENTRY Impl_Materialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    GlContext* context = CurrentGlContext();
    // SetMaterial would copy from the pointer, so null is refused before the call.
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    SetMaterial(context, face, pname, params);
}

static void APIENTRY Impl_Materialiv(GLenum face, GLenum pname, const GLint* params)
{
    GlContext* context = CurrentGlContext();
    if (!params) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    GLfloat values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t count = MaterialValueCount(pname);
    // Names with four values are exactly the colours. Shininess and colour indexes keep their
    // size, so an index of 5 becomes 5.0.
    BOOL color = count == 4;
    for (uint32_t i = 0; i < count; ++i) values[i] = color ? IntegerColor(params[i]) : (GLfloat)params[i];
    SetMaterial(context, face, pname, values);
}

static void APIENTRY Impl_ColorMaterial(GLenum face, GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    uint32_t faceCode = FaceCode(face);
    // Both codes are worked out before anything is stored, so a bad face or mode leaves the
    // earlier setting in force. A negative mode code means the mode is not accepted.
    int32_t modeCode = GpColorMaterialModeCode(mode);
    if (!faceCode || modeCode < 0) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    LightingState* l = &context->gl.attrib.lighting;
    // The choice is stored even while colour material is disabled; the test at the end applies the
    // current colour at once only when it is enabled.
    l->colorMaterialFace = face;
    l->colorMaterialMode = mode;
    uint32_t* words = RingEmit(context, GpCode_ColorMaterial, 2);
    words[1] = faceCode;
    words[2] = (uint32_t)modeCode;
    if (context->gl.attrib.enable.colorMaterial) ColorMaterialUpdate(context);
}

static void APIENTRY Impl_ShadeModel(GLenum mode)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (mode != GL_FLAT && mode != GL_SMOOTH) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->gl.attrib.lighting.shadeModel = mode;
    uint32_t* words = RingEmit(context, GpCode_ShadeModel, 1);
    // The GL constant itself is sent, with no translation to a smaller code as for faces and
    // colour-material modes.
    words[1] = mode;
    // Light values are not marked, since ValidateLightValues does not read the shade model.
    context->hostDirty |= HOST_DIRTY_SPANS | HOST_DIRTY_CLIP_INTERPOLATION | HOST_DIRTY_TRIANGLES |
                          HOST_DIRTY_VERTEX_NEEDS;
}

// Fills only the lighting slots of the one table passed in, so each table that should carry these
// commands needs its own call.
void InstallLightingEntries(OpsTable* table)
{
    table->Lightf = Impl_Lightf;
    table->Lighti = Impl_Lighti;
    table->Lightfv = Impl_Lightfv;
    table->Lightiv = Impl_Lightiv;
    table->LightModelf = Impl_LightModelf;
    table->LightModeli = Impl_LightModeli;
    table->LightModelfv = Impl_LightModelfv;
    table->LightModeliv = Impl_LightModeliv;
    table->Materialf = Impl_Materialf;
    table->Materiali = Impl_Materiali;
    table->Materialfv = Impl_Materialfv;
    table->Materialiv = Impl_Materialiv;
    table->ColorMaterial = Impl_ColorMaterial;
    table->ShadeModel = Impl_ShadeModel;
}
