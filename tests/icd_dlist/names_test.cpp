// List names, their reservation and release, compile mode and its errors, sharing, storage.
#include "list_fixture.h"

namespace {

// Drives list names and the compile mode through the dispatch table, then compares what glIsList,
// FindList, the error state and the context report. Options are set before BindClean, and GL calls
// come after it, because each test works on the context that BindClean leaves ready. Reservation
// and definition are checked apart: glIsList also answers for a reserved name, while FindList
// returns an object just for a list that was defined. The later tests follow one list from
// glNewList to glEndList, then its block's growth and its sharing.
class NamesTest : public ListTest {};

TEST_F(NamesTest, NamesAreReservedFromOneAndOnlyBehindExistingRanges)
{
    BindClean();
    // glGenLists returns the first name of a contiguous run, so this call reserves 1 to 3 and the
    // next one 4 and 5.
    EXPECT_EQ(1u, Gl().GenLists(3));
    EXPECT_EQ(4u, Gl().GenLists(2));
    EXPECT_EQ(GL_TRUE, Gl().IsList(5));  // reserved, never defined
    EXPECT_EQ(GL_FALSE, Gl().IsList(6));
    // A count of zero returns 0 and raises no error, which the last check of the test confirms.
    EXPECT_EQ(0u, Gl().GenLists(0));
    // The arguments are a first name and a count: 1 to 5 spans both reservations and empties the
    // name space.
    Gl().DeleteLists(1, 5);
    EXPECT_EQ(GL_FALSE, Gl().IsList(1));
    EXPECT_EQ(GL_FALSE, Gl().IsList(5));
    // Names below the lowest range are not handed out again.
    EXPECT_EQ(1u, Gl().GenLists(10));  // no ranges left: starts at 1 again
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(NamesTest, DeletingTheMiddleOfARangeSplitsIt)
{
    BindClean();
    ASSERT_EQ(1u, Gl().GenLists(10));
    Gl().DeleteLists(1, 5);
    // Names 1 to 5 are free again, but new names go behind the highest range, which now ends at
    // 10, so the three names are 11 to 13.
    EXPECT_EQ(11u, Gl().GenLists(3));
    // A zero count must leave the ranges alone, even with name 0. The next call cuts 7 and 8 out
    // of 6 to 10, leaving 6 alone and 9 to 13.
    Gl().DeleteLists(0, 0);
    Gl().DeleteLists(7, 2);
    for (GLuint name = 1; name <= 14; ++name) {
        bool reserved = (name >= 6 && name <= 6) || (name >= 9 && name <= 13);
        EXPECT_EQ(reserved ? GL_TRUE : GL_FALSE, Gl().IsList(name)) << name;
    }
}

TEST_F(NamesTest, DefiningAListReservesItsNameAndDeletingItFreesTheList)
{
    BindClean();
    Compile(40, [&] { Gl().Color3f(1, 0, 0); });
    EXPECT_EQ(GL_TRUE, Gl().IsList(40));
    EXPECT_NE(nullptr, FindList(context_, 40));
    // Names are added above and then below 40, so that the one deletion of 39 to 41 has to cover
    // neighbours entered on both sides.
    Compile(41, [&] { Gl().Color3f(1, 0, 0); });
    Compile(39, [&] { Gl().Color3f(1, 0, 0); });
    Gl().DeleteLists(39, 3);
    EXPECT_EQ(nullptr, FindList(context_, 40));
    EXPECT_EQ(GL_FALSE, Gl().IsList(39));
    EXPECT_EQ(GL_FALSE, Gl().IsList(41));
}

// One call with the error it must leave behind; GL_NO_ERROR marks input that has to be ignored
// silently.
struct ErrorCase {
    const char* what;
    std::function<void(GLDISPATCHTABLE&)> call;
    GLenum error;
};

TEST_F(NamesTest, BadInputGivesTheOpenGlErrors)
{
    BindClean();
    const ErrorCase cases[] = {
        {"glNewList(0)", [](GLDISPATCHTABLE& gl) { gl.NewList(0, GL_COMPILE); }, GL_INVALID_VALUE},
        {"glNewList(1, GL_RENDER)", [](GLDISPATCHTABLE& gl) { gl.NewList(1, GL_RENDER); }, GL_INVALID_ENUM},
        {"glEndList alone", [](GLDISPATCHTABLE& gl) { gl.EndList(); }, GL_INVALID_OPERATION},
        {"glDeleteLists(1, -1)", [](GLDISPATCHTABLE& gl) { gl.DeleteLists(1, -1); }, GL_INVALID_VALUE},
        {"glGenLists(-1)", [](GLDISPATCHTABLE& gl) { gl.GenLists(-1); }, GL_INVALID_VALUE},
        {"glCallList(undefined)", [](GLDISPATCHTABLE& gl) { gl.CallList(77); }, GL_NO_ERROR},
        {"glCallLists(-1)", [](GLDISPATCHTABLE& gl) { gl.CallLists(-1, GL_INT, nullptr); }, GL_INVALID_VALUE},
        {"glCallLists(0, null)", [](GLDISPATCHTABLE& gl) { gl.CallLists(0, GL_INT, nullptr); }, GL_NO_ERROR},
        {"glCallLists(GL_DOUBLE)",
         [](GLDISPATCHTABLE& gl) {
             GLuint n = 1;
             gl.CallLists(1, GL_DOUBLE, &n);
         },
         GL_INVALID_ENUM},
        {"glNewList inside glBegin",
         [](GLDISPATCHTABLE& gl) {
             // The primitive is closed within the case, or the next case would start inside
             // glBegin.
             gl.Begin(GL_POINTS);
             gl.NewList(1, GL_COMPILE);
             gl.End();
         },
         GL_INVALID_OPERATION},
        {"glGenLists inside glBegin",
         [](GLDISPATCHTABLE& gl) {
             gl.Begin(GL_POINTS);
             gl.GenLists(1);
             gl.End();
         },
         GL_INVALID_OPERATION},
    };
    for (const ErrorCase& c : cases) {
        c.call(Gl());
        // The cases share one context, so an error or an open list left by one would be blamed on
        // the next.
        EXPECT_EQ(c.error, TakeError()) << c.what;
        EXPECT_EQ(nullptr, context_->list.compiling) << c.what;
    }
}

TEST_F(NamesTest, ASecondNewListIsRefusedAndTheFirstListContinues)
{
    BindClean();
    Gl().NewList(5, GL_COMPILE);
    Gl().Color3f(1, 0, 0);
    Gl().NewList(6, GL_COMPILE);
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    Gl().Color3f(0, 1, 0);
    Gl().EndList();
    EXPECT_EQ(nullptr, FindList(context_, 6));
    // Two colour records of four words each: the refused glNewList neither closed list 5 nor added
    // to it.
    EXPECT_EQ(2u * 16u, Records(5).size());
}

TEST_F(NamesTest, ARecompiledListKeepsItsOldContentUntilGlEndList)
{
    BindClean();
    Compile(7, [&] { Gl().PointSize(2.0f); });
    Gl().NewList(7, GL_COMPILE_AND_EXECUTE);
    Gl().CallList(7);  // executes the old list and records a call of 7
    EXPECT_EQ(2.0f, context_->gl.attrib.point.size);
    Gl().PointSize(3.0f);
    Gl().EndList();
    // Only the new records remain, the call of 7 and the size 3.0: glEndList replaces the old
    // content and does not append to it.
    EXPECT_EQ((std::vector<uint32_t>{0, 7, 100, FloatWord(3.0f)}), Words(7));
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(NamesTest, CompileOnlyDoesNotExecuteAndCompileAndExecuteDoes)
{
    BindClean();
    Compile(1, [&] { Gl().PointSize(4.0f); });
    // 1.0 is the initial point size in OpenGL, so the compiled 4.0 has not been applied.
    EXPECT_EQ(1.0f, context_->gl.attrib.point.size);
    Compile(2, [&] { Gl().PointSize(5.0f); }, GL_COMPILE_AND_EXECUTE);
    EXPECT_EQ(5.0f, context_->gl.attrib.point.size);
    Gl().CallList(1);
    EXPECT_EQ(4.0f, context_->gl.attrib.point.size);
}

// Records 192000 bytes and returns the capacities the block went through.
std::vector<uint32_t> GrowthOf(NamesTest* test, GLDISPATCHTABLE& gl, GlContext* context)
{
    gl.NewList(3, GL_COMPILE);
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 12000; ++i) {  // 16 bytes each
        gl.Color3f(1, 0, 0);
        // The block is looked up anew after each record, which holds whether or not growth
        // replaces it.
        uint32_t c = context->list.compiling->block->capacity;
        if (capacities.empty() || capacities.back() != c) capacities.push_back(c);
    }
    gl.EndList();
    DisplayList* list = FindList(context, 3);
    EXPECT_NE(nullptr, list);
    // ASSERT macros need a function returning void, so a missing list is reported above and
    // guarded here.
    if (list) {
        EXPECT_EQ(192000u, list->block->used);
        EXPECT_EQ(192000u, list->block->capacity) << "trimmed at glEndList";
    }
    (void)test;
    return capacities;
}

TEST_F(NamesTest, BlocksGrowByTheUnit)
{
    BindClean();
    // Steps of 65536 bytes: two steps give 131072, too little for 192000, so a third is needed.
    EXPECT_EQ((std::vector<uint32_t>{65536, 131072, 196608}), GrowthOf(this, Gl(), context_));
}

TEST_F(NamesTest, BlocksGrowByDoublingWithoutGrowListLinear)
{
    SetOption("GrowListLinear", "0");
    BindClean();
    // Doubling goes from 131072 straight to 262144 for the same records.
    EXPECT_EQ((std::vector<uint32_t>{65536, 131072, 262144}), GrowthOf(this, Gl(), context_));
}

TEST_F(NamesTest, SharedContextsSeeEachOthersListsAndAUsedSpaceCannotBeGivenUp)
{
    BindClean();
    DHGLRC second = DrvCreateContext(dc_);
    DHGLRC third = DrvCreateContext(dc_);
    ASSERT_TRUE(second && third);
    EXPECT_TRUE(DrvShareLists(handle_, second));
    Compile(9, [&] { Gl().PointSize(6.0f); });
    GlContext* other = reinterpret_cast<GlContext*>(second);
    EXPECT_NE(nullptr, FindList(other, 9));
    // The first context has completed a list: it cannot take the third one's space.
    EXPECT_FALSE(DrvShareLists(third, handle_));
    // The second context only shares the space, so deleting it must not take list 9 from the
    // first.
    EXPECT_TRUE(DrvDeleteContext(second));
    EXPECT_NE(nullptr, FindList(context_, 9));
    EXPECT_TRUE(DrvDeleteContext(third));
}

TEST_F(NamesTest, AContextDeletedWhileCompilingLeavesNothingBehind)
{
    BindClean();
    Gl().NewList(4, GL_COMPILE);
    Gl().Color3f(1, 1, 1);
    // TearDown deletes the context; the sanitizer build finds what would leak.
}

}  // namespace
