// The decoder of the firmware command dump: a dump the driver wrote while rendering a scene
// decodes completely and agrees with what the board executed in the same run; a damaged dump
// is flagged line by line and the rest still decodes.
#include <GL/gl.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gp_commands.h"
#include "gp_enumerants.h"
#include "tests/tool/tool_fixture.h"
#include "tools/qx4r/decode.h"
#include "tools/qx4r/render.h"

namespace tooltest {
namespace {

struct RenderedRun {
    std::vector<sim::ExecutedCommand> trace;
    std::string dump;
};

class DecodeRendered : public ToolFolder, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
protected:
    RenderedRun RenderWithDump()
    {
        RenderedRun run;
        std::filesystem::path dump = folder_ / "fw.log";
        qx4r::RenderRequest request;
        request.scene = std::get<0>(GetParam());
        request.hostPath = std::get<1>(GetParam());
        request.width = 96;
        request.height = 72;
        request.traceBoard = true;
        request.options = {{"DumpFirmwareCommand", "1"}, {"DumpFileName", dump.string()}};
        qx4r::RenderSession session;
        std::string error;
        EXPECT_TRUE(session.Open(request, &error)) << error;
        session.DrawFrame();
        session.Close();
        run.trace = session.BoardTrace();
        EXPECT_TRUE(qx4r::ReadDumpFile(dump.string(), &run.dump, &error)) << error;
        return run;
    }
};

TEST_P(DecodeRendered, EveryCommandDecodesAndAgreesWithTheBoardsTrace)
{
    RenderedRun run = RenderWithDump();
    qx4r::DumpDecode decode = qx4r::DecodeDump(run.dump);
    EXPECT_TRUE(decode.problems.empty()) << decode.problems.front().line << ": " << decode.problems.front().text;
    ASSERT_GT(decode.commands.size(), 100u);
    EXPECT_GT(decode.buffers.size(), 1u);

    std::map<uint32_t, std::size_t> dumped, executed;
    for (const qx4r::DumpCommand& command : decode.commands) {
        ASSERT_NE(nullptr, command.name) << "line " << command.line;
        // Every enumerant a real run sends has a name.
        std::string described = qx4r::DescribeCommand(command);
        EXPECT_EQ(std::string::npos, described.find('?')) << "line " << command.line << ": " << described;
        ++dumped[command.code];
    }
    for (const sim::ExecutedCommand& command : run.trace) {
        ++executed[command.code];
    }
    EXPECT_EQ(executed, dumped);
    // Command for command, with channel and data words: the dump is what the board ran.
    ASSERT_EQ(run.trace.size(), decode.commands.size());
    for (std::size_t i = 0; i < run.trace.size(); ++i) {
        const qx4r::DumpCommand& d = decode.commands[i];
        ASSERT_EQ(run.trace[i], (sim::ExecutedCommand{d.channel, d.code, d.data})) << "command " << i << " at line " << d.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DecodeRendered,
                         ::testing::Values(std::make_tuple("lit-solids", false), std::make_tuple("cad-part", true),
                                           std::make_tuple("smooth-points-lines", false),
                                           // Texture uploads: drawing-engine blocks between the
                                           // commands, and the level descriptions.
                                           std::make_tuple("crate", false),
                                           std::make_tuple("sphere-map-torus", false)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param);
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name + (std::get<1>(info.param) ? "_host" : "_gp");
                         });

// A dump written by hand, one word a line; Line() gives the line number the next word gets.
class HandDump {
public:
    HandDump& Word(uint32_t word)
    {
        char line[10];
        std::snprintf(line, sizeof line, "%08x\n", word);
        text_ += line;
        ++lines_;
        return *this;
    }
    HandDump& Float(float value)
    {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        return Word(word);
    }
    HandDump& Command(uint32_t channel, uint32_t code, std::vector<uint32_t> data)
    {
        Word(GpMakeHeader(channel, static_cast<uint32_t>(data.size()), code));
        for (uint32_t word : data) Word(word);
        return *this;
    }
    HandDump& Raw(const std::string& line)
    {
        text_ += line;
        ++lines_;
        return *this;
    }
    std::size_t NextLine() const { return lines_ + 1; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::size_t lines_ = 0;
};

uint32_t Bits(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

class DamagedDump : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        // Buffer 1: a triangle's start, then a header with bit 27 set: the board stops there,
        // so the Enable after it is never executed.
        dump.Word(13);
        dump.Command(1, GpCode_Begin, {4});
        dump.Command(1, GpCode_Vertex3, {Bits(0.5f), Bits(-1.0f), Bits(2.0f)});
        dump.Command(1, GpCode_End, {0});
        badHeader = dump.NextLine();
        dump.Word(GpMakeHeader(1, 1, GpCode_End) | 0x08000000u).Word(0);
        dump.Command(1, GpCode_Enable, {GpCapLighting, 1});
        // Buffer 2: an unknown code and a Begin with a word too many: both flagged, both
        // walked past as the board does, and the Enable between them decodes.
        dump.Word(8);
        unknownCode = dump.NextLine();
        dump.Command(1, 0x4000, {7});
        enableLine = dump.NextLine();
        dump.Command(2, GpCode_Enable, {GpCapDepthTest, 1});
        wrongCount = dump.NextLine();
        dump.Command(2, GpCode_Begin, {4, 0});
        // Buffer 3: a Vertex3 whose words the buffer does not hold.
        dump.Word(4);
        dump.Command(1, GpCode_Finish, {0});
        shortCommand = dump.NextLine();
        dump.Word(GpMakeHeader(1, 3, GpCode_Vertex3)).Float(1.0f);
        // Buffer 4 decodes, then a line that is not a word count, then buffer 5.
        dump.Word(2).Command(3, GpCode_Flush, {0});
        badLine = dump.NextLine();
        dump.Raw("0200E300\n");
        dump.Word(2).Command(1, GpCode_Finish, {0});
        // Buffer 6 says 5 words; the file ends after 2.
        truncated = dump.NextLine();
        dump.Word(5).Command(1, GpCode_Finish, {0});
    }

    HandDump dump;
    std::size_t badHeader = 0, unknownCode = 0, enableLine = 0, wrongCount = 0, shortCommand = 0, badLine = 0,
                truncated = 0;
};

TEST_F(DamagedDump, EachFaultFlaggedAtItsLine_TheRestDecoded)
{
    qx4r::DumpDecode decode = qx4r::DecodeDump(dump.Text());
    std::vector<std::pair<std::size_t, std::string>> expected = {
        {badHeader, "malformed header 18078008 (bit 27 or bits 2-0 set)"},   {unknownCode, "unknown code 0x4000"},
        {wrongCount, "Begin takes 1 data words, not 2"}, {shortCommand, "short command: Vertex3"},
        {badLine, "not a word count ('0200E300'"},       {truncated, "the buffer has 5 words but the file ends after 2"},
    };
    ASSERT_EQ(expected.size(), decode.problems.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, decode.problems[i].line) << decode.problems[i].text;
        EXPECT_NE(std::string::npos, decode.problems[i].text.find(expected[i].second)) << decode.problems[i].text;
    }

    std::vector<std::string> described;
    for (const qx4r::DumpCommand& command : decode.commands) {
        described.push_back(qx4r::DescribeCommand(command));
    }
    std::vector<std::string> wanted = {"Begin GL_TRIANGLES", "Vertex3 0.5 -1 2", "End 0", "0x4000? 0x7",
                                       "Enable GL_DEPTH_TEST 1", "Begin GL_TRIANGLES 0x0", "Finish 0", "Flush 0",
                                       "Finish 0", "Finish 0"};
    EXPECT_EQ(wanted, described);
    EXPECT_EQ(6u, decode.buffers.size());
    EXPECT_EQ(enableLine, decode.commands[4].line);
    EXPECT_EQ(2u, decode.commands[4].channel);
}

TEST_F(DamagedDump, TheToolListsTheFaultsInPlaceAndExits1)
{
    std::ofstream(folder_ / "bad.log", std::ios::binary) << dump.Text();
    ToolRun run = Run({"decode", "bad.log"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("6 problems in bad.log")) << run.err;
    std::string header = "line " + std::to_string(badHeader) + ": error: malformed header";
    std::string enable = "  line " + std::to_string(enableLine);
    std::size_t headerAt = run.out.find(header), enableAt = run.out.find(enable);
    ASSERT_NE(std::string::npos, headerAt) << run.out;
    ASSERT_NE(std::string::npos, enableAt) << run.out;
    EXPECT_LT(headerAt, enableAt) << "the listing follows the file";
    EXPECT_NE(std::string::npos, run.out.find("ch 2  Enable GL_DEPTH_TEST 1\n", enableAt)) << run.out;

    ToolRun channel = Run({"decode", "bad.log", "--channel", "3"});
    EXPECT_EQ(1, channel.exitCode);
    EXPECT_NE(std::string::npos, channel.out.find("ch 3  Flush 0")) << channel.out;
    EXPECT_EQ(std::string::npos, channel.out.find("ch 1  ")) << channel.out;
    EXPECT_EQ(std::string::npos, channel.out.find("ch 2  ")) << channel.out;
}

TEST(DumpLines, OnlyTheExactFormatIsAWord)
{
    // A record of one Finish on channel 0, its data word written in several ways.
    struct Case {
        const char* text;
        std::size_t problems;
    };
    const Case cases[] = {
        {"00000002\n10041c00\n0000000a\n", 0},
        {"00000002\n10041c00\n0000000A\n", 1},    // upper case
        {"00000002\n10041c00\n0000000a\r\n", 1},  // a carriage return
        {"00000002\n10041c00\n0000000a", 1},      // no line feed at the end
        {"00000002\n10041c00\n000000a\n", 1},     // seven digits
        {"", 0},                                  // an empty dump
    };
    for (const Case& c : cases) {
        qx4r::DumpDecode decode = qx4r::DecodeDump(c.text);
        EXPECT_EQ(c.problems, decode.problems.size()) << c.text;
        ASSERT_EQ(c.text[0] ? 1u : 0u, decode.commands.size()) << c.text;
        if (c.text[0]) {
            EXPECT_STREQ("Finish", decode.commands[0].name);
            EXPECT_EQ(3u, decode.problems.empty() ? 3u : decode.problems[0].line) << c.text;
        }
    }
}

// The image and texture-level commands show their words as fields: sizes and counts as numbers,
// origins and moves as floats, the level's byte address in hexadecimal.
TEST(DescribeCommand, ImageAndLevelCommandsShowTheirFields)
{
    struct Case {
        uint32_t code;
        std::vector<uint32_t> data;
        const char* described;
    };
    const Case cases[] = {
        {GpCode_TexLevel, {4, 2, 1, 16, 0x81000u}, "TexLevel 4 2 1 16 0x81000"},
        {GpCode_TexLevelStorage, {3, 0, 0, 64, 32, 0x200000u}, "TexLevelStorage 3 0 0 64 32 0x200000"},
        {GpCode_Bitmap, {9, 7, Bits(0.5f), Bits(-1.0f), Bits(10.0f), Bits(0.0f)}, "Bitmap 9 7 0.5 -1 10 0"},
        {GpCode_DrawPixels, {1, 640, 480}, "DrawPixels 1 640 480"},
        {GpCode_ListBitmap, {14, 9, 7, Bits(0.5f), Bits(-1.0f), Bits(10.0f), Bits(2.5f)},
         "ListBitmap 14 9 7 0.5 -1 10 2.5"},
        {GpCode_TexelDownload, {0}, "TexelDownload 0"},
    };
    for (const Case& c : cases) {
        HandDump dump;
        dump.Word(static_cast<uint32_t>(c.data.size()) + 1).Command(1, c.code, c.data);
        qx4r::DumpDecode decode = qx4r::DecodeDump(dump.Text());
        ASSERT_TRUE(decode.problems.empty()) << c.described << ": " << decode.problems.front().text;
        ASSERT_EQ(1u, decode.commands.size()) << c.described;
        EXPECT_EQ(c.described, qx4r::DescribeCommand(decode.commands[0]));
    }
}

// A texture upload's drawing-engine blocks sit between the commands of a buffer: the walk steps
// over their texels as the board does, and a block longer than its buffer is flagged.
TEST(EngineBlocks, AreWalkedPastAndListed)
{
    HandDump dump;
    const uint32_t first = 2u << 21 | 3u << 10 | 0x300u;  // 2 rows of 3 texels
    dump.Word(12).Command(1, GpCode_TexelDownload, {0});
    std::size_t blockLine = dump.NextLine();
    dump.Word(first).Word(0x2000040u);
    for (uint32_t texel = 0; texel < 6; ++texel) dump.Word(0xFF000000u | texel);
    dump.Command(1, GpCode_Finish, {0});
    // A block announcing 6 texels with room for 2.
    dump.Word(6).Command(1, GpCode_TexelDownload, {0});
    std::size_t shortLine = dump.NextLine();
    dump.Word(first).Word(0x2000040u).Word(1).Word(2);
    qx4r::DumpDecode decode = qx4r::DecodeDump(dump.Text());
    ASSERT_EQ(4u, decode.commands.size());
    EXPECT_EQ("TexelDownload 0", qx4r::DescribeCommand(decode.commands[0]));
    EXPECT_EQ(blockLine, decode.commands[1].line);
    EXPECT_EQ(qx4r::kDumpEngineBlock, decode.commands[1].code);
    EXPECT_EQ((std::vector<uint32_t>{first, 0x2000040u, 6u}), decode.commands[1].data) << "as the board's trace has it";
    EXPECT_EQ("EngineBlock 2 x 3 to 0x2000040", qx4r::DescribeCommand(decode.commands[1]));
    EXPECT_EQ("Finish 0", qx4r::DescribeCommand(decode.commands[2]));
    ASSERT_EQ(1u, decode.problems.size());
    EXPECT_EQ(shortLine, decode.problems[0].line);
    EXPECT_NE(std::string::npos, decode.problems[0].text.find("short drawing-engine block")) << decode.problems[0].text;
}

TEST(Enumerants, EachGroupNamesEachValueOnce)
{
    std::set<std::pair<uint32_t, uint32_t>> gpValues, glValues;
    for (const GpEnumerant& row : GpEnumerants) {
        EXPECT_TRUE(gpValues.insert({row.group, row.gpValue}).second) << row.glName << " repeats a GP value";
        EXPECT_TRUE(glValues.insert({row.group, row.glValue}).second) << row.glName << " repeats a GL value";
    }
    EXPECT_STREQ("GL_GEQUAL", GpEnumerantName(GpEnumerantGroup_Compare, 6));
    EXPECT_EQ(17, GpEnumerantCode(GpEnumerantGroup_Primitive, GL_POINTS));
    EXPECT_EQ(-1, GpEnumerantCode(GpEnumerantGroup_BlendDestination, GL_SRC_ALPHA_SATURATE));
}

}  // namespace
}  // namespace tooltest
