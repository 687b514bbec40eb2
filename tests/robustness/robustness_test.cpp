// Through the whole stack, on both paths: a program's non-finite or huge vertices, point sizes
// and line widths end in bounded work, draw only inside the window, and the next frame is right.
// A call that does not return within its bound ends the test program (a hung board cannot be
// stopped), which fails the test.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qx4r_loader.h"
#include "tests/fuzz/fuzz_gl.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace {

// Draws with extreme OpenGL values on a workstation booted afresh for each test, once with
// ORV_GL_UseSoftware at 0 and once at 1. The fixture opens a window and makes a context current; a
// test then draws its bad input, finishes it and reads the window back. All but the dropped-work
// test end by counting the white pixels of a known rectangle, which shows that no damage carried
// over. State that would disturb this count, other than sizes and smoothing, must be undone by the
// test itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kWidth = 32;
constexpr int kHeight = 24;

struct Path {
    const char* name;
    // Kept as text because it goes straight into setenv.
    const char* useSoftware;
};

class Robustness : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Armed before the boot and disarmed last in TearDown, so a hang while starting or
        // stopping is bounded too. The label reads like BothPaths/Robustness.SomeTest/GP.
        dog_.Arm(60, std::string(test->test_suite_name()) + "." + test->name());
        setenv("ORV_GL_UseSoftware", GetParam().useSoftware, 1);
        std::string error;
        sim::WorkstationOptions options;
        options.root = root_.path();
        ASSERT_TRUE(workstation_.Boot(options, &error)) << error;
        window_ = fuzz::MakeWindow(40, 40, kWidth, kHeight, 1);
        context_ = wglCreateContext(window_.dc);
        ASSERT_NE(context_, nullptr) << QxLoaderLastFailure();
        ASSERT_TRUE(wglMakeCurrent(window_.dc, context_));
        fuzz::WindowCoordinates(kWidth, kHeight);
        fuzz::ClearToBlack();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so there may be no context
        // to release.
        if (context_) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        QxLoaderUnload();
        fuzz::DestroyWindow(window_);
        workstation_.Shutdown();
        unsetenv("ORV_GL_UseSoftware");
        // Only the dropped-work test sets these two, but clearing them here keeps them from the
        // next test in the process even if that one stops early.
        unsetenv("ORV_GL_Nop");
        unsetenv("ORV_GL_TerminateMode");
        dog_.Disarm();
    }

    void Clear() { fuzz::ClearToBlack(); }
    // Finishes and counts the window's white pixels.
    int WhitePixels(const std::string&)
    {
        glFinish();
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        workstation_.display().ReadWindowPixels(window_.window, sim::FrameBuffer::Back, &rgba, &width, &height);
        int white = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            white += rgba[i] == 255 && rgba[i + 1] == 255 && rgba[i + 2] == 255;
        }
        return white;
    }
    // Puts back the sizes and smoothing that would change the rectangle's coverage, then clears
    // and redraws. Scissor, depth test, polygon mode, viewport and matrices are not reset, so
    // callers must restore those first.
    void ExpectKnownFrame(const std::string& after)
    {
        glPointSize(1);
        glLineWidth(1);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
        Clear();
        fuzz::KnownRectangle();
        EXPECT_EQ(WhitePixels("the known frame after " + after), 48) << after;
    }

    // Declared before the workstation so that it is destroyed after it: members go in reverse
    // order.
    fuzz::TempRoot root_{"robustness"};
    sim::Workstation workstation_;
    fuzz::Window window_;
    HGLRC context_ = nullptr;
    fuzz::Watchdog dog_;
};

// Holds only the first vertex of a primitive; the test adds three ordinary ones after it.
struct BadVertex {
    const char* name;
    GLenum mode;
    float x, y;
};

TEST_P(Robustness, NonFiniteAndHugeVerticesEndInBoundedWork)
{
    const BadVertex cases[] = {
        {"a triangle with a NaN vertex", GL_TRIANGLES, kNaN, 0},
        {"a triangle with an infinite vertex", GL_TRIANGLES, kInf, 0},
        {"a triangle with a vertex at minus infinity", GL_TRIANGLES, 3, -kInf},
        {"a triangle with a huge vertex", GL_TRIANGLES, 1e30f, 1e29f},
        {"a line with a NaN end", GL_LINES, kNaN, 4},
        {"a line with an infinite end", GL_LINES, kInf, kInf},
        {"a line strip reaching far out", GL_LINE_STRIP, -1e35f, 3e34f},
        {"a point at NaN", GL_POINTS, kNaN, kNaN},
        {"a polygon with an infinite vertex", GL_POLYGON, -kInf, 5},
    };
    for (bool smooth : {false, true}) {
        for (const BadVertex& c : cases) {
            std::string what = std::string(c.name) + (smooth ? ", antialiased" : "");
            SCOPED_TRACE(what);
            // Enabled in each round, because ExpectKnownFrame switches smoothing off at the end of
            // the previous one.
            if (smooth) {
                glEnable(GL_POLYGON_SMOOTH);
                glEnable(GL_LINE_SMOOTH);
                glEnable(GL_POINT_SMOOTH);
            }
            glColor3f(1, 0, 0);
            glBegin(c.mode);
            glVertex2f(c.x, c.y);
            // The same three vertices serve every mode. GL_TRIANGLES uses the first two with the
            // bad one and ignores the leftover fourth, GL_LINES makes two separate segments of
            // which only the first is bad, and the strip, points and polygon use all four.
            glVertex2f(20, 3);
            glVertex2f(4, 20);
            glVertex2f(25, 20);
            glEnd();
            WhitePixels(what);
            ExpectKnownFrame(what);
        }
    }
}

TEST_P(Robustness, AHugeViewportIsClampedAndDrawsInBoundedWork)
{
    // Each value fits in 32 bits, and so does the far edge: -1000000000 + 2000000000 = 1000000000.
    // With the identity projection the triangle covers half of this viewport, far more than the 32
    // by 24 window.
    glViewport(-1000000000, -1000000000, 2000000000, 2000000000);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glEnd();
    glEnable(GL_POLYGON_SMOOTH);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glEnd();
    glDisable(GL_POLYGON_SMOOTH);
    WhitePixels("a huge viewport");
    glViewport(0, 0, kWidth, kHeight);
    // glOrtho multiplies the current matrix, which is still the identity projection loaded above,
    // so no second glLoadIdentity is needed.
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    ExpectKnownFrame("a huge viewport");
}

TEST_P(Robustness, PointSizesAndLineWidthsAreClampedToTheImplementationsRanges)
{
    // Aliased points and lines are at most 10 pixels across (the top of GL_POINT_SIZE_RANGE and
    // of the widest GL_LINE_WIDTH_RANGE).
    glColor3f(1, 1, 1);
    glPointSize(1e6f);
    glBegin(GL_POINTS);
    glVertex2f(16.5f, 12.5f);
    glEnd();
    // A point clamped to 10 pixels covers 10 x 10 = 100, and around (16.5, 12.5) that square lies
    // wholly inside the window.
    EXPECT_EQ(WhitePixels("a point of size 1e6"), 100);
    Clear();
    glLineWidth(1e6f);
    glBegin(GL_LINES);
    glVertex2f(4.5f, 12.5f);
    glVertex2f(20.5f, 12.5f);
    glEnd();
    // From x 4.5 to 20.5 the line spans 16 columns, each 10 pixels high after clamping: 16 x 10 =
    // 160.
    EXPECT_EQ(WhitePixels("a line of width 1e6"), 160);
    Clear();
    // Antialiased ones keep to their own ranges.
    glEnable(GL_POINT_SMOOTH);
    // 3e38 is still finite, just below the largest float, while the line width below is a true
    // infinity, so both kinds of excess are tried.
    glPointSize(3e38f);
    glBegin(GL_POINTS);
    glVertex2f(16, 12);
    glEnd();
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(kInf);
    glBegin(GL_LINES);
    glVertex2f(1, 1);
    glVertex2f(30, 20);
    glEnd();
    WhitePixels("antialiased points and lines of enormous size");
    ExpectKnownFrame("enormous point sizes and line widths");
}

TEST_P(Robustness, PolygonOffsetsOfAnySizeAreAddedWithoutOverflow)
{
    // Offsets far beyond the depth range only saturate the depth (the sanitizer build checks
    // that no integer overflows on the way), plain and stippled, filled, as lines and points.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_POINT);
    glColor3f(1, 0, 0);
    // 3e9 is modest as a float but already above the largest 32-bit integer, 2147483647. The
    // factor is a quarter of the units, so it is huge as well and multiplies the slope of a
    // triangle whose vertices differ in depth.
    for (float units : {1e30f, -1e30f, 3e9f, -kInf}) {
        for (bool stippled : {false, true}) {
            for (GLenum mode : {GL_FILL, GL_LINE, GL_POINT}) {
                stippled ? glEnable(GL_POLYGON_STIPPLE) : glDisable(GL_POLYGON_STIPPLE);
                glPolygonMode(GL_FRONT_AND_BACK, mode);
                glPolygonOffset(units / 4, units);
                glBegin(GL_TRIANGLES);
                glVertex3f(1, 1, 0.9f);
                glVertex3f(30, 2, -0.9f);
                glVertex3f(3, 22, 0.5f);
                glEnd();
            }
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_POLYGON_STIPPLE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
    // Must be off before the known frame, or depths left by the offset triangles could reject the
    // rectangle.
    glDisable(GL_DEPTH_TEST);
    WhitePixels("huge polygon offsets");
    ExpectKnownFrame("huge polygon offsets");
}

TEST_P(Robustness, AScissorBoxBeyondTheIntegersClipsEverything)
{
    // Origin plus size is 4294967294, which a signed 32-bit sum would wrap to -2. The box starts
    // far right of and above the window, so the white triangle must leave 0 pixels.
    glScissor(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    glEnable(GL_SCISSOR_TEST);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(30, 0);
    glVertex2f(0, 20);
    glEnd();
    EXPECT_EQ(WhitePixels("a scissor box beyond the integers"), 0);
    // glClear obeys the scissor test too, so with it on the known frame could be neither cleared
    // nor drawn.
    glDisable(GL_SCISSOR_TEST);
    ExpectKnownFrame("a scissor box beyond the integers");
}

TEST_P(Robustness, WorkNopDroppedIsNotWaitedFor)
{
    // Nop 8 drops every buffer before it reaches the board; glFinish with TerminateMode 1 and
    // glGetError must not wait for completions that cannot come (the test's bound ends it).
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    // SetUp already started the loader without these variables. Unloading it lets the next
    // wglCreateContext start over with both in place, and the new context goes into context_ so
    // that TearDown releases it.
    QxLoaderUnload();
    setenv("ORV_GL_Nop", "8", 1);
    setenv("ORV_GL_TerminateMode", "1", 1);
    context_ = wglCreateContext(window_.dc);
    ASSERT_NE(context_, nullptr) << QxLoaderLastFailure();
    ASSERT_TRUE(wglMakeCurrent(window_.dc, context_));
    // Repeated so that a later round also runs with earlier dropped work behind it.
    for (int i = 0; i < 3; ++i) {
        glBegin(GL_TRIANGLES);
        glVertex2f(0, 0);
        glVertex2f(1, 0);
        glVertex2f(0, 1);
        glEnd();
        glFinish();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// Runs each test twice, with names ending in /GP or /host. GoogleTest needs these suffixes to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothPaths, Robustness,
                         ::testing::Values(Path{"GP", "0"}, Path{"host", "1"}),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace
