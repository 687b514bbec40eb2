#include "icd/frame/context.h"
#include "icd/frame/subsystems.h"

// No host procedure groups are selectable yet.
void RevalidateHostProcedures(GlContext* context)
{
    (void)context;
}

// The host scissor rectangle in biased window coordinates: the scissor box when the test is
// on, else the whole window, always within the window.
void RecomputeHostScissor(GlContext* context)
{
    const ScissorState* box = &context->gl.attrib.scissor;
    int32_t x0 = 0, y0 = 0, x1 = context->windowWidth, y1 = context->windowHeight;
    if (context->gl.attrib.enable.scissorTest) {
        if (box->x > x0) x0 = box->x;
        if (box->y > y0) y0 = box->y;
        if (box->x + box->width < x1) x1 = box->x + box->width;
        if (box->y + box->height < y1) y1 = box->y + box->height;
    }
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    int32_t bx = (int32_t)context->windowBiasX, by = (int32_t)context->windowBiasY;
    context->hostScissor[0] = x0 + bx;
    context->hostScissor[1] = y0 + by;
    context->hostScissor[2] = x1 + bx;
    context->hostScissor[3] = y1 + by;
}
