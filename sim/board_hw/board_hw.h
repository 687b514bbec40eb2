// The board's hardware as the miniport programs it: PCI configuration space of the board and
// its auxiliary device, register blocks A and B, the RGB561 RAMDAC behind its four ports, the
// GP control registers, the download port and the GP memory window with the GPs' start-up
// mailboxes. It sits on the video port's bus (standin::BoardBus); every register write is
// logged so tests can compare it with the miniport's sequences.
//
// The model is independent of the miniport: it shares only common/ with it.
#ifndef QX4R_SIM_BOARD_HW_H
#define QX4R_SIM_BOARD_HW_H

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/miniport.h"
#include "standin/board_bus.h"

namespace board_hw {

// Offsets in the board's memory range.
constexpr uint32_t kRangeLength = 0x4000000;
constexpr uint32_t kBlockA = 0x0F00000;
constexpr uint32_t kBlockASize = 0x10000;
constexpr uint32_t kRamdac = kBlockA + 0xC00;
constexpr uint32_t kBlockB = 0x0F80000;
constexpr uint32_t kBlockBSize = 0x50000;
constexpr uint32_t kGpArea = 0x3000000;
constexpr uint32_t kGpMemory = kGpArea + 0x400000;
constexpr uint32_t kGpMemorySize = 0x100000;
constexpr uint32_t kGpControl = kGpArea + 0x600000;
constexpr uint32_t kGpControlSize = 0x200;
constexpr uint32_t kGpDownload = kGpArea + 0x680000;
constexpr uint32_t kGpDownloadSize = 0x100;
constexpr uint32_t kAuxiliaryLength = 0x10000;
constexpr uint16_t kVendorId = 0x5A17;
constexpr uint16_t kDeviceQX4R = 0x00E1;
constexpr uint16_t kDeviceQX4M = 0x00E2;
constexpr uint16_t kDeviceAuxiliary = 0x00E3;
constexpr uint32_t kBoardSlot = 2;
constexpr uint32_t kSecondBoardSlot = 3;
constexpr uint32_t kAuxiliarySlot = 4;

// How a GP's start-up code misbehaves, for tests of the miniport's waits.
enum class GpFault {
    None,
    NeverReady,     // never leaves its ready signature
    NeverAnswers,   // takes no notice of the handshake word
    NeverReleases   // answers but never clears mailbox word 8
};

struct BoardConfig {
    bool boardPresent = true;
    uint16_t deviceId = kDeviceQX4R;
    bool secondBoard = false;        // another board (the other variant) in the next slot
    bool auxiliaryDevice = false;    // the 0x00E3 function with its own range
    bool configOnFunction1 = false;  // the board's configuration space answers only on function 1
    bool configMismatch = false;     // no function of the slot answers with the board's identifiers
    bool statusReady = true;         // block A register 0xE00 bit 12
    uint8_t presenceMask = 0x0F;     // GPs fitted (register 0x100 reads it inverted)
    std::array<GpFault, 8> gpFaults{};
    // The GPs' start-up code: what a started GP leaves in its mailbox, what the host must write,
    // and the answer.
    uint32_t readySignature = QX4R_GP_READY_SIGNATURE;
    uint32_t handshakeWord = QX4R_GP_HANDSHAKE_WORD;
    uint32_t handshakeAnswer = QX4R_GP_HANDSHAKE_ANSWER;
    int mailboxReadsBeforeChange = 2;  // mailbox reads a GP takes to start and to answer
    int downloadBusyReads = 0;         // status reads the download port is busy before each word
    bool downloadNeverReady = false;
    bool gpsStarted = false;           // GP control register 4 already reads 0x80010 (warm start)
    uint8_t firmwareLatency = 0x20;    // latency timer as the machine's firmware left it
    uint32_t expansionRom = 0xFFFE0001;
    uint64_t rangeStart = 0xE0000000;
    uint64_t auxiliaryStart = 0xE8000000;
    uint32_t dmaStatus = 0x1E0;        // block B register 0x10: the DMA engine idle
};

struct RegisterWrite {
    uint32_t offset;  // in the board's range
    uint32_t value;
    uint8_t width;
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour& other) const = default;
};

class BoardHardware final : public standin::BoardBus {
public:
    explicit BoardHardware(const BoardConfig& config = BoardConfig());
    ~BoardHardware() override;
    BoardHardware(const BoardHardware&) = delete;
    BoardHardware& operator=(const BoardHardware&) = delete;

    // ---- standin::BoardBus ----
    std::vector<standin::PciDevice> Devices() override;
    uint32_t ReadConfig(uint32_t slot, uint32_t offset, void* buffer, uint32_t length) override;
    uint32_t WriteConfig(uint32_t slot, uint32_t offset, const void* buffer, uint32_t length) override;
    std::vector<standin::PhysicalWindow> Windows() override;
    uint32_t Read(uint64_t physical, int width) override;
    void Write(uint64_t physical, uint32_t value, int width) override;
    void ReadBlock(uint64_t physical, uint32_t* words, uint32_t count) override;
    void WriteBlock(uint64_t physical, const uint32_t* words, uint32_t count) override;
    void AttachHostMemory(standin::HostMemory* memory) override;

    // ---- inspection ----
    const BoardConfig& Config() const { return config_; }
    std::vector<RegisterWrite> WriteLog() const;
    void ClearWriteLog();
    uint32_t ReadCount(uint32_t offset) const;  // reads of one register offset
    uint32_t Word(uint32_t offset) const;        // the word at an offset as last stored
    uint8_t RamdacRegister(uint32_t index) const;
    Colour RamdacColour(uint32_t index) const;
    uint32_t RamdacIndex() const;
    bool TableLoaded(uint32_t entry, uint32_t* value) const;  // block A 0xBB0 loads
    uint32_t GpMemoryWord(uint32_t index) const;
    uint32_t DownloadedWords() const;
    uint32_t DroppedDownloadWords() const;  // words written while the port was busy
    uint8_t ConfigByte(uint32_t slot, uint32_t offset) const;
    uint8_t* Memory() { return memory_; }
    uint64_t RangeStart() const { return config_.rangeStart; }
    standin::HostMemory* Host() const;
    // The GPs enabled by GP control register 8: the fitted ones of the mask last written, at
    // least 1; 1 before the register is written.
    int EnabledGps() const;
    // Told the enabled GP count at every write of the enable mask (under the board's lock: it
    // must not call back into the board).
    void SetEnabledGpsListener(std::function<void(int)> listener);
    // Tests: set memory bytes directly (a pattern to see what a clear leaves alone).
    void Fill(uint32_t offset, uint32_t length, uint8_t byte);

private:
    struct GpState {
        enum Phase { Off, Starting, Ready, Answering, Done } phase = Off;
        int delay = 0;
    };
    struct Function {
        uint32_t slot;
        std::array<uint8_t, 256> config;
        bool answers;
    };

    uint32_t ReadLocked(uint32_t offset, int width);
    void WriteLocked(uint32_t offset, uint32_t value, int width);
    void StoreWord(uint32_t offset, uint32_t value, int width);
    uint32_t LoadWord(uint32_t offset, int width) const;
    bool Logged(uint32_t offset) const;
    void StartGps();
    void MailboxRead(uint32_t gp);
    void MailboxWrite(uint32_t gp, uint32_t word, uint32_t value);
    void RamdacWrite(uint32_t port, uint32_t value);
    bool DownloadPortReady();
    int EnabledGpsLocked() const;
    Function* FindFunction(uint32_t slot);

    BoardConfig config_;
    mutable std::mutex lock_;
    int fd_ = -1;
    uint8_t* memory_ = nullptr;
    size_t memoryLength_ = 0;
    std::vector<Function> functions_;
    std::vector<RegisterWrite> log_;
    std::map<uint32_t, uint32_t> reads_;
    uint32_t retraceReads_ = 0;
    // RAMDAC
    uint32_t ramdacIndex_ = 0;
    uint32_t paletteComponent_ = 0;
    std::vector<uint8_t> ramdacRegisters_;
    std::vector<Colour> ramdacColours_;
    std::map<uint32_t, uint32_t> tableLoads_;
    // GPs
    std::array<GpState, 8> gps_{};
    uint32_t downloadIndex_ = 0;
    uint32_t downloaded_ = 0;
    uint32_t dropped_ = 0;
    int downloadBusy_ = 0;
    bool enableWritten_ = false;
    uint32_t enableMask_ = 0;
    std::function<void(int)> enabledListener_;
    standin::HostMemory* host_ = nullptr;
};

// ---- the GP firmware image ---------------------------------------------------------------------
// The image the project makes for the board model: 32-bit words stored most significant byte
// first, the first two words the revision; the board keeps the words as GP memory.
extern const char kFirmwareFileName[];
extern const uint32_t kFirmwareRevision[2];
std::vector<uint8_t> MakeFirmwareImage();
// Writes `bytes` to `path`, creating its folder.
bool WriteFirmwareFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// Writes the image to <root>/system32/<kFirmwareFileName> and names it in the registry value
// GPFWFileName under the miniport's device key.
bool InstallFirmwareImage(const std::string& root, std::string* error);

}  // namespace board_hw

#endif
