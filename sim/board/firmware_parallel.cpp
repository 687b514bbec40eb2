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
// Polls before a waiting thread sleeps: a few microseconds.
constexpr int kSpins = 1000;

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

enum class PacketKind : uint8_t { Triangle, Line, SmoothLine, Point, Fragment, StencilValue };

struct Packet {
    PacketKind kind = PacketKind::Triangle;
    int zOffset = 0;
    uint32_t stipple = 0;  // line stipple counter at the line's start
    int x = 0, y = 0;      // fragments and stencil values
    uint32_t z = 0;        // a fragment's depth, a stencil value
    uint64_t context = 0;  // sequence number of the context
    float flat[4] = {0, 0, 0, 0};  // flat colour, a fragment's colour
    RasterVertex v[3] = {};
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
    bool smooth = false;
    bool fog = false;
    float fogColour[4] = {0, 0, 0, 0};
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
    std::unique_ptr<Packet[]> packets{new Packet[kPacketSlots]};
    std::unique_ptr<Context[]> contexts{new Context[kContextSlots]};

    // The front end's side.
    uint64_t written = 0;
    uint64_t publishedByMe = 0;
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

    explicit Queue(int n) : count(n)
    {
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
        for (int k = 0; k < count; ++k) {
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
        for (int i = 0; i < kSpins; ++i) {
            knownDone = MinDone();
            if (knownDone >= target) {
                return;
            }
            Relax();
        }
        std::unique_lock<std::mutex> lock(doneMutex);
        frontWaiting.store(true, std::memory_order_seq_cst);
        while ((knownDone = MinDone()) < target) {
            doneSignal.wait(lock);
        }
        frontWaiting.store(false, std::memory_order_seq_cst);
    }

    void Drain() { WaitDone(written); }

    void Close()
    {
        open = false;
        Publish();
    }

    // The next packet's slot, in the context of `key` (opened from `setup` or `pipe`).
    Packet& Begin(const void* key, const RasterSetup* setup, const Pipe& pipe, PacketKind kind)
    {
        if (!open || key != openKey) {
            uint64_t sequence = contextsOpened++;
            Context& c = contexts[sequence % kContextSlots];
            WaitDone(c.lastPacket);
            c.pipe = pipe;
            c.textured = false;
            if (setup) {
                CopyRasterState(*setup->state, &c.state);
                c.smooth = setup->smooth;
                c.fog = setup->fog;
                std::memcpy(c.fogColour, setup->fogColour, sizeof(c.fogColour));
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

    void Commit()
    {
        openContext->lastPacket = ++written;
        if (written - publishedByMe >= kPublishEvery) {
            Publish();
        }
    }

    // A worker's wait for packets beyond `next`; `next` again when it is to stop.
    uint64_t WaitForWork(uint64_t next)
    {
        for (int i = 0; i < kSpins; ++i) {
            uint64_t head = published.load(std::memory_order_acquire);
            if (head != next || stop.load(std::memory_order_relaxed)) {
                return head;
            }
            Relax();
        }
        std::unique_lock<std::mutex> lock(workMutex);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        uint64_t head;
        while ((head = published.load(std::memory_order_seq_cst)) == next && !stop.load(std::memory_order_seq_cst)) {
            work.wait(lock);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        return head;
    }

    void Run(int k)
    {
        uint64_t next = 0;
        uint64_t cached = UINT64_MAX;
        Pipe pipe;
        RasterSetup setup{};
        for (;;) {
            uint64_t head = published.load(std::memory_order_acquire);
            if (head == next) {
                head = WaitForWork(next);
                if (head == next) {
                    return;
                }
            }
            uint64_t end = std::min(head, next + kWorkerBatch);
            for (; next < end; ++next) {
                const Packet& p = packets[next % kPacketSlots];
                if (p.context != cached) {
                    const Context& c = contexts[p.context % kContextSlots];
                    pipe = c.pipe;
                    pipe.band = k;
                    pipe.bands = count;
                    setup.pipe = &pipe;
                    setup.state = &c.state;
                    setup.smooth = c.smooth;
                    setup.fog = c.fog;
                    std::memcpy(setup.fogColour, c.fogColour, sizeof(setup.fogColour));
                    setup.sampler = c.textured ? &c.sampler : nullptr;
                    cached = p.context;
                }
                setup.flatColour = p.flat;
                Draw(p, pipe, setup);
            }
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
        queue_ = std::make_unique<Queue>(count_);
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
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Triangle);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.v[2] = c;
    p.zOffset = zOffset;
    queue_->Commit();
}

void GpProcessors::Line(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                        uint32_t* stippleCounter)
{
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Line);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.zOffset = zOffset;
    p.stipple = stippleCounter ? *stippleCounter : 0;
    queue_->Commit();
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
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::SmoothLine);
    if (setup.flatColour) {
        std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
    }
    p.v[0] = a;
    p.v[1] = b;
    p.zOffset = zOffset;
    p.stipple = stippleCounter ? *stippleCounter : 0;
    queue_->Commit();
}

void GpProcessors::Point(const RasterSetup& setup, const RasterVertex& v, int zOffset)
{
    Packet& p = queue_->Begin(&setup, &setup, *setup.pipe, PacketKind::Point);
    p.v[0] = v;
    p.zOffset = zOffset;
    queue_->Commit();
}

void GpProcessors::Fragment(const Pipe& pipe, int x, int y, uint32_t z, const float colour[4])
{
    Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::Fragment);
    p.x = x;
    p.y = y;
    p.z = z;
    std::memcpy(p.flat, colour, sizeof(p.flat));
    queue_->Commit();
}

void GpProcessors::StencilValue(const Pipe& pipe, int x, int y, uint32_t value)
{
    Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::StencilValue);
    p.x = x;
    p.y = y;
    p.z = value;
    queue_->Commit();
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

void RasterFragment(const Pipe& pipe, int x, int y, uint32_t z, const float colour[4])
{
    if (GpProcessors* target = Target()) {
        target->Fragment(pipe, x, y, z, colour);
    } else {
        WriteFragment(pipe, x, y, z, colour);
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
