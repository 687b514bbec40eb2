// The workstation's side of the video port: booting the miniport, its requests, shutdown and
// the test hooks.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/miniport.h"
#include "vp_machine.h"

using vp::Machine;
using vp::TheMachine;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The board reaches host memory through the common buffers' bus addresses.
class CommonBufferMemory : public standin::HostMemory {
public:
    // Takes the machine's lock itself, so the board may call it from its own thread. A range that
    // no single common buffer holds completely gives null; ranges are not joined across buffers.
    void* Translate(uint64_t logical, uint64_t length) override
    {
        Machine& m = TheMachine();
        Lock lock(m.lock);
        for (const vp::Segment& segment : m.segments) {
            // The length is checked before it is subtracted, so nothing wraps around. For a buffer
            // at 0x1000 of 0x2000 bytes, logical 0x2800 is offset 0x1800: a length of 0x800 just
            // fits (0x2000 - 0x800 = 0x1800), while 0x801 is refused.
            if (!segment.board && segment.kernelView != nullptr && logical >= segment.physical &&
                length <= segment.length && logical - segment.physical <= segment.length - length) {
                return static_cast<uint8_t*>(segment.kernelView) + (logical - segment.physical);
            }
        }
        return nullptr;
    }
};

// Static, because the bus keeps a pointer to it from MiniportBoot until ReleaseMachine attaches
// null.
CommonBufferMemory hostMemory;
// Serialises boot and shutdown. The locks are taken in the order bootLock, the machine's startIo,
// the machine's lock; taking them the other way round could deadlock.
std::mutex bootLock;

struct DriverObjectStandIn {
    uint32_t type = 4;
};
// DriverEntry gets the address of this object as its first argument. Being static, it stays valid
// if the miniport keeps the pointer.
DriverObjectStandIn driverObject;

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string StatusName(uint32_t status)
{
    switch (status) {
    case NO_ERROR:
        return "NO_ERROR";
    case ERROR_INVALID_FUNCTION:
        return "ERROR_INVALID_FUNCTION";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_DEV_NOT_EXIST:
        return "ERROR_DEV_NOT_EXIST";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_INSUFFICIENT_BUFFER:
        return "ERROR_INSUFFICIENT_BUFFER";
    default:
        return "error " + std::to_string(status);
    }
}

// Reads the device list that MiniportBoot copied from the bus, so it has to be called before
// ReleaseMachine clears it.
std::string DeviceList()
{
    Machine& m = TheMachine();
    if (m.devices.empty()) {
        return "no PCI devices on the bus";
    }
    std::string list = "PCI devices on the bus:";
    for (const standin::PciDevice& device : m.devices) {
        char text[64];
        // Only the low five bits of the slot value are shown: 0x23 prints as slot 3.
        std::snprintf(text, sizeof(text), " %04X:%04X in slot %u", device.vendorId, device.deviceId,
                      device.slot & 0x1F);
        list += text;
    }
    return list;
}

// Everything the video port handed out goes back; the miniport is unloaded.
void ReleaseMachine()
{
    // Also the failure path of MiniportBoot, so it must cope with a half-built machine: no module,
    // no adapter, empty tables. Both callers hold bootLock. The trace, the registry writes and the
    // misuse record are left in place, readable until the next boot resets them.
    Machine& m = TheMachine();
    // The board loses sight of host memory before that memory goes. The bus is called outside
    // the machine's lock: its DMA engine may hold its own lock while asking for host memory.
    standin::BoardBus* bus = nullptr;
    {
        Lock lock(m.lock);
        bus = m.bus;
    }
    if (bus != nullptr) {
        bus->AttachHostMemory(nullptr);
    }
    Lock lock(m.lock);
    vp::ReleaseAllMemory();
    for (auto& file : m.files) {
        close(file.second.fd);
    }
    m.files.clear();
    // The keys of pool and mdls are the allocations themselves: pool blocks must come from the
    // malloc family, and MDLs from new.
    for (auto& block : m.pool) {
        std::free(block.first);
    }
    m.pool.clear();
    for (auto& mdl : m.mdls) {
        delete mdl.first;
    }
    m.mdls.clear();
    delete m.adapter;
    m.adapter = nullptr;
    m.claimed.clear();
    m.devices.clear();
    m.bus = nullptr;
    std::free(m.extension);
    m.extension = nullptr;
    m.extensionSize = 0;
    // The module is unloaded only after the reset call and the cleanup above, since the miniport's
    // entry points in m.init lie inside it. When the caller supplied its own driverEntry, module
    // is null and nothing is closed.
    if (m.module != nullptr) {
        dlclose(m.module);
        m.module = nullptr;
    }
    m.initialised = false;
    m.found = false;
    m.booted = false;
    // Injected faults last for one machine only. They can be set before a boot, but after a
    // shutdown or a failed boot they must be set again.
    m.faults.clear();
    m.noMapRegisters = false;
}

// A file name from the registry as it can be shown in one line: control characters and bytes
// beyond ASCII as \xNN.
std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // The loop variable is unsigned so that bytes from 0x80 up are not taken as negative. A
        // line feed becomes \x0a and byte 0xE9 becomes \xe9; a backslash passes unchanged, so the
        // result is for display and cannot be converted back.
        if (c < 0x20 || c >= 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Turns the trace of the boot into one reason. The tests follow the order of the load, so the
// first step that did not succeed is the one reported, and the final timeout text is reached only
// when no earlier test matched.
std::string FirmwareFailure(const vp::BootTrace& trace)
{
    const std::string path = Printable(trace.filePath);
    if (trace.adapterRefused || trace.noMapRegisters) {
        return "the HAL gave no DMA adapter with map registers";
    }
    if (!trace.firmwareNameQueried) {
        return "HwInitialize failed before the firmware load";
    }
    if (!trace.firmwareNameFound) {
        return "the registry value GPFWFileName (the GP firmware file) is missing or unreadable";
    }
    if (!trace.fileOpened) {
        return "the GP firmware file " + path + " cannot be opened (status " +
               Hex(static_cast<uint32_t>(trace.openStatus)) + ")";
    }
    // Zero needs its own test because 0 % 4 is 0. A file of 10 bytes fails with remainder 2, and
    // the upper bound keeps the size within 32 bits.
    if (trace.sizeKnown && (trace.fileSize == 0 || trace.fileSize % 4 != 0 || trace.fileSize > 0xFFFFFFFFull)) {
        return "the GP firmware file " + path + " is " + std::to_string(trace.fileSize) +
               " bytes long; it must be a nonzero multiple of 4";
    }
    if (!trace.sizeKnown) {
        return "the size of the GP firmware file " + path + " cannot be read";
    }
    if (trace.readError) {
        return "the GP firmware file " + path + " cannot be read";
    }
    return "the GP download port did not accept the firmware from " + path + " (timeout)";
}

// The video port serialises start-I/O calls; callers hold the machine's startIo lock.
uint32_t Request(uint32_t code, const void* input, uint32_t inputBytes, void* output, uint32_t outputBytes,
                 uint32_t* bytesReturned)
{
    Machine& m = TheMachine();
    // Buffered transfer: one system buffer for both directions.
    std::vector<uint8_t> system(std::max(inputBytes, outputBytes));
    // The buffer starts zeroed and has the larger of the two sizes: 4 bytes in and 16 out give 16
    // bytes, the last 12 zero. A null input with a nonzero length leaves it all zero.
    if (inputBytes > 0 && input != nullptr) {
        std::memcpy(system.data(), input, inputBytes);
    }
    STATUS_BLOCK status;
    // NO_ERROR is zero, so a handler that sets no status counts as successful with no bytes
    // returned.
    std::memset(&status, 0, sizeof(status));
    VIDEO_REQUEST_PACKET packet;
    packet.IoControlCode = code;
    packet.StatusBlock = &status;
    // Input and output share this memory, so a handler must read its input before it writes output
    // over it.
    packet.InputBuffer = system.empty() ? nullptr : system.data();
    packet.InputBufferLength = inputBytes;
    packet.OutputBuffer = system.empty() ? nullptr : system.data();
    packet.OutputBufferLength = outputBytes;
    m.init.HwStartIO(m.extension, &packet);
    // The caller gets the count as the miniport reported it, on failure too, even if it exceeds
    // outputBytes; only the copy below is limited.
    if (bytesReturned != nullptr) {
        *bytesReturned = static_cast<uint32_t>(status.Information);
    }
    // A request without input or output has no system buffer at all: nothing to copy back.
    size_t copy = std::min<size_t>(status.Information, std::min<size_t>(outputBytes, system.size()));
    // Output is untouched unless the request succeeded. If the miniport reports 24 bytes for a
    // 16-byte output, 16 are copied.
    if (status.Status == NO_ERROR && output != nullptr && copy > 0) {
        std::memcpy(output, system.data(), copy);
    }
    return static_cast<uint32_t>(status.Status);
}

std::string DecodeWide(const std::vector<uint8_t>& data)
{
    // Two bytes make one character and an odd last byte is dropped: 7 bytes give 3 characters.
    // Copying avoids reading the byte vector through a pointer that may be misaligned.
    std::u16string wide(data.size() / 2, 0);
    if (!wide.empty()) {
        std::memcpy(&wide[0], data.data(), wide.size() * 2);
    }
    return vp::Narrow(wide.c_str(), wide.size());
}

void CollectFacts(standin::MiniportBootFacts* facts)
{
    Machine& m = TheMachine();
    // Held to the end of the function, which is why the calls below use Request directly:
    // MiniportRequest would lock this non-recursive mutex a second time.
    std::lock_guard<std::mutex> serial(m.startIo);
    // If a name was written more than once, the later entry in the list wins. Numeric values of an
    // unexpected size are ignored, and the fact keeps its default.
    for (const standin::RegistryWrite& write : m.registryWrites) {
        if (write.name == QX4R_VALUE_ADAPTER_STRING) {
            facts->adapterString = DecodeWide(write.data);
        } else if (write.name == QX4R_VALUE_CHIP_TYPE) {
            facts->chipType = DecodeWide(write.data);
        } else if (write.name == QX4R_VALUE_DAC_TYPE) {
            facts->dacType = DecodeWide(write.data);
        } else if (write.name == QX4R_VALUE_MEMORY_SIZE && write.data.size() == 4) {
            std::memcpy(&facts->memorySize, write.data.data(), 4);
        } else if (write.name == QX4R_VALUE_ACTIVE_GP && write.data.size() == 4) {
            std::memcpy(&facts->activeGP, write.data.data(), 4);
        } else if (write.name == QX4R_VALUE_GPFW_REVISION && write.data.size() == 8) {
            // Stored as the file holds it: each word most significant byte first.
            for (int w = 0; w < 2; w++) {
                const uint8_t* b = write.data.data() + 4 * w;
                // Assembling the word by shifts makes the result independent of the host's byte
                // order: bytes 01 02 03 04 give 0x01020304.
                facts->firmwareRevision[w] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
            }
            facts->revisionRead = true;
        }
    }

    VIDEO_NUM_MODES count;
    uint32_t returned = 0;
    // The first request supplies the count that sizes the buffer for the second. With no modes, or
    // if either request fails, the list stays empty and the boot still goes on.
    if (Request(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &count, sizeof(count), &returned) == NO_ERROR) {
        std::vector<VIDEO_MODE_INFORMATION> modes(count.NumModes);
        uint32_t bytes = static_cast<uint32_t>(modes.size() * sizeof(VIDEO_MODE_INFORMATION));
        if (!modes.empty() &&
            Request(QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), bytes, &returned) == NO_ERROR) {
            for (const VIDEO_MODE_INFORMATION& info : modes) {
                facts->modes.push_back(
                    {info.ModeIndex, info.VisScreenWidth, info.VisScreenHeight, info.BitsPerPlane, info.Frequency});
            }
        }
    }

    // The firmware ready flag travels with the board's apertures.
    ApertureMapBlock block;
    std::memset(&block, 0, sizeof(block));
    // The same block can serve as input and output because Request works on its own copy.
    uint32_t mapped = Request(MapBoardApertures, &block, sizeof(block), &block, sizeof(block), &returned);
    if (mapped == NO_ERROR) {
        facts->firmwareReady = block.firmwareReady != 0;
        // Hands the block filled by the map request straight back, since only its ready flag is
        // wanted here.
        Request(UnmapBoardApertures, &block, sizeof(block), nullptr, 0, &returned);
    }
    if (!facts->firmwareReady) {
        const vp::BootTrace& trace = m.trace;
        // Tested first because it explains a missing firmware whether or not the map request
        // worked. The last branch applies when the mapping succeeded but the flag was zero.
        if (!trace.firmwareNameQueried) {
            facts->firmwareNote = "the geometry processors did not start, so no firmware was loaded";
        } else if (mapped != NO_ERROR) {
            facts->firmwareNote = "the firmware state is unknown: MapBoardApertures failed with " + StatusName(mapped) +
                                  " (no DMA status page)";
        } else {
            facts->firmwareNote = "the firmware was downloaded but its revision could not be read or stored";
        }
    }
}

}  // namespace

namespace standin {

// The first match wins: the path given, the environment variable, a readable file beside this
// module, then the built-in default. Only the third is checked for existence; a bad path from the
// others shows up when MiniportBoot loads it.
std::string MiniportModulePath(const std::string& given)
{
    if (!given.empty()) {
        return given;
    }
    const char* environment = std::getenv("QX4R_MINIPORT");
    // A variable that is set but empty counts as not set.
    if (environment != nullptr && environment[0] != 0) {
        return environment;
    }
    // Driver modules sit beside the video port, as in the system folder.
    Dl_info self;
    // Looking up this function's own address yields the path of the binary that contains it.
    if (dladdr(reinterpret_cast<void*>(&MiniportModulePath), &self) != 0 && self.dli_fname != nullptr) {
        std::string beside = self.dli_fname;
        size_t slash = beside.rfind('/');
        // "/opt/x/port.so" gives "/opt/x/qx4r_miniport.so". A name without a slash gives
        // "./qx4r_miniport.so", since dlopen would search the library path for a bare name.
        beside = (slash == std::string::npos ? std::string(".") : beside.substr(0, slash)) + "/qx4r_miniport.so";
        if (access(beside.c_str(), R_OK) == 0) {
            return beside;
        }
    }
    return QX4R_DEFAULT_MINIPORT;
}

// Prepares the machine, finds the miniport's DriverEntry and calls it, then runs HwInitialize and
// gathers the facts. bootLock is held throughout, so neither the miniport nor the bus may call
// MiniportBoot or MiniportShutdown from inside it.
bool MiniportBoot(const MiniportBootOptions& options, MiniportBootFacts* facts, std::string* error)
{
    std::lock_guard<std::mutex> serial(bootLock);
    Machine& m = TheMachine();
    std::string failure;
    // The message must be complete before this runs, because ReleaseMachine clears the device list
    // that it may quote. The argument is built first, which ensures that.
    auto fail = [&](const std::string& why) {
        ReleaseMachine();
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (options.bus == nullptr) {
        if (error != nullptr) {
            *error = "no board bus to boot against";
        }
        return false;
    }
    // This check and the one above return without fail, which would tear down the machine that is
    // already running.
    if (MiniportBooted()) {
        if (error != nullptr) {
            *error = "the miniport is already booted";
        }
        return false;
    }
    std::vector<PciDevice> devices = options.bus->Devices();
    std::vector<PhysicalWindow> windows = options.bus->Windows();
    // From here each failure has to go through fail, so that the bus is detached from hostMemory
    // again. ReleaseMachine finds the bus through m.bus, set just below.
    options.bus->AttachHostMemory(&hostMemory);
    {
        Lock lock(m.lock);
        m.bus = options.bus;
        m.devices = devices;
        m.segments.clear();
        for (const PhysicalWindow& window : windows) {
            vp::Segment segment;
            segment.physical = window.start;
            segment.length = window.length;
            segment.fd = window.fd;
            segment.fdOffset = window.fdOffset;
            // Marks the segment as a window of the board, which keeps it out of Translate and out
            // of the count of common buffers.
            segment.board = true;
            m.segments.push_back(segment);
        }
        // The records of the previous boot are dropped only now. Faults and noMapRegisters are
        // deliberately absent from this reset, so those set before the boot take effect in it.
        m.trace = vp::BootTrace();
        m.registryWrites.clear();
        m.stalledMicroseconds = 0;
        m.misuse = 0;
        m.lastMisuse.clear();
        m.configInfoLength = options.configInfoLength;
        m.registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QX4R";
    }

    MiniportDriverEntry entry = options.driverEntry;
    if (entry == nullptr) {
        std::string path = MiniportModulePath(options.modulePath);
        // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of
        // at its first call. RTLD_LOCAL keeps the miniport's symbols from serving other modules.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            return fail("cannot load the miniport " + path + ": " + (why ? why : "unknown error"));
        }
        // Stored before the symbol lookup so that fail also unloads a module without DriverEntry.
        m.module = module;
        entry = reinterpret_cast<MiniportDriverEntry>(dlsym(module, "DriverEntry"));
        if (entry == nullptr) {
            return fail("the miniport " + path + " has no DriverEntry");
        }
    }

    UNICODE_STRING registryPath;
    registryPath.Buffer = &m.registryPath[0];
    // Lengths in a UNICODE_STRING count bytes, not characters, and leave out the terminator: 10
    // characters would give 20.
    registryPath.Length = static_cast<USHORT>(m.registryPath.size() * sizeof(WCHAR));
    registryPath.MaximumLength = registryPath.Length;
    uint32_t status = entry(&driverObject, &registryPath);
    // Success is judged by what the call left in the machine; the returned status appears only in
    // messages. The tests go from the earliest stage to the latest.
    if (!m.initialised) {
        return fail("DriverEntry did not register with the video port (status " + Hex(status) + ")");
    }
    if (!m.found) {
        // Not found, yet no error from HwFindAdapter: the refusal came from the video port itself.
        if (m.findStatus == NO_ERROR) {
            return fail("VideoPortInitialize refused the miniport's initialisation data (status " + Hex(status) + ")");
        }
        std::string why = "HwFindAdapter failed with " + StatusName(m.findStatus) + " (" +
                          std::to_string(m.findStatus) + "): ";
        if (m.findStatus == ERROR_DEV_NOT_EXIST) {
            why += "no usable QX4R board was found; " + DeviceList();
        } else {
            why += "the board could not be set up; " + DeviceList();
        }
        return fail(why);
    }
    // Runs before booted is set, so MiniportRequest still turns requests away while the board is
    // being initialised.
    if (!m.init.HwInitialize(m.extension)) {
        return fail("HwInitialize failed: " + FirmwareFailure(m.trace));
    }
    {
        Lock lock(m.lock);
        m.booted = true;
    }
    if (facts != nullptr) {
        *facts = MiniportBootFacts();
        // Facts that cannot be read keep their defaults; they do not make the boot fail.
        CollectFacts(facts);
    }
    return true;
}

uint32_t MiniportRequest(uint32_t ioControlCode, const void* input, uint32_t inputBytes, void* output,
                         uint32_t outputBytes, uint32_t* bytesReturned)
{
    Machine& m = TheMachine();
    // Taken before booted is tested and held through the request. MiniportShutdown needs the same
    // mutex, so the machine cannot disappear between the test and the call, although the inner
    // lock is released early.
    std::lock_guard<std::mutex> serial(m.startIo);
    {
        Lock lock(m.lock);
        if (!m.booted) {
            if (bytesReturned != nullptr) {
                *bytesReturned = 0;
            }
            return ERROR_DEV_NOT_EXIST;
        }
    }
    return Request(ioControlCode, input, inputBytes, output, outputBytes, bytesReturned);
}

void MiniportShutdown()
{
    std::lock_guard<std::mutex> serial(bootLock);
    Machine& m = TheMachine();
    // No request may be running while the machine goes down.
    std::lock_guard<std::mutex> requests(m.startIo);
    // The reset needs the extension and the loaded module, so it comes before ReleaseMachine. With
    // nothing booted it is skipped, and a repeated shutdown only clears what is already empty.
    if (m.booted && m.init.HwResetHw != nullptr) {
        m.init.HwResetHw(m.extension, 80, 50);
    }
    ReleaseMachine();
}

bool MiniportBooted()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    return m.booted;
}

void* MiniportDeviceExtension()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    // The pointer is good only until MiniportShutdown, which frees the extension.
    return m.booted ? m.extension : nullptr;
}

void FailVideoPortService(const std::string& service, int skip, int count, const std::string& detail,
                          uint32_t status)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    // Entries add up, so several services can have faults at once. They stay until
    // ClearVideoPortFaults or ReleaseMachine removes them.
    m.faults.push_back({service, detail, skip, count, status});
}

void SetNoMapRegisters(bool none)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    m.noMapRegisters = none;
}

void ClearVideoPortFaults()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    m.faults.clear();
    m.noMapRegisters = false;
}

// Mappings, buffers, files, pool blocks and MDLs are counted from the live tables at the moment of
// the call, so they show what is still held. The stall time and misuse values are running records
// that each boot restarts.
VideoPortCounters GetVideoPortCounters()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    VideoPortCounters counters;
    counters.stalledMicroseconds = m.stalledMicroseconds;
    for (const auto& entry : m.mappings) {
        if (entry.second.kind == vp::MappingKind::User) {
            counters.userMappings++;
        } else if (entry.second.kind == vp::MappingKind::DeviceBase) {
            counters.kernelMappings++;
        }
    }
    for (const vp::Segment& segment : m.segments) {
        if (!segment.board) {
            counters.commonBuffers++;
        }
    }
    counters.lastCommonBufferCached = m.lastCommonBufferCached;
    counters.openFiles = static_cast<uint32_t>(m.files.size());
    counters.poolBlocks = static_cast<uint32_t>(m.pool.size());
    counters.mdls = static_cast<uint32_t>(m.mdls.size());
    for (const auto& mdl : m.mdls) {
        // The mapped value tells whether the MDL is locked, so locked ones are counted here as
        // well as in mdls.
        counters.lockedMdls += mdl.second ? 1 : 0;
    }
    counters.misuse = m.misuse;
    counters.lastMisuse = m.lastMisuse;
    return counters;
}

std::vector<VideoPortMapping> UserMappings()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    std::vector<VideoPortMapping> list;
    for (const auto& entry : m.mappings) {
        if (entry.second.kind == vp::MappingKind::User) {
            list.push_back({entry.second.address, entry.second.physical, static_cast<uint32_t>(entry.second.length),
                            entry.second.process, entry.second.writeCombined, entry.second.sequence});
        }
    }
    // Sorted by sequence number so that the result does not depend on the order of the mapping
    // table.
    std::sort(list.begin(), list.end(),
              [](const VideoPortMapping& a, const VideoPortMapping& b) { return a.sequence < b.sequence; });
    return list;
}

std::vector<RegistryWrite> RegistryWritesThisBoot()
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    // Returns a copy made under the lock. The list survives a shutdown and is emptied when the
    // next boot sets up the machine.
    return m.registryWrites;
}

}  // namespace standin
