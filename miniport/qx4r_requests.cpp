// HwStartIO: the requests the display driver sends, with their buffers checked before any
// effect. All requests are buffered: input and output are the same system buffer.
#include "qx4r.h"

// A routine's return value becomes the packet's status. Information is already 0 on entry, so a
// routine sets it only when it has a size to report.
typedef VP_STATUS (*RequestRoutine)(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request);

struct RequestEntry {
    ULONG code;
    RequestRoutine routine;
};

// Information tells the port driver how many bytes of the buffer to hand back to the caller.
static VOID SetInformation(PVIDEO_REQUEST_PACKET request, ULONG bytes)
{
    request->StatusBlock->Information = bytes;
}

// Addresses travel in 32-bit words; one that does not fit is refused, never cut short.
static BOOLEAN AddressWord(PVOID address, uint32_t* word)
{
    // Widening to 64 bits first keeps the shift by 32 defined when pointers are 32 bits wide.
    // Address 0x100000000 leaves 1 after the shift and is refused, with the output word untouched.
    ULONGLONG value = (ULONGLONG)(ULONG_PTR)address;
    if ((value >> 32) != 0) {
        return FALSE;
    }
    *word = (uint32_t)value;
    return TRUE;
}

// The reverse of AddressWord, also used for handles and for addresses sent by the caller. The word
// is extended with zeros, so 0x80000000 does not turn into a sign-extended address.
static PVOID AddressFromWord(ULONG word)
{
    return (PVOID)(ULONG_PTR)word;
}

// The index counts 32-bit words. The length is not checked here, so the caller must have compared
// InputBufferLength first.
static ULONG InputWord(PVIDEO_REQUEST_PACKET request, ULONG index)
{
    ULONG value;
    VideoPortMoveMemory(&value, (PUCHAR)request->InputBuffer + 4 * index, sizeof(value));
    return value;
}

// ---- modes -----------------------------------------------------------------------------------------
static VOID FillModeInformation(PHW_DEVICE_EXTENSION ext, ULONG index, PVOID output)
{
    // The index is used unchecked; it must already be a valid position in the mode table.
    const ModeEntry* mode = &ext->modes[index];
    VIDEO_MODE_INFORMATION info;
    // Fields not set below, such as the colour masks of an 8-bit mode, go out as zero instead of
    // leftover stack contents.
    VideoPortZeroMemory(&info, sizeof(info));
    info.Length = sizeof(VIDEO_MODE_INFORMATION);
    info.ModeIndex = index;
    info.VisScreenWidth = mode->width;
    info.VisScreenHeight = mode->height;
    info.ScreenStride = mode->stride;
    info.NumberOfPlanes = mode->planes;
    info.BitsPerPlane = mode->bitsPerPlane;
    info.Frequency = mode->refreshRate;
    info.XMillimeter = 320;
    info.YMillimeter = 240;
    info.NumberRedBits = 8;
    info.NumberGreenBits = 8;
    info.NumberBlueBits = 8;
    info.AttributeFlags = mode->attributeFlags;
    if (mode->bitsPerPlane == 8) {
        info.AttributeFlags |= VIDEO_MODE_PALETTE_DRIVEN | VIDEO_MODE_MANAGED_PALETTE;
    } else if (ext->parameters[MiniportParameter_PalMode] == 1) {
        // SetMode puts the same PalMode choice into RAMDAC register 0x03. The masks and that
        // register must change together, or red and blue would be swapped on screen.
        info.RedMask = 0xFF0000;
        info.GreenMask = 0xFF00;
        info.BlueMask = 0xFF;
    } else {
        info.RedMask = 0xFF;
        info.GreenMask = 0xFF00;
        info.BlueMask = 0xFF0000;
    }
    if (mode->interlaced) {
        info.AttributeFlags |= VIDEO_MODE_INTERLACED;
    }
    VideoPortMoveMemory(output, &info, sizeof(info));
}

// All refusals come before the first register write, so a failed call leaves the display,
// currentMode and currentModeIndex as they were.
VP_STATUS SetMode(PHW_DEVICE_EXTENSION ext, ULONG modeIndex)
{
    if (modeIndex >= ext->modesInUse || !ext->modes[modeIndex].available) {
        return ERROR_INVALID_PARAMETER;
    }
    ModeEntry* mode = &ext->modes[modeIndex];
    const RegisterSequence* timing;
    // The refresh rate picks the timing, and width is consulted only at 75 Hz, where two timings
    // exist: 1280 wide takes the first and any other width takes 1024x768. A new mode with another
    // rate needs a branch here.
    if (mode->refreshRate == 60) {
        timing = &DisplayTiming1280x1024at60;
    } else if (mode->refreshRate == 71) {
        timing = &DisplayTiming1280x1024at71;
    } else if (mode->refreshRate == 75 && mode->width == 1280) {
        timing = &DisplayTiming1280x1024at75;
    } else if (mode->refreshRate == 75) {
        timing = &DisplayTiming1024x768at75;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    ReplaySequence(ext, timing);
    RamdacWriteRegister(ext, 0x21, mode->clock1);
    RamdacWriteRegister(ext, 0x22, mode->clock2);
    // The register value is 0x41 when PalMode is 1 and 0x40 otherwise.
    RamdacWriteRegister(ext, 0x03, (ext->parameters[MiniportParameter_PalMode] == 1 ? 1 : 0) | 0x40);
    HidePointer(ext);
    WriteBlockA(ext, BLOCK_A_DISPLAY_ENABLE, 1);
    // Pointer and index are updated together: the colour and memory requests look at currentMode,
    // while QueryCurrentMode reports from the index.
    ext->currentMode = mode;
    ext->currentModeIndex = modeIndex;
    return NO_ERROR;
}

static VP_STATUS QueryAvailableModes(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    // The loop below writes one record for each available entry, so availableModes must equal the
    // number of entries with that flag set, or the size check would not cover the output.
    ULONG needed = ext->availableModes * sizeof(VIDEO_MODE_INFORMATION);
    // Set before the length check so that a caller whose buffer is too small still learns the size
    // needed.
    SetInformation(request, needed);
    if (request->OutputBufferLength < needed) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    PUCHAR output = (PUCHAR)request->OutputBuffer;
    for (ULONG i = 0; i < QX4R_MODE_COUNT; i++) {
        // Records are packed, but ModeIndex keeps the table position. With only entries 0 and 2
        // available, two records go out carrying indexes 0 and 2, the values SetMode expects back.
        if (ext->modes[i].available) {
            FillModeInformation(ext, i, output);
            output += sizeof(VIDEO_MODE_INFORMATION);
        }
    }
    return NO_ERROR;
}

// Gives the caller the two factors of the buffer size that QueryAvailableModes requires.
static VP_STATUS QueryNumberOfModes(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->OutputBufferLength < sizeof(VIDEO_NUM_MODES)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    VIDEO_NUM_MODES modes;
    modes.NumModes = ext->availableModes;
    modes.ModeInformationLength = sizeof(VIDEO_MODE_INFORMATION);
    VideoPortMoveMemory(request->OutputBuffer, &modes, sizeof(modes));
    SetInformation(request, sizeof(modes));
    return NO_ERROR;
}

static VP_STATUS QueryCurrentMode(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->OutputBufferLength < sizeof(VIDEO_MODE_INFORMATION)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    FillModeInformation(ext, ext->currentModeIndex, request->OutputBuffer);
    SetInformation(request, sizeof(VIDEO_MODE_INFORMATION));
    return NO_ERROR;
}

static VP_STATUS SetCurrentMode(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(ULONG)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The range and availability checks are left to SetMode, which can also be called without a
    // request packet.
    return SetMode(ext, InputWord(request, 0));
}

static VP_STATUS ResetDevice(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    (VOID) request;
    // The idle test reads the engine's status through this page, so without the page there is
    // nothing to wait on.
    if (ext->statusPage.virtualAddress == NULL) {
        return ERROR_INVALID_PARAMETER;
    }
    // Wait for the DMA engine to go idle: bits 4 to 7 set, bit 2 clear.
    for (;;) {
        // A status of 0xF0 ends the wait; 0x70 lacks bit 7 and 0xF4 has bit 2 set, so both keep it
        // going.
        ULONG status = VideoPortReadRegisterUlong((PULONG)ext->statusPage.virtualAddress);
        if ((status & 0xF0) == 0xF0 && (status & 0x4) == 0) {
            break;
        }
        VideoPortStallExecution(10);
    }
    // The display is switched off only once the engine is idle.
    WriteBlockA(ext, BLOCK_A_DISPLAY_ENABLE, 0);
    return NO_ERROR;
}

// ---- colour tables -------------------------------------------------------------------------------
struct ColourTable {
    // The entries pointer refers to the request's own buffer and is not a copy, so a table must
    // not be kept beyond the request.
    ULONG count;
    ULONG first;
    const UCHAR* entries;  // count x (red, green, blue, unused)
};

// The header is two 16-bit values, low byte first. Bytes 10 00 05 00 (hex) mean 16 entries
// starting at 5, and the input must then be at least 4 + 4 * 16 = 68 bytes long.
static VP_STATUS ReadColourTable(PVIDEO_REQUEST_PACKET request, ColourTable* table)
{
    if (request->InputBufferLength < 4) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    const UCHAR* input = (const UCHAR*)request->InputBuffer;
    table->count = (ULONG)input[0] | ((ULONG)input[1] << 8);
    table->first = (ULONG)input[2] | ((ULONG)input[3] << 8);
    table->entries = input + 4;
    // The count comes from 16 bits, so the largest sum is 4 + 4 * 65535 = 262144 and cannot
    // overflow. Nothing may read the entries before this check.
    if (request->InputBufferLength < 4 + 4 * table->count) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (table->count == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

// The index is set once and the colours follow as consecutive writes, three per entry; the fourth
// byte of each entry is skipped. No other RAMDAC index may be selected in between.
static VOID LoadColourTable(PHW_DEVICE_EXTENSION ext, ULONG index, const ColourTable* table)
{
    RamdacSetIndex(ext, index);
    for (ULONG i = 0; i < table->count; i++) {
        RamdacWritePalette(ext, table->entries[4 * i]);
        RamdacWritePalette(ext, table->entries[4 * i + 1]);
        RamdacWritePalette(ext, table->entries[4 * i + 2]);
    }
}

// The three colour-table requests differ only in where the table goes and which entries it may
// cover: entries first .. first + count - 1 must lie in lowest .. limit - 1.
static VP_STATUS LoadColourTableRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request, ULONG base,
                                        ULONG lowest, ULONG limit)
{
    ColourTable table;
    VP_STATUS status = ReadColourTable(request, &table);
    if (status != NO_ERROR) {
        return status;
    }
    // For the overlay, with lowest 1 and limit 256, first 1 and count 255 add up to 256 and pass,
    // while count 256 gives 257 and fails. A first equal to the limit also fails at the sum,
    // because the count is at least 1.
    if (table.first < lowest || table.first > limit || table.count > limit || table.first + table.count > limit) {
        return ERROR_INVALID_PARAMETER;
    }
    // The base is the RAMDAC index of entry 0, so a table that starts at entry 5 of the main
    // palette is loaded from 0x4105.
    LoadColourTable(ext, base + table.first, &table);
    return NO_ERROR;
}

static VP_STATUS SetColorRegisters(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (ext->currentMode->bitsPerPlane != 8) {
        // Checked after the table itself, as the request always has been.
        ColourTable table;
        VP_STATUS status = ReadColourTable(request, &table);
        return status != NO_ERROR ? status : ERROR_INVALID_PARAMETER;
    }
    return LoadColourTableRequest(ext, request, 0x4100, 0, 256);
}

static VP_STATUS SetOverlayPaletteRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    // Entry 0 is the overlay's transparent colour.
    return LoadColourTableRequest(ext, request, 0x4200, 1, 256);
}

static VP_STATUS SetCursorColoursRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    // Three entries are allowed, which places them at indexes 0x0A11 to 0x0A13.
    return LoadColourTableRequest(ext, request, 0x0A11, 0, 3);
}

// ---- pointer ------------------------------------------------------------------------------------------
static VP_STATUS EnablePointerRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    (VOID) request;
    EnablePointer(ext, CURSOR_SHOWN);
    return NO_ERROR;
}

static VP_STATUS DisablePointerRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    (VOID) request;
    EnablePointer(ext, CURSOR_HIDDEN);
    return NO_ERROR;
}

static VP_STATUS SetPointerAttributesRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    // The length goes along with the buffer because nothing about the input has been checked at
    // this point.
    return SetPointerAttributes(ext, (const UCHAR*)request->InputBuffer, request->InputBufferLength);
}

static VP_STATUS QueryPointerAttributes(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->OutputBufferLength < QX4R_POINTER_ATTRIBUTES_BYTES) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The answer comes from the attributes kept in the device extension, not from the hardware.
    // The assertion on PointerAttributes near the end keeps the copied size equal to the
    // structure's.
    VideoPortMoveMemory(request->OutputBuffer, &ext->cursor.attributes, QX4R_POINTER_ATTRIBUTES_BYTES);
    SetInformation(request, QX4R_POINTER_ATTRIBUTES_BYTES);
    return NO_ERROR;
}

static VP_STATUS SetPointerPositionRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(VIDEO_POINTER_POSITION)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    VIDEO_POINTER_POSITION position;
    VideoPortMoveMemory(&position, request->InputBuffer, sizeof(position));
    return SetPointerPosition(ext, position.Column, position.Row);
}

static VP_STATUS QueryPointerPosition(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->OutputBufferLength < sizeof(VIDEO_POINTER_POSITION)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    VIDEO_POINTER_POSITION position;
    // The position is a part of the stored pointer attributes, so both pointer queries draw on the
    // same state.
    position.Column = ext->cursor.attributes.column;
    position.Row = ext->cursor.attributes.row;
    VideoPortMoveMemory(request->OutputBuffer, &position, sizeof(position));
    SetInformation(request, sizeof(position));
    return NO_ERROR;
}

static VP_STATUS QueryPointerCapabilities(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    (VOID) ext;
    if (request->OutputBufferLength < sizeof(VIDEO_POINTER_CAPABILITIES)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    VIDEO_POINTER_CAPABILITIES capabilities;
    // Only monochrome pointers of up to 64 by 64 pixels are offered.
    capabilities.Flags = VIDEO_MODE_MONO_POINTER;
    capabilities.MaxWidth = 64;
    capabilities.MaxHeight = 64;
    capabilities.HWPtrBitmapStart = 0xFFFFFFFF;
    capabilities.HWPtrBitmapEnd = 0xFFFFFFFF;
    VideoPortMoveMemory(request->OutputBuffer, &capabilities, sizeof(capabilities));
    SetInformation(request, sizeof(capabilities));
    return NO_ERROR;
}

// ---- video memory and apertures ---------------------------------------------------------------------
static VP_STATUS MapVideoMemory(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    // Both lengths are checked before mapping, so no mapping has to be undone because its result
    // does not fit the output.
    if (request->OutputBufferLength < sizeof(VideoMemoryInformation32) ||
        request->InputBufferLength < sizeof(VideoMemoryRequest32)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    ULONG offset;
    ULONG length;
    // The two pixel depths use different areas of the board, so the mapping belongs to the mode
    // current at this moment and does not follow a later mode change.
    if (ext->currentMode->bitsPerPlane == 32) {
        offset = QX4R_FRAME32_OFFSET;
        length = QX4R_FRAME32_SIZE;
    } else if (ext->currentMode->bitsPerPlane == 8) {
        offset = QX4R_FRAME8_OFFSET;
        // The 8-bit frame is widened to the minimum mapping size when it is smaller. The caller
        // sees the final length in the reply.
        length = QX4R_FRAME8_SIZE < QX4R_MINIMUM_MAPPING ? QX4R_MINIMUM_MAPPING : QX4R_FRAME8_SIZE;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    PHYSICAL_ADDRESS start;
    start.QuadPart = ext->boardStart.QuadPart + offset;
    // This variable works both ways: VideoPortMapMemory takes its starting value from it and
    // leaves the mapped address in it. The input word must be read before the reply overwrites the
    // shared buffer.
    PVOID address = AddressFromWord(InputWord(request, 0));
    ULONG inIoSpace = VIDEO_MEMORY_SPACE_MEMORY;
    // Bit 0 of EnableUSWC asks for a write-combined frame buffer. MapApertures tests the bits of
    // the same parameter for the apertures.
    if (ext->parameters[MiniportParameter_EnableUSWC] & 1) {
        inIoSpace |= VIDEO_MEMORY_SPACE_P6CACHE;
    }
    VP_STATUS status = VideoPortMapMemory(ext, start, &length, &inIoSpace, &address);
    if (status != NO_ERROR) {
        return status;
    }
    VideoMemoryInformation32 information;
    // An address that cannot be reported in 32 bits is of no use to the caller, so the mapping is
    // taken back before the request fails.
    if (!AddressWord(address, &information.videoRamBase)) {
        VideoPortUnmapMemory(ext, address, NULL);
        return ERROR_INVALID_PARAMETER;
    }
    information.videoRamLength = length;
    // The frame buffer is the whole mapping, so both pairs of fields carry the same base and
    // length.
    information.frameBufferBase = information.videoRamBase;
    information.frameBufferLength = length;
    VideoPortMoveMemory(request->OutputBuffer, &information, sizeof(information));
    SetInformation(request, sizeof(information));
    return NO_ERROR;
}

static VP_STATUS UnmapVideoMemory(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(VideoMemoryRequest32)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return VideoPortUnmapMemory(ext, AddressFromWord(InputWord(request, 0)), NULL);
}

// Maps `length` bytes of physical memory into `process`, or returns the kernel address for
// process 0 when one is given.
static VP_STATUS MapIntoProcess(PHW_DEVICE_EXTENSION ext, PHYSICAL_ADDRESS start, ULONG length, ULONG inIoSpace,
                                HANDLE process, uint32_t* word)
{
    // VideoPortMapMemory expects the process handle in the address variable and replaces it with
    // the mapped address.
    PVOID address = process;
    VP_STATUS status = VideoPortMapMemory(ext, start, &length, &inIoSpace, &address);
    if (status != NO_ERROR) {
        return status;
    }
    // A failed call leaves no mapping of its own behind, so callers undo only the calls that
    // succeeded before it.
    if (!AddressWord(address, word)) {
        VideoPortUnmapMemory(ext, address, process);
        return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

// The table is cut short and no entries are skipped, so apertures that exist only with a GP have
// to stay at the end of BoardApertures.
static ULONG ApertureCount(PHW_DEVICE_EXTENSION ext)
{
    return ext->gpPresent ? QX4R_APERTURE_COUNT : QX4R_APERTURE_COUNT_WITHOUT_GP;
}

// Offsets in the table are relative to one of two bases, the GP area or the board, as inGpArea
// says.
static PHYSICAL_ADDRESS ApertureStart(PHW_DEVICE_EXTENSION ext, ULONG aperture)
{
    PHYSICAL_ADDRESS start;
    start.QuadPart =
        (BoardApertures[aperture].inGpArea ? ext->gpAreaStart.QuadPart : ext->boardStart.QuadPart) +
        BoardApertures[aperture].offset;
    return start;
}

// Undoes exactly what the mapped flags record. The status page's flag has a fixed place at
// QX4R_APERTURE_COUNT, even when fewer apertures are in use.
static VOID UnmapApertureBlock(PHW_DEVICE_EXTENSION ext, const ApertureMapBlock* block, const UCHAR* mapped)
{
    HANDLE process = (HANDLE)(ULONG_PTR)block->processHandle;
    for (ULONG i = 0; i < ApertureCount(ext); i++) {
        if (mapped[i]) {
            VideoPortUnmapMemory(ext, AddressFromWord(block->apertures[i]), process);
        }
    }
    // For process 0 the status page word is the driver's own kernel address and no new mapping, so
    // it must never be unmapped here.
    if (process != NULL && mapped[QX4R_APERTURE_COUNT]) {
        VideoPortUnmapMemory(ext, AddressFromWord(block->statusPage), process);
    }
}

static VP_STATUS MapApertures(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(ApertureMapBlock) ||
        request->OutputBufferLength < sizeof(ApertureMapBlock)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // All work is done on a local copy, and the shared buffer stays unchanged until everything is
    // mapped. Aperture words beyond ApertureCount go back as the caller sent them.
    ApertureMapBlock block;
    VideoPortMoveMemory(&block, request->InputBuffer, sizeof(block));
    HANDLE process = (HANDLE)(ULONG_PTR)block.processHandle;
    UCHAR mapped[QX4R_APERTURE_COUNT + 1];  // the apertures, then the status page
    VideoPortZeroMemory(mapped, sizeof(mapped));

    if (ext->statusPage.virtualAddress == NULL) {
        return ERROR_INVALID_PARAMETER;
    }
    // Kernel callers get the existing address of the status page, and its mapped flag stays 0.
    // Other processes get a mapping of their own, which has to be undone if a later step fails.
    if (process == NULL) {
        if (!AddressWord(ext->statusPage.virtualAddress, &block.statusPage)) {
            return ERROR_INVALID_PARAMETER;
        }
    } else {
        if (MapIntoProcess(ext, ext->statusPage.physicalAddress, ext->statusPage.size, VIDEO_MEMORY_SPACE_MEMORY,
                           process, &block.statusPage) != NO_ERROR) {
            return ERROR_INVALID_PARAMETER;
        }
        mapped[QX4R_APERTURE_COUNT] = 1;
    }

    ULONG writeCombined = ext->parameters[MiniportParameter_EnableUSWC];
    VP_STATUS status = NO_ERROR;
    // First every aperture mapped uncached, then the write-combined ones in the order of their
    // EnableUSWC bits.
    for (ULONG i = 0; i < ApertureCount(ext) && status == NO_ERROR; i++) {
        // An aperture waits for the second pass only if its own bit is set in EnableUSWC. With the
        // parameter at 0x1, those with bit 0x4 are still mapped uncached here.
        if ((BoardApertures[i].writeCombineBit & writeCombined) != 0) {
            continue;
        }
        status = MapIntoProcess(ext, ApertureStart(ext, i), BoardApertures[i].size, VIDEO_MEMORY_SPACE_MEMORY, process,
                                &block.apertures[i]);
        // Status also ends the loop, so the aperture that failed keeps flag 0 and is not unmapped
        // during the clean-up.
        mapped[i] = status == NO_ERROR;
    }
    // The bit order is the outer loop, so with EnableUSWC at 0x5 all apertures with bit 0x1 are
    // mapped before the first with bit 0x4, wherever they stand in the table.
    static const ULONG writeCombineOrder[] = {0x1, 0x4};
    for (ULONG b = 0; b < sizeof(writeCombineOrder) / sizeof(writeCombineOrder[0]) && status == NO_ERROR; b++) {
        if ((writeCombined & writeCombineOrder[b]) == 0) {
            continue;
        }
        for (ULONG i = 0; i < ApertureCount(ext) && status == NO_ERROR; i++) {
            if (BoardApertures[i].writeCombineBit != writeCombineOrder[b]) {
                continue;
            }
            // Small apertures are widened to the minimum only for write-combined mappings; the
            // uncached pass uses the table size unchanged.
            ULONG length = BoardApertures[i].size < QX4R_MINIMUM_MAPPING ? QX4R_MINIMUM_MAPPING : BoardApertures[i].size;
            status = MapIntoProcess(ext, ApertureStart(ext, i), length,
                                    VIDEO_MEMORY_SPACE_MEMORY | VIDEO_MEMORY_SPACE_P6CACHE, process,
                                    &block.apertures[i]);
            mapped[i] = status == NO_ERROR;
        }
    }
    if (status != NO_ERROR) {
        // Nothing the caller cannot see stays mapped.
        UnmapApertureBlock(ext, &block, mapped);
        return status;
    }

    block.firmwareReady = ext->firmwareReady;
    VideoPortMoveMemory(request->OutputBuffer, &block, sizeof(block));
    SetInformation(request, sizeof(block));
    return NO_ERROR;
}

// Takes the block that MapApertures returned, with the same process handle. The apertures walked
// depend on gpPresent, so it must have the same value as when they were mapped.
static VP_STATUS UnmapApertures(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(ApertureMapBlock)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    ApertureMapBlock block;
    VideoPortMoveMemory(&block, request->InputBuffer, sizeof(block));
    HANDLE process = (HANDLE)(ULONG_PTR)block.processHandle;
    VP_STATUS first = NO_ERROR;
    // Process 0 was given the driver's own status page address, which stays in use and is
    // therefore left out.
    if (process != NULL) {
        first = VideoPortUnmapMemory(ext, AddressFromWord(block.statusPage), process);
    }
    for (ULONG i = 0; i < ApertureCount(ext); i++) {
        VP_STATUS status = VideoPortUnmapMemory(ext, AddressFromWord(block.apertures[i]), process);
        // A failure does not stop the loop, so the remaining apertures are still released; the
        // caller gets the first error.
        if (first == NO_ERROR) {
            first = status;
        }
    }
    return first;
}

// ---- parameters -------------------------------------------------------------------------------------
static VP_STATUS QueryParameters(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->OutputBufferLength < QX4R_MINIPORT_PARAMETER_BYTES) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The parameters are copied out as one block in the order of the array, so the caller depends
    // on that order.
    VideoPortMoveMemory(request->OutputBuffer, ext->parameters, QX4R_MINIPORT_PARAMETER_BYTES);
    SetInformation(request, QX4R_MINIPORT_PARAMETER_BYTES);
    return NO_ERROR;
}

// ---- DMA buffers --------------------------------------------------------------------------------------
static LONG FindDmaBuffer(PHW_DEVICE_EXTENSION ext, const DmaBufferRecord* record)
{
    // A record names a slot only if the slot is in use and all four fields agree. Once a buffer
    // has been freed its old record gives -1. The size compared is the rounded one from the
    // allocation reply, not the size first asked for.
    for (ULONG i = 0; i < QX4R_DMA_BUFFER_SLOTS; i++) {
        const DmaBufferSlot* slot = &ext->dmaBuffers[i];
        uint32_t address;
        if (slot->inUse && AddressWord(slot->virtualAddress, &address) && address == record->kernelAddress &&
            (ULONGLONG)slot->logicalAddress.QuadPart == record->logicalAddress &&
            (ULONGLONG)slot->physicalAddress.QuadPart == record->physicalAddress && slot->size == record->size) {
            return (LONG)i;
        }
    }
    return -1;
}

// HalFreeCommonBuffer needs the same length and cache setting as the allocation, which is why the
// slot keeps both. Clearing the slot also clears inUse and makes it available again. The index
// must come from a successful FindDmaBuffer.
static VOID FreeDmaBuffer(PHW_DEVICE_EXTENSION ext, ULONG index)
{
    DmaBufferSlot* slot = &ext->dmaBuffers[index];
    HalFreeCommonBuffer(ext->dmaAdapter, slot->size, slot->logicalAddress, slot->virtualAddress, slot->cacheEnabled);
    VideoPortZeroMemory(slot, sizeof(*slot));
}

static VP_STATUS AllocateDmaBuffersRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(ULONG)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The size must be read before the loop, because the first record written to the output
    // replaces it in the shared buffer.
    ULONG size = InputWord(request, 0);
    if (size == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (request->OutputBufferLength < sizeof(DmaBufferRecord)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // Sizes so near the 32-bit limit that rounding up would wrap to a tiny value are refused here.
    if (ext->dmaAdapter == NULL || size > 0xFFFFFFFFu - (QX4R_PAGE_SIZE - 1)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Rounds up to whole pages; with 4096-byte pages, 5000 becomes 8192 and 4096 stays as it is.
    ULONG rounded = (size + QX4R_PAGE_SIZE - 1) & ~(ULONG)(QX4R_PAGE_SIZE - 1);
    BOOLEAN cached = (ext->parameters[MiniportParameter_DebugMode] & 1) != 0;
    // The number of buffers is not sent separately: the caller gets one buffer for each whole
    // record its output has room for.
    ULONG count = request->OutputBufferLength / sizeof(DmaBufferRecord);

    ULONG done = 0;
    // More records than slots can never succeed, so the loop is skipped and nothing is allocated.
    BOOLEAN failed = count > QX4R_DMA_BUFFER_SLOTS;
    ULONG next = 0;
    while (done < count && !failed) {
        // The search never goes back, since each slot before next is either in use already or was
        // filled by this request.
        while (next < QX4R_DMA_BUFFER_SLOTS && ext->dmaBuffers[next].inUse) {
            next++;
        }
        if (next == QX4R_DMA_BUFFER_SLOTS) {
            failed = TRUE;
            break;
        }
        DmaBufferSlot* slot = &ext->dmaBuffers[next];
        PHYSICAL_ADDRESS logical;
        logical.QuadPart = 0;
        PVOID buffer = HalAllocateCommonBuffer(ext->dmaAdapter, rounded, &logical, cached);
        uint32_t address;
        // A buffer above the 32-bit range cannot be described in a record. It has no slot yet, so
        // it is freed directly and not by the clean-up below.
        if (buffer == NULL || !AddressWord(buffer, &address)) {
            if (buffer != NULL) {
                HalFreeCommonBuffer(ext->dmaAdapter, rounded, logical, buffer, cached);
            }
            failed = TRUE;
            break;
        }
        // The slot is complete and marked in use before its record goes out, because the clean-up
        // finds buffers by matching records against slots.
        slot->virtualAddress = buffer;
        slot->logicalAddress = logical;
        slot->physicalAddress = MmGetPhysicalAddress(buffer);
        slot->size = rounded;
        slot->cacheEnabled = cached;
        slot->inUse = 1;

        DmaBufferRecord record;
        VideoPortZeroMemory(&record, sizeof(record));
        record.kernelAddress = address;
        record.logicalAddress = (ULONGLONG)logical.QuadPart;
        record.physicalAddress = (ULONGLONG)slot->physicalAddress.QuadPart;
        record.size = rounded;
        VideoPortMoveMemory((PUCHAR)request->OutputBuffer + done * sizeof(record), &record, sizeof(record));
        done++;
    }
    // All or nothing: if the third of four buffers fails, the two already made are looked up
    // through their records in the output and freed.
    if (failed) {
        // The caller never learns of these buffers, so they go back at once.
        for (ULONG i = 0; i < done; i++) {
            DmaBufferRecord record;
            VideoPortMoveMemory(&record, (PUCHAR)request->OutputBuffer + i * sizeof(record), sizeof(record));
            LONG slot = FindDmaBuffer(ext, &record);
            if (slot >= 0) {
                FreeDmaBuffer(ext, (ULONG)slot);
            }
        }
        return ERROR_INVALID_PARAMETER;
    }
    SetInformation(request, request->OutputBufferLength);
    return NO_ERROR;
}

static VP_STATUS FreeDmaBuffersRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    ULONG count = request->InputBufferLength / sizeof(DmaBufferRecord);
    if (count == 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // Every record must name a buffer handed out and not yet freed, each once, before any
    // buffer is freed.
    const UCHAR* input = (const UCHAR*)request->InputBuffer;
    for (ULONG i = 0; i < count; i++) {
        DmaBufferRecord record;
        VideoPortMoveMemory(&record, (PVOID)(input + i * sizeof(record)), sizeof(record));
        if (FindDmaBuffer(ext, &record) < 0) {
            return ERROR_INVALID_PARAMETER;
        }
        // Comparing kernel addresses is enough, because two live buffers cannot share one. Without
        // this check the second copy would no longer be found after the first was freed, and -1
        // would be used as a slot index.
        for (ULONG j = 0; j < i; j++) {
            DmaBufferRecord earlier;
            VideoPortMoveMemory(&earlier, (PVOID)(input + j * sizeof(earlier)), sizeof(earlier));
            if (earlier.kernelAddress == record.kernelAddress) {
                return ERROR_INVALID_PARAMETER;
            }
        }
    }
    for (ULONG i = 0; i < count; i++) {
        DmaBufferRecord record;
        VideoPortMoveMemory(&record, (PVOID)(input + i * sizeof(record)), sizeof(record));
        // The lookup cannot fail here: the first pass matched every record, and with no
        // duplicates, freeing one buffer does not affect the others.
        FreeDmaBuffer(ext, (ULONG)FindDmaBuffer(ext, &record));
    }
    SetInformation(request, sizeof(DmaBufferRecord));
    return NO_ERROR;
}

// Locks the caller's pages of [address, address + length) for the access asked, through a
// memory descriptor list; NULL when the range is empty or the caller may not access it.
static PMDL LockCallerPages(PVOID address, ULONG length, LOCK_OPERATION operation)
{
    if (address == NULL || length == 0) {
        return NULL;
    }
    // The lock is needed because the range is the caller's memory and not part of the system
    // buffer. Each non-NULL result must be given to UnlockCallerPages once.
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, NULL);
    if (mdl == NULL) {
        return NULL;
    }
    // UserMode has the pages checked with the caller's rights. If locking fails, only the list is
    // freed, as there is nothing to unlock.
    if (QxProbeAndLockPages(mdl, UserMode, operation) != STATUS_SUCCESS) {
        IoFreeMdl(mdl);
        return NULL;
    }
    return mdl;
}

// Pages are unlocked first, since the list that describes them is gone after IoFreeMdl.
static VOID UnlockCallerPages(PMDL mdl)
{
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

static VP_STATUS MapDmaBuffersRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    if (request->InputBufferLength < sizeof(MapDmaBuffersInput)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    MapDmaBuffersInput input;
    // The input is copied out first because the output words written below share its buffer.
    VideoPortMoveMemory(&input, request->InputBuffer, sizeof(input));
    if (input.recordBytes == 0 || input.recordBytes % sizeof(DmaBufferRecord) != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    ULONG count = input.recordBytes / sizeof(DmaBufferRecord);
    // The output must have exactly one word per record; a longer buffer is refused too.
    if (request->OutputBufferLength != count * sizeof(ULONG)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }

    // The records live in the caller's memory: lock them while they are read, and keep the
    // buffers' slots in the output words until the mappings replace them.
    PVOID records = AddressFromWord(input.records);
    PMDL lock = LockCallerPages(records, input.recordBytes, IoReadAccess);
    if (lock == NULL) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t* output = (uint32_t*)request->OutputBuffer;
    // All records are matched before anything is mapped, so a bad one needs no mapping undone.
    // Keeping just the slot index means the caller's memory is not read again once it is unlocked.
    for (ULONG i = 0; i < count; i++) {
        DmaBufferRecord record;
        VideoPortMoveMemory(&record, (PUCHAR)records + i * sizeof(record), sizeof(record));
        LONG slot = FindDmaBuffer(ext, &record);
        if (slot < 0) {
            UnlockCallerPages(lock);
            return ERROR_INVALID_PARAMETER;
        }
        output[i] = (ULONG)slot;
    }
    UnlockCallerPages(lock);

    HANDLE process = (HANDLE)(ULONG_PTR)input.processHandle;
    for (ULONG i = 0; i < count; i++) {
        // The slot has to be fetched before the mapping, which replaces the index in this same
        // output word with an address.
        const DmaBufferSlot* slot = &ext->dmaBuffers[output[i]];
        VP_STATUS status = NO_ERROR;
        // Kernel callers receive the address the buffer already has. No mapping is made for them,
        // so the failure path below has nothing to undo in that case.
        if (process == NULL) {
            if (!AddressWord(slot->virtualAddress, &output[i])) {
                status = ERROR_INVALID_PARAMETER;
            }
        } else if (MapIntoProcess(ext, slot->physicalAddress, slot->size, VIDEO_MEMORY_SPACE_MEMORY, process,
                                  &output[i]) != NO_ERROR) {
            status = ERROR_INVALID_PARAMETER;
        }
        if (status != NO_ERROR) {
            if (process != NULL) {
                // Only words before i hold addresses by now; those after it still hold slot
                // indexes and must not be unmapped. MapIntoProcess has already cleaned up after
                // its own failure.
                for (ULONG j = 0; j < i; j++) {
                    VideoPortUnmapMemory(ext, AddressFromWord(output[j]), process);
                }
            }
            return status;
        }
    }
    SetInformation(request, request->OutputBufferLength);
    return NO_ERROR;
}

// The input is a plain list of mapped addresses. The slots are not touched, so the buffers remain
// allocated until FreeDmaBuffers. Every address is tried, and the first error is reported.
static VP_STATUS UnmapDmaBuffersRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    ULONG count = request->InputBufferLength / sizeof(ULONG);
    if (count == 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    VP_STATUS first = NO_ERROR;
    for (ULONG i = 0; i < count; i++) {
        VP_STATUS status = VideoPortUnmapMemory(ext, AddressFromWord(InputWord(request, i)), NULL);
        if (first == NO_ERROR) {
            first = status;
        }
    }
    SetInformation(request, sizeof(ULONG));
    return first;
}

static VP_STATUS TouchUserBufferRequest(PHW_DEVICE_EXTENSION ext, PVIDEO_REQUEST_PACKET request)
{
    (VOID) ext;
    if (request->InputBufferLength < sizeof(TouchUserBufferInput)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    TouchUserBufferInput input;
    VideoPortMoveMemory(&input, request->InputBuffer, sizeof(input));
    // Locking for write access brings the pages into memory and proves that the caller may write
    // to them. The contents are not changed, and the lock is dropped straight away.
    PMDL lock = LockCallerPages(AddressFromWord(input.address), input.length, IoWriteAccess);
    if (lock == NULL) {
        return ERROR_INVALID_PARAMETER;
    }
    UnlockCallerPages(lock);
    SetInformation(request, sizeof(TouchUserBufferInput));
    return NO_ERROR;
}

// ---- HwStartIO ------------------------------------------------------------------------------------------
static const RequestEntry Requests[] = {
    {IOCTL_VIDEO_QUERY_AVAIL_MODES, QueryAvailableModes},
    {IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, QueryNumberOfModes},
    {IOCTL_VIDEO_QUERY_CURRENT_MODE, QueryCurrentMode},
    {IOCTL_VIDEO_SET_CURRENT_MODE, SetCurrentMode},
    {IOCTL_VIDEO_RESET_DEVICE, ResetDevice},
    {IOCTL_VIDEO_SET_COLOR_REGISTERS, SetColorRegisters},
    {IOCTL_VIDEO_ENABLE_POINTER, EnablePointerRequest},
    {IOCTL_VIDEO_DISABLE_POINTER, DisablePointerRequest},
    {IOCTL_VIDEO_SET_POINTER_ATTR, SetPointerAttributesRequest},
    {IOCTL_VIDEO_QUERY_POINTER_ATTR, QueryPointerAttributes},
    {IOCTL_VIDEO_SET_POINTER_POSITION, SetPointerPositionRequest},
    {IOCTL_VIDEO_QUERY_POINTER_POSITION, QueryPointerPosition},
    {IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, QueryPointerCapabilities},
    {IOCTL_VIDEO_MAP_VIDEO_MEMORY, MapVideoMemory},
    {IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, UnmapVideoMemory},
    {MapBoardApertures, MapApertures},
    {UnmapBoardApertures, UnmapApertures},
    {SetOverlayPalette, SetOverlayPaletteRequest},
    {QueryMiniportParameters, QueryParameters},
    {SetCursorColours, SetCursorColoursRequest},
    {AllocateDmaBuffers, AllocateDmaBuffersRequest},
    {FreeDmaBuffers, FreeDmaBuffersRequest},
    {MapDmaBuffers, MapDmaBuffersRequest},
    {UnmapDmaBuffers, UnmapDmaBuffersRequest},
    {TouchUserBuffer, TouchUserBufferRequest},
};

// The private codes are the video device type's functions 0x800 to 0x809.
static_assert(MapBoardApertures == CTL_CODE(FILE_DEVICE_VIDEO, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS), "code");
static_assert(TouchUserBuffer == CTL_CODE(FILE_DEVICE_VIDEO, 0x809, METHOD_BUFFERED, FILE_ANY_ACCESS), "code");
// The assertions from here on tie the driver's own constants and records to the system's
// definitions. A mismatch stops the build instead of giving the display driver a shifted
// structure.
static_assert(IOCTL_VIDEO_QUERY_AVAIL_MODES == QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES, "code");
static_assert(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY == QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, "code");
static_assert(sizeof(VIDEO_MODE_INFORMATION) == sizeof(VideoModeRecord), "mode information record");
static_assert(FIELD_OFFSET(VIDEO_MODE_INFORMATION, AttributeFlags) == FIELD_OFFSET(VideoModeRecord, attributeFlags),
              "mode information record");
// Pointer masks are located by this constant, so it must match the offset of Pixels in the system
// structure.
static_assert(FIELD_OFFSET(VIDEO_POINTER_ATTRIBUTES, Pixels) == QX4R_POINTER_MASKS_OFFSET, "pointer masks");
static_assert(sizeof(PointerAttributes) == QX4R_POINTER_ATTRIBUTES_BYTES, "pointer attributes");
static_assert(sizeof(VIDEO_POINTER_CAPABILITIES) == QX4R_POINTER_CAPABILITIES_BYTES, "pointer capabilities");

// Finds the request code in the table and runs its routine. The routine's result, or
// ERROR_INVALID_FUNCTION for an unknown code, goes into the status block; a new request needs only
// a routine and a table entry.
extern "C" BOOLEAN NTAPI HwStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket)
{
    PHW_DEVICE_EXTENSION ext = (PHW_DEVICE_EXTENSION)HwDeviceExtension;
    // Cleared first, so a routine that fails or returns no data reports zero bytes unless it sets
    // a size itself.
    RequestPacket->StatusBlock->Information = 0;
    VP_STATUS status = ERROR_INVALID_FUNCTION;
    for (ULONG i = 0; i < sizeof(Requests) / sizeof(Requests[0]); i++) {
        if (Requests[i].code == RequestPacket->IoControlCode) {
            status = Requests[i].routine(ext, RequestPacket);
            break;
        }
    }
    RequestPacket->StatusBlock->Status = status;
    // TRUE says that the packet has been dealt with, not that it succeeded; failures are reported
    // only through the status above.
    return TRUE;
}
