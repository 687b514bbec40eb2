// The display driver's bitmap cache: slots by size class through sub-command 31, refusals when
// a class is used up or the request is bad, and slots that follow the contexts sharing with
// their owner until the last of them goes.
#include <gtest/gtest.h>

#include "escape.h"
#include "sim/board/firmware_pixels.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

struct Slot {
    int result = 0;
    uint32_t status = 0;
    uint32_t handle = 0;
};

class BitmapCacheEscapes : public SimTest {
protected:
    Slot Ask(HDC dc, uint32_t context, uint32_t sizeClass)
    {
        EscapeResult r = Cmd(dc, EscapeListBitmapStorage, {context, sizeClass}, QX4R_LIST_BITMAP_ANSWER_WORDS);
        return {r.result, r.out[0], r.out[1]};
    }
};

TEST_F(BitmapCacheEscapes, EachClassHandsOutItsOwnSlotsUntilItIsUsedUp)
{
    HDC dc = MakeWindow(1);
    uint32_t ctx = CreateContext(dc);
    ASSERT_NE(ctx, 0u);
    for (uint32_t h = 0; h < sim::fw::kBitmapSmallSlots; ++h) {
        Slot s = Ask(dc, ctx, QX4R_LIST_BITMAP_SMALL_CLASS);
        ASSERT_EQ(s.result, 1);
        ASSERT_EQ(s.status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
        EXPECT_EQ(s.handle, h);
    }
    Slot full = Ask(dc, ctx, QX4R_LIST_BITMAP_SMALL_CLASS);
    EXPECT_EQ(full.result, 1) << "answered";
    EXPECT_EQ(full.status, (uint32_t)QX4R_LIST_BITMAP_FULL);
    for (uint32_t h = sim::fw::kBitmapSmallSlots; h < sim::fw::kBitmapSlotCount; ++h) {
        Slot s = Ask(dc, ctx, QX4R_LIST_BITMAP_LARGE_CLASS);
        ASSERT_EQ(s.status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
        EXPECT_EQ(s.handle, h);
    }
    EXPECT_EQ(Ask(dc, ctx, QX4R_LIST_BITMAP_LARGE_CLASS).status, (uint32_t)QX4R_LIST_BITMAP_FULL);
    sim::BitmapCacheStats stats = display().BitmapStats();
    EXPECT_EQ(stats.smallInUse, 79u);
    EXPECT_EQ(stats.largeInUse, 433u);
    EXPECT_EQ(stats.refusals, 2u);
    // The context's deletion gives everything back.
    EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {ctx}).result, 1);
    EXPECT_EQ(display().BitmapStats().smallInUse + display().BitmapStats().largeInUse, 0u);
}

TEST_F(BitmapCacheEscapes, BadRequestsFail)
{
    HDC dc = MakeWindow(1);
    uint32_t ctx = CreateContext(dc);
    struct Case {
        const char* what;
        std::vector<uint32_t> args;
        int outWords;
    };
    const Case cases[] = {
        {"size class 0", {ctx, 0}, 2},        {"size class 17", {ctx, 17}, 2},
        {"size class 64", {ctx, 64}, 2},      {"unknown context", {ctx + 9, 16}, 2},
        {"input cut short", {ctx}, 2},        {"answer too short", {ctx, 16}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cmd(dc, EscapeListBitmapStorage, c.args, c.outWords).result, 0) << c.what;
    }
    EXPECT_EQ(display().BitmapStats().grants, 0u);
}

TEST_F(BitmapCacheEscapes, SlotsFollowTheSharingContextsUntilTheLastGoes)
{
    HDC dc = MakeWindow(1);
    uint32_t a = CreateContext(dc), b = CreateContext(dc), c = CreateContext(dc), d = CreateContext(dc);
    // b and c join a's lists; d stays alone.
    ASSERT_EQ(Cmd(displayDc_, EscapeShareTextures, {a, b}, 1).result, 1);
    ASSERT_EQ(Cmd(displayDc_, EscapeShareTextures, {a, c}, 1).result, 1);
    Slot mine = Ask(dc, a, QX4R_LIST_BITMAP_SMALL_CLASS);
    Slot alone = Ask(dc, d, QX4R_LIST_BITMAP_LARGE_CLASS);
    ASSERT_EQ(mine.status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
    ASSERT_EQ(alone.status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
    EXPECT_EQ(display().BitmapSlotOwner(mine.handle), a);

    Cmd(displayDc_, EscapeDeleteContext, {a});
    uint32_t heir = display().BitmapSlotOwner(mine.handle);
    EXPECT_TRUE(heir == b || heir == c) << heir;
    // The one that did not inherit still shares with the one that did.
    uint32_t other = heir == b ? c : b;
    Cmd(displayDc_, EscapeDeleteContext, {heir});
    EXPECT_EQ(display().BitmapSlotOwner(mine.handle), other);
    // Leaving the group (sub-command 40) with nobody left to share with gives the slot back.
    EXPECT_EQ(Cmd(displayDc_, EscapeTextureSpaceReleaseAnswered, {other}, 1).result, 1);
    EXPECT_EQ(display().BitmapSlotOwner(mine.handle), 0u);
    EXPECT_EQ(display().BitmapSlotOwner(alone.handle), d) << "another context's slot stays";
    // A freed slot is handed out again.
    EXPECT_EQ(Ask(dc, d, QX4R_LIST_BITMAP_SMALL_CLASS).handle, mine.handle);
}

TEST_F(BitmapCacheEscapes, LimitsShrinkWhatIsHandedOut)
{
    HDC dc = MakeWindow(1);
    uint32_t ctx = CreateContext(dc);
    display().SetBitmapCacheLimits(2, 0);
    EXPECT_EQ(Ask(dc, ctx, QX4R_LIST_BITMAP_SMALL_CLASS).status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
    EXPECT_EQ(Ask(dc, ctx, QX4R_LIST_BITMAP_SMALL_CLASS).status, (uint32_t)QX4R_LIST_BITMAP_GRANTED);
    EXPECT_EQ(Ask(dc, ctx, QX4R_LIST_BITMAP_SMALL_CLASS).status, (uint32_t)QX4R_LIST_BITMAP_FULL);
    EXPECT_EQ(Ask(dc, ctx, QX4R_LIST_BITMAP_LARGE_CLASS).status, (uint32_t)QX4R_LIST_BITMAP_FULL);
}

}  // namespace
}  // namespace simtest
