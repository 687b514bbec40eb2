// The video port stand-in's machine: the bus with the board, physical memory and every
// mapping of it, the kernel's handles and pool, fault injection, and the booted miniport.
// One machine per process, as there is one kernel.
#ifndef QX4R_VIDEOPORT_VP_MACHINE_H
#define QX4R_VIDEOPORT_VP_MACHINE_H

#include <video.h>
#include <ntddk.h>
#include <dderror.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin/board_bus.h"
#include "standin/videoport_boot.h"

struct _ADAPTER_OBJECT {
    ULONG mapRegisters;
    ULONG maximumLength;
};

namespace vp {

// Physical memory the machine knows: the board's windows and the common buffers in host RAM.
struct Segment {
    uint64_t physical = 0;
    uint64_t length = 0;
    int fd = -1;
    uint64_t fdOffset = 0;
    bool board = false;
    void* kernelView = nullptr;  // common buffers: the address HalAllocateCommonBuffer returned
    bool cacheEnabled = false;
};

enum class MappingKind { DeviceBase, User, CommonBuffer };

struct Mapping {
    uintptr_t address = 0;  // what the caller got
    void* block = nullptr;  // the page-aligned mapping behind it
    size_t blockLength = 0;
    uint64_t physical = 0;  // physical address of `address`
    uint64_t length = 0;
    MappingKind kind = MappingKind::User;
    uint64_t process = 0;
    bool writeCombined = false;
    bool board = false;
    uint64_t sequence = 0;  // order of creation
};

struct Fault {
    std::string service;
    std::string detail;
    int skip = 0;
    int count = 0;
    uint32_t status = 0;
};

struct KernelFile {
    int fd = -1;
    std::string path;
    uint64_t position = 0;
};

// What the boot saw of the firmware load, to explain a failed initialisation.
struct BootTrace {
    bool firmwareNameQueried = false;
    bool firmwareNameFound = false;
    std::string firmwareName;
    bool fileOpenAttempted = false;
    bool fileOpened = false;
    std::string filePath;
    NTSTATUS openStatus = 0;
    bool sizeKnown = false;
    uint64_t fileSize = 0;
    bool readError = false;
    uint64_t bytesRead = 0;
    bool adapterRequested = false;
    bool adapterRefused = false;
    bool noMapRegisters = false;
};

struct Machine {
    std::recursive_mutex lock;
    standin::BoardBus* bus = nullptr;
    std::vector<standin::PciDevice> devices;
    std::vector<Segment> segments;
    std::map<uintptr_t, Mapping> mappings;  // by block start
    uint64_t nextHostPhysical = 0x01000000;
    uint64_t nextMappingSequence = 1;
    std::vector<Fault> faults;
    bool noMapRegisters = false;
    std::map<uintptr_t, KernelFile> files;
    uintptr_t nextFile = 0x40;
    std::map<void*, size_t> pool;
    std::map<PMDL, bool> mdls;  // memory descriptor lists alive, and whether their pages are locked
    std::vector<VIDEO_ACCESS_RANGE> claimed;
    _ADAPTER_OBJECT* adapter = nullptr;
    uint64_t stalledMicroseconds = 0;
    bool lastCommonBufferCached = false;
    uint32_t misuse = 0;
    std::string lastMisuse;
    BootTrace trace;
    std::vector<standin::RegistryWrite> registryWrites;

    // The miniport being booted or running.
    void* module = nullptr;
    bool initialised = false;  // VideoPortInitialize was called
    bool found = false;        // HwFindAdapter succeeded
    bool booted = false;
    VP_STATUS findStatus = NO_ERROR;
    VIDEO_HW_INITIALIZATION_DATA init{};
    void* extension = nullptr;
    size_t extensionSize = 0;
    VIDEO_PORT_CONFIG_INFO config{};
    uint32_t configInfoLength = 0;
    std::u16string registryPath;
    std::mutex startIo;
};

Machine& TheMachine();

// Under the machine's lock: true when an injected fault makes this call of `service` fail.
bool TakeFault(const char* service, const std::string& detail = std::string(), uint32_t* status = nullptr);
void NoteMisuse(const std::string& what);

// Physical memory and mappings.
const Segment* FindSegment(uint64_t physical, uint64_t length);
// Maps [physical, physical + length) of a known segment; null when it is not one.
void* MapPhysical(uint64_t physical, uint64_t length, MappingKind kind, uint64_t process, bool writeCombined);
// Removes the mapping whose caller address is `address` and kind is `kind`; false if none.
bool UnmapAddress(uintptr_t address, MappingKind kind);
// The mapping containing `address`, if any.
const Mapping* FindMapping(uintptr_t address);
void ReleaseAllMemory();

// Strings.
std::string Narrow(const char16_t* text);
std::string Narrow(const char16_t* text, size_t length);
std::u16string Widen(const std::string& text);

}  // namespace vp

#endif
