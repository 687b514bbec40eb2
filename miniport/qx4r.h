// The QX4R video miniport: device extension, board layout and the routines shared between
// the miniport's files.
#ifndef QX4R_MINIPORT_QX4R_H
#define QX4R_MINIPORT_QX4R_H

#include <ntdef.h>
#include <devioctl.h>
#if defined(_WIN32)
// The stand-in <video.h> brings its own bus and resource types; the DDK's needs them first.
#include <miniport.h>
#endif
#include <ntddvdeo.h>
#include <video.h>
#include <dderror.h>

#include "nt_kernel.h"

#include "common/miniport.h"

// ---- the board ------------------------------------------------------------------------------
#define QX4R_VENDOR_ID 0x5A17
#define QX4R_DEVICE_QX4R 0x00E1
#define QX4R_DEVICE_QX4M 0x00E2
#define QX4R_DEVICE_AUXILIARY 0x00E3

// Offsets in the board's memory range.
#define QX4R_BLOCK_A_OFFSET 0x0F00000
#define QX4R_BLOCK_A_SIZE 0x10000
#define QX4R_RAMDAC_OFFSET_IN_A 0xC00
#define QX4R_BLOCK_B_OFFSET 0x0F80000
#define QX4R_BLOCK_B_SIZE 0x50000
#define QX4R_GP_AREA_OFFSET 0x3000000
#define QX4R_GP_AREA_SIZE 0x1000000
#define QX4R_GP_MEMORY_IN_AREA 0x400000
#define QX4R_GP_MEMORY_SIZE 0x100000
#define QX4R_GP_CONTROL_IN_AREA 0x600000
#define QX4R_GP_CONTROL_SIZE 0x200
#define QX4R_GP_DOWNLOAD_IN_AREA 0x680000
#define QX4R_GP_DOWNLOAD_SIZE 0x100
#define QX4R_FRAME32_OFFSET 0x1000000
#define QX4R_FRAME32_SIZE 0x800000
#define QX4R_FRAME8_OFFSET 0x0200000
#define QX4R_FRAME8_SIZE 0x200000
#define QX4R_MINIMUM_MAPPING 0x400000
#define QX4R_BOARD_MEMORY_SIZE 0x500000

// RAMDAC ports, relative to the RAMDAC registers.
#define RAMDAC_INDEX_LOW 0x0
#define RAMDAC_INDEX_HIGH 0x4
#define RAMDAC_REGISTER_DATA 0x8
#define RAMDAC_PALETTE_DATA 0xC

// Registers used by name.
#define BLOCK_A_STATUS 0xE00             // bit 12: board ready; bit 0: vertical retrace
#define BLOCK_A_STATUS_READY 0x1000
#define BLOCK_A_STATUS_RETRACE 0x1
#define BLOCK_A_RAMDAC_ACCESS 0xE04
#define BLOCK_A_DISPLAY_ENABLE 0xE24
#define BLOCK_A_TABLE_LOAD 0xBB0
#define BLOCK_B_DMA_STATUS 0x10
#define BLOCK_B_STATUS_PAGE 0x08
#define GP_START_CONTROL 0x04
#define GP_ENABLE_MASK 0x08
#define GP_STATUS 0x100
#define GP_DOWNLOAD_DATA 0x40
#define GP_STARTED 0x80010
#define GP_DOWNLOAD_READY_BITS 0x000F0000

#define QX4R_PAGE_SIZE 4096
#define QX4R_STATUS_PAGE_SIZE 4096
#define QX4R_MODE_COUNT 4
#define QX4R_CURSOR_IMAGE_BYTES 1024
#define QX4R_MAX_GP 8
#define QX4R_DMA_BUFFER_SLOTS 1024
#define QX4R_MINIMUM_CONFIG_INFO_LENGTH 0x48

// Cursor control values and pending-update bits.
#define CURSOR_SHOWN 0x61
#define CURSOR_HIDDEN 0x60
#define CURSOR_UPDATE_CONTROL 0x1
#define CURSOR_UPDATE_IMAGE 0x2
#define CURSOR_UPDATE_POSITION 0x4
#define POINTER_ASYNCHRONOUS 0x10

// ---- records ---------------------------------------------------------------------------------
// One display mode. The available flag is the device extension's copy, set at detection.
struct ModeEntry {
    USHORT attributeFlags;
    USHORT planes;
    USHORT bitsPerPlane;
    USHORT width;
    USHORT height;
    USHORT stride;
    ULONG size;
    ULONG refreshRate;
    ULONG interlaced;
    UCHAR available;
    USHORT boardMask;
    ULONG clock1;  // RAMDAC register 0x21
    ULONG clock2;  // RAMDAC register 0x22
};

#define MODE_BOARD_QX4R 0x1
#define MODE_BOARD_QX4M 0x2

// A data-driven register sequence: kind word, then entries; `length` counts 32-bit words
// including the kind word.
struct RegisterSequence {
    const ULONG* words;
    ULONG length;
};

enum RegisterSequenceKind {
    SequenceRamdacPairs = 1,     // RAMDAC index, value
    SequenceRamdacTriples = 2,   // RAMDAC index, two palette-data values
    SequenceBlockAPairs = 3,     // block A offset, value
    SequenceGpControlPairs = 4,  // GP control offset, value
    SequenceBlockBPairs = 5      // block B offset, value
};

// One region cleared during the bring-up: mapped, write mask set, filled, unmapped.
struct MemoryClearRegion {
    ULONG offset;
    ULONG length;
    ULONG writeMaskRegister;  // block A register set to 0xFFFFFFFF first; 0: none
    ULONG fill;
    ULONG rows;
    ULONG wordsPerRow;
    ULONG rowPitch;  // bytes
};

struct TableLoadEntry {
    USHORT entry;
    USHORT value;
};

// An aperture that user mode may map: offset in the board's range (or in the GP area).
struct BoardAperture {
    ULONG offset;
    ULONG size;
    UCHAR inGpArea;
    ULONG writeCombineBit;  // EnableUSWC bit that maps it write-combined; 0: never
};

struct StatusPage {
    PVOID virtualAddress;
    PHYSICAL_ADDRESS logicalAddress;
    PHYSICAL_ADDRESS physicalAddress;
    ULONG size;
};

// The pointer attributes as the request carries them: flags, width, height, width in bytes,
// enable, column and row, and the first word of the masks.
struct PointerAttributes {
    ULONG flags;
    ULONG width;
    ULONG height;
    ULONG widthInBytes;
    ULONG enable;
    SHORT column;
    SHORT row;
    ULONG firstMaskWord;
};

struct CursorState {
    ULONG pendingBits;
    ULONG control;
    PointerAttributes attributes;
    UCHAR image[QX4R_CURSOR_IMAGE_BYTES];  // AND mask then XOR mask, 64 x 64, one bit each
    SHORT column;
    SHORT row;
    USHORT hotColumn;
    USHORT hotRow;
    UCHAR imageLoading;
};

// A common buffer handed out by AllocateDmaBuffers and not yet freed.
struct DmaBufferSlot {
    PVOID virtualAddress;
    PHYSICAL_ADDRESS logicalAddress;
    PHYSICAL_ADDRESS physicalAddress;
    ULONG size;
    UCHAR cacheEnabled;
    UCHAR inUse;
};

struct HW_DEVICE_EXTENSION {
    PUCHAR registerBlockA;
    PUCHAR ramdac;
    PUCHAR registerBlockB;
    PHYSICAL_ADDRESS boardStart;
    ULONG boardLength;
    PUCHAR gpControl;
    PUCHAR gpDownload;
    PUCHAR gpMemory;
    PHYSICAL_ADDRESS gpAreaStart;
    ULONG gpAreaSize;
    ULONG pciBusNumber;
    PADAPTER_OBJECT dmaAdapter;
    ULONG mapRegisters;
    PVOID hwContext;
    StatusPage statusPage;
    UCHAR firmwareReady;
    UCHAR fullInitialisation;
    UCHAR gpPresent;
    ULONG currentModeIndex;
    ModeEntry* currentMode;
    USHORT deviceId;
    ULONG memorySize;
    ULONG availableModes;
    CursorState cursor;
    ULONG parameters[MiniportParameterCount];  // MiniportParameters, in table order
    ULONG modesInUse;

    // Besides the device state above: what detection found, the adapter's own mode table, the
    // firmware revision, and the DMA buffers handed out.
    UCHAR auxiliaryFound;
    ULONG boardSlot;
    VIDEO_ACCESS_RANGE accessRanges[2];
    ModeEntry modes[QX4R_MODE_COUNT];
    ULONG firmwareRevision[2];
    DmaBufferSlot dmaBuffers[QX4R_DMA_BUFFER_SLOTS];
};
typedef HW_DEVICE_EXTENSION* PHW_DEVICE_EXTENSION;

// ---- tables (qx4r_tables.cpp) -------------------------------------------------------------
extern const ModeEntry ModeTable[QX4R_MODE_COUNT];
extern const ULONG ModeTableEntries;

extern const RegisterSequence DisplayTiming1280x1024at60;
extern const RegisterSequence DisplayTiming1280x1024at71;
extern const RegisterSequence DisplayTiming1280x1024at75;
extern const RegisterSequence DisplayTiming1024x768at75;
extern const RegisterSequence RamdacSetUp;
extern const RegisterSequence RamdacPixelSetUp;
extern const RegisterSequence DrawingEngineSetUp;
extern const RegisterSequence BlockBCurve1;
extern const RegisterSequence BlockBCurve2;
extern const RegisterSequence FinalSetUp;
extern const RegisterSequence GpStartUp;
extern const RegisterSequence BringUpTimingControl;
extern const RegisterSequence BringUpMemoryControl;
extern const RegisterSequence BringUpDisplayControl;

extern const TableLoadEntry TableLoadList[];
extern const ULONG TableLoadListLength;

extern const MemoryClearRegion MemoryClearRegions[];
extern const ULONG MemoryClearRegionCount;

extern const BoardAperture BoardApertures[QX4R_APERTURE_COUNT];

extern const ULONG MiniportParameterDefaults[MiniportParameterCount];
extern const PCWSTR MiniportParameterNames[MiniportParameterCount];

// ---- register access (qx4r_board.cpp) -----------------------------------------------------
ULONG ReadBlockA(PHW_DEVICE_EXTENSION ext, ULONG offset);
VOID WriteBlockA(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value);
ULONG ReadBlockB(PHW_DEVICE_EXTENSION ext, ULONG offset);
VOID WriteBlockB(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value);
ULONG ReadGpControl(PHW_DEVICE_EXTENSION ext, ULONG offset);
VOID WriteGpControl(PHW_DEVICE_EXTENSION ext, ULONG offset, ULONG value);
VOID RamdacSetIndex(PHW_DEVICE_EXTENSION ext, ULONG index);
VOID RamdacWriteRegister(PHW_DEVICE_EXTENSION ext, ULONG index, ULONG value);
VOID RamdacWriteData(PHW_DEVICE_EXTENSION ext, ULONG value);
VOID RamdacWritePalette(PHW_DEVICE_EXTENSION ext, ULONG value);
VOID RamdacLoadColours(PHW_DEVICE_EXTENSION ext, ULONG index, ULONG count, UCHAR red, UCHAR green, UCHAR blue);
BOOLEAN ReplaySequence(PHW_DEVICE_EXTENSION ext, const RegisterSequence* sequence);
VOID StallMilliseconds(ULONG milliseconds);

// ---- initialisation (qx4r_board.cpp, qx4r_gp.cpp) --------------------------------------------
VOID BoardBringUp(PHW_DEVICE_EXTENSION ext);
VOID LoadRamdacTables(PHW_DEVICE_EXTENSION ext);
BOOLEAN StartGeometryProcessors(PHW_DEVICE_EXTENSION ext);
VOID SaveGpMemoryDump(PHW_DEVICE_EXTENSION ext);
BOOLEAN DownloadFirmware(PHW_DEVICE_EXTENSION ext);
BOOLEAN ReadFirmwareRevision(PHW_DEVICE_EXTENSION ext);

// ---- cursor (qx4r_cursor.cpp) ------------------------------------------------------------------
VOID ApplyCursorUpdates(PHW_DEVICE_EXTENSION ext);
VOID HidePointer(PHW_DEVICE_EXTENSION ext);
VOID CursorPixelsFromMasks(const UCHAR* image, UCHAR* pixels);
VP_STATUS SetPointerAttributes(PHW_DEVICE_EXTENSION ext, const UCHAR* input, ULONG inputLength);
VP_STATUS SetPointerPosition(PHW_DEVICE_EXTENSION ext, SHORT column, SHORT row);
VOID EnablePointer(PHW_DEVICE_EXTENSION ext, ULONG control);

// ---- modes (qx4r_requests.cpp) ----------------------------------------------------------------
VP_STATUS SetMode(PHW_DEVICE_EXTENSION ext, ULONG modeIndex);

// ---- video port callbacks ------------------------------------------------------------------
extern "C" {
VP_STATUS NTAPI HwFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                              PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
BOOLEAN NTAPI HwInitialize(PVOID HwDeviceExtension);
BOOLEAN NTAPI HwStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
BOOLEAN NTAPI HwResetHw(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
}

#endif
