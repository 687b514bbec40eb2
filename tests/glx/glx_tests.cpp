// libGL.so.1 driven as an X11 program drives it, on a virtual X server: what the board drew
// must appear in the X drawable, drawables follow their X windows, the configs describe the
// driver's pixel formats, and bad input gives GLX's errors instead of a crash or a hang.
// GoogleTest first: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "virtual_display.h"

// Drives the GLX and GL entry points against Xvfb servers and judges them by pixels read back with
// XGetImage and by the X errors that reach a handler. A listener gives each test its own root
// through environment variables before the fixture opens its connection. GlxTest records the
// windows and contexts its helpers make and releases them in TearDown, so a test that destroys one
// itself must keep the lists in step. Tests that need an unusual server start one of their own,
// and the exit test watches a separate program.
extern char** environ;

namespace {

// The first X error since the last reset, with the number of errors seen. A test that provokes two
// errors in turn must assign {} between them, or code and minor still describe the first.
struct CapturedError {
    int count = 0;
    int code = 0;
    int minor = 0;
};
CapturedError captured;

// Tests run as processes of their own and in parallel: each boots its workstation in a root of
// its own.
struct OwnRoot : ::testing::EmptyTestEventListener {
    // GoogleTest calls this before it constructs the fixture, so both variables are in place
    // before SetUp opens the display or the test makes a GLX call.
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::string root = std::string(GLX_TEST_ROOTS) + "/" + test.test_suite_name() + "." + test.name();
        // Names of parameterized tests contain slashes, which would turn into directories.
        // "SharedMemoryAndPlain/PresentTest.X/0" becomes "SharedMemoryAndPlain_PresentTest.X_0".
        // The strict comparison spares the slashes of GLX_TEST_ROOTS and the separator right after
        // it, which stands at exactly that offset.
        for (char& c : root) {
            if (c == '/' && &c > root.data() + std::strlen(GLX_TEST_ROOTS)) {
                c = '_';
            }
        }
        // The last argument overwrites an inherited value, or one left by an earlier test in the
        // same process.
        setenv("QX4R_ROOT", root.c_str(), 1);
        setenv("QX4R_REGISTRY", (root + ".reg").c_str(), 1);
    }
};
// The initializer runs during static initialization, so the listener is registered before the
// tests run. GoogleTest takes ownership of an appended listener, which is why nothing deletes it
// here.
const bool ownRootInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnRoot);
    return true;
}();

// Stands in for Xlib's default handler, which would print the error and end the process. Only the
// first error is stored, so that follow-on errors do not hide the cause; Xlib ignores the return
// value.
int Capture(Display*, XErrorEvent* event)
{
    if (captured.count++ == 0) {
        captured.code = event->error_code;
        captured.minor = event->minor_code;
    }
    return 0;
}

// Fixture with one connection per test. Whatever is in contexts and windows at the end is
// destroyed by TearDown, so objects that a test has already destroyed must not remain there.
class GlxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves dpy null. GoogleTest then leaves out the test body but still calls
        // TearDown, which has to cope with that.
        if (Server().name().empty()) {
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        }
        dpy = XOpenDisplay(Server().name().c_str());
        ASSERT_NE(dpy, nullptr) << "display [" << Server().name() << "]";
        XSetErrorHandler(&Capture);
        captured = {};
        int event = 0;
        // The server assigns the error base at run time, so GLX errors are compared as base plus
        // offset: GLXBadContext is base + 0, GLXBadDrawable base + 2. The event base is only taken
        // because the call wants somewhere to store it.
        XQueryExtension(dpy, "GLX", &glxMajor, &event, &glxErrorBase);
    }
    void TearDown() override
    {
        if (!dpy) {
            return;
        }
        // Released before anything is destroyed, because a context destroyed while current lives
        // on until its release, and its window should not vanish under it.
        glXMakeCurrent(dpy, None, nullptr);
        for (GLXContext context : contexts) {
            glXDestroyContext(dpy, context);
        }
        for (Window window : windows) {
            XDestroyWindow(dpy, window);
        }
        // Closing the connection also frees the colormaps made by MakeWindow, which are not
        // recorded anywhere.
        XCloseDisplay(dpy);
    }

    // Returns null when nothing matches; otherwise the caller must XFree the result. In these
    // lists GLX_RGBA and GLX_DOUBLEBUFFER stand alone, the sizes are followed by a minimum, and
    // None ends the list.
    XVisualInfo* Visual(bool doubleBuffer)
    {
        int doubled[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
        int single[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_DEPTH_SIZE, 1, None};
        return glXChooseVisual(dpy, DefaultScreen(dpy), doubleBuffer ? doubled : single);
    }

    // Creates, maps and records a window. The colormap is made for the same visual because X
    // refuses a window whose colormap belongs to another one.
    Window MakeWindow(XVisualInfo* visual, int width, int height)
    {
        XSetWindowAttributes attributes = {};
        attributes.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), visual->visual, AllocNone);
        // Side by side: XGetImage of a window covered by another is undefined.
        int x = 0;
        // The offset follows from the windows still recorded: the first goes to x 0, the second to
        // 200, the third to 400. Windows wider than 200 therefore overlap their neighbour.
        for (std::size_t i = 0; i < windows.size(); ++i) {
            x += 200;
        }
        Window window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, 0, width, height, 0, visual->depth,
                                      InputOutput, visual->visual, CWColormap, &attributes);
        XMapWindow(dpy, window);
        // Waits until the server has handled the requests, so the window exists for other
        // connections too and any creation error has already been reported.
        XSync(dpy, False);
        windows.push_back(window);
        return window;
    }

    GLXContext MakeContext(XVisualInfo* visual)
    {
        GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
        if (context) {
            contexts.push_back(context);
        }
        return context;
    }

    // A window of the given size with a context current on it.
    Window CurrentWindow(bool doubleBuffer, int width, int height)
    {
        // This function returns a value, so the ASSERT macros, which need a void function, cannot
        // be used. Failures are recorded with EXPECT, and a missing visual ends it with None.
        XVisualInfo* visual = Visual(doubleBuffer);
        EXPECT_NE(visual, nullptr);
        if (!visual) {
            return None;
        }
        Window window = MakeWindow(visual, width, height);
        GLXContext context = MakeContext(visual);
        XFree(visual);
        EXPECT_NE(context, nullptr);
        EXPECT_TRUE(glXMakeCurrent(dpy, window, context));
        return window;
    }

    // XGetImage is a round trip, so requests sent earlier on this connection are carried out
    // before the pixel is read. The mask drops the bits above the 24 colour bits, and the value
    // returned on failure has such bits set, so it can never equal an expected colour.
    unsigned long Pixel(Drawable drawable, int x, int y)
    {
        XImage* image = XGetImage(dpy, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return 0xDEADBEEF;
        }
        unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    static void Clear(float r, float g, float b)
    {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // With the default matrices this covers the middle and leaves the corners clear. In a 64 by 48
    // window it spans x 16 to 48 and, counted from the top, y from about 10 to 36, so (32, 24) is
    // red while (1, 1) and (62, 46) keep the clear colour.
    static void CentreTriangle()
    {
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_TRIANGLES);
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(0.5f, -0.5f);
        glVertex2f(0.0f, 0.6f);
        glEnd();
    }

    // Started by the first test that needs it, not while the tests are only listed.
    static VirtualDisplay& Server()
    {
        static VirtualDisplay server;
        return server;
    }
    Display* dpy = nullptr;
    int glxMajor = 0;
    int glxErrorBase = 0;
    std::vector<GLXContext> contexts;
    std::vector<Window> windows;
};


// ---- pictures ----------------------------------------------------------------------------------

class PresentTest : public GlxTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, and so before the first GLX call of the test.
        setenv("QX4R_GLX_SHM", GetParam(), 1);
        GlxTest::SetUp();
    }
};

TEST_P(PresentTest, SwapShowsTheBackBufferInTheWindow)
{
    Window window = CurrentWindow(true, 64, 48);
    Clear(0, 0, 1);
    CentreTriangle();
    EXPECT_NE(Pixel(window, 1, 1), 0x0000FFu) << "shown before the swap";
    glXSwapBuffers(dpy, window);
    EXPECT_EQ(Pixel(window, 1, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(window, 32, 24), 0xFF0000u);
    EXPECT_EQ(Pixel(window, 62, 46), 0x0000FFu);
    EXPECT_EQ(captured.count, 0);
}

// No swap takes place. Each step clears to a new colour, so a check can pass only if its own
// glFlush, glFinish or glXWaitGL brought the picture to the window.
TEST_P(PresentTest, SingleBufferedDrawingShowsAtFlushAndFinish)
{
    Window window = CurrentWindow(false, 40, 30);
    Clear(1, 1, 0);
    glFlush();
    EXPECT_EQ(Pixel(window, 20, 15), 0xFFFF00u);
    Clear(0, 1, 1);
    glFinish();
    EXPECT_EQ(Pixel(window, 20, 15), 0x00FFFFu);
    Clear(1, 0, 1);
    glXWaitGL();
    EXPECT_EQ(Pixel(window, 20, 15), 0xFF00FFu);
}

// The suffix in the test name is the index, not the value: "/0" runs with "1" and "/1" with "0".
INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, PresentTest, ::testing::Values("1", "0"));

TEST_F(GlxTest, TheDrawableFollowsItsWindowsSize)
{
    Window window = CurrentWindow(true, 50, 40);
    Clear(0, 0, 1);
    glXSwapBuffers(dpy, window);
    XResizeWindow(dpy, window, 120, 90);
    XSync(dpy, False);
    // GL does not change the viewport when a window is resized, so without this call the triangle
    // would still be placed for 50 by 40 pixels.
    glViewport(0, 0, 120, 90);
    Clear(0, 1, 0);
    CentreTriangle();
    glXSwapBuffers(dpy, window);
    // Both points lie outside the old 50 by 40 area, so they have the right colours only if the
    // drawable has grown with its window.
    EXPECT_EQ(Pixel(window, 118, 88), 0x00FF00u);
    EXPECT_EQ(Pixel(window, 60, 45), 0xFF0000u);
}

TEST_F(GlxTest, TwoWindowsKeepTheirOwnPictures)
{
    XVisualInfo* visual = Visual(true);
    ASSERT_NE(visual, nullptr);
    Window first = MakeWindow(visual, 60, 40);
    Window second = MakeWindow(visual, 60, 40);
    GLXContext context = MakeContext(visual);
    XFree(visual);
    ASSERT_TRUE(glXMakeCurrent(dpy, first, context));
    Clear(1, 0, 0);
    glXSwapBuffers(dpy, first);
    ASSERT_TRUE(glXMakeCurrent(dpy, second, context));
    Clear(0, 1, 0);
    glXSwapBuffers(dpy, second);
    ASSERT_TRUE(glXMakeCurrent(dpy, first, context));
    // Nothing was drawn for the first window since its last swap. This swap must show its own red
    // again and not the green drawn for the second.
    glXSwapBuffers(dpy, first);
    EXPECT_EQ(Pixel(first, 30, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(second, 30, 20), 0x00FF00u);
}

// Windows destroyed without a word to GLX must not keep their room on the board's screen: the
// board has no window clipping, so live windows placed over each other would share pixels.
TEST_F(GlxTest, DestroyedWindowsLeaveRoomForNewOnes)
{
    XVisualInfo* visual = Visual(true);
    ASSERT_NE(visual, nullptr);
    GLXContext context = MakeContext(visual);
    for (int i = 0; i < 40; ++i) {
        Window dead = MakeWindow(visual, 400, 400);
        // Taken off the list at once, so that TearDown does not destroy it again and the next
        // window is placed at x 0 too.
        windows.pop_back();
        ASSERT_TRUE(glXMakeCurrent(dpy, dead, context));
        Clear(0, 0, 1);
        glXSwapBuffers(dpy, dead);
        // Released while the window still exists. GLX gets no further call about this window, so
        // its room must be recovered without one.
        ASSERT_TRUE(glXMakeCurrent(dpy, None, nullptr));
        XDestroyWindow(dpy, dead);
    }
    windows.clear();
    Window first = MakeWindow(visual, 400, 400);
    Window second = MakeWindow(visual, 400, 400);
    XFree(visual);
    ASSERT_TRUE(glXMakeCurrent(dpy, first, context));
    Clear(1, 0, 0);
    glXSwapBuffers(dpy, first);
    ASSERT_TRUE(glXMakeCurrent(dpy, second, context));
    Clear(0, 1, 0);
    glXSwapBuffers(dpy, second);
    ASSERT_TRUE(glXMakeCurrent(dpy, first, context));
    glXSwapBuffers(dpy, first);
    // The second window starts at x 200 and covers part of the first. Column 100 is uncovered, so
    // the X server can return it; green here would mean that the two share pixels on the board.
    EXPECT_EQ(Pixel(first, 100, 100), 0xFF0000u);
    EXPECT_EQ(captured.count, 0);
}

TEST_F(GlxTest, PixmapsShowWhatWasDrawnAtFinish)
{
    XVisualInfo* visual = Visual(false);
    ASSERT_NE(visual, nullptr);
    Pixmap pixmap = XCreatePixmap(dpy, DefaultRootWindow(dpy), 32, 32, visual->depth);
    GLXPixmap glxPixmap = glXCreateGLXPixmap(dpy, visual, pixmap);
    GLXContext context = MakeContext(visual);
    XFree(visual);
    ASSERT_NE(glxPixmap, None);
    // The GLX pixmap is made current, but the check below reads the X pixmap behind it. The visual
    // is single-buffered, so glFinish is enough to deliver the picture.
    ASSERT_TRUE(glXMakeCurrent(dpy, glxPixmap, context));
    Clear(0, 0, 1);
    glFinish();
    EXPECT_EQ(Pixel(pixmap, 16, 16), 0x0000FFu);
    glXMakeCurrent(dpy, None, nullptr);
    glXDestroyGLXPixmap(dpy, glxPixmap);
    XFreePixmap(dpy, pixmap);
    EXPECT_EQ(captured.count, 0);
}

// The copy itself is the client driver's (its attribute groups); GLX checks the contexts.
TEST_F(GlxTest, CopyContextRefusesACurrentOrDeadTarget)
{
    XVisualInfo* visual = Visual(true);
    ASSERT_NE(visual, nullptr);
    Window window = MakeWindow(visual, 20, 20);
    GLXContext source = MakeContext(visual);
    GLXContext target = MakeContext(visual);
    XFree(visual);
    ASSERT_TRUE(glXMakeCurrent(dpy, window, source));
    glXCopyContext(dpy, source, target, GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(captured.count, 0);
    // The same pair the other way round: the target is now the context current on this thread,
    // which gives BadAccess.
    glXCopyContext(dpy, target, source, GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(captured.code, BadAccess);
    captured = {};
    // A non-null pointer that no glXCreateContext returned. It must be recognised as no context
    // and answered with an error.
    glXCopyContext(dpy, source, reinterpret_cast<GLXContext>(&captured), GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(captured.code, glxErrorBase + 0);  // GLXBadContext
}

// ---- configs, visuals, names ------------------------------------------------------------------

TEST_F(GlxTest, FbConfigsDescribeRgbaFormatsOnTrueColorVisuals)
{
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(dpy, DefaultScreen(dpy), &count);
    ASSERT_GT(count, 0);
    bool doubleWithDepthStencil = false;
    bool single = false;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        ASSERT_EQ(glXGetFBConfigAttrib(dpy, configs[i], GLX_RENDER_TYPE, &value), Success);
        // Only the RGBA bit is required; a config may have other render type bits as well.
        EXPECT_EQ(value & GLX_RGBA_BIT, GLX_RGBA_BIT);
        XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, configs[i]);
        ASSERT_NE(visual, nullptr);
        EXPECT_EQ(visual->c_class, TrueColor);
        int visualId = 0;
        glXGetFBConfigAttrib(dpy, configs[i], GLX_VISUAL_ID, &visualId);
        // Config, visual id and visual must agree, and the visual must be accepted by the older
        // glXGetConfig too.
        EXPECT_EQ(static_cast<VisualID>(visualId), visual->visualid);
        int useGl = 0;
        EXPECT_EQ(glXGetConfig(dpy, visual, GLX_USE_GL, &useGl), Success);
        EXPECT_TRUE(useGl);
        XFree(visual);
        int doubled = 0, depth = 0, stencil = 0, red = 0;
        glXGetFBConfigAttrib(dpy, configs[i], GLX_DOUBLEBUFFER, &doubled);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_DEPTH_SIZE, &depth);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_STENCIL_SIZE, &stencil);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_RED_SIZE, &red);
        EXPECT_EQ(red, 8);
        // These two flags gather over all configs: one double-buffered config with at least 24
        // depth and 8 stencil bits is enough, and so is one single-buffered config.
        doubleWithDepthStencil = doubleWithDepthStencil || (doubled && depth >= 24 && stencil >= 8);
        single = single || !doubled;
    }
    EXPECT_TRUE(doubleWithDepthStencil);
    EXPECT_TRUE(single);
    int value = 0;
    EXPECT_EQ(glXGetFBConfigAttrib(dpy, configs[0], 0x7777, &value), GLX_BAD_ATTRIBUTE);
    XFree(configs);
}

TEST_F(GlxTest, ChooseFbConfigKeepsToWhatWasAskedFor)
{
    struct Case {
        const char* what;
        std::vector<int> attributes;
        bool someMatch;
    };
    // Attribute and value pairs ended by None. Where someMatch is false, the call must return null
    // and a count of zero, not a near match.
    const Case cases[] = {
        {"double with depth", {GLX_DOUBLEBUFFER, True, GLX_DEPTH_SIZE, 1, None}, true},
        {"single", {GLX_DOUBLEBUFFER, False, None}, true},
        {"accumulation", {GLX_ACCUM_RED_SIZE, 1, None}, true},
        {"multisampling", {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4, None}, false},
        {"colour index", {GLX_RENDER_TYPE, GLX_COLOR_INDEX_BIT, None}, false},
        {"pbuffers", {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, None}, false},
        {"an unknown attribute", {0x7777, 1, None}, false},
    };
    for (const Case& c : cases) {
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), c.attributes.data(), &count);
        EXPECT_EQ(count > 0, c.someMatch) << c.what;
        EXPECT_EQ(configs != nullptr, c.someMatch) << c.what;
        for (int i = 0; i < count; ++i) {
            // The bound stops before the closing None: a list of five entries is read at 0 and 2
            // only.
            for (std::size_t a = 0; a + 1 < c.attributes.size(); a += 2) {
                int value = 0;
                glXGetFBConfigAttrib(dpy, configs[i], c.attributes[a], &value);
                // Double buffering must match exactly, while the other attributes checked here are
                // minimums that a config may exceed.
                if (c.attributes[a] == GLX_DOUBLEBUFFER) {
                    EXPECT_EQ(value, c.attributes[a + 1]) << c.what;
                } else {
                    EXPECT_GE(value, c.attributes[a + 1]) << c.what;
                }
            }
        }
        if (configs) {
            XFree(configs);
        }
    }
}

TEST_F(GlxTest, ChooseVisualFollowsGlx12Rules)
{
    int rgbaOnly[] = {GLX_RGBA, None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), rgbaOnly);
    ASSERT_NE(visual, nullptr);
    // Starts at 1, so the check below fails if the call leaves the variable untouched.
    int doubled = 1;
    EXPECT_EQ(glXGetConfig(dpy, visual, GLX_DOUBLEBUFFER, &doubled), Success);
    EXPECT_FALSE(doubled) << "without GLX_DOUBLEBUFFER only single-buffered visuals are considered";
    XFree(visual);
    // Without GLX_RGBA the list asks for a colour index visual, and none is expected.
    int colourIndex[] = {GLX_DOUBLEBUFFER, None};
    EXPECT_EQ(glXChooseVisual(dpy, DefaultScreen(dpy), colourIndex), nullptr);
    int unknown[] = {GLX_RGBA, 0x7777, 1, None};
    EXPECT_EQ(glXChooseVisual(dpy, DefaultScreen(dpy), unknown), nullptr);
    EXPECT_EQ(glXChooseVisual(dpy, 5, rgbaOnly), nullptr);
}

TEST_F(GlxTest, GetProcAddressKnowsGl11AndGlxNamesOnly)
{
    // Casting to void* lets functions of different types be compared with each other and with
    // null.
    auto find = [](const char* name) {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    };
    EXPECT_EQ(find("glBegin"), reinterpret_cast<void*>(&glBegin));
    EXPECT_EQ(find("glVertex3fv"), reinterpret_cast<void*>(&glVertex3fv));
    EXPECT_EQ(find("glXSwapBuffers"), reinterpret_cast<void*>(&glXSwapBuffers));
    EXPECT_EQ(reinterpret_cast<void*>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXMakeCurrent"))),
              reinterpret_cast<void*>(&glXMakeCurrent));
    // glGenBuffers came after GL 1.1. A null answer matters, because programs take any other
    // pointer as a sign that the function can be used.
    EXPECT_EQ(find("glGenBuffers"), nullptr);
    EXPECT_EQ(find("glXCreateContextAttribsARB"), nullptr);
    EXPECT_EQ(find(""), nullptr);
}

TEST_F(GlxTest, VersionAndStrings)
{
    int major = 0;
    int minor = 0;
    ASSERT_TRUE(glXQueryVersion(dpy, &major, &minor));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 3);
    EXPECT_TRUE(glXQueryExtension(dpy, nullptr, nullptr));
    EXPECT_STREQ(glXGetClientString(dpy, GLX_VERSION), "1.3");
    EXPECT_NE(glXQueryServerString(dpy, DefaultScreen(dpy), GLX_VENDOR), nullptr);
    EXPECT_EQ(glXGetClientString(dpy, 99), nullptr);
    EXPECT_NE(std::strstr(glXQueryExtensionsString(dpy, DefaultScreen(dpy)), "GLX_ARB_get_proc_address"), nullptr);
}

// ---- bad input and faults ----------------------------------------------------------------------

TEST(GlxNoDisplayTest, EveryCallRefusesANullDisplay)
{
    int attributes[] = {GLX_RGBA, None};
    // Starts at a value other than zero, so the later check proves that the failing call stored 0.
    int count = 7;
    EXPECT_FALSE(glXQueryExtension(nullptr, nullptr, nullptr));
    EXPECT_FALSE(glXQueryVersion(nullptr, nullptr, nullptr));
    EXPECT_EQ(glXChooseVisual(nullptr, 0, attributes), nullptr);
    EXPECT_EQ(glXGetFBConfigs(nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(glXCreateContext(nullptr, nullptr, nullptr, True), nullptr);
    EXPECT_FALSE(glXMakeCurrent(nullptr, None, nullptr));
    glXSwapBuffers(nullptr, 1);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(GlxTest, ReleasingWithNoneAndNullIsAllowed)
{
    CurrentWindow(true, 20, 20);
    EXPECT_TRUE(glXMakeCurrent(dpy, None, nullptr));
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(glXGetCurrentDrawable(), static_cast<GLXDrawable>(None));
    EXPECT_EQ(glXGetCurrentDisplay(), nullptr);
    EXPECT_EQ(captured.count, 0);
}

TEST_F(GlxTest, AContextWithoutADrawableIsBadMatch)
{
    XVisualInfo* visual = Visual(true);
    GLXContext context = MakeContext(visual);
    XFree(visual);
    EXPECT_FALSE(glXMakeCurrent(dpy, None, context));
    XSync(dpy, False);
    EXPECT_EQ(captured.code, BadMatch);
    EXPECT_EQ(captured.minor, 5);  // X_GLXMakeCurrent
}

TEST_F(GlxTest, ADrawableThatDoesNotExistIsGlxBadDrawable)
{
    XVisualInfo* visual = Visual(true);
    GLXContext context = MakeContext(visual);
    XFree(visual);
    // An id that no call in this test returned, so the server should know no drawable by it.
    EXPECT_FALSE(glXMakeCurrent(dpy, 0x3FFFFF, context));
    EXPECT_EQ(captured.code, glxErrorBase + 2);  // GLXBadDrawable
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(GlxTest, AWindowOfAnotherDepthIsBadMatch)
{
    XVisualInfo deep = {};
    if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &deep)) {
        GTEST_SKIP() << "the server has no 32-bit visual";
    }
    XVisualInfo* visual = Visual(true);
    ASSERT_NE(visual, nullptr);
    // With a 32-bit visual chosen the depths would agree, and there would be no mismatch to test.
    if (visual->depth == 32) {
        XFree(visual);
        GTEST_SKIP() << "the chosen visual is the 32-bit one";
    }
    GLXContext context = MakeContext(visual);
    XFree(visual);
    XSetWindowAttributes attributes = {};
    attributes.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), deep.visual, AllocNone);
    // The border pixel must be given because the depth may differ from the root window's. The
    // default copies the parent's border, which X then refuses with BadMatch, and that error would
    // be captured in place of the one expected from glXMakeCurrent.
    Window window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 20, 20, 0, 32, InputOutput, deep.visual,
                                  CWColormap | CWBorderPixel, &attributes);
    windows.push_back(window);
    XSync(dpy, False);
    EXPECT_FALSE(glXMakeCurrent(dpy, window, context));
    EXPECT_EQ(captured.code, BadMatch);
}

TEST_F(GlxTest, ADestroyedContextIsGlxBadContext)
{
    XVisualInfo* visual = Visual(true);
    Window window = MakeWindow(visual, 20, 20);
    // Not made through MakeContext, so that TearDown does not destroy it once more.
    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    XFree(visual);
    glXDestroyContext(dpy, context);
    EXPECT_FALSE(glXMakeCurrent(dpy, window, context));
    EXPECT_EQ(captured.code, glxErrorBase + 0);  // GLXBadContext
    captured = {};
    // A second destroy of the same handle must be reported like any other dead context.
    glXDestroyContext(dpy, context);
    EXPECT_EQ(captured.code, glxErrorBase + 0);
}

TEST_F(GlxTest, AContextCurrentOnAnotherThreadIsBadAccess)
{
    XVisualInfo* visual = Visual(true);
    Window window = MakeWindow(visual, 20, 20);
    GLXContext context = MakeContext(visual);
    XFree(visual);
    ASSERT_TRUE(glXMakeCurrent(dpy, window, context));
    // Starts as True, so only a refusal in the thread can make it False. The join ends the thread
    // before other and captured are read, and keeps both threads from using the connection at
    // once.
    Bool other = True;
    std::thread([&] { other = glXMakeCurrent(dpy, window, context); }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(captured.code, BadAccess);
    // Still current here, and still drawing.
    EXPECT_EQ(glXGetCurrentContext(), context);
    Clear(0, 1, 0);
    glXSwapBuffers(dpy, window);
    EXPECT_EQ(Pixel(window, 10, 10), 0x00FF00u);
}

TEST_F(GlxTest, AContextDestroyedWhileCurrentStaysUntilReleased)
{
    Window window = CurrentWindow(true, 20, 20);
    GLXContext context = glXGetCurrentContext();
    glXDestroyContext(dpy, context);
    // The handle is already destroyed, so TearDown must not see it. The context itself works until
    // the release below, after which the same handle is refused.
    contexts.clear();
    EXPECT_EQ(glXGetCurrentContext(), context);
    Clear(1, 0, 0);
    glXSwapBuffers(dpy, window);
    EXPECT_EQ(Pixel(window, 10, 10), 0xFF0000u);
    EXPECT_TRUE(glXMakeCurrent(dpy, None, nullptr));
    EXPECT_FALSE(glXMakeCurrent(dpy, window, context));
    EXPECT_EQ(captured.code, glxErrorBase + 0);
}

TEST_F(GlxTest, AWindowDestroyedWhileCurrentGivesGlxBadDrawableAtTheSwap)
{
    Window window = CurrentWindow(true, 30, 30);
    Clear(0, 0, 1);
    glXSwapBuffers(dpy, window);
    XDestroyWindow(dpy, window);
    windows.clear();
    // Makes sure the server has destroyed the window before drawing goes on, so the next swap
    // surely meets a missing drawable.
    XSync(dpy, False);
    Clear(1, 0, 0);
    CentreTriangle();
    glXSwapBuffers(dpy, window);
    EXPECT_EQ(captured.code, glxErrorBase + 2);  // GLXBadDrawable
    EXPECT_EQ(captured.minor, 11);               // X_GLXSwapBuffers
    // The context is still current although its window is gone; finishing must return all the
    // same.
    glFinish();
    EXPECT_TRUE(glXMakeCurrent(dpy, None, nullptr));
    captured = {};
    XVisualInfo* visual = Visual(true);
    Window fresh = MakeWindow(visual, 30, 30);
    XFree(visual);
    // The context that CurrentWindow made is used again: losing a window must not spoil it for a
    // new one.
    ASSERT_TRUE(glXMakeCurrent(dpy, fresh, contexts.front()));
    Clear(0, 1, 0);
    glXSwapBuffers(dpy, fresh);
    EXPECT_EQ(Pixel(fresh, 15, 15), 0x00FF00u);
    EXPECT_EQ(captured.count, 0);
}

TEST(GlxNoTrueColorTest, ADisplayWithoutTrueColorOffersNoVisual)
{
    // Composite is switched off because it can add a 32-bit TrueColor visual even to an 8-bit
    // screen.
    VirtualDisplay eightBit(8, "320x240", {"-extension", "Composite"});
    if (eightBit.name().empty()) {
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    Display* dpy = XOpenDisplay(eightBit.name().c_str());
    ASSERT_NE(dpy, nullptr);
    XVisualInfo wanted = {};
    wanted.c_class = TrueColor;
    int trueColour = 0;
    XVisualInfo* list = XGetVisualInfo(dpy, VisualClassMask, &wanted, &trueColour);
    for (int i = 0; i < trueColour; ++i) {
        // Shallow TrueColor visuals do not lead to a skip: the test goes on and expects GLX to
        // offer nothing for them either.
        if (list[i].depth >= 15) {
            XFree(list);
            XCloseDisplay(dpy);
            GTEST_SKIP() << "this Xvfb offers deep TrueColor visuals even on an 8-bit screen";
        }
    }
    if (list) {
        XFree(list);
    }
    int attributes[] = {GLX_RGBA, None};
    EXPECT_EQ(glXChooseVisual(dpy, 0, attributes), nullptr);
    int count = 5;
    EXPECT_EQ(glXGetFBConfigs(dpy, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(glXQueryExtension(dpy, nullptr, nullptr));
    XCloseDisplay(dpy);
}

// A server without GLX of its own still shows what the board draws: the rendering happens in the
// program. Only GLX's own error codes cannot be given (there is no GLX error base), so those
// calls fail with their message alone.
TEST(GlxServerWithoutGlxTest, RendersAndRefusesWithoutGlxErrors)
{
    VirtualDisplay plain(24, "320x240", {"-extension", "GLX"});
    if (plain.name().empty()) {
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    Display* dpy = XOpenDisplay(plain.name().c_str());
    ASSERT_NE(dpy, nullptr);
    int major = 0, event = 0, error = 0;
    if (XQueryExtension(dpy, "GLX", &major, &event, &error)) {
        XCloseDisplay(dpy);
        GTEST_SKIP() << "this Xvfb keeps its GLX extension";
    }
    XSetErrorHandler(&Capture);
    captured = {};
    // The answer is true although the server lacks the extension, because the library renders by
    // itself.
    EXPECT_TRUE(glXQueryExtension(dpy, nullptr, nullptr));
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    ASSERT_NE(visual, nullptr);
    XSetWindowAttributes window = {};
    window.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), visual->visual, AllocNone);
    Window id = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 30, 30, 0, visual->depth, InputOutput,
                              visual->visual, CWColormap, &window);
    XMapWindow(dpy, id);
    XSync(dpy, False);
    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    XFree(visual);
    ASSERT_TRUE(glXMakeCurrent(dpy, id, context));
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(dpy, id);
    XImage* image = XGetImage(dpy, id, 15, 15, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);
    EXPECT_FALSE(glXMakeCurrent(dpy, 0x3FFFFF, context));
    // Brings in any error still on its way, so that a count of zero really means none was raised.
    XSync(dpy, False);
    EXPECT_EQ(captured.count, 0);
    glXMakeCurrent(dpy, None, nullptr);
    glXDestroyContext(dpy, context);
    XDestroyWindow(dpy, id);
    XCloseDisplay(dpy);
}

// Threads draw into windows of their own at the same time, each with its own context.
TEST_F(GlxTest, ThreadsDrawIntoTheirOwnWindowsAtOnce)
{
    XVisualInfo* visual = Visual(true);
    ASSERT_NE(visual, nullptr);
    Window left = MakeWindow(visual, 64, 64);
    Window right = MakeWindow(visual, 64, 64);
    XFree(visual);
    std::string name = Server().name();
    // Reports through ok instead of asserting. If a step fails, ok is false, the frames are left
    // out and the cleanup below still runs for whatever was created.
    auto draw = [&name](Window window, float red, float green, bool* ok) {
        // A connection per thread, and a context made on it.
        Display* own = XOpenDisplay(name.c_str());
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        XVisualInfo* chosen = own ? glXChooseVisual(own, DefaultScreen(own), attributes) : nullptr;
        GLXContext context = chosen ? glXCreateContext(own, chosen, nullptr, True) : nullptr;
        if (chosen) {
            XFree(chosen);
        }
        *ok = context && glXMakeCurrent(own, window, context);
        for (int frame = 0; *ok && frame < 50; ++frame) {
            glClearColor(red, green, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            CentreTriangle();
            glXSwapBuffers(own, window);
        }
        if (own) {
            glXMakeCurrent(own, None, nullptr);
            if (context) {
                glXDestroyContext(own, context);
            }
            // Closing the connection waits for its outstanding requests, so the last frame is in
            // the window before the main thread reads it over its own connection.
            XCloseDisplay(own);
        }
    };
    bool leftOk = false;
    bool rightOk = false;
    // Each thread gets a window, colour and result flag of its own. The left background ends green
    // and the right one yellow, so a mix-up shows at (2, 2).
    std::thread a(draw, left, 0.0f, 1.0f, &leftOk);
    std::thread b(draw, right, 1.0f, 1.0f, &rightOk);
    a.join();
    b.join();
    EXPECT_TRUE(leftOk);
    EXPECT_TRUE(rightOk);
    EXPECT_EQ(Pixel(left, 2, 2), 0x00FF00u);
    EXPECT_EQ(Pixel(right, 2, 2), 0xFFFF00u);
    EXPECT_EQ(Pixel(left, 32, 32), 0xFF0000u);
    EXPECT_EQ(Pixel(right, 32, 32), 0xFF0000u);
}

// A program that leaves with a context current and nothing destroyed ends normally.
TEST_F(GlxTest, AProgramThatExitsWithoutCleaningUpEndsNormally)
{
    std::string display = "DISPLAY=" + Server().name();
    std::vector<std::string> words;
    for (char** variable = environ; *variable; ++variable) {
        // An inherited DISPLAY is dropped, so that the child finds just the entry for the test
        // server.
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0) {
            words.push_back(*variable);
        }
    }
    words.push_back(display);
    std::vector<char*> environment;
    // The pointers are taken only after the last word is added, since a growing vector moves its
    // strings and would leave them dangling.
    for (std::string& word : words) {
        environment.push_back(word.data());
    }
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GLX_EXIT_HELPER), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, GLX_EXIT_HELPER, nullptr, nullptr, argv, environment.data()), 0);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, its id once it has ended and -1 on
    // failure; the last two both end the loop.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        // Collects the killed child so that it does not remain as a zombie.
        waitpid(child, &status, 0);
        FAIL() << "the program hung at exit";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // The exit helper returns 2 without a display, 3 without a visual, 4 when the contexts or
    // making one current fail, and 5 when the pixel is wrong, so the value reported here names the
    // step.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
