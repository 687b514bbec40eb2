// A fresh workstation root and registry file for one test, removed afterwards.
#ifndef QX4R_TESTS_PLATFORM_WORKSTATION_FOLDER_H
#define QX4R_TESTS_PLATFORM_WORKSTATION_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "standin/standin.h"

// Gives one test a private folder under /tmp, with QX4R_ROOT and QX4R_REGISTRY pointing into it
// until destruction. The registry is reloaded only once both variables are set. They belong to the
// whole process, so two live instances would overwrite each other's paths.
class WorkstationFolder {
public:
    WorkstationFolder()
    {
        // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/qx4r-platform-test-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", RegistryPath().c_str(), 1);
        standin::ReloadRegistry();
    }
    ~WorkstationFolder()
    {
        // With an error code, remove_all cannot throw a filesystem error out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        unsetenv("QX4R_ROOT");
        unsetenv("QX4R_REGISTRY");
    }
    WorkstationFolder(const WorkstationFolder&) = delete;
    WorkstationFolder& operator=(const WorkstationFolder&) = delete;

    const std::string& Root() const { return root_; }
    std::string RegistryPath() const { return root_ + "/config/registry.reg"; }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::string root_;
};

#endif
