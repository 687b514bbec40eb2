// The firmware command dump's file lives as long as the driver is attached to the process.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bound_fixture.h"
#include "icd/cmd/dump.h"

namespace {

// How many of this process's file descriptors are open on `path`.
int DescriptorsOn(const std::filesystem::path& path)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target == path) {
            ++count;
        }
    }
    return count;
}

std::size_t LineCount(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

class DumpFileTest : public BoundTest {};

TEST_F(DumpFileTest, ProcessDetachClosesTheFileAndAttachStartsItAnew)
{
    std::filesystem::path dump = std::filesystem::canonical(root_) / "dump.log";
    SetOption("DumpFirmwareCommand", "1");
    SetOption("DumpFileName", dump.string());
    Bind();
    Emit(0x1234);
    RingSubmitAndMoveOn(context_, EscapeSubmit);
    ASSERT_EQ(1, DescriptorsOn(dump)) << "the dump is open while the driver is attached";
    DrvReleaseContext(handle_);
    DrvDeleteContext(handle_);
    handle_ = 0;
    Detach();
    EXPECT_EQ(0, DescriptorsOn(dump)) << "detach closes the dump file";
    std::size_t written = LineCount(dump);
    EXPECT_GE(written, 4u) << "what was submitted is in the file";

    // Each attach opens the file new and empty, each detach closes it: nothing piles up.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Attach());
        EXPECT_EQ(1, DescriptorsOn(dump)) << "round " << round;
        EXPECT_EQ(0u, LineCount(dump)) << "round " << round;
        Detach();
    }
    EXPECT_EQ(0, DescriptorsOn(dump));
}

}  // namespace
