// qx4r config over a fresh workstation folder: the page's rules from the command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs the command line tool through a shell, once per step, and judges it by its exit code and
// printed text. Each test gets its own temporary folder, and since every step is a new process, a
// setting made by one command must be found again by the next through what was stored. The steps
// in a test therefore build on each other, and most are asserted fatally so that a failed step
// does not set off misleading failures after it.
class ConfigTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qx4r-config-tool-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override
    {
        // With an error code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // Runs the tool with its arguments (already quoted for the shell); output and exit code.
    int Run(const std::string& arguments, std::string* output)
    {
        // Setting both variables in the command keeps values from the caller's environment away
        // from the tool. Input from /dev/null makes any question meet end of file at once instead
        // of hanging the test, and 2>&1 is needed because popen captures standard output alone.
        std::string command = "QX4R_ROOT='" + root_ + "' QX4R_REGISTRY= '" + QX4R_TOOL + "' " + arguments +
                              " </dev/null 2>&1";
        output->clear();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            return -1;
        }
        char buffer[4096];
        std::size_t got;
        // Reads to the end before pclose; closing earlier would lose output and could end the tool
        // with a broken pipe.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output->append(buffer, got);
        }
        int status = pclose(pipe);
        // pclose returns a wait status, so the exit code has to be extracted from it. -1 marks a
        // run that did not exit normally, and no test expects that value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string root_;
};

// Some tests require this text to be absent, which would also hold if the wording changed. The
// tests that require it to be present guard against that.
const char kRestartNotice[] = "restart the workstation";

TEST_F(ConfigTool, ARenderAfterApplyingPerformanceRunsWithItsOptions)
{
    std::string out;
    ASSERT_EQ(Run("config apply Performance", &out), 0) << out;
    EXPECT_NE(out.find("applied 'Performance'"), std::string::npos) << out;
    EXPECT_EQ(out.find(kRestartNotice), std::string::npos) << "client driver options only: " << out;

    ASSERT_EQ(Run("boot", &out), 0) << out;
    // boot prints decimal, so 34 is the 0x22 of the Performance configuration. The newline in the
    // pattern pins the end of the number, so 340 would not match.
    EXPECT_NE(out.find("TerminateMode        34\n"), std::string::npos) << out;
    EXPECT_NE(out.find("UseNCL               1\n"), std::string::npos) << out;

    ASSERT_EQ(Run("render --out '" + root_ + "/performance.png'", &out), 0) << out;
    // A rough check that an image came out, not of what it shows. file_size throws when the file
    // is missing, which fails the test as well.
    EXPECT_TRUE(std::filesystem::file_size(root_ + "/performance.png") > 1000);

    ASSERT_EQ(Run("config list", &out), 0) << out;
    EXPECT_NE(out.find("Current Setting: Performance"), std::string::npos) << out;
    EXPECT_NE(out.find("* System001  Performance\n"), std::string::npos) << out;
}

TEST_F(ConfigTool, AMiniportChangeEndsWithTheRestartNotice)
{
    std::string out;
    // The quotes are needed, since the shell would take the bare | as a pipe.
    ASSERT_EQ(Run("config apply 'SOFTIMAGE|3D'", &out), 0) << out;
    EXPECT_NE(out.find(kRestartNotice), std::string::npos) << out;
    // Editing the applied configuration reaches the drivers at once.
    ASSERT_EQ(Run("config modify 'SOFTIMAGE|3D' VOL=0x10", &out), 0) << out;
    EXPECT_EQ(out.find(kRestartNotice), std::string::npos) << out;
    ASSERT_EQ(Run("boot", &out), 0) << out;
    // 0x10 was read as hexadecimal and is printed as 16. No second apply came between the edit and
    // this boot.
    EXPECT_NE(out.find("VOL                  16\n"), std::string::npos) << out;
    ASSERT_EQ(Run("config list", &out), 0) << out;
    EXPECT_NE(out.find("SOFTIMAGE|3D(*)"), std::string::npos) << out;
}

TEST_F(ConfigTool, UserConfigurationsFollowThePagesRules)
{
    std::string out;
    // Without a name the tool makes one up. The label counts from 1 and the key from 0, so the
    // first copy is "User setting 1" under User000.
    ASSERT_EQ(Run("config duplicate Standard", &out), 0) << out;
    EXPECT_NE(out.find("added 'Standard(User setting 1)' [User000]"), std::string::npos) << out;
    ASSERT_EQ(Run("config duplicate Standard", &out), 0) << out;
    EXPECT_NE(out.find("added 'Standard(User setting 2)' [User001]"), std::string::npos) << out;
    // The configuration is named by its key here and by its new label from the next step on; the
    // tool takes either.
    ASSERT_EQ(Run("config rename User001 CAD", &out), 0) << out;
    ASSERT_EQ(Run("config modify CAD HWCursor=1", &out), 0) << out;
    ASSERT_EQ(Run("config show CAD", &out), 0) << out;
    EXPECT_NE(out.find("[ ] Ignore multi-color cursor(need restart)"), std::string::npos) << out;
    ASSERT_EQ(Run("config apply CAD", &out), 0) << out;
    EXPECT_NE(out.find(kRestartNotice), std::string::npos) << out;

    // A request that is understood but against the rules ends with 1, while arguments that make no
    // sense end with 2.
    EXPECT_EQ(Run("config remove CAD", &out), 1);
    EXPECT_NE(out.find("it is the applied configuration"), std::string::npos) << out;
    EXPECT_EQ(Run("config remove Standard", &out), 1);
    EXPECT_EQ(Run("config rename Standard Other", &out), 1);
    ASSERT_EQ(Run("config remove 'Standard(User setting 1)'", &out), 0) << out;
    ASSERT_EQ(Run("config list", &out), 0) << out;
    EXPECT_EQ(out.find("User setting 1"), std::string::npos) << out;
    // Renaming changed the label and not the key, and removing User000 did not renumber User001.
    EXPECT_NE(out.find("* User001    CAD"), std::string::npos) << out;

    ASSERT_EQ(Run("config details CAD --compare registry", &out), 0) << out;
    EXPECT_NE(out.find("Details for \"CAD\""), std::string::npos) << out;
    // The columns are current, registry, base and default: the edit to 1 was stored and applied,
    // while the base keeps Standard's 4.
    EXPECT_NE(out.find("HWCursor              0x00000001    0x00000001    0x00000004    0x00000004"),
              std::string::npos)
        << out;
}

TEST_F(ConfigTool, BadInputIsRefusedWithAClearMessage)
{
    // Each message has to name the offending word or the accepted range. 300 is refused for UseNCL
    // because its limit is 255, although it is a valid number.
    struct Case {
        const char* arguments;
        int code;
        const char* message;
    } cases[] = {
        {"config show Nothing", 2, "no configuration named 'Nothing'"},
        {"config modify Standard NoSuchValue=1", 2, "no value named 'NoSuchValue'"},
        {"config modify Standard VOL=ten", 2, "'ten' is not a valid value for VOL"},
        {"config modify Standard UseNCL=300", 2, "a number 0 to 255"},
        {"config modify Standard VOL", 2, "is not Option=Value"},
        {"config rename Standard", 2, "wrong number of arguments"},
        {"config frobnicate", 2, "unknown command 'frobnicate'"},
        {"config clear --now", 2, "the only argument is --yes"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.arguments, &out), c.code) << c.arguments;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
    }
}

TEST_F(ConfigTool, ClearingAsksBeforeRemovingTheStoredConfigurations)
{
    std::string out;
    ASSERT_EQ(Run("config duplicate Performance Keep", &out), 0) << out;
    ASSERT_EQ(Run("config apply Keep", &out), 0) << out;
    ASSERT_EQ(Run("config clear", &out), 0) << out;  // no answer on standard input: No
    EXPECT_NE(out.find("Do you really continue?"), std::string::npos) << out;
    ASSERT_EQ(Run("config list", &out), 0) << out;
    // Keep was applied before, so this shows that an unanswered clear still puts the applied
    // setting back to Standard, while the stored configuration survives, as the next check
    // confirms.
    EXPECT_NE(out.find("Current Setting: Standard"), std::string::npos) << out;
    EXPECT_NE(out.find("Keep"), std::string::npos) << out;
    ASSERT_EQ(Run("config clear --yes", &out), 0) << out;
    ASSERT_EQ(Run("config list", &out), 0) << out;
    EXPECT_EQ(out.find("Keep"), std::string::npos) << out;
}

}  // namespace
