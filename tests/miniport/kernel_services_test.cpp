// The video port stand-in's memory descriptor lists as a miniport uses them: the probe checks
// the whole range for the access asked, and raises into the caller's exception frame.
#include <sys/mman.h>

#include "miniport_fixture.h"

#include <ntddk.h>

namespace {

class DescriptorListTest : public MiniportTest {
protected:
    void SetUp() override
    {
        MiniportTest::SetUp();
        // A writable page, a read-only page, and one the process may not touch at all.
        pages_ = static_cast<uint8_t*>(mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pages_, MAP_FAILED);
        ASSERT_EQ(mprotect(pages_ + 4096, 4096, PROT_READ), 0);
        ASSERT_EQ(mprotect(pages_ + 2 * 4096, 4096, PROT_NONE), 0);
    }
    void TearDown() override
    {
        munmap(pages_, 3 * 4096);
        MiniportTest::TearDown();
    }
    // STATUS_SUCCESS and the list unlocked again, or the code the probe raised.
    NTSTATUS Probe(size_t offset, ULONG length, LOCK_OPERATION operation)
    {
        PMDL mdl = IoAllocateMdl(pages_ + offset, length, FALSE, FALSE, nullptr);
        EXPECT_NE(mdl, nullptr);
        if (mdl == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        EXPECT_EQ(mdl->ByteCount, length);
        NTSTATUS status = QxProbeAndLockPages(mdl, UserMode, operation);
        EXPECT_EQ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0, status == STATUS_SUCCESS);
        EXPECT_EQ(standin::GetVideoPortCounters().lockedMdls, status == STATUS_SUCCESS ? 1u : 0u);
        if (status == STATUS_SUCCESS) {
            MmUnlockPages(mdl);
        }
        IoFreeMdl(mdl);
        return status;
    }
    uint8_t* pages_ = nullptr;
};

TEST_F(DescriptorListTest, ProbeChecksTheWholeRangeForTheAccessAsked)
{
    BootOrFail();
    struct Case {
        const char* what;
        size_t offset;
        ULONG length;
        LOCK_OPERATION operation;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"writable page, write", 16, 100, IoWriteAccess, STATUS_SUCCESS},
        {"both pages, read", 0, 2 * 4096, IoReadAccess, STATUS_SUCCESS},
        {"read-only page, read", 4096, 4096, IoReadAccess, STATUS_SUCCESS},
        {"read-only page, write", 4096, 8, IoWriteAccess, STATUS_ACCESS_VIOLATION},
        {"reaching the read-only page, modify", 4000, 200, IoModifyAccess, STATUS_ACCESS_VIOLATION},
        {"one byte into the hole", 4096, 4097, IoReadAccess, STATUS_ACCESS_VIOLATION},
        {"inside the hole", 2 * 4096 + 12, 4, IoReadAccess, STATUS_ACCESS_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Probe(c.offset, c.length, c.operation), c.status);
    }
    standin::VideoPortCounters counters = standin::GetVideoPortCounters();
    EXPECT_EQ(counters.mdls, 0u);
    EXPECT_EQ(counters.misuse, 0u) << counters.lastMisuse;
}

TEST_F(DescriptorListTest, ARaiseOutsideAFrameIsAProgrammingErrorAndTheFrameForgetsIt)
{
    BootOrFail();
    PMDL mdl = IoAllocateMdl(pages_ + 2 * 4096, 16, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
    standin::VideoPortCounters counters = standin::GetVideoPortCounters();
    EXPECT_EQ(counters.misuse, 1u);
    EXPECT_EQ(counters.lockedMdls, 0u);
    IoFreeMdl(mdl);
    // The stray raise does not leak into the next frame.
    EXPECT_EQ(Probe(0, 16, IoReadAccess), STATUS_SUCCESS);
    // Freeing a list still locked is one too.
    mdl = IoAllocateMdl(pages_, 16, FALSE, FALSE, nullptr);
    ASSERT_EQ(QxProbeAndLockPages(mdl, UserMode, IoReadAccess), STATUS_SUCCESS);
    IoFreeMdl(mdl);
    EXPECT_EQ(standin::GetVideoPortCounters().misuse, 2u);
    // Boot again so the fixture's own check of misuse starts clean.
    standin::MiniportShutdown();
    BootOrFail();
}

TEST_F(DescriptorListTest, EmptyAndOversizedRangesGetNoList)
{
    BootOrFail();
    EXPECT_EQ(IoAllocateMdl(pages_, 0, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(IoAllocateMdl(pages_, 0xFFFFF000u, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(standin::GetVideoPortCounters().mdls, 0u);
}

}  // namespace
