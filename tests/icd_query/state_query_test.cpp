// glGet in its four forms for every OpenGL 1.1 state variable at its initial value, changed
// values read back through the conversion rules, glIsEnabled, glGetString and the object
// queries, and the errors of bad queries.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "raster_fixture.h"
#include "state_rows.h"

namespace {

using namespace state_rows;

// OpenGL 1.1's integer form of a value of each kind.
GLint ExpectedInteger(Kind kind, double value)
{
    switch (kind) {
    case B: return value != 0 ? 1 : 0;
    // The detour through 64 bits keeps masks with the top bit set within range: 4294967295.0
    // becomes 0xFFFFFFFF and then -1, where a direct cast of that double to GLint would be
    // undefined.
    case I: return (GLint)(uint32_t)(int64_t)value;
    // Adding a half before truncating rounds positive values to nearest but pulls negative ones
    // up: 2.4 gives 2, while -0.75 gives trunc(-0.25), which is 0.
    case F: return (GLint)std::trunc(value + 0.5);
    default: {
        // The driver keeps these as floats (the depth values as doubles); 0.2 is 0.2f.
        double stored = (double)(float)value;
        // The factor is 2147483647.5, and floor rather than truncation makes both ends come out
        // exactly: 1.0 gives 2147483647 and -1.0 gives -2147483648. With truncation -1.0 would
        // stop at -2147483647.
        double scaled = std::floor(stored * 4294967295.0 / 2.0);
        // Values beyond -1 .. 1 are clamped before the cast, which would otherwise be undefined;
        // 2.0 scales to 4294967295 and answers 2147483647. Exactly 1.0 and -1.0 pass both tests
        // unclamped.
        if (scaled > 2147483647.0) return 2147483647;
        if (scaled < -2147483648.0) return INT32_MIN;
        return (GLint)scaled;
    }
    }
}

class StateQueryTest : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        // The pixel format test passes the same index to DescribePixelFormat, so the two must be
        // changed together.
        BindFormat(1);
    }

    // Checks one row in all four forms; writes past the row's count would show in the guard
    // values.
    void ExpectRow(const Row& row)
    {
        // Rows are checked in loops, so the trace is what tells which state a failure belongs to.
        SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << row.name);
        const std::size_t n = row.values.size();
        // Must exceed the longest row, because element n is read after the loop; a matrix row of
        // 16 values leaves four spare elements.
        constexpr int kGuard = 20;
        // The fill is neither GL_TRUE nor GL_FALSE, so a query that writes too few values fails
        // the comparison as well as one that writes too many.
        std::vector<GLboolean> b(kGuard, 0xAB);
        std::vector<GLint> i(kGuard, 0x5A5A5A5A);
        std::vector<GLfloat> f(kGuard, -123.0f);
        std::vector<GLdouble> d(kGuard, -456.0);
        Gl().GetBooleanv(row.name, b.data());
        Gl().GetIntegerv(row.name, i.data());
        Gl().GetFloatv(row.name, f.data());
        Gl().GetDoublev(row.name, d.data());
        // One check covers all four queries, since a recorded error stays until glGetError takes
        // it.
        EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
        for (std::size_t k = 0; k < n; ++k) {
            double v = row.values[k];
            EXPECT_EQ(v != 0 ? GL_TRUE : GL_FALSE, b[k]) << "boolean " << k;
            EXPECT_EQ(ExpectedInteger(row.kind, v), i[k]) << "integer " << k;
            EXPECT_FLOAT_EQ((float)v, f[k]) << "float " << k;
            // The tolerance is relative because most values pass through a float: 0.2 returns as
            // 0.2f, about 3e-9 away, against an allowance of 2e-8. An expected zero leaves no
            // allowance and must match exactly.
            EXPECT_NEAR(v, d[k], std::fabs(v) * 1e-7) << "double " << k;
        }
        EXPECT_EQ(0xAB, b[n]);
        EXPECT_EQ(0x5A5A5A5A, i[n]);
        EXPECT_EQ(-123.0f, f[n]);
        EXPECT_EQ(-456.0, d[n]);
    }
};

TEST_F(StateQueryTest, EveryStateVariableAnswersItsInitialValueInAllFourForms)
{
    // Nothing is set before this loop and ExpectRow only reads, so the rows see the state as SetUp
    // leaves it, whatever their order.
    for (const Row& row : InitialRows()) ExpectRow(row);
}

TEST_F(StateQueryTest, PixelFormatStateComesFromTheContextsPixelFormat)
{
    PIXELFORMATDESCRIPTOR pfd;
    // An assertion, because the descriptor is uninitialised and the rows below would be built from
    // garbage if the call failed.
    ASSERT_NE(0, DescribePixelFormat(dc_, 1, sizeof(pfd), &pfd));
    // The casts are needed: a non-constant integer inside braces does not convert to double
    // implicitly.
    std::vector<Row> rows = {
        {GL_RED_BITS, I, {(double)pfd.cRedBits}},
        {GL_GREEN_BITS, I, {(double)pfd.cGreenBits}},
        {GL_BLUE_BITS, I, {(double)pfd.cBlueBits}},
        {GL_ALPHA_BITS, I, {(double)pfd.cAlphaBits}},
        {GL_DEPTH_BITS, I, {(double)pfd.cDepthBits}},
        {GL_STENCIL_BITS, I, {(double)pfd.cStencilBits}},
        {GL_ACCUM_RED_BITS, I, {(double)pfd.cAccumRedBits}},
        {GL_ACCUM_GREEN_BITS, I, {(double)pfd.cAccumGreenBits}},
        {GL_ACCUM_BLUE_BITS, I, {(double)pfd.cAccumBlueBits}},
        {GL_ACCUM_ALPHA_BITS, I, {(double)pfd.cAccumAlphaBits}},
        {GL_AUX_BUFFERS, I, {(double)pfd.cAuxBuffers}},
    };
    for (const Row& row : rows) ExpectRow(row);
}

TEST_F(StateQueryTest, ChangedValuesReadBackThroughTheirClass)
{
    // The components include -1.0 to show that the current colour is kept unclamped and reaches
    // the lowest integer when read back.
    Gl().Color4f(1.0f, 0.0f, -1.0f, 0.5f);
    Gl().PointSize(2.5f);
    Gl().LineWidth(2.5f);
    Gl().PolygonOffset(-2.5f, 3.25f);
    Gl().DepthRange(0.25, 0.75);
    Gl().Viewport(10, 20, 30, 40);
    Gl().Scissor(1, 2, 3, 4);
    Gl().ClearColor(0.5f, 0.25f, 1.0f, 0.0f);
    Gl().ClearDepth(0.5);
    Gl().ClearStencil(7);
    Gl().StencilFunc(GL_EQUAL, 3, 0x0F);
    Gl().StencilOp(GL_ZERO, GL_INCR, GL_INVERT);
    // Differs from the 0x0F given to glStencilFunc, so a query that mixes up the value mask and
    // the write mask fails.
    Gl().StencilMask(0x3C);
    Gl().DepthFunc(GL_GEQUAL);
    Gl().DepthMask(GL_FALSE);
    Gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Gl().AlphaFunc(GL_GREATER, 0.5f);
    Gl().LogicOp(GL_XOR);
    // Alternating channels make a shifted or reversed order visible.
    Gl().ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    Gl().ShadeModel(GL_FLAT);
    Gl().CullFace(GL_FRONT_AND_BACK);
    Gl().FrontFace(GL_CW);
    // Front and back get different modes because GL_POLYGON_MODE answers both, front first.
    Gl().PolygonMode(GL_FRONT, GL_LINE);
    Gl().PolygonMode(GL_BACK, GL_POINT);
    Gl().LineStipple(3, 0xF0F0);
    Gl().Fogf(GL_FOG_DENSITY, 0.5f);
    Gl().Fogi(GL_FOG_MODE, GL_LINEAR);
    GLfloat fogColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Gl().Fogfv(GL_FOG_COLOR, fogColor);
    GLfloat ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Gl().LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    Gl().LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    Gl().Hint(GL_FOG_HINT, GL_NICEST);
    Gl().MatrixMode(GL_PROJECTION);
    // The translation comes before the push, which copies the top matrix: the depth then reads 2
    // and the new top still holds 1, 2, 3. Matrices are returned column by column, so these land
    // in elements 12 to 14.
    Gl().Translatef(1.0f, 2.0f, 3.0f);
    Gl().PushMatrix();
    Gl().Enable(GL_LIGHTING);
    Gl().Enable((GLenum)(GL_LIGHT0 + 15));
    // Plane 4 stays off and has its own row below, so enabling the wrong neighbour is noticed.
    Gl().Enable(GL_CLIP_PLANE5);
    Gl().EnableClientState(GL_COLOR_ARRAY);
    std::vector<Row> rows = {
        {GL_CURRENT_COLOR, N, {1, 0, -1, 0.5}},
        {GL_POINT_SIZE, F, {2.5}},
        {GL_LINE_WIDTH, F, {2.5}},
        {GL_POLYGON_OFFSET_FACTOR, F, {-2.5}},
        {GL_POLYGON_OFFSET_UNITS, F, {3.25}},
        {GL_DEPTH_RANGE, N, {0.25, 0.75}},
        {GL_VIEWPORT, I, {10, 20, 30, 40}},
        {GL_SCISSOR_BOX, I, {1, 2, 3, 4}},
        {GL_COLOR_CLEAR_VALUE, N, {0.5, 0.25, 1.0, 0.0}},
        {GL_DEPTH_CLEAR_VALUE, N, {0.5}},
        {GL_STENCIL_CLEAR_VALUE, I, {7}},
        {GL_STENCIL_FUNC, I, {GL_EQUAL}},
        {GL_STENCIL_REF, I, {3}},
        {GL_STENCIL_VALUE_MASK, I, {0x0F}},
        {GL_STENCIL_FAIL, I, {GL_ZERO}},
        {GL_STENCIL_PASS_DEPTH_FAIL, I, {GL_INCR}},
        {GL_STENCIL_PASS_DEPTH_PASS, I, {GL_INVERT}},
        {GL_STENCIL_WRITEMASK, I, {0x3C}},
        {GL_DEPTH_FUNC, I, {GL_GEQUAL}},
        {GL_DEPTH_WRITEMASK, B, {0}},
        {GL_BLEND_SRC, I, {GL_SRC_ALPHA}},
        {GL_BLEND_DST, I, {GL_ONE_MINUS_SRC_ALPHA}},
        {GL_ALPHA_TEST_FUNC, I, {GL_GREATER}},
        {GL_ALPHA_TEST_REF, F, {0.5}},
        {GL_LOGIC_OP_MODE, I, {GL_XOR}},
        {GL_COLOR_WRITEMASK, B, {1, 0, 1, 0}},
        {GL_SHADE_MODEL, I, {GL_FLAT}},
        {GL_CULL_FACE_MODE, I, {GL_FRONT_AND_BACK}},
        {GL_FRONT_FACE, I, {GL_CW}},
        {GL_POLYGON_MODE, I, {GL_LINE, GL_POINT}},
        {GL_LINE_STIPPLE_PATTERN, I, {0xF0F0}},
        {GL_LINE_STIPPLE_REPEAT, I, {3}},
        {GL_FOG_DENSITY, F, {0.5}},
        {GL_FOG_MODE, I, {GL_LINEAR}},
        {GL_FOG_COLOR, N, {0.25, 0.5, 0.75, 1.0}},
        {GL_LIGHT_MODEL_AMBIENT, N, {0.1, 0.2, 0.3, 0.4}},
        {GL_LIGHT_MODEL_TWO_SIDE, B, {1}},
        {GL_FOG_HINT, I, {GL_NICEST}},
        {GL_MATRIX_MODE, I, {GL_PROJECTION}},
        {GL_PROJECTION_STACK_DEPTH, I, {2}},
        {GL_PROJECTION_MATRIX, F, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        {GL_LIGHTING, B, {1}},
        {(GLenum)(GL_LIGHT0 + 15), B, {1}},
        {GL_CLIP_PLANE5, B, {1}},
        {GL_CLIP_PLANE4, B, {0}},
        {GL_COLOR_ARRAY, B, {1}},
    };
    // The rows are read only after every command has run, so a command that disturbs another one's
    // state is caught too.
    for (const Row& row : rows) ExpectRow(row);
    // The values the conversion rules name: the colour's integers span the range.
    GLint color[4];
    Gl().GetIntegerv(GL_CURRENT_COLOR, color);
    // Literal results, not ExpectedInteger, so a mistake in that helper cannot hide here. The last
    // one is 0.5 * 2147483647.5 = 1073741823.75, rounded down.
    EXPECT_EQ(2147483647, color[0]);
    EXPECT_EQ(0, color[1]);
    EXPECT_EQ(INT32_MIN, color[2]);
    EXPECT_EQ(1073741823, color[3]);
    GLint size;
    Gl().GetIntegerv(GL_POINT_SIZE, &size);
    EXPECT_EQ(3, size);
    GLint factor;
    Gl().GetIntegerv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_EQ(-2, factor);  // trunc(-2.5 + 0.5): negative values move toward zero
}

// Colours sent on the GP path inside glBegin/glEnd live only in the GP until a query reads
// them back.
TEST_F(StateQueryTest, CurrentValuesTheGpHoldsAreReadBackFirst)
{
    // A nonzero value means the host path is in use, and then the test would not exercise the
    // read-back at all.
    ASSERT_EQ(0u, context_->hostReasons);
    Gl().Begin(GL_POINTS);
    Gl().Color3f(0.25f, 0.5f, 0.75f);
    Gl().Normal3f(0.0f, 1.0f, 0.0f);
    Gl().TexCoord2f(3.0f, 4.0f);
    Gl().Vertex3f(0.0f, 0.0f, 0.0f);
    Gl().End();
    GLfloat color[4], normal[3], texture[4];
    Gl().GetFloatv(GL_CURRENT_COLOR, color);
    Gl().GetFloatv(GL_CURRENT_NORMAL, normal);
    Gl().GetFloatv(GL_CURRENT_TEXTURE_COORDS, texture);
    EXPECT_FLOAT_EQ(0.25f, color[0]);
    EXPECT_FLOAT_EQ(0.5f, color[1]);
    EXPECT_FLOAT_EQ(0.75f, color[2]);
    // glColor3f gives no alpha, so 1.0 must be supplied for it.
    EXPECT_FLOAT_EQ(1.0f, color[3]);
    EXPECT_FLOAT_EQ(1.0f, normal[1]);
    EXPECT_FLOAT_EQ(3.0f, texture[0]);
    EXPECT_FLOAT_EQ(4.0f, texture[1]);
    // The values alone could also come from a copy on the host; this shows that a read-back
    // command was really sent.
    EXPECT_FALSE(SentOf(GpCode_StateReadBack).empty());
}

// Colour material on the GP path changes the materials in the GP alone; they come back as the
// application would have set them.
TEST_F(StateQueryTest, MaterialsTheGpChangedAreReadBack)
{
    ASSERT_EQ(0u, context_->hostReasons);
    // Must precede the enable, which at once copies the current colour into the tracked material.
    // Under the default mode, ambient and diffuse, white would replace the ambient value that is
    // checked at the end.
    Gl().ColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    Gl().Enable(GL_COLOR_MATERIAL);
    Gl().Begin(GL_POINTS);
    Gl().Color4f(0.5f, 0.25f, 0.75f, 1.0f);
    Gl().Vertex3f(0.0f, 0.0f, 0.0f);
    Gl().End();
    GLfloat diffuse[4];
    // Only the back face is asked for diffuse and only the front for ambient; a query takes one
    // face, though the tracking was set for both.
    Gl().GetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(0.5f, diffuse[0]);
    EXPECT_FLOAT_EQ(0.25f, diffuse[1]);
    EXPECT_FLOAT_EQ(0.75f, diffuse[2]);
    GLfloat ambient[4];
    Gl().GetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    // Still the initial ambient, since only diffuse follows the colour.
    EXPECT_FLOAT_EQ(0.2f, ambient[0]);
}

TEST_F(StateQueryTest, IsEnabledAnswersEveryCapabilityAndRefusesOthers)
{
    // Dithering is the capability that starts enabled, which makes it useful again inside glBegin
    // below.
    EXPECT_EQ(GL_TRUE, Gl().IsEnabled(GL_DITHER));
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled((GLenum)(GL_LIGHT0 + 15)));
    Gl().Enable((GLenum)(GL_LIGHT0 + 15));
    Gl().Enable(GL_CLIP_PLANE2);
    Gl().EnableClientState(GL_EDGE_FLAG_ARRAY);
    EXPECT_EQ(GL_TRUE, Gl().IsEnabled((GLenum)(GL_LIGHT0 + 15)));
    EXPECT_EQ(GL_TRUE, Gl().IsEnabled(GL_CLIP_PLANE2));
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled(GL_CLIP_PLANE3));
    EXPECT_EQ(GL_TRUE, Gl().IsEnabled(GL_EDGE_FLAG_ARRAY));
    // Checked before the bad names, so that an error from the valid ones is not mistaken for
    // theirs.
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    // The first light past the last one. GL_FALSE alone cannot tell an unknown name from a
    // disabled capability, so the error is checked with it.
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled(GL_LIGHT0 + 16));
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled(GL_CLIP_PLANE0 + 6));
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    Gl().Begin(GL_POINTS);
    // Dithering is on, so GL_FALSE here means the query was refused.
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled(GL_DITHER));
    Gl().End();
    // Read after glEnd because glGetError is itself not allowed between glBegin and glEnd.
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
}

TEST_F(StateQueryTest, StringsAreTheDriversAndTheExtensionStringIsEmpty)
{
    EXPECT_STREQ("ORV Corporation", (const char*)Gl().GetString(GL_VENDOR));
    EXPECT_STREQ("QX4R Installed Renderer", (const char*)Gl().GetString(GL_RENDERER));
    EXPECT_STREQ("1.1", (const char*)Gl().GetString(GL_VERSION));
    const GLubyte* extensions = Gl().GetString(GL_EXTENSIONS);
    ASSERT_NE(nullptr, extensions);
    EXPECT_STREQ("", (const char*)extensions);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    // A valid enum elsewhere, but a render mode and not a string name.
    EXPECT_EQ(nullptr, Gl().GetString(GL_RENDER));
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    Gl().Begin(GL_TRIANGLES);
    EXPECT_EQ(nullptr, Gl().GetString(GL_VENDOR));
    Gl().End();
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
}

TEST_F(StateQueryTest, BadQueriesRecordTheirErrorAndWriteNothing)
{
    GLint values[4] = {7, 7, 7, 7};
    Gl().GetIntegerv(0x1234, values);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    EXPECT_EQ(7, values[0]);
    // A null destination writes nothing and the name is still checked.
    Gl().GetIntegerv(GL_MAX_LIGHTS, nullptr);
    Gl().GetFloatv(GL_CURRENT_COLOR, nullptr);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().GetDoublev(0x1234, nullptr);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    Gl().Begin(GL_POINTS);
    // The name is valid, so the only thing wrong is the place of the call.
    Gl().GetIntegerv(GL_MAX_LIGHTS, values);
    Gl().End();
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    EXPECT_EQ(7, values[0]);
    // The first error wins until glGetError takes it.
    Gl().GetIntegerv(0x1234, values);
    // Popping an empty attribute stack would record a stack underflow, but the error already
    // pending is kept.
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    // The later error was dropped, not queued behind the first.
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    GLfloat f[4] = {7, 7, 7, 7};
    // Setting a material accepts both faces at once; reading one needs a single face.
    Gl().GetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, f);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    // This and the shininess query below use names that belong to the other kind of object: a
    // light's position asked of a material, a material's shininess asked of a light.
    Gl().GetMaterialfv(GL_FRONT, GL_POSITION, f);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    Gl().GetLightfv(GL_LIGHT0 + 16, GL_DIFFUSE, f);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    Gl().GetLightfv(GL_LIGHT0, GL_SHININESS, f);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    GLdouble plane[4] = {7, 7, 7, 7};
    Gl().GetClipPlane(GL_CLIP_PLANE0 + 6, plane);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    // Starts at a known address so that an unchanged pointer can be recognised.
    GLvoid* pointer = &values;
    Gl().GetPointerv(GL_VERTEX_ARRAY_SIZE, &pointer);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    // The destinations are shared by the failed queries above, so a write to the first element by
    // any of them shows here.
    EXPECT_EQ(7.0f, f[0]);
    EXPECT_EQ(7.0, plane[0]);
    EXPECT_EQ((GLvoid*)&values, pointer);
}

TEST_F(StateQueryTest, LightsMaterialsPlanesAndPointersReadBack)
{
    GLfloat diffuse[4] = {0.5f, -1.0f, 1.0f, 0.25f};
    Gl().Lightfv((GLenum)(GL_LIGHT0 + 15), GL_DIFFUSE, diffuse);
    Gl().Lightf((GLenum)(GL_LIGHT0 + 15), GL_SPOT_CUTOFF, 45.75f);
    GLfloat f[4];
    GLint i[4];
    Gl().GetLightfv((GLenum)(GL_LIGHT0 + 15), GL_DIFFUSE, f);
    EXPECT_FLOAT_EQ(-1.0f, f[1]);
    Gl().GetLightiv((GLenum)(GL_LIGHT0 + 15), GL_DIFFUSE, i);
    // Colours use the scaled conversion even in object queries, while the cutoff and shininess
    // below are plain numbers.
    EXPECT_EQ(1073741823, i[0]);
    EXPECT_EQ(INT32_MIN, i[1]);
    Gl().GetLightiv((GLenum)(GL_LIGHT0 + 15), GL_SPOT_CUTOFF, i);
    EXPECT_EQ(45, i[0]);  // truncated, not rounded
    // Light 0 was not touched, so this is the initial direction, 0, 0, -1.
    Gl().GetLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, f);
    EXPECT_FLOAT_EQ(-1.0f, f[2]);
    GLfloat shininess = 20.5f;
    Gl().Materialfv(GL_BACK, GL_SHININESS, &shininess);
    Gl().GetMaterialiv(GL_BACK, GL_SHININESS, i);
    // 20.5 would be 21 under the rounding that glGetIntegerv uses for floats; the material query
    // truncates like the light query.
    EXPECT_EQ(20, i[0]);
    Gl().GetMaterialfv(GL_FRONT, GL_DIFFUSE, f);
    EXPECT_FLOAT_EQ(0.8f, f[0]);
    Gl().GetMaterialfv(GL_FRONT, GL_COLOR_INDEXES, f);
    EXPECT_FLOAT_EQ(0.0f, f[0]);
    EXPECT_FLOAT_EQ(1.0f, f[1]);
    EXPECT_FLOAT_EQ(1.0f, f[2]);
    // A clip plane comes back in eye coordinates: the modelview at glClipPlane applies.
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().Translatef(0.0f, 0.0f, -2.0f);
    GLdouble equation[4] = {0.0, 0.0, 1.0, 0.0};
    Gl().ClipPlane(GL_CLIP_PLANE3, equation);
    GLdouble eye[4];
    Gl().GetClipPlane(GL_CLIP_PLANE3, eye);
    // Object z equals eye z + 2 under this translation, so the plane z = 0 becomes z + 2 = 0 in
    // eye space: 0, 0, 1, 2.
    EXPECT_DOUBLE_EQ(1.0, eye[2]);
    EXPECT_DOUBLE_EQ(2.0, eye[3]);
    // Array pointers are the vertex-array code's to set; the query reads what the context holds.
    GLfloat vertices[8] = {};
    context_->gl.arrays.array[0].pointer = vertices;
    GLvoid* pointer = nullptr;
    Gl().GetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    EXPECT_EQ((GLvoid*)vertices, pointer);
    GLuint names[4];
    Gl().SelectBuffer(4, names);
    // The pointer is recorded by glSelectBuffer itself; selection mode need not be entered.
    Gl().GetPointerv(GL_SELECTION_BUFFER_POINTER, &pointer);
    EXPECT_EQ((GLvoid*)names, pointer);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
}

TEST_F(StateQueryTest, PolygonStippleComesBackThroughThePackModes)
{
    GLubyte pattern[128];
    // Seven is odd, so the 128 bytes are all different modulo 256 and any swapped byte or row is
    // detected.
    for (int i = 0; i < 128; ++i) pattern[i] = (GLubyte)(i * 7 + 1);
    Gl().PolygonStipple(pattern);
    GLubyte out[128];
    Gl().GetPolygonStipple(out);
    // With the initial modes a row of 32 pixels is exactly 4 bytes and needs no padding, so the
    // round trip is byte for byte.
    EXPECT_EQ(0, std::memcmp(pattern, out, 128));
    // LSB first and a skip of 8 pixels in rows of 48 pixels, aligned to 2 bytes: each row takes
    // 6 bytes, the first one untouched, the others bit-reversed.
    context_->gl.pack.lsbFirst = GL_TRUE;
    context_->gl.pack.rowLength = 48;
    // A whole byte, so the pattern's bits are reversed within bytes but never shifted across them.
    context_->gl.pack.skipPixels = 8;
    context_->gl.pack.alignment = 2;
    // 32 rows of 6 bytes and 4 guard bytes behind them, filled with a value that marks bytes left
    // alone.
    std::vector<GLubyte> packed(6 * 32 + 4, 0xEE);
    Gl().GetPolygonStipple(packed.data());
    auto reverse = [](GLubyte b) {
        GLubyte r = 0;
        // Bit k moves to bit 7 - k: the pattern's first byte, 0x01, is expected as 0x80, and its
        // second, 0x08, as 0x10.
        for (int k = 0; k < 8; ++k) r |= (GLubyte)(((b >> k) & 1) << (7 - k));
        return r;
    };
    for (int row = 0; row < 32; ++row) {
        EXPECT_EQ(0xEE, packed[row * 6]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(reverse(pattern[row * 4 + k]), packed[row * 6 + 1 + k]);
        // The skip and the pattern cover 40 of the row's 48 pixels; the last 8 must stay
        // untouched.
        EXPECT_EQ(0xEE, packed[row * 6 + 5]);
    }
    EXPECT_EQ(0xEE, packed[6 * 32]);
}

}  // namespace
