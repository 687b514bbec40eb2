// The geometry processors' workers and the queue of raster packets the front end feeds them.
//
// The queue is a ring of packets written by the front end alone and read by every worker; the
// front end publishes how far it has written, each worker how far it has drawn. A slot (and a
// context, the pipe and state a run of packets shares) is written again only once every worker
// has passed the packets that used it. Idle workers spin briefly, then sleep until the front end
// publishes more; the front end waits for them the same way. The machine is shared, so nobody
// spins for long.
//
// A geometry job sits in the ring as one packet that names it. Jobs live in a ring of their own,
// claimed in order by whichever worker comes first; a job's slot is filled again only once every
// worker has passed its packet, which bounds the jobs in flight and the memory they hold.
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
// How long a waiting thread polls before it sleeps. While geometry jobs come, longer: about the
// time the front end takes for a buffer, so that the workers are still awake when the next
// buffer's jobs come (waking a sleeping one costs the front end more than the spin costs the
// machine), giving the processor up between polls past the usual time.
constexpr auto kSpinTime = std::chrono::microseconds(20);
constexpr auto kJobSpinTime = std::chrono::microseconds(100);
// Geometry jobs in flight at most.
constexpr uint64_t kJobSlots = 32;
// Vertices a primitive must have to become a geometry job: below that, handing it over costs
// more than assembling it on the front end.
constexpr std::size_t kJobVertices = 24;
// The first vertices of a primitive are transformed on the spot: most primitives are small and
// are assembled here, and their vertices would only wait to be transformed at the End.
constexpr std::size_t kWaitFrom = 8;

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` for kSpinTime, or kJobSpinTime when `jobs`; false when it never held. Past
// kSpinTime a worker gives its processor up between polls: on a busy machine the thread it waits
// for may be waiting for a processor itself. The front end never does: everything waits for it.
template <typename Ready>
bool Spin(Ready ready, bool jobs = false, bool worker = false)
{
    auto start = std::chrono::steady_clock::now();
    auto until = start + (jobs ? kJobSpinTime : kSpinTime), eager = start + kSpinTime;
    for (bool polite = false;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) {
                return true;
            }
            Relax();
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return false;
        }
        polite = polite || (worker && now >= eager);
        if (polite) {
            std::this_thread::yield();
        }
    }
}

// Four floats in one register, for the estimate of a packet's work: x and y side by side.
using Lanes = float __attribute__((vector_size(16)));

// Pixels a span from `from` to `to` covers inside [low, high), lane by lane, for the estimate of
// a packet's work: lanes 0 and 1 multiplied.
inline uint64_t Inside(Lanes from, Lanes to, Lanes low, Lanes high)
{
    Lanes a = Larger(Smaller(from, to), low), b = Smaller(Larger(from, to), high);
    uint64_t n[2];
    for (int i = 0; i < 2; ++i) {
        n[i] = b[i] > a[i] ? (uint64_t)(b[i] - a[i]) + 1 : (b[i] == a[i] ? 1 : 0);
    }
    return n[0] * n[1];
}

enum class PacketKind : uint8_t {
    Triangle,
    Line,
    SmoothLine,
    Point,
    Fragment,
    StencilValue,
    Clear,
    SpanRun,
    Copy,
    Job
};

// A host span run's pixels are kept in chunks of a ring of their own, a run's packet pointing at
// them; like a context, a chunk is written again only once every worker has passed the packets
// that use it.
constexpr uint32_t kSpanChunkPixels = 256;
constexpr uint64_t kSpanChunks = 64;
struct SpanChunk {
    SpanPixel pixels[kSpanChunkPixels];
    uint64_t lastPacket = 0;  // one past the last packet that uses it
};

// Every processor's bit in a job packet's reach (GeometryJob::reached).
constexpr uint8_t kEveryProcessor = 0xFF;

// Filled in by the front end before it is published (left uninitialised until then, so that
// the ring's pages are touched only as far as it is used). What a triangle uses comes first and
// fills three cache lines of a packet's four: recording one writes no more lines than it must.
struct alignas(64) Packet {
    PacketKind kind;
    int zOffset;
    uint64_t context;  // sequence number of the context; a job's packets: its index in the job
    float flat[4];     // flat colour, a fragment's colour
    RasterVertex v[3];
    uint32_t stipple;  // line stipple counter at the line's start
    int x, y;          // fragments, stencil values, span runs; a copy's first column and row
    uint32_t z;        // a fragment's depth, a stencil value
    ClearWork clear;
    // A span run: its pixels, one per column from x on row y, and the writer chosen for its pipe.
    const SpanPixel* pixels;
    uint32_t count;
    FragmentWriter writer;
    // A copy: the frame memories and the rectangle's far (exclusive) column and row.
    FrameMemories* memories;
    int x1, y1;
};
static_assert(offsetof(Packet, v) + sizeof(RasterVertex) * 3 <= 192, "a triangle's packet fills three lines");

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

    void Take(const RasterSetup* from, const Pipe& fromPipe);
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

void Context::Take(const RasterSetup* from, const Pipe& fromPipe)
{
    pipe = fromPipe;
    textured = false;
    setup = RasterSetup{};
    if (from) {
        setup = *from;
        CopyRasterState(*from->state, &state);
        if (from->sampler) {
            textured = true;
            sampler = *from->sampler;
            if (sampler.unit) {
                unit = *sampler.unit;
                sampler.unit = &unit;
            }
        }
    }
}

// The stipple counter a line leaves for the next one: the same walk with nothing to draw.
void WalkStipple(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                 uint32_t* stippleCounter)
{
    if (stippleCounter && setup.state->lineStipple) {
        Pipe none = *setup.pipe;
        none.clip[2] = none.clip[0];
        none.clip[3] = none.clip[1];
        RasterSetup walk = setup;
        walk.pipe = &none;
        DrawLine(walk, a, b, zOffset, stippleCounter);
    }
}

// The processors (of `bands`) owning a row that a primitive with these vertices may write, `reach`
// pixels round them allowed for wide lines and points; a generous bound, as the rasterisers clip
// to the pipe's rectangle and a processor draws only its own rows anyway.
uint8_t ProcessorsReached(const Pipe& pipe, const RasterVertex* const* v, int count, int reach, int bands)
{
    // The least and greatest y as floats: widened afterwards, the same doubles as the least and
    // greatest of the widened values.
    float lowest = v[0]->y, highest = v[0]->y;
    for (int i = 1; i < count; ++i) {
        lowest = Smaller(lowest, v[i]->y);
        highest = Larger(highest, v[i]->y);
    }
    double low = std::floor((double)lowest - kBias) - reach - 1;
    double high = std::ceil((double)highest - kBias) + reach + 1;
    if (!(low == low) || !(high == high)) {
        return kEveryProcessor;  // NaN: let every processor decide, as it does for any packet
    }
    low = Larger(low, (double)pipe.clip[1]);
    high = Smaller(high, (double)(pipe.clip[3] - 1));
    if (high < low) {
        return 0;
    }
    if (high - low + 1 >= bands) {
        return kEveryProcessor;
    }
    // The frame rows are consecutive, counting down as y counts up: fewer than `bands` of them,
    // their owners the bits from the last row's owner on, wrapping round the processors.
    int64_t rows = (int64_t)high - (int64_t)low + 1;
    int64_t last = pipe.originY + pipe.height - 1 - (int64_t)high;
    if (last < 0) {
        return kEveryProcessor;
    }
    // The row's owner without a 64-bit division (last is a frame row, bands at most 8).
    uint32_t first = (bands & (bands - 1)) == 0 ? (uint32_t)last & (uint32_t)(bands - 1)
                                                : (uint32_t)last % (uint32_t)bands;
    uint32_t run = ((1u << rows) - 1u) << first;
    return (uint8_t)((run | run >> bands) & ((1u << bands) - 1u));
}

// The processors (of `bands`) owning a row that a triangle with these corners writes: exactly
// those for which FillTriangle finds a row of its own to walk ([RowOf(top), RowOf(bottom)) inside
// the clip rectangle's rows), so that a small triangle costs only the processors it draws on.
uint8_t TriangleProcessors(const Pipe& pipe, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                           int bands)
{
    float top = Smaller(Smaller(a.y, b.y), c.y), bottom = Larger(Larger(a.y, b.y), c.y);
    if (!std::isfinite(top) || !std::isfinite(bottom)) {
        return kEveryProcessor;  // FillTriangle draws nothing, and says so itself
    }
    int64_t from = std::max<int64_t>(RowOf(top), (int64_t)pipe.clip[1] + kWindowBias);
    int64_t to = std::min<int64_t>(RowOf(bottom), (int64_t)pipe.clip[3] + kWindowBias);
    if (to <= from) {
        return 0;
    }
    if (to - from >= bands) {
        return kEveryProcessor;
    }
    // Window rows from - bias to to - bias - 1; their frame rows count down from the first one's.
    int64_t last = pipe.originY + pipe.height - 1 - (to - 1 - kWindowBias);
    if (last < 0) {
        return kEveryProcessor;
    }
    uint32_t first = (bands & (bands - 1)) == 0 ? (uint32_t)last & (uint32_t)(bands - 1)
                                                : (uint32_t)last % (uint32_t)bands;
    uint32_t run = ((1u << (to - from)) - 1u) << first;
    return (uint8_t)((run | run >> bands) & ((1u << bands) - 1u));
}

// Asks for a cache line to be written soon: its other copies are dropped now, not at the store.
// (An instruction older processors take as a no-op.)
inline void PrefetchForWriting(const void* line)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(line)));
#else
    __builtin_prefetch(line, 1);
#endif
}

// How many packets ahead a worker recording a job asks for the lines it will write.
constexpr std::size_t kRecordAhead = 4;

// One primitive the front end handed over whole, and what assembling it recorded.
struct GeometryJob {
    // Filled in by the front end.
    std::shared_ptr<const ChannelState> state;
    std::vector<GpVertex> vertices;       // transformed already
    std::vector<WaitingVertex> waiting;   // the rest, in order after them
    uint32_t primitive = 0;
    bool unlit = false, unlitRgba = true;
    ChannelWindow window;
    FrameMemories* memories = nullptr;
    uint64_t entry = 0;  // where its packet is in the ring
    std::atomic<bool> done{false};

    // Written by the worker that runs it: the raster calls in order, and the contexts they use.
    std::vector<Packet> packets;
    // Each packet's processors apart as well: a worker drawing the job reads these, and only its
    // own packets.
    std::vector<uint8_t> reached;
    std::size_t packetCount = 0;
    std::vector<std::unique_ptr<Context>> contexts;
    std::size_t contextCount = 0;
    const void* openKey = nullptr;
    int bands = 1;

    Packet& Begin(const RasterSetup& setup, PacketKind kind, uint8_t processors)
    {
        if (contextCount == 0 || openKey != &setup) {
            if (contextCount == contexts.size()) {
                contexts.push_back(std::make_unique<Context>());
            }
            contexts[contextCount++]->Take(&setup, *setup.pipe);
            openKey = &setup;
        }
        if (packetCount == packets.size()) {
            packets.resize(std::max<std::size_t>(64, packets.size() * 2));
            reached.resize(packets.size());
        }
        // The job's array was last read by every worker drawing the job before it in this slot:
        // a store to a line another processor holds waits for it. Asked for a few packets
        // ahead, the lines are this worker's by the time it writes them.
        if (packetCount + kRecordAhead < packets.size()) {
            const char* ahead = reinterpret_cast<const char*>(&packets[packetCount + kRecordAhead]);
            for (std::size_t line = 0; line < sizeof(Packet); line += 64) {
                PrefetchForWriting(ahead + line);
            }
        }
        reached[packetCount] = processors;
        Packet& p = packets[packetCount++];
        p.kind = kind;
        p.context = contextCount - 1;
        if (setup.flatColour) {
            std::memcpy(p.flat, setup.flatColour, sizeof(p.flat));
        }
        return p;
    }

    void Triangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  int zOffset)
    {
        Packet& p = Begin(setup, PacketKind::Triangle, TriangleProcessors(*setup.pipe, a, b, c, bands));
        p.v[0] = a;
        p.v[1] = b;
        p.v[2] = c;
        p.zOffset = zOffset;
    }

    void Line(PacketKind kind, const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
              uint32_t* stippleCounter)
    {
        const RasterVertex* ends[2] = {&a, &b};
        Packet& p = Begin(setup, kind, ProcessorsReached(*setup.pipe, ends, 2, 16, bands));
        p.v[0] = a;
        p.v[1] = b;
        p.zOffset = zOffset;
        p.stipple = stippleCounter ? *stippleCounter : 0;
        // Stippled smooth lines never come here (see SharePrimitive).
        WalkStipple(setup, a, b, zOffset, stippleCounter);
    }

    void Point(const RasterSetup& setup, const RasterVertex& v, int zOffset)
    {
        const RasterVertex* at = &v;
        Packet& p = Begin(setup, PacketKind::Point, ProcessorsReached(*setup.pipe, &at, 1, 16, bands));
        p.v[0] = v;
        p.zOffset = zOffset;
    }
};

// VertexCommand for a waiting vertex, with the current attributes it came with.
void Transform(ChannelState& state, const WaitingVertex& w)
{
    std::memcpy(state.colour, w.colour, sizeof(state.colour));
    std::memcpy(state.normal, w.normal, sizeof(state.normal));
    std::memcpy(state.texCoord, w.texCoord, sizeof(state.texCoord));
    state.index = w.index;
    state.edgeFlag = w.edge;
    VertexCommand(state, w.object, w.rgba);
}

thread_local GpProcessors* t_target = nullptr;
// The geometry job this worker is running: its raster calls are recorded there.
thread_local GeometryJob* t_job = nullptr;

}  // namespace

struct GpProcessors::Queue {
    struct alignas(64) Worker {
        std::atomic<uint64_t> done{0};
        std::thread thread;
        // The snapshot this worker last assembled with, and its own copy of it, which assembly
        // may change (light constants, the tracked material) as the front end's state would be.
        std::shared_ptr<const ChannelState> snapshot;
        std::unique_ptr<ChannelState> state;
    };

    const int count;
    const std::atomic<uint64_t>& wakeWork;
    std::atomic<uint64_t>& publishedTotal;
    std::unique_ptr<Packet[]> packets{new Packet[kPacketSlots]};
    std::unique_ptr<Context> contexts[kContextSlots];  // made when first needed
    std::unique_ptr<GeometryJob> jobs[kJobSlots];       // likewise
    std::unique_ptr<SpanChunk> spanChunks[kSpanChunks];  // likewise
    alignas(64) std::atomic<uint64_t> jobsReady{0};     // jobs filled in and published
    alignas(64) std::atomic<uint64_t> jobsClaimed{0};   // jobs a worker has taken

    // The front end's side, on lines of its own: the workers poll the words round it.
    alignas(64) uint64_t written = 0;
    uint64_t publishedByMe = 0;
    bool awake = false;        // packets were published since the last drain
    uint64_t pendingWork = 0;  // pixels the packets since the last drain may cover
    // What the front end handed over, counted from the start (the host spans apart: their
    // pixels are worked out already), and the counts at the last Drawn.
    struct Handed {
        uint64_t packets = 0, work = 0, jobs = 0, spans = 0;
    };
    Handed handed, handedAtCheck;
    uint64_t knownDone = 0;  // a lower bound of every worker's progress
    uint64_t contextsOpened = 0;
    bool open = false;
    const void* openKey = nullptr;
    uint64_t openSequence = 0;
    Context* openContext = nullptr;
    uint64_t jobsMade = 0;  // the front end's count of geometry jobs
    uint64_t jobsAtLastWait = 0;
    uint64_t spanChunksTaken = 0;  // the chunk span pixels are written into is the last one taken
    SpanChunk* spanChunk = nullptr;
    uint32_t spanChunkUsed = kSpanChunkPixels;  // none taken yet: full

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
        bool jobs = jobsMade != jobsAtLastWait;
        jobsAtLastWait = jobsMade;
        if (Spin([&] { return (knownDone = MinDone()) >= target; }, jobs)) {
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
        for (const std::unique_ptr<SpanChunk>& c : spanChunks) {
            if (c) {
                c->lastPacket = std::min(c->lastPacket, written);
            }
        }
        Settle();
    }

    void Drain()
    {
        if (!awake) {
            DrawHere();
            return;
        }
        WaitDone(written);
        Settle();
    }

    // Drain without the wait: true once everything written is drawn (what the workers never
    // heard of is drawn here), false while they are still at it.
    bool Drawn()
    {
        if (!awake) {
            DrawHere();
            return true;
        }
        Publish();
        if ((knownDone = MinDone()) < written) {
            return false;
        }
        Settle();
        return true;
    }

    bool DrainOrLeave()
    {
        if (Drawn()) {
            return true;
        }
        // What the buffer handed over decides. Geometry jobs, or raster packets that pay for their
        // hand-over on average, are left to the workers while the front end reads on; so is what
        // an earlier buffer handed over, when this one added nothing. Small packets, and the host
        // path's spans (whose pixels the front end has worked out already), are waited for
        // instead, so that what comes next is drawn here again rather than handed over packet by
        // packet.
        Handed since{handed.packets - handedAtCheck.packets, handed.work - handedAtCheck.work,
                     jobsMade - handedAtCheck.jobs, handed.spans - handedAtCheck.spans};
        handedAtCheck = handed;
        handedAtCheck.jobs = jobsMade;
        bool worth = since.packets > 0 ? since.work >= kWorthPerPacket * since.packets : since.spans == 0;
        if (since.jobs > 0 || worth) {
            return false;
        }
        WaitDone(written);
        Settle();
        return true;
    }

    // Every worker has drawn every packet: the next ones are held back until they are worth
    // waking them for.
    void Settle()
    {
        awake = false;
        pendingWork = 0;
        handedAtCheck = handed;
        handedAtCheck.jobs = jobsMade;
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
            c.Take(setup, pipe);
            open = true;
            openKey = key;
            openSequence = sequence;
            openContext = &c;
        }
        Packet& p = Slot(kind);
        p.context = openSequence;
        return p;
    }

    // The next packet's slot, free once every worker has drawn the packet it held.
    Packet& Slot(PacketKind kind)
    {
        if (written + 1 > kPacketSlots) {
            WaitDone(written + 1 - kPacketSlots);
        }
        Packet& p = packets[written % kPacketSlots];
        p.kind = kind;
        return p;
    }

    // Room for up to `wanted` span pixels in one chunk, the next one taken when the last is
    // full; `*room` is set to how many fit.
    SpanPixel* SpanPixels(uint32_t wanted, uint32_t* room)
    {
        if (spanChunkUsed == kSpanChunkPixels) {
            std::unique_ptr<SpanChunk>& slot = spanChunks[spanChunksTaken++ % kSpanChunks];
            if (!slot) {
                slot = std::make_unique<SpanChunk>();
            }
            WaitDone(slot->lastPacket);
            spanChunk = slot.get();
            spanChunkUsed = 0;
        }
        *room = std::min(wanted, kSpanChunkPixels - spanChunkUsed);
        SpanPixel* at = spanChunk->pixels + spanChunkUsed;
        spanChunkUsed += *room;
        spanChunk->lastPacket = written + 1;  // the packet about to be committed
        return at;
    }

    // The slot for the next geometry job, free once every worker has drawn the job it held.
    GeometryJob& NewJob()
    {
        std::unique_ptr<GeometryJob>& slot = jobs[jobsMade % kJobSlots];
        if (!slot) {
            slot = std::make_unique<GeometryJob>();
            slot->bands = count;
        } else {
            WaitDone(slot->entry + 1);
        }
        slot->done.store(false, std::memory_order_relaxed);
        return *slot;
    }

    // Hands the job filled in since NewJob to the workers, its packet where its drawing belongs.
    void PushJob(GeometryJob& job)
    {
        Close();
        if (written + 1 > kPacketSlots) {
            WaitDone(written + 1 - kPacketSlots);
        }
        Packet& p = Slot(PacketKind::Job);
        p.context = jobsMade;
        job.entry = written++;
        jobsReady.store(++jobsMade, std::memory_order_release);
        // Published at once: the workers start on it while the front end reads on, and the ring
        // never holds a job the front end would have to draw itself.
        Publish();
    }

    // Takes the oldest job nobody has taken and runs it; false when there is none.
    bool RunNextJob(Worker& worker)
    {
        uint64_t claimed = jobsClaimed.load(std::memory_order_relaxed);
        while (claimed < jobsReady.load(std::memory_order_acquire)) {
            if (jobsClaimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel)) {
                RunJob(*jobs[claimed % kJobSlots], worker);
                return true;
            }
        }
        return false;
    }

    static void RunJob(GeometryJob& job, Worker& worker)
    {
        if (worker.snapshot != job.state) {
            if (!worker.state) {
                worker.state = std::make_unique<ChannelState>();
            }
            *worker.state = *job.state;
            worker.snapshot = job.state;
        }
        ChannelState& s = *worker.state;
        // Copied likewise: the job's array is only read here, so the front end's next copy into
        // it finds no line this worker changed.
        s.vertices.assign(job.vertices.begin(), job.vertices.end());
        s.primitive = job.primitive;
        s.unlitVertices = job.unlit;
        s.unlitRgba = job.unlitRgba;
        // The colour, normal and the rest are left as the last vertex had them: only the
        // transform reads them, and it is given them for each vertex.
        for (const WaitingVertex& w : job.waiting) {
            Transform(s, w);
        }
        job.packetCount = 0;
        job.contextCount = 0;
        job.openKey = nullptr;
        t_job = &job;
        fw::EndPrimitive(s, job.window, *job.memories);
        t_job = nullptr;
        s.primitive = 0;
        job.done.store(true, std::memory_order_release);
    }

    // A job's packets on the rows of processor `band`, once it is done (helping with the jobs
    // nobody has taken while it waits).
    void DrawJob(uint64_t sequence, int band, int bands, Worker* worker)
    {
        GeometryJob& job = *jobs[sequence % kJobSlots];
        for (int idle = 0; !job.done.load(std::memory_order_acquire);) {
            if (worker && RunNextJob(*worker)) {
                continue;
            }
            if (++idle < 64) {
                Relax();
            } else {
                std::this_thread::yield();
            }
        }
        uint8_t mine = (uint8_t)(1u << band);
        uint64_t cached = UINT64_MAX;
        Pipe pipe;
        RasterSetup setup{};
        for (std::size_t i = 0; i < job.packetCount; ++i) {
            if (!(job.reached[i] & mine)) {
                continue;
            }
            const Packet& p = job.packets[i];
            if (p.context != cached) {
                const Context& c = *job.contexts[p.context];
                pipe = c.pipe;
                pipe.band = band;
                pipe.bands = bands;
                setup = c.setup;
                setup.pipe = &pipe;
                setup.state = &c.state;
                setup.sampler = c.textured ? &c.sampler : nullptr;
                cached = p.context;
            }
            setup.flatColour = p.flat;
            Draw(p, pipe, setup);
        }
    }

    void Commit(uint64_t work, bool counted = true)
    {
        openContext->lastPacket = written + 1;
        Advance(work, counted);
    }

    // The packet in the slot Slot gave is written: `work` pixels more.
    // `counted`: the packet's work counts towards what the workers were handed (see Drawn).
    void Advance(uint64_t work, bool counted = true)
    {
        ++written;
        pendingWork += work;
        if (counted) {
            handed.packets += 1;
            handed.work += work;
        } else {
            handed.spans += 1;
        }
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

    // Whether the workers are asleep with nothing queued for them, and would be woken only by
    // work that passes the wake threshold.
    bool Idle() const { return !awake && written == publishedByMe && wakeWork.load(std::memory_order_relaxed) != 0; }

    // Idle, and every worker asleep or not yet started: work handed over now would first have to
    // wake them all.
    bool Asleep() const { return Idle() && (!started || sleepers.load(std::memory_order_relaxed) == count); }

    // Pixels a primitive may cover inside the pipe's clip rectangle.
    static uint64_t Estimate(const Pipe& pipe, const RasterVertex* const* v, int count, float size)
    {
        // The least x and y and the negated greatest ones side by side, lane by lane what
        // Smaller and Larger give one at a time (the greatest of values is the negated least of
        // their negations, bit for bit).
        Lanes bounds = {v[0]->x, v[0]->y, -v[0]->x, -v[0]->y};
        for (int i = 1; i < count; ++i) {
            bounds = Smaller(bounds, Lanes{v[i]->x, v[i]->y, -v[i]->x, -v[i]->y});
        }
        Lanes least = {bounds[0], bounds[1], 0, 0}, most = {-bounds[2], -bounds[3], 0, 0};
        // NaN compares false everywhere: such a primitive draws nothing anyway.
        float reach = (float)(int)Smaller(Larger(size, 1.0f), 16.0f);
        Lanes low = {(float)pipe.clip[0], (float)pipe.clip[1], 0, 0};
        Lanes high = {(float)pipe.clip[2], (float)pipe.clip[3], 0, 0};
        return Inside(least - kBias - reach, most - kBias + reach, low, high);
    }

    // A worker's wait for packets beyond `next`; `next` again when it is to stop.
    uint64_t WaitForWork(uint64_t next, uint64_t* jobsSeen)
    {
        uint64_t head = next;
        uint64_t jobs = jobsReady.load(std::memory_order_relaxed);
        bool coming = jobs != *jobsSeen;
        *jobsSeen = jobs;
        if (Spin(
                [&] {
                    head = published.load(std::memory_order_acquire);
                    return head != next || stop.load(std::memory_order_relaxed);
                },
                coming, true)) {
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
    void DrawRange(uint64_t from, uint64_t to, int band, int bands, Drawer* drawer = nullptr, Worker* worker = nullptr)
    {
        Drawer local;
        Drawer& d = drawer ? *drawer : local;
        for (uint64_t i = from; i < to; ++i) {
            const Packet& p = packets[i % kPacketSlots];
            if (p.kind == PacketKind::Job) {
                DrawJob(p.context, band, bands, worker);
                continue;
            }
            if (p.kind == PacketKind::Copy) {  // no context
                CopyBackRows(*p.memories, p.x, p.y, p.x1, p.y1, band, bands);
                continue;
            }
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
        Worker& worker = workers[k];
        uint64_t jobsSeen = 0;  // the geometry jobs made when this worker last waited
        for (;;) {
            // Geometry ahead of raster work: the primitives after the ones drawn next are being
            // assembled meanwhile.
            RunNextJob(worker);
            uint64_t head = published.load(std::memory_order_acquire);
            if (head == next) {
                head = WaitForWork(next, &jobsSeen);
                if (head == next) {
                    return;
                }
            }
            uint64_t end = std::min(head, next + kWorkerBatch);
            DrawRange(next, end, k, count, &drawer, &worker);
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
        case PacketKind::SpanRun:
            if (OwnsRow(pipe, p.y)) {
                std::size_t at = PipeIndex(pipe, p.x, p.y);
                for (uint32_t i = 0; i < p.count; ++i) {
                    p.writer(pipe, at + i, p.pixels[i].z, p.pixels[i].colour);
                }
            }
            break;
        case PacketKind::Copy:  // drawn by DrawRange
        case PacketKind::Job:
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

bool GpProcessors::DrainOrLeave()
{
    return !queue_ || queue_->DrainOrLeave();
}

bool GpProcessors::Drawn()
{
    return !queue_ || queue_->Drawn();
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
    const RasterVertex* corners[3] = {&a, &b, &c};
    uint64_t work = Queue::Estimate(*setup.pipe, corners, 3, 1.0f);
    if (queue_->Small(work)) {
        FillTriangle(setup, a, b, c, zOffset);
        return;
    }
    QueueTriangle(setup, a, b, c, zOffset, work);
}

void GpProcessors::QueueTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b,
                                 const RasterVertex& c, int zOffset, uint64_t work)
{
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
    const RasterVertex* ends[2] = {&a, &b};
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
    WalkStipple(setup, a, b, zOffset, stippleCounter);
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
    const RasterVertex* ends[2] = {&a, &b};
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
    const RasterVertex* at = &v;
    uint64_t work = Queue::Estimate(*setup.pipe, &at, 1, setup.state->pointSize);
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

void GpProcessors::SpanRun(const Pipe& pipe, FragmentWriter writer, int x, int y, const SpanPixel* pixels,
                           uint32_t count)
{
    // The front end works out every span pixel's colour and depth, and the end of a buffer of
    // spans waits for the workers (DrainOrLeave): what is left for them per pixel pays for waking
    // them only once they are awake anyway.
    if (queue_->Idle()) {
        std::size_t at = PipeIndex(pipe, x, y);
        for (uint32_t i = 0; i < count; ++i) {
            writer(pipe, at + i, pixels[i].z, pixels[i].colour);
        }
        return;
    }
    while (count > 0) {
        uint32_t room;
        SpanPixel* into = queue_->SpanPixels(count, &room);
        Packet& p = queue_->Begin(&pipe, nullptr, pipe, PacketKind::SpanRun);
        std::memcpy(into, pixels, room * sizeof(SpanPixel));
        p.x = x;
        p.y = y;
        p.pixels = into;
        p.count = room;
        p.writer = writer;
        queue_->Commit(room, false);
        x += (int)room;
        pixels += room;
        count -= room;
    }
}

void GpProcessors::CopyBackToFront(FrameMemories& memories, int x0, int y0, int x1, int y1)
{
    uint64_t pixels = (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0);
    // Waking sleeping workers costs more than a frame's copy: after a drawing buffer's drain they
    // are still polling and take it, but with nothing drawn for a while (a program that only
    // swaps, or one whose buffers are dropped) the front end copies on its own.
    if (!queue_ || queue_->Small(pixels) || queue_->Asleep()) {
        CopyBackRows(memories, x0, y0, x1, y1);
        return;
    }
    // Neither a context's pipe nor its state: the next packet opens one afresh.
    queue_->Close();
    Packet& p = queue_->Slot(PacketKind::Copy);
    p.memories = &memories;
    p.x = x0;
    p.y = y0;
    p.x1 = x1;
    p.y1 = y1;
    queue_->Advance(pixels);
}

bool GpProcessors::SharePrimitive(uint32_t channel, ChannelState& state, const ChannelWindow& window,
                                  FrameMemories& memories)
{
    if (!queue_) {
        return false;
    }
    std::vector<WaitingVertex>& waiting = waiting_[channel & 31];
    std::size_t vertices = state.vertices.size() + waiting.size();
    if (vertices < (Everything() ? 1 : kJobVertices)) {
        return false;
    }
    // A stippled smooth line's counter comes out of its drawing, which must happen in order on
    // the front end.
    if (state.lineStipple && state.Enabled(GpCapLineSmooth)) {
        return false;
    }
    std::shared_ptr<const ChannelState>& snapshot = snapshots_[channel & 31];
    GeometryJob& job = queue_->NewJob();
    // Copied, not moved: the front end's array stays in its own cache, where the next vertices
    // are made; a worker's writes to the job's array would make every new vertex a cache miss.
    job.vertices.assign(state.vertices.begin(), state.vertices.end());
    state.vertices.clear();
    job.waiting.assign(waiting.begin(), waiting.end());
    waiting.clear();
    if (!snapshot) {
        // Without the data of a pixel drawing, which assembly never reads.
        std::vector<uint32_t> words;
        words.swap(state.pixelWork.words);
        snapshot = std::make_shared<const ChannelState>(state);
        words.swap(state.pixelWork.words);
    }
    job.state = snapshot;
    held_ |= 1u << (channel & 31);
    job.primitive = state.primitive;
    job.unlit = state.unlitVertices;
    job.unlitRgba = state.unlitRgba;
    job.window = window;
    job.memories = &memories;
    queue_->PushJob(job);
    jobs_.fetch_add(1, std::memory_order_relaxed);
    parted_[channel & 31] = true;
    state.unlitVertices = false;
    return true;
}

void GpProcessors::EndPrimitive(uint32_t channel, ChannelState& state, const ChannelWindow& window,
                                FrameMemories& memories)
{
    if (!SharePrimitive(channel, state, window, memories)) {
        TransformWaiting(channel, state);
        fw::EndPrimitive(state, window, memories);
    }
}

bool GpProcessors::KeepVertexAnyway(uint32_t channel, ChannelState& state, float x, float y, float z, float w,
                                    bool rgba)
{
    std::vector<WaitingVertex>& waiting = waiting_[channel & 31];
    bool everything = Everything();
    if (!queue_) {
        // The processor count changed with vertices waiting: they come first.
        if (!waiting.empty()) {
            TransformWaiting(channel, state);
        }
        return false;
    }
    if (waiting.empty() && !everything && !parted_[channel & 31] && state.vertices.size() < kWaitFrom) {
        return false;
    }
    WaitingVertex& kept = waiting.emplace_back();
    held_ |= 1u << (channel & 31);
    kept.object[0] = x;
    kept.object[1] = y;
    kept.object[2] = z;
    kept.object[3] = w;
    std::memcpy(kept.colour, state.colour, sizeof(kept.colour));
    std::memcpy(kept.normal, state.normal, sizeof(kept.normal));
    std::memcpy(kept.texCoord, state.texCoord, sizeof(kept.texCoord));
    kept.index = state.index;
    kept.edge = state.edgeFlag;
    kept.rgba = rgba;
    return true;
}

void GpProcessors::TransformWaiting(uint32_t channel, ChannelState& state)
{
    std::vector<WaitingVertex>& waiting = waiting_[channel & 31];
    if (waiting.empty()) {
        return;
    }
    // The current attributes are the latest ones given, whatever the vertices came with.
    float colour[4], normal[3], texCoord[4];
    std::memcpy(colour, state.colour, sizeof(colour));
    std::memcpy(normal, state.normal, sizeof(normal));
    std::memcpy(texCoord, state.texCoord, sizeof(texCoord));
    float index = state.index;
    bool edge = state.edgeFlag;
    for (const WaitingVertex& w : waiting) {
        Transform(state, w);
    }
    std::memcpy(state.colour, colour, sizeof(colour));
    std::memcpy(state.normal, normal, sizeof(normal));
    std::memcpy(state.texCoord, texCoord, sizeof(texCoord));
    state.index = index;
    state.edgeFlag = edge;
    waiting.clear();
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

namespace {

// Out of RasterTriangle's way: with it inlined there, every triangle would pay for the registers
// the recording takes.
[[gnu::noinline]] void RecordTriangle(GeometryJob* job, const RasterSetup& setup, const RasterVertex& a,
                                      const RasterVertex& b, const RasterVertex& c, int zOffset)
{
    job->Triangle(setup, a, b, c, zOffset);
}

}  // namespace

void RasterTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                    int zOffset)
{
    if (GeometryJob* job = t_job) {
        RecordTriangle(job, setup, a, b, c, zOffset);
    } else if (GpProcessors* target = Target()) {
        target->Triangle(setup, a, b, c, zOffset);
    } else {
        FillTriangle(setup, a, b, c, zOffset);
    }
}

void RasterLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                uint32_t* stippleCounter)
{
    if (GeometryJob* job = t_job) {
        job->Line(PacketKind::Line, setup, a, b, zOffset, stippleCounter);
    } else if (GpProcessors* target = Target()) {
        target->Line(setup, a, b, zOffset, stippleCounter);
    } else {
        DrawLine(setup, a, b, zOffset, stippleCounter);
    }
}

void RasterSmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                      uint32_t* stippleCounter)
{
    if (GeometryJob* job = t_job) {
        job->Line(PacketKind::SmoothLine, setup, a, b, zOffset, stippleCounter);
    } else if (GpProcessors* target = Target()) {
        target->SmoothLine(setup, a, b, zOffset, stippleCounter);
    } else {
        DrawSmoothLine(setup, a, b, zOffset, stippleCounter);
    }
}

void RasterPoint(const RasterSetup& setup, const RasterVertex& v, int zOffset)
{
    if (GeometryJob* job = t_job) {
        job->Point(setup, v, zOffset);
    } else if (GpProcessors* target = Target()) {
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
