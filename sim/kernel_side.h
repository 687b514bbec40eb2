// The kernel side of the workstation as the display driver sees it at enable time: the video
// port loads the miniport against the board, the display driver sets a mode, maps video memory
// and the board's apertures, and takes its DMA buffers from the miniport's requests.
#ifndef QX4R_SIM_KERNEL_SIDE_H
#define QX4R_SIM_KERNEL_SIDE_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "miniport.h"
#include "sim/board/memory_source.h"
#include "sim/board_hw/board_hw.h"
#include "standin/videoport_boot.h"

namespace sim {

struct KernelFacts {
    standin::MiniportBootFacts boot;
    VideoModeRecord mode{};            // the mode the display driver set
    VideoMemoryInformation32 videoMemory{};
    ApertureMapBlock apertures{};
    bool gpPresent = false;            // the firmware ready flag of the aperture map
};

class KernelSide {
public:
    KernelSide();
    ~KernelSide();
    KernelSide(const KernelSide&) = delete;
    KernelSide& operator=(const KernelSide&) = delete;

    // Installs the firmware image under the root's system32, boots the miniport, sets the
    // largest 32-bit mode and maps what the display driver needs. False with a sentence in
    // `error` when the board cannot be brought up.
    bool Boot(const std::string& root, std::string* error);
    void Shutdown();

    const KernelFacts& Facts() const { return facts_; }
    // DMA buffers from AllocateDmaBuffers, mapped into the process with MapDmaBuffers.
    std::shared_ptr<MemorySource> DmaMemory();
    board_hw::BoardHardware& Hardware() { return hardware_; }

private:
    class DmaSource;
    board_hw::BoardHardware hardware_;
    KernelFacts facts_;
    bool booted_ = false;
    HANDLE process_ = nullptr;
    std::shared_ptr<DmaSource> dma_;
};

}  // namespace sim

#endif
