// The call profiler's report as a rendered scene leaves it, and `qx4r profile` reading it.
#include <cstring>

#include "profile_report.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

// Renders a scene with the ProfileLevel option, loads the report file it leaves and checks the
// call counts, then has the tool print that file as a table. The report is one array of entries in
// which list records and forwarded calls start at fixed indexes, so each check adds an offset to
// its group's first index.
class Profile : public ToolFolder {
protected:
    ProfileReport Report()
    {
        ProfileReport report{};
        std::string bytes = ReadFile(folder_ / QX4R_PROFILE_FILE_NAME);
        EXPECT_EQ(static_cast<std::size_t>(QX4R_PROFILE_BYTES), bytes.size());
        // The bytes are copied only when the size matches the struct exactly. Otherwise the report
        // stays all zero, and the caller's own checks go on with zeros.
        if (bytes.size() == sizeof(report)) std::memcpy(&report, bytes.data(), sizeof(report));
        return report;
    }
    static uint32_t ListCalls(const ProfileReport& r, uint32_t opcode)
    {
        return r.entry[QX4R_PROFILE_LIST_FIRST + ProfileListIndexOfOpcode(opcode)].calls;
    }
};

TEST_F(Profile, EveryGroupIsCountedAndTheTableIsSortedByTime)
{
    ToolRun render = Run({"render", "--scene", "list-gears", "--size", "64x48", "--option", "ProfileLevel=7",
                          "--out", "g.png"});
    ASSERT_EQ(0, render.exitCode) << render.err;
    ProfileReport r = Report();
    EXPECT_EQ(QX4R_PROFILE_MAGIC, r.magic);
    // This also keeps frequency / 1000 at 1 or more, without which the ticks check below could not
    // pass.
    EXPECT_GE(r.frequency, 1000u);
    EXPECT_EQ(45u, r.entry[2].calls) << "glCallList: 3 gears + 42 teeth";
    EXPECT_EQ(4u, r.entry[0].calls) << "glNewList";
    // Each tooth list holds one glBegin; each gear list one more, and calls the tooth 14 times.
    EXPECT_EQ(45u, ListCalls(r, 3));
    // 42 x 12 + 3 x 50 = 654 records.
    EXPECT_EQ(42u * 12u + 3u * 50u, ListCalls(r, 70)) << "glVertex3f records: 12 a tooth, 50 a body";
    EXPECT_EQ(0u, ListCalls(r, 0)) << "glCallList records are never measured";
    EXPECT_EQ(1u, r.entry[QX4R_PROFILE_FORWARDED_FIRST].calls) << "DrvCreateContext";
    for (int k = 0; k < QX4R_PROFILE_ENTRIES; ++k) {
        // At 1,000,000 ticks a second, for example, ticks must stay below 1000.
        EXPECT_LT(r.entry[k].ticks, r.frequency / 1000) << "entry " << k << " keeps less than a millisecond of ticks";
    }
    ToolRun table = Run({"profile", QX4R_PROFILE_FILE_NAME});
    ASSERT_EQ(0, table.exitCode) << table.err;
    EXPECT_EQ(0u, table.out.find("call ")) << table.out;
    EXPECT_NE(std::string::npos, table.out.find("\nlist glVertex3f ")) << table.out;
    EXPECT_NE(std::string::npos, table.out.find("\nDrvSetContext ")) << table.out;
    // Sorted by time: every row's milliseconds at most the row's above.
    std::istringstream lines(table.out);
    std::string line;
    // Drops the heading line, which has no numbers to compare.
    std::getline(lines, line);
    double previous = 1e300;
    int rows = 0;
    while (std::getline(lines, line) && line.find(" calls measured") == std::string::npos) {
        // Names such as "list glVertex3f" contain spaces, so the numbers are found by column,
        // after the first 32 characters, and not by word.
        std::istringstream fields(line.substr(32));
        unsigned calls = 0;
        double ms = 0;
        fields >> calls >> ms;
        EXPECT_LE(ms, previous) << line;
        previous = ms;
        ++rows;
    }
    // Guards against a loop that met no rows and so compared nothing.
    EXPECT_GT(rows, 10);
}

TEST_F(Profile, TheForwardedCallsAloneWithProfileLevelFour)
{
    ToolRun render = Run({"render", "--scene", "triangles", "--size", "32x32", "--option", "ProfileLevel=4",
                          "--out", "t.png"});
    ASSERT_EQ(0, render.exitCode) << render.err;
    ProfileReport r = Report();
    // Everything before the forwarded group must stay at zero at this level.
    for (int k = 0; k < QX4R_PROFILE_FORWARDED_FIRST; ++k) EXPECT_EQ(0u, r.entry[k].calls) << k;
    EXPECT_EQ(1u, r.entry[QX4R_PROFILE_FORWARDED_FIRST + 2].calls) << "DrvSetContext";
}

TEST_F(Profile, NotAReportIsAFailureAndNoFileAUsageError)
{
    std::ofstream(folder_ / "short.prf") << "too short";
    ToolRun bad = Run({"profile", "short.prf"});
    EXPECT_EQ(1, bad.exitCode);
    // The message must state the size a report should have.
    EXPECT_NE(std::string::npos, bad.err.find("a profile report is 8108")) << bad.err;
    EXPECT_EQ(2, Run({"profile"}).exitCode);
}

}  // namespace
}  // namespace tooltest
