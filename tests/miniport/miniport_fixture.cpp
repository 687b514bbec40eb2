/*
 * Gives each miniport test a temporary workstation root with firmware in it, and boots the driver
 * against a board model built from the test's configuration. SetUp does not boot, so a test can
 * still change config_, the registry or beforeBoot_ before it calls Boot or BootOrFail. Requests
 * and write-log checks then work on that boot, and TearDown shuts the driver down before it frees
 * the board.
 */
#include "miniport_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

void MiniportTest::SetUp()
{
    char pattern[] = "/tmp/qx4r-miniport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    testsupport::UseWorkstationRoot(root_);
    std::string error;
    ASSERT_TRUE(board_hw::InstallFirmwareImage(root_, &error)) << error;
    // Keep boots quick: the GPs answer on the first poll unless a test says otherwise.
    config_.mailboxReadsBeforeChange = 1;
    options_.modulePath = QX4R_MINIPORT_MODULE;
}

void MiniportTest::TearDown()
{
    // Read before the shutdown, so that misuse is judged for the boot the test used.
    standin::VideoPortCounters counters = standin::GetVideoPortCounters();
    EXPECT_EQ(counters.misuse, 0u) << counters.lastMisuse;
    standin::MiniportShutdown();
    standin::ClearVideoPortFaults();
    // options_.bus holds a plain pointer to this board, so the board has to outlive the shutdown.
    board_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

bool MiniportTest::Boot(std::string* error, standin::MiniportDriverEntry entry)
{
    board_ = std::make_unique<board_hw::BoardHardware>(config_);
    if (beforeBoot_) {
        beforeBoot_(*board_);
    }
    options_.bus = board_.get();
    options_.driverEntry = entry;
    std::string why;
    bool booted = standin::MiniportBoot(options_, &facts_, &why);
    if (error != nullptr) {
        *error = why;
    }
    return booted;
}

void MiniportTest::BootOrFail()
{
    std::string error;
    // A failed assertion returns from this function only; the calling test carries on.
    ASSERT_TRUE(Boot(&error)) << error;
}

uint32_t MiniportTest::Request(uint32_t code, const void* input, uint32_t inputBytes, void* output,
                               uint32_t outputBytes, uint32_t* returned)
{
    uint32_t ignored = 0;
    return standin::MiniportRequest(code, input, inputBytes, output, outputBytes, returned ? returned : &ignored);
}

std::vector<uint32_t> MiniportTest::WritesTo(uint32_t offset) const
{
    std::vector<uint32_t> values;
    for (const board_hw::RegisterWrite& write : board_->WriteLog()) {
        if (write.offset == offset) {
            values.push_back(write.value);
        }
    }
    return values;
}

void MiniportTest::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes)
{
    std::string error;
    ASSERT_TRUE(board_hw::WriteFirmwareFile(root_ + "/" + relative, bytes, &error)) << error;
}
