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
// Anything else that touches the frame or texture memories drains the queue first (every worker
// idle), then runs on the front end as before.
#ifndef QX4R_SIM_BOARD_FIRMWARE_PARALLEL_H
#define QX4R_SIM_BOARD_FIRMWARE_PARALLEL_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/board/firmware_internal.h"

namespace sim::fw {

constexpr int kMaxProcessors = 8;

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

    // Returns once every packet queued so far is drawn.
    void Drain();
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

    struct Queue;

private:
    int count_ = 1;
    std::atomic<uint64_t> wakeWork_{8192};
    std::atomic<uint64_t> published_{0};
    std::unique_ptr<Queue> queue_;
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
