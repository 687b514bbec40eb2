// glTexParameter, glTexEnv and glTexGen with their GP commands, and their queries.
#include <string.h>

#include "escape.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/gp_codes.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/texture/texture.h"
#include "icd/texture/texture_internal.h"

// Keeps the host's copy of texture parameters, texture environment and coordinate generation, and
// passes changes on to the GP. The API entry points bring their arguments to floats and call one
// setter per family; the setter checks the call, writes the host copy, emits the command if the
// context can take it and marks hostDirty. Texture parameters live in the bound texture object,
// the other two families in the context's attrib.texture. The queries check their arguments in the
// same way and answer from the host copy, so nothing is read back from the GP for them.
static inline GLfloat Clamp01(GLfloat v)
{
    // A NaN fails the first comparison and becomes 0, so the result lies in [0, 1] for every
    // input: 1.5 gives 1, -2 gives 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Integer colour components: (2c + 1) / (2^32 - 1), in double precision.
static inline GLfloat IntegerColor(GLint c)
{
    // The whole integer range lands on [-1, 1]: 2147483647 gives 4294967295 / 4294967295 = 1 and
    // -2147483648 gives -1. The sum 2c + 1 does not fit a 32-bit integer at these ends, hence the
    // double.
    return (GLfloat)((2.0 * (double)c + 1.0) / 4294967295.0);
}

// Drops the mipmap half of a filter when the options restrict textures to level zero, keeping the
// filter used within a level: GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR. Without that option the
// filter comes back unchanged.
GLenum ReducedMinFilter(GLenum filter)
{
    if (!(g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY)) return filter;
    switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR: return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR: return GL_LINEAR;
    // GL_NEAREST and GL_LINEAR have no mipmap part to drop.
    default: return filter;
    }
}

// The GP commands here take colours as blue, green, red, alpha, while the host keeps them red
// first. The lead words go ahead of the four floats and select what the colour is for.
static void EmitBgra(GlContext* context, uint32_t code, const uint32_t* lead, uint32_t leadCount, const GLfloat* rgba)
{
    GLfloat bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
    EmitFloats(context, code, lead, leadCount, bgra, 4);
}

// Sends the whole parameter block of one object, for when the block was replaced as a whole rather
// than through glTexParameter. The third argument of each command selects the parameter: 1 min
// filter, 2 mag filter, 3 wrap S, 4 wrap T, 5 border colour. TexParameter uses the same numbers,
// so the two must change together.
void SendTextureParameters(GlContext* context, const TextureObject* object, uint32_t unit)
{
    const TextureParameterBlock* p = &object->parameters;
    // The reduction touches the code sent to the GP; the stored minFilter stays as it is.
    BOOL reduce = (g_options.TextureMode & TEXTURE_MODE_NEAREST_MIPMAP) != 0;
    Emit3(context, GpCode_TexParameter, unit, 3, (uint32_t)GpWrapCode(p->wrapS));
    Emit3(context, GpCode_TexParameter, unit, 4, (uint32_t)GpWrapCode(p->wrapT));
    Emit3(context, GpCode_TexParameter, unit, 1, (uint32_t)GpMinFilterCode(p->minFilter, reduce));
    Emit3(context, GpCode_TexParameter, unit, 2, (uint32_t)GpMagFilterCode(p->magFilter));
    uint32_t lead[2] = {unit, 5};
    EmitBgra(context, GpCode_TexParameter, lead, 2, p->borderColor);
}

// The display driver places 2-D textures by priority: it hears of every change.
static void SendTexturePriority(GlContext* context, const TextureObject* object)
{
    HDC dc = TextureEscapeDC();
    uint32_t bits;
    // The escape carries 32-bit words, so the float travels as its bit pattern: priority 1.0 goes
    // out as 0x3F800000, not as the integer 1.
    memcpy(&bits, &object->parameters.priority, sizeof(bits));
    uint32_t args[4] = {context->ddContextId, 1, object->parameters.name, bits};
    uint32_t answer = 0;
    // Without a device context the message is dropped; the priority stays in the object. The
    // answer is not looked at.
    if (dc) SendOpenGLCommand(dc, EscapeTexturePriority, 0, args, 4, &answer, sizeof(answer));
}

// Puts the saved parameter blocks back into the objects now bound, so the bindings must have been
// restored before this runs. With sendLive false the host copies are still restored, but no
// parameter commands are emitted.
void RestoreBoundTextureParameters(GlContext* context, BOOL sendLive)
{
    const TextureParameterBlock* saved = context->gl.attrib.texture.saved;
    BOOL send = sendLive && TextureContextLive(context);
    for (uint32_t target = 0; target < TEXTURE_TARGETS; ++target) {
        TextureObject* object = context->texture.bound[target];
        // The saved name could not be bound again (no memory, or the name is another
        // dimension's now): the object bound keeps its own values.
        if (!object || object->parameters.name != saved[target].name) continue;
        // Compared before the block is overwritten, since the assignment below replaces the old
        // priority. An unchanged priority costs no escape to the display driver.
        BOOL priorityChanged = object->parameters.priority != saved[target].priority;
        object->parameters = saved[target];
        if (target == TARGET_2D && priorityChanged) SendTexturePriority(context, object);
        // The GP numbers the targets from 1: index 0 goes out as unit 1, index 1 as unit 2.
        // Targets beyond TARGET_2D are restored on the host alone.
        if (send && target <= TARGET_2D) SendTextureParameters(context, object, target + 1);
    }
    // The bindings copied back name what was saved; they answer what is bound.
    TextureState* state = &context->gl.attrib.texture;
    // Matters where the loop above skipped a target: if the saved name was 7 but object 3 is
    // bound, binding2D must read 3, or a query would name a texture that is not in use.
    if (context->texture.bound[TARGET_1D]) state->binding1D = context->texture.bound[TARGET_1D]->parameters.name;
    if (context->texture.bound[TARGET_2D]) state->binding2D = context->texture.bound[TARGET_2D]->parameters.name;
}

// ---- glTexParameter ---------------------------------------------------------------------------------------
static void TexParameter(GlContext* context, GLenum target, GLenum pname, const GLfloat* params)
{
    if (RefuseInsideBeginEnd(context)) return;
    // A negative index marks a target that is not known; it leads to the same GL_INVALID_ENUM as a
    // target with no object bound.
    int32_t index = TextureTargetIndex(target);
    TextureObject* object = index >= 0 ? context->texture.bound[index] : 0;
    if (!object) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    TextureParameterBlock* p = &object->parameters;
    uint32_t unit = object->dimensions;
    // The host copy is written whatever this says; it gates the GP commands, not the priority
    // escape further down.
    BOOL send = TextureContextLive(context) && index <= (int32_t)TARGET_2D;
    // Enums arrive as floats from every entry point. OpenGL's enum values here are far below 2^24,
    // so the round trip is exact: GL_LINEAR_MIPMAP_LINEAR, 9987, comes back as 9987.
    GLenum value = (GLenum)(GLint)params[0];
    switch (pname) {
    case GL_TEXTURE_BORDER_COLOR: {
        for (int i = 0; i < 4; ++i) p->borderColor[i] = Clamp01(params[i]);
        if (send) {
            uint32_t lead[2] = {unit, 5};
            EmitBgra(context, GpCode_TexParameter, lead, 2, params);
        }
        break;
    }
    case GL_TEXTURE_MAG_FILTER:
        // A negative code means the value is no magnification filter. The check stands before the
        // store, so a refused call leaves the object as it was.
        if (GpMagFilterCode(value) < 0) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        p->magFilter = value;
        if (send) Emit3(context, GpCode_TexParameter, unit, 2, (uint32_t)GpMagFilterCode(value));
        break;
    case GL_TEXTURE_MIN_FILTER: {
        // Checked with reduction off, on the value as the caller gave it, so that a mipmap filter
        // is accepted even where the options will reduce it.
        if (GpMinFilterCode(value, FALSE) < 0) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        // The reduced filter is what gets stored, and a later query returns it: with the
        // level-zero option set, GL_LINEAR_MIPMAP_LINEAR reads back as GL_LINEAR.
        value = ReducedMinFilter(value);
        // Must run before minFilter is overwritten, as it compares old and new. GL_NEAREST to
        // GL_LINEAR needs no recheck, both using one level; GL_LINEAR to GL_LINEAR_MIPMAP_LINEAR
        // does.
        if (index == (int32_t)TARGET_2D && TextureIsMipmapFilter(value) != TextureIsMipmapFilter(p->minFilter)) {
            // Another set of levels is needed on the board.
            context->textureStateChanged = 1;
            // With 2-D texturing disabled no recheck is queued; textureStateChanged alone records
            // that the choice of texture is out of date.
            if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
        }
        p->minFilter = value;
        BOOL reduce = (g_options.TextureMode & TEXTURE_MODE_NEAREST_MIPMAP) != 0;
        if (send) Emit3(context, GpCode_TexParameter, unit, 1, (uint32_t)GpMinFilterCode(value, reduce));
        break;
    }
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        if (GpWrapCode(value) < 0) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        if (pname == GL_TEXTURE_WRAP_S) {
            p->wrapS = value;
        } else {
            p->wrapT = value;
        }
        if (send) Emit3(context, GpCode_TexParameter, unit, pname == GL_TEXTURE_WRAP_S ? 3u : 4u, (uint32_t)GpWrapCode(value));
        break;
    case GL_TEXTURE_PRIORITY:
        p->priority = Clamp01(params[0]);
        // Goes to the display driver rather than the GP, and does not depend on the send flag.
        if (index == (int32_t)TARGET_2D) SendTexturePriority(context, object);
        break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Reached by accepted changes alone: the error paths above return first and leave hostDirty
    // untouched.
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

static uint32_t TexParameterCount(GLenum pname)
{
    // Tells the integer form how many elements it may read from the caller's array. A caller
    // setting one enum may pass the address of a single integer, so four must not be read for it.
    return pname == GL_TEXTURE_BORDER_COLOR ? 4u : 1u;
}

static void APIENTRY Impl_TexParameterfv(GLenum target, GLenum pname, const GLfloat* params)
{
    // A null pointer is ignored without recording an error. The caller's array is handed on as it
    // is, and TexParameter reads past its first element for the border colour alone.
    if (params) TexParameter(CurrentGlContext(), target, pname, params);
}

static void APIENTRY Impl_TexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    GLfloat v[4] = {param, 0, 0, 0};
    // A border colour needs four values, so the scalar form may not set it. Replacing pname with 0
    // sends the call to the default case, which records GL_INVALID_ENUM after the usual checks of
    // state and target.
    TexParameter(CurrentGlContext(), target, pname == GL_TEXTURE_BORDER_COLOR ? 0 : pname, v);
}

static void APIENTRY Impl_TexParameteriv(GLenum target, GLenum pname, const GLint* params)
{
    if (!params) return;
    GLfloat v[4] = {0, 0, 0, 0};
    uint32_t n = TexParameterCount(pname);
    // Only the colour is scaled to the [-1, 1] range; enums and the priority keep their numeric
    // value.
    for (uint32_t i = 0; i < n; ++i) v[i] = pname == GL_TEXTURE_BORDER_COLOR ? IntegerColor(params[i]) : (GLfloat)params[i];
    TexParameter(CurrentGlContext(), target, pname, v);
}

static void APIENTRY Impl_TexParameteri(GLenum target, GLenum pname, GLint param)
{
    GLfloat v[4] = {(GLfloat)param, 0, 0, 0};
    // Refuses the border colour in the same way as Impl_TexParameterf.
    TexParameter(CurrentGlContext(), target, pname == GL_TEXTURE_BORDER_COLOR ? 0 : pname, v);
}

// ---- glTexEnv --------------------------------------------------------------------------------------------
static void TexEnv(GlContext* context, GLenum target, GLenum pname, const GLfloat* params)
{
    if (RefuseInsideBeginEnd(context)) return;
    if (target != GL_TEXTURE_ENV) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    TextureState* t = &context->gl.attrib.texture;
    // The environment belongs to the context and not to a texture object, so having a channel is
    // enough to send it.
    BOOL send = context->channelId != 0;
    if (pname == GL_TEXTURE_ENV_MODE) {
        GLenum mode = (GLenum)(GLint)params[0];
        // The code does two jobs: negative, it rejects the mode; otherwise it is the value sent to
        // the GP below.
        int32_t code = GpTexEnvModeCode(mode);
        if (code < 0) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        // Only a move into or out of GL_DECAL counts, and it has to be seen before envMode is
        // overwritten. GL_MODULATE to GL_BLEND queues nothing.
        if ((mode == GL_DECAL) != (t->envMode == GL_DECAL)) {
            // Decal decides completeness: the texture in use may change.
            context->textureStateChanged = 1;
            if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
        }
        t->envMode = mode;
        if (send) Emit2(context, GpCode_TexEnv, 1, (uint32_t)code);
    } else if (pname == GL_TEXTURE_ENV_COLOR) {
        for (int i = 0; i < 4; ++i) t->envColor[i] = Clamp01(params[i]);
        // Selector 2 is the environment colour; the mode above uses selector 1.
        uint32_t lead = 2;
        if (send) EmitBgra(context, GpCode_TexEnv, &lead, 1, params);
    } else {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->hostDirty |= HOST_DIRTY_TEXTURE_SAMPLING;
}

static void APIENTRY Impl_TexEnvfv(GLenum target, GLenum pname, const GLfloat* params)
{
    if (params) TexEnv(CurrentGlContext(), target, pname, params);
}

static void APIENTRY Impl_TexEnvf(GLenum target, GLenum pname, GLfloat param)
{
    GLfloat v[4] = {param, 0, 0, 0};
    // The colour takes four values, so pname 0 makes TexEnv refuse the scalar form with
    // GL_INVALID_ENUM.
    TexEnv(CurrentGlContext(), target, pname == GL_TEXTURE_ENV_COLOR ? 0 : pname, v);
}

static void APIENTRY Impl_TexEnviv(GLenum target, GLenum pname, const GLint* params)
{
    if (!params) return;
    // Holds for the mode, where one element may be all the caller has. For the colour all four
    // entries are overwritten below with scaled values.
    GLfloat v[4] = {(GLfloat)params[0], 0, 0, 0};
    if (pname == GL_TEXTURE_ENV_COLOR) {
        for (int i = 0; i < 4; ++i) v[i] = IntegerColor(params[i]);
    }
    TexEnv(CurrentGlContext(), target, pname, v);
}

static void APIENTRY Impl_TexEnvi(GLenum target, GLenum pname, GLint param)
{
    GLfloat v[4] = {(GLfloat)param, 0, 0, 0};
    TexEnv(CurrentGlContext(), target, pname == GL_TEXTURE_ENV_COLOR ? 0 : pname, v);
}

// ---- glTexGen --------------------------------------------------------------------------------------------
static void TexGen(GlContext* context, GLenum coord, GLenum pname, const GLfloat* params)
{
    if (RefuseInsideBeginEnd(context)) return;
    // GL_S, GL_T, GL_R and GL_Q are consecutive, so this range test also keeps the index into gen
    // within 0 to 3.
    if (coord < GL_S || coord > GL_Q) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    uint32_t c = coord - GL_S;
    TextureGen* g = &context->gl.attrib.texture.gen[c];
    BOOL send = context->channelId != 0;
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
        GLenum mode = (GLenum)(GLint)params[0];
        int32_t code = GpTexGenModeCode(mode);
        // Sphere mapping yields two coordinates, so it is accepted for S and T (c of 0 and 1) and
        // refused for R and Q.
        if (code < 0 || (mode == GL_SPHERE_MAP && c > 1)) {
            RecordError(context, GL_INVALID_ENUM);
            return;
        }
        g->mode = mode;
        // Coordinates are numbered from 1 in the command: GL_T has c = 1 and goes out as 2. The
        // next word selects mode 1, object plane 2 or eye plane 3.
        if (send) Emit3(context, GpCode_TexGen, c + 1, 1, (uint32_t)code);
        break;
    }
    case GL_OBJECT_PLANE: {
        // Object planes are kept as given; no matrix applies to them.
        memcpy(g->objectPlane, params, 4 * sizeof(GLfloat));
        uint32_t lead[2] = {c + 1, 2};
        if (send) EmitFloats(context, GpCode_TexGen, lead, 2, params, 4);
        break;
    }
    case GL_EYE_PLANE: {
        // The GP brings the plane to eye space with its own modelview: pending matrices first.
        if (context->deferredGpWork) FlushDeferredGpWork(context);
        uint32_t lead[2] = {c + 1, 3};
        // The GP gets the caller's untransformed plane; sending the eye-space result computed
        // below would apply the matrix twice.
        if (send) EmitFloats(context, GpCode_TexGen, lead, 2, params, 4);
        MatrixEntry* top = context->gl.matrices.modelviewTop;
        // The inverse is computed on demand, so inverseTranspose may belong to an earlier
        // modelview until this has run.
        if (top->inverseStale) RecomputeInverse(context);
        // Stored in eye space: the plane times the inverse modelview, the transpose of the
        // inverse transpose the matrix code keeps.
        const GLfloat* m = top->inverseTranspose.m;
        // Row j of the inverse starts at m[j * 4]. With a modelview that translates z by -5, row 2
        // of the inverse is 0, 0, 1, 5, so the plane 0, 0, 1, 0 is stored as 0, 0, 1, 5: the
        // object point z = 0 has eye z = -5 and still gives 0.
        for (int i = 0; i < 4; ++i) {
            g->eyePlane[i] = params[0] * m[0 * 4 + i] + params[1] * m[1 * 4 + i] + params[2] * m[2 * 4 + i] +
                             params[3] * m[3 * 4 + i];
        }
        break;
    }
    default:
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    context->hostDirty |= HOST_DIRTY_TEXTURE_GEN;
}

static void APIENTRY Impl_TexGenfv(GLenum coord, GLenum pname, const GLfloat* params)
{
    if (params) TexGen(CurrentGlContext(), coord, pname, params);
}

static void APIENTRY Impl_TexGenf(GLenum coord, GLenum pname, GLfloat param)
{
    GLfloat v[4] = {param, 0, 0, 0};
    // The mode is the one parameter with a scalar form. A plane becomes pname 0, which TexGen
    // refuses with GL_INVALID_ENUM; the double and integer scalar forms come through here too.
    TexGen(CurrentGlContext(), coord, pname == GL_TEXTURE_GEN_MODE ? pname : 0, v);
}

static void APIENTRY Impl_TexGend(GLenum coord, GLenum pname, GLdouble param)
{
    Impl_TexGenf(coord, pname, (GLfloat)param);
}

static void APIENTRY Impl_TexGeni(GLenum coord, GLenum pname, GLint param)
{
    Impl_TexGenf(coord, pname, (GLfloat)param);
}

static void APIENTRY Impl_TexGendv(GLenum coord, GLenum pname, const GLdouble* params)
{
    if (!params) return;
    // The mode may be a single element in the caller's memory, while a plane has four.
    uint32_t n = pname == GL_TEXTURE_GEN_MODE ? 1u : 4u;
    GLfloat v[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) v[i] = (GLfloat)params[i];
    TexGen(CurrentGlContext(), coord, pname, v);
}

static void APIENTRY Impl_TexGeniv(GLenum coord, GLenum pname, const GLint* params)
{
    if (!params) return;
    uint32_t n = pname == GL_TEXTURE_GEN_MODE ? 1u : 4u;
    GLfloat v[4] = {0, 0, 0, 0};
    // Plane coefficients are plain numbers: an integer 2 becomes 2.0, without the scaling that
    // colours get.
    for (uint32_t i = 0; i < n; ++i) v[i] = (GLfloat)params[i];
    TexGen(CurrentGlContext(), coord, pname, v);
}

// ---- queries ---------------------------------------------------------------------------------------------
// Values as floats; *integerColor tells the colour ones, which the integer forms scale.
static uint32_t TexParameterValues(GlContext* context, GLenum target, GLenum pname, GLfloat* out, BOOL* color)
{
    *color = FALSE;
    // Each refusal returns a count of 0, and the callers then write nothing to the client's
    // memory.
    if (RefuseInsideBeginEnd(context)) return 0;
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
    const TextureObject* object = context->texture.bound[TextureTargetIndex(target)];
    if (!object) return 0;
    const TextureParameterBlock* p = &object->parameters;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER: out[0] = (GLfloat)p->magFilter; return 1;
    case GL_TEXTURE_MIN_FILTER: out[0] = (GLfloat)p->minFilter; return 1;
    case GL_TEXTURE_WRAP_S: out[0] = (GLfloat)p->wrapS; return 1;
    case GL_TEXTURE_WRAP_T: out[0] = (GLfloat)p->wrapT; return 1;
    case GL_TEXTURE_PRIORITY: out[0] = p->priority; return 1;
    case GL_TEXTURE_RESIDENT:
        // Residency is asked for at the time of the query; the other answers come from the stored
        // block.
        out[0] = TextureResident(context, (TextureObject*)object) ? 1.0f : 0.0f;
        return 1;
    case GL_TEXTURE_BORDER_COLOR:
        memcpy(out, p->borderColor, 4 * sizeof(GLfloat));
        *color = TRUE;
        return 4;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
}

static GLint ColorToInteger(GLfloat c)
{
    // Inverts IntegerColor: 1.0 gives (4294967295 - 1) / 2 = 2147483647, and 0 gives -0.5, which
    // the cast cuts to 0.
    double v = ((double)c * 4294967295.0 - 1.0) / 2.0;
    // A double outside the integer range has no defined conversion, so it is brought to the
    // nearest end first.
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    return (GLint)v;
}

static void APIENTRY Impl_GetTexParameterfv(GLenum target, GLenum pname, GLfloat* params)
{
    GLfloat v[4];
    BOOL color;
    uint32_t n = TexParameterValues(CurrentGlContext(), target, pname, v, &color);
    // The values are fetched before params is tested, so a bad enum is recorded even when params
    // is null. With n = 0 the client's array stays as it was.
    if (params) memcpy(params, v, n * sizeof(GLfloat));
}

static void APIENTRY Impl_GetTexParameteriv(GLenum target, GLenum pname, GLint* params)
{
    GLfloat v[4];
    BOOL color;
    uint32_t n = TexParameterValues(CurrentGlContext(), target, pname, v, &color);
    // The colour flag matters: a border component of 1.0 must come back as 2147483647, whereas a
    // filter enum must come back as itself.
    for (uint32_t i = 0; params && i < n; ++i) params[i] = color ? ColorToInteger(v[i]) : (GLint)v[i];
}

static uint32_t TexEnvValues(GlContext* context, GLenum target, GLenum pname, GLfloat* out)
{
    if (RefuseInsideBeginEnd(context)) return 0;
    if (target != GL_TEXTURE_ENV) {
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
    const TextureState* t = &context->gl.attrib.texture;
    if (pname == GL_TEXTURE_ENV_MODE) {
        // The float holds the enum exactly, so the integer form can cast it back.
        out[0] = (GLfloat)t->envMode;
        return 1;
    }
    if (pname == GL_TEXTURE_ENV_COLOR) {
        memcpy(out, t->envColor, 4 * sizeof(GLfloat));
        return 4;
    }
    RecordError(context, GL_INVALID_ENUM);
    return 0;
}

static void APIENTRY Impl_GetTexEnvfv(GLenum target, GLenum pname, GLfloat* params)
{
    GLfloat v[4];
    uint32_t n = TexEnvValues(CurrentGlContext(), target, pname, v);
    if (params) memcpy(params, v, n * sizeof(GLfloat));
}

static void APIENTRY Impl_GetTexEnviv(GLenum target, GLenum pname, GLint* params)
{
    GLfloat v[4];
    uint32_t n = TexEnvValues(CurrentGlContext(), target, pname, v);
    // The parameter name itself tells the colour here; the mode has no scaling to undo.
    for (uint32_t i = 0; params && i < n; ++i) params[i] = pname == GL_TEXTURE_ENV_COLOR ? ColorToInteger(v[i]) : (GLint)v[i];
}

static uint32_t TexGenValues(GlContext* context, GLenum coord, GLenum pname, GLfloat* out)
{
    if (RefuseInsideBeginEnd(context)) return 0;
    if (coord < GL_S || coord > GL_Q) {
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
    const TextureGen* g = &context->gl.attrib.texture.gen[coord - GL_S];
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: out[0] = (GLfloat)g->mode; return 1;
    case GL_OBJECT_PLANE: memcpy(out, g->objectPlane, 4 * sizeof(GLfloat)); return 4;
    // This is the plane in eye space as TexGen computed it, which differs from the one the caller
    // passed unless the modelview was the identity at that time.
    case GL_EYE_PLANE: memcpy(out, g->eyePlane, 4 * sizeof(GLfloat)); return 4;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return 0;
    }
}

static void APIENTRY Impl_GetTexGenfv(GLenum coord, GLenum pname, GLfloat* params)
{
    GLfloat v[4];
    uint32_t n = TexGenValues(CurrentGlContext(), coord, pname, v);
    if (params) memcpy(params, v, n * sizeof(GLfloat));
}

static void APIENTRY Impl_GetTexGendv(GLenum coord, GLenum pname, GLdouble* params)
{
    GLfloat v[4];
    uint32_t n = TexGenValues(CurrentGlContext(), coord, pname, v);
    for (uint32_t i = 0; params && i < n; ++i) params[i] = v[i];
}

static void APIENTRY Impl_GetTexGeniv(GLenum coord, GLenum pname, GLint* params)
{
    GLfloat v[4];
    uint32_t n = TexGenValues(CurrentGlContext(), coord, pname, v);
    for (uint32_t i = 0; params && i < n; ++i) params[i] = (GLint)v[i];
}

void InstallTextureParameterEntries(const DispatchTables* tables)
{
    // The setters go into both tables, so a call reaches the same function whichever of the two is
    // in force.
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        OpsTable* t = both[i];
        t->TexParameterf = Impl_TexParameterf;
        t->TexParameterfv = Impl_TexParameterfv;
        t->TexParameteri = Impl_TexParameteri;
        t->TexParameteriv = Impl_TexParameteriv;
        t->TexEnvf = Impl_TexEnvf;
        t->TexEnvfv = Impl_TexEnvfv;
        t->TexEnvi = Impl_TexEnvi;
        t->TexEnviv = Impl_TexEnviv;
        t->TexGend = Impl_TexGend;
        t->TexGendv = Impl_TexGendv;
        t->TexGenf = Impl_TexGenf;
        t->TexGenfv = Impl_TexGenfv;
        t->TexGeni = Impl_TexGeni;
        t->TexGeniv = Impl_TexGeniv;
    }
    // The queries are entered once, in the direct table, and not in the two tables filled above.
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->GetTexParameterfv = Impl_GetTexParameterfv;
    direct->GetTexParameteriv = Impl_GetTexParameteriv;
    direct->GetTexEnvfv = Impl_GetTexEnvfv;
    direct->GetTexEnviv = Impl_GetTexEnviv;
    direct->GetTexGendv = Impl_GetTexGendv;
    direct->GetTexGenfv = Impl_GetTexGenfv;
    direct->GetTexGeniv = Impl_GetTexGeniv;
}
