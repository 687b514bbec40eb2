/*
 * Samples textures in software and combines the texel with the fragment colour. ChooseTexelFetch
 * gives a level its fetch procedure, and SelectHostSampler turns level zero, the filters and the
 * environment mode into procedure pointers and constants, which keeps decisions out of the
 * per-fragment path. A level-of-detail function yields a squared texel-to-pixel ratio, the sample
 * procedure uses it to pick filter and levels, and the environment procedure applies the resulting
 * texel. Selection reads the sampler's levels, dimensions and filters, so these must be set first.
 * Separate functions check a set of levels for completeness and generate texture coordinates.
 */
#include "icd/texture/host_sampling.h"

#include <math.h>

// ---- texel fetch ----------------------------------------------------------------------------------------
static inline void FillTexel(GLenum base, GLfloat r, GLfloat g, GLfloat b, GLfloat a, SampledTexel* out)
{
    // Channels the base format lacks stay zero, so Mix can blend all six without knowing the
    // format. Luminance and intensity arrive in the red argument.
    out->r = out->g = out->b = out->l = out->a = out->i = 0.0f;
    switch (base) {
    case GL_ALPHA: out->a = a; break;
    case GL_LUMINANCE: out->l = r; break;
    case GL_LUMINANCE_ALPHA: out->l = r; out->a = a; break;
    case GL_INTENSITY: out->i = r; break;
    case GL_RGB: out->r = r; out->g = g; out->b = b; break;
    default: out->r = r; out->g = g; out->b = b; out->a = a; break;
    }
}

template <GLenum Base>
static inline void FromWord(uint32_t w, SampledTexel* out)
{
    // Texels are packed with alpha in the top byte, then red, green and blue. 0xFF804020 gives a =
    // 1, r = 128/255, g = 64/255 and b = 32/255.
    const GLfloat k = 1.0f / 255.0f;
    FillTexel(Base, (GLfloat)((w >> 16) & 0xFFu) * k, (GLfloat)((w >> 8) & 0xFFu) * k, (GLfloat)(w & 0xFFu) * k,
              (GLfloat)(w >> 24) * k, out);
}

// Without border: outside the level is the border colour (luminance and intensity take its red).
template <GLenum Base>
static void FetchPlain(const SampleLevel* level, const GLfloat* border, int32_t i, int32_t j, SampledTexel* out)
{
    // i is the row and j the column. Linear filtering with clamping does ask for -1 and for the
    // size itself, so this test is part of normal sampling and also keeps the read inside the
    // buffer.
    if (i < 0 || j < 0 || i >= level->innerHeight || j >= level->innerWidth) {
        FillTexel(Base, border[0], border[1], border[2], border[3], out);
        return;
    }
    FromWord<Base>(level->buffer[(intptr_t)i * level->width + j], out);
}

// With border: -1 .. size address the stored border texels.
template <GLenum Base>
static void FetchBordered(const SampleLevel* level, const GLfloat* border, int32_t i, int32_t j, SampledTexel* out)
{
    if (i < -1 || j < -1 || i > level->innerHeight || j > level->innerWidth) {
        FillTexel(Base, border[0], border[1], border[2], border[3], out);
        return;
    }
    // The shift by one puts the corner texel (-1, -1) at word 0. The width used as row stride
    // therefore has to include the border columns.
    FromWord<Base>(level->buffer[(intptr_t)(i + 1) * level->width + (j + 1)], out);
}

// Stands in for a level without an image, so the level samplers can call fetch without testing the
// buffer.
static void FetchNothing(const SampleLevel*, const GLfloat*, int32_t, int32_t, SampledTexel* out)
{
    out->r = out->g = out->b = out->l = out->a = out->i = 0.0f;
}

#define FETCH_PAIR(B) {FetchPlain<B>, FetchBordered<B>}
// Rows must keep the order of BaseIndex; the second index is 1 for a level with a border.
static const TexelFetchProc FetchProcs[6][2] = {FETCH_PAIR(GL_ALPHA), FETCH_PAIR(GL_LUMINANCE),
                                                FETCH_PAIR(GL_LUMINANCE_ALPHA), FETCH_PAIR(GL_INTENSITY),
                                                FETCH_PAIR(GL_RGB), FETCH_PAIR(GL_RGBA)};
#undef FETCH_PAIR

static int BaseIndex(GLenum base)
{
    switch (base) {
    case GL_ALPHA: return 0;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_INTENSITY: return 3;
    case GL_RGB: return 4;
    default: return 5;
    }
}

// The choice depends on buffer, inner size, base format and border, so it has to be made again
// when one of them changes.
void ChooseTexelFetch(SampleLevel* level)
{
    if (!level->buffer || level->innerWidth == 0 || level->innerHeight == 0) {
        level->fetch = FetchNothing;
        return;
    }
    level->fetch = FetchProcs[BaseIndex(level->baseFormat)][level->border ? 1 : 0];
}

// ---- level samplers --------------------------------------------------------------------------------------
static inline int32_t NearestIndex(GLfloat s, int32_t n, GLenum wrap)
{
    if (wrap == GL_REPEAT) {
        // The fraction of s selects the texel: with n = 8, s = 1.25 gives 2 and s = -0.25 gives 6.
        // For a tiny negative s the fraction can round up to 1.0, which would give index n; the
        // clamp below brings it back to n - 1.
        int32_t i = (int32_t)((GLfloat)n * (s - floorf(s)));
        if (i < 0) return 0;
        return i >= n ? n - 1 : i;
    }
    GLfloat v = s * (GLfloat)n;
    // Written as a negated comparison so that a NaN also ends at texel 0 and never reaches the
    // integer conversion.
    if (!(v > 0.0f)) return 0;
    if (v >= (GLfloat)n) return n - 1;
    int32_t i = (int32_t)v;
    return i >= n ? n - 1 : i;
}

// Finds the two neighbouring texels and the weight of the second. Texel centres lie at half units,
// hence the 0.5 taken off. With repeat, n = 8 and s = 0 this gives u = -0.5, so texels 7 and 0
// with alpha 0.5. The mask with n - 1 wraps correctly only when n is a power of two.
static inline void LinearIndices(GLfloat s, int32_t n, GLenum wrap, int32_t* i0, int32_t* i1, GLfloat* alpha)
{
    if (wrap == GL_REPEAT) {
        GLfloat u = (GLfloat)n * s - 0.5f;
        GLfloat f = floorf(u);
        // A NaN or huge value cannot be converted to an integer, so the index falls back to 0. The
        // weight is then out of range or NaN and is reset at the end.
        if (!(f > -1.0e9f && f < 1.0e9f)) f = 0.0f;
        *i0 = (int32_t)f & (n - 1);
        *i1 = (*i0 + 1) & (n - 1);
        *alpha = u - f;
    } else {
        GLfloat v = s * (GLfloat)n;
        if (!(v > 0.0f)) v = 0.0f;
        // Clamping to 0..n keeps i0 within -1..n - 1 and i1 within 0..n, the range a bordered
        // fetch can address. With n = 8, s = 1 gives texels 7 and 8, half each, so the edge blends
        // with the border.
        if (v > (GLfloat)n) v = (GLfloat)n;
        GLfloat u = v - 0.5f;
        GLfloat f = floorf(u);
        *i0 = (int32_t)f;
        *i1 = *i0 + 1;
        *alpha = u - f;
    }
    // The negated test also catches NaN, which would otherwise spread through Mix into the colour.
    if (!(*alpha >= 0.0f && *alpha <= 1.0f)) *alpha = 0.0f;
}

static inline void Mix(const SampledTexel* a, const SampledTexel* b, GLfloat w, SampledTexel* out)
{
    GLfloat v = 1.0f - w;
    out->r = v * a->r + w * b->r;
    out->g = v * a->g + w * b->g;
    out->b = v * a->b + w * b->b;
    out->l = v * a->l + w * b->l;
    out->a = v * a->a + w * b->a;
    out->i = v * a->i + w * b->i;
}

typedef void (*LevelSampleProc)(const HostSampler* sampler, const SampleLevel* level, GLfloat s, GLfloat t,
                                SampledTexel* out);

// A 1D level is addressed as row 0, and the t coordinate is ignored.
static void Nearest1D(const HostSampler* sampler, const SampleLevel* level, GLfloat s, GLfloat, SampledTexel* out)
{
    level->fetch(level, sampler->borderColor, 0, NearestIndex(s, level->innerWidth, sampler->wrapS), out);
}

static void Nearest2D(const HostSampler* sampler, const SampleLevel* level, GLfloat s, GLfloat t, SampledTexel* out)
{
    level->fetch(level, sampler->borderColor, NearestIndex(t, level->innerHeight, sampler->wrapT),
                 NearestIndex(s, level->innerWidth, sampler->wrapS), out);
}

static void Linear1D(const HostSampler* sampler, const SampleLevel* level, GLfloat s, GLfloat, SampledTexel* out)
{
    int32_t j0, j1;
    GLfloat alpha;
    LinearIndices(s, level->innerWidth, sampler->wrapS, &j0, &j1, &alpha);
    SampledTexel a, b;
    level->fetch(level, sampler->borderColor, 0, j0, &a);
    level->fetch(level, sampler->borderColor, 0, j1, &b);
    Mix(&a, &b, alpha, out);
}

static void Linear2D(const HostSampler* sampler, const SampleLevel* level, GLfloat s, GLfloat t, SampledTexel* out)
{
    int32_t j0, j1, i0, i1;
    GLfloat alpha, beta;
    LinearIndices(s, level->innerWidth, sampler->wrapS, &j0, &j1, &alpha);
    LinearIndices(t, level->innerHeight, sampler->wrapT, &i0, &i1, &beta);
    SampledTexel t00, t01, t10, t11, top, bottom;
    const GLfloat* border = sampler->borderColor;
    level->fetch(level, border, i0, j0, &t00);
    level->fetch(level, border, i0, j1, &t01);
    level->fetch(level, border, i1, j0, &t10);
    level->fetch(level, border, i1, j1, &t11);
    Mix(&t00, &t01, alpha, &top);
    Mix(&t10, &t11, alpha, &bottom);
    Mix(&top, &bottom, beta, out);
}

// Indexed by dimension (1D, 2D), then by filter (nearest, linear).
static const LevelSampleProc LevelSamplers[2][2] = {{Nearest1D, Linear1D}, {Nearest2D, Linear2D}};

static inline LevelSampleProc LevelSampler(const HostSampler* sampler, BOOL linear)
{
    return LevelSamplers[sampler->dimensions == 2 ? 1 : 0][linear ? 1 : 0];
}

// ---- filters ------------------------------------------------------------------------------------------
static inline BOOL IsMipmapFilter(GLenum filter)
{
    return filter != GL_NEAREST && filter != GL_LINEAR;
}

static void SampleLevelZero(const HostSampler* sampler, BOOL linear, GLfloat s, GLfloat t, SampledTexel* out)
{
    LevelSampler(sampler, linear)(sampler, &sampler->levels[0], s, t, out);
}

// The two filters equal: magnification alone, no level of detail.
static void SampleSingle(const HostSampler* sampler, GLfloat s, GLfloat t, GLfloat, SampledTexel* out)
{
    SampleLevelZero(sampler, sampler->magFilter == GL_LINEAR, s, t, out);
}

// Chooses between magnification and minification, then picks the mipmap level or pair. rho2 is a
// squared ratio, which saves a square root per fragment; the factor 0.5 in lambda undoes the
// square, so rho2 = 4 gives level 1.
static void SampleByLod(const HostSampler* sampler, GLfloat s, GLfloat t, GLfloat rho2, SampledTexel* out)
{
    // The threshold is compared in squared form: 1 stands for lambda 0 and 2 for lambda 0.5. Being
    // at least 1, it also sends a ratio of 0 from the level-of-detail functions to magnification.
    if (rho2 <= sampler->threshold) {
        SampleLevelZero(sampler, sampler->magFilter == GL_LINEAR, s, t, out);
        return;
    }
    GLenum filter = sampler->minFilter;
    if (!IsMipmapFilter(filter)) {
        SampleLevelZero(sampler, filter == GL_LINEAR, s, t, out);
        return;
    }
    GLfloat lambda = 0.5f * log2f(rho2);
    BOOL linear = filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR;
    LevelSampleProc level = LevelSampler(sampler, linear);
    if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST) {
        int32_t d = 0;
        if (lambda > 0.5f) {
            // Rounds to the nearest level, with halves going down: lambda 1.5 becomes 1.99995 and
            // selects level 1, while 1.6 selects level 2. The comparison with the largest level
            // comes before the conversion, so a huge lambda is never converted.
            GLfloat v = lambda + 0.49995f;
            d = v >= (GLfloat)sampler->largestLevel ? sampler->largestLevel : (int32_t)v;
        }
        level(sampler, &sampler->levels[d], s, t, out);
        return;
    }
    // The cap keeps an infinite lambda convertible to an integer; it lies far above the levels in
    // use.
    GLfloat l = lambda > 64.0f ? 64.0f : lambda;
    int32_t d = (int32_t)l;
    // At or past the last level there is no second level to blend with. With largestLevel = 3,
    // lambda 2.25 mixes levels 2 and 3 with weight 0.25 on level 3, while 3.4 takes level 3 alone.
    if (d < 0 || d + 1 > sampler->largestLevel) {
        level(sampler, &sampler->levels[sampler->largestLevel], s, t, out);
        return;
    }
    SampledTexel a, b;
    level(sampler, &sampler->levels[d], s, t, &a);
    level(sampler, &sampler->levels[d + 1], s, t, &b);
    Mix(&a, &b, l - (GLfloat)d, out);
}

// Compares the projected coordinates one step ahead and one step behind, along x and along y, each
// divided by its own q. The span is two steps, so the squared length is divided by 4. With width
// 64, q = 1 and dx[0] = 1/32, the difference is 4 texels and the result 16 / 4 = 4, which is level
// 1.
GLfloat HostTriangleLod(const HostSampler* sampler, const GLfloat* dx, const GLfloat* dy, GLfloat sw, GLfloat tw,
                        GLfloat qw)
{
    if (!sampler->lodNeeded) return 0.0f;
    GLfloat qp = qw + dx[2], qm = qw - dx[2];
    // A zero q drops that side's term instead of dividing by zero.
    GLfloat ip = qp == 0.0f ? 0.0f : 1.0f / qp, im = qm == 0.0f ? 0.0f : 1.0f / qm;
    GLfloat sx = ((sw + dx[0]) * ip - (sw - dx[0]) * im) * sampler->width0;
    GLfloat tx = ((tw + dx[1]) * ip - (tw - dx[1]) * im) * sampler->height0;
    qp = qw + dy[2];
    qm = qw - dy[2];
    ip = qp == 0.0f ? 0.0f : 1.0f / qp;
    im = qm == 0.0f ? 0.0f : 1.0f / qm;
    GLfloat sy = ((sw + dy[0]) * ip - (sw - dy[0]) * im) * sampler->width0;
    GLfloat ty = ((tw + dy[1]) * ip - (tw - dy[1]) * im) * sampler->height0;
    // The axis with the larger footprint decides. For a 1D texture height0 is 0, so t adds
    // nothing.
    GLfloat x = sx * sx + tx * tx, y = sy * sy + ty * ty;
    return (x > y ? x : y) / 4.0f;
}

// Uses the derivative of a quotient: the change of s/q is (change of s - s/q * change of q) / q.
// Dividing by the squared length makes it a ratio per pixel, so change and delta must cover the
// same stretch. A change of 20 texels over 10 pixels gives 400 / 100 = 4.
GLfloat HostLineLod(const HostSampler* sampler, const GLfloat* delta, const GLfloat* change, GLfloat sw, GLfloat tw,
                    GLfloat qw)
{
    if (!sampler->lodNeeded || qw == 0.0f) return 0.0f;
    GLfloat length2 = delta[0] * delta[0] + delta[1] * delta[1];
    if (length2 == 0.0f) return 0.0f;
    GLfloat s = sw / qw, t = tw / qw;
    GLfloat ds = (change[0] - s * change[2]) / qw * sampler->width0;
    GLfloat dt = (change[1] - t * change[2]) / qw * sampler->height0;
    return (ds * ds + dt * dt) / length2;
}

// ---- environment functions ---------------------------------------------------------------------------------
// C: fragment colour (host scale), T: texel, S: scale, K: environment colour (host scale).
static void ModulateAlpha(const HostSampler*, GLfloat* c, const SampledTexel* t) { c[3] *= t->a; }
static void ModulateLuminance(const HostSampler*, GLfloat* c, const SampledTexel* t)
{
    c[0] *= t->l; c[1] *= t->l; c[2] *= t->l;
}
static void ModulateLuminanceAlpha(const HostSampler*, GLfloat* c, const SampledTexel* t)
{
    c[0] *= t->l; c[1] *= t->l; c[2] *= t->l; c[3] *= t->a;
}
static void ModulateIntensity(const HostSampler*, GLfloat* c, const SampledTexel* t)
{
    c[0] *= t->i; c[1] *= t->i; c[2] *= t->i; c[3] *= t->i;
}
static void ModulateRgb(const HostSampler*, GLfloat* c, const SampledTexel* t)
{
    c[0] *= t->r; c[1] *= t->g; c[2] *= t->b;
}
static void ModulateRgba(const HostSampler*, GLfloat* c, const SampledTexel* t)
{
    c[0] *= t->r; c[1] *= t->g; c[2] *= t->b; c[3] *= t->a;
}
// Fills the decal entries for formats without RGB, a combination TextureLevelsComplete rejects.
static void Unchanged(const HostSampler*, GLfloat*, const SampledTexel*) {}
// Texels run from 0 to 1, so the colour scale brings them to the fragment's scale. Fragment alpha
// is kept, which lets the same function serve replace with an RGB texture.
static void DecalRgb(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    c[0] = p->colorScale[0] * t->r; c[1] = p->colorScale[1] * t->g; c[2] = p->colorScale[2] * t->b;
}
// Texel alpha weighs texel against fragment: at 0.25 the result is a quarter texel and three
// quarters fragment. Fragment alpha stays as it is.
static void DecalRgba(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    GLfloat k = 1.0f - t->a;
    c[0] = t->a * p->colorScale[0] * t->r + k * c[0];
    c[1] = t->a * p->colorScale[1] * t->g + k * c[1];
    c[2] = t->a * p->colorScale[2] * t->b + k * c[2];
}
static void BlendLuminance(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    // The environment colour already carries the colour scale from SelectHostSampler, so both
    // terms of the blend are in the same units.
    const GLfloat* k = p->environmentColor;
    for (int i = 0; i < 3; ++i) c[i] = t->l * k[i] + (1.0f - t->l) * c[i];
}
static void BlendLuminanceAlpha(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    BlendLuminance(p, c, t);
    c[3] *= t->a;
}
static void BlendIntensity(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    const GLfloat* k = p->environmentColor;
    // Runs over four channels: intensity blends alpha too, where the other blend functions with
    // texture alpha multiply it.
    for (int i = 0; i < 4; ++i) c[i] = t->i * k[i] + (1.0f - t->i) * c[i];
}
static void BlendRgb(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    const GLfloat* k = p->environmentColor;
    c[0] = t->r * k[0] + (1.0f - t->r) * c[0];
    c[1] = t->g * k[1] + (1.0f - t->g) * c[1];
    c[2] = t->b * k[2] + (1.0f - t->b) * c[2];
}
static void BlendRgba(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    BlendRgb(p, c, t);
    c[3] *= t->a;
}
static void ReplaceAlpha(const HostSampler* p, GLfloat* c, const SampledTexel* t) { c[3] = p->colorScale[3] * t->a; }
static void ReplaceLuminance(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    c[0] = p->colorScale[0] * t->l; c[1] = p->colorScale[1] * t->l; c[2] = p->colorScale[2] * t->l;
}
static void ReplaceLuminanceAlpha(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    ReplaceLuminance(p, c, t);
    c[3] = p->colorScale[3] * t->a;
}
static void ReplaceIntensity(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    for (int i = 0; i < 4; ++i) c[i] = p->colorScale[i] * t->i;
}
static void ReplaceRgba(const HostSampler* p, GLfloat* c, const SampledTexel* t)
{
    DecalRgb(p, c, t);
    c[3] = p->colorScale[3] * t->a;
}

// By environment mode (modulate, decal, blend, replace) and base format (alpha, luminance,
// luminance-alpha, intensity, RGB, RGBA).
static const TextureEnvironmentProc EnvironmentProcs[4][6] = {
    {ModulateAlpha, ModulateLuminance, ModulateLuminanceAlpha, ModulateIntensity, ModulateRgb, ModulateRgba},
    {Unchanged, Unchanged, Unchanged, Unchanged, DecalRgb, DecalRgba},
    {ModulateAlpha, BlendLuminance, BlendLuminanceAlpha, BlendIntensity, BlendRgb, BlendRgba},
    {ReplaceAlpha, ReplaceLuminance, ReplaceLuminanceAlpha, ReplaceIntensity, DecalRgb, ReplaceRgba},
};

// The indices must match the rows of EnvironmentProcs. Modulate and unlisted modes share row 0.
static int EnvironmentIndex(GLenum mode)
{
    switch (mode) {
    case GL_DECAL: return 1;
    case GL_BLEND: return 2;
    case GL_REPLACE: return 3;
    default: return 0;
    }
}

// Rounds down, and gives 0 for sizes 0 and 1; 64 gives 6.
static int32_t Log2Of(int32_t v)
{
    int32_t l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

void SelectHostSampler(HostSampler* sampler, GLenum environmentMode, const GLfloat* environmentColor,
                       const GLfloat* colorScale)
{
    const SampleLevel* zero = &sampler->levels[0];
    int32_t lw = Log2Of(zero->innerWidth), lh = Log2Of(zero->innerHeight);
    // The longer side sets the length of the mipmap chain: 64 by 16 ends at level 6. The limit
    // below keeps the index within the level array.
    sampler->largestLevel = lw > lh ? lw : lh;
    if (sampler->largestLevel > TEXTURE_LEVELS - 1) sampler->largestLevel = TEXTURE_LEVELS - 1;
    sampler->width0 = zero->innerWidthF;
    // A zero height removes t from the level-of-detail sums of a 1D texture.
    sampler->height0 = sampler->dimensions == 2 ? zero->innerHeightF : 0.0f;
    GLenum min = sampler->minFilter, mag = sampler->magFilter;
    sampler->threshold =
        mag == GL_LINEAR && (min == GL_NEAREST_MIPMAP_NEAREST || min == GL_LINEAR_MIPMAP_NEAREST) ? 2.0f : 1.0f;
    // With equal filters the ratio would have no effect, so the level-of-detail functions return 0
    // early and SampleSingle ignores it.
    sampler->lodNeeded = min != mag;
    sampler->sample = min == mag ? SampleSingle : SampleByLod;
    sampler->environmentMode = environmentMode;
    sampler->baseFormat = zero->baseFormat;
    sampler->environment = EnvironmentProcs[EnvironmentIndex(environmentMode)][BaseIndex(zero->baseFormat)];
    for (int i = 0; i < 4; ++i) {
        sampler->colorScale[i] = colorScale[i];
        sampler->environmentColor[i] = environmentColor[i] * colorScale[i];
    }
}

BOOL TextureLevelsComplete(const SampleLevel* levels, const GLint* requestedFormats, uint32_t dimensions,
                           GLenum minFilter, GLenum environmentMode)
{
    const SampleLevel* zero = &levels[0];
    if (!zero->buffer || zero->innerWidth == 0 || zero->innerHeight == 0) return FALSE;
    if (environmentMode == GL_DECAL && zero->baseFormat != GL_RGB && zero->baseFormat != GL_RGBA) return FALSE;
    // Without mipmapping the samplers read level zero alone, so the remaining levels need no
    // check.
    if (!IsMipmapFilter(minFilter)) return TRUE;
    int32_t w = zero->innerWidth, h = zero->innerHeight;
    for (int k = 1; k < TEXTURE_LEVELS; ++k) {
        // The chain ends at 1 by 1, and later levels may hold anything. For 8 by 2 the levels
        // required are 4 by 1, 2 by 1 and 1 by 1.
        if (w == 1 && h == 1) return TRUE;
        w = w > 1 ? w / 2 : 1;
        h = dimensions == 2 ? (h > 1 ? h / 2 : 1) : 1;
        const SampleLevel* level = &levels[k];
        if (!level->buffer || level->innerWidth != w || level->innerHeight != h || level->border != zero->border ||
            requestedFormats[k] != requestedFormats[0]) {
            return FALSE;
        }
    }
    return TRUE;
}

// ---- coordinate generation ---------------------------------------------------------------------------------
void GenerateTextureCoordinates(const GLenum* modes, const GLfloat (*objectPlanes)[4], const GLfloat (*eyePlanes)[4],
                                const GLfloat* object, const GLfloat* eye, const GLfloat* eyeNormal,
                                const GLfloat* m, GLfloat* coords)
{
    // The sphere values are computed once and shared by s and t. The default 0.5 stays when the
    // reflection gives no direction to divide by.
    BOOL sphereDone = FALSE;
    GLfloat sphere[2] = {0.5f, 0.5f};
    for (int c = 0; c < 4; ++c) {
        const GLfloat* p;
        switch (modes[c]) {
        case GL_EYE_LINEAR:
            p = eyePlanes[c];
            coords[c] = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3];
            break;
        case GL_OBJECT_LINEAR:
            p = objectPlanes[c];
            coords[c] = p[0] * object[0] + p[1] * object[1] + p[2] * object[2] + p[3] * object[3];
            break;
        case GL_SPHERE_MAP:
            if (!sphereDone) {
                GLfloat u[3] = {eye[0], eye[1], eye[2]};
                GLfloat length = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                // A vertex at the eye has zero length and keeps its zero vector rather than being
                // divided by zero.
                if (length > 0.0f) {
                    u[0] /= length;
                    u[1] /= length;
                    u[2] /= length;
                }
                const GLfloat* n = eyeNormal;
                GLfloat nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
                // Reflects the unit eye vector about the normal, which is not normalised here. For
                // u = (0, 0, -1) and n = (0, 0, 1), r is (0, 0, 1), mm is 4 and both coordinates
                // become 0.5.
                GLfloat r[3] = {u[0] - 2.0f * n[0] * nu, u[1] - 2.0f * n[1] * nu, u[2] - 2.0f * n[2] * nu};
                GLfloat mm = 2.0f * sqrtf(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
                if (mm != 0.0f) {
                    sphere[0] = r[0] / mm + 0.5f;
                    sphere[1] = r[1] / mm + 0.5f;
                }
                sphereDone = TRUE;
            }
            coords[c] = sphere[c & 1];
            break;
        default:
            break;
        }
    }
    // The matrix is applied to a copy because each row needs all four inputs while coords is being
    // overwritten. Since the result replaces the input, a second call on the same coordinates
    // transforms them again.
    GLfloat in[4] = {coords[0], coords[1], coords[2], coords[3]};
    for (int row = 0; row < 4; ++row) {
        // The matrix is stored by columns, so elements 12 to 15 scale with q and hold the
        // translation.
        coords[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
    }
}
