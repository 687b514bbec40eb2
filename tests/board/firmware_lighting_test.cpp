// GP-path lighting that waits for culling: a vertex is lit only when a drawn primitive uses it,
// with the state it was given in, and the specular power.
#include "tests/board/board_fixture.h"

#include <cmath>
#include <random>

#include "sim/board/firmware_internal.h"

namespace boardtest {
namespace {

TEST(SpecularPower, WithinAUnitInTheLastPlaceOfTheLibrarysPower)
{
    // The sweep the lighting sees: exponents 0 to 128 (whole and fractional), n.h in [0, 1].
    double worstUnits = 0;
    for (int e8 = 0; e8 <= 128 * 8; ++e8) {
        float e = (float)e8 / 8.0f;
        for (int i = 0; i <= 4096; ++i) {
            float x = (float)i / 4096.0f;
            float expected = std::pow(x, e);
            float got = sim::fw::SpecularPower(x, e);
            // One colour-buffer unit is 1/255; the power is far closer: a unit in the last
            // place of a float (and nothing below the smallest normal float).
            float ulp = std::max(std::nextafter(expected, 2.0f) - expected, 1.2e-38f);
            ASSERT_LE(std::fabs(got - expected), ulp) << x << " ^ " << e;
            worstUnits = std::max(worstUnits, 255.0 * std::fabs((double)got - expected));
        }
    }
    EXPECT_LT(worstUnits, 1.0 / 255.0);
}

TEST(SpecularPower, EdgesAsThePowerFunctionGivesThem)
{
    const float inf = INFINITY, nan = NAN;
    const float cases[][2] = {{0, 0}, {0, 1}, {0, 128}, {-0.0f, 3}, {-0.0f, 2}, {1, 128}, {inf, 0},
                              {inf, 5}, {nan, 0}, {0.5f, 129}, {0.5f, -1}, {0.5f, 200.5f}, {1e-20f, 128}};
    for (const auto& c : cases) {
        float expected = std::pow(c[0], c[1]);
        float got = sim::fw::SpecularPower(c[0], c[1]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << c[0] << " ^ " << c[1];
        } else {
            EXPECT_EQ(expected, got) << c[0] << " ^ " << c[1];
            EXPECT_EQ(std::signbit(expected), std::signbit(got)) << c[0] << " ^ " << c[1];
        }
    }
}

// One vertex of a generated mesh with everything the lighting reads per vertex.
struct MeshVertex {
    float x, y, z;
    float normal[3];
    float colour[4];
    float diffuse[4];  // front and back material diffuse
};

struct LitCase {
    const char* what;
    uint32_t primitive;  // Begin code: 4 triangles .. 9 polygon
    uint32_t cullFace;   // 0 back, 1 front, 2 both
    uint32_t frontFace;  // 0 ccw, 1 cw
    bool twoSide;
    bool colourMaterial;
    bool materialChanges;    // a Material command inside the primitive now and then
    uint32_t backMode;       // polygon mode of back faces: 0 points, 1 lines, 2 fill
    bool flat;
    bool index;              // a colour-index window
};

class CulledBeforeLit : public BoardTest, public ::testing::WithParamInterface<LitCase> {
protected:
    struct Frame {
        std::vector<uint32_t> colour, depth;
        bool operator==(const Frame&) const = default;
    };
    Frame Grab()
    {
        Frame f;
        board_.Run([&](sim::FrameMemories& m) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    std::size_t at = sim::FrameMemories::Index(kOriginX + x, kOriginY + y);
                    f.colour.push_back(m.Colour(sim::FrameBuffer::Back)[at]);
                    f.depth.push_back(m.depth[at]);
                }
            }
        });
        return f;
    }

    // The state both streams start from: lights with specular and spot terms, depth test.
    static void SetUp(Stream& s, const LitCase& c)
    {
        s.Add(GpCode_UploadStart, {0}).PixelSpace(kWidth, kHeight);
        s.Add(GpCode_ClearDepth, {Fl(1)}).Add(GpCode_Clear, {3}).Enable(GpCapDepthTest);
        s.Enable(GpCapLighting).Enable(GpCapLight0).Enable(GpCapLight1);
        s.Add(GpCode_Light, {0, 4, Fl(0.3f), Fl(0.5f), Fl(1), Fl(0)});
        s.Add(GpCode_Light, {0, 3, Fl(1), Fl(1), Fl(1), Fl(1)});
        s.Add(GpCode_Light, {1, 4, Fl(20), Fl(10), Fl(30), Fl(1)});
        s.Add(GpCode_Light, {1, 2, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)});
        s.Add(GpCode_Light, {1, 3, Fl(0.3f), Fl(0.6f), Fl(0.9f), Fl(1)});
        s.Add(GpCode_Light, {1, 5, Fl(-0.5f), Fl(-0.3f), Fl(-1)});
        s.Add(GpCode_Light, {1, 6, Fl(3)}).Add(GpCode_Light, {1, 7, Fl(80)});
        s.Add(GpCode_Material, {3, 3, Fl(1), Fl(1), Fl(1), Fl(1)});
        s.Add(GpCode_Material, {5, 3, Fl(24)});
        s.Add(GpCode_Material, {6, 3, Fl(8), Fl(100), Fl(250)});
        s.Add(GpCode_LightModel, {3, c.twoSide ? 1u : 0u});
        s.Add(GpCode_FrontFace, {c.frontFace}).Add(GpCode_CullFace, {c.cullFace});
        s.Add(GpCode_PolygonMode, {2, c.backMode});
        if (c.flat) {
            s.Add(GpCode_ShadeModel, {0x1D00});
        }
        if (c.colourMaterial) {
            s.Add(GpCode_ColorMaterial, {3, 2}).Enable(GpCapColorMaterial);  // diffuse of both faces
        }
    }

    static void Attributes(Stream& s, const MeshVertex& v, bool material)
    {
        s.Add(GpCode_Normal, {Fl(v.normal[0]), Fl(v.normal[1]), Fl(v.normal[2])});
        s.Colour(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        if (material) {
            s.Add(GpCode_Material, {2, 3, Fl(v.diffuse[2]), Fl(v.diffuse[1]), Fl(v.diffuse[0]), Fl(v.diffuse[3])});
        }
    }

    // The polygons the primitive makes of its vertices, in GL order, as vertex numbers.
    static std::vector<std::vector<int>> Polygons(uint32_t primitive, int n)
    {
        std::vector<std::vector<int>> out;
        switch (primitive) {
        case 4:
            for (int i = 0; i + 2 < n; i += 3) out.push_back({i, i + 1, i + 2});
            break;
        case 5:
            for (int i = 0; i + 2 < n; ++i) out.push_back(i & 1 ? std::vector<int>{i + 1, i, i + 2} : std::vector<int>{i, i + 1, i + 2});
            break;
        case 6:
            for (int i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
            break;
        case 7:
            for (int i = 0; i + 3 < n; i += 4) out.push_back({i, i + 1, i + 2, i + 3});
            break;
        case 8:
            for (int i = 0; i + 3 < n; i += 2) out.push_back({i, i + 1, i + 3, i + 2});
            break;
        default:
            out.push_back({});
            for (int i = 0; i < n; ++i) out.back().push_back(i);
            break;
        }
        return out;
    }

    // Quadrilaterals and polygons are made convex (points on a circle), so one facing holds for
    // every triangle the board cuts them into.
    static std::vector<MeshVertex> Mesh(const LitCase& c, std::mt19937& random)
    {
        std::uniform_real_distribution<float> unit(0, 1);
        auto grid = [&](float low, float high) { return std::round((low + (high - low) * unit(random)) * 2) / 2; };
        auto fill = [&](MeshVertex& v) {
            v.z = std::round((unit(random) * 1.6f - 0.8f) * 64) / 64;
            float n[3] = {unit(random) - 0.5f, unit(random) - 0.5f, 0.4f + unit(random)};
            float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int i = 0; i < 3; ++i) v.normal[i] = n[i] / l;
            for (int i = 0; i < 3; ++i) v.colour[i] = unit(random);
            v.colour[3] = 1;
            for (int i = 0; i < 3; ++i) v.diffuse[i] = unit(random);
            v.diffuse[3] = 1;
        };
        std::vector<MeshVertex> mesh;
        if (c.primitive == 7 || c.primitive == 9) {
            int corners = c.primitive == 7 ? 4 : 6;
            for (int polygon = 0; polygon < (c.primitive == 7 ? 12 : 1); ++polygon) {
                float cx = grid(-2, 34), cy = grid(-2, 26), r = grid(3, c.primitive == 7 ? 8 : 14);
                // The polygon is kept: anticlockwise when back faces are culled, else clockwise;
                // quadrilaterals go either way.
                float turn = c.primitive == 9 ? (c.cullFace == 0 ? 1.0f : -1.0f) : unit(random) < 0.5f ? 1.0f : -1.0f;
                float start = unit(random) * 6.0f;
                for (int k = 0; k < corners; ++k) {
                    MeshVertex v;
                    float a = start + turn * 6.2831853f * (float)k / (float)corners;
                    v.x = std::round((cx + r * std::cos(a)) * 2) / 2;
                    v.y = std::round((cy + r * std::sin(a)) * 2) / 2;
                    fill(v);
                    mesh.push_back(v);
                }
            }
            return mesh;
        }
        if (c.primitive == 8) {
            // A band that folds over itself now and then, so its quads face both ways.
            float x = -3, turn = 1;
            for (int k = 0; k < 24; ++k) {
                float step = grid(1, 4);
                if (unit(random) < 0.25f || x + turn * step < -2 || x + turn * step > 34) turn = -turn;
                x += turn * step;
                for (float y : {grid(0, 8), grid(14, 27)}) {
                    MeshVertex v;
                    v.x = x;
                    v.y = y;
                    fill(v);
                    mesh.push_back(v);
                }
            }
            return mesh;
        }
        int count = c.primitive == 4 ? 60 : 30;
        for (int k = 0; k < count; ++k) {
            MeshVertex v;
            v.x = grid(-4, 36);
            v.y = grid(-4, 28);
            fill(v);
            mesh.push_back(v);
        }
        return mesh;
    }

    // Facing as the board decides it: the sign of the polygon's area in window coordinates.
    static bool Front(const LitCase& c, const std::vector<MeshVertex>& mesh, const std::vector<int>& polygon)
    {
        double area = 0;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const MeshVertex& p = mesh[polygon[i]];
            const MeshVertex& q = mesh[polygon[(i + 1) % polygon.size()]];
            area += (double)p.x * q.y - (double)q.x * p.y;
        }
        return (area > 0) != (c.frontFace == 1);
    }
    // A polygon whose facing could be taken two ways: three corners in a line, or a quadrilateral
    // whose halves (the board cuts (p4, p1, p2) and (p4, p2, p3)) do not both face as the whole.
    static bool Ambiguous(const LitCase& c, const std::vector<MeshVertex>& mesh, const std::vector<int>& polygon)
    {
        std::size_t n = polygon.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                for (std::size_t k = j + 1; k < n; ++k) {
                    const MeshVertex& a = mesh[polygon[i]];
                    const MeshVertex& b = mesh[polygon[j]];
                    const MeshVertex& d = mesh[polygon[k]];
                    if ((double)(b.x - a.x) * (d.y - a.y) - (double)(d.x - a.x) * (b.y - a.y) == 0) return true;
                }
            }
        }
        if (n == 4) {
            bool whole = Front(c, mesh, polygon);
            if (Front(c, mesh, {polygon[3], polygon[0], polygon[1]}) != whole ||
                Front(c, mesh, {polygon[3], polygon[1], polygon[2]}) != whole) {
                return true;
            }
        }
        return false;
    }
    // The vertex whose Material command is in force at vertex i of the culled stream.
    static int MaterialSource(const LitCase& c, int i)
    {
        while (i > 0 && !(c.materialChanges && i % 5 == 2)) --i;
        return i;
    }
};

TEST_P(CulledBeforeLit, GivesThePixelsOfTheKeptPolygonsDrawnUnculled)
{
    const LitCase& c = GetParam();
    const uint32_t channel = c.index ? 5 : 1;
    if (c.index) {
        sim::ChannelWindow w = Window();
        w.rgba = false;
        firmware_.SetChannelWindow(channel, w);
    }
    std::mt19937 random(1234 + c.primitive * 7 + c.cullFace);
    std::vector<MeshVertex> mesh;
    std::vector<std::vector<int>> polygons;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100);
        mesh = Mesh(c, random);
        polygons = Polygons(c.primitive, (int)mesh.size());
        bool ambiguous = false;
        for (const auto& p : polygons) ambiguous = ambiguous || Ambiguous(c, mesh, p);
        if (!ambiguous) break;
    }
    int kept = 0, culled = 0;
    std::vector<bool> keep;
    for (const auto& p : polygons) {
        bool front = Front(c, mesh, p);
        bool k = !(c.cullFace == 2 || (c.cullFace == 1 && front) || (c.cullFace == 0 && !front));
        keep.push_back(k);
        (k ? kept : culled) += 1;
    }
    if (c.cullFace != 2) {
        ASSERT_GT(kept, 0);
        if (c.primitive != 9) {
            ASSERT_GT(culled, 0) << "the mesh faces both ways";
        }
    }

    // Culled by the board, the primitive as one.
    Stream culledStream(channel);
    SetUp(culledStream, c);
    culledStream.Enable(GpCapCullFace).Begin(c.primitive);
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        Attributes(culledStream, mesh[i], MaterialSource(c, (int)i) == (int)i);
        culledStream.V3(mesh[i].x, mesh[i].y, mesh[i].z);
    }
    culledStream.End();
    Run(culledStream);
    Frame withCulling = Grab();

    // Only the kept polygons, culling off, every vertex lit at once: its attributes given again
    // and a command that lights waiting vertices right after it.
    Stream plain(channel);
    SetUp(plain, c);
    const uint32_t one = c.primitive == 7 || c.primitive == 8 ? 7 : c.primitive == 9 ? 9 : 4;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        if (!keep[p]) continue;
        plain.Begin(one);
        for (int i : polygons[p]) {
            Attributes(plain, mesh[i], false);
            const MeshVertex& m = mesh[MaterialSource(c, i)];
            plain.Add(GpCode_Material, {2, 3, Fl(m.diffuse[2]), Fl(m.diffuse[1]), Fl(m.diffuse[0]), Fl(m.diffuse[3])});
            plain.V3(mesh[i].x, mesh[i].y, mesh[i].z).Enable(GpCapLighting);
        }
        plain.End();
    }
    Run(plain);
    Frame withoutCulling = Grab();

    EXPECT_EQ(Completion(channel), 0u);
    int drawn = 0;
    for (uint32_t value : withCulling.depth) drawn += value != 0xFFFFFFu;
    if (c.cullFace != 2) {
        EXPECT_GT(drawn, 20) << "the kept polygons cover pixels";
    } else {
        EXPECT_EQ(drawn, 0);
    }
    EXPECT_TRUE(withCulling.colour == withoutCulling.colour) << kept << " kept, " << culled << " culled";
    EXPECT_TRUE(withCulling.depth == withoutCulling.depth);
}

// name, primitive, cull face, front face, two-sided, colour material, material changes, back
// mode, flat, index
const LitCase kLitCases[] = {
    {"triangles_cull_back", 4, 0, 0, false, false, false, 2, false, false},
    {"triangles_cull_front_two_sided", 4, 1, 0, true, false, false, 2, false, false},
    {"triangles_clockwise_material_changes", 4, 0, 1, false, false, true, 2, false, false},
    {"strip_cull_back", 5, 0, 0, false, false, false, 2, false, false},
    {"strip_cull_front_two_sided_lines", 5, 1, 0, true, false, false, 1, false, false},
    {"strip_colour_material", 5, 0, 0, false, true, false, 2, false, false},
    {"strip_material_changes_flat", 5, 1, 1, true, false, true, 2, true, false},
    {"fan_cull_back_points", 6, 1, 0, true, false, false, 0, false, false},
    {"fan_colour_material_two_sided", 6, 0, 0, true, true, true, 2, false, false},
    {"quads_cull_back", 7, 0, 0, false, false, false, 2, false, false},
    {"quads_two_sided_lines_flat", 7, 1, 0, true, true, false, 1, true, false},
    {"quad_strip_cull_back", 8, 0, 0, true, false, true, 2, false, false},
    {"quad_strip_cull_front", 8, 1, 1, false, true, false, 2, false, false},
    {"polygon_cull_back", 9, 0, 0, false, false, false, 2, false, false},
    {"polygon_cull_front", 9, 1, 0, true, false, true, 2, false, false},
    {"triangles_cull_both", 4, 2, 0, false, false, false, 2, false, false},
    {"triangles_index", 4, 0, 0, true, false, true, 2, false, true},
    {"strip_index", 5, 1, 0, false, false, false, 2, false, true},
};

INSTANTIATE_TEST_SUITE_P(Meshes, CulledBeforeLit, ::testing::ValuesIn(kLitCases),
                         [](const ::testing::TestParamInfo<LitCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace boardtest
