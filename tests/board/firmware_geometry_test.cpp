// The geometry processors' per-vertex work (transform, frustum and plane codes, colour
// conversion, the eye normal and lighting) against plain forms that take one value at a time:
// the board works on four lanes at once and skips work whose result it knows, and must give the
// same bits for every input, -0, infinities and NaN included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gp_commands.h"
#include "sim/board/board.h"
#include "sim/board/firmware_internal.h"

namespace {

using sim::fw::ChannelState;
using sim::fw::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same value: the same bits, or NaN for both (what a NaN carries is never looked at).
bool Same(float a, float b)
{
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

std::string Show(const float* v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += (i ? " " : "") + std::to_string(v[i]) + (std::signbit(v[i]) && v[i] == 0 ? "(-0)" : "");
    }
    return s;
}

void ExpectSame(const float* got, const float* want, int n, const std::string& what)
{
    for (int i = 0; i < n; ++i) {
        if (!Same(got[i], want[i])) {
            ADD_FAILURE() << what << ": got " << Show(got, n) << ", want " << Show(want, n);
            return;
        }
    }
}

// ---- the plain forms -----------------------------------------------------------------------

void PlainTransform(const Matrix& m, const float in[4], float out[4])
{
    float r[4];
    for (int row = 0; row < 4; ++row) {
        r[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
    }
    std::memcpy(out, r, sizeof(r));
}

void PlainNormalise(float v[3])
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

uint32_t PlainClipCodes(const ChannelState& state, const float clip[4], const float eye[4])
{
    uint32_t codes = 0;
    float w = clip[3];
    if (!(clip[0] >= -w)) codes |= 0x01;
    if (!(clip[0] <= w)) codes |= 0x02;
    if (!(clip[1] >= -w)) codes |= 0x04;
    if (!(clip[1] <= w)) codes |= 0x08;
    if (!(clip[2] >= -w)) codes |= 0x10;
    if (!(clip[2] <= w)) codes |= 0x20;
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

// One light at the eye point v, everything worked out afresh: no constants, no shortcuts.
bool PlainLightGeometry(const ChannelState& state, int l, const float v[3], float vp[3], float h[3],
                        float* attenuation)
{
    const sim::fw::LightState& light = state.lights[l];
    *attenuation = 1.0f;
    if (light.position[3] != 0.0f) {
        for (int i = 0; i < 3; ++i) {
            vp[i] = light.position[i] / light.position[3] - v[i];
        }
        float d = std::sqrt(vp[0] * vp[0] + vp[1] * vp[1] + vp[2] * vp[2]);
        float k = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
        *attenuation = k > 0 ? 1.0f / k : 1.0f;
    } else {
        std::memcpy(vp, light.position, 3 * sizeof(float));
    }
    PlainNormalise(vp);
    if (light.spotCutoff != 180.0f) {
        float dir[3] = {light.spotDirection[0], light.spotDirection[1], light.spotDirection[2]};
        PlainNormalise(dir);
        float cosine = -(vp[0] * dir[0] + vp[1] * dir[1] + vp[2] * dir[2]);
        if (cosine >= std::cos(light.spotCutoff * 0.017453292f)) {
            *attenuation *= sim::fw::SpecularPower(std::max(cosine, 0.0f), light.spotExponent);
        } else {
            *attenuation = 0;
        }
    }
    if (*attenuation == 0) {
        return false;
    }
    if (state.localViewer) {
        float e[3] = {-v[0], -v[1], -v[2]};
        PlainNormalise(e);
        for (int i = 0; i < 3; ++i) {
            h[i] = vp[i] + e[i];
        }
    } else {
        h[0] = vp[0];
        h[1] = vp[1];
        h[2] = vp[2] + 1.0f;
    }
    PlainNormalise(h);
    return true;
}

// OpenGL 1.1 lighting, face by face and light by light, a channel at a time.
void PlainLightVertex(const ChannelState& state, const float eye[4], const float normal[3], float out[2][4])
{
    int faces = state.twoSide ? 2 : 1;
    float v[3] = {0, 0, 0};
    if (eye[3] != 0.0f) {
        v[0] = eye[0] / eye[3];
        v[1] = eye[1] / eye[3];
        v[2] = eye[2] / eye[3];
    }
    for (int face = 0; face < faces; ++face) {
        const sim::fw::MaterialState& m = state.materials[face];
        float n[3] = {normal[0], normal[1], normal[2]};
        if (face == 1) {
            n[0] = -n[0];
            n[1] = -n[1];
            n[2] = -n[2];
        }
        float c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = m.emission[i] + state.modelAmbient[i] * m.ambient[i];
        }
        for (int l = 0; l < 16; ++l) {
            if (!state.Enabled((uint32_t)l)) {
                continue;
            }
            const sim::fw::LightState& light = state.lights[l];
            float vp[3], h[3], attenuation;
            if (!PlainLightGeometry(state, l, v, vp, h, &attenuation)) {
                continue;
            }
            float sum[3];
            for (int i = 0; i < 3; ++i) {
                sum[i] = light.ambient[i] * m.ambient[i];
            }
            float nl = std::max(n[0] * vp[0] + n[1] * vp[1] + n[2] * vp[2], 0.0f);
            if (nl > 0) {
                float nh = std::max(n[0] * h[0] + n[1] * h[1] + n[2] * h[2], 0.0f);
                float spec = nh > 0 ? sim::fw::SpecularPower(nh, m.shininess) : (m.shininess == 0 ? 1.0f : 0.0f);
                for (int i = 0; i < 3; ++i) {
                    sum[i] += light.diffuse[i] * m.diffuse[i] * nl + light.specular[i] * m.specular[i] * spec;
                }
            }
            for (int i = 0; i < 3; ++i) {
                c[i] += attenuation * sum[i];
            }
        }
        for (int i = 0; i < 3; ++i) {
            out[face][i] = std::clamp(c[i], 0.0f, 1.0f) * 255.0f;
        }
        out[face][3] = std::clamp(m.diffuse[3], 0.0f, 1.0f) * 255.0f;
    }
    if (faces == 1) {
        std::memcpy(out[1], out[0], sizeof(out[0]));
    }
}

// ---- inputs --------------------------------------------------------------------------------

Matrix Columns(std::initializer_list<float> values)
{
    Matrix m{};
    std::copy(values.begin(), values.end(), m.begin());
    return m;
}

struct NamedMatrix {
    const char* what;
    Matrix m;
};

const NamedMatrix kMatrices[] = {
    {"identity", Columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    // rotation about z by 30 degrees, scale, translation: the last row is 0 0 0 1
    {"affine", Columns({0.8660254f, 0.5f, 0, 0, -1.0f, 1.7320508f, 0, 0, 0, 0, 3, 0, 5, -2, -7, 1})},
    // a perspective frustum (near 1, far 10)
    {"projective", Columns({1.5f, 0, 0, 0, 0, 2, 0, 0, 0.25f, -0.5f, -1.2222222f, -1, 0, 0, -2.2222222f, 0})},
    // zero entries with a negative sign, and entries whose products overflow
    {"signed_zeros_and_large",
     Columns({-0.0f, 1, -0.0f, 0, 3e38f, -0.0f, 1, 0, 0, 2, -0.0f, -0.0f, 1, -0.0f, 1e-30f, 1})},
};

// Object points: ordinary, on the frustum's edges, w of 0 and -0, signed zeros, infinities,
// NaN, and values whose products overflow.
const float kObjects[][4] = {
    {0.25f, -0.5f, 0.75f, 1},   {1, 1, 1, 1},          {-1, -1, -1, 1},        {0.5f, 0.5f, -3, 1},
    {2, -3, 4, 0},              {2, -3, 4, -0.0f},     {-0.0f, -0.0f, -0.0f, 1}, {0, -0.0f, 0, -0.0f},
    {kInf, 0, 0, 1},            {0, -kInf, 0, 1},      {1, 2, 3, kInf},        {kNaN, 0, 0, 1},
    {0, 0, 0, kNaN},            {3e38f, 3e38f, 0, 1},  {-1e-40f, 1e-40f, 0, 1}, {0.1f, 0.2f, 0.3f, 2.5f},
};

// Normals: unit, unnormalised, zero of either sign, infinite and NaN.
const float kNormals[][3] = {
    {0, 0, 1}, {0.6f, -0.8f, 0}, {3, 4, 12}, {0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {-0.0f, 1, 0},
    {kInf, 0, 0}, {kNaN, 1, 0}, {1e-30f, 1e-30f, 0}, {-2, -2, -1},
};

// ---- transform, codes, colours and normals --------------------------------------------------

// Both versions of the plain vertex's path where the processor has AVX, else the one.
TEST(VertexGeometry, TransformCodesColourAndNormalAsThePlainForms)
{
    const float colours[][4] = {{0.5f, 0.25f, 1, 1}, {-0.0f, 2, -1, 0}, {kNaN, 0.999f, 1e-40f, kInf}};
    const bool wide = sim::fw::UseWideVertexPath(true);
    for (bool wideWay : {false, true}) {
        if (wideWay && !wide) {
            continue;
        }
        sim::fw::UseWideVertexPath(wideWay);
        for (const NamedMatrix& modelview : kMatrices) {
            for (const NamedMatrix& projection : kMatrices) {
                for (int planes = 0; planes < 2; ++planes) {
                    for (int lit = 0; lit < 3; ++lit) {  // unlit, lit, lit with normals normalised
                        ChannelState state;
                        state.modelview = modelview.m;
                        state.projection = projection.m;
                        state.compositeStale = state.normalStale = true;
                        if (planes) {
                            const float p0[4] = {1, 0, 0, 0.5f}, p3[4] = {-0.0f, 1, -1, 0}, p5[4] = {0, 0, 0, -0.0f};
                            std::memcpy(state.clipPlanes[0], p0, sizeof(p0));
                            std::memcpy(state.clipPlanes[3], p3, sizeof(p3));
                            std::memcpy(state.clipPlanes[5], p5, sizeof(p5));
                            state.enables |= 1ull << GpCapClipPlane0 | 1ull << (GpCapClipPlane0 + 3) |
                                             1ull << (GpCapClipPlane0 + 5);
                        }
                        if (lit) {
                            state.enables |= 1ull << GpCapLighting | (lit == 2 ? 1ull << GpCapNormalize : 0);
                        }
                        int k = 0;
                        for (const auto& object : kObjects) {
                            const float* colour = colours[k % 3];
                            const float* normal = kNormals[k % 10];
                            ++k;
                            std::memcpy(state.colour, colour, sizeof(state.colour));
                            std::memcpy(state.normal, normal, sizeof(state.normal));
                            state.vertices.clear();
                            sim::fw::VertexCommand(state, object, true);
                            ASSERT_EQ(state.vertices.size(), 1u);
                            const sim::fw::GpVertex& v = state.vertices[0];
                            std::string what = std::string(modelview.what) + " x " + projection.what + ", object " +
                                               Show(object, 4) + (planes ? ", planes" : "") + (lit ? ", lit" : "") +
                                               (lit == 2 ? ", normalised" : "") +
                                               (wideWay ? ", AVX" : "");
                            float eye[4], clip[4];
                            PlainTransform(state.modelview, object, eye);
                            PlainTransform(state.projection, eye, clip);
                            ExpectSame(v.eye, eye, 4, what + ": eye");
                            ExpectSame(v.clip, clip, 4, what + ": clip");
                            EXPECT_EQ(v.clipCodes, PlainClipCodes(state, clip, eye)) << what;
                            if (lit) {
                                float en[4], n4[4] = {normal[0], normal[1], normal[2], 0};
                                PlainTransform(state.normalMatrix, n4, en);
                                if (state.Enabled(GpCapNormalize)) {
                                    PlainNormalise(en);
                                }
                                EXPECT_FALSE(v.lit) << what;
                                ExpectSame(v.normal, en, 3, what + ": normal " + Show(normal, 3));
                            } else {
                                float units[4];
                                for (int i = 0; i < 4; ++i) {
                                    units[i] = std::clamp(colour[i], 0.0f, 1.0f) * 255.0f;
                                }
                                ExpectSame(v.colour[0], units, 4, what + ": front colour");
                                ExpectSame(v.colour[1], units, 4, what + ": back colour");
                                // Untextured and unfogged: the coordinates (0, 0, 0, 1) and a factor of 1.
                                const float texture[4] = {0, 0, 0, 1}, fog = 1;
                                EXPECT_TRUE(v.lit) << what;
                                ExpectSame(v.texture, texture, 4, what + ": texture");
                                ExpectSame(&v.fog, &fog, 1, what + ": fog");
                            }
                        }
                    }
                }
            }
        }
    }
    sim::fw::UseWideVertexPath(wide);
}

// The frustum codes of every coordinate on each side of -w and w, on them, at the infinities and
// NaN, for every kind of w: those of the plain tests, each bit on its own.
TEST(VertexGeometry, FrustumCodesOfEveryCoordinateAgainstEveryW)
{
    const float coordinates[] = {-kInf, -2, -1, -0.0f, 0, 0.5f, 1, 2, kInf, kNaN};
    const float ws[] = {1, 2, 0, -0.0f, -1, kInf, -kInf, kNaN, 1e-30f};
    ChannelState state;
    for (float w : ws) {
        for (float x : coordinates) {
            for (float y : coordinates) {
                for (float z : coordinates) {
                    const float clip[4] = {x, y, z, w}, eye[4] = {0, 0, 0, 1};
                    uint32_t codes = sim::fw::FrustumCodes(sim::fw::Load4(clip));
                    ASSERT_EQ(codes, PlainClipCodes(state, clip, eye)) << "clip " << Show(clip, 4);
                }
            }
        }
    }
}

// A conversion to an integer saturates as the plain form does: NaN gives 0, everything else is
// clamped to +-2^46 and truncated toward 0.
TEST(Conversions, SaturateAsThePlainForm)
{
    auto plain = [](double v) -> int64_t {
        if (std::isnan(v)) {
            return 0;
        }
        return (int64_t)std::clamp(v, -sim::fw::kSaturation, sim::fw::kSaturation);
    };
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             0.999999,
                             -1.5,
                             123456.75,
                             -98765.25,
                             sim::fw::kSaturation,
                             -sim::fw::kSaturation,
                             std::nextafter(sim::fw::kSaturation, 1e300),
                             std::nextafter(-sim::fw::kSaturation, -1e300),
                             std::nextafter(sim::fw::kSaturation, 0.0),
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        EXPECT_EQ(sim::fw::Saturate(v), plain(v)) << v;
    }
}

// A triangle's facing is the plain sum over its edges, which a polygon of four corners (the
// triangle with its last corner twice, whose extra edge adds 0) still takes one edge at a time:
// seeded slivers of almost no area, of either winding, culled back or front with either front
// face, give the same pixels both ways.
TEST(Facing, ATrianglesFacingIsThePlainSumOverItsEdges)
{
    auto memories = std::make_unique<sim::FrameMemories>();
    sim::ChannelWindow window;
    window.valid = true;
    window.width = 64;
    window.height = 64;
    uint32_t seed = 2027;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    struct Corners {
        float p[3][2];
    };
    std::vector<Corners> triangles;
    for (int k = 0; k < 400; ++k) {
        Corners t;
        float ax = next() * 2.2f - 1.1f, ay = next() * 2.2f - 1.1f;
        float bx = next() * 2.2f - 1.1f, by = next() * 2.2f - 1.1f;
        // The third corner on the line through the first two, moved off it by as little as a few
        // units in the last place, or by a pixel.
        float along = next() * 1.4f - 0.2f;
        float off = (k % 4 == 0 ? 1e-2f : k % 4 == 1 ? 1e-5f : 1e-7f) * (next() - 0.5f);
        float cx = ax + along * (bx - ax) - off * (by - ay), cy = ay + along * (by - ay) + off * (bx - ax);
        t = {{{ax, ay}, {bx, by}, {cx, cy}}};
        triangles.push_back(t);
    }
    auto draw = [&](bool polygon, uint32_t cullFace, uint32_t frontFace) {
        for (int y = 0; y < 64; ++y) {
            std::fill_n(memories->back.get() + sim::FrameMemories::Index(0, y), 64, 0u);
        }
        ChannelState state;
        sim::fw::LoadIdentity(&state.modelview);
        sim::fw::LoadIdentity(&state.projection);
        sim::fw::LoadIdentity(&state.texture);
        state.viewport[2] = state.viewport[3] = 64;
        state.viewportSet = true;
        state.enables |= 1ull << GpCapCullFace;
        state.cullFace = cullFace;
        state.frontFace = frontFace;
        for (const Corners& t : triangles) {
            state.primitive = polygon ? 9 : 4;
            for (int i = 0; i < (polygon ? 4 : 3); ++i) {
                const float* c = t.p[std::min(i, 2)];
                const float object[4] = {c[0], c[1], 0, 1};
                sim::fw::VertexCommand(state, object, true);
            }
            sim::fw::EndPrimitive(state, window, *memories);
        }
        std::vector<uint32_t> picture;
        for (int y = 0; y < 64; ++y) {
            const uint32_t* row = memories->back.get() + sim::FrameMemories::Index(0, y);
            picture.insert(picture.end(), row, row + 64);
        }
        return picture;
    };
    for (uint32_t cullFace : {0u, 1u}) {
        for (uint32_t frontFace : {0u, 1u}) {
            std::vector<uint32_t> triangle = draw(false, cullFace, frontFace);
            ASSERT_NE(std::count(triangle.begin(), triangle.end(), 0u), (std::ptrdiff_t)triangle.size());
            EXPECT_EQ(triangle, draw(true, cullFace, frontFace)) << "cull " << cullFace << ", front " << frontFace;
        }
    }
}

// The raster position goes through the same transform, codes and window mapping as a vertex.
TEST(VertexGeometry, RasterPositionAsThePlainForms)
{
    sim::ChannelWindow window;
    window.valid = true;
    window.width = 320;
    window.height = 240;
    for (const NamedMatrix& modelview : kMatrices) {
        for (const NamedMatrix& projection : kMatrices) {
            ChannelState state;
            state.modelview = modelview.m;
            state.projection = projection.m;
            state.compositeStale = state.normalStale = true;
            const int viewport[4] = {10, 20, 300, 201};
            std::memcpy(state.viewport, viewport, sizeof(viewport));
            state.viewportSet = true;
            state.depthNear = 0.25f;
            state.depthFar = 0.75f;
            const float plane[4] = {1, -0.0f, 0, 0.5f};
            std::memcpy(state.clipPlanes[2], plane, sizeof(plane));
            state.enables |= 1ull << (GpCapClipPlane0 + 2);
            for (const auto& object : kObjects) {
                sim::fw::SetRasterPosition(state, window, object);
                float eye[4], clip[4];
                PlainTransform(state.modelview, object, eye);
                PlainTransform(state.projection, eye, clip);
                bool valid = PlainClipCodes(state, clip, eye) == 0;
                std::string what =
                    std::string(modelview.what) + " x " + projection.what + ", object " + Show(object, 4);
                ASSERT_EQ(state.rasterValid, valid) << what;
                if (!valid) {
                    continue;
                }
                // The viewport mapping, one coordinate at a time.
                float w = (float)viewport[2], h = (float)viewport[3];
                float scale[3] = {w / 2, h / 2, (float)((0.75 - 0.25) * sim::fw::kDepthMax / 2)};
                const float bias = sim::fw::kBias;
                float offset[3] = {bias + (float)viewport[0] + w / 2, bias + (float)viewport[1] + h / 2,
                                   (float)((0.75 + 0.25) * sim::fw::kDepthMax / 2)};
                float at[3];
                for (int i = 0; i < 3; ++i) {
                    if (clip[3] == 1.0f) {
                        at[i] = clip[i] * scale[i] + offset[i];
                    } else {
                        float inv = clip[3] != 0.0f ? 1.0f / clip[3] : 0.0f;
                        at[i] = clip[i] * scale[i] * inv + offset[i];
                    }
                }
                const float want[3] = {at[0] - bias, at[1] - bias, at[2] / (float)sim::fw::kDepthMax};
                ExpectSame(state.rasterWindow, want, 3, what);
            }
        }
    }
}

// ---- lighting --------------------------------------------------------------------------------

struct LightCase {
    const char* what;
    void (*setUp)(ChannelState&);
};

void Colours(sim::fw::LightState& light, float ambient, float diffuse, float specular)
{
    for (int i = 0; i < 3; ++i) {
        light.ambient[i] = ambient * (float)(i + 1) / 3;
        light.diffuse[i] = diffuse * (float)(3 - i) / 3;
        light.specular[i] = specular;
    }
}

void Position(sim::fw::LightState& light, float x, float y, float z, float w)
{
    const float p[4] = {x, y, z, w};
    std::memcpy(light.position, p, sizeof(p));
}

void Enable(ChannelState& s, int light)
{
    s.enables |= 1ull << light;
}

void Shiny(ChannelState& s, float shininess)
{
    for (auto& m : s.materials) {
        const float specular[4] = {0.9f, 0.8f, 0.7f, 1}, emission[4] = {0.05f, 0, 0.1f, 1};
        std::memcpy(m.specular, specular, sizeof(specular));
        std::memcpy(m.emission, emission, sizeof(emission));
        m.shininess = shininess;
    }
    s.materials[1].diffuse[0] = 0.1f;
    s.materials[1].diffuse[3] = 0.5f;
}

const LightCase kLightCases[] = {
    {"directional",
     [](ChannelState& s) {
         Position(s.lights[0], 0.5f, 1, 1, 0);
         Colours(s.lights[0], 0.1f, 1, 1);
         Enable(s, 0);
         Shiny(s, 32);
     }},
    {"directional_and_positional_unattenuated",  // the lit workload of the benchmarks
     [](ChannelState& s) {
         Position(s.lights[0], 0.5f, 1, 1, 0);
         Position(s.lights[1], -1, 0.5f, 2, 1);
         Colours(s.lights[1], 0.3f, 0.6f, 0.9f);
         Enable(s, 0);
         Enable(s, 1);
         Shiny(s, 32);
     }},
    {"positional_attenuated_and_spot",
     [](ChannelState& s) {
         Position(s.lights[2], 2, 3, -4, 2);
         s.lights[2].attenuation[1] = 0.1f;
         s.lights[2].attenuation[2] = 0.01f;
         Colours(s.lights[2], 0.2f, 0.8f, 0.5f);
         Position(s.lights[9], 0, 0, 5, 1);
         const float dir[3] = {0, 0.2f, -3};
         std::memcpy(s.lights[9].spotDirection, dir, sizeof(dir));
         s.lights[9].spotCutoff = 40;
         s.lights[9].spotExponent = 2.5f;
         Colours(s.lights[9], 0.1f, 1, 1);
         Enable(s, 2);
         Enable(s, 9);
         Shiny(s, 7.5f);  // a fractional exponent: the library's power
     }},
    {"local_viewer_two_sided_shininess_0",
     [](ChannelState& s) {
         s.localViewer = true;
         s.twoSide = true;
         Position(s.lights[0], 0.3f, -0.5f, 1, 0);
         Position(s.lights[15], 1, 1, 1, 1);
         Colours(s.lights[15], 0.05f, 0.7f, 0.7f);
         Enable(s, 0);
         Enable(s, 15);
         Shiny(s, 0);
     }},
    {"two_sided_spot_exponent_16_and_zero_attenuation",
     [](ChannelState& s) {
         s.twoSide = true;
         Position(s.lights[3], -1, -1, 2, 1);
         s.lights[3].spotCutoff = 90;
         s.lights[3].spotExponent = 16;
         s.lights[3].attenuation[0] = 0;  // k of 0: no attenuation
         Colours(s.lights[3], 0.2f, 0.9f, 0.4f);
         Position(s.lights[4], -0.0f, 0, -1, 0);  // facing away from most normals
         Enable(s, 3);
         Enable(s, 4);
         Shiny(s, 128);
     }},
    {"negative_w_and_unattenuated_with_negative_zero_factors",
     [](ChannelState& s) {
         Position(s.lights[5], 1, 2, 3, -0.5f);
         s.lights[5].attenuation[1] = -0.0f;
         s.lights[5].attenuation[2] = -0.0f;
         Colours(s.lights[5], 0.5f, 0.5f, 0.5f);
         s.localViewer = true;
         Enable(s, 5);
         Shiny(s, 5);
     }},
    {"bright_saturating",
     [](ChannelState& s) {
         Position(s.lights[7], 0, 0, 1, 0);
         Position(s.lights[8], 0, 0, 0.5f, 1);
         Colours(s.lights[7], 2, 3, 4);
         Colours(s.lights[8], 1, 2, 3);
         s.lights[8].attenuation[2] = 0.05f;  // quadratic only
         s.modelAmbient[0] = -1;  // a negative ambient: the sum clamps at 0
         Enable(s, 7);
         Enable(s, 8);
         Shiny(s, 1);
     }},
};

// Eye points: w of 1 (the usual), other w, w of 0, -0, infinite and NaN, the origin and points
// beyond float range.
const float kEyePoints[][4] = {
    {0.25f, -0.5f, -3, 1}, {0, 0, 0, 1},  {-0.0f, 0, -0.0f, 1}, {2, 4, -8, 2},     {1, 2, 3, 0},
    {1, 2, 3, -0.0f},      {1, -1, -5, -1}, {kInf, 0, -1, 1},   {0, 0, -kInf, 1}, {1, 2, 3, kInf},
    {kNaN, 0, -1, 1},      {0, 0, 0, kNaN}, {3e38f, 3e38f, -3e38f, 1}, {0.5f, 0.5f, 0.5f, 1e-40f},
    {-1, 1, 1, 1},         {0, 0, 5, 1},  // the second: on the spot light's position
};

class Lighting : public ::testing::TestWithParam<LightCase> {};

TEST_P(Lighting, GivesThePlainFormsColoursForEveryVertex)
{
    ChannelState state;
    state.enables |= 1ull << GpCapLighting;
    GetParam().setUp(state);
    for (int pass = 0; pass < 2; ++pass) {  // the second with the light constants kept from the first
        if (pass == 0) {
            state.lightConstantsValid = 0;
        }
        for (const auto& eye : kEyePoints) {
            for (const auto& normal : kNormals) {
                float got[2][4], want[2][4];
                sim::fw::LightVertex(state, eye, normal, got);
                PlainLightVertex(state, eye, normal, want);
                std::string what = "eye " + Show(eye, 4) + ", normal " + Show(normal, 3) + ", pass " +
                                   std::to_string(pass);
                ExpectSame(got[0], want[0], 4, what + ": front");
                ExpectSame(got[1], want[1], 4, what + ": back");
            }
        }
    }
}

// Waiting vertices lit up to four at a time, each lane a different eye point and normal (and with
// colour material a colour of its own), give every vertex the colours it gets alone.
TEST_P(Lighting, FourAtATimeGivesThePlainFormsColours)
{
    // Colour material off, then tracking each mode on both faces, the front or the back.
    const uint32_t tracking[][2] = {{0, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {1, 4}, {2, 4}};
    const float colours[][4] = {{0.9f, 0.1f, 0.4f, 0.75f}, {2, -1, 0.5f, 1}, {0.2f, 0.3f, 0.7f, -0.0f},
                                {kNaN, 0.5f, 1, 0.5f}, {0.05f, 0.95f, 0.6f, 1}};
    // Both forms of the four-at-a-time lighting, where the processor has the wide one.
    const bool wideAvailable = sim::fw::UseWideLighting(true);
    for (bool wide : {false, true}) {
        if (wide && !wideAvailable) {
            continue;
        }
        sim::fw::UseWideLighting(wide);
        for (const auto& [face, mode] : tracking) {
            ChannelState state;
            state.enables |= 1ull << GpCapLighting | (face ? 1ull << GpCapColorMaterial : 0);
            state.colourMaterialFace = face;
            state.colourMaterialMode = mode;
            GetParam().setUp(state);
            // The materials hold the current colour where they track it, as the executor keeps them.
            sim::fw::TrackColour(state, state.colour);
            const ChannelState before = state;
            const std::size_t points = std::size(kEyePoints), normals = std::size(kNormals);
            for (int count = 1; count <= 4; ++count) {
                for (std::size_t first = 0; first < points * normals; first += 3) {
                    sim::fw::GpVertex vertices[4];
                    sim::fw::GpVertex* batch[4];
                    for (int k = 0; k < count; ++k) {
                        // Neighbouring lanes take different eye points, normals and colours.
                        std::size_t at = (first + (std::size_t)k * 7) % (points * normals);
                        std::memcpy(vertices[k].eye, kEyePoints[at % points], sizeof(vertices[k].eye));
                        std::memcpy(vertices[k].normal, kNormals[at / points], sizeof(vertices[k].normal));
                        std::memcpy(vertices[k].trackedColour, colours[at % std::size(colours)],
                                    sizeof(vertices[k].trackedColour));
                        vertices[k].lit = false;
                        batch[k] = &vertices[k];
                    }
                    sim::fw::LightVertices(state, batch, count);
                    for (int k = 0; k < count; ++k) {
                        float want[2][4];
                        ChannelState alone = before;
                        if (face) {
                            sim::fw::TrackColour(alone, vertices[k].trackedColour);
                        }
                        PlainLightVertex(alone, vertices[k].eye, vertices[k].normal, want);
                        std::string what = std::string(wide ? "wide, " : "") + "tracking " + std::to_string(face) +
                                           "/" + std::to_string(mode) + ", lane " + std::to_string(k) + " of " +
                                           std::to_string(count) + ", eye " + Show(vertices[k].eye, 4) + ", normal " +
                                           Show(vertices[k].normal, 3);
                        EXPECT_TRUE(vertices[k].lit) << what;
                        ExpectSame(vertices[k].colour[0], want[0], 4, what + ": front");
                        ExpectSame(vertices[k].colour[1], want[1], 4, what + ": back");
                    }
                    // Afterwards the materials are as they were: tracking the current colour.
                    for (int m = 0; m < 2; ++m) {
                        ASSERT_EQ(std::memcmp(&state.materials[m], &before.materials[m], sizeof(state.materials[m])),
                                  0);
                    }
                }
            }
        }
    }
    sim::fw::UseWideLighting(true);
}

// The kinds of light the four-at-a-time lighting treats apart, with the exponent `e` as the spot
// exponent where there is a spot: the same direction for every vertex (with and without a spot),
// a position with and without attenuation, one whose attenuation is 0 for far points, and spots.
struct LightKind {
    const char* what;
    void (*setUp)(sim::fw::LightState&, float e);
};

const LightKind kLightKinds[] = {
    {"directional", [](sim::fw::LightState& l, float) { Position(l, 0.5f, 1, 1, 0); }},
    {"directional_spot",
     [](sim::fw::LightState& l, float e) {
         Position(l, 0, -0.3f, 1, 0);
         const float dir[3] = {0, 0.3f, -1};
         std::memcpy(l.spotDirection, dir, sizeof(dir));
         l.spotCutoff = 60;
         l.spotExponent = e;
     }},
    {"positional", [](sim::fw::LightState& l, float) { Position(l, -1, 0.5f, 2, 1); }},
    {"positional_attenuated",
     [](sim::fw::LightState& l, float) {
         Position(l, 3, -2, 1, 0.5f);
         l.attenuation[0] = 0.5f;
         l.attenuation[1] = 0.25f;
         l.attenuation[2] = 0.125f;  // d * d overflows for the far points: k infinite, attenuation 0
     }},
    {"positional_spot",
     [](sim::fw::LightState& l, float e) {
         Position(l, 0, 0, 6, 1);
         const float dir[3] = {0.1f, -0.2f, -2};
         std::memcpy(l.spotDirection, dir, sizeof(dir));
         l.spotCutoff = 35;
         l.spotExponent = e;
         l.attenuation[1] = 0.05f;
     }},
};

// Exponents: 0, whole ones of every pattern of bits up to 128, fractional ones (the library's
// power) and one just past the whole range.
const float kExponents[] = {0, 1, 2, 3, 5, 6, 7, 8, 31, 32, 33, 64, 96, 100, 127, 128, 0.5f, 7.5f, 127.75f, 128.5f};

// Seeded vertices lit four at a time with every kind of light in the first and second place
// (alone and with a directional light before it), every exponent, one face and two, the viewer
// at infinity and local, with and without colour material: every vertex gets, bit for bit, the
// colours of the plain form of the lighting equation, and LightVertex gives the same.
TEST(LightingShortcuts, EveryKindOfLightAndExponentAsThePlainForm)
{
    std::mt19937 random(20270104);
    std::uniform_real_distribution<float> coordinate(-4, 4), component(-1.5f, 1.5f), colour(0, 1);
    sim::fw::GpVertex vertices[64];
    for (int k = 0; k < 64; ++k) {
        sim::fw::GpVertex& v = vertices[k];
        float scale = k % 16 == 15 ? 1e20f : 1;  // far points
        const float eye[4] = {coordinate(random) * scale, coordinate(random) * scale, coordinate(random) - 5,
                              k % 8 == 7 ? 2.0f : 1.0f};
        std::memcpy(v.eye, eye, sizeof(eye));
        for (float& n : v.normal) {
            n = component(random);
        }
        for (float& c : v.trackedColour) {
            c = colour(random);
        }
    }
    int lanesLit = 0;
    // Both forms of the four-at-a-time lighting, where the processor has the wide one.
    const bool wideAvailable = sim::fw::UseWideLighting(true);
    for (bool wide : {false, true}) {
        if (wide && !wideAvailable) {
            continue;
        }
        sim::fw::UseWideLighting(wide);
        for (const LightKind& kind : kLightKinds) {
            for (float e : kExponents) {
                for (int variant = 0; variant < 16; ++variant) {
                    bool twoSide = variant & 1, localViewer = variant & 2, tracking = variant & 4, second = variant & 8;
                    ChannelState state;
                    state.enables |= 1ull << GpCapLighting | (tracking ? 1ull << GpCapColorMaterial : 0);
                    state.colourMaterialFace = 3;
                    state.colourMaterialMode = 4;  // ambient and diffuse
                    state.twoSide = twoSide;
                    state.localViewer = localViewer;
                    Shiny(state, e);
                    int l = second ? 6 : 0;
                    if (second) {
                        Position(state.lights[2], -0.4f, 0.2f, 1, 0);
                        Colours(state.lights[2], 0.1f, 0.5f, 0.5f);
                        Enable(state, 2);
                    }
                    kind.setUp(state.lights[l], e);
                    Colours(state.lights[l], 0.2f, 0.9f, 1);
                    Enable(state, l);
                    sim::fw::TrackColour(state, state.colour);
                    const ChannelState before = state;
                    std::string what = std::string(wide ? "wide, " : "") + kind.what + ", exponent " +
                                       std::to_string(e) + (twoSide ? ", two-sided" : "") +
                                       (localViewer ? ", local viewer" : "") + (tracking ? ", colour material" : "") +
                                       (second ? ", second light" : "");
                    for (int first = 0; first < 64; first += 4) {
                        int count = first == 60 ? 3 : 4;  // and one batch short of four
                        sim::fw::GpVertex* batch[4];
                        for (int k = 0; k < count; ++k) {
                            vertices[first + k].lit = false;
                            batch[k] = &vertices[first + k];
                        }
                        sim::fw::LightVertices(state, batch, count);
                        for (int k = 0; k < count; ++k) {
                            const sim::fw::GpVertex& v = *batch[k];
                            ChannelState alone = before;
                            if (tracking) {
                                sim::fw::TrackColour(alone, v.trackedColour);
                            }
                            float want[2][4], one[2][4];
                            PlainLightVertex(alone, v.eye, v.normal, want);
                            sim::fw::LightVertex(alone, v.eye, v.normal, one);
                            std::string at = what + ", vertex " + std::to_string(first + k);
                            ASSERT_TRUE(v.lit) << at;
                            ExpectSame(v.colour[0], want[0], 4, at + ": front");
                            ExpectSame(v.colour[1], want[1], 4, at + ": back");
                            ExpectSame(one[0], want[0], 4, at + ": front, alone");
                            ExpectSame(one[1], want[1], 4, at + ": back, alone");
                            lanesLit += want[0][0] != 0 || want[0][1] != 0;
                        }
                    }
                }
            }
        }
    }
    sim::fw::UseWideLighting(true);
    // Not a count of cases: the inputs must light something for the comparison to mean anything.
    EXPECT_GT(lanesLit, 0);
}

INSTANTIATE_TEST_SUITE_P(Lights, Lighting, ::testing::ValuesIn(kLightCases),
                         [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.what); });

// The test above is only as good as its inputs: they must light something, both faces where
// two-sided lighting is on, and reach the clamp.
TEST(LightingInputs, LightBothFacesAndSaturate)
{
    bool lit = false, backDiffers = false, saturated = false;
    for (const LightCase& c : kLightCases) {
        ChannelState state;
        state.enables |= 1ull << GpCapLighting;
        c.setUp(state);
        for (const auto& eye : kEyePoints) {
            for (const auto& normal : kNormals) {
                float out[2][4];
                sim::fw::LightVertex(state, eye, normal, out);
                lit = lit || out[0][1] > 20;
                backDiffers = backDiffers || (state.twoSide && out[0][0] != out[1][0]);
                saturated = saturated || out[0][2] == 255.0f;
            }
        }
    }
    EXPECT_TRUE(lit);
    EXPECT_TRUE(backDiffers);
    EXPECT_TRUE(saturated);
}

}  // namespace
