// The display driver's texture memory: placement, residency, eviction by priority and age,
// bound textures kept, sharing between contexts, list-image copies and the escapes that reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "escape.h"
#include "sim/board/board.h"
#include "sim/board/firmware_pixels.h"
#include "sim/display/texture_memory.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim::kNoTextureAddress;
using sim::TextureLevelRequest;
using sim::TextureMemory;

struct Answer {
    uint32_t words[sim::kTextureAnswerWords];
    uint32_t status() const { return words[0]; }
    uint32_t count() const { return words[1]; }
    uint32_t page() const { return words[2]; }
    uint32_t flag(int i) const { return words[3 + 2 * i]; }
    uint32_t address(int i) const { return words[4 + 2 * i]; }
};

// A square mipmap chain from `size` down to 1 x 1.
std::vector<TextureLevelRequest> Chain(uint32_t size, uint32_t list = 0, uint32_t image = 0)
{
    std::vector<TextureLevelRequest> levels;
    for (uint32_t level = 0, s = size;; ++level, s /= 2) {
        levels.push_back({level, list, image, s, s});
        if (s == 1) break;
    }
    return levels;
}

Answer Request(TextureMemory& memory, uint32_t context, const std::vector<TextureLevelRequest>& levels)
{
    Answer answer;
    memory.LevelStorage(context, levels.data(), (uint32_t)levels.size(), answer.words);
    return answer;
}

Answer Locate(TextureMemory& memory, uint32_t context, uint32_t name)
{
    Answer answer;
    memory.Locate(context, name, answer.words);
    return answer;
}

class TextureMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory.AddContext(1);
        memory.AddContext(2);
    }
    TextureMemory memory;
};

TEST_F(TextureMemoryTest, PlacesAChainWithoutOverlapAndFindsItAgain)
{
    Locate(memory, 1, 5);
    Answer placed = Request(memory, 1, Chain(64));
    ASSERT_EQ(1u, placed.status());
    ASSERT_EQ(7u, placed.count());
    // Every level has room for a border: rectangles of (size + 2) squared must not overlap.
    struct Rect {
        uint32_t x, y, w;
    };
    std::vector<Rect> rects;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(1u, placed.flag(i));
        ASSERT_NE(kNoTextureAddress, placed.address(i));
        uint32_t w = (64u >> i) + 2;
        rects.push_back({placed.address(i) % 2048, placed.address(i) / 2048, w});
    }
    for (std::size_t a = 0; a < rects.size(); ++a) {
        for (std::size_t b = a + 1; b < rects.size(); ++b) {
            bool apartX = rects[a].x + rects[a].w <= rects[b].x || rects[b].x + rects[b].w <= rects[a].x;
            bool apartY = rects[a].y + rects[a].w <= rects[b].y || rects[b].y + rects[b].w <= rects[a].y;
            EXPECT_TRUE(apartX || apartY) << "levels " << a << " and " << b << " overlap";
        }
    }
    // Bound again: the levels are where they were and need no upload.
    Locate(memory, 1, 6);
    Answer again = Locate(memory, 1, 5);
    EXPECT_EQ(1u, again.status());
    EXPECT_EQ(10u, again.count());
    EXPECT_EQ(placed.page(), again.page());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(0u, again.flag(i));
        EXPECT_EQ(placed.address(i), again.address(i));
    }
    for (int i = 7; i < 10; ++i) {
        EXPECT_EQ(1u, again.flag(i));
        EXPECT_EQ(kNoTextureAddress, again.address(i));
    }
}

TEST_F(TextureMemoryTest, ResidencyTellsAFullChainFromLevelZeroAlone)
{
    Locate(memory, 1, 3);
    Request(memory, 1, {{0, 0, 0, 32, 32}});
    EXPECT_EQ(1u, memory.Residency(1, 3));
    Request(memory, 1, Chain(32));
    EXPECT_EQ(2u, memory.Residency(1, 3));
    EXPECT_EQ(0u, memory.Residency(1, 4));  // never seen
    // A level released with sizes 0 breaks the chain.
    Request(memory, 1, {{2, 0, 0, 0, 0}});
    EXPECT_EQ(1u, memory.Residency(1, 3));
}

TEST_F(TextureMemoryTest, EvictsTheLowestPriorityThenTheOldestButNeverABoundTexture)
{
    // Room for one shelf of 66 rows: three 512 x 64 levels.
    memory.SetCapacityRows(66);
    for (uint32_t name : {10u, 11u, 12u}) {
        Locate(memory, 1, name);
        ASSERT_EQ(1u, Request(memory, 1, {{0, 0, 0, 512, 64}}).status()) << name;
    }
    EXPECT_EQ(3u, memory.Stats().placedLevels);
    memory.SetPriority(1, 11, 0.25f);
    Locate(memory, 1, 30);  // 12 is no longer bound
    Locate(memory, 2, 40);
    ASSERT_EQ(1u, Request(memory, 2, {{0, 0, 0, 512, 64}}).status());
    // 11 had the lowest priority: it went.
    EXPECT_EQ(kNoTextureAddress, memory.LevelAddress(1, 11, 0));
    EXPECT_NE(kNoTextureAddress, memory.LevelAddress(1, 10, 0));
    EXPECT_EQ(1u, memory.Stats().evictions);
    // Next goes the one used longest ago, 10.
    Locate(memory, 2, 41);
    ASSERT_EQ(1u, Request(memory, 2, {{0, 0, 0, 512, 64}}).status());
    EXPECT_EQ(kNoTextureAddress, memory.LevelAddress(1, 10, 0));
    EXPECT_NE(kNoTextureAddress, memory.LevelAddress(1, 12, 0));
    EXPECT_NE(kNoTextureAddress, memory.LevelAddress(2, 40, 0));
    // Located again, an evicted texture asks for its upload.
    Answer back = Locate(memory, 1, 11);
    EXPECT_EQ(1u, back.flag(0));
    EXPECT_EQ(kNoTextureAddress, back.address(0));
}

TEST_F(TextureMemoryTest, RefusesWhenOnlyBoundTexturesFillTheMemory)
{
    memory.SetCapacityRows(66);
    Locate(memory, 1, 1);
    ASSERT_EQ(1u, Request(memory, 1, {{0, 0, 0, 512, 64}}).status());
    Locate(memory, 2, 2);
    ASSERT_EQ(1u, Request(memory, 2, {{0, 0, 0, 512, 64}}).status());
    Locate(memory, 2, 3);  // 2 is unbound now and may go
    ASSERT_EQ(1u, Request(memory, 2, {{0, 0, 0, 512, 64}}).status());
    ASSERT_EQ(1u, Request(memory, 2, {{1, 0, 0, 512, 64}}).status());
    // Texture 3 holds two of the three places, texture 1 (bound in context 1) the third: four
    // levels of texture 3 cannot fit, even moved.
    Answer refused = Request(memory, 2, {{0, 0, 0, 512, 64}, {1, 0, 0, 512, 64}, {2, 0, 0, 512, 64},
                                         {3, 0, 0, 512, 64}});
    EXPECT_EQ(0u, refused.status());
    EXPECT_EQ(1u, memory.Stats().refusals);
    EXPECT_NE(kNoTextureAddress, memory.LevelAddress(1, 1, 0));
    // The refused texture keeps nothing.
    EXPECT_EQ(kNoTextureAddress, memory.LevelAddress(2, 3, 0));
}

TEST_F(TextureMemoryTest, SharedSpacesSeeOneTextureAndKeepItWhileBound)
{
    Locate(memory, 1, 5);
    Answer placed = Request(memory, 1, {{0, 0, 0, 16, 16}});
    ASSERT_TRUE(memory.Share(1, 2));
    EXPECT_EQ(memory.SpaceOf(1), memory.SpaceOf(2));
    Answer seen = Locate(memory, 2, 5);
    EXPECT_EQ(0u, seen.flag(0));
    EXPECT_EQ(placed.address(0), seen.address(0));
    // Deleted by context 1 while context 2 has it bound: it stays until 2 lets go.
    Locate(memory, 1, 0);
    memory.Delete(1, 5);
    EXPECT_EQ(1u, memory.Stats().placedLevels);
    EXPECT_EQ(kNoTextureAddress, memory.LevelAddress(1, 5, 0));  // the name no longer finds it
    Locate(memory, 2, 6);
    EXPECT_EQ(0u, memory.Stats().placedLevels);
    // The name is free for a new object.
    EXPECT_EQ(kNoTextureAddress, Locate(memory, 1, 5).address(0));
}

TEST_F(TextureMemoryTest, ListImagesKeepOneCopyFoundByListAndImage)
{
    Locate(memory, 1, 1);
    Answer first = Request(memory, 1, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(1u, first.flag(0));
    Locate(memory, 1, 2);
    Answer second = Request(memory, 1, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(0u, second.flag(0));  // the copy is on the board already
    EXPECT_EQ(first.address(0), second.address(0));
    EXPECT_EQ(1u, memory.Stats().placedLevels);
    // The list is freed: the copy can no longer be found, but both textures keep using it.
    Request(memory, 1, {{0, 7, 1, 0, 0}});
    EXPECT_EQ(0u, memory.Stats().listCopies);
    EXPECT_EQ(first.address(0), memory.LevelAddress(1, 1, 0));
    EXPECT_EQ(first.address(0), memory.LevelAddress(1, 2, 0));
    Locate(memory, 1, 3);
    Answer third = Request(memory, 1, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(1u, third.flag(0));
    EXPECT_NE(first.address(0), third.address(0));
}

// List names are a share group's own: another space's list of the same name and image number
// is another image, and releasing it leaves this space's copy alone. A context that joins the
// space finds the copy.
TEST_F(TextureMemoryTest, ListImageCopiesAreFoundOnlyInTheirOwnSpace)
{
    Locate(memory, 1, 1);
    Answer mine = Request(memory, 1, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(1u, mine.flag(0));
    Locate(memory, 2, 1);
    Answer theirs = Request(memory, 2, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(1u, theirs.flag(0)) << "not this space's image";
    EXPECT_NE(mine.address(0), theirs.address(0));
    EXPECT_EQ(2u, memory.Stats().listCopies);
    Request(memory, 2, {{0, 7, 1, 0, 0}});
    EXPECT_EQ(1u, memory.Stats().listCopies);
    memory.AddContext(3);
    ASSERT_TRUE(memory.Share(1, 3));
    Locate(memory, 3, 4);
    Answer joined = Request(memory, 3, {{0, 7, 1, 32, 32}});
    EXPECT_EQ(0u, joined.flag(0));
    EXPECT_EQ(mine.address(0), joined.address(0));
    // Another image number of the same list is another copy.
    Locate(memory, 3, 5);
    EXPECT_EQ(1u, Request(memory, 3, {{0, 7, 2, 32, 32}}).flag(0));
}

TEST_F(TextureMemoryTest, KeepsPageOnesOneDimensionalRowsFree)
{
    // Page 0 holds one shelf of three 514-texel squares; the fourth goes to page 1, below the
    // 1-D rows.
    for (uint32_t name = 1; name <= 3; ++name) {
        Locate(memory, 1, name);
        Answer placed = Request(memory, 1, {{0, 0, 0, 512, 512}});
        ASSERT_EQ(1u, placed.status());
        EXPECT_EQ(0u, placed.page());
    }
    Locate(memory, 1, 4);
    Answer fourth = Request(memory, 1, {{0, 0, 0, 512, 512}});
    ASSERT_EQ(1u, fourth.status());
    EXPECT_EQ(1u, fourth.page());
    EXPECT_EQ(32u * 2048u, fourth.address(0));
}

TEST_F(TextureMemoryTest, KeepsTheBitmapCacheRowsOfPageThreeFree)
{
    // Squares of 508 texels take 510 rows: two shelves would fill page 3 up to row 1020, into
    // the bitmap cache, so page 3 holds one shelf of them.
    uint32_t onPageThree = 0;
    for (uint32_t name = 1; name <= 40; ++name) {
        Locate(memory, 1, name);
        Answer placed = Request(memory, 1, {{0, 0, 0, 508, 508}});
        if (placed.status() != 1 || placed.page() != sim::fw::kBitmapCachePage) continue;
        ++onPageThree;
        uint32_t lastRow = placed.address(0) / sim::kTextureRowTexels + 508;  // the bottom border row
        EXPECT_LT(lastRow, sim::fw::kBitmapCacheFirstRow) << "texture " << name;
    }
    EXPECT_EQ(4u, onPageThree);
    EXPECT_EQ(1008u, sim::fw::kBitmapCacheFirstRow);
}

TEST_F(TextureMemoryTest, ReleasingASpaceFreesEverything)
{
    Locate(memory, 1, 1);
    Request(memory, 1, Chain(64));
    Locate(memory, 1, 0);
    Request(memory, 1, {{0, 0, 0, 8, 8}});
    ASSERT_EQ(8u, memory.Stats().placedLevels);
    memory.ReleaseSpace(1);
    EXPECT_EQ(0u, memory.Stats().placedLevels);
    EXPECT_EQ(0u, memory.Stats().rowsInUse);
}

// ---- through the display driver's escapes ----------------------------------------------------

class TextureEscapesTest : public simtest::SimTest {};

TEST_F(TextureEscapesTest, LevelStorageLocateResidencyAndPriority)
{
    HDC dc = MakeWindow(1);
    uint32_t ctx = CreateContext(dc);
    simtest::EscapeResult located = Cmd(dc, EscapeTextureResidencyView, {ctx, 1, 9}, 23);
    ASSERT_EQ(1, located.result);
    EXPECT_EQ(1u, located.out[0]);
    EXPECT_EQ(10u, located.out[1]);
    EXPECT_EQ(1u, located.out[3]);
    EXPECT_EQ(kNoTextureAddress, located.out[4]);

    std::vector<uint32_t> args = {ctx, 2, 0, 0, 0, 16, 16, 1, 0, 0, 8, 8};
    args.resize(2 + 50, 0);
    simtest::EscapeResult placed = Cmd(dc, EscapeTextureLevelStorage, args, 23);
    ASSERT_EQ(1, placed.result);
    EXPECT_EQ(1u, placed.out[0]);
    EXPECT_EQ(2u, placed.out[1]);
    EXPECT_EQ(1u, placed.out[3]);
    EXPECT_NE(kNoTextureAddress, placed.out[4]);
    EXPECT_EQ(placed.out[4], display().TextureLevelAddress(ctx, 9, 0));

    EXPECT_EQ(1u, Cmd(dc, EscapeTextureResidency, {ctx, 1, 9}, 1).out[0]);
    float half = 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &half, 4);
    EXPECT_EQ(1, Cmd(dc, EscapeTexturePriority, {ctx, 1, 9, bits}, 1).result);
    EXPECT_EQ(1, Cmd(dc, EscapeTextureRelease, {ctx, 1, 9}, 1).result);
    EXPECT_EQ(2u, display().TextureStats().placedLevels);  // still bound: kept
    EXPECT_EQ(1, Cmd(dc, EscapeTextureSpaceRelease, {ctx}).result);
    EXPECT_EQ(0u, display().TextureStats().placedLevels);
    // Unknown contexts and short requests are refused.
    EXPECT_EQ(0, Cmd(dc, EscapeTextureResidency, {ctx + 100, 1, 9}, 1).result);
    EXPECT_EQ(0, Cmd(dc, EscapeTextureLevelStorage, {ctx, 3, 0, 0, 0, 4, 4}, 23).result);
}

}  // namespace
