// The display driver's book of the board's bitmap cache: which slot belongs to which context.
//
// The slots themselves live in texture memory (their layout is the firmware's, in
// sim/board/firmware_pixels.h); the driver only hands out handles. Small slots (bitmaps up to
// 16 x 16) are handles 0-78, large slots (up to 32 x 32) the rest. A display list holds a slot's
// handle and nothing frees it, so a slot stays taken while any context that may call the list
// exists: when its owner goes, it passes to a context the owner shared with, and only the last
// of them gives it back.
//
// Not thread-safe: the display driver calls it under its own lock.
#ifndef QX4R_SIM_DISPLAY_BITMAP_CACHE_H
#define QX4R_SIM_DISPLAY_BITMAP_CACHE_H

#include <cstdint>
#include <vector>

namespace sim {

struct BitmapCacheStats {
    uint64_t smallInUse = 0;
    uint64_t largeInUse = 0;
    uint64_t grants = 0;
    uint64_t refusals = 0;  // requests answered "full"
};

class BitmapCache {
public:
    BitmapCache();

    // How many small and large slots may be handed out (at most what the cache has); slots
    // already taken stay.
    void SetLimits(uint32_t smallSlots, uint32_t largeSlots);

    // A free slot of the class (16 or 32) for `owner`; false when none is left.
    bool Take(uint32_t owner, uint32_t sizeClass, uint32_t* handle);
    // The owner's slots pass to `heir`, or are freed when `heir` is 0.
    void Pass(uint32_t owner, uint32_t heir);

    uint32_t OwnerOf(uint32_t handle) const;  // 0: free
    BitmapCacheStats Stats() const;

private:
    std::vector<uint32_t> owners_;  // by handle; 0 free
    uint32_t smallLimit_;
    uint32_t largeLimit_;
    BitmapCacheStats stats_;
};

}  // namespace sim

#endif
