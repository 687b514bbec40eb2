// qx4r decode: the firmware command dump as a listing of named commands, or as counts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/qx4r/cli.h"
#include "tools/qx4r/decode.h"

namespace qx4r {

// Parses the arguments after the command word, reads the named dump file whole, decodes it and
// prints either a listing or a frequency table, then a line of totals. Options and the file may
// come in any order, and a repeated option takes its last value. Wrong arguments return through
// UsageError before the file is read; a failed read, or a decode with problems, returns through
// Failure.
int DecodeCommand(int argc, char** argv)
{
    const char* command = "decode";
    std::string path;
    int channel = -1;
    bool counts = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--channel") {
            if (i + 1 >= argc) {
                return UsageError(command, "--channel needs a channel number from 0 to 31");
            }
            std::string value = argv[++i];
            // The size test comes before atoi, so at most two digits are converted: "07" gives 7,
            // while "32", "031" and "-1" are refused.
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(value.c_str()) > 31) {
                return UsageError(command, "bad channel '%s' (GP channels are 0 to 31)", value.c_str());
            }
            channel = std::atoi(value.c_str());
        } else if (arg == "--counts") {
            counts = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError(command, "unknown argument '%s'", arg.c_str());
        } else if (path.empty()) {
            path = arg;
        } else {
            return UsageError(command, "one dump file at a time ('%s' is a second)", arg.c_str());
        }
    }
    if (path.empty()) {
        return UsageError(command, "needs the dump file to read");
    }
    std::string text, error;
    if (!ReadDumpFile(path, &text, &error)) {
        return Failure(command, "%s", error.c_str());
    }
    DumpDecode decode = DecodeDump(text);
    if (counts) {
        // Problems are printed whatever --channel says.
        for (const DumpProblem& problem : decode.problems) {
            std::printf("line %zu: error: %s\n", problem.line, problem.text.c_str());
        }
        PrintCounts(stdout, decode, channel);
    } else {
        PrintListing(stdout, decode, channel);
    }
    // The totals cover the whole dump, even when --channel narrowed the output.
    std::printf("%zu buffers, %zu commands, %zu problems in %s\n", decode.buffers.size(), decode.commands.size(),
                decode.problems.size(), path.c_str());
    if (!decode.problems.empty()) {
        // Flushed so that the flagged lines come out before the message on standard error.
        std::fflush(stdout);
        return Failure(command, "%zu problems in %s (each flagged at its line above)", decode.problems.size(),
                       path.c_str());
    }
    return kExitOk;
}

}  // namespace qx4r
