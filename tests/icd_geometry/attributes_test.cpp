// Current attributes on both tables: conversions, GP word order, stale flags, read-back, and the
// vertex colour of the host path.
#include "geometry_fixture.h"

namespace {

class AttributesTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
    }
    // Refers to the host copy itself, so each use sees the latest value. What the GP holds may be
    // newer.
    const CurrentState& Current() { return context_->gl.attrib.current; }

    // Puts words where the GP writes its read-back answer, as the GP would for what was sent.
    void AnswerReadBack(std::initializer_list<std::pair<int, float>> words)
    {
        for (auto& w : words) {
            // Answer word n sits at index n + 1 of the block, and floats are stored as their bit
            // patterns.
            SharedWordStore(&context_->ring.readBackBlock[1 + w.first], std::bit_cast<uint32_t>(w.second));
        }
    }
};

TEST_F(AttributesTest, UnsignedByteColourAndWordOrder)
{
    BindClean();
    Gl().Color3ub(255, 0, 128);
    EXPECT_EQ(1.0f, Current().color[0]);
    // An unsigned byte c becomes c / 255, and the three-component form sets alpha to 1.
    EXPECT_EQ(0.0f, Current().color[1]);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, Current().color[2]);
    EXPECT_EQ(1.0f, Current().color[3]);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_Color3, commands[0].code);
    // The command carries the components in the order blue, green, red, the reverse of the host
    // copy.
    EXPECT_FLOAT_EQ(128.0f / 255.0f, commands[0].F(0));
    EXPECT_EQ(0.0f, commands[0].F(1));
    EXPECT_EQ(1.0f, commands[0].F(2));
}

TEST_F(AttributesTest, ComponentConversions)
{
    BindClean();
    // Signed values convert as (2c + 1) / (2^n - 1). For bytes, -128 gives -255/255 = -1, 127
    // gives 255/255 = 1, and 0 gives 1/255, so zero is not represented exactly.
    Gl().Color3b(-128, 127, 0);
    EXPECT_FLOAT_EQ(-1.0f, Current().color[0]);
    EXPECT_FLOAT_EQ(1.0f, Current().color[1]);
    EXPECT_FLOAT_EQ(1.0f / 255.0f, Current().color[2]);
    // The most negative int is written as a subtraction because the literal 0x80000000 would be
    // unsigned.
    Gl().Color4i(0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0);
    EXPECT_FLOAT_EQ(1.0f, Current().color[0]);
    EXPECT_FLOAT_EQ(-1.0f, Current().color[2]);
    Gl().Color4ui(0xFFFFFFFFu, 0, 0, 0x80000000u);
    EXPECT_FLOAT_EQ(1.0f, Current().color[0]);
    EXPECT_FLOAT_EQ(0.5f, Current().color[3]);
    const GLushort us[4] = {65535, 0, 32768, 65535};
    Gl().Color4usv(us);
    EXPECT_FLOAT_EQ(32768.0f / 65535.0f, Current().color[2]);
    Gl().Color3s(-32768, 32767, 0);
    EXPECT_FLOAT_EQ(-1.0f, Current().color[0]);
    EXPECT_FLOAT_EQ(1.0f, Current().color[1]);
    // Called on the execute table directly, because the alternate table leaves the host copy of
    // the normal behind and there would be no converted value to read.
    ExecuteTable.Normal3b(-128, 127, 0);
    EXPECT_FLOAT_EQ(-1.0f, Current().normal[0]);
    EXPECT_FLOAT_EQ(1.0f / 255.0f, Current().normal[2]);
    Gl().Color3d(0.25, 0.5, 2.0);
    EXPECT_EQ(2.0f, Current().color[2]) << "colours are not clamped";
    Gl().Indexs(7);
    EXPECT_EQ(7.0f, Current().index);
}

TEST_F(AttributesTest, TexCoordsFillTheMissingComponents)
{
    BindClean();
    // The execute table again, for the sake of the host copy. That copy is completed to (3, 4, 0,
    // 1), while the command carries just the two components given.
    ExecuteTable.TexCoord2i(3, 4);
    EXPECT_EQ(3.0f, Current().texCoord[0]);
    EXPECT_EQ(4.0f, Current().texCoord[1]);
    EXPECT_EQ(0.0f, Current().texCoord[2]);
    EXPECT_EQ(1.0f, Current().texCoord[3]);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_TexCoord2, commands[0].code);
    ASSERT_EQ(2u, commands[0].data.size());
    EXPECT_EQ(3.0f, commands[0].F(0));
    EXPECT_EQ(4.0f, commands[0].F(1));
}

TEST_F(AttributesTest, EdgeFlagSendsOneOrZero)
{
    BindClean();
    // Any nonzero flag is sent as 1, so the word 5 must not reach the GP unchanged.
    Gl().EdgeFlag(5);
    GLboolean off = 0;
    Gl().EdgeFlagv(&off);
    auto commands = Written();
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ(GpCode_EdgeFlag, commands[0].code);
    EXPECT_EQ(1u, commands[0].data[0]);
    EXPECT_EQ(0u, commands[1].data[0]);
}

// Every family and size sends the right command with the right number of words.
TEST_F(AttributesTest, EveryFormSendsItsCommand)
{
    BindClean();
    const GLdouble d[4] = {1, 2, 3, 4};
    const GLint i[4] = {1, 2, 3, 4};
    const GLshort s[4] = {1, 2, 3, 4};
    for (const OpsTable* t : {&ExecuteTable, &AlternateTable}) {
        // Starts the count of written commands afresh, so that each table is judged by its own
        // output.
        Mark();
        t->Vertex2dv(d);
        t->Vertex3iv(i);
        t->Vertex4sv(s);
        t->TexCoord1d(1);
        t->TexCoord3s(1, 2, 3);
        t->TexCoord4iv(i);
        t->Normal3dv(d);
        t->Color4sv(s);
        t->Indexdv(d);
        auto commands = Written();
        std::vector<uint32_t> codes;
        std::vector<size_t> sizes;
        for (auto& c : commands) {
            codes.push_back(c.code);
            sizes.push_back(c.data.size());
        }
        // The execute table outside glBegin transforms vertices on the host and drops them.
        std::vector<uint32_t> expected = {GpCode_TexCoord1, GpCode_TexCoord3, GpCode_TexCoord4, GpCode_Normal,
                                          GpCode_Color4, GpCode_Index};
        std::vector<size_t> expectedSizes = {1, 3, 4, 3, 4, 1};
        // The alternate table passes vertices on even with no primitive open, so its list begins
        // with the three vertex commands, of 2, 3 and 4 words.
        if (t == &AlternateTable) {
            expected.insert(expected.begin(), {GpCode_Vertex2, GpCode_Vertex3, GpCode_Vertex4});
            expectedSizes.insert(expectedSizes.begin(), {2, 3, 4});
        }
        EXPECT_EQ(expected, codes);
        EXPECT_EQ(expectedSizes, sizes);
    }
    // This value comes from the execute table's pass; the alternate table sends texture
    // coordinates without updating the host copy.
    EXPECT_EQ(4.0f, Current().texCoord[3]);
}

// A stale flag means that the GP has a newer value than the host copy. Entry 0 is colour, 1
// normal, 2 index and 3 texture coordinates. Outside glBegin colour updates both sides, while the
// normal and texture coordinates already go to the GP alone.
TEST_F(AttributesTest, AlternateTableMarksOnlyWhatItLeftBehind)
{
    BindClean();
    Gl().Color3f(0.1f, 0.2f, 0.3f);  // outside: the host copy is kept
    EXPECT_EQ(0, context_->attributeStale[0]);
    EXPECT_FLOAT_EQ(0.2f, Current().color[1]);
    Gl().Normal3f(1, 0, 0);
    EXPECT_EQ(1, context_->attributeStale[1]);
    EXPECT_EQ(1.0f, Current().normal[2]) << "the host copy stays behind";
    Gl().TexCoord1f(5);
    EXPECT_EQ(1, context_->attributeStale[3]);
    // Inside a primitive colour too skips the host copy, which therefore still holds the 0.2 sent
    // earlier.
    Gl().Begin(GL_POINTS);
    Gl().Color3f(0.4f, 0.5f, 0.6f);
    Gl().Indexf(3);
    Gl().End();
    EXPECT_EQ(1, context_->attributeStale[0]);
    EXPECT_EQ(1, context_->attributeStale[2]);
    EXPECT_FLOAT_EQ(0.2f, Current().color[1]);
}

TEST_F(AttributesTest, ReadBackOfNormalAndColour)
{
    BindClean();
    Gl().Normal3f(0.5f, 0.25f, -1.0f);
    // The colour is sent inside a primitive because only there does this table leave it stale.
    Gl().Begin(GL_POINTS);
    Gl().Color4f(0.1f, 0.2f, 0.3f, 0.4f);
    Gl().End();
    // Words 0 to 2 are the normal and 3 to 6 the colour as blue, green, red, alpha, so red 0.1 is
    // in word 5. Read-back has to undo that order.
    AnswerReadBack({{0, 0.5f}, {1, 0.25f}, {2, -1.0f}, {3, 0.3f}, {4, 0.2f}, {5, 0.1f}, {6, 0.4f}});
    workstation_.board().EnableTrace(true);
    ReadBackStaleAttributes(context_);
    workstation_.board().WaitIdle();
    // The board may have answered with its own copy; either way the values are what was sent.
    EXPECT_EQ(0.5f, Current().normal[0]);
    EXPECT_EQ(0.25f, Current().normal[1]);
    EXPECT_EQ(-1.0f, Current().normal[2]);
    EXPECT_FLOAT_EQ(0.1f, Current().color[0]);
    EXPECT_FLOAT_EQ(0.3f, Current().color[2]);
    EXPECT_FLOAT_EQ(0.4f, Current().color[3]);
    EXPECT_EQ(0, context_->attributeStale[0] | context_->attributeStale[1]);
    // The converted vertex colour was made from the old current colour, so it has to be marked for
    // recomputing.
    EXPECT_TRUE(context_->hostDerivedStale & DERIVED_VERTEX_COLOR);
    // Attributes, then both materials because the colour was stale.
    std::vector<uint32_t> selectors;
    for (auto& c : workstation_.board().Trace()) {
        if (c.code == GpCode_StateReadBack) selectors.push_back(c.data.at(0));
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3}), selectors);
    // Nothing stale: nothing asked.
    uint32_t before = context_->ring.writeIndex;
    ReadBackStaleAttributes(context_);
    // An unmoved write index shows that no command at all was put in the ring.
    EXPECT_EQ(before, context_->ring.writeIndex);
}

TEST_F(AttributesTest, NopFourKeepsTheOlderHostValue)
{
    SetOption("Nop", "4");
    BindClean();
    Gl().Normal3f(0.5f, 0.25f, -1.0f);
    // With this option nothing is fetched: the normal keeps its initial z of 1, and the flag stays
    // set because the host copy is still behind.
    ReadBackStaleAttributes(context_);
    EXPECT_EQ(1.0f, Current().normal[2]);
    EXPECT_EQ(1, context_->attributeStale[1]);
}

TEST_F(AttributesTest, VertexColourConversions)
{
    BindClean();
    GeometryContext* g = &context_->geometry;
    // Fixes the scale at 255 so that the expected results do not depend on the pixel format.
    g->colorScale[0] = g->colorScale[1] = g->colorScale[2] = g->colorScale[3] = 255.0f;
    context_->gl.attrib.current.color[0] = -0.0f;
    context_->gl.attrib.current.color[1] = 1.5f;
    context_->gl.attrib.current.color[2] = 0.5f;
    context_->gl.attrib.current.color[3] = -2.0f;
    // The state above is written directly, without the GL entry points, so the dirty bit has to be
    // set by hand for revalidation to pick a matching conversion procedure.
    context_->hostDirty = HOST_DIRTY_VERTEX_COLOR;
    RevalidateHostProcedures(context_);
    ApplyColorConversion(context_);
    EXPECT_EQ(0.0f, g->vertexColor[0]);
    EXPECT_EQ(255.0f, g->vertexColor[1]);
    EXPECT_EQ(127.5f, g->vertexColor[2]);
    EXPECT_EQ(0.0f, g->vertexColor[3]);
    // With lighting the components are scaled but not clamped.
    context_->gl.attrib.enable.lighting = 1;
    context_->hostDirty = HOST_DIRTY_VERTEX_COLOR;
    RevalidateHostProcedures(context_);
    ApplyColorConversion(context_);
    // 1.5 * 255 = 382.5, where the unlit conversion above stopped at 255.
    EXPECT_EQ(382.5f, g->vertexColor[1]);
    context_->gl.attrib.enable.lighting = 0;
    // Colour index: the integer part is masked to the buffer's index bits.
    context_->format.colorIndex = 1;
    g->indexMask = 255;
    context_->gl.attrib.current.index = 300.5f;
    context_->hostDirty = HOST_DIRTY_VERTEX_COLOR;
    RevalidateHostProcedures(context_);
    ApplyColorConversion(context_);
    // 300 AND 255 = 44, and the fraction 0.5 is added back after masking.
    EXPECT_EQ(44.5f, g->vertexColor[0]);
    context_->gl.attrib.current.index = -1.25f;
    // No revalidation is needed here: only the value changed, not the state that selects the
    // procedure.
    ApplyColorConversion(context_);
    // floor(-1.25) = -2: 0.75 + (-2 AND 255).
    EXPECT_EQ(254.75f, g->vertexColor[0]);
    context_->format.colorIndex = 0;
}

TEST_F(AttributesTest, ExecuteColourOnTheHostPathConvertsAtOnce)
{
    SetOption("UseSoftware", "1");
    BindClean();
    ASSERT_NE(0u, context_->hostReasons);
    Gl().Color3f(1.0f, 0.0f, 0.5f);
    // On the host path the colour call converts immediately instead of leaving the flag for later,
    // so the converted value is ready without a glBegin.
    EXPECT_FALSE(context_->hostDerivedStale & DERIVED_VERTEX_COLOR);
    EXPECT_EQ(context_->geometry.colorScale[0], context_->geometry.vertexColor[0]);
}

}  // namespace

namespace {

// The conversion done by the colour call becomes wrong when lighting changes, although the current
// colour does not. Revalidation in glBegin must therefore convert again: red 2.0 first gives 1 *
// scale, then 2 * scale, with no second colour call.
TEST_F(AttributesTest, NewConversionProcedureConvertsTheColourAgain)
{
    SetOption("UseSoftware", "1");
    BindClean();
    GeometryContext* g = &context_->geometry;
    Gl().Color3f(2.0f, 0.5f, 0.0f);
    EXPECT_EQ(g->colorScale[0], g->vertexColor[0]) << "clamped while lighting is off";
    context_->gl.attrib.enable.lighting = 1;
    // Setting the enable directly raises no dirty bit, and without one glBegin would keep the
    // clamping procedure.
    context_->hostDirty |= HOST_DIRTY_VERTEX_COLOR;
    Gl().Begin(GL_POINTS);
    Gl().End();
    EXPECT_EQ(2.0f * g->colorScale[0], g->vertexColor[0]) << "lit colours are not clamped";
    context_->gl.attrib.enable.lighting = 0;
}

}  // namespace
