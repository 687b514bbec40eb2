// White-box checks against the miniport linked into the test: its tables, the replay routine,
// paths the board's modes never reach, and a repeated initialisation.
#include "miniport_fixture.h"

#include "qx4r.h"

namespace {

// One expected table row: kind is compared with the sequence's first word, and entries counts
// register entries, from which the test works out the length in words.
struct SequenceShape {
    const char* name;
    const RegisterSequence* sequence;
    ULONG kind;
    ULONG entries;
};

TEST(MiniportTablesTest, SequencesHaveTheDocumentedKindsAndLengths)
{
    const SequenceShape shapes[] = {
        {"timing 60", &DisplayTiming1280x1024at60, 3, 9},  {"timing 71", &DisplayTiming1280x1024at71, 3, 9},
        {"timing 75", &DisplayTiming1280x1024at75, 3, 9},  {"timing 1024", &DisplayTiming1024x768at75, 3, 9},
        {"RAMDAC set-up", &RamdacSetUp, 1, 34},            {"RAMDAC pixel set-up", &RamdacPixelSetUp, 2, 4},
        {"drawing engine", &DrawingEngineSetUp, 3, 40},    {"curve 1", &BlockBCurve1, 5, 64},
        {"curve 2", &BlockBCurve2, 5, 64},                 {"final set-up", &FinalSetUp, 3, 14},
        {"GP start-up", &GpStartUp, 4, 8},
    };
    for (const SequenceShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(shape.sequence->words[0], shape.kind);
        // An entry of kind 2 takes three words, one of any other kind two; the 1 added below is
        // the kind word itself. The RAMDAC set-up therefore has 1 + 2 * 34 = 69 words and the
        // RAMDAC pixel set-up 1 + 3 * 4 = 13.
        ULONG entryWords = shape.kind == 2 ? 3 : 2;
        EXPECT_EQ(shape.sequence->length, 1 + entryWords * shape.entries);
    }
    EXPECT_EQ(TableLoadListLength, 73u);
    EXPECT_EQ(MemoryClearRegionCount, 6u);
}

class WhiteBoxTest : public MiniportTest {
public:
    // Boots with the DriverEntry linked into this binary, so the extension returned can be handed
    // straight to the miniport's own functions. A failed boot is recorded with EXPECT, because
    // ASSERT cannot be used in a function that returns a value; callers therefore check the result
    // for null themselves.
    PHW_DEVICE_EXTENSION BootLinked()
    {
        std::string error;
        EXPECT_TRUE(Boot(&error, DriverEntry)) << error;
        return static_cast<PHW_DEVICE_EXTENSION>(standin::MiniportDeviceExtension());
    }
};

TEST_F(WhiteBoxTest, ReplayRefusesUnknownKindsAndRaggedSequences)
{
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    // Booting writes registers too, so the log is emptied to leave only what the replays below do.
    board_->ClearWriteLog();
    // Kind 6 comes with a complete pair, so the kind alone can be the ground for refusal. The
    // ragged sequence ends in 0x14 with no value after it, and the empty one is tried both without
    // a kind word and with nothing but one.
    const ULONG unknownKind[] = {6, 0x10, 1};
    const ULONG ragged[] = {SequenceBlockAPairs, 0x10, 1, 0x14};
    const ULONG empty[] = {0};
    RegisterSequence sequences[] = {{unknownKind, 3}, {ragged, 4}, {empty, 0}, {empty, 1}};
    for (const RegisterSequence& sequence : sequences) {
        EXPECT_FALSE(ReplaySequence(ext, &sequence));
    }
    // Refusal has to come before the first write: the ragged sequence starts with a complete pair,
    // which a replay that checked as it went would already have written.
    EXPECT_TRUE(Log().empty());
    const ULONG gpPairs[] = {SequenceGpControlPairs, 0x30, 5, 0x44, 6};
    RegisterSequence gp = {gpPairs, 5};
    EXPECT_TRUE(ReplaySequence(ext, &gp));
    EXPECT_EQ(WritesTo(Gp(0x30)), std::vector<uint32_t>{5});
    EXPECT_EQ(WritesTo(Gp(0x44)), std::vector<uint32_t>{6});
}

TEST_F(WhiteBoxTest, EightBitModesUseThePaletteAndTheSmallFrameBuffer)
{
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    // The board's modes are all 32-bit; make the current one an 8-bit mode.
    ext->currentMode->bitsPerPlane = 8;
    // Little-endian 16-bit count 2 and first entry 10, then four bytes per colour with the last
    // one zero. Entry 10 is looked for at RAMDAC address 0x4100 + 10 = 0x410A.
    uint8_t table[12] = {2, 0, 10, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS, table, sizeof(table), nullptr, 0), kNoError);
    EXPECT_EQ(board_->RamdacColour(0x410A), (board_hw::Colour{1, 2, 3}));
    EXPECT_EQ(board_->RamdacColour(0x410B), (board_hw::Colour{4, 5, 6}));
    // One colour at entry 255, the highest index accepted.
    uint8_t last[8] = {1, 0, 255, 0, 9, 9, 9, 0};
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS, last, sizeof(last), nullptr, 0), kNoError);
    uint8_t beyond[8] = {1, 0, 0, 1, 9, 9, 9, 0};  // first entry 256
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS, beyond, sizeof(beyond), nullptr, 0), kInvalidParameter);

    uint32_t information[20] = {};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, information, 80), kNoError);
    EXPECT_EQ(information[16], 3u | 0xCu);
    EXPECT_EQ(information[13], 0u);

    uint32_t request = 0;
    uint32_t memory[4] = {};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, 4, memory, 16), kNoError);
    EXPECT_EQ(memory[1], 0x400000u);
    std::vector<standin::VideoPortMapping> mappings = standin::UserMappings();
    ASSERT_EQ(mappings.size(), 1u);
    // The small frame buffer starts 2 MB into the range, at 0xE0200000, and is 4 MB long.
    EXPECT_EQ(mappings[0].physical, 0xE0000000u + 0x200000u);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, memory, 4, nullptr, 0), kNoError);
    // A depth of 16 is neither of the two that can be mapped, so the same request now fails.
    ext->currentMode->bitsPerPlane = 16;
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, 4, memory, 16), kInvalidParameter);
    ext->currentMode->bitsPerPlane = 32;
}

TEST_F(WhiteBoxTest, RepeatedInitialisationNeitherRestartsNorReloads)
{
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    // Without firmware already running, the second initialisation would have a reason to download
    // it and the comparisons below would prove nothing.
    ASSERT_EQ(ext->firmwareReady, 1);
    uint32_t downloaded = board_->DownloadedWords();
    uint32_t buffers = standin::GetVideoPortCounters().commonBuffers;
    board_->ClearWriteLog();
    EXPECT_TRUE(HwInitialize(ext));
    EXPECT_EQ(board_->DownloadedWords(), downloaded);
    EXPECT_TRUE(WritesTo(Gp(0x04)).empty());
    // Only the first write to this register is fixed at 0; later ones are left open.
    EXPECT_EQ(WritesTo(Gp(0x20)).front(), 0u);
    EXPECT_EQ(standin::GetVideoPortCounters().commonBuffers, buffers);
    EXPECT_EQ(ext->firmwareReady, 1);
}

TEST_F(WhiteBoxTest, ResetReportsThatTheDisplayWasNotReset)
{
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    // FALSE tells the video port driver that the miniport did not restore the text mode itself; 80
    // and 50 are the columns and rows asked for.
    EXPECT_FALSE(HwResetHw(ext, 80, 50));
}

TEST_F(WhiteBoxTest, AuxiliaryDeviceBecomesTheSecondAccessRange)
{
    // Has to be set before booting, since the device is looked for during start-up.
    config_.auxiliaryDevice = true;
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->auxiliaryFound);
    EXPECT_EQ(static_cast<uint64_t>(ext->accessRanges[0].RangeStart.QuadPart), config_.rangeStart);
    EXPECT_EQ(static_cast<uint64_t>(ext->accessRanges[1].RangeStart.QuadPart), config_.auxiliaryStart);
    EXPECT_EQ(ext->accessRanges[1].RangeLength, board_hw::kAuxiliaryLength);
    EXPECT_EQ(ext->deviceId, QX4R_DEVICE_QX4R);
}

TEST_F(WhiteBoxTest, FirmwareRevisionIsKeptInTheExtension)
{
    PHW_DEVICE_EXTENSION ext = BootLinked();
    ASSERT_NE(ext, nullptr);
    // Kept byte-swapped from the GP's view, i.e. as the file's bytes read little-endian.
    EXPECT_EQ(ext->firmwareRevision[0], __builtin_bswap32(board_hw::kFirmwareRevision[0]));
    EXPECT_EQ(ext->firmwareRevision[1], __builtin_bswap32(board_hw::kFirmwareRevision[1]));
}

}  // namespace
