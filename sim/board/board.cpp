#include "sim/board/board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "shared_word.h"

namespace sim {
namespace {

// Elements start as zero bytes with no constructor run, so T has to be a plain type. The block
// must be released with std::free. Failure ends the process, so callers need no null check.
template <typename T>
T* AllocateFrame(std::size_t elements)
{
    // calloc leaves the pages untouched until the board draws into them.
    void* block = std::calloc(elements, sizeof(T));
    if (!block) {
        std::fprintf(stderr, "qx4r board: cannot allocate %zu bytes of frame memory\n", elements * sizeof(T));
        std::abort();
    }
    return static_cast<T*>(block);
}

constexpr std::size_t kFrameElements = (std::size_t)kFrameWidth * kFrameHeight;

struct ClippedRect {
    int x0, y0, x1, y1;  // half-open, inside the frame
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// The sums use long long so that x + width cannot overflow. For x = -5 and width 20 the columns
// are 0 to 14. A negative size counts as zero, and a rectangle beyond the frame gives x0 > x1,
// which Empty also recognises.
ClippedRect Clip(int x, int y, int width, int height)
{
    ClippedRect r;
    r.x0 = std::max(x, 0);
    r.y0 = std::max(y, 0);
    r.x1 = (int)std::min<long long>((long long)x + std::max(width, 0), kFrameWidth);
    r.y1 = (int)std::min<long long>((long long)y + std::max(height, 0), kFrameHeight);
    return r;
}

}  // namespace

FrameMemories::FrameMemories()
    : front(AllocateFrame<uint32_t>(kFrameElements)),
      back(AllocateFrame<uint32_t>(kFrameElements)),
      depth(AllocateFrame<uint32_t>(kFrameElements)),
      stencil(AllocateFrame<uint8_t>(kFrameElements)),
      texture(AllocateFrame<uint32_t>(kTextureTexels))
{
}

bool DecodeGpHeader(uint32_t header, GpHeader* decoded)
{
    return DecodeGpHeaderInline(header, decoded);
}

// GpMakeHeader takes the word count before the code, the reverse of the order here.
uint32_t MakeGpHeader(uint32_t channel, uint32_t code, uint32_t dataWords)
{
    return GpMakeHeader(channel, dataWords, code);
}

Board::Board() = default;

// The worker uses this object's members, so it has to be joined before they go away.
Board::~Board()
{
    Stop();
}

// Does nothing when already running. The new thread first waits for mutex_, still held here, so
// workerId_ is set before any item can ask for it. The flags are reset so that a stopped board can
// start again.
void Board::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
        return;
    }
    stopping_ = false;
    workerExited_ = false;
    running_ = true;
    thread_ = std::thread([this] { Worker(); });
    workerId_ = thread_.get_id();
}

// The worker finishes what is queued before it leaves, so Stop can take as long as that work. It
// must not be called from a job, since a thread cannot join itself.
void Board::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            return;
        }
        stopping_ = true;
    }
    queued_.notify_all();
    // Joined without the lock, because the worker needs mutex_ to finish its items and exit.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    workerId_ = std::thread::id();
}

// Turns false as soon as Stop has begun, even while the worker is still emptying the queue.
bool Board::Running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && !stopping_;
}

// The words are not copied: the buffer must stay alive and unchanged until its ticket is done, at
// which point Finish clears its first word.
Board::Ticket Board::SubmitBuffer(volatile uint32_t* buffer, uint32_t words)
{
    Item item;
    item.buffer = buffer;
    item.words = words;
    return Enqueue(std::move(item));
}

Board::Ticket Board::Queue(Job job)
{
    Item item;
    item.job = std::move(job);
    return Enqueue(std::move(item));
}

Board::Ticket Board::Enqueue(Item item)
{
    std::unique_lock<std::mutex> lock(mutex_);
    item.ticket = ++lastQueued_;
    Ticket ticket = item.ticket;
    if (!running_ || workerExited_) {
        // No engine thread: the work is done on the caller's thread, one item at a time, so
        // that nothing submitted around a start or stop is lost or left busy.
        lock.unlock();
        bool done;
        CommandExecutor* executor = nullptr;
        {
            std::lock_guard<std::mutex> inlineLock(inlineMutex_);
            done = Execute(item, &executor);
            if (!done) {
                executor->Drain();
            }
        }
        lock.lock();
        Finish(item);
        return ticket;
    }
    queue_.push_back(std::move(item));
    queuedItems_.fetch_add(1, std::memory_order_release);
    lock.unlock();
    queued_.notify_one();
    return ticket;
}

void Board::WaitFor(Ticket ticket)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (lastDone_ < ticket) {
        // Drawing left under way is finished at once for somebody who waits for it.
        wanted_ = std::max(wanted_, ticket);
        done_.wait(lock, [&] { return lastDone_ >= ticket; });
    }
}

bool Board::IsDone(Ticket ticket) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastDone_ >= ticket;
}

Board::Ticket Board::LastQueued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastQueued_;
}

void Board::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    Ticket last = lastQueued_;
    if (lastDone_ < last) {
        wanted_ = std::max(wanted_, last);
        done_.wait(lock, [&] { return lastDone_ >= last; });
    }
}

// Returns after the job has run, so the job may refer to the caller's locals. On the worker itself
// it cannot queue and wait, as the current item would have to end first; it drains the executor
// and runs the job in place.
void Board::Run(const Job& job)
{
    bool onBoard;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onBoard = running_ && std::this_thread::get_id() == workerId_;
    }
    if (onBoard) {
        CommandExecutor* executor;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            executor = executor_;
        }
        if (executor) {
            executor->Drain();
        }
        job(memories_);
        return;
    }
    WaitFor(Queue(job));
}

namespace {

inline void PauseProcessor()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// How long the engine's thread polls for the next item before it sleeps. A client drawing
// small primitives fills its next buffer within microseconds of handing over the last one, and
// with the buffers as small as they are, a buffer's walk takes little more than waking a sleeping
// thread does.
constexpr auto kIdlePoll = std::chrono::microseconds(50);

}  // namespace

void Board::Worker()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            uint64_t seen = queuedItems_.load(std::memory_order_relaxed);
            CommandExecutor* drawing = underWay_ != 0 ? underWayExecutor_ : nullptr;
            lock.unlock();
            // Polling for the next item, the engine also watches the drawing left under way:
            // done, it is reported so at once; out of time, it is finished before the engine sleeps.
            auto until = std::chrono::steady_clock::now() + kIdlePoll;
            for (uint32_t polls = 1; queuedItems_.load(std::memory_order_acquire) == seen; ++polls) {
                PauseProcessor();
                if ((polls & 63u) == 0) {
                    if (drawing && drawing->Drawn()) {
                        std::lock_guard<std::mutex> finish(mutex_);
                        FinishUnderWay();
                        drawing = nullptr;
                    }
                    if (std::chrono::steady_clock::now() >= until) {
                        break;
                    }
                }
            }
            if (queuedItems_.load(std::memory_order_acquire) == seen) {
                DrainUnderWay();
            }
            lock.lock();
        }
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            // Stopping, and everything queued so far is done; later work runs on its caller.
            lock.unlock();
            DrainUnderWay();
            lock.lock();
            workerExited_ = true;
            return;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        CommandExecutor* executor = nullptr;
        bool done = Execute(item, &executor);
        lock.lock();
        if (!done && wanted_ > lastDone_) {
            // Somebody waits for drawing that is under way.
            lock.unlock();
            executor->Drain();
            lock.lock();
            done = true;
        }
        if (done) {
            Finish(item);
        } else {
            LeaveUnderWay(item, executor);
        }
    }
}

void Board::Finish(const Item& item)
{
    // Consumed, done and free at one instant: whoever sees the busy word clear and then asks
    // whether the buffer is still queued hears that it is not. An item done has drained the
    // executor (or had nothing left under way), so the items left under way before it are done
    // as well.
    lastDone_ = std::max(lastDone_, item.ticket);
    underWay_ = 0;
    underWayExecutor_ = nullptr;
    Consume(item);
    done_.notify_all();
}

void Board::LeaveUnderWay(const Item& item, CommandExecutor* executor)
{
    underWay_ = item.ticket;
    underWayExecutor_ = executor;
    Consume(item);
}

void Board::Consume(const Item& item)
{
    lastConsumed_.store(std::max(lastConsumed_.load(std::memory_order_relaxed), item.ticket),
                        std::memory_order_release);
    if (item.buffer) {
        SharedWordStore(item.buffer, 0);
    }
}

void Board::FinishUnderWay()
{
    if (underWay_ != 0) {
        lastDone_ = std::max(lastDone_, underWay_);
        underWay_ = 0;
        underWayExecutor_ = nullptr;
        done_.notify_all();
    }
}

void Board::DrainUnderWay()
{
    CommandExecutor* drawing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        drawing = underWay_ != 0 ? underWayExecutor_ : nullptr;
    }
    if (drawing) {
        drawing->Drain();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    FinishUnderWay();
}

bool Board::Execute(Item& item, CommandExecutor** used)
{
    CommandExecutor* executor;
    CommandExecutor* drawing;
    int processors = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        executor = executor_;
        drawing = underWay_ != 0 ? underWayExecutor_ : nullptr;
        if (processorsDirty_ && executor) {
            processors = processors_;
            processorsDirty_ = false;
        }
    }
    *used = executor;
    if (drawing && drawing != executor) {
        // The executor changed with drawing still under way on the one before.
        drawing->Drain();
        std::lock_guard<std::mutex> lock(mutex_);
        FinishUnderWay();
    }
    if (executor && processors > 0) {
        executor->SetProcessors(processors);
    }
    if (item.copy) {
        const int* r = item.rect;
        if (!executor) {
            CopyBackRows(memories_, r[0], r[1], r[2], r[3]);
            return true;
        }
        executor->CopyBackToFront(memories_, r[0], r[1], r[2], r[3]);
        return executor->DrainOrLeave();
    }
    if (item.job) {
        // A job sees the memories as every command before it left them.
        if (executor) {
            executor->Drain();
        }
        item.job(memories_);
        return true;
    }
    WalkBuffer(item.buffer, item.words);
    return !executor || executor->DrainOrLeave();
}

// One buffer's walk: what it reads and what it has counted and traced so far.
struct Board::BufferWalk {
    Board* board;
    volatile uint32_t* buffer;
    uint32_t words;
    CommandExecutor* executor;
    volatile uint32_t* completion;
    bool trace;
    std::vector<ExecutedCommand> traced;
    uint64_t commands = 0;
    uint64_t blocks = 0, blockWords = 0;
    bool malformed = false;
};

void Board::WalkBuffer(volatile uint32_t* buffer, uint32_t words)
{
    BufferWalk walk{this, buffer, words, nullptr, nullptr, false, {}};
    SharedWords shared;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        walk.executor = executor_;
        walk.completion = completionWords_;
        walk.trace = traceOn_;
        shared.completion = completionWords_;
        shared.readBackBlocks = readBackBlocks_;
    }
    if (walk.executor) {
        walk.executor->WalkBuffer(
            shared, [](void* context) {
                BufferWalk& w = *static_cast<BufferWalk*>(context);
                // The walk is the board's own; the executor only brackets it.
                w.board->WalkCommands(w);
            },
            &walk);
    } else {
        WalkCommands(walk);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counters_.buffersExecuted += 1;
        counters_.commandsExecuted += walk.commands;
        counters_.malformedHeaders += walk.malformed ? 1 : 0;
        counters_.engineBlocks += walk.blocks;
        counters_.engineBlockWords += walk.blockWords;
        if (traceOn_) {
            trace_.insert(trace_.end(), std::make_move_iterator(walk.traced.begin()),
                          std::make_move_iterator(walk.traced.end()));
        }
    }
    // The busy word is cleared by Finish or LeaveUnderWay, once the buffer is consumed.
}

namespace {

// The commands the host path sends by the thousand, one per pixel, with the same header each:
// the board hands a run of them to the executor at once.
inline bool IsSpanRunCode(uint32_t code)
{
    return code == GpCode_SpanPixel || code == GpCode_SpanIndex;
}

std::vector<uint32_t> CopyWords(const volatile uint32_t* words, uint32_t count)
{
    std::vector<uint32_t> copy(count);
    for (uint32_t i = 0; i < count; ++i) {
        copy[i] = words[i];
    }
    return copy;
}

// A command's data words out of the buffer, each read once; most commands have four or fewer.
inline void CopyDataWords(uint32_t* data, const volatile uint32_t* words, uint32_t count)
{
    switch (count) {
    case 4: data[3] = words[3]; [[fallthrough]];
    case 3: data[2] = words[2]; [[fallthrough]];
    case 2: data[1] = words[1]; [[fallthrough]];
    case 1: data[0] = words[0]; [[fallthrough]];
    case 0: return;
    default:
        for (uint32_t i = 0; i < count; ++i) {
            data[i] = words[i];
        }
        return;
    }
}

}  // namespace

// The commands of a run the executor took, traced one by one from their headers; the run lies
// within the buffer, each command whole.
void Board::TraceTaken(BufferWalk& walk, uint32_t at, const CommandExecutor::RunTaken& taken)
{
    const uint32_t end = at + taken.words;
    for (uint32_t c = 0; c < taken.commands && at < end; ++c) {
        uint32_t header = at == 0 ? SharedWordLoad(walk.buffer) : walk.buffer[at];
        uint32_t count = std::min(GpHeaderDataWords(header), end - at - 1);
        walk.traced.push_back(
            ExecutedCommand{GpHeaderChannel(header), GpHeaderCode(header), CopyWords(walk.buffer + at + 1, count)});
        at += 1 + count;
    }
}

void Board::WalkCommands(BufferWalk& walk)
{
    volatile uint32_t* const buffer = walk.buffer;
    const uint32_t words = walk.words;
    CommandExecutor* const executor = walk.executor;
    volatile uint32_t* const completion = walk.completion;
    const bool trace = walk.trace;
    uint64_t commands = 0;
    // The data words are copied out of the buffer before the executor sees them: the client's
    // memory is read once, and what is checked is what is used.
    uint32_t data[QX4R_GP_MAX_DATA_WORDS];
    uint32_t at = 0;
    while (at < words) {
        // Word 0 is the busy word the writer stored last; read it as the shared word it is.
        uint32_t header = at == 0 ? SharedWordLoad(buffer) : buffer[at];
        if (at != 0 && IsEngineBlock(header)) {
            uint64_t count = (uint64_t)EngineBlockRows(header) * EngineBlockWidth(header);
            if (words - at < 2 || count > words - at - 2) {
                walk.malformed = true;
                if (executor) {
                    executor->MalformedHeader(header);
                }
                break;
            }
            uint32_t destination = buffer[at + 1];
            if (trace) {
                walk.traced.push_back(ExecutedCommand{0, kTraceEngineBlock, {header, destination, (uint32_t)count}});
            }
            if (executor) {
                executor->EngineBlock(memories_, header, destination, buffer + at + 2, (uint32_t)count);
            }
            ++walk.blocks;
            walk.blockWords += count;
            at += 2 + (uint32_t)count;
            continue;
        }
        GpHeader decoded;
        if (!DecodeGpHeaderInline(header, &decoded) || decoded.dataWords > words - at - 1) {
            walk.malformed = true;
            if (executor) {
                executor->MalformedHeader(header);
            }
            break;
        }
        const uint32_t stride = 1 + decoded.dataWords;
        if (executor && IsSpanRunCode(decoded.code)) {
            // The run goes on while the next command has the same header and all its data words
            // lie in the buffer (a valid GP header is never an engine block's first word).
            uint32_t next = at + stride;
            uint32_t run = 1;
            while (words - next > decoded.dataWords && buffer[next] == header) {
                next += stride;
                ++run;
            }
            if (trace) {
                for (uint32_t c = at; c < next; c += stride) {
                    walk.traced.push_back(
                        ExecutedCommand{decoded.channel, decoded.code, CopyWords(buffer + c + 1, decoded.dataWords)});
                }
            }
            executor->ExecuteRun(memories_, decoded.channel, decoded.code, buffer + at + 1, decoded.dataWords, run);
            commands += run;
            at = next;
            continue;
        }
        if (executor && IsAttributeRunCode(decoded.code)) {
            CommandExecutor::RunTaken taken =
                executor->ExecuteAttributeRun(memories_, header, buffer + at + 1, words - at - 1);
            if (taken.commands > 0) {
                if (trace) {
                    TraceTaken(walk, at, taken);
                }
                commands += taken.commands;
                at += taken.words;
                continue;
            }
        }
        CopyDataWords(data, buffer + at + 1, decoded.dataWords);
        if (decoded.code == kGpCodeFinish && completion) {
            // The completion bit tells the client that everything before it is drawn.
            if (executor) {
                executor->Drain();
            }
            SharedWordOr(completion + decoded.channel, 1u);
        }
        if (trace) {
            walk.traced.push_back(ExecutedCommand{decoded.channel, decoded.code,
                                                  std::vector<uint32_t>(data, data + decoded.dataWords)});
        }
        if (executor) {
            executor->Execute(memories_, decoded.channel, decoded.code, data, decoded.dataWords);
        }
        ++commands;
        at += stride;
    }
    walk.commands = commands;
}

// An item under way may still use the previous executor, so wait for the board to be idle before
// destroying that one. The flag makes the new executor receive the processor count with the next
// item.
void Board::SetExecutor(CommandExecutor* executor)
{
    std::lock_guard<std::mutex> lock(mutex_);
    executor_ = executor;
    processorsDirty_ = true;
}

// Takes effect with the next item executed, not at once. Values outside 1 to 8 are pulled to the
// nearer limit.
void Board::SetGeometryProcessors(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    count = std::clamp(count, 1, 8);
    if (count != processors_) {
        processors_ = count;
        processorsDirty_ = true;
    }
}

int Board::GeometryProcessors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return processors_;
}

// Null turns completion marking off. Otherwise the array needs a word for each of the 32 channels
// and must outlive the buffers that use it.
void Board::SetCompletionWords(volatile uint32_t* words)
{
    std::lock_guard<std::mutex> lock(mutex_);
    completionWords_ = words;
}

void Board::SetReadBackBlocks(volatile uint32_t* blocks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readBackBlocks_ = blocks;
}

Board::Ticket Board::WriteChannelRegister(uint32_t channel, uint32_t reg, uint32_t value)
{
    // Queued so that the write keeps its place among the buffers. The executor is looked up when
    // the job runs, and without one the write has no effect.
    return Queue([this, channel, reg, value](FrameMemories& memories) {
        CommandExecutor* executor;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            executor = executor_;
        }
        if (executor) {
            executor->WriteRegister(memories, channel, reg, value);
        }
    });
}

// Switching tracing off keeps what has been recorded; ClearTrace empties it.
void Board::EnableTrace(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    traceOn_ = on;
}

std::vector<ExecutedCommand> Board::Trace() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

void Board::ClearTrace()
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}

BoardCounters Board::Counters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

void CopyBackRows(FrameMemories& memories, int x0, int y0, int x1, int y1, int band, int bands)
{
    // The first row at or below y0 that the band owns, then every bands-th.
    int first = y0 + ((band - y0 % bands) % bands + bands) % bands;
    std::size_t width = (std::size_t)(x1 - x0);
    for (int row = first; row < y1; row += bands) {
        std::size_t at = FrameMemories::Index(x0, row);
        std::copy(memories.back.get() + at, memories.back.get() + at + width, memories.front.get() + at);
    }
}

void Board::CopyBackToFront(int x, int y, int width, int height)
{
    ClippedRect r = Clip(x, y, width, height);
    if (r.Empty()) {
        WaitIdle();
        return;
    }
    bool onBoard;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onBoard = running_ && std::this_thread::get_id() == workerId_;
    }
    if (onBoard) {
        Run([r](FrameMemories& m) { CopyBackRows(m, r.x0, r.y0, r.x1, r.y1); });
        return;
    }
    Item item;
    item.copy = true;
    item.rect[0] = r.x0;
    item.rect[1] = r.y0;
    item.rect[2] = r.x1;
    item.rect[3] = r.y1;
    WaitFor(Enqueue(std::move(item)));
}

void Board::FillColour(FrameBuffer buffer, int x, int y, int width, int height, uint32_t value)
{
    ClippedRect r = Clip(x, y, width, height);
    Run([r, buffer, value](FrameMemories& m) {
        uint32_t* colour = m.Colour(buffer);
        for (int row = r.y0; row < r.y1; ++row) {
            std::size_t at = FrameMemories::Index(r.x0, row);
            // A rectangle beside the frame can have rows but a negative width, which is raised to
            // zero here.
            std::fill(colour + at, colour + at + std::max(r.x1 - r.x0, 0), value);
        }
    });
}

// The result has the requested size even where the rectangle leaves the frame; pixels out there
// stay zero.
std::vector<uint8_t> Board::ReadRgba(FrameBuffer buffer, int x, int y, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint8_t> rgba((std::size_t)width * height * 4, 0);
    ClippedRect r = Clip(x, y, width, height);
    Run([&](FrameMemories& m) {
        const uint32_t* colour = m.Colour(buffer);
        for (int row = r.y0; row < r.y1; ++row) {
            for (int column = r.x0; column < r.x1; ++column) {
                uint32_t word = colour[FrameMemories::Index(column, row)];
                // Offsets count from the requested corner, not the clipped one: with x = -2 and
                // width 4, frame columns 0 and 1 land in output columns 2 and 3.
                uint8_t* out = &rgba[(((std::size_t)(row - y) * width) + (std::size_t)(column - x)) * 4];
                // The word holds alpha in its top byte, then red, green and blue: 0xFF112233
                // becomes 11, 22, 33, FF.
                out[0] = (uint8_t)(word >> 16);
                out[1] = (uint8_t)(word >> 8);
                out[2] = (uint8_t)word;
                out[3] = (uint8_t)(word >> 24);
            }
        }
    });
    return rgba;
}

}  // namespace sim
