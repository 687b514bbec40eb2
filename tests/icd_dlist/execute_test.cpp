// Executing lists: the GP commands a list sends equal those of the same commands in immediate
// mode, on the fast path and through the executors; names, nesting and glCallLists types.
#include "list_fixture.h"

namespace {

// Runs the same GL calls directly and from a compiled list and compares the commands that reach
// the GP. Mark starts a capture and Written or Codes returns what was sent since, so a list is
// compiled before Mark and only its replay is captured. Scene is the shared sample for the
// whole-stream comparisons. The other tests check what such a comparison does not show: nesting
// depth, name decoding, state that nested lists leave behind, and calls to deleted lists.
// ArrayDrawInListTest covers array draws, which a list must refuse as a unit inside a primitive.
class ExecuteTest : public ListTest {
protected:
    // The commands of a little lit scene with state and matrices between the primitives.
    static void Scene(GLDISPATCHTABLE& gl)
    {
        static const GLfloat diffuse[4] = {0.8f, 0.4f, 0.2f, 1.0f};
        gl.ShadeModel(GL_SMOOTH);
        gl.Materialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        // The push and the pop below leave the modelview as it was, so a second run of the scene
        // starts from the same matrix.
        gl.PushMatrix();
        gl.Translatef(0.5f, 0.25f, 0.0f);
        gl.Rotated(30.0, 0.0, 0.0, 1.0);
        gl.Begin(GL_TRIANGLES);
        gl.Normal3f(0, 0, 1);
        gl.Color3f(1, 0, 0);
        gl.Vertex3f(0, 0, 0);
        gl.Color4f(0, 1, 0, 1);
        gl.TexCoord2f(0.5f, 0.5f);
        gl.Vertex3f(1, 0, 0);
        // Byte, double, integer and short arguments are mixed in with the floats, so the
        // comparison also covers records whose arguments need conversion.
        gl.Color3ub(0, 0, 255);
        gl.Vertex2f(0, 1);
        gl.End();
        gl.PopMatrix();
        gl.Begin(GL_POINTS);
        gl.Vertex4f(0.5f, 0.5f, 0, 1);
        gl.Indexf(3.0f);
        gl.End();
        gl.Begin(GL_LINE_STRIP);
        gl.Vertex3i(0, 0, 0);
        gl.Vertex3s(1, 1, 0);
        gl.End();
    }

    // Captures the reference stream. The scene goes through the same dispatch table that the list
    // is compiled through.
    std::vector<Command> Immediately()
    {
        Mark();
        Scene(Gl());
        return Written();
    }

    std::vector<Command> FromList()
    {
        // Compiled ahead of Mark, so nothing sent during compilation counts as part of the replay.
        Compile(1, [&] { Scene(Gl()); });
        Mark();
        Gl().CallList(1);
        return Written();
    }

    static void ExpectSame(const std::vector<Command>& a, const std::vector<Command>& b)
    {
        // A fatal failure leaves only this helper, which is enough to keep the loop from indexing
        // past the end of a shorter `b`.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].code, b[i].code) << "command " << i;
            // The data are compared as raw words, so floats must match bit for bit, not just
            // approximately.
            EXPECT_EQ(a[i].data, b[i].data) << "command " << i << " (code " << std::hex << a[i].code << ")";
        }
    }
};

TEST_F(ExecuteTest, AListSendsTheGpCommandsOfImmediateModeOnTheFastPath)
{
    BindClean();
    auto immediate = Immediately();
    // Two empty captures would compare equal; this makes sure the scene really sent something.
    ASSERT_GT(immediate.size(), 15u);
    ExpectSame(immediate, FromList());
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(ExecuteTest, AListSendsTheGpCommandsOfImmediateModeThroughItsExecutors)
{
    // Options are set before BindClean, so the value is in place when the context is bound.
    SetOption("ProfileLevel", "2");
    BindClean();
    ExpectSame(Immediately(), FromList());
}

TEST_F(ExecuteTest, ConvertedRecordsStillSendWhatImmediateModeSends)
{
    // The immediate stream still comes from the original argument types. A record converted to
    // float, such as that of Vertex3s or Color3ub, must therefore end in the same words.
    SetOption("ConvertToFloat", "1");
    BindClean();
    ExpectSame(Immediately(), FromList());
}

// GL_POINTS is 0 in the API, but the Begin command must carry 17, whichever profile level the list
// runs under.
TEST_F(ExecuteTest, PointsTravelAsSeventeenOnEveryPath)
{
    for (const char* profile : {"0", "2"}) {
        SCOPED_TRACE(profile);
        SetOption("ProfileLevel", profile);
        BindClean();
        Compile(2, [&] {
            Gl().Begin(GL_POINTS);
            Gl().Vertex2f(1, 1);
            Gl().End();
        });
        Mark();
        Gl().CallList(2);
        auto commands = Written();
        // Exactly Begin, one vertex and End. The fatal form guards the indexing below.
        ASSERT_EQ(3u, commands.size());
        EXPECT_EQ(GpCode_Begin, commands[0].code);
        EXPECT_EQ(17u, commands[0].data[0]);
        EXPECT_EQ(0, context_->insideBeginEnd);
        // Each profile level gets a context of its own. Clearing the handle keeps the deleted
        // context from being used again.
        DrvReleaseContext(handle_);
        DrvDeleteContext(handle_);
        handle_ = 0;
    }
}

// Counts the Vertex2 commands a call writes.
int VerticesOf(const std::vector<Command>& commands)
{
    // Only Vertex2 commands count, so lists measured with this must draw with Vertex2f.
    int n = 0;
    for (auto& c : commands) n += c.code == GpCode_Vertex2;
    return n;
}

// Each level draws one point before it calls itself, so the number of vertices equals the depth
// reached. The call beyond level 64 is ignored silently, as GL asks, rather than reported.
TEST_F(ExecuteTest, AListCallingItselfRunsSixtyFourDeepWithoutAnError)
{
    BindClean();
    Compile(3, [&] {
        Gl().Begin(GL_POINTS);
        Gl().Vertex2f(0, 0);
        Gl().End();
        // List 3 does not exist until EndList. This works because the name is recorded and looked
        // up only when the list runs.
        Gl().CallList(3);
    });
    Mark();
    Gl().CallList(3);
    EXPECT_EQ(64, VerticesOf(Written()));
    EXPECT_EQ(GL_NO_ERROR, TakeError());
    // Every level must undo its own count, including on the way out of the deepest one; a leftover
    // would shorten later nesting.
    EXPECT_EQ(0, context_->gl.listNesting);
}

TEST_F(ExecuteTest, CallListsResolvesNamesOfEveryType)
{
    BindClean();
    // List n draws n points.
    for (GLuint n : {2u, 3u, 5u, 15u, 268u}) {
        // The vertex count thus tells which lists ran. 268 is above 255, so reaching it takes more
        // than one byte of a name.
        Compile(n, [&] {
            Gl().Begin(GL_POINTS);
            for (GLuint i = 0; i < n; ++i) Gl().Vertex2f(0, 0);
            Gl().End();
        });
    }
    struct Case {
        const char* what;
        GLenum type;
        std::vector<uint8_t> bytes;
        GLsizei n;
        GLuint base;
        int vertices;
    };
    GLfloat floats[1] = {2.7f};
    std::vector<uint8_t> floatBytes(4);
    std::memcpy(floatBytes.data(), floats, 4);
    GLshort shorts[2] = {-7, 5};
    std::vector<uint8_t> shortBytes(4);
    std::memcpy(shortBytes.data(), shorts, 4);
    // The GL_n_BYTES types put the high byte first on any host: {1, 2} is 258, plus base 10 gives
    // list 268, and {0, 5} gives 15. The byte 0xFE is -2, plus base 4 gives list 2. Name 200 has
    // no list and adds nothing, leaving 2 + 3 = 5.
    const Case cases[] = {
        {"GL_2_BYTES with base 10", GL_2_BYTES, {1, 2, 0, 5}, 2, 10, 268 + 15},
        {"GL_3_BYTES", GL_3_BYTES, {0, 1, 12}, 1, 0, 268},
        {"GL_4_BYTES", GL_4_BYTES, {0, 0, 0, 3}, 1, 0, 3},
        {"GL_FLOAT truncates", GL_FLOAT, floatBytes, 1, 0, 2},
        {"GL_BYTE is signed", GL_BYTE, {0xFE}, 1, 4, 2},
        {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE, {2, 3, 200}, 3, 0, 5},
        {"GL_SHORT is signed", GL_SHORT, shortBytes, 2, 10, 3 + 15},
    };
    for (const Case& c : cases) {
        // The base is context state that outlives the call, so each case sets it, even to 0.
        Gl().ListBase(c.base);
        Mark();
        Gl().CallLists(c.n, c.type, c.bytes.data());
        EXPECT_EQ(c.vertices, VerticesOf(Written())) << c.what;
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
    }
}

// A list is no scope of its own: matrices, pushes and state it changes stay changed for its
// caller.
TEST_F(ExecuteTest, NestedListsKeepTheirStateAndMatrices)
{
    BindClean();
    Compile(10, [&] {
        Gl().Translatef(1, 0, 0);
        Gl().ShadeModel(GL_FLAT);
    });
    Compile(11, [&] {
        // The push is left open on purpose; list 12 or the test itself pops it.
        Gl().PushMatrix();
        Gl().CallList(10);
        Gl().CallList(10);
    });
    Compile(12, [&] {
        Gl().CallList(11);
        Gl().PopMatrix();
    });
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().LoadIdentity();
    Gl().CallList(11);
    // Element 12 is the x translation. Both calls of list 10 add 1 to the identity, giving 2.
    EXPECT_EQ(2.0f, context_->gl.matrices.modelviewTop->matrix.m[12]);
    EXPECT_EQ(GLenum(GL_FLAT), context_->gl.attrib.lighting.shadeModel);
    // List 12 pushes that matrix, moves x from 2 to 4 and pops back to 2. The PopMatrix after it
    // takes off the push left by the first call of list 11, back to x = 0.
    Gl().CallList(12);
    Gl().PopMatrix();
    EXPECT_EQ(0.0f, context_->gl.matrices.modelviewTop->matrix.m[12]);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(ExecuteTest, ABitmapUnpackedAtRecordTimeDrawsAsInImmediateMode)
{
    BindClean();
    // No cache slot: the list keeps the whole bitmap.
    workstation_.display().SetBitmapCacheLimits(0, 0);
    // 10 x 3 bits in rows of 4 bytes, skipping one row and 2 pixels: the list must not depend on
    // the unpack state at execution.
    GLubyte bits[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xB5, 0x5A, 0x00, 0x00, 0x3C, 0xC3, 0x00, 0x00, 0x81, 0x7E, 0x00, 0x00};
    // Rows are 4 bytes apart, so the skipped row is the 0xFF one and the image begins at 0xB5
    // 0x5A. Without its first 2 bits that row reads 11010101 01.
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    Gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    Gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    Gl().RasterPos2f(0, 0);
    Mark();
    Gl().Bitmap(10, 3, 0.0f, 0.0f, 11.0f, 0.0f, bits);
    auto immediate = Written();
    Compile(30, [&] { Gl().Bitmap(10, 3, 0.0f, 0.0f, 11.0f, 0.0f, bits); });
    // A list that unpacked when called would now begin with the 0xFF row and differ from the
    // immediate stream.
    Gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    Gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The first bitmap moved the raster position by 11, so it is put back for both captures to
    // start from the same place.
    Gl().RasterPos2f(0, 0);
    Mark();
    Gl().CallList(30);
    ASSERT_FALSE(immediate.empty());
    ExpectSame(immediate, Written());
    EXPECT_EQ(4, context_->gl.unpack.alignment) << "the unpack state is the application's again";
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(ExecuteTest, DeletingAListLeavesListsThatCallItHarmless)
{
    BindClean();
    Compile(20, [&] { Gl().PointSize(3.0f); });
    Compile(21, [&] { Gl().CallList(20); });
    Gl().DeleteLists(20, 1);
    Gl().CallList(21);
    // 1 is GL's initial point size: list 21 held only the name 20, not a copy of its contents.
    EXPECT_EQ(1.0f, context_->gl.attrib.point.size);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

}  // namespace

// glDrawArrays and glDrawElements are refused between glBegin and glEnd, straight and while
// compiling and executing; a list records the commands they issue behind a record that makes
// them one command, so calling it inside a primitive is refused as well and draws nothing,
// whichever mode compiled it.
namespace {

class ArrayDrawInListTest : public ListTest {};

// Each case goes through four refusals and one legal draw. TakeError also clears the error, so
// every check sees only the step just before it.
TEST_F(ArrayDrawInListTest, IsRefusedOnEveryRoute)
{
    static const GLfloat vertices[6] = {0, 0, 1, 0, 0, 1};
    // Static storage lets the lambdas below use the array without capturing it.
    static const GLubyte indices[3] = {0, 1, 2};
    struct Case {
        const char* what;
        std::function<void(GLDISPATCHTABLE&)> draw;
    };
    const Case cases[] = {
        {"glDrawArrays", [](GLDISPATCHTABLE& gl) { gl.DrawArrays(GL_TRIANGLES, 0, 3); }},
        {"glDrawElements", [](GLDISPATCHTABLE& gl) { gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices); }},
    };
    BindClean();
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    for (const Case& c : cases) {
        // Straight.
        Gl().Begin(GL_POINTS);
        c.draw(Gl());
        Gl().End();
        EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError()) << c.what << " straight";
        // While compiling and executing.
        Compile(1, [&] {
            Gl().Begin(GL_POINTS);
            c.draw(Gl());
            Gl().End();
        }, GL_COMPILE_AND_EXECUTE);
        EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError()) << c.what << " compiling and executing";
        EXPECT_FALSE(InsideBeginEnd(context_)) << c.what << " left a primitive open";
        // The list opens its own primitive, so the recorded draw is refused again on replay, and
        // its End leaves nothing open.
        Gl().CallList(1);
        EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError()) << c.what << " from the list compiled and executed";
        // Compiled outside a primitive: draws when called outside one, refused inside one.
        Compile(2, [&] { c.draw(Gl()); });
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
        Gl().CallList(2);
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
        Gl().Vertex2f(0.5f, 0.5f);
        Gl().Begin(GL_POINTS);
        // Marked after Begin, so the capture holds only what the list sends.
        Mark();
        Gl().CallList(2);
        EXPECT_TRUE(Written().empty()) << c.what << ": nothing of the draw reaches the GP";
        EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError()) << c.what << " from a list";
        Gl().Vertex2f(0.25f, 0.25f);
        // The recorded draw holds a Begin and an End of its own. Had that End run, the caller's
        // primitive would be closed and this one would report an error.
        Gl().End();
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what << ": the caller's primitive goes on";
        EXPECT_FALSE(InsideBeginEnd(context_)) << c.what;
    }
}

// The size lets the executor step over a refused draw in one go, so it must cover exactly the
// records of that draw.
TEST_F(ArrayDrawInListTest, TheDrawIsRecordedBehindItsSize)
{
    static const GLfloat vertices[6] = {0, 0, 1, 0, 0, 1};
    BindClean();
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    Compile(1, [&] {
        Gl().DrawArrays(GL_TRIANGLES, 0, 3);
        Gl().ArrayElement(1);
    });
    // 204 {bytes of Begin, three Vertex2f and End}, then those, then glArrayElement's vertex
    // alone (no record of its own: it is a vertex, legal inside a primitive).
    std::vector<uint32_t> w = Words(1);
    // Begin with its mode is 8 bytes, each Vertex2f with two floats 12, End 4: 48 bytes or 12
    // words. With 2 words in front and 3 for the lone vertex, the list has 17.
    const uint32_t draw = 8 + 3 * 12 + 4;
    ASSERT_EQ(2u + draw / 4 + 3u, w.size());
    EXPECT_EQ(204u, w[0]);
    EXPECT_EQ(draw, w[1]);
    EXPECT_EQ(3u, w[2]) << "glBegin";
    EXPECT_EQ(22u, w[2 + draw / 4 - 1]) << "glEnd";
    EXPECT_EQ(66u, w[2 + draw / 4]) << "glArrayElement's glVertex2fv";
    // Outside a primitive the list draws what the command draws.
    Mark();
    Gl().DrawArrays(GL_TRIANGLES, 0, 3);
    Gl().ArrayElement(1);
    // Only command codes are compared here, not their data.
    std::vector<uint32_t> immediate = Codes();
    Mark();
    Gl().CallList(1);
    EXPECT_EQ(immediate, Codes());
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

}  // namespace
