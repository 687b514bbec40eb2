// The board model's memories and its DMA engine.
//
// The engine is one worker thread that takes submitted command buffers strictly in the order
// they were queued, walks each buffer's GP commands by their headers, hands every command to a
// command executor (runs of span pixels, and of attribute and vertex commands, in one call each
// where the executor takes them so) and clears the buffer's busy word once it has consumed the
// buffer, as the real DMA engine and firmware do. Out of work, the thread polls briefly for the
// next buffer before it sleeps. Everything that touches the frame memories (drawing, swaps,
// reading pixels back for the tool) runs on that thread too, queued behind the buffers submitted
// before it, so a swap or a read-back sees exactly the work that preceded it.
//
// With several geometry processors enabled the executor hands raster work to processor workers
// of its own, and a buffer's drawing may still be under way when the walk has consumed it: its
// busy word is cleared then (the client may fill it again: nothing the processors draw refers to
// it), but its ticket counts as done only once the drawing is. The board has the executor finish
// that drawing (a drain) before every job, before a Finish command sets its completion bit,
// whenever somebody waits for a ticket that is not done, and when it runs out of work. A swap's
// copy is handed to the executor the same way, queued behind that drawing; the swap counts as
// done (and its caller returns) only after the drain that follows it.
#ifndef QX4R_SIM_BOARD_BOARD_H
#define QX4R_SIM_BOARD_BOARD_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gp_commands.h"

namespace sim {

// Frame memories are rows of 2048 elements, 2048 rows; row 0 is the top of the screen and
// windows map onto them 1:1 in screen coordinates.
constexpr int kFrameWidth = 2048;
constexpr int kFrameHeight = 2048;

enum class FrameBuffer { Front, Back };

// Texture memory: 32-bit texels (a << 24 | r << 16 | g << 8 | b) in rows of 2048, grouped in
// pages of 1024 rows. A texel address is page << 21 | row << 11 | column.
constexpr uint32_t kTextureRowTexels = 2048;
constexpr uint32_t kTexturePageRows = 1024;
constexpr uint32_t kTexturePageTexels = kTextureRowTexels * kTexturePageRows;
constexpr uint32_t kTexturePages = 4;
constexpr std::size_t kTextureTexels = (std::size_t)kTexturePageTexels * kTexturePages;

struct FrameMemories {
    FrameMemories();
    FrameMemories(const FrameMemories&) = delete;
    FrameMemories& operator=(const FrameMemories&) = delete;

    // Colour words hold a << 24 | r << 16 | g << 8 | b, as the pixel formats describe them.
    uint32_t* Colour(FrameBuffer buffer) { return buffer == FrameBuffer::Front ? front.get() : back.get(); }
    static std::size_t Index(int x, int y) { return (std::size_t)y * kFrameWidth + (std::size_t)x; }

    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<uint32_t[], FreeDeleter> front;
    std::unique_ptr<uint32_t[], FreeDeleter> back;
    std::unique_ptr<uint32_t[], FreeDeleter> depth;  // 24-bit values in 32-bit words
    std::unique_ptr<uint8_t[], FreeDeleter> stencil;
    std::unique_ptr<uint32_t[], FreeDeleter> texture;  // kTextureTexels
};

// One GP command header, taken apart. The header is (channel | n << 25 | code) << 3: n in bits
// 31-28, the code (a multiple of 128) in bits 26-10, the channel in bits 9-3; bits 27 and 2-0
// are always 0.
struct GpHeader {
    uint32_t dataWords = 0;
    uint32_t code = 0;
    uint32_t channel = 0;
};
// False for a word that cannot be a header: bit 27 or bits 2-0 set, a zero word, or a channel
// beyond the 32 the SharedArea has words for.
bool DecodeGpHeader(uint32_t header, GpHeader* decoded);
// The same, inline, for the board's walk of a buffer.
inline bool DecodeGpHeaderInline(uint32_t header, GpHeader* decoded)
{
    // Well formed and a channel below 32 in one test: channels 32 and up are those with header
    // bit 8 or 9 set.
    if (!GpHeaderWellFormed(header) || (header & 0x300u) != 0) {
        return false;
    }
    decoded->dataWords = GpHeaderDataWords(header);
    decoded->code = GpHeaderCode(header);
    decoded->channel = GpHeaderChannel(header);
    return true;
}
uint32_t MakeGpHeader(uint32_t channel, uint32_t code, uint32_t dataWords);

constexpr uint32_t kGpCodeFinish = GpCode_Finish;

// The SharedArea words the board writes: the 32 completion words and the 32 read-back blocks
// of 128 bytes (either may be null: nowhere to write).
struct SharedWords {
    volatile uint32_t* completion = nullptr;
    volatile uint32_t* readBackBlocks = nullptr;
};

// The rows of the back buffer's rectangle [x0, x1) x [y0, y1) (inside the frame) copied to the
// front, those whose number modulo `bands` is `band` only (all of them with one band).
void CopyBackRows(FrameMemories& memories, int x0, int y0, int x1, int y1, int band = 0, int bands = 1);

// What the firmware does with each command. Runs on the board's thread, in submission order.
class CommandExecutor {
public:
    virtual ~CommandExecutor() = default;
    // Before the first command of every buffer, with the SharedArea words as they are now.
    virtual void BeginBuffer(const SharedWords&) {}
    // The board's walk of one buffer: BeginBuffer, then `walk(context)`, which executes the
    // buffer's commands on this thread. An executor may set up around the walk what holds for
    // every command of the buffer.
    virtual void WalkBuffer(const SharedWords& shared, void (*walk)(void*), void* context)
    {
        BeginBuffer(shared);
        walk(context);
    }
    virtual void Execute(FrameMemories& memories, uint32_t channel, uint32_t code, const uint32_t* data,
                         uint32_t count) = 0;
    // `commands` commands in a row of one channel and code with `count` data words each, as they
    // lie in the buffer: the first one's data words at `data`, every next one's count + 1 words
    // further on (behind its header). The board hands the host path's runs of span pixels over
    // this way; each command's words are read once. By default they are executed one by one.
    virtual void ExecuteRun(FrameMemories& memories, uint32_t channel, uint32_t code, const volatile uint32_t* data,
                            uint32_t count, uint32_t commands)
    {
        uint32_t words[QX4R_GP_MAX_DATA_WORDS];
        for (uint32_t c = 0; c < commands; ++c, data += count + 1) {
            for (uint32_t i = 0; i < count && i < QX4R_GP_MAX_DATA_WORDS; ++i) {
                words[i] = data[i];
            }
            Execute(memories, channel, code, words, count);
        }
    }
    // What an executor took of a run of attribute and vertex commands: the words (headers
    // included) and the commands.
    struct RunTaken {
        uint32_t words = 0;
        uint32_t commands = 0;
    };
    // A primitive's vertices and the current attributes they take come by the thousand, each a
    // command of its own. The walk hands the executor the first of them it meets, a command of a
    // code that IsAttributeRunCode, well formed, of a channel below 32 and with its data words in
    // the buffer: `header` as the walk read it, its data words at `data`, `left` words of the
    // buffer from there on. The executor may execute it and the commands right behind it in one
    // call, each taken whole, in order, as Execute would have done with each, and says how much
    // it took; the walk traces and counts those commands as it would have and goes on behind
    // them. Nothing taken (the default) leaves the command to the walk, which hands it over with
    // Execute as usual.
    virtual RunTaken ExecuteAttributeRun(FrameMemories& /*memories*/, uint32_t /*header*/,
                                         const volatile uint32_t* /*data*/, uint32_t /*left*/)
    {
        return {};
    }
    // The walk of a buffer stopped at a word that cannot be a header (or whose data words run
    // past the buffer's end).
    virtual void MalformedHeader(uint32_t /*header*/) {}
    // A register of a channel written by the display driver (draw buffer, read buffer, clear).
    virtual void WriteRegister(FrameMemories&, uint32_t /*channel*/, uint32_t /*reg*/, uint32_t /*value*/) {}
    // A drawing-engine block inside a buffer: a word whose bits 9-8 are both set (no header has
    // them, its channel field would be beyond 31) followed by a destination word and
    // rows x width data words; rows in bits 30-21, width in bits 20-10 of the first word.
    virtual void EngineBlock(FrameMemories&, uint32_t /*first*/, uint32_t /*destination*/,
                             const volatile uint32_t* /*data*/, uint32_t /*count*/) {}
    // The geometry processors the board has enabled (1 to 8), told before the next buffer or
    // job whenever it changes or the executor is set.
    virtual void SetProcessors(int /*count*/) {}
    // A swap's copy of the back buffer's rectangle [x0, x1) x [y0, y1) (inside the frame) to the
    // front, behind the drawing of the commands executed so far. An executor may leave it under
    // way like that drawing. By default it is copied on the spot.
    virtual void CopyBackToFront(FrameMemories& memories, int x0, int y0, int x1, int y1)
    {
        CopyBackRows(memories, x0, y0, x1, y1);
    }
    // After a buffer's walk or a swap's copy: finishes the drawing (and copies) of every command
    // executed so far, or leaves it under way (false) where going on meanwhile pays; a later
    // Drain finishes it. By default it is finished here.
    virtual bool DrainOrLeave()
    {
        Drain();
        return true;
    }
    // While the board polls for work: whether the drawing left under way is done, without
    // waiting for it.
    virtual bool Drawn() { return true; }
    // Finishes the drawing (and copies) still under way for the commands executed so far.
    virtual void Drain() {}
};

// The codes whose commands the walk offers the executor as runs (ExecuteAttributeRun): the
// current attributes and the vertices.
constexpr bool IsAttributeRunCode(uint32_t code)
{
    switch (code) {
    case GpCode_Color3:
    case GpCode_Color4:
    case GpCode_Normal:
    case GpCode_TexCoord1:
    case GpCode_TexCoord2:
    case GpCode_TexCoord3:
    case GpCode_TexCoord4:
    case GpCode_Index:
    case GpCode_EdgeFlag:
    case GpCode_Vertex2:
    case GpCode_Vertex3:
    case GpCode_Vertex4:
        return true;
    default:
        return false;
    }
}

// The parts of a drawing-engine block's first word.
constexpr uint32_t kEngineBlockMark = 0x300u;
inline bool IsEngineBlock(uint32_t word) { return (word & 0x300u) == kEngineBlockMark; }
inline uint32_t EngineBlockRows(uint32_t word) { return (word >> 21) & 0x3FFu; }
inline uint32_t EngineBlockWidth(uint32_t word) { return (word >> 10) & 0x7FFu; }
// What the trace records for a block: this code, data {first word, destination, data words}.
constexpr uint32_t kTraceEngineBlock = 0x300u;

struct ExecutedCommand {
    uint32_t channel = 0;
    uint32_t code = 0;
    std::vector<uint32_t> data;
    bool operator==(const ExecutedCommand&) const = default;
};

struct BoardCounters {
    uint64_t buffersExecuted = 0;
    uint64_t commandsExecuted = 0;
    uint64_t malformedHeaders = 0;  // buffers whose walk stopped at a bad header
    uint64_t engineBlocks = 0;      // drawing-engine blocks executed
    uint64_t engineBlockWords = 0;  // their data words
};

class Board {
public:
    using Ticket = uint64_t;
    using Job = std::function<void(FrameMemories&)>;

    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void Start();
    // Finishes everything already queued, then joins the engine's thread.
    void Stop();
    bool Running() const;

    // Queues a command buffer of `words` words (word 0 is its busy word and its first header).
    // The board owns the buffer until it has cleared the busy word.
    Ticket SubmitBuffer(volatile uint32_t* buffer, uint32_t words);
    // Queues work on the memories behind everything submitted so far.
    Ticket Queue(Job job);
    // A ticket is done once its work is: for a buffer, once the walk has consumed it (its busy
    // word is clear) and its drawing is finished too.
    void WaitFor(Ticket ticket);
    bool IsDone(Ticket ticket) const;
    // Whether a buffer's walk has consumed it (or the item is done): its busy word is clear and
    // the board reads it no more, though its drawing may still be under way. No lock is taken.
    bool IsConsumed(Ticket ticket) const { return lastConsumed_.load(std::memory_order_acquire) >= ticket; }
    void WaitIdle();
    // The ticket of the last item queued, for tests that order work from several threads.
    Ticket LastQueued() const;
    // Queue + WaitFor; runs at once when called from the board's own thread.
    void Run(const Job& job);

    // Null: commands are only counted and traced.
    void SetExecutor(CommandExecutor* executor);
    // The geometry processors enabled on the board (GP control register 8's mask): 1 to 8, each
    // drawing its share of the frame rows. A board nobody has told keeps one.
    void SetGeometryProcessors(int count);
    int GeometryProcessors() const;
    // The 32 completion words of the SharedArea: a Finish command sets bit 0 of its channel's
    // word. Null: nowhere to signal.
    void SetCompletionWords(volatile uint32_t* words);
    // The 32 read-back blocks of the SharedArea (128 bytes each). Null: nowhere to write.
    void SetReadBackBlocks(volatile uint32_t* blocks);
    // Queues a write of a channel's register behind everything submitted so far; the executor
    // applies it.
    Ticket WriteChannelRegister(uint32_t channel, uint32_t reg, uint32_t value);

    // The trace of executed commands, for tests.
    void EnableTrace(bool on);
    std::vector<ExecutedCommand> Trace() const;
    void ClearTrace();
    BoardCounters Counters() const;

    // The frame memories, in screen coordinates; parts outside the 2048 x 2048 frame are
    // clipped (and read back as 0). All of them run behind the work queued before them and
    // return once done. The swap's copy is handed to the executor, which may share it among
    // the processors behind the drawing still under way; it counts as done once they are.
    void CopyBackToFront(int x, int y, int width, int height);
    void FillColour(FrameBuffer buffer, int x, int y, int width, int height, uint32_t value);
    // Rows from the top, each pixel as the bytes r, g, b, a.
    std::vector<uint8_t> ReadRgba(FrameBuffer buffer, int x, int y, int width, int height);

private:
    struct Item {
        Ticket ticket = 0;
        volatile uint32_t* buffer = nullptr;
        uint32_t words = 0;
        Job job;
        bool copy = false;  // a swap's copy of `rect` (x0, y0, x1, y1), neither buffer nor job
        int rect[4] = {0, 0, 0, 0};
    };

    Ticket Enqueue(Item item);
    void Worker();
    // False when the item's drawing is left under way with `*used`, the executor it went to:
    // it is done at a later drain.
    bool Execute(Item& item, CommandExecutor** used);
    // The item is consumed and done (with mutex_ held); every item before it is too.
    void Finish(const Item& item);
    // The buffer or copy is consumed, its drawing under way (with mutex_ held).
    void LeaveUnderWay(const Item& item, CommandExecutor* executor);
    // The item is consumed: the board reads its buffer no more, whose busy word is cleared.
    void Consume(const Item& item);
    // The items left under way are done: a drain has just finished them (with mutex_ held).
    void FinishUnderWay();
    // Drains the executor of the items left under way, if any, and reports them done.
    void DrainUnderWay();
    void WalkBuffer(volatile uint32_t* buffer, uint32_t words);
    struct BufferWalk;
    void WalkCommands(BufferWalk& walk);
    void TraceTaken(BufferWalk& walk, uint32_t at, const CommandExecutor::RunTaken& taken);

    FrameMemories memories_;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Item> queue_;
    // Items ever put in queue_, for the engine's thread to poll without the mutex.
    std::atomic<uint64_t> queuedItems_{0};
    Ticket lastQueued_ = 0;
    Ticket lastDone_ = 0;
    // Items up to this one are consumed; written with mutex_ held, read without it.
    std::atomic<Ticket> lastConsumed_{0};
    Ticket underWay_ = 0;                      // the last item left under way, 0: none
    CommandExecutor* underWayExecutor_ = nullptr;  // the executor it was left with
    // The last ticket somebody waits for: while it is not done, the engine drains after every
    // buffer instead of leaving its drawing under way.
    Ticket wanted_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool workerExited_ = false;
    std::mutex inlineMutex_;
    std::thread thread_;
    std::thread::id workerId_;

    CommandExecutor* executor_ = nullptr;
    int processors_ = 1;
    bool processorsDirty_ = true;  // the executor has not heard the count yet
    volatile uint32_t* completionWords_ = nullptr;
    volatile uint32_t* readBackBlocks_ = nullptr;
    bool traceOn_ = false;
    std::vector<ExecutedCommand> trace_;
    BoardCounters counters_;
};

}  // namespace sim

#endif
