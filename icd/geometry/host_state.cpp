// The host procedure revalidation: the selectors of the groups marked in hostDirty, run in a
// fixed order at a host-path glBegin. Groups whose procedures other subsystems own get their
// selectors registered at process attach; until then they select nothing.
#include "icd/frame/context.h"
#include "icd/geometry/geometry.h"


struct HostSelectorSlot {
    uint32_t group;
    HostSelectorProc selector;
};

static void SelectNothing(GlContext*)
{
}

// The order in which stale groups are revalidated.
static HostSelectorSlot HostSelectors[] = {
    {HOST_DIRTY_TEXTURE_SAMPLING, SelectNothing},
    {HOST_DIRTY_BUFFER_ADDRESSES, SelectNothing},
    {HOST_DIRTY_SPANS, SelectNothing},
    {HOST_DIRTY_LIGHT_VALUES, SelectNothing},
    {HOST_DIRTY_VERTEX_COLOR, SelectColorConversion},
    {HOST_DIRTY_LIGHTING, SelectNothing},
    {HOST_DIRTY_FOG, SelectNothing},
    {HOST_DIRTY_CLIP_INTERPOLATION, SelectClipInterpolation},
    {HOST_DIRTY_POINTS, SelectNothing},
    {HOST_DIRTY_LINES, SelectNothing},
    {HOST_DIRTY_TRIANGLES, SelectNothing},
    {HOST_DIRTY_SCISSOR, RecomputeHostScissor},
    {HOST_DIRTY_VERTEX_NEEDS, ValidateVertexNeeds},
};

#define HOST_SELECTOR_COUNT (sizeof(HostSelectors) / sizeof(HostSelectors[0]))

void RegisterHostSelector(uint32_t group, HostSelectorProc selector)
{
    for (uint32_t i = 0; i < HOST_SELECTOR_COUNT; ++i) {
        if (HostSelectors[i].group == group) {
            HostSelectors[i].selector = selector ? selector : SelectNothing;
        }
    }
}

HostSelectorProc HostSelectorOf(uint32_t group)
{
    for (uint32_t i = 0; i < HOST_SELECTOR_COUNT; ++i) {
        if (HostSelectors[i].group == group) return HostSelectors[i].selector;
    }
    return 0;
}

void RevalidateHostProcedures(GlContext* context)
{
    uint32_t dirty = context->hostDirty;
    for (uint32_t i = 0; i < HOST_SELECTOR_COUNT; ++i) {
        if (dirty & HostSelectors[i].group) HostSelectors[i].selector(context);
    }
    context->hostDirty = 0;
}

// The host scissor rectangle in biased window coordinates: the scissor box when the test is
// on, else the whole window, always within the window.
void RecomputeHostScissor(GlContext* context)
{
    const ScissorState* box = &context->gl.attrib.scissor;
    int32_t x0 = 0, y0 = 0, x1 = context->windowWidth, y1 = context->windowHeight;
    if (context->gl.attrib.enable.scissorTest) {
        // The box's far edges may lie beyond the integers.
        if (box->x > x0) x0 = box->x;
        if (box->y > y0) y0 = box->y;
        if ((int64_t)box->x + box->width < x1) x1 = (int32_t)((int64_t)box->x + box->width);
        if ((int64_t)box->y + box->height < y1) y1 = (int32_t)((int64_t)box->y + box->height);
    }
    // A box beyond the window leaves an empty rectangle at the window's edge.
    if (x0 > context->windowWidth) x0 = context->windowWidth;
    if (y0 > context->windowHeight) y0 = context->windowHeight;
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    int32_t bx = (int32_t)context->windowBiasX, by = (int32_t)context->windowBiasY;
    context->hostScissor[0] = x0 + bx;
    context->hostScissor[1] = y0 + by;
    context->hostScissor[2] = x1 + bx;
    context->hostScissor[3] = y1 + by;
}
