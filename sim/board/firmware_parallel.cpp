// The geometry processors' workers and the queue of raster packets the front end feeds them.
//
// The queue is a ring of packets written by the front end alone and read by every worker; the
// front end publishes how far it has written, each worker how far it has drawn. A slot (and a
// context, the pipe and state a run of packets shares) is written again only once every worker
// has passed the packets that used it. Idle workers spin briefly, then sleep until the front end
// publishes more; the front end waits for them the same way. The machine is shared, so nobody
// spins for long.
#include "sim/board/firmware_parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sim::fw {
namespace {

constexpr uint64_t kPacketSlots = 4096;
constexpr uint64_t kContextSlots = 128;
// Packets written before the workers hear of them; a primitive's end or a drain publishes too.
constexpr uint64_t kPublishEvery = 16;
// Packets a worker draws before it tells the front end how far it is.
constexpr uint64_t kWorkerBatch = 64;
// Waking the workers costs more than a little drawing, and every worker sets up every primitive
// for itself: until the packets since the last drain cover enough pixels
// (GpProcessors::SetWakeWork), and on average kWorthPerPacket each, they stay unpublished. The
// front end draws them itself at the drain, or when kLocalPackets of them have gathered; a
// primitive smaller than kWorthPerPacket that finds nothing queued it draws on the spot.
constexpr uint64_t kWorthPerPacket = 32;
constexpr uint64_t kLocalPackets = 1024;
// How long a waiting thread polls before it sleeps.
constexpr auto kSpinTime = std::chrono::microseconds(20);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` for kSpinTime; false when it never held.
template <typename Ready>
bool Spin(Ready ready)
{
    auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) {
                return true;
            }
            Relax();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

// Pixels a span of `extent` pixels covers inside [low, high), for the estimate of a packet's
// work.
inline uint64_t Inside(float from, float to, int low, int high)
{
    float a = std::fmax(std::fmin(from, to), (float)low), b = std::fmin(std::fmax(from, to), (float)high);
    return b > a ? (uint64_t)(b - a) + 1 : (b == a ? 1 : 0);
}

enum class PacketKind : uint8_t { Triangle, Line, SmoothLine, Point, Fragment, StencilValue, Clear };

// Filled in by the front end before it is published (left uninitialised until then, so that
// the ring's pages are touched only as far as it is used).
struct Packet {
    PacketKind kind;
    int zOffset;
    uint32_t stipple;  // line stipple counter at the line's start
    int x, y;          // fragments and stencil values
    uint32_t z;        // a fragment's depth, a stencil value
    uint64_t context;  // sequence number of the context
    float flat[4];     // flat colour, a fragment's colour
    RasterVertex v[3];
    ClearWork clear;
};

// What a run of packets was set up with, copied so that the front end may change its state
// while the workers draw.
struct Context {
    Pipe pipe;
    // Only the fields the rasterisers read through RasterSetup::state are copied: the enables
    // (polygon stipple), the polygon stipple, line stipple, line width and point size.
    ChannelState state;
    TexUnitState unit;
    TextureSampler sampler;
    bool textured = false;
    // The set-up values as given; its pointers are made to point at the copies above.
    RasterSetup setup{};
    uint64_t lastPacket = 0;  // one past the last packet that uses it
};

void CopyRasterState(const ChannelState& from, ChannelState* to)
{
    to->enables = from.enables;
    to->lineStipple = from.lineStipple;
    to->stippleFactor = from.stippleFactor;
    to->stipplePattern = from.stipplePattern;
    to->lineWidth = from.lineWidth;
    to->pointSize = from.pointSize;
    to->smooth = from.smooth;
    std::memcpy(to->polygonStipple, from.polygonStipple, sizeof(to->polygonStipple));
}

thread_local GpProcessors* t_target = nullptr;

}  // namespace

struct GpProcessors::Queue {
    struct alignas(64) Worker {
        std::atomic<uint64_t> done{0};
        std::thread thread;
    };

    const int count;
    const std::atomic<uint64_t>& wakeWork;
    std::atomic<uint64_t>& publishedTotal;
    std::unique_ptr<Packet[]> packets{new Packet[kPacketSlots]};
    std::unique_ptr<Context> contexts[kContextSlots];  // made when first needed

    // The front end's side.
    uint64_t written = 0;
    uint64_t publishedByMe = 0;
    bool awake = false;        // packets were published since the last drain
    uint64_t pendingWork = 0;  // pixels the packets since the last drain may cover
    uint64_t knownDone = 0;  // a lower bound of every worker's progress
    uint64_t contextsOpened = 0;
    bool open = false;
    const void* openKey = nullptr;
    uint64_t openSequence = 0;
    Context* openContext = nullptr;

    alignas(64) std::atomic<uint64_t> published{0};
    alignas(64) std::atomic<int> sleepers{0};
    std::atomic<bool> frontWaiting{false};
    std::atomic<bool> stop{false};
    std::mutex workMutex;
    std::condition_variable work;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    Worker workers[kMaxProcessors];

    bool started = false;  // the workers start when they are first given packets

    Queue(int n, const std::atomic<uint64_t>& wake, std::atomic<uint64_t>& total)
        : count(n), wakeWork(wake), publishedTotal(total)
    {
    }

    void Start()
    {
        started = true;
        for (int k = 0; k < count; ++k) {
            workers[k].thread = std::thread([this, k] { Run(k); });
        }
    }

    ~Queue()
    {
        Drain();
        stop.store(true, std::memory_order_seq_cst);
        {
            std::lock_guard<std::mutex> lock(workMutex);
            work.notify_all();
        }
        for (int k = 0; k < count && started; ++k) {
            workers[k].thread.join();
        }
    }

    uint64_t MinDone() const
    {
        uint64_t least = UINT64_MAX;
        for (int k = 0; k < count; ++k) {
            least = std::min(least, workers[k].done.load(std::memory_order_seq_cst));
        }
        return least;
    }

    void Publish()
    {
        if (publishedByMe == written) {
            return;
        }
        if (!started) {
            Start();
        }
        awake = true;
        publishedTotal.fetch_add(written - publishedByMe, std::memory_order_relaxed);
        publishedByMe = written;
        published.store(written, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(workMutex);
            work.notify_all();
        }
    }

    // Until every worker has drawn the first `target` packets.
    void WaitDone(uint64_t target)
    {
        if (knownDone >= target) {
            return;
        }
        Publish();
        if (Spin([&] { return (knownDone = MinDone()) >= target; })) {
            return;
        }
        std::unique_lock<std::mutex> lock(doneMutex);
        frontWaiting.store(true, std::memory_order_seq_cst);
        while ((knownDone = MinDone()) < target) {
            doneSignal.wait(lock);
        }
        frontWaiting.store(false, std::memory_order_seq_cst);
    }

    // The workers have drawn everything published, and never heard of the packets since: they
    // are drawn here, in order, on every row, and the ring is written from the same place again.
    void DrawHere()
    {
        DrawRange(publishedByMe, written, 0, 1);
        written = publishedByMe;
        for (const std::unique_ptr<Context>& c : contexts) {
            if (c) {
                c->lastPacket = std::min(c->lastPacket, written);
            }
        }
        pendingWork = 0;
    }

    void Drain()
    {
        if (!awake) {
            DrawHere();
            return;
        }
        WaitDone(written);
        awake = false;
        pendingWork = 0;
    }

    void Close()
    {
        open = false;
        if (awake) {
            Publish();
        }
    }

    // The next packet's slot, in the context of `key` (opened from `setup` or `pipe`).
    Packet& Begin(const void* key, const RasterSetup* setup, const Pipe& pipe, PacketKind kind)
    {
        if (!open || key != openKey) {
            uint64_t sequence = contextsOpened++;
            std::unique_ptr<Context>& slot = contexts[sequence % kContextSlots];
            if (!slot) {
                slot = std::make_unique<Context>();
            }
            Context& c = *slot;
            WaitDone(c.lastPacket);
            c.pipe = pipe;
            c.textured = false;
            c.setup = RasterSetup{};
            if (setup) {
                c.setup = *setup;
                CopyRasterState(*setup->state, &c.state);
                if (setup->sampler) {
                    c.textured = true;
                    c.sampler = *setup->sampler;
                    if (c.sampler.unit) {
                        c.unit = *c.sampler.unit;
                        c.sampler.unit = &c.unit;
                    }
                }
            }
            open = true;
            openKey = key;
            openSequence = sequence;
            openContext = &c;
        }
        if (written + 1 > kPacketSlots) {
            WaitDone(written + 1 - kPacketSlots);
        }
        Packet& p = packets[written % kPacketSlots];
        p.kind = kind;
        p.context = openSequence;
        return p;
    }

    void Commit(uint64_t work)
    {
        openContext->lastPacket = ++written;
        pendingWork += work;
        uint64_t unpublished = written - publishedByMe;
        if (awake) {
            if (unpublished >= kPublishEvery) {
                Publish();
            }
            return;
        }
        uint64_t wake = wakeWork.load(std::memory_order_relaxed);
        if (wake == 0 || (pendingWork >= wake && pendingWork >= kWorthPerPacket * unpublished)) {
            Publish();
        } else if (unpublished >= kLocalPackets) {
            DrawHere();
        }
    }

    // Whether a primitive of `work` pixels is better drawn on the spot: nothing is queued, the
    // workers are asleep or about to be, and it is too small to share.
    bool Small(uint64_t work) const
    {
        return !awake && written == publishedByMe && work < kWorthPerPacket &&
               wakeWork.load(std::memory_order_relaxed) != 0;
    }

    // Pixels a primitive may cover inside the pipe's clip rectangle.
    static uint64_t Estimate(const Pipe& pipe, const RasterVertex* v, int count, float size)
    {
        float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        for (int i = 1; i < count; ++i) {
            x0 = std::fmin(x0, v[i].x);
            x1 = std::fmax(x1, v[i].x);
            y0 = std::fmin(y0, v[i].y);
            y1 = std::fmax(y1, v[i].y);
        }
        // NaN compares false everywhere: such a primitive draws nothing anyway.
        int reach = (int)std::fmin(std::fmax(size, 1.0f), 16.0f);
        uint64_t columns = Inside(x0 - kBias - reach, x1 - kBias + reach, pipe.clip[0], pipe.clip[2]);
        uint64_t rows = Inside(y0 - kBias - reach, y1 - kBias + reach, pipe.clip[1], pipe.clip[3]);
        return columns * rows;
    }

    // A worker's wait for packets beyond `next`; `next` again when it is to stop.
    uint64_t WaitForWork(uint64_t next)
    {
        uint64_t head = next;
        if (Spin([&] {
                head = published.load(std::memory_order_acquire);
                return head != next || stop.load(std::memory_order_relaxed);
            })) {
            return head;
        }
        std::unique_lock<std::mutex> lock(workMutex);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while ((head = published.load(std::memory_order_seq_cst)) == next && !stop.load(std::memory_order_seq_cst)) {
            work.wait(lock);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        return head;
    }

    // A drawer's view of the context it draws in.
    struct Drawer {
        uint64_t cached = UINT64_MAX;
        Pipe pipe;
        RasterSetup setup{};
    };

    // Packets [from, to) for the processor owning rows `band` modulo `bands`.
    void DrawRange(uint64_t from, uint64_t to, int band, int bands, Drawer* drawer = nullptr)
    {
        Drawer local;
        Drawer& d = drawer ? *drawer : local;
        for (uint64_t i = from; i < to; ++i) {
            const Packet& p = packets[i % kPacketSlots];
            if (p.context != d.cached) {
                const Context& c = *contexts[p.context % kContextSlots];
                d.pipe = c.pipe;
                d.pipe.band = band;
                d.pipe.bands = bands;
                d.setup = c.setup;
                d.setup.pipe = &d.pipe;
                d.setup.state = &c.state;
                d.setup.sampler = c.textured ? &c.sampler : nullptr;
                d.cached = p.context;
            }
            d.setup.flatColour = p.flat;
            Draw(p, d.pipe, d.setup);
        }
    }

    void Run(int k)
    {
        uint64_t next = 0;
        Drawer drawer;
        for (;;) {
            uint64_t head = published.load(std::memory_order_acquire);
            if (head == next) {
                head = WaitForWork(next);
                if (head == next) {
                    return;
                }
            }
            uint64_t end = std::min(head, next + kWorkerBatch);
            DrawRange(next, end, k, count, &drawer);
            next = end;
            workers[k].done.store(next, std::memory_order_seq_cst);
            if (frontWaiting.load(std::memory_order_seq_cst)) {
                std::lock_guard<std::mutex> lock(doneMutex);
                doneSignal.notify_all();
            }
        }
    }

    static void Draw(const Packet& p, const Pipe& pipe, const RasterSetup& setup)
    {
        switch (p.kind) {
        case PacketKind::Triangle:
            FillTriangle(setup, p.v[0], p.v[1], p.v[2], p.zOffset);
            break;
        case PacketKind::Line: {
            uint32_t counter = p.stipple;
            DrawLine(setup, p.v[0], p.v[1], p.zOffset, &counter);
            break;
        }
        case PacketKind::SmoothLine: {
            uint32_t counter = p.stipple;
            DrawSmoothLine(setup, p.v[0], p.v[1], p.zOffset, &counter);
            break;
        }
        case PacketKind::Point:
            DrawPoint(setup, p.v[0], p.zOffset);
            break;
        case PacketKind::Fragment:
            WriteFragment(pipe, p.x, p.y, p.z, p.flat);
            break;
        case PacketKind::StencilValue:
            WriteStencilValue(pipe, p.x, p.y, p.z);
            break;
        case PacketKind::Clear:
            ClearRows(pipe, p.clear);
            break;
        }
    }
};

GpProcessors::GpProcessors() = default;
GpProcessors::~GpProcessors() = default;

void GpProcessors::SetCount(int count)
{
    count = std::clamp(count, 1, kMaxProcessors);
    if (count == count_) {
        return;
    }
    queue_.reset();  // drains, then stops the workers
    count_ = count;
    if (count_ > 1) {
        queue_ = std::make_unique<Queue>(count_, wakeWork_, published_);
    }
}

void GpProcessors::Drain()
{
    if (queue_) {
        queue_->Drain();
    }
}

void GpProcessors::CloseContext()
{
    if (queue_) {
        queue_->Close();
    }
}

void GpProcessors::Triangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b,
                            const RasterVertex& c, int zOffset)
{
    const RasterVertex corners[3] = {a, b, c};
    uint64_t work = Queue::Estimate(*setup.pipe, corners, 3, 1.0f);
    if (queue_->Small(work)) {
        FillTriangle(setup, a, b, c, zOffset);
        return;
    }
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Triangle);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.v[2] = c;
    p.zOffset = zOffset;
    queue_->Commit(work);
}

void GpProcessors::Line(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                        uint32_t* stippleCounter)
{
    const RasterVertex ends[2] = {a, b};
    uint64_t work = Queue::Estimate(*setup.pipe, ends, 2, setup.state->lineWidth);
    if (queue_->Small(work)) {
        DrawLine(setup, a, b, zOffset, stippleCounter);
        return;
    }
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Line);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.zOffset = zOffset;
    p.stipple = stippleCounter ? *stippleCounter : 0;
    queue_->Commit(work);
    if (stippleCounter && setup.state->lineStipple) {
        // The counter the line leaves for the next one: the same walk with nothing to draw.
        Pipe none = *setup.pipe;
        none.clip[2] = none.clip[0];
        none.clip[3] = none.clip[1];
        RasterSetup walk = setup;
        walk.pipe = &none;
        DrawLine(walk, a, b, zOffset, stippleCounter);
    }
}

void GpProcessors::SmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                              uint32_t* stippleCounter)
{
    if (stippleCounter && setup.state->lineStipple) {
        // A stippled smooth line leaves its counter where its coverage walk ends: drawn here,
        // after everything before it.
        queue_->Drain();
        DrawSmoothLine(setup, a, b, zOffset, stippleCounter);
        return;
    }
    // Each pixel of a smooth line weighs 64 coverage samples.
    const RasterVertex ends[2] = {a, b};
    uint64_t work = 16 * Queue::Estimate(*setup.pipe, ends, 2, 2.0f);
    if (queue_->Small(work)) {
        DrawSmoothLine(setup, a, b, zOffset, stippleCounter);
        return;
    }
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::SmoothLine);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.zOffset = zOffset;
    p.stipple = stippleCounter ? *stippleCounter : 0;
    queue_->Commit(work);
}

void GpProcessors::Point(const RasterSetup& setup, const RasterVertex& v, int zOffset)
{
    uint64_t work = Queue::Estimate(*setup.pipe, &v, 1, setup.state->pointSize);
    if (queue_->Small(work)) {
        DrawPoint(setup, v, zOffset);
        return;
    }
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Point);
    p.v[0] = v;
    p.zOffset = zOffset;
    queue_->Commit(work);
}

void GpProcessors::Fragment(const Pipe& pipe, FragmentWriter writer, int x, int y, uint32_t z, const float colour[4])
{
    if (queue_->Small(1)) {
        if (PipeTakes(pipe, x, y)) {
            writer(pipe, PipeIndex(pipe, x, y), z, colour);
        }
        return;
    }
    Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::Fragment);
    p.x = x;
    p.y = y;
    p.z = z;
    std::memcpy(p.flat, colour, sizeof(p.flat));
    queue_->Commit(1);
}

void GpProcessors::StencilValue(const Pipe& pipe, int x, int y, uint32_t value)
{
    if (queue_->Small(1)) {
        WriteStencilValue(pipe, x, y, value);
        return;
    }
    Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::StencilValue);
    p.x = x;
    p.y = y;
    p.z = value;
    queue_->Commit(1);
}

void GpProcessors::Clear(const Pipe& pipe, const ClearWork& work)
{
    // A clear is a context of its own: the pipe it comes with is made for it alone.
    queue_->Close();
    uint64_t pixels = (uint64_t)(pipe.clip[2] - pipe.clip[0]) * (uint64_t)(pipe.clip[3] - pipe.clip[1]);
    if (queue_->Small(pixels)) {
        ClearRows(pipe, work);
        return;
    }
    Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::Clear);
    p.clear = work;
    queue_->Commit(pixels);
    queue_->Close();
}

RasterTarget::RasterTarget(GpProcessors* processors) : previous_(t_target)
{
    t_target = processors;
}

RasterTarget::~RasterTarget()
{
    t_target = previous_;
}

namespace {

inline GpProcessors* Target()
{
    GpProcessors* target = t_target;
    return target && target->Parallel() ? target : nullptr;
}

}  // namespace

void RasterTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                    int zOffset)
{
    if (GpProcessors* target = Target()) {
        target->Triangle(setup, a, b, c, zOffset);
    } else {
        FillTriangle(setup, a, b, c, zOffset);
    }
}

void RasterLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                uint32_t* stippleCounter)
{
    if (GpProcessors* target = Target()) {
        target->Line(setup, a, b, zOffset, stippleCounter);
    } else {
        DrawLine(setup, a, b, zOffset, stippleCounter);
    }
}

void RasterSmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                      uint32_t* stippleCounter)
{
    if (GpProcessors* target = Target()) {
        target->SmoothLine(setup, a, b, zOffset, stippleCounter);
    } else {
        DrawSmoothLine(setup, a, b, zOffset, stippleCounter);
    }
}

void RasterPoint(const RasterSetup& setup, const RasterVertex& v, int zOffset)
{
    if (GpProcessors* target = Target()) {
        target->Point(setup, v, zOffset);
    } else {
        DrawPoint(setup, v, zOffset);
    }
}

void RasterFragment(const Pipe& pipe, FragmentWriter writer, int x, int y, uint32_t z, const float colour[4])
{
    if (GpProcessors* target = Target()) {
        target->Fragment(pipe, writer, x, y, z, colour);
    } else if (PipeTakes(pipe, x, y)) {
        writer(pipe, PipeIndex(pipe, x, y), z, colour);
    }
}

void RasterClear(const Pipe& pipe, const ClearWork& work)
{
    if (GpProcessors* target = Target()) {
        target->Clear(pipe, work);
    } else {
        ClearRows(pipe, work);
    }
}

void RasterStencilValue(const Pipe& pipe, int x, int y, uint32_t value)
{
    if (GpProcessors* target = Target()) {
        target->StencilValue(pipe, x, y, value);
    } else {
        WriteStencilValue(pipe, x, y, value);
    }
}

}  // namespace sim::fw
