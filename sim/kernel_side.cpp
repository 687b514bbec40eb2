/*
 * Starts a simulated board and its miniport inside this process and hands their memory to the
 * display driver. Boot installs the firmware, starts the miniport on the board, sets a display
 * mode, maps video memory and the board apertures, and last creates the memory source that
 * DmaMemory gives out. After the start, Boot, the memory source and the aperture unmapping all
 * reach the miniport through Request, and what Boot learns is kept in facts_. Shutdown takes these
 * steps back while the miniport still runs, then stops it; the destructor calls it too.
 */
#include "sim/kernel_side.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "address32.h"
#include "standin/standin.h"

namespace sim {

namespace {

// Callers that don't need the byte count may pass null for returned; the count then goes to a
// local.
uint32_t Request(uint32_t code, const void* in, uint32_t inBytes, void* out, uint32_t outBytes, uint32_t* returned)
{
    uint32_t ignored = 0;
    return standin::MiniportRequest(code, in, inBytes, out, outBytes, returned ? returned : &ignored);
}

std::string Status(const char* what, uint32_t status)
{
    return std::string(what) + " failed with status " + std::to_string(status);
}

}  // namespace

// The display driver's memory: its SharedArea, the first block it asks for when it is created,
// is its own low memory; every later block is a DMA command buffer of the miniport, allocated
// and then mapped into this process, and freed by unmapping it and giving its record back.
class KernelSide::DmaSource final : public MemorySource {
public:
    DmaSource(uint32_t processHandle, bool gpPresent) : process_(processHandle), gpPresent_(gpPresent) {}

    // The flag, not the pointer, marks the first call, so once the shared area has been freed
    // later requests still get DMA buffers. Null is the answer to every failure.
    void* AllocateShared(std::size_t bytes) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sharedAreaGiven_) {
                sharedAreaGiven_ = true;
                sharedArea_ = standin::LowAlloc(bytes);
                return sharedArea_;
            }
        }
        // Without started geometry processors the miniport has no DMA buffers to give.
        if (!gpPresent_ || bytes == 0 || bytes > 0xFFFFFFFFu) {
            return nullptr;
        }
        // The check above bounds the size to 32 bits, so this cast loses nothing.
        uint32_t size = static_cast<uint32_t>(bytes);
        DmaBufferRecord record{};
        uint32_t returned = 0;
        // A short answer counts as a failure even with a good status, because the record would be
        // incomplete.
        if (Request(AllocateDmaBuffers, &size, sizeof(size), &record, sizeof(record), &returned) != NO_ERROR ||
            returned < sizeof(record)) {
            return nullptr;
        }
        // The request names the record array by a 32-bit address: it has to lie in low memory.
        auto* mapped = static_cast<DmaBufferRecord*>(HeapAlloc(GetProcessHeap(), 0, sizeof(record)));
        if (!mapped) {
            // From here on a failure must give the buffer back, since no entry in records_ names
            // it yet.
            Request(FreeDmaBuffers, &record, sizeof(record), nullptr, 0, nullptr);
            return nullptr;
        }
        *mapped = record;
        MapDmaBuffersInput map{process_, PackAddress32(mapped), sizeof(record)};
        uint32_t user = 0;
        uint32_t status = Request(MapDmaBuffers, &map, sizeof(map), &user, sizeof(user), &returned);
        // The heap copy serves only the mapping request; the local record is what gets stored for
        // the later free.
        HeapFree(GetProcessHeap(), 0, mapped);
        if (status != NO_ERROR || user == 0) {
            Request(FreeDmaBuffers, &record, sizeof(record), nullptr, 0, nullptr);
            return nullptr;
        }
        void* block = UnpackAddress32(user);
        std::memset(block, 0, bytes);
        // The lock is taken again only now, so the miniport requests run without it. The key is
        // the mapped address, which is what FreeShared receives.
        std::lock_guard<std::mutex> lock(mutex_);
        records_[block] = record;
        return block;
    }

    // An unknown block is ignored. The record leaves the map under the lock before any request is
    // made, so a second free of the same block finds nothing.
    void FreeShared(void* block, std::size_t bytes) override
    {
        DmaBufferRecord record{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (block == sharedArea_) {
                standin::LowFree(block, bytes);
                sharedArea_ = nullptr;
                return;
            }
            auto found = records_.find(block);
            if (found == records_.end()) {
                return;
            }
            record = found->second;
            records_.erase(found);
        }
        uint32_t user = PackAddress32(block);
        Request(UnmapDmaBuffers, &user, sizeof(user), nullptr, 0, nullptr);
        Request(FreeDmaBuffers, &record, sizeof(record), nullptr, 0, nullptr);
    }

private:
    uint32_t process_;
    bool gpPresent_;
    std::mutex mutex_;
    bool sharedAreaGiven_ = false;
    void* sharedArea_ = nullptr;
    std::map<void*, DmaBufferRecord> records_;
};

namespace {

// The machine's board: QX4R_GP_COUNT (1 to 8) fits that many geometry processors in place of
// the usual four.
board_hw::BoardConfig MachineBoard()
{
    board_hw::BoardConfig config;
    if (const char* count = std::getenv("QX4R_GP_COUNT")) {
        unsigned long n = std::strtoul(count, nullptr, 10);
        if (n >= 1 && n <= 8) {
            // Sets one bit per processor from bit 0 up: 3 gives (1 << 3) - 1 = 7, and 8 gives 255,
            // the most the 8-bit mask holds. An unset, non-numeric or out-of-range value leaves
            // the default mask.
            config.presenceMask = (uint8_t)((1u << n) - 1);
        }
    }
    return config;
}

}  // namespace

KernelSide::KernelSide() : hardware_(MachineBoard()) {}

KernelSide::~KernelSide()
{
    Shutdown();
}

// On failure error receives the reason, so it must not be null.
bool KernelSide::Boot(const std::string& root, std::string* error)
{
    if (!board_hw::InstallFirmwareImage(root, error)) {
        *error = "cannot install the GP firmware: " + *error;
        return false;
    }
    standin::MiniportBootOptions options;
    options.bus = &hardware_;
    if (!standin::MiniportBoot(options, &facts_.boot, error)) {
        *error = "the miniport did not start: " + *error;
        return false;
    }
    // Set as soon as the miniport runs, so that Shutdown still cleans up when a later step of Boot
    // fails.
    booted_ = true;

    // The largest 32-bit mode the miniport offers.
    uint32_t counts[2] = {0, 0};
    uint32_t returned = 0;
    uint32_t status = Request(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, counts, sizeof(counts), &returned);
    if (status != NO_ERROR || counts[0] == 0 || counts[1] < sizeof(VideoModeRecord)) {
        *error = Status("the mode count query", status);
        return false;
    }
    // counts holds the number of modes and the bytes per record. The miniport's records may be
    // longer than VideoModeRecord, so the loop steps by counts[1] and copies only the known front
    // part.
    std::vector<uint8_t> records(static_cast<std::size_t>(counts[0]) * counts[1]);
    status = Request(QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, records.data(),
                     static_cast<uint32_t>(records.size()), &returned);
    if (status != NO_ERROR) {
        *error = Status("the mode query", status);
        return false;
    }
    bool found = false;
    for (uint32_t i = 0; i < counts[0]; ++i) {
        VideoModeRecord mode;
        std::memcpy(&mode, records.data() + static_cast<std::size_t>(i) * counts[1], sizeof(mode));
        // Depth is summed over the planes: one plane of 32 bits and four of 8 both qualify.
        uint32_t bits = mode.planes * mode.bitsPerPlane;
        // The largest area within 2048 by 2048 wins: 1280x1024 (1310720 pixels) replaces 1024x768
        // (786432). Among equal areas the first one listed stays.
        if (bits == 32 && mode.visibleWidth <= 2048 && mode.visibleHeight <= 2048 &&
            (!found || mode.visibleWidth * mode.visibleHeight > facts_.mode.visibleWidth * facts_.mode.visibleHeight)) {
            facts_.mode = mode;
            found = true;
        }
    }
    if (!found) {
        *error = "the miniport offers no 32-bit mode";
        return false;
    }
    uint32_t modeIndex = facts_.mode.modeIndex;
    status = Request(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, &modeIndex, sizeof(modeIndex), nullptr, 0, nullptr);
    if (status != NO_ERROR) {
        *error = Status("setting the mode", status);
        return false;
    }
    VideoMemoryRequest32 memory{0};
    uint8_t shared[sizeof(VideoMemoryInformation32)] = {};
    // One buffer carries both request and answer, so it has the size of the larger answer and the
    // request is copied to its front.
    std::memcpy(shared, &memory, sizeof(memory));
    status = Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, shared, sizeof(memory), shared, sizeof(shared), &returned);
    if (status != NO_ERROR) {
        *error = Status("mapping video memory", status);
        return false;
    }
    std::memcpy(&facts_.videoMemory, shared, sizeof(facts_.videoMemory));

    // This handle goes to the miniport and to the memory source, so it stays open until Shutdown.
    process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    ApertureMapBlock apertures{};
    apertures.processHandle = PackAddress32(process_);
    status = Request(MapBoardApertures, &apertures, sizeof(apertures), &apertures, sizeof(apertures), &returned);
    // Without started geometry processors the miniport refuses the apertures: there is no GP
    // to render with, and the client driver's command buffers cannot be had either.
    facts_.gpPresent = status == NO_ERROR && apertures.firmwareReady;
    // A refusal doesn't fail Boot. A granted mapping is kept even when the firmware isn't ready,
    // because Shutdown must still unmap it.
    if (status == NO_ERROR) {
        facts_.apertures = apertures;
    }
    dma_ = std::make_shared<DmaSource>(PackAddress32(process_), facts_.gpPresent);
    return true;
}

// Null until Boot has succeeded and again after Shutdown.
std::shared_ptr<MemorySource> KernelSide::DmaMemory()
{
    return dma_;
}

// Does nothing unless the miniport was started, so repeated calls are harmless. The apertures are
// unmapped before the miniport stops, as that takes a request to it, and the process handle is
// closed last.
void KernelSide::Shutdown()
{
    if (!booted_) {
        return;
    }
    dma_.reset();
    if (facts_.apertures.processHandle) {
        Request(UnmapBoardApertures, &facts_.apertures, sizeof(facts_.apertures), nullptr, 0, nullptr);
        facts_.apertures = ApertureMapBlock{};
    }
    standin::MiniportShutdown();
    if (process_) {
        CloseHandle(process_);
        process_ = nullptr;
    }
    booted_ = false;
}

}  // namespace sim
