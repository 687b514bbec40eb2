// The process heap and low-memory blocks.
//
// The client driver puts heap addresses into 32-bit escape words, as it does on the 32-bit
// target, so every heap block lies in the low 4 GB: small blocks come from size classes carved
// out of low arenas, big blocks get a low mapping of their own. Block sizes are kept in a side
// table, so a pointer that is not a live block is recognised instead of trusted.
#include <windows.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "standin/standin.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX4R_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX4R_HEAP_POISON 1
#endif
#endif

#ifdef QX4R_HEAP_POISON
#include <sanitizer/asan_interface.h>
#define POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define POISON(address, bytes) ((void)(address), (void)(bytes))
#define UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace qx4r_platform_detail {

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* MapLow(std::size_t bytes, int protection, int flags, int fd, long long offset)
{
#ifdef MAP_32BIT
    void* address = mmap(nullptr, bytes, protection, flags | MAP_32BIT, fd, offset);
    return address == MAP_FAILED ? nullptr : address;
#else
    // Without MAP_32BIT, ask for a low hint and refuse anything the kernel places higher.
    void* address = mmap(reinterpret_cast<void*>(0x10000000), bytes, protection, flags, fd, offset);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(address) + bytes > 0xFFFFFFFFu) {
        munmap(address, bytes);
        return nullptr;
    }
    return address;
#endif
}

namespace {

constexpr std::size_t kMinClassShift = 4;   // 16 bytes
constexpr std::size_t kMaxClassShift = 16;  // 64 KB; bigger blocks are mapped alone
constexpr std::size_t kClassCount = kMaxClassShift - kMinClassShift + 1;
constexpr std::size_t kArenaBytes = 1u << 20;
#ifdef QX4R_HEAP_POISON
constexpr std::size_t kRedZone = 16;  // poisoned bytes behind each block to catch overruns
#else
constexpr std::size_t kRedZone = 0;
#endif

struct BlockInfo {
    std::size_t requested;
    int sizeClass;  // -1: a mapping of its own
    std::size_t mappedBytes;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<void*, BlockInfo> blocks;
    std::vector<void*> freeSlots[kClassCount];
    char* arenaCursor = nullptr;
    char* arenaEnd = nullptr;
};

Heap& ProcessHeap()
{
    static Heap* heap = new Heap;
    return *heap;
}

HANDLE ProcessHeapHandle() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x00150000)); }

std::size_t ClassBytes(int sizeClass) { return std::size_t{1} << (sizeClass + kMinClassShift); }

int ClassFor(std::size_t bytes)
{
    std::size_t need = bytes + kRedZone;
    for (int c = 0; c < static_cast<int>(kClassCount); ++c) {
        if (need <= ClassBytes(c)) {
            return c;
        }
    }
    return -1;
}

std::size_t RoundToPages(std::size_t bytes)
{
    std::size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

// Called with the heap locked.
void* AllocateLocked(Heap& heap, std::size_t bytes)
{
    int sizeClass = ClassFor(bytes);
    void* block = nullptr;
    std::size_t mapped = 0;
    if (sizeClass < 0) {
        if (bytes > (std::size_t{1} << 31)) {
            return nullptr;
        }
        mapped = RoundToPages(bytes + kRedZone);
        block = MapLow(mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == nullptr) {
            return nullptr;
        }
        POISON(block, mapped);
    } else if (!heap.freeSlots[sizeClass].empty()) {
        block = heap.freeSlots[sizeClass].back();
        heap.freeSlots[sizeClass].pop_back();
    } else {
        std::size_t slot = ClassBytes(sizeClass);
        if (heap.arenaCursor == nullptr || static_cast<std::size_t>(heap.arenaEnd - heap.arenaCursor) < slot) {
            void* arena = MapLow(kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (arena == nullptr) {
                return nullptr;
            }
            POISON(arena, kArenaBytes);
            heap.arenaCursor = static_cast<char*>(arena);
            heap.arenaEnd = heap.arenaCursor + kArenaBytes;
        }
        // Slots of one class are aligned to their size (up to 16), arenas are page-aligned.
        std::size_t align = slot < 16 ? slot : 16;
        uintptr_t cursor = reinterpret_cast<uintptr_t>(heap.arenaCursor);
        cursor = (cursor + align - 1) / align * align;
        if (cursor + slot > reinterpret_cast<uintptr_t>(heap.arenaEnd)) {
            heap.arenaCursor = nullptr;
            return AllocateLocked(heap, bytes);
        }
        block = reinterpret_cast<void*>(cursor);
        heap.arenaCursor = reinterpret_cast<char*>(cursor + slot);
    }
    UNPOISON(block, bytes);
    heap.blocks[block] = BlockInfo{bytes, sizeClass, mapped};
    return block;
}

// Called with the heap locked; `it` names a live block.
void FreeLocked(Heap& heap, std::unordered_map<void*, BlockInfo>::iterator it)
{
    void* block = it->first;
    BlockInfo info = it->second;
    heap.blocks.erase(it);
    if (info.sizeClass < 0) {
        // The address range goes back to the system, which may hand it out again (a DMA buffer
        // mapped there later): it must not stay poisoned.
        UNPOISON(block, info.mappedBytes);
        munmap(block, info.mappedBytes);
        return;
    }
    POISON(block, ClassBytes(info.sizeClass));
    heap.freeSlots[info.sizeClass].push_back(block);
}

bool CheckHeap(HANDLE heap)
{
    if (heap != ProcessHeapHandle()) {
        SetError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace qx4r_platform_detail

using namespace qx4r_platform_detail;

extern "C" {

HANDLE WINAPI GetProcessHeap(void) { return ProcessHeapHandle(); }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (!CheckHeap(heap)) {
        return nullptr;
    }
    Heap& h = ProcessHeap();
    void* block;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        block = AllocateLocked(h, bytes);
    }
    if (block == nullptr) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & HEAP_ZERO_MEMORY) {
        std::memset(block, 0, bytes);
    }
    return block;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    if (!CheckHeap(heap)) {
        return nullptr;
    }
    Heap& h = ProcessHeap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(block);
    if (block == nullptr || it == h.blocks.end()) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BlockInfo& info = it->second;
    std::size_t old = info.requested;
    if (info.sizeClass >= 0 && ClassFor(bytes) == info.sizeClass) {
        // Fits the same slot: resize in place.
        if (bytes > old) {
            UNPOISON(static_cast<char*>(block) + old, bytes - old);
            if (flags & HEAP_ZERO_MEMORY) {
                std::memset(static_cast<char*>(block) + old, 0, bytes - old);
            }
        } else {
            POISON(static_cast<char*>(block) + bytes, old - bytes);
        }
        info.requested = bytes;
        return block;
    }
    void* fresh = AllocateLocked(h, bytes);
    if (fresh == nullptr) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;  // the old block stays valid, as on Windows
    }
    std::memcpy(fresh, block, old < bytes ? old : bytes);
    if (bytes > old && (flags & HEAP_ZERO_MEMORY)) {
        std::memset(static_cast<char*>(fresh) + old, 0, bytes - old);
    }
    FreeLocked(h, h.blocks.find(block));
    return fresh;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    (void)flags;
    if (!CheckHeap(heap)) {
        return FALSE;
    }
    if (block == nullptr) {
        return TRUE;
    }
    Heap& h = ProcessHeap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(block);
    if (it == h.blocks.end()) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FreeLocked(h, it);
    return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block)
{
    (void)flags;
    if (!CheckHeap(heap)) {
        return static_cast<SIZE_T>(-1);
    }
    Heap& h = ProcessHeap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(const_cast<void*>(block));
    if (it == h.blocks.end()) {
        SetError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return it->second.requested;
}

}  // extern "C"

namespace {

// The live LowAlloc blocks by address, with their mapped size.
struct LowBlocks {
    std::mutex mutex;
    std::map<uintptr_t, std::size_t> blocks;
};

LowBlocks& LowBlockTable()
{
    static LowBlocks* table = new LowBlocks;
    return *table;
}

bool RangeInside(uintptr_t start, std::size_t bytes, uintptr_t blockStart, std::size_t blockBytes)
{
    return start >= blockStart && start - blockStart <= blockBytes && bytes <= blockBytes - (start - blockStart);
}

}  // namespace

namespace standin {

void* LowAlloc(std::size_t bytes)
{
    if (bytes == 0) {
        return nullptr;
    }
    // Fresh anonymous pages are zero already.
    std::size_t mapped = RoundToPages(bytes);
    void* block = MapLow(mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != nullptr) {
        LowBlocks& table = LowBlockTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.blocks[reinterpret_cast<uintptr_t>(block)] = mapped;
    }
    return block;
}

void LowFree(void* block, std::size_t bytes)
{
    if (block == nullptr || bytes == 0) {
        return;
    }
    {
        LowBlocks& table = LowBlockTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.blocks.erase(reinterpret_cast<uintptr_t>(block));
    }
    munmap(block, RoundToPages(bytes));
}

bool IsProcessMemory(const void* address, std::size_t bytes)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    if (address == nullptr) {
        return false;
    }
    {
        LowBlocks& table = LowBlockTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto after = table.blocks.upper_bound(start);
        if (after != table.blocks.begin()) {
            auto block = std::prev(after);
            if (RangeInside(start, bytes, block->first, block->second)) {
                return true;
            }
        }
    }
    // Heap blocks are many and small; an address handed to a driver is checked rarely.
    Heap& heap = ProcessHeap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    for (const auto& [block, info] : heap.blocks) {
        if (RangeInside(start, bytes, reinterpret_cast<uintptr_t>(block), info.requested)) {
            return true;
        }
    }
    return false;
}

}  // namespace standin
