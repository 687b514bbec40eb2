/*
 * Places texture levels as rectangles in pages of board texture memory and tells the caller their
 * addresses. Textures are found by space and name; contexts that share textures have the same
 * space number, while name 0 is a default texture private to each context. Locate binds a texture
 * to a context, and LevelStorage then works on whatever is bound. A rectangle is a
 * reference-counted Block that returns itself to its page when the last level or list copy lets
 * go, so freeing storage means dropping references. When a page is full, unbound textures and
 * unused list copies are evicted by priority and age. No method here takes a lock, so callers must
 * keep calls from overlapping.
 */
#include "sim/display/texture_memory.h"

#include <algorithm>
#include <limits>

#include "sim/board/board.h"
#include "sim/board/firmware_pixels.h"

namespace sim {

namespace {

// Rows of page 1 that hold the GP channels' 1-D texture slots.
constexpr uint32_t kOneDimensionalRows = 32;
// A level's rectangle: the inner size plus a border texel on each side.
constexpr uint32_t kBorderRoom = 2;

}  // namespace

// A strip across the page whose rectangles all have the same height. The map is sorted by x and
// its entries never overlap, which lets AllocateIn find gaps in one walk. A shelf goes away with
// its last rectangle.
struct TextureMemory::Shelf {
    uint32_t y = 0;
    uint32_t height = 0;
    std::map<uint32_t, uint32_t> used;  // x -> width
};

// Usable rows run from rowStart up to, but not including, rowEnd. AllocateIn relies on the shelves
// staying sorted by y.
struct TextureMemory::Page {
    uint32_t index = 0;
    uint32_t rowStart = 0;
    uint32_t rowEnd = 0;
    std::vector<std::unique_ptr<Shelf>> shelves;  // by y
};

// Width and height include the border texels. The address counts texels from the start of the page
// to the rectangle's corner, so it means nothing without the page number.
struct TextureMemory::Block {
    TextureMemory* owner = nullptr;
    uint32_t page = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    Shelf* shelf = nullptr;
    uint32_t Address() const { return y * kTextureRowTexels + x; }
};

// The storage of one list image, which several levels may use at the same time. The copies_ map
// holds one reference and each level using it another, so a use count of 1 marks a copy that no
// level needs.
struct TextureMemory::ListCopy {
    uint32_t space = 0, list = 0, image = 0;
    uint32_t width = 0, height = 0;
    std::shared_ptr<Block> block;
    uint64_t lastUse = 0;
};

// Outlives its storage: eviction empties the levels but keeps name, page and priority. A bound
// texture may also outlive its name, in which case detached_ holds it.
struct TextureMemory::Texture {
    uint32_t space = 0;
    uint32_t name = 0;
    uint32_t page = 0;
    float priority = 1.0f;
    uint64_t lastUse = 0;
    struct Level {
        std::shared_ptr<Block> block;
        std::shared_ptr<ListCopy> copy;
        uint32_t width = 0, height = 0;
    };
    Level levels[kTextureLevelCount];
    // A level counts only in the texture's own page, because the answers carry a single page
    // number for the whole texture.
    bool Placed(int k) const { return levels[k].block && levels[k].block->page == page; }
    bool AnyBlock() const
    {
        for (const Level& level : levels) {
            if (level.block) return true;
        }
        return false;
    }
};

TextureMemory::TextureMemory()
{
    for (uint32_t p = 0; p < kTexturePages; ++p) {
        auto page = std::make_unique<Page>();
        page->index = p;
        // Page 1 starts at row 32, so no level can land on the 1-D slots.
        page->rowStart = p == 1 ? kOneDimensionalRows : 0;
        // The bitmap cache's rows close the last page.
        page->rowEnd = p == fw::kBitmapCachePage ? fw::kBitmapCacheFirstRow : kTexturePageRows;
        pages_.push_back(std::move(page));
    }
}

TextureMemory::~TextureMemory()
{
    // Every block goes back to its shelf before the shelves go.
    detached_.clear();
    textures_.clear();
    copies_.clear();
    // Default textures and bindings live in the context records, so some blocks are returned only
    // here. ReleaseBlock still needs pages_ at that point.
    contexts_.clear();
}

// The limit is read only when a new shelf is opened. Lowering it moves or evicts nothing, and gaps
// in existing shelves can still be filled.
void TextureMemory::SetCapacityRows(uint32_t rows)
{
    capacityRows_ = rows;
}

void TextureMemory::AddContext(uint32_t context)
{
    ContextRecord& record = contexts_[context];
    // Each context starts in a space of its own and sees others' textures only after Share.
    record.space = nextSpace_++;
}

void TextureMemory::RemoveContext(uint32_t context)
{
    auto found = contexts_.find(context);
    if (found == contexts_.end()) {
        return;
    }
    uint32_t space = found->second.space;
    // The record goes first, so that the sharing test below does not count this context and Pinned
    // no longer sees its binding.
    contexts_.erase(found);
    bool shared = false;
    for (const auto& [id, record] : contexts_) {
        shared = shared || record.space == space;
    }
    if (!shared) {
        // The last context of a space takes its textures with it.
        for (auto it = textures_.begin(); it != textures_.end();) {
            if (it->first.first == space) {
                ForgetTexture(it->second);
                it = textures_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = copies_.begin(); it != copies_.end();) {
            it = (*it).first[0] == space ? copies_.erase(it) : std::next(it);
        }
    }
    // The removed context may have held the last binding of a deleted texture, also when its space
    // lives on, so this sweep runs in both cases.
    for (auto it = detached_.begin(); it != detached_.end();) {
        if (!Pinned(it->get())) {
            FreeTexture(**it);
            it = detached_.erase(it);
        } else {
            ++it;
        }
    }
}

uint32_t TextureMemory::SpaceOf(uint32_t context) const
{
    auto found = contexts_.find(context);
    return found == contexts_.end() ? 0 : found->second.space;
}

std::shared_ptr<TextureMemory::Texture> TextureMemory::Find(uint32_t space, uint32_t name) const
{
    auto found = textures_.find({space, name});
    return found == textures_.end() ? nullptr : found->second;
}

std::shared_ptr<TextureMemory::Texture> TextureMemory::FindOrCreate(uint32_t context, uint32_t name)
{
    // An id not seen before gets a record here, and the zero space number of that new record is
    // what the next test catches.
    ContextRecord& record = contexts_[context];
    if (record.space == 0) {
        record.space = nextSpace_++;
    }
    // The default texture is kept in the context record and not in textures_, so sharing a space
    // never shares it.
    if (name == 0) {
        if (!record.defaultTexture) {
            record.defaultTexture = std::make_shared<Texture>();
            record.defaultTexture->space = record.space;
        }
        return record.defaultTexture;
    }
    std::shared_ptr<Texture>& slot = textures_[{record.space, name}];
    if (!slot) {
        slot = std::make_shared<Texture>();
        slot->space = record.space;
        slot->name = name;
    }
    return slot;
}

// Never returns null: a context without a binding falls back to its default texture. The reference
// points into the context's map record, so Locate can rebind by assigning to it.
std::shared_ptr<TextureMemory::Texture>& TextureMemory::Current(uint32_t context)
{
    ContextRecord& record = contexts_[context];
    if (!record.current) {
        record.current = FindOrCreate(context, 0);
    }
    return record.current;
}

// A texture bound in any context must keep its storage, since that context was given its
// addresses.
bool TextureMemory::Pinned(const Texture* texture) const
{
    for (const auto& [id, record] : contexts_) {
        if (record.current.get() == texture) {
            return true;
        }
    }
    return false;
}

// Runs as the deleter of the block's shared_ptr, never by a direct call. Removing the empty shelf
// matters because a shelf serves one height only; its rows can then hold shelves of other heights.
void TextureMemory::ReleaseBlock(Block* block)
{
    Shelf* shelf = block->shelf;
    Page& page = *pages_[block->page];
    shelf->used.erase(block->x);
    if (shelf->used.empty()) {
        page.shelves.erase(std::find_if(page.shelves.begin(), page.shelves.end(),
                                        [shelf](const std::unique_ptr<Shelf>& s) { return s.get() == shelf; }));
    }
    delete block;
}

// First fit without eviction; null when the page has no room. A 64x64 level needs 66x66 with its
// border: the first takes x 0 of a new shelf at row y, the second x 66 of that same shelf, at
// address y * kTextureRowTexels + 66.
std::shared_ptr<TextureMemory::Block> TextureMemory::AllocateIn(uint32_t pageIndex, uint32_t width, uint32_t height)
{
    Page& page = *pages_[pageIndex];
    uint32_t w = width + kBorderRoom, h = height + kBorderRoom;
    auto make = [&](Shelf* shelf, uint32_t x) {
        shelf->used[x] = w;
        Block* block = new Block{this, pageIndex, x, shelf->y, w, h, shelf};
        return std::shared_ptr<Block>(block, [](Block* b) { b->owner->ReleaseBlock(b); });
    };
    for (auto& shelf : page.shelves) {
        // Only an exact height match shares a shelf, so no rows are wasted inside one.
        if (shelf->height != h) {
            continue;
        }
        // x is the end of the previous rectangle. With 66-wide rectangles at 0 and 132, the walk
        // reaches x 66, finds a gap of 132 - 66 = 66 and places a third one there. Sorted,
        // disjoint entries keep the subtraction from wrapping.
        uint32_t x = 0;
        for (const auto& [ux, uw] : shelf->used) {
            if (ux - x >= w) {
                return make(shelf.get(), x);
            }
            x = ux + uw;
        }
        if (kTextureRowTexels - x >= w) {
            return make(shelf.get(), x);
        }
    }
    // A new shelf in the first run of free rows that is high enough, within the capacity.
    uint32_t end = page.rowEnd;
    // The capacity is spent on pages in order, each page getting what the earlier ones leave. If
    // 100 rows are left for page 1, which starts at row 32, its shelves must end by row 132.
    if (capacityRows_ != 0) {
        uint64_t before = 0;
        for (uint32_t p = 0; p < pageIndex; ++p) {
            before += pages_[p]->rowEnd - pages_[p]->rowStart;
        }
        uint64_t allowed = capacityRows_ > before ? capacityRows_ - before : 0;
        end = (uint32_t)std::min<uint64_t>(page.rowEnd, page.rowStart + allowed);
    }
    uint32_t y = page.rowStart;
    std::size_t at = 0;
    // Looks at the gap above each shelf and, in the last round, at the rows below them all. With
    // shelves at rows 0-65 and 132-197, a height of 34 fits at row 66 and `at` is 1, the position
    // that keeps the list sorted. If nothing fits, `at` ends one past the shelf count.
    for (; at <= page.shelves.size(); ++at) {
        uint32_t limit = at < page.shelves.size() ? page.shelves[at]->y : end;
        limit = std::min(limit, end);
        // The first comparison guards the unsigned subtraction: after the capacity was lowered, a
        // shelf may end beyond `end`.
        if (limit >= y && limit - y >= h) {
            break;
        }
        if (at < page.shelves.size()) {
            y = page.shelves[at]->y + page.shelves[at]->height;
        }
    }
    if (at > page.shelves.size() || y + h > end) {
        return nullptr;
    }
    auto shelf = std::make_unique<Shelf>();
    shelf->y = y;
    shelf->height = h;
    Shelf* raw = shelf.get();
    page.shelves.insert(page.shelves.begin() + (std::ptrdiff_t)at, std::move(shelf));
    return make(raw, 0);
}

// Drops this texture's references only. Storage shared through a list copy stays in place as long
// as copies_ or another level holds it.
void TextureMemory::FreeTexture(Texture& texture)
{
    for (Texture::Level& level : texture.levels) {
        level.block.reset();
        level.copy.reset();
    }
}

// For textures whose name goes away. A bound one moves to detached_ with its storage until no
// context uses it; the caller removes the textures_ entry itself.
void TextureMemory::ForgetTexture(const std::shared_ptr<Texture>& texture)
{
    if (Pinned(texture.get())) {
        detached_.insert(texture);
    } else {
        FreeTexture(*texture);
    }
}

// Evicts the least important texture (or unused list copy) with room in `page`: lowest priority
// first, then the one used longest ago. Bound textures and `keep` stay.
bool TextureMemory::EvictOne(const Texture* keep, int page)
{
    Texture* victim = nullptr;
    std::map<std::array<uint32_t, 3>, std::shared_ptr<ListCopy>>::iterator copyVictim = copies_.end();
    float bestPriority = std::numeric_limits<float>::infinity();
    uint64_t bestUse = std::numeric_limits<uint64_t>::max();
    auto consider = [&](Texture* texture) {
        if (texture == keep || Pinned(texture)) return;
        // Freeing a texture with nothing in this page would make no room here. A chosen texture
        // loses all its levels, though, wherever they are.
        bool here = false;
        for (const Texture::Level& level : texture->levels) {
            here = here || (level.block && (int)level.block->page == page);
        }
        if (!here) return;
        if (texture->priority < bestPriority || (texture->priority == bestPriority && texture->lastUse < bestUse)) {
            victim = texture;
            copyVictim = copies_.end();
            bestPriority = texture->priority;
            bestUse = texture->lastUse;
        }
    };
    for (auto& [key, texture] : textures_) consider(texture.get());
    for (auto& [id, record] : contexts_) {
        if (record.defaultTexture) consider(record.defaultTexture.get());
    }
    for (auto& texture : detached_) consider(texture.get());
    // A list copy no level uses any more gives way like a texture of priority 1.
    for (auto it = copies_.begin(); it != copies_.end(); ++it) {
        // A copy still used by a level is passed over, because erasing the map entry would not
        // free its rows.
        if (it->second.use_count() != 1 || (int)it->second->block->page != page) continue;
        // A texture of priority 0.5 goes before any unused copy. Against a texture of priority 1
        // the older use decides.
        if (1.0f < bestPriority || (1.0f == bestPriority && it->second->lastUse < bestUse)) {
            victim = nullptr;
            copyVictim = it;
            bestPriority = 1.0f;
            bestUse = it->second->lastUse;
        }
    }
    if (copyVictim != copies_.end()) {
        copies_.erase(copyVictim);
        ++stats_.evictions;
        return true;
    }
    if (!victim) {
        return false;
    }
    // Levels that used a list copy may give back no rows yet, but the copy is then unused and can
    // be the victim of a later round.
    FreeTexture(*victim);
    ++stats_.evictions;
    return true;
}

// Evicts one victim at a time until the rectangle fits. The loop ends because a victim has nothing
// left in the page to be chosen for again; null means that only bound textures, `keep` and copies
// in use remain.
std::shared_ptr<TextureMemory::Block> TextureMemory::Allocate(uint32_t page, uint32_t width, uint32_t height,
                                                              const Texture* keep)
{
    for (;;) {
        if (auto block = AllocateIn(page, width, height)) {
            return block;
        }
        if (!EvictOne(keep, (int)page)) {
            return nullptr;
        }
    }
}

// Handles a batch of level requests for the context's bound texture. The answer holds status,
// count and page, then a flag and an address for each request: flag 1 means the block is new and
// has no texels yet, 0 that the existing contents stand. Levels out of range or larger than 512
// are skipped and answered with kNoTextureAddress.
void TextureMemory::LevelStorage(uint32_t context, const TextureLevelRequest* requests, uint32_t count,
                                 uint32_t* answer)
{
    std::fill(answer, answer + kTextureAnswerWords, 0u);
    std::shared_ptr<Texture> texture = Current(context);
    Texture& t = *texture;
    t.lastUse = ++clock_;
    count = std::min<uint32_t>(count, kTextureLevelCount);
    uint32_t space = t.space;

    // Releases first: they make room for what the same request places.
    bool placing = false;
    for (uint32_t i = 0; i < count; ++i) {
        const TextureLevelRequest& r = requests[i];
        if (r.level >= (uint32_t)kTextureLevelCount || r.width > 512 || r.height > 512) {
            continue;
        }
        // A zero width or height asks for release: of the list image when a list is named,
        // otherwise of the texture's own level.
        if (r.width == 0 || r.height == 0) {
            if (r.listName != 0) {
                // The list is gone: its copy can no longer be found, but levels using it keep it.
                copies_.erase({space, r.listName, r.imageNumber});
            } else {
                t.levels[r.level] = Texture::Level{};
            }
        } else {
            placing = true;
        }
    }

    uint32_t flags[kTextureLevelCount] = {};
    // Tries to put all requested levels into one page and stops at the first that does not fit.
    // Levels placed before that stay placed, so the caller frees the texture before trying another
    // page.
    auto placeIn = [&](uint32_t page, bool mayEvict) {
        for (uint32_t i = 0; i < count; ++i) {
            const TextureLevelRequest& r = requests[i];
            if (r.level >= (uint32_t)kTextureLevelCount || r.width == 0 || r.height == 0 || r.width > 512 ||
                r.height > 512) {
                continue;
            }
            Texture::Level& level = t.levels[r.level];
            if (r.listName != 0) {
                auto found = copies_.find({space, r.listName, r.imageNumber});
                // A list image already in this page at the same size is shared and needs no new
                // texels. A copy in another page does not help; a new one is made here and takes
                // over the map entry, while the old one lives on through its levels.
                if (found != copies_.end() && found->second->width == r.width && found->second->height == r.height &&
                    found->second->block->page == page) {
                    level.copy = found->second;
                    level.block = found->second->block;
                    level.width = r.width;
                    level.height = r.height;
                    found->second->lastUse = clock_;
                    flags[i] = 0;
                    continue;
                }
            }
            // A plain level must not keep a block that belongs to a list copy, because new texels
            // written there would change every level sharing it.
            bool sameCopy = r.listName == 0 ? !level.copy
                                            : level.copy && level.copy->list == r.listName &&
                                                  level.copy->image == r.imageNumber;
            if (level.block && level.block->page == page && level.width == r.width && level.height == r.height &&
                sameCopy) {
                flags[i] = 0;
                continue;
            }
            // The old block is let go before the search so that its rows can be used again for the
            // new size.
            level = Texture::Level{};
            std::shared_ptr<Block> block =
                mayEvict ? Allocate(page, r.width, r.height, &t) : AllocateIn(page, r.width, r.height);
            if (!block) {
                return false;
            }
            level.block = block;
            level.width = r.width;
            level.height = r.height;
            if (r.listName != 0) {
                auto copy = std::make_shared<ListCopy>();
                copy->space = space;
                copy->list = r.listName;
                copy->image = r.imageNumber;
                copy->width = r.width;
                copy->height = r.height;
                copy->block = block;
                copy->lastUse = clock_;
                copies_[{space, r.listName, r.imageNumber}] = copy;
                level.copy = copy;
            }
            flags[i] = 1;
        }
        return true;
    };

    bool placed = true;
    uint32_t page = t.page;
    if (placing) {
        // In its own page if there is room; else the whole texture moves to the first page with
        // room; only then do other textures give way, in its own page first.
        placed = t.AnyBlock() && placeIn(t.page, false);
        // The texture's own page comes first, then the others upwards: a texture in page 1 tries
        // 1, then 0, then the pages above.
        uint32_t order[kTexturePages + 1];
        uint32_t orders = 0;
        order[orders++] = t.page;
        for (uint32_t p = 0; p < kTexturePages; ++p) {
            if (p != t.page) order[orders++] = p;
        }
        for (int evict = 0; evict < 2 && !placed; ++evict) {
            for (uint32_t i = 0; i < orders && !placed; ++i) {
                // Freeing everything makes the own page worth a second try. It also drops levels
                // that are not in this request; Locate reports those with flag 1 afterwards.
                FreeTexture(t);
                placed = placeIn(order[i], evict == 1);
                if (placed) page = order[i];
            }
        }
    }
    // A refused texture is left without any storage, and the answer stays all zero as filled at
    // the start.
    if (!placed) {
        FreeTexture(t);
        ++stats_.refusals;
        return;  // status 0
    }
    t.page = page;
    answer[0] = 1;
    answer[1] = count;
    answer[2] = page;
    for (uint32_t i = 0; i < count; ++i) {
        const TextureLevelRequest& r = requests[i];
        bool valid = r.level < (uint32_t)kTextureLevelCount && r.width != 0 && r.height != 0 && r.width <= 512 &&
                     r.height <= 512;
        // Request 0 fills words 3 and 4, request 1 words 5 and 6. A valid request has a block
        // here, since placeIn succeeded for all of them.
        answer[3 + 2 * i] = valid ? flags[i] : 0;
        answer[4 + 2 * i] = valid ? t.levels[r.level].block->Address() : kNoTextureAddress;
    }
}

// Binds the named texture, creating it if needed, and reports where each level lies. Here flag 1
// marks a level without storage.
void TextureMemory::Locate(uint32_t context, uint32_t name, uint32_t* answer)
{
    std::fill(answer, answer + kTextureAnswerWords, 0u);
    std::shared_ptr<Texture> texture = FindOrCreate(context, name);
    std::shared_ptr<Texture>& current = Current(context);
    // This copy keeps the old texture alive past the rebinding, so that it can still be looked up
    // in detached_ below.
    std::shared_ptr<Texture> previous = current;
    current = texture;
    texture->lastUse = ++clock_;
    // A detached texture the context let go of has no one left.
    if (previous && previous != texture && detached_.count(previous) && !Pinned(previous.get())) {
        FreeTexture(*previous);
        detached_.erase(previous);
    }
    answer[0] = 1;
    answer[1] = kTextureLevelCount;
    answer[2] = texture->page;
    for (int k = 0; k < kTextureLevelCount; ++k) {
        Texture::Level& level = texture->levels[k];
        if (level.block && level.block->page != texture->page) {
            level = Texture::Level{};  // left behind in another page when the texture moved
        }
        answer[3 + 2 * k] = level.block ? 0u : 1u;
        answer[4 + 2 * k] = level.block ? level.block->Address() : kNoTextureAddress;
    }
}

// The name is free at once: the next use of it creates a new texture, while contexts that have the
// old one bound keep drawing from it. The default texture cannot be deleted.
void TextureMemory::Delete(uint32_t context, uint32_t name)
{
    auto record = contexts_.find(context);
    if (record == contexts_.end() || name == 0) {
        return;
    }
    auto found = textures_.find({record->second.space, name});
    if (found == textures_.end()) {
        return;
    }
    std::shared_ptr<Texture> texture = found->second;
    textures_.erase(found);
    ForgetTexture(texture);
}

// Answers 0 when level 0 has no storage, 1 when the chain below it is incomplete and 2 when it is
// whole. For 8x4 the levels 4x2, 2x1 and 1x1 must be placed with exactly those sizes. A query
// creates nothing and does not count as a use.
uint32_t TextureMemory::Residency(uint32_t context, uint32_t name)
{
    std::shared_ptr<Texture> texture;
    if (name == 0) {
        auto record = contexts_.find(context);
        if (record != contexts_.end()) texture = record->second.defaultTexture;
    } else {
        texture = Find(SpaceOf(context), name);
    }
    if (!texture || !texture->Placed(0)) {
        return 0;
    }
    uint32_t w = texture->levels[0].width, h = texture->levels[0].height;
    for (int k = 1; k < kTextureLevelCount; ++k) {
        if (w == 1 && h == 1) {
            return 2;
        }
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        if (!texture->Placed(k) || texture->levels[k].width != w || texture->levels[k].height != h) {
            return 1;
        }
    }
    return 2;
}

// Empties the space's named textures even where they are bound, unlike Delete. Only the calling
// context then moves on to a new, empty space.
void TextureMemory::ReleaseSpace(uint32_t context)
{
    auto record = contexts_.find(context);
    if (record == contexts_.end()) {
        return;
    }
    uint32_t space = record->second.space;
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->first.first == space) {
            FreeTexture(*it->second);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = copies_.begin(); it != copies_.end();) {
        it = (*it).first[0] == space ? copies_.erase(it) : std::next(it);
    }
    // Deleted names still bound somewhere in the space go with it.
    for (auto it = detached_.begin(); it != detached_.end();) {
        if ((*it)->space == space) {
            FreeTexture(**it);
            it = detached_.erase(it);
        } else {
            ++it;
        }
    }
    if (record->second.defaultTexture) {
        FreeTexture(*record->second.defaultTexture);
    }
    record->second.current.reset();
    record->second.space = nextSpace_++;
    // LevelStorage takes the space for list copies from the texture and not from the context, so
    // the default texture has to carry the new number too.
    if (record->second.defaultTexture) {
        record->second.defaultTexture->space = record->second.space;
    }
}

void TextureMemory::SetPriority(uint32_t context, uint32_t name, float priority)
{
    // Written as a negated test so that NaN also becomes 0; it would otherwise spoil the
    // comparisons in EvictOne. The stored range is 0 to 1, so 2.0 becomes 1.0.
    if (!(priority >= 0.0f)) priority = 0.0f;
    if (priority > 1.0f) priority = 1.0f;
    std::shared_ptr<Texture> texture = FindOrCreate(context, name);
    texture->priority = priority;
}

// Changes nothing and returns false if either context is unknown. The joining context loses its
// binding, which belonged to the old space, and starts from its default texture.
bool TextureMemory::Share(uint32_t source, uint32_t joining)
{
    auto a = contexts_.find(source);
    auto b = contexts_.find(joining);
    if (a == contexts_.end() || b == contexts_.end()) {
        return false;
    }
    b->second.space = a->second.space;
    b->second.current.reset();
    if (b->second.defaultTexture) {
        b->second.defaultTexture->space = a->second.space;
    }
    return true;
}

// The named textures stay with the contexts left in the space; this one goes on with a new, empty
// space and a default texture without storage.
void TextureMemory::LeaveSpace(uint32_t context)
{
    auto record = contexts_.find(context);
    if (record == contexts_.end()) {
        return;
    }
    if (record->second.defaultTexture) {
        FreeTexture(*record->second.defaultTexture);
    }
    record->second.current.reset();
    record->second.space = nextSpace_++;
    if (record->second.defaultTexture) {
        record->second.defaultTexture->space = record->second.space;
    }
    // Dropping the binding above may have released the last hold on a deleted texture.
    for (auto it = detached_.begin(); it != detached_.end();) {
        if (!Pinned(it->get())) {
            FreeTexture(**it);
            it = detached_.erase(it);
        } else {
            ++it;
        }
    }
}

TextureMemoryStats TextureMemory::Stats() const
{
    TextureMemoryStats stats = stats_;
    stats.textures = textures_.size() + detached_.size();
    for (const auto& [id, record] : contexts_) {
        stats.textures += record.defaultTexture ? 1 : 0;
    }
    for (const auto& page : pages_) {
        for (const auto& shelf : page->shelves) {
            // Counts rectangles, so a list copy used by three levels adds one. Rows are counted by
            // whole shelf: two 64x64 levels side by side give 2 levels and 66 rows.
            stats.placedLevels += shelf->used.size();
            stats.rowsInUse += shelf->height;
        }
    }
    stats.listCopies = copies_.size();
    return stats;
}

// A pure lookup that neither creates a texture nor renews its last use. `page` is written only on
// success and names the block's own page.
uint32_t TextureMemory::LevelAddress(uint32_t context, uint32_t name, uint32_t level, uint32_t* page) const
{
    std::shared_ptr<Texture> texture;
    if (name == 0) {
        auto record = contexts_.find(context);
        if (record != contexts_.end()) texture = record->second.defaultTexture;
    } else {
        texture = Find(SpaceOf(context), name);
    }
    if (!texture || level >= (uint32_t)kTextureLevelCount || !texture->levels[level].block) {
        return kNoTextureAddress;
    }
    if (page) *page = texture->levels[level].block->page;
    return texture->levels[level].block->Address();
}

}  // namespace sim
