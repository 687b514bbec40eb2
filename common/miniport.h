// The miniport's requests as the display driver sends them, and the records they carry.
//
// Every request uses buffered transfer: input and output share one system buffer. Records
// hold addresses in 32-bit words, as on the x86 target (see address32.h); the standard
// requests keep the layouts of their video-port records.
#ifndef QX4R_COMMON_MINIPORT_H
#define QX4R_COMMON_MINIPORT_H

#include <stdint.h>

// ---- private requests (device type video, functions 0x800-0x809, buffered, any access) ----
enum MiniportPrivateRequest {
    MapBoardApertures = 0x232000,    // ApertureMapBlock in and out
    UnmapBoardApertures = 0x232004,  // ApertureMapBlock as returned
    SetOverlayPalette = 0x232008,    // colour table (count, first, count x 4 bytes)
    QueryMiniportParameters = 0x23200C, // -> the 25 parameters, 100 bytes
    SetCursorColours = 0x232010,     // colour table, entries 0..2
    AllocateDmaBuffers = 0x232014,   // 4: bytes per buffer -> one DmaBufferRecord per 32 bytes
    FreeDmaBuffers = 0x232018,       // DmaBufferRecord array
    MapDmaBuffers = 0x23201C,        // MapDmaBuffersInput -> one user address per record
    UnmapDmaBuffers = 0x232020,      // array of user addresses
    TouchUserBuffer = 0x232024       // TouchUserBufferInput
};

// The standard requests the miniport answers (the video port's own codes).
#define QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES 0x230400u
#define QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES 0x230404u
#define QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE 0x230408u
#define QX4R_IOCTL_VIDEO_SET_CURRENT_MODE 0x23040Cu
#define QX4R_IOCTL_VIDEO_RESET_DEVICE 0x230410u
#define QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS 0x23041Cu
#define QX4R_IOCTL_VIDEO_ENABLE_POINTER 0x230438u
#define QX4R_IOCTL_VIDEO_DISABLE_POINTER 0x23043Cu
#define QX4R_IOCTL_VIDEO_SET_POINTER_ATTR 0x230440u
#define QX4R_IOCTL_VIDEO_QUERY_POINTER_ATTR 0x230444u
#define QX4R_IOCTL_VIDEO_SET_POINTER_POSITION 0x230448u
#define QX4R_IOCTL_VIDEO_QUERY_POINTER_POSITION 0x23044Cu
#define QX4R_IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES 0x230450u
#define QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY 0x230458u
#define QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY 0x23045Cu

// ---- records ---------------------------------------------------------------------------------
// One DMA common buffer handed out by AllocateDmaBuffers (32 bytes, little-endian).
struct DmaBufferRecord {
    uint32_t kernelAddress;
    uint32_t reserved0;
    uint64_t logicalAddress;   // bus address the board uses
    uint64_t physicalAddress;
    uint32_t size;             // bytes, a multiple of 4096
    uint32_t reserved1;
};

#define QX4R_APERTURE_COUNT 14
#define QX4R_APERTURE_COUNT_WITHOUT_GP 12

// MapBoardApertures in and out (68 bytes). processHandle 0 asks for kernel addresses of the
// status page (and the calling context for the apertures).
struct ApertureMapBlock {
    uint32_t processHandle;
    uint8_t firmwareReady;  // 1 once the GP firmware is loaded and its revision read
    uint8_t reserved[3];
    uint32_t statusPage;    // user address of the DMA status page
    uint32_t apertures[QX4R_APERTURE_COUNT];
};

struct MapDmaBuffersInput {
    uint32_t processHandle;
    uint32_t records;       // address of a DmaBufferRecord array
    uint32_t recordBytes;   // its length in bytes
};

struct TouchUserBufferInput {
    uint32_t address;
    uint32_t length;
};

// IOCTL_VIDEO_MAP_VIDEO_MEMORY in (4 bytes) and out (16 bytes), with 32-bit addresses.
struct VideoMemoryRequest32 {
    uint32_t requestedVirtualAddress;
};
struct VideoMemoryInformation32 {
    uint32_t videoRamBase;
    uint32_t videoRamLength;
    uint32_t frameBufferBase;
    uint32_t frameBufferLength;
};

// The standard mode record of the mode queries (80 bytes).
struct VideoModeRecord {
    uint32_t length;
    uint32_t modeIndex;
    uint32_t visibleWidth;
    uint32_t visibleHeight;
    uint32_t stride;
    uint32_t planes;
    uint32_t bitsPerPlane;
    uint32_t frequency;
    uint32_t xMillimeter;
    uint32_t yMillimeter;
    uint32_t redBits;
    uint32_t greenBits;
    uint32_t blueBits;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t attributeFlags;
    uint32_t bitmapWidth;
    uint32_t bitmapHeight;
    uint32_t driverAttributeFlags;
};

// IOCTL_VIDEO_SET_POINTER_ATTR: this header, then the AND mask and the XOR mask, each
// widthInBytes x height bytes. The request must hold at least 28 bytes plus both masks.
struct PointerAttributesHeader {
    uint32_t flags;  // 2 monochrome (required), 4 colour (refused), 0x10 asynchronous
    uint32_t width;  // at most 64
    uint32_t height; // at most 64
    uint32_t widthInBytes;
    uint32_t enable;
    int16_t column;  // -1: off the screen, not shown
    int16_t row;
};
#define QX4R_POINTER_MASKS_OFFSET 24

#define QX4R_MODE_INFORMATION_BYTES 80
#define QX4R_POINTER_ATTRIBUTES_BYTES 28
#define QX4R_POINTER_CAPABILITIES_BYTES 20

// ---- parameters -------------------------------------------------------------------------------
enum MiniportParameterIndex {
#define QX4R_MINIPORT_PARAMETER(name, defaultValue) MiniportParameter_##name,
#include "miniport_parameters.inc"
#undef QX4R_MINIPORT_PARAMETER
    MiniportParameterCount
};
#define QX4R_MINIPORT_PARAMETER_BYTES (4 * 25)

// ---- registry values under the device key (QX4R_MINIPORT_DEVICE_KEY) --------------------------
#define QX4R_VALUE_FRB_INITIALIZE "FRBInitialize"
#define QX4R_VALUE_GPFW_FILE_NAME "GPFWFileName"
#define QX4R_VALUE_GPFW_REVISION "GPFW.3DRevision"
#define QX4R_VALUE_GP_DUMP_DATA "GPDumpData"
#define QX4R_VALUE_ACTIVE_GP "ActiveGP"
#define QX4R_VALUE_MEMORY_SIZE "HardwareInformation.MemorySize"
#define QX4R_VALUE_CHIP_TYPE "HardwareInformation.ChipType"
#define QX4R_VALUE_DAC_TYPE "HardwareInformation.DacType"
#define QX4R_VALUE_ADAPTER_STRING "HardwareInformation.AdapterString"

// ---- the GP start-up handshake ------------------------------------------------------------------
// The three fixed words of the mailbox protocol between the miniport and the GPs' start-up
// code on the board: the signature a started GP leaves in its mailbox, the word the host
// answers it with, and the GP's reply.
#define QX4R_GP_READY_SIGNATURE 0x47505244u  // "GPRD"
#define QX4R_GP_HANDSHAKE_WORD 0x484F5354u   // "HOST"
#define QX4R_GP_HANDSHAKE_ANSWER 0x41434B21u // "ACK!"

#ifdef __cplusplus
static_assert(sizeof(DmaBufferRecord) == 32, "DmaBufferRecord is 32 bytes");
static_assert(sizeof(ApertureMapBlock) == 68, "ApertureMapBlock is 68 bytes");
static_assert(sizeof(MapDmaBuffersInput) == 12, "MapDmaBuffers input is 12 bytes");
static_assert(sizeof(TouchUserBufferInput) == 8, "TouchUserBuffer input is 8 bytes");
static_assert(sizeof(VideoMemoryInformation32) == 16, "video memory information is 16 bytes");
static_assert(MiniportParameterCount == 25, "25 miniport parameters");
static_assert(sizeof(VideoModeRecord) == QX4R_MODE_INFORMATION_BYTES, "mode record is 80 bytes");
static_assert(sizeof(PointerAttributesHeader) == QX4R_POINTER_MASKS_OFFSET, "pointer header is 24 bytes");
#endif

#endif
