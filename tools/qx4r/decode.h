// Reading the firmware command dump: the text file of submitted command buffers the client
// driver writes with DumpFirmwareCommand, one 32-bit word a line as eight lower-case hex digits
// and a line feed, each buffer a record of its word count and its words. The buffers are walked
// as the board walks them, with the one command table of common/.
#ifndef QX4R_TOOLS_DECODE_H
#define QX4R_TOOLS_DECODE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qx4r {

// The code a drawing-engine block of a texture upload is listed with (its channel 0, its data
// words the block's first word, its destination and its count of texel words), as the board's
// trace records it.
constexpr uint32_t kDumpEngineBlock = 0x300u;

struct DumpCommand {
    std::size_t line = 0;    // of the header, counted from 1
    std::size_t buffer = 0;  // index into DumpDecode::buffers
    uint32_t header = 0;
    uint32_t channel = 0;
    uint32_t code = 0;
    const char* name = nullptr;  // null: a code the command table does not have
    std::vector<uint32_t> data;
};

struct DumpBuffer {
    std::size_t line = 0;  // of its word count
    uint32_t words = 0;    // as the record says
};

// Something the board would refuse or the file format does not allow, at its line.
struct DumpProblem {
    std::size_t line = 0;
    std::string text;
};

struct DumpDecode {
    std::vector<DumpBuffer> buffers;
    // Every command the board would execute, in order: those with unknown codes or wrong
    // data-word counts too (the board reports them as errors of their channel).
    std::vector<DumpCommand> commands;
    std::vector<DumpProblem> problems;
};

DumpDecode DecodeDump(const std::string& text);
bool ReadDumpFile(const std::string& path, std::string* text, std::string* error);

// The command's name (or its code) and its data words: floats as floats, GP enumerants by
// their GL names, other words as numbers.
std::string DescribeCommand(const DumpCommand& command);

// The listing: buffers, commands and problems in file order; channel < 0 means every channel.
void PrintListing(FILE* out, const DumpDecode& decode, int channel);
// The commands by frequency, most frequent first.
void PrintCounts(FILE* out, const DumpDecode& decode, int channel);

}  // namespace qx4r

#endif
