// Board detection and HwFindAdapter: variants, the auxiliary device, configuration space,
// the status bit, the configuration block and the hardware information.
#include "miniport_fixture.h"

namespace {

// One row of the detection table. The two configure arguments are the fixture's own config and
// options, edited in place before the boot. The member is a plain function pointer, so a lambda in
// the table cannot capture anything.
struct DetectionCase {
    const char* name;
    void (*configure)(board_hw::BoardConfig* config, standin::MiniportBootOptions* options);
    bool boots;
    const char* errorText;  // part of the boot's error when it fails
};

// The names become test name suffixes, so they must be unique and hold only characters gtest
// accepts. The rows with 0x47 and 0x48 bytes pin the limit from both sides: 71 bytes fail with
// ERROR_INVALID_PARAMETER, 72 bytes boot.
const DetectionCase kDetectionCases[] = {
    {"NoBoard", [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->boardPresent = false; }, false,
     "ERROR_DEV_NOT_EXIST"},
    {"OnlyAuxiliaryDevice",
     [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) {
         c->boardPresent = false;
         c->auxiliaryDevice = true;
     },
     false, "ERROR_DEV_NOT_EXIST"},
    {"TwoBoards", [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->secondBoard = true; }, false,
     "ERROR_DEV_NOT_EXIST"},
    {"ConfigurationSpaceMismatch",
     [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->configMismatch = true; }, false,
     "ERROR_DEV_NOT_EXIST"},
    {"StatusBit12Clear", [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->statusReady = false; },
     false, "ERROR_DEV_NOT_EXIST"},
    {"ShortConfigurationBlock",
     [](board_hw::BoardConfig*, standin::MiniportBootOptions* o) { o->configInfoLength = 0x47; }, false,
     "ERROR_INVALID_PARAMETER"},
    {"ConfigurationBlockOfExactly0x48",
     [](board_hw::BoardConfig*, standin::MiniportBootOptions* o) { o->configInfoLength = 0x48; }, true, ""},
    {"ConfigurationOnFunction1",
     [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->configOnFunction1 = true; }, true, ""},
    {"WithAuxiliaryDevice", [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->auxiliaryDevice = true; },
     true, ""},
    {"QX4MBoard", [](board_hw::BoardConfig* c, standin::MiniportBootOptions*) { c->deviceId = board_hw::kDeviceQX4M; },
     true, ""},
};

class DetectionTest : public MiniportTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionTest, BootsOrFailsWithTheStatusOfThePart)
{
    // The settings must be changed before Boot, because the board is detected during the boot.
    GetParam().configure(&config_, &options_);
    std::string error;
    bool booted = Boot(&error);
    EXPECT_EQ(booted, GetParam().boots) << error;
    // A failing row must name both the status and HwFindAdapter, so a boot that got through
    // detection and failed later does not pass by accident.
    if (!GetParam().boots) {
        EXPECT_NE(error.find(GetParam().errorText), std::string::npos) << error;
        EXPECT_NE(error.find("HwFindAdapter"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectionTest, ::testing::ValuesIn(kDetectionCases),
                         [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

class FindAdapterTest : public MiniportTest {};

TEST_F(FindAdapterTest, PublishesTheHardwareInformationOfEachVariant)
{
    // Boots with the fixture's default device id; the QX4M names are checked in the next test.
    BootOrFail();
    EXPECT_EQ(facts_.adapterString, "ORV QX4R Board");
    EXPECT_EQ(facts_.chipType, "ORV QX4R");
    EXPECT_EQ(facts_.dacType, "IBM561");
    EXPECT_EQ(facts_.memorySize, 0x500000u);

    // The strings are UTF-16 with their terminators, as the display applet reads them.
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(testsupport::ReadDeviceValue(QX4R_VALUE_CHIP_TYPE, &type, &data));
    // Eight characters and the terminator make 9 * 2 = 18 bytes, which sizeof counts in full. The
    // size is asserted first so that memcmp cannot run past the data.
    const char16_t expected[] = u"ORV QX4R";
    ASSERT_EQ(data.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(data.data(), expected, sizeof(expected)), 0);
    ASSERT_TRUE(testsupport::ReadDeviceValue(QX4R_VALUE_MEMORY_SIZE, &type, &data));
    ASSERT_EQ(data.size(), 4u);
    // The bytes are joined in little-endian order: 00 00 50 00 gives 0x50 << 16 = 0x500000, the
    // same size as in the facts above.
    EXPECT_EQ(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24), 0x500000);
}

TEST_F(FindAdapterTest, QX4MReportsItsOwnNames)
{
    // Only the adapter and chip strings change with this device id; the DAC string stays the same
    // as on the QX4R.
    config_.deviceId = board_hw::kDeviceQX4M;
    BootOrFail();
    EXPECT_EQ(facts_.adapterString, "ORV QX4M Board");
    EXPECT_EQ(facts_.chipType, "ORV QX4");
    EXPECT_EQ(facts_.dacType, "IBM561");
}

TEST_F(FindAdapterTest, ConfigurationOnFunction1IsPreparedThere)
{
    config_.configOnFunction1 = true;
    BootOrFail();
    uint32_t function1 = standin::PciSlot(board_hw::kBoardSlot, 1);
    // Offset 0x0D is the PCI latency timer. 0xC8 is what the boot writes without a SetLatency
    // value, so finding it on function 1 shows that this function was the one prepared.
    EXPECT_EQ(board_->ConfigByte(function1, 0x0D), 0xC8);
}

struct LatencyCase {
    uint32_t setLatency;  // 0: no registry value
    uint8_t expected;
};

class LatencyTest : public MiniportTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyTest, LatencyTimerFollowsSetLatencyBelow256)
{
    // A start value that differs from the default 0xC8, so a timer the driver left alone can be
    // told from one it wrote.
    config_.firmwareLatency = 0x20;
    // A zero in the table leaves the registry value out; a stored SetLatency of 0 is therefore not
    // covered here.
    if (GetParam().setLatency != 0) {
        testsupport::SetDeviceDword("SetLatency", GetParam().setLatency);
    }
    BootOrFail();
    uint32_t slot = standin::PciSlot(board_hw::kBoardSlot, 0);
    EXPECT_EQ(board_->ConfigByte(slot, 0x0D), GetParam().expected);
}

// 255 is the largest value that fits the byte register. If 256 or 0x12345 were cut to a byte, the
// timer would read 0 or 0x45; the expected 0x20 shows that nothing was written.
INSTANTIATE_TEST_SUITE_P(Limits, LatencyTest,
                         ::testing::Values(LatencyCase{0, 0xC8}, LatencyCase{255, 255}, LatencyCase{1, 1},
                                           LatencyCase{256, 0x20}, LatencyCase{0x12345, 0x20}));

TEST_F(FindAdapterTest, ExpansionRomIsDisabledAndItsTopBitsCleared)
{
    // Bit 0 of this register is the PCI ROM enable. With it and the top four bits cleared,
    // 0xFFFE0001 becomes 0x0FFE0000.
    config_.expansionRom = 0xFFFE0001;
    BootOrFail();
    uint32_t slot = standin::PciSlot(board_hw::kBoardSlot, 0);
    uint32_t rom = 0;
    // Configuration space is little-endian, so the byte at 0x30 is the lowest. The cast keeps the
    // shift by 24 out of signed arithmetic.
    for (int i = 0; i < 4; i++) {
        rom |= uint32_t(board_->ConfigByte(slot, 0x30 + i)) << (8 * i);
    }
    EXPECT_EQ(rom, 0x0FFE0000u);
}

TEST_F(FindAdapterTest, AccessRangeVerificationErrorIsReturnedUnchanged)
{
    // 0x1234 is 4660, the decimal number looked for in the message. A driver that turned the
    // status into one of its usual errors would lose it.
    standin::FailVideoPortService("VideoPortVerifyAccessRanges", 0, 1, "", 0x1234);
    std::string error;
    EXPECT_FALSE(Boot(&error));
    EXPECT_NE(error.find("(4660)"), std::string::npos) << error;
}

TEST_F(FindAdapterTest, EachFailedMappingIsInvalidParameter)
{
    // Blocks A and B, the GP control registers, the GP memory window, the download port.
    for (int mapping = 0; mapping < 5; mapping++) {
        SCOPED_TRACE(mapping);
        // The loop index selects which of the five mapping calls fails, so the ones before it
        // succeed and have to be undone by the failed boot.
        standin::FailVideoPortService("VideoPortGetDeviceBase", mapping, 1);
        std::string error;
        EXPECT_FALSE(Boot(&error));
        EXPECT_NE(error.find("ERROR_INVALID_PARAMETER"), std::string::npos) << error;
        // Faults are cleared on each pass, otherwise the earlier one would still stop the next
        // boot and hide the mapping under test.
        standin::ClearVideoPortFaults();
    }
}

TEST_F(FindAdapterTest, HwResetHwClearsTheDisplayEnableAtShutdown)
{
    BootOrFail();
    // Empties the log of the boot's writes, so that the single entry expected below can only come
    // from the shutdown.
    board_->ClearWriteLog();
    standin::MiniportShutdown();
    std::vector<board_hw::RegisterWrite> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].offset, A(0xE24));
    EXPECT_EQ(log[0].value, 0u);
}

}  // namespace

namespace {

TEST_F(FindAdapterTest, AMiniportThatCannotBeLoadedIsReported)
{
    options_.modulePath = root_ + "/no-such-miniport.so";
    std::string error;
    EXPECT_FALSE(Boot(&error));
    EXPECT_NE(error.find("cannot load the miniport"), std::string::npos) << error;
    // A failed load must not leave the video port marked as booted, or a later boot would be
    // refused.
    EXPECT_FALSE(standin::MiniportBooted());
}

TEST_F(FindAdapterTest, BootsAgainAfterShutdown)
{
    BootOrFail();
    std::string error;
    // The second boot without a shutdown in between has to be refused, and the shutdown below must
    // still work after that refusal.
    EXPECT_FALSE(standin::MiniportBoot(options_, &facts_, &error));
    EXPECT_NE(error.find("already booted"), std::string::npos) << error;
    standin::MiniportShutdown();
    BootOrFail();
    // Firmware readiness comes late in the start, so this shows that the second boot ran to its
    // end and not just through detection.
    EXPECT_TRUE(facts_.firmwareReady);
}

}  // namespace

namespace {

TEST_F(FindAdapterTest, WithoutAModulePathTheMiniportBesideTheVideoPortIsLoaded)
{
    options_.modulePath.clear();
    // Checks the path lookup on its own first; the boot below then proves that the module found
    // this way really loads.
    EXPECT_EQ(standin::MiniportModulePath(""), QX4R_MINIPORT_MODULE);
    BootOrFail();
    EXPECT_EQ(facts_.adapterString, "ORV QX4R Board");
}

}  // namespace
