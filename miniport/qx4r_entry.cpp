// Registration with the video port, board detection, registry parameters and the one-time
// hardware initialisation.
#include "qx4r.h"

// ---- registry -------------------------------------------------------------------------------------
// A DWORD value: exactly four bytes, or it is treated as missing.
static VP_STATUS NTAPI DwordValueCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName, PVOID ValueData,
                                          ULONG ValueLength)
{
    (VOID) HwDeviceExtension;
    (VOID) ValueName;
    if (ValueData == NULL || ValueLength != sizeof(ULONG)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Context is the address of the local `read` in ReadDwordValue. The length test above keeps
    // this fixed four-byte copy within both buffers.
    VideoPortMoveMemory(Context, ValueData, sizeof(ULONG));
    return NO_ERROR;
}

// Returns TRUE and stores the value, or returns FALSE and leaves *value as it was. The callback
// fills a local first, so a missing or wrongly sized value cannot disturb what the caller put
// there.
static BOOLEAN ReadDwordValue(PHW_DEVICE_EXTENSION ext, PCWSTR name, PULONG value)
{
    ULONG read = 0;
    if (VideoPortGetRegistryParameters(ext, (PWSTR)name, FALSE, DwordValueCallback, &read) != NO_ERROR) {
        return FALSE;
    }
    *value = read;
    return TRUE;
}

static VOID ReadMiniportParameters(PHW_DEVICE_EXTENSION ext)
{
    for (ULONG i = 0; i < MiniportParameterCount; i++) {
        ULONG value = MiniportParameterDefaults[i];
        // The result is ignored on purpose: on failure `value` still holds the default loaded just
        // above, so each parameter ends up with either the registry's number or its default.
        ReadDwordValue(ext, MiniportParameterNames[i], &value);
        ext->parameters[i] = value;
    }
}

static VOID PublishString(PHW_DEVICE_EXTENSION ext, PCWSTR name, PCWSTR text)
{
    // The count starts at one WCHAR for the terminating zero, which is stored with the text.
    // "IBM561" has six characters and gives 2 + 6 * 2 = 14 bytes.
    ULONG bytes = sizeof(WCHAR);
    for (PCWSTR c = text; *c != 0; c++) {
        bytes += sizeof(WCHAR);
    }
    VideoPortSetRegistryParameters(ext, (PWSTR)name, (PVOID)text, bytes);
}

// ---- detection ------------------------------------------------------------------------------------
#define PCI_CONFIG_BYTES 64
#define PCI_LATENCY_TIMER 0x0D
#define PCI_EXPANSION_ROM 0x30
// A PCI slot number keeps the device in bits 0..4 and the function in the three bits above them.
#define PCI_FUNCTION_SHIFT 5

// Builds the value byte by byte, lowest byte first, so the offset needs no alignment. Bytes 34 12
// 78 56 give 0x56781234. The caller must leave four readable bytes at `offset`.
static ULONG ConfigWord(const UCHAR* config, ULONG offset)
{
    return (ULONG)config[offset] | ((ULONG)config[offset + 1] << 8) | ((ULONG)config[offset + 2] << 16) |
           ((ULONG)config[offset + 3] << 24);
}

static BOOLEAN ConfigMatches(const UCHAR* config, ULONG bytes, USHORT deviceId)
{
    // A short read counts as no match, because the whole header is written back later. In the
    // first word the vendor is the low half and the device the high half.
    return bytes == PCI_CONFIG_BYTES && (ConfigWord(config, 0) & 0xFFFF) == QX4R_VENDOR_ID &&
           (ConfigWord(config, 0) >> 16) == deviceId;
}

// Reads the device's configuration header (falling back to function 1 of its slot, where some
// boards answer), clears the expansion ROM's enable and the ROM base's top bits, sets the
// latency timer and writes the header back.
static BOOLEAN PrepareConfigurationSpace(PHW_DEVICE_EXTENSION ext, ULONG slot, USHORT deviceId)
{
    UCHAR config[PCI_CONFIG_BYTES];
    VideoPortZeroMemory(config, sizeof(config));
    ULONG bytes = VideoPortGetBusData(ext, PCIConfiguration, slot, config, 0, PCI_CONFIG_BYTES);
    if (!ConfigMatches(config, bytes, deviceId)) {
        // Keeps the device bits and replaces the function bits with function 1: slot 0x0B becomes
        // 0x2B. The changed slot is also the one written back to and remembered below.
        slot = (slot & ((1u << PCI_FUNCTION_SHIFT) - 1)) | (1u << PCI_FUNCTION_SHIFT);
        // Cleared again so that nothing from the first read can pass for an answer from function
        // 1.
        VideoPortZeroMemory(config, sizeof(config));
        bytes = VideoPortGetBusData(ext, PCIConfiguration, slot, config, 0, PCI_CONFIG_BYTES);
        if (!ConfigMatches(config, bytes, deviceId)) {
            return FALSE;
        }
    }

    // The mask drops bit 0, the ROM enable, and the top four address bits: 0xF00C0001 becomes
    // 0x000C0000. The four bytes are then put back lowest first, the reverse of ConfigWord.
    ULONG rom = ConfigWord(config, PCI_EXPANSION_ROM) & 0x0FFFFFFE;
    config[PCI_EXPANSION_ROM] = (UCHAR)rom;
    config[PCI_EXPANSION_ROM + 1] = (UCHAR)(rom >> 8);
    config[PCI_EXPANSION_ROM + 2] = (UCHAR)(rom >> 16);
    config[PCI_EXPANSION_ROM + 3] = (UCHAR)(rom >> 24);
    // The latency timer is one byte wide, so a parameter of 256 or more means that the value read
    // from the device is kept. The parameters must therefore be read before detection starts.
    if (ext->parameters[MiniportParameter_SetLatency] < 256) {
        config[PCI_LATENCY_TIMER] = (UCHAR)ext->parameters[MiniportParameter_SetLatency];
    }
    VideoPortSetBusData(ext, PCIConfiguration, slot, config, 0, PCI_CONFIG_BYTES);
    // The remembered slot is that of the display board; the auxiliary device must not overwrite
    // it.
    if (deviceId != QX4R_DEVICE_AUXILIARY) {
        ext->boardSlot = slot;
    }
    return TRUE;
}

// Looks for each known device id in turn. Exactly one of the two board types must be present,
// while the auxiliary device is optional and not enough by itself. Any device that is found but
// whose configuration space cannot be prepared fails the whole detection.
static BOOLEAN DetectBoard(PHW_DEVICE_EXTENSION ext)
{
    static const USHORT deviceIds[] = {QX4R_DEVICE_QX4R, QX4R_DEVICE_QX4M, QX4R_DEVICE_AUXILIARY};
    BOOLEAN boardFound = FALSE;
    for (ULONG i = 0; i < sizeof(deviceIds) / sizeof(deviceIds[0]); i++) {
        VIDEO_ACCESS_RANGE ranges[3];
        VideoPortZeroMemory(ranges, sizeof(ranges));
        // The port takes these by pointer, so they are set afresh on each pass, and the code below
        // compares deviceIds[i] rather than the local copy.
        USHORT vendorId = QX4R_VENDOR_ID;
        USHORT deviceId = deviceIds[i];
        ULONG slot = 0;
        if (VideoPortGetAccessRanges(ext, 0, NULL, 3, ranges, &vendorId, &deviceId, &slot) != NO_ERROR) {
            // Not finding an id is normal, since a machine holds at most some of them.
            continue;
        }
        if (deviceIds[i] == QX4R_DEVICE_AUXILIARY) {
            if (ext->auxiliaryFound) {
                return FALSE;
            }
            // Entry 1 is reserved for the auxiliary device and entry 0 for the board, whatever the
            // order of discovery. HwFindAdapter relies on this when it verifies one or two ranges.
            ext->accessRanges[1] = ranges[0];
            ext->auxiliaryFound = TRUE;
        } else {
            if (boardFound) {
                return FALSE;
            }
            boardFound = TRUE;
            ext->deviceId = deviceIds[i];
            ext->accessRanges[0] = ranges[0];
        }
        if (!PrepareConfigurationSpace(ext, slot, deviceIds[i])) {
            return FALSE;
        }
    }
    return boardFound;
}

// ---- mappings ---------------------------------------------------------------------------------------
static PUCHAR MapBoardRange(PHW_DEVICE_EXTENSION ext, LONGLONG start, ULONG offset, ULONG length)
{
    PHYSICAL_ADDRESS address;
    address.QuadPart = start + offset;
    return (PUCHAR)VideoPortGetDeviceBase(ext, address, length, VIDEO_MEMORY_SPACE_MEMORY);
}

// Can be called with any subset of the mappings in place: NULL entries are skipped and freed ones
// are set to NULL, so a second call does nothing.
static VOID ReleaseMappings(PHW_DEVICE_EXTENSION ext)
{
    PUCHAR* mappings[] = {&ext->registerBlockA, &ext->registerBlockB, &ext->gpControl, &ext->gpMemory,
                          &ext->gpDownload};
    for (ULONG i = 0; i < sizeof(mappings) / sizeof(mappings[0]); i++) {
        if (*mappings[i] != NULL) {
            VideoPortFreeDeviceBase(ext, *mappings[i]);
            *mappings[i] = NULL;
        }
    }
    // The RAMDAC pointer lies inside block A and has no mapping of its own, so it is cleared but
    // not freed.
    ext->ramdac = NULL;
}

// ---- HwFindAdapter ----------------------------------------------------------------------------------
extern "C" VP_STATUS NTAPI HwFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                                         PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again)
{
    // The order below matters: parameters steer detection, detection supplies the ranges, and the
    // ranges must be verified before they are mapped. Register reads come after the mappings.
    PHW_DEVICE_EXTENSION ext = (PHW_DEVICE_EXTENSION)HwDeviceExtension;
    (VOID) ArgumentString;
    *Again = FALSE;
    if (ConfigInfo->Length < QX4R_MINIMUM_CONFIG_INFO_LENGTH) {
        return ERROR_INVALID_PARAMETER;
    }

    ext->hwContext = HwContext;
    ULONG frb = 0;
    // A missing value and a value of zero both mean that HwInitialize skips BoardBringUp.
    ext->fullInitialisation = ReadDwordValue(ext, KTEXT(QX4R_VALUE_FRB_INITIALIZE), &frb) && frb != 0;
    ReadMiniportParameters(ext);
    // The last entry of the mode table is offered only when AllModeUse is nonzero.
    ext->modesInUse = ext->parameters[MiniportParameter_AllModeUse] != 0 ? QX4R_MODE_COUNT : QX4R_MODE_COUNT - 1;
    ext->pciBusNumber = ConfigInfo->SystemIoBusNumber;

    if (!DetectBoard(ext)) {
        return ERROR_DEV_NOT_EXIST;
    }
    VP_STATUS status = VideoPortVerifyAccessRanges(ext, ext->auxiliaryFound ? 2 : 1, ext->accessRanges);
    if (status != NO_ERROR) {
        return status;
    }

    ext->boardStart = ext->accessRanges[0].RangeStart;
    ext->boardLength = ext->accessRanges[0].RangeLength;
    LONGLONG board = ext->boardStart.QuadPart;
    ext->registerBlockA = MapBoardRange(ext, board, QX4R_BLOCK_A_OFFSET, QX4R_BLOCK_A_SIZE);
    if (ext->registerBlockA == NULL) {
        // Nothing else is mapped at this point, so there is nothing to release; the later failures
        // go through ReleaseMappings.
        return ERROR_INVALID_PARAMETER;
    }
    ext->ramdac = ext->registerBlockA + QX4R_RAMDAC_OFFSET_IN_A;
    ext->registerBlockB = MapBoardRange(ext, board, QX4R_BLOCK_B_OFFSET, QX4R_BLOCK_B_SIZE);
    if (ext->registerBlockB == NULL) {
        ReleaseMappings(ext);
        return ERROR_INVALID_PARAMETER;
    }
    // The first access to the hardware registers. A board that does not report ready is treated as
    // absent.
    if ((ReadBlockA(ext, BLOCK_A_STATUS) & BLOCK_A_STATUS_READY) == 0) {
        ReleaseMappings(ext);
        return ERROR_DEV_NOT_EXIST;
    }

    ext->gpPresent = 1;
    ext->gpAreaStart.QuadPart = board + QX4R_GP_AREA_OFFSET;
    ext->gpAreaSize = QX4R_GP_AREA_SIZE;
    LONGLONG gpArea = ext->gpAreaStart.QuadPart;
    ext->gpControl = MapBoardRange(ext, gpArea, QX4R_GP_CONTROL_IN_AREA, QX4R_GP_CONTROL_SIZE);
    // Each GP mapping is tried only if the one before it succeeded, so testing gpDownload for NULL
    // covers all three.
    ext->gpMemory = ext->gpControl != NULL ? MapBoardRange(ext, gpArea, QX4R_GP_MEMORY_IN_AREA, QX4R_GP_MEMORY_SIZE)
                                           : NULL;
    ext->gpDownload = ext->gpMemory != NULL
                          ? MapBoardRange(ext, gpArea, QX4R_GP_DOWNLOAD_IN_AREA, QX4R_GP_DOWNLOAD_SIZE)
                          : NULL;
    if (ext->gpDownload == NULL) {
        ReleaseMappings(ext);
        return ERROR_INVALID_PARAMETER;
    }

    // Hardware information for the display applet.
    ULONG boardBit = 0;
    if (ext->deviceId == QX4R_DEVICE_QX4R) {
        ext->memorySize = QX4R_BOARD_MEMORY_SIZE;
        boardBit = MODE_BOARD_QX4R;
    } else if (ext->deviceId == QX4R_DEVICE_QX4M) {
        ext->memorySize = QX4R_BOARD_MEMORY_SIZE;
        boardBit = MODE_BOARD_QX4M;
    }
    VideoPortSetRegistryParameters(ext, (PWSTR)KTEXT(QX4R_VALUE_MEMORY_SIZE), &ext->memorySize,
                                   sizeof(ext->memorySize));
    if (ext->deviceId == QX4R_DEVICE_QX4R) {
        PublishString(ext, KTEXT(QX4R_VALUE_CHIP_TYPE), KTEXT("ORV QX4R"));
        PublishString(ext, KTEXT(QX4R_VALUE_DAC_TYPE), KTEXT("IBM561"));
        PublishString(ext, KTEXT(QX4R_VALUE_ADAPTER_STRING), KTEXT("ORV QX4R Board"));
    } else {
        PublishString(ext, KTEXT(QX4R_VALUE_CHIP_TYPE), KTEXT("ORV QX4"));
        PublishString(ext, KTEXT(QX4R_VALUE_DAC_TYPE), KTEXT("IBM561"));
        PublishString(ext, KTEXT(QX4R_VALUE_ADAPTER_STRING), KTEXT("ORV QX4M Board"));
    }

    // No VGA ranges to emulate and no VDM memory.
    ConfigInfo->NumEmulatorAccessEntries = 0;
    ConfigInfo->EmulatorAccessEntries = NULL;
    ConfigInfo->EmulatorAccessEntriesContext = 0;
    ConfigInfo->VdmPhysicalVideoMemoryAddress.QuadPart = 0;
    ConfigInfo->VdmPhysicalVideoMemoryLength = 0;
    ConfigInfo->HardwareStateSize = 0;

    ext->availableModes = 0;
    // The table is copied into the extension so that availability can be set per board. A mode is
    // available when its index is below modesInUse and its board mask includes this board's bit;
    // the others stay in the array, marked 0, so indices match ModeTable.
    for (ULONG i = 0; i < QX4R_MODE_COUNT; i++) {
        ext->modes[i] = ModeTable[i];
        ext->modes[i].available = 0;
        if (i < ext->modesInUse && (ext->modes[i].boardMask & boardBit) != 0) {
            ext->modes[i].available = 1;
            ext->availableModes++;
        }
    }
    ext->currentModeIndex = 0;
    ext->currentMode = &ext->modes[0];
    ext->cursor.pendingBits = 0;
    // Makes the first HwInitialize download the firmware.
    ext->firmwareReady = 0;
    return NO_ERROR;
}

// ---- HwInitialize ------------------------------------------------------------------------------------
static BOOLEAN SetUpDmaAdapter(PHW_DEVICE_EXTENSION ext)
{
    // An adapter from an earlier initialisation is kept.
    if (ext->dmaAdapter != NULL) {
        return TRUE;
    }
    DEVICE_DESCRIPTION description;
    VideoPortZeroMemory(&description, sizeof(description));
    description.Version = DEVICE_DESCRIPTION_VERSION;
    description.Master = TRUE;
    description.ScatterGather = FALSE;
    // Holds DMA addresses to 32 bits, which lets SetUpStatusPage give the board just the low part
    // of the page's logical address.
    description.Dma32BitAddresses = TRUE;
    description.InterfaceType = PCIBus;
    description.BusNumber = ext->pciBusNumber;
    description.DmaWidth = Width32Bits;
    description.DmaSpeed = TypeF;
    description.MaximumLength = ext->parameters[MiniportParameter_DMAMapSize];
    ULONG mapRegisters = 0;
    PADAPTER_OBJECT adapter = HalGetAdapter(&description, &mapRegisters);
    if (adapter == NULL || mapRegisters == 0) {
        return FALSE;
    }
    ext->dmaAdapter = adapter;
    ext->mapRegisters = mapRegisters;
    return TRUE;
}

// Needs the DMA adapter from SetUpDmaAdapter. The page is allocated once and reused, but the
// registers are written on every call that has a page.
static VOID SetUpStatusPage(PHW_DEVICE_EXTENSION ext)
{
    // Bit 0 of DebugMode selects cached memory: 3 gives a cached page, 2 an uncached one.
    BOOLEAN cached = (ext->parameters[MiniportParameter_DebugMode] & 1) != 0;
    if (ext->statusPage.virtualAddress == NULL) {
        PHYSICAL_ADDRESS logical;
        logical.QuadPart = 0;
        PVOID page = HalAllocateCommonBuffer(ext->dmaAdapter, QX4R_STATUS_PAGE_SIZE, &logical, cached);
        if (page == NULL) {
            // Without a page the block B registers stay unwritten, and the caller is not told, as
            // the routine returns nothing.
            return;
        }
        ext->statusPage.virtualAddress = page;
        ext->statusPage.logicalAddress = logical;
        ext->statusPage.physicalAddress = MmGetPhysicalAddress(page);
        ext->statusPage.size = QX4R_STATUS_PAGE_SIZE;
    }

    WriteBlockB(ext, 0x14, 0x607);
    WriteBlockB(ext, 0x18, 0x617);
    WriteBlockB(ext, 0x20, 0);
    WriteBlockB(ext, 0x24, 0xC);
    if (ext->gpPresent) {
        WriteBlockB(ext, 0x1C, 0x36);
        WriteGpControl(ext, 0x20, 0);
    } else {
        WriteBlockB(ext, 0x1C, 0xB6);
    }
    WriteBlockB(ext, BLOCK_B_STATUS_PAGE, ext->statusPage.logicalAddress.LowPart);
    // Seeds the page's first word with half the current DMA status reading, so a reading of 8
    // stores 4.
    VideoPortWriteRegisterUlong((PULONG)ext->statusPage.virtualAddress, ReadBlockB(ext, BLOCK_B_DMA_STATUS) / 2);
}

// Brings the hardware up in dependent steps: display tables, geometry processors, DMA adapter,
// status page, then firmware. HwFindAdapter must have succeeded first, since every step uses its
// mappings or parameters. Returning FALSE reports failure to the video port.
extern "C" BOOLEAN NTAPI HwInitialize(PVOID HwDeviceExtension)
{
    PHW_DEVICE_EXTENSION ext = (PHW_DEVICE_EXTENSION)HwDeviceExtension;

    WriteBlockA(ext, BLOCK_A_RAMDAC_ACCESS, 3);
    if (ext->fullInitialisation) {
        BoardBringUp(ext);
    }
    // Must follow BoardBringUp, which blackens 1024 palette entries from 0x4000, that is
    // 0x4000..0x43FF. That range includes the grey ramp and the overlay colours loaded here. This
    // call also sets the RAMDAC access register back to 0.
    LoadRamdacTables(ext);

    // Processors that are already running are not started again.
    if (ReadGpControl(ext, GP_START_CONTROL) == GP_STARTED) {
        WriteGpControl(ext, 0x20, 0);
    } else if (!StartGeometryProcessors(ext)) {
        // The display still works without the GPs; only 3D rendering has nothing to run on.
        WriteGpControl(ext, GP_START_CONTROL, 0);
        // Leaves before the DMA adapter, status page and firmware steps, so firmwareReady is not
        // set here.
        return TRUE;
    }
    if (ext->parameters[MiniportParameter_GpDumpSize] != 0) {
        SaveGpMemoryDump(ext);
    }

    if (!SetUpDmaAdapter(ext)) {
        return FALSE;
    }
    SetUpStatusPage(ext);

    if (!ext->gpPresent) {
        ext->firmwareReady = 0;
        return TRUE;
    }
    WriteGpControl(ext, 0x84, 0);
    // Once set, the flag spares later initialisations the download.
    if (!ext->firmwareReady) {
        if (!DownloadFirmware(ext)) {
            ext->firmwareReady = 0;
            return FALSE;
        }
        // If the revision cannot be read, initialisation still succeeds but the flag stays 0, so
        // another HwInitialize would download again.
        if (ReadFirmwareRevision(ext)) {
            ext->firmwareReady = 1;
        }
    }
    return TRUE;
}

// ---- HwResetHw ----------------------------------------------------------------------------------------
extern "C" BOOLEAN NTAPI HwResetHw(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows)
{
    (VOID) Columns;
    (VOID) Rows;
    // Uses the block A mapping, so HwFindAdapter must have run. The requested text size plays no
    // part.
    WriteBlockA((PHW_DEVICE_EXTENSION)HwDeviceExtension, BLOCK_A_DISPLAY_ENABLE, 0);
    // The board has no VGA mode to return to; the video port must reset the display itself.
    return FALSE;
}

// ---- DriverEntry -------------------------------------------------------------------------------------
extern "C" ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2)
{
    VIDEO_HW_INITIALIZATION_DATA data;
    VideoPortZeroMemory(&data, sizeof(data));
#ifdef SIZE_OF_NT4_VIDEO_HW_INITIALIZATION_DATA
    // Where the headers define it, the smaller NT 4 size is given, because the video port checks
    // this field against the structure sizes it knows.
    data.HwInitDataSize = SIZE_OF_NT4_VIDEO_HW_INITIALIZATION_DATA;
#else
    data.HwInitDataSize = sizeof(data);
#endif
    data.AdapterInterfaceType = PCIBus;
    data.HwFindAdapter = HwFindAdapter;
    data.HwInitialize = HwInitialize;
    // No interrupt routine is registered.
    data.HwInterrupt = NULL;
    data.HwStartIO = HwStartIO;
    data.HwResetHw = HwResetHw;
    data.HwDeviceExtensionSize = sizeof(HW_DEVICE_EXTENSION);
    return VideoPortInitialize(Context1, Context2, &data, NULL);
}
