// The firmware's pixel work at the raster position: bitmaps (Bitmap, ImageData pieces,
// BitmapEnd), cached bitmaps (ListBitmap and its pieces load a slot of the bitmap cache,
// BitmapCall and BitmapCallEnd draw one), pixel drawings (DrawPixels, DrawPixelsData pieces, DrawPixelsEnd) and copies
// (CopyPixels). Every fragment they make goes through the same per-fragment operations as
// the fragments of primitives.
//
// Layouts the firmware chooses where the command table leaves them open:
// - Bitmap rows start on a word boundary and take (width + 31) / 32 words; the first pixel of
//   a row is bit 31 of its first word.
// - A closing piece whose count word disagrees with its length, a data piece with no Bitmap or
//   DrawPixels before it, an end with nothing begun, a negative size or an unknown kind sets
//   the channel's error bit; pixels that did not arrive are not drawn, extra words are ignored.
// - A source pixel of a copy that lies outside the window or the frame memories is not copied.
// - Colour fragments are fogged from the raster position's eye distance when fog is on.
// - Fragment positions follow the OpenGL rules: a bitmap's lower-left pixel is
//   floor(raster - origin); pixel i of a drawing or copy covers the fragments whose centres lie
//   in [raster + i, raster + i + 1), so its column is ceil(raster x + i - 0.5).
// - ListBitmap's first data word is the slot handle. A handle outside the cache, a bitmap larger
//   than its slot, pieces of the wrong kind for the slot, or a call of a slot that is not loaded
//   whole sets the error bit; a cached bitmap is drawn exactly as the same Bitmap would be.
#include "sim/board/firmware_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/board/firmware_internal.h"

namespace sim::fw {
namespace {

inline float F(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Window positions far outside the window must not overflow an integer: anything beyond this
// is off the frame anyway.
constexpr double kFarAway = 1 << 24;

inline int64_t Whole(double value)
{
    if (!(value == value)) {
        return 0;
    }
    return (int64_t)std::clamp(value, -kFarAway, kFarAway);
}

// The colour a fragment of a bitmap or of a depth drawing takes: the raster colour in
// colour-buffer units, or the raster index.
void RasterColour(const ChannelState& s, const ChannelWindow& window, float out[4])
{
    if (window.rgba) {
        for (int i = 0; i < 4; ++i) {
            out[i] = std::clamp(s.rasterColour[i], 0.0f, 1.0f) * 255.0f;
        }
    } else {
        out[0] = s.rasterIndex;
        out[1] = out[2] = out[3] = 0;
    }
}

// Fog from the raster position's eye distance, as for a point drawn there.
void FogPixelColour(const ChannelState& s, const ChannelWindow& window, float colour[4])
{
    if (!s.Enabled(GpCapFog)) {
        return;
    }
    float f = std::clamp(FogFactor(s, s.rasterEyeZ), 0.0f, 1.0f);
    if (!window.rgba) {
        colour[0] += (1 - f) * s.fogIndex;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        colour[c] = f * colour[c] + (1 - f) * s.fogColour[c] * 255.0f;
    }
}

uint32_t RasterDepth(const ChannelState& s)
{
    double z = std::clamp((double)s.rasterWindow[2], 0.0, 1.0) * (double)kDepthMax;
    return (uint32_t)(z + 0.5);
}

// A bitmap's rows start on a word boundary; `available` words have arrived.
struct BitmapBits {
    int32_t width = 0;
    int32_t height = 0;
    float origin[2] = {0, 0};
    float move[2] = {0, 0};
    const uint32_t* words = nullptr;
    int64_t available = 0;
};

void DrawBitmap(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, const BitmapBits& bits)
{
    if (!s.rasterValid) {
        return;
    }
    Pipe pipe;
    PreparePipe(s, window, memories, &pipe);
    float colour[4];
    RasterColour(s, window, colour);
    FogPixelColour(s, window, colour);
    uint32_t z = RasterDepth(s);
    int64_t x0 = Whole(std::floor((double)s.rasterWindow[0] - bits.origin[0]));
    int64_t y0 = Whole(std::floor((double)s.rasterWindow[1] - bits.origin[1]));
    int64_t wordsPerRow = ((int64_t)bits.width + 31) / 32;
    int64_t rowFirst = std::max<int64_t>(0, pipe.clip[1] - y0);
    int64_t rowEnd = std::min<int64_t>(bits.height, pipe.clip[3] - y0);
    int64_t columnFirst = std::max<int64_t>(0, pipe.clip[0] - x0);
    int64_t columnEnd = std::min<int64_t>(bits.width, pipe.clip[2] - x0);
    for (int64_t row = rowFirst; row < rowEnd; ++row) {
        const int64_t rowStart = row * wordsPerRow;
        for (int64_t column = columnFirst; column < columnEnd; ++column) {
            int64_t at = rowStart + column / 32;
            if (at >= bits.available) {
                break;
            }
            if ((bits.words[(size_t)at] >> (31 - column % 32)) & 1u) {
                WriteFragment(pipe, (int)(x0 + column), (int)(y0 + row), z, colour);
            }
        }
    }
    s.rasterWindow[0] += bits.move[0];
    s.rasterWindow[1] += bits.move[1];
}

void DrawBitmap(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, const PixelWork& work)
{
    BitmapBits bits;
    bits.width = work.width;
    bits.height = work.height;
    bits.origin[0] = work.origin[0];
    bits.origin[1] = work.origin[1];
    bits.move[0] = work.move[0];
    bits.move[1] = work.move[1];
    bits.words = work.words.data();
    bits.available = (int64_t)work.words.size();
    DrawBitmap(s, window, memories, bits);
}

// ---- the bitmap cache ----------------------------------------------------------------------------
// Slot words: 0 width, 1 height, 2-5 origin x, y and move x, y (float bits), 6 loaded, 7 spare.
constexpr uint32_t kSlotLoaded = 6;

uint32_t* SlotOf(FrameMemories& memories, uint32_t handle)
{
    return memories.texture.get() + BitmapSlotTexel(handle);
}

// ListBitmap {handle, width, height, xorig, yorig, xmove, ymove}: the slot takes the header now
// and the data words as they come; it is drawn only once all of them are there.
uint32_t StartSlotLoad(PixelWork& work, FrameMemories& memories, const uint32_t* d)
{
    work = PixelWork{};
    uint32_t handle = d[0];
    int32_t width = (int32_t)d[1], height = (int32_t)d[2];
    if (handle >= kBitmapSlotCount) {
        return QX4R_COMPLETION_INVALID_OPERATION;
    }
    int32_t limit = BitmapSlotLimit(handle);
    if (width < 0 || height < 0 || width > limit || height > limit) {
        return QX4R_COMPLETION_INVALID_ENUM;
    }
    uint32_t* slot = SlotOf(memories, handle);
    std::fill(slot, slot + kBitmapSlotTexels, 0u);
    std::copy(d + 1, d + 7, slot);
    work.slot = handle;
    work.expected = (uint32_t)height * (((uint32_t)width + 31) / 32);
    if (work.expected == 0) {
        slot[kSlotLoaded] = 1;
        return 0;
    }
    work.mode = PixelWork::SlotLoad;
    return 0;
}

// A data piece of a slot load: ImageData pieces for the small slots, BitmapData for the others.
uint32_t TakeSlotPiece(PixelWork& work, FrameMemories& memories, bool bitmapData, bool closing, const uint32_t* d,
                       uint32_t n)
{
    if (work.mode != PixelWork::SlotLoad || bitmapData != (work.slot >= kBitmapSmallSlots)) {
        work = PixelWork{};
        return QX4R_COMPLETION_INVALID_OPERATION;
    }
    const uint32_t* words = d;
    uint32_t count = n;
    if (closing) {
        if (n < 2 || d[0] != n - 1) {
            work = PixelWork{};
            return QX4R_COMPLETION_INVALID_OPERATION;
        }
        words = d + 1;
        count = n - 1;
    }
    uint32_t* slot = SlotOf(memories, work.slot);
    uint32_t take = std::min(count, work.expected - work.arrived);
    std::copy(words, words + take, slot + kBitmapSlotHeaderTexels + work.arrived);
    work.arrived += take;
    if (work.arrived == work.expected) {
        slot[kSlotLoaded] = 1;
        work = PixelWork{};
    }
    return 0;
}

// BitmapCallEnd: draws the slot chosen by the BitmapCall before it. A slot that was never
// loaded whole draws nothing and leaves the raster position where it is.
uint32_t DrawSlot(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, uint32_t handle)
{
    const uint32_t* slot = SlotOf(memories, handle);
    // Texture memory is writable by drawing-engine blocks too: a slot is taken only as the
    // load left it.
    int32_t width = (int32_t)slot[0], height = (int32_t)slot[1], limit = BitmapSlotLimit(handle);
    if (slot[kSlotLoaded] != 1 || width < 0 || height < 0 || width > limit || height > limit) {
        return QX4R_COMPLETION_INVALID_OPERATION;
    }
    BitmapBits bits;
    bits.width = width;
    bits.height = height;
    for (int i = 0; i < 2; ++i) {
        bits.origin[i] = F(slot[2 + i]);
        bits.move[i] = F(slot[4 + i]);
    }
    bits.words = slot + kBitmapSlotHeaderTexels;
    bits.available = (int64_t)bits.height * (((int64_t)bits.width + 31) / 32);
    DrawBitmap(s, window, memories, bits);
    return 0;
}

// First window column (or row) covered by pixel 0 at raster coordinate r with zoom 1.
inline int64_t FirstCovered(float r)
{
    return Whole(std::ceil((double)r - 0.5));
}

void DrawImage(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, const PixelWork& work)
{
    if (!s.rasterValid) {
        return;
    }
    Pipe pipe;
    PreparePipe(s, window, memories, &pipe);
    float rasterColour[4];
    RasterColour(s, window, rasterColour);
    float fogged[4] = {rasterColour[0], rasterColour[1], rasterColour[2], rasterColour[3]};
    FogPixelColour(s, window, fogged);
    uint32_t rasterZ = RasterDepth(s);
    int64_t x0 = FirstCovered(s.rasterWindow[0]);
    int64_t y0 = FirstCovered(s.rasterWindow[1]);
    int64_t rowFirst = std::max<int64_t>(0, pipe.clip[1] - y0);
    int64_t rowEnd = std::min<int64_t>(work.height, pipe.clip[3] - y0);
    int64_t columnFirst = std::max<int64_t>(0, pipe.clip[0] - x0);
    int64_t columnEnd = std::min<int64_t>(work.width, pipe.clip[2] - x0);
    int64_t available = (int64_t)work.words.size();
    bool stencilPresent = window.stencilBits > 0;
    for (int64_t row = rowFirst; row < rowEnd; ++row) {
        for (int64_t column = columnFirst; column < columnEnd; ++column) {
            int64_t at = row * work.width + column;
            if (at >= available) {
                return;
            }
            uint32_t word = work.words[(size_t)at];
            int x = (int)(x0 + column), y = (int)(y0 + row);
            switch (work.kind) {
            case 0: {
                float colour[4] = {F(word), 0, 0, 0};
                FogPixelColour(s, window, colour);
                WriteFragment(pipe, x, y, rasterZ, colour);
                break;
            }
            case 1: {
                float colour[4] = {(float)((word >> 16) & 0xFF), (float)((word >> 8) & 0xFF), (float)(word & 0xFF),
                                   (float)(word >> 24)};
                FogPixelColour(s, window, colour);
                WriteFragment(pipe, x, y, rasterZ, colour);
                break;
            }
            case 2: {
                double depth = std::clamp((double)F(word), 0.0, 1.0);
                if (!(depth == depth)) {
                    depth = 0;
                }
                WriteFragment(pipe, x, y, (uint32_t)(depth * (double)kDepthMax), fogged);
                break;
            }
            default:
                if (stencilPresent) {
                    WriteStencilValue(pipe, x, y, word);
                }
                break;
            }
        }
    }
}

// Reads the source rectangle before anything is written, so that overlapping copies see the
// pixels as they were.
void CopyPixels(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, const uint32_t* d)
{
    uint32_t kind = d[0];
    int32_t sx = (int32_t)d[1], sy = (int32_t)d[2], width = (int32_t)d[3], height = (int32_t)d[4];
    if (!s.rasterValid || !window.valid || width <= 0 || height <= 0) {
        return;
    }
    if ((kind == 1 && window.depthBits == 0) || (kind == 2 && window.stencilBits == 0)) {
        return;
    }
    // Only the part of the source inside the window and the frame has pixels to copy.
    int64_t cx0 = std::max<int64_t>({(int64_t)sx, 0, -(int64_t)window.x});
    int64_t cy0 = std::max<int64_t>({(int64_t)sy, 0, (int64_t)window.y + window.height - kFrameHeight});
    int64_t cx1 = std::min<int64_t>({(int64_t)sx + width, window.width, (int64_t)kFrameWidth - window.x});
    int64_t cy1 = std::min<int64_t>({(int64_t)sy + height, window.height, (int64_t)window.y + window.height});
    if (cx0 >= cx1 || cy0 >= cy1) {
        return;
    }
    int select = s.readSelect;
    if (select < 0 || !window.doubleBuffered) {
        select = window.doubleBuffered ? DrawBack : DrawFront;
    }
    const uint32_t* colourSource = select == DrawBack ? memories.back.get() : memories.front.get();
    int64_t copyWidth = cx1 - cx0, copyHeight = cy1 - cy0;
    std::vector<uint32_t> copied((size_t)(copyWidth * copyHeight));
    for (int64_t y = cy0; y < cy1; ++y) {
        for (int64_t x = cx0; x < cx1; ++x) {
            std::size_t at = FrameMemories::Index((int)(window.x + x), (int)(window.y + window.height - 1 - y));
            uint32_t value = kind == 0 ? colourSource[at] : kind == 1 ? memories.depth[at] & kDepthMax
                                                                       : memories.stencil[at];
            copied[(size_t)((y - cy0) * copyWidth + (x - cx0))] = value;
        }
    }
    Pipe pipe;
    PreparePipe(s, window, memories, &pipe);
    float rasterColour[4];
    RasterColour(s, window, rasterColour);
    FogPixelColour(s, window, rasterColour);
    uint32_t rasterZ = RasterDepth(s);
    // Source pixel (x, y) lands at the raster position plus its offset in the source rectangle.
    int64_t dx0 = FirstCovered(s.rasterWindow[0]) - sx;
    int64_t dy0 = FirstCovered(s.rasterWindow[1]) - sy;
    for (int64_t y = cy0; y < cy1; ++y) {
        for (int64_t x = cx0; x < cx1; ++x) {
            int64_t tx = x + dx0, ty = y + dy0;
            if (tx < pipe.clip[0] || tx >= pipe.clip[2] || ty < pipe.clip[1] || ty >= pipe.clip[3]) {
                continue;
            }
            uint32_t value = copied[(size_t)((y - cy0) * copyWidth + (x - cx0))];
            if (kind == 0) {
                float colour[4];
                if (window.rgba) {
                    colour[0] = (float)((value >> 16) & 0xFF);
                    colour[1] = (float)((value >> 8) & 0xFF);
                    colour[2] = (float)(value & 0xFF);
                    colour[3] = window.alphaBits > 0 ? (float)(value >> 24) : 255.0f;
                } else {
                    colour[0] = (float)(value & 0xFF);
                    colour[1] = colour[2] = colour[3] = 0;
                }
                FogPixelColour(s, window, colour);
                WriteFragment(pipe, (int)tx, (int)ty, rasterZ, colour);
            } else if (kind == 1) {
                WriteFragment(pipe, (int)tx, (int)ty, value, rasterColour);
            } else {
                WriteStencilValue(pipe, (int)tx, (int)ty, value);
            }
        }
    }
}

// Appends the words of a data piece; false for a closing piece whose count disagrees.
bool TakePiece(PixelWork& work, bool closing, const uint32_t* d, uint32_t n)
{
    const uint32_t* words = d;
    uint32_t count = n;
    if (closing) {
        if (n < 2 || d[0] != n - 1) {
            return false;
        }
        words = d + 1;
        count = n - 1;
    }
    work.words.insert(work.words.end(), words, words + count);
    return true;
}

}  // namespace

bool IsPixelCommand(uint32_t code)
{
    switch (code) {
    case GpCode_Bitmap:
    case GpCode_ImageDataPiece:
    case GpCode_ImageDataClose:
    case GpCode_BitmapEnd:
    case GpCode_DrawPixels:
    case GpCode_DrawPixelsDataPiece:
    case GpCode_DrawPixelsDataClose:
    case GpCode_DrawPixelsEnd:
    case GpCode_CopyPixels:
    case GpCode_ListBitmap:
    case GpCode_BitmapDataPiece:
    case GpCode_BitmapDataClose:
    case GpCode_BitmapCall:
    case GpCode_BitmapCallEnd:
        return true;
    default:
        return false;
    }
}

uint32_t PixelCommand(ChannelState& s, const ChannelWindow& window, FrameMemories& memories, uint32_t code,
                      const uint32_t* d, uint32_t n)
{
    PixelWork& work = s.pixelWork;
    if (s.primitive != 0) {
        return QX4R_COMPLETION_INVALID_OPERATION;
    }
    switch (code) {
    case GpCode_Bitmap:
    case GpCode_DrawPixels: {
        int32_t width = (int32_t)(code == GpCode_Bitmap ? d[0] : d[1]);
        int32_t height = (int32_t)(code == GpCode_Bitmap ? d[1] : d[2]);
        work = PixelWork{};
        if (width < 0 || height < 0 || (code == GpCode_DrawPixels && d[0] > 3)) {
            return QX4R_COMPLETION_INVALID_ENUM;
        }
        work.width = width;
        work.height = height;
        if (code == GpCode_Bitmap) {
            work.mode = PixelWork::Bitmap;
            work.origin[0] = F(d[2]);
            work.origin[1] = F(d[3]);
            work.move[0] = F(d[4]);
            work.move[1] = F(d[5]);
        } else {
            work.mode = PixelWork::DrawPixels;
            work.kind = d[0];
        }
        return 0;
    }
    case GpCode_ImageDataPiece:
    case GpCode_ImageDataClose:
        if (work.mode == PixelWork::SlotLoad) {
            return TakeSlotPiece(work, memories, false, code == GpCode_ImageDataClose, d, n);
        }
        [[fallthrough]];
    case GpCode_DrawPixelsDataPiece:
    case GpCode_DrawPixelsDataClose: {
        bool image = code == GpCode_ImageDataPiece || code == GpCode_ImageDataClose;
        bool closing = code == GpCode_ImageDataClose || code == GpCode_DrawPixelsDataClose;
        // Image data carries bitmaps here; pixel drawings come as DrawPixelsData.
        if (work.mode != (image ? PixelWork::Bitmap : PixelWork::DrawPixels)) {
            return QX4R_COMPLETION_INVALID_OPERATION;
        }
        return TakePiece(work, closing, d, n) ? 0 : QX4R_COMPLETION_INVALID_OPERATION;
    }
    case GpCode_BitmapEnd:
    case GpCode_DrawPixelsEnd: {
        PixelWork::Mode wanted = code == GpCode_BitmapEnd ? PixelWork::Bitmap : PixelWork::DrawPixels;
        if (work.mode != wanted) {
            work = PixelWork{};
            return QX4R_COMPLETION_INVALID_OPERATION;
        }
        if (wanted == PixelWork::Bitmap) {
            DrawBitmap(s, window, memories, work);
        } else {
            DrawImage(s, window, memories, work);
        }
        work = PixelWork{};
        return 0;
    }
    case GpCode_ListBitmap:
        return StartSlotLoad(work, memories, d);
    case GpCode_BitmapDataPiece:
    case GpCode_BitmapDataClose:
        return TakeSlotPiece(work, memories, true, code == GpCode_BitmapDataClose, d, n);
    case GpCode_BitmapCall:
        work = PixelWork{};
        if (d[0] >= kBitmapSlotCount) {
            return QX4R_COMPLETION_INVALID_OPERATION;
        }
        work.mode = PixelWork::SlotCall;
        work.slot = d[0];
        return 0;
    case GpCode_BitmapCallEnd: {
        if (work.mode != PixelWork::SlotCall) {
            work = PixelWork{};
            return QX4R_COMPLETION_INVALID_OPERATION;
        }
        uint32_t handle = work.slot;
        work = PixelWork{};
        return DrawSlot(s, window, memories, handle);
    }
    case GpCode_CopyPixels:
        if (d[0] > 2) {
            return QX4R_COMPLETION_INVALID_ENUM;
        }
        CopyPixels(s, window, memories, d);
        return 0;
    default:
        return 0;
    }
}

}  // namespace sim::fw
