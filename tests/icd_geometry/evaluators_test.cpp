// Evaluators: map checks and queries, the values evaluation issues on the GP path and the host
// path, the attributes it leaves as they were, and the primitives meshes make.
#include "geometry_fixture.h"

#include <cmath>
#include <functional>

namespace {

// Defines evaluator maps, evaluates them and checks the resulting errors, queries, commands or
// drawn points. Most tests follow one order: BindClean, define and enable maps, Mark, evaluate,
// then decode the ring with Written, Codes or Of. Nothing may submit the ring between Mark and
// decoding, since the decoder walks the buffer from the mark. The host path test records
// primitives in the renderer slots instead. Maps are mostly linear, so that each expected value
// can be worked out by hand.
class EvaluatorsTest : public GeometryTest {
protected:
    // Decodes everything since the last Mark on each call and keeps the commands with this code in
    // the order they were written.
    std::vector<Command> Of(uint32_t code)
    {
        std::vector<Command> out;
        for (auto& c : Written()) {
            if (c.code == code) out.push_back(c);
        }
        return out;
    }
};

// Two control points make a map of order 2, which is linear: over the domain 0 to 1, x = 4u and y
// = 8u.
const GLfloat kLine[2][3] = {{0, 0, 0}, {4, 8, 0}};

TEST_F(EvaluatorsTest, MapChecksLeaveThePreviousMap)
{
    BindClean();
    GLfloat points[31 * 4] = {};
    for (int i = 0; i < 31 * 4; ++i) points[i] = float(i);
    // Order 31 is one above the largest accepted order; the buffer is long enough for it, so the
    // order alone is at fault.
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, points);
    EXPECT_EQ(GLenum(GL_INVALID_VALUE), TakeError());
    // This is the map that has to survive all the refused calls below.
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 30, points);
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
    const struct {
        const char* what;
        std::function<void(GLDISPATCHTABLE&)> call;
        GLenum error;
    } cases[] = {
        {"stride below k", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_VERTEX_3, 0, 1, 2, 4, points); }, GL_INVALID_VALUE},
        {"order 0", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, points); }, GL_INVALID_VALUE},
        {"u1 == u2", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_VERTEX_3, 1, 1, 3, 2, points); }, GL_INVALID_VALUE},
        {"null points", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, nullptr); }, GL_INVALID_VALUE},
        {"two-dimensional target", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, points); },
         GL_INVALID_ENUM},
        {"bad target", [&](GLDISPATCHTABLE& gl) { gl.Map1f(GL_TEXTURE_2D, 0, 1, 3, 2, points); }, GL_INVALID_ENUM},
        {"map2 v1 == v2",
         [&](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 5, 5, 6, 2, points); }, GL_INVALID_VALUE},
        {"map2 vorder 31",
         [&](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 31, points); }, GL_INVALID_VALUE},
        {"map2 ustride", [&](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP2_VERTEX_3, 0, 1, 2, 2, 0, 1, 6, 2, points); },
         GL_INVALID_VALUE},
        {"map2 null", [&](GLDISPATCHTABLE& gl) { gl.Map2d(GL_MAP2_NORMAL, 0, 1, 3, 2, 0, 1, 6, 2, nullptr); },
         GL_INVALID_VALUE},
        {"map2 bad target",
         [&](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP1_NORMAL, 0, 1, 3, 2, 0, 1, 6, 2, points); }, GL_INVALID_ENUM},
        {"grid 0", [&](GLDISPATCHTABLE& gl) { gl.MapGrid1f(0, 0, 1); }, GL_INVALID_VALUE},
        {"grid2 negative", [&](GLDISPATCHTABLE& gl) { gl.MapGrid2d(4, 0, 1, -1, 0, 1); }, GL_INVALID_VALUE},
        {"mesh1 fill", [&](GLDISPATCHTABLE& gl) { gl.EvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_ENUM},
        {"mesh2 bad mode", [&](GLDISPATCHTABLE& gl) { gl.EvalMesh2(GL_POINTS, 0, 1, 0, 1); }, GL_INVALID_ENUM},
        {"query bad target", [&](GLDISPATCHTABLE& gl) { GLfloat v[4]; gl.GetMapfv(GL_FOG, GL_ORDER, v); },
         GL_INVALID_ENUM},
        {"query bad query", [&](GLDISPATCHTABLE& gl) { GLint v[4]; gl.GetMapiv(GL_MAP1_VERTEX_3, GL_FOG, v); },
         GL_INVALID_ENUM},
    };
    for (auto& c : cases) {
        c.call(Gl());
        // TakeError also clears the error, so each case is judged on its own and not by what an
        // earlier one left.
        EXPECT_EQ(c.error, TakeError()) << c.what;
    }
    GLint order = 0;
    Gl().GetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
    EXPECT_EQ(30, order);
    // 30 points of 3 components, tightly packed.
    GLfloat coefficients[90];
    Gl().GetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, coefficients);
    // Each coefficient equals its index in the source, so 89 in the last place shows that the
    // whole map is still there.
    EXPECT_EQ(89.0f, coefficients[89]);
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
    const EvaluatorGridState& grid = context_->gl.attrib.eval;
    // The refused grid calls asked for 0, and for 4 by -1 segments. Both counts still hold 1, so
    // nothing was stored before the check failed.
    EXPECT_EQ(1, grid.grid1Segments);
    EXPECT_EQ(1, grid.grid2VSegments);
}

TEST_F(EvaluatorsTest, MapCommandsRefusedInsideBeginEnd)
{
    BindClean();
    Gl().Begin(GL_POINTS);
    // Each refused call is followed by TakeError, because GL keeps the first error and would hide
    // the next one.
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().MapGrid1f(4, 0, 1);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().EvalMesh1(GL_POINT, 0, 1);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().EvalMesh2(GL_FILL, 0, 1, 0, 1);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    // glEvalCoord and glEvalPoint are legal there.
    Gl().EvalCoord1f(0.5f);
    // No map is enabled, so these calls issue no vertex and only their legality is checked.
    Gl().EvalPoint2(0, 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
    Gl().End();
}

TEST_F(EvaluatorsTest, QueriesGiveDomainOrderAndDefaults)
{
    BindClean();
    GLfloat colour[4] = {};
    // A map that was never defined has order 1 and a single control point, so four floats are
    // enough for the colour.
    Gl().GetMapfv(GL_MAP2_COLOR_4, GL_COEFF, colour);
    EXPECT_EQ(1.0f, colour[3]);
    GLdouble domain[4] = {};
    Gl().GetMapdv(GL_MAP2_COLOR_4, GL_DOMAIN, domain);
    EXPECT_EQ(1.0, domain[3]);
    const GLdouble grid[2][2][2] = {{{0, 1}, {2, 3}}, {{4, 5}, {6, 7}}};
    // The points are indexed by u, then v, then component: stepping u skips 4 doubles and stepping
    // v skips 2.
    Gl().Map2d(GL_MAP2_TEXTURE_COORD_2, -1.5, 2.5, 4, 2, 3, 7, 2, 2, &grid[0][0][0]);
    ASSERT_EQ(GLenum(GL_NO_ERROR), TakeError());
    GLint order[2] = {};
    Gl().GetMapiv(GL_MAP2_TEXTURE_COORD_2, GL_ORDER, order);
    EXPECT_EQ(2, order[0]);
    EXPECT_EQ(2, order[1]);
    GLint idomain[4] = {};
    Gl().GetMapiv(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN, idomain);
    // Integer queries round the domain to the nearest value, with halves going away from zero:
    // -1.5 gives -2 and 2.5 gives 3. The order is u1, u2, v1, v2.
    EXPECT_EQ((std::vector<GLint>{-2, 3, 3, 7}), std::vector<GLint>(idomain, idomain + 4));
    GLfloat coefficients[8] = {};
    Gl().GetMapfv(GL_MAP2_TEXTURE_COORD_2, GL_COEFF, coefficients);
    // Coefficients come back with v running fastest, which is how the source was laid out, so the
    // doubles return as floats in unchanged order.
    EXPECT_EQ((std::vector<GLfloat>{0, 1, 2, 3, 4, 5, 6, 7}), std::vector<GLfloat>(coefficients, coefficients + 8));
}

TEST_F(EvaluatorsTest, CubicCurveValuesOnTheGpPath)
{
    BindClean();
    // A cubic with control points 0, 1, 3, 7 in x: x(t) = 3t(1-t)^2 + 9t^2(1-t) + 7t^3.
    const GLfloat points[4][3] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {7, 0, 0}};
    // The domain 2 to 4 is deliberately not 0 to 1, so that the mapping t = (u - 2) / 2 is tested
    // as well.
    Gl().Map1f(GL_MAP1_VERTEX_3, 2, 4, 3, 4, &points[0][0]);
    Gl().Enable(GL_MAP1_VERTEX_3);
    Mark();
    Gl().EvalCoord1f(2.6f);  // t = 0.3
    auto vertices = Of(GpCode_Vertex3);
    ASSERT_EQ(1u, vertices.size());
    double t = 0.3;
    // The terms are 0.441 + 0.567 + 0.189, which gives 1.197.
    double x = 3 * t * (1 - t) * (1 - t) + 9 * t * t * (1 - t) + 7 * t * t * t;
    EXPECT_NEAR(x, vertices[0].F(0), 1e-5);
}

TEST_F(EvaluatorsTest, FourComponentVertexMapWins)
{
    BindClean();
    const GLfloat p4[2][4] = {{0, 0, 0, 1}, {2, 2, 2, 2}};
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    Gl().Map1f(GL_MAP1_VERTEX_4, 0, 1, 4, 2, &p4[0][0]);
    Gl().Enable(GL_MAP1_VERTEX_3);
    Gl().Enable(GL_MAP1_VERTEX_4);
    Mark();
    Gl().EvalCoord1f(0.5f);
    // One command in all: the three-component map is enabled too but must not issue a second
    // vertex.
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Vertex4}), Codes());
    // w is interpolated as it is, (1 + 2) / 2 = 1.5, and is not divided out before the vertex is
    // sent.
    EXPECT_EQ(1.5f, Written()[0].F(3));
}

TEST_F(EvaluatorsTest, ColourMapLeavesTheCurrentColour)
{
    BindClean();
    const GLfloat colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    Gl().Map1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &colours[0][0]);
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    Gl().Enable(GL_MAP1_COLOR_4);
    Gl().Enable(GL_MAP1_VERTEX_3);
    Gl().Color4f(0.25f, 0.5f, 0.75f, 1.0f);
    Mark();
    Gl().EvalCoord1f(0.5f);
    auto commands = Written();
    // The evaluated colour, the vertex, then the current colour again, so that later vertices on
    // the GP do not inherit the evaluated one.
    ASSERT_EQ(3u, commands.size());
    EXPECT_EQ(GpCode_Color4, commands[0].code);
    // Halfway from red to blue both components are 0.5, so this pair cannot show the component
    // order; the restored colour below does.
    EXPECT_EQ(0.5f, commands[0].F(0)) << "blue first";
    EXPECT_EQ(0.5f, commands[0].F(2));
    EXPECT_EQ(GpCode_Vertex3, commands[1].code);
    EXPECT_EQ(GpCode_Color4, commands[2].code);
    EXPECT_EQ(0.75f, commands[2].F(0));
    EXPECT_EQ(0.25f, commands[2].F(2));
    GLfloat current[4];
    std::memcpy(current, context_->gl.attrib.current.color, sizeof(current));
    // The context's own copy has red first, unlike the command, and never took the evaluated
    // colour.
    EXPECT_EQ(0.25f, current[0]);
    EXPECT_EQ(0.75f, current[2]);
}

TEST_F(EvaluatorsTest, HostPathRestoresAttributesAndDraws)
{
    // Has to precede BindClean, which makes the context current with the options set so far.
    SetOption("UseSoftware", "1");
    BindClean();
    InstallRecorder();
    const GLfloat normals[2][3] = {{1, 0, 0}, {0, 1, 0}};
    // Inside the frustum, so that every point is drawn.
    const GLfloat line[2][3] = {{0, 0, 0}, {0.4f, 0.8f, 0}};
    Gl().Map1f(GL_MAP1_NORMAL, 0, 1, 3, 2, &normals[0][0]);
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &line[0][0]);
    Gl().Enable(GL_MAP1_NORMAL);
    Gl().Enable(GL_MAP1_VERTEX_3);
    Gl().MapGrid1f(4, 0, 1);
    Gl().Normal3f(0, 0, 1);
    Gl().EvalMesh1(GL_POINT, 0, 4);
    // The range 0 to 4 includes both ends, hence five points from four segments.
    ASSERT_EQ(5u, Recorded().size());
    EXPECT_EQ(0.0f, Recorded()[0].id[0]);
    EXPECT_EQ(0.4f, Recorded()[4].id[0]) << "glEvalPoint1(n) is exactly u2";
    // The last evaluated normal is (0, 1, 0), so z = 1 shows that the value from glNormal is back.
    EXPECT_EQ(1.0f, context_->gl.attrib.current.normal[2]);
    EXPECT_EQ(0.0f, context_->gl.attrib.current.normal[0]);
}

TEST_F(EvaluatorsTest, EvalPointAtTheGridEnd)
{
    BindClean();
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    Gl().Enable(GL_MAP1_VERTEX_3);
    // Stepping from 0.1 by a third of the range could miss 0.7 by a rounding error, so these
    // limits tell an exact end from a computed one.
    Gl().MapGrid1f(3, 0.1f, 0.7f);
    Mark();
    Gl().EvalPoint1(3);
    auto v = Of(GpCode_Vertex3);
    ASSERT_EQ(1u, v.size());
    // Compared without tolerance: the last grid point has to use u2 itself, and x = 4u.
    EXPECT_EQ(0.7f * 4.0f, v[0].F(0));
}

// Vertex (u, v, 0) over the unit square: each issued vertex names its grid point.
const GLfloat kPlane[2][2][3] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};

TEST_F(EvaluatorsTest, FillMeshIsQuadStripsWithVRunningDown)
{
    BindClean();
    Gl().Map2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &kPlane[0][0][0]);
    Gl().Enable(GL_MAP2_VERTEX_3);
    // Two segments in u and three in v, so grid point (i, j) lies at (i / 2, j / 3).
    Gl().MapGrid2f(2, 0, 1, 3, 0, 1);
    Mark();
    Gl().EvalMesh2(GL_FILL, 0, 2, 0, 3);
    auto commands = Written();
    std::vector<std::vector<std::pair<float, float>>> strips;
    for (auto& c : commands) {
        if (c.code == GpCode_Begin) {
            EXPECT_EQ(uint32_t(GL_QUAD_STRIP), c.data[0]);
            strips.emplace_back();
        } else if (c.code == GpCode_Vertex3) {
            // Multiplying by the segment counts turns the position back into grid indices. A
            // vertex relies on an earlier Begin having opened a strip.
            strips.back().push_back({c.F(0) * 2.0f, c.F(1) * 3.0f});
        }
    }
    ASSERT_EQ(2u, strips.size());
    for (int i = 0; i < 2; ++i) {
        // A strip spans one u segment and all four v grid lines, with two vertices on each.
        ASSERT_EQ(8u, strips[i].size());
        for (int n = 0; n < 8; ++n) {
            // Vertices alternate between columns i and i + 1 while v falls after each pair: strip
            // 0 starts (0, 3), (1, 3), (0, 2), (1, 2).
            EXPECT_NEAR(float(i + n % 2), strips[i][n].first, 1e-5) << i << " " << n;
            EXPECT_NEAR(float(3 - n / 2), strips[i][n].second, 1e-5) << i << " " << n;
        }
    }
}

TEST_F(EvaluatorsTest, LineAndPointMeshes)
{
    BindClean();
    Gl().Map2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &kPlane[0][0][0]);
    Gl().Enable(GL_MAP2_VERTEX_3);
    Gl().MapGrid2f(2, 0, 1, 3, 0, 1);
    Mark();
    Gl().EvalMesh2(GL_LINE, 0, 2, 0, 3);
    // Three strips of four along v, four strips of three along u.
    EXPECT_EQ(7u, Of(GpCode_Begin).size());
    // 3 * 4 along v plus 4 * 3 along u; points shared by crossing lines are evaluated again for
    // each strip.
    EXPECT_EQ(24u, Of(GpCode_Vertex3).size());
    Mark();
    // Two u values times four v values, all within a single Begin.
    Gl().EvalMesh2(GL_POINT, 1, 2, 0, 3);
    EXPECT_EQ(1u, Of(GpCode_Begin).size());
    EXPECT_EQ(8u, Of(GpCode_Vertex3).size());
    Mark();
    // A range whose start is above its end is empty rather than an error, and not even a Begin may
    // be written.
    Gl().EvalMesh2(GL_FILL, 2, 1, 0, 3);
    EXPECT_TRUE(Written().empty());
}

TEST_F(EvaluatorsTest, AutoNormalOfAPlane)
{
    BindClean();
    Gl().Map2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &kPlane[0][0][0]);
    Gl().Enable(GL_MAP2_VERTEX_3);
    // No normal map is enabled, so the normal has to come from the derivatives of the vertex map.
    Gl().Enable(GL_AUTO_NORMAL);
    Mark();
    Gl().EvalCoord2f(0.25f, 0.5f);
    auto commands = Written();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(GpCode_Normal, commands[0].code) << "the normal comes first";
    EXPECT_NEAR(1.0f, commands[0].F(2), 1e-6) << "du x dv of x = u, y = v is +z";
    EXPECT_EQ(GpCode_Vertex3, commands[1].code);
    EXPECT_EQ(0.25f, commands[1].F(0));
    // A rational map with a varying w still gives the projected surface's normal.
    const GLfloat rational[2][2][4] = {{{0, 0, 0, 1}, {0, 2, 0, 2}}, {{2, 0, 0, 2}, {3, 3, 0, 3}}};
    // Divided by w, the control points are (0, 0), (0, 1), (1, 0) and (1, 1), all at z = 0. The
    // surface stays in that plane with the same orientation, so the normal is +z again.
    Gl().Map2f(GL_MAP2_VERTEX_4, 0, 1, 8, 2, 0, 1, 4, 2, &rational[0][0][0]);
    Gl().Enable(GL_MAP2_VERTEX_4);
    Mark();
    Gl().EvalCoord2f(0.5f, 0.5f);
    auto normals = Of(GpCode_Normal);
    ASSERT_GE(normals.size(), 1u);
    EXPECT_NEAR(1.0f, normals[0].F(2), 1e-5);
}

TEST_F(EvaluatorsTest, BasisIsReusedForTheSameOrderAndParameter)
{
    BindClean();
    Gl().Map2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &kPlane[0][0][0]);
    Gl().Enable(GL_MAP2_VERTEX_3);
    Gl().EvalCoord2f(0.25f, 0.75f);
    // Slot 0 holds the basis for u and slot 1 the one for v. The domain is 0 to 1, so t equals the
    // parameter.
    EXPECT_EQ(2, context_->geometry.basis[0].order);
    EXPECT_EQ(0.25f, context_->geometry.basis[0].t);
    EXPECT_EQ(0.75f, context_->geometry.basis[1].t);
    // A poisoned cached value shows that a repeat does not compute the basis again.
    context_->geometry.basis[1].value[1] = 0.0f;
    Mark();
    Gl().EvalCoord2f(0.25f, 0.75f);
    auto v = Of(GpCode_Vertex3);
    ASSERT_EQ(1u, v.size());
    // For order 2 the second basis value is t, the weight of the points at v = 1. With it zeroed y
    // is 0, where a fresh computation would give 0.75.
    EXPECT_EQ(0.0f, v[0].F(1));
}

// Around a whole mesh the GP gets the current values back once, after its End.
TEST_F(EvaluatorsTest, MeshRestoresTheGpAttributesOnce)
{
    BindClean();
    const GLfloat colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    const GLfloat texture[2][2] = {{0, 0}, {1, 1}};
    Gl().Map1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &colours[0][0]);
    Gl().Map1f(GL_MAP1_TEXTURE_COORD_2, 0, 1, 2, 2, &texture[0][0]);
    Gl().Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    Gl().Enable(GL_MAP1_COLOR_4);
    Gl().Enable(GL_MAP1_TEXTURE_COORD_2);
    Gl().Enable(GL_MAP1_VERTEX_3);
    Gl().MapGrid1f(2, 0, 1);
    Gl().TexCoord2f(0.5f, 0.25f);
    // On the GP path the texture coordinates went to the GP alone; the mesh reads them back
    // first (a ring submission), so that happens before the mark here.
    ReadBackStaleAttributes(context_);
    // Marking only now also keeps the commands from TexCoord2f and the read back out of the
    // expected list.
    Mark();
    Gl().EvalMesh1(GL_LINE, 0, 2);
    std::vector<uint32_t> expected = {GpCode_Begin};
    // Grid points 0 to 2 give three groups, each with its attributes ahead of the vertex that uses
    // them.
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {GpCode_Color4, GpCode_TexCoord2, GpCode_Vertex3});
    // Only the attributes with an enabled map are restored, so no normal appears here.
    expected.insert(expected.end(), {GpCode_End, GpCode_TexCoord4, GpCode_Color4});
    EXPECT_EQ(expected, Codes());
    auto commands = Written();
    // The command before the last is the texture restore. It carries four components, and q is 1
    // because glTexCoord2 sets r to 0 and q to 1.
    EXPECT_EQ(0.25f, commands[commands.size() - 2].F(1));
    EXPECT_EQ(1.0f, commands[commands.size() - 2].F(3));
    EXPECT_EQ(uint32_t(GL_LINE_STRIP), commands[0].data[0]);
}

}  // namespace
