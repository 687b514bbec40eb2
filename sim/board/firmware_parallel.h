// The board's geometry processors drawing side by side.
//
// The command front end (the engine thread, which plays GP 0's command processor) walks the
// buffers, keeps the channel state and does transform, lighting, clipping and primitive set-up
// once. Its raster calls go through the Raster* functions below: with one processor enabled they
// draw on the spot; with more, each call becomes a self-contained packet (the pipe, the set-up
// values and what they point at, the vertices) appended to a queue that every processor's worker
// reads in order. Worker k draws only the frame rows whose number modulo the processor count is
// k, so every pixel sees the same operations in the same order as with one processor, and the
// pictures are identical.
//
// The geometry of primitives is shared too. With several processors the front end transforms only
// the first few vertices of a primitive; of the rest it keeps the object coordinates and the current attributes each takes (a
// waiting vertex), and transforms waiting vertices itself only where it must: before a command that
// changes what the transform or lighting reads, and for a primitive it assembles itself. A
// primitive with enough vertices is not assembled by the front end at its End but becomes a
// geometry job: its vertices (copied, so that the front end keeps writing into memory in its own
// cache) and a snapshot of the channel state, shared by every job until a command changes what
// assembly reads. A long list of independent points, lines, triangles or quads goes in parts as its
// vertices come, each part as if the primitive had ended and begun again there. Any worker
// transforms the job's waiting vertices and runs EndPrimitive on it, with a copy of the snapshot of
// its own, its raster calls recorded into the job's packet list; the queue holds a reference to the
// job where the primitive's packets belong, and every worker reaching it draws the job's packets on
// its rows once the job is done. Workers take jobs ahead of raster work, so several primitives are
// assembled at once, a bounded number in flight. Each recorded packet carries the processors whose
// rows it may reach, so a small triangle costs only the one or two processors it touches. The front
// end is left as EndPrimitive would have left it: no vertices, none waiting for lighting (what
// assembly changes in the state, the light constants and the tracked material, it changes in the
// worker's copy, and the front end works them out again alike).
//
// A clear and a swap's copy are packets too, each processor clearing or copying the rows it owns.
// The host path's span pixels are worked out by the front end; while the workers are awake, each
// run of neighbouring pixels of a row goes as one packet (the pixels' colours and depths copied
// into a ring of their own) that the row's owner draws.
//
// Anything else that touches the frame or texture memories drains the queue first (every worker
// idle, every geometry job drawn), then runs on the front end as before.
#ifndef QX4R_SIM_BOARD_FIRMWARE_PARALLEL_H
#define QX4R_SIM_BOARD_FIRMWARE_PARALLEL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/board/firmware_internal.h"

namespace sim::fw {

constexpr int kMaxProcessors = 8;

// std::fmin and std::fmax as plain comparisons, which the compiler inlines where it calls the
// library for those: the same value for every pair of operands as the library gives on this
// machine (a NaN operand gives the other one; of two equal ones, +0 and -0 among them, the first).
// Written so that they compile to a minimum or maximum instruction and a select, without a
// branch: the vertices' order is anybody's guess.
template <class T>
inline T Smaller(T a, T b)
{
    T least = b < a ? b : a;
    return a == a ? least : b;
}
template <class T>
inline T Larger(T a, T b)
{
    T most = b > a ? b : a;
    return a == a ? most : b;
}

// A vertex not transformed yet: what VertexCommand reads that changes from vertex to vertex.
struct WaitingVertex {
    float object[4];
    float colour[4];
    float normal[3];
    float texCoord[4];
    float index;
    bool edge;
    bool rgba;
};

// A pixel of a host span: its colour in colour-buffer units and its depth.
struct SpanPixel {
    float colour[4];
    uint32_t z;
};

class GpProcessors {
public:
    GpProcessors();
    ~GpProcessors();
    GpProcessors(const GpProcessors&) = delete;
    GpProcessors& operator=(const GpProcessors&) = delete;

    // 1 to 8 processors (clamped); finishes what is queued first. One processor has no worker
    // of its own: the front end draws.
    void SetCount(int count);
    int Count() const { return count_; }
    bool Parallel() const { return count_ > 1; }

    // The raster work, in pixels, the packets since the last drain must reach before the workers
    // are woken; less is drawn by the front end at the drain. 0: the workers draw everything.
    void SetWakeWork(uint64_t pixels) { wakeWork_.store(pixels, std::memory_order_relaxed); }
    // Packets handed to the workers so far.
    uint64_t WorkerPackets() const { return published_.load(std::memory_order_relaxed); }
    // Geometry jobs handed to them so far.
    uint64_t GeometryJobs() const { return jobs_.load(std::memory_order_relaxed); }

    // Returns once every packet queued so far is drawn.
    void Drain();
    // At a buffer's end: drains, or leaves the drawing under way (false) while the workers have
    // geometry jobs or raster packets worth handing over.
    bool DrainOrLeave();
    // Whether every packet queued so far is drawn, without waiting (as Drain once it is).
    bool Drawn();
    // The next packet starts a new primitive or run: the pipe and state it is set up with are
    // taken afresh.
    void CloseContext();

    void Triangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  int zOffset);
    void Line(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
              uint32_t* stippleCounter);
    void SmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                    uint32_t* stippleCounter);
    void Point(const RasterSetup& setup, const RasterVertex& v, int zOffset);
    void Fragment(const Pipe& pipe, FragmentWriter writer, int x, int y, uint32_t z, const float colour[4]);
    void StencilValue(const Pipe& pipe, int x, int y, uint32_t value);
    void Clear(const Pipe& pipe, const ClearWork& work);
    // A host span's pixels on window row y, one per column from x on, each drawn with `writer`:
    // the caller has tested the row and the columns against the pipe's clip rectangle.
    void SpanRun(const Pipe& pipe, FragmentWriter writer, int x, int y, const SpanPixel* pixels, uint32_t count);
    // A swap's copy (see CommandExecutor::CopyBackToFront), each processor copying its own rows.
    void CopyBackToFront(FrameMemories& memories, int x0, int y0, int x1, int y1);

    // At a primitive's End: true when the primitive went to the processors as a geometry job
    // (the state is then as EndPrimitive leaves it), false when the front end is to assemble it.
    bool SharePrimitive(uint32_t channel, ChannelState& state, const ChannelWindow& window, FrameMemories& memories);
    // A primitive's End: handed to the processors, or assembled here (waiting vertices
    // transformed first), as EndPrimitive does.
    void EndPrimitive(uint32_t channel, ChannelState& state, const ChannelWindow& window, FrameMemories& memories);
    // A vertex of an open primitive: kept waiting with the current attributes (true), or to be
    // transformed on the spot by the caller (false).
    bool KeepVertex(uint32_t channel, ChannelState& state, const float object[4], bool rgba)
    {
        if (!queue_ && waiting_[channel & 31].empty()) {
            return false;
        }
        // The coordinates go by value: the caller has just stored them one at a time, and a
        // wider load of them from memory would wait for those stores to land.
        return KeepVertexAnyway(channel, state, object[0], object[1], object[2], object[3], rgba);
    }
    // The vertices waiting on `channel` transformed, in order, as VertexCommand would have done
    // each when it came.
    void TransformWaiting(uint32_t channel, ChannelState& state);
    // A Begin: no vertex waits any more.
    void BeginPrimitive(uint32_t channel)
    {
        waiting_[channel & 31].clear();
        parted_[channel & 31] = false;
    }
    // After a vertex of an open primitive: a list of independent points, lines, triangles or
    // quads long enough goes to the processors in parts, the vertices so far as a job of their
    // own, as if the primitive had ended there and begun again (which draws the same). Parts are
    // large: every job costs each worker a wait for it and a pass over its packets, and the
    // buffers' ends no longer wait for the jobs, so only the work counts, not the latency.
    static constexpr std::size_t kPartVertices = 1536;  // a whole number of every kind's vertices
    void PrimitiveGrew(uint32_t channel, ChannelState& state, const ChannelWindow& window, FrameMemories& memories)
    {
        if (queue_ && Separable(state.primitive) &&
            state.vertices.size() + waiting_[channel & 31].size() >= kPartVertices) {
            SharePrimitive(channel, state, window, memories);
        }
    }
    static bool Separable(uint32_t primitive)
    {
        return primitive == 1 || primitive == 4 || primitive == 7 || primitive == 17;
    }
    // A command is about to change (or may change) what transforming a vertex or assembling a
    // primitive of `channel` reads: the waiting vertices are transformed with the state as it
    // is, and the next geometry job takes a fresh snapshot of the state.
    void StateChanged(uint32_t channel, ChannelState& state)
    {
        if (!waiting_[channel & 31].empty()) {
            TransformWaiting(channel, state);
        }
        if (snapshots_[channel & 31]) {
            snapshots_[channel & 31].reset();
        }
        held_ &= ~(1u << (channel & 31));
    }
    // Before every command: StateChanged unless the command is one that KeepsSnapshot, or there
    // is neither a snapshot nor a waiting vertex (always so with one processor). One bit per
    // channel tells, so that the test is inlined into the executor and costs a load and a test.
    void BeforeCommand(uint32_t channel, ChannelState& state, uint32_t code)
    {
        if ((held_ >> (channel & 31)) & 1u) [[unlikely]] {
            if (!KeepsSnapshot(code)) {
                StateChanged(channel, state);
            }
        }
    }
    // Whether command `code` leaves alone everything assembly and the transform read: the
    // current attributes and the vertices (the attributes are read only as each vertex takes
    // them; with colour material the colour changes the material too, but assembly lights each
    // vertex with the colour it came with tracked into the material first), a primitive's Begin
    // and End, and the read-backs.
    static bool KeepsSnapshot(uint32_t code)
    {
        return IsAttributeRunCode(code) || code == GpCode_Begin || code == GpCode_End ||
               code == GpCode_ReadBackFence || code == GpCode_StateReadBack;
    }

    struct Queue;

private:
    // Triangle's packet, out of the way of the triangles drawn on the spot.
    [[gnu::noinline]] void QueueTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b,
                                         const RasterVertex& c, int zOffset, uint64_t work);
    bool KeepVertexAnyway(uint32_t channel, ChannelState& state, float x, float y, float z, float w, bool rgba);
    // The workers are to do everything (no wake threshold): every primitive goes to them.
    bool Everything() const { return wakeWork_.load(std::memory_order_relaxed) == 0; }

    int count_ = 1;
    std::atomic<uint64_t> wakeWork_{8192};
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> jobs_{0};
    std::unique_ptr<Queue> queue_;
    std::shared_ptr<const ChannelState> snapshots_[32];
    std::vector<WaitingVertex> waiting_[32];
    bool parted_[32] = {};  // the open primitive has gone to the processors in parts
    // Bit c: channel c may have a snapshot or waiting vertices (set whenever it gets either, cleared
    // by StateChanged, which leaves it neither).
    uint32_t held_ = 0;
};

// The processors this thread's raster calls go to while it lives (null: drawn on the spot).
class RasterTarget {
public:
    explicit RasterTarget(GpProcessors* processors);
    ~RasterTarget();
    RasterTarget(const RasterTarget&) = delete;
    RasterTarget& operator=(const RasterTarget&) = delete;

private:
    GpProcessors* previous_;
};

// The front end's raster calls: the same as FillTriangle, DrawLine, DrawSmoothLine, DrawPoint,
// WriteFragment (with the writer chosen for the pipe), WriteStencilValue and ClearRows, on the processors of
// this thread's RasterTarget.
void RasterTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                    int zOffset);
void RasterLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                uint32_t* stippleCounter);
void RasterSmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                      uint32_t* stippleCounter);
void RasterPoint(const RasterSetup& setup, const RasterVertex& v, int zOffset);
void RasterFragment(const Pipe& pipe, FragmentWriter writer, int x, int y, uint32_t z, const float colour[4]);
void RasterStencilValue(const Pipe& pipe, int x, int y, uint32_t value);
// A clear behind everything queued before it, each processor clearing its own rows.
void RasterClear(const Pipe& pipe, const ClearWork& work);

}  // namespace sim::fw

#endif
