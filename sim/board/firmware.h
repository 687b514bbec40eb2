// The GP firmware as this board model plays it: a command executor that keeps the OpenGL 1.1
// state of each of the 32 GP channels and does with every command what the firmware does:
// state, current attributes and read-backs, the GP path's geometry (transform, lighting,
// clipping, rasterisation, texturing, fog), fragments and spans from the host path, the per-fragment
// operations, clears and the completion word's error bits.
//
// Layouts the firmware chooses where the command table leaves them open:
// - LoadIdentity selector: 0 modelview, 1 projection, 2 texture.
// - Read-back block: word 0 counts the read-back fences executed on the channel; the results of
//   StateReadBack start at word 1.
// - Fragment colours, span colours and fog/clear values from the host are in colour-buffer
//   units (0..255 for the board's 8-bit components); they are rounded to the nearest step.
// - Colour-index pixels keep the index in the low byte of the colour word.
// - Register 816 (the display driver's clear path) takes the GL clear mask bits.
// - Errors: a code the firmware does not know, or a bad enumerant in a state command, sets
//   bit 1 of the channel's completion word; a malformed header, a data-word count the command
//   does not take, or a command out of its bracket (Vertex data for a span that was not started,
//   Begin inside Begin, End without Begin, fragments outside Begin(15)) sets bit 2.
#ifndef QX4R_SIM_BOARD_FIRMWARE_H
#define QX4R_SIM_BOARD_FIRMWARE_H

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/board/board.h"

namespace sim {

// Where a channel's drawable lies in the frame memories and what its pixel format has.
struct ChannelWindow {
    bool valid = false;
    int x = 0;  // screen position of the client area's top-left corner
    int y = 0;
    int width = 0;
    int height = 0;
    bool doubleBuffered = true;
    bool rgba = true;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
};

// Asked (on the board's thread, at most once per buffer and channel) for a channel's drawable.
using ChannelWindowSource = std::function<bool(uint32_t channel, ChannelWindow* window)>;

// The registers the display driver writes for a channel.
constexpr uint32_t kRegisterDrawBuffer = 812;
constexpr uint32_t kRegisterClearPath = 816;
constexpr uint32_t kRegisterReadBuffer = 1020;

// The window-coordinate bias the client driver adds to every window position.
constexpr int kWindowBias = 12288;

class FirmwareExecutor : public CommandExecutor {
public:
    explicit FirmwareExecutor(ChannelWindowSource source = {});
    ~FirmwareExecutor() override;
    FirmwareExecutor(const FirmwareExecutor&) = delete;
    FirmwareExecutor& operator=(const FirmwareExecutor&) = delete;

    void BeginBuffer(const SharedWords& shared) override;
    void WalkBuffer(const SharedWords& shared, void (*walk)(void*), void* context) override;
    void Execute(FrameMemories& memories, uint32_t channel, uint32_t code, const uint32_t* data,
                 uint32_t count) override;
    // Runs of span pixels in a tight loop: the pipe and its writer resolved once, the row's clip
    // and ownership tested once, each pixel's depth worked out as for a single span pixel.
    void ExecuteRun(FrameMemories& memories, uint32_t channel, uint32_t code, const volatile uint32_t* data,
                    uint32_t count, uint32_t commands) override;
    // Runs of the current attributes and vertices inside a primitive in a tight loop: what the
    // interpreter checks of each command before its work is resolved once for the run, each
    // command costing its header's test and its own work.
    RunTaken ExecuteAttributeRun(FrameMemories& memories, uint32_t header, const volatile uint32_t* data,
                                 uint32_t left) override;
    void MalformedHeader(uint32_t header) override;
    void WriteRegister(FrameMemories& memories, uint32_t channel, uint32_t reg, uint32_t value) override;
    void EngineBlock(FrameMemories& memories, uint32_t first, uint32_t destination, const volatile uint32_t* data,
                     uint32_t count) override;

    // Raster work goes to `count` geometry processors (1 to 8), each drawing the frame rows it
    // owns; with one, the command front end draws it itself.
    void SetProcessors(int count) override;
    // Each processor copies the rows it owns, behind what it draws before.
    void CopyBackToFront(FrameMemories& memories, int x0, int y0, int x1, int y1) override;
    bool DrainOrLeave() override;
    bool Drawn() override;
    void Drain() override;
    int Processors() const;
    // Raster work (pixels) since the last drain that wakes the processors' workers; smaller work
    // is drawn by the front end (default 8192; 0: the workers draw everything).
    void SetProcessorWakeWork(uint64_t pixels);
    // Raster packets the workers have been handed.
    uint64_t ProcessorPackets() const;
    // Primitives (or parts of them) the workers have assembled in the front end's place.
    uint64_t ProcessorGeometryJobs() const;
    // Commands executed as parts of runs of attribute and vertex commands (ExecuteAttributeRun).
    uint64_t AttributeRunCommands() const;

    // A fixed drawable for a channel, used when the source has none (board-level tests).
    void SetChannelWindow(uint32_t channel, const ChannelWindow& window);

    struct Impl;

private:
    // Commands not from the board's walk (a board-level test, a benchmark): one raster target each.
    [[gnu::noinline]] void ExecuteOutsideWalk(FrameMemories& memories, uint32_t channel, uint32_t code,
                                              const uint32_t* data, uint32_t count);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim

#endif
