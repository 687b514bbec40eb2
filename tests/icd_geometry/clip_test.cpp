// Clip codes and the clipping of triangles, polygons and segments on the host path.
#include <cmath>

#include "geometry_fixture.h"

namespace {

// Sends triangles, polygons, quads and lines through the host path and checks what the clipper
// makes of them. SetUp selects that path, binds, sets a 100 by 100 viewport and puts the recorder
// in the renderer slots last. The tests then look at one of two places: the clip codes in
// vertexBuffer between Begin and End, or the primitives that reached a renderer slot. Expected
// window coordinates carry an offset of 12288, so x = w lies at 12288 + 100 and x = 0 at 12288 +
// 50.
class ClipTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        // A fatal assertion in the base only returns from the base, so without this check the
        // calls below would use a context that was never bound.
        if (HasFatalFailure()) return;
        SetOption("UseSoftware", "1");
        BindClean();
        Gl().Viewport(0, 0, 100, 100);
        InstallRecorder();
    }
};

TEST_F(ClipTest, VertexAtXEqualsWIsNotClipped)
{
    Gl().Begin(GL_TRIANGLES);
    Gl().Vertex4f(2, 0, 0, 2);
    Gl().Vertex4f(0, 1, 0, 1);
    Gl().Vertex4f(-1, -1, 0, 1);
    // The test is inclusive: x = 2 against w = 2 sets no bit, although x alone is beyond 1.
    EXPECT_EQ(0u, context_->geometry.vertexBuffer[0].clipCodes);
    Gl().End();
    ASSERT_EQ(1u, Recorded().size());
    EXPECT_FLOAT_EQ(12288.0f + 100.0f, Recorded()[0].windowX[1]) << "the x = w vertex is the second argument";
}

TEST_F(ClipTest, ClipCodes)
{
    struct Case {
        float x, y, z, w;
        uint32_t codes;
    };
    // With w = 1 a coordinate of 2 or -2 breaks one plane, (3, 3) sets two bits at once, and (1,
    // -1, 1) lies exactly on three planes and sets none.
    for (Case c : {Case{-2, 0, 0, 1, CLIP_LEFT}, Case{2, 0, 0, 1, CLIP_RIGHT}, Case{0, -2, 0, 1, CLIP_BOTTOM},
                   Case{0, 2, 0, 1, CLIP_TOP}, Case{0, 0, -2, 1, CLIP_NEAR}, Case{0, 0, 2, 1, CLIP_FAR},
                   Case{3, 3, 0, 1, CLIP_RIGHT | CLIP_TOP}, Case{1, -1, 1, 1, 0}}) {
        // A new Begin for each case puts its vertex at vertexBuffer[0]; one vertex makes no
        // polygon, so End has nothing to draw.
        Gl().Begin(GL_POLYGON);
        Gl().Vertex4f(c.x, c.y, c.z, c.w);
        EXPECT_EQ(c.codes, context_->geometry.vertexBuffer[0].clipCodes) << c.x << " " << c.y << " " << c.z;
        Gl().End();
    }
}

TEST_F(ClipTest, TriangleEntirelyOutsideIsRejected)
{
    // All three x exceed w = 1, so the vertices share the right plane and no part of the triangle
    // can be visible.
    Gl().Begin(GL_TRIANGLES);
    Gl().Vertex2f(1.5f, 0);
    Gl().Vertex2f(2.0f, 1);
    Gl().Vertex2f(3.0f, -1);
    Gl().End();
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), TakeError());
}

// A quad crossing x = w becomes a pentagon drawn as three triangles whose interior fan edges are
// hidden, while the new edge along the clip plane is a boundary edge.
TEST_F(ClipTest, QuadClippedToPentagon)
{
    Gl().Begin(GL_POLYGON);
    Gl().Vertex2f(-0.5f, -0.5f);
    Gl().Vertex2f(0.5f, -0.5f);
    // The only vertex outside. Its two edges meet x = 1 at (1, 0) and (1, 0.5), which replace it
    // and give five vertices.
    Gl().Vertex2f(1.5f, 0.5f);
    Gl().Vertex2f(-0.5f, 0.5f);
    Gl().End();
    auto& drawn = Recorded();
    ASSERT_EQ(3u, drawn.size());
    int boundary = 0;
    float maximumX = 0;
    for (auto& d : drawn) {
        // Three triangles have nine edges. The two fan diagonals are each seen twice with flag 0,
        // which leaves five flags of 1.
        for (int e : d.edge) boundary += e;
        for (float x : d.windowX) maximumX = std::max(maximumX, x);
    }
    EXPECT_EQ(5, boundary) << "four kept or shortened edges and the new edge along x = w";
    EXPECT_FLOAT_EQ(12288.0f + 100.0f, maximumX) << "the new vertices lie on x = w";
    // The first fan triangle hides the edge leaving its third vertex, the last the edge leaving
    // the first vertex, the middle one both.
    EXPECT_EQ(0, drawn[0].edge[2]);
    EXPECT_EQ(0, drawn[1].edge[0]);
    EXPECT_EQ(0, drawn[1].edge[2]);
    EXPECT_EQ(0, drawn[2].edge[0]);
}

TEST_F(ClipTest, ClippedQuadFromGlQuads)
{
    Gl().Begin(GL_QUADS);
    Gl().Vertex2f(-0.5f, -0.5f);
    // This vertex and the next are outside. Whichever diagonal splits the quad, one half keeps one
    // vertex and stays a triangle, and the other keeps two and becomes a quad of two triangles, so
    // three are drawn.
    Gl().Vertex2f(1.5f, -0.5f);
    Gl().Vertex2f(1.5f, 0.5f);
    Gl().Vertex2f(-0.5f, 0.5f);
    Gl().End();
    // Each half is clipped on its own; the diagonal stays hidden, the clip edges are drawn.
    int boundary = 0;
    for (auto& d : Recorded()) {
        for (int e : d.edge) boundary += e;
    }
    // Left, bottom and top edges count one each, and the edge along x = w counts twice because
    // each half contributes a piece of it.
    EXPECT_EQ(5, boundary);
    EXPECT_EQ(3u, Recorded().size());
}

TEST_F(ClipTest, InterpolatorIndex)
{
    AttributeBlock* a = &context_->gl.attrib;
    // The state is written directly rather than through GL calls, so SelectClipInterpolation has
    // to be called by hand after each change.
    a->enable.fog = 1;
    a->enable.texture2D = 1;
    a->enable.lighting = 1;
    a->lighting.twoSide = GL_TRUE;
    SelectClipInterpolation(context_);
    // Fog and texture together add 15 and smooth two-sided colour adds 4. A line has no back side,
    // so its colour part is 2 and its index 17.
    EXPECT_EQ(19u, context_->geometry.polygonInterpolateIndex);
    EXPECT_EQ(17u, context_->geometry.lineInterpolateIndex);
    EXPECT_EQ(ClipInterpolators[19], context_->geometry.polygonInterpolate);
    // Flat shading drops the colour part to 0, leaving the 15 of fog and texture.
    a->lighting.shadeModel = GL_FLAT;
    SelectClipInterpolation(context_);
    EXPECT_EQ(15u, context_->geometry.polygonInterpolateIndex);
    a->enable.fog = a->enable.texture2D = a->enable.lighting = 0;
    a->lighting.shadeModel = GL_SMOOTH;
    a->lighting.twoSide = GL_FALSE;
    context_->format.colorIndex = 1;
    SelectClipInterpolation(context_);
    // Smooth colour index mode without fog or texture has an entry of its own, between flat at 0
    // and the RGB ones.
    EXPECT_EQ(1u, context_->geometry.polygonInterpolateIndex);
    context_->format.colorIndex = 0;
}

TEST_F(ClipTest, InterpolatorsCoverTheirFields)
{
    // All three start zeroed, so a field of out that is still 0 was not written by the
    // interpolator.
    HostVertex a{}, b{}, out{};
    for (int i = 0; i < 4; ++i) {
        a.clip[i] = 2.0f;
        a.frontColor[i] = 2.0f;
        a.backColor[i] = 2.0f;
        a.texture[i] = 2.0f;
        a.eye[i] = 2.0f;
    }
    // The factor weights the first input: 0.25 * 2 + 0.75 * 0 = 0.5. Swapped inputs would give
    // 1.5.
    ClipInterpolators[4 + 5 + 10](&out, &a, &b, 0.25f);
    EXPECT_EQ(0.5f, out.clip[3]);
    EXPECT_EQ(0.5f, out.backColor[3]);
    EXPECT_EQ(0.5f, out.texture[2]);
    EXPECT_EQ(0.5f, out.eye[2]);
    HostVertex flat{};
    ClipInterpolators[0](&flat, &a, &b, 0.25f);
    EXPECT_EQ(0.5f, flat.clip[0]);
    EXPECT_EQ(0.0f, flat.frontColor[0]) << "flat shading interpolates no colour";
    EXPECT_EQ(0.0f, flat.eye[2]);
    HostVertex index{};
    // Colour index interpolation touches component 0 only, 0.5 * 2 = 1.
    ClipInterpolators[1](&index, &a, &b, 0.5f);
    EXPECT_EQ(1.0f, index.frontColor[0]);
    EXPECT_EQ(0.0f, index.frontColor[1]);
}

TEST_F(ClipTest, SmoothColourIsInterpolatedAtTheClipEdge)
{
    // Static, because a lambda has to be free of captures to convert to the plain function pointer
    // of the renderer slot.
    static float colourAtEdge;
    // No colour is negative, so -1 left at the end means that no vertex on x = w arrived.
    colourAtEdge = -1;
    context_->geometry.colorScale[0] = 1.0f;
    context_->geometry.triangleRenderer = [](GlContext*, HostVertex* a, HostVertex* b, HostVertex* c) {
        for (HostVertex* v : {a, b, c}) {
            if (std::fabs(v->clip[0] - v->clip[3]) < 1e-6f) colourAtEdge = v->frontColor[0];
        }
    };
    Gl().Begin(GL_TRIANGLES);
    Gl().Color3f(0, 0, 0);
    Gl().Vertex2f(0, -0.5f);
    Gl().Vertex2f(0, 0.5f);
    Gl().Color3f(1, 0, 0);
    // Both edges to this vertex run from x = 0 to x = 2 and cross x = 1 halfway, so red is 0.5
    // there.
    Gl().Vertex2f(2, 0);
    Gl().End();
    EXPECT_NEAR(0.5f, colourAtEdge, 1e-5f);
}

TEST_F(ClipTest, SegmentsAreClippedToTheFrustum)
{
    Gl().Begin(GL_LINES);
    Gl().Vertex2f(0, 0);
    Gl().Vertex2f(2, 0);
    // The second segment has both ends beyond x = w and must vanish, so only the first is
    // recorded.
    Gl().Vertex2f(2, 0);
    Gl().Vertex2f(3, 0);
    Gl().End();
    ASSERT_EQ(1u, Recorded().size());
    EXPECT_FLOAT_EQ(12288.0f + 50.0f, Recorded()[0].windowX[0]);
    EXPECT_FLOAT_EQ(12288.0f + 100.0f, Recorded()[0].windowX[1]);
}

// A flat line takes the colour of its second vertex as given, also when the clipper moved
// that end onto the clip plane.
TEST_F(ClipTest, AFlatLineKeepsItsSecondVertexColourWhicheverEndIsClipped)
{
    static std::vector<std::vector<float>> secondColours;
    // The static vector outlives the test body, and a repeated run would otherwise count old lines
    // too.
    secondColours.clear();
    context_->geometry.colorScale[0] = context_->geometry.colorScale[1] = context_->geometry.colorScale[2] = 1.0f;
    Gl().ShadeModel(GL_FLAT);
    // The shade model change is processed before the slot is replaced, so that it cannot put
    // another line renderer there during the draws.
    RevalidateHostProcedures(context_);
    context_->geometry.lineRenderer = [](GlContext*, HostVertex*, HostVertex* b, uint32_t) {
        secondColours.push_back({b->color[0], b->color[1], b->color[2]});
    };
    // In order: second end clipped, first end clipped, both clipped, neither clipped.
    const float ends[][2] = {{0.0f, 2.0f}, {-2.0f, 0.5f}, {-2.0f, 2.0f}, {-0.5f, 0.5f}};
    for (const auto& e : ends) {
        Gl().Begin(GL_LINES);
        Gl().Color3f(1, 0, 0);
        Gl().Vertex2f(e[0], 0);
        Gl().Color3f(0, 0, 1);
        Gl().Vertex2f(e[1], 0);
        Gl().End();
    }
    ASSERT_EQ(4u, secondColours.size());
    for (size_t i = 0; i < secondColours.size(); ++i) {
        // Pure blue is expected; any blending with the red first vertex would leave red above 0.
        EXPECT_EQ((std::vector<float>{0, 0, 1}), secondColours[i]) << "line " << i;
    }
}

TEST_F(ClipTest, UserClipPlaneGivesEyeCoordinatesAtTransform)
{
    const GLdouble plane[4] = {-1, 0, 0, 0};  // keeps x <= 0
    Gl().ClipPlane(GL_CLIP_PLANE0, plane);
    context_->gl.attrib.enable.clipPlanes = 1;
    // Setting the enable bit directly bypasses glEnable, so the vertex needs have to be marked
    // dirty by hand before Begin.
    context_->hostDirty |= HOST_DIRTY_VERTEX_NEEDS;
    Gl().Begin(GL_TRIANGLES);
    Gl().Vertex2f(0.5f, 0);
    HostVertex* v = &context_->geometry.vertexBuffer[0];
    // Checked after a single vertex: eye coordinates have to exist already at transform time,
    // because the plane test at x = 0.5 uses them.
    EXPECT_TRUE(v->completed & VERTEX_EYE);
    EXPECT_EQ(CLIP_USER_PLANE0, v->clipCodes);
    Gl().Vertex2f(-0.5f, 0.5f);
    Gl().Vertex2f(-0.5f, -0.5f);
    Gl().End();
    // The triangle is cut at x = 0: no window x beyond the viewport centre.
    ASSERT_EQ(2u, Recorded().size());
    for (auto& d : Recorded()) {
        // Floats near 12338 are about 0.001 apart, so the tolerance allows roughly one rounding
        // step.
        for (float x : d.windowX) EXPECT_LE(x, 12288.0f + 50.0f + 1e-3f);
    }
    context_->gl.attrib.enable.clipPlanes = 0;
}

}  // namespace
