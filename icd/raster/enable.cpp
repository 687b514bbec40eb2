// glEnable and glDisable: one table of capabilities with their flag, GP capability number,
// host procedure groups and special rule.
#include <stddef.h>

#include "icd/frame/options.h"
#include "icd/geometry/lighting.h"
#include "icd/raster/raster.h"

#define GP_NONE (-1)          // host-only state: no GP command
#define GP_LINE_STIPPLE (-2)  // line stippling has a command of its own

enum CapabilityRule {
    RuleNone,
    RuleClipPlane,
    RuleLighting,
    RuleColorMaterial,
    RuleTexture2D,
    RulePolygonSmooth,
    RuleLineSmooth,
    RuleLineStipple,
    RuleFog,
    RulePointSmooth,
    RuleStencil
};

struct CapabilityRecord {
    GLenum capability;
    uint32_t count;      // consecutive GL values sharing the record (lights, planes, maps, gens)
    size_t flagOffset;   // byte in EnableArea (clip planes: the bit mask)
    int32_t gpNumber;    // of the first value; the others follow
    uint32_t dirty;      // hostDirty groups
    uint32_t rule;
};

#define FLAG(field) offsetof(EnableArea, field)

static const CapabilityRecord Capabilities[] = {
    {GL_NORMALIZE, 1, FLAG(normalize), GpCapNormalize, 0, RuleNone},
    {GL_CLIP_PLANE0, QX4R_MAX_CLIP_PLANES, FLAG(clipPlanes), GpCapClipPlane0, HOST_DIRTY_VERTEX_NEEDS, RuleClipPlane},
    {GL_LIGHTING, 1, FLAG(lighting), GpCapLighting, HOST_DIRTY_LIGHTING_ENABLE, RuleLighting},
    {GL_COLOR_MATERIAL, 1, FLAG(colorMaterial), GpCapColorMaterial, HOST_DIRTY_LIGHT_VALUES, RuleColorMaterial},
    {GL_LIGHT0, QX4R_MAX_LIGHTS, FLAG(light), GpCapLight0, HOST_DIRTY_LIGHT_VALUES, RuleNone},
    {GL_MAP1_COLOR_4, QX4R_EVALUATOR_MAP_COUNT, FLAG(map1), GP_NONE, 0, RuleNone},
    {GL_MAP2_COLOR_4, QX4R_EVALUATOR_MAP_COUNT, FLAG(map2), GP_NONE, 0, RuleNone},
    {GL_AUTO_NORMAL, 1, FLAG(autoNormal), GP_NONE, 0, RuleNone},
    {GL_TEXTURE_1D, 1, FLAG(texture1D), GpCapTexture1D, HOST_DIRTY_TEXTURE_ENABLE, RuleNone},
    {GL_TEXTURE_2D, 1, FLAG(texture2D), GpCapTexture2D, HOST_DIRTY_TEXTURE_ENABLE, RuleTexture2D},
    {GL_TEXTURE_GEN_S, 4, FLAG(textureGen), GpCapTextureGenS, HOST_DIRTY_TEXTURE_GEN, RuleNone},
    {GL_ALPHA_TEST, 1, FLAG(alphaTest), GpCapAlphaTest, HOST_DIRTY_TRIANGLES_AND_SPANS, RuleNone},
    {GL_BLEND, 1, FLAG(blend), GpCapBlend, HOST_DIRTY_TRIANGLES, RuleNone},
    {GL_DITHER, 1, FLAG(dither), GpCapDither, 0, RuleNone},
    {GL_COLOR_LOGIC_OP, 1, FLAG(colorLogicOp), GpCapColorLogicOp, HOST_DIRTY_TRIANGLES, RuleNone},
    {GL_INDEX_LOGIC_OP, 1, FLAG(indexLogicOp), GpCapIndexLogicOp, 0, RuleNone},
    {GL_POLYGON_SMOOTH, 1, FLAG(polygonSmooth), GP_NONE, HOST_DIRTY_TRIANGLES, RulePolygonSmooth},
    {GL_POLYGON_STIPPLE, 1, FLAG(polygonStipple), GpCapPolygonStipple, HOST_DIRTY_SPANS, RuleNone},
    {GL_CULL_FACE, 1, FLAG(cullFace), GpCapCullFace, HOST_DIRTY_TRIANGLES, RuleNone},
    {GL_POLYGON_OFFSET_POINT, 1, FLAG(polygonOffsetPoint), GpCapPolygonOffsetPoint, 0, RuleNone},
    {GL_POLYGON_OFFSET_LINE, 1, FLAG(polygonOffsetLine), GpCapPolygonOffsetLine, 0, RuleNone},
    {GL_POLYGON_OFFSET_FILL, 1, FLAG(polygonOffsetFill), GpCapPolygonOffsetFill, 0, RuleNone},
    {GL_DEPTH_TEST, 1, FLAG(depthTest), GpCapDepthTest, HOST_DIRTY_TRIANGLES, RuleNone},
    {GL_LINE_SMOOTH, 1, FLAG(lineSmooth), GpCapLineSmooth, HOST_DIRTY_LINES, RuleLineSmooth},
    {GL_LINE_STIPPLE, 1, FLAG(lineStipple), GP_LINE_STIPPLE, 0, RuleLineStipple},
    {GL_FOG, 1, FLAG(fog), GpCapFog, HOST_DIRTY_FOG_STATE, RuleFog},
    {GL_POINT_SMOOTH, 1, FLAG(pointSmooth), GP_NONE, HOST_DIRTY_POINTS, RulePointSmooth},
    // The host clip rectangle follows the scissor test's state as well as its box: without
    // the group mark a rectangle chosen while the test was on would keep clipping spans after
    // it was switched off.
    {GL_SCISSOR_TEST, 1, FLAG(scissorTest), GpCapScissorTest, HOST_DIRTY_SCISSOR, RuleNone},
    {GL_STENCIL_TEST, 1, FLAG(stencilTest), GpCapStencilTest, HOST_DIRTY_TRIANGLES, RuleStencil},
};

#define CAPABILITY_COUNT (sizeof(Capabilities) / sizeof(Capabilities[0]))

// The record of `capability` and the value's position within it, or null.
static const CapabilityRecord* FindCapability(GLenum capability, uint32_t* index)
{
    for (uint32_t i = 0; i < CAPABILITY_COUNT; ++i) {
        const CapabilityRecord* r = &Capabilities[i];
        if (capability >= r->capability && capability - r->capability < r->count) {
            *index = capability - r->capability;
            return r;
        }
    }
    return 0;
}

static void SetCapability(GlContext* context, GLenum capability, BOOL on)
{
    if (RefuseInsideBeginEnd(context)) return;
    uint32_t index = 0;
    const CapabilityRecord* record = FindCapability(capability, &index);
    if (!record) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    EnableArea* enable = &context->gl.attrib.enable;
    BOOL reasonsWereZero = context->hostReasons == 0;
    uint32_t value = on ? 1u : 0u;

    // Flag and GP command.
    if (record->rule == RuleClipPlane) {
        if (on) {
            enable->clipPlanes |= 1u << index;
        } else {
            enable->clipPlanes &= ~(1u << index);
        }
    } else {
        uint8_t* flag = (uint8_t*)enable + record->flagOffset + index;
        *flag = (uint8_t)value;
        if (record->rule == RuleLighting && on && (g_options.LightingMode & LIGHTING_MODE_OVERLAY_OFF) &&
            context->layerPlane != 0) {
            // Overlay planes are not lit: the flag stays off and the GP is told so.
            *flag = 0;
            value = 0;
        }
    }
    uint32_t sent = value;
    if (record->rule == RuleStencil && !context->format.stencilPresent) sent = 0;
    if (record->gpNumber == GP_LINE_STIPPLE) {
        uint32_t* words = RingEmit(context, GpCode_LineStippleEnable, 1);
        words[1] = sent;
    } else if (record->gpNumber != GP_NONE) {
        EmitEnable(context, (uint32_t)record->gpNumber + index, sent);
    }

    // Host procedure groups.
    if (record->rule == RuleLighting || record->rule == RuleColorMaterial) {
        context->hostDirty &= ~HOST_DIRTY_VERTEX_COLOR;
    }
    context->hostDirty |= record->dirty;

    // Special rules.
    switch (record->rule) {
    case RulePointSmooth:
        if (on) {
            context->hostReasons |= HOST_REASON_POINT_SMOOTH;
        } else {
            context->hostReasons &= ~HOST_REASON_POINT_SMOOTH;
        }
        break;
    case RulePolygonSmooth:
        if (on && !g_options.ForceFastPolygon) {
            context->hostReasons |= HOST_REASON_POLYGON_SMOOTH;
        } else if (!on) {
            context->hostReasons &= ~HOST_REASON_POLYGON_SMOOTH;
        }
        break;
    case RuleFog:
        if (on && context->gl.attrib.hint.fog == GL_NICEST && !g_options.ForceFastFog) {
            context->hostReasons |= HOST_REASON_FOG_NICEST;
        } else if (!on) {
            context->hostReasons &= ~HOST_REASON_FOG_NICEST;
        }
        break;
    case RuleLighting:
        // The vertex colour is converted another way now: again before the next host primitive.
        SelectLightingProcedure(context);
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
        break;
    case RuleColorMaterial:
        SelectLightingProcedure(context);
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
        if (on) ColorMaterialUpdate(context);
        break;
    case RuleTexture2D:
        if (on) {
            if (context->textureStateChanged) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
        } else {
            context->deferredGpWork &= ~DEFERRED_TEXTURE_RECHECK;
            context->hostReasons &= ~HOST_REASON_TEXTURE;
        }
        break;
    case RuleLineSmooth:
        if (on) {
            RecomputeLineReason(context);
        } else {
            context->hostReasons &= ~HOST_REASON_LINES;
        }
        break;
    case RuleLineStipple:
        if (!on && g_options.ForceFastLine) {
            // The line reasons turned the GP's smoothing off while stippling was on.
            EmitEnable(context, GpCapLineSmooth, enable->lineSmooth ? 1u : 0u);
        }
        RecomputeLineReason(context);
        break;
    default:
        break;
    }

    RecomputePrimitiveMask(context);
    if (reasonsWereZero != (context->hostReasons == 0)) ChooseTable(context);
}

static void APIENTRY Impl_Enable(GLenum capability)
{
    SetCapability(CurrentGlContext(), capability, TRUE);
}

static void APIENTRY Impl_Disable(GLenum capability)
{
    SetCapability(CurrentGlContext(), capability, FALSE);
}

void InstallEnableEntries(OpsTable* table)
{
    table->Enable = Impl_Enable;
    table->Disable = Impl_Disable;
}
