// The firmware model's pixel work: bitmaps, pixel drawings and copies at the raster position.
#ifndef QX4R_SIM_BOARD_FIRMWARE_PIXELS_H
#define QX4R_SIM_BOARD_FIRMWARE_PIXELS_H

#include <cstdint>
#include <vector>

namespace sim {
struct ChannelWindow;
struct FrameMemories;
}  // namespace sim

namespace sim::fw {

struct ChannelState;

// A bitmap or a pixel drawing whose data words are still arriving.
struct PixelWork {
    enum Mode { None = 0, Bitmap = 1, DrawPixels = 2 };
    Mode mode = None;
    int32_t width = 0;
    int32_t height = 0;
    float origin[2] = {0, 0};
    float move[2] = {0, 0};
    uint32_t kind = 0;  // pixel drawing: 0 colour index, 1 RGBA, 2 depth, 3 stencil
    std::vector<uint32_t> words;
};

// True for the command codes PixelCommand takes.
bool IsPixelCommand(uint32_t code);

// Runs one pixel command on a channel; returns the completion-word error bit (0 when none).
uint32_t PixelCommand(ChannelState& state, const ChannelWindow& window, FrameMemories& memories, uint32_t code,
                      const uint32_t* data, uint32_t count);

}  // namespace sim::fw

#endif
