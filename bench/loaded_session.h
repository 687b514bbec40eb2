// A booted workstation with the real client driver loaded by the loader and a context current,
// for the benchmarks that call the loader's exported entry points as an application does.
#ifndef QX4R_BENCH_LOADED_SESSION_H
#define QX4R_BENCH_LOADED_SESSION_H

#include <GL/gl.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "qx4r_loader.h"
#include "sim/workstation.h"
#include "standin/standin.h"

// Boots a simulated workstation, creates a window, gives it a pixel format and makes an OpenGL
// context current, all in the constructor. A step that fails records its reason and returns early,
// so callers check that error() is empty before any GL call. The destructor undoes only what was
// reached, judging by the handles and current_. Settings travel through process-wide environment
// variables, so sessions in one process must not overlap.
class LoadedSession {
public:
    // options: further client driver options (name, value) for this session; size: the window's
    // width and height.
    LoadedSession(bool hostPath, const char* nop, std::vector<std::pair<std::string, std::string>> options = {},
                  int size = 256)
        : options_(std::move(options))
    {
        setenv("ORV_GL_Nop", nop, 1);
        // These overwrite, so an option named "Nop" replaces the nop argument, while one named
        // "UseSoftware" loses to hostPath below.
        for (auto& o : options_) setenv(("ORV_GL_" + o.first).c_str(), o.second.c_str(), 1);
        // The process id keeps benchmarks running at the same time out of each other's directory.
        root_ = std::filesystem::temp_directory_path() / ("qx4r-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        setenv("ORV_GL_UseSoftware", hostPath ? "1" : "0", 1);
        std::string error;
        if (!workstation_.Boot({}, &error)) {
            error_ = "the workstation did not boot: " + error;
            return;
        }
        window_ = standin::CreateTestWindow(0, 0, size, size);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR wanted = {};
        wanted.nSize = sizeof(wanted);
        wanted.nVersion = 1;
        wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        wanted.iPixelType = PFD_TYPE_RGBA;
        wanted.cColorBits = 32;
        wanted.cDepthBits = 24;
        PIXELFORMATDESCRIPTOR chosen = {};
        int format = ChoosePixelFormat(dc_, &wanted);
        // Format 0 means no match and stops the chain here. The format must be set before
        // wglCreateContext can succeed.
        if (format == 0 || !DescribePixelFormat(dc_, format, sizeof(chosen), &chosen) ||
            !SetPixelFormat(dc_, format, &chosen)) {
            error_ = "no pixel format";
            return;
        }
        context_ = wglCreateContext(dc_);
        if (!context_ || !wglMakeCurrent(dc_, context_)) {
            error_ = std::string("the client driver did not load: ") + QxLoaderLastFailure();
            return;
        }
        // If only wglMakeCurrent failed, context_ is set but this stays false: the destructor then
        // deletes the context without calling glFinish.
        current_ = true;
    }

    ~LoadedSession()
    {
        if (current_) {
            // Needs the context still current, so it precedes the unbinding.
            glFinish();
            wglMakeCurrent(nullptr, nullptr);
        }
        if (context_) wglDeleteContext(context_);
        if (workstation_.Booted()) QxLoaderUnload();
        if (dc_) ReleaseDC(window_, dc_);
        if (window_) standin::DestroyTestWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_UseSoftware");
        unsetenv("ORV_GL_Nop");
        // Clears this session's options so that a later one in the same process does not inherit
        // them.
        for (auto& o : options_) unsetenv(("ORV_GL_" + o.first).c_str());
        std::filesystem::remove_all(root_);
    }

    const std::string& error() const { return error_; }
    sim::Workstation& workstation() { return workstation_; }

private:
    std::filesystem::path root_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    bool current_ = false;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> options_;
};

#endif
