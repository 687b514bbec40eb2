// A booted workstation with the client driver attached through its DLL entry, a window with
// pixel format 1 and a device context on it.
#ifndef QX4R_TESTS_ICD_FRAME_FIXTURE_H
#define QX4R_TESTS_ICD_FRAME_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "icd/drv/drv.h"
#include "icd/frame/options.h"
#include "sim/workstation.h"
#include "standin/standin.h"

// Gives a test a booted workstation with a window whose pixel format is set, and undoes it all
// afterwards. SetUp prepares the folder, environment, workstation and window but does not load the
// driver. The test does that itself with Attach, after its SetOption calls, and may then call the
// entry points declared here directly.
extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
extern "C" DHGLRC WINAPI DrvCreateContext(HDC hdc);
extern "C" DHGLRC WINAPI DrvCreateLayerContext(HDC hdc, int layer);
extern "C" BOOL WINAPI DrvDeleteContext(DHGLRC context);
extern "C" PGLCLTPROCTABLE WINAPI DrvSetContext(HDC hdc, DHGLRC context, PFN_SETPROCTABLE callback);
extern "C" BOOL WINAPI DrvReleaseContext(DHGLRC context);
extern "C" BOOL WINAPI DrvShareLists(DHGLRC source, DHGLRC target);
extern "C" BOOL WINAPI DrvCopyContext(DHGLRC source, DHGLRC target, UINT mask);
extern "C" PROC WINAPI DrvGetProcAddress(LPCSTR name);
extern "C" BOOL WINAPI DrvValidateVersion(ULONG version);
extern "C" BOOL WINAPI DrvSwapBuffers(HDC hdc);
extern "C" BOOL WINAPI DrvSetPixelFormat(HDC hdc, LONG format);
extern "C" LONG WINAPI DrvDescribePixelFormat(HDC hdc, LONG format, ULONG bytes, PIXELFORMATDESCRIPTOR* descriptor);
extern "C" BOOL WINAPI DrvDescribeLayerPlane(HDC hdc, int pixelFormat, int layer, UINT bytes,
                                             LPLAYERPLANEDESCRIPTOR descriptor);

// Gives the window of `dc` pixel format 1: double-buffered RGBA with depth, stencil,
// accumulation and an overlay plane.
inline BOOL SetFormat(HDC dc)
{
    PIXELFORMATDESCRIPTOR pfd;
    // A zero return means pfd was not filled in, so it must not go on to SetPixelFormat.
    if (DescribePixelFormat(dc, 1, sizeof(pfd), &pfd) == 0) {
        return FALSE;
    }
    return SetPixelFormat(dc, 1, &pfd);
}

class FrameTest : public ::testing::Test {
protected:
    // Options set here apply to the next attach.
    void SetOption(const std::string& name, const std::string& value)
    {
        // For example, UseNCL becomes the variable ORV_GL_UseNCL. The full name is kept so that
        // TearDown can unset it.
        std::string variable = "ORV_GL_" + name;
        setenv(variable.c_str(), value.c_str(), 1);
        variables_.push_back(variable);
    }

    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qx4r-frame-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        // The driver writes its profile report and command dump into the current folder; each
        // test has its own, as ctest runs tests of one folder side by side.
        folder_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        for (const OptionRecord* option = DriverOptions; option->name; ++option) {
            unsetenv(("ORV_GL_" + std::string(option->name)).c_str());
        }
        std::string error;
        ASSERT_TRUE(workstation_.Boot({}, &error)) << error;
        window_ = standin::CreateTestWindow(100, 80, 320, 240);
        ASSERT_NE(nullptr, window_);
        dc_ = GetDC(window_);
        ASSERT_NE(nullptr, dc_);
        ASSERT_TRUE(SetFormat(dc_));
    }

    void TearDown() override
    {
        Detach();
        if (dc_) {
            ReleaseDC(window_, dc_);
        }
        if (window_) {
            standin::DestroyTestWindow(window_);
        }
        workstation_.Shutdown();
        for (auto& variable : variables_) {
            unsetenv(variable.c_str());
        }
        std::filesystem::current_path(folder_);
        std::filesystem::remove_all(root_);
    }

    bool Attach()
    {
        attached_ = DllInitialize(nullptr, DLL_PROCESS_ATTACH, nullptr);
        return attached_;
    }

    void Detach()
    {
        // The flag lets a test detach early, since the second call from TearDown then does
        // nothing. A failed Attach is not followed by a detach either.
        if (attached_) {
            DllInitialize(nullptr, DLL_PROCESS_DETACH, nullptr);
            attached_ = false;
        }
    }

    static void APIENTRY SetProcTable(PGLCLTPROCTABLE table)
    {
        // A plain callback has no fixture object, so its results are static. Neither SetUp nor
        // TearDown resets them, so compare procTableCalls_ with its value at the start of the
        // test.
        lastProcTable_ = table;
        ++procTableCalls_;
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;  // the current folder before the test
    std::vector<std::string> variables_;
    sim::Workstation workstation_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    bool attached_ = false;
    static inline PGLCLTPROCTABLE lastProcTable_ = nullptr;
    static inline int procTableCalls_ = 0;
};

#endif
