// Board apertures, video memory and DMA buffers: what is mapped where, and the rules for bad
// requests.
#include <sys/mman.h>

#include <thread>

#include "miniport_fixture.h"

namespace {

// Expected physical addresses are this base plus an offset from kApertures. Aperture 1, for
// example, must show up at 0xE0000000 + 0x1000000 = 0xE1000000.
const uint64_t kRange = 0xE0000000;
const uint32_t kProcess = 0x1234;

// Apertures in block order: offset in the board's range and size.
const uint32_t kApertures[14][2] = {
    {0x0200000, 0x200000}, {0x1000000, 0x800000}, {0x1800000, 0x800000}, {0x0600000, 0x200000},
    {0x0C00000, 0x200000}, {0x0400000, 0x200000}, {0x2000000, 0x800000}, {0x0E00000, 0x40000},
    {0x0E40000, 0x40000},  {0x0E80000, 0x40000},  {0x0F00000, 0x10000},  {0x0F80000, 0x50000},
    {0x3600000, 0x200},    {0x3400000, 0x100000}};

// Memory in the low 4 GB, as the display driver's records need.
class LowPages {
public:
    // MAP_32BIT keeps the pages at an address that fits in 32 bits, so Word() can pass it in a
    // request without losing bits. The protection can be narrowed to PROT_READ to get pages that a
    // write probe must refuse.
    explicit LowPages(size_t pages, int protection = PROT_READ | PROT_WRITE) : bytes_(pages * 4096)
    {
        memory_ = mmap(nullptr, bytes_, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        EXPECT_NE(memory_, MAP_FAILED);
    }
    ~LowPages() { Release(); }
    // Can be called early, to leave a stale address behind for a test, and again by the
    // destructor: clearing memory_ makes the second call do nothing. Word() no longer gives the
    // old address afterwards, so a test that needs it must save it first.
    void Release()
    {
        if (memory_ != nullptr) {
            munmap(memory_, bytes_);
            memory_ = nullptr;
        }
    }
    template <typename T>
    T* As() const { return static_cast<T*>(memory_); }
    uint32_t Word() const { return PackAddress32(memory_); }

private:
    void* memory_ = nullptr;
    size_t bytes_;
};

// Wraps the map and unmap requests so that a block filled by Map can be handed back to Unmap
// unchanged. The block is both input and output of the map request: the caller sets the process
// handle and the driver fills in the addresses.
class ApertureTest : public MiniportTest {
protected:
    uint32_t Map(ApertureMapBlock* block, uint32_t process)
    {
        // The fill pattern makes a field that the driver leaves unwritten show up as 0xCCCCCCCC
        // instead of a plausible zero. It has to come before the process handle is stored, or it
        // would overwrite it.
        std::memset(block, 0xCC, sizeof(*block));
        block->processHandle = process;
        uint32_t returned = 0;
        uint32_t status = Request(MapBoardApertures, block, sizeof(*block), block, sizeof(*block), &returned);
        // The returned size is checked only on success, so tests that expect an error can use this
        // helper too.
        if (status == kNoError) {
            EXPECT_EQ(returned, 68u);
        }
        return status;
    }
    uint32_t Unmap(const ApertureMapBlock& block) { return Request(UnmapBoardApertures, &block, sizeof(block), nullptr, 0); }
};

TEST_F(ApertureTest, ProcessHandleZeroGivesTheKernelStatusPageAndLeavesItAlone)
{
    BootOrFail();
    ApertureMapBlock block;
    ASSERT_EQ(Map(&block, 0), kNoError);
    EXPECT_EQ(block.firmwareReady, 1);
    // With no EnableUSWC value set by this test, the mappings are expected in block order, so
    // index i serves the mapping list, kApertures and the block alike. The count is 14 and not 15
    // because handle 0 creates no mapping for the status page.
    std::vector<standin::VideoPortMapping> mappings = standin::UserMappings();
    ASSERT_EQ(mappings.size(), 14u);
    for (size_t i = 0; i < 14; i++) {
        EXPECT_EQ(mappings[i].physical, kRange + kApertures[i][0]) << i;
        EXPECT_EQ(mappings[i].length, kApertures[i][1]) << i;
        EXPECT_EQ(mappings[i].address, block.apertures[i]) << i;
        EXPECT_FALSE(mappings[i].writeCombined) << i;
    }
    // The pointer is kept across the unmap on purpose: reading through it again afterwards shows
    // that unmapping a handle-0 block leaves the kernel's page mapped.
    const volatile uint32_t* page = static_cast<const uint32_t*>(UnpackAddress32(block.statusPage));
    EXPECT_EQ(page[0], 0xF0u);

    EXPECT_EQ(Unmap(block), kNoError);
    EXPECT_TRUE(standin::UserMappings().empty());
    EXPECT_EQ(page[0], 0xF0u);  // the kernel's page is still there
}

TEST_F(ApertureTest, ProcessHandleMapsTheStatusPageIntoThatProcess)
{
    BootOrFail();
    ApertureMapBlock kernel;
    ASSERT_EQ(Map(&kernel, 0), kNoError);
    ApertureMapBlock user;
    ASSERT_EQ(Map(&user, kProcess), kNoError);
    EXPECT_NE(user.statusPage, kernel.statusPage);
    // The first request added 14 apertures. The second added its own 14 plus one mapping of the
    // status page, as it names a process.
    EXPECT_EQ(standin::UserMappings().size(), 14u + 15u);
    for (const standin::VideoPortMapping& mapping : standin::UserMappings()) {
        if (mapping.address == user.statusPage) {
            EXPECT_EQ(mapping.process, kProcess);
            EXPECT_EQ(mapping.length, 4096u);
        }
    }
    // Both addresses are the same page.
    volatile uint32_t* userPage = static_cast<uint32_t*>(UnpackAddress32(user.statusPage));
    volatile uint32_t* kernelPage = static_cast<uint32_t*>(UnpackAddress32(kernel.statusPage));
    userPage[5] = 0x5A5A1234;
    EXPECT_EQ(kernelPage[5], 0x5A5A1234u);
    // And the same board memory behind both mappings of an aperture.
    static_cast<volatile uint32_t*>(UnpackAddress32(user.apertures[2]))[7] = 0x77;
    EXPECT_EQ(static_cast<volatile uint32_t*>(UnpackAddress32(kernel.apertures[2]))[7], 0x77u);
    // Word 7 lies at byte 28, and aperture 2 starts at 0x1800000, so the value written through the
    // user mapping must be found at board offset 0x180001C.
    EXPECT_EQ(board_->Word(0x1800000 + 28), 0x77u);

    // Each block is unmapped on its own: removing the user block leaves the 14 mappings of the
    // kernel block. Repeating the request with the same block is refused, and the kernel block can
    // still be unmapped after that refusal.
    EXPECT_EQ(Unmap(user), kNoError);
    EXPECT_EQ(standin::UserMappings().size(), 14u);
    EXPECT_EQ(Unmap(user), kInvalidParameter);
    EXPECT_EQ(Unmap(kernel), kNoError);
}

struct WriteCombineCase {
    uint32_t enableUswc;
    std::vector<int> lastMapped;  // apertures mapped write-combined, in mapping order
};

// Takes Map and Unmap from ApertureTest and adds the parameter, so each case runs the same test
// body with its own registry value.
class WriteCombineTest : public ApertureTest, public ::testing::WithParamInterface<WriteCombineCase> {};

TEST_P(WriteCombineTest, SelectedAperturesAreMappedLastAndWriteCombined)
{
    // The value is stored before BootOrFail so that the driver starts with it.
    testsupport::SetDeviceDword("EnableUSWC", GetParam().enableUswc);
    BootOrFail();
    ApertureMapBlock block;
    ASSERT_EQ(Map(&block, kProcess), kNoError);
    std::vector<standin::VideoPortMapping> mappings = standin::UserMappings();
    ASSERT_EQ(mappings.size(), 15u);
    // The status page is mapped ahead of the apertures, which is why the loop below compares
    // expected aperture m with mappings[m + 1].
    EXPECT_EQ(mappings[0].address, block.statusPage);
    std::vector<int> expectedOrder;
    // Builds the expected order: apertures that are not selected keep their block order, and the
    // selected ones follow at the end. For {1, 6} that is 0, 2, 3, 4, 5, 7 to 13, then 1, 6.
    for (int i = 0; i < 14; i++) {
        if (std::find(GetParam().lastMapped.begin(), GetParam().lastMapped.end(), i) == GetParam().lastMapped.end()) {
            expectedOrder.push_back(i);
        }
    }
    expectedOrder.insert(expectedOrder.end(), GetParam().lastMapped.begin(), GetParam().lastMapped.end());
    for (size_t m = 0; m < 14; m++) {
        int aperture = expectedOrder[m];
        const standin::VideoPortMapping& mapping = mappings[m + 1];
        // The selected apertures fill the tail of the order. With two of them the flag is expected
        // for m = 12 and 13, and with none the limit is 14, which m never reaches.
        bool writeCombined = m >= 14 - GetParam().lastMapped.size();
        EXPECT_EQ(mapping.physical, kRange + kApertures[aperture][0]) << m;
        EXPECT_EQ(mapping.address, block.apertures[aperture]) << m;
        EXPECT_EQ(mapping.writeCombined, writeCombined) << m;
    }
    EXPECT_EQ(Unmap(block), kNoError);
}

// Bit 0 selects aperture 1 and bit 2 selects aperture 6. Bit 1 has no effect on the mapping: value
// 2 selects nothing, and 7 gives the same result as 5.
INSTANTIATE_TEST_SUITE_P(Bits, WriteCombineTest,
                         ::testing::Values(WriteCombineCase{0, {}}, WriteCombineCase{1, {1}},
                                           WriteCombineCase{2, {}}, WriteCombineCase{4, {6}},
                                           WriteCombineCase{5, {1, 6}}, WriteCombineCase{7, {1, 6}}));

TEST_F(ApertureTest, ShortBlocksAreRefused)
{
    BootOrFail();
    ApertureMapBlock block{};
    // The block is 68 bytes, and input and output lengths are checked separately, so each request
    // here is one byte short on one side only. The empty mapping list at the end shows that a
    // refused request mapped nothing.
    EXPECT_EQ(Request(MapBoardApertures, &block, 67, &block, 68), kInsufficientBuffer);
    EXPECT_EQ(Request(MapBoardApertures, &block, 68, &block, 67), kInsufficientBuffer);
    EXPECT_EQ(Request(UnmapBoardApertures, &block, 67, nullptr, 0), kInsufficientBuffer);
    EXPECT_TRUE(standin::UserMappings().empty());
}

TEST_F(ApertureTest, MappingErrorIsReturnedAndNothingStaysMapped)
{
    BootOrFail();
    // Armed after the boot, so that only the calls made by the map request count. The failure
    // comes when some ranges are already mapped, so the empty list below proves that those were
    // undone. The injected status 31 must reach the caller unchanged.
    standin::FailVideoPortService("VideoPortMapMemory", 6, 1, "", 31);
    ApertureMapBlock block;
    EXPECT_EQ(Map(&block, kProcess), 31u);
    EXPECT_TRUE(standin::UserMappings().empty());
}

TEST_F(ApertureTest, StatusPageMappingErrorIsInvalidParameter)
{
    BootOrFail();
    // The status page is the first thing mapped for a process, so a failure with no calls let
    // through hits it. Here the injected 31 is not passed on: the caller sees kInvalidParameter
    // instead.
    standin::FailVideoPortService("VideoPortMapMemory", 0, 1, "", 31);
    ApertureMapBlock block;
    EXPECT_EQ(Map(&block, kProcess), kInvalidParameter);
    EXPECT_TRUE(standin::UserMappings().empty());
}

TEST_F(ApertureTest, VideoMemoryOfA32BitModeIsTheFrameBuffer)
{
    // Each pass is a complete driver life, from setting the value through boot to shutdown,
    // because the second pass needs a fresh start to pick up its own EnableUSWC value.
    for (uint32_t uswc : {0u, 1u}) {
        SCOPED_TRACE(uswc);
        testsupport::SetDeviceDword("EnableUSWC", uswc);
        BootOrFail();
        uint32_t request = 0;
        uint32_t information[4] = {};
        uint32_t returned = 0;
        ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, 4, information, 16, &returned), kNoError);
        EXPECT_EQ(returned, 16u);
        // The reply is two pairs of address and length, first for the video memory and then for
        // the frame buffer. In this mode both describe the same 0x800000 bytes.
        EXPECT_NE(information[0], 0u);
        EXPECT_EQ(information[1], 0x800000u);
        EXPECT_EQ(information[2], information[0]);
        EXPECT_EQ(information[3], 0x800000u);
        std::vector<standin::VideoPortMapping> mappings = standin::UserMappings();
        ASSERT_EQ(mappings.size(), 1u);
        // This is the same board range as aperture 1, and bit 0 of EnableUSWC decides on write
        // combining here just as it does there.
        EXPECT_EQ(mappings[0].physical, kRange + 0x1000000);
        EXPECT_EQ(mappings[0].writeCombined, uswc == 1);
        // Unmapping takes only the 4-byte address from the reply. The second, identical request
        // must fail because the first one already removed the mapping.
        EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &information[0], 4, nullptr, 0), kNoError);
        EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &information[0], 4, nullptr, 0), kInvalidParameter);
        // Ends this pass's driver so that the next pass can boot again with the other value.
        standin::MiniportShutdown();
    }
}

// ---- DMA buffers ---------------------------------------------------------------------------------------
class DmaBufferTest : public MiniportTest {
protected:
    // The request carries only a buffer size; how many buffers are wanted follows from the length
    // of the output. By default that length comes from the size of the vector, and an explicit
    // outputBytes allows lengths that are not a multiple of a record.
    uint32_t Allocate(uint32_t size, std::vector<DmaBufferRecord>* records, uint32_t outputBytes = 0)
    {
        if (outputBytes == 0) {
            outputBytes = static_cast<uint32_t>(records->size() * sizeof(DmaBufferRecord));
        }
        std::vector<uint8_t> output(outputBytes);
        uint32_t returned = 0;
        uint32_t status = Request(AllocateDmaBuffers, &size, 4, output.data(), outputBytes, &returned);
        if (status == kNoError) {
            // The driver reports the full output length even when its tail holds no whole record:
            // 70 bytes of output give 70 here, while the vector is cut to 70 / 32 = 2 records. On
            // an error the caller's vector stays as it was.
            EXPECT_EQ(returned, outputBytes);
            records->resize(outputBytes / sizeof(DmaBufferRecord));
            std::memcpy(records->data(), output.data(), records->size() * sizeof(DmaBufferRecord));
        }
        return status;
    }
    uint32_t Free(const std::vector<DmaBufferRecord>& records)
    {
        return Request(FreeDmaBuffers, records.data(), static_cast<uint32_t>(records.size() * sizeof(DmaBufferRecord)),
                       nullptr, 0);
    }
    // Copies the records to low memory and maps them for `process`.
    uint32_t Map(const std::vector<DmaBufferRecord>& records, uint32_t process, std::vector<uint32_t>* addresses,
                 uint32_t outputBytes = UINT32_MAX)
    {
        // Sized by whole pages plus one, so even an empty vector gets a page. Two records take 64
        // bytes, and 1 + 64 / 4096 gives one page. The pages go away when the helper returns, so
        // the array exists only for the length of the request.
        LowPages array(1 + records.size() * sizeof(DmaBufferRecord) / 4096);
        std::memcpy(array.As<void>(), records.data(), records.size() * sizeof(DmaBufferRecord));
        // The request holds a 32-bit pointer to the records, not the records themselves, and the
        // vector's own heap memory may lie above 4 GB.
        MapDmaBuffersInput input{process, array.Word(), static_cast<uint32_t>(records.size() * sizeof(DmaBufferRecord))};
        if (outputBytes == UINT32_MAX) {
            outputBytes = static_cast<uint32_t>(records.size() * 4);
        }
        // Keeps at least one element, so that data() points to real storage even for an output
        // length below 4. The zeros make addresses the driver did not write easy to tell.
        addresses->assign(std::max<uint32_t>(outputBytes / 4, 1), 0);
        return Request(MapDmaBuffers, &input, sizeof(input), addresses->data(), outputBytes);
    }
    // Counts buffers that exist now, not allocations made so far: the tests expect it to fall back
    // after a free.
    uint32_t CommonBuffers() { return standin::GetVideoPortCounters().commonBuffers; }
};

TEST_F(DmaBufferTest, BuffersAreWholePagesInLowMemoryWithMatchingAddresses)
{
    BootOrFail();
    uint32_t before = CommonBuffers();
    // Two records ask for two buffers. The 5000 bytes are rounded up to whole pages for each one,
    // which gives 8192.
    std::vector<DmaBufferRecord> records(2);
    ASSERT_EQ(Allocate(5000, &records), kNoError);
    EXPECT_EQ(CommonBuffers(), before + 2);
    EXPECT_TRUE(standin::GetVideoPortCounters().lastCommonBufferCached);  // DebugMode 3
    for (const DmaBufferRecord& record : records) {
        EXPECT_EQ(record.size, 8192u);
        EXPECT_NE(record.kernelAddress, 0u);
        EXPECT_EQ(record.kernelAddress % 4096, 0u);
        EXPECT_EQ(record.logicalAddress, record.physicalAddress);
        EXPECT_EQ(record.logicalAddress % 4096, 0u);
        EXPECT_EQ(record.reserved0, 0u);
        EXPECT_EQ(record.reserved1, 0u);
        // The board reaches the buffer at its bus address.
        EXPECT_EQ(board_->Host()->Translate(record.logicalAddress, record.size), UnpackAddress32(record.kernelAddress));
    }
    EXPECT_NE(records[0].kernelAddress, records[1].kernelAddress);
    EXPECT_EQ(Free(records), kNoError);
    EXPECT_EQ(CommonBuffers(), before);
}

TEST_F(DmaBufferTest, DebugModeBitZeroClearMakesUncachedBuffers)
{
    // Value 2 has bit 0 clear and bit 1 set, so the uncached result is tied to bit 0 alone and not
    // to the whole value being zero.
    testsupport::SetDeviceDword("DebugMode", 2);
    BootOrFail();
    std::vector<DmaBufferRecord> records(1);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    EXPECT_FALSE(standin::GetVideoPortCounters().lastCommonBufferCached);
    EXPECT_EQ(Free(records), kNoError);
}

TEST_F(DmaBufferTest, OneRecordPerWhole32BytesOfOutput)
{
    BootOrFail();
    std::vector<DmaBufferRecord> records;
    // 70 bytes hold two records of 32 with 6 bytes left over, and the remainder is ignored rather
    // than refused. The size of 100 becomes one page of 4096.
    ASSERT_EQ(Allocate(100, &records, 70), kNoError);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size, 4096u);
    EXPECT_EQ(Free(records), kNoError);
}

TEST_F(DmaBufferTest, BadAllocationRequestsAllocateNothing)
{
    BootOrFail();
    uint32_t before = CommonBuffers();
    uint8_t output[64];
    uint32_t zero = 0;
    uint32_t size = 4096;
    // Rounding this up to a whole page would give 0x100000000, which does not fit in 32 bits and
    // would wrap to 0. The request must be refused before such a size reaches the allocator.
    uint32_t huge = 0xFFFFF001;
    EXPECT_EQ(Request(AllocateDmaBuffers, &zero, 4, output, 64), kInvalidParameter);
    // 31 bytes is one short of a single record, so there is no room to describe even one buffer.
    EXPECT_EQ(Request(AllocateDmaBuffers, &size, 4, output, 31), kInsufficientBuffer);
    EXPECT_EQ(Request(AllocateDmaBuffers, &size, 3, output, 64), kInsufficientBuffer);
    EXPECT_EQ(Request(AllocateDmaBuffers, &huge, 4, output, 64), kInvalidParameter);
    EXPECT_EQ(CommonBuffers(), before);
}

TEST_F(DmaBufferTest, FailedAllocationPartWayGivesBackWhatItHad)
{
    BootOrFail();
    uint32_t before = CommonBuffers();
    // The failure comes part-way through the four buffers asked for. The count must return to its
    // starting value, since the caller gets no records with which it could free the earlier ones.
    standin::FailVideoPortService("HalAllocateCommonBuffer", 2, 1);
    std::vector<DmaBufferRecord> records(4);
    EXPECT_EQ(Allocate(4096, &records), kInvalidParameter);
    EXPECT_EQ(CommonBuffers(), before);
}

TEST_F(DmaBufferTest, MappedBuffersShareTheKernelsMemory)
{
    BootOrFail();
    std::vector<DmaBufferRecord> records(2);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    std::vector<uint32_t> user;
    ASSERT_EQ(Map(records, kProcess, &user), kNoError);
    ASSERT_EQ(user.size(), 2u);
    // The user address differs from the kernel address, yet a word written through one is read
    // through the other. Adding i to the value makes sure the two buffers are not mixed up.
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(user[i], records[i].kernelAddress);
        static_cast<volatile uint32_t*>(UnpackAddress32(user[i]))[10] = 0xABC0 + i;
        EXPECT_EQ(static_cast<volatile uint32_t*>(UnpackAddress32(records[i].kernelAddress))[10], 0xABC0u + i);
    }
    EXPECT_EQ(standin::UserMappings().size(), 2u);

    // Process 0 gets the kernel addresses and maps nothing.
    std::vector<uint32_t> kernel;
    ASSERT_EQ(Map(records, 0, &kernel), kNoError);
    EXPECT_EQ(kernel[0], records[0].kernelAddress);
    EXPECT_EQ(kernel[1], records[1].kernelAddress);
    EXPECT_EQ(standin::UserMappings().size(), 2u);

    uint32_t returned = 0;
    EXPECT_EQ(Request(UnmapDmaBuffers, user.data(), 8, nullptr, 0, &returned), kNoError);
    // The reported count is 4, the size of one address, although two addresses were passed in.
    EXPECT_EQ(returned, 4u);
    EXPECT_TRUE(standin::UserMappings().empty());
    // The addresses were forgotten by the first unmap, so using them again is an error and not a
    // silent success.
    EXPECT_EQ(Request(UnmapDmaBuffers, user.data(), 8, nullptr, 0), kInvalidParameter);
    EXPECT_EQ(Free(records), kNoError);
}

TEST_F(DmaBufferTest, MapRefusesRecordsItDidNotHandOut)
{
    BootOrFail();
    std::vector<DmaBufferRecord> records(2);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    std::vector<uint32_t> addresses;

    // The output must hold exactly one 4-byte address per record. For two records that is 8 bytes,
    // so 4 is refused as too short and 12 as too long.
    EXPECT_EQ(Map(records, kProcess, &addresses, 4), kInsufficientBuffer);  // two records, one address
    EXPECT_EQ(Map(records, kProcess, &addresses, 12), kInsufficientBuffer);

    std::vector<DmaBufferRecord> forged = records;
    // Only the second record is altered, so a valid one comes before it. The check that no user
    // mappings exist further down shows that the good record did not stay mapped.
    forged[1].size = 8192;
    EXPECT_EQ(Map(forged, kProcess, &addresses), kInvalidParameter);
    forged = records;
    forged[0].physicalAddress += 4096;
    EXPECT_EQ(Map(forged, kProcess, &addresses), kInvalidParameter);
    forged = records;
    forged[0].kernelAddress += 4096;
    // Process 0 maps nothing and just gets kernel addresses back, but the records are still
    // checked, so an altered kernel address is not echoed to the caller.
    EXPECT_EQ(Map(forged, 0, &addresses), kInvalidParameter);
    EXPECT_TRUE(standin::UserMappings().empty());

    // Freed buffers are no longer known.
    std::vector<DmaBufferRecord> first(records.begin(), records.begin() + 1);
    EXPECT_EQ(Free(first), kNoError);
    // The second record is still valid here, but one freed record is enough to refuse the whole
    // array.
    EXPECT_EQ(Map(records, kProcess, &addresses), kInvalidParameter);
    EXPECT_TRUE(standin::UserMappings().empty());
    EXPECT_EQ(Free({records[1]}), kNoError);
}

TEST_F(DmaBufferTest, MapChecksItsInput)
{
    BootOrFail();
    std::vector<DmaBufferRecord> records(1);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    LowPages array(1);
    std::memcpy(array.As<void>(), records.data(), sizeof(DmaBufferRecord));
    uint32_t address = 0;
    MapDmaBuffersInput input{kProcess, array.Word(), 32};
    // The input structure is 12 bytes, so 11 is refused for its length alone.
    EXPECT_EQ(Request(MapDmaBuffers, &input, 11, &address, 4), kInsufficientBuffer);
    // An array of no bytes is an error, even though the output length of 0 agrees with it.
    MapDmaBuffersInput empty{kProcess, array.Word(), 0};
    EXPECT_EQ(Request(MapDmaBuffers, &empty, 12, &address, 0), kInvalidParameter);
    // 33 bytes is one record and one stray byte. Unlike the output length of an allocation, the
    // array length here must be a whole number of records.
    MapDmaBuffersInput ragged{kProcess, array.Word(), 33};
    EXPECT_EQ(Request(MapDmaBuffers, &ragged, 12, &address, 4), kInvalidParameter);
    // An array the caller cannot read.
    uint32_t gone = array.Word();
    array.Release();
    MapDmaBuffersInput unmapped{kProcess, gone, 32};
    EXPECT_EQ(Request(MapDmaBuffers, &unmapped, 12, &address, 4), kInvalidParameter);
    EXPECT_TRUE(standin::UserMappings().empty());
    EXPECT_EQ(Free(records), kNoError);
}

TEST_F(DmaBufferTest, FreeRefusesUnknownAndRepeatedRecordsAndFreesNothing)
{
    BootOrFail();
    std::vector<DmaBufferRecord> records(2);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    uint32_t allocated = CommonBuffers();

    std::vector<DmaBufferRecord> withStranger = records;
    // The first record stays valid, so freeing records one by one while checking them would
    // already have released a buffer. The unchanged count below shows that the whole array is
    // checked first.
    withStranger[1].logicalAddress ^= 0x100000;
    EXPECT_EQ(Free(withStranger), kInvalidParameter);
    // Each record is valid by itself; only the repetition within one request is wrong. It has to
    // be noticed before the first of the two is freed.
    EXPECT_EQ(Free({records[0], records[0]}), kInvalidParameter);
    EXPECT_EQ(Request(FreeDmaBuffers, records.data(), 31, nullptr, 0), kInsufficientBuffer);
    EXPECT_EQ(CommonBuffers(), allocated);

    uint32_t returned = 0;
    EXPECT_EQ(Request(FreeDmaBuffers, records.data(), 64, nullptr, 0, &returned), kNoError);
    // As with unmapping, the reported count is the size of one element, 32, and not the 64 bytes
    // passed in.
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(CommonBuffers(), allocated - 2);
    EXPECT_EQ(Free(records), kInvalidParameter);
}

TEST_F(DmaBufferTest, TouchUserBufferNeedsWritablePages)
{
    BootOrFail();
    LowPages writable(2);
    LowPages readOnly(1, PROT_READ);
    // The range covers both pages, so the probe has to go past the first one. The same input is
    // used again after the release, when its address is stale.
    TouchUserBufferInput input{writable.Word(), 8192};
    uint32_t returned = 0;
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0, &returned), kNoError);
    EXPECT_EQ(returned, 8u);
    TouchUserBufferInput readOnlyRange{readOnly.Word(), 16};
    // The address is good and writable, so the zero length alone causes the refusal.
    TouchUserBufferInput empty{writable.Word(), 0};
    EXPECT_EQ(Request(TouchUserBuffer, &readOnlyRange, 8, nullptr, 0), kInvalidParameter);
    EXPECT_EQ(Request(TouchUserBuffer, &empty, 8, nullptr, 0), kInvalidParameter);
    EXPECT_EQ(Request(TouchUserBuffer, &input, 7, nullptr, 0), kInsufficientBuffer);
    writable.Release();
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0), kInvalidParameter);
}

// The caller's pages are locked through memory descriptor lists, the only way NT 4.0 offers, and
// every list is unlocked and freed again on each way out.
TEST_F(DmaBufferTest, CallerPagesAreLockedThroughDescriptorListsAndReleasedOnEveryPath)
{
    BootOrFail();
    // Gives the descriptor lists that exist and those still locked as a pair. Both must be zero
    // after a request: a list that was unlocked but not freed would show only in the first number.
    auto lists = [] {
        standin::VideoPortCounters counters = standin::GetVideoPortCounters();
        return std::pair<uint32_t, uint32_t>(counters.mdls, counters.lockedMdls);
    };
    const std::pair<uint32_t, uint32_t> none(0, 0);
    LowPages writable(1);
    TouchUserBufferInput input{writable.Word(), 64};
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0), kNoError);
    EXPECT_EQ(lists(), none);

    // No list to be had: the range cannot be locked.
    standin::FailVideoPortService("IoAllocateMdl");
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0), kInvalidParameter);
    // The injected failure applies to one call only, so the same request works again at once. This
    // also shows that the failed attempt left nothing behind that blocks a later one.
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0), kNoError);
    // The probe raises: the list made for it is freed.
    standin::FailVideoPortService("MmProbeAndLockPages");
    EXPECT_EQ(Request(TouchUserBuffer, &input, 8, nullptr, 0), kInvalidParameter);
    EXPECT_EQ(lists(), none);

    // A record array read under the lock, refused half-way: unlocked and freed.
    std::vector<DmaBufferRecord> records(1);
    ASSERT_EQ(Allocate(4096, &records), kNoError);
    std::vector<DmaBufferRecord> stranger = records;
    stranger[0].logicalAddress ^= 0x100000;
    std::vector<uint32_t> user;
    EXPECT_EQ(Map(stranger, kProcess, &user), kInvalidParameter);
    EXPECT_EQ(lists(), none);
    // The lists must be gone after a successful mapping as well: the record array is locked just
    // for the request, while the buffer mappings stay until they are unmapped.
    EXPECT_EQ(Map(records, kProcess, &user), kNoError);
    EXPECT_EQ(lists(), none);
    EXPECT_EQ(Request(UnmapDmaBuffers, user.data(), 4, nullptr, 0), kNoError);
    EXPECT_EQ(Free(records), kNoError);
}

}  // namespace

namespace {

TEST_F(DmaBufferTest, RequestsFromTwoThreadsAreSerialised)
{
    BootOrFail();
    uint32_t before = CommonBuffers();
    // Runs the full life of two buffers 40 times. The local vectors keep each thread's records and
    // addresses apart, so only the driver's own state is shared. A failed ASSERT leaves this
    // lambda only, which ends that thread's loop while the other carries on.
    auto churn = [this](uint32_t size) {
        for (int i = 0; i < 40; i++) {
            std::vector<DmaBufferRecord> records(2);
            ASSERT_EQ(Allocate(size, &records), kNoError);
            std::vector<uint32_t> user;
            ASSERT_EQ(Map(records, kProcess, &user), kNoError);
            ASSERT_EQ(Request(UnmapDmaBuffers, user.data(), 8, nullptr, 0), kNoError);
            ASSERT_EQ(Free(records), kNoError);
        }
    };
    // The threads ask for different sizes, one page and three pages, so a record mixed up between
    // them would not match what the driver has on file.
    std::thread first(churn, 4096);
    std::thread second(churn, 3 * 4096);
    first.join();
    second.join();
    // Read only after both joins, when no request is running. Equal counts and an empty mapping
    // list mean that no round of either thread lost a buffer or a mapping.
    EXPECT_EQ(CommonBuffers(), before);
    EXPECT_TRUE(standin::UserMappings().empty());
}

}  // namespace
