// The firmware's GP-path geometry: matrices, per-vertex transform and lighting, primitive
// assembly, clipping against the frustum and the user planes, facing, culling, polygon modes
// and offset, and the hand-over to the rasterisers.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/board/firmware_internal.h"
#include "sim/board/firmware_parallel.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sim::fw {

void LoadIdentity(Matrix* m)
{
    m->fill(0.0f);
    (*m)[0] = (*m)[5] = (*m)[10] = (*m)[15] = 1.0f;
}

void MultiplyMatrix(const Matrix& a, const Matrix& b, Matrix* out)
{
    Matrix r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            r[column * 4 + row] = sum;
        }
    }
    *out = r;
}

namespace {

// Inlined where it runs per vertex; the same arithmetic as Transform.
inline void TransformPoint(const Matrix& m, const float in[4], float out[4])
{
    Store4(out, Transformed(m, Load4(in)));
}

}  // namespace

void Transform(const Matrix& m, const float in[4], float out[4])
{
    TransformPoint(m, in, out);
}

namespace {

// General 4 x 4 inverse by Gauss-Jordan elimination with partial pivoting; false when singular.
bool Invert(const Matrix& m, Matrix* out)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        if (a[pivot][c] == 0.0) {
            return false;
        }
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) {
                std::swap(a[c][k], a[pivot][k]);
            }
        }
        double p = a[c][c];
        for (int k = 0; k < 8; ++k) {
            a[c][k] /= p;
        }
        for (int r = 0; r < 4; ++r) {
            if (r != c && a[r][c] != 0.0) {
                double f = a[r][c];
                for (int k = 0; k < 8; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            (*out)[c * 4 + r] = (float)a[r][c + 4];
        }
    }
    return true;
}

// x, y and z of a and b multiplied and summed left to right.
inline float Dot3(Float4 a, Float4 b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v divided by its length when that is positive. The division is one for the three coordinates,
// each lane rounded as a scalar division is; the fourth lane is divided too and means nothing.
inline Float4 Normalised(Float4 v, float length)
{
    return length > 0 ? v / length : v;
}

inline Float4 Normalised(Float4 v)
{
    return Normalised(v, std::sqrt(Dot3(v, v)));
}

void Normalise3(float v[3])
{
    Float4 n = Normalised(Float4{v[0], v[1], v[2], 0.0f});
    v[0] = n[0];
    v[1] = n[1];
    v[2] = n[2];
}

}  // namespace

void UpdateDerived(ChannelState& state)
{
    if (state.compositeStale) {
        MultiplyMatrix(state.projection, state.modelview, &state.composite);
        state.compositeStale = false;
    }
    if (state.normalStale) {
        Matrix inverse;
        if (!Invert(state.modelview, &inverse)) {
            LoadIdentity(&inverse);
        }
        // Transposed: normals are row vectors times the inverse.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                state.normalMatrix[c * 4 + r] = inverse[r * 4 + c];
            }
        }
        state.normalStale = false;
    }
}

float FogFactor(const ChannelState& state, float eyeZ)
{
    float d = std::fabs(eyeZ);
    switch (state.fogMode) {
    case 1:
        return state.fogEnd == state.fogStart ? 0.0f : (state.fogEnd - d) / (state.fogEnd - state.fogStart);
    case 3: {
        float t = state.fogDensity * d;
        return std::exp(-t * t);
    }
    default:
        return std::exp(-state.fogDensity * d);
    }
}

namespace {

// SpecularPower's arithmetic, inlined into the lighting that calls it per light and vertex.
// Whole exponents, which is what applications give, are worked out by repeated squaring in
// double: at most fourteen products, each rounded far below a float's last place, so the result
// rounds to the library's power within one unit in the last place, at a fraction of its cost.
inline bool WholeExponent(float e)
{
    return e >= 0.0f && e <= 128.0f && e == std::trunc(e);
}

[[gnu::always_inline]] inline float Power(float x, float e)
{
    if (WholeExponent(e)) {
        double result = 1.0, square = x;
        for (uint32_t n = (uint32_t)e; n != 0; n >>= 1) {
            if (n & 1u) {
                result *= square;
            }
            square *= square;
        }
        return (float)result;
    }
    return std::pow(x, e);
}

}  // namespace

float SpecularPower(float x, float e)
{
    return Power(x, e);
}

// The direction to one light (vp), the half vector (h) and the light's attenuation times its
// spot factor at the eye-space point v; false when that product is 0 and the light adds nothing.
// Points and directions carry x, y, z in the first three lanes and 0 in the fourth.
static const LightConstants& ComputeConstants(ChannelState& state, uint32_t l);

static inline const LightConstants& ConstantsOf(ChannelState& state, uint32_t l)
{
    if (state.lightConstantsValid & (1u << l)) {
        return state.lightConstants[l];
    }
    return ComputeConstants(state, l);
}

[[gnu::always_inline]] static inline bool LightGeometry(ChannelState& state, uint32_t l, Float4 v, Float4* vpOut,
                                                        Float4* hOut, float* attenuation)
{
    const LightConstants& c = ConstantsOf(state, l);
    if (c.uniform) {
        *vpOut = Load4(c.vp);
        *hOut = Load4(c.h);
        *attenuation = c.attenuation;
        return c.contributes;
    }
    const LightState& light = state.lights[l];
    *attenuation = 1.0f;
    Float4 vp;
    if (light.position[3] != 0.0f) {
        vp = Load4(c.position) - v;
        float d = std::sqrt(Dot3(vp, vp));
        // With factors (1, 0, 0) k is 1 for every finite distance and NaN for an infinite or NaN
        // one, so the attenuation is 1 either way and needs no division.
        if (!c.unattenuated) {
            float k = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
            *attenuation = k > 0 ? 1.0f / k : 1.0f;
        }
        // d is the length normalising works out again: the same sum in the same order.
        vp = Normalised(vp, d);
    } else {
        vp = Normalised(Float4{light.position[0], light.position[1], light.position[2], 0.0f});
    }
    *vpOut = vp;
    if (light.spotCutoff != 180.0f) {
        float cosine = -Dot3(vp, Load4(c.spotDirection));
        if (cosine >= c.spotCosine) {
            *attenuation *= Power(std::max(cosine, 0.0f), light.spotExponent);
        } else {
            *attenuation = 0;
        }
    }
    if (*attenuation == 0) {
        return false;
    }
    Float4 h = vp;
    if (state.localViewer) {
        h = vp + Normalised(-v);
    } else {
        h[2] = vp[2] + 1.0f;  // x and y as they are: adding 0 would turn -0 into 0
    }
    *hOut = Normalised(h);
    return true;
}

static const LightConstants& ComputeConstants(ChannelState& state, uint32_t l)
{
    LightConstants& c = state.lightConstants[l];
    const LightState& light = state.lights[l];
    for (int i = 0; i < 3; ++i) {
        c.position[i] = light.position[3] != 0.0f ? light.position[i] / light.position[3] : 0.0f;
        c.spotDirection[i] = light.spotDirection[i];
    }
    c.position[3] = c.spotDirection[3] = 0.0f;
    Normalise3(c.spotDirection);
    c.spotCosine = std::cos(light.spotCutoff * 0.017453292f);
    c.unattenuated = light.attenuation[0] == 1.0f && light.attenuation[1] == 0.0f && light.attenuation[2] == 0.0f;
    c.uniform = false;
    state.lightConstantsValid |= 1u << l;
    if (light.position[3] == 0.0f && !state.localViewer) {
        // The vertex position does not enter: once for every vertex.
        Float4 vp = {0, 0, 0, 0}, h = vp;  // left so when the light adds nothing
        c.contributes = LightGeometry(state, l, Float4{0, 0, 0, 0}, &vp, &h, &c.attenuation);
        Store4(c.vp, vp);
        Store4(c.h, h);
        c.uniform = true;
    }
    return c;
}

namespace {

// The eye-space point a vertex lights as: its eye coordinates divided by w (the origin when w is
// 0). x / 1 is x for every float, so the usual w of 1 costs no division.
Float4 LitPoint(const float eye[4])
{
    Float4 v = Load4(eye);
    if (eye[3] != 1.0f) {
        v = eye[3] != 0.0f ? v / eye[3] : Float4{0, 0, 0, 0};
    }
    v[3] = 0.0f;
    return v;
}

// The lights that are on, lowest number first: bit l of the enables is light l.
uint32_t EnabledLights(const ChannelState& state)
{
    return (uint32_t)(state.enables & 0xFFFFu);
}

}  // namespace

// OpenGL 1.1 lighting of one vertex, both faces when two-sided lighting is on; the results are
// in colour-buffer units. The direction, half vector and attenuation of a light do not depend
// on the face, so they are worked out once for both; each face still sums its lights in order.
void LightVertex(ChannelState& state, const float eye[4], const float normal[3], float out[2][4])
{
    int faces = state.twoSide ? 2 : 1;
    Float4 v = LitPoint(eye);
    // Per face: the normal (negated for the back) and the colour summed so far, red, green and
    // blue in lanes 0-2 each summed as a scalar would be.
    Float4 n[2], c[2];
    for (int face = 0; face < faces; ++face) {
        const MaterialState& m = state.materials[face];
        n[face] = Float4{normal[0], normal[1], normal[2], 0.0f};
        if (face == 1) {
            n[face] = -n[face];
        }
        c[face] = Load4(m.emission) + Load4(state.modelAmbient) * Load4(m.ambient);
    }
    for (uint32_t lights = EnabledLights(state); lights != 0; lights &= lights - 1) {
        uint32_t l = (uint32_t)std::countr_zero(lights);
        const LightState& light = state.lights[l];
        Float4 vp, h;
        float attenuation;
        if (!LightGeometry(state, l, v, &vp, &h, &attenuation)) {
            continue;
        }
        for (int face = 0; face < faces; ++face) {
            const MaterialState& m = state.materials[face];
            Float4 sum = Load4(light.ambient) * Load4(m.ambient);
            float nl = std::max(Dot3(n[face], vp), 0.0f);
            if (nl > 0) {
                float nh = std::max(Dot3(n[face], h), 0.0f);
                float spec = nh > 0 ? Power(nh, m.shininess) : (m.shininess == 0 ? 1.0f : 0.0f);
                sum += Load4(light.diffuse) * Load4(m.diffuse) * nl + Load4(light.specular) * Load4(m.specular) * spec;
            }
            c[face] += attenuation * sum;
        }
    }
    for (int face = 0; face < faces; ++face) {
        Float4 colour = c[face];
        colour[3] = state.materials[face].diffuse[3];
        Float4 units = ColourUnits(colour);
        Store4(out[face], units);
        if (faces == 1) {
            Store4(out[1], units);
        }
    }
}

namespace {

// The fields colour material mode `mode` replaces (0 emission .. 4 ambient and diffuse) set to
// `colour`.
void TrackInto(uint32_t mode, const float colour[4], MaterialState* m)
{
    switch (mode) {
    case 0: std::memcpy(m->emission, colour, sizeof(m->emission)); break;
    case 1: std::memcpy(m->ambient, colour, sizeof(m->ambient)); break;
    case 2: std::memcpy(m->diffuse, colour, sizeof(m->diffuse)); break;
    case 3: std::memcpy(m->specular, colour, sizeof(m->specular)); break;
    default:
        std::memcpy(m->ambient, colour, sizeof(m->ambient));
        std::memcpy(m->diffuse, colour, sizeof(m->diffuse));
        break;
    }
}

inline Float4 Splat(float x)
{
    return Float4{x, x, x, x};
}

// std::max(x, 0.0f) per lane: x unless x < 0 (NaN stays NaN, -0 stays -0).
inline Float4 AtLeastZero(Float4 x)
{
    return x < Splat(0.0f) ? Splat(0.0f) : x;
}

// std::sqrt per lane. The square root is correctly rounded in every lane of the packed form as in
// the scalar one, and gives the same NaN for a NaN or negative input, so one instruction does the
// four without the scalar form's test for the library call that sets errno.
inline Float4 Sqrt4(Float4 x)
{
#if defined(__SSE2__)
    return (Float4)_mm_sqrt_ps((__m128)x);
#else
    return Float4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Power per lane: the same products in double, two lanes to a register.
// Power4 for a whole exponent n of at most 128: Power's products in double for the four lanes at
// once, from the exponent's lowest set bit on. The result starts as that bit's square, which is
// what 1 times it rounds to, and the square past the highest bit, which nothing uses, is not
// taken. Four doubles are one register where the processor has 256-bit vectors (see
// LightVertices), two otherwise.
inline Float4 WholePower4(Float4 x, uint32_t n)
{
    if (n == 0) {
        return Splat(1.0f);
    }
    using Double4 = double __attribute__((vector_size(32)));
    Double4 square = __builtin_convertvector(x, Double4);
    for (; !(n & 1u); n >>= 1) {
        square *= square;
    }
    Double4 result = square;
    for (n >>= 1; n != 0; n >>= 1) {
        square *= square;
        if (n & 1u) {
            result *= square;
        }
    }
    return __builtin_convertvector(result, Float4);
}

inline Float4 Power4(Float4 x, float e)
{
    if (!WholeExponent(e)) {
        return Float4{Power(x[0], e), Power(x[1], e), Power(x[2], e), Power(x[3], e)};
    }
    return WholePower4(x, (uint32_t)e);
}

// The four vectors' lanes exchanged with their positions: afterwards a holds lane 0 of each of
// the four, b lane 1, c lane 2 and d lane 3. Moves only, no arithmetic; in registers, where
// filling a vector one lane at a time goes through memory.
inline void Transpose4(Float4& a, Float4& b, Float4& c, Float4& d)
{
#if defined(__SSE2__)
    __m128 r0 = (__m128)a, r1 = (__m128)b, r2 = (__m128)c, r3 = (__m128)d;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    a = (Float4)r0;
    b = (Float4)r1;
    c = (Float4)r2;
    d = (Float4)r3;
#else
    Float4 in[4] = {a, b, c, d}, out[4];
    for (int i = 0; i < 4; ++i) {
        out[i] = Float4{in[0][i], in[1][i], in[2][i], in[3][i]};
    }
    a = out[0];
    b = out[1];
    c = out[2];
    d = out[3];
#endif
}

// A direction per lane, x, y and z apart: divided by its length where that is positive.
struct Directions {
    Float4 x, y, z;
    Float4 SquaredLength() const { return x * x + y * y + z * z; }
    void DivideBy(Float4 length)
    {
        Int4 positive = length > Splat(0.0f);
        x = positive ? x / length : x;
        y = positive ? y / length : y;
        z = positive ? z / length : z;
    }
    Float4 Dot(const Directions& o) const { return x * o.x + y * o.y + z * o.z; }
};

// A face's material per lane, red, green and blue apart: the same for every lane, or with colour
// material each lane's vertex's colour in the fields it tracks.
struct LaneMaterial {
    Float4 emission[3], ambient[3], diffuse[3], specular[3], alpha;
    float shininess;
    // Whether the shininess is a whole exponent, and which, settled once for all the lights.
    bool wholeShininess;
    uint32_t wholeExponent;
    void SetAll(const MaterialState& m)
    {
        for (int i = 0; i < 3; ++i) {
            emission[i] = Splat(m.emission[i]);
            ambient[i] = Splat(m.ambient[i]);
            diffuse[i] = Splat(m.diffuse[i]);
            specular[i] = Splat(m.specular[i]);
        }
        alpha = Splat(m.diffuse[3]);
    }
    void Set(int k, const MaterialState& m)
    {
        for (int i = 0; i < 3; ++i) {
            emission[i][k] = m.emission[i];
            ambient[i][k] = m.ambient[i];
            diffuse[i][k] = m.diffuse[i];
            specular[i][k] = m.specular[i];
        }
        alpha[k] = m.diffuse[3];
    }
};

// LightVertices for one face or two (two-sided lighting): with the count of faces known, every
// loop over them and over the channels unrolls and the lanes' sums stay in registers.
template <int faces>
[[gnu::always_inline]] inline void LightLanes(ChannelState& state, GpVertex* const* vertices, int count)
{
    // Lanes past `count` repeat the first vertex; their results are dropped.
    bool tracking = state.Enabled(GpCapColorMaterial);
    Directions v, n[2];
    LaneMaterial material[2];
    bool tracked[2] = {false, false};
    for (int face = 0; face < faces; ++face) {
        tracked[face] = tracking && (state.colourMaterialFace & (1u << face));
        if (!tracked[face]) {
            material[face].SetAll(state.materials[face]);
        }
    }
    // Each vertex's point and normal a vector, then exchanged into x, y and z across the lanes.
    Float4 point[4], normal[4];
    for (int k = 0; k < 4; ++k) {
        const GpVertex& g = *vertices[k < count ? k : 0];
        point[k] = LitPoint(g.eye);
        normal[k] = Float4{g.normal[0], g.normal[1], g.normal[2], 0.0f};
        for (int face = 0; face < faces; ++face) {
            // Colour material tracked the colour the vertex came with (see LightWaiting).
            if (tracked[face]) {
                MaterialState m = state.materials[face];
                TrackInto(state.colourMaterialMode, g.trackedColour, &m);
                material[face].Set(k, m);
            }
        }
    }
    Transpose4(point[0], point[1], point[2], point[3]);
    Transpose4(normal[0], normal[1], normal[2], normal[3]);
    v = {point[0], point[1], point[2]};
    n[0] = {normal[0], normal[1], normal[2]};
    if (faces == 2) {
        n[1] = {-n[0].x, -n[0].y, -n[0].z};  // only the back face reads it
    }
    Float4 c[2][3];
    for (int face = 0; face < faces; ++face) {
        float shininess = state.materials[face].shininess;  // never tracked
        material[face].shininess = shininess;
        material[face].wholeShininess = WholeExponent(shininess);
        material[face].wholeExponent = material[face].wholeShininess ? (uint32_t)shininess : 0;
        const LaneMaterial& m = material[face];
        for (int i = 0; i < 3; ++i) {
            c[face][i] = m.emission[i] + state.modelAmbient[i] * m.ambient[i];
        }
    }
    for (uint32_t lights = EnabledLights(state); lights != 0; lights &= lights - 1) {
        uint32_t l = (uint32_t)std::countr_zero(lights);
        const LightState& light = state.lights[l];
        const LightConstants& lc = ConstantsOf(state, l);
        Directions vp, h;
        Float4 attenuation = Splat(1.0f);
        if (lc.uniform) {
            if (!lc.contributes) {
                continue;
            }
            vp = {Splat(lc.vp[0]), Splat(lc.vp[1]), Splat(lc.vp[2])};
            h = {Splat(lc.h[0]), Splat(lc.h[1]), Splat(lc.h[2])};
            attenuation = Splat(lc.attenuation);
        } else {
            // LightGeometry lane by lane.
            if (light.position[3] != 0.0f) {
                vp = {Splat(lc.position[0]) - v.x, Splat(lc.position[1]) - v.y, Splat(lc.position[2]) - v.z};
                Float4 d = Sqrt4(vp.SquaredLength());
                if (!lc.unattenuated) {
                    Float4 k = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
                    attenuation = k > Splat(0.0f) ? 1.0f / k : Splat(1.0f);
                }
                vp.DivideBy(d);
            } else {
                Float4 direction = Normalised(Float4{light.position[0], light.position[1], light.position[2], 0.0f});
                vp = {Splat(direction[0]), Splat(direction[1]), Splat(direction[2])};
            }
            if (light.spotCutoff != 180.0f) {
                Directions dir = {Splat(lc.spotDirection[0]), Splat(lc.spotDirection[1]), Splat(lc.spotDirection[2])};
                Float4 cosine = -vp.Dot(dir);
                attenuation = cosine >= Splat(lc.spotCosine)
                                  ? attenuation * Power4(AtLeastZero(cosine), light.spotExponent)
                                  : Splat(0.0f);
            }
            if (state.localViewer) {
                Directions e = {-v.x, -v.y, -v.z};
                e.DivideBy(Sqrt4(e.SquaredLength()));
                h = {vp.x + e.x, vp.y + e.y, vp.z + e.z};
            } else {
                h = {vp.x, vp.y, vp.z + 1.0f};
            }
            h.DivideBy(Sqrt4(h.SquaredLength()));
        }
        // A lane whose attenuation is 0 takes nothing from this light. Without a spot, a light at
        // infinity or an unattenuated one gives every lane 1, and 1 times the sum is the sum
        // itself; a uniform light that contributes gives every lane the same factor, not 0.
        bool one = lc.uniform ? lc.attenuation == 1.0f
                              : (light.position[3] == 0.0f || lc.unattenuated) && light.spotCutoff == 180.0f;
        bool everyLane = one || lc.uniform;
        Int4 contributes = !(attenuation == Splat(0.0f));
        for (int face = 0; face < faces; ++face) {
            const LaneMaterial& m = material[face];
            Float4 nl = AtLeastZero(n[face].Dot(vp));
            Float4 nh = AtLeastZero(n[face].Dot(h));
            Float4 power = m.wholeShininess ? WholePower4(nh, m.wholeExponent) : Power4(nh, m.shininess);
            Float4 spec = nh > Splat(0.0f) ? power : Splat(m.shininess == 0 ? 1.0f : 0.0f);
            Int4 facing = nl > Splat(0.0f);
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                Float4 sum = light.ambient[i] * m.ambient[i];
                Float4 diffuse = light.diffuse[i] * m.diffuse[i], specular = light.specular[i] * m.specular[i];
                sum = facing ? sum + (diffuse * nl + specular * spec) : sum;
                if (one) {
                    c[face][i] += sum;
                } else if (everyLane) {
                    c[face][i] += attenuation * sum;
                } else {
                    c[face][i] = contributes ? c[face][i] + attenuation * sum : c[face][i];
                }
            }
        }
    }
    // Red, green, blue and alpha across the lanes exchanged into a colour per vertex.
    Float4 colour[2][4];
    for (int face = 0; face < faces; ++face) {
        Float4* out = colour[face];
        out[0] = c[face][0];
        out[1] = c[face][1];
        out[2] = c[face][2];
        out[3] = material[face].alpha;
        Transpose4(out[0], out[1], out[2], out[3]);
    }
    for (int k = 0; k < count; ++k) {
        GpVertex& g = *vertices[k];
        for (int face = 0; face < faces; ++face) {
            Float4 units = ColourUnits(colour[face][k]);
            Store4(g.colour[face], units);
            if (faces == 1) {
                Store4(g.colour[1], units);
            }
        }
        g.lit = true;
    }
    if (tracking) {
        // As after lighting one vertex: the materials hold the current colour again.
        TrackColour(state, state.colour);
    }
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define QX4R_WIDE_LIGHTING 1

// LightVertices for a processor with 256-bit vectors: the same operations on each lane (no fused
// multiply-add), in three-operand instructions that need fewer register copies, with four lanes of
// the powers' doubles to a register.
__attribute__((target("avx"), noinline)) void LightVerticesWide(ChannelState& state, GpVertex* const* vertices, int count)
{
    if (state.twoSide) {
        LightLanes<2>(state, vertices, count);
    } else {
        LightLanes<1>(state, vertices, count);
    }
}

bool ProcessorHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

std::atomic<bool> wideLighting{ProcessorHasAvx()};

// A wide form's switch: on only where the processor has AVX; says whether it has.
bool SwitchWide(std::atomic<bool>& wide, bool on)
{
    bool available = ProcessorHasAvx();
    wide.store(on && available, std::memory_order_relaxed);
    return available;
}
#endif

}  // namespace

bool UseWideLighting([[maybe_unused]] bool on)
{
#if defined(QX4R_WIDE_LIGHTING)
    return SwitchWide(wideLighting, on);
#else
    return false;
#endif
}

namespace {

// LightVertices for any processor; apart from the choice, so that the choice costs no saving of
// the registers the lighting uses.
[[gnu::noinline]] void LightVerticesNarrow(ChannelState& state, GpVertex* const* vertices, int count)
{
    if (state.twoSide) {
        LightLanes<2>(state, vertices, count);
    } else {
        LightLanes<1>(state, vertices, count);
    }
}

}  // namespace

void LightVertices(ChannelState& state, GpVertex* const* vertices, int count)
{
#if defined(QX4R_WIDE_LIGHTING)
    if (wideLighting.load(std::memory_order_relaxed)) {
        LightVerticesWide(state, vertices, count);
        return;
    }
#endif
    LightVerticesNarrow(state, vertices, count);
}

namespace {

inline uint32_t ClipCodes(const ChannelState& state, Float4 clip, Float4 eye)
{
    uint32_t codes = FrustumCodes(clip);
    if (!((state.enables >> GpCapClipPlane0) & 0x3Fu)) {
        return codes;
    }
    for (int i = 0; i < 6; ++i) {
        if (state.Enabled(GpCapClipPlane0 + (uint32_t)i)) {
            const float* p = state.clipPlanes[i];
            if (!(p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3] >= 0)) {
                codes |= 0x40u << i;
            }
        }
    }
    return codes;
}

float PlaneDistance(const ChannelState& state, const GpVertex& v, int plane)
{
    if (plane < 6) {
        const float* c = v.clip;
        switch (plane) {
        case 0: return c[0] + c[3];
        case 1: return -c[0] + c[3];
        case 2: return c[1] + c[3];
        case 3: return -c[1] + c[3];
        case 4: return c[2] + c[3];
        default: return -c[2] + c[3];
        }
    }
    const float* p = state.clipPlanes[plane - 6];
    return p[0] * v.eye[0] + p[1] * v.eye[1] + p[2] * v.eye[2] + p[3] * v.eye[3];
}

// Marks a vertex the clipper made: its window position is clamped to the viewport.
constexpr uint32_t kMadeByClipper = 0x80000000u;

GpVertex Interpolate(const GpVertex& a, const GpVertex& b, float t)
{
    // out = b + t (a - b)
    GpVertex out;
    for (int i = 0; i < 4; ++i) {
        out.clip[i] = b.clip[i] + t * (a.clip[i] - b.clip[i]);
        out.eye[i] = b.eye[i] + t * (a.eye[i] - b.eye[i]);
        out.colour[0][i] = b.colour[0][i] + t * (a.colour[0][i] - b.colour[0][i]);
        out.colour[1][i] = b.colour[1][i] + t * (a.colour[1][i] - b.colour[1][i]);
    }
    out.fog = b.fog + t * (a.fog - b.fog);
    for (int i = 0; i < 4; ++i) {
        out.texture[i] = b.texture[i] + t * (a.texture[i] - b.texture[i]);
    }
    out.edge = true;
    out.clipCodes = kMadeByClipper;
    out.lit = true;  // clipping takes lit vertices only
    return out;
}

struct Viewport {
    // x, y, z; the fourth lanes 0 and 1, which map a w of 1 to the 1 / w of 1 a window position
    // keeps there.
    float scale[4], offset[4];
    float xRange[2], yRange[2];
};

Viewport MakeViewport(const ChannelState& state)
{
    Viewport vp;
    vp.scale[3] = 0.0f;
    vp.offset[3] = 1.0f;
    // The Viewport command keeps the size within the implementation's maximum.
    float w = (float)state.viewport[2], h = (float)state.viewport[3];
    vp.scale[0] = w / 2;
    vp.offset[0] = kBias + (float)state.viewport[0] + w / 2;
    vp.scale[1] = h / 2;
    vp.offset[1] = kBias + (float)state.viewport[1] + h / 2;
    vp.scale[2] = (float)(((double)state.depthFar - state.depthNear) * kDepthMax / 2);
    vp.offset[2] = (float)(((double)state.depthFar + state.depthNear) * kDepthMax / 2);
    vp.xRange[0] = std::trunc(vp.offset[0] - vp.scale[0]);
    vp.xRange[1] = std::trunc(vp.offset[0] + vp.scale[0]);
    vp.yRange[0] = std::trunc(vp.offset[1] - vp.scale[1]);
    vp.yRange[1] = std::trunc(vp.offset[1] + vp.scale[1]);
    return vp;
}

inline void ToWindow(const Viewport& vp, GpVertex& v, bool clamp)
{
    // x, y and z side by side, each lane the scalar product and sum.
    Float4 clip = Load4(v.clip), window;
    float w = v.clip[3];
    if (w == 1.0f) {
        window = clip * Load4(vp.scale) + Load4(vp.offset);  // 1 x 0 + 1 in the fourth lane
    } else {
        float inv = w != 0.0f ? 1.0f / w : 0.0f;
        window = clip * Load4(vp.scale) * inv + Load4(vp.offset);
        window[3] = inv;
    }
    Store4(v.window, window);
    if (clamp) {
        v.window[0] = std::clamp(v.window[0], vp.xRange[0], vp.xRange[1]);
        v.window[1] = std::clamp(v.window[1], vp.yRange[0], vp.yRange[1]);
    }
}

// Sutherland-Hodgman against every plane in `codes`; the new edge along a clip plane is a
// boundary edge.
void ClipPolygon(const ChannelState& state, std::vector<GpVertex>& poly, uint32_t codes)
{
    // Swapped with the polygon plane by plane: both keep their capacity, so clipping allocates
    // nothing once the thread has clipped its largest polygon.
    thread_local std::vector<GpVertex> out;
    for (int plane = 0; plane < 12 && poly.size() >= 3; ++plane) {
        // Frustum planes are bits 0-5, user planes bits 6-11.
        if (!(codes & (1u << plane))) {
            continue;
        }
        out.clear();
        std::size_t n = poly.size();
        for (std::size_t i = 0; i < n; ++i) {
            const GpVertex& prev = poly[(i + n - 1) % n];
            const GpVertex& cur = poly[i];
            float dp = PlaneDistance(state, prev, plane), dc = PlaneDistance(state, cur, plane);
            if (std::isnan(dp) || std::isnan(dc)) {
                // A NaN or infinite coordinate: OpenGL leaves the pixels undefined; this
                // firmware draws none.
                poly.clear();
                return;
            }
            if (dc >= 0) {
                if (dp < 0) {
                    GpVertex entering = Interpolate(prev, cur, dc / (dc - dp));
                    entering.edge = prev.edge;
                    out.push_back(entering);
                }
                out.push_back(cur);
            } else if (dp >= 0) {
                GpVertex leaving = Interpolate(cur, prev, dp / (dp - dc));
                leaving.edge = true;
                out.push_back(leaving);
            }
        }
        poly.swap(out);
    }
    if (poly.size() < 3) {
        poly.clear();
    }
}

bool ClipLine(const ChannelState& state, GpVertex& a, GpVertex& b, uint32_t codes)
{
    for (int plane = 0; plane < 12; ++plane) {
        if (!(codes & (1u << plane))) {
            continue;
        }
        float da = PlaneDistance(state, a, plane), db = PlaneDistance(state, b, plane);
        if ((da < 0 && db < 0) || std::isnan(da) || std::isnan(db)) {
            return false;
        }
        // Interpolate(p, q, t) lies at q + t (p - q): on the plane where t = dq / (dq - dp).
        if (da < 0) {
            a = Interpolate(a, b, db / (db - da));
        } else if (db < 0) {
            b = Interpolate(b, a, da / (da - db));
        }
    }
    return true;
}

class WaitingVertices;
void LightWaiting(ChannelState& state, GpVertex& v);
void LightWaiting(ChannelState& state, std::size_t n, GpVertex* const* corners, GpVertex& provoking);
void Mark(WaitingVertices& waiting, std::size_t n, GpVertex* const* corners, GpVertex& provoking);

struct Assembly {
    ChannelState& state;
    Pipe pipe;
    Viewport vp;
    RasterSetup setup;
    float fogColour[4];
    uint32_t stippleCounter = 0;
    // Set for a first pass over a primitive's polygons that only collects the vertices of those
    // not rejected or culled, so that they are lit four at a time before the drawing pass.
    WaitingVertices* marking = nullptr;
};

// `textured`: false when the rasteriser is known to take no texture coordinates (a triangle
// without a sampler), which are then 0.
RasterVertex ToRaster(const GpVertex& v, int face, bool textured = true)
{
    RasterVertex r;
    r.x = v.window[0];
    r.y = v.window[1];
    r.z = v.window[2];
    std::memcpy(r.colour, v.colour[face], sizeof(r.colour));
    r.fog = v.fog;
    if (!textured) {
        r.texture[0] = r.texture[1] = r.texture[2] = 0.0f;
        return r;
    }
    // Divided by w, so that the rasterisers' linear interpolation gives perspective-correct
    // coordinates once divided by q/w.
    r.texture[0] = v.texture[0] * v.window[3];
    r.texture[1] = v.texture[1] * v.window[3];
    r.texture[2] = v.texture[3] * v.window[3];
    return r;
}

float OffsetValue(const ChannelState& state, const GpVertex* v[3])
{
    float area = (v[1]->window[1] - v[2]->window[1]) * (v[0]->window[0] - v[2]->window[0]) -
                 (v[0]->window[1] - v[2]->window[1]) * (v[1]->window[0] - v[2]->window[0]);
    float inv = area != 0 ? 1.0f / area : 1.0f;
    float za = v[0]->window[2], zb = v[1]->window[2], zc = v[2]->window[2];
    float dzdx = std::trunc(((za - zc) * (v[1]->window[1] - v[2]->window[1]) -
                             (zb - zc) * (v[0]->window[1] - v[2]->window[1])) * inv);
    float dzdy = std::trunc(((zb - zc) * (v[0]->window[0] - v[2]->window[0]) -
                             (za - zc) * (v[1]->window[0] - v[2]->window[0])) * inv);
    return (float)kDepthMax * state.offsetUnits + state.offsetFactor * std::max(std::fabs(dzdx), std::fabs(dzdy));
}

// The offset in depth units, for any factor and units: beyond the depth range it only
// saturates the depth values.
int OffsetOf(const ChannelState& state, const GpVertex* v[3])
{
    return (int)std::clamp<int64_t>(Saturate(std::trunc(OffsetValue(state, v))), -(int64_t)kDepthMax - 1,
                                    (int64_t)kDepthMax + 1);
}

// Facing from the signed area of the whole polygon in window coordinates: the sum, from 0 and in
// order round the polygon, of (double)p.x q.y - (double)q.x p.y for each edge from p to q.
template <class At>
bool FrontFacing(const ChannelState& state, std::size_t n, At at)
{
    double area = 0;
#if defined(__SSE2__)
    if (n == 3) {
        // A triangle's corners are converted to doubles once each, x and y at once, and each
        // edge's two products are one multiplication.
        auto corner = [](const GpVertex& v) {
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v.window))));
        };
        auto cross = [](__m128d p, __m128d q) {
            __m128d products = _mm_mul_pd(p, _mm_shuffle_pd(q, q, 1));  // p.x q.y, p.y q.x
            return _mm_cvtsd_f64(_mm_sub_sd(products, _mm_unpackhi_pd(products, products)));
        };
        __m128d a = corner(at(0)), b = corner(at(1)), c = corner(at(2));
        area += cross(a, b);
        area += cross(b, c);
        area += cross(c, a);
        return (area > 0) != (state.frontFace == 1);
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        const GpVertex& p = at(i);
        const GpVertex& q = at(i + 1 < n ? i + 1 : 0);
        area += (double)p.window[0] * q.window[1] - (double)q.window[0] * p.window[1];
    }
    return (area > 0) != (state.frontFace == 1);
}

bool Culled(const ChannelState& state, bool front)
{
    return state.Enabled(GpCapCullFace) &&
           (state.cullFace == 2 || (state.cullFace == 1 && front) || (state.cullFace == 0 && !front));
}

// The colours a polygon of that facing shows: the back's with two-sided lighting.
int FaceOf(const ChannelState& state, bool front)
{
    return (!front && state.twoSide && state.Enabled(GpCapLighting)) ? 1 : 0;
}

// A filled polygon of lit vertices with their window positions, as a fan of triangles from its
// first corner; the edge flags do not enter. Inlined, so that a triangle's fan is no loop.
template <class At>
[[gnu::always_inline]] inline void FillPolygon(Assembly& as, std::size_t n, At at, const GpVertex& provoking,
                                               bool front)
{
    ChannelState& state = as.state;
    int face = FaceOf(state, front);
    float flat[4];
    std::memcpy(flat, provoking.colour[face], sizeof(flat));
    as.setup.flatColour = flat;
    int offset = 0;
    // A triangle reads its vertices' texture coordinates only with a sampler.
    bool textured = as.setup.sampler != nullptr;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const GpVertex* t[3] = {&at(0), &at(i), &at(i + 1)};
        if (state.Enabled(GpCapPolygonOffsetFill)) {
            offset = OffsetOf(state, t);
        }
        RasterTriangle(as.setup, ToRaster(*t[0], face, textured), ToRaster(*t[1], face, textured),
                       ToRaster(*t[2], face, textured), offset);
    }
}

// A polygon given in GL order, with its edge flags and the provoking vertex's colours, every
// vertex lit. Vertices the clipper did not make have their window positions already (see
// EndPrimitive). `knownFront` is the facing when the caller has decided it (-1: not yet). The
// line stipple of its edges continues from `*stipple` when given, else starts afresh.
void DrawPolygonInPlace(Assembly& as, std::vector<GpVertex>& poly, const GpVertex& provoking, int knownFront,
                        uint32_t* stipple)
{
    ChannelState& state = as.state;
    bool front = knownFront == 1;
    if (knownFront < 0) {
        uint32_t orCodes = 0, andCodes = 0xFFFFFFFFu;
        for (const GpVertex& v : poly) {
            orCodes |= v.clipCodes;
            andCodes &= v.clipCodes;
        }
        if (andCodes) {
            return;
        }
        if (orCodes) {
            ClipPolygon(state, poly, orCodes);
            if (poly.empty()) {
                return;
            }
            for (GpVertex& v : poly) {
                if (v.clipCodes & kMadeByClipper) {
                    ToWindow(as.vp, v, true);
                }
            }
        }
        front = FrontFacing(state, poly.size(), [&](std::size_t i) -> const GpVertex& { return poly[i]; });
        if (Culled(state, front)) {
            return;
        }
    }
    uint32_t mode = state.polygonMode[front ? 0 : 1];
    if (mode == 2) {
        FillPolygon(as, poly.size(), [&](std::size_t i) -> const GpVertex& { return poly[i]; }, provoking, front);
        return;
    }
    int face = FaceOf(state, front);
    float flat[4];
    std::memcpy(flat, provoking.colour[face], sizeof(flat));
    as.setup.flatColour = flat;
    int offset = 0;
    if (poly.size() >= 3 && state.Enabled(mode == 1 ? GpCapPolygonOffsetLine : GpCapPolygonOffsetPoint)) {
        const GpVertex* t[3] = {&poly[0], &poly[1], &poly[2]};
        offset = OffsetOf(state, t);
    }
    uint32_t ownCounter = 0;
    uint32_t& counter = stipple ? *stipple : ownCounter;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        if (!poly[i].edge) {
            continue;
        }
        if (mode == 1) {
            const GpVertex& next = poly[(i + 1) % poly.size()];
            // The flat colour of a polygon edge is the provoking vertex's.
            RasterVertex a = ToRaster(poly[i], face), b = ToRaster(next, face);
            RasterLine(as.setup, a, b, offset, &counter);
        } else {
            RasterVertex p = ToRaster(poly[i], face);
            if (!state.smooth) {
                std::memcpy(p.colour, flat, sizeof(flat));
            }
            RasterPoint(as.setup, p, offset);
        }
    }
}

// How a corner's edge flag is taken: the vertex's own, or set or cleared by the primitive.
enum EdgeRule : uint8_t { OwnEdge, ForcedEdge, HiddenEdge };

std::atomic<bool> generalPolygons{false};

// DrawPolygon's polygons that are clipped or not filled: copied into a buffer the thread keeps
// (clipping works on it in place), so drawing one costs no allocation.
void DrawPolygonCopy(Assembly& as, std::size_t n, GpVertex* const* corners, const EdgeRule* edges,
                     const GpVertex& provoking, int knownFront, uint32_t* stipple)
{
    thread_local std::vector<GpVertex> poly;
    poly.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        poly[i] = *corners[i];
        if (edges[i] != OwnEdge) {
            poly[i].edge = edges[i] == ForcedEdge;
        }
    }
    DrawPolygonInPlace(as, poly, provoking, knownFront, stipple);
}

// DrawPolygon for a polygon not wholly outside a clip plane, with UseGeneralPolygonPath on: every
// corner lit, then clipped, faced and culled by DrawPolygonInPlace.
void DrawPolygonGeneral(Assembly& as, std::size_t n, GpVertex* const* corners, const EdgeRule* edges,
                                          GpVertex& provoking, uint32_t* stipple)
{
    if (as.marking) {
        Mark(*as.marking, n, corners, provoking);
        return;
    }
    LightWaiting(as.state, n, corners, provoking);
    DrawPolygonCopy(as, n, corners, edges, provoking, -1, stipple);
}

// One polygon of a primitive, its corners in the primitive's vertex array. A polygon wholly
// outside a clip plane is dropped first; one wholly inside every plane is culled from its
// window positions before any of its vertices is lit, so culled polygons cost no lighting.
// Only then are the corners (and the provoking vertex) lit, each once however many polygons
// share it. Inlined into each caller, so that a triangle's loops over its three corners are
// unrolled (the same operations in the same order). `General`: UseGeneralPolygonPath is on,
// decided once per primitive (see AssemblePolygons), so that the usual path tests nothing for it.
template <bool General>
[[gnu::always_inline]] inline void DrawPolygon(Assembly& as, std::size_t n, GpVertex* const* corners,
                                               const EdgeRule* edges, GpVertex& provoking,
                                               uint32_t* stipple = nullptr)
{
    ChannelState& state = as.state;
    uint32_t orCodes = 0, andCodes = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        orCodes |= corners[i]->clipCodes;
        andCodes &= corners[i]->clipCodes;
    }
    if (andCodes) {
        return;
    }
    if (General) {
        DrawPolygonGeneral(as, n, corners, edges, provoking, stipple);
        return;
    }
    int knownFront = -1;
    if (!orCodes) {
        bool front = FrontFacing(state, n, [&](std::size_t i) -> const GpVertex& { return *corners[i]; });
        if (Culled(state, front)) {
            return;
        }
        knownFront = front ? 1 : 0;
    }
    if (as.marking) {
        Mark(*as.marking, n, corners, provoking);
        return;
    }
    // With no vertex of the primitive waiting for its lighting there is nothing to light.
    if (state.unlitVertices) {
        LightWaiting(state, n, corners, provoking);
    }
    // Inside every plane and filled: drawn from the primitive's vertices as they are, as the
    // edge flags do not enter a fill.
    if (knownFront >= 0 && state.polygonMode[knownFront == 1 ? 0 : 1] == 2) {
        FillPolygon(as, n, [&](std::size_t i) -> const GpVertex& { return *corners[i]; }, provoking, knownFront == 1);
        return;
    }
    DrawPolygonCopy(as, n, corners, edges, provoking, knownFront, stipple);
}

template <bool General>
[[gnu::always_inline]] inline void DrawTriangle(Assembly& as, GpVertex& a, GpVertex& b, GpVertex& c, EdgeRule rule)
{
    GpVertex* corners[3] = {&a, &b, &c};
    const EdgeRule edges[3] = {rule, rule, rule};
    DrawPolygon<General>(as, 3, corners, edges, c);
}

// A quadrilateral p1 p2 p3 p4 as the client driver splits it: the triangles (p4, p1, p2) and
// (p4, p2, p3) with the diagonal p2-p4 hidden, each clipped on its own. Smooth colours and fog
// are interpolated linearly over each triangle, so both paths must cut along the same diagonal
// for their pictures to agree. The edges' stipple runs on across both halves.
template <bool General>
void DrawQuad(Assembly& as, GpVertex& p1, GpVertex& p2, GpVertex& p3, GpVertex& p4, GpVertex& provoking,
              EdgeRule rule)
{
    uint32_t stipple = 0;
    GpVertex* first[3] = {&p4, &p1, &p2};
    const EdgeRule firstEdges[3] = {rule, rule, HiddenEdge};
    DrawPolygon<General>(as, 3, first, firstEdges, provoking, &stipple);
    GpVertex* second[3] = {&p4, &p2, &p3};
    const EdgeRule secondEdges[3] = {HiddenEdge, rule, rule};
    DrawPolygon<General>(as, 3, second, secondEdges, provoking, &stipple);
}

void DrawSegment(Assembly& as, GpVertex a, GpVertex b)
{
    ChannelState& state = as.state;
    if (a.clipCodes & b.clipCodes) {
        return;
    }
    // A flat line takes the colour of its second vertex as given, before clipping can replace
    // that vertex with one on the clip plane.
    float flat[4];
    std::memcpy(flat, b.colour[0], sizeof(flat));
    uint32_t codes = a.clipCodes | b.clipCodes;
    if (codes && !ClipLine(state, a, b, codes)) {
        return;
    }
    ToWindow(as.vp, a, false);
    ToWindow(as.vp, b, false);
    as.setup.flatColour = flat;
    if (state.Enabled(GpCapLineSmooth) && as.pipe.rgba) {
        RasterSmoothLine(as.setup, ToRaster(a, 0), ToRaster(b, 0), 0, &as.stippleCounter);
    } else {
        RasterLine(as.setup, ToRaster(a, 0), ToRaster(b, 0), 0, &as.stippleCounter);
    }
}

}  // namespace

namespace {

// OpenGL 1.1 colour-index lighting of the front face (the back with the negated normal).
void LightIndex(ChannelState& state, const float eye[4], const float normal[3], float out[2][4])
{
    Float4 v = LitPoint(eye);
    int faces = state.twoSide ? 2 : 1;
    for (int face = 0; face < faces; ++face) {
        const MaterialState& m = state.materials[face];
        float sign = face == 0 ? 1.0f : -1.0f;
        float n[3] = {sign * normal[0], sign * normal[1], sign * normal[2]};
        float diffuse = 0, specular = 0;
        for (uint32_t lights = EnabledLights(state); lights != 0; lights &= lights - 1) {
            uint32_t l = (uint32_t)std::countr_zero(lights);
            const LightState& light = state.lights[l];
            // Attenuation and the spot factor weigh both terms, as in RGBA lighting.
            Float4 vp, h;
            float attenuation;
            if (!LightGeometry(state, l, v, &vp, &h, &attenuation)) {
                continue;
            }
            float nl = std::max(n[0] * vp[0] + n[1] * vp[1] + n[2] * vp[2], 0.0f);
            float nh = std::max(n[0] * h[0] + n[1] * h[1] + n[2] * h[2], 0.0f);
            const float* d = light.diffuse;
            const float* s = light.specular;
            diffuse += attenuation * nl * (0.30f * d[0] + 0.59f * d[1] + 0.11f * d[2]);
            if (nl > 0) {
                specular += attenuation * Power(nh, m.shininess) * (0.30f * s[0] + 0.59f * s[1] + 0.11f * s[2]);
            }
        }
        specular = std::min(specular, 1.0f);
        float a = m.indexes[0], dm = m.indexes[1], sm = m.indexes[2];
        float index = a + diffuse * (1 - specular) * (dm - a) + specular * (sm - a);
        out[face][0] = std::min(index, sm);
        out[face][1] = out[face][2] = out[face][3] = 0;
    }
    if (faces == 1) {
        std::memcpy(out[1], out[0], sizeof(out[0]));
    }
}

void LightWaiting(ChannelState& state, GpVertex& v)
{
    // Colour material tracked the colour the vertex came with; the materials hold the current
    // colour there again afterwards.
    bool tracking = state.Enabled(GpCapColorMaterial);
    if (tracking) {
        TrackColour(state, v.trackedColour);
    }
    if (state.unlitRgba) {
        LightVertex(state, v.eye, v.normal, v.colour);
    } else {
        LightIndex(state, v.eye, v.normal, v.colour);
    }
    v.lit = true;
    if (tracking) {
        TrackColour(state, state.colour);
    }
}

// Collects waiting vertices and lights them four at a time where LightVertices can (RGBA
// lighting), else one by one.
class WaitingVertices {
public:
    explicit WaitingVertices(ChannelState& state) : state_(state), batched_(Batched(state)) {}
    // Whether waiting vertices are lit four at a time.
    static bool Batched(const ChannelState& state)
    {
        return state.unlitRgba;
    }
    ~WaitingVertices() { Flush(); }
    void Add(GpVertex& v)
    {
        if (v.lit) {
            return;
        }
        if (!batched_) {
            LightWaiting(state_, v);
            return;
        }
        // Marked lit as it joins the batch, so that a vertex shared by the next corners needs
        // no search of the batch: its colour is written when the batch is lit, which is always
        // before anything reads it (the batch is lit when full and when the collecting ends).
        v.lit = true;
        batch_[count_++] = &v;
        if (count_ == 4) {
            Flush();
        }
    }
    void Flush()
    {
        if (count_ > 0) {
            LightVertices(state_, batch_, count_);
            count_ = 0;
        }
    }

private:
    ChannelState& state_;
    bool batched_;
    GpVertex* batch_[4];
    int count_ = 0;
};

void Mark(WaitingVertices& waiting, std::size_t n, GpVertex* const* corners, GpVertex& provoking)
{
    for (std::size_t i = 0; i < n; ++i) {
        waiting.Add(*corners[i]);
    }
    waiting.Add(provoking);
}

void LightWaiting(ChannelState& state, std::size_t n, GpVertex* const* corners, GpVertex& provoking)
{
    // The drawing after a primitive's marking finds its corners lit: nothing to collect.
    bool waits = !provoking.lit;
    for (std::size_t i = 0; i < n; ++i) {
        waits |= !corners[i]->lit;
    }
    if (!waits) {
        return;
    }
    WaitingVertices waiting(state);
    Mark(waiting, n, corners, provoking);
}

void LightAll(ChannelState& state, std::vector<GpVertex>& vertices)
{
    WaitingVertices waiting(state);
    for (GpVertex& v : vertices) {
        waiting.Add(v);
    }
}

}  // namespace

void UseGeneralPolygonPath(bool on)
{
    generalPolygons.store(on, std::memory_order_relaxed);
}

void TrackColour(ChannelState& state, const float colour[4])
{
    for (int face = 0; face < 2; ++face) {
        if (state.colourMaterialFace & (1u << face)) {
            TrackInto(state.colourMaterialMode, colour, &state.materials[face]);
        }
    }
}

void LightingInputsMayChange(ChannelState& state)
{
    if (state.unlitVertices) {
        LightAll(state, state.vertices);
        state.unlitVertices = false;
    }
    state.lightConstantsValid = 0;
}

namespace {

// VertexCommand for every vertex but the plain ones (see there).
[[gnu::noinline]] void AnyVertex(ChannelState& state, const float object[4], bool rgba)
{
    if (state.compositeStale || state.normalStale) {
        UpdateDerived(state);
    }
    GpVertex& v = state.vertices.emplace_back();
    // The object point is read a coordinate at a time: the command decoder has just written it
    // that way, and a vector read of it would wait for the four writes to retire.
    Float4 eye = Transformed(state.modelview, object[0], object[1], object[2], object[3]);
    Float4 clip = Transformed(state.projection, eye);
    Store4(v.eye, eye);
    Store4(v.clip, clip);
    v.edge = state.edgeFlag;
    v.clipCodes = ClipCodes(state, clip, eye);
    bool texturing = state.Enabled(GpCapTexture2D) || state.Enabled(GpCapTexture1D);
    float en[4] = {0, 0, 1, 0};
    if (state.Enabled(GpCapLighting) || (texturing && TextureNeedsEyeNormal(state))) {
        Float4 normal = Transformed(state.normalMatrix, state.normal[0], state.normal[1], state.normal[2], 0.0f);
        if (state.Enabled(GpCapNormalize)) {
            normal = Normalised(normal);
        }
        Store4(en, normal);
    }
    if (texturing) {
        float o[4] = {object[0], object[1], object[2], object[3]};
        VertexTexture(state, o, v.eye, en, v.texture);
    } else {
        v.texture[0] = v.texture[1] = v.texture[2] = 0.0f;
        v.texture[3] = 1.0f;
    }
    v.lit = true;
    if (state.Enabled(GpCapLighting)) {
        // Lit when a primitive that is drawn first uses it (EndPrimitive); a command that
        // changes what lighting reads lights it before that (LightWaitingVertices).
        v.lit = false;
        std::memcpy(v.normal, en, sizeof(v.normal));
        std::memcpy(v.trackedColour, state.colour, sizeof(v.trackedColour));
        state.unlitVertices = true;
        state.unlitRgba = rgba;
    } else if (rgba) {
        // Both faces from the register, not the first face read back.
        Float4 units = ColourUnits(Load4(state.colour));
        Store4(v.colour[0], units);
        Store4(v.colour[1], units);
    } else {
        v.colour[0][0] = v.colour[1][0] = state.index;
        v.colour[0][1] = v.colour[0][2] = v.colour[0][3] = 0;
        v.colour[1][1] = v.colour[1][2] = v.colour[1][3] = 0;
    }
    v.fog = state.Enabled(GpCapFog) ? FogFactor(state, v.eye[2]) : 1.0f;
}

}  // namespace

namespace {

// A plain vertex (see VertexCommand) made in `v`. Inlined into a version for any processor and one
// for those with AVX, where it has it: the same operations, which the latter takes with three
// operands and straight from memory, and its coordinates broadcast as they are loaded.
[[gnu::always_inline]] inline void PlainVertex(const ChannelState& state, const float object[4], GpVertex& v)
{
    // Read a coordinate at a time, as AnyVertex does.
    Float4 eye = Transformed(state.modelview, object[0], object[1], object[2], object[3]);
    Float4 clip = Transformed(state.projection, eye);
    Store4(v.eye, eye);
    Store4(v.clip, clip);
    v.edge = state.edgeFlag;
    v.clipCodes = FrustumCodes(clip);
    Store4(v.texture, Float4{0.0f, 0.0f, 0.0f, 1.0f});
    v.lit = true;
    Float4 units = ColourUnits(Load4(state.colour));
    Store4(v.colour[0], units);
    Store4(v.colour[1], units);
    v.fog = 1.0f;
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define QX4R_WIDE_VERTICES 1
[[gnu::target("avx"), gnu::noinline]] void PlainVertexWide(const ChannelState& state, const float object[4],
                                                           GpVertex& v)
{
    PlainVertex(state, object, v);
}

// ProcessorHasAvx and SwitchWide are the lighting's, above (the same condition holds for both).
std::atomic<bool> wideVertices{ProcessorHasAvx()};
#endif

}  // namespace

bool UseWideVertexPath([[maybe_unused]] bool on)
{
#if defined(QX4R_WIDE_VERTICES)
    return SwitchWide(wideVertices, on);
#else
    return false;
#endif
}

void PlainVertexCommand(ChannelState& state, const float object[4])
{
    std::vector<GpVertex>& vertices = state.vertices;
    if (vertices.size() == vertices.capacity()) [[unlikely]] {
        AnyVertex(state, object, true);
        return;
    }
    vertices.emplace_back();
    GpVertex& v = vertices.back();
#if defined(QX4R_WIDE_VERTICES)
    if (wideVertices.load(std::memory_order_relaxed)) {
        PlainVertexWide(state, object, v);
        return;
    }
#endif
    PlainVertex(state, object, v);
}

void VertexCommand(ChannelState& state, const float object[4], bool rgba)
{
    if (!PlainVertexState(state, rgba)) [[unlikely]] {
        AnyVertex(state, object, rgba);
        return;
    }
    PlainVertexCommand(state, object);
}

namespace {

// The polygons of a primitive of triangles (4) to polygon (9), in order.
template <bool General>
void AssemblePolygonsAs(Assembly& as, uint32_t code, std::vector<GpVertex>& vertices)
{
    std::size_t n = vertices.size();
    switch (code) {
    case 4:  // triangles
        for (std::size_t i = 0; i + 2 < n; i += 3) {
            DrawTriangle<General>(as, vertices[i], vertices[i + 1], vertices[i + 2], OwnEdge);
        }
        break;
    case 5:  // triangle strip
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (i & 1) {
                DrawTriangle<General>(as, vertices[i + 1], vertices[i], vertices[i + 2], ForcedEdge);
            } else {
                DrawTriangle<General>(as, vertices[i], vertices[i + 1], vertices[i + 2], ForcedEdge);
            }
        }
        break;
    case 6:  // triangle fan
        for (std::size_t i = 1; i + 1 < n; ++i) {
            DrawTriangle<General>(as, vertices[0], vertices[i], vertices[i + 1], ForcedEdge);
        }
        break;
    case 7:  // quads
        for (std::size_t i = 0; i + 3 < n; i += 4) {
            DrawQuad<General>(as, vertices[i], vertices[i + 1], vertices[i + 2], vertices[i + 3], vertices[i + 3], OwnEdge);
        }
        break;
    case 8:  // quad strip
        // The quad of the pairs (q1, q2) and (q3, q4) goes round q1 q2 q4 q3; started at q3 it is
        // cut along q2-q3 into (q3, q1, q2) and (q3, q2, q4), q4 provoking.
        for (std::size_t i = 0; i + 3 < n; i += 2) {
            DrawQuad<General>(as, vertices[i], vertices[i + 1], vertices[i + 3], vertices[i + 2], vertices[i + 3], ForcedEdge);
        }
        break;
    case 9:  // polygon
        if (n >= 3) {
            thread_local std::vector<GpVertex*> corners;
            thread_local std::vector<EdgeRule> edges;
            corners.resize(n);
            edges.assign(n, OwnEdge);
            for (std::size_t i = 0; i < n; ++i) {
                corners[i] = &vertices[i];
            }
            DrawPolygon<General>(as, n, corners.data(), edges.data(), vertices[0]);
        }
        break;
    default:
        break;
    }
}

void AssemblePolygons(Assembly& as, uint32_t code, std::vector<GpVertex>& vertices)
{
    if (generalPolygons.load(std::memory_order_relaxed)) {
        AssemblePolygonsAs<true>(as, code, vertices);
    } else {
        AssemblePolygonsAs<false>(as, code, vertices);
    }
}

}  // namespace

void EndPrimitive(ChannelState& state, const ChannelWindow& window, FrameMemories& memories)
{
    std::vector<GpVertex> vertices;
    vertices.swap(state.vertices);
    uint32_t code = state.primitive;
    Assembly as{state, {}, MakeViewport(state), {}, {}, 0};
    PreparePipe(state, window, memories, &as.pipe);
    as.setup.pipe = &as.pipe;
    as.setup.state = &state;
    as.setup.smooth = state.smooth;
    as.setup.fog = state.Enabled(GpCapFog);
    TextureSampler sampler;
    as.setup.sampler = PrepareTextureSampler(state, memories, window.rgba, &sampler) ? &sampler : nullptr;
    for (int i = 0; i < 4; ++i) {
        as.setup.fogColour[i] = state.fogColour[i] * 255.0f;
    }
    if (!window.rgba) {
        as.setup.fogColour[0] = state.fogIndex;
    }
    std::size_t n = vertices.size();
    if (code == 17 || code <= 3) {
        LightAll(state, vertices);  // points and lines are never culled
    } else {
        // Polygons: a vertex inside every clip plane has its window position once, however
        // many polygons share it; culling reads it before anything is lit. The viewport is
        // copied so that its values stay in registers: the vertices' stores cannot reach a copy
        // of its own.
        const Viewport vp = as.vp;
        for (GpVertex& v : vertices) {
            if (!v.clipCodes) {
                ToWindow(vp, v, false);
            }
        }
    }
    switch (code) {
    case 17:  // points
        for (GpVertex& v : vertices) {
            if (v.clipCodes) {
                continue;
            }
            ToWindow(as.vp, v, false);
            RasterPoint(as.setup, ToRaster(v, 0), 0);
        }
        break;
    case 1:  // lines
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            as.stippleCounter = 0;
            DrawSegment(as, vertices[i], vertices[i + 1]);
        }
        break;
    case 2:  // line loop
    case 3:  // line strip
        for (std::size_t i = 0; i + 1 < n; ++i) {
            DrawSegment(as, vertices[i], vertices[i + 1]);
        }
        if (code == 2 && n >= 2) {
            DrawSegment(as, vertices[n - 1], vertices[0]);
        }
        break;
    default:
        if (state.unlitVertices && WaitingVertices::Batched(state)) {
            WaitingVertices waiting(state);
            as.marking = &waiting;
            AssemblePolygons(as, code, vertices);
            as.marking = nullptr;
        }
        AssemblePolygons(as, code, vertices);
        break;
    }
    vertices.clear();
    state.vertices.swap(vertices);  // keep the capacity for the next primitive
    state.unlitVertices = false;
}

void SetRasterPosition(ChannelState& state, const ChannelWindow&, const float object[4])
{
    UpdateDerived(state);
    float eye[4], clip[4];
    Transform(state.modelview, object, eye);
    Transform(state.projection, eye, clip);
    float w = clip[3];
    bool valid = clip[0] >= -w && clip[0] <= w && clip[1] >= -w && clip[1] <= w && clip[2] >= -w && clip[2] <= w;
    if (valid && (ClipCodes(state, Load4(clip), Load4(eye)) & ~0x3Fu)) {
        valid = false;
    }
    state.rasterValid = valid;
    if (!valid) {
        return;
    }
    Viewport vp = MakeViewport(state);
    GpVertex v;
    std::memcpy(v.clip, clip, sizeof(clip));
    ToWindow(vp, v, false);
    state.rasterWindow[0] = v.window[0] - kBias;
    state.rasterWindow[1] = v.window[1] - kBias;
    state.rasterWindow[2] = v.window[2] / (float)kDepthMax;
    if (state.Enabled(GpCapLighting)) {
        float n[4] = {state.normal[0], state.normal[1], state.normal[2], 0};
        float en[4];
        Transform(state.normalMatrix, n, en);
        if (state.Enabled(GpCapNormalize)) {
            Normalise3(en);
        }
        float lit[2][4];
        LightVertex(state, eye, en, lit);
        for (int i = 0; i < 4; ++i) {
            state.rasterColour[i] = lit[0][i] / 255.0f;
        }
    } else {
        std::memcpy(state.rasterColour, state.colour, sizeof(state.rasterColour));
    }
    state.rasterIndex = state.index;
    state.rasterEyeZ = eye[2];
    std::memcpy(state.rasterTexCoord, state.texCoord, sizeof(state.rasterTexCoord));
}

}  // namespace sim::fw
