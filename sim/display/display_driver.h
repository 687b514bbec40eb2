// The board's GDI display driver as this workstation plays it: it answers the client driver's
// escapes (process registration and the SharedArea, contexts, GP channels, pixel formats and
// layer planes, palettes, DMA command buffers, submissions, register batches, GDI
// synchronisation, buffer swaps), tells channels when their windows change and hands submitted
// buffers to the board's DMA engine.
//
// One instance at a time is installed into GDI (standin::SetDisplayDriver). Every entry point
// may be called from several application threads at once.
#ifndef QX4R_SIM_DISPLAY_DISPLAY_DRIVER_H
#define QX4R_SIM_DISPLAY_DISPLAY_DRIVER_H

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/firmware.h"
#include "sim/board/memory_source.h"
#include "sim/display/bitmap_cache.h"
#include "sim/display/texture_memory.h"

namespace sim {

// Board-memory offsets of the surfaces, as the register answer gives them (words 2-4).
constexpr uint32_t kColourSurfaceBase = 0x01000000u;
constexpr uint32_t kDepthSurfaceBase = 0x03000000u;
constexpr uint32_t kStencilSurfaceBase = 0x05000000u;

// The SharedArea: completion words at +3968 (register answer word 8 is the area's base), the
// channel words (display-clear, window-changed, state-lost) from +1024 (word 11), the 32
// read-back blocks of 128 bytes from +4096 (word 10).
constexpr uint32_t kSharedAreaBytes = 8192;
constexpr uint32_t kChannelWordsOffset = 1024;
constexpr uint32_t kReadBackBlocksOffset = 4096;

// The biggest command buffer a process may ask for.
constexpr uint32_t kMaxBufferBytes = 4u * 1024 * 1024;

struct RegisterWrite {
    uint32_t reg = 0;
    uint32_t value = 0;
    bool operator==(const RegisterWrite&) const = default;
};

struct SubmissionRecord {
    uint32_t subCommand = 0;
    uint32_t flag = 0;  // word 1: the context draws into a layer plane
    uint32_t bufferId = 0;
    uint32_t words = 0;
    uint32_t context = 0;
    uint32_t channel = 0;  // the context's channel when it was taken (0: none)
};

struct DisplayCounters {
    uint64_t gdiSyncOn = 0;
    uint64_t gdiSyncOff = 0;
    std::array<uint64_t, 48> submissions{};  // taken submissions by sub-command (43-47)
    uint64_t refusedSubmissions = 0;
    uint64_t registerBatches = 0;
    uint64_t refusedRegisterBatches = 0;  // addresses outside the caller's memory
    uint64_t mainPlaneSwaps = 0;  // SwapBuffers and the main-plane bit of sub-command 14
    uint64_t overlaySwaps = 0;
    uint64_t channelSteals = 0;
    uint64_t pixelReads = 0;  // read-backs of sub-command 27 that went to the board
};

class DisplayDriver {
public:
    DisplayDriver(Board& board, std::shared_ptr<MemorySource> memory);
    ~DisplayDriver();
    DisplayDriver(const DisplayDriver&) = delete;
    DisplayDriver& operator=(const DisplayDriver&) = delete;

    // Hooks this driver into GDI; false when another driver is installed or the SharedArea
    // could not be allocated.
    bool Install();
    void Uninstall();

    // The GDI hooks (also callable directly).
    int Escape(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize, void* output);
    int DescribePixelFormat(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor);
    void WindowChanged(HWND window);
    void WindowDestroyed(HWND window);
    BOOL SwapBuffers(HDC hdc, HWND window);

    // ---- for tests and the tool ----
    DisplayCounters Counters() const;
    std::vector<RegisterWrite> LastRegisterBatch() const;
    // The most recent taken submissions, oldest first (at most 1024).
    std::vector<SubmissionRecord> Submissions() const;
    uint32_t ChannelOf(uint32_t context) const;  // 0: none
    std::size_t ContextCount() const;
    std::size_t BufferCount() const;
    volatile uint32_t* SharedArea() const { return sharedArea_; }
    volatile uint32_t* WindowChangedWord(uint32_t channel) const;
    volatile uint32_t* StateLostWord(uint32_t channel) const;
    volatile uint32_t* CompletionWord(uint32_t channel) const;
    // The window's client area from the front or back colour memory, rows from the top, bytes
    // r, g, b, a; false for an unknown window.
    bool ReadWindowPixels(HWND window, FrameBuffer buffer, std::vector<uint8_t>* rgba, int* width, int* height);
    // Where a channel draws: its owner's window and pixel format. Safe to call from the board's
    // thread, also while this driver's own lock is held by the caller of a submission.
    bool ChannelWindowOf(uint32_t channel, ChannelWindow* window) const;
    // Board texture memory: how many rows 2-D textures may use (0: all), and what is in it.
    void SetTextureMemoryRows(uint32_t rows);
    TextureMemoryStats TextureStats() const;
    uint32_t TextureLevelAddress(uint32_t context, uint32_t name, uint32_t level, uint32_t* page = nullptr) const;
    // The bitmap cache: how many small and large slots may be handed out, what is taken, and
    // which context owns a slot (0: free).
    void SetBitmapCacheLimits(uint32_t smallSlots, uint32_t largeSlots);
    BitmapCacheStats BitmapStats() const;
    uint32_t BitmapSlotOwner(uint32_t handle) const;

    struct Request;

private:
    struct Context {
        HWND window = nullptr;  // of the creation DC
        int pixelFormat = 0;
        int layer = 0;
        uint32_t savingLsid = 0;
        uint32_t channel = 0;
        uint32_t exStyle = 0;
        uint32_t windowMode = 0;
        std::set<uint32_t> sharesWith;
        // Draw and read buffers as the register batches selected them (0xFFFFFFFF: not yet).
        uint32_t drawBuffer = 0xFFFFFFFFu;
        uint32_t readBuffer = 0xFFFFFFFFu;
    };
    struct Placement {
        HWND window = nullptr;
        int pixelFormat = 0;
        int layer = 0;
    };
    struct Channel {
        uint32_t owner = 0;  // context id, 0 when free
        HWND window = nullptr;  // window the channel last saw
        uint64_t lastMadeCurrent = 0;
    };
    struct Buffer {
        void* memory = nullptr;
        uint32_t bytes = 0;
        uint32_t words = 0;
        uint32_t processHandle = 0;
        std::array<uint32_t, 8> descriptor{};
        Board::Ticket ticket = 0;  // last submission
        bool freeing = false;
    };
    struct Palette {
        std::array<COLORREF, 256> entries{};
        bool realized = false;
    };
    using Handler = int (DisplayDriver::*)(Request&);
    struct Rule {
        uint32_t subCommand;
        int inputWords;
        int outputBytes;
        bool needsWindow;  // the DC's window facts are read before the driver's lock is taken
        Handler handler;
    };
    static const Rule kRules[];

    int OpenGlCommand(Request& request);
    int RegisterProcess(Request& request);
    int UnregisterProcess(Request& request);
    int GetInfo(Request& request);

    int MakeCurrent(Request& request);
    int RegisterBatch(Request& request);
    int DeleteContext(Request& request);
    int ReleaseContext(Request& request);
    int CreateContext(Request& request);
    int DescribeLayerPlane(Request& request);
    int GetLayerPalette(Request& request);
    int RealizeLayerPalette(Request& request);
    int SetLayerPalette(Request& request);
    int SwapLayerBuffers(Request& request);
    int WindowChangeSeen(Request& request);
    int GdiSync(Request& request);
    int ShareTextures(Request& request);
    int TextureLevelStorage(Request& request);
    int TextureResidencyView(Request& request);
    int TextureRelease(Request& request);
    int TextureResidency(Request& request);
    int TextureSpaceRelease(Request& request);
    int TexturePriority(Request& request);
    int NewBuffer(Request& request);
    int FreeBuffer(Request& request);
    int Submit(Request& request);
    int ReadPixels(Request& request);
    int ListBitmapStorage(Request& request);
    void LeaveShareGroup(uint32_t id);
    void SetPlacement(uint32_t channel, HWND window, int pixelFormat, int layer);

    volatile uint32_t* ChannelWord(uint32_t offset, uint32_t channel) const;
    Palette& PaletteOf(HWND window, int layer);
    void SwapMainPlane(Request& request);

    Board& board_;
    std::shared_ptr<MemorySource> memory_;
    volatile uint32_t* sharedArea_ = nullptr;
    bool installed_ = false;

    mutable std::mutex mutex_;
    std::set<uint32_t> processes_;
    std::map<uint32_t, Context> contexts_;
    uint32_t nextContext_ = 1;
    std::array<Channel, 32> channels_{};
    uint64_t clock_ = 0;
    std::map<uint32_t, Buffer> buffers_;
    uint32_t nextBuffer_ = 1;
    std::map<std::pair<HWND, int>, Palette> palettes_;
    std::vector<RegisterWrite> lastBatch_;
    // The last submissions, oldest first; a deque, as each submission past the log's length drops
    // the oldest, and shifting a full vector's records down cost each submission a microsecond.
    std::deque<SubmissionRecord> submissions_;
    DisplayCounters counters_;
    TextureMemory textures_;
    BitmapCache bitmaps_;

    // A leaf lock: the board's thread asks for placements while a caller may hold mutex_.
    mutable std::mutex placementMutex_;
    std::array<Placement, 32> placements_{};
};

}  // namespace sim

#endif
