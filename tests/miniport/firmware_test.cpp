// GP start-up, memory dump, firmware download and revision.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "miniport_fixture.h"

namespace {

// Boots the miniport against a board model and checks what the GP start-up and the firmware
// download left behind. A test first sets up `config_`, registry values or the firmware file, then
// boots, because the board is made from `config_` at that moment. Results are read from three
// places: the board's write log and counters, the boot facts, and the registry. Trouble with the
// firmware file or the download port makes the boot itself fail, while GPs that do not start let
// it succeed with `firmwareReady` false.
uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t word)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
    // reach the sign bit when moved up 24. Bytes 12 34 56 78 give 0x12345678. Nothing checks the
    // range, so `4 * word + 3` must lie inside the vector.
    return (uint32_t(bytes[4 * word]) << 24) | (uint32_t(bytes[4 * word + 1]) << 16) |
           (uint32_t(bytes[4 * word + 2]) << 8) | bytes[4 * word + 3];
}

// Searches the log of this boot's registry writes, so a value that was in the registry beforehand
// does not count. The first write of that name wins, and `data` stays untouched when there is
// none.
bool WrittenThisBoot(const std::string& name, std::vector<uint8_t>* data = nullptr)
{
    for (const standin::RegistryWrite& write : standin::RegistryWritesThisBoot()) {
        if (write.name == name) {
            if (data != nullptr) {
                *data = write.data;
            }
            return true;
        }
    }
    return false;
}

class FirmwareTest : public MiniportTest {
protected:
    std::string FirmwarePath() const { return "system32/" + std::string(board_hw::kFirmwareFileName); }
    // The presence mask and the download port's readiness are both read from this register, so the
    // count mixes the two.
    uint32_t GpStatusReads() const { return board_->ReadCount(Gp(0x100)); }
};

TEST_F(FirmwareTest, TheImageBecomesGpMemoryAndItsRevisionIsPublished)
{
    BootOrFail();
    std::vector<uint8_t> image = board_hw::MakeFirmwareImage();
    ASSERT_EQ(board_->DownloadedWords(), image.size() / 4);
    // The file stores its words high byte first. The assertion stops at the first wrong word
    // instead of reporting every later one.
    for (size_t i = 0; i < image.size() / 4; i++) {
        ASSERT_EQ(board_->GpMemoryWord(static_cast<uint32_t>(i)), BigEndianWord(image, i)) << i;
    }
    EXPECT_TRUE(facts_.firmwareReady);
    EXPECT_TRUE(facts_.revisionRead);
    EXPECT_EQ(facts_.firmwareRevision[0], board_hw::kFirmwareRevision[0]);
    EXPECT_EQ(facts_.firmwareRevision[1], board_hw::kFirmwareRevision[1]);
    EXPECT_TRUE(facts_.firmwareNote.empty());

    // "GPFW.3DRevision" holds the two words as the file does.
    uint32_t type = 0;
    std::vector<uint8_t> revision;
    ASSERT_TRUE(testsupport::ReadDeviceValue(QX4R_VALUE_GPFW_REVISION, &type, &revision));
    EXPECT_EQ(type, testsupport::kRegBinary);
    // The value must equal the first eight file bytes unswapped, although the GP memory compared
    // above holds them as converted words.
    EXPECT_EQ(revision, std::vector<uint8_t>(image.begin(), image.begin() + 8));
    std::vector<uint8_t> active;
    ASSERT_TRUE(testsupport::ReadDeviceValue(QX4R_VALUE_ACTIVE_GP, &type, &active));
    // A DWORD of 4 in little-endian order, the same count as in the boot facts.
    EXPECT_EQ(active, (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(facts_.activeGP, 4u);
    // The start-up must have closed the firmware file again.
    EXPECT_EQ(standin::GetVideoPortCounters().openFiles, 0u);
}

TEST(FirmwareFile, AProgramStartingWhileAnotherWritesTheImageReadsItWhole)
{
    // Every start of a workstation writes the image again; one starting beside it reads it at the
    // same moment, and must never find it emptied or half written.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("qx4r-firmware-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / board_hw::kFirmwareFileName).string();
    const std::vector<uint8_t> image = board_hw::MakeFirmwareImage();
    // Written once before the fork, so that the file exists from the reader's first attempt. A
    // missing file would read as empty and count as torn.
    ASSERT_TRUE(board_hw::WriteFirmwareFile(path, image, nullptr));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int i = 0; i < 2000; ++i) {
            // The child leaves through `_exit`, which skips the test framework's shutdown and the
            // output buffers copied from the parent.
            if (!board_hw::WriteFirmwareFile(path, image, nullptr)) _exit(1);
        }
        _exit(0);
    }
    int whole = 0, torn = 0;
    // With WNOHANG the call returns 0 while the writer still runs, so reading goes on exactly that
    // long. The call that ends the loop also reaps the child.
    for (int status = 0; waitpid(writer, &status, WNOHANG) == 0;) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses round the first argument keep this from being parsed as a function
        // declaration.
        std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Any difference counts as torn, whether the file was empty, short or mixed.
        ++(read == image ? whole : torn);
    }
    EXPECT_EQ(torn, 0) << "of " << whole + torn << " reads";
    std::size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    std::filesystem::remove_all(folder);
}

TEST_F(FirmwareTest, AFourByteFileIsOneDownloadPortWord)
{
    // The smallest image that still makes a word: it fills the first revision word and leaves the
    // second alone.
    WriteFile(FirmwarePath(), {0x12, 0x34, 0x56, 0x78});
    BootOrFail();
    EXPECT_EQ(WritesTo(board_hw::kGpDownload + 0x40), std::vector<uint32_t>{0x12345678});
    EXPECT_EQ(board_->GpMemoryWord(0), 0x12345678u);
    // The second revision word is what the start-up left there: 0, so there is no revision.
    EXPECT_FALSE(facts_.firmwareReady);
    // The boot succeeded all the same: a missing revision only withholds the registry value and
    // the ready flag.
    EXPECT_FALSE(WrittenThisBoot(QX4R_VALUE_GPFW_REVISION));
    EXPECT_NE(facts_.firmwareNote.find("revision"), std::string::npos) << facts_.firmwareNote;
}

// One way to make the boot fail. `name` becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct FirmwareFailure {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get the test and its root
    // as arguments.
    void (*prepare)(FirmwareTest* test, const std::string& root);
    // Only a part of the boot error, which carries more text around it.
    const char* errorText;
};

// The rows run from a bad file through a bad name value to a failing read and a port that never
// gets ready. 513 bytes is one more than 128 whole words. The name of 300 characters passes 512
// bytes when each takes two, which makes 600.
const FirmwareFailure kFirmwareFailures[] = {
    {"FileOf513Bytes",
     [](FirmwareTest*, const std::string& root) {
         board_hw::WriteFirmwareFile(root + "/system32/" + board_hw::kFirmwareFileName, std::vector<uint8_t>(513, 1),
                                     nullptr);
     },
     "is 513 bytes long"},
    {"EmptyFile",
     [](FirmwareTest*, const std::string& root) {
         board_hw::WriteFirmwareFile(root + "/system32/" + board_hw::kFirmwareFileName, {}, nullptr);
     },
     "is 0 bytes long"},
    {"MissingFile",
     [](FirmwareTest*, const std::string& root) {
         std::filesystem::remove(root + "/system32/" + board_hw::kFirmwareFileName);
     },
     "cannot be opened"},
    {"DirectoryInsteadOfAFile",
     [](FirmwareTest*, const std::string& root) {
         std::string path = root + "/system32/" + board_hw::kFirmwareFileName;
         // The installed image has to go first, since a directory cannot be created under a name
         // that is taken.
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
     },
     "cannot be opened"},
    {"NoFileNameValue", [](FirmwareTest*, const std::string&) { testsupport::DeleteDeviceValue("GPFWFileName"); },
     "GPFWFileName"},
    {"FileNameLongerThan512Bytes",
     [](FirmwareTest*, const std::string&) { testsupport::SetDeviceString("GPFWFileName", std::string(300, 'x')); },
     "GPFWFileName"},
    // The sentence stays one line whatever the administrator typed into the name.
    {"FileNameWithControlCharacters",
     [](FirmwareTest*, const std::string&) {
         // The newline and the 0x01 byte must come back as the visible text \x0a and \x01. The
         // escape \x01 ends at the dot because a dot is no hex digit.
         testsupport::SetDeviceString("GPFWFileName", "\\SystemRoot\\system32\\two\nlines\x01.bin");
     },
     "two\\x0alines\\x01.bin cannot be opened"},
    {"ReadError", [](FirmwareTest*, const std::string&) { standin::FailVideoPortService("ZwReadFile"); },
     "cannot be read"},
    {"DownloadPortNeverReady",
     [](FirmwareTest* test, const std::string&) { test->config_.downloadNeverReady = true; }, "download port"},
};

class FirmwareFailureTest : public FirmwareTest, public ::testing::WithParamInterface<FirmwareFailure> {};

TEST_P(FirmwareFailureTest, InitialisationFailsAndSaysWhy)
{
    // Must run after the fixture has installed the firmware and before the boot, which reads the
    // configuration, the registry and the file.
    GetParam().prepare(this, root_);
    std::string error;
    EXPECT_FALSE(Boot(&error));
    EXPECT_NE(error.find("HwInitialize failed"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().errorText), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Holds for every row, so no failure may leave a partly loaded image.
    EXPECT_EQ(board_->DownloadedWords(), 0u);
    EXPECT_FALSE(standin::MiniportBooted());
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFailureTest, ::testing::ValuesIn(kFirmwareFailures),
                         [](const ::testing::TestParamInfo<FirmwareFailure>& info) { return info.param.name; });

TEST_F(FirmwareTest, A513ByteFileIsRefusedBeforeAnythingIsWritten)
{
    WriteFile(FirmwarePath(), std::vector<uint8_t>(513, 0xAB));
    EXPECT_FALSE(Boot());
    // Not even the 128 whole words at the front may be sent, so the length has to be checked
    // before the first port write.
    EXPECT_TRUE(WritesTo(board_hw::kGpDownload + 0x40).empty());
}

TEST_F(FirmwareTest, DownloadPortIsPolled101TimesBeforeGivingUp)
{
    config_.downloadNeverReady = true;
    EXPECT_FALSE(Boot());
    // One read for the presence mask, then the polls for the first word.
    EXPECT_EQ(GpStatusReads(), 1u + 101u);
    // 101 polls have 100 waits between them, 50000 microseconds each, 5 seconds in all. It is a
    // lower bound because other start-up steps may stall too.
    EXPECT_GE(standin::GetVideoPortCounters().stalledMicroseconds, 100u * 50000u);
}

TEST_F(FirmwareTest, ABusyDownloadPortIsWaitedFor)
{
    config_.downloadBusyReads = 3;
    BootOrFail();
    EXPECT_EQ(board_->DroppedDownloadWords(), 0u);
    EXPECT_EQ(board_->DownloadedWords(), board_hw::MakeFirmwareImage().size() / 4);
    EXPECT_TRUE(facts_.firmwareReady);
}

// Each bit of the mask stands for one GP, and the GPs must fill the bits from 0 upwards without a
// gap.
struct PresenceCase {
    uint8_t mask;
    uint32_t activeGp;  // 0: the start fails
};

class PresenceTest : public FirmwareTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceTest, PresenceMaskGivesTheGpCountOrFailsTheStart)
{
    config_.presenceMask = GetParam().mask;
    BootOrFail();
    if (GetParam().activeGp != 0) {
        EXPECT_EQ(facts_.activeGP, GetParam().activeGp);
        // The enable register gets the mask as read, not the count: 0x07 for three GPs.
        EXPECT_EQ(WritesTo(Gp(0x08)), std::vector<uint32_t>{GetParam().mask});
        EXPECT_TRUE(facts_.firmwareReady);
        return;
    }
    // Success without firmware: the GPs are stopped again and nothing is loaded.
    EXPECT_EQ(WritesTo(Gp(0x04)), (std::vector<uint32_t>{0x80010, 0}));
    EXPECT_FALSE(WrittenThisBoot(QX4R_VALUE_ACTIVE_GP));
    EXPECT_EQ(board_->DownloadedWords(), 0u);
    EXPECT_FALSE(facts_.firmwareReady);
    EXPECT_NE(facts_.firmwareNote.find("did not start"), std::string::npos) << facts_.firmwareNote;
}

// 0x07 is binary 111 and counts as 3. 0x05 is 101, with a hole, and 0x0E is 1110, without GP 0, so
// both are refused although GPs are present.
INSTANTIATE_TEST_SUITE_P(Masks, PresenceTest,
                         ::testing::Values(PresenceCase{0x0F, 4}, PresenceCase{0x01, 1}, PresenceCase{0x07, 3},
                                           PresenceCase{0xFF, 8}, PresenceCase{0x05, 0}, PresenceCase{0x00, 0},
                                           PresenceCase{0x0E, 0}));

TEST_F(FirmwareTest, NumGpReplacesTheEnableMaskButEveryGpIsGreeted)
{
    testsupport::SetDeviceDword("NumGP", 1);
    BootOrFail();
    EXPECT_EQ(facts_.activeGP, 4u);
    EXPECT_EQ(WritesTo(Gp(0x08)), std::vector<uint32_t>{1});
    for (uint32_t gp = 0; gp < 4; gp++) {
        SCOPED_TRACE(gp);
        // Each GP has a mailbox of 32 bytes, so GP 3 starts at offset 96. Its first word is
        // cleared before the handshake word goes in.
        std::vector<uint32_t> word0 = WritesTo(board_hw::kGpMemory + 32 * gp);
        EXPECT_EQ(word0, (std::vector<uint32_t>{0, QX4R_GP_HANDSHAKE_WORD}));
        EXPECT_EQ(WritesTo(board_hw::kGpMemory + 32 * gp + 8), std::vector<uint32_t>{0xFFFFFFFF});
    }
    // The slot after the last GP, at offset 128, must stay untouched.
    EXPECT_TRUE(WritesTo(board_hw::kGpMemory + 32 * 4).empty());
}

TEST_F(FirmwareTest, HwDivideAndHWDivCntReachTheGpRegisters)
{
    testsupport::SetDeviceDword("HwDivide", 7);
    testsupport::SetDeviceDword("HWDivCnt", 0);
    BootOrFail();
    EXPECT_EQ(WritesTo(Gp(0x98)), std::vector<uint32_t>{7});
    // A zero HWDivCnt means no write at all, rather than a write of 0.
    EXPECT_TRUE(WritesTo(Gp(0x34)).empty());
}

TEST_F(FirmwareTest, GpDumpSizeOf8SavesTheRevisionWordsAsTheStartUpLeftThem)
{
    testsupport::SetDeviceDword("GpDumpSize", 8);
    BootOrFail();
    uint32_t type = 0;
    std::vector<uint8_t> dump;
    ASSERT_TRUE(testsupport::ReadDeviceValue(QX4R_VALUE_GP_DUMP_DATA, &type, &dump));
    EXPECT_EQ(type, testsupport::kRegBinary);
    uint32_t words[2] = {QX4R_GP_HANDSHAKE_ANSWER, 0};
    ASSERT_EQ(dump.size(), 8u);
    // The dump holds words in the machine's own byte order. The first still has the handshake
    // answer, which shows that the dump is taken before the download overwrites it.
    EXPECT_EQ(std::memcmp(dump.data(), words, 8), 0);
    // The download came afterwards.
    EXPECT_TRUE(facts_.firmwareReady);
}

TEST_F(FirmwareTest, GpDumpNeverReadsPastTheWindow)
{
    testsupport::SetDeviceDword("GpDumpSize", 0x300000);
    BootOrFail();
    std::vector<uint8_t> dump;
    ASSERT_TRUE(WrittenThisBoot(QX4R_VALUE_GP_DUMP_DATA, &dump));
    // 3 MB were asked for and 1 MB is saved, the size being cut down rather than refused.
    EXPECT_EQ(dump.size(), 0x100000u);
    // No pool block may stay allocated after the dump.
    EXPECT_EQ(standin::GetVideoPortCounters().poolBlocks, 0u);
}

struct MailboxCase {
    const char* name;
    int gp;
    board_hw::GpFault fault;
    uint32_t polledWord;  // the mailbox word the last wait polls
    uint32_t reads;       // its reads: 65 polls, and one more where an earlier wait read it
};

class MailboxTimeoutTest : public FirmwareTest, public ::testing::WithParamInterface<MailboxCase> {};

TEST_P(MailboxTimeoutTest, SilentGpFailsTheStartAfter65Polls)
{
    // One faulty GP among healthy ones is enough to stop the whole start.
    config_.gpFaults[GetParam().gp] = GetParam().fault;
    BootOrFail();
    EXPECT_EQ(board_->ReadCount(board_hw::kGpMemory + 32 * GetParam().gp + GetParam().polledWord), GetParam().reads);
    // 65 polls have 64 waits between them, 150000 microseconds each, 9.6 seconds in all.
    EXPECT_GE(standin::GetVideoPortCounters().stalledMicroseconds, 64u * 150000u);
    EXPECT_EQ(WritesTo(Gp(0x04)).back(), 0u);
    EXPECT_FALSE(facts_.firmwareReady);
    EXPECT_EQ(board_->DownloadedWords(), 0u);
}

// NeverReady hangs in the first wait on word 0, hence 65 reads. NeverAnswers passes that wait with
// one read and then polls the same word 65 times, which makes 66.
INSTANTIATE_TEST_SUITE_P(
    Faults, MailboxTimeoutTest,
    ::testing::Values(MailboxCase{"NeverReady", 2, board_hw::GpFault::NeverReady, 0, 65},
                      MailboxCase{"NeverAnswers", 1, board_hw::GpFault::NeverAnswers, 0, 66},
                      MailboxCase{"NeverReleases", 3, board_hw::GpFault::NeverReleases, 8, 66}),
    [](const ::testing::TestParamInfo<MailboxCase>& info) { return info.param.name; });

TEST_F(FirmwareTest, AGpWithAnotherAnswerIsNotStarted)
{
    // Only the lowest bit differs, so the driver has to compare the whole word.
    config_.handshakeAnswer = QX4R_GP_HANDSHAKE_ANSWER ^ 1;
    BootOrFail();
    EXPECT_FALSE(facts_.firmwareReady);
    EXPECT_EQ(board_->DownloadedWords(), 0u);
}

TEST_F(FirmwareTest, SlowGpsAreWaitedFor)
{
    // Ten reads stay well below the limit of 65 polls.
    config_.mailboxReadsBeforeChange = 10;
    BootOrFail();
    EXPECT_TRUE(facts_.firmwareReady);
}

TEST_F(FirmwareTest, RevisionThatCannotBeStoredLeavesTheFirmwareNotReady)
{
    standin::FailVideoPortService("VideoPortSetRegistryParameters", 0, 1, QX4R_VALUE_GPFW_REVISION);
    BootOrFail();
    EXPECT_FALSE(facts_.firmwareReady);
    // The image is fully loaded all the same, so a complete download alone does not make the
    // firmware ready.
    EXPECT_EQ(board_->DownloadedWords(), board_hw::MakeFirmwareImage().size() / 4);
}

TEST_F(FirmwareTest, RunningGpsAreNotStartedAgain)
{
    config_.gpsStarted = true;
    BootOrFail();
    // Neither the start register nor the first mailbox is written, since another start would
    // disturb GPs already running.
    EXPECT_TRUE(WritesTo(Gp(0x04)).empty());
    EXPECT_TRUE(WritesTo(board_hw::kGpMemory).empty());
    EXPECT_FALSE(WritesTo(Gp(0x20)).empty());
    // Running GPs get a 0 in this register before anything else is written to it.
    EXPECT_EQ(WritesTo(Gp(0x20)).front(), 0u);
    EXPECT_FALSE(WrittenThisBoot(QX4R_VALUE_ACTIVE_GP));
    EXPECT_TRUE(facts_.firmwareReady);
}

}  // namespace
