// Where the workstation's shared memory comes from: the SharedArea and the DMA command buffers
// live in memory that both the application and the board reach, and their addresses travel in
// 32-bit record words, so they must lie in the low 4 GB. Today the display driver takes them
// straight from the machine; once the miniport joins the boot it hands out its common buffers
// through this same seam.
#ifndef QX4R_SIM_BOARD_MEMORY_SOURCE_H
#define QX4R_SIM_BOARD_MEMORY_SOURCE_H

#include <cstddef>
#include <memory>

namespace sim {

class MemorySource {
public:
    virtual ~MemorySource() = default;
    // Zero-filled memory in the low 4 GB, or null when none is left.
    virtual void* AllocateShared(std::size_t bytes) = 0;
    virtual void FreeShared(void* block, std::size_t bytes) = 0;
};

// The machine's own low memory (standin::LowAlloc).
std::shared_ptr<MemorySource> MakeLowMemorySource();

}  // namespace sim

#endif
