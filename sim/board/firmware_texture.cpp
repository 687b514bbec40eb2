// The firmware model's texturing: texture state commands, coordinate generation, and sampling
// of the board's texture memory.
#include "sim/board/firmware_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/board/firmware_internal.h"

namespace sim::fw {

// Until a plane is sent, the s planes pick out x and the t planes pick out y, while the r and q
// planes stay all zero. Generating all four coordinates with these defaults in object linear mode
// gives (x, y, 0, 0).
TexturingState::TexturingState()
{
    gen[0].objectPlane[0] = gen[0].eyePlane[0] = 1.0f;
    gen[1].objectPlane[1] = gen[1].eyePlane[1] = 1.0f;
}

namespace {

// Reinterprets the bits of a command word as a float, so 0x3F800000 becomes 1.0; copying through
// memcpy avoids the aliasing rules a pointer cast would break.
inline float F(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// A sampled texel: r, g, b, luminance, alpha, intensity in [0, 1].
struct Texel {
    float r, g, b, l, a, i;
};

// TextureCommand refuses codes 2, 3 and anything above 7 as a minification filter, so a plain
// comparison with 4 is enough here.
inline bool IsMipmap(uint32_t filter)
{
    return filter >= 4;
}

// Stores one level's description in the 1-D or 2-D unit, chosen by the command code. Nothing
// checks the level against its neighbours at this point; Complete does that when a primitive is
// prepared, so levels may arrive in any order.
bool LevelDescription(ChannelState& state, uint32_t code, const uint32_t* d, uint32_t n)
{
    bool twoD = code == GpCode_TexLevelStorage;
    // The word count is tested first, so the short circuit keeps d from being read past a layout
    // of the wrong length. Both layouts share their first four words.
    if ((twoD && n != 6) || (!twoD && n != 5) || d[0] > 5 || d[1] >= (uint32_t)kTextureLevels || d[2] > 1) {
        return false;
    }
    TexLevelState& level = state.texturing.units[twoD ? 1 : 0].levels[d[1]];
    uint32_t width = d[3];
    uint32_t height = twoD ? d[4] : 1;
    uint32_t address = d[twoD ? 5 : 4];
    level.component = d[0];
    level.border = d[2];
    // A zero size is a valid way to empty a level and returns true; a size above 512 is refused,
    // yet it also leaves the level empty. Component and border have been stored by then in either
    // case.
    if (width == 0 || height == 0 || width > 512 || height > 512) {
        level.width = level.height = 0;
        level.base = 0;
        return width == 0 || height == 0;
    }
    level.width = width;
    level.height = height;
    // The address word counts four per texel, so an address word of 0x800000 becomes texel
    // 0x200000.
    level.base = address >> 2;
    return true;
}

}  // namespace

// Decodes one texture command into the channel's texture state. Floats are clamped as they are
// stored, so the sampling code can rely on colours in [0, 1].
bool TextureCommand(ChannelState& state, uint32_t code, const uint32_t* d, uint32_t n)
{
    TexturingState& t = state.texturing;
    switch (code) {
    case GpCode_TexParameter: {
        if (d[0] < 1 || d[0] > 2) return false;
        TexUnitState& unit = t.units[d[0] - 1];
        // The border colour is the one parameter with four values; the others carry a single value
        // and share the three-word check below.
        if (d[1] == 5 && n == 6) {
            // Blue, green, red, alpha.
            unit.borderColour[2] = std::clamp(F(d[2]), 0.0f, 1.0f);
            unit.borderColour[1] = std::clamp(F(d[3]), 0.0f, 1.0f);
            unit.borderColour[0] = std::clamp(F(d[4]), 0.0f, 1.0f);
            unit.borderColour[3] = std::clamp(F(d[5]), 0.0f, 1.0f);
            return true;
        }
        if (n != 3) return false;
        switch (d[1]) {
        case 1:
            if (d[2] == 2 || d[2] == 3 || d[2] > 7) return false;
            unit.minFilter = d[2];
            return true;
        case 2:
            if (d[2] > 1) return false;
            unit.magFilter = d[2];
            return true;
        case 3:
        case 4:
            if (d[2] > 1) return false;
            (d[1] == 3 ? unit.wrapS : unit.wrapT) = d[2];
            return true;
        default:
            return false;
        }
    }
    // Selector 1 sets the function and selector 2 the colour, which arrives as blue, green, red,
    // alpha and is stored in r, g, b, a order.
    case GpCode_TexEnv:
        if (d[0] == 1 && n == 2) {
            if (d[1] > 3) return false;
            t.envMode = d[1];
            return true;
        }
        if (d[0] == 2 && n == 5) {
            t.envColour[2] = std::clamp(F(d[1]), 0.0f, 1.0f);
            t.envColour[1] = std::clamp(F(d[2]), 0.0f, 1.0f);
            t.envColour[0] = std::clamp(F(d[3]), 0.0f, 1.0f);
            t.envColour[3] = std::clamp(F(d[4]), 0.0f, 1.0f);
            return true;
        }
        return false;
    case GpCode_TexGen: {
        if (d[0] < 1 || d[0] > 4) return false;
        TexGenState& g = t.gen[d[0] - 1];
        if (d[1] == 1 && n == 3) {
            // Sphere mapping is accepted for s and t alone. VertexTexture depends on this, since
            // its sphere result has just two entries.
            if (d[2] > 2 || (d[2] == 2 && d[0] > 2)) return false;
            g.mode = d[2];
            return true;
        }
        if ((d[1] == 2 || d[1] == 3) && n == 6) {
            float plane[4] = {F(d[2]), F(d[3]), F(d[4]), F(d[5])};
            if (d[1] == 2) {
                std::memcpy(g.objectPlane, plane, sizeof(plane));
            } else if (state.storedVectors) {
                // With storedVectors set, the plane is taken as already being in eye space and is
                // kept unchanged.
                std::memcpy(g.eyePlane, plane, sizeof(plane));
            } else {
                // The plane times the inverse modelview in force now.
                UpdateDerived(state);
                // The plane is transformed once, when the command arrives, so later modelview
                // changes do not move it. UpdateDerived has to run first, because the matrix used
                // here is derived state.
                Transform(state.normalMatrix, plane, g.eyePlane);
            }
            return true;
        }
        return false;
    }
    case GpCode_TexLevel:
    case GpCode_TexLevelStorage:
        return LevelDescription(state, code, d, n);
    // Codes not handled here count as accepted and change nothing.
    default:
        return true;
    }
}

// Looks at s and t only, because TextureCommand refuses the sphere mode for r and q.
bool TextureNeedsEyeNormal(const ChannelState& state)
{
    for (int c = 0; c < 2; ++c) {
        if (state.Enabled(GpCapTextureGenS + (uint32_t)c) && state.texturing.gen[c].mode == 2) {
            return true;
        }
    }
    return false;
}

// Starts from the current texture coordinate, overwrites the components whose generation is
// enabled, and then applies the texture matrix. Disabled components keep their current value.
void VertexTexture(const ChannelState& state, const float object[4], const float eye[4], const float eyeNormal[3],
                   float out[4])
{
    float coords[4];
    std::memcpy(coords, state.texCoord, sizeof(coords));
    // s and t come from the same reflection vector, so it is computed for whichever needs it first
    // and reused by the other.
    bool sphereDone = false;
    float sphere[2] = {0.5f, 0.5f};
    for (int c = 0; c < 4; ++c) {
        if (!state.Enabled(GpCapTextureGenS + (uint32_t)c)) {
            continue;
        }
        const TexGenState& g = state.texturing.gen[c];
        switch (g.mode) {
        case 0:
            coords[c] = g.eyePlane[0] * eye[0] + g.eyePlane[1] * eye[1] + g.eyePlane[2] * eye[2] + g.eyePlane[3] * eye[3];
            break;
        case 1:
            coords[c] = g.objectPlane[0] * object[0] + g.objectPlane[1] * object[1] + g.objectPlane[2] * object[2] +
                        g.objectPlane[3] * object[3];
            break;
        default:
            if (!sphereDone) {
                // u: the unit vector from the eye to the vertex; r its reflection about the normal.
                float u[3] = {eye[0], eye[1], eye[2]};
                float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                // A vertex at the eye has no direction. Leaving u zero makes r zero and m 2, which
                // yields the centre (0.5, 0.5).
                if (length > 0.0f) {
                    u[0] /= length;
                    u[1] /= length;
                    u[2] /= length;
                }
                const float* nn = eyeNormal;
                float nu = nn[0] * u[0] + nn[1] * u[1] + nn[2] * u[2];
                float r[3] = {u[0] - 2.0f * nn[0] * nu, u[1] - 2.0f * nn[1] * nu, u[2] - 2.0f * nn[2] * nu};
                // For an eye position (0, 0, -5) and normal (0, 0, 1), u is (0, 0, -1), r is (0,
                // 0, 1) and m is 4, so both coordinates are 0.5.
                float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
                // m is zero when r is (0, 0, -1); the initial 0.5 values then stand instead of a
                // division by zero.
                if (m != 0.0f) {
                    sphere[0] = r[0] / m + 0.5f;
                    sphere[1] = r[1] / m + 0.5f;
                }
                sphereDone = true;
            }
            coords[c] = sphere[c];
            break;
        }
    }
    Transform(state.texture, coords, out);
}

namespace {

// Decides whether the unit can be sampled with its present filter and environment. An incomplete
// texture makes PrepareTextureSampler return false, which amounts to texturing being off.
bool Complete(const TexUnitState& unit, bool twoD, uint32_t envMode)
{
    const TexLevelState& zero = unit.levels[0];
    if (zero.width == 0 || zero.height == 0) {
        return false;
    }
    // Decal is defined for RGB and RGBA textures only, so other components disable the texture
    // here.
    if (envMode == 1 && zero.component != TexRgb && zero.component != TexRgba) {
        return false;
    }
    if (!IsMipmap(unit.minFilter)) {
        return true;
    }
    // Each level must have half the previous sizes, held at 1: 8x2 needs 4x1, 2x1 and 1x1, with
    // level 0's border and component. The largest size, 512, reaches 1x1 at level 9, the last
    // slot, so running out of levels also means a full chain.
    uint32_t w = zero.width, h = zero.height;
    for (int k = 1; k < kTextureLevels; ++k) {
        if (w == 1 && h == 1) {
            return true;
        }
        w = std::max(1u, w / 2);
        h = twoD ? std::max(1u, h / 2) : 1;
        const TexLevelState& level = unit.levels[k];
        if (level.width != w || level.height != h || level.border != zero.border ||
            level.component != zero.component) {
            return false;
        }
    }
    return true;
}

// Rounds down: 1 gives 0, 5 gives 2 and 512 gives 9.
inline int Log2(uint32_t v)
{
    int l = 0;
    while ((1u << (l + 1)) <= v) ++l;
    return l;
}

}  // namespace

// Resolves the state once so that fragments need no enable or completeness checks. On false the
// sampler is left at its defaults, with a null memory pointer.
bool PrepareTextureSampler(const ChannelState& state, const FrameMemories& memories, bool rgba,
                           TextureSampler* sampler)
{
    *sampler = TextureSampler{};
    if (!rgba) {
        return false;
    }
    int index;
    // The 2-D texture wins when both are enabled. If it is incomplete, the 1-D texture is not
    // tried.
    if (state.Enabled(GpCapTexture2D)) {
        index = 1;
    } else if (state.Enabled(GpCapTexture1D)) {
        index = 0;
    } else {
        return false;
    }
    const TexUnitState& unit = state.texturing.units[index];
    if (!Complete(unit, index == 1, state.texturing.envMode)) {
        return false;
    }
    // The sampler borrows the texture memory and the unit, so it is usable only while both exist,
    // and a later change to the unit's filters or levels would show through it.
    sampler->memory = memories.texture.get();
    sampler->unit = &unit;
    sampler->twoD = index == 1;
    const TexLevelState& zero = unit.levels[0];
    // The index of the 1x1 level follows from the longer side: 64x16 gives 6.
    sampler->largestLevel = std::max(Log2(zero.width), Log2(zero.height));
    sampler->width0 = (float)zero.width;
    // A zero height removes t from the level of detail of a 1-D texture.
    sampler->height0 = sampler->twoD ? (float)zero.height : 0.0f;
    // This is the switch-over point between magnification and minification. A rho squared of 2
    // equals a lambda of 0.5, which OpenGL uses when magnification is linear and minification
    // picks the nearest level; otherwise the switch is at lambda 0.
    sampler->threshold = unit.magFilter == 1 && (unit.minFilter == 4 || unit.minFilter == 5) ? 2.0f : 1.0f;
    // Equal filters can only be nearest or linear on level 0, so the level of detail cannot alter
    // the result and its computation is skipped.
    sampler->lodNeeded = unit.minFilter != unit.magFilter;
    sampler->envMode = state.texturing.envMode;
    sampler->baseComponent = zero.component;
    for (int i = 0; i < 4; ++i) {
        // Scaled to 0 to 255 here because the fragment colours it is mixed with use that range.
        sampler->envColour[i] = state.texturing.envColour[i] * 255.0f;
    }
    return true;
}

// Projects the coordinates one step either side of the fragment and takes the difference. This
// spans two pixels, hence the division of the squared length by 4: with q at 1, width 64 and an s
// step of 1/64, ds is 2 and the result is 1.
float TriangleLod(const TextureSampler& sampler, const float dx[3], const float dy[3], float sw, float tw, float qw)
{
    if (!sampler.lodNeeded) {
        return 0.0f;
    }
    auto change = [&](const float* d, float* ds, float* dt) {
        float qp = qw + d[2], qm = qw - d[2];
        // A q of exactly zero contributes nothing, instead of an infinity.
        float ip = qp == 0.0f ? 0.0f : 1.0f / qp, im = qm == 0.0f ? 0.0f : 1.0f / qm;
        *ds = ((sw + d[0]) * ip - (sw - d[0]) * im) * sampler.width0;
        *dt = ((tw + d[1]) * ip - (tw - d[1]) * im) * sampler.height0;
    };
    float sx, tx, sy, ty;
    change(dx, &sx, &tx);
    change(dy, &sy, &ty);
    return std::max(sx * sx + tx * tx, sy * sy + ty * ty) / 4.0f;
}

// Uses the quotient rule on s/q for the change over the whole line, then divides by the squared
// window length to get a per-pixel rate. With q constant at 1, s running from 0 to 1, width 64 and
// a 10-pixel line, the result is 4096 / 100 = 40.96.
float LineLod(const TextureSampler& sampler, const float delta[2], const float change[3], float sw, float tw,
              float qw)
{
    if (!sampler.lodNeeded || qw == 0.0f) {
        return 0.0f;
    }
    float length2 = delta[0] * delta[0] + delta[1] * delta[1];
    // A line without length has no rate of change, and 0 selects the magnification filter.
    if (length2 == 0.0f) {
        return 0.0f;
    }
    float s = sw / qw, t = tw / qw;
    float ds = (change[0] - s * change[2]) / qw * sampler.width0;
    float dt = (change[1] - t * change[2]) / qw * sampler.height0;
    return (ds * ds + dt * dt) / length2;
}

namespace {

// Texels are packed as alpha, red, green, blue from the top byte down. Luminance and intensity are
// read from the red byte, and fields the component lacks stay zero.
Texel Expand(uint32_t word, uint32_t component)
{
    float a = (float)(word >> 24) / 255.0f, r = (float)((word >> 16) & 0xFF) / 255.0f;
    float g = (float)((word >> 8) & 0xFF) / 255.0f, b = (float)(word & 0xFF) / 255.0f;
    Texel t{0, 0, 0, 0, 0, 0};
    switch (component) {
    case TexAlpha: t.a = a; break;
    case TexLuminance: t.l = r; break;
    case TexLuminanceAlpha: t.l = r; t.a = a; break;
    case TexIntensity: t.i = r; break;
    case TexRgb: t.r = r; t.g = g; t.b = b; break;
    default: t.r = r; t.g = g; t.b = b; t.a = a; break;
    }
    return t;
}

// Mirrors Expand, with the red border value standing for luminance and intensity.
Texel BorderTexel(const TexUnitState& unit, uint32_t component)
{
    const float* c = unit.borderColour;
    Texel t{0, 0, 0, 0, 0, 0};
    switch (component) {
    case TexAlpha: t.a = c[3]; break;
    case TexLuminance: t.l = c[0]; break;
    case TexLuminanceAlpha: t.l = c[0]; t.a = c[3]; break;
    case TexIntensity: t.i = c[0]; break;
    case TexRgb: t.r = c[0]; t.g = c[1]; t.b = c[2]; break;
    default: t.r = c[0]; t.g = c[1]; t.b = c[2]; t.a = c[3]; break;
    }
    return t;
}

// Texel (row i, column j) of a level; rows and columns -1 and size are the stored border of a
// bordered level, the border colour of a level without one.
Texel Fetch(const TextureSampler& sampler, const TexLevelState& level, int64_t i, int64_t j)
{
    int64_t b = level.border;
    if (i < -b || j < -b || i >= (int64_t)level.height + b || j >= (int64_t)level.width + b) {
        return BorderTexel(*sampler.unit, level.component);
    }
    // Rows lie a fixed kTextureRowTexels apart whatever the level's width, and base is the inner
    // origin, so a stored border sits at row or column -1. Signed 64-bit arithmetic keeps those
    // negative offsets from wrapping.
    int64_t at = (int64_t)level.base + i * (int64_t)kTextureRowTexels + j;
    // Addresses outside texture memory read as a zero word.
    uint32_t word = at >= 0 && at < (int64_t)kTextureTexels ? sampler.memory[at] : 0u;
    return Expand(word, level.component);
}

inline int64_t NearestIndex(float s, uint32_t n, uint32_t wrap)
{
    if (wrap == 0) {
        // Repeat keeps the fraction: s = -0.25 with n = 8 gives 0.75 and index 6. For a tiny
        // negative s the fraction can round up to 1.0, which the upper bound below turns into n -
        // 1.
        float f = s - std::floor(s);
        int64_t i = (int64_t)((float)n * f);
        return std::min<int64_t>(std::max<int64_t>(i, 0), (int64_t)n - 1);
    }
    float v = s * (float)n;
    // Written as a negation so that NaN also lands on index 0.
    if (!(v > 0.0f)) return 0;
    if (v >= (float)n) return (int64_t)n - 1;
    return std::min<int64_t>((int64_t)v, (int64_t)n - 1);
}

struct LinearIndex {
    int64_t i0, i1;
    float alpha;
};

// Finds the two texels around s and the weight of the second. Texel centres lie at half positions,
// hence the 0.5 subtracted in both modes.
inline LinearIndex LinearIndices(float s, uint32_t n, uint32_t wrap)
{
    LinearIndex r;
    float u;
    if (wrap == 0) {
        u = (float)n * s - 0.5f;
        float fl = std::floor(u);
        // Converting an out-of-range float to an integer is undefined, so the value is bounded
        // first and non-finite input becomes 0.
        int64_t base = std::isfinite(fl) ? (int64_t)std::clamp(fl, -1.0e9f, 1.0e9f) : 0;
        // The mask wraps for power-of-two sizes: with n = 8 and s = 0, u is -0.5, the indices are
        // 7 and 0, and alpha is 0.5.
        r.i0 = base & (int64_t)(n - 1);
        r.i1 = (r.i0 + 1) & (int64_t)(n - 1);
        r.alpha = u - fl;
    } else {
        // Clamping bounds the position, not the indices, which run from -1 to n. Fetch resolves
        // those two ends to the stored border or the border colour.
        float v = std::clamp(s * (float)n, 0.0f, (float)n);
        // NaN passes through std::clamp unchanged and is caught by comparing the value with
        // itself.
        if (v != v) v = 0.0f;
        u = v - 0.5f;
        float fl = std::floor(u);
        r.i0 = (int64_t)fl;
        r.i1 = r.i0 + 1;
        r.alpha = u - fl;
    }
    // The negated test also replaces a NaN weight, as left by an infinite u.
    if (!(r.alpha >= 0.0f && r.alpha <= 1.0f)) r.alpha = 0.0f;
    return r;
}

inline Texel Mix(const Texel& a, const Texel& b, float w)
{
    float v = 1.0f - w;
    return Texel{v * a.r + w * b.r, v * a.g + w * b.g, v * a.b + w * b.b,
                 v * a.l + w * b.l, v * a.a + w * b.a, v * a.i + w * b.i};
}

// s selects the column and t the row; a 1-D texture stays on row 0 and blends two texels instead
// of four.
Texel SampleLevel(const TextureSampler& sampler, int k, bool linear, float s, float t)
{
    const TexUnitState& unit = *sampler.unit;
    const TexLevelState& level = unit.levels[k];
    if (!linear) {
        int64_t j = NearestIndex(s, level.width, unit.wrapS);
        int64_t i = sampler.twoD ? NearestIndex(t, level.height, unit.wrapT) : 0;
        return Fetch(sampler, level, i, j);
    }
    LinearIndex x = LinearIndices(s, level.width, unit.wrapS);
    if (!sampler.twoD) {
        return Mix(Fetch(sampler, level, 0, x.i0), Fetch(sampler, level, 0, x.i1), x.alpha);
    }
    LinearIndex y = LinearIndices(t, level.height, unit.wrapT);
    Texel top = Mix(Fetch(sampler, level, y.i0, x.i0), Fetch(sampler, level, y.i0, x.i1), x.alpha);
    Texel bottom = Mix(Fetch(sampler, level, y.i1, x.i0), Fetch(sampler, level, y.i1, x.i1), x.alpha);
    return Mix(top, bottom, y.alpha);
}

Texel Sample(const TextureSampler& sampler, float s, float t, float rho2)
{
    const TexUnitState& unit = *sampler.unit;
    // When the level of detail was skipped, rho2 is 0 and this branch is taken, which is right
    // because both filters are then the same.
    if (rho2 <= sampler.threshold) {
        return SampleLevel(sampler, 0, unit.magFilter == 1, s, t);
    }
    uint32_t filter = unit.minFilter;
    if (filter < 4) {
        return SampleLevel(sampler, 0, filter == 1, s, t);
    }
    // Halving the logarithm replaces a square root: a rho squared of 16 gives level 2.
    float lambda = 0.5f * std::log2(rho2);
    bool linear = filter == 5 || filter == 7;
    if (filter == 4 || filter == 5) {
        int level = 0;
        if (lambda > 0.5f) {
            // Rounds to the nearest level with ties going down: 1.5 becomes 1.99995 and picks
            // level 1, while 1.6 picks level 2. The cap is applied before the conversion, so a
            // huge lambda still converts validly.
            level = (int)std::min<float>(lambda + 0.49995f, (float)sampler.largestLevel);
        }
        return SampleLevel(sampler, level, linear, s, t);
    }
    float fl = std::min<float>(lambda, 64.0f);
    int d = (int)fl;
    // At or beyond the last level there is no second level to blend with, so the last one is used
    // alone.
    if (d < 0 || d + 1 > sampler.largestLevel) {
        return SampleLevel(sampler, sampler.largestLevel, linear, s, t);
    }
    Texel a = SampleLevel(sampler, d, linear, s, t);
    Texel b = SampleLevel(sampler, d + 1, linear, s, t);
    // The fraction of lambda weights the smaller level: 2.3 takes about 0.7 of level 2 and 0.3 of
    // level 3.
    return Mix(a, b, fl - (float)d);
}

}  // namespace

// Texels are in [0, 1] and colours in 0 to 255, so modulating needs no scaling while storing a
// texel value multiplies by S. Components absent from the texture leave the matching fragment
// values alone, except where intensity stands for all four.
void TextureFragment(const TextureSampler& sampler, float colour[4], float s, float t, float rho2)
{
    Texel x = Sample(sampler, s, t, rho2);
    const float S = 255.0f;
    const float* cc = sampler.envColour;
    float* c = colour;
    switch (sampler.envMode) {
    case 0:  // modulate
        switch (sampler.baseComponent) {
        case TexAlpha: c[3] *= x.a; break;
        case TexLuminance: c[0] *= x.l; c[1] *= x.l; c[2] *= x.l; break;
        case TexLuminanceAlpha: c[0] *= x.l; c[1] *= x.l; c[2] *= x.l; c[3] *= x.a; break;
        case TexIntensity: c[0] *= x.i; c[1] *= x.i; c[2] *= x.i; c[3] *= x.i; break;
        case TexRgb: c[0] *= x.r; c[1] *= x.g; c[2] *= x.b; break;
        default: c[0] *= x.r; c[1] *= x.g; c[2] *= x.b; c[3] *= x.a; break;
        }
        break;
    case 1:  // decal: RGB and RGBA only (the others are incomplete)
        if (sampler.baseComponent == TexRgb) {
            c[0] = S * x.r;
            c[1] = S * x.g;
            c[2] = S * x.b;
        } else if (sampler.baseComponent == TexRgba) {
            // With texel alpha 0.25, texel red 1 and fragment red 100, the result is 63.75 + 75 =
            // 138.75. Fragment alpha is kept.
            c[0] = x.a * S * x.r + (1.0f - x.a) * c[0];
            c[1] = x.a * S * x.g + (1.0f - x.a) * c[1];
            c[2] = x.a * S * x.b + (1.0f - x.a) * c[2];
        }
        break;
    case 2:  // blend
        switch (sampler.baseComponent) {
        case TexAlpha: c[3] *= x.a; break;
        case TexLuminance:
        case TexLuminanceAlpha:
            // The texel moves the fragment towards the environment colour: luminance 0.5 between
            // 100 and 200 gives 150.
            for (int k = 0; k < 3; ++k) c[k] = x.l * cc[k] + (1.0f - x.l) * c[k];
            if (sampler.baseComponent == TexLuminanceAlpha) c[3] *= x.a;
            break;
        case TexIntensity:
            // Unlike luminance, intensity blends alpha too, using the environment's alpha.
            for (int k = 0; k < 4; ++k) c[k] = x.i * cc[k] + (1.0f - x.i) * c[k];
            break;
        default: {
            // For RGB and RGBA each channel of the texel is its own blend weight.
            float ct[3] = {x.r, x.g, x.b};
            for (int k = 0; k < 3; ++k) c[k] = ct[k] * cc[k] + (1.0f - ct[k]) * c[k];
            if (sampler.baseComponent == TexRgba) c[3] *= x.a;
            break;
        }
        }
        break;
    default:  // replace
        switch (sampler.baseComponent) {
        case TexAlpha: c[3] = S * x.a; break;
        case TexLuminance: c[0] = c[1] = c[2] = S * x.l; break;
        case TexLuminanceAlpha: c[0] = c[1] = c[2] = S * x.l; c[3] = S * x.a; break;
        case TexIntensity: c[0] = c[1] = c[2] = c[3] = S * x.i; break;
        case TexRgb: c[0] = S * x.r; c[1] = S * x.g; c[2] = S * x.b; break;
        default: c[0] = S * x.r; c[1] = S * x.g; c[2] = S * x.b; c[3] = S * x.a; break;
        }
        break;
    }
}

}  // namespace sim::fw
