// The board's registers, RAMDAC, GP start-up code and download port.
#include "board_hw.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace board_hw {

namespace {

constexpr uint32_t kRamdacIndexLow = kRamdac + 0x0;
constexpr uint32_t kRamdacIndexHigh = kRamdac + 0x4;
constexpr uint32_t kRamdacData = kRamdac + 0x8;
constexpr uint32_t kRamdacPalette = kRamdac + 0xC;
// Reads of this register are made up on the spot by ReadLocked, as are those of kDmaStatusRegister
// and kGpStatus, so a value written to them is stored but never read back through the bus.
constexpr uint32_t kStatusRegister = kBlockA + 0xE00;
constexpr uint32_t kTableLoadPort = kBlockA + 0xBB0;
constexpr uint32_t kDmaStatusRegister = kBlockB + 0x10;
constexpr uint32_t kGpStartControl = kGpControl + 0x04;
constexpr uint32_t kGpStatus = kGpControl + 0x100;
constexpr uint32_t kGpEnableMask = kGpControl + 0x08;
constexpr uint32_t kGpDownloadReset = kGpControl + 0x84;
constexpr uint32_t kDownloadData = kGpDownload + 0x40;
constexpr uint32_t kGpStarted = 0x80010;
constexpr uint32_t kMailboxBytes = 32;
// Eight mailboxes of 32 bytes fill the first 256 bytes of GP memory; GP 2, for example, owns bytes
// 0x40 to 0x5F.
constexpr uint32_t kMailboxArea = 8 * kMailboxBytes;
constexpr uint32_t kDownloadReadyBits = 0x000F0000;

// The end is exclusive. Testing offset >= start first keeps the unsigned subtraction from
// wrapping, and comparing the difference avoids computing start + size.
bool Inside(uint32_t offset, uint32_t start, uint32_t size)
{
    return offset >= start && offset - start < size;
}

// Stores least significant byte first, as PCI configuration space requires: 0x02000006 becomes 06
// 00 00 02. The caller must keep offset + 3 below 256.
void PutWord(std::array<uint8_t, 256>& config, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        config[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Bytes not set here stay zero. With device 0x00E1 the first word is 0x00E15A17: the device in the
// high half, the vendor in the low.
std::array<uint8_t, 256> ConfigSpace(uint16_t deviceId, uint64_t rangeStart, const BoardConfig& config)
{
    std::array<uint8_t, 256> space{};
    PutWord(space, 0x00, kVendorId | (uint32_t(deviceId) << 16));
    PutWord(space, 0x04, 0x02000006);    // memory space and bus master on; status: medium timing
    PutWord(space, 0x08, 0x03800001);    // revision 1, class: other display controller
    space[0x0D] = config.firmwareLatency;
    // The base address register holds 32 bits, so a range start above 4 GB would lose its high
    // half here.
    PutWord(space, 0x10, static_cast<uint32_t>(rangeStart));
    PutWord(space, 0x2C, 0x00015A17);    // subsystem
    PutWord(space, 0x30, config.expansionRom);
    space[0x3C] = 11;
    space[0x3D] = 1;
    return space;
}

}  // namespace

// Throws when the memory cannot be made or mapped. The functions built here are never added to or
// removed later, which is why FindFunction can hand out pointers into the vector.
BoardHardware::BoardHardware(const BoardConfig& config)
    : config_(config), ramdacRegisters_(0x10000, 0), ramdacColours_(0x10000)
{
    // One file backs both ranges: the board's at offset 0 and the auxiliary device's right behind
    // it at 0x4000000. It starts zero-filled, so a register nobody wrote loads as 0.
    memoryLength_ = kRangeLength + kAuxiliaryLength;
    fd_ = memfd_create("qx4r-board", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(memoryLength_)) != 0) {
        throw std::runtime_error("board memory cannot be created");
    }
    // The mapping must be shared: Windows() hands out the same descriptor, and a private mapping
    // would hide stores made through one view from the other.
    void* view = mmap(nullptr, memoryLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        throw std::runtime_error("board memory cannot be mapped");
    }
    memory_ = static_cast<uint8_t*>(view);

    if (config_.boardPresent) {
        // With configOnFunction1, function 0 is still listed but does not answer, so it reads as
        // all ones and a driver has to go on to function 1 to find the identifiers.
        functions_.push_back({standin::PciSlot(kBoardSlot, 0),
                              ConfigSpace(config_.deviceId, config_.rangeStart, config_),
                              !config_.configOnFunction1 && !config_.configMismatch});
        if (config_.configOnFunction1) {
            functions_.push_back({standin::PciSlot(kBoardSlot, 1),
                                  ConfigSpace(config_.deviceId, config_.rangeStart, config_), true});
        }
    }
    if (config_.secondBoard) {
        uint16_t other = config_.deviceId == kDeviceQX4R ? kDeviceQX4M : kDeviceQX4R;
        // The second board's range follows the first one's, at 0xE4000000 by default. It exists
        // only for enumeration and configuration cycles: Decoded and Windows give it no memory.
        functions_.push_back(
            {standin::PciSlot(kSecondBoardSlot, 0), ConfigSpace(other, config_.rangeStart + kRangeLength, config_), true});
    }
    if (config_.auxiliaryDevice) {
        functions_.push_back({standin::PciSlot(kAuxiliarySlot, 0),
                              ConfigSpace(kDeviceAuxiliary, config_.auxiliaryStart, config_), true});
    }
    if (config_.gpsStarted) {
        // Stored directly instead of through WriteLocked, so a warm start leaves no log entry and
        // does not run StartGps; the GPs stay in phase Off and their mailboxes stay silent.
        StoreWord(kGpStartControl, kGpStarted, 4);
    }
}

BoardHardware::~BoardHardware()
{
    if (memory_ != nullptr) {
        munmap(memory_, memoryLength_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

// ---- PCI ---------------------------------------------------------------------------------------------
std::vector<standin::PciDevice> BoardHardware::Devices()
{
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<standin::PciDevice> devices;
    if (config_.boardPresent) {
        devices.push_back({kVendorId, config_.deviceId, standin::PciSlot(kBoardSlot, 0),
                           {{config_.rangeStart, kRangeLength}}});
    }
    if (config_.secondBoard) {
        uint16_t other = config_.deviceId == kDeviceQX4R ? kDeviceQX4M : kDeviceQX4R;
        devices.push_back({kVendorId, other, standin::PciSlot(kSecondBoardSlot, 0),
                           {{config_.rangeStart + kRangeLength, kRangeLength}}});
    }
    if (config_.auxiliaryDevice) {
        devices.push_back({kVendorId, kDeviceAuxiliary, standin::PciSlot(kAuxiliarySlot, 0),
                           {{config_.auxiliaryStart, kAuxiliaryLength}}});
    }
    return devices;
}

// The caller holds lock_. Returns null for a slot and function number that no device occupies.
BoardHardware::Function* BoardHardware::FindFunction(uint32_t slot)
{
    for (Function& function : functions_) {
        if (function.slot == slot) {
            return &function;
        }
    }
    return nullptr;
}

// Returns the number of bytes delivered. A read crossing the end is cut short: 4 bytes at 0xFE
// give 2. An absent function or an offset past 255 gives 0 and leaves the buffer untouched.
uint32_t BoardHardware::ReadConfig(uint32_t slot, uint32_t offset, void* buffer, uint32_t length)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (offset >= 256) {
        return 0;
    }
    length = std::min<uint32_t>(length, 256 - offset);
    Function* function = FindFunction(slot);
    if (function == nullptr) {
        return 0;
    }
    if (!function->answers) {
        // A function that does not decode its configuration cycles reads as all ones.
        std::memset(buffer, 0xFF, length);
        return length;
    }
    std::memcpy(buffer, function->config.data() + offset, length);
    return length;
}

uint32_t BoardHardware::WriteConfig(uint32_t slot, uint32_t offset, const void* buffer, uint32_t length)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (offset >= 256) {
        return 0;
    }
    length = std::min<uint32_t>(length, 256 - offset);
    Function* function = FindFunction(slot);
    if (function == nullptr) {
        return 0;
    }
    // A function that does not answer swallows the write but still reports the full length,
    // matching ReadConfig, which returns ones for it and not a short count.
    if (!function->answers) {
        return length;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; i++) {
        uint32_t at = offset + i;
        // Identifiers, class and header type are read-only.
        if (at < 0x04 || (at >= 0x08 && at < 0x0C) || at == 0x0E || (at >= 0x2C && at < 0x30)) {
            continue;
        }
        function->config[at] = bytes[i];
    }
    return length;
}

// Shows the stored byte even for a function that does not answer, unlike ReadConfig; 0xFF means
// there is no such function or offset.
uint8_t BoardHardware::ConfigByte(uint32_t slot, uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(lock_);
    for (const Function& function : functions_) {
        if (function.slot == slot && offset < 256) {
            return function.config[offset];
        }
    }
    return 0xFF;
}

// ---- memory ------------------------------------------------------------------------------------------
std::vector<standin::PhysicalWindow> BoardHardware::Windows()
{
    std::vector<standin::PhysicalWindow> windows;
    if (config_.boardPresent) {
        windows.push_back({config_.rangeStart, kRangeLength, fd_, 0});
    }
    if (config_.auxiliaryDevice) {
        windows.push_back({config_.auxiliaryStart, kAuxiliaryLength, fd_, kRangeLength});
    }
    return windows;
}

// Only the pointer is kept; the board never frees it, and Host() returns null until one is
// attached.
void BoardHardware::AttachHostMemory(standin::HostMemory* memory)
{
    std::lock_guard<std::mutex> lock(lock_);
    host_ = memory;
}

standin::HostMemory* BoardHardware::Host() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return host_;
}

// Copies the low-order bytes of the value on a little-endian host and drops a store that would
// pass the end. Width must not exceed 4, the size of the value.
void BoardHardware::StoreWord(uint32_t offset, uint32_t value, int width)
{
    if (offset + width > memoryLength_) {
        return;
    }
    std::memcpy(memory_ + offset, &value, width);
}

// Narrow loads are zero-extended. Past the end the result is 0, while an address that no range
// decodes gives all ones in Read.
uint32_t BoardHardware::LoadWord(uint32_t offset, int width) const
{
    uint32_t value = 0;
    if (offset + width <= memoryLength_) {
        std::memcpy(&value, memory_ + offset, width);
    }
    return value;
}

// Register writes are logged; writes to the frame, depth and texture memories are not.
bool BoardHardware::Logged(uint32_t offset) const
{
    // This test also decides which reads are counted. Of GP memory only the mailboxes qualify, so
    // ordinary program words written to the window do not swell the log.
    return Inside(offset, kBlockA, kBlockASize) || Inside(offset, kBlockB, kBlockBSize) ||
           Inside(offset, kGpControl, kGpControlSize) || Inside(offset, kGpDownload, kGpDownloadSize) ||
           Inside(offset, kGpMemory, kMailboxArea);
}

// Turns a physical address into an offset in the single backing memory: with the default ranges
// 0xE0F00E00 becomes 0xF00E00 and 0xE8000010 becomes 0x4000010. On false the offset is not set and
// must not be used.
static bool Decoded(uint64_t physical, const BoardConfig& config, uint32_t* offset)
{
    if (config.boardPresent && physical >= config.rangeStart && physical - config.rangeStart < kRangeLength) {
        *offset = static_cast<uint32_t>(physical - config.rangeStart);
        return true;
    }
    if (config.auxiliaryDevice && physical >= config.auxiliaryStart &&
        physical - config.auxiliaryStart < kAuxiliaryLength) {
        *offset = static_cast<uint32_t>(kRangeLength + (physical - config.auxiliaryStart));
        return true;
    }
    return false;
}

// Not a passive look: a read can toggle the retrace bit, use up a busy count or move a GP forward.
// Tests that must not disturb the board use Word() instead. Undecoded addresses give all ones at
// any width.
uint32_t BoardHardware::Read(uint64_t physical, int width)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t offset;
    if (!Decoded(physical, config_, &offset)) {
        return 0xFFFFFFFF;
    }
    return ReadLocked(offset, width);
}

void BoardHardware::Write(uint64_t physical, uint32_t value, int width)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t offset;
    if (Decoded(physical, config_, &offset)) {
        WriteLocked(offset, value, width);
    }
}

// Only the first address is decoded; the rest follow in offset space. Each word goes through
// ReadLocked, so a block read has the same side effects as single reads.
void BoardHardware::ReadBlock(uint64_t physical, uint32_t* words, uint32_t count)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t offset;
    if (!Decoded(physical, config_, &offset)) {
        std::memset(words, 0xFF, count * sizeof(uint32_t));
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        words[i] = ReadLocked(offset + 4 * i, 4);
    }
}

void BoardHardware::WriteBlock(uint64_t physical, const uint32_t* words, uint32_t count)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t offset;
    if (!Decoded(physical, config_, &offset)) {
        return;
    }
    // Runs into plain memory (frame buffers and the like) are copied; anything touching a
    // register or the GP window goes word by word.
    uint64_t end = uint64_t(offset) + uint64_t(count) * 4;
    static const uint32_t special[][2] = {{kBlockA, kBlockASize}, {kBlockB, kBlockBSize}, {kGpMemory, kGpMemorySize},
                                          {kGpControl, kGpControlSize}, {kGpDownload, kGpDownloadSize}};
    // The fast copy is unchecked, so it is allowed only for runs ending within the board's range;
    // writes to the auxiliary range go word by word, where StoreWord checks the bounds.
    bool plainMemory = end <= kRangeLength;
    for (const auto& region : special) {
        // Overlap of two half-open ranges. Two words at 0xEFFFFC end at 0xF00004, past the start
        // of block A, so even this run with one plain word goes through WriteLocked.
        if (offset < uint64_t(region[0]) + region[1] && end > region[0]) {
            plainMemory = false;
        }
    }
    if (plainMemory) {
        std::memcpy(memory_ + offset, words, count * sizeof(uint32_t));
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        WriteLocked(offset + 4 * i, words[i], 4);
    }
}

// All or nothing: a length that does not fit changes no byte. It goes past the log and the GP
// logic, so filling the mailboxes or registers triggers nothing.
void BoardHardware::Fill(uint32_t offset, uint32_t length, uint8_t byte)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (offset < memoryLength_ && length <= memoryLength_ - offset) {
        std::memset(memory_ + offset, byte, length);
    }
}

// ---- register reads ------------------------------------------------------------------------------------
uint32_t BoardHardware::ReadLocked(uint32_t offset, int width)
{
    if (Logged(offset)) {
        reads_[offset]++;
    }
    if (offset == kStatusRegister) {
        // Bit 12: the board is up. Bit 0: vertical retrace, which comes and goes as the
        // register is polled.
        retraceReads_++;
        return (config_.statusReady ? 0x1000u : 0u) | (retraceReads_ & 1u);
    }
    if (offset == kDmaStatusRegister) {
        return config_.dmaStatus;
    }
    if (offset == kGpStatus) {
        // A fitted GP reads as 0. Mask 0x0F gives 0xF0, or 0xF00F0 once the download port is
        // ready.
        uint32_t status = ~uint32_t(config_.presenceMask) & 0xFF;
        if (DownloadPortReady()) {
            status |= kDownloadReadyBits;
        }
        return status;
    }
    if (Inside(offset, kGpMemory, kMailboxArea)) {
        // Runs before the load, so the very read that completes a delay already returns the new
        // mailbox contents. A read anywhere in the 32 bytes counts as a poll.
        MailboxRead((offset - kGpMemory) / kMailboxBytes);
    }
    return LoadWord(offset, width);
}

// Each call while busy uses up one count, so only polling the status register frees the port. With
// downloadBusyReads at 2, two polls after a word report busy and the third reports ready.
bool BoardHardware::DownloadPortReady()
{
    if (config_.downloadNeverReady) {
        return false;
    }
    if (downloadBusy_ > 0) {
        downloadBusy_--;
        return false;
    }
    return true;
}

// ---- register writes -------------------------------------------------------------------------------------
void BoardHardware::WriteLocked(uint32_t offset, uint32_t value, int width)
{
    if (Logged(offset)) {
        log_.push_back({offset, value, static_cast<uint8_t>(width)});
    }
    if (Inside(offset, kRamdac, 0x10)) {
        RamdacWrite(offset, value & 0xFF);
        return;
    }
    if (offset == kTableLoadPort) {
        // The high half is the entry and the low half its value: 0x00120034 loads 0x34 into entry
        // 0x12. A later load of the same entry replaces the earlier one.
        tableLoads_[value >> 16] = value & 0xFFFF;
        return;
    }
    if (offset == kDownloadData) {
        // The download port feeds the GPs' memory word by word from the start of the window.
        if (config_.downloadNeverReady || downloadBusy_ > 0 || downloadIndex_ >= kGpMemorySize / 4) {
            dropped_++;
            return;
        }
        // Stored directly, so words landing in the mailbox area at the start of the window are not
        // taken for a host's handshake.
        StoreWord(kGpMemory + 4 * downloadIndex_, value, 4);
        downloadIndex_++;
        downloaded_++;
        downloadBusy_ = config_.downloadBusyReads;
        return;
    }
    // The store precedes the reactions below because these may write the same memory: with no
    // delay set, a GP answers inside MailboxWrite, and storing afterwards would overwrite its
    // answer.
    StoreWord(offset, value, width);
    if (offset == kGpStartControl && value == kGpStarted) {
        StartGps();
    } else if (offset == kGpDownloadReset && value == 0) {
        // Rewinds the window for another download; the downloaded and dropped totals keep running.
        downloadIndex_ = 0;
    } else if (offset == kGpEnableMask) {
        enableWritten_ = true;
        enableMask_ = value;
        if (enabledListener_) {
            enabledListener_(EnabledGpsLocked());
        }
    } else if (Inside(offset, kGpMemory, kMailboxArea)) {
        uint32_t inWindow = offset - kGpMemory;
        // Splits the offset into GP number and byte position within its mailbox: 0x48 is byte 8 of
        // GP 2.
        MailboxWrite(inWindow / kMailboxBytes, inWindow % kMailboxBytes, value);
    }
}

// The value arrives already cut to 8 bits. The index stays within 16 bits, wrapping from 0xFFFF to
// 0, and both tables hold 0x10000 entries, so every index is valid. Writing 0x20 to the low port
// and 0x01 to the high one selects 0x120.
void BoardHardware::RamdacWrite(uint32_t port, uint32_t value)
{
    // Setting either half of the index starts a new palette entry; both data ports advance
    // the index, the palette port after the third colour component.
    switch (port) {
    case kRamdacIndexLow:
        ramdacIndex_ = (ramdacIndex_ & 0xFF00) | value;
        paletteComponent_ = 0;
        break;
    case kRamdacIndexHigh:
        ramdacIndex_ = (ramdacIndex_ & 0x00FF) | (value << 8);
        paletteComponent_ = 0;
        break;
    case kRamdacData:
        ramdacRegisters_[ramdacIndex_] = static_cast<uint8_t>(value);
        ramdacIndex_ = (ramdacIndex_ + 1) & 0xFFFF;
        break;
    case kRamdacPalette: {
        Colour& colour = ramdacColours_[ramdacIndex_];
        uint8_t* component = paletteComponent_ == 0 ? &colour.red : paletteComponent_ == 1 ? &colour.green : &colour.blue;
        *component = static_cast<uint8_t>(value);
        if (++paletteComponent_ == 3) {
            paletteComponent_ = 0;
            ramdacIndex_ = (ramdacIndex_ + 1) & 0xFFFF;
        }
        break;
    }
    default:
        break;
    }
}

// With GPs 0 to 3 fitted, mask 0x05 gives 2, while 0xF0 selects only absent ones and gives 1.
// Callers hold lock_.
int BoardHardware::EnabledGpsLocked() const
{
    // Only fitted GPs can be enabled; a mask enabling none leaves the board one to run on.
    if (!enableWritten_) {
        return 1;
    }
    return std::max(1, std::popcount(enableMask_ & config_.presenceMask & 0xFFu));
}

int BoardHardware::EnabledGps() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return EnabledGpsLocked();
}

// Replaces the previous listener, and an empty function turns reporting off. It is not called
// here: the current count has to be fetched with EnabledGps().
void BoardHardware::SetEnabledGpsListener(std::function<void(int)> listener)
{
    std::lock_guard<std::mutex> lock(lock_);
    enabledListener_ = std::move(listener);
}

// ---- the GPs' start-up code ----------------------------------------------------------------------------
void BoardHardware::StartGps()
{
    for (uint32_t gp = 0; gp < 8; gp++) {
        gps_[gp] = GpState();
        if ((config_.presenceMask & (1u << gp)) == 0 || config_.gpFaults[gp] == GpFault::NeverReady) {
            continue;
        }
        gps_[gp].phase = GpState::Starting;
        gps_[gp].delay = config_.mailboxReadsBeforeChange;
        // With no delay there is no read to wait for, so the change is made at once; MailboxRead
        // takes the delay below zero and falls through.
        if (gps_[gp].delay <= 0) {
            MailboxRead(gp);
        }
    }
}

// Moves a waiting GP on by one poll. With a delay of 2 the first read changes nothing and the
// second publishes the result. Off, Ready and Done ignore reads: Ready waits for a write, and Done
// lasts until the next start.
void BoardHardware::MailboxRead(uint32_t gp)
{
    GpState& state = gps_[gp];
    uint32_t mailbox = kGpMemory + gp * kMailboxBytes;
    if (state.phase == GpState::Starting) {
        if (--state.delay > 0) {
            return;
        }
        StoreWord(mailbox + 8, config_.readySignature, 4);
        StoreWord(mailbox + 4, config_.readySignature, 4);
        StoreWord(mailbox + 0, config_.readySignature, 4);
        state.phase = GpState::Ready;
    } else if (state.phase == GpState::Answering) {
        if (--state.delay > 0) {
            return;
        }
        StoreWord(mailbox + 0, config_.handshakeAnswer, 4);
        // Word 8 still holds the ready signature from the start, so skipping the clear leaves a
        // host that waits for zero there waiting on.
        if (config_.gpFaults[gp] != GpFault::NeverReleases) {
            StoreWord(mailbox + 8, 0, 4);
        }
        state.phase = GpState::Done;
    }
}

// Here word is a byte position. The handshake counts only once the GP is Ready; written earlier it
// is stored but has no effect and must be written again. Until the answer comes, word 0 reads back
// the host's own handshake.
void BoardHardware::MailboxWrite(uint32_t gp, uint32_t word, uint32_t value)
{
    GpState& state = gps_[gp];
    if (state.phase != GpState::Ready || word != 0 || value != config_.handshakeWord ||
        config_.gpFaults[gp] == GpFault::NeverAnswers) {
        return;
    }
    state.phase = GpState::Answering;
    state.delay = config_.mailboxReadsBeforeChange;
    if (state.delay <= 0) {
        MailboxRead(gp);
    }
}

// ---- inspection -------------------------------------------------------------------------------------------
std::vector<RegisterWrite> BoardHardware::WriteLog() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return log_;
}

// Starts a fresh measurement: read counts go with the log, but the download totals and the state
// of the hardware stay.
void BoardHardware::ClearWriteLog()
{
    std::lock_guard<std::mutex> lock(lock_);
    log_.clear();
    reads_.clear();
}

// Counts reads that began at exactly this offset, and only for offsets Logged accepts; others give
// 0.
uint32_t BoardHardware::ReadCount(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(lock_);
    auto it = reads_.find(offset);
    return it == reads_.end() ? 0 : it->second;
}

// Loads memory without ReadLocked, so it neither counts as a read nor advances a GP, and for the
// status registers it shows the stored word, not the made-up one.
uint32_t BoardHardware::Word(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return LoadWord(offset, 4);
}

uint8_t BoardHardware::RamdacRegister(uint32_t index) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return ramdacRegisters_[index & 0xFFFF];
}

Colour BoardHardware::RamdacColour(uint32_t index) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return ramdacColours_[index & 0xFFFF];
}

uint32_t BoardHardware::RamdacIndex() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return ramdacIndex_;
}

// Entry is the high half of the word written to the port. When it was never loaded, value is left
// as it was.
bool BoardHardware::TableLoaded(uint32_t entry, uint32_t* value) const
{
    std::lock_guard<std::mutex> lock(lock_);
    auto it = tableLoads_.find(entry);
    if (it == tableLoads_.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

// The index counts words, not bytes, and looking at a mailbox this way does not count as a poll.
uint32_t BoardHardware::GpMemoryWord(uint32_t index) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return LoadWord(kGpMemory + 4 * index, 4);
}

uint32_t BoardHardware::DownloadedWords() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return downloaded_;
}

// Includes words refused because the port never becomes ready or the window is full.
uint32_t BoardHardware::DroppedDownloadWords() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return dropped_;
}

}  // namespace board_hw
