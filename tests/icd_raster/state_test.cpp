// Enable/Disable, per-fragment state, clears, the draw buffer, polygon and fog state: the GP
// commands each entry sends, the host bits it sets, and its error rules.
#include "raster_fixture.h"

namespace {

// A test binds a format, which marks the trace, and then calls GL entries; what they sent is read
// back relative to the last mark. A second check on commands within one test therefore needs a new
// Mark first, unless the calls in between are expected to send nothing.
class StateTest : public RasterTest {
protected:
    // The data words of the only command sent since the mark, which must have `code`.
    std::vector<uint32_t> Only(uint32_t code)
    {
        // EXPECT_EQ does not stop the test, so the size is tested again before sent[0] is read.
        // With zero or several commands the result is empty and the caller's comparison fails too,
        // without an access out of range.
        auto sent = Sent();
        EXPECT_EQ(1u, sent.size());
        if (sent.size() != 1) return {};
        EXPECT_EQ(code, sent[0].code);
        return sent[0].data;
    }
};

// gpNumber is the first data word of the Enable command; the second word is 1 for glEnable and 0
// for glDisable.
struct CapabilityCase {
    GLenum capability;
    uint32_t gpNumber;
};

// Both directions travel under the same command code. Indexed capabilities count up from their
// base: GL_LIGHT0 + 15 is 0 + 15, GL_TEXTURE_GEN_Q is three past GL_TEXTURE_GEN_S (34 + 3 = 37),
// and clip plane 5 is 38 + 5 = 43.
TEST_F(StateTest, EnableAndDisableSendTheCapabilityNumber)
{
    BindFormat(1);
    const CapabilityCase cases[] = {
        {GL_LIGHT0, 0},           {GL_LIGHT0 + 15, 15},     {GL_COLOR_MATERIAL, 16}, {GL_CULL_FACE, 17},
        {GL_DEPTH_TEST, 18},      {GL_LIGHTING, 19},        {GL_LINE_SMOOTH, 20},    {GL_POLYGON_STIPPLE, 23},
        {GL_NORMALIZE, 24},       {GL_TEXTURE_2D, 25},      {GL_ALPHA_TEST, 27},     {GL_BLEND, 28},
        {GL_STENCIL_TEST, 29},    {GL_TEXTURE_1D, 30},      {GL_SCISSOR_TEST, 31},   {GL_FOG, 32},
        {GL_DITHER, 33},          {GL_TEXTURE_GEN_S, 34},   {GL_TEXTURE_GEN_Q, 37},  {GL_CLIP_PLANE0, 38},
        {GL_CLIP_PLANE0 + 5, 43}, {GL_COLOR_LOGIC_OP, 44},  {GL_INDEX_LOGIC_OP, 45}, {GL_POLYGON_OFFSET_POINT, 46},
        {GL_POLYGON_OFFSET_LINE, 47}, {GL_POLYGON_OFFSET_FILL, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability);
        // Only demands exactly one command, so Enable and Disable each need a mark of their own.
        Mark();
        Gl().Enable(c.capability);
        EXPECT_EQ((std::vector<uint32_t>{c.gpNumber, 1u}), Only(GpCode_Enable));
        Mark();
        Gl().Disable(c.capability);
        EXPECT_EQ((std::vector<uint32_t>{c.gpNumber, 0u}), Only(GpCode_Enable));
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    }
}

TEST_F(StateTest, CapabilitiesWithoutGpCommandOnlySetTheirFlag)
{
    BindFormat(1);
    Gl().Enable(GL_MAP2_VERTEX_4);
    Gl().Enable(GL_AUTO_NORMAL);
    EXPECT_TRUE(Sent().empty());
    // GL_MAP2_VERTEX_4 lies eight past GL_MAP2_COLOR_4, the first of the consecutive map targets,
    // hence index 8.
    EXPECT_EQ(1, context_->gl.attrib.enable.map2[8]);
    EXPECT_EQ(1, context_->gl.attrib.enable.autoNormal);
}

// The two values lie just past the last accepted light (15) and the last accepted clip plane (5).
// Each error is read before the next call because GL keeps a recorded error until glGetError
// returns it, and a leftover one would hide whether the second call failed.
TEST_F(StateTest, UnknownCapabilityIsInvalidEnumAndChangesNothing)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHT0 + 16);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Disable(GL_CLIP_PLANE0 + 6);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StateTest, EnableBetweenBeginAndEndIsInvalidOperation)
{
    BindFormat(1);
    Gl().Begin(GL_TRIANGLES);
    // The mark comes after Begin, so the command Begin itself sends does not count against the
    // four refused calls.
    Mark();
    Gl().Enable(GL_BLEND);
    Gl().AlphaFunc(GL_LESS, 0.5f);
    Gl().Fogf(GL_FOG_START, 1.0f);
    Gl().LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
    EXPECT_TRUE(Sent().empty());
    // glGetError is not allowed between glBegin and glEnd either, so the error is read only after
    // End. The refused calls leave a single recorded error between them.
    Gl().End();
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
    EXPECT_EQ(0, context_->gl.attrib.enable.blend);
}

TEST_F(StateTest, PointSmoothMovesPointsToTheHostWithoutACommand)
{
    BindFormat(1);
    Gl().Enable(GL_POINT_SMOOTH);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(HOST_REASON_POINT_SMOOTH, context_->hostReasons);
    // Bit n of the mask stands for the primitive with GL mode n, so 0x001 is GL_POINTS alone.
    EXPECT_EQ(0x001u, context_->hostPrimitiveMask);
    // While any host reason is set the context dispatches through ExecuteTable; once the last
    // reason is gone, below, it is back on AlternateTable.
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_NE(0u, context_->hostDirty & HOST_DIRTY_POINTS);
    Gl().PolygonMode(GL_FRONT, GL_POINT);
    // Polygons drawn as points become smooth points too, so modes 4 (GL_TRIANGLES) to 9
    // (GL_POLYGON) join in: 0x001 | 0x3F0 = 0x3F1. One face in point mode is enough.
    EXPECT_EQ(0x3F1u, context_->hostPrimitiveMask);
    Gl().Disable(GL_POINT_SMOOTH);
    EXPECT_EQ(0u, context_->hostReasons);
    EXPECT_EQ(&AlternateTable, context_->currentOps);
}

TEST_F(StateTest, FogNeedsTheHostOnlyWhenFastFogIsOff)
{
    BindFormat(1);
    Gl().Hint(GL_FOG_HINT, GL_NICEST);
    Gl().Enable(GL_FOG);
    EXPECT_EQ(0u, context_->hostReasons);  // ForceFastFog defaults to 1
    // Masking before the comparison allows other groups to be dirty as well, but requires all five
    // bits of 0x22A080 to be set.
    EXPECT_EQ(0x22A080u, context_->hostDirty & 0x22A080u);
}

TEST_F(StateTest, FogWithNicestHintAndSlowFogUsesTheHost)
{
    // Options are set before the context is bound, here and in the other tests that use one.
    SetOption("ForceFastFog", "0");
    BindFormat(1);
    Gl().Hint(GL_FOG_HINT, GL_NICEST);
    Gl().Enable(GL_FOG);
    EXPECT_EQ(HOST_REASON_FOG_NICEST, context_->hostReasons);
    // Fog applies to all primitives, so the whole mask is set, unlike the smoothing reasons, which
    // pick out single primitive types.
    EXPECT_EQ(0xFFFFFFFFu, context_->hostPrimitiveMask);
    Gl().Disable(GL_FOG);
    EXPECT_EQ(0u, context_->hostReasons);
}

TEST_F(StateTest, PolygonSmoothIsAReasonUnlessForcedFast)
{
    BindFormat(1);
    Gl().Enable(GL_POLYGON_SMOOTH);
    EXPECT_EQ(HOST_REASON_POLYGON_SMOOTH, context_->hostReasons);
    // Bits 4 to 9 cover GL_TRIANGLES to GL_POLYGON; points and lines stay off the host.
    EXPECT_EQ(0x3F0u, context_->hostPrimitiveMask);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StateTest, ForcedFastPolygonKeepsSmoothPolygonsOnTheGp)
{
    SetOption("ForceFastPolygon", "1");
    BindFormat(1);
    Gl().Enable(GL_POLYGON_SMOOTH);
    EXPECT_EQ(0u, context_->hostReasons);
}

// With fast lines the GP is not asked to smooth and stipple together. Enabling the stipple sends
// its own command and then {20, 0}, which switches line smoothing (capability 20) off; disabling
// it sends {20, 1} to bring the smoothing back. No host reason arises at any point.
TEST_F(StateTest, FastLinesTurnGpSmoothingOffWhileStippled)
{
    SetOption("ForceFastLine", "1");
    BindFormat(1);
    Gl().Enable(GL_LINE_SMOOTH);
    // Enabling line smoothing sends commands of its own, which must not count among the two
    // checked below.
    Mark();
    Gl().Enable(GL_LINE_STIPPLE);
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(static_cast<uint32_t>(GpCode_LineStippleEnable), sent[0].code);
    EXPECT_EQ(1u, sent[0].data[0]);
    EXPECT_EQ(static_cast<uint32_t>(GpCode_Enable), sent[1].code);
    EXPECT_EQ((std::vector<uint32_t>{20u, 0u}), sent[1].data);
    EXPECT_EQ(0u, context_->hostReasons);
    Mark();
    Gl().Disable(GL_LINE_STIPPLE);
    sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0u, sent[0].data[0]);
    EXPECT_EQ((std::vector<uint32_t>{20u, 1u}), sent[1].data);
}

// Taking the stipple away must not clear the reason, because the wide smooth line still needs the
// host on its own account.
TEST_F(StateTest, WideSmoothLinesStayOnTheHostAfterStippleIsDisabled)
{
    SetOption("SmoothLineMode", "5");
    BindFormat(1);
    Gl().LineWidth(3.0f);
    Gl().Enable(GL_LINE_SMOOTH);
    Gl().Enable(GL_LINE_STIPPLE);
    Gl().Disable(GL_LINE_STIPPLE);
    EXPECT_EQ(HOST_REASON_LINES, context_->hostReasons);
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Modes 1 to 3 are the line primitives (0x00E); polygons drawn as lines add modes 4 to 9
    // (0x3F0), giving 0x3FE. Points, bit 0, stay out.
    EXPECT_EQ(0x3FEu, context_->hostPrimitiveMask);
}

// The GP gets 0 because there is no stencil buffer to test against, while the kept flag holds what
// the application asked for.
TEST_F(StateTest, StencilTestWithoutStencilBufferSendsZeroButReadsEnabled)
{
    BindFormat(4);
    Gl().Enable(GL_STENCIL_TEST);
    EXPECT_EQ((std::vector<uint32_t>{29u, 0u}), Only(GpCode_Enable));
    EXPECT_EQ(1, context_->gl.attrib.enable.stencilTest);
}

TEST_F(StateTest, LightingSelectsTheLightingProcedureAndMarksItsGroups)
{
    BindFormat(1);
    // The dirty word starts with the vertex colour group alone and is compared whole afterwards,
    // so enabling lighting must leave exactly 0x20A400 and no other bit.
    context_->hostDirty = HOST_DIRTY_VERTEX_COLOR;
    Gl().Enable(GL_LIGHTING);
    EXPECT_EQ(0x20A400u, context_->hostDirty);
    EXPECT_EQ(LightVertexRgba, context_->geometry.lightingProc);
    Gl().Disable(GL_LIGHTING);
    EXPECT_NE(LightVertexRgba, context_->geometry.lightingProc);
}

// Here the refusal also reaches the kept flag, which stays 0; with the missing stencil buffer only
// the GP's value is forced to 0 and the flag reads enabled.
TEST_F(StateTest, LightingIsRefusedInOverlayPlanesWhenAsked)
{
    SetOption("LightingMode", "2");
    BindFormat(1, 1);
    Gl().Enable(GL_LIGHTING);
    EXPECT_EQ((std::vector<uint32_t>{19u, 0u}), Only(GpCode_Enable));
    EXPECT_EQ(0, context_->gl.attrib.enable.lighting);
}

TEST_F(StateTest, ScissorTestMarksTheHostClipRectangle)
{
    BindFormat(1);
    // Binding may leave groups dirty, so the word is cleared to prove that the scissor bit comes
    // from this Enable.
    context_->hostDirty = 0;
    Gl().Enable(GL_SCISSOR_TEST);
    EXPECT_NE(0u, context_->hostDirty & HOST_DIRTY_SCISSOR);
}

// ---- per-fragment state ----
TEST_F(StateTest, AlphaFunctionSendsTheOffsetAndTheClampedReference)
{
    BindFormat(1);
    Gl().AlphaFunc(GL_GREATER, 2.0f);
    auto data = Only(GpCode_AlphaFunc);
    ASSERT_EQ(2u, data.size());
    // The function travels as its distance from GL_NEVER: GL_GREATER is 0x0204 and GL_NEVER
    // 0x0200, so 4. The reference 2.0 is clamped to 1.0 before it is kept or sent.
    EXPECT_EQ(4u, data[0]);
    EXPECT_EQ(1.0f, AsFloat(data[1]));
    Mark();
    Gl().AlphaFunc(GL_LESS, -0.5f);
    EXPECT_EQ(0.0f, context_->gl.attrib.colorBuffer.alphaReference);
    Mark();
    // One below GL_NEVER falls just outside the range. The refused call must leave the earlier
    // GL_LESS in place.
    Gl().AlphaFunc(GL_NEVER - 1, 0.5f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(static_cast<GLenum>(GL_LESS), context_->gl.attrib.colorBuffer.alphaFunc);
}

// The codes are not offsets within the enum range: GL_ONE_MINUS_DST_ALPHA is five past
// GL_SRC_COLOR but travels as 7. The legal sets differ by side: GL_SRC_COLOR is refused as a
// source factor and GL_SRC_ALPHA_SATURATE as a destination factor.
TEST_F(StateTest, BlendFactorsTravelAsCodes)
{
    BindFormat(1);
    Gl().BlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA);
    EXPECT_EQ((std::vector<uint32_t>{8u, 7u}), Only(GpCode_BlendFunc));
    Mark();
    Gl().BlendFunc(GL_SRC_COLOR, GL_ZERO);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().BlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(static_cast<GLenum>(GL_SRC_ALPHA_SATURATE), context_->gl.attrib.colorBuffer.blendSource);
}

TEST_F(StateTest, LogicDepthAndStencilCommands)
{
    BindFormat(1);
    Gl().LogicOp(GL_XOR);
    // Logic operations and depth functions travel as offsets from the first enum of their range:
    // GL_XOR is GL_CLEAR + 6, and GL_LEQUAL below is GL_NEVER + 3.
    EXPECT_EQ((std::vector<uint32_t>{6u}), Only(GpCode_LogicOp));
    Mark();
    Gl().LogicOp(GL_SET + 1);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().DepthFunc(GL_ALWAYS + 1);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
    Gl().DepthFunc(GL_LEQUAL);
    EXPECT_EQ((std::vector<uint32_t>{3u}), Only(GpCode_DepthFunc));
    Mark();
    Gl().StencilFunc(GL_EQUAL, 300, 0x1FF);
    // With eight stencil bits the reference 300 is clamped to 255, whereas the mask 0x1FF is cut
    // to its low bits, 0xFF. GL_EQUAL is GL_NEVER + 2.
    EXPECT_EQ((std::vector<uint32_t>{2u, 255u, 0xFFu}), Only(GpCode_StencilFunc));
    EXPECT_EQ(255, context_->gl.attrib.stencil.reference);
    Mark();
    Gl().StencilOp(GL_INVERT, GL_INCR, GL_ZERO);
    EXPECT_EQ((std::vector<uint32_t>{5u, 3u, 1u}), Only(GpCode_StencilOp));
    Mark();
    Gl().StencilOp(GL_KEEP, GL_KEEP, GL_ONE);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().StencilMask(0x1234);
    // The GP receives the mask as given, while the kept value is cut to the stencil width: 0x1234
    // & 0xFF = 0x34. ClearStencil below does the same, sending 0x101 and keeping 1. As no mark
    // follows the refused StencilOp, Only also proves that it sent nothing.
    EXPECT_EQ((std::vector<uint32_t>{0x1234u}), Only(GpCode_StencilMask));
    EXPECT_EQ(0x34u, context_->gl.attrib.stencil.writeMask);
    Mark();
    Gl().ClearStencil(0x101);
    EXPECT_EQ((std::vector<uint32_t>{0x101u}), Only(GpCode_ClearStencil));
    EXPECT_EQ(1, context_->gl.attrib.stencil.clearValue);
    Mark();
    Gl().ClearDepth(2.0);
    EXPECT_EQ((std::vector<uint32_t>{Bits(1.0f)}), Only(GpCode_ClearDepth));
}

TEST_F(StateTest, ColorMaskWordLeavesAlphaOutWithoutAlphaBits)
{
    BindFormat(1);
    Gl().ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    // Each component fills one byte of the word, red lowest and alpha highest. Red, blue and alpha
    // on with green off gives 0xFF | 0xFF0000 | 0xFF000000 = 0xFFFF00FF.
    EXPECT_EQ((std::vector<uint32_t>{0xFFFF00FFu}), Only(GpCode_ColorMask));
    context_->format.alphaBits = 0;
    Mark();
    Gl().ColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    // Without alpha bits the top byte stays 0 although alpha writes were requested; the kept mask
    // still records the request.
    EXPECT_EQ((std::vector<uint32_t>{0x0000FF00u}), Only(GpCode_ColorMask));
    EXPECT_EQ(GL_TRUE, context_->gl.attrib.colorBuffer.colorWriteMask[3]);
}

TEST_F(StateTest, ClearColorIsClampedOnItsBits)
{
    BindFormat(1);
    context_->format.alphaBits = 0;
    Gl().ClearColor(-2.0f, 0.5f, 7.0f, -0.0f);
    const GLfloat* c = context_->gl.attrib.colorBuffer.clearColor;
    EXPECT_EQ(0.0f, c[0]);
    EXPECT_EQ(0.5f, c[1]);
    EXPECT_EQ(1.0f, c[2]);
    // Negative zero passes the clamp with its sign bit intact, so the check must compare bits:
    // 0.0f == -0.0f would hold either way.
    EXPECT_EQ(0x80000000u, Bits(c[3]));
    // The words go out as blue, green, red, alpha. Red -2.0 became 0.0 and blue 7.0 became 1.0;
    // with no alpha bits the GP gets alpha 1.0 instead of the kept -0.0.
    EXPECT_EQ((std::vector<uint32_t>{Bits(1.0f), Bits(0.5f), Bits(0.0f), Bits(1.0f)}), Only(GpCode_ClearColor));
}

TEST_F(StateTest, ClearIndexKeepsFourFractionBitsWithinTheIndexWidth)
{
    BindFormat(1, 1);  // the colour-index overlay: 8 index bits
    Gl().ClearIndex(300.7f);
    // 300.7 * 16 truncates to 4811 (0x12CB). Eight index bits and four fraction bits leave 0x2CB =
    // 715, that is 44.6875. The GP is sent the unmasked 300.7, whereas the index mask below is cut
    // to 0x0F before it is sent.
    EXPECT_EQ(715.0f / 16.0f, context_->gl.attrib.colorBuffer.clearIndex);  // 4811 & 0xFFF
    EXPECT_EQ((std::vector<uint32_t>{Bits(300.7f)}), Only(GpCode_ClearIndex));
    Mark();
    Gl().IndexMask(0x1F0F);
    EXPECT_EQ((std::vector<uint32_t>{0x0Fu}), Only(GpCode_IndexMask));
}

// Accumulation values are signed, so they are clamped to [-1, 1] rather than [0, 1].
TEST_F(StateTest, ClearAccumClampsAndSendsNothing)
{
    BindFormat(1);
    Gl().ClearAccum(-3.0f, 0.25f, 2.0f, 1.0f);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(-1.0f, context_->gl.attrib.accum.clearValue[0]);
    EXPECT_EQ(1.0f, context_->gl.attrib.accum.clearValue[2]);
}

struct ClearCase {
    int format;
    GLbitfield mask;
    uint32_t flags;
};

// In the flags word 1 is colour, 2 depth, 4 stencil and 8 marks a full clear. Depth alone gives 2
// because the stencil must survive; all three give 15. A stencil mask of 0x0F protects part of the
// stencil, so clearing depth and stencil gives only 2 + 4 = 6.
TEST_F(StateTest, DepthOnlyClearIsWholePixelsOnlyWithoutStencil)
{
    BindFormat(1);
    Gl().Clear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ((std::vector<uint32_t>{2u}), Only(GpCode_Clear));
    Mark();
    Gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ((std::vector<uint32_t>{15u}), Only(GpCode_Clear));
    Mark();
    Gl().StencilMask(0x0F);
    Mark();
    Gl().Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ((std::vector<uint32_t>{6u}), Only(GpCode_Clear));
}

TEST_F(StateTest, DepthOnlyClearWithoutStencilBufferIsAFullClear)
{
    BindFormat(3);
    Gl().Clear(GL_DEPTH_BUFFER_BIT);
    auto clears = SentOf(GpCode_Clear);
    ASSERT_EQ(1u, clears.size());
    // With no stencil to preserve, the depth clear may also take the stencil and full-clear flags:
    // 2 + 4 + 8 = 14.
    EXPECT_EQ((std::vector<uint32_t>{14u}), clears[0].data);
}

// The order matters: the colour mask is opened to all four bytes, the full clear (15) runs under
// it, and only then does the usual mask without alpha, 0x00FFFFFF, return.
TEST_F(StateTest, FullClearWithoutAlphaBitsOpensTheAlphaMask)
{
    BindFormat(1);
    context_->format.alphaBits = 0;
    Gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(static_cast<uint32_t>(GpCode_ColorMask), sent[0].code);
    EXPECT_EQ(0xFFFFFFFFu, sent[0].data[0]);
    EXPECT_EQ(15u, sent[1].data[0]);
    EXPECT_EQ(0x00FFFFFFu, sent[2].data[0]);
}

TEST_F(StateTest, ColourIndexClearOfAWholeIndexPausesDithering)
{
    BindFormat(3);
    // An index without a fraction needs no dithering. The clear is therefore bracketed by {33, 0}
    // and {33, 1}, which switch capability 33, dithering, off and on again.
    Gl().ClearIndex(3.0f);
    Mark();
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    auto sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ((std::vector<uint32_t>{33u, 0u}), sent[0].data);
    EXPECT_EQ(static_cast<uint32_t>(GpCode_Clear), sent[1].code);
    EXPECT_EQ((std::vector<uint32_t>{33u, 1u}), sent[2].data);
}

TEST_F(StateTest, ClearErrorsAndFeedbackMode)
{
    BindFormat(1);
    Gl().Clear(0x8000);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    context_->gl.renderMode = GL_FEEDBACK;
    // In feedback mode Clear returns before it looks at the mask, so the bit refused above raises
    // no error here. The render mode is written directly into the context and put back the same
    // way.
    Gl().Clear(0x8000 | GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    context_->gl.renderMode = GL_RENDER;
    EXPECT_TRUE(Sent().empty());
}

// Accum validates its operation but sends nothing even when the operation is legal.
// GL_ACCUM_BUFFER_BIT is a clear mask bit and not an operation.
TEST_F(StateTest, AccumChecksOnly)
{
    BindFormat(1);
    Gl().Accum(GL_ACCUM, 0.5f);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    Gl().Accum(GL_ACCUM_BUFFER_BIT, 0.5f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StateTest, AccumWithoutAccumulationBufferIsInvalidOperation)
{
    BindFormat(2);
    Gl().Accum(GL_LOAD, 1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
}

// The kept value is the name the application used, and the mapping to real buffers happens on
// lookup: without a right side, GL_LEFT means front and back. A legal name for a buffer the format
// lacks gives GL_INVALID_OPERATION, a value that is no draw buffer gives GL_INVALID_ENUM, and
// neither changes the kept name.
TEST_F(StateTest, DrawBufferKeepsTheRequestAndMapsIt)
{
    BindFormat(1);
    context_->hostDirty = 0;
    Gl().DrawBuffer(GL_LEFT);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    EXPECT_EQ(static_cast<GLenum>(GL_LEFT), context_->gl.attrib.colorBuffer.drawBuffer);
    EXPECT_EQ(static_cast<GLenum>(GL_FRONT_AND_BACK), EffectiveDrawBuffer(context_, GL_LEFT));
    EXPECT_EQ(HOST_DIRTY_BUFFER_ADDRESSES, context_->hostDirty);
    Gl().DrawBuffer(GL_FRONT_RIGHT);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
    Gl().DrawBuffer(GL_AUX0);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
    Gl().DrawBuffer(GL_DEPTH);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_EQ(static_cast<GLenum>(GL_LEFT), context_->gl.attrib.colorBuffer.drawBuffer);
}

TEST_F(StateTest, BackBufferOfASingleBufferedFormatIsInvalidOperation)
{
    BindFormat(2);
    Gl().DrawBuffer(GL_BACK);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
    // The refused call leaves the draw buffer a single-buffered context starts with.
    EXPECT_EQ(static_cast<GLenum>(GL_FRONT), context_->gl.attrib.colorBuffer.drawBuffer);
}

// ---- polygon and fog state ----
TEST_F(StateTest, FaceCommandsUseTheGpCodes)
{
    BindFormat(1);
    Gl().CullFace(GL_BACK);
    EXPECT_EQ((std::vector<uint32_t>{0u}), Only(GpCode_CullFace));
    Mark();
    Gl().CullFace(GL_FRONT_AND_BACK);
    EXPECT_EQ((std::vector<uint32_t>{2u}), Only(GpCode_CullFace));
    Mark();
    Gl().FrontFace(GL_CW);
    EXPECT_EQ((std::vector<uint32_t>{1u}), Only(GpCode_FrontFace));
    Mark();
    // Each entry is given an enum that belongs to the other one, so a check that accepted any
    // face-related value would be caught.
    Gl().CullFace(GL_CW);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().FrontFace(GL_FRONT);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StateTest, PolygonModeChecksTheModeFirst)
{
    BindFormat(1);
    Gl().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The face code for both sides is 3 here, whereas CullFace sends 2 for the same enum, so the
    // two encodings cannot be shared. Mode 1 is GL_LINE, one past GL_POINT.
    EXPECT_EQ((std::vector<uint32_t>{3u, 1u}), Only(GpCode_PolygonMode));
    Mark();
    Gl().PolygonMode(GL_FRONT, 0);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().PolygonMode(GL_FRONT_LEFT, GL_FILL);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
    Gl().PolygonMode(GL_BACK, GL_POINT);
    // Only the named face changes: the front keeps GL_LINE from the first call.
    EXPECT_EQ(static_cast<GLenum>(GL_LINE), context_->gl.attrib.polygon.frontMode);
    EXPECT_EQ(static_cast<GLenum>(GL_POINT), context_->gl.attrib.polygon.backMode);
}

TEST_F(StateTest, PolygonOffsetScalesTheUnits)
{
    BindFormat(1);
    Gl().PolygonOffset(1.0f, 2.0f);
    // The factor goes out unchanged; only the units are multiplied by the context's scale.
    EXPECT_EQ((std::vector<uint32_t>{Bits(1.0f), Bits(2.0f * context_->polygonOffsetUnitScale)}),
              Only(GpCode_PolygonOffset));
}

TEST_F(StateTest, PolygonStippleColumnZeroIsBit31)
{
    BindFormat(1);
    GLubyte pattern[128] = {};
    pattern[0] = 0x80;
    pattern[4 * 9 + 3] = 0x01;  // row 9, column 31
    Gl().PolygonStipple(pattern);
    auto sent = SentOf(GpCode_PolygonStipple);
    // The 32 rows go out in four commands of eight words. Row 9 is therefore word 1 of command 1,
    // and its last column, from the lowest bit of its fourth byte, is bit 0.
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ(0x80000000u, sent[0].data[0]);
    EXPECT_EQ(0x00000001u, sent[1].data[1]);
    EXPECT_EQ(0x80000000u, context_->gl.attrib.polygonStipple.pattern[0]);
}

TEST_F(StateTest, PolygonStippleFollowsTheUnpackModes)
{
    BindFormat(1);
    context_->gl.unpack.lsbFirst = GL_TRUE;
    context_->gl.unpack.skipRows = 1;
    // One skipped row of four bytes plus the 32 rows that are read makes 132 bytes; a 128-byte
    // array would be read past its end.
    GLubyte pattern[132] = {};
    pattern[4] = 0x01;  // row 1 of memory, first pixel with the least significant bit first
    Gl().PolygonStipple(pattern);
    EXPECT_EQ(0x80000000u, context_->gl.attrib.polygonStipple.pattern[0]);
}

TEST_F(StateTest, FogParametersAndTheirErrors)
{
    BindFormat(1);
    Gl().Fogi(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ((std::vector<uint32_t>{1u, 1u}), Only(GpCode_Fog));
    Mark();
    Gl().Fogf(GL_FOG_DENSITY, -1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    EXPECT_EQ(1.0f, context_->gl.attrib.fog.density);
    Gl().Fogf(GL_FOG_START, -10.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    // A negative start is legal although a negative density is not. No mark separates the two
    // calls, so Only also shows that the refused density sent nothing.
    EXPECT_EQ((std::vector<uint32_t>{3u, Bits(-10.0f)}), Only(GpCode_Fog));
    Mark();
    GLint color[4] = {1, 2, 3, 4};
    // The colour needs four values, so the scalar form refuses it. The next two calls fail for
    // other reasons: 1.0 is not a fog mode, and GL_FOG_HINT is a hint target rather than a fog
    // parameter.
    Gl().Fogi(GL_FOG_COLOR, color[0]);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Fogf(GL_FOG_MODE, 1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    const GLfloat one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Gl().Fogfv(GL_FOG_HINT, one);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    EXPECT_TRUE(Sent().empty());
    const GLfloat fogColor[4] = {2.0f, 0.5f, 0.0f, 1.0f};
    Gl().Fogfv(GL_FOG_COLOR, fogColor);
    // The entry itself sends blue, green, red, alpha with the 2.0 still unclamped; code 6 is the
    // fog colour.
    EXPECT_EQ((std::vector<uint32_t>{6u, Bits(0.0f), Bits(0.5f), Bits(2.0f), Bits(1.0f)}), Only(GpCode_Fog));
}

// The fog colour is kept in colour-buffer units, clamped to each component's range: the host
// fog applies it as it is and the full upload gives the GP the clamped colour in [0, 1].
TEST_F(StateTest, FogColourIsKeptInColourBufferUnits)
{
    BindFormat(1);
    const GLfloat fogColor[4] = {2.0f, 0.5f, -1.0f, 1.0f};
    Gl().Fogfv(GL_FOG_COLOR, fogColor);
    const GLfloat* kept = context_->gl.attrib.fog.color;
    // With a scale of 255, red 2.0 is clamped to 255, 0.5 becomes 127.5 and blue -1.0 becomes 0.
    EXPECT_EQ((std::vector<float>{255.0f, 127.5f, 0.0f, 255.0f}), std::vector<float>(kept, kept + 4));

    context_->firstUploadDone = 1;
    Mark();
    RunStateUpload(context_);
    std::vector<std::vector<uint32_t>> colours;
    // The upload may send several fog parameters, so the colour is picked out by its leading 6. It
    // must appear exactly once, scaled back to [0, 1]: the kept 255 of red goes out as 1.0, in
    // third place.
    for (const auto& c : SentOf(GpCode_Fog)) {
        if (!c.data.empty() && c.data[0] == 6u) colours.push_back(c.data);
    }
    ASSERT_EQ(1u, colours.size());
    EXPECT_EQ((std::vector<uint32_t>{6u, Bits(0.0f), Bits(0.5f), Bits(1.0f), Bits(1.0f)}), colours[0]);
}

// Colour-index formats scale no colour: every colour-buffer scale is 1.
TEST_F(StateTest, ColourIndexFormatsHaveUnitColourScales)
{
    BindFormat(3);
    ASSERT_TRUE(context_->format.colorIndex);
    const GLfloat* scale = context_->geometry.colorScale;
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}), std::vector<float>(scale, scale + 4));
}

TEST_F(StateTest, FogIndexIsMaskedToTheIndexBits)
{
    BindFormat(1, 1);  // 8 colour bits
    Gl().Fogf(GL_FOG_INDEX, 300.7f);
    // The fraction is dropped and 300 & 0xFF = 44 is kept, without the four fraction bits the
    // clear index has. The float form sends 300.7 as given, while the integer form below sends the
    // masked 44.0.
    EXPECT_EQ(44.0f, context_->gl.attrib.fog.index);
    EXPECT_EQ((std::vector<uint32_t>{5u, Bits(300.7f)}), Only(GpCode_Fog));
    Mark();
    const GLint index = 300;
    Gl().Fogiv(GL_FOG_INDEX, &index);
    EXPECT_EQ((std::vector<uint32_t>{5u, Bits(44.0f)}), Only(GpCode_Fog));
}

}  // namespace

namespace {

// The call member is a plain function pointer, so it can only take lambdas without captures.
struct InsideCase {
    const char* name;
    uint32_t code;  // the command the entry would send
    void (*call)(GLDISPATCHTABLE& gl);
};

// Every state entry of these Parts refuses to run between glBegin and glEnd (glMaterial is the
// one that may).
TEST_F(StateTest, StateEntriesRefuseToRunInsideBeginEnd)
{
    BindFormat(1);
    // These arrays are static so that the lambdas below can use them without capturing anything.
    static const GLfloat values[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const GLint integers[4] = {1, 1, 1, 1};
    static const GLubyte pattern[128] = {};
    const InsideCase cases[] = {
        {"Disable", GpCode_Enable, [](GLDISPATCHTABLE& gl) { gl.Disable(GL_DITHER); }},
        {"AlphaFunc", GpCode_AlphaFunc, [](GLDISPATCHTABLE& gl) { gl.AlphaFunc(GL_LESS, 0.5f); }},
        {"BlendFunc", GpCode_BlendFunc, [](GLDISPATCHTABLE& gl) { gl.BlendFunc(GL_ONE, GL_ONE); }},
        {"LogicOp", GpCode_LogicOp, [](GLDISPATCHTABLE& gl) { gl.LogicOp(GL_XOR); }},
        {"DepthFunc", GpCode_DepthFunc, [](GLDISPATCHTABLE& gl) { gl.DepthFunc(GL_LESS); }},
        {"DepthMask", GpCode_DepthMask, [](GLDISPATCHTABLE& gl) { gl.DepthMask(GL_FALSE); }},
        {"ClearDepth", GpCode_ClearDepth, [](GLDISPATCHTABLE& gl) { gl.ClearDepth(0.5); }},
        {"StencilFunc", GpCode_StencilFunc, [](GLDISPATCHTABLE& gl) { gl.StencilFunc(GL_LESS, 1, 1); }},
        {"StencilOp", GpCode_StencilOp, [](GLDISPATCHTABLE& gl) { gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP); }},
        {"StencilMask", GpCode_StencilMask, [](GLDISPATCHTABLE& gl) { gl.StencilMask(1); }},
        {"ClearStencil", GpCode_ClearStencil, [](GLDISPATCHTABLE& gl) { gl.ClearStencil(1); }},
        {"ColorMask", GpCode_ColorMask, [](GLDISPATCHTABLE& gl) { gl.ColorMask(0, 0, 0, 0); }},
        {"IndexMask", GpCode_IndexMask, [](GLDISPATCHTABLE& gl) { gl.IndexMask(1); }},
        {"ClearColor", GpCode_ClearColor, [](GLDISPATCHTABLE& gl) { gl.ClearColor(0, 0, 0, 0); }},
        {"ClearIndex", GpCode_ClearIndex, [](GLDISPATCHTABLE& gl) { gl.ClearIndex(1); }},
        {"Clear", GpCode_Clear, [](GLDISPATCHTABLE& gl) { gl.Clear(GL_COLOR_BUFFER_BIT); }},
        {"CullFace", GpCode_CullFace, [](GLDISPATCHTABLE& gl) { gl.CullFace(GL_FRONT); }},
        {"FrontFace", GpCode_FrontFace, [](GLDISPATCHTABLE& gl) { gl.FrontFace(GL_CW); }},
        {"PolygonMode", GpCode_PolygonMode, [](GLDISPATCHTABLE& gl) { gl.PolygonMode(GL_FRONT, GL_LINE); }},
        {"PolygonStipple", GpCode_PolygonStipple, [](GLDISPATCHTABLE& gl) { gl.PolygonStipple(pattern); }},
        {"PolygonOffset", GpCode_PolygonOffset, [](GLDISPATCHTABLE& gl) { gl.PolygonOffset(1, 1); }},
        {"Fogfv", GpCode_Fog, [](GLDISPATCHTABLE& gl) { gl.Fogfv(GL_FOG_COLOR, values); }},
        {"Fogiv", GpCode_Fog, [](GLDISPATCHTABLE& gl) { gl.Fogiv(GL_FOG_COLOR, integers); }},
        {"Lightfv", GpCode_Light, [](GLDISPATCHTABLE& gl) { gl.Lightfv(GL_LIGHT0, GL_DIFFUSE, values); }},
        {"Lightiv", GpCode_Light, [](GLDISPATCHTABLE& gl) { gl.Lightiv(GL_LIGHT0, GL_DIFFUSE, integers); }},
        {"LightModelfv", GpCode_LightModel,
         [](GLDISPATCHTABLE& gl) { gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, values); }},
        {"ColorMaterial", GpCode_ColorMaterial, [](GLDISPATCHTABLE& gl) { gl.ColorMaterial(GL_FRONT, GL_AMBIENT); }},
        {"ShadeModel", GpCode_ShadeModel, [](GLDISPATCHTABLE& gl) { gl.ShadeModel(GL_FLAT); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own Begin/End pair, and the error is read after End, so one entry's
        // failure cannot stand in for another's.
        Gl().Begin(GL_POINTS);
        Mark();
        c.call(Gl());
        Gl().End();
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), Error());
        // End sends a command inside the marked range, so the check looks for the entry's own code
        // instead of an empty trace.
        EXPECT_TRUE(SentOf(c.code).empty());
    }
    Gl().Begin(GL_POINTS);
    Gl().Materialfv(GL_FRONT, GL_AMBIENT, values);
    Gl().End();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
}

TEST_F(StateTest, IntegerFormsConvertColoursAndValues)
{
    BindFormat(1);
    // The largest and smallest 32-bit integers map to 1.0 and -1.0. The smallest is written as a
    // subtraction because the literal 0x80000000 would be unsigned.
    const GLint full[4] = {0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0x7FFFFFFF};
    Gl().Lightiv(GL_LIGHT0, GL_AMBIENT, full);
    const GLfloat* ambient = context_->gl.attrib.lighting.light[0].ambient;
    EXPECT_FLOAT_EQ(1.0f, ambient[0]);
    // The mapping (2c + 1) / (2^32 - 1) turns 0 into about 2.3e-10 and not exactly zero, hence the
    // tolerance.
    EXPECT_NEAR(0.0f, ambient[1], 1e-9f);
    EXPECT_FLOAT_EQ(-1.0f, ambient[2]);
    const GLint position[4] = {1, 2, 3, 1};
    Gl().Lightiv(GL_LIGHT1, GL_POSITION, position);
    // Positions and shininess are plain numbers, so 3 becomes 3.0 and 20 becomes 20.0 without the
    // scaling that colours get.
    EXPECT_EQ(3.0f, context_->gl.attrib.lighting.light[1].position[2]);
    const GLint shininess = 20;
    Gl().Materialiv(GL_BACK, GL_SHININESS, &shininess);
    EXPECT_EQ(20.0f, context_->gl.attrib.lighting.material[1].shininess);
    Gl().Fogiv(GL_FOG_COLOR, full);
    // Full intensity, kept in colour-buffer units.
    EXPECT_FLOAT_EQ(context_->geometry.colorScale[0], context_->gl.attrib.fog.color[0]);
    // One check is enough for all the calls above, since an error from any of them would still be
    // recorded.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
}

}  // namespace
