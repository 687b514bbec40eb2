// The OpenGL loader stand-in driven through a fake client driver module: finding and refusing
// drivers, contexts and their handles, the per-thread dispatch tables behind the exported entry
// points, thread notifications, swaps and pixel-format choice.
#include <windows.h>
#include <GL/gl.h>

#include "fake_icd_recorder.h"
#include "icd_interface.h"
#include "qx4r_loader.h"
#include "registry_names.h"

#include <standin/standin.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Published dispatch positions, written out here rather than taken from the generated table so
// that a mistake in the table shows.
constexpr int kNewListIndex = 0;
constexpr int kGenListsIndex = 5;
constexpr int kBeginIndex = 7;
constexpr int kColor4ubIndex = 35;
constexpr int kRectdIndex = 86;
constexpr int kVertex3fIndex = 136;
constexpr int kFlushIndex = 217;
constexpr int kGetErrorIndex = 261;
constexpr int kPushClientAttribIndex = 335;

// ---- a display driver that names the fake's registration and offers a few pixel formats ----
struct FakeDisplay {
    // When false, both the support query and the request itself are refused.
    bool answersGetInfo = true;
    // The empty char16_t literal turns the narrow name beside it into UTF-16 when the two are
    // joined.
    std::u16string driverName = u"" QX4R_OPENGL_DRIVER_NAME;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    // Counts refused requests too, but not support queries.
    int getInfoCalls = 0;
    int swaps = 0;
};
// The hooks are plain functions with no state of their own, so they share this object; SetUp
// replaces it for each test.
FakeDisplay display;

// Plays the display driver's side of driver discovery. QUERYESCSUPPORT says whether OPENGL_GETINFO
// is known, and OPENGL_GETINFO answers with the name under which the registry lists the OpenGL
// driver. A return of 0 means unsupported or failed.
int DisplayEscape(HDC, HWND, int escape, int inputSize, const void* input, int outputSize, void* output) {
    if (escape == QUERYESCSUPPORT) {
        DWORD asked = 0;
        if (inputSize < static_cast<int>(sizeof asked)) return 0;
        std::memcpy(&asked, input, sizeof asked);
        return asked == OPENGL_GETINFO && display.answersGetInfo ? 1 : 0;
    }
    if (escape == OPENGL_GETINFO) {
        ++display.getInfoCalls;
        OPENGL_INFO_INPUT request;
        // Both sizes are checked before anything is copied, so a short buffer is neither read nor
        // written.
        if (!display.answersGetInfo || inputSize < static_cast<int>(sizeof request) ||
            outputSize < static_cast<int>(sizeof(OPENGL_INFO_DRVNAME)))
            return 0;
        std::memcpy(&request, input, sizeof request);
        if (request.ulSubEsc != OPENGL_GETINFO_DRVNAME) return 0;
        OPENGL_INFO_DRVNAME answer;
        std::memset(&answer, 0, sizeof answer);
        answer.ulVersion = 2;
        answer.ulDriverVersion = 1;
        // The structure was zeroed above, so a name shorter than MAX_PATH ends in a zero; a longer
        // one is cut off.
        for (size_t i = 0; i < display.driverName.size() && i < MAX_PATH; ++i) answer.awch[i] = display.driverName[i];
        std::memcpy(output, &answer, sizeof answer);
        return 1;
    }
    return 0;
}

// Format numbers start at 1, so number n is formats[n - 1]. Success returns the number of formats,
// even when the descriptor is null or too small to fill, and an empty list refuses every number.
int DisplayDescribePixelFormat(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor) {
    const int count = static_cast<int>(display.formats.size());
    if (format < 1 || format > count) return 0;
    if (descriptor != nullptr && bytes >= sizeof *descriptor) *descriptor = display.formats[format - 1];
    return count;
}

void DisplayWindowChanged(HWND) {}
void DisplayWindowDestroyed(HWND) {}
BOOL DisplaySwap(HDC, HWND) {
    // Tells the tests whether a swap ended up here or was done by the OpenGL driver.
    ++display.swaps;
    return TRUE;
}

const standin::DisplayDriverHooks kDisplayHooks = {&DisplayEscape, &DisplayDescribePixelFormat,
                                                   &DisplayWindowChanged, &DisplayWindowDestroyed,
                                                   &DisplaySwap};

PIXELFORMATDESCRIPTOR Format(DWORD flags, BYTE type, BYTE colour, BYTE alpha, BYTE depth, BYTE stencil,
                             BYTE accum) {
    // Fields without a parameter stay 0, so two descriptors differ only in what a test sets.
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = flags;
    pfd.iPixelType = type;
    pfd.cColorBits = colour;
    pfd.cAlphaBits = alpha;
    pfd.cDepthBits = depth;
    pfd.cStencilBits = stencil;
    pfd.cAccumBits = accum;
    return pfd;
}

constexpr DWORD kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

// The position in this list, counted from 1, is the pixel format number the tests use. The
// ChoosePixelFormat cases depend on the order and on each format's differences, such as format 1
// being the only one with accumulation bits.
std::vector<PIXELFORMATDESCRIPTOR> StandardFormats() {
    return {
        Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 8, 24, 8, 64),  // 1
        Format(kWindowGl, PFD_TYPE_RGBA, 32, 8, 24, 8, 0),                      // 2
        Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 0, 24, 0, 0),  // 3
        Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 8, 0, 0, 0),    // 4
        Format(PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI, PFD_TYPE_RGBA, 24, 0, 0, 0, 0),  // 5
    };
}

// Calls an entry point with every argument zero (null for pointers).
template <class R, class... A>
void CallWithZeros(R (*entry)(A...)) {
    // The parameter types are deduced from the entry point, and A() makes a zero or null value of
    // each, so one template serves every signature.
    entry(A()...);
}

std::string DriverDir() {
    return FAKE_ICD_DIR;
}

// ---- the fixture: a fresh workstation root and registry, the fake display driver, a window
class LoaderTest : public ::testing::Test {
public:
    // Each test gets its own root, registry file and display state, so nothing a test registers is
    // seen by the next. With QX4R_DRIVER_DIR unset, a bare module name is looked for beside the
    // loader.
    void SetUp() override {
        char pattern[] = "/tmp/qx4r-loader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ + "/registry.reg").c_str(), 1);
        unsetenv("QX4R_DRIVER_DIR");
        // Comes after the environment changes, so that the registry is read from the new file
        // rather than from the one used before.
        standin::ReloadRegistry();
        display = FakeDisplay();
        display.formats = StandardFormats();
        standin::SetDisplayDriver(&kDisplayHooks);
        // The recorder lives as long as the process, so its events and settings would otherwise
        // carry over from the test before.
        fakeicd::Reset();
        window_ = standin::CreateTestWindow(10, 20, 64, 48);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        ASSERT_NE(dc_, nullptr);
        // wglCreateContext refuses a device context without a pixel format, so the main window
        // gets format 1 here.
        ASSERT_TRUE(SetPixelFormat(dc_, 1, &display.formats[0]));
    }

    // Runs in the reverse order of use: the context is released while the driver is still loaded,
    // the driver goes before the windows, and the windows go before the display hooks they call.
    // The registry is reloaded last, once the variables no longer point at the removed folder.
    void TearDown() override {
        wglMakeCurrent(nullptr, nullptr);
        QxLoaderUnload();
        for (auto& [window, dc] : extraWindows_) {
            ReleaseDC(window, dc);
            standin::DestroyTestWindow(window);
        }
        ReleaseDC(window_, dc_);
        standin::DestroyTestWindow(window_);
        standin::SetDisplayDriver(nullptr);
        unsetenv("QX4R_DRIVER_DIR");
        std::filesystem::remove_all(root_);
        unsetenv("QX4R_REGISTRY");
        unsetenv("QX4R_ROOT");
        standin::ReloadRegistry();
    }

    // Registers `module` (REG_SZ unless another type is given) as the display driver's OpenGL
    // driver.
    void Register(const std::string& module, DWORD type = REG_SZ) {
        // ASSERT macros return from the function they stand in, so a failure here ends Register
        // but not the test that called it.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_DRIVERS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (type == REG_SZ) {
            ASSERT_EQ(RegSetValueExA(key, QX4R_OPENGL_DRIVER_NAME, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(module.c_str()),
                                     static_cast<DWORD>(module.size() + 1)),
                      ERROR_SUCCESS);
        } else {
            // For other types the module name is ignored and a number is stored, which is enough
            // for the loader to find a value of the wrong type.
            DWORD value = 7;
            ASSERT_EQ(RegSetValueExA(key, QX4R_OPENGL_DRIVER_NAME, 0, type, reinterpret_cast<const BYTE*>(&value),
                                     sizeof value),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // The path contains slashes, so no driver folder has to be set.
    void RegisterFake() { Register(FAKE_ICD_PATH); }

    // Uses EXPECT because ASSERT needs a function that returns void. In a fresh driver the first
    // context is the fake's 101 with table 0, which many tests rely on.
    HGLRC CreateCurrent() {
        HGLRC context = wglCreateContext(dc_);
        EXPECT_NE(context, nullptr) << QxLoaderLastFailure();
        EXPECT_TRUE(wglMakeCurrent(dc_, context)) << QxLoaderLastFailure();
        return context;
    }

    // Another window with its own DC and pixel format.
    HDC ExtraDc(int pixelFormat) {
        HWND window = standin::CreateTestWindow(100, 100, 32, 32);
        HDC dc = GetDC(window);
        // TearDown releases the DC and destroys the window from this list, so callers keep only
        // the DC.
        extraWindows_.push_back({window, dc});
        EXPECT_TRUE(SetPixelFormat(dc, pixelFormat, &display.formats[pixelFormat - 1]));
        return dc;
    }

    std::string root_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    std::vector<std::pair<HWND, HDC>> extraWindows_;
};

// ---- finding and loading the driver -----------------------------------------------------------

TEST_F(LoaderTest, FindsTheDriverThroughTheEscapeAndTheRegistryAndInitialisesIt) {
    // A name without a slash is joined to the driver folder and gets the ending .so.
    Register("fake_icd");
    setenv("QX4R_DRIVER_DIR", DriverDir().c_str(), 1);
    EXPECT_FALSE(QxLoaderDriverLoaded());

    HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr) << QxLoaderLastFailure();
    EXPECT_TRUE(QxLoaderDriverLoaded());
    EXPECT_EQ(display.getInfoCalls, 1);
    // The entry point runs for the process first, then the interface version is checked.
    EXPECT_EQ(fakeicd::Events(), (std::vector<std::string>{"DllInitialize(1)", "DrvValidateVersion(2)",
                                                           "DrvCreateContext"}));
    ASSERT_EQ(fakeicd::InitCalls().size(), 1u);
    // The driver is initialised on the thread that asked for the context, not on a helper thread.
    EXPECT_EQ(fakeicd::InitCalls()[0].thread, GetCurrentThreadId());

    // Loaded once: the next context needs neither the escape nor another initialisation.
    HGLRC second = wglCreateLayerContext(dc_, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, context);
    EXPECT_EQ(display.getInfoCalls, 1);
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(1)"), 1);
    EXPECT_EQ(fakeicd::CountOf("DrvCreateLayerContext(1)"), 1);
}

TEST_F(LoaderTest, ARegisteredNameWithASlashIsUsedAsThePath) {
    RegisterFake();
    // The folder does not exist, so success shows that it was not put in front of the registered
    // path.
    setenv("QX4R_DRIVER_DIR", "/nonexistent", 1);
    EXPECT_NE(wglCreateContext(dc_), nullptr) << QxLoaderLastFailure();
}

struct RefusalCase {
    const char* what;
    // Receives the fixture because Register is one of its members; cases that only change the
    // display driver ignore it.
    std::function<void(LoaderTest&)> arrange;
    DWORD error;
    std::string reason;  // part of QxLoaderLastFailure
};

class LoaderRefusalTest : public LoaderTest {
protected:
    // Runs one refusal and then restores the driver folder and the display's answers. The registry
    // is not restored, so a value registered by one case is still there for the next.
    void Check(const RefusalCase& refusal) {
        SCOPED_TRACE(refusal.what);
        fakeicd::Reset();
        refusal.arrange(*this);
        // Cleared first, so the error seen below must come from this call and not from an earlier
        // case.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(wglCreateContext(dc_), nullptr);
        EXPECT_EQ(GetLastError(), refusal.error);
        EXPECT_NE(std::string(QxLoaderLastFailure()).find(refusal.reason), std::string::npos)
            << "failure text: " << QxLoaderLastFailure();
        // A refused driver does not count as loaded, which lets the next case go through discovery
        // again.
        EXPECT_FALSE(QxLoaderDriverLoaded());
        unsetenv("QX4R_DRIVER_DIR");
        display.answersGetInfo = true;
        display.driverName = u"" QX4R_OPENGL_DRIVER_NAME;
    }
};

TEST_F(LoaderRefusalTest, RefusesDriversThatCannotBeFoundOrLoadedWithAReason) {
    // With no driver folder set, the failure text has to name this path in the loader's own
    // folder.
    const std::string loaderDefault = std::string(LOADER_DIR) + "/no_such_driver.so";
    const RefusalCase cases[] = {
        {"display driver without OPENGL_GETINFO", [](LoaderTest&) { display.answersGetInfo = false; },
         ERROR_NOT_SUPPORTED, "OPENGL_GETINFO"},
        {"empty driver name", [](LoaderTest&) { display.driverName.clear(); }, ERROR_INVALID_DATA,
         "empty OpenGL driver name"},
        {"no registration key", [](LoaderTest&) {}, ERROR_FILE_NOT_FOUND, "cannot be opened"},
        {"registration of the wrong type", [](LoaderTest& t) { t.Register("", REG_DWORD); }, ERROR_INVALID_DATA,
         "not a REG_SZ value"},
        {"empty registration", [](LoaderTest& t) { t.Register(""); }, ERROR_INVALID_DATA, "names no module"},
        {"name not registered",
         [](LoaderTest&) { display.driverName = u"Some Other Driver"; }, ERROR_FILE_NOT_FOUND,
         "\"Some Other Driver\""},
        {"missing file in the driver folder",
         [](LoaderTest& t) {
             // The expected text joins the folder, this name and .so, which shows that the message
             // gives the full path tried.
             t.Register("no_such_driver");
             setenv("QX4R_DRIVER_DIR", "/nonexistent/drivers", 1);
         },
         ERROR_MOD_NOT_FOUND, "/nonexistent/drivers/no_such_driver.so"},
        {"missing file beside the loader", [](LoaderTest& t) { t.Register("no_such_driver"); },
         ERROR_MOD_NOT_FOUND, loaderDefault},
        {"missing export", [](LoaderTest& t) { t.Register(FAKE_ICD_NO_SET_CONTEXT_PATH); }, ERROR_PROC_NOT_FOUND,
         "does not export DrvSetContext"},
        {"version refused", [](LoaderTest& t) { t.Register(FAKE_ICD_BAD_VERSION_PATH); }, ERROR_REVISION_MISMATCH,
         "DrvValidateVersion returned FALSE"},
        {"process attach fails", [](LoaderTest& t) { t.Register(FAKE_ICD_INIT_FAILS_PATH); },
         ERROR_DLL_INIT_FAILED, "DllInitialize for the process returned FALSE"},
    };
    // The registry starts empty; the cases that need a key create it, so run the keyless ones
    // first.
    for (const RefusalCase& refusal : cases) Check(refusal);
}

TEST_F(LoaderRefusalTest, ARefusedVersionDetachesTheDriverAgain) {
    Register(FAKE_ICD_BAD_VERSION_PATH);
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    // Reason 1 is process attach and 0 is process detach. The driver was already attached when it
    // refused the version, so it has to be told to detach before it is closed.
    EXPECT_EQ(fakeicd::Events(),
              (std::vector<std::string>{"DllInitialize(1)", "DrvValidateVersion(2)", "DllInitialize(0)"}));
}

TEST_F(LoaderRefusalTest, AContextNeedsAPixelFormatAndADeviceContext) {
    RegisterFake();
    // A DC made for the whole display has no pixel format set, unlike the one of the test window.
    HDC plain = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglCreateContext(plain), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    EXPECT_NE(std::string(QxLoaderLastFailure()).find("no pixel format"), std::string::npos);
    DeleteDC(plain);

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglCreateContext(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The fake is registered, so this shows that both arguments are checked before any driver is
    // loaded.
    EXPECT_FALSE(QxLoaderDriverLoaded());
}

// The first attempt fails for want of a registration. The second works without any reset, so the
// loader must not remember a failed search.
TEST_F(LoaderRefusalTest, ALaterAttemptLoadsTheDriverOnceItIsRegistered) {
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    RegisterFake();
    EXPECT_NE(wglCreateContext(dc_), nullptr) << QxLoaderLastFailure();
    EXPECT_TRUE(QxLoaderDriverLoaded());
}

TEST_F(LoaderRefusalTest, TheDriverRefusingAContextIsReported) {
    RegisterFake();
    fakeicd::TheConfig().failCreate = true;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_NE(std::string(QxLoaderLastFailure()).find("refused to create a context"), std::string::npos);
    // Only the context was refused. The driver passed its own checks and stays loaded, unlike in
    // the refusals above.
    EXPECT_TRUE(QxLoaderDriverLoaded());
}

// ---- dispatch through the exported entry points ----------------------------------------------

// Every exported entry point, called with zero arguments, in dispatch order.
struct EntryPoint {
    const char* name;
    int index;
    // A plain function pointer works because the lambdas in the table capture nothing.
    void (*call)();
};
// Built from the same list as the fake's tables, but here each name is pasted onto gl to take the
// address of the exported function.
const EntryPoint kEntryPoints[] = {
#define GL_ENTRY(index, slot, ret, name, params, args) {"gl" #name, index, [] { CallWithZeros(&gl##name); }},
#include "gl_api.inc"
#undef GL_ENTRY
};

TEST_F(LoaderTest, EveryEntryPointCallsItsOwnEntryOfTheCurrentTable) {
    RegisterFake();
    CreateCurrent();
    ASSERT_EQ(std::size(kEntryPoints), 336u);
    for (size_t i = 0; i < std::size(kEntryPoints); ++i) {
        const EntryPoint& entry = kEntryPoints[i];
        SCOPED_TRACE(entry.name);
        // The position in the list must equal the stated index, so a gap, a repeat or a swapped
        // pair in the list is caught before the call is judged.
        EXPECT_EQ(entry.index, static_cast<int>(i));
        entry.call();
        EXPECT_EQ(fakeicd::LastCall().index, entry.index);
        EXPECT_EQ(fakeicd::LastCall().table, 0);
    }
    // Together with the checks in the loop, 336 calls for 336 entries shows that each one reached
    // the driver exactly once.
    EXPECT_EQ(fakeicd::LastCall().count, 336);
}

// The fake adds up the arguments it receives, so one number checks them all. For glRectd, 0.5 +
// 1.25 - 2.0 + 3.0 gives 2.75. The values are exact in binary, and the indices come from the
// constants above rather than from the shared list.
TEST_F(LoaderTest, ArgumentsAndResultsPassThroughTheEntryPoints) {
    RegisterFake();
    CreateCurrent();
    struct Case {
        const char* what;
        std::function<void()> call;
        int index;
        double sum;
    };
    const Case cases[] = {
        {"glNewList", [] { glNewList(5, GL_COMPILE); }, kNewListIndex, 5.0 + GL_COMPILE},
        {"glBegin", [] { glBegin(GL_TRIANGLES); }, kBeginIndex, GL_TRIANGLES},
        {"glColor4ub", [] { glColor4ub(1, 2, 3, 250); }, kColor4ubIndex, 256.0},
        {"glRectd", [] { glRectd(0.5, 1.25, -2.0, 3.0); }, kRectdIndex, 2.75},
        {"glVertex3f", [] { glVertex3f(1.5f, 2.0f, -4.0f); }, kVertex3fIndex, -0.5},
        {"glPushClientAttrib", [] { glPushClientAttrib(0x3); }, kPushClientAttribIndex, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(fakeicd::LastCall().index, c.index);
        EXPECT_DOUBLE_EQ(fakeicd::LastCall().argumentSum, c.sum);
    }
    // The fake returns table * 1000 + index, so with table 0 the result is the index itself.
    EXPECT_EQ(glGenLists(3), static_cast<GLuint>(kGenListsIndex));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(kGetErrorIndex));
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "fake table 0");
}

TEST_F(LoaderTest, WithoutACurrentContextTheEntryPointsDoNothing) {
    // Before any driver is loaded, and after a context was released.
    glVertex3f(1, 2, 3);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
    EXPECT_EQ(glGenLists(1), 0u);
    // The count is 0 because the calls never reached the fake; their zero and null results come
    // from the loader.
    EXPECT_EQ(fakeicd::LastCall().count, 0);

    RegisterFake();
    CreateCurrent();
    glBegin(GL_POINTS);
    EXPECT_EQ(fakeicd::LastCall().count, 1);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    glBegin(GL_POINTS);
    glFlush();
    EXPECT_EQ(glGetError(), 0u);
    // Still 1 from the glBegin before the release, so the three calls after it went nowhere.
    EXPECT_EQ(fakeicd::LastCall().count, 1);
}

TEST_F(LoaderTest, SetProcTableReplacesTheThreadsTable) {
    RegisterFake();
    CreateCurrent();
    glVertex3f(0, 0, 0);
    EXPECT_EQ(fakeicd::LastCall().table, 0);

    // The fake calls the callback it was given in DrvSetContext, which works only on a thread that
    // has made a context current.
    ASSERT_TRUE(fakeicd::Patch(2));
    glVertex3f(0, 0, 0);
    EXPECT_EQ(fakeicd::LastCall().table, 2);
    glPushClientAttrib(0);
    EXPECT_EQ(fakeicd::LastCall().table, 2);
    EXPECT_EQ(fakeicd::LastCall().index, kPushClientAttribIndex);

    // A table with the wrong count is not taken.
    ASSERT_TRUE(fakeicd::Patch(fakeicd::kBadTable));
    glVertex3f(0, 0, 0);
    EXPECT_EQ(fakeicd::LastCall().table, 2);
}

// The fake installs table 2 through the callback while DrvSetContext is still running and then
// returns table 0. The returned table is applied later, so it wins.
TEST_F(LoaderTest, ATableSetInsideMakeCurrentIsReplacedByTheReturnedOne) {
    RegisterFake();
    fakeicd::TheConfig().patchDuringSetContext = 2;
    CreateCurrent();
    glBegin(GL_LINES);
    EXPECT_EQ(fakeicd::LastCall().table, 0);
}

// Covers a null table and tables with fewer and with more entries than 336. In each case the bind
// fails, nothing is current and entry points stay without effect.
TEST_F(LoaderTest, MakeCurrentFailsWhenTheDriverGivesNoTableOrAWrongSizedOne) {
    RegisterFake();
    HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* what;
        bool failSetContext;
        int entries;
        DWORD error;
    };
    const Case cases[] = {
        {"no table", true, 336, ERROR_INVALID_HANDLE},
        {"306 entries", false, 306, ERROR_INVALID_DATA},
        {"337 entries", false, 337, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeicd::TheConfig().failSetContext = c.failSetContext;
        fakeicd::TheConfig().setContextEntries = c.entries;
        // Searching from here keeps a release recorded in an earlier round from satisfying this
        // one.
        const int before = static_cast<int>(fakeicd::Events().size());
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(wglMakeCurrent(dc_, context));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        // The driver's half of the binding is undone as well.
        EXPECT_GE(fakeicd::Find("DrvReleaseContext(101)", before), 0);
        glVertex3f(1, 1, 1);
        EXPECT_EQ(fakeicd::LastCall().count, 0);
    }
    fakeicd::TheConfig().failSetContext = false;
    fakeicd::TheConfig().setContextEntries = 336;
    // The same handle works once the driver behaves, so the failed attempts did no harm to the
    // context.
    EXPECT_TRUE(wglMakeCurrent(dc_, context));
    glVertex3f(1, 1, 1);
    EXPECT_EQ(fakeicd::LastCall().count, 1);
}

// ---- threads --------------------------------------------------------------------------------

TEST_F(LoaderTest, EachThreadCallsThroughItsOwnTable) {
    // Both threads have a context of the same driver, and the different tables tell them apart.
    // The main thread's call may run before, during or after the other's without changing the
    // result.
    RegisterFake();
    HGLRC first = CreateCurrent();  // the fake's table 0
    HGLRC second = wglCreateContext(dc_);  // its table 1
    ASSERT_NE(second, nullptr);
    HDC otherDc = ExtraDc(1);

    fakeicd::Call otherCall;
    HGLRC otherCurrent = nullptr;
    // Starts as TRUE so that the check below fails if the thread never stores its result.
    BOOL takenFirst = TRUE;
    DWORD takenFirstError = 0;
    std::thread other([&] {
        takenFirst = wglMakeCurrent(otherDc, first);
        // Read straight away, since the last error belongs to this thread and later calls may
        // change it.
        takenFirstError = GetLastError();
        ASSERT_TRUE(wglMakeCurrent(otherDc, second));
        otherCurrent = wglGetCurrentContext();
        glVertex3f(1, 2, 3);
        // Call records are kept per thread, so this one has to be copied out before the thread
        // ends.
        otherCall = fakeicd::LastCall();
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    });
    glColor4ub(1, 1, 1, 1);
    other.join();

    EXPECT_FALSE(takenFirst);
    EXPECT_EQ(takenFirstError, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(otherCurrent, second);
    EXPECT_EQ(otherCall.table, 1);
    EXPECT_EQ(otherCall.index, kVertex3fIndex);
    EXPECT_EQ(otherCall.count, 1);
    EXPECT_EQ(fakeicd::LastCall().table, 0);
    EXPECT_EQ(fakeicd::LastCall().index, kColor4ubIndex);
    // The other thread's failed attempt and its own binding left this thread's context alone.
    EXPECT_EQ(wglGetCurrentContext(), first);
    EXPECT_EQ(wglGetCurrentDC(), dc_);
}

// Returns 1 when the context cannot be made current, 2 when the call did not reach the driver
// once, and 0 on success.
DWORD WINAPI ThreadUsingContext(LPVOID parameter) {
    auto* args = static_cast<std::pair<HDC, HGLRC>*>(parameter);
    if (!wglMakeCurrent(args->first, args->second)) return 1;
    glBegin(GL_POINTS);
    return fakeicd::LastCall().count == 1 ? 0 : 2;  // ends with the context still current
}

DWORD WINAPI ThreadReportingItsId(LPVOID parameter) {
    *static_cast<DWORD*>(parameter) = GetCurrentThreadId();
    return 0;
}

DWORD RunThread(LPTHREAD_START_ROUTINE start, void* parameter) {
    HANDLE thread = CreateThread(nullptr, 0, start, parameter, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // A value that neither thread function returns, so a failed query cannot pass for success.
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    CloseHandle(thread);
    return code;
}

// CreateThread announces a thread to a loaded driver when it starts and when it ends, on that
// thread itself. The test runs such a thread before loading, while loaded and after unloading, and
// only the middle one may be reported.
TEST_F(LoaderTest, ThreadsMadeWithCreateThreadAttachAndDetachOnThemselves) {
    DWORD before = 0;
    RunThread(&ThreadReportingItsId, &before);  // no driver yet: nobody to tell
    EXPECT_TRUE(fakeicd::InitCalls().empty());

    RegisterFake();
    ASSERT_NE(wglCreateContext(dc_), nullptr);
    DWORD id = 0;
    RunThread(&ThreadReportingItsId, &id);
    // Threads started with std::thread are not announced, so the count below stays at three.
    std::thread unannounced([] {});
    unannounced.join();

    auto inits = fakeicd::InitCalls();
    ASSERT_EQ(inits.size(), 3u);
    EXPECT_EQ(inits[0].reason, static_cast<DWORD>(DLL_PROCESS_ATTACH));
    EXPECT_EQ(inits[1].reason, static_cast<DWORD>(DLL_THREAD_ATTACH));
    EXPECT_EQ(inits[1].thread, id);
    EXPECT_EQ(inits[2].reason, static_cast<DWORD>(DLL_THREAD_DETACH));
    EXPECT_EQ(inits[2].thread, id);

    QxLoaderUnload();
    RunThread(&ThreadReportingItsId, &id);
    inits = fakeicd::InitCalls();
    // The only addition is the process detach, so the thread run after the unload was not
    // reported.
    ASSERT_EQ(inits.size(), 4u);
    EXPECT_EQ(inits[3].reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
}

TEST_F(LoaderTest, DllInitializeCallsNeverOverlap) {
    RegisterFake();
    ASSERT_NE(wglCreateContext(dc_), nullptr);
    std::vector<HANDLE> threads;
    // Sized before any thread starts, so the addresses handed out stay valid and each thread
    // writes its own element.
    std::vector<DWORD> ids(8);
    for (DWORD& id : ids) threads.push_back(CreateThread(nullptr, 0, &ThreadReportingItsId, &id, 0, nullptr));
    for (HANDLE thread : threads) {
        // Waiting for every thread means that all the detach calls have been recorded before they
        // are counted.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(2)"), 8);
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(3)"), 8);
    // The fake yields just after entering, which gives an unserialised second call a chance to be
    // noticed.
    EXPECT_FALSE(fakeicd::InitOverlapSeen());
}

TEST_F(LoaderTest, AnEndingThreadReleasesItsContextSoOthersCanUseIt) {
    RegisterFake();
    HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr);
    std::pair<HDC, HGLRC> args{dc_, context};
    // The thread ends with the context still current, so any release must come from the loader.
    EXPECT_EQ(RunThread(&ThreadUsingContext, &args), 0u);
    const int release = fakeicd::Find("DrvReleaseContext(101)");
    EXPECT_GE(release, 0);
    // The release has to come before the thread detach, because at detach the fake forgets what it
    // holds for that thread.
    EXPECT_LT(release, fakeicd::Find("DllInitialize(3)"));
    EXPECT_TRUE(wglMakeCurrent(dc_, context)) << QxLoaderLastFailure();

    // A thread the system does not announce gives the context up too, on the loader's side.
    HGLRC second = wglCreateContext(dc_);
    std::thread plain([&] { EXPECT_TRUE(wglMakeCurrent(dc_, second)); });
    plain.join();
    // Without that, the context would still belong to a thread that no longer exists and this call
    // would fail as busy.
    EXPECT_TRUE(wglMakeCurrent(dc_, second)) << QxLoaderLastFailure();
}

// ---- release, delete and handles ----------------------------------------------------------------

TEST_F(LoaderTest, ReleasingFallsBackToTheDoNothingTable) {
    RegisterFake();
    HGLRC context = CreateCurrent();
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc_);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // The driver is told once for the one context that was current.
    EXPECT_EQ(fakeicd::CountOf("DrvReleaseContext(101)"), 1);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    // Releasing with nothing current succeeds and does not bother the driver.
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(fakeicd::CountOf("DrvReleaseContext(101)"), 1);
}

TEST_F(LoaderTest, MakingAnotherContextCurrentReleasesTheFirst) {
    RegisterFake();
    HGLRC first = CreateCurrent();
    HGLRC second = wglCreateContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(dc_, second));
    // Neighbouring events show that the old context is released immediately before the new one is
    // set, with no other driver call between.
    EXPECT_EQ(fakeicd::Find("DrvReleaseContext(101)"), fakeicd::Find("DrvSetContext(102)") - 1);
    glEnd();
    EXPECT_EQ(fakeicd::LastCall().table, 1);
    // Making the current context current again needs no release.
    ASSERT_TRUE(wglMakeCurrent(dc_, second));
    EXPECT_EQ(fakeicd::CountOf("DrvReleaseContext(102)"), 0);
    // The driver is asked to set the context again even though it is already current.
    EXPECT_EQ(fakeicd::CountOf("DrvSetContext(102)"), 2);
    ASSERT_TRUE(wglMakeCurrent(dc_, first));
    glEnd();
    EXPECT_EQ(fakeicd::LastCall().table, 0);
}

TEST_F(LoaderTest, DeletingACurrentContextReleasesItFirst) {
    RegisterFake();
    HGLRC context = CreateCurrent();
    ASSERT_TRUE(wglDeleteContext(context));
    // The delete follows the release directly, so the driver never deletes a context that is still
    // bound.
    EXPECT_EQ(fakeicd::Find("DrvReleaseContext(101)") + 1, fakeicd::Find("DrvDeleteContext(101)"));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    glVertex3f(0, 0, 0);
    EXPECT_EQ(fakeicd::LastCall().count, 0);

    // The handle is gone for good.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wglMakeCurrent(dc_, context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Still 1, so the second delete was refused by the loader without asking the driver.
    EXPECT_EQ(fakeicd::CountOf("DrvDeleteContext(101)"), 1);
}

TEST_F(LoaderTest, AContextCurrentOnAnotherThreadCannotBeDeleted) {
    RegisterFake();
    HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr);
    std::thread other([&] { ASSERT_TRUE(wglMakeCurrent(dc_, context)); });
    other.join();  // gives the context up on its way out
    ASSERT_TRUE(wglMakeCurrent(dc_, context));

    // Starts as TRUE so that only a real refusal passes the check below.
    BOOL deleted = TRUE;
    DWORD error = 0;
    std::thread deleter([&] {
        deleted = wglDeleteContext(context);
        error = GetLastError();
    });
    deleter.join();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BUSY));
    // The refusal comes from the loader, so the driver's context is untouched and the owning
    // thread can delete it afterwards.
    EXPECT_EQ(fakeicd::CountOf("DrvDeleteContext(101)"), 0);
    EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(LoaderTest, MakeCurrentRefusesBadArgumentsAndLeavesNothingCurrent) {
    RegisterFake();
    HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr);
    // Format 2 differs from the format 1 under which the context was created.
    HDC otherFormat = ExtraDc(2);
    HDC plain = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    struct Case {
        const char* what;
        HDC dc;
        HGLRC context;
        DWORD error;
    };
    const Case cases[] = {
        {"unknown handle", dc_, reinterpret_cast<HGLRC>(uintptr_t{0x7777}), ERROR_INVALID_HANDLE},
        {"no DC", nullptr, context, ERROR_INVALID_HANDLE},
        {"DC of another pixel format", otherFormat, context, ERROR_INVALID_PIXEL_FORMAT},
        {"DC without a pixel format", plain, context, ERROR_INVALID_PIXEL_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A context is made current at the start of each round, so the null check at its end shows
        // that a refused call also drops what was current before.
        ASSERT_TRUE(wglMakeCurrent(dc_, context));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(wglMakeCurrent(c.dc, c.context));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(std::string(QxLoaderLastFailure()), "");
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
    }
    DeleteDC(plain);
}

TEST_F(LoaderTest, ContextCallsCheckTheirHandles) {
    RegisterFake();
    HGLRC first = wglCreateContext(dc_);
    HGLRC second = wglCreateContext(dc_);
    // A value the loader never handed out, used to show that handles are looked up rather than
    // passed on.
    HGLRC bogus = reinterpret_cast<HGLRC>(uintptr_t{0x5555});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(wglShareLists(first, second));
    // The fake's own numbers appear here, so the loader has translated both handles and kept
    // source and target in order.
    EXPECT_EQ(fakeicd::CountOf("DrvShareLists(101,102)"), 1);
    EXPECT_TRUE(wglCopyContext(second, first, 0x3));
    EXPECT_EQ(fakeicd::CountOf("DrvCopyContext(102,101,3)"), 1);

    const std::function<BOOL()> calls[] = {
        [&] { return wglShareLists(first, bogus); }, [&] { return wglShareLists(nullptr, second); },
        [&] { return wglCopyContext(bogus, first, 1); }, [&] { return wglDeleteContext(bogus); },
        [&] { return wglDeleteContext(nullptr); },
    };
    for (const auto& call : calls) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Still 1 after the calls with bad handles, so neither bad share reached the driver.
    EXPECT_EQ(fakeicd::CountOf("DrvShareLists(101,102)"), 1);
}

TEST_F(LoaderTest, GetProcAddressAsksTheDriver) {
    SetLastError(ERROR_SUCCESS);
    // The loader does not load a driver just to answer this call, unlike the layer calls.
    EXPECT_EQ(wglGetProcAddress("glFakeExtension"), nullptr);  // no driver yet
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    RegisterFake();
    CreateCurrent();
    PROC extension = wglGetProcAddress("glFakeExtension");
    ASSERT_NE(extension, nullptr);
    // Calling the result proves that the pointer is the driver's function and not merely non-null.
    EXPECT_EQ(extension(), 42);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglGetProcAddress("glNoSuchThing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The unknown name was passed to the driver, and the error checked above is the one it set.
    EXPECT_EQ(fakeicd::CountOf("DrvGetProcAddress(glNoSuchThing)"), 1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(LoaderTest, LayerPlaneCallsReachTheDriver) {
    RegisterFake();
    LAYERPLANEDESCRIPTOR plane;
    std::memset(&plane, 0, sizeof plane);
    // The first layer call finds and loads the driver as a context creation would.
    EXPECT_TRUE(wglDescribeLayerPlane(dc_, 1, 1, sizeof plane, &plane)) << QxLoaderLastFailure();
    EXPECT_EQ(plane.iLayerPlane, 1);
    // Format, layer and size are passed on unchanged.
    EXPECT_EQ(fakeicd::CountOf("DrvDescribeLayerPlane(1,1," + std::to_string(sizeof plane) + ")"), 1);

    COLORREF colours[4] = {};
    EXPECT_EQ(wglGetLayerPaletteEntries(dc_, 1, 10, 4, colours), 4);
    // Entries start at 10, so the fourth colour is 13.
    EXPECT_EQ(colours[3], 13u);
    EXPECT_EQ(wglSetLayerPaletteEntries(dc_, 1, 0, 2, colours), 2);
    // The final 10 is the first colour read back above, so the array itself reached the driver.
    EXPECT_EQ(fakeicd::CountOf("DrvSetLayerPaletteEntries(1,0,2,10)"), 1);
    EXPECT_TRUE(wglRealizeLayerPalette(dc_, 1, TRUE));
    EXPECT_EQ(fakeicd::CountOf("DrvRealizeLayerPalette(1,1)"), 1);

    CreateCurrent();
    // Cleared so that the flush found below can only come from the layer swap.
    fakeicd::ClearCalls();
    EXPECT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_OVERLAY1));
    EXPECT_EQ(fakeicd::CountOf("DrvSwapLayerBuffers(2)"), 1);
    EXPECT_EQ(fakeicd::LastCall().index, kFlushIndex);
}

TEST_F(LoaderTest, ADriverWithoutTheOptionalExportsRefusesOnlyThoseCalls) {
    Register(FAKE_ICD_MINIMAL_PATH);
    HGLRC first = wglCreateContext(dc_);
    ASSERT_NE(first, nullptr) << QxLoaderLastFailure();
    // Without DrvCreateContext the loader creates the context as layer 0, the main plane.
    EXPECT_EQ(fakeicd::CountOf("DrvCreateLayerContext(0)"), 1);
    HGLRC second = wglCreateContext(dc_);
    // Each lambda turns its result into a bool, since some of these calls return BOOL and one
    // returns a procedure pointer.
    const std::function<bool()> calls[] = {
        [&] { return wglShareLists(first, second) == FALSE; },
        [&] { return wglCopyContext(first, second, 1) == FALSE; },
        [&] { return wglGetProcAddress("glFakeExtension") == nullptr; },
        [&] { return wglDescribeLayerPlane(dc_, 1, 1, 0, nullptr) == FALSE; },
        [&] { return wglRealizeLayerPalette(dc_, 1, TRUE) == FALSE; },
        [&] { return wglSwapLayerBuffers(dc_, 1) == FALSE; },
    };
    for (const auto& call : calls) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(call());
        // The failure is given as a missing procedure, which tells it apart from a bad handle.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    // Without DrvSwapBuffers the display driver swaps.
    ASSERT_TRUE(wglMakeCurrent(dc_, first));
    EXPECT_TRUE(SwapBuffers(dc_));
    // A missing DrvSwapBuffers is not treated as an error, unlike the missing exports above.
    EXPECT_EQ(display.swaps, 1);
}

// ---- SwapBuffers ---------------------------------------------------------------------------

TEST_F(LoaderTest, SwapBuffersFlushesTheCurrentContextThenAsksTheDriver) {
    RegisterFake();
    CreateCurrent();
    fakeicd::ClearCalls();
    EXPECT_TRUE(SwapBuffers(dc_));
    EXPECT_EQ(fakeicd::LastCall().index, kFlushIndex);
    // The fake's swap is no dispatch entry, so the one call counted here is the flush.
    EXPECT_EQ(fakeicd::LastCall().count, 1);
    EXPECT_EQ(fakeicd::CountOf("DrvSwapBuffers"), 1);
    // The driver left the swap to the display driver.
    EXPECT_EQ(display.swaps, 1);

    fakeicd::TheConfig().swapResult = TRUE;
    EXPECT_TRUE(SwapBuffers(dc_));
    EXPECT_EQ(fakeicd::CountOf("DrvSwapBuffers"), 2);
    // Still 1: once the driver returns TRUE the display driver must not swap again.
    EXPECT_EQ(display.swaps, 1);

    // Another window's DC: nothing of this thread's context to flush.
    HDC other = ExtraDc(1);
    fakeicd::ClearCalls();
    EXPECT_TRUE(SwapBuffers(other));
    EXPECT_EQ(fakeicd::LastCall().count, 0);
}

TEST_F(LoaderTest, SwapBuffersWithoutADriverGoesToTheDisplayDriver) {
    EXPECT_TRUE(SwapBuffers(dc_));
    EXPECT_EQ(display.swaps, 1);
    // A null DC is refused even though no driver is involved.
    EXPECT_FALSE(SwapBuffers(nullptr));
}

// ---- unloading ----------------------------------------------------------------------------

TEST_F(LoaderTest, UnloadDetachesForgetsContextsAndAllowsAFreshLoad) {
    RegisterFake();
    HGLRC context = CreateCurrent();
    QxLoaderUnload();
    EXPECT_FALSE(QxLoaderDriverLoaded());
    // The driver's process detach detaches this thread; the loader releases nothing itself.
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(0)"), 1);
    // An unload with a context still current sends a process detach and no release.
    EXPECT_EQ(fakeicd::CountOf("DrvReleaseContext(101)"), 0);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    glVertex3f(0, 0, 0);
    EXPECT_EQ(fakeicd::LastCall().count, 0);
    EXPECT_FALSE(wglMakeCurrent(dc_, context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HGLRC fresh = wglCreateContext(dc_);
    ASSERT_NE(fresh, nullptr);
    // The reloaded fake numbers its first context 101 again, yet the loader's handle differs, so
    // an old handle cannot reach the new context by accident.
    EXPECT_NE(fresh, context);
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(1)"), 2);
    QxLoaderUnload();
    QxLoaderUnload();  // nothing left to unload
    // Two loads and two detaches, so the extra unload had no effect.
    EXPECT_EQ(fakeicd::CountOf("DllInitialize(0)"), 2);
}

// ---- ChoosePixelFormat --------------------------------------------------------------------------

TEST_F(LoaderTest, ChoosePixelFormatPicksTheClosestFormat) {
    struct Case {
        const char* what;
        PIXELFORMATDESCRIPTOR want;
        int format;
    };
    const Case cases[] = {
        {"double-buffered RGBA with depth", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 24, 0, 16, 0, 0), 1},
        {"single-buffered RGBA", Format(kWindowGl, PFD_TYPE_RGBA, 24, 0, 16, 0, 0), 2},
        {"buffering does not matter", Format(kWindowGl | PFD_DOUBLEBUFFER_DONTCARE, PFD_TYPE_RGBA, 32, 8, 24, 8, 0),
         2},
        {"colour index", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 0, 0, 0, 0), 3},
        {"no depth wanted", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 0, 0, 0, 0), 4},
        {"depth does not matter",
         Format(kWindowGl | PFD_DOUBLEBUFFER | PFD_DEPTH_DONTCARE, PFD_TYPE_RGBA, 32, 8, 32, 0, 0), 4},
        {"accumulation wanted", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 0, 0, 0, 32), 1},
        {"more bits than any format", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 48, 16, 32, 16, 0), 1},
        {"bitmap drawing", Format(PFD_DRAW_TO_BITMAP, PFD_TYPE_RGBA, 24, 0, 0, 0, 0), 5},
        {"capabilities no format has", Format(kWindowGl | PFD_DRAW_TO_BITMAP, PFD_TYPE_RGBA, 24, 0, 0, 0, 0), 0},
        {"colour index without OpenGL window formats",
         Format(PFD_DRAW_TO_BITMAP, PFD_TYPE_COLORINDEX, 8, 0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For example, a request with no depth takes format 4, which has none, rather than format
        // 1 with 24 bits. With PFD_DEPTH_DONTCARE even a wanted depth of 32 is ignored and 4 is
        // chosen again.
        EXPECT_EQ(ChoosePixelFormat(dc_, &c.want), c.format);
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ChoosePixelFormat(dc_, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    display.formats.clear();
    // The same request matched format 1 above, so 0 here comes only from the empty list.
    EXPECT_EQ(ChoosePixelFormat(dc_, &cases[0].want), 0);
}

}  // namespace
