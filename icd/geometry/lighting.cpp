// Host lighting of host-path vertices with the OpenGL 1.1 equations, in colour-buffer units,
// and the light-values validation that prepares what it reads.
#include <math.h>
#include <string.h>

#include "icd/geometry/geometry.h"
#include "icd/geometry/lighting.h"
#include "icd/cmd/emit.h"

// Lights one face of a host vertex by walking a linked list of enabled lights and adding what each
// contributes. ValidateLightValues builds that list, the material products and each light's
// procedure ahead of time, so it has to run after a light, material or light-model change and
// before the next vertex is lit. SelectLightingProcedure picks the RGBA, colour-index or
// do-nothing routine from the lighting enable and the pixel format. ColorMaterialUpdate copies the
// current colour into the tracked materials and either revalidates at once or marks the light
// values stale.
void SelectColorConversion(GlContext* context);

// What one light's contribution needs to know about the vertex and face being lit.
struct LightingInput {
    GLfloat normal[3];  // eye normal, negated for the back face
    const GLfloat* eye;
    uint32_t face;
    GLfloat shininess;
    uint8_t localViewer;
};

static inline GLfloat Dot3(const GLfloat* a, const GLfloat* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Normalises in place and returns the length before normalising.
static inline GLfloat Normalise3(GLfloat* v)
{
    GLfloat length = sqrtf(Dot3(v, v));
    // A zero vector is left as it is and 0 is returned, which avoids a division by zero.
    if (length > 0.0f) {
        GLfloat inverse = 1.0f / length;
        v[0] *= inverse;
        v[1] *= inverse;
        v[2] *= inverse;
    }
    return length;
}

// The mask drops the sign bit, so -0.0 counts as zero too. A zero w means a point at infinity,
// that is, a direction.
static inline BOOL IsZeroW(GLfloat w)
{
    return (FloatBits(w) & 0x7FFFFFFFu) == 0;
}

// The light's geometry at a vertex: unit vector to the light, half vector and attenuation with
// the spot factor. FALSE when the light does not reach the vertex (outside the spot cone).
static BOOL LightGeometry(const HostLight* light, const LightingInput* input, GLfloat* vp, GLfloat* h,
                          GLfloat* attenuation)
{
    const GLfloat* l = light->eyePosition;
    const GLfloat* v = input->eye;
    BOOL lightAtInfinity = IsZeroW(l[3]), vertexAtInfinity = IsZeroW(v[3]);
    // Both points are finite, so each is divided by its own w before subtracting: a light at (2,
    // 4, 6, 2) stands at (1, 2, 3). The other cases avoid dividing by a zero w.
    if (!lightAtInfinity && !vertexAtInfinity) {
        GLfloat il = 1.0f / l[3], iv = 1.0f / v[3];
        for (int i = 0; i < 3; ++i) vp[i] = l[i] * il - v[i] * iv;
    } else if (lightAtInfinity && !vertexAtInfinity) {
        for (int i = 0; i < 3; ++i) vp[i] = l[i];
    } else if (!lightAtInfinity) {
        // Seen from a vertex at infinity a finite light's position no longer matters, and the
        // direction to it is the vertex direction reversed.
        for (int i = 0; i < 3; ++i) vp[i] = -v[i];
    } else {
        for (int i = 0; i < 3; ++i) vp[i] = l[i] - v[i];
    }
    // The length before normalising is kept because the attenuation formula needs the real
    // distance.
    GLfloat distance = Normalise3(vp);
    GLfloat att = 1.0f;
    if (!lightAtInfinity) {
        const GLfloat* k = light->attenuation;
        // With no linear or quadratic term the attenuation does not depend on distance, so the
        // reciprocal prepared by ValidateLightValues is used without a division.
        if (k[1] == 0.0f && k[2] == 0.0f) {
            att = light->inverseConstant;
        } else {
            att = 1.0f / (k[0] + k[1] * distance + k[2] * distance * distance);
        }
    }
    if (!light->cutoffIs180) {
        // The cosine falls as the angle grows, so a smaller cosine lies outside the cone. With a
        // cutoff of 60 degrees cosCutoff is 0.5, and a vertex with c = 0.4 is not lit.
        GLfloat toVertex[3] = {-vp[0], -vp[1], -vp[2]};
        GLfloat c = Dot3(toVertex, light->spotDirection);
        if (c < light->cosCutoff) return FALSE;
        att *= powf(c, light->spotExponent);
    }
    // A local viewer sits at the eye-space origin, so the direction to it differs from vertex to
    // vertex. Otherwise the viewer is taken to lie along +z and (0, 0, 1) is added instead.
    if (input->localViewer && !vertexAtInfinity) {
        GLfloat toEye[3] = {-v[0] / v[3], -v[1] / v[3], -v[2] / v[3]};
        Normalise3(toEye);
        for (int i = 0; i < 3; ++i) h[i] = vp[i] + toEye[i];
    } else {
        h[0] = vp[0];
        h[1] = vp[1];
        h[2] = vp[2] + 1.0f;
    }
    Normalise3(h);
    *attenuation = att;
    return TRUE;
}

// The ambient term counts even when the surface faces away from the light; diffuse and specular
// are added only when it faces it. The attenuation, which already holds the spot factor, scales
// all three. The products are in colour-buffer units, so the sum is too.
static inline void AddContribution(const HostLight* light, const LightingInput* input, const GLfloat* vp,
                                   const GLfloat* h, GLfloat attenuation, GLfloat* color)
{
    uint32_t f = input->face;
    GLfloat sum[3] = {light->ambientProduct[f][0], light->ambientProduct[f][1], light->ambientProduct[f][2]};
    GLfloat nvp = Dot3(input->normal, vp);
    if (nvp > 0.0f) {
        GLfloat nh = Dot3(input->normal, h);
        // A negative base is raised to 0 before powf. With a shininess of 0 the result is 1 even
        // then.
        GLfloat specular = powf(nh > 0.0f ? nh : 0.0f, input->shininess);
        for (int i = 0; i < 3; ++i) {
            sum[i] += light->diffuseProduct[f][i] * nvp + light->specularProduct[f][i] * specular;
        }
    }
    for (int i = 0; i < 3; ++i) color[i] += attenuation * sum[i];
}

// A vertex outside the spot cone gets nothing from the light, not even its ambient term.
static void GeneralContribution(const HostLight* light, const LightingInput* input, GLfloat* color)
{
    GLfloat vp[3], h[3], attenuation;
    if (!LightGeometry(light, input, vp, h, &attenuation)) return;
    AddContribution(light, input, vp, h, attenuation, color);
}

// Directional, not a spot, infinite viewer: the direction and half vector are the light's own.
static void FastContribution(const HostLight* light, const LightingInput* input, GLfloat* color)
{
    // The stored direction and half vector hold for a finite vertex. At w = 0 the direction also
    // depends on the vertex, so the general path works it out.
    if (IsZeroW(input->eye[3])) {
        GeneralContribution(light, input, color);
        return;
    }
    AddContribution(light, input, light->direction, light->halfVector, 1.0f, color);
}

// Gathers what stays the same for all lights of one vertex and face, so it runs once before the
// light loop. The vertex is asked for its eye position and normal only if either is still absent,
// since both may not have been computed yet.
static void PrepareInput(GlContext* context, HostVertex* vertex, uint32_t face, LightingInput* input)
{
    if ((vertex->completed & (VERTEX_EYE | VERTEX_EYE_NORMAL)) != (VERTEX_EYE | VERTEX_EYE_NORMAL)) {
        vertex->complete(context, vertex, VERTEX_EYE | VERTEX_EYE_NORMAL);
    }
    GLfloat sign = face ? -1.0f : 1.0f;
    input->normal[0] = sign * vertex->normal[0];
    input->normal[1] = sign * vertex->normal[1];
    input->normal[2] = sign * vertex->normal[2];
    input->eye = vertex->eye;
    input->face = face;
    // Shininess is read from the GL material directly; it is not among the values scaled by
    // ValidateMaterials.
    input->shininess = context->gl.attrib.lighting.material[face].shininess;
    input->localViewer = context->gl.attrib.lighting.localViewer ? 1 : 0;
}

void LightVertexRgba(GlContext* context, HostVertex* vertex, uint32_t face)
{
    // The face indexes two-element arrays below, so any nonzero value becomes 1.
    face = face ? 1u : 0u;
    RasterContext* r = &context->raster;
    LightingInput input;
    PrepareInput(context, vertex, face, &input);
    const GLfloat* scene = r->sceneColor[face];
    GLfloat color[3] = {scene[0], scene[1], scene[2]};
    for (const HostLight* light = r->firstLight; light; light = light->next) {
        light->contribution(light, &input, color);
    }
    GLfloat* out = face ? vertex->backColor : vertex->frontColor;
    const GLfloat* scale = context->geometry.colorScale;
    for (int i = 0; i < 3; ++i) {
        GLfloat c = color[i];
        // Read as a signed integer, a float with its sign bit set is negative and +0.0 is 0, so
        // this one test catches negatives, -0.0 and zero. For example -0.5 is 0xBF000000. The
        // result is held between 0 and the component's scale.
        if ((int32_t)FloatBits(c) <= 0) {
            c = 0.0f;
        } else if (c > scale[i]) {
            c = scale[i];
        }
        out[i] = c;
    }
    // Alpha does not depend on the lights: it is the material's diffuse alpha, already scaled and
    // clamped by ValidateMaterials.
    out[3] = scene[3];
}

// The integer part masked to the index bits, the fraction kept.
static GLfloat MaskIndex(const GlContext* context, GLfloat index)
{
    uint32_t mask = context->geometry.indexMask;
    // With a mask of 255, 257.25 splits into 257 and 0.25, and 257 & 255 is 1, giving 1.25.
    if (index > (GLfloat)mask) {
        GLfloat i = truncf(index);
        return index - i + (GLfloat)((uint32_t)TruncInt(i) & mask);
    }
    // Floor rather than truncation keeps the fraction from going negative: with a mask of 255,
    // -0.5 splits into -1 and 0.5 and becomes 255.5.
    if (index < 0.0f) {
        GLfloat i = floorf(index);
        return index - i + (GLfloat)((uint32_t)TruncInt(i) & mask);
    }
    return index;
}

// Sums scalar diffuse and specular strengths weighted by each light's luminance. It calls
// LightGeometry itself instead of the light's contribution procedure, because those procedures add
// RGB colours. The lights' ambient colours play no part here.
void LightVertexIndex(GlContext* context, HostVertex* vertex, uint32_t face)
{
    face = face ? 1u : 0u;
    RasterContext* r = &context->raster;
    LightingInput input;
    PrepareInput(context, vertex, face, &input);
    GLfloat diffuse = 0.0f, specular = 0.0f;
    for (const HostLight* light = r->firstLight; light; light = light->next) {
        GLfloat vp[3], h[3], attenuation;
        if (!LightGeometry(light, &input, vp, h, &attenuation)) continue;
        GLfloat nvp = Dot3(input.normal, vp);
        if (nvp > 0.0f) {
            diffuse += attenuation * nvp * light->diffuseLuminance;
            GLfloat nh = Dot3(input.normal, h);
            specular += attenuation * powf(nh > 0.0f ? nh : 0.0f, input.shininess) * light->specularLuminance;
        }
    }
    // The clamp keeps the factor 1 - specular below from going negative.
    if (specular > 1.0f) specular = 1.0f;
    const GLfloat* indexes = context->gl.attrib.lighting.material[face].colorIndexes;
    GLfloat a = indexes[0], dm = indexes[1], sm = indexes[2];
    // Moves from the ambient index towards the diffuse and specular ones. With indexes 10, 20 and
    // 30, diffuse 0.5 and specular 0.25 this is 10 + 0.5 * 0.75 * 10 + 0.25 * 20 = 18.75.
    GLfloat index = a + diffuse * (1.0f - specular) * (dm - a) + specular * (sm - a);
    // The diffuse sum has no clamp of its own, so several lights can push the index past the
    // specular one.
    if (index > sm) index = sm;
    GLfloat* out = face ? vertex->backColor : vertex->frontColor;
    // A colour index uses only the first component; the other three are left untouched.
    out[0] = MaskIndex(context, index);
}

// Lighting off: the vertex keeps the colour it was made with.
static void LightNothing(GlContext*, HostVertex*, uint32_t)
{
}

// ---- light-values validation ------------------------------------------------------------------
static void ScaleColor(const GlContext* context, const GLfloat* in, GLfloat* out)
{
    const GLfloat* scale = context->geometry.colorScale;
    for (int i = 0; i < 4; ++i) out[i] = in[i] * scale[i];
}

static void ValidateMaterials(GlContext* context)
{
    RasterContext* r = &context->raster;
    const LightingState* l = &context->gl.attrib.lighting;
    GLfloat alphaScale = context->geometry.colorScale[3];
    for (int face = 0; face < 2; ++face) {
        const Material* m = &l->material[face];
        HostMaterial* h = &r->material[face];
        ScaleColor(context, m->ambient, h->ambient);
        ScaleColor(context, m->diffuse, h->diffuse);
        ScaleColor(context, m->specular, h->specular);
        ScaleColor(context, m->emission, h->emission);
        GLfloat* scene = r->sceneColor[face];
        // Only the material side carries the buffer scale; the model ambient stays unscaled, so
        // the scale is applied once. A model ambient of 0.2 and a material ambient of 1 at scale
        // 255 give 51.
        for (int i = 0; i < 3; ++i) scene[i] = l->modelAmbient[i] * h->ambient[i] + h->emission[i];
        GLfloat alpha = h->diffuse[3];
        if ((int32_t)FloatBits(alpha) <= 0) alpha = 0.0f;
        if (alpha > alphaScale) alpha = alphaScale;
        scene[3] = alpha;
    }
}

void ValidateLightValues(GlContext* context)
{
    RasterContext* r = &context->raster;
    const LightingState* l = &context->gl.attrib.lighting;
    // The materials come first because the products below read their scaled colours.
    ValidateMaterials(context);
    // link addresses the pointer that receives the next enabled light. The list is therefore
    // rebuilt in light-number order without disabled lights, and is empty when none is enabled.
    HostLight** link = &r->firstLight;
    for (int n = 0; n < QX4R_MAX_LIGHTS; ++n) {
        if (!context->gl.attrib.enable.light[n]) continue;
        const LightSource* s = &l->light[n];
        HostLight* light = &r->light[n];
        for (int face = 0; face < 2; ++face) {
            const HostMaterial* m = &r->material[face];
            for (int i = 0; i < 3; ++i) {
                light->ambientProduct[face][i] = s->ambient[i] * m->ambient[i];
                light->diffuseProduct[face][i] = s->diffuse[i] * m->diffuse[i];
                light->specularProduct[face][i] = s->specular[i] * m->specular[i];
            }
        }
        memcpy(light->eyePosition, s->position, sizeof(light->eyePosition));
        memcpy(light->spotDirection, s->spotDirection, sizeof(light->spotDirection));
        Normalise3(light->spotDirection);
        light->cutoffIs180 = s->spotCutoff == 180.0f;
        // The cutoff is stored in degrees, so it is converted to radians for cosf.
        light->cosCutoff = cosf(s->spotCutoff * 0.017453292f);
        light->spotExponent = s->spotExponent;
        light->attenuation[0] = s->constantAttenuation;
        light->attenuation[1] = s->linearAttenuation;
        light->attenuation[2] = s->quadraticAttenuation;
        // A constant of 0 yields 0 instead of a division by zero; where LightGeometry uses this
        // value, such a light adds nothing.
        light->inverseConstant = s->constantAttenuation != 0.0f ? 1.0f / s->constantAttenuation : 0.0f;
        light->positional = !IsZeroW(s->position[3]);
        memcpy(light->direction, s->position, sizeof(light->direction));
        Normalise3(light->direction);
        // The half vector for a viewer along +z is direction + (0, 0, 1), normalised, as
        // LightGeometry builds it for a non-local viewer.
        light->halfVector[0] = light->direction[0];
        light->halfVector[1] = light->direction[1];
        light->halfVector[2] = light->direction[2] + 1.0f;
        Normalise3(light->halfVector);
        // The weights add up to 1, so a white light has luminance 1.
        light->diffuseLuminance = 0.30f * s->diffuse[0] + 0.59f * s->diffuse[1] + 0.11f * s->diffuse[2];
        light->specularLuminance = 0.30f * s->specular[0] + 0.59f * s->specular[1] + 0.11f * s->specular[2];
        // The fast procedure reuses one direction and one half vector for every finite vertex. A
        // local viewer, a spot cone or a finite light position would make them, or the
        // attenuation, vary by vertex, and one of these is enough to need the general procedure.
        if (l->localViewer || !light->cutoffIs180 || light->positional) {
            light->contribution = GeneralContribution;
        } else {
            light->contribution = FastContribution;
        }
        *link = light;
        link = &light->next;
    }
    *link = 0;
}

// The lighting enable is tested before the pixel format, so with lighting off both RGBA and
// colour-index contexts get the do-nothing procedure.
void SelectLightingProcedure(GlContext* context)
{
    GeometryContext* g = &context->geometry;
    if (!context->gl.attrib.enable.lighting) {
        g->lightingProc = LightNothing;
    } else if (context->format.colorIndex) {
        g->lightingProc = LightVertexIndex;
    } else {
        g->lightingProc = LightVertexRgba;
    }
    g->colorMaterialProc = ColorMaterialUpdate;
    // The colour conversion reads the same enables: it is chosen with the lighting procedure.
    SelectColorConversion(context);
    // The conversion was chosen just above, so its own dirty bit need not cause the same work
    // again.
    context->hostDirty &= ~HOST_DIRTY_VERTEX_COLOR;
}

// ---- colour material ------------------------------------------------------------------------------
BOOL InsideHostPrimitive(const GlContext* context)
{
    // True only between glBegin and glEnd, while the execute table is in use, and for a primitive
    // mode whose bit is set in hostPrimitiveMask. The & 31 keeps the shift count within the mask's
    // 32 bits.
    return InsideBeginEnd(context) && context->executeOrAlternate == &ExecuteTable &&
           ((context->hostPrimitiveMask >> (context->geometry.primitiveMode & 31u)) & 1u);
}

static void UnlitVertexColor(GlContext* context)
{
    const GLfloat* color = context->gl.attrib.current.color;
    const GLfloat* scale = context->geometry.colorScale;
    for (int i = 0; i < 4; ++i) {
        GLfloat value;
        if ((int32_t)FloatBits(color[i]) <= 0) {
            value = 0.0f;
        } else if (color[i] >= 1.0f) {
            value = scale[i];
        } else {
            value = color[i] * scale[i];
        }
        context->geometry.vertexColor[i] = value;
    }
}

void ColorMaterialUpdate(GlContext* context)
{
    BOOL inside = InsideHostPrimitive(context);
    // Buffered vertices belong to the colour before this change, so they are flushed before any
    // material is overwritten.
    if (inside) context->geometry.pendingVertexFlush(context);
    const GLfloat* color = context->gl.attrib.current.color;
    ScaleColor(context, color, context->geometry.vertexColor);
    context->hostDerivedStale &= ~DERIVED_VERTEX_COLOR;
    LightingState* l = &context->gl.attrib.lighting;
    for (int face = 0; face < 2; ++face) {
        GLenum wanted = face == 0 ? GL_FRONT : GL_BACK;
        // A face is skipped unless glColorMaterial named it or both faces.
        if (l->colorMaterialFace != wanted && l->colorMaterialFace != GL_FRONT_AND_BACK) continue;
        Material* m = &l->material[face];
        switch (l->colorMaterialMode) {
        case GL_AMBIENT: memcpy(m->ambient, color, sizeof(m->ambient)); break;
        case GL_DIFFUSE: memcpy(m->diffuse, color, sizeof(m->diffuse)); break;
        case GL_SPECULAR: memcpy(m->specular, color, sizeof(m->specular)); break;
        case GL_EMISSION: memcpy(m->emission, color, sizeof(m->emission)); break;
        default:
            memcpy(m->ambient, color, sizeof(m->ambient));
            memcpy(m->diffuse, color, sizeof(m->diffuse));
            break;
        }
    }
    // Without lighting the vertex colour is used directly, so the unclamped values written above
    // are replaced with clamped ones.
    if (!context->gl.attrib.enable.lighting) UnlitVertexColor(context);
    // Stale groups are revalidated at glBegin, too late for the remaining vertices of an open
    // primitive, so the light values are rebuilt at once there. Outside, a dirty bit lets several
    // changes share one rebuild.
    if (inside) {
        ValidateLightValues(context);
    } else {
        context->hostDirty |= HOST_DIRTY_LIGHT_VALUES;
    }
}
