// The display driver's manager of the board's texture memory: where the levels of 2-D textures
// live, which textures stay resident, what gives way when memory runs out, and which contexts
// share texture objects.
//
// Texture memory is pages of 1024 rows of 2048 texels. Page 1's first 32 rows hold the 1-D
// texture slots of the GP channels and are never handed out, and neither are the last rows of
// page 3, which hold the bitmap cache. A level gets a rectangle two texels
// wider and higher than its inner size (room for a border), on a shelf of rows of that height;
// all levels the client asks for in one request lie in one page. A texture that a context has
// bound (the last one it located or asked space for) is never evicted; the others give way in
// order of priority, then of last use. Images recorded in display lists keep one board copy per
// list image, found again by list name and image number.
//
// Not thread-safe: the display driver calls it under its own lock.
#ifndef QX4R_SIM_DISPLAY_TEXTURE_MEMORY_H
#define QX4R_SIM_DISPLAY_TEXTURE_MEMORY_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace sim {

// Answers of sub-commands 33 and 34: status, count, page, count pairs {needsLoad, address}.
constexpr int kTextureAnswerWords = 23;
constexpr int kTextureLevelCount = 10;
constexpr uint32_t kNoTextureAddress = 0xFFFFFFFFu;

struct TextureLevelRequest {
    uint32_t level = 0;
    uint32_t listName = 0;
    uint32_t imageNumber = 0;
    uint32_t width = 0;  // inner sizes; both 0: release
    uint32_t height = 0;
};

struct TextureMemoryStats {
    uint64_t textures = 0;      // texture records known (named, default and detached)
    uint64_t placedLevels = 0;  // rectangles in use (a shared list copy counts once)
    uint64_t rowsInUse = 0;     // rows taken by shelves
    uint64_t evictions = 0;     // textures evicted to make room
    uint64_t refusals = 0;      // requests answered "no room"
    uint64_t listCopies = 0;    // named list-image copies
};

class TextureMemory {
public:
    TextureMemory();
    ~TextureMemory();
    TextureMemory(const TextureMemory&) = delete;
    TextureMemory& operator=(const TextureMemory&) = delete;

    // How many rows 2-D textures may use (counted over the pages in order); 0: all of them.
    // Takes effect for shelves made from now on.
    void SetCapacityRows(uint32_t rows);

    void AddContext(uint32_t context);
    void RemoveContext(uint32_t context);

    // Sub-command 33 for the context's current texture: fills `answer` (23 words).
    void LevelStorage(uint32_t context, const TextureLevelRequest* requests, uint32_t count, uint32_t* answer);
    // Sub-command 34: makes the texture the context's current one and fills `answer`.
    void Locate(uint32_t context, uint32_t name, uint32_t* answer);
    // Sub-command 35.
    void Delete(uint32_t context, uint32_t name);
    // Sub-command 36: 2 resident with a full mipmap chain, 1 level 0 resident, 0 not resident.
    uint32_t Residency(uint32_t context, uint32_t name);
    // Sub-command 37: frees every texture of the context's space; the context starts a new one.
    void ReleaseSpace(uint32_t context);
    // Sub-command 38.
    void SetPriority(uint32_t context, uint32_t name, float priority);
    // Sub-command 39: the joining context uses the source's space from now on.
    bool Share(uint32_t source, uint32_t joining);
    // Sub-command 40: the context leaves its shared space (its default texture goes).
    void LeaveSpace(uint32_t context);

    TextureMemoryStats Stats() const;
    // Where a texture's level lies (page-relative texel address), or kNoTextureAddress.
    uint32_t LevelAddress(uint32_t context, uint32_t name, uint32_t level, uint32_t* page = nullptr) const;
    uint32_t SpaceOf(uint32_t context) const;

    struct Block;
    struct Texture;
    struct ListCopy;

private:
    struct Shelf;
    struct Page;

    std::shared_ptr<Texture> Find(uint32_t space, uint32_t name) const;
    std::shared_ptr<Texture> FindOrCreate(uint32_t context, uint32_t name);
    std::shared_ptr<Texture>& Current(uint32_t context);
    bool Pinned(const Texture* texture) const;
    std::shared_ptr<Block> Allocate(uint32_t page, uint32_t width, uint32_t height, const Texture* keep);
    std::shared_ptr<Block> AllocateIn(uint32_t page, uint32_t width, uint32_t height);
    bool EvictOne(const Texture* keep, int page);
    void FreeTexture(Texture& texture);
    void ReleaseBlock(Block* block);
    void ForgetTexture(const std::shared_ptr<Texture>& texture);

    struct ContextRecord {
        uint32_t space = 0;
        std::shared_ptr<Texture> current;  // null: the context's default texture
        std::shared_ptr<Texture> defaultTexture;
    };

    std::vector<std::unique_ptr<Page>> pages_;
    uint32_t capacityRows_ = 0;
    std::map<uint32_t, ContextRecord> contexts_;
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<Texture>> textures_;  // (space, name)
    std::set<std::shared_ptr<Texture>> detached_;  // deleted while bound somewhere
    std::map<std::array<uint32_t, 3>, std::shared_ptr<ListCopy>> copies_;  // (space, list, image)
    uint64_t clock_ = 0;
    uint32_t nextSpace_ = 0x40000000u;
    TextureMemoryStats stats_;
};

}  // namespace sim

#endif
