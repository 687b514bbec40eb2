// The firmware model's pixel work: bitmaps, pixel drawings and copies at the raster position.
#ifndef QX4R_SIM_BOARD_FIRMWARE_PIXELS_H
#define QX4R_SIM_BOARD_FIRMWARE_PIXELS_H

#include <cstdint>
#include <vector>

#include "escape.h"
#include "sim/board/board.h"

namespace sim {
struct ChannelWindow;
struct FrameMemories;
}  // namespace sim

namespace sim::fw {

struct ChannelState;

// The bitmap cache: slots in the last rows of texture page 3, which the display driver keeps
// out of texture placement and hands out by handle. Handles below
// QX4R_LIST_BITMAP_IMAGE_DATA_SLOTS hold bitmaps up to 16 x 16 and are loaded with ImageData
// pieces; the others hold up to 32 x 32 and are loaded with BitmapData pieces. A slot is 64
// texels: width, height, the four header floats, a loaded word (0 until every data word has
// arrived), one spare, then the data words, one a row.
constexpr uint32_t kBitmapSlotCount = 512;
constexpr uint32_t kBitmapSmallSlots = QX4R_LIST_BITMAP_IMAGE_DATA_SLOTS;
constexpr uint32_t kBitmapSlotTexels = 64;
constexpr uint32_t kBitmapSlotHeaderTexels = 8;
constexpr uint32_t kBitmapCachePage = 3;
constexpr uint32_t kBitmapCacheRows = kBitmapSlotCount * kBitmapSlotTexels / kTextureRowTexels;
constexpr uint32_t kBitmapCacheFirstRow = kTexturePageRows - kBitmapCacheRows;
static_assert(kBitmapSlotHeaderTexels + QX4R_LIST_BITMAP_LARGE_CLASS <= kBitmapSlotTexels, "slot size");
static_assert(kBitmapCacheRows * kTextureRowTexels == kBitmapSlotCount * kBitmapSlotTexels, "whole rows");

// The first texel of a slot in texture memory.
constexpr std::size_t BitmapSlotTexel(uint32_t handle)
{
    return (std::size_t)kBitmapCachePage * kTexturePageTexels + (std::size_t)kBitmapCacheFirstRow * kTextureRowTexels +
           (std::size_t)handle * kBitmapSlotTexels;
}

// The largest side a slot takes.
constexpr int32_t BitmapSlotLimit(uint32_t handle)
{
    return handle < kBitmapSmallSlots ? QX4R_LIST_BITMAP_SMALL_CLASS : QX4R_LIST_BITMAP_LARGE_CLASS;
}

// A bitmap or a pixel drawing whose data words are still arriving, a bitmap being loaded into a
// cache slot, or a cached bitmap about to be drawn.
struct PixelWork {
    enum Mode { None = 0, Bitmap = 1, DrawPixels = 2, SlotLoad = 3, SlotCall = 4 };
    Mode mode = None;
    uint32_t slot = 0;      // slot load and call: the handle
    uint32_t expected = 0;  // slot load: data words still to come
    uint32_t arrived = 0;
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
