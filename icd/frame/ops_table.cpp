/*
 * Keeps the thread's loader dispatch table in step with the context's operation table. ChooseTable
 * picks a table from hostReasons, InstallOpsTable makes it current, and PatchLoaderTable copies
 * its procedures to their dispatch positions and notifies the loader.
 */
#include "icd/frame/ops_table.h"

#include "icd/frame/frame.h"
#include "icd/frame/options.h"

OpsTable ExecuteTable;
OpsTable AlternateTable;
OpsTable CompileTable;
GLCLTPROCTABLE DirectEntryTable;
GLCLTPROCTABLE ProfilingTable;

static const short SlotDispatchIndex[QX4R_OPS_SLOT_COUNT - 2] = {
#define OPS_SLOT(slot, index, ret, name, params, args) index,
#include "icd/frame/ops_slots.inc"
#undef OPS_SLOT
};

int DispatchIndexOfSlot(int slot)
{
    return slot >= 0 && slot < QX4R_OPS_SLOT_COUNT - 2 ? SlotDispatchIndex[slot] : -1;
}

void PatchLoaderTable(GlContext* context)
{
    if (g_options.ProfileLevel & PROFILE_DISPATCH_TABLE) {
        return;
    }
    ThreadBinding* binding = CurrentBinding();
    const OpsTable* ops = context->currentOps;
    // Both tables are treated as flat arrays of pointers, so OpsTable may hold nothing but
    // procedure pointers in slot order.
    void* const* slots = (void* const*)ops;
    void** entries = (void**)&binding->dispatch.glDispatchTable;
    for (int slot = 0; slot < QX4R_OPS_LISTED_SLOTS; ++slot) {
        entries[SlotDispatchIndex[slot]] = slots[slot];
    }
    if (binding->loaderCallback) {
        binding->loaderCallback(&binding->dispatch);
    }
}

void InstallOpsTable(GlContext* context, const OpsTable* table)
{
    context->currentOps = table;
    PatchLoaderTable(context);
}

void ChooseTable(GlContext* context)
{
    const OpsTable* wanted = context->hostReasons ? &ExecuteTable : &AlternateTable;
    if (context->executeOrAlternate == wanted) {
        return;
    }
    context->executeOrAlternate = wanted;
    // While a list is compiled the choice is just remembered in executeOrAlternate, because
    // installing it would end the recording.
    if (context->currentOps != &CompileTable) {
        InstallOpsTable(context, wanted);
    }
}
