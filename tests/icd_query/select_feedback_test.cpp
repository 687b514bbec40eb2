// Selection and feedback: a pick scene under a pick matrix built here, hit records checked word
// by word on both paths, feedback of points, lines, polygons, lit, clipped and culled
// primitives token by token, and the errors of the render-mode commands.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace {

constexpr double kDepthMaximum = 16777215.0;

// A hit depth as the hit record holds it, from a window depth in [0, 1].
GLuint HitDepth(double windowZ)
{
    double units = (double)(float)(windowZ * kDepthMaximum);
    return (GLuint)(units * (1.0 / kDepthMaximum) * 4294964992.0);
}

// Hit depths agree within the rounding of the host transform's float arithmetic.
constexpr double kHitDepthTolerance = 1024.0;

class RenderModeTest : public RasterTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        // The host path throughout: every layer draws in software.
        if (GetParam()) SetOption("UseSoftware", "3");
        BindFormat(1);
        EXPECT_EQ(GetParam(), context_->hostReasons != 0);
        Gl().Viewport(0, 0, 320, 240);
    }

    // A projection that maps the window's pixels one to one, depth -1 .. 1 to 1 .. 0.
    void PixelProjection()
    {
        Gl().MatrixMode(GL_PROJECTION);
        Gl().LoadIdentity();
        Gl().Ortho(0.0, 320.0, 0.0, 240.0, -1.0, 1.0);
        Gl().MatrixMode(GL_MODELVIEW);
        Gl().LoadIdentity();
    }

    // The pick matrix of a width x height region centred on (x, y) of the viewport, then the
    // scene's projection.
    void PickProjection(double x, double y, double width, double height)
    {
        Gl().MatrixMode(GL_PROJECTION);
        Gl().LoadIdentity();
        Gl().Translated((320.0 - 2.0 * x) / width, (240.0 - 2.0 * y) / height, 0.0);
        Gl().Scaled(320.0 / width, 240.0 / height, 1.0);
        Gl().Ortho(0.0, 320.0, 0.0, 240.0, -1.0, 1.0);
        Gl().MatrixMode(GL_MODELVIEW);
        Gl().LoadIdentity();
    }

    void Quad(float x0, float y0, float x1, float y1, float z)
    {
        Gl().Begin(GL_QUADS);
        Gl().Vertex3f(x0, y0, z);
        Gl().Vertex3f(x1, y0, z);
        Gl().Vertex3f(x1, y1, z);
        Gl().Vertex3f(x0, y1, z);
        Gl().End();
    }

    std::vector<GLfloat> Feedback(GLenum type, const std::function<void()>& draw, GLint* result = nullptr)
    {
        std::vector<GLfloat> buffer(512, -7.0f);
        Gl().FeedbackBuffer((GLsizei)buffer.size(), type, buffer.data());
        EXPECT_EQ(0, Gl().RenderMode(GL_FEEDBACK));
        draw();
        GLint written = Gl().RenderMode(GL_RENDER);
        if (result) *result = written;
        EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
        buffer.resize(written > 0 ? (std::size_t)written : 0);
        return buffer;
    }

    static void ExpectValues(const std::vector<GLfloat>& expected, const std::vector<GLfloat>& actual)
    {
        std::string shown;
        for (GLfloat v : actual) shown += std::to_string(v) + " ";
        SCOPED_TRACE("feedback: " + shown);
        ASSERT_EQ(expected.size(), actual.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(expected[i], actual[i], 1e-3) << "value " << i;
        }
    }
};

// Window depth in [0, 1] of object z under the pixel projection.
double WindowZ(double z)
{
    return (1.0 - z) / 2.0;
}

TEST_P(RenderModeTest, PickSceneGivesOneRecordPerNamedObjectHit)
{
    std::vector<GLuint> buffer(64, 0xDEADBEEFu);
    Gl().SelectBuffer((GLsizei)buffer.size(), buffer.data());
    EXPECT_EQ(0, Gl().RenderMode(GL_SELECT));
    PickProjection(60.0, 50.0, 5.0, 5.0);
    Gl().InitNames();
    Gl().PushName(0);
    Gl().LoadName(1);
    Quad(20.0f, 20.0f, 100.0f, 100.0f, 0.5f);  // under the pick region
    Gl().LoadName(2);
    Quad(200.0f, 20.0f, 300.0f, 100.0f, -0.5f);  // away from it
    Gl().LoadName(3);
    Gl().PushName(30);
    Gl().Begin(GL_TRIANGLES);  // under it, nearer
    Gl().Vertex3f(40.0f, 30.0f, 0.0f);
    Gl().Vertex3f(90.0f, 30.0f, 0.0f);
    Gl().Vertex3f(60.0f, 90.0f, 0.0f);
    Gl().End();
    Gl().PopName();
    // Back-facing and culled: no hit.
    Gl().LoadName(4);
    Gl().Enable(GL_CULL_FACE);
    Gl().Begin(GL_TRIANGLES);
    Gl().Vertex3f(40.0f, 30.0f, 0.0f);
    Gl().Vertex3f(60.0f, 90.0f, 0.0f);
    Gl().Vertex3f(90.0f, 30.0f, 0.0f);
    Gl().End();
    Gl().Disable(GL_CULL_FACE);
    // Two triangles between two name changes make one record spanning both depths.
    Gl().LoadName(5);
    Gl().Begin(GL_TRIANGLES);
    Gl().Vertex3f(50.0f, 40.0f, 0.8f);
    Gl().Vertex3f(70.0f, 40.0f, 0.8f);
    Gl().Vertex3f(60.0f, 60.0f, 0.8f);
    Gl().Vertex3f(50.0f, 40.0f, -0.8f);
    Gl().Vertex3f(70.0f, 40.0f, -0.8f);
    Gl().Vertex3f(60.0f, 60.0f, -0.8f);
    Gl().End();
    EXPECT_EQ(3, Gl().RenderMode(GL_RENDER));
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    struct Expected {
        std::vector<GLuint> names;
        double minZ, maxZ;
    };
    std::vector<Expected> hits = {
        {{1}, WindowZ(0.5), WindowZ(0.5)},
        {{3, 30}, WindowZ(0.0), WindowZ(0.0)},
        {{5}, WindowZ(0.8), WindowZ(-0.8)},
    };
    std::size_t at = 0;
    for (const Expected& hit : hits) {
        ASSERT_LT(at + 3 + hit.names.size(), buffer.size());
        EXPECT_EQ(hit.names.size(), buffer[at]);
        EXPECT_NEAR((double)HitDepth(hit.minZ), (double)buffer[at + 1], kHitDepthTolerance);
        EXPECT_NEAR((double)HitDepth(hit.maxZ), (double)buffer[at + 2], kHitDepthTolerance);
        for (std::size_t k = 0; k < hit.names.size(); ++k) EXPECT_EQ(hit.names[k], buffer[at + 3 + k]);
        at += 3 + hit.names.size();
    }
    EXPECT_EQ(0xDEADBEEFu, buffer[at]);
    // Nothing reached the GP's frame: selection draws nothing.
    for (const auto& c : Sent()) {
        EXPECT_NE((uint32_t)GpCode_SpanStart, c.code);
        EXPECT_NE((uint32_t)GpCode_Fragment, c.code);
        EXPECT_NE((uint32_t)GpCode_Vertex3, c.code);
    }
}

TEST_P(RenderModeTest, SelectionBufferTooSmallCutsTheRecordAndReportsOverflow)
{
    GLuint buffer[8];
    for (GLuint& word : buffer) word = 0xDEADBEEFu;
    Gl().SelectBuffer(4, buffer);
    Gl().RenderMode(GL_SELECT);
    PixelProjection();
    Gl().InitNames();
    Gl().PushName(11);
    Gl().PushName(12);
    Gl().Begin(GL_POINTS);
    Gl().Vertex3f(10.0f, 10.0f, 0.0f);
    Gl().End();
    GLint count = -5;
    Gl().GetIntegerv(GL_NAME_STACK_DEPTH, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(-1, Gl().RenderMode(GL_RENDER));
    EXPECT_EQ(2u, buffer[0]);
    EXPECT_NEAR((double)HitDepth(0.5), (double)buffer[1], kHitDepthTolerance);
    EXPECT_EQ(buffer[1], buffer[2]);
    EXPECT_EQ(11u, buffer[3]);
    EXPECT_EQ(0xDEADBEEFu, buffer[4]);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    // Entering selection again starts at the beginning with a clear overflow flag.
    Gl().RenderMode(GL_SELECT);
    EXPECT_EQ(0, Gl().RenderMode(GL_RENDER));
}

TEST_P(RenderModeTest, FeedbackOfPointsLinesAndPolygonsTokenByToken)
{
    PixelProjection();
    // A point at the window's lower-left corner is 0, 0.
    ExpectValues({1793.0f, 0.0f, 0.0f}, Feedback(GL_2D, [&] {
                     Gl().Begin(GL_POINTS);
                     Gl().Vertex2f(0.0f, 0.0f);
                     Gl().End();
                 }));
    ExpectValues({1799, 10, 10, 20, 10, 1794, 20, 10, 20, 20, 1794, 20, 20, 10, 20},
                 Feedback(GL_2D, [&] {
                     Gl().Begin(GL_LINE_STRIP);
                     Gl().Vertex2f(10, 10);
                     Gl().Vertex2f(20, 10);
                     Gl().Vertex2f(20, 20);
                     Gl().Vertex2f(10, 20);
                     Gl().End();
                 }));
    ExpectValues({1799, 10, 10, 20, 10, 1799, 20, 20, 10, 20}, Feedback(GL_2D, [&] {
                     Gl().Begin(GL_LINES);
                     Gl().Vertex2f(10, 10);
                     Gl().Vertex2f(20, 10);
                     Gl().Vertex2f(20, 20);
                     Gl().Vertex2f(10, 20);
                     Gl().End();
                 }));
    // A quadrilateral is two triangles of 11 values each in GL_3D.
    std::vector<GLfloat> quad = Feedback(GL_3D, [&] { Quad(10, 10, 30, 40, 0.5f); });
    ASSERT_EQ(22u, quad.size());
    const float z = (float)WindowZ(0.5);
    EXPECT_EQ(1795.0f, quad[0]);
    EXPECT_EQ(3.0f, quad[1]);
    EXPECT_EQ(1795.0f, quad[11]);
    EXPECT_EQ(3.0f, quad[12]);
    // Cut as the assembly cuts a quadrilateral: (4, 1, 2) and (4, 2, 3).
    ExpectValues({10, 40, z, 10, 10, z, 30, 10, z}, std::vector<GLfloat>(quad.begin() + 2, quad.begin() + 11));
    ExpectValues({10, 40, z, 30, 10, z, 30, 40, z}, std::vector<GLfloat>(quad.begin() + 13, quad.end()));
    ExpectValues({1792.0f, 5.0f}, Feedback(GL_2D, [&] { Gl().PassThrough(5.0f); }));
}

TEST_P(RenderModeTest, FeedbackOfLitClippedAndCulledPrimitives)
{
    PixelProjection();
    // Lit: only the emission and the scene's ambient reach the colour.
    GLfloat zero[4] = {0, 0, 0, 0};
    GLfloat emission[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Gl().LightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    Gl().Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    Gl().Enable(GL_LIGHTING);
    ExpectValues({1793, 5, 6, (float)WindowZ(0.0), 0.25f, 0.5f, 0.75f, 1.0f}, Feedback(GL_3D_COLOR, [&] {
                     Gl().Begin(GL_POINTS);
                     Gl().Normal3f(0, 0, 1);
                     Gl().Vertex2f(5, 6);
                     Gl().End();
                 }));
    Gl().Disable(GL_LIGHTING);
    // Clipped at the window's left edge.
    ExpectValues({1799, 0, 120, 160, 120}, Feedback(GL_2D, [&] {
                     Gl().Begin(GL_LINES);
                     Gl().Vertex2f(-160, 120);
                     Gl().Vertex2f(160, 120);
                     Gl().End();
                 }));
    // Back faces culled; the front face in GL_LINE mode is its three edges.
    Gl().Enable(GL_CULL_FACE);
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The assembly hands a triangle over starting at its last vertex.
    ExpectValues({1799, 10, 30, 10, 10, 1794, 10, 10, 30, 10, 1794, 30, 10, 10, 30}, Feedback(GL_2D, [&] {
                     Gl().Begin(GL_TRIANGLES);
                     Gl().Vertex2f(10, 10);  // counter-clockwise: front
                     Gl().Vertex2f(30, 10);
                     Gl().Vertex2f(10, 30);
                     Gl().Vertex2f(10, 10);  // clockwise: back, culled
                     Gl().Vertex2f(10, 30);
                     Gl().Vertex2f(30, 10);
                     Gl().End();
                 }));
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    Gl().Disable(GL_CULL_FACE);
    // Every value of the largest vertex form: x, y, z, w, colour, texture coordinates.
    ExpectValues({1793, 7, 8, (float)WindowZ(0.0), 1, 1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 0, 1},
                 Feedback(GL_4D_COLOR_TEXTURE, [&] {
                     Gl().Color4f(1.0f, 0.5f, 0.25f, 1.0f);
                     Gl().TexCoord2f(0.5f, 0.25f);
                     Gl().Begin(GL_POINTS);
                     Gl().Vertex2f(7, 8);
                     Gl().End();
                 }));
}

// The pixel commands write their token and the raster position; a bitmap moves the position,
// and a raster position in selection mode is a hit like a point.
TEST_P(RenderModeTest, PixelCommandsAndRasterPositionsInFeedbackAndSelection)
{
    PixelProjection();
    GLubyte pixel[4] = {0, 0, 0, 0};
    ExpectValues({1796, 5, 6, 1797, 8, 10, 1798, 8, 10}, Feedback(GL_2D, [&] {
                     Gl().RasterPos2f(5.0f, 6.0f);
                     Gl().Bitmap(0, 0, 0.0f, 0.0f, 3.0f, 4.0f, nullptr);
                     Gl().DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                     Gl().CopyPixels(0, 0, 1, 1, GL_COLOR);
                 }));
    GLuint buffer[8];
    Gl().SelectBuffer(8, buffer);
    Gl().RenderMode(GL_SELECT);
    Gl().InitNames();
    Gl().PushName(9);
    Gl().RasterPos3f(5.0f, 6.0f, 0.5f);
    EXPECT_EQ(1, Gl().RenderMode(GL_RENDER));
    EXPECT_EQ(1u, buffer[0]);
    EXPECT_NEAR((double)HitDepth(WindowZ(0.5)), (double)buffer[1], kHitDepthTolerance);
    EXPECT_EQ(9u, buffer[3]);
}

TEST_P(RenderModeTest, FeedbackOverflowStopsWritingAndReturnsMinusOne)
{
    PixelProjection();
    GLfloat buffer[6];
    for (GLfloat& v : buffer) v = -7.0f;
    Gl().FeedbackBuffer(4, GL_2D, buffer);
    Gl().RenderMode(GL_FEEDBACK);
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(1, 2);
    Gl().Vertex2f(3, 4);
    Gl().End();
    EXPECT_EQ(-1, Gl().RenderMode(GL_RENDER));
    EXPECT_EQ(1793.0f, buffer[0]);
    EXPECT_EQ(1793.0f, buffer[3]);
    EXPECT_EQ(-7.0f, buffer[4]);
}

TEST_P(RenderModeTest, RenderModeCommandsRefuseBadInput)
{
    EXPECT_EQ(0, Gl().RenderMode(GL_SELECT));
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    GLint mode = 0;
    Gl().GetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(GL_RENDER, mode);
    EXPECT_EQ(0, Gl().RenderMode(GL_FEEDBACK));
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    EXPECT_EQ(0, Gl().RenderMode(GL_RENDER + 3));
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    GLfloat feedback[4];
    Gl().FeedbackBuffer(-1, GL_2D, feedback);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Gl().GetError());
    Gl().FeedbackBuffer(4, GL_4D_COLOR_TEXTURE + 1, feedback);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    GLuint names[4];
    Gl().SelectBuffer(-1, names);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Gl().GetError());
    // Name-stack commands outside selection do nothing and record nothing.
    Gl().PopName();
    Gl().LoadName(3);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().SelectBuffer(4, names);
    Gl().Begin(GL_POINTS);
    EXPECT_EQ(0, Gl().RenderMode(GL_SELECT));
    Gl().End();
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    Gl().RenderMode(GL_SELECT);
    Gl().SelectBuffer(4, names);
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    Gl().LoadName(3);
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    Gl().PopName();
    EXPECT_EQ((GLenum)GL_STACK_UNDERFLOW, Gl().GetError());
    for (int i = 0; i < 128; ++i) Gl().PushName((GLuint)i);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().PushName(128);
    EXPECT_EQ((GLenum)GL_STACK_OVERFLOW, Gl().GetError());
    GLint depth = 0;
    Gl().GetIntegerv(GL_NAME_STACK_DEPTH, &depth);
    EXPECT_EQ(128, depth);
    EXPECT_EQ(0, Gl().RenderMode(GL_RENDER));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RenderModeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostPath" : "GpPath"; });

}  // namespace
