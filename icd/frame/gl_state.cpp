/*
 * Builds the initial GL state of a context in memory the caller provides. InitialiseGlState first
 * clears the whole GlState, then hands its parts to helpers. Most of these write just the values
 * that differ from zero, so a state whose initial value is 0, GL_FALSE or null has no line here
 * and depends on that clearing. The matrix stack tops are set to point back into the same
 * structure.
 */
#include "icd/frame/gl_state.h"

#include <string.h>

static void SetVector4(GLfloat* v, GLfloat a, GLfloat b, GLfloat c, GLfloat d)
{
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

// Writes ones at 0, 5, 10 and 15, the diagonal of the 4x4 matrix. The transform procedures of the
// record are not touched, so after InitialiseGlState they are still null.
static void SetIdentity(MatrixRecord* record)
{
    memset(record->m, 0, sizeof(record->m));
    record->m[0] = record->m[5] = record->m[10] = record->m[15] = 1.0f;
    record->kind = 0;
    record->affine = 1;
}

// Prepares every level of a stack, not just the bottom one. The derived matrices are already
// right: the inverse transpose of an identity is an identity, and so is the product of two. That
// is why inverseStale can be 0, and compositeSerial equals the projectionSerial that the clearing
// left at 0.
static void SetIdentityEntries(MatrixEntry* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        SetIdentity(&entries[i].matrix);
        SetIdentity(&entries[i].inverseTranspose);
        SetIdentity(&entries[i].composite);
        entries[i].compositeSerial = 0;
        entries[i].inverseStale = 0;
    }
}

static void InitialiseLights(LightingState* l)
{
    l->shadeModel = GL_SMOOTH;
    l->colorMaterialFace = GL_FRONT_AND_BACK;
    l->colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    SetVector4(l->modelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
    l->localViewer = GL_FALSE;
    l->twoSide = GL_FALSE;
    for (int face = 0; face < 2; ++face) {
        Material* m = &l->material[face];
        SetVector4(m->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
        SetVector4(m->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
        SetVector4(m->specular, 0.0f, 0.0f, 0.0f, 1.0f);
        SetVector4(m->emission, 0.0f, 0.0f, 0.0f, 1.0f);
        m->shininess = 0.0f;
        m->colorIndexes[0] = 0.0f;
        m->colorIndexes[1] = 1.0f;
        m->colorIndexes[2] = 1.0f;
    }
    for (int i = 0; i < QX4R_MAX_LIGHTS; ++i) {
        LightSource* s = &l->light[i];
        SetVector4(s->ambient, 0.0f, 0.0f, 0.0f, 1.0f);
        // Light 0 alone starts with white diffuse and specular colours. The others start black, so
        // enabling one adds no light until its colours are set.
        if (i == 0) {
            SetVector4(s->diffuse, 1.0f, 1.0f, 1.0f, 1.0f);
            SetVector4(s->specular, 1.0f, 1.0f, 1.0f, 1.0f);
        } else {
            SetVector4(s->diffuse, 0.0f, 0.0f, 0.0f, 1.0f);
            SetVector4(s->specular, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        // With w = 0 the position is a direction: the light shines from infinitely far along +z,
        // towards the scene in front of the eye.
        SetVector4(s->position, 0.0f, 0.0f, 1.0f, 0.0f);
        s->spotDirection[0] = 0.0f;
        s->spotDirection[1] = 0.0f;
        s->spotDirection[2] = -1.0f;
        s->spotExponent = 0.0f;
        // 180 is the special cutoff that means no cone at all, so the spot direction and exponent
        // have no effect until it is lowered.
        s->spotCutoff = 180.0f;
        s->constantAttenuation = 1.0f;
        s->linearAttenuation = 0.0f;
        s->quadraticAttenuation = 0.0f;
    }
}

// Must run on a cleared block. The x and y of the normal, the clear colours, the fog colour, the
// pixel biases and the texture bindings, among others, are left at the zeros found there.
static void InitialiseAttributes(AttributeBlock* a, BOOL doubleBuffered)
{
    // current
    SetVector4(a->current.color, 1.0f, 1.0f, 1.0f, 1.0f);
    a->current.index = 1.0f;
    a->current.normal[2] = 1.0f;
    SetVector4(a->current.texCoord, 0.0f, 0.0f, 0.0f, 1.0f);
    a->current.edgeFlag = GL_TRUE;
    // Raster positions are stored with the window bias included, so the initial window position
    // (0, 0) is held as (12288, 12288).
    SetVector4(a->current.rasterPosition, QX4R_WINDOW_BIAS, QX4R_WINDOW_BIAS, 0.0f, 1.0f);
    SetVector4(a->current.rasterColor, 1.0f, 1.0f, 1.0f, 1.0f);
    a->current.rasterIndex = 1.0f;
    SetVector4(a->current.rasterTexCoord, 0.0f, 0.0f, 0.0f, 1.0f);
    a->current.rasterValid = GL_TRUE;

    a->point.size = 1.0f;
    a->line.width = 1.0f;
    a->line.stipplePattern = 0xFFFF;
    a->line.stippleRepeat = 1;

    a->polygon.cullFaceMode = GL_BACK;
    a->polygon.frontFace = GL_CCW;
    a->polygon.frontMode = GL_FILL;
    a->polygon.backMode = GL_FILL;
    // With all bits set, the stipple lets every pixel through, so enabling it before a pattern is
    // loaded changes nothing.
    for (int row = 0; row < 32; ++row) {
        a->polygonStipple.pattern[row] = 0xFFFFFFFFu;
    }

    PixelModeState* p = &a->pixelMode;
    p->readBuffer = doubleBuffered ? GL_BACK : GL_FRONT;
    p->redScale = p->greenScale = p->blueScale = p->alphaScale = p->depthScale = 1.0f;
    p->zoomX = p->zoomY = 1.0f;

    InitialiseLights(&a->lighting);

    a->fog.mode = GL_EXP;
    a->fog.density = 1.0f;
    a->fog.start = 0.0f;
    a->fog.end = 1.0f;

    a->depth.func = GL_LESS;
    a->depth.writeMask = GL_TRUE;
    a->depth.clearValue = 1.0;

    StencilBufferState* s = &a->stencil;
    s->func = GL_ALWAYS;
    s->valueMask = 0xFFFFFFFFu;
    s->failOp = s->depthFailOp = s->depthPassOp = GL_KEEP;
    s->writeMask = 255;

    a->viewport.nearValue = 0.0;
    a->viewport.farValue = 1.0;
    a->transform.matrixMode = GL_MODELVIEW;

    // Dithering is the one capability that GL enables from the start; the other enable bytes and
    // the clip plane bits stay 0.
    a->enable.dither = 1;

    ColorBufferState* c = &a->colorBuffer;
    c->drawBuffer = doubleBuffered ? GL_BACK : GL_FRONT;
    c->alphaFunc = GL_ALWAYS;
    // Source times one plus destination times zero gives the source colour, so enabling blending
    // with these factors still just replaces the pixel.
    c->blendSource = GL_ONE;
    c->blendDestination = GL_ZERO;
    c->logicOp = GL_COPY;
    c->indexWriteMask = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        c->colorWriteMask[i] = GL_TRUE;
    }

    a->hint.perspectiveCorrection = GL_DONT_CARE;
    a->hint.pointSmooth = GL_DONT_CARE;
    a->hint.lineSmooth = GL_DONT_CARE;
    a->hint.polygonSmooth = GL_DONT_CARE;
    a->hint.fog = GL_DONT_CARE;

    // The lower grid bounds stay 0 from the clearing, which makes each grid one segment running
    // from 0 to 1.
    a->eval.grid1Segments = 1;
    a->eval.grid1U2 = 1.0f;
    a->eval.grid2USegments = a->eval.grid2VSegments = 1;
    a->eval.grid2U2 = a->eval.grid2V2 = 1.0f;

    a->texture.envMode = GL_MODULATE;
    for (int i = 0; i < 4; ++i) {
        a->texture.gen[i].mode = GL_EYE_LINEAR;
    }
    // The s planes become (1, 0, 0, 0) and the t planes (0, 1, 0, 0), so generated s and t follow
    // x and y. The r and q planes stay all zero.
    a->texture.gen[0].objectPlane[0] = a->texture.gen[0].eyePlane[0] = 1.0f;
    a->texture.gen[1].objectPlane[1] = a->texture.gen[1].eyePlane[1] = 1.0f;
}

static void InitialisePixelStore(PixelStoreModes* modes)
{
    memset(modes, 0, sizeof(*modes));
    // Each row starts on a multiple of 4 bytes: a row of 5 RGB pixels in unsigned bytes holds 15
    // bytes and takes up 16.
    modes->alignment = 4;
}

// Every pixel map starts with a single entry of value 0.
static void InitialisePixelMaps(PixelMap* maps)
{
    for (int i = 0; i < QX4R_PIXEL_MAP_COUNT; ++i) {
        maps[i].size = 1;
        maps[i].values = 0;
        maps[i].defaultValue = 0.0f;
    }
}

static void InitialiseArrays(VertexArrayState* arrays)
{
    // Both tables are indexed by ClientArrayNumber, so their order must match that enum: the 3
    // belongs to the normal, the two 1s to the colour index and the edge flag.
    static const GLint sizes[6] = {4, 3, 4, 1, 4, 1};
    static const GLenum types[6] = {GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE};
    for (int i = 0; i < 6; ++i) {
        arrays->array[i].size = sizes[i];
        arrays->array[i].type = types[i];
        arrays->array[i].stride = 0;
        arrays->array[i].pointer = 0;
        arrays->enabled[i] = 0;
    }
}

static void InitialiseEvaluators(GlState* state)
{
    // Order 1 means a single control point, and null stands for the default one. The domain runs
    // from 0 to 1; its ends must differ because evaluation divides by their distance.
    for (int i = 0; i < QX4R_EVALUATOR_MAP_COUNT; ++i) {
        state->map1[i].u1 = 0.0f;
        state->map1[i].u2 = 1.0f;
        state->map1[i].order = 1;
        state->map1[i].points = 0;
        state->map2[i].u1 = state->map2[i].v1 = 0.0f;
        state->map2[i].u2 = state->map2[i].v2 = 1.0f;
        state->map2[i].uOrder = state->map2[i].vOrder = 1;
        state->map2[i].points = 0;
    }
}

void InitialiseGlState(GlState* state, BOOL doubleBuffered)
{
    // This has to come before the helpers, whose values it would wipe out. It also overwrites
    // every pointer in the state without freeing anything, so a state that already owns buffers or
    // stack records would lose them.
    memset(state, 0, sizeof(*state));
    InitialiseAttributes(&state->attrib, doubleBuffered);
    SetIdentityEntries(state->matrices.modelview, QX4R_MAX_MODELVIEW_STACK_DEPTH);
    SetIdentityEntries(state->matrices.projection, QX4R_MAX_PROJECTION_STACK_DEPTH);
    SetIdentityEntries(state->matrices.texture, QX4R_MAX_TEXTURE_STACK_DEPTH);
    // These point into this very structure. A GlState copied byte by byte would still refer to the
    // stacks of its source.
    state->matrices.modelviewTop = &state->matrices.modelview[0];
    state->matrices.projectionTop = &state->matrices.projection[0];
    state->matrices.textureTop = &state->matrices.texture[0];
    InitialisePixelStore(&state->unpack);
    InitialisePixelStore(&state->pack);
    InitialisePixelMaps(state->pixelMap);
    InitialiseArrays(&state->arrays);
    InitialiseEvaluators(state);
    state->renderMode = GL_RENDER;
    state->feedback.type = GL_2D;
}
