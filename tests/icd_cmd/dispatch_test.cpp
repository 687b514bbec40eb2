// The dispatch table handed to the loader, patching, table choice and error recording.
#include "bound_fixture.h"

namespace {

// Binds a driver context and checks which procedures end up in the table the loader calls through,
// which operation table the context picks, and how errors are recorded. The cast here views a
// procedure table as a flat array of pointers, so it can be indexed by dispatch position, while
// operation tables are indexed by slot; DispatchIndexOfSlot translates between the two numberings.
// Options are read during Bind, so a test sets them before it. InstallOpsTable makes a table
// current and patches the loader's copy; ChooseTable picks again from hostReasons.
void** Entries(PGLCLTPROCTABLE table)
{
    return reinterpret_cast<void**>(&table->glDispatchTable);
}

TEST(OpsTableLayout, SlotsSitAtTheirDispatchPositions)
{
    // Slots are packed more tightly than dispatch positions: CallList is slot 0 but position 2,
    // Viewport is slot 265 but position 305. Using one number where the other is meant would patch
    // a different command's entry.
    EXPECT_EQ(2, DispatchIndexOfSlot(OpsSlot_CallList));
    EXPECT_EQ(0, static_cast<int>(OpsSlot_CallList));
    EXPECT_EQ(3, static_cast<int>(OpsSlot_Begin));
    EXPECT_EQ(72, static_cast<int>(OpsSlot_RasterPos3i));
    EXPECT_EQ(265, static_cast<int>(OpsSlot_Viewport));
    EXPECT_EQ(305, DispatchIndexOfSlot(OpsSlot_Viewport));
    EXPECT_EQ(266, static_cast<int>(OpsSlot_PolygonOffset));
    EXPECT_EQ(277, static_cast<int>(OpsSlot_PrioritizeTextures));
    EXPECT_EQ(315, DispatchIndexOfSlot(OpsSlot_Indexub));
    EXPECT_EQ(280 * sizeof(void*), sizeof(OpsTable));
    EXPECT_EQ(336 * sizeof(void*), sizeof(GLDISPATCHTABLE));
}

TEST_F(BoundTest, PatchingPutsTheCurrentTableIntoTheLoadersTable)
{
    Bind();
    int callsBefore = procTableCalls_;
    InstallOpsTable(context_, &ExecuteTable);
    EXPECT_EQ(callsBefore + 1, procTableCalls_);
    EXPECT_EQ(&CurrentBinding()->dispatch, lastProcTable_);
    void** entries = Entries(lastProcTable_);
    void* const* slots = reinterpret_cast<void* const*>(&ExecuteTable);
    // Slot order and dispatch order differ, so the source is read at the slot and the destination
    // at its translated position.
    for (int slot = 0; slot < QX4R_OPS_LISTED_SLOTS; ++slot) {
        EXPECT_EQ(slots[slot], entries[DispatchIndexOfSlot(slot)]) << "slot " << slot;
    }
    // Commands without a slot keep the direct-entry table's procedure.
    void** direct = Entries(&DirectEntryTable);
    EXPECT_EQ(direct[216], entries[216]);  // glFinish
    EXPECT_EQ(direct[306], entries[306]);  // glArrayElement
    EXPECT_EQ(reinterpret_cast<void*>(DirectEntryTable.glDispatchTable.Finish),
              reinterpret_cast<void*>(lastProcTable_->glDispatchTable.Finish));
}

TEST_F(BoundTest, DirectEntryTableStartsWithTrampolines)
{
    Bind();
    // Before any patch the recordable entries are trampolines, not the operation table's
    // procedures.
    void** entries = Entries(table_);
    // The comparison is with AlternateTable because that is the table chosen when hostReasons is
    // zero.
    void* const* slots = reinterpret_cast<void* const*>(&AlternateTable);
    EXPECT_NE(slots[OpsSlot_Vertex3f], entries[DispatchIndexOfSlot(OpsSlot_Vertex3f)]);
    EXPECT_EQ(336, table_->cEntries);
}

TEST_F(BoundTest, ProfilingTableIsNeverPatched)
{
    SetOption("ProfileLevel", "1");
    Bind();
    int callsBefore = procTableCalls_;
    // Saved before the install, so that the last check shows the entry itself was left alone,
    // besides the loader not being called.
    void* vertex = Entries(table_)[DispatchIndexOfSlot(OpsSlot_Vertex3f)];
    InstallOpsTable(context_, &ExecuteTable);
    EXPECT_EQ(callsBefore, procTableCalls_);
    EXPECT_EQ(vertex, Entries(table_)[DispatchIndexOfSlot(OpsSlot_Vertex3f)]);
}

TEST_F(BoundTest, UseSoftwareChoosesTheExecuteTable)
{
    SetOption("UseSoftware", "1");
    Bind();
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_EQ(&ExecuteTable, context_->executeOrAlternate);
    EXPECT_NE(0u, context_->hostReasons);
}

TEST_F(BoundTest, ForceFastRenderingEndsWithTheAlternateTable)
{
    SetOption("UseSoftware", "1");
    SetOption("ForceFastRendering", "1");
    Bind();
    // ForceFastRendering overrides UseSoftware: no host reason is left, and zero reasons select
    // the alternate table.
    EXPECT_EQ(0u, context_->hostReasons);
    EXPECT_EQ(&AlternateTable, context_->currentOps);
}

TEST_F(BoundTest, CompileTableIsKeptAcrossAModeChange)
{
    Bind();
    InstallOpsTable(context_, &CompileTable);
    // A nonzero hostReasons asks for the execute table. While the compile table is current,
    // ChooseTable only updates executeOrAlternate, so recording goes on and the right table is
    // remembered for later.
    context_->hostReasons = 0x80;
    ChooseTable(context_);
    EXPECT_EQ(&CompileTable, context_->currentOps);
    EXPECT_EQ(&ExecuteTable, context_->executeOrAlternate);
    context_->hostReasons = 0;
    ChooseTable(context_);
    EXPECT_EQ(&CompileTable, context_->currentOps);
    EXPECT_EQ(&AlternateTable, context_->executeOrAlternate);
}

TEST_F(BoundTest, FirstErrorWins)
{
    Bind();
    RecordError(context_, GL_INVALID_ENUM);
    RecordError(context_, GL_INVALID_VALUE);
    // The field is read directly because glGetError would reset it.
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), context_->error);
}

TEST_F(BoundTest, CommandsForbiddenBetweenBeginAndEnd)
{
    Bind();
    Gl().Begin(GL_TRIANGLES);
    ASSERT_TRUE(context_->insideBeginEnd);
    Gl().Vertex3f(1, 2, 3);
    Gl().Color3f(1, 0, 0);
    Gl().Materialf(GL_FRONT, GL_SHININESS, 2);
    Gl().CallList(1);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), context_->error) << "allowed commands record nothing";
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    // The first error stays until it is reset, so a leftover one would let the next check pass
    // without the command having recorded anything.
    context_->error = GL_NO_ERROR;
    Gl().ColorMaterial(GL_FRONT, GL_DIFFUSE);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    context_->error = GL_NO_ERROR;
    GLint viewport[4];
    Gl().GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), context_->error);
    context_->error = GL_NO_ERROR;
    // The refused commands must not have ended the primitive: a vertex and End are still accepted
    // without an error.
    Gl().Vertex3f(4, 5, 6);
    Gl().End();
    EXPECT_FALSE(context_->insideBeginEnd);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), context_->error);
}

}  // namespace
