// Native command lists: how a list is cut into segments, the buffers its runs become, the
// collinear reduction and the submission in place of the records.
#include "list_fixture.h"

#include "icd/cmd/standalone.h"

namespace {

// Compiles lists with native command lists turned on and inspects the chain of segments hanging
// from the DisplayList. A segment holds ordinary records followed by a run of GP commands, and the
// run is kept in one or more standalone buffers. The first tests check how runs are cut, sized and
// reduced. The later ones call the list and compare the display's submissions and the board's
// counters before and after, waiting for the board to go idle before they read them.
class NclTest : public ListTest {
protected:
    // MinNCLSize counts kilobytes: 0 keeps every run, so that short runs can be looked at.
    void BindNcl(const char* minSize = "0", const char* vol = nullptr)
    {
        // BindClean comes last, so a test that needs a further option, such as Nop, sets it before
        // it calls BindNcl.
        SetOption("UseNCL", "1");
        SetOption("MinNCLSize", minSize);
        if (vol) SetOption("VOL", vol);
        BindClean();
    }

    static std::vector<NclSegment*> Segments(DisplayList* list)
    {
        std::vector<NclSegment*> out;
        // A null list gives an empty vector, so a missing list shows up as a wrong segment count
        // and not as a crash.
        for (NclSegment* s = list ? list->firstSegment : nullptr; s; s = s->next) out.push_back(s);
        return out;
    }

    static std::vector<uint32_t> BufferSizes(NclSegment* segment)
    {
        std::vector<uint32_t> sizes;
        // Capacities are held in words; the tests compare bytes.
        for (StandaloneBuffer* b = segment->buffers; b; b = b->next) sizes.push_back(4 * b->capacityWords);
        return sizes;
    }

    void ColouredLines()
    {
        // The sample list: a colour and one line, all of which can become GP commands, then a
        // material, which stays an ordinary record and so ends the run.
        static const GLfloat red[4] = {1, 0, 0, 1};
        Gl().Color3f(1, 1, 1);
        Gl().Begin(GL_LINES);
        Gl().Vertex3f(0, 0, 0);
        Gl().Vertex3f(1, 1, 0);
        Gl().End();
        Gl().Materialfv(GL_FRONT, GL_DIFFUSE, red);
    }
};

TEST_F(NclTest, ARunFollowedByAnOrdinaryRecordMakesTwoSegmentsAndOneBuffer)
{
    BindNcl();
    Compile(1, [&] { ColouredLines(); });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_EQ(2u, segments.size());
    // As GP commands the colour takes 16 bytes, glBegin 8, the two vertices 32 and glEnd 8. The
    // records take 60, because a recorded glEnd is a single word.
    EXPECT_EQ(64, segments[0]->gpBytes);
    EXPECT_EQ(16 + 8 + 32 + 4, segments[0]->runBytes);
    EXPECT_EQ(0, segments[0]->ordinaryBytes);
    // 64 bytes of commands and the two reserved words still get a buffer of 4096 bytes.
    EXPECT_EQ((std::vector<uint32_t>{4096}), BufferSizes(segments[0]));
    EXPECT_EQ(0, segments[1]->gpBytes);
    // The material record: opcode, face and parameter name, four floats.
    EXPECT_EQ(4 + 8 + 16, segments[1]->ordinaryBytes);
    // The buffer: two reserved words, then the commands.
    StandaloneBuffer* buffer = segments[0]->buffers;
    EXPECT_EQ(2u + 16u, buffer->wordsUsed);
    EXPECT_EQ(GpCode_Color3, GpHeaderCode(buffer->address[2]));
    // Word 16 follows two reserved words, four for the colour, two for glBegin and eight for the
    // vertices.
    EXPECT_EQ(GpCode_End, GpHeaderCode(buffer->address[16]));
}

TEST_F(NclTest, AnOrdinaryRecordInsideAPrimitiveDemotesThePrimitive)
{
    BindNcl();
    static const GLfloat red[4] = {1, 0, 0, 1};
    Compile(1, [&] {
        Gl().Begin(GL_LINES);
        Gl().Vertex3f(0, 0, 0);
        // The material stays an ordinary record, and a primitive cannot be divided between a
        // buffer and the records. The vertices around it therefore stay records too, which leaves
        // one segment without a run.
        Gl().Materialfv(GL_FRONT, GL_DIFFUSE, red);
        Gl().Vertex3f(1, 1, 0);
        Gl().End();
    });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(0, segments[0]->gpBytes);
    EXPECT_EQ(nullptr, segments[0]->buffers);
}

TEST_F(NclTest, RunsBelowMinNclSizeStayOrdinaryRecords)
{
    BindNcl("4");  // the default: 4 KB
    Compile(1, [&] { ColouredLines(); });
    auto segments = Segments(FindList(context_, 1));
    // The run of 64 bytes is far below the limit, so it joins the material record in a single
    // ordinary segment.
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(0, segments[0]->gpBytes);
    EXPECT_EQ(nullptr, segments[0]->buffers);
}

TEST_F(NclTest, ALongRunIsSplitIntoBuffersOfAtMostSixtyFourKilobytes)
{
    BindNcl();
    Compile(1, [&] {
        Gl().Begin(GL_POINTS);
        for (int i = 0; i < 4374; ++i) Gl().Vertex3f((float)i, 0, 0);  // 8 + 16 x 4374 + 8 = 70000
        Gl().End();
        // An ordinary record behind the primitive, which gives the list its second segment.
        Gl().ShadeModel(GL_FLAT);
    });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(70000, segments[0]->gpBytes);
    // The first buffer takes at most 65536 of the 70000 bytes. At least 4464 are left, more than
    // 4096, so the second buffer has 8192.
    EXPECT_EQ((std::vector<uint32_t>{65536, 8192}), BufferSizes(segments[0]));
}

TEST_F(NclTest, NearlyCollinearVerticesOfALineStripAreDropped)
{
    BindNcl("0", "100");
    Compile(1, [&] {
        GLfloat v[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}};
        Gl().Begin(GL_LINE_STRIP);
        for (auto& p : v) Gl().Vertex3fv(p);
        Gl().End();
        Gl().ShadeModel(GL_FLAT);
    });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_EQ(2u, segments.size());
    StandaloneBuffer* buffer = segments[0]->buffers;
    ASSERT_NE(nullptr, buffer);
    std::vector<float> xs, ys;
    // The walk starts behind the two reserved words and moves by one header plus its data words,
    // so commands other than vertices are stepped over correctly.
    for (uint32_t i = 2; i < buffer->wordsUsed;) {
        uint32_t header = buffer->address[i];
        if (GpHeaderCode(header) == GpCode_Vertex3) {
            xs.push_back(std::bit_cast<float>(buffer->address[i + 1]));
            ys.push_back(std::bit_cast<float>(buffer->address[i + 2]));
        }
        i += 1 + GpHeaderDataWords(header);
    }
    // The points at x = 1 and x = 2 lie on the line from (0,0) to (3,0) and go. The corner (3,0)
    // and the end point (3,1) must stay.
    EXPECT_EQ((std::vector<float>{0, 3, 3}), xs);
    EXPECT_EQ((std::vector<float>{0, 0, 1}), ys);
}

TEST_F(NclTest, AnyOtherPrimitiveInTheListTurnsTheReductionOff)
{
    BindNcl("0", "100");
    Compile(1, [&] {
        GLfloat v[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}};
        Gl().Begin(GL_LINE_LOOP);
        for (auto& p : v) Gl().Vertex3fv(p);
        Gl().End();
        Gl().ShadeModel(GL_FLAT);
    });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_FALSE(segments.empty());
    ASSERT_NE(nullptr, segments[0]->buffers);
    // Two reserved words, glBegin, five vertices of four words and glEnd make 26 words: the same
    // points as in the strip, with none dropped.
    EXPECT_EQ(2u + 2u + 5u * 4u + 2u, segments[0]->buffers->wordsUsed);
}

TEST_F(NclTest, TheRunIsSubmittedAsItsBufferAndTheRestRunsFromTheRecords)
{
    BindNcl();
    Compile(1, [&] { ColouredLines(); });
    Mark();
    std::size_t before = workstation_.display().Submissions().size();
    Gl().CallList(1);
    // The ring was pushed out before the native buffer; the material went into the new ring
    // buffer.
    workstation_.board().WaitIdle();
    EXPECT_GE(workstation_.display().Submissions().size(), before + 1);
    // The run's glColor3f went out as buffer contents, so the context's colour entry has to be
    // marked stale after the call.
    EXPECT_EQ(1, context_->attributeStale[STALE_COLOR]);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(NclTest, TheBoardTakesANativeListWithoutAnError)
{
    // Set before BindNcl, which sets up the context.
    keepTerminateMode_ = true;  // GP errors are collected into glGetError
    BindNcl();
    Compile(1, [&] { ColouredLines(); });
    Gl().CallList(1);
    // The second call submits the same buffer again, so reuse is covered as well.
    Gl().CallList(1);
    // glFinish comes before glGetError, so that errors from the board's work have had time to
    // arrive.
    Gl().Finish();
    EXPECT_EQ(GLenum(GL_NO_ERROR), Gl().GetError());
}

TEST_F(NclTest, AnArrayDrawRefusedInsideAPrimitiveSkipsItsNativeRun)
{
    static const GLfloat vertices[6] = {0, 0, 1, 0, 0, 1};
    BindNcl();
    // The array state is set before compiling, because the draw inside the list depends on it.
    Gl().VertexPointer(2, GL_FLOAT, 0, vertices);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    Compile(1, [&] {
        Gl().DrawArrays(GL_TRIANGLES, 0, 3);
        Gl().Begin(GL_LINES);
        Gl().Vertex2f(0, 0);
        Gl().Vertex2f(1, 1);
        Gl().End();
    });
    auto segments = Segments(FindList(context_, 1));
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(8, segments[0]->ordinaryBytes) << "the array draw's record";
    ASSERT_NE(nullptr, segments[0]->buffers) << "its commands and the lines are one native run";
    // Outside a primitive the run goes as its buffer.
    std::size_t before = workstation_.display().Submissions().size();
    Gl().CallList(1);
    workstation_.board().WaitIdle();
    EXPECT_GT(workstation_.display().Submissions().size(), before);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
    // Inside one, the draw is refused and skipped; the rest of the run goes record by record
    // into the open primitive: its glBegin is refused, its vertices are the caller's points and
    // its glEnd ends the caller's primitive, as the same commands issued there would.
    Gl().Begin(GL_POINTS);
    Mark();
    Gl().CallList(1);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Vertex2, GpCode_Vertex2, GpCode_End}), Codes());
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    EXPECT_FALSE(InsideBeginEnd(context_));
}

// Nop bit 4 hands every buffer over to be thrown away (sub-command 44, its busy word cleared
// first) and bit 8 hands over nothing; native buffers follow the same rule as the ring's.
class NclNopTest : public NclTest {
protected:
    void CallTwiceUnder(const char* nop, int expectedSubmissions)
    {
        // The option has to be in place before BindNcl binds the context.
        SetOption("Nop", nop);
        BindNcl();
        Compile(1, [&] { ColouredLines(); });
        auto segments = Segments(FindList(context_, 1));
        ASSERT_FALSE(segments.empty());
        StandaloneBuffer* buffer = segments[0]->buffers;
        ASSERT_NE(nullptr, buffer);
        std::size_t before = workstation_.display().Submissions().size();
        uint64_t executed = workstation_.board().Counters().buffersExecuted;
        Gl().CallList(1);
        // The second call shows that the first one left the buffer fit for use again.
        Gl().CallList(1);
        workstation_.board().WaitIdle();
        auto all = workstation_.display().Submissions();
        int taken = 0;
        for (std::size_t i = before; i < all.size(); ++i) {
            // Ring buffers appear among the submissions too; the id in the descriptor picks out
            // the native buffer.
            if (all[i].bufferId != buffer->descriptor.word[2]) continue;
            ++taken;
            EXPECT_EQ(uint32_t(EscapeSubmitDiscard), all[i].subCommand);
            EXPECT_EQ(buffer->wordsUsed, all[i].words);
        }
        EXPECT_EQ(expectedSubmissions, taken);
        EXPECT_EQ(0u, buffer->address[0]) << "the busy word is free for the next call";
        EXPECT_EQ(executed, workstation_.board().Counters().buffersExecuted) << "nothing reached the board";
        EXPECT_EQ(GL_NO_ERROR, TakeError());
    }
};

TEST_F(NclNopTest, BitFourSubmitsTheNativeBufferToBeDiscarded)
{
    CallTwiceUnder("4", 2);
}

TEST_F(NclNopTest, BitEightSubmitsNothing)
{
    // No submission matches the buffer here, so the checks inside the loop do not run; the count,
    // the busy word and the board's counter carry this test.
    CallTwiceUnder("8", 0);
}

}  // namespace
