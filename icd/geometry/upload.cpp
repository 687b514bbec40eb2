// The state uploads: the short first upload of a new context, the full upload when a context
// reaches a channel that may not hold its state, and the re-upload of attribute groups after
// glPopAttrib. State whose commands belong to subsystems that keep more than the GL state here
// is sent as the context holds it; those commands' words are the GL values.
#include "icd/cmd/gp_codes.h"
#include <string.h>

#include "escape.h"
#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"

// Turns the GL state held in the context into GP commands in the ring. RunStateUpload sends a
// short set the first time and the full state after that, while RunAttributeUpload sends just the
// groups named by a mask. Both build on the same small senders, which read the context as it
// stands, and both finish by recomputing the host reasons from the result. Enables travel as lists
// of capability numbers, with -1 standing for line stipple, which has a command of its own.
// Senders of vectors that are already transformed switch GpCapStoredVectors off around them and
// back on afterwards.
#define LINE_STIPPLE_ENABLE (-1)

// ---- enables ----------------------------------------------------------------------------------
// Not only a value: for overlay contexts, when LightingMode asks for it, this switches the
// context's lighting enable off as well, so that queries agree with what the GP was sent.
static uint32_t SwitchOverlayLightingOffAndTakeEnable(GlContext* context)
{
    // Both conditions must hold: the option bit and a layer plane other than 0. The earlier enable
    // is not saved, so code that reads it later, such as ValidateVertexNeeds, sees lighting off
    // until something sets it again.
    if ((g_options.LightingMode & LIGHTING_MODE_OVERLAY_OFF) && context->layerPlane != 0) {
        context->gl.attrib.enable.lighting = 0;
    }
    return context->gl.attrib.enable.lighting ? 1u : 0u;
}

// Finds the value to send for a GP capability number. The three ranges (lights, clip planes,
// texture generation) are tested before the switch, so the switch needs cases for single
// capabilities only.
static uint32_t EnableValue(GlContext* context, int capability)
{
    const EnableArea* e = &context->gl.attrib.enable;
    // The array is indexed by the capability itself, which works because light capabilities start
    // at 0; RunAttributeUpload likewise passes a plain light number as a capability.
    if (capability >= GpCapLight0 && capability < GpCapLight0 + QX4R_MAX_LIGHTS) return e->light[capability];
    if (capability >= GpCapClipPlane0 && capability < GpCapClipPlane0 + 6) {
        // Clip plane enables share one bit mask. For GpCapClipPlane0 + 2 and a mask of 0x4, the
        // shift by 2 leaves 1.
        return (e->clipPlanes >> (capability - GpCapClipPlane0)) & 1u;
    }
    if (capability >= GpCapTextureGenS && capability < GpCapTextureGenS + 4) {
        return e->textureGen[capability - GpCapTextureGenS];
    }
    switch (capability) {
    case GpCapColorMaterial: return e->colorMaterial;
    case GpCapCullFace: return e->cullFace;
    case GpCapDepthTest: return e->depthTest;
    // Reading this value can write to the context, so sending the lighting enable is not a pure
    // query.
    case GpCapLighting: return SwitchOverlayLightingOffAndTakeEnable(context);
    case GpCapLineSmooth: return GpLineSmoothValue(context);
    case GpCapPolygonStipple: return e->polygonStipple;
    case GpCapNormalize: return e->normalize;
    case GpCapTexture2D: return e->texture2D;
    // This is a GP switch and not a GL enable. Its resting value is 1, and SendLight, SendTexGen
    // and SendClipPlanes lower it only for the length of their own vectors.
    case GpCapStoredVectors: return 1;
    case GpCapAlphaTest: return e->alphaTest;
    case GpCapBlend: return e->blend;
    // Without a stencil buffer GL behaves as if the stencil test always passed, so the GP is told
    // the test is off whatever the application enabled.
    case GpCapStencilTest: return context->format.stencilPresent ? e->stencilTest : 0u;
    case GpCapTexture1D: return e->texture1D;
    case GpCapScissorTest: return e->scissorTest;
    case GpCapFog: return e->fog;
    case GpCapDither: return e->dither;
    case GpCapColorLogicOp: return e->colorLogicOp;
    case GpCapIndexLogicOp: return e->indexLogicOp;
    case GpCapPolygonOffsetPoint: return e->polygonOffsetPoint;
    case GpCapPolygonOffsetLine: return e->polygonOffsetLine;
    case GpCapPolygonOffsetFill: return e->polygonOffsetFill;
    // A number with no case is sent as disabled; no error is raised.
    default: return 0;
    }
}

static void SendEnable(GlContext* context, int capability)
{
    // The sentinel has to be caught before the cast below, which would turn -1 into a huge
    // capability number.
    if (capability == LINE_STIPPLE_ENABLE) {
        Emit1(context, GpCode_LineStippleEnable, context->gl.attrib.enable.lineStipple ? 1u : 0u);
    } else {
        EmitEnable(context, (uint32_t)capability, EnableValue(context, capability));
    }
}

// The list is signed so that it can carry the -1 sentinel; as int8_t it also limits capability
// numbers to 127.
static void SendEnables(GlContext* context, const int8_t* list, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) SendEnable(context, list[i]);
}

// Works on true arrays only. Inside SendEnables the list is already a pointer, which is why the
// count is passed along with it.
#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

// Raw capability numbers in sending order, not sorted. It covers 0 to 20 and 23 to 48 plus line
// stipple, 48 entries in all.
static const int8_t FullUploadEnables[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, LINE_STIPPLE_ENABLE,
    45, 44, 23, 24, 25, 30, 32, 26, 27, 28, 29, 31, 33, 38, 39, 40, 41, 42, 43, 34, 35, 36, 37, 46, 47, 48,
};

// Sent for GL_ENABLE_BIT. It holds the entries of the full list except 26, in a different order,
// so a capability added to one list usually has to be considered for the other.
static const int8_t EnableGroupEnables[] = {
    27, 28, 16, 17, 18, 33, 19, 20, LINE_STIPPLE_ENABLE, 45, 44, 24, 23, 31, 29, 32, 30, 25, 0,  1,  2,  3,  4,  5,
    6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 38, 39, 40, 41, 42, 43, 34, 35, 36, 37, 46, 47, 48,
};

// ---- state groups ------------------------------------------------------------------------------
static void SendLightingVariant(GlContext* context)
{
    // The option is inverted on the way out: Spec10 set sends 0, clear sends 1.
    Emit2(context, GpCode_LightingVariant, 0, g_options.Spec10 ? 0u : 1u);
}

static void SendPolygonStipple(GlContext* context)
{
    // The 32 pattern words are split over four commands of eight. Quarter 2, for example, copies
    // words 16 to 23, which is 32 bytes.
    const GLuint* pattern = context->gl.attrib.polygonStipple.pattern;
    for (int quarter = 0; quarter < 4; ++quarter) {
        uint32_t* words = RingEmit(context, GpCode_PolygonStipple, 8);
        // RingEmit counts payload words only, and the payload starts at index 1; index 0 is left
        // alone here and in the other senders that fill the words themselves.
        memcpy(&words[1], &pattern[8 * quarter], 32);
    }
}

static void SendMatrices(GlContext* context)
{
    // The tops of the two stacks go out separately, modelview in the first pair of row commands
    // and projection in the second; no product is formed here.
    const MatrixStacks* stacks = &context->gl.matrices;
    SendMatrixRows(context, GpCode_MvpRows01, GpCode_MvpRows23, stacks->modelviewTop->matrix.m);
    SendMatrixRows(context, GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, stacks->projectionTop->matrix.m);
    // Both matrices have just been sent in their present form, so pending work for them is
    // dropped. Other deferred bits are kept.
    context->deferredGpWork &= ~(DEFERRED_MODELVIEW | DEFERRED_PROJECTION);
}

static void SendCurrentColor(GlContext* context)
{
    // The zero pointer and zero count mean that no lead words precede the colour. Material, light
    // and fog colours use the same call with lead words that select the parameter.
    EmitColorBgra(context, GpCode_Color4, 0, 0, context->gl.attrib.current.color);
}

static void SendCurrentIndex(GlContext* context)
{
    Emit1f(context, GpCode_Index, context->gl.attrib.current.index);
}

static void SendCurrentNormal(GlContext* context)
{
    EmitFloats(context, GpCode_Normal, 0, 0, context->gl.attrib.current.normal, 3);
}

static void SendEdgeFlag(GlContext* context)
{
    Emit1(context, GpCode_EdgeFlag, context->gl.attrib.current.edgeFlag ? 1u : 0u);
}

static void SendTexCoord(GlContext* context)
{
    EmitFloats(context, GpCode_TexCoord4, 0, 0, context->gl.attrib.current.texCoord, 4);
}

// Sends the raster position together with its colour and, on request, its texture coordinate. The
// stored values are window coordinates in the driver's own form, so x, y and z are converted
// first.
static void SendRasterState(GlContext* context, BOOL withTexCoord)
{
    const CurrentState* current = &context->gl.attrib.current;
    uint32_t* words = RingEmit(context, GpCode_CurrentRasterPosition, 5);
    // The context keeps x and y with a window bias added. With a bias of 100, a stored x of 130
    // goes out as 30.
    PutFloat(&words[1], current->rasterPosition[0] - context->windowBiasX);
    PutFloat(&words[2], current->rasterPosition[1] - context->windowBiasY);
    // Depth is stored in depth buffer units and sent as a fraction, so a stored value equal to
    // depthMaximum becomes 1.0. depthMaximum must not be 0.
    PutFloat(&words[3], current->rasterPosition[2] / (GLfloat)context->depthMaximum);
    PutFloat(&words[4], current->rasterPosition[3]);
    // The position is sent even when it is not valid; this flag is what tells the GP.
    words[5] = current->rasterValid ? 1u : 0u;
    if (context->format.colorIndex) {
        // The colour index travels in the first of four floats under the same command as an RGBA
        // colour. It is sent as plain floats because a colour reordering would move it out of
        // first place.
        GLfloat index[4] = {current->rasterIndex, 0.0f, 0.0f, 0.0f};
        EmitFloats(context, GpCode_CurrentRasterColor, 0, 0, index, 4);
    } else {
        EmitColorBgra(context, GpCode_CurrentRasterColor, 0, 0, current->rasterColor);
    }
    // The GP has just received the host's values, so both copies are marked current.
    context->geometry.gpRasterCurrent = 1;
    context->geometry.hostRasterCurrent = 1;
    if (withTexCoord) EmitFloats(context, GpCode_CurrentRasterTexCoord, 0, 0, current->rasterTexCoord, 4);
}

// Sends six parameters for each of two faces: 1 to 4 are the colours, 5 the shininess and 6 the
// three colour indexes. The lead words are parameter first, then face, the reverse of SendLight,
// where the light number leads.
static void SendMaterials(GlContext* context)
{
    for (uint32_t face = 1; face <= 2; ++face) {
        // Faces are numbered from 1 in the command but from 0 in the array, so face 2 reads
        // material[1].
        const Material* m = &context->gl.attrib.lighting.material[face - 1];
        const GLfloat* colors[4] = {m->ambient, m->diffuse, m->specular, m->emission};
        for (uint32_t parameter = 1; parameter <= 4; ++parameter) {
            uint32_t lead[2] = {parameter, face};
            EmitColorBgra(context, GpCode_Material, lead, 2, colors[parameter - 1]);
        }
        uint32_t shininess[2] = {5, face};
        EmitFloats(context, GpCode_Material, shininess, 2, &m->shininess, 1);
        uint32_t indexes[2] = {6, face};
        EmitFloats(context, GpCode_Material, indexes, 2, m->colorIndexes, 3);
    }
}

// Separate from SendPolygonState because the attribute upload sends the modes after the cull and
// front faces, while the full upload sends them before. Selector 1 is the front mode and 2 the
// back mode.
static void EmitPolygonModes(GlContext* context)
{
    const PolygonState* p = &context->gl.attrib.polygon;
    Emit2(context, GpCode_PolygonMode, 1, (uint32_t)GpPolygonModeCode(p->frontMode));
    Emit2(context, GpCode_PolygonMode, 2, (uint32_t)GpPolygonModeCode(p->backMode));
}

static void SendPolygonState(GlContext* context)
{
    const PolygonState* p = &context->gl.attrib.polygon;
    EmitPolygonModes(context);
    Emit1(context, GpCode_FrontFace, (uint32_t)GpFrontFaceCode(p->frontFace));
    Emit1(context, GpCode_CullFace, (uint32_t)GpCullFaceCode(p->cullFaceMode));
    // Factor and units share one command, so a change to either means sending both.
    uint32_t* words = RingEmit(context, GpCode_PolygonOffset, 2);
    PutFloat(&words[1], p->offsetFactor);
    PutFloat(&words[2], p->offsetUnits);
}

static void EmitColorMaterial(GlContext* context)
{
    const LightingState* l = &context->gl.attrib.lighting;
    Emit2(context, GpCode_ColorMaterial, (uint32_t)GpFaceCode(l->colorMaterialFace),
          (uint32_t)GpColorMaterialModeCode(l->colorMaterialMode));
}

// The flag only moves the colour material command before or after the light model. The full upload
// puts it last, the attribute upload first.
static void SendLightModelAndColorMaterial(GlContext* context, BOOL colorMaterialFirst)
{
    const LightingState* l = &context->gl.attrib.lighting;
    if (colorMaterialFirst) EmitColorMaterial(context);
    // Light model parameters are chosen by the first word: 1 for the ambient colour, 2 for the
    // local viewer, 3 for two-sided lighting.
    uint32_t ambient = 1;
    EmitColorBgra(context, GpCode_LightModel, &ambient, 1, l->modelAmbient);
    Emit2(context, GpCode_LightModel, 2, l->localViewer ? 1u : 0u);
    Emit2(context, GpCode_LightModel, 3, l->twoSide ? 1u : 0u);
    if (!colorMaterialFirst) EmitColorMaterial(context);
}

// Sends one light complete, whether or not it is enabled: colours as parameters 1 to 3, position
// 4, spot direction 5, scalars 6 to 10.
static void SendLight(GlContext* context, uint32_t number)
{
    const LightSource* s = &context->gl.attrib.lighting.light[number];
    const GLfloat* colors[3] = {s->ambient, s->diffuse, s->specular};
    for (uint32_t parameter = 1; parameter <= 3; ++parameter) {
        uint32_t lead[2] = {number, parameter};
        EmitColorBgra(context, GpCode_Light, lead, 2, colors[parameter - 1]);
    }
    // Stored positions and directions are already in eye coordinates.
    EmitEnable(context, GpCapStoredVectors, 0);
    uint32_t position[2] = {number, 4};
    EmitFloats(context, GpCode_Light, position, 2, s->position, 4);
    uint32_t direction[2] = {number, 5};
    EmitFloats(context, GpCode_Light, direction, 2, s->spotDirection, 3);
    // Back to the resting value that EnableValue reports. If it stayed 0, vectors sent later would
    // still be taken as already transformed.
    EmitEnable(context, GpCapStoredVectors, 1);
    const GLfloat scalars[5] = {s->spotExponent, s->spotCutoff, s->constantAttenuation, s->linearAttenuation,
                                s->quadraticAttenuation};
    for (uint32_t i = 0; i < 5; ++i) {
        // The order of the scalars array fixes the parameter numbers: index 1, the spot cutoff,
        // goes out as parameter 7. Reordering the array would silently renumber them.
        uint32_t lead[2] = {number, 6 + i};
        EmitFloats(context, GpCode_Light, lead, 2, &scalars[i], 1);
    }
}

static void SendTexEnv(GlContext* context)
{
    const TextureState* t = &context->gl.attrib.texture;
    Emit2(context, GpCode_TexEnv, 1, t->envMode);
    uint32_t color = 2;
    EmitColorBgra(context, GpCode_TexEnv, &color, 1, t->envColor);
}

// Goes in three passes over s, t, r and q, numbered 1 to 4: modes, object planes, then eye planes.
// Grouping the eye planes lets one pair of switches cover all four.
static void SendTexGen(GlContext* context)
{
    const TextureState* t = &context->gl.attrib.texture;
    for (uint32_t c = 0; c < 4; ++c) Emit3(context, GpCode_TexGen, c + 1, 1, t->gen[c].mode);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t lead[2] = {c + 1, 2};
        EmitFloats(context, GpCode_TexGen, lead, 2, t->gen[c].objectPlane, 4);
    }
    // GL transforms an eye plane when it is specified, so the stored one must not be transformed
    // again. Object planes are kept as given and therefore go out before the switch.
    EmitEnable(context, GpCapStoredVectors, 0);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t lead[2] = {c + 1, 3};
        EmitFloats(context, GpCode_TexGen, lead, 2, t->gen[c].eyePlane, 4);
    }
    EmitEnable(context, GpCapStoredVectors, 1);
}

// The scalar parameters (filters and wraps) and the border colour of the 1D and 2D textures.
// The texture objects keep their own parameters and their GP encoding; until they exist the
// default texture's GL values go.
static void SendTexParameters(GlContext* context)
{
    for (uint32_t target = 1; target <= 2; ++target) {
        // These are GL's initial values for the minifying filter, magnifying filter and the two
        // wraps, in parameter order 1 to 4. Nothing is read from the context.
        const uint32_t values[4] = {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
        for (uint32_t parameter = 1; parameter <= 4; ++parameter) {
            Emit3(context, GpCode_TexParameter, target, parameter, values[parameter - 1]);
        }
    }
    static const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t target = 1; target <= 2; ++target) {
        uint32_t lead[2] = {target, 5};
        EmitColorBgra(context, GpCode_TexParameter, lead, 2, border);
    }
}

// Parameter 1 is the mode, 2 to 5 are density, start, end and index, and 6 is the colour. The flag
// decides whether the colour leads or trails; the full upload sends it last.
static void SendFog(GlContext* context, BOOL colorFirst)
{
    const FogState* f = &context->gl.attrib.fog;
    uint32_t colorLead = 6;
    if (colorFirst) EmitColorBgra(context, GpCode_Fog, &colorLead, 1, f->color);
    Emit2(context, GpCode_Fog, 1, (uint32_t)GpFogModeCode((GLint)f->mode));
    const GLfloat scalars[4] = {f->density, f->start, f->end, f->index};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t lead = 2 + i;
        EmitFloats(context, GpCode_Fog, &lead, 1, &scalars[i], 1);
    }
    if (!colorFirst) EmitColorBgra(context, GpCode_Fog, &colorLead, 1, f->color);
}

// All six equations are sent, enabled or not, so a plane enabled later already has its equation in
// the GP. They come from clipPlaneEye, the same array the host clipper tests against.
static void SendClipPlanes(GlContext* context)
{
    for (uint32_t i = 0; i < 6; ++i) {
        EmitEnable(context, GpCapStoredVectors, 0);
        EmitClipPlane(context, i, context->geometry.clipPlaneEye[i]);
        EmitEnable(context, GpCapStoredVectors, 1);
    }
}

// Called through the ops table instead of emitted directly, so the subsystem behind the entry can
// update what it keeps besides the GL value. RunColorMask does the same.
static void RunClearColor(GlContext* context)
{
    const GLfloat* c = context->gl.attrib.colorBuffer.clearColor;
    context->executeOrAlternate->ClearColor(c[0], c[1], c[2], c[3]);
}

static void RunColorMask(GlContext* context)
{
    const GLboolean* m = context->gl.attrib.colorBuffer.colorWriteMask;
    context->executeOrAlternate->ColorMask(m[0], m[1], m[2], m[3]);
}

static void SendDepthCommands(GlContext* context, BOOL clearFirst)
{
    const DepthBufferState* d = &context->gl.attrib.depth;
    if (clearFirst) Emit1f(context, GpCode_ClearDepth, (GLfloat)d->clearValue);
    Emit1(context, GpCode_DepthFunc, (uint32_t)GpCompareCode(d->func));
    if (!clearFirst) Emit1f(context, GpCode_ClearDepth, (GLfloat)d->clearValue);
}

static void SendStencilFunc(GlContext* context)
{
    const StencilBufferState* s = &context->gl.attrib.stencil;
    // Only the compare function is translated to a GP code; the reference and the mask go out as
    // they are.
    Emit3(context, GpCode_StencilFunc, (uint32_t)GpCompareCode(s->func), (uint32_t)s->reference, s->valueMask);
}

static void SendStencilOp(GlContext* context)
{
    const StencilBufferState* s = &context->gl.attrib.stencil;
    Emit3(context, GpCode_StencilOp, (uint32_t)GpStencilOpCode(s->failOp), (uint32_t)GpStencilOpCode(s->depthFailOp),
          (uint32_t)GpStencilOpCode(s->depthPassOp));
}

static void SendBlendAndLogicOp(GlContext* context)
{
    const ColorBufferState* c = &context->gl.attrib.colorBuffer;
    Emit2(context, GpCode_BlendFunc, (uint32_t)GpBlendSourceCode(c->blendSource),
          (uint32_t)GpBlendDestinationCode(c->blendDestination));
    Emit1(context, GpCode_LogicOp, (uint32_t)GpLogicOpCode(c->logicOp));
}

static void SendAlphaFunc(GlContext* context)
{
    const ColorBufferState* c = &context->gl.attrib.colorBuffer;
    uint32_t* words = RingEmit(context, GpCode_AlphaFunc, 2);
    words[1] = (uint32_t)GpCompareCode(c->alphaFunc);
    PutFloat(&words[2], c->alphaReference);
}

// ---- the uploads -------------------------------------------------------------------------------
static void FirstUpload(GlContext* context)
{
    // The start command precedes everything else a new context sends.
    Emit1(context, GpCode_UploadStart, 0);
    // A local copy is needed because the global option may be cleared for a while below. Its two
    // low bits go to switches 0 and 1, so a value of 2 sends 0 and then 1.
    uint32_t nop = g_options.Nop;
    Emit2(context, GpCode_DebugSwitch, 0, nop & 1u);
    Emit2(context, GpCode_DebugSwitch, 1, (nop >> 1) & 1u);
    // These three switches are sent only to turn something on; with the option bit clear, no
    // command goes out.
    if (g_options.SmoothLineMode & SMOOTH_LINE_SWITCH) Emit1(context, GpCode_SmoothLineSwitch, 1);
    if (g_options.TextureMode & TEXTURE_MODE_SWITCH) Emit1(context, GpCode_TextureModeSwitch, 1);
    if (g_options.LightingMode & LIGHTING_MODE_SWITCH) Emit1(context, GpCode_LightingModeSwitch, 1);
    // The channel must take these even when Nop would discard everything else.
    BOOL lifted = (nop & NOP_DISCARD) != 0;
    if (lifted) g_options.Nop = 0;
    // Inverted as well: a synchronized display sends 0.
    Emit1(context, GpCode_DisplaySync, g_options.SynchronizeDisplay ? 0u : 1u);
    if (lifted) {
        // The submit has to come before the option is restored, so that what has been gathered
        // leaves while nothing is being discarded.
        RingSubmitAndMoveOn(context, EscapeSubmit);
        g_options.Nop = nop;
    }
    SendLightingVariant(context);
    EmitLineStipple(context);
    SendPolygonStipple(context);
    EmitViewport(context);
    if (g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) {
        // Parameter 1 is the minifying filter in SendTexParameters; it is set for both texture
        // targets.
        Emit3(context, GpCode_TexParameter, 1, 1, 0);
        Emit3(context, GpCode_TexParameter, 2, 1, 0);
    }
    EmitScissor(context);
    // From here on RunStateUpload takes the full path for this context.
    context->firstUploadDone = 1;
    // Cleared here and worked out afresh by RunStateUpload after this returns, so that call must
    // stay behind the upload.
    context->hostReasons = 0;
    context->hostDerivedStale = 0;
    context->geometry.gpRasterCurrent = 1;
    context->geometry.hostRasterCurrent = 1;
    if (context->format.alphaBits == 0) {
        RunClearColor(context);
        RunColorMask(context);
    }
}

// Sends the state without comparing it with what the channel last had, since that may belong to
// another context. Order matters to the senders that bracket their vectors, which each leave
// GpCapStoredVectors at 1 for the next.
static void FullUpload(GlContext* context)
{
    const AttributeBlock* a = &context->gl.attrib;
    SendLightingVariant(context);
    EmitLineStipple(context);
    SendPolygonStipple(context);
    SendMatrices(context);
    // This includes the lighting enable, so an overlay context may have its lighting switched off
    // in the middle of the upload.
    SendEnables(context, FullUploadEnables, COUNT_OF(FullUploadEnables));
    SendCurrentNormal(context);
    SendCurrentColor(context);
    SendCurrentIndex(context);
    SendMaterials(context);
    SendEdgeFlag(context);
    SendTexCoord(context);
    SendRasterState(context, TRUE);
    EmitPointSize(context);
    EmitLineWidth(context);
    SendPolygonState(context);
    SendLightModelAndColorMaterial(context, FALSE);
    // Disabled lights are sent too, because enabling one later sends no light parameters by itself
    // from here.
    for (uint32_t light = 0; light < QX4R_MAX_LIGHTS; ++light) SendLight(context, light);
    Emit1(context, GpCode_ShadeModel, a->lighting.shadeModel);
    SendTexEnv(context);
    SendTexGen(context);
    SendTexParameters(context);
    // Matrices are sent by this upload but not by RunAttributeUpload, as the GL attribute stack
    // does not save them.
    SendMatrixRows(context, GpCode_TextureMatrixRows01, GpCode_TextureMatrixRows23,
                   context->gl.matrices.textureTop->matrix.m);
    SendFog(context, FALSE);
    EmitViewport(context);
    EmitDepthRange(context);
    EmitScissor(context);
    RunClearColor(context);
    Emit1f(context, GpCode_ClearIndex, a->colorBuffer.clearIndex);
    Emit1f(context, GpCode_ClearDepth, (GLfloat)a->depth.clearValue);
    Emit1(context, GpCode_ClearStencil, (uint32_t)a->stencil.clearValue);
    RunColorMask(context);
    Emit1(context, GpCode_IndexMask, a->colorBuffer.indexWriteMask);
    Emit1(context, GpCode_DepthMask, a->depth.writeMask ? 1u : 0u);
    Emit1(context, GpCode_StencilMask, a->stencil.writeMask);
    SendAlphaFunc(context);
    Emit1(context, GpCode_DepthFunc, (uint32_t)GpCompareCode(a->depth.func));
    SendStencilFunc(context);
    SendBlendAndLogicOp(context);
    SendStencilFunc(context);
    SendStencilOp(context);
    SendClipPlanes(context);
    // Assigned and not merged, so earlier bits are replaced. The host's derived vertex colour,
    // line widths, point sizes and composite are to be rebuilt when next needed.
    context->hostDerivedStale = DERIVED_VERTEX_COLOR | DERIVED_LINE_WIDTHS | DERIVED_POINT_SIZES | DERIVED_COMPOSITE;
}

void RunStateUpload(GlContext* context)
{
    if (!context->firstUploadDone) {
        FirstUpload(context);
    } else {
        FullUpload(context);
    }
    // Must follow the upload, which may have changed the lighting enable or zeroed the reasons.
    RecomputeHostReasons(context);
}

// Each mask bit is handled on its own, and groups may overlap: GL_LIGHTING_BIT with GL_ENABLE_BIT
// sends the light enables twice with equal values. The restored values must already be in the
// context, since nothing is taken from a saved copy.
void RunAttributeUpload(GlContext* context, uint32_t mask)
{
    const AttributeBlock* a = &context->gl.attrib;
    if (mask & GL_CURRENT_BIT) {
        SendCurrentColor(context);
        SendCurrentIndex(context);
        SendCurrentNormal(context);
        SendRasterState(context, TRUE);
        SendTexCoord(context);
        SendEdgeFlag(context);
    }
    if (mask & GL_POINT_BIT) EmitPointSize(context);
    if (mask & GL_LINE_BIT) {
        EmitLineWidth(context);
        EmitLineStipple(context);
        // GL counts the enables that belong to a group as part of it, so they are sent with the
        // group even when GL_ENABLE_BIT is absent.
        SendEnable(context, GpCapLineSmooth);
        SendEnable(context, LINE_STIPPLE_ENABLE);
    }
    if (mask & GL_POLYGON_BIT) {
        Emit1(context, GpCode_CullFace, (uint32_t)GpCullFaceCode(a->polygon.cullFaceMode));
        Emit1(context, GpCode_FrontFace, (uint32_t)GpFrontFaceCode(a->polygon.frontFace));
        EmitPolygonModes(context);
        uint32_t* words = RingEmit(context, GpCode_PolygonOffset, 2);
        PutFloat(&words[1], a->polygon.offsetFactor);
        PutFloat(&words[2], a->polygon.offsetUnits);
        static const int8_t polygonEnables[] = {17, 23, 46, 47, 48};
        SendEnables(context, polygonEnables, COUNT_OF(polygonEnables));
    }
    // The pattern has its own attribute bit; the enable for it belongs to the polygon group.
    if (mask & GL_POLYGON_STIPPLE_BIT) SendPolygonStipple(context);
    if (mask & GL_LIGHTING_BIT) {
        SendLightModelAndColorMaterial(context, TRUE);
        for (uint32_t light = 0; light < QX4R_MAX_LIGHTS; ++light) {
            SendEnable(context, (int)light);
            SendLight(context, light);
        }
        SendMaterials(context);
        Emit1(context, GpCode_ShadeModel, a->lighting.shadeModel);
        SendEnable(context, GpCapColorMaterial);
        // Comes after the lights and materials, and may clear the context's own enable for an
        // overlay context.
        SendEnable(context, GpCapLighting);
    }
    if (mask & GL_FOG_BIT) {
        SendFog(context, TRUE);
        SendEnable(context, GpCapFog);
    }
    if (mask & GL_DEPTH_BUFFER_BIT) {
        // The compare function goes before the clear value here.
        SendDepthCommands(context, FALSE);
        Emit1(context, GpCode_DepthMask, a->depth.writeMask ? 1u : 0u);
        SendEnable(context, GpCapDepthTest);
    }
    if (mask & GL_STENCIL_BUFFER_BIT) {
        SendStencilFunc(context);
        SendStencilOp(context);
        Emit1(context, GpCode_ClearStencil, (uint32_t)a->stencil.clearValue);
        Emit1(context, GpCode_StencilMask, a->stencil.writeMask);
        SendEnable(context, GpCapStencilTest);
    }
    if (mask & GL_VIEWPORT_BIT) {
        EmitViewport(context);
        EmitDepthRange(context);
    }
    if (mask & GL_SCISSOR_BIT) {
        SendEnable(context, GpCapScissorTest);
        EmitScissor(context);
    }
    if (mask & GL_TRANSFORM_BIT) {
        SendEnable(context, GpCapNormalize);
        SendClipPlanes(context);
    }
    if (mask & GL_ENABLE_BIT) SendEnables(context, EnableGroupEnables, COUNT_OF(EnableGroupEnables));
    if (mask & GL_COLOR_BUFFER_BIT) {
        SendAlphaFunc(context);
        SendBlendAndLogicOp(context);
        RunClearColor(context);
        Emit1f(context, GpCode_ClearIndex, a->colorBuffer.clearIndex);
        RunColorMask(context);
        Emit1(context, GpCode_IndexMask, a->colorBuffer.indexWriteMask);
        static const int8_t colorEnables[] = {27, 28, 33, 44, 45};
        SendEnables(context, colorEnables, COUNT_OF(colorEnables));
    }
    if (mask & GL_TEXTURE_BIT) {
        SendTexParameters(context);
        SendTexEnv(context);
        SendTexGen(context);
        static const int8_t textureEnables[] = {34, 35, 36, 37, 30, 25};
        SendEnables(context, textureEnables, COUNT_OF(textureEnables));
    }
    // Done once after all groups, because the restored enables can change whether the host has to
    // do the work.
    RecomputeHostReasons(context);
}
