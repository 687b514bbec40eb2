// Device contexts, windows and the hand-over to the display driver.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "standin/standin.h"

namespace {

// A display driver that records what GDI hands it.
struct FakeDriver {
    // Valid formats are numbered from 1 to this count, so 0 and 4 are both out of range. The tests
    // use it as the expected result of DescribePixelFormat and for the first invalid number.
    static constexpr int kFormats = 3;

    // Guards the four vectors below, since hooks can run on several threads at once. The tests
    // read the vectors without it, after the calls on their own thread have returned or the worker
    // threads were joined.
    std::mutex mutex;
    // Holds the arguments just as the hook got them. The two buffers are kept as addresses, not
    // contents, so compare them but don't read through them: in the two-thread test they point at
    // a loop variable that is long gone.
    struct EscapeCall {
        HDC hdc;
        HWND window;
        int escape;
        int inputSize;
        const void* input;
        int outputSize;
        void* output;
    };
    std::vector<EscapeCall> escapes;
    std::vector<HWND> changed;
    std::vector<HWND> destroyed;
    std::vector<std::pair<HDC, HWND>> swaps;
    // Atomic because Escape raises it before taking the mutex.
    std::atomic<int> mismatchedWindows{0};

    // The hooks are plain functions without a context argument, so they reach the running test's
    // recorder through this pointer. It must be set for as long as the driver is installed.
    static FakeDriver* current;

    static int Escape(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize, void* output)
    {
        // The driver may ask GDI about the DC while it works: the lock is not held.
        if (WindowFromDC(hdc) != window) {
            // A mismatch is counted here and checked by the tests at their end, because the hook
            // may be running on a worker thread.
            ++current->mismatchedWindows;
        }
        std::lock_guard<std::mutex> lock(current->mutex);
        current->escapes.push_back({hdc, window, escape, inputSize, input, outputSize, output});
        // The two results let a test see that the driver's answer comes back unchanged: OPENGL_CMD
        // yields 17, and another escape such as 0x51583401 yields -1.
        return escape == 4352 ? 17 : -1;
    }
    static int Describe(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor)
    {
        if (format < 1 || format > kFormats) {
            return 0;
        }
        // A null or undersized descriptor is left untouched, but the call still returns the format
        // count. A caller can therefore ask for the count alone with a size of 0 and no
        // descriptor.
        if (descriptor && bytes >= sizeof *descriptor) {
            std::memset(descriptor, 0, sizeof *descriptor);
            descriptor->nSize = sizeof *descriptor;
            // Gives each format a depth of its own, so a test can tell which one was described:
            // format 2 has 16 bits, format 3 has 24.
            descriptor->cColorBits = static_cast<BYTE>(8 * format);
        }
        return kFormats;
    }
    static void Changed(HWND window)
    {
        std::lock_guard<std::mutex> lock(current->mutex);
        current->changed.push_back(window);
    }
    static void Destroyed(HWND window)
    {
        std::lock_guard<std::mutex> lock(current->mutex);
        current->destroyed.push_back(window);
    }
    static BOOL Swap(HDC hdc, HWND window)
    {
        std::lock_guard<std::mutex> lock(current->mutex);
        current->swaps.emplace_back(hdc, window);
        return TRUE;
    }
};
FakeDriver* FakeDriver::current = nullptr;

// Installs a fresh FakeDriver and one window for each test. The window is destroyed before the
// driver is removed, so the recorder is still reachable when the Destroyed hook runs.
class GdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the hooks are installed, because each of them dereferences it.
        FakeDriver::current = &driver_;
        // Static, so that the table outlives the fixture whose SetUp handed over its address. It
        // holds only function pointers and can be shared by all tests; the state per test is in
        // driver_.
        static const standin::DisplayDriverHooks hooks = {FakeDriver::Escape, FakeDriver::Describe,
                                                         FakeDriver::Changed, FakeDriver::Destroyed, FakeDriver::Swap};
        standin::SetDisplayDriver(&hooks);
        // The tests below rely on these numbers: the client origin at (100, 50), the size of 640
        // by 480, and the topmost style.
        window_ = standin::CreateTestWindow(100, 50, 640, 480, WS_EX_TOPMOST);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        // DestroyedWindowIsGoneEverywhere has already destroyed the window by the time it gets
        // here.
        if (IsWindow(window_)) {
            standin::DestroyTestWindow(window_);
        }
        standin::SetDisplayDriver(nullptr);
        FakeDriver::current = nullptr;
    }

    FakeDriver driver_;
    HWND window_ = nullptr;
};

TEST_F(GdiTest, DisplayDCsAreMadeOnlyForTheDisplay)
{
    // It is enough that either name means the display, in any mix of case. The first, second and
    // last pairs name it as driver, the third as device with no driver at all.
    for (auto [driver, device] : {std::pair<const char*, const char*>{"DISPLAY", nullptr}, {"display", nullptr},
                                  {nullptr, "Display"}, {"Display", "\\\\.\\DISPLAY1"}}) {
        HDC hdc = CreateDCA(driver, device, nullptr, nullptr);
        ASSERT_NE(hdc, nullptr) << (driver ? driver : "") << "/" << (device ? device : "");
        EXPECT_EQ(WindowFromDC(hdc), nullptr);
        EXPECT_EQ(GetPixelFormat(hdc), 0);
        EXPECT_TRUE(DeleteDC(hdc));
        // The first DeleteDC ended the handle, so the second must fail with an error code and not
        // succeed quietly.
        EXPECT_FALSE(DeleteDC(hdc));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(CreateDCA("WINSPOOL", "printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);

    // The injected failures are used up one per call: two calls return null and the third works
    // again.
    standin::FailNextDisplayDCs(2);
    EXPECT_EQ(CreateDCA("DISPLAY", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCA("DISPLAY", nullptr, nullptr, nullptr), nullptr);
    HDC hdc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_NE(hdc, nullptr) << "only two were to fail";
    DeleteDC(hdc);
}

TEST_F(GdiTest, WindowDCsBelongToTheirWindow)
{
    HDC first = GetDC(window_);
    HDC second = GetDC(window_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each GetDC gives a new handle, even for the same window, so each has to be released by
    // itself.
    EXPECT_NE(first, second);
    EXPECT_EQ(WindowFromDC(first), window_);
    HWND other = standin::CreateTestWindow(0, 0, 10, 10);
    // The refused release must leave the DC alive. The next line proves it by releasing the same
    // DC through its real window.
    EXPECT_EQ(ReleaseDC(other, first), 0) << "not that window's DC";
    EXPECT_EQ(ReleaseDC(window_, first), 1);
    EXPECT_EQ(WindowFromDC(first), nullptr);
    EXPECT_EQ(ReleaseDC(window_, first), 0);
    // A window DC can also be ended with DeleteDC, without naming its window.
    EXPECT_TRUE(DeleteDC(second));
    standin::DestroyTestWindow(other);
    EXPECT_EQ(GetDC(other), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(GdiTest, ExtEscapeHandsEverythingToTheDriver)
{
    HDC windowDc = GetDC(window_);
    HDC displayDc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    char input[12] = {1, 2, 3};
    char output[48];
    EXPECT_EQ(ExtEscape(windowDc, OPENGL_CMD, sizeof input, input, sizeof output, output), 17);
    // This DC has no window, so the driver is given a null one. The negative result must pass
    // through and not be turned into a failure code of GDI.
    EXPECT_EQ(ExtEscape(displayDc, 0x51583401, 4, input, 0, nullptr), -1) << "the driver's result, as it is";
    ASSERT_EQ(driver_.escapes.size(), 2u);
    const auto& w = driver_.escapes[0];
    EXPECT_EQ(w.hdc, windowDc);
    EXPECT_EQ(w.window, window_);
    EXPECT_EQ(w.escape, OPENGL_CMD);
    EXPECT_EQ(w.inputSize, 12);
    // Compares addresses: the driver must get the caller's own buffers, not copies of them.
    EXPECT_EQ(w.input, input);
    EXPECT_EQ(w.outputSize, 48);
    EXPECT_EQ(w.output, output);
    const auto& d = driver_.escapes[1];
    EXPECT_EQ(d.hdc, displayDc);
    EXPECT_EQ(d.window, nullptr);
    EXPECT_EQ(d.escape, 0x51583401);
    EXPECT_EQ(driver_.mismatchedWindows.load(), 0);

    DeleteDC(displayDc);
    // Cleared first, so that the code checked below can only come from the failed escape.
    SetLastError(0);
    EXPECT_EQ(ExtEscape(displayDc, OPENGL_CMD, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(driver_.escapes.size(), 2u) << "a bad DC never reaches the driver";

    // Removed while windowDc is still valid, so the two zeros that follow come from the missing
    // driver and not from a bad handle.
    standin::SetDisplayDriver(nullptr);
    EXPECT_EQ(ExtEscape(windowDc, OPENGL_CMD, 0, nullptr, 0, nullptr), 0) << "no driver, no escapes";
    EXPECT_EQ(DescribePixelFormat(windowDc, 1, 0, nullptr), 0);
    ReleaseDC(window_, windowDc);
}

TEST_F(GdiTest, PixelFormatIsSetOncePerWindow)
{
    HDC hdc = GetDC(window_);
    SetLastError(0);
    EXPECT_EQ(GetPixelFormat(hdc), 0);
    // Just outside the range at both ends, plus a negative number: with three formats the upper
    // one is 4.
    for (int bad : {0, -1, FakeDriver::kFormats + 1}) {
        EXPECT_FALSE(SetPixelFormat(hdc, bad, nullptr)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    }
    EXPECT_TRUE(SetPixelFormat(hdc, 2, nullptr));
    EXPECT_EQ(GetPixelFormat(hdc), 2);
    EXPECT_TRUE(SetPixelFormat(hdc, 2, nullptr)) << "the same format again";
    // Once set, a window's format is final. Asking for the same one succeeds, asking for another
    // fails and leaves 2 in place.
    EXPECT_FALSE(SetPixelFormat(hdc, 3, nullptr)) << "another one";
    EXPECT_EQ(GetPixelFormat(hdc), 2);

    HDC another = GetDC(window_);
    EXPECT_EQ(GetPixelFormat(another), 2) << "the format is the window's, not the DC's";
    standin::WindowInfo info;
    ASSERT_TRUE(standin::GetWindowInfo(window_, &info));
    EXPECT_EQ(info.pixelFormat, 2);

    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // A display DC has no window to keep a format on, so even the valid format 1 is refused and
    // the getter goes on returning 0.
    EXPECT_FALSE(SetPixelFormat(display, 1, nullptr));
    EXPECT_EQ(GetPixelFormat(display), 0);

    PIXELFORMATDESCRIPTOR pfd;
    EXPECT_EQ(DescribePixelFormat(hdc, 1, 0, nullptr), FakeDriver::kFormats);
    EXPECT_EQ(DescribePixelFormat(hdc, 3, sizeof pfd, &pfd), FakeDriver::kFormats);
    EXPECT_EQ(pfd.cColorBits, 24);
    EXPECT_EQ(DescribePixelFormat(display, 2, sizeof pfd, &pfd), FakeDriver::kFormats);
    EXPECT_EQ(pfd.cColorBits, 16);
    EXPECT_EQ(DescribePixelFormat(hdc, 9, sizeof pfd, &pfd), 0);
    DeleteDC(display);
    ReleaseDC(window_, hdc);
    ReleaseDC(window_, another);
    // Zero also means that no format was set, so the last error is what tells a released DC from a
    // window without a format.
    EXPECT_EQ(GetPixelFormat(hdc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(GdiTest, WindowGeometryAndStyle)
{
    // Starts at -1 so that the zeros expected for left and top must have been written by the call.
    RECT rect = {-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(window_, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    POINT point = {5, 7};
    ASSERT_TRUE(ClientToScreen(window_, &point));
    // The window's position is added to the client point: 100 + 5 = 105 and 50 + 7 = 57.
    EXPECT_EQ(point.x, 105);
    EXPECT_EQ(point.y, 57);
    EXPECT_EQ(GetWindowLongA(window_, GWL_EXSTYLE), WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_EQ(standin::CreateTestWindow(0, 0, -1, 10), nullptr);
    HWND transparent = standin::CreateTestWindow(0, 0, 1, 1, WS_EX_TRANSPARENT);
    EXPECT_EQ(GetWindowLongA(transparent, GWL_EXSTYLE) & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);
    standin::DestroyTestWindow(transparent);
}

TEST_F(GdiTest, DriverHearsOfWindowChangesOnlyWhenSomethingChanged)
{
    // These are the position and size from SetUp, so both calls succeed without a notification.
    EXPECT_TRUE(standin::MoveTestWindow(window_, 100, 50));
    EXPECT_TRUE(standin::ResizeTestWindow(window_, 640, 480));
    EXPECT_TRUE(driver_.changed.empty());
    EXPECT_TRUE(standin::MoveTestWindow(window_, 120, 50));
    EXPECT_TRUE(standin::ResizeTestWindow(window_, 640, 400));
    EXPECT_TRUE(standin::ResizeTestWindow(window_, 640, 400));
    // Three calls gave two notifications: the move to x = 120 and the first resize to 400. The
    // repeated resize changed nothing.
    EXPECT_EQ(driver_.changed, (std::vector<HWND>{window_, window_}));
    EXPECT_FALSE(standin::ResizeTestWindow(window_, -5, 10));
    EXPECT_EQ(driver_.changed.size(), 2u);

    standin::WindowInfo info;
    ASSERT_TRUE(standin::GetWindowInfo(window_, &info));
    EXPECT_EQ(info.x, 120);
    EXPECT_EQ(info.y, 50);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.exStyle, static_cast<DWORD>(WS_EX_TOPMOST));
}

TEST_F(GdiTest, DestroyedWindowIsGoneEverywhere)
{
    // Taken before the window is destroyed, to show further down that the DC dies with it although
    // nobody released it.
    HDC hdc = GetDC(window_);
    ASSERT_TRUE(standin::DestroyTestWindow(window_));
    EXPECT_EQ(driver_.destroyed, (std::vector<HWND>{window_}));
    EXPECT_FALSE(IsWindow(window_));
    RECT rect;
    POINT point = {0, 0};
    SetLastError(0);
    EXPECT_FALSE(GetClientRect(window_, &rect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(ClientToScreen(window_, &point));
    EXPECT_EQ(GetWindowLongA(window_, GWL_EXSTYLE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(standin::MoveTestWindow(window_, 1, 1));
    EXPECT_FALSE(standin::ResizeTestWindow(window_, 1, 1));
    // A null result pointer is enough here because the window is already invalid and the call has
    // to fail.
    EXPECT_FALSE(standin::GetWindowInfo(window_, nullptr));
    EXPECT_FALSE(standin::DestroyTestWindow(window_));
    EXPECT_EQ(driver_.destroyed.size(), 1u);
    EXPECT_TRUE(driver_.changed.empty());
    EXPECT_EQ(WindowFromDC(hdc), nullptr) << "its DCs went with it";
    EXPECT_EQ(ExtEscape(hdc, OPENGL_CMD, 0, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(driver_.escapes.empty());
    HWND next = standin::CreateTestWindow(0, 0, 1, 1);
    EXPECT_NE(next, window_) << "handles are not reused";
    standin::DestroyTestWindow(next);
}

TEST_F(GdiTest, SwapsGoToTheDriverForWindowDCs)
{
    HDC hdc = GetDC(window_);
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_TRUE(standin::DisplaySwapBuffers(hdc));
    // Without a window there is nothing to swap, so the call fails before the driver is asked. The
    // count of one below confirms it.
    EXPECT_FALSE(standin::DisplaySwapBuffers(display));
    ASSERT_EQ(driver_.swaps.size(), 1u);
    EXPECT_EQ(driver_.swaps[0], std::make_pair(hdc, window_));
    standin::SetDisplayDriver(nullptr);
    EXPECT_FALSE(standin::DisplaySwapBuffers(hdc));
    DeleteDC(display);
    ReleaseDC(window_, hdc);
}

TEST_F(GdiTest, TwoThreadsWithTheirOwnWindowsRunAtOnce)
{
    constexpr int kCalls = 300;
    std::atomic<int> failures{0};
    // The index keeps the threads apart: 0 and 1 give x positions 0 and 100, pixel formats 1 and
    // 2, and different input bytes. Failures go into an atomic counter that the main thread checks
    // after joining.
    auto work = [&](int index) {
        HWND window = standin::CreateTestWindow(index * 100, 0, 64, 64);
        HDC hdc = GetDC(window);
        if (!SetPixelFormat(hdc, index + 1, nullptr)) {
            ++failures;
        }
        for (int i = 0; i < kCalls; ++i) {
            char input[4] = {static_cast<char>(index)};
            if (ExtEscape(hdc, OPENGL_CMD, sizeof input, input, 0, nullptr) != 17 || WindowFromDC(hdc) != window) {
                ++failures;
            }
            // The window was created at y = 0, so the first pass moves it nowhere. Passes 1 to 299
            // each change y.
            standin::MoveTestWindow(window, index * 100, i);
        }
        if (GetPixelFormat(hdc) != index + 1) {
            ++failures;
        }
        ReleaseDC(window, hdc);
        standin::DestroyTestWindow(window);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(driver_.mismatchedWindows.load(), 0);
    EXPECT_EQ(driver_.escapes.size(), 2u * kCalls);
    for (const auto& call : driver_.escapes) {
        EXPECT_NE(call.window, nullptr);
    }
    // Two threads with 299 real moves each make 598 notifications; the creation of a window and
    // the move to the same place add none.
    EXPECT_EQ(driver_.changed.size(), 2u * (kCalls - 1)) << "every move but the first changed the window";
    // Only the two workers' windows; the fixture's own is still alive at this point.
    EXPECT_EQ(driver_.destroyed.size(), 2u);
}

}  // namespace
