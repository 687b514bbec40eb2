// The video port's services to the miniport.
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host_bridge.h"
#include "vp_machine.h"

using vp::Machine;
using vp::TheMachine;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Compares the pointer with the block that VideoPortInitialize allocated. Until that has happened
// the machine's extension is null and the call is refused, whatever pointer it brings. A mismatch
// is also recorded as misuse, so it shows up even if the miniport ignores the error.
bool KnownExtension(PVOID HwDeviceExtension, const char* service)
{
    Machine& m = TheMachine();
    if (m.extension == nullptr || HwDeviceExtension != m.extension) {
        vp::NoteMisuse(std::string(service) + " called with an unknown device extension");
        return false;
    }
    return true;
}

uint64_t Physical(PHYSICAL_ADDRESS address)
{
    return static_cast<uint64_t>(address.QuadPart);
}

// Register accesses outside the machine's lock: the board model has its own, and its DMA
// engine may ask the machine for host memory while holding it.
struct Target {
    // `physical` has a meaning only when `board` is true.
    bool board = false;
    uint64_t physical = 0;
};

// Decides how a register access is carried out. The lock is held just for the lookup and the
// answer is returned by value, so no pointer into the mapping table outlives it. An address in a
// common buffer, or in no mapping at all, comes back with `board` false, and the caller then
// accesses the memory directly.
Target Locate(const void* address)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    Target target;
    const vp::Mapping* mapping = vp::FindMapping(reinterpret_cast<uintptr_t>(address));
    if (mapping != nullptr && mapping->board) {
        target.board = true;
        // `physical` belongs to the address the caller got, not to the start of the page-aligned
        // block. A mapping handed out at 0x40000100 for physical 0xF0000100 turns register address
        // 0x40000110 into 0xF0000110.
        target.physical = mapping->physical + (reinterpret_cast<uintptr_t>(address) - mapping->address);
    }
    return target;
}

standin::BoardBus* Bus()
{
    return TheMachine().bus;
}

}  // namespace

extern "C" {

// ---- registration -------------------------------------------------------------------------------------
ULONG NTAPI VideoPortInitialize(PVOID Argument1, PVOID Argument2, PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                PVOID HwContext)
{
    (void)Argument1;
    (void)Argument2;
    Machine& m = TheMachine();
    Lock lock(m.lock);
    // The structure may end just before HwResetHw, so shorter layouts are accepted. The upper
    // bound matters as much: the copy into `init` below trusts the caller's size.
    const ULONG minimumSize = offsetof(VIDEO_HW_INITIALIZATION_DATA, HwResetHw);
    if (HwInitializationData == nullptr || HwInitializationData->HwInitDataSize < minimumSize ||
        HwInitializationData->HwInitDataSize > sizeof(VIDEO_HW_INITIALIZATION_DATA)) {
        return static_cast<ULONG>(0xC0000059L);  // STATUS_REVISION_MISMATCH
    }
    if (HwInitializationData->HwFindAdapter == nullptr || HwInitializationData->HwInitialize == nullptr ||
        HwInitializationData->HwStartIO == nullptr || HwInitializationData->AdapterInterfaceType != PCIBus) {
        return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
    }
    // Once an adapter has been found, a further call reports success and leaves init data,
    // extension and configuration as they are. After a failed search the call goes through the
    // whole sequence again.
    if (m.found) {
        return STATUS_SUCCESS;
    }
    m.initialised = true;
    // Clearing first makes the members beyond a shorter caller's structure read as null, for
    // example HwResetHw when the size is the minimum.
    std::memset(&m.init, 0, sizeof(m.init));
    std::memcpy(&m.init, HwInitializationData, HwInitializationData->HwInitDataSize);

    // The device extension: zero-filled, owned by the video port.
    m.extensionSize = HwInitializationData->HwDeviceExtensionSize;
    // At least one byte is requested, because calloc may return null for a size of zero and
    // KnownExtension takes null to mean that there is no extension. This has to precede
    // HwFindAdapter, whose calls back into these services are checked against it.
    m.extension = std::calloc(1, m.extensionSize > 0 ? m.extensionSize : 1);

    std::memset(&m.config, 0, sizeof(m.config));
    // A length set on the machine beforehand replaces the real structure size, so the miniport can
    // be shown a different one.
    m.config.Length = m.configInfoLength != 0 ? m.configInfoLength : sizeof(VIDEO_PORT_CONFIG_INFO);
    m.config.SystemIoBusNumber = 0;
    m.config.AdapterInterfaceType = PCIBus;
    m.config.InterruptMode = LevelSensitive;
    m.config.DriverRegistryPath = m.registryPath.empty() ? nullptr : &m.registryPath[0];
    m.config.SystemMemorySize = 64ull << 20;

    UCHAR again = 0;
    // Runs with the machine's lock held. The services the miniport calls from here take the same
    // lock again on this thread, which works only because it is recursive.
    m.findStatus = HwInitializationData->HwFindAdapter(m.extension, HwContext, nullptr, &m.config, &again);
    // The miniport's own code stays in `findStatus`; the caller gets just the general failure.
    if (m.findStatus != NO_ERROR) {
        return static_cast<ULONG>(STATUS_NO_SUCH_DEVICE);
    }
    m.found = true;
    return STATUS_SUCCESS;
}

// ---- PCI ----------------------------------------------------------------------------------------------
VP_STATUS NTAPI VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                         PIO_RESOURCE_DESCRIPTOR RequestedResources, ULONG NumAccessRanges,
                                         PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId, PULONG Slot)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (!KnownExtension(HwDeviceExtension, "VideoPortGetAccessRanges")) {
        return ERROR_INVALID_PARAMETER;
    }
    // Only the search by vendor and device is supported: a call that passes a resource list is
    // refused.
    if (NumRequestedResources != 0 || RequestedResources != nullptr || VendorId == nullptr || DeviceId == nullptr ||
        Slot == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (vp::TakeFault("VideoPortGetAccessRanges")) {
        return ERROR_DEV_NOT_EXIST;
    }
    USHORT vendor;
    USHORT device;
    // The identifiers arrive through untyped pointers, so they are copied out rather than read
    // through a cast that would assume alignment.
    std::memcpy(&vendor, VendorId, sizeof(vendor));
    std::memcpy(&device, DeviceId, sizeof(device));
    for (const standin::PciDevice& candidate : m.devices) {
        // The low five bits of a slot number are the PCI device number, the bits above them the
        // function. The search starts at the caller's device number, inclusive: with *Slot at 3, a
        // candidate in slot 0x22 has device number 2 and is passed over. Of several matches the
        // first in the machine's list wins.
        if (candidate.vendorId != vendor || candidate.deviceId != device || (candidate.slot & 0x1F) < (*Slot & 0x1F)) {
            continue;
        }
        // Tested before anything is written, so on ERROR_MORE_DATA the caller's array and slot are
        // unchanged.
        if (candidate.ranges.size() > NumAccessRanges) {
            return ERROR_MORE_DATA;
        }
        for (size_t i = 0; i < candidate.ranges.size(); i++) {
            VIDEO_ACCESS_RANGE& range = AccessRanges[i];
            std::memset(&range, 0, sizeof(range));
            range.RangeStart.QuadPart = static_cast<LONGLONG>(candidate.ranges[i].start);
            range.RangeLength = candidate.ranges[i].length;
            range.RangeInIoSpace = 0;
            range.RangeVisible = 0;
            range.RangeShareable = 1;
        }
        *Slot = candidate.slot;
        return NO_ERROR;
    }
    return ERROR_DEV_NOT_EXIST;
}

VP_STATUS NTAPI VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                            PVIDEO_ACCESS_RANGE AccessRanges)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (!KnownExtension(HwDeviceExtension, "VideoPortVerifyAccessRanges")) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t status = ERROR_INVALID_PARAMETER;
    if (vp::TakeFault("VideoPortVerifyAccessRanges", std::string(), &status)) {
        return static_cast<VP_STATUS>(status);
    }
    // Claims are gathered aside and take effect only when every range has passed, so a refused
    // call leaves the earlier claims in force. A successful call replaces them instead of adding
    // to them: after claiming A and then only B, VideoPortGetDeviceBase refuses A.
    std::vector<VIDEO_ACCESS_RANGE> claimed;
    for (ULONG i = 0; i < NumAccessRanges; i++) {
        const VIDEO_ACCESS_RANGE& range = AccessRanges[i];
        bool known = false;
        for (const standin::PciDevice& device : m.devices) {
            for (const standin::PciMemoryRange& decoded : device.ranges) {
                uint64_t start = Physical(range.RangeStart);
                // The range must lie wholly inside one decoded range of one device; I/O ranges
                // never match. The sum is formed in 64 bits, so a range ending at the 4 GB
                // boundary, such as 0xFFFF0000 plus 0x10000, does not wrap to zero.
                if (!range.RangeInIoSpace && start >= decoded.start &&
                    start + range.RangeLength <= decoded.start + decoded.length) {
                    known = true;
                }
            }
        }
        if (!known) {
            return ERROR_INVALID_PARAMETER;
        }
        claimed.push_back(range);
    }
    m.claimed = claimed;
    return NO_ERROR;
}

ULONG NTAPI VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber, PVOID Buffer,
                                ULONG Offset, ULONG Length)
{
    // The result is a byte count, not a status, so a refused call reports 0 bytes transferred.
    if (!KnownExtension(HwDeviceExtension, "VideoPortGetBusData") || BusDataType != PCIConfiguration ||
        Buffer == nullptr) {
        return 0;
    }
    return Bus()->ReadConfig(SlotNumber, Offset, Buffer, Length);
}

ULONG NTAPI VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber, PVOID Buffer,
                                ULONG Offset, ULONG Length)
{
    // As with reads, 0 means that nothing was written.
    if (!KnownExtension(HwDeviceExtension, "VideoPortSetBusData") || BusDataType != PCIConfiguration ||
        Buffer == nullptr) {
        return 0;
    }
    return Bus()->WriteConfig(SlotNumber, Offset, Buffer, Length);
}

// ---- mappings -------------------------------------------------------------------------------------------
PVOID NTAPI VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress, ULONG NumberOfUchars,
                                   UCHAR InIoSpace)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (!KnownExtension(HwDeviceExtension, "VideoPortGetDeviceBase")) {
        return nullptr;
    }
    // Mappings are made of memory files, so there is nothing to map for an I/O port.
    if ((InIoSpace & VIDEO_MEMORY_SPACE_IO) != 0 || NumberOfUchars == 0) {
        return nullptr;
    }
    if (vp::TakeFault("VideoPortGetDeviceBase")) {
        return nullptr;
    }
    // Only ranges the miniport claimed through VideoPortVerifyAccessRanges may be mapped.
    uint64_t start = Physical(IoAddress);
    bool claimed = false;
    for (const VIDEO_ACCESS_RANGE& range : m.claimed) {
        uint64_t rangeStart = Physical(range.RangeStart);
        // The request must fit inside a single claim. With 0x1000 bytes claimed at 0xF0000000, a
        // request at 0xF0000F00 for 0x100 bytes is accepted and one for 0x101 is not; two adjacent
        // claims do not combine.
        if (start >= rangeStart && start + NumberOfUchars <= rangeStart + range.RangeLength) {
            claimed = true;
        }
    }
    if (!claimed) {
        vp::NoteMisuse("VideoPortGetDeviceBase of a range not claimed");
        return nullptr;
    }
    // A claim is checked against the devices' ranges, while the memory behind it comes from the
    // segment list, so both must agree. Requiring a board segment also ensures that Locate will
    // route register accesses through this mapping to the bus.
    const vp::Segment* segment = vp::FindSegment(start, NumberOfUchars);
    if (segment == nullptr || !segment->board) {
        return nullptr;
    }
    // The DeviceBase kind ties the mapping to VideoPortFreeDeviceBase; VideoPortUnmapMemory will
    // not find it.
    return vp::MapPhysical(start, NumberOfUchars, vp::MappingKind::DeviceBase, 0, false);
}

VOID NTAPI VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (!KnownExtension(HwDeviceExtension, "VideoPortFreeDeviceBase")) {
        return;
    }
    // There is no status to return, so a wrong address, or one that came from VideoPortMapMemory,
    // is recorded as misuse.
    if (!vp::UnmapAddress(reinterpret_cast<uintptr_t>(MappedAddress), vp::MappingKind::DeviceBase)) {
        vp::NoteMisuse("VideoPortFreeDeviceBase of an address it did not map");
    }
}

VP_STATUS NTAPI VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress, PULONG Length,
                                   PULONG InIoSpace, PVOID* VirtualAddress)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (!KnownExtension(HwDeviceExtension, "VideoPortMapMemory") || Length == nullptr || InIoSpace == nullptr ||
        VirtualAddress == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t status = ERROR_INVALID_PARAMETER;
    if (vp::TakeFault("VideoPortMapMemory", std::string(), &status)) {
        return static_cast<VP_STATUS>(status);
    }
    if ((*InIoSpace & VIDEO_MEMORY_SPACE_IO) != 0 || *Length == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // On input the address is the process to map into (null: the calling context). Every
    // process handle names this one process here, so it is only recorded.
    uint64_t process = reinterpret_cast<uintptr_t>(*VirtualAddress);
    // The caching request is recorded with the mapping; it does not change how the memory is
    // mapped.
    bool writeCombined = (*InIoSpace & VIDEO_MEMORY_SPACE_P6CACHE) != 0;
    // The range is looked up among the machine's segments, not among the claims, so common buffers
    // can be mapped as well as board windows. The process value had to be read before this point,
    // because the same variable receives the address on success. On failure it keeps its input
    // value.
    void* address = vp::MapPhysical(Physical(PhysicalAddress), *Length, vp::MappingKind::User, process, writeCombined);
    if (address == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *VirtualAddress = address;
    return NO_ERROR;
}

VP_STATUS NTAPI VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    (void)ProcessHandle;
    if (!KnownExtension(HwDeviceExtension, "VideoPortUnmapMemory")) {
        return ERROR_INVALID_PARAMETER;
    }
    // Matches the exact address VideoPortMapMemory returned, and only mappings of the User kind.
    // Unlike VideoPortFreeDeviceBase, a miss is reported through the status and not counted as
    // misuse.
    if (!vp::UnmapAddress(reinterpret_cast<uintptr_t>(VirtualAddress), vp::MappingKind::User)) {
        return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

// ---- registry ----------------------------------------------------------------------------------------
VP_STATUS NTAPI VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                               UCHAR IsParameterFileName,
                                               PMINIPORT_GET_REGISTRY_ROUTINE CallbackRoutine, PVOID Context)
{
    Machine& m = TheMachine();
    // Done ahead of the null check below, which is fine because Narrow turns a null name into an
    // empty string.
    std::string name = vp::Narrow(ParameterName);
    std::vector<uint8_t> data;
    uint32_t type = 0;
    {
        // This hold on the lock ends before the callback is called, so the miniport's routine does
        // not run under it.
        Lock lock(m.lock);
        if (!KnownExtension(HwDeviceExtension, "VideoPortGetRegistryParameters") || ParameterName == nullptr ||
            CallbackRoutine == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        // Values that name files are not kept in this registry.
        if (IsParameterFileName) {
            return ERROR_INVALID_PARAMETER;
        }
        bool isFirmwareName = name == "GPFWFileName";
        if (isFirmwareName) {
            // Set before the lookup, so the trace can tell a name that was asked for and missing
            // from one that was never asked for.
            m.trace.firmwareNameQueried = true;
        }
        // The value name is the fault's detail, so a test can fail one value and leave the others
        // readable. To the miniport an injected failure looks the same as a missing value.
        if (vp::TakeFault("VideoPortGetRegistryParameters", name) || !vp::DeviceValueQuery(name, &type, &data)) {
            return ERROR_INVALID_PARAMETER;
        }
        if (isFirmwareName) {
            // Going through c_str() cuts the name at its first zero byte, so a stored terminator
            // does not end up in the trace.
            m.trace.firmwareName = std::string(data.begin(), data.end()).c_str();
        }
    }

    // Strings reach kernel callers in UTF-16, with their terminators.
    std::vector<uint8_t> value;
    if (type == vp::RegistryString || type == vp::RegistryExpandString || type == vp::RegistryMultiString) {
        std::u16string wide;
        if (type == vp::RegistryMultiString) {
            // Zero bytes separate the strings of a list, so each byte is widened on its own; a C
            // string conversion would stop after the first string.
            for (uint8_t byte : data) {
                wide.push_back(byte);
            }
            // A list ends with two zeros, and only the missing ones are added: "a", 0, "b" gains
            // two, data already ending in two gains none, and an empty value becomes just the two
            // zeros.
            while (wide.size() < 2 || wide[wide.size() - 1] != 0 || wide[wide.size() - 2] != 0) {
                wide.push_back(0);
            }
        } else {
            // Cutting at the first zero and then adding one terminator gives the same result
            // whether or not the stored data had its own. Both "ab" and "ab" with a zero become
            // three UTF-16 units, six bytes.
            wide = vp::Widen(std::string(data.begin(), data.end()).c_str());
            wide.push_back(0);
        }
        value.resize(wide.size() * sizeof(char16_t));
        std::memcpy(value.data(), wide.data(), value.size());
    } else {
        value = data;
    }
    // Reserving one byte more gives an empty value real storage, so the callback gets a usable
    // pointer together with length 0.
    value.reserve(value.size() + 1);
    VP_STATUS status =
        CallbackRoutine(HwDeviceExtension, Context, ParameterName, value.data(), static_cast<ULONG>(value.size()));
    if (name == "GPFWFileName") {
        Lock lock(m.lock);
        // Found means that the callback accepted the value, not merely that the registry held it.
        m.trace.firmwareNameFound = status == NO_ERROR;
    }
    return status;
}

VP_STATUS NTAPI VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                               ULONG ValueLength)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    // Null data is allowed together with length 0 and stores an empty value.
    if (!KnownExtension(HwDeviceExtension, "VideoPortSetRegistryParameters") || ValueName == nullptr ||
        (ValueData == nullptr && ValueLength != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name = vp::Narrow(ValueName);
    if (vp::TakeFault("VideoPortSetRegistryParameters", name)) {
        return ERROR_INVALID_PARAMETER;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(ValueData);
    std::vector<uint8_t> data(bytes, bytes + ValueLength);
    // The video port stores what miniports write as binary data, whatever it holds.
    if (!vp::DeviceValueSet(name, vp::RegistryBinary, data)) {
        return ERROR_INVALID_PARAMETER;
    }
    // One entry is kept per name, holding the latest data at the place of the first write. This is
    // reached only after the value was stored, so refused writes do not appear in the list.
    for (standin::RegistryWrite& write : m.registryWrites) {
        if (write.name == name) {
            write.data = data;
            return NO_ERROR;
        }
    }
    m.registryWrites.push_back({name, data});
    return NO_ERROR;
}

// ---- register access ----------------------------------------------------------------------------------
UCHAR NTAPI VideoPortReadRegisterUchar(PUCHAR Register)
{
    // Locate runs first and has released the lock by the time the bus is called. A board register
    // has to be read through the bus, with its width, for the model to see the access; any other
    // address is ordinary memory.
    Target target = Locate(Register);
    return target.board ? static_cast<UCHAR>(Bus()->Read(target.physical, 1)) : *(volatile UCHAR*)Register;
}

USHORT NTAPI VideoPortReadRegisterUshort(PUSHORT Register)
{
    Target target = Locate(Register);
    return target.board ? static_cast<USHORT>(Bus()->Read(target.physical, 2)) : *(volatile USHORT*)Register;
}

ULONG NTAPI VideoPortReadRegisterUlong(PULONG Register)
{
    Target target = Locate(Register);
    return target.board ? Bus()->Read(target.physical, 4) : *(volatile ULONG*)Register;
}

VOID NTAPI VideoPortReadRegisterBufferUlong(PULONG Register, PULONG Buffer, ULONG Count)
{
    // Only the first address is looked up, so the whole run must lie in the same mapping. Count is
    // in ULONGs: a count of 4 covers 16 bytes.
    Target target = Locate(Register);
    if (target.board) {
        Bus()->ReadBlock(target.physical, reinterpret_cast<uint32_t*>(Buffer), Count);
        return;
    }
    // The volatile element loop reads each word once and in order, which a memory copy would not
    // promise.
    for (ULONG i = 0; i < Count; i++) {
        Buffer[i] = ((volatile ULONG*)Register)[i];
    }
}

VOID NTAPI VideoPortWriteRegisterUchar(PUCHAR Register, UCHAR Value)
{
    // Same routing as the reads: the board model receives the value and its width, while memory
    // outside the board is written in place.
    Target target = Locate(Register);
    if (target.board) {
        Bus()->Write(target.physical, Value, 1);
    } else {
        *(volatile UCHAR*)Register = Value;
    }
}

VOID NTAPI VideoPortWriteRegisterUshort(PUSHORT Register, USHORT Value)
{
    Target target = Locate(Register);
    if (target.board) {
        Bus()->Write(target.physical, Value, 2);
    } else {
        *(volatile USHORT*)Register = Value;
    }
}

VOID NTAPI VideoPortWriteRegisterUlong(PULONG Register, ULONG Value)
{
    Target target = Locate(Register);
    if (target.board) {
        Bus()->Write(target.physical, Value, 4);
    } else {
        *(volatile ULONG*)Register = Value;
    }
}

VOID NTAPI VideoPortWriteRegisterBufferUlong(PULONG Register, PULONG Buffer, ULONG Count)
{
    // As with the block read, the first address decides for the whole run and Count is in ULONGs.
    Target target = Locate(Register);
    if (target.board) {
        Bus()->WriteBlock(target.physical, reinterpret_cast<const uint32_t*>(Buffer), Count);
        return;
    }
    for (ULONG i = 0; i < Count; i++) {
        ((volatile ULONG*)Register)[i] = Buffer[i];
    }
}

// ---- time and memory ------------------------------------------------------------------------------------
// Stalls pass in the machine's own time: the board answers as soon as it is asked, so waiting
// for real would only slow the boot down. Other threads still get the processor.
VOID NTAPI VideoPortStallExecution(ULONG Microseconds)
{
    {
        // The inner scope drops this hold on the lock before the yield; otherwise the threads
        // being let through could block on it.
        Machine& m = TheMachine();
        Lock lock(m.lock);
        m.stalledMicroseconds += Microseconds;
    }
    sched_yield();
}

VOID NTAPI VideoPortZeroMemory(PVOID Destination, ULONG Length)
{
    // Writes straight through the pointer, without Locate. On a board mapping the zeros go into
    // the shared memory behind it and no register write reaches the bus.
    std::memset(Destination, 0, Length);
}

VOID NTAPI VideoPortMoveMemory(PVOID Destination, PVOID Source, ULONG Length)
{
    // Source and destination may overlap, which memcpy would not allow. Like VideoPortZeroMemory,
    // it bypasses the bus.
    std::memmove(Destination, Source, Length);
}

}  // extern "C"
