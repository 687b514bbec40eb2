// The tool's command line as a user meets it: help and version exit 0 on stdout, a wrong
// command line exits 2 with one line on stderr saying what was wrong and where to look, work
// that fails exits 1, and render writes what it says it wrote.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scenes/scenes.h"
#include "tests/tool/tool_fixture.h"
#include "version.h"

namespace tooltest {
namespace {

// Runs the tool with real command lines and checks its exit code, its two output streams and the
// files it leaves. The first half is a table in which each row is one command line, and a single
// parameterised test judges them all by the expected exit code. The second half renders small
// pictures into the test's own folder and looks there for the files, and its last test feeds a
// dump from one run to the next.
struct CommandLineCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* expect;  // text the output must contain: stdout on success, stderr otherwise
};

// GoogleTest prints a failing parameter through this operator. It must stay in the struct's
// namespace to be found.
std::ostream& operator<<(std::ostream& out, const CommandLineCase& c)
{
    return out << c.label;
}

// Labels become test names, so each must be unique and hold only letters, digits and underscores.
// The expected text is matched as a substring, so a row needs just the part that matters. Rows
// with exit code 2 must also produce the "(see 'qx4r " hint, which the test checks for them.
const CommandLineCase kCases[] = {
    {"long_help", {"--help"}, 0, "usage: qx4r COMMAND"},
    {"short_help", {"-h"}, 0, "usage: qx4r COMMAND"},
    {"help_command", {"help"}, 0, "decode"},
    {"help_render", {"help", "render"}, 0, "--host-path [both]"},
    {"help_help", {"help", "help"}, 0, "usage: qx4r help [COMMAND]"},
    {"no_arguments_renders", {}, 0, "rendered scene"},
    {"render_arguments_alone_render", {"--size", "32x24", "--out", "small.png"}, 0, "(32x24, GP path) to small.png"},
    {"help_decode", {"help", "decode"}, 0, "decode DUMPFILE [--channel N] [--counts]"},
    {"render_help_flag", {"render", "--scene", "cad-part", "--help"}, 0, "usage: qx4r render"},
    {"render_arguments_help", {"--scene", "cad-part", "-h"}, 0, "usage: qx4r render"},
    {"decode_help_flag", {"decode", "-h"}, 0, "usage: qx4r decode"},
    {"version", {"--version"}, 0, "qx4r " QX4R_VERSION_STRING "\n"},
    {"scenes", {"scenes"}, 0, "cad-part"},
    {"unknown_command", {"paint"}, 2, "unknown command 'paint' (see 'qx4r --help')"},
    {"help_unknown_command", {"help", "paint"}, 2, "unknown command 'paint' (see 'qx4r --help')"},
    {"help_two_commands", {"help", "render", "decode"}, 2, "at most one command"},
    {"version_with_argument", {"--version", "x"}, 2, "--version takes no arguments"},
    {"scenes_with_argument", {"scenes", "x"}, 2, "qx4r scenes: takes no arguments (see 'qx4r help scenes')"},
    {"boot_with_argument", {"boot", "now"}, 2, "(see 'qx4r help boot')"},
    {"render_unknown_argument", {"render", "--colour"}, 2,
     "qx4r render: unknown argument '--colour' (see 'qx4r help render')"},
    {"render_arguments_unknown", {"--colour"}, 2, "unknown argument '--colour' (see 'qx4r help render')"},
    {"render_scene_without_name", {"render", "--scene"}, 2, "--scene needs a scene name"},
    {"render_unknown_scene", {"render", "--scene", "teapot"}, 2, "unknown scene 'teapot'"},
    {"render_bad_size", {"render", "--size", "640"}, 2, "bad size '640'"},
    {"render_huge_size", {"render", "--size", "4096x10"}, 2, "from 1x1 to 2048x2048"},
    {"render_bad_option_form", {"render", "--option", "UseNCL"}, 2, "expected Name=Value"},
    {"render_unknown_option", {"render", "--option", "Bogus=1"}, 2, "unknown option 'Bogus'"},
    {"render_option_not_number", {"render", "--option", "UseNCL=yes"}, 2, "takes a decimal number"},
    {"render_dump_of_all", {"render", "--scene", "all", "--dump", "d.log"}, 2, "--dump records one run"},
    {"render_dump_of_both", {"render", "--host-path", "both", "--dump", "d.log"}, 2, "--dump records one run"},
    {"render_unwritable", {"render", "--size", "32x32", "--out", "missing/folder/x.png"}, 1, "cannot write"},
    {"decode_without_file", {"decode"}, 2, "needs the dump file"},
    {"decode_two_files", {"decode", "a.log", "b.log"}, 2, "one dump file at a time"},
    {"decode_bad_channel", {"decode", "a.log", "--channel", "32"}, 2, "bad channel '32'"},
    {"decode_channel_not_number", {"decode", "a.log", "--channel", "one"}, 2, "bad channel 'one'"},
    {"decode_unknown_argument", {"decode", "a.log", "--all"}, 2, "unknown argument '--all'"},
    {"decode_missing_file", {"decode", "nowhere.log"}, 1, "cannot read nowhere.log"},
};

// WithParamInterface adds only the parameter, because the fixture itself already comes from
// ToolFolder.
class CommandLine : public ToolFolder, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, ExitCodeAndMessage)
{
    const CommandLineCase& c = GetParam();
    ToolRun run = Run(c.args);
    // EXPECT rather than ASSERT, so that the stream checks below still run and report when the
    // code is wrong.
    EXPECT_EQ(c.exitCode, run.exitCode) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    // The expected code, not the actual one, chooses the stream to search.
    if (c.exitCode == 0) {
        EXPECT_NE(std::string::npos, run.out.find(c.expect)) << run.out;
        EXPECT_EQ("", run.err);
    } else {
        // The message must end in a line feed: the count below would be 0 without one, and 2 if a
        // second line followed.
        EXPECT_NE(std::string::npos, run.err.find(c.expect)) << run.err;
        // One line: what was wrong (and for a usage error, where to look).
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        // A usage error must be found before anything is printed to stdout. A run that fails with
        // exit code 1 may already have printed something there, so its stdout is not checked.
        if (c.exitCode == 2) {
            EXPECT_NE(std::string::npos, run.err.find("(see 'qx4r ")) << run.err;
            EXPECT_EQ("", run.out);
        }
    }
}

// The label replaces the row number in the test's name, as in
// Table/CommandLine.ExitCodeAndMessage/long_help, so a filter keeps working when rows are added or
// moved.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.label; });

using Render = ToolFolder;

bool IsPng(const std::filesystem::path& path)
{
    // Compares only the eight-byte PNG signature, not the picture. An empty or shorter file gives
    // a shorter string and so compares unequal.
    std::string head = ReadFile(path).substr(0, 8);
    return head == std::string("\x89PNG\r\n\x1a\n", 8);
}

TEST_F(Render, EveryScene_BothPaths_IntoAFolder)
{
    ToolRun run = Run({"render", "--scene", "all", "--host-path", "both", "--size", "48x36", "--out", "pictures/"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::size_t count = 0;
    // The expected names come from the scene table itself, so a new scene is covered without a
    // change here.
    const scenes::Scene* all = scenes::All(&count);
    for (std::size_t i = 0; i < count; ++i) {
        for (const char* path : {"gp", "host"}) {
            // The scene cad-part gives pictures/cad-part-gp.png and pictures/cad-part-host.png.
            std::string name = std::string("pictures/") + all[i].name + "-" + path + ".png";
            EXPECT_TRUE(IsPng(folder_ / name)) << name;
            // The line feed in the search text makes sure that the reported name ends there.
            EXPECT_NE(std::string::npos, run.out.find(" to " + name + "\n")) << run.out;
        }
    }
    // Two pictures a scene: with 10 scenes the summary would have to say "20 of 20".
    EXPECT_NE(std::string::npos, run.out.find(std::to_string(2 * count) + " of " + std::to_string(2 * count)));
}

TEST_F(Render, OneScene_BothPaths_BesideTheFileName)
{
    ToolRun run = Run({"render", "--scene", "triangles", "--host-path", "both", "--size", "40x30", "--out", "t.png"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(IsPng(folder_ / "t-gp.png"));
    EXPECT_TRUE(IsPng(folder_ / "t-host.png"));
    // With both paths the suffix goes before the extension, and the plain name must not be written
    // as well.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "t.png"));
}

TEST_F(Render, OneScene_IntoAnExistingFolder)
{
    // The folder has to exist before the run: "out" has no trailing slash to mark it as one.
    std::filesystem::create_directory(folder_ / "out");
    ToolRun run = Run({"render", "--scene", "blend-fog", "--size", "40x30", "--out", "out"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    // A single path adds no suffix to the scene's name.
    EXPECT_TRUE(IsPng(folder_ / "out" / "blend-fog.png"));
    EXPECT_NE(std::string::npos, run.out.find("GP path"));
}

TEST_F(Render, AFileInTheWayOfTheFolderFails)
{
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(folder_ / "pictures") << "not a folder";
    ToolRun run = Run({"render", "--scene", "all", "--size", "32x32", "--out", "pictures"});
    // The command line is well formed and only the work fails, hence 1 and not 2.
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("cannot make the folder pictures")) << run.err;
}

TEST_F(Render, DumpThenDecode)
{
    ToolRun render = Run({"render", "--scene", "polygon-modes", "--size", "64x48", "--dump", "fw.log", "--out", "p.png"});
    ASSERT_EQ(0, render.exitCode) << render.err;
    // The render's output must name the command that reads the dump, and the next run uses that
    // very command.
    EXPECT_NE(std::string::npos, render.out.find("qx4r decode fw.log")) << render.out;
    ToolRun decode = Run({"decode", "fw.log"});
    EXPECT_EQ(0, decode.exitCode) << decode.err;
    EXPECT_NE(std::string::npos, decode.out.find("ch 1  UploadStart 0\n")) << decode.out.substr(0, 400);
    // The leading space matters: without it "10 problems" would match too.
    EXPECT_NE(std::string::npos, decode.out.find(" 0 problems in fw.log"));
    // Reads the same dump again, this time for totals on one channel.
    ToolRun counts = Run({"decode", "fw.log", "--counts", "--channel", "1"});
    EXPECT_EQ(0, counts.exitCode) << counts.err;
    EXPECT_NE(std::string::npos, counts.out.find("0xf800  Begin\n")) << counts.out;
    EXPECT_NE(std::string::npos, counts.out.find("commands on channel 1\n")) << counts.out;
    // "UploadStart 0" was in the full listing above, so its absence shows that the listing was
    // replaced by totals.
    EXPECT_EQ(std::string::npos, counts.out.find("UploadStart 0")) << "--counts lists no commands";
}

}  // namespace
}  // namespace tooltest
