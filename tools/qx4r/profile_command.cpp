// qx4r profile: the call profiler's report as a table of what was called, sorted by the time
// spent (calls, milliseconds, share of the measured time).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "profile_report.h"
#include "icd/dlist/dlist.h"
#include "tools/qx4r/cli.h"

namespace qx4r {

namespace {

// The array is filled in the order of the lines in gl_api.inc; the index argument of GL_ENTRY is
// not used, so entry k carries the name of the k-th line there. Fewer lines than 336 would leave
// null pointers at the end.
const char* const kGlNames[336] = {
#define GL_ENTRY(index, slot, ret, name, params, args) "gl" #name,
#include "gl_api.inc"
#undef GL_ENTRY
};

// Report entries form three consecutive ranges: GL calls from 0, then display list entries, then
// forwarded calls. Each range subtracts its own first number before it looks up its table.
std::string EntryName(int k)
{
    if (k < QX4R_PROFILE_LIST_FIRST) return kGlNames[k];
    if (k < QX4R_PROFILE_FORWARDED_FIRST) {
        // The list entries are numbered by a fixed table of the opcodes; several opcodes may
        // share one entry.
        std::string name;
        // Goes from entry back to opcode by trying every opcode, so two opcodes A and B that share
        // entry k come out as "list A/B". An entry that no opcode maps to is shown by its number.
        for (int op = 0; op < QX4R_LIST_OPCODE_COUNT; ++op) {
            if ((int)ProfileListIndexOfOpcode((uint32_t)op) + QX4R_PROFILE_LIST_FIRST != k) continue;
            name += name.empty() ? "list " : "/";
            name += ListOpcodeTable[op].name;
        }
        return name.empty() ? "list entry " + std::to_string(k) : name;
    }
    return ProfileForwardedNames[k - QX4R_PROFILE_FORWARDED_FIRST];
}

struct Row {
    std::string name;
    uint32_t calls;
    double milliseconds;
};

}  // namespace

int ProfileCommand(int argc, char** argv)
{
    const char* command = "profile";
    std::string path;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') return UsageError(command, "unknown argument '%s'", arg.c_str());
        if (!path.empty()) return UsageError(command, "one report at a time ('%s' is a second)", arg.c_str());
        path = arg;
    }
    if (path.empty()) return UsageError(command, "needs the report file to read (the driver writes %s)",
                                        QX4R_PROFILE_FILE_NAME);
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure(command, "cannot open '%s'", path.c_str());
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before the memcpy, which reads sizeof(report) bytes from the buffer.
    if (bytes.size() != QX4R_PROFILE_BYTES) {
        return Failure(command, "'%s' is %zu bytes, a profile report is %d", path.c_str(), bytes.size(),
                       QX4R_PROFILE_BYTES);
    }
    ProfileReport report;
    std::memcpy(&report, bytes.data(), sizeof(report));
    // A frequency below 1000 would make the integer division below give zero, and the tick
    // conversion would divide by it.
    if (report.magic != QX4R_PROFILE_MAGIC || report.frequency < 1000) {
        return Failure(command, "'%s' is not a profile report (its first words are %u and %u)", path.c_str(),
                       report.magic, report.frequency);
    }
    double ticksPerMs = (double)(report.frequency / 1000);
    std::vector<Row> rows;
    double total = 0.0;
    for (int k = 0; k < QX4R_PROFILE_ENTRIES; ++k) {
        const ProfileReportEntry& e = report.entry[k];
        if (!e.calls) continue;
        // Time is kept as whole milliseconds plus leftover ticks. At 2000000 Hz there are 2000
        // ticks per millisecond, so 12 ms and 500 ticks give 12.25.
        double ms = (double)e.milliseconds + (double)e.ticks / ticksPerMs;
        rows.push_back({EntryName(k), e.calls, ms});
        total += ms;
    }
    // Longest time first, then more calls first; full ties keep the report's entry order because
    // the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.milliseconds != b.milliseconds ? a.milliseconds > b.milliseconds : a.calls > b.calls;
    });
    std::printf("%-32s %12s %14s %7s\n", "call", "calls", "milliseconds", "share");
    for (const Row& row : rows) {
        // The guard avoids dividing by zero when all the measured times are zero.
        std::printf("%-32s %12u %14.3f %6.1f%%\n", row.name.c_str(), row.calls, row.milliseconds,
                    total > 0.0 ? 100.0 * row.milliseconds / total : 0.0);
    }
    std::printf("%zu calls measured, %.3f ms in all, counter at %u Hz\n", rows.size(), total, report.frequency);
    return kExitOk;
}

}  // namespace qx4r
