/*
 * Grants bitmap slots first-fit: Take scans the class's part of owners_, where the index is the
 * handle and 0 means free. The in-use counts in stats_ mirror owners_, so Take raises one, Pass to
 * heir 0 lowers it, and Pass to another context leaves it alone. SetLimits caps new grants without
 * touching the slots already held.
 */
#include "sim/display/bitmap_cache.h"

#include <algorithm>

#include "escape.h"
#include "sim/board/firmware_pixels.h"

namespace sim {

namespace {
constexpr uint32_t kSmallSlots = fw::kBitmapSmallSlots;
constexpr uint32_t kLargeSlots = fw::kBitmapSlotCount - fw::kBitmapSmallSlots;
}  // namespace

BitmapCache::BitmapCache() : owners_(fw::kBitmapSlotCount, 0u), smallLimit_(kSmallSlots), largeLimit_(kLargeSlots) {}

void BitmapCache::SetLimits(uint32_t smallSlots, uint32_t largeSlots)
{
    smallLimit_ = std::min(smallSlots, kSmallSlots);
    largeLimit_ = std::min(largeSlots, kLargeSlots);
}

bool BitmapCache::Take(uint32_t owner, uint32_t sizeClass, uint32_t* handle)
{
    bool small = sizeClass == QX4R_LIST_BITMAP_SMALL_CLASS;
    uint32_t first = small ? 0u : kSmallSlots;
    uint32_t limit = small ? smallLimit_ : largeLimit_;
    uint64_t& inUse = small ? stats_.smallInUse : stats_.largeInUse;
    // The test is >= because SetLimits can lower a limit below the current count: with 10 slots in
    // use and a new limit of 4, requests are refused until the count falls to 3.
    if (owner == 0 || inUse >= limit) {
        ++stats_.refusals;
        return false;
    }
    uint32_t end = small ? kSmallSlots : fw::kBitmapSlotCount;
    for (uint32_t h = first; h < end; ++h) {
        if (owners_[h] == 0) {
            owners_[h] = owner;
            ++inUse;
            ++stats_.grants;
            *handle = h;
            return true;
        }
    }
    ++stats_.refusals;
    return false;
}

void BitmapCache::Pass(uint32_t owner, uint32_t heir)
{
    if (owner == 0 || owner == heir) {
        return;
    }
    for (uint32_t h = 0; h < fw::kBitmapSlotCount; ++h) {
        if (owners_[h] != owner) {
            continue;
        }
        owners_[h] = heir;
        if (heir == 0) {
            --(h < kSmallSlots ? stats_.smallInUse : stats_.largeInUse);
        }
    }
}

uint32_t BitmapCache::OwnerOf(uint32_t handle) const
{
    return handle < owners_.size() ? owners_[handle] : 0u;
}

BitmapCacheStats BitmapCache::Stats() const
{
    return stats_;
}

}  // namespace sim
