// Several windows with a context each, as CAD programs have them: made current in turn on one
// thread, or handed from thread to thread. Every command each context wrote reaches the board
// once and in order (counted on the board's trace), and each window shows what its own context
// drew. The board is slowed down on purpose, so that buffers are still in flight whenever a
// context is made current or released.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gp_commands.h"
#include "qx4r_loader.h"
#include "sim/workstation.h"
#include "standin/standin.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Each command the tests count is a glPolygonOffset whose factor names the window and the
// command's place in that window's sequence; it travels as a float, exact below 2^24.
constexpr float kPerWindow = 1000000.0f;

struct Window {
    int id = 0;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    uint32_t written = 0;  // counted commands written so far
};

// Keeps the board busy with pauses between the buffers it is given, until stopped.
class SlowBoard {
public:
    SlowBoard(sim::Board& board, std::chrono::microseconds pause) : board_(board)
    {
        thread_ = std::thread([this, pause] {
            while (!stop_.load()) {
                board_.WaitFor(board_.Queue([pause](sim::FrameMemories&) { std::this_thread::sleep_for(pause); }));
            }
        });
    }
    ~SlowBoard() { Stop(); }
    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    sim::Board& board_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WindowContextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qx4r-contexts-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        // Small buffers and few of them: many submissions, and buffers come round again soon.
        SetOption("SizeOfBuffer", "1024");
        SetOption("NumberOfBuffers", "3");
        std::string error;
        ASSERT_TRUE(workstation_.Boot({}, &error)) << error;
        workstation_.board().EnableTrace(true);
    }

    void TearDown() override
    {
        slow_.reset();
        wglMakeCurrent(nullptr, nullptr);
        for (Window& w : windows_) {
            if (w.context) {
                wglDeleteContext(w.context);
            }
            if (w.dc) {
                ReleaseDC(w.window, w.dc);
            }
            if (w.window) {
                standin::DestroyTestWindow(w.window);
            }
        }
        QxLoaderUnload();
        workstation_.Shutdown();
        for (const std::string& variable : variables_) {
            unsetenv(variable.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void SetOption(const std::string& name, const std::string& value)
    {
        std::string variable = "ORV_GL_" + name;
        setenv(variable.c_str(), value.c_str(), 1);
        variables_.push_back(variable);
    }

    void SlowDown(std::chrono::microseconds pause)
    {
        slow_ = std::make_unique<SlowBoard>(workstation_.board(), pause);
    }

    // `count` windows side by side, each with a double-buffered RGBA format and a context.
    void OpenWindows(int count)
    {
        windows_.resize(count);
        for (int i = 0; i < count; ++i) {
            Window& w = windows_[i];
            w.id = i;
            w.window = standin::CreateTestWindow(20 + i * (kWidth + 16), 40, kWidth, kHeight);
            ASSERT_NE(w.window, nullptr);
            w.dc = GetDC(w.window);
            PIXELFORMATDESCRIPTOR wanted = {};
            wanted.nSize = sizeof(wanted);
            wanted.nVersion = 1;
            wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
            wanted.iPixelType = PFD_TYPE_RGBA;
            wanted.cColorBits = 32;
            PIXELFORMATDESCRIPTOR chosen = {};
            int format = ChoosePixelFormat(w.dc, &wanted);
            ASSERT_NE(format, 0);
            ASSERT_TRUE(DescribePixelFormat(w.dc, format, sizeof(chosen), &chosen));
            ASSERT_TRUE(SetPixelFormat(w.dc, format, &chosen));
            w.context = wglCreateContext(w.dc);
            ASSERT_NE(w.context, nullptr) << QxLoaderLastFailure();
        }
    }

    // The window's own colours: the clear colour and the colour of the quad over its left half.
    static void Colours(int id, float clear[3], float quad[3])
    {
        clear[0] = 0.2f * (float)(id % 5);
        clear[1] = 0.25f * (float)(id % 4);
        clear[2] = 1.0f;
        quad[0] = 1.0f;
        quad[1] = 0.1f * (float)id;
        quad[2] = 0.0f;
    }

    // Counted commands and a picture, in the context current now.
    static void Draw(Window& w, uint32_t commands)
    {
        for (uint32_t i = 0; i < commands; ++i) {
            glPolygonOffset(kPerWindow * (float)w.id + (float)w.written++, 0.0f);
        }
        float clear[3], quad[3];
        Colours(w.id, clear, quad);
        glClearColor(clear[0], clear[1], clear[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(quad[0], quad[1], quad[2]);
        glBegin(GL_QUADS);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(0.0f, -1.0f);
        glVertex2f(0.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
    }

    // Every counted command of every window on the trace, once, in the order written.
    void ExpectEveryCommandOnce()
    {
        workstation_.board().WaitIdle();
        std::map<int, uint32_t> next;
        uint32_t out_of_order = 0;
        for (const sim::ExecutedCommand& command : workstation_.board().Trace()) {
            if (command.code != GpCode_PolygonOffset || command.data.size() != 2) {
                continue;
            }
            float factor;
            std::memcpy(&factor, &command.data[0], sizeof(factor));
            int id = (int)(factor / kPerWindow);
            uint32_t sequence = (uint32_t)(factor - kPerWindow * (float)id);
            if (sequence != next[id]) {
                if (out_of_order++ < 5) {
                    ADD_FAILURE() << "window " << id << ": command " << sequence << " where " << next[id]
                                  << " was due";
                }
            }
            next[id] = sequence + 1;
        }
        EXPECT_EQ(out_of_order, 0u);
        for (const Window& w : windows_) {
            EXPECT_EQ(next[w.id], w.written) << "window " << w.id << ": commands that never ran";
        }
        EXPECT_EQ(workstation_.board().Counters().malformedHeaders, 0u) << "buffers the board could not read";
    }

    // Each window's back buffer: the quad on the left, the clear colour on the right.
    void ExpectPictures()
    {
        workstation_.board().WaitIdle();
        for (const Window& w : windows_) {
            std::vector<uint8_t> rgba;
            int width = 0, height = 0;
            ASSERT_TRUE(workstation_.display().ReadWindowPixels(w.window, sim::FrameBuffer::Back, &rgba, &width,
                                                               &height));
            ASSERT_EQ(width, kWidth);
            ASSERT_EQ(height, kHeight);
            float clear[3], quad[3];
            Colours(w.id, clear, quad);
            auto expect = [&](int x, int y, const float colour[3]) {
                const uint8_t* p = &rgba[((size_t)y * kWidth + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(p[c], colour[c] * 255.0f, 1.5f)
                        << "window " << w.id << " pixel " << x << "," << y << " component " << c;
                }
            };
            expect(kWidth / 4, kHeight / 2, quad);
            expect(3 * kWidth / 4, kHeight / 2, clear);
        }
    }

    std::filesystem::path root_;
    std::vector<std::string> variables_;
    sim::Workstation workstation_;
    std::vector<Window> windows_;
    std::unique_ptr<SlowBoard> slow_;
};

// One thread, four windows, a context each, made current in turn with drawing in between and
// no flush of its own: each turn must start in a buffer the board is done with.
TEST_F(WindowContextsTest, ContextsTakingTurnsOnOneThreadLoseNothing)
{
    OpenWindows(4);
    SlowDown(std::chrono::microseconds(300));
    for (int round = 0; round < 40; ++round) {
        for (Window& w : windows_) {
            ASSERT_TRUE(wglMakeCurrent(w.dc, w.context)) << QxLoaderLastFailure();
            Draw(w, 60 + 17 * (uint32_t)((round + w.id) % 5));
        }
    }
    for (Window& w : windows_) {
        ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
        glFinish();
    }
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    slow_->Stop();
    for (const Window& w : windows_) {
        EXPECT_GE(w.written, 2400u);
    }
    ExpectEveryCommandOnce();
    ExpectPictures();
}

// A context bound for the first time on a thread whose buffers the board still holds: the
// buffers of the context before it are left alone until the board has read them.
TEST_F(WindowContextsTest, ASecondContextBoundWhileTheBoardHoldsBuffersLosesNothing)
{
    OpenWindows(3);
    for (int pass = 0; pass < 3; ++pass) {
        for (Window& w : windows_) {
            ASSERT_TRUE(wglMakeCurrent(w.dc, w.context)) << QxLoaderLastFailure();
            Draw(w, 1500);
            // Everything this context submits from here on waits on the board.
            workstation_.board().Queue(
                [](sim::FrameMemories&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
            glFlush();
        }
    }
    for (Window& w : windows_) {
        ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
        glFinish();
    }
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ExpectEveryCommandOnce();
    ExpectPictures();
}

struct HandOver {
    Window* windows = nullptr;
    int count = 0;
    uint32_t commands = 0;
    std::string failure;
};

// One thread's turn: every window's context current in turn, drawing, then released.
DWORD WINAPI DrawOnThisThread(LPVOID parameter)
{
    HandOver* work = static_cast<HandOver*>(parameter);
    for (int i = 0; i < work->count; ++i) {
        Window& w = work->windows[i];
        if (!wglMakeCurrent(w.dc, w.context)) {
            work->failure = std::string("wglMakeCurrent: ") + QxLoaderLastFailure();
            return 1;
        }
        for (uint32_t k = 0; k < work->commands; ++k) {
            glPolygonOffset(kPerWindow * (float)w.id + (float)w.written++, 0.0f);
        }
    }
    wglMakeCurrent(nullptr, nullptr);
    return 0;
}

// Contexts made current on one thread, released, and made current on the next thread after
// the one before has ended and given its buffers back: each context writes into the buffers of
// the thread it is current on.
TEST_F(WindowContextsTest, ContextsHandedFromThreadToThreadWriteIntoTheirNewThreadsBuffers)
{
    OpenWindows(3);
    SlowDown(std::chrono::microseconds(200));
    HandOver work;
    work.windows = windows_.data();
    work.count = (int)windows_.size();
    work.commands = 700;
    for (int thread = 0; thread < 8; ++thread) {
        HANDLE handle = CreateThread(nullptr, 0, DrawOnThisThread, &work, 0, nullptr);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(WaitForSingleObject(handle, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        ASSERT_TRUE(GetExitCodeThread(handle, &code));
        CloseHandle(handle);
        ASSERT_EQ(code, 0u) << work.failure;
    }
    // The pictures on the test's own thread, which takes every context over once more.
    for (Window& w : windows_) {
        ASSERT_TRUE(wglMakeCurrent(w.dc, w.context)) << QxLoaderLastFailure();
        Draw(w, 100);
        glFinish();
    }
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    slow_->Stop();
    ExpectEveryCommandOnce();
    ExpectPictures();
}

}  // namespace
