// The first upload of a new context, the full upload after the channel lost its state, and the
// attribute re-upload.
#include <algorithm>

#include "geometry_fixture.h"

namespace {

// Checks which state commands the GP executes when a context is bound for the first time, bound
// again, or bound after its channel lost its state, and when single attribute groups are sent
// again. The binding tests turn the board's trace on before binding, submit what is in the ring,
// wait for the board to be idle and compare the executed codes. The attribute tests call the
// upload directly and look at the written commands. Some tests change context fields by hand, so
// that only the upload can carry the new value to the GP.
class UploadTest : public GeometryTest {
protected:
    std::vector<uint32_t> TracedCodes()
    {
        // The order matters: commands still in the ring are submitted first, and the wait lets the
        // board execute them before the trace is read. Clearing the trace at the end makes the
        // next call return only later commands.
        RingSubmitAndMoveOn(context_, EscapeSubmit);
        workstation_.board().WaitIdle();
        std::vector<uint32_t> codes;
        for (auto& c : workstation_.board().Trace()) codes.push_back(c.code);
        workstation_.board().ClearTrace();
        return codes;
    }
    static size_t CountOf(const std::vector<uint32_t>& codes, uint32_t code)
    {
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }
};

TEST_F(UploadTest, FirstUploadIsShort)
{
    // The trace and the option are set before Bind, because the binding itself performs the upload
    // under test.
    workstation_.board().EnableTrace(true);
    SetOption("SizeOfBuffer", "16384");
    Bind();
    auto codes = TracedCodes();
    std::vector<uint32_t> expected = {GpCode_UploadStart,     GpCode_DebugSwitch,    GpCode_DebugSwitch,
                                      GpCode_SmoothLineSwitch, GpCode_DisplaySync,    GpCode_LightingVariant,
                                      GpCode_LineStipple,     GpCode_PolygonStipple, GpCode_PolygonStipple,
                                      GpCode_PolygonStipple,  GpCode_PolygonStipple, GpCode_Viewport,
                                      GpCode_Scissor};
    // Stops the test when the trace is too short, as the slices below would run past the end of
    // the vector.
    ASSERT_GE(codes.size(), expected.size());
    EXPECT_EQ(expected, std::vector<uint32_t>(codes.begin(), codes.begin() + static_cast<long>(expected.size())));
    // After it only the window's viewport and scissor of the first binding.
    std::vector<uint32_t> rest(codes.begin() + static_cast<long>(expected.size()), codes.end());
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Viewport, GpCode_Scissor}), rest);
    // No matrix is uploaded: the short upload sends only what is listed above.
    EXPECT_EQ(0u, CountOf(codes, GpCode_MvpRows01));
    EXPECT_EQ(1, context_->firstUploadDone);
    EXPECT_EQ(0u, context_->hostDerivedStale);
}

TEST_F(UploadTest, FullUploadAfterTheChannelLostItsState)
{
    workstation_.board().EnableTrace(true);
    SetOption("SizeOfBuffer", "16384");
    Bind();
    // Throws away the codes of the first upload, so that the counts below belong to the full one.
    TracedCodes();
    // The word tells the driver that the channel lost its state, and the next DrvSetContext
    // answers with a full upload. It goes back to 0 before TracedCodes submits, so the loss is
    // seen by that one call.
    SharedWordStore(context_->ring.stateLostWord, 1);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle_, SetProcTable));
    SharedWordStore(context_->ring.stateLostWord, 0);
    auto codes = TracedCodes();
    ASSERT_GT(codes.size(), 20u);
    std::vector<uint32_t> start = {GpCode_LightingVariant,    GpCode_LineStipple,        GpCode_PolygonStipple,
                                   GpCode_PolygonStipple,     GpCode_PolygonStipple,     GpCode_PolygonStipple,
                                   GpCode_MvpRows01,          GpCode_MvpRows23,          GpCode_SecondMatrixRows01,
                                   GpCode_SecondMatrixRows23, GpCode_Enable};
    EXPECT_EQ(start, std::vector<uint32_t>(codes.begin(), codes.begin() + static_cast<long>(start.size())));
    EXPECT_EQ(0u, CountOf(codes, GpCode_UploadStart));
    // These are the groups sent once per item: six clip planes, and ten commands for each of
    // sixteen lights, 160 in all. The counts do not depend on what is enabled, since every item is
    // uploaded.
    EXPECT_EQ(6u, CountOf(codes, GpCode_ClipPlane));
    EXPECT_EQ(1u, CountOf(codes, GpCode_DepthRange));
    EXPECT_EQ(12u, CountOf(codes, GpCode_Material));
    EXPECT_EQ(3u, CountOf(codes, GpCode_LightModel));
    EXPECT_EQ(1u, CountOf(codes, GpCode_ColorMaterial));
    EXPECT_EQ(16u * 10u, CountOf(codes, GpCode_Light));
    // The full upload leaves every host-derived value to be recomputed.
    EXPECT_EQ(DERIVED_VERTEX_COLOR | DERIVED_LINE_WIDTHS | DERIVED_POINT_SIZES | DERIVED_COMPOSITE,
              context_->hostDerivedStale);
}

TEST_F(UploadTest, FullUploadEnablesInOrder)
{
    workstation_.board().EnableTrace(true);
    SetOption("SizeOfBuffer", "16384");
    Bind();
    TracedCodes();
    // Written straight into the context, so no Enable command goes out for them and the values can
    // reach the GP only through the full upload.
    context_->gl.attrib.enable.light[3] = 1;
    context_->gl.attrib.enable.depthTest = 1;
    SharedWordStore(context_->ring.stateLostWord, 1);
    DrvSetContext(dc_, handle_, SetProcTable);
    SharedWordStore(context_->ring.stateLostWord, 0);
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    workstation_.board().WaitIdle();
    std::vector<std::pair<uint32_t, uint32_t>> enables;
    bool lineStippleBetween = false;
    for (auto& c : workstation_.board().Trace()) {
        // Each pair is the capability's number and its value. Only the first 47 are kept, as later
        // Enable commands would shift nothing but the end of the list.
        if (c.code == GpCode_Enable && enables.size() < 47) enables.push_back({c.data[0], c.data[1]});
        // Line stipple has a command of its own. A count of 21 means that enables[20] was already
        // seen and enables[21] not yet.
        if (c.code == GpCode_LineStippleEnable && enables.size() == 21) lineStippleBetween = true;
    }
    ASSERT_EQ(47u, enables.size());
    // For light 3 the position and the number agree, but that does not hold throughout: position
    // 21 carries number 45 and position 28 number 26. A change to the upload order has to be
    // followed here.
    EXPECT_EQ(std::make_pair(3u, 1u), enables[3]);
    EXPECT_EQ(std::make_pair(18u, 1u), enables[18]);
    EXPECT_EQ(std::make_pair(45u, 0u), enables[21]);
    EXPECT_TRUE(lineStippleBetween);
    EXPECT_EQ(std::make_pair(26u, 1u), enables[28]);
    EXPECT_EQ(std::make_pair(33u, 1u), enables[33]) << "dithering is on initially";
    EXPECT_EQ(48u, enables[46].first);
}

TEST_F(UploadTest, NopFourStillSubmitsTheFirstUploadsStart)
{
    SetOption("Nop", "4");
    workstation_.board().EnableTrace(true);
    Bind();
    workstation_.board().WaitIdle();
    // The first submission has to be the real submit, and the trace runs from the upload's start
    // to DisplaySync. The commands that FirstUploadIsShort expects after DisplaySync, from the
    // lighting variant on, are not executed with this option.
    auto all = workstation_.display().Submissions();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(static_cast<uint32_t>(EscapeSubmit), all.front().subCommand);
    auto trace = workstation_.board().Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(GpCode_UploadStart, trace.front().code);
    EXPECT_EQ(GpCode_DisplaySync, trace.back().code);
}

TEST_F(UploadTest, AttributeReUploadOfThePointGroupSendsOnePointSize)
{
    BindClean();
    // Runs the upload for chosen groups without a glPopAttrib. The point group comes down to a
    // single command.
    RunAttributeUpload(context_, GL_POINT_BIT);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_PointSize, commands[0].code);
    Mark();
    // Of these four groups only the viewport has anything for the GP, its rectangle and its depth
    // range. The hint, list and accumulation groups add no command.
    RunAttributeUpload(context_, GL_VIEWPORT_BIT | GL_HINT_BIT | GL_LIST_BIT | GL_ACCUM_BUFFER_BIT);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Viewport, GpCode_DepthRange}), Codes());
    Mark();
    RunAttributeUpload(context_, GL_ENABLE_BIT);
    auto enables = Written();
    ASSERT_GE(enables.size(), 3u);
    // The enable group starts with 27, 28 and 16, an order of its own that differs from the full
    // upload, which begins at position 0 and has 3 at position 3.
    EXPECT_EQ(27u, enables[0].data[0]);
    EXPECT_EQ(28u, enables[1].data[0]);
    EXPECT_EQ(16u, enables[2].data[0]);
}

TEST_F(UploadTest, AttributeReUploadRecomputesTheReasons)
{
    BindClean();
    // The flag is set without glEnable, so the table in use changes only when the upload works out
    // the reasons again.
    context_->gl.attrib.enable.pointSmooth = 1;
    RunAttributeUpload(context_, GL_POINT_BIT);
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    context_->gl.attrib.enable.pointSmooth = 0;
    // Even with no group bits set the reasons are worked out again, which brings the other table
    // back.
    RunAttributeUpload(context_, 0);
    EXPECT_EQ(&AlternateTable, context_->currentOps);
}

TEST_F(UploadTest, SecondMakeCurrentSendsNothing)
{
    workstation_.board().EnableTrace(true);
    SetOption("SizeOfBuffer", "16384");
    Bind();
    TracedCodes();
    // The context is already current and its channel state intact, so not even the viewport and
    // scissor of the first binding are repeated.
    DrvSetContext(dc_, handle_, SetProcTable);
    EXPECT_TRUE(TracedCodes().empty());
}

}  // namespace
