// What every qx4r command shares: its row in the command table and the way it reports a bad
// command line. Exit codes: 0 done, 1 the work failed, 2 the command line was wrong.
#ifndef QX4R_TOOLS_CLI_H
#define QX4R_TOOLS_CLI_H

namespace qx4r {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One command of the tool. A new command is one more row in the table of main.cpp and a
// handler in a file of its own.
struct Command {
    const char* name;
    const char* usage;    // the usage line, after "qx4r "
    const char* summary;  // one line for the list of commands
    const char* details;  // what `qx4r help NAME` adds below the usage line; may be null
    // Runs with the arguments after the command's name; `--help` and `-h` never reach it.
    int (*run)(int argc, char** argv);
};

// Says on one line what was wrong with the command line of `command` and where to read more,
// and returns kExitUsage.
int UsageError(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Says why the work of `command` failed and returns kExitFailure.
int Failure(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The handlers of the commands in the table.
int RenderCommand(int argc, char** argv);
int DecodeCommand(int argc, char** argv);

}  // namespace qx4r

#endif
