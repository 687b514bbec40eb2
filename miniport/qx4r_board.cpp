// Register access, the replay of register sequences, the RAMDAC tables and the board bring-up.
#include "qx4r.h"

// ---- register access ---------------------------------------------------------------------------
ULONG ReadBlockA(PHW_DEVICE_EXTENSION ext, ULONG offset)
{
    return VideoPortReadRegisterUlong((PULONG)(ext->registerBlockA + offset));
}

VOID WriteBlockA(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->registerBlockA + offset), value);
}

ULONG ReadBlockB(PHW_DEVICE_EXTENSION ext, ULONG offset)
{
    return VideoPortReadRegisterUlong((PULONG)(ext->registerBlockB + offset));
}

VOID WriteBlockB(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->registerBlockB + offset), value);
}

ULONG ReadGpControl(PHW_DEVICE_EXTENSION ext, ULONG offset)
{
    return VideoPortReadRegisterUlong((PULONG)(ext->gpControl + offset));
}

VOID WriteGpControl(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->gpControl + offset), value);
}

// The RGB561 is reached through four ports: the 16-bit index in two halves, the data of the
// indexed register, and the colour data of the indexed palette entry (red, green, blue in
// turn). Both data ports advance the index as they are written.
VOID RamdacSetIndex(PHW_DEVICE_EXTENSION ext, ULONG index)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->ramdac + RAMDAC_INDEX_LOW), index & 0xFF);
    VideoPortWriteRegisterUlong((PULONG)(ext->ramdac + RAMDAC_INDEX_HIGH), (index >> 8) & 0xFF);
}

VOID RamdacWriteData(PHW_DEVICE_EXTENSION ext, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->ramdac + RAMDAC_REGISTER_DATA), value & 0xFF);
}

VOID RamdacWritePalette(PHW_DEVICE_EXTENSION ext, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(ext->ramdac + RAMDAC_PALETTE_DATA), value & 0xFF);
}

VOID RamdacWriteRegister(PHW_DEVICE_EXTENSION ext, ULONG index, ULONG value)
{
    RamdacSetIndex(ext, index);
    RamdacWriteData(ext, value);
}

// `count` palette entries of one colour from `index` on.
VOID RamdacLoadColours(PHW_DEVICE_EXTENSION ext, ULONG index, ULONG count, UCHAR red, UCHAR green, UCHAR blue)
{
    RamdacSetIndex(ext, index);
    for (ULONG i = 0; i < count; i++) {
        RamdacWritePalette(ext, red);
        RamdacWritePalette(ext, green);
        RamdacWritePalette(ext, blue);
    }
}

// Long waits are made of the video port's stall, which is meant for short ones.
VOID StallMilliseconds(ULONG milliseconds)
{
    for (ULONG i = 0; i < milliseconds * 20; i++) {
        VideoPortStallExecution(50);
    }
}

// ---- register sequences ---------------------------------------------------------------------
// One replay routine per kind, chosen by the sequence's kind word.
typedef VOID (*SequenceEntryRoutine)(PHW_DEVICE_EXTENSION ext, const ULONG* entry);

static VOID ReplayRamdacPair(PHW_DEVICE_EXTENSION ext, const ULONG* entry)
{
    RamdacWriteRegister(ext, entry[0], entry[1]);
}

static VOID ReplayRamdacTriple(PHW_DEVICE_EXTENSION ext, const ULONG* entry)
{
    RamdacSetIndex(ext, entry[0]);
    RamdacWritePalette(ext, entry[1]);
    RamdacWritePalette(ext, entry[2]);
}

static VOID ReplayBlockAPair(PHW_DEVICE_EXTENSION ext, const ULONG* entry)
{
    WriteBlockA(ext, entry[0], entry[1]);
}

static VOID ReplayGpControlPair(PHW_DEVICE_EXTENSION ext, const ULONG* entry)
{
    WriteGpControl(ext, entry[0], entry[1]);
}

static VOID ReplayBlockBPair(PHW_DEVICE_EXTENSION ext, const ULONG* entry)
{
    WriteBlockB(ext, entry[0], entry[1]);
}

struct SequenceKindEntry {
    ULONG wordsPerEntry;
    SequenceEntryRoutine routine;
};

static const SequenceKindEntry SequenceKinds[] = {
    {0, 0},                    // no kind 0
    {2, ReplayRamdacPair},     // SequenceRamdacPairs
    {3, ReplayRamdacTriple},   // SequenceRamdacTriples
    {2, ReplayBlockAPair},     // SequenceBlockAPairs
    {2, ReplayGpControlPair},  // SequenceGpControlPairs
    {2, ReplayBlockBPair},     // SequenceBlockBPairs
};

BOOLEAN ReplaySequence(PHW_DEVICE_EXTENSION ext, const RegisterSequence* sequence)
{
    if (sequence->length == 0) {
        return FALSE;
    }
    ULONG kind = sequence->words[0];
    if (kind == 0 || kind >= sizeof(SequenceKinds) / sizeof(SequenceKinds[0])) {
        return FALSE;
    }
    const SequenceKindEntry* kindEntry = &SequenceKinds[kind];
    if ((sequence->length - 1) % kindEntry->wordsPerEntry != 0) {
        return FALSE;
    }
    for (ULONG word = 1; word < sequence->length; word += kindEntry->wordsPerEntry) {
        kindEntry->routine(ext, &sequence->words[word]);
    }
    return TRUE;
}

// ---- RAMDAC tables at initialisation --------------------------------------------------------------
VOID LoadRamdacTables(PHW_DEVICE_EXTENSION ext)
{
    // The grey ramp, the 8-bit palette in black, and the overlay palette's entries 1..255 in
    // white (entry 0 is the overlay's transparent colour and is never loaded).
    RamdacSetIndex(ext, 0x4000);
    for (ULONG i = 0; i < 256; i++) {
        RamdacWritePalette(ext, i);
        RamdacWritePalette(ext, i);
        RamdacWritePalette(ext, i);
    }
    RamdacLoadColours(ext, 0x4100, 256, 0, 0, 0);
    RamdacLoadColours(ext, 0x4201, 255, 255, 255, 255);
    WriteBlockA(ext, BLOCK_A_RAMDAC_ACCESS, 0);

    RamdacLoadColours(ext, 0x0A11, 1, 0, 0, 0);
    RamdacLoadColours(ext, 0x0A12, 1, 255, 255, 255);
    RamdacLoadColours(ext, 0x0A13, 1, 255, 0, 0);
}

// ---- memory clears ---------------------------------------------------------------------------------
static VOID ClearRegion(PHW_DEVICE_EXTENSION ext, const MemoryClearRegion* region)
{
    PHYSICAL_ADDRESS start;
    start.QuadPart = ext->boardStart.QuadPart + region->offset;
    PUCHAR base = (PUCHAR)VideoPortGetDeviceBase(ext, start, region->length, VIDEO_MEMORY_SPACE_MEMORY);
    if (base == NULL) {
        return;
    }
    if (region->writeMaskRegister != 0) {
        WriteBlockA(ext, region->writeMaskRegister, 0xFFFFFFFF);
    }

    // Rows are written in runs from a small buffer of the fill value.
    ULONG fill[64];
    for (ULONG i = 0; i < 64; i++) {
        fill[i] = region->fill;
    }
    for (ULONG row = 0; row < region->rows; row++) {
        PULONG rowStart = (PULONG)(base + row * region->rowPitch);
        for (ULONG word = 0; word < region->wordsPerRow; word += 64) {
            ULONG run = region->wordsPerRow - word < 64 ? region->wordsPerRow - word : 64;
            VideoPortWriteRegisterBufferUlong(rowStart + word, fill, run);
        }
    }
    VideoPortFreeDeviceBase(ext, base);
}

// ---- bring-up (full initialisation only) ------------------------------------------------------------
VOID BoardBringUp(PHW_DEVICE_EXTENSION ext)
{
    (VOID) ReadBlockA(ext, BLOCK_A_STATUS);
    WriteBlockA(ext, 0xE28, 0);
    VideoPortStallExecution(10);

    WriteBlockB(ext, 0x30, ext->parameters[MiniportParameter_Stop1Data]);
    WriteBlockB(ext, 0x34, ext->parameters[MiniportParameter_Stop2Data]);
    WriteBlockB(ext, 0x38, ext->parameters[MiniportParameter_Stop3Data]);
    ReplaySequence(ext, &BringUpTimingControl);

    // RAMDAC: pixel clock for 1280 x 1024 at 75 Hz, set-up, cursor off.
    RamdacWriteRegister(ext, 0x21, 0xD0);
    RamdacWriteRegister(ext, 0x22, 0x0C);
    ReplaySequence(ext, &RamdacSetUp);
    ReplaySequence(ext, &RamdacPixelSetUp);
    RamdacWriteRegister(ext, 0x34, 0x1F);
    RamdacWriteRegister(ext, 0x35, 0x1F);
    ext->cursor.control = CURSOR_HIDDEN;
    ext->cursor.pendingBits |= CURSOR_UPDATE_CONTROL;
    ApplyCursorUpdates(ext);

    ReplaySequence(ext, &DisplayTiming1280x1024at75);
    ReplaySequence(ext, &DrawingEngineSetUp);
    ReplaySequence(ext, &BringUpMemoryControl);
    ReplaySequence(ext, &BringUpDisplayControl);
    ReplaySequence(ext, &BlockBCurve1);
    ReplaySequence(ext, &BlockBCurve2);

    for (ULONG i = 0; i < MemoryClearRegionCount; i++) {
        ClearRegion(ext, &MemoryClearRegions[i]);
    }
    for (ULONG i = 0; i < 32; i++) {
        WriteBlockA(ext, 0xF80 + 4 * i, 0);
    }

    static const ULONG clearedTables[] = {0x3000, 0x3400, 0x3800};
    for (ULONG t = 0; t < sizeof(clearedTables) / sizeof(clearedTables[0]); t++) {
        RamdacSetIndex(ext, clearedTables[t]);
        for (ULONG i = 0; i < 512; i++) {
            RamdacWriteData(ext, 0);
        }
    }
    RamdacLoadColours(ext, 0x4000, 1024, 0, 0, 0);

    for (ULONG i = 0; i < TableLoadListLength; i++) {
        WriteBlockA(ext, BLOCK_A_TABLE_LOAD, ((ULONG)TableLoadList[i].entry << 16) | TableLoadList[i].value);
    }
    ReplaySequence(ext, &FinalSetUp);
}
