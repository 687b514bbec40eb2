// A fresh folder for one test, holding the workstation root and whatever the tool writes, and
// a way to run the tool itself and collect its exit code and both streams.
#ifndef QX4R_TESTS_TOOL_FIXTURE_H
#define QX4R_TESTS_TOOL_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

// Holds what one run left behind. The exit code stays -1 until the child has been waited for; a
// child killed by a signal gives 128 plus the signal's number, so an abort (signal 6) reads as
// 134.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ToolFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qx4r-tool-XXXXXX";
        char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder_ = made;
        // Set in the test process itself: execv hands the environment on, so the tool started by
        // Run sees both variables.
        setenv("QX4R_ROOT", (folder_ / "root").c_str(), 1);
        setenv("QX4R_REGISTRY", (folder_ / "root" / "registry.reg").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs the tool in the test's folder.
    ToolRun Run(const std::vector<std::string>& args)
    {
        ToolRun run;
        std::filesystem::path out = folder_ / "stdout.txt", err = folder_ / "stderr.txt";
        // The child leaves through execv or _exit and nothing else, so it never returns into the
        // test runner or flushes the output buffers it inherited. 127 means that the tool could
        // not be started.
        pid_t child = fork();
        if (child == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(127);
            // Files rather than pipes: a tool that prints a lot cannot block on a full pipe while
            // the parent sits in waitpid.
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(QX4R_TOOL));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(QX4R_TOOL, argv.data());
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(child, waitpid(child, &status, 0));
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    std::filesystem::path folder_;
};

}  // namespace tooltest

#endif
