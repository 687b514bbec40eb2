// Vertex arrays: the pointer commands' checks, effective strides, interleaved formats, and the
// calls glArrayElement, glDrawArrays and glDrawElements replay on the GP path, on the host path
// and into a recording table.
#include "geometry_fixture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

// Arrays() returns a reference to the live state, so a test that wants to compare before and after
// must take a copy first.
class ArraysTest : public GeometryTest {
protected:
    const VertexArrayState& Arrays() { return context_->gl.arrays; }

    // The elements the GP received, as the x of each Vertex command and the red of each colour.
    std::vector<float> VertexXs(const std::vector<Command>& commands)
    {
        // Begin, End and attribute commands are skipped. Tests store each element's number as its
        // x, so the result reads as the list of elements drawn, in order.
        std::vector<float> xs;
        for (auto& c : commands) {
            if (c.code == GpCode_Vertex2 || c.code == GpCode_Vertex3 || c.code == GpCode_Vertex4) xs.push_back(c.F(0));
        }
        return xs;
    }
};

// One bad call, the error it must raise and a label that names the case when a check fails.
struct PointerCase {
    const char* what;
    std::function<void(GLDISPATCHTABLE&)> call;
    GLenum error;
};

// Where a call has two faults, the reported error shows which check comes first. Size 5 with
// GL_BYTE gives GL_INVALID_VALUE, so size is tested before type, and the stride of -4 with GL_BYTE
// shows the same for stride.
TEST_F(ArraysTest, PointerChecksInOrderAndNothingStoredOnError)
{
    BindClean();
    // Static storage lets the lambdas below name the array without capturing it.
    static const float data[16] = {};
    const PointerCase cases[] = {
        {"vertex size 1", [](GLDISPATCHTABLE& gl) { gl.VertexPointer(1, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
        {"vertex ubyte", [](GLDISPATCHTABLE& gl) { gl.VertexPointer(3, GL_UNSIGNED_BYTE, 0, data); }, GL_INVALID_ENUM},
        {"vertex size before type", [](GLDISPATCHTABLE& gl) { gl.VertexPointer(5, GL_BYTE, 0, data); }, GL_INVALID_VALUE},
        {"vertex stride before type", [](GLDISPATCHTABLE& gl) { gl.VertexPointer(3, GL_BYTE, -4, data); },
         GL_INVALID_VALUE},
        {"normal ubyte", [](GLDISPATCHTABLE& gl) { gl.NormalPointer(GL_UNSIGNED_BYTE, 0, data); }, GL_INVALID_ENUM},
        {"normal stride", [](GLDISPATCHTABLE& gl) { gl.NormalPointer(GL_FLOAT, -1, data); }, GL_INVALID_VALUE},
        {"colour size 2", [](GLDISPATCHTABLE& gl) { gl.ColorPointer(2, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
        {"colour bad type", [](GLDISPATCHTABLE& gl) { gl.ColorPointer(4, GL_BITMAP, 0, data); }, GL_INVALID_ENUM},
        {"index byte", [](GLDISPATCHTABLE& gl) { gl.IndexPointer(GL_BYTE, 0, data); }, GL_INVALID_ENUM},
        {"texcoord size 0", [](GLDISPATCHTABLE& gl) { gl.TexCoordPointer(0, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
        {"texcoord ushort", [](GLDISPATCHTABLE& gl) { gl.TexCoordPointer(2, GL_UNSIGNED_SHORT, 0, data); },
         GL_INVALID_ENUM},
        {"edge flag stride", [](GLDISPATCHTABLE& gl) { gl.EdgeFlagPointer(-1, data); }, GL_INVALID_VALUE},
    };
    // A copy, not a reference, so the comparison after the loop can find any byte that a refused
    // call changed. Comparing once at the end covers all the cases together.
    VertexArrayState before = Arrays();
    for (const PointerCase& c : cases) {
        c.call(Gl());
        EXPECT_EQ(c.error, TakeError()) << c.what;
    }
    EXPECT_EQ(0, std::memcmp(&before, &Arrays(), sizeof(before)));
}

// A stride of 0 means tightly packed elements, so the effective stride becomes component count
// times component size: three doubles give 24, three shorts give 6 and a single int gives 4. A
// stride other than 0 is used as given.
TEST_F(ArraysTest, EffectiveStrides)
{
    BindClean();
    static const char data[64] = {};
    Gl().ColorPointer(4, GL_UNSIGNED_BYTE, 0, data);
    EXPECT_EQ(4u, Arrays().effectiveStride[ClientArrayColor]);
    Gl().ColorPointer(4, GL_UNSIGNED_BYTE, 16, data);
    EXPECT_EQ(16u, Arrays().effectiveStride[ClientArrayColor]);
    // The caller's own stride is kept beside the effective one.
    EXPECT_EQ(16, Arrays().array[ClientArrayColor].stride);
    Gl().VertexPointer(3, GL_DOUBLE, 0, data);
    EXPECT_EQ(24u, Arrays().effectiveStride[ClientArrayVertex]);
    Gl().NormalPointer(GL_SHORT, 0, data);
    EXPECT_EQ(6u, Arrays().effectiveStride[ClientArrayNormal]);
    Gl().IndexPointer(GL_UNSIGNED_BYTE, 0, data);
    EXPECT_EQ(1u, Arrays().effectiveStride[ClientArrayIndex]);
    Gl().TexCoordPointer(1, GL_INT, 0, data);
    EXPECT_EQ(4u, Arrays().effectiveStride[ClientArrayTexCoord]);
    Gl().EdgeFlagPointer(0, data);
    EXPECT_EQ(1u, Arrays().effectiveStride[ClientArrayEdgeFlag]);
    // Accepted inside glBegin/glEnd as well.
    Gl().Begin(GL_POINTS);
    Gl().VertexPointer(2, GL_FLOAT, 0, data);
    Gl().End();
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
    // Two floats take 8 bytes. The new value also proves that the call made between Begin and End
    // was carried out and not merely tolerated.
    EXPECT_EQ(8u, Arrays().effectiveStride[ClientArrayVertex]);
}

// First 3 and count 6 must draw elements 3 to 8. Each element sends its colour before its vertex,
// because a vertex takes the attributes that are current when it arrives.
TEST_F(ArraysTest, DrawArraysIssuesColourThenVertexPerElement)
{
    BindClean();
    float vertices[9][3];
    float colors[9][3];
    for (int i = 0; i < 9; ++i) {
        vertices[i][0] = float(i);
        vertices[i][1] = vertices[i][2] = 0.0f;
        colors[i][0] = float(i) / 10.0f;
        colors[i][1] = colors[i][2] = 0.0f;
    }
    Gl().VertexPointer(3, GL_FLOAT, 0, vertices);
    Gl().ColorPointer(3, GL_FLOAT, 0, colors);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    Gl().EnableClientState(GL_COLOR_ARRAY);
    Mark();
    Gl().DrawArrays(GL_TRIANGLES, 3, 6);
    auto commands = Written();
    // Begin and End add two commands to the six colour and vertex pairs: 2 + 6 * 2 = 14.
    ASSERT_EQ(14u, commands.size());
    EXPECT_EQ(GpCode_Begin, commands.front().code);
    EXPECT_EQ(uint32_t(GL_TRIANGLES), commands.front().data[0]);
    for (int n = 0; n < 6; ++n) {
        // Begin holds place 0, so pair n sits at 1 + 2n and 2 + 2n. For n = 5 that is 11 and 12,
        // which leaves 13 for End.
        const Command& color = commands[1 + 2 * n];
        const Command& vertex = commands[2 + 2 * n];
        EXPECT_EQ(GpCode_Color3, color.code);
        EXPECT_FLOAT_EQ(float(3 + n) / 10.0f, color.F(2)) << "red travels last";
        EXPECT_EQ(GpCode_Vertex3, vertex.code);
        EXPECT_EQ(float(3 + n), vertex.F(0));
    }
    EXPECT_EQ(GpCode_End, commands.back().code);
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
}

// Each index type has to be read at its own width. The 32-bit indices are 299 and 256 because
// neither fits in a byte: cut to 8 bits they would select vertices 43 and 0.
TEST_F(ArraysTest, DrawElementsReadsEachIndexWidth)
{
    BindClean();
    float vertices[300][2];
    for (int i = 0; i < 300; ++i) {
        vertices[i][0] = float(i);
        vertices[i][1] = 0.0f;
    }
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    const GLubyte ub[3] = {0, 2, 1};
    const GLushort us[3] = {0, 2, 1};
    const GLuint ui[3] = {299, 256, 1};
    // Mark() sets the point from which Written() reports, so each of the three draws is compared
    // without the commands of the one before.
    Mark();
    Gl().DrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_BYTE, ub);
    EXPECT_EQ((std::vector<float>{0, 2, 1}), VertexXs(Written()));
    Mark();
    Gl().DrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_SHORT, us);
    EXPECT_EQ((std::vector<float>{0, 2, 1}), VertexXs(Written()));
    Mark();
    Gl().DrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_INT, ui);
    EXPECT_EQ((std::vector<float>{299, 256, 1}), VertexXs(Written()));
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
}

// Element 1 is sent from six enabled arrays of different types. The order of the commands is fixed
// and does not follow the order in which the arrays were enabled: the vertex is enabled first but
// sent last, after the attributes it uses.
TEST_F(ArraysTest, ArrayElementCallsEveryEnabledArrayInOrder)
{
    BindClean();
    const float tex[2][2] = {{0, 0}, {0.5f, 0.25f}};
    const GLubyte colors[2][4] = {{0, 0, 0, 0}, {255, 0, 0, 255}};
    const GLshort indexes[2] = {0, 7};
    const GLbyte normals[2][3] = {{0, 0, 0}, {127, 0, 0}};
    const double vertices[2][4] = {{0, 0, 0, 1}, {5, 6, 7, 1}};
    const GLboolean edges[2] = {1, 0};
    Gl().TexCoordPointer(2, GL_FLOAT, 0, tex);
    Gl().ColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    Gl().IndexPointer(GL_SHORT, 0, indexes);
    Gl().NormalPointer(GL_BYTE, 0, normals);
    Gl().VertexPointer(4, GL_DOUBLE, 0, vertices);
    Gl().EdgeFlagPointer(0, edges);
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY,
                         GL_EDGE_FLAG_ARRAY}) {
        Gl().EnableClientState(array);
    }
    Mark();
    Gl().ArrayElement(1);
    auto commands = Written();
    std::vector<uint32_t> codes;
    for (auto& c : commands) codes.push_back(c.code);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_EdgeFlag, GpCode_TexCoord2, GpCode_Color4, GpCode_Index, GpCode_Normal,
                                     GpCode_Vertex4}),
              codes);
    // Stops the test when a command is missing, since the checks below index the list directly.
    ASSERT_EQ(6u, commands.size());
    EXPECT_EQ(0u, commands[0].data[0]);
    EXPECT_EQ(0.25f, commands[1].F(1));
    // Red is the third colour word on the GP path, and the byte 255 is scaled to 1.0.
    EXPECT_EQ(1.0f, commands[2].F(2));
    EXPECT_EQ(7.0f, commands[3].F(0));
    // Signed bytes map to floats by (2c + 1) / 255, so 127 gives 255 / 255 = 1.
    EXPECT_FLOAT_EQ(1.0f, commands[4].F(0));
    EXPECT_EQ(7.0f, commands[5].F(2));
    // The edge flag is checked in the context too, since a replayed element must update the
    // current state as well as send the command.
    EXPECT_EQ(0, context_->gl.attrib.current.edgeFlag);
    // A disabled array is not called.
    Gl().DisableClientState(GL_EDGE_FLAG_ARRAY);
    Gl().DisableClientState(GL_INDEX_ARRAY);
    Mark();
    Gl().ArrayElement(0);
    // Six arrays less the two just disabled leave four commands.
    EXPECT_EQ(4u, Written().size());
}

// Every refused call must record its error and write nothing to the GP. The first group is wrong
// in its arguments; the second uses valid arguments between Begin and End, where the draw and
// interleaved calls are not allowed.
TEST_F(ArraysTest, BadInputRecordsErrorsAndDrawsNothing)
{
    BindClean();
    const float vertices[3][2] = {};
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    const GLushort indices[3] = {0, 1, 2};
    Mark();
    Gl().DrawArrays(GL_POINTS, 0, -1);
    EXPECT_EQ(GLenum(GL_INVALID_VALUE), TakeError());
    // GL_POLYGON is the last of the primitive modes, so adding 1 gives the first invalid value.
    // The interleaved case below steps past the last format in the same way.
    Gl().DrawArrays(GL_POLYGON + 1, 0, 3);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), TakeError());
    Gl().DrawElements(GL_TRIANGLES, -3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(GLenum(GL_INVALID_VALUE), TakeError());
    Gl().DrawElements(GL_TRIANGLES, 3, GL_FLOAT, indices);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), TakeError());
    // Indices must be unsigned. GL_SHORT has the same width as an accepted type and is still
    // refused.
    Gl().DrawElements(GL_TRIANGLES, 3, GL_SHORT, indices);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), TakeError());
    // GL_LIGHTING is a real capability, but not one of the client arrays.
    Gl().EnableClientState(GL_LIGHTING);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), TakeError());
    Gl().InterleavedArrays(GL_T4F_C4F_N3F_V4F + 1, 0, vertices);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), TakeError());
    Gl().InterleavedArrays(GL_V2F, -8, vertices);
    EXPECT_EQ(GLenum(GL_INVALID_VALUE), TakeError());
    EXPECT_TRUE(Written().empty());
    Gl().Begin(GL_POINTS);
    // The mark is set after Begin, so Begin's own command does not count as output of the refused
    // calls.
    Mark();
    Gl().DrawArrays(GL_POINTS, 0, 3);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().DrawElements(GL_POINTS, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().InterleavedArrays(GL_V2F, 0, vertices);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    // The client array enables are client state without a glBegin/glEnd test.
    Gl().EnableClientState(GL_NORMAL_ARRAY);
    EXPECT_EQ(GLenum(GL_NO_ERROR), TakeError());
    EXPECT_TRUE(Written().empty());
    Gl().End();
    EXPECT_EQ(1, Arrays().enabled[ClientArrayVertex]);
    EXPECT_EQ(1, Arrays().enabled[ClientArrayNormal]);
}

// A disabled vertex array leaves only attribute calls, inside a Begin/End pair.
TEST_F(ArraysTest, DisabledVertexArrayIssuesAttributesOnly)
{
    BindClean();
    const float normals[2][3] = {{0, 0, 1}, {0, 1, 0}};
    Gl().NormalPointer(GL_FLOAT, 0, normals);
    Gl().EnableClientState(GL_NORMAL_ARRAY);
    Mark();
    Gl().DrawArrays(GL_POINTS, 0, 2);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Begin, GpCode_Normal, GpCode_Normal, GpCode_End}), Codes());
}

// Describes what one interleaved format must set. Offsets and stride are in bytes, and an offset
// is compared only when the format has that part, so a 0 may simply mean that the part is absent.
struct InterleavedCase {
    GLenum format;
    int texSize, colorSize;  // colorSize 0: none; colour type below
    GLenum colorType;
    bool normal;
    int vertexSize;
    int colorOffset, normalOffset, vertexOffset, stride;
};

// Checks each format's layout against a table. The stride is the sum of the parts:
// GL_T2F_C4F_N3F_V3F has 8 bytes of texture coordinates, 16 of colour, 12 of normal and 12 of
// vertex, which puts the vertex at 36 and the stride at 48.
TEST_F(ArraysTest, InterleavedFormatsSetTheArrays)
{
    BindClean();
    const InterleavedCase cases[] = {
        {GL_V2F, 0, 0, 0, false, 2, 0, 0, 0, 8},
        {GL_V3F, 0, 0, 0, false, 3, 0, 0, 0, 12},
        {GL_C4UB_V2F, 0, 4, GL_UNSIGNED_BYTE, false, 2, 0, 0, 4, 12},
        {GL_C4UB_V3F, 0, 4, GL_UNSIGNED_BYTE, false, 3, 0, 0, 4, 16},
        {GL_C3F_V3F, 0, 3, GL_FLOAT, false, 3, 0, 0, 12, 24},
        {GL_N3F_V3F, 0, 0, 0, true, 3, 0, 0, 12, 24},
        {GL_C4F_N3F_V3F, 0, 4, GL_FLOAT, true, 3, 0, 16, 28, 40},
        {GL_T2F_V3F, 2, 0, 0, false, 3, 0, 0, 8, 20},
        {GL_T4F_V4F, 4, 0, 0, false, 4, 0, 0, 16, 32},
        {GL_T2F_C4UB_V3F, 2, 4, GL_UNSIGNED_BYTE, false, 3, 8, 0, 12, 24},
        {GL_T2F_C3F_V3F, 2, 3, GL_FLOAT, false, 3, 8, 0, 20, 32},
        {GL_T2F_N3F_V3F, 2, 0, 0, true, 3, 0, 8, 20, 32},
        {GL_T2F_C4F_N3F_V3F, 2, 4, GL_FLOAT, true, 3, 8, 24, 36, 48},
        {GL_T4F_C4F_N3F_V4F, 4, 4, GL_FLOAT, true, 4, 16, 32, 44, 60},
    };
    // Nothing is drawn in this test, so only the block's address matters, as the base of the
    // expected pointers.
    alignas(8) static unsigned char block[256];
    for (const InterleavedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format - GL_V2F));
        // No interleaved format contains an index or an edge flag. Both arrays are turned on again
        // in each round so that finding them off proves this call disabled them.
        Gl().EnableClientState(GL_INDEX_ARRAY);
        Gl().EnableClientState(GL_EDGE_FLAG_ARRAY);
        Gl().InterleavedArrays(c.format, 0, block);
        ASSERT_EQ(GLenum(GL_NO_ERROR), TakeError());
        const VertexArrayState& a = Arrays();
        EXPECT_EQ(0, a.enabled[ClientArrayIndex]);
        EXPECT_EQ(0, a.enabled[ClientArrayEdgeFlag]);
        EXPECT_EQ(1, a.enabled[ClientArrayVertex]);
        EXPECT_EQ(c.vertexSize, a.array[ClientArrayVertex].size);
        EXPECT_EQ(block + c.vertexOffset, a.array[ClientArrayVertex].pointer);
        EXPECT_EQ(uint32_t(c.stride), a.effectiveStride[ClientArrayVertex]);
        // The enables are checked in both directions. The state carries over from the previous
        // case, so a format without texture coordinates, colour or normal has to switch off what
        // an earlier one left on.
        EXPECT_EQ(c.texSize != 0, a.enabled[ClientArrayTexCoord] != 0);
        if (c.texSize) {
            EXPECT_EQ(c.texSize, a.array[ClientArrayTexCoord].size);
            EXPECT_EQ(block, a.array[ClientArrayTexCoord].pointer);
        }
        EXPECT_EQ(c.colorSize != 0, a.enabled[ClientArrayColor] != 0);
        if (c.colorSize) {
            EXPECT_EQ(c.colorSize, a.array[ClientArrayColor].size);
            EXPECT_EQ(c.colorType, a.array[ClientArrayColor].type);
            EXPECT_EQ(block + c.colorOffset, a.array[ClientArrayColor].pointer);
            EXPECT_EQ(uint32_t(c.stride), a.effectiveStride[ClientArrayColor]);
        }
        EXPECT_EQ(c.normal, a.enabled[ClientArrayNormal] != 0);
        if (c.normal) {
            EXPECT_EQ(block + c.normalOffset, a.array[ClientArrayNormal].pointer);
        }
    }
    // A stride given replaces the format's.
    Gl().InterleavedArrays(GL_C4UB_V3F, 32, block);
    EXPECT_EQ(32u, Arrays().effectiveStride[ClientArrayVertex]);
    EXPECT_EQ(32u, Arrays().effectiveStride[ClientArrayColor]);
}

// Follows real data through an interleaved format. The structure takes 8 + 4 + 12 = 24 bytes, the
// same as the format's packed stride, so a stride of 0 finds element 1 at the second entry.
TEST_F(ArraysTest, InterleavedElementCarriesItsValues)
{
    BindClean();
    // GL_T2F_C4UB_V3F: s, t, then four bytes of colour, then x, y, z.
    struct Element {
        float s, t;
        GLubyte rgba[4];
        float x, y, z;
    };
    Element elements[2] = {{0, 0, {0, 0, 0, 0}, 0, 0, 0}, {0.5f, 0.75f, {255, 0, 51, 255}, 1, 2, 3}};
    Gl().InterleavedArrays(GL_T2F_C4UB_V3F, 0, elements);
    Mark();
    Gl().ArrayElement(1);
    auto commands = Written();
    ASSERT_EQ(3u, commands.size());
    EXPECT_EQ(GpCode_TexCoord2, commands[0].code);
    EXPECT_EQ(0.75f, commands[0].F(1));
    EXPECT_EQ(GpCode_Color4, commands[1].code);
    // Blue is the first colour word and red the third, so this is the byte 51 scaled by 255: 51 /
    // 255 = 0.2.
    EXPECT_FLOAT_EQ(0.2f, commands[1].F(0));
    EXPECT_EQ(1.0f, commands[1].F(2));
    EXPECT_EQ(GpCode_Vertex3, commands[2].code);
    EXPECT_EQ(3.0f, commands[2].F(2));
}

// On the host path the same replay reaches the host vertex pipeline.
TEST_F(ArraysTest, HostPathDrawsTheReplayedElements)
{
    SetOption("UseSoftware", "1");
    BindClean();
    ASSERT_EQ(&ExecuteTable, context_->currentOps);
    InstallRecorder();
    // Inside the frustum, so that no clipping makes new vertices.
    const float vertices[4][2] = {{0, 0}, {0.1f, 0}, {0.2f, 0.1f}, {0.3f, 0.1f}};
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    // Two triangles, 0-1-2 and 2-1-3, share an edge, so vertices 1 and 2 are replayed twice.
    const GLubyte indices[6] = {0, 1, 2, 2, 1, 3};
    Gl().DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, indices);
    ASSERT_EQ(2u, Recorded().size());
    // The renderer may start a triangle at any of its vertices.
    auto sorted = [](std::vector<float> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The recorder identifies a vertex by its x coordinate, which is why the four x values all
    // differ.
    EXPECT_EQ((std::vector<float>{0, 0.1f, 0.2f}), sorted(Recorded()[0].id));
    EXPECT_EQ((std::vector<float>{0.1f, 0.2f, 0.3f}), sorted(Recorded()[1].id));
    Recorded().clear();
    // A strip of four vertices gives 4 - 2 = 2 triangles.
    Gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(2u, Recorded().size());
}

// A table standing in for the display-list recorder: it notes the calls it receives.
std::vector<std::string>& Calls()
{
    // The noting functions go into a table as plain function pointers and cannot carry an object
    // with them, so the list they share is static. It outlives a test and must be cleared before
    // use.
    static std::vector<std::string> calls;
    return calls;
}

void APIENTRY NoteBegin(GLenum mode) { Calls().push_back("Begin " + std::to_string(mode)); }
void APIENTRY NoteEnd() { Calls().push_back("End"); }
// Red is multiplied by 10 and cut to an integer, so 0.2 is noted as "Color 2" and the texts
// compare exactly.
void APIENTRY NoteColor3fv(const GLfloat* c) { Calls().push_back("Color " + std::to_string(int(c[0] * 10))); }
void APIENTRY NoteVertex2fv(const GLfloat* v) { Calls().push_back("Vertex " + std::to_string(int(v[0]))); }
// Present to expose a mistake: if an edge flag were sent to the recorder, this text would appear
// in the list and the comparison would fail.
void APIENTRY NoteEdgeFlagv(const GLboolean*) { Calls().push_back("EdgeFlag"); }

// While a compiling table is installed, an array draw becomes separate element calls into that
// table, since the arrays themselves may change later. Edge flags are the exception: they go
// straight to the GP and to the current state.
TEST_F(ArraysTest, CompilingRecordsTheElementCallsButRunsEdgeFlags)
{
    BindClean();
    // A copy of the real compile table with five entries replaced, so the shared table is left
    // alone and the other entries behave as usual.
    OpsTable recorder = CompileTable;
    recorder.Begin = NoteBegin;
    recorder.End = NoteEnd;
    recorder.Color3fv = NoteColor3fv;
    recorder.Vertex2fv = NoteVertex2fv;
    recorder.EdgeFlagv = NoteEdgeFlagv;
    const float vertices[3][2] = {{0, 0}, {1, 0}, {2, 0}};
    const float colors[3][3] = {{0.1f, 0, 0}, {0.2f, 0, 0}, {0.3f, 0, 0}};
    const GLboolean edges[3] = {1, 1, 0};
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().ColorPointer(3, GL_FLOAT, 0, colors);
    Gl().EdgeFlagPointer(0, edges);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    Gl().EnableClientState(GL_COLOR_ARRAY);
    Gl().EnableClientState(GL_EDGE_FLAG_ARRAY);
    Calls().clear();
    InstallOpsTable(context_, &recorder);
    Mark();
    Gl().DrawArrays(GL_TRIANGLES, 0, 3);
    // The normal table goes back before anything is checked, because the recorder is a local and
    // the context must not keep a pointer to it.
    InstallOpsTable(context_, context_->executeOrAlternate);
    EXPECT_EQ((std::vector<std::string>{"Begin 4", "Color 1", "Vertex 0", "Color 2", "Vertex 1", "Color 3",
                                        "Vertex 2", "End"}),
              Calls());
    // The edge flags were executed, not recorded: the GP got them and the last one is current.
    EXPECT_EQ((std::vector<uint32_t>{GpCode_EdgeFlag, GpCode_EdgeFlag, GpCode_EdgeFlag}), Codes());
    EXPECT_EQ(0, context_->gl.attrib.current.edgeFlag);
}

// Between save and restore the vertex array gets another size, another type, a null pointer and is
// disabled. Drawing elements 1 and 2 then gives x values 2 and 3 only if the pointer, the layout,
// the enable and the calls chosen for them all came back.
TEST_F(ArraysTest, SavedArrayStateRestoresPointersAndEntries)
{
    BindClean();
    const float a[4][3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    Gl().VertexPointer(3, GL_FLOAT, 0, a);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    VertexArrayState saved;
    SaveVertexArrayState(context_, &saved);
    Gl().VertexPointer(2, GL_SHORT, 0, nullptr);
    Gl().DisableClientState(GL_VERTEX_ARRAY);
    RestoreVertexArrayState(context_, &saved);
    Mark();
    Gl().DrawArrays(GL_POINTS, 1, 2);
    EXPECT_EQ((std::vector<float>{2, 3}), VertexXs(Written()));
}

}  // namespace
