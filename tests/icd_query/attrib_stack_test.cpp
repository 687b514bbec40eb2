// The server and client attribute stacks and the attribute copy: every group restored exactly,
// pictures before and after a push, change and pop that match on both paths, the depths and
// their errors, the GP work of a pop limited to the popped groups.
#include <cstring>
#include <functional>
#include <vector>

#include "icd/cmd/gp_codes.h"
#include "raster_fixture.h"
#include "state_rows.h"

namespace {

using state_rows::AllStateNames;

// Runs the server and client attribute stacks and the context copy on a simulated board, once on
// the GP path and once on the host path, as the test parameter selects. State is changed through
// GL calls or directly in context_, then pushed, popped or copied, and judged by GL queries, by
// the picture read from the board and by the commands recorded since the last Mark. GetError
// clears the error it returns, so each check also gives the next step a fresh start. Tests that
// replace the current context must put the fixture's own one back.
class AttribStackTest : public RasterTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        // The option is set before BindFormat so that it is already in place when the format is
        // bound; a true parameter selects the host path.
        if (GetParam()) SetOption("UseSoftware", "3");
        BindFormat(1);
    }

    // Every state variable in double form, in the order of the name list.
    std::vector<double> Snapshot()
    {
        std::vector<double> all;
        for (GLenum name : AllStateNames()) {
            GLdouble values[16];
            // Slots that a query does not fill keep this marker, so they compare equal between
            // snapshots instead of holding random stack contents.
            for (double& v : values) v = -999.0;
            Gl().GetDoublev(name, values);
            for (double v : values) all.push_back(v);
        }
        // One unknown name in the list would raise an error here, so this also checks that all of
        // them can be queried.
        EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
        return all;
    }

    // A lit, fogged, blended, depth-tested scene that depends on most groups.
    void SetSceneState()
    {
        Gl().Viewport(0, 0, 320, 240);
        Gl().MatrixMode(GL_PROJECTION);
        Gl().LoadIdentity();
        Gl().Ortho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
        Gl().MatrixMode(GL_MODELVIEW);
        Gl().LoadIdentity();
        Gl().ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        Gl().Enable(GL_DEPTH_TEST);
        Gl().DepthFunc(GL_LEQUAL);
        Gl().Enable(GL_LIGHTING);
        Gl().Enable(GL_LIGHT0);
        GLfloat diffuse[4] = {0.9f, 0.6f, 0.3f, 1.0f};
        Gl().Materialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        Gl().ShadeModel(GL_FLAT);
        Gl().Enable(GL_FOG);
        Gl().Fogi(GL_FOG_MODE, GL_LINEAR);
        Gl().Fogf(GL_FOG_START, 0.0f);
        Gl().Fogf(GL_FOG_END, 2.0f);
        Gl().Enable(GL_SCISSOR_TEST);
        Gl().Scissor(10, 10, 250, 200);
    }

    // Uses whatever state is current and sets none besides the normal, so a group that was not
    // restored can show up in the picture. The clear is limited by the scissor box as well.
    void DrawScene()
    {
        Gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Gl().Begin(GL_TRIANGLES);
        Gl().Normal3f(0.0f, 0.0f, 1.0f);
        Gl().Vertex3f(-0.8f, -0.8f, 0.2f);
        Gl().Vertex3f(0.8f, -0.6f, 0.2f);
        Gl().Vertex3f(0.0f, 0.8f, -0.4f);
        Gl().End();
        Gl().Begin(GL_LINES);
        Gl().Vertex3f(-0.9f, 0.5f, 0.0f);
        Gl().Vertex3f(0.9f, 0.3f, 0.0f);
        Gl().End();
        Gl().Finish();
        // The board is idle before the function returns, so a following read or fill cannot
        // overtake the drawing.
        workstation_.board().WaitIdle();
    }

    // Returns the whole 640 x 480 back buffer with four bytes a pixel, not just the window, so
    // callers must add the window's position to their coordinates.
    std::vector<uint8_t> Picture()
    {
        Gl().Flush();
        workstation_.board().WaitIdle();
        return workstation_.board().ReadRgba(sim::FrameBuffer::Back, 0, 0, 640, 480);
    }

    // Changes a value of every group.
    void ChangeEverything()
    {
        Gl().Color3f(0.0f, 1.0f, 0.0f);
        Gl().Normal3f(1.0f, 0.0f, 0.0f);
        Gl().TexCoord2f(5.0f, 6.0f);
        Gl().EdgeFlag(GL_FALSE);
        Gl().PointSize(4.0f);
        Gl().LineWidth(3.0f);
        Gl().LineStipple(2, 0x0F0F);
        Gl().Enable(GL_LINE_STIPPLE);
        Gl().CullFace(GL_FRONT);
        Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        Gl().PolygonOffset(1.0f, 2.0f);
        GLubyte stipple[128];
        std::memset(stipple, 0x55, sizeof(stipple));
        Gl().PolygonStipple(stipple);
        // Written directly into the context, so no command is sent and no dirty bit is set for
        // these by the test itself.
        context_->gl.attrib.pixelMode.zoomX = 2.0f;  // the pixel code's commands set these
        context_->gl.attrib.pixelMode.indexShift = 3;
        Gl().Disable(GL_LIGHTING);
        GLfloat ambient[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        Gl().LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        Gl().Lightfv(GL_LIGHT0, GL_DIFFUSE, ambient);
        GLfloat direction[3] = {0.0f, 1.0f, 0.0f};
        Gl().Lightfv(GL_LIGHT3, GL_SPOT_DIRECTION, direction);
        Gl().Materialfv(GL_FRONT, GL_DIFFUSE, ambient);
        Gl().ShadeModel(GL_SMOOTH);
        Gl().Fogi(GL_FOG_MODE, GL_EXP2);
        Gl().Disable(GL_FOG);
        Gl().DepthFunc(GL_GREATER);
        // Depth writes, and below some colour channels, are switched off, so a pop that missed
        // these masks would spoil the clear and the drawing that follow.
        Gl().DepthMask(GL_FALSE);
        Gl().ClearDepth(0.25);
        Gl().ClearAccum(0.5f, 0.5f, 0.5f, 0.5f);
        Gl().StencilFunc(GL_NEVER, 1, 1);
        Gl().Enable(GL_STENCIL_TEST);
        Gl().Viewport(5, 5, 100, 100);
        Gl().DepthRange(0.5, 0.6);
        Gl().Scissor(0, 0, 5, 5);
        Gl().MatrixMode(GL_TEXTURE);
        GLdouble plane[4] = {1.0, 0.0, 0.0, 0.5};
        Gl().ClipPlane(GL_CLIP_PLANE1, plane);
        Gl().Enable(GL_CLIP_PLANE1);
        Gl().Enable(GL_NORMALIZE);
        Gl().Enable(GL_BLEND);
        Gl().BlendFunc(GL_ONE, GL_ONE);
        Gl().ColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
        Gl().ClearColor(1.0f, 1.0f, 0.0f, 0.0f);
        Gl().Hint(GL_FOG_HINT, GL_FASTEST);
        context_->gl.attrib.eval.grid1Segments = 4;  // evaluators, lists, textures: theirs
        context_->gl.attrib.list.listBase = 7;
        context_->gl.attrib.texture.envMode = GL_REPLACE;
        Gl().Enable(GL_TEXTURE_GEN_S);
        Gl().Enable(GL_AUTO_NORMAL);
        Gl().Enable(GL_POINT_SMOOTH);
        Gl().Enable(GL_POLYGON_OFFSET_FILL);
        // A rejected call would leave its group unchanged and weaken the test without any other
        // sign.
        EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    }
};

TEST_P(AttribStackTest, PushChangeEverythingPopRestoresEveryGroupAndThePicture)
{
    SetSceneState();
    DrawScene();
    std::vector<uint8_t> before = Picture();
    std::vector<double> state = Snapshot();
    Gl().PushAttrib(GL_ALL_ATTRIB_BITS);
    ChangeEverything();
    // Proves that the changes reached the queried state; without it, equal snapshots after the pop
    // would say nothing.
    EXPECT_NE(state, Snapshot());
    DrawScene();
    // Whatever the changed state drew, the restored scene must draw all of its picture again.
    Gl().Finish();
    workstation_.board().WaitIdle();
    // Overwrites the old picture with a colour of its own. Pixels that the restored scene fails to
    // draw then differ from the first picture instead of matching leftovers.
    workstation_.board().FillColour(sim::FrameBuffer::Back, 0, 0, 640, 480, 0xFF00FFu);
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    std::vector<double> after = Snapshot();
    ASSERT_EQ(state.size(), after.size());
    std::size_t at = 0;
    for (GLenum name : AllStateNames()) {
        // The 16 is the slot count used by Snapshot; the running index stays in step with the name
        // only while both agree.
        for (int k = 0; k < 16; ++k, ++at) {
            EXPECT_EQ(state[at], after[at]) << "state 0x" << std::hex << name << " value " << std::dec << k;
        }
    }
    DrawScene();
    std::vector<uint8_t> restored = Picture();
    // Inside the scene's scissor box: outside it the fill stays.
    int different = 0;
    for (int y = 10; y < 210; ++y) {
        for (int x = 10; x < 260; ++x) {
            // The buffer is stored from the top while GL counts from the bottom, and the 240-line
            // window starts at column 100, row 80. GL pixel (10, 10) is thus column 110, row 80 +
            // 239 - 10 = 309.
            std::size_t at = ((std::size_t)(80 + 239 - y) * 640 + (std::size_t)(100 + x)) * 4;
            different += std::memcmp(&before[at], &restored[at], 4) != 0;
        }
    }
    EXPECT_EQ(0, different);
    // The picture is not empty: the scene drew something besides the clear colour.
    int drawn = 0;
    for (std::size_t i = 0; i < before.size(); i += 4) drawn += std::memcmp(&before[i], &before[0], 4) != 0;
    EXPECT_GT(drawn, 1000);
}

TEST_P(AttribStackTest, StacksStopAtSixteenAndRefuseUnderflow)
{
    for (int i = 0; i < 16; ++i) Gl().PushAttrib(GL_POINT_BIT);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    // Changed only after all sixteen pushes, so every entry holds the default size of 1 and the
    // pops must bring that back.
    Gl().PointSize(5.0f);
    // The seventeenth push reports the overflow and leaves the depth at 16, so sixteen pops still
    // match the entries exactly.
    Gl().PushAttrib(GL_POINT_BIT);
    EXPECT_EQ((GLenum)GL_STACK_OVERFLOW, Gl().GetError());
    GLint depth = 0;
    Gl().GetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(16, depth);
    for (int i = 0; i < 16; ++i) Gl().PopAttrib();
    GLfloat size = 0;
    Gl().GetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(1.0f, size);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_STACK_UNDERFLOW, Gl().GetError());

    for (int i = 0; i < 16; ++i) Gl().PushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    Gl().PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    EXPECT_EQ((GLenum)GL_STACK_OVERFLOW, Gl().GetError());
    Gl().GetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(16, depth);
    for (int i = 0; i < 16; ++i) Gl().PopClientAttrib();
    // One pop more than there are entries. The refused push above took no entry, otherwise this
    // pop would succeed.
    Gl().PopClientAttrib();
    EXPECT_EQ((GLenum)GL_STACK_UNDERFLOW, Gl().GetError());

    Gl().Begin(GL_POINTS);
    // Refused between glBegin and glEnd without taking an entry. The error is read after glEnd
    // because glGetError is itself not allowed inside the pair.
    Gl().PushAttrib(GL_ALL_ATTRIB_BITS);
    Gl().End();
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Gl().GetError());
    Gl().GetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(0, depth);
}

TEST_P(AttribStackTest, RecordsAreMadeOnceAndPopsSendOnlyTheirGroups)
{
    Gl().PushAttrib(GL_ALL_ATTRIB_BITS);
    Gl().PushAttrib(GL_ALL_ATTRIB_BITS);
    // The pointers are kept to show that popped records stay with the context: the next pushes at
    // the same depths use the same memory again.
    const void* first = context_->gl.attribStack[0];
    const void* second = context_->gl.attribStack[1];
    Gl().PopAttrib();
    Gl().PopAttrib();
    // The lower entry now saves the point group and the upper one the line group, so the next pop
    // may touch line state only.
    Gl().PushAttrib(GL_POINT_BIT);
    Gl().PushAttrib(GL_LINE_BIT);
    EXPECT_EQ(first, context_->gl.attribStack[0]);
    EXPECT_EQ(second, context_->gl.attribStack[1]);
    Gl().LineWidth(4.0f);
    Gl().PointSize(4.0f);
    Mark();
    // Cleared so that the bits found after the pop come from the pop alone; the two size changes
    // above may have set their own.
    context_->hostDirty = 0;
    Gl().PopAttrib();
    auto sent = Sent();
    EXPECT_FALSE(SentOf(GpCode_LineWidth).empty());
    for (const auto& c : sent) {
        // The point size was changed too, but its entry is still on the stack, so its command must
        // not be sent yet.
        EXPECT_NE((uint32_t)GpCode_PointSize, c.code);
        EXPECT_NE((uint32_t)GpCode_Fog, c.code);
        EXPECT_NE((uint32_t)GpCode_Light, c.code);
    }
    EXPECT_TRUE(context_->hostDirty & HOST_DIRTY_LINES);
    EXPECT_FALSE(context_->hostDirty & HOST_DIRTY_POINTS);
    GLfloat width = 0;
    Gl().GetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(1.0f, width);
    // An empty mask takes an entry and restores nothing.
    Gl().PushAttrib(0);
    Mark();
    Gl().PopAttrib();
    // The enable command is the one thing tolerated here; a command belonging to any group would
    // mean that the empty mask restored something.
    for (const auto& c : Sent()) EXPECT_EQ((uint32_t)GpCode_Enable, c.code) << std::hex << c.code;
    // This pop reaches the point entry pushed before the line group and brings the size back from
    // 4 to 1.
    Gl().PopAttrib();
    GLfloat size = 0;
    Gl().GetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(1.0f, size);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
}

// When the GP alone moved the raster position (a bitmap drawn on the GP path), saving the
// current group and querying the position read it back first.
TEST_P(AttribStackTest, CurrentGroupReadsTheRasterPositionBack)
{
    // Marks the host's copy of the raster position as out of date, standing in for a bitmap drawn
    // by the GP.
    context_->geometry.hostRasterCurrent = 0;
    Mark();
    Gl().PushAttrib(GL_LINE_BIT);
    // The line group does not contain the raster position, so saving it must not cost a read-back.
    EXPECT_TRUE(SentOf(GpCode_StateReadBack).empty());
    Gl().PushAttrib(GL_CURRENT_BIT);
    auto readBacks = SentOf(GpCode_StateReadBack);
    ASSERT_EQ(1u, readBacks.size());
    EXPECT_EQ(1u, readBacks[0].data[0]);
    // The read-back makes the host copy current again, so later users of the position need not
    // repeat it.
    EXPECT_TRUE(context_->geometry.hostRasterCurrent);
    // Made stale a second time, because the push has just refreshed it and the query would
    // otherwise have nothing to fetch.
    context_->geometry.hostRasterCurrent = 0;
    Mark();
    GLfloat position[4];
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    ASSERT_EQ(1u, SentOf(GpCode_StateReadBack).size());
    EXPECT_EQ(0.0f, position[0]);
    EXPECT_EQ(0.0f, position[1]);
    Gl().PopAttrib();
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
}

TEST_P(AttribStackTest, ClientStackRestoresPixelStoreAndArrays)
{
    // The pixel-store and array values are set in the context: their commands are the pixel
    // and vertex-array code's.
    GLfloat vertices[4] = {};
    GlState* gl = &context_->gl;
    Gl().PushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // Two full entries hold the default state. The first inner pop gets back the values set after
    // them, and the second must return to the defaults.
    Gl().PushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    gl->unpack.rowLength = 12;
    gl->pack.lsbFirst = GL_TRUE;
    gl->arrays.array[0].pointer = vertices;
    gl->arrays.array[0].stride = 8;
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    // Saves the pixel-store values only, with row length 12 and lsbFirst set, so this pop leaves
    // the arrays alone.
    Gl().PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    gl->unpack.rowLength = 0;
    gl->pack.lsbFirst = GL_FALSE;
    Gl().PopClientAttrib();
    GLint rowLength = 0;
    Gl().GetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(12, rowLength);
    // The fields were written without their commands, so the pop has to work out these flags from
    // the restored values. Element 0 belongs to unpacking and element 1 to packing.
    EXPECT_TRUE(context_->pixelStoreFlags[0] & 0x04u);
    EXPECT_TRUE(context_->pixelStoreFlags[1] & 0x02u);
    Gl().PopClientAttrib();
    EXPECT_EQ(GL_FALSE, Gl().IsEnabled(GL_VERTEX_ARRAY));
    // Starts out non-null so that the null pointer expected below must have been written by the
    // query.
    GLvoid* pointer = vertices;
    Gl().GetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    EXPECT_EQ(nullptr, pointer);
    EXPECT_EQ(0u, context_->pixelStoreFlags[0]);
    EXPECT_EQ(0u, context_->pixelStoreFlags[1]);
    Gl().PopClientAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().EnableClientState(GL_TEXTURE_2D);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Gl().GetError());
    // Client array enables take effect between glBegin and glEnd without an error.
    Gl().Begin(GL_POINTS);
    Gl().EnableClientState(GL_NORMAL_ARRAY);
    Gl().End();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    EXPECT_EQ(GL_TRUE, Gl().IsEnabled(GL_NORMAL_ARRAY));
}

TEST_P(AttribStackTest, CopyContextCopiesTheMasksGroupsAndMarksAFullUpload)
{
    Gl().PointSize(6.0f);
    Gl().LineWidth(2.0f);
    GLfloat ambient[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    Gl().LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // The second context is filled by the copy while it has not yet been current, so its state can
    // be inspected only through its structure.
    DHGLRC other = DrvCreateContext(dc_);
    ASSERT_NE(0u, other);
    ASSERT_TRUE(DrvCopyContext(handle_, other, GL_POINT_BIT | GL_LIGHTING_BIT));
    GlContext* target = reinterpret_cast<GlContext*>(other);
    EXPECT_EQ(6.0f, target->gl.attrib.point.size);
    // The source's width is 2, but the line bit is not in the mask, so the target keeps its
    // default.
    EXPECT_EQ(1.0f, target->gl.attrib.line.width);
    EXPECT_EQ(0.25f, target->gl.attrib.lighting.modelAmbient[1]);
    EXPECT_TRUE(target->needsFullUpload);
    // Made current, the target reads back what was copied and the GP got it in the full
    // upload.
    DrvReleaseContext(handle_);
    ASSERT_NE(nullptr, DrvSetContext(dc_, other, SetProcTable));
    GLfloat size = 0;
    Gl().GetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(6.0f, size);
    EXPECT_FALSE(target->needsFullUpload);
    DrvReleaseContext(other);
    DrvDeleteContext(other);
    // Returns to the fixture's context, so the test ends with the same context current as it began
    // with.
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle_, SetProcTable));
}

// The texture group: the bindings of both targets and the parameters of the objects bound
// when it was pushed come back, the objects bound meanwhile keep theirs, and the GP is sent the
// restored parameters.
TEST_P(AttribStackTest, TextureGroupRestoresBindingsAndTheBoundObjectsParameters)
{
    auto texParameter = [&](GLenum target, GLenum pname, GLint value) { Gl().TexParameteri(target, pname, value); };
    auto getParameter = [&](GLenum target, GLenum pname) {
        // -1 is no valid parameter value, so a query that fails without writing is noticed.
        GLint value = -1;
        Gl().GetTexParameteriv(target, pname, &value);
        return value;
    };
    auto binding = [&](GLenum name) {
        GLint value = -1;
        Gl().GetIntegerv(name, &value);
        return value;
    };
    // Both targets get a named object with settings of their own, so a pop that mixed up the two
    // targets would be caught.
    Gl().BindTexture(GL_TEXTURE_1D, 3);
    texParameter(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl().BindTexture(GL_TEXTURE_2D, 5);
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Gl().TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    Gl().TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.5f);
    EXPECT_EQ(3, binding(GL_TEXTURE_BINDING_1D));
    EXPECT_EQ(5, binding(GL_TEXTURE_BINDING_2D));

    Gl().PushAttrib(GL_TEXTURE_BIT);
    // The objects saved are changed in place, then others bound and changed.
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    GLfloat black[4] = {0, 0, 0, 0};
    Gl().TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
    Gl().TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.125f);
    texParameter(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // From here on the changes go to texture 7 and to the default 1-D texture. The pop must
    // restore the bindings first in effect, not write the saved parameters into these objects.
    Gl().BindTexture(GL_TEXTURE_2D, 7);
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    Gl().BindTexture(GL_TEXTURE_1D, 0);
    texParameter(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ(7, binding(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(0, binding(GL_TEXTURE_BINDING_1D));
    Mark();
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());

    EXPECT_EQ(3, binding(GL_TEXTURE_BINDING_1D));
    EXPECT_EQ(5, binding(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GL_LINEAR, getParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_CLAMP, getParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S));
    EXPECT_EQ(GL_NEAREST, getParameter(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER));
    GLfloat restored[4] = {};
    Gl().GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, restored);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(border[i], restored[i]) << i;
    GLfloat priority = 0;
    Gl().GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
    EXPECT_EQ(0.5f, priority);
    // bound[0] is the 1-D target and bound[1] the 2-D one; the object pointer must follow the
    // restored binding number.
    EXPECT_EQ(5u, context_->texture.bound[1]->parameters.name);

    // The GP's last word on each restored parameter is the restored value.
    auto lastTexParameter = [&](const std::vector<sim::ExecutedCommand>& sent, uint32_t unit, uint32_t parameter) {
        uint32_t value = 0xFFFFFFFFu;
        for (const auto& c : sent) {
            if (c.code == GpCode_TexParameter && c.data.size() >= 3 && c.data[0] == unit && c.data[1] == parameter) {
                value = c.data[2];
            }
        }
        return value;
    };
    // The command check applies to the GP path only; on the host path the queries above are the
    // whole test.
    if (!GetParam()) {
        auto sent = Sent();
        // The unit is 1 for the 1-D target and 2 for the 2-D one; parameters 1 to 4 are min
        // filter, mag filter, wrap S and wrap T.
        EXPECT_EQ((uint32_t)GpMinFilterCode(GL_LINEAR, FALSE), lastTexParameter(sent, 2, 1));
        EXPECT_EQ((uint32_t)GpWrapCode(GL_CLAMP), lastTexParameter(sent, 2, 3));
        // Wrap T of texture 5 was left alone, but texture 7 had GL_CLAMP sent in between, so
        // GL_REPEAT has to be sent again when the binding returns.
        EXPECT_EQ((uint32_t)GpWrapCode(GL_REPEAT), lastTexParameter(sent, 2, 4));
        EXPECT_EQ((uint32_t)GpMagFilterCode(GL_NEAREST), lastTexParameter(sent, 1, 2));
        EXPECT_EQ((uint32_t)GpWrapCode(GL_REPEAT), lastTexParameter(sent, 1, 3));
    }

    // The objects bound between push and pop keep what was set on them.
    Gl().BindTexture(GL_TEXTURE_2D, 7);
    EXPECT_EQ(GL_CLAMP, getParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T));
    Gl().BindTexture(GL_TEXTURE_1D, 0);
    EXPECT_EQ(GL_CLAMP, getParameter(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S));
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
}

TEST_P(AttribStackTest, TextureGroupPopAfterTheSavedTextureWasDeletedMakesItAgain)
{
    Gl().BindTexture(GL_TEXTURE_2D, 9);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl().PushAttrib(GL_TEXTURE_BIT);
    GLuint name = 9;
    // Deleting a bound texture puts the binding back to 0, while the entry on the stack still
    // holds the name 9 and its parameters.
    Gl().DeleteTextures(1, &name);
    GLint bound = -1;
    Gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    // The name now belongs to a 1-D texture: the 2-D target cannot take it back, and the pop
    // reports nothing for it.
    Gl().PushAttrib(GL_TEXTURE_BIT);
    Gl().BindTexture(GL_TEXTURE_1D, 9);
    Gl().BindTexture(GL_TEXTURE_1D, 0);
    Gl().PopAttrib();
    // Frees the name from its 1-D use, so that the outer pop can create a 2-D texture under it.
    Gl().DeleteTextures(1, &name);
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    Gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(9, bound);
    EXPECT_EQ(GL_TRUE, Gl().IsTexture(9));
    GLint filter = 0;
    Gl().GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    // The new object starts from the saved parameters, not the defaults, so the nearest filter set
    // before the deletion is back.
    EXPECT_EQ(GL_NEAREST, filter);
}

TEST_P(AttribStackTest, TextureGroupNameGivenToTheOtherDimensionStaysWhereItIs)
{
    Gl().BindTexture(GL_TEXTURE_2D, 4);
    Gl().PushAttrib(GL_TEXTURE_BIT);
    GLuint name = 4;
    Gl().DeleteTextures(1, &name);
    // The first bind after the deletion fixes the name as 1-D. A texture cannot change its
    // dimension, so the pop has to leave the 2-D target at 0.
    Gl().BindTexture(GL_TEXTURE_1D, 4);
    Gl().TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    Gl().PopAttrib();
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    GLint bound = -1;
    Gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    // The 1-D texture of that name keeps its own parameters.
    Gl().BindTexture(GL_TEXTURE_1D, 4);
    GLint wrap = 0;
    Gl().GetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
    // The saved 2-D parameters had the default wrap, so GL_CLAMP here shows that they were not
    // written into the 1-D object of the same name.
    EXPECT_EQ(GL_CLAMP, wrap);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
}

// The copy binds the source's names in the target's own texture space and writes the source's
// parameters into the target's objects of those names.
TEST_P(AttribStackTest, CopyContextCopiesTheTextureGroupIntoTheTargetsSpace)
{
    Gl().BindTexture(GL_TEXTURE_2D, 6);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // No 1-D texture was bound, so this changes the default object of name 0; the copy has to
    // cover default objects as well as named ones.
    Gl().TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    DHGLRC other = DrvCreateContext(dc_);
    ASSERT_NE(0u, other);
    ASSERT_TRUE(DrvCopyContext(handle_, other, GL_TEXTURE_BIT));
    GlContext* target = reinterpret_cast<GlContext*>(other);
    EXPECT_EQ(6u, target->gl.attrib.texture.binding2D);
    ASSERT_NE(nullptr, target->texture.bound[1]);
    // Same name, different object: the contexts do not share textures here, so later changes in
    // one must not reach the other.
    EXPECT_NE(context_->texture.bound[1], target->texture.bound[1]);
    EXPECT_EQ(6u, target->texture.bound[1]->parameters.name);
    EXPECT_EQ((GLenum)GL_NEAREST, target->texture.bound[1]->parameters.minFilter);
    EXPECT_EQ((GLenum)GL_CLAMP, target->texture.bound[1]->parameters.wrapT);
    ASSERT_NE(nullptr, target->texture.bound[0]);
    EXPECT_EQ((GLenum)GL_NEAREST, target->texture.bound[0]->parameters.magFilter);
    EXPECT_TRUE(target->needsFullUpload);

    // Made current, the target answers the copied state and its full upload sent it.
    DrvReleaseContext(handle_);
    // The switch must keep the copied bindings and parameters while it uploads them, which the
    // queries below confirm.
    ASSERT_NE(nullptr, DrvSetContext(dc_, other, SetProcTable));
    GLint bound = -1;
    Gl().GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(6, bound);
    GLint wrap = 0;
    Gl().GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(GL_CLAMP, wrap);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Gl().GetError());
    DrvReleaseContext(other);
    DrvDeleteContext(other);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle_, SetProcTable));
}

// Runs every test of the fixture twice; the suffix in the test name tells which path failed.
INSTANTIATE_TEST_SUITE_P(BothPaths, AttribStackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostPath" : "GpPath"; });

}  // namespace
