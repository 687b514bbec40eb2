// The machine's PCI bus as the video-port stand-in sees it: the functions on the bus with their
// configuration space and memory ranges, and register and memory accesses by physical address.
// The board model implements it; the video port maps its memory into kernel and process
// address space and turns every register access of the miniport into a call here.
//
// Plain C++ types only: this header is used next to the Win32 stand-in and next to the DDK
// stand-in headers.
#ifndef QX4R_STANDIN_BOARD_BUS_H
#define QX4R_STANDIN_BOARD_BUS_H

#include <cstdint>
#include <vector>

namespace standin {

// PCI slot numbers as the video port spells them: device number in bits 0-4, function in 5-7.
inline uint32_t PciSlot(uint32_t device, uint32_t function)
{
    return (device & 0x1F) | ((function & 7) << 5);
}

struct PciMemoryRange {
    uint64_t start = 0;
    uint32_t length = 0;
};

// A device as the bus enumerates it (the identifiers its resources were assigned for).
struct PciDevice {
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint32_t slot = 0;  // function 0 of the device
    std::vector<PciMemoryRange> ranges;
};

// A physical memory range the bus decodes, backed by a file that can be mapped (shared) any
// number of times: every mapping sees the same memory.
struct PhysicalWindow {
    uint64_t start = 0;
    uint64_t length = 0;
    int fd = -1;
    uint64_t fdOffset = 0;
};

// The host's memory as the board reaches it by bus (logical) address, for its DMA engine.
class HostMemory {
public:
    virtual ~HostMemory() = default;
    // The host's address of `length` bytes at bus address `logical`, or null when that range
    // is not one contiguous common buffer.
    virtual void* Translate(uint64_t logical, uint64_t length) = 0;
};

class BoardBus {
public:
    virtual ~BoardBus() = default;

    virtual std::vector<PciDevice> Devices() = 0;
    // Configuration space; returns the bytes transferred, 0 when nothing answers at `slot`.
    virtual uint32_t ReadConfig(uint32_t slot, uint32_t offset, void* buffer, uint32_t length) = 0;
    virtual uint32_t WriteConfig(uint32_t slot, uint32_t offset, const void* buffer, uint32_t length) = 0;

    virtual std::vector<PhysicalWindow> Windows() = 0;
    // Accesses inside a window; width is 1, 2 or 4 bytes. A block access moves consecutive
    // 32-bit words.
    virtual uint32_t Read(uint64_t physical, int width) = 0;
    virtual void Write(uint64_t physical, uint32_t value, int width) = 0;
    virtual void ReadBlock(uint64_t physical, uint32_t* words, uint32_t count) = 0;
    virtual void WriteBlock(uint64_t physical, const uint32_t* words, uint32_t count) = 0;

    // The video port attaches the host's memory at boot and detaches it (null) at shutdown.
    virtual void AttachHostMemory(HostMemory* memory) = 0;
};

}  // namespace standin

#endif
