// Host line renderers: aliased lines (width and stipple) walked in 16.16 fixed point, and
// antialiased lines with 64-sample coverage.
#include <math.h>
#include <stdlib.h>

#include "icd/raster/raster.h"

// Attribute values stepped along a line.
struct LineWalk {
    GLfloat color[4];
    // Change per pixel along the line's longer axis, as are zStep and fogStep.
    GLfloat colorStep[4];
    GLfloat z, zStep;
    GLfloat fog, fogStep;
    uint32_t colorCount;  // components stepped: four, or the index alone
    uint8_t smooth, depth, fogOn, texture, stipple;
    // texture: s/w, t/w, q/w at a and b, and the line's window deltas
    GLfloat textureA[3], textureB[3];
    // LineFragment projects a pixel onto this vector to find its u.
    GLfloat delta[2];
    GLfloat origin[2];  // where the texture parameter u is measured from
};

static inline int64_t FixedPoint(GLfloat value)
{
    // Scales to 16.16 with rounding: 1.5 becomes 98304.
    double v = (double)value * 65536.0 + 0.5;
    // Converting a double outside the 64-bit range is undefined, so large values stop here. The
    // limit also leaves room to subtract two converted ends without overflow.
    if (v >= 9.0e15) return (int64_t)9.0e15;
    if (v <= -9.0e15) return (int64_t)-9.0e15;
    if (v != v) return 0;
    return (int64_t)v;
}

static inline BOOL InsideDiamond(int64_t x, int64_t y)
{
    int64_t fx = x % 65536, fy = y % 65536;
    // The diamond holds the points whose horizontal and vertical distances from the pixel centre
    // add up to less than half a pixel. A point at fractions (0.5, 0.5) gives 0 and is inside;
    // (0.1, 0.1) gives 0.8 and is outside. The edge itself is outside.
    return llabs(fx - 0x8000) + llabs(fy - 0x8000) < 0x8000;
}

static void PrepareLine(GlContext* context, HostVertex* a, HostVertex* b, GLfloat majorDifference, int32_t zOffset,
                        LineWalk* line)
{
    const EnableArea* enable = &context->gl.attrib.enable;
    // The absolute value makes the steps run from a to b whichever way the line points. A zero
    // difference gives zero steps instead of a division by zero.
    GLfloat inverse = majorDifference == 0.0f ? 0.0f : 1.0f / fabsf(majorDifference);
    line->smooth = context->gl.attrib.lighting.shadeModel == GL_SMOOTH;
    line->depth = enable->depthTest;
    line->fogOn = enable->fog;
    line->stipple = enable->lineStipple;
    line->texture = TexturingInUse(context);
    line->colorCount = context->format.colorIndex ? 1u : 4u;
    line->z = a->window[2] + (GLfloat)zOffset;
    // With the depth test off, z stays at the value of a.
    line->zStep = line->depth ? (b->window[2] - a->window[2]) * inverse : 0.0f;
    line->fog = 0.0f;
    line->fogStep = 0.0f;
    if (line->fogOn) {
        GLfloat fa, fb;
        // Without a vertexFog hook the raw eye z is stepped, otherwise the hook's result.
        // fragmentFog receives whichever it was, so the two hooks have to be chosen as a pair.
        if (!context->raster.vertexFog) {
            if (!(a->completed & VERTEX_EYE_FOG)) a->complete(context, a, VERTEX_EYE_FOG);
            if (!(b->completed & VERTEX_EYE_FOG)) b->complete(context, b, VERTEX_EYE_FOG);
            fa = a->eye[2];
            fb = b->eye[2];
        } else {
            fa = context->raster.vertexFog(context, a);
            fb = context->raster.vertexFog(context, b);
        }
        line->fog = fa;
        line->fogStep = (fb - fa) * inverse;
    }
    for (int i = 0; i < 4; ++i) {
        // Flat shading takes the colour of b, since OpenGL's provoking vertex of a line segment is
        // its second.
        line->color[i] = line->smooth ? a->color[i] : b->color[i];
        line->colorStep[i] = line->smooth ? (b->color[i] - a->color[i]) * inverse : 0.0f;
    }
    if (line->texture) {
        if (!(a->completed & VERTEX_TEXTURE)) a->complete(context, a, VERTEX_TEXTURE);
        if (!(b->completed & VERTEX_TEXTURE)) b->complete(context, b, VERTEX_TEXTURE);
        // Scaled by window[3] so that the values can be interpolated linearly in window space;
        // LineFragment divides by the interpolated q to undo the scaling.
        line->textureA[0] = a->texture[0] * a->window[3];
        line->textureA[1] = a->texture[1] * a->window[3];
        line->textureA[2] = a->texture[3] * a->window[3];
        line->textureB[0] = b->texture[0] * b->window[3];
        line->textureB[1] = b->texture[1] * b->window[3];
        line->textureB[2] = b->texture[3] * b->window[3];
    }
    line->delta[0] = b->window[0] - a->window[0];
    line->delta[1] = b->window[1] - a->window[1];
    // SmoothLine keeps this origin, while AliasedLine replaces it with the first pixel of a pass.
    line->origin[0] = a->window[0];
    line->origin[1] = a->window[1];
}

static inline void StepLine(LineWalk* line)
{
    if (line->depth) line->z += line->zStep;
    if (line->fogOn) line->fog += line->fogStep;
    // Flat colours have zero steps, so the loop is left out for them.
    if (line->smooth) {
        for (uint32_t i = 0; i < line->colorCount; ++i) line->color[i] += line->colorStep[i];
    }
}

// One line fragment at (px, py) from the stepped values.
static void LineFragment(GlContext* context, const LineWalk* line, int32_t px, int32_t py, GLfloat coverage,
                         BOOL antialiased)
{
    FragmentRecord fragment;
    fragment.x = px;
    fragment.y = py;
    fragment.color[0] = line->color[0];
    fragment.color[1] = line->color[1];
    fragment.color[2] = line->color[2];
    fragment.color[3] = line->color[3];
    fragment.coverage = coverage;
    if (line->texture) {
        GLfloat d2 = line->delta[0] * line->delta[0] + line->delta[1] * line->delta[1];
        // Position along the line by projection: with delta (10, 0) and origin x = 5, pixel x = 10
        // gives 50 / 100 = 0.5. A zero-length delta gives 0.
        GLfloat u = d2 == 0.0f ? 0.0f
                               : (((GLfloat)px - line->origin[0]) * line->delta[0] +
                                  ((GLfloat)py - line->origin[1]) * line->delta[1]) /
                                     d2;
        GLfloat sw = line->textureA[0] + u * (line->textureB[0] - line->textureA[0]);
        GLfloat tw = line->textureA[1] + u * (line->textureB[1] - line->textureA[1]);
        GLfloat qw = line->textureA[2] + u * (line->textureB[2] - line->textureA[2]);
        GLfloat change[3] = {line->textureB[0] - line->textureA[0], line->textureB[1] - line->textureA[1],
                             line->textureB[2] - line->textureA[2]};
        GLfloat rho2 = context->raster.lineLod ? context->raster.lineLod(context, line->delta, change, sw, tw, qw) : 0.0f;
        // The perspective division; a zero q yields coordinates of 0.
        GLfloat s = qw == 0.0f ? 0.0f : sw / qw, t = qw == 0.0f ? 0.0f : tw / qw;
        context->raster.textureFragment(context, fragment.color, s, t, rho2);
    }
    if (line->fogOn) context->raster.fragmentFog(context, fragment.color, line->fog);
    // Coverage comes last. In index mode it replaces the low four bits of the index, which
    // texturing or fog would otherwise disturb afterwards.
    if (antialiased) {
        if (context->format.colorIndex) {
            fragment.color[0] = IndexWithCoverage(fragment.color[0], coverage);
        } else {
            fragment.color[3] *= coverage;
        }
    }
    int32_t z = TruncInt(line->z);
    // A polygon offset can push z out of the depth range, so the clamp is tied to that enable.
    if (context->gl.attrib.enable.polygonOffsetLine) z = ClampDepth(context, z);
    fragment.z = z;
    context->raster.fragmentWriter(context, &fragment);
}

static inline BOOL FiniteEnds(const HostVertex* a, const HostVertex* b)
{
    return isfinite(a->window[0]) && isfinite(a->window[1]) && isfinite(b->window[0]) && isfinite(b->window[1]);
}

// The stipple counters after `steps` pixels, stepped as the walk steps them.
static void AdvanceStipple(uint32_t* counters, int64_t steps, uint32_t factor)
{
    if (steps <= 0) return;
    // The first step is taken by hand because the repeat count may already be at or above a factor
    // that has since been lowered; the walk would then wrap it to 0 in a single step, and the
    // formula below would not.
    if (++counters[1] >= factor) {
        counters[1] = 0;
        counters[0] = (counters[0] + 1u) & 15u;
    }
    uint64_t period = 16ull * factor;
    // With factor 2, counters {3, 1} and 4 steps, the first step gives {4, 0}; then 4 * 2 + 0 + 3
    // = 11, which is bit 5, repeat 1. The steps are reduced by the period before they are added,
    // so a long line cannot overflow the sum.
    uint64_t position = ((uint64_t)(counters[0] & 15u) * factor + counters[1] + (uint64_t)(steps - 1) % period) % period;
    counters[0] = (uint32_t)(position / factor);
    counters[1] = (uint32_t)(position % factor);
}

// ---- aliased lines ------------------------------------------------------------------------------------
void AliasedLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t zOffsetBits)
{
    // Non-finite ends give no pixels (OpenGL leaves them undefined).
    if (!FiniteEnds(a, b)) return;
    int32_t zOffset = (int32_t)zOffsetBits;
    int64_t xa = FixedPoint(a->window[0]), ya = FixedPoint(a->window[1]);
    int64_t xb = FixedPoint(b->window[0]), yb = FixedPoint(b->window[1]);
    int64_t dx = xb - xa, dy = yb - ya;
    // An exact diagonal counts as x-major.
    BOOL xMajor = llabs(dx) >= llabs(dy);
    int64_t majorA = xMajor ? xa : ya, minorA = xMajor ? ya : xa;
    int64_t majorB = xMajor ? xb : yb;
    int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    int64_t halfCell = dMajor > 0 ? 0x8000 : -0x8000;
    // An end outside its pixel's diamond is moved half a pixel along the line's direction. Going
    // right from 10.8, outside the diamond, gives 11.3, so the line starts in cell 11 and pixel 10
    // is left out.
    int64_t start = InsideDiamond(xa, ya) ? majorA : majorA + halfCell;
    // The same rule for the far end, whose cell is not drawn: an end at 15.2 outside its diamond
    // becomes 15.7, so a line starting in cell 11 covers cells 11 to 14. Connected lines therefore
    // do not draw the shared pixel twice.
    int64_t end = InsideDiamond(xb, yb) ? majorB : majorB + halfCell;
    int64_t startCell = start >> 16, endCell = end >> 16;
    // Nothing is drawn and the stipple counters stay as they are. The test for zero also protects
    // the division for the slope below.
    if (startCell == endCell || dMajor == 0) return;

    int32_t width = context->geometry.aliasedLineWidth;
    int64_t count = llabs(endCell - startCell);
    int64_t majorStep = endCell > startCell ? 0x10000 : -0x10000;
    double slope = (double)dMinor / (double)dMajor;
    int64_t firstMajor = startCell * 65536 + 0x8000;
    // The minor coordinate at the centre of the first cell, moved back so that the passes lie
    // centred on the line. Width 3 shifts it by -1 pixel, giving passes at -1, 0 and 1; width 2
    // shifts it by half a pixel.
    int64_t firstMinor = (int64_t)((double)(firstMajor - majorA) * slope) + ((int64_t)(1 - width) * 65536) / 2 + minorA;
    int64_t minorStep = (int64_t)((double)majorStep * slope);

    LineWalk line;
    GLfloat windowMajor = xMajor ? b->window[0] - a->window[0] : b->window[1] - a->window[1];
    PrepareLine(context, a, b, windowMajor, zOffset, &line);
    // Each pass begins from this untouched copy, because the walk changes line as it goes.
    const LineWalk start0 = line;
    uint32_t* counters = context->geometry.stippleCounters;
    // Saved so that the parallel passes of a wide line show the same pattern side by side.
    uint32_t savedBit = counters[0], savedRepeat = counters[1];
    uint32_t pattern = context->gl.attrib.line.stipplePattern;
    uint32_t factor = (uint32_t)context->gl.attrib.line.stippleRepeat;
    // The factor is a divisor in AdvanceStipple, so it must not be zero.
    if (factor == 0) factor = 1;

    // Only the steps whose major coordinate lies inside the host rectangle are walked; the
    // values and the stipple are moved past the others at once.
    const int32_t* clip = context->hostScissor;
    int64_t low = xMajor ? clip[0] : clip[1], high = xMajor ? clip[2] : clip[3];
    // The rectangle includes low and excludes high. Walking left from cell 50 with high at 40, the
    // first useful step is 50 - 40 + 1 = 11, which lands in cell 39.
    int64_t firstStep = endCell > startCell ? low - startCell : startCell - high + 1;
    int64_t endStep = endCell > startCell ? high - startCell : startCell - low + 1;
    if (firstStep < 0) firstStep = 0;
    if (endStep > count) endStep = count;
    // Minor cells beyond the rectangle are held one cell outside it. They remain outside, yet the
    // value fits the 32-bit pixel coordinates however steep or distant the line is.
    int64_t minorLow = (xMajor ? clip[1] : clip[0]) - 1, minorHigh = xMajor ? clip[3] : clip[2];

    EmitHostBegin(context);
    for (int32_t pass = 0; pass < width && firstStep < endStep; ++pass) {
        line = start0;
        counters[0] = savedBit;
        counters[1] = savedRepeat;
        int64_t major = firstMajor, minor = firstMinor;
        int32_t firstX = TruncIntD((double)(((xMajor ? major : minor) >> 16)));
        int32_t firstY = TruncIntD((double)(((xMajor ? minor : major) >> 16)));
        // Taken before the skip below, so u is measured from the line's first pixel even if that
        // pixel is clipped away.
        line.origin[0] = (GLfloat)firstX;
        line.origin[1] = (GLfloat)firstY;
        if (firstStep > 0) {
            GLfloat k = (GLfloat)firstStep;
            if (line.depth) line.z += line.zStep * k;
            if (line.fogOn) line.fog += line.fogStep * k;
            if (line.smooth) {
                for (uint32_t c = 0; c < line.colorCount; ++c) line.color[c] += line.colorStep[c] * k;
            }
            if (line.stipple) AdvanceStipple(counters, firstStep, factor);
            major += majorStep * firstStep;
            minor += minorStep * firstStep;
        }
        for (int64_t i = firstStep; i < endStep; ++i) {
            int64_t minorCell = minor >> 16;
            int32_t px = (int32_t)(xMajor ? (major >> 16) : (minorCell < minorLow ? minorLow : minorCell > minorHigh ? minorHigh : minorCell));
            int32_t py = (int32_t)(xMajor ? (minorCell < minorLow ? minorLow : minorCell > minorHigh ? minorHigh : minorCell) : (major >> 16));
            BOOL draw = TRUE;
            if (line.stipple) {
                // The bit is tested before the counters move, so the current bit also governs the
                // first pixel. Pattern bits are used from the lowest up.
                draw = (pattern >> (counters[0] & 15u)) & 1u;
                if (++counters[1] >= factor) {
                    counters[1] = 0;
                    counters[0] = (counters[0] + 1u) & 15u;
                }
            }
            if (draw) LineFragment(context, &line, px, py, 1.0f, FALSE);
            // Runs for pixels the stipple leaves out as well; otherwise colour, depth and fog
            // would lag behind after a gap.
            StepLine(&line);
            major += majorStep;
            minor += minorStep;
        }
        // The next pass is a parallel copy one pixel further along the minor axis, with the same
        // major range.
        firstMinor += 0x10000;
    }
    // The stipple goes on from where the whole line, drawn or not, ends.
    if (line.stipple) {
        counters[0] = savedBit;
        counters[1] = savedRepeat;
        // Advanced by count once, not once per pass, so the width of the line does not affect
        // where the pattern continues.
        AdvanceStipple(counters, count, factor);
    }
    EmitHostEnd(context);
}

// ---- antialiased lines -----------------------------------------------------------------------------------
struct SmoothLineGeometry {
    GLfloat xa, ya;
    GLfloat cx, cy;  // unit direction
    GLfloat length;
    GLfloat halfWidth;
    uint8_t stipple;
    // The bit and repeat fields hold the stipple counters as they stood at the start of the line.
    uint32_t pattern, factor, bit, repeat;
};

// Covered share of pixel (px, py) in 64ths; *touched is set when any sample lies inside the line
// whatever the stipple says.
static GLfloat SmoothLineCoverage(const SmoothLineGeometry* g, int32_t px, int32_t py, BOOL* touched)
{
    uint32_t count = 0;
    BOOL any = FALSE;
    for (int j = 0; j < 8; ++j) {
        // Samples sit at the centres of an 8 by 8 grid, from 1/16 to 15/16 of the pixel.
        GLfloat qy = (GLfloat)py + ((GLfloat)j + 0.5f) / 8.0f - g->ya;
        for (int i = 0; i < 8; ++i) {
            GLfloat qx = (GLfloat)px + ((GLfloat)i + 0.5f) / 8.0f - g->xa;
            // The dot product gives the distance along the line from a, and the cross product the
            // signed distance from its axis.
            GLfloat along = g->cx * qx + g->cy * qy;
            GLfloat across = g->cy * qx - g->cx * qy;
            // The start is included and the end excluded, so a sample exactly on the joint of two
            // collinear segments belongs to only one of them.
            if (along < 0.0f || along >= g->length || across <= -g->halfWidth || across >= g->halfWidth) continue;
            any = TRUE;
            if (g->stipple) {
                // Distance along the line in whole pixels plus the pattern position at its start.
                // With factor 2, bit 3 and repeat 1, a sample at 4.2 is at 4 + 6 + 1 = 11, which
                // selects bit 5.
                uint32_t position = (uint32_t)TruncInt(along) + g->factor * g->bit + g->repeat;
                if (!((g->pattern >> ((position / g->factor) & 15u)) & 1u)) continue;
            }
            ++count;
        }
    }
    *touched = any;
    return (GLfloat)count / 64.0f;
}

void SmoothLine(GlContext* context, HostVertex* a, HostVertex* b, uint32_t zOffsetBits)
{
    int32_t zOffset = (int32_t)zOffsetBits;
    GLfloat dx = b->window[0] - a->window[0], dy = b->window[1] - a->window[1];
    // Two finite ends can still have a difference that overflows, so dx and dy are checked too. A
    // zero-length line has no direction and would divide by zero below.
    if (!FiniteEnds(a, b) || !isfinite(dx) || !isfinite(dy) || (dx == 0.0f && dy == 0.0f)) return;
    GLfloat sx = dx > 0.0f ? 1.0f : -1.0f, sy = dy > 0.0f ? 1.0f : -1.0f;
    BOOL xMajor = fabsf(dx) >= fabsf(dy);
    GLfloat majorDifference = xMajor ? dx : dy, minorDifference = xMajor ? dy : dx;
    // Between 0 and 1 because the major difference is the larger one. Theta is thus at most 45
    // degrees and cosTheta at least about 0.7, which makes the later division by it harmless.
    GLfloat kappa = fabsf(minorDifference / majorDifference);
    // Signed minor change for one step of majorUnit: dx = -10 and dy = 5 give a slope of 0.5 with
    // a majorUnit of -1.
    GLfloat slope = kappa * (xMajor ? sy : sx);
    GLfloat theta = atanf(kappa);
    GLfloat cosTheta = cosf(theta), sinTheta = sinf(theta);

    SmoothLineGeometry g;
    g.xa = a->window[0];
    g.ya = a->window[1];
    g.halfWidth = context->geometry.smoothLineWidth * 0.5f;
    g.length = sqrtf(dx * dx + dy * dy);
    g.cx = dx / g.length;
    g.cy = dy / g.length;
    g.stipple = context->gl.attrib.enable.lineStipple;
    g.pattern = context->gl.attrib.line.stipplePattern;
    g.factor = context->gl.attrib.line.stippleRepeat > 0 ? (uint32_t)context->gl.attrib.line.stippleRepeat : 1u;

    GLfloat h = g.halfWidth;
    // The major extent plus a margin for the slanted ends of a wide line, which reach past the end
    // points by an amount that grows with width and angle.
    GLfloat steps = fabsf(majorDifference) + 1.0f + 2.0f * h * tanf(theta);
    // A clipped line is never longer than the viewport's diagonal; a longer walk only comes from
    // coordinates no viewport gives, and is cut there.
    int32_t walkSteps = TruncInt(ceilf(steps + 2.0f));
    if (walkSteps > 4 * QX4R_MAX_VIEWPORT_DIMENSION) walkSteps = 4 * QX4R_MAX_VIEWPORT_DIMENSION;
    GLfloat reach = h + 1.0f;
    GLfloat startX, startY;
    if (xMajor) {
        // The start is moved from a at right angles to the line, by half the width and one pixel
        // more. The passes then sweep back across the line to its other side.
        startX = a->window[0] - reach * sinTheta * sx;
        startY = a->window[1] + reach * cosTheta * sy;
    } else {
        startX = a->window[0] + reach * cosTheta * sx;
        startY = a->window[1] - reach * sinTheta * sy;
    }
    GLfloat majorUnit = xMajor ? sx : sy;

    LineWalk line;
    PrepareLine(context, a, b, majorDifference, zOffset, &line);
    const LineWalk start0 = line;
    uint32_t* counters = context->geometry.stippleCounters;
    uint32_t savedBit = counters[0], savedRepeat = counters[1];
    // The line extends h / cosTheta to each side along the minor axis, with two pixels of margin.
    // A half width of 0.5 on a horizontal line gives (0.5 + 2) * 2 = 5 passes.
    int32_t passes = TruncInt(ceilf((h / cosTheta + 2.0f) * 2.0f));

    EmitHostBegin(context);
    for (int32_t pass = 0; pass < passes; ++pass) {
        line = start0;
        counters[0] = savedBit;
        counters[1] = savedRepeat;
        g.bit = savedBit;
        g.repeat = savedRepeat;
        // One step before the pass's start.
        GLfloat qx = startX, qy = startY;
        // Backing up one step catches pixels that the line touches just before the computed start.
        if (xMajor) {
            qx -= majorUnit;
            qy -= slope;
        } else {
            qy -= majorUnit;
            qx -= slope;
        }
        BOOL started = FALSE;
        for (int32_t step = 0; step < walkSteps; ++step) {
            int32_t px = TruncInt(qx), py = TruncInt(qy);
            BOOL touched = FALSE;
            GLfloat coverage = SmoothLineCoverage(&g, px, py, &touched);
            // The values start moving only once the pass has reached the line, so the blank pixels
            // in front do not use up part of the colour or depth range. touched ignores the
            // stipple, so a gap at the start does not delay them.
            if (touched) started = TRUE;
            if (coverage > 0.0f) LineFragment(context, &line, px, py, coverage, TRUE);
            if (started) StepLine(&line);
            if (xMajor) {
                qx += majorUnit;
                qy += slope;
            } else {
                qy += majorUnit;
                qx += slope;
            }
        }
        if (g.stipple) {
            // The length is rounded up to whole pixels: 10.2 counts as 11. With factor 1, bit 14
            // and length 10, t is 24 and the pattern goes on at bit 8. The result depends on the
            // saved counters alone, so it is the same after every pass.
            uint32_t t = (uint32_t)TruncInt(g.length + 0.999f) + g.factor * savedBit + savedRepeat;
            counters[0] = (t / g.factor) & 15u;
            counters[1] = t % g.factor;
        }
        // The next pass lies one pixel further towards the other side of the line.
        if (xMajor) {
            startY -= sy;
        } else {
            startX -= sx;
        }
    }
    EmitHostEnd(context);
}
