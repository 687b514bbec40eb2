// The bit sets of the context that choose between the GP path and the host path and put work
// off until the next primitive: hostReasons, deferredGpWork, hostDerivedStale and the groups of
// hostDirty. Every layer sets them; the geometry code reads them.
#ifndef QX4R_ICD_FRAME_CONTEXT_BITS_H
#define QX4R_ICD_FRAME_CONTEXT_BITS_H

#include <bit>

// ---- hostReasons: why primitives are drawn on the host path ----
#define HOST_REASON_POINT_SMOOTH 0x001u
#define HOST_REASON_LINES 0x002u
#define HOST_REASON_POLYGON_SMOOTH 0x004u
#define HOST_REASON_FOG_NICEST 0x008u
#define HOST_REASON_TEXTURE 0x010u
#define HOST_REASON_SELECT 0x020u
#define HOST_REASON_FEEDBACK 0x040u
#define HOST_REASON_USE_SOFTWARE 0x080u
#define HOST_REASON_RESERVED 0x100u
#define HOST_REASON_TRANSPARENT 0x200u

// ---- deferredGpWork ----
#define DEFERRED_TEXTURE_RECHECK 0x1u
#define DEFERRED_PROJECTION 0x2u
#define DEFERRED_MODELVIEW 0x4u

// ---- hostDerivedStale ----
#define DERIVED_VERTEX_COLOR 0x1u
#define DERIVED_LINE_WIDTHS 0x2u
#define DERIVED_POINT_SIZES 0x4u
#define DERIVED_COMPOSITE 0x8u

// ---- hostDirty groups, run by the host procedure revalidation in this order ----
#define HOST_DIRTY_TEXTURE_SAMPLING 0x1u
#define HOST_DIRTY_BUFFER_ADDRESSES 0x20u
#define HOST_DIRTY_SPANS 0x80u
#define HOST_DIRTY_LIGHT_VALUES 0x100u
#define HOST_DIRTY_VERTEX_COLOR 0x200u
#define HOST_DIRTY_LIGHTING 0x400u
#define HOST_DIRTY_FOG 0x1000u
#define HOST_DIRTY_CLIP_INTERPOLATION 0x2000u
#define HOST_DIRTY_POINTS 0x8000u
#define HOST_DIRTY_LINES 0x10000u
#define HOST_DIRTY_TRIANGLES 0x20000u
#define HOST_DIRTY_SCISSOR 0x100000u
#define HOST_DIRTY_VERTEX_NEEDS 0x200000u

// Every group of the revalidation order. A context made current for the first time has no
// host procedure chosen yet, so all of them are stale, the host scissor rectangle included.
#define HOST_DIRTY_ALL_GROUPS                                                                     \
    (HOST_DIRTY_TEXTURE_SAMPLING | HOST_DIRTY_BUFFER_ADDRESSES | HOST_DIRTY_SPANS |               \
     HOST_DIRTY_LIGHT_VALUES | HOST_DIRTY_VERTEX_COLOR | HOST_DIRTY_LIGHTING | HOST_DIRTY_FOG |     \
     HOST_DIRTY_CLIP_INTERPOLATION | HOST_DIRTY_POINTS | HOST_DIRTY_LINES | HOST_DIRTY_TRIANGLES | \
     HOST_DIRTY_SCISSOR | HOST_DIRTY_VERTEX_NEEDS)
#define HOST_DIRTY_MAKE_CURRENT HOST_DIRTY_ALL_GROUPS

// What a change of state makes stale, by the kind of state. Whatever reaches the vertices
// (lighting, texturing, fog) also changes the vertex needs and the clip interpolation, and
// every primitive kind that draws with it.

// Entering or leaving feedback or selection.
#define HOST_DIRTY_RENDER_MODE (HOST_DIRTY_VERTEX_NEEDS | HOST_DIRTY_TRIANGLES | HOST_DIRTY_LINES | HOST_DIRTY_POINTS)
// Lighting switched on or off (the vertex-colour conversion is run at once and left clear).
#define HOST_DIRTY_LIGHTING_ENABLE \
    (HOST_DIRTY_VERTEX_NEEDS | HOST_DIRTY_POINTS | HOST_DIRTY_CLIP_INTERPOLATION | HOST_DIRTY_LIGHTING)
// Fog switched on or off, or the fog group restored.
#define HOST_DIRTY_FOG_STATE                                                                 \
    (HOST_DIRTY_VERTEX_NEEDS | HOST_DIRTY_TRIANGLES | HOST_DIRTY_POINTS | HOST_DIRTY_CLIP_INTERPOLATION | \
     HOST_DIRTY_SPANS)
// A texture target switched on or off: as fog, and the texture sampling too.
#define HOST_DIRTY_TEXTURE_ENABLE (HOST_DIRTY_FOG_STATE | HOST_DIRTY_TEXTURE_SAMPLING)
// Texture coordinate generation switched on or off.
#define HOST_DIRTY_TEXTURE_GEN (HOST_DIRTY_VERTEX_NEEDS | HOST_DIRTY_TEXTURE_SAMPLING)
// State the triangle procedures and the span procedures both read (alpha test, polygon group).
#define HOST_DIRTY_TRIANGLES_AND_SPANS (HOST_DIRTY_TRIANGLES | HOST_DIRTY_SPANS)

// The words the state changes must keep marking: changing one changes which host procedures
// are chosen again after that change.
static_assert(HOST_DIRTY_RENDER_MODE == 0x238000u, "feedback and selection mark points, lines, triangles, vertex needs");
static_assert(HOST_DIRTY_LIGHTING_ENABLE == 0x20A400u, "the lighting enable's groups");
static_assert(HOST_DIRTY_FOG_STATE == 0x22A080u, "the fog enable's groups");
static_assert(HOST_DIRTY_TEXTURE_ENABLE == 0x22A081u, "the texture enables' groups");
static_assert(HOST_DIRTY_TEXTURE_GEN == 0x200001u, "the texture-generation enables' groups");
static_assert(HOST_DIRTY_TRIANGLES_AND_SPANS == 0x20080u, "the alpha test's groups");
// The groups are single bits, each once: the revalidation runs one selector per bit.
static_assert(std::popcount(HOST_DIRTY_ALL_GROUPS) == 13, "thirteen distinct host procedure groups");
static_assert(HOST_DIRTY_ALL_GROUPS == 0x33B7A1u, "the revalidation order's groups");
static_assert((HOST_REASON_POINT_SMOOTH | HOST_REASON_LINES | HOST_REASON_POLYGON_SMOOTH | HOST_REASON_FOG_NICEST |
               HOST_REASON_TEXTURE | HOST_REASON_SELECT | HOST_REASON_FEEDBACK | HOST_REASON_USE_SOFTWARE |
               HOST_REASON_RESERVED | HOST_REASON_TRANSPARENT) == 0x3FFu,
              "the host reasons are bits 0-9");

#endif
