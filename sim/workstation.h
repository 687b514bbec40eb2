// The simulated workstation: boots the "kernel side" of the machine in this process (the
// registry's driver registration, the board and its display driver) before an application
// loads the client driver, and takes it down again.
#ifndef QX4R_SIM_WORKSTATION_H
#define QX4R_SIM_WORKSTATION_H

#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/board/firmware.h"
#include "sim/board/memory_source.h"
#include "sim/display/display_driver.h"
#include "sim/kernel_side.h"

namespace sim {

struct WorkstationOptions {
    // The workstation root folder (created when missing); empty keeps QX4R_ROOT as it is.
    std::string root;
    // Where the SharedArea and command buffers come from; null: the miniport's DMA buffers.
    std::shared_ptr<MemorySource> memory;
    // Rows of texture memory 2-D textures may use; 0: the environment's QX4R_TEXTURE_ROWS, else all.
    uint32_t textureRows = 0;
};

class Workstation {
public:
    Workstation() = default;
    ~Workstation();
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;

    // False, with the reason in `error`, when the workstation cannot come up (another one is
    // booted in this process, the root or the registry cannot be written).
    bool Boot(const WorkstationOptions& options = {}, std::string* error = nullptr);
    // Uninstalls the display driver and stops the board; a later Boot starts afresh.
    void Shutdown();
    bool Booted() const { return display_ != nullptr; }

    Board& board() { return *board_; }
    FirmwareExecutor& firmware() { return *firmware_; }
    DisplayDriver& display() { return *display_; }
    DisplayCounters counters() const { return display_->Counters(); }
    // What the video port, the miniport and the display driver's enable found.
    KernelSide& kernel() { return *kernel_; }

private:
    std::unique_ptr<KernelSide> kernel_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<FirmwareExecutor> firmware_;
    std::unique_ptr<DisplayDriver> display_;
};

}  // namespace sim

#endif
