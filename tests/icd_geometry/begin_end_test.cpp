// glBegin/glEnd on both tables, the path choice and its table switches, point, line and hint
// state.
#include "geometry_fixture.h"

namespace {

// Views the loader's dispatch table as an array of pointers, so that an entry can be picked by
// number.
void** Entries(PGLCLTPROCTABLE table)
{
    return reinterpret_cast<void**>(&table->glDispatchTable);
}

class BeginEndTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
    }
    // The loader's table is indexed through DispatchIndexOfSlot, whereas the driver's own tables
    // take the slot number directly, as Slot does.
    void* LoaderEntry(int slot) { return Entries(&CurrentBinding()->dispatch)[DispatchIndexOfSlot(slot)]; }
    void* Slot(const OpsTable& table, int slot) { return reinterpret_cast<void* const*>(&table)[slot]; }
};

TEST_F(BeginEndTest, PrimitiveCodesOnTheGpPath)
{
    BindClean();
    // Relies on the ten mode values being consecutive, from GL_POINTS = 0 to GL_POLYGON = 9.
    for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
        Mark();
        Gl().Begin(mode);
        Gl().Vertex3f(1, 2, 3);
        Gl().End();
        auto commands = Written();
        ASSERT_EQ(3u, commands.size());
        EXPECT_EQ(GpCode_Begin, commands[0].code);
        // The data word of glEnd is 0, which is also the value of GL_POINTS. Points are therefore
        // sent as 17, and every other mode as its own value.
        EXPECT_EQ(mode == GL_POINTS ? 17u : mode, commands[0].data[0]);
        EXPECT_EQ(GpCode_Vertex3, commands[1].code);
        EXPECT_EQ((std::vector<uint32_t>{0}), commands[2].data);
        EXPECT_EQ(GpCode_End, commands[2].code);
    }
}

TEST_F(BeginEndTest, HeaderOfBeginOnChannelFive)
{
    BindClean();
    context_->channelId = 5;
    Gl().Begin(GL_TRIANGLES);
    // glBegin has just written a header and one data word, so the header lies two words behind the
    // write index.
    EXPECT_EQ(0x1007C028u, context_->ring.base[context_->ring.writeIndex - 2]);
    Gl().End();
}

TEST_F(BeginEndTest, BeginEndErrorsOnBothTables)
{
    BindClean();
    // Both tables must apply the same checks. A bad mode and an unmatched glEnd write nothing, and
    // a nested glBegin is refused without closing the open primitive, which leaves one begin and
    // one end in the ring.
    for (const OpsTable* table : {&AlternateTable, &ExecuteTable}) {
        Mark();
        table->Begin(GL_POLYGON + 1);
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), TakeError());
        table->End();
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), TakeError());
        EXPECT_TRUE(Written().empty());
        table->Begin(GL_LINES);
        EXPECT_TRUE(context_->insideBeginEnd);
        table->Begin(GL_LINES);
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), TakeError());
        table->End();
        EXPECT_FALSE(context_->insideBeginEnd);
        auto codes = Codes();
        EXPECT_EQ((std::vector<uint32_t>{GpCode_Begin, GpCode_End}), codes);
    }
}

// On the GP path the execute table's glBegin swaps in vertex procedures that write commands, and
// glEnd puts the defaults back. Without that, later vertices outside a primitive would still be
// sent.
TEST_F(BeginEndTest, ExecuteTableGpPathUsesTheEmittersAndRestoresTheDefaults)
{
    BindClean();
    ExecuteTable.Begin(GL_TRIANGLES);
    EXPECT_EQ(GpVertexEmitters[1], context_->geometry.vertexProcs[1]);
    ExecuteTable.Vertex3f(1, 2, 3);
    ExecuteTable.End();
    EXPECT_EQ(context_->geometry.defaultVertexProcs[1], context_->geometry.vertexProcs[1]);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_Begin, GpCode_Vertex3, GpCode_End}), Codes());
}

TEST_F(BeginEndTest, PointSmoothSwitchesTheLoadersVertexEntry)
{
    BindClean();
    // Until the first switch the loader's entry is the trampoline.
    EXPECT_NE(Slot(ExecuteTable, OpsSlot_Vertex3f), LoaderEntry(OpsSlot_Vertex3f));
    context_->gl.attrib.enable.pointSmooth = 1;
    // Besides the reasons, this call brings the primitive mask and the installed table up to date;
    // the checks below rely on all three.
    RecomputeHostReasons(context_);
    EXPECT_EQ(HOST_REASON_POINT_SMOOTH, context_->hostReasons);
    // Bit n of the mask stands for primitive mode n, so 0x001 is GL_POINTS alone.
    EXPECT_EQ(0x001u, context_->hostPrimitiveMask);
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_EQ(Slot(ExecuteTable, OpsSlot_Vertex3f), LoaderEntry(OpsSlot_Vertex3f));
    context_->gl.attrib.enable.pointSmooth = 0;
    RecomputeHostReasons(context_);
    EXPECT_EQ(0u, context_->hostReasons);
    EXPECT_EQ(Slot(AlternateTable, OpsSlot_Vertex3f), LoaderEntry(OpsSlot_Vertex3f));
}

// While the compile table is installed, a change of path must not displace it. The choice is only
// noted in executeOrAlternate, which is what the last line then installs.
TEST_F(BeginEndTest, CompileTableStaysWhileReasonsChange)
{
    BindClean();
    InstallOpsTable(context_, &CompileTable);
    context_->gl.attrib.enable.pointSmooth = 1;
    RecomputeHostReasons(context_);
    EXPECT_EQ(&CompileTable, context_->currentOps);
    EXPECT_EQ(&ExecuteTable, context_->executeOrAlternate);
    InstallOpsTable(context_, context_->executeOrAlternate);
}

// One row of state with the expected outcome: reasons holds the HOST_REASON bits, and mask the
// primitive modes that must go through the host.
struct MaskCase {
    const char* what;
    uint8_t pointSmooth, lineSmooth, lineStipple, polygonSmooth, fog;
    GLenum frontMode, fogHint;
    float lineWidth;
    uint32_t reasons, mask;
};

class MaskTest : public BeginEndTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, ReasonsAndMask)
{
    const MaskCase& c = GetParam();
    BindClean();
    AttributeBlock* a = &context_->gl.attrib;
    a->enable.pointSmooth = c.pointSmooth;
    a->enable.lineSmooth = c.lineSmooth;
    a->enable.lineStipple = c.lineStipple;
    a->enable.polygonSmooth = c.polygonSmooth;
    a->enable.fog = c.fog;
    a->polygon.frontMode = c.frontMode;
    a->hint.fog = c.fogHint;
    a->line.width = c.lineWidth;
    // The width was stored without glLineWidth, so its derived widths must be marked stale by
    // hand; otherwise the reasons would be judged on the old ones.
    context_->hostDerivedStale |= DERIVED_LINE_WIDTHS;
    RecomputeHostReasons(context_);
    EXPECT_EQ(c.reasons, context_->hostReasons) << c.what;
    EXPECT_EQ(c.mask, context_->hostPrimitiveMask) << c.what;
}

// Mask bits 1 to 3 (0x00E) are the line modes and bits 4 to 9 (0x3F0) the filled ones. Polygons
// drawn as points or lines inherit the need for the host: smooth points with GL_POINT polygons
// give 0x001 + 0x3F0 = 0x3F1, and stippled smooth lines with GL_LINE give 0x00E + 0x3F0 = 0x3FE.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    ::testing::Values(
        MaskCase{"nothing", 0, 0, 0, 0, 0, GL_FILL, GL_DONT_CARE, 1.0f, 0, 0},
        MaskCase{"smooth points, filled polygons", 1, 0, 0, 0, 0, GL_FILL, GL_DONT_CARE, 1.0f, 1, 0x001},
        MaskCase{"smooth points, point polygons", 1, 0, 0, 0, 0, GL_POINT, GL_DONT_CARE, 1.0f, 1, 0x3F1},
        MaskCase{"smooth line of width 3 clamps to 1", 0, 1, 0, 0, 0, GL_FILL, GL_DONT_CARE, 3.0f, 0, 0},
        MaskCase{"stippled smooth wide line", 0, 1, 1, 0, 0, GL_FILL, GL_DONT_CARE, 2.0f, 2, 0x00E},
        MaskCase{"stippled smooth line, line polygons", 0, 1, 1, 0, 0, GL_LINE, GL_DONT_CARE, 2.0f, 2, 0x3FE},
        MaskCase{"smooth polygons", 0, 0, 0, 1, 0, GL_FILL, GL_DONT_CARE, 1.0f, 4, 0x3F0},
        MaskCase{"nicest fog, ForceFastFog default", 0, 0, 0, 0, 1, GL_FILL, GL_NICEST, 1.0f, 0, 0}));

TEST_F(BeginEndTest, NicestFogWithoutForceFastFogSendsEverythingToTheHost)
{
    // Options are set before the bind throughout these tests, so that the context is set up with
    // them. Here the default, under which nicest fog gives no reason, is switched off.
    SetOption("ForceFastFog", "0");
    BindClean();
    context_->gl.attrib.enable.fog = 1;
    Gl().Hint(GL_FOG_HINT, GL_NICEST);
    EXPECT_EQ(HOST_REASON_FOG_NICEST, context_->hostReasons);
    // Fog affects every kind of primitive, so the whole mask is set and not just the bits of some
    // modes.
    EXPECT_EQ(0xFFFFFFFFu, context_->hostPrimitiveMask);
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_TRUE(context_->hostDirty & HOST_DIRTY_FOG);
    EXPECT_TRUE(Written().empty()) << "glHint writes no command";
    Gl().Hint(GL_FOG_HINT, GL_FASTEST);
    EXPECT_EQ(0u, context_->hostReasons);
}

TEST_F(BeginEndTest, WideSmoothLinesNeedTheHostWithSmoothLineModeBitTwo)
{
    // 5 has bits 0 and 2 set. With the default option a smooth width of 3 is cut to 1 and the GP
    // can draw it; here the width survives as 3 and the host is needed.
    SetOption("SmoothLineMode", "5");
    BindClean();
    context_->gl.attrib.enable.lineSmooth = 1;
    Gl().LineWidth(3.0f);
    RecomputeDerivedValues(context_);
    EXPECT_FLOAT_EQ(3.0f, context_->geometry.smoothLineWidth);
    EXPECT_EQ(HOST_REASON_LINES, context_->hostReasons);
}

TEST_F(BeginEndTest, ForceFastLineTurnsGpLineSmoothingOff)
{
    SetOption("ForceFastLine", "1");
    BindClean();
    context_->gl.attrib.enable.lineSmooth = 1;
    context_->gl.attrib.enable.lineStipple = 1;
    context_->gl.attrib.line.width = 2.0f;
    // The case table gives HOST_REASON_LINES for this same stippled smooth line of width 2. With
    // the option there is no reason, and a single enable command with the value 0 goes to the GP
    // instead.
    RecomputeHostReasons(context_);
    EXPECT_EQ(0u, context_->hostReasons);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_Enable, commands[0].code);
    EXPECT_EQ((std::vector<uint32_t>{0x14, 0}), commands[0].data);
}

TEST_F(BeginEndTest, ColourIndexSmoothLinesNeedTheHost)
{
    BindClean();
    context_->format.colorIndex = 1;
    context_->gl.attrib.enable.lineSmooth = 1;
    // A smooth line without stipple gives no reason in an RGB context; the colour index format
    // alone makes the difference here.
    RecomputeHostReasons(context_);
    EXPECT_EQ(HOST_REASON_LINES, context_->hostReasons);
    context_->format.colorIndex = 0;
}

TEST_F(BeginEndTest, ForceFastRenderingKeepsTheAlternateTable)
{
    SetOption("ForceFastRendering", "1");
    SetOption("UseSoftware", "1");
    BindClean();
    // The option outweighs UseSoftware as well as the point smoothing enabled below: reasons found
    // by the general recomputation are discarded.
    EXPECT_EQ(0u, context_->hostReasons);
    EXPECT_EQ(&AlternateTable, context_->currentOps);
    context_->gl.attrib.enable.pointSmooth = 1;
    RecomputeHostReasons(context_);
    EXPECT_EQ(0u, context_->hostReasons);
    // A reason set by its own state change afterwards still counts.
    context_->hostReasons |= HOST_REASON_SELECT;
    // These two calls work from hostReasons as it stands and do not evaluate the reasons again, so
    // the bit added by hand takes effect.
    RecomputePrimitiveMask(context_);
    ChooseTable(context_);
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_EQ(0xFFFFFFFFu, context_->hostPrimitiveMask);
}

TEST_F(BeginEndTest, UseSoftwareAndTransparentWindows)
{
    // The option is a mask of planes. The value 2 leaves the main plane on the GP and gives a
    // reason only once layerPlane is 1.
    SetOption("UseSoftware", "2");
    BindClean();
    EXPECT_EQ(0u, context_->hostReasons) << "bit 1 is the overlay plane";
    context_->lastExStyle = WS_EX_TRANSPARENT;
    RecomputeHostReasons(context_);
    EXPECT_EQ(HOST_REASON_TRANSPARENT, context_->hostReasons);
    context_->layerPlane = 1;
    context_->lastExStyle = 0;
    RecomputeHostReasons(context_);
    EXPECT_EQ(HOST_REASON_USE_SOFTWARE, context_->hostReasons);
    context_->layerPlane = 0;
    RecomputeHostReasons(context_);
}

TEST_F(BeginEndTest, PointSizeDerivedSizes)
{
    BindClean();
    // aliased and smooth are the sizes expected after deriving. Aliased sizes are rounded to whole
    // pixels from 1 to 10, so 1.3 gives 1 and 2.5 gives 3. Smooth sizes stay between 0.5 and 10
    // and are snapped to a finer step, so 1.3 gives 1.25.
    struct Case {
        float size;
        int aliased;
        float smooth;
    };
    // Aliased sizes stop at 10, the top of the implementation's point size range.
    for (Case c : {Case{0.2f, 1, 0.5f}, Case{12.0f, 10, 10.0f}, Case{1.3f, 1, 1.25f}, Case{2.5f, 3, 2.5f},
                   Case{1e30f, 10, 10.0f}}) {
        Mark();
        Gl().PointSize(c.size);
        // On the GP path glPointSize only marks the derived sizes, so they must be recomputed
        // explicitly before they are read.
        EXPECT_TRUE(context_->hostDerivedStale & DERIVED_POINT_SIZES);
        RecomputeDerivedValues(context_);
        // The size 1e30 has to be limited before it becomes an int, because converting a float
        // outside int's range is undefined.
        EXPECT_EQ(c.aliased, context_->geometry.aliasedPointSize) << c.size;
        EXPECT_FLOAT_EQ(c.smooth, context_->geometry.smoothPointSize) << c.size;
        auto commands = Written();
        ASSERT_EQ(1u, commands.size());
        EXPECT_EQ(GpCode_PointSize, commands[0].code);
        // The GP receives the size as given, 12 and not 10; the limits apply to the host's derived
        // values.
        EXPECT_EQ(c.size, commands[0].F(0));
        EXPECT_TRUE(context_->hostDirty & HOST_DIRTY_POINTS);
    }
    Mark();
    // Negative zero compares equal to zero and must be refused too. A refused size reaches neither
    // the state nor the ring.
    for (float bad : {0.0f, -0.0f, -1.0f}) {
        Gl().PointSize(bad);
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
        Gl().LineWidth(bad);
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
    }
    EXPECT_TRUE(Written().empty());
}

TEST_F(BeginEndTest, SizesAreComputedAtOnceOnTheHostPath)
{
    SetOption("UseSoftware", "1");
    BindClean();
    Gl().LineWidth(1.3f);
    // With a host reason active the derived widths are computed within the call, so no stale flag
    // is left behind.
    EXPECT_FALSE(context_->hostDerivedStale & DERIVED_LINE_WIDTHS);
    EXPECT_EQ(1, context_->geometry.aliasedLineWidth);
    EXPECT_FLOAT_EQ(1.0f, context_->geometry.smoothLineWidth) << "the smooth maximum is 1 by default";
}

TEST_F(BeginEndTest, LineStippleClampsTheFactor)
{
    BindClean();
    // A factor below 1 becomes 1 and one above 256 becomes 256. The clamped factor is both stored
    // and sent, and the pattern passes through unchanged.
    Gl().LineStipple(0, 0xF0F0);
    EXPECT_EQ(1, context_->gl.attrib.line.stippleRepeat);
    Gl().LineStipple(1000, 0x8001);
    EXPECT_EQ(256, context_->gl.attrib.line.stippleRepeat);
    auto commands = Written();
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ(GpCode_LineStipple, commands[1].code);
    EXPECT_EQ((std::vector<uint32_t>{256, 0x8001}), commands[1].data);
}

TEST_F(BeginEndTest, HintChecksModeFirst)
{
    BindClean();
    Gl().Hint(0x1234, 0x1234);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), TakeError());
    Gl().Hint(0x1234, GL_NICEST);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), TakeError());
    Gl().Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), TakeError());
    EXPECT_EQ(static_cast<GLenum>(GL_NICEST), context_->gl.attrib.hint.perspectiveCorrection);
    // Three state calls inside a primitive are each refused, yet one error is read, since GL keeps
    // the first until it is fetched. The fog hint must still have its initial value afterwards.
    Gl().Begin(GL_POINTS);
    Gl().Hint(GL_FOG_HINT, GL_NICEST);
    Gl().PointSize(2);
    Gl().LineStipple(2, 1);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), TakeError());
    Gl().End();
    EXPECT_EQ(static_cast<GLenum>(GL_DONT_CARE), context_->gl.attrib.hint.fog);
}

TEST_F(BeginEndTest, DeferredTextureRecheckThatSwitchesTablesRestartsBegin)
{
    BindClean();
    static int calls = 0;
    calls = 0;
    // Plays a recheck that finds a texture the GP cannot draw: it adds a reason and changes the
    // table while the alternate table's glBegin is still running.
    context_->geometry.textureRecheckProc = [](GlContext* c) {
        ++calls;
        c->hostReasons |= HOST_REASON_TEXTURE;
        RecomputePrimitiveMask(c);
        ChooseTable(c);
    };
    context_->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    InstallRecorder();
    Gl().Begin(GL_TRIANGLES);
    // The restarted glBegin must not run the recheck a second time, which would show here as 2.
    EXPECT_EQ(1, calls);
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    // The restarted glBegin ran on the execute table: a host primitive is open.
    EXPECT_TRUE(context_->insideBeginEnd);
    // The alternate glBegin must give up before writing its begin command, or the GP would be left
    // with a primitive that the host path never ends.
    EXPECT_TRUE(Written().empty());
    ExecuteTable.End();
    context_->geometry.textureRecheckProc = nullptr;
}

}  // namespace
