// The workstation's side of the video port: boot the miniport against the board, send it
// requests the way the display driver's EngDeviceIoControl does, and shut it down. Also the
// video port's test hooks (fault injection, what it saw).
//
// Plain C++ types only: the display driver includes this next to <windows.h>, the video port
// next to the DDK headers. Status codes are Win32 codes (0 = NO_ERROR).
#ifndef QX4R_STANDIN_VIDEOPORT_BOOT_H
#define QX4R_STANDIN_VIDEOPORT_BOOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "board_bus.h"

namespace standin {

using MiniportDriverEntry = uint32_t (*)(void* context1, void* context2);

struct MiniportBootOptions {
    // The miniport module to load; empty: QX4R_MINIPORT from the environment, else the
    // qx4r_miniport.so of this build tree ...
    std::string modulePath;
    // ... or, for white-box tests, a miniport linked into the program.
    MiniportDriverEntry driverEntry = nullptr;
    // The machine's bus with the board on it; must outlive the boot.
    BoardBus* bus = nullptr;
    // Length the video port reports in the configuration block; 0: the whole block.
    uint32_t configInfoLength = 0;
};

struct MiniportMode {
    uint32_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t frequency = 0;
};

// What the boot found, as the tool reports it.
struct MiniportBootFacts {
    std::string adapterString;  // HardwareInformation.AdapterString, e.g. "ORV QX4R Board"
    std::string chipType;
    std::string dacType;
    uint32_t memorySize = 0;
    std::vector<MiniportMode> modes;  // the modes the miniport offers, in its order
    uint32_t activeGP = 0;            // GPs the miniport found this boot (0: none recorded)
    bool firmwareReady = false;       // the flag MapBoardApertures reports
    bool revisionRead = false;
    uint32_t firmwareRevision[2] = {0, 0};  // the two revision words, as the file holds them
    std::string firmwareNote;               // why there is no firmware, when there is none
};

// DriverEntry -> VideoPortInitialize -> HwFindAdapter -> HwInitialize. On failure returns
// false with a sentence in `error` and leaves nothing booted.
bool MiniportBoot(const MiniportBootOptions& options, MiniportBootFacts* facts, std::string* error);
// The module MiniportBoot loads for `given` (see MiniportBootOptions::modulePath).
std::string MiniportModulePath(const std::string& given);

// One request to HwStartIO through a buffered system buffer of max(input, output) bytes.
// Returns the request's status; `bytesReturned` gets its Information (also when the status is
// an error, e.g. the size a too-short mode query needs). Output is copied back only on success.
// ERROR_DEV_NOT_EXIST (55) when nothing is booted.
uint32_t MiniportRequest(uint32_t ioControlCode, const void* input, uint32_t inputBytes, void* output,
                         uint32_t outputBytes, uint32_t* bytesReturned);

// Calls HwResetHw as the machine goes down, releases what the video port handed out (mappings,
// common buffers, the adapter) and unloads the miniport.
void MiniportShutdown();
bool MiniportBooted();

// ---- test hooks ---------------------------------------------------------------------------------
// The device extension of the booted miniport (white-box tests only).
void* MiniportDeviceExtension();

// Makes a video-port, HAL or kernel service fail: after `skip` successful calls, the next
// `count` fail. `service` is the function's name ("VideoPortGetDeviceBase",
// "VideoPortMapMemory", "HalGetAdapter", "HalAllocateCommonBuffer", "ZwReadFile", ...);
// `detail`, when not empty, limits registry services to one value name.
// "VideoPortVerifyAccessRanges" fails with `status` (Win32) instead of its usual error.
void FailVideoPortService(const std::string& service, int skip = 0, int count = 1, const std::string& detail = "",
                          uint32_t status = 87);
// "HalGetAdapter" with this set hands out an adapter without map registers.
void SetNoMapRegisters(bool none);
void ClearVideoPortFaults();

struct VideoPortCounters {
    uint64_t stalledMicroseconds = 0;  // total of VideoPortStallExecution
    uint32_t userMappings = 0;         // VideoPortMapMemory mappings now alive
    uint32_t kernelMappings = 0;       // VideoPortGetDeviceBase mappings now alive
    uint32_t commonBuffers = 0;        // common buffers now allocated
    bool lastCommonBufferCached = false;
    uint32_t openFiles = 0;            // kernel file handles open
    uint32_t poolBlocks = 0;           // pool allocations not freed
    uint32_t mdls = 0;                 // memory descriptor lists not freed
    uint32_t lockedMdls = 0;           // ... of them, those whose pages are locked
    uint32_t misuse = 0;               // calls the video port refused as programming errors
    std::string lastMisuse;
};
VideoPortCounters GetVideoPortCounters();

struct VideoPortMapping {
    uint64_t address = 0;
    uint64_t physical = 0;
    uint32_t length = 0;
    uint64_t process = 0;  // the process handle passed in; 0 for the calling context
    bool writeCombined = false;
    uint64_t sequence = 0;  // mappings are numbered in the order they were made
};
// The VideoPortMapMemory mappings alive now, in the order they were made.
std::vector<VideoPortMapping> UserMappings();

// Registry values the miniport wrote this boot through VideoPortSetRegistryParameters.
struct RegistryWrite {
    std::string name;
    std::vector<uint8_t> data;
};
std::vector<RegistryWrite> RegistryWritesThisBoot();

}  // namespace standin

#endif
