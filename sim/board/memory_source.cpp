/*
 * Hands out and takes back shared low memory by forwarding MemorySource calls to the standin
 * allocator.
 */
#include "sim/board/memory_source.h"

#include <standin/standin.h>

namespace sim {
namespace {

class LowMemorySource final : public MemorySource {
public:
    void* AllocateShared(std::size_t bytes) override { return standin::LowAlloc(bytes); }
    void FreeShared(void* block, std::size_t bytes) override
    {
        // A null block is ignored, so it never reaches LowFree.
        if (block) {
            standin::LowFree(block, bytes);
        }
    }
};

}  // namespace

std::shared_ptr<MemorySource> MakeLowMemorySource()
{
    return std::make_shared<LowMemorySource>();
}

}  // namespace sim
