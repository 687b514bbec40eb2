// GLX for unmodified X11 programs: visuals and fbconfigs from the display driver's pixel
// formats, contexts that are the client driver's own, and X drawables that each have a window
// of the same size on the simulated workstation. What the board draws reaches the X window by
// XPutImage (MIT-SHM when the server offers it) at glXSwapBuffers, and for single-buffered
// drawables at glFlush, glFinish and glXWaitGL.
//
// Everything renders in this process, so contexts are direct and the server's own GLX, if it
// has one, is never asked for anything but its error and request codes.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "glx/entry_hooks.h"
#include "glx/workstation_front.h"
#include "glx/x_errors.h"

namespace qxglx {
namespace {

// ---- records ------------------------------------------------------------------------------------

struct DisplayRecord;

// A GLXFBConfig: one pixel format of the display driver on one screen, shown through one
// TrueColor visual.
struct Config {
    DisplayRecord* display = nullptr;
    int screen = 0;
    // Unique over all screens of the display and counted from 1, which leaves 0 free to mean "no
    // config" in glXQueryDrawable.
    int id = 0;
    FormatFacts facts;
    XVisualInfo visual{};
    // The config that glXChooseVisual, glXGetConfig and glXCreateContext know the visual by;
    // with fewer visuals than formats the last visual also shows the formats left over, which
    // only the fbconfig calls reach.
    bool ownsVisual = false;
    // Window and pixmap bits for a single-buffered format, the window bit alone for a
    // double-buffered one.
    int drawableTypes = 0;
};

// One per X connection, listed in Front::displays from the first GLX call on it until
// XCloseDisplay. It owns the Config objects in screens, and their addresses are the GLXFBConfig
// handles the program holds, so they must neither move nor be freed while the display is open.
struct DisplayRecord {
    Display* dpy = nullptr;
    bool serverGlx = false;
    int glxMajor = 0;
    int glxErrorBase = 0;
    int glxEventBase = 0;
    int shm = -1;  // -1: not tried yet, 0: unusable, 1: attaches
    std::vector<std::vector<Config*>> screens;
    std::string problem;  // why there are no configs, "" when there are
};

// The GLX side of one X window or pixmap: its board surface, the size last learnt from the server,
// and the X image that carries the pixels over. The record is deleted once it is both gone and
// current on no thread; the count changes under Front::lock.
struct DrawableRecord {
    DisplayRecord* display = nullptr;
    XID id = 0;
    bool pixmap = false;
    Surface* surface = nullptr;
    int width = 0;
    int height = 0;
    int depth = 0;
    const Config* config = nullptr;  // of the first context made current on it
    int current = 0;                 // threads it is current on
    bool gone = false;               // the X drawable was destroyed or forgotten
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shmInfo{};
    bool imageShm = false;
    std::vector<uint32_t> staging;  // board words, when the image is not in the board's format
};

// A GLXContext.
struct ContextRecord {
    // Points into a DisplayRecord, which is why CloseDisplayHook keeps the configs as long as a
    // context still refers to them.
    const Config* config = nullptr;
    Context* context = nullptr;
    const void* owner = nullptr;  // the thread it is current on
    bool destroyed = false;       // glXDestroyContext while current: goes at its release
    XID id = 0;
};

// State shared by all threads. The mutex is not recursive: functions whose names end in Locked
// expect the caller to hold it, while DisplayFor, DrawableFor, SweepDeadDrawables, NewContext and
// ReleaseThread take it themselves and must not be called with it held.
struct Front {
    std::mutex lock;
    std::vector<DisplayRecord*> displays;
    std::map<std::pair<Display*, XID>, DrawableRecord*> drawables;
    std::set<ContextRecord*> contexts;
    XID nextContextId = 1;
};

// Allocated once and never deleted, so a GLX call or a display closing while the process exits
// still finds the maps and the mutex. C++ lets only one thread initialise the static.
Front& Shared()
{
    static auto* front = new Front;
    return *front;
}

// What the last successful make-current set up on this thread. The fields are filled together and
// cleared together by ReleaseThread. read equals draw, since MakeCurrentCommon refuses any other
// pair.
struct ThreadCurrent {
    ContextRecord* context = nullptr;
    DrawableRecord* drawable = nullptr;
    Display* dpy = nullptr;
    GLXDrawable draw = 0;
    GLXDrawable read = 0;
};
thread_local ThreadCurrent current;
thread_local char threadMark;  // its address tells threads apart

// ---- messages and errors ------------------------------------------------------------------------

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a message longer than 1023 characters is cut, and then hands
// prefix, text and newline to standard error in one call.
void Say(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "libGL (qx4r): %s\n", text);
}

// Core codes such as BadMatch need no extension base, so unlike a GLX error these are sent whether
// or not the server has GLX.
void CoreError(DisplayRecord* display, int code, int minor, XID resource)
{
    SendError(display->dpy, code, true, 0, display->glxMajor, minor, resource);
}

// A GLX error needs the GLX error base, which only a server with GLX gives; without one the
// message on standard error is all the program gets.
void GlxError(DisplayRecord* display, int code, int minor, XID resource)
{
    if (display->serverGlx) {
        SendError(display->dpy, code, false, display->glxErrorBase, display->glxMajor, minor, resource);
    }
}

// ---- displays and configs -----------------------------------------------------------------------

void ForgetDrawableLocked(Front& front, DrawableRecord* drawable);

// Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7: the order in which Present takes a board
// word apart.
bool StandardMasks(const XVisualInfo& v)
{
    return v.red_mask == 0xFF0000 && v.green_mask == 0xFF00 && v.blue_mask == 0xFF;
}

// The TrueColor visuals of a screen that can show 8-bit components, the best first: the
// default visual, then depth 24 with the board's own component order, then by visual id.
std::vector<XVisualInfo> TrueColorVisuals(Display* dpy, int screen)
{
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &wanted, &count);
    std::vector<XVisualInfo> visuals;
    for (int i = 0; i < count; ++i) {
        if (list[i].depth >= 15) {
            visuals.push_back(list[i]);
        }
    }
    // Xlib returns null when no visual fits. The entries kept were copied by value, so the list
    // can be freed before they are sorted.
    if (list) {
        XFree(list);
    }
    VisualID defaultId = XVisualIDFromVisual(DefaultVisual(dpy, screen));
    // Lower ranks come first: 0 is the default visual at depth 24, 1 a depth 24 visual with the
    // standard masks, 2 any other depth 24, 3 depth 32, and 4 the rest, such as depth 16. A
    // default visual of another depth gets no preference. DisplayFor pairs formats with visuals in
    // this order.
    auto rank = [defaultId](const XVisualInfo& v) {
        if (v.visualid == defaultId && v.depth == 24) {
            return 0;
        }
        if (v.depth == 24 && StandardMasks(v)) {
            return 1;
        }
        if (v.depth == 24) {
            return 2;
        }
        return 3 + (v.depth == 32 ? 0 : 1);
    };
    std::stable_sort(visuals.begin(), visuals.end(), [&](const XVisualInfo& a, const XVisualInfo& b) {
        int ra = rank(a);
        int rb = rank(b);
        return ra != rb ? ra < rb : a.visualid < b.visualid;
    });
    return visuals;
}

int CloseDisplayHook(Display* dpy, XExtCodes*);

DisplayRecord* FindDisplayLocked(Front& front, Display* dpy)
{
    for (DisplayRecord* display : front.displays) {
        if (display->dpy == dpy) {
            return display;
        }
    }
    return nullptr;
}

// The display's record, made (and the workstation booted) by the first GLX call on it. Null
// only for a null display.
DisplayRecord* DisplayFor(Display* dpy, const char* call)
{
    if (!dpy) {
        Say("%s: no X display (XOpenDisplay failed or was not called)", call);
        return nullptr;
    }
    Front& front = Shared();
    // Held through the whole set-up, so threads racing to make the first call on a display end up
    // with one record, and the workstation is brought up by one thread at a time.
    std::lock_guard<std::mutex> hold(front.lock);
    if (DisplayRecord* known = FindDisplayLocked(front, dpy)) {
        return known;
    }
    auto* display = new DisplayRecord;
    display->dpy = dpy;
    // Records are found by the address of the Display. Without a hook at closing time, a later
    // connection allocated at the same address would be given this one's record.
    HookCloseDisplay(dpy, &CloseDisplayHook);
    display->serverGlx = XQueryExtension(dpy, "GLX", &display->glxMajor, &display->glxEventBase,
                                         &display->glxErrorBase) == True;
    display->screens.resize(ScreenCount(dpy));
    // QX4R_GLX_SHM=0 keeps to XPutImage, to compare or when shared memory misbehaves.
    const char* shm = std::getenv("QX4R_GLX_SHM");
    if (shm && std::strcmp(shm, "0") == 0) {
        display->shm = 0;
    }
    // The shared-memory extension's library keeps one list of displays for the process and
    // makes it, unlocked, at its first use; asking here, under the front's lock, makes that
    // first use and this display's entry one thread at a time (two threads opening their first
    // windows at once otherwise lose an entry).
    if (display->shm != 0) {
        XShmQueryExtension(dpy);
    }
    std::string why;
    // On failure the config lists of all screens stay empty and problem keeps the reason. The
    // record is still usable: later calls find it and answer that there is no extension or no
    // visual.
    if (!EnsureWorkstation(&why)) {
        display->problem = why;
        Say("%s", why.c_str());
    } else {
        const std::vector<FormatFacts>& formats = WindowFormats();
        int id = 1;
        bool anyVisual = false;
        for (int screen = 0; screen < ScreenCount(dpy); ++screen) {
            std::vector<XVisualInfo> visuals = TrueColorVisuals(dpy, screen);
            anyVisual = anyVisual || !visuals.empty();
            // A screen without visuals skips the loop, which also keeps visuals.size() - 1 below
            // from wrapping round.
            for (std::size_t i = 0; i < formats.size() && !visuals.empty(); ++i) {
                auto* config = new Config;
                config->display = display;
                config->screen = screen;
                config->id = id++;
                config->facts = formats[i];
                // Each format its own visual while there are enough, so that a visual names
                // one config for glXGetConfig and glXCreateContext.
                config->visual = visuals[std::min(i, visuals.size() - 1)];
                // With 6 formats and 2 visuals, format 0 owns visual 0 and format 1 owns visual 1;
                // formats 2 to 5 are shown through visual 1 without owning it.
                config->ownsVisual = i < visuals.size();
                config->drawableTypes = GLX_WINDOW_BIT | (formats[i].doubleBuffer ? 0 : GLX_PIXMAP_BIT);
                display->screens[screen].push_back(config);
            }
        }
        if (!anyVisual) {
            display->problem = "the X display has no TrueColor visual of depth 15 or more, which the "
                               "board's RGBA pixel formats need";
            Say("%s", display->problem.c_str());
        }
    }
    // Recorded even when the set-up failed, so the message is said once and later calls on this
    // display do not try again.
    front.displays.push_back(display);
    return display;
}

// The display is closing: its drawables and configs go; contexts made on it stay the program's
// to destroy, but can no longer be made current.
int CloseDisplayHook(Display* dpy, XExtCodes*)
{
    Front& front = Shared();
    std::lock_guard<std::mutex> hold(front.lock);
    DisplayRecord* display = FindDisplayLocked(front, dpy);
    if (!display) {
        return 0;
    }
    // Collected first, because forgetting a drawable can erase its entry from the map being
    // walked.
    std::vector<DrawableRecord*> drawables;
    for (auto& [key, drawable] : front.drawables) {
        if (key.first == dpy) {
            drawables.push_back(drawable);
        }
    }
    for (DrawableRecord* drawable : drawables) {
        ForgetDrawableLocked(front, drawable);
    }
    // Taken off the list before the contexts are looked at: even if the record has to stay for its
    // configs, DisplayFor no longer finds it.
    front.displays.erase(std::find(front.displays.begin(), front.displays.end(), display));
    // Contexts not destroyed yet still point at the configs: then they stay.
    for (ContextRecord* context : front.contexts) {
        if (context->config->display == display) {
            return 0;
        }
    }
    for (auto& screen : display->screens) {
        for (Config* config : screen) {
            delete config;
        }
    }
    delete display;
    return 0;
}

// Guards the indexing of display->screens by a number that comes straight from the program. It
// says a message but sends no X error; the callers return null.
bool ScreenOk(DisplayRecord* display, int screen, const char* call)
{
    if (screen < 0 || screen >= static_cast<int>(display->screens.size())) {
        Say("%s: screen %d does not exist on this display", call, screen);
        return false;
    }
    return true;
}

// Only the screen and the id of the program's XVisualInfo are used. Configs that merely share a
// visual are passed over, so a visual leads to the same config in glXGetConfig, glXCreateContext
// and glXCreateGLXPixmap.
const Config* ConfigOfVisual(DisplayRecord* display, const XVisualInfo* visual)
{
    if (!visual || visual->screen < 0 || visual->screen >= static_cast<int>(display->screens.size())) {
        return nullptr;
    }
    for (const Config* config : display->screens[visual->screen]) {
        if (config->ownsVisual && config->visual.visualid == visual->visualid) {
            return config;
        }
    }
    return nullptr;
}

// The handle is compared with the addresses of this display's configs and never followed, so a
// stale pointer or one from another display gives null instead of a bad read.
const Config* KnownConfig(DisplayRecord* display, GLXFBConfig handle)
{
    for (const auto& screen : display->screens) {
        for (const Config* config : screen) {
            if (reinterpret_cast<GLXFBConfig>(const_cast<Config*>(config)) == handle) {
                return config;
            }
        }
    }
    return nullptr;
}

// The fbconfig `handle` stands for on the display of `dpy` (*display set to its record, or null).
// Null when there is no display record, or when `handle` is not one of its fbconfigs: that is
// reported as GLXBadFBConfig for request `minor`.
const Config* FbConfigFor(Display* dpy, GLXFBConfig handle, int minor, const char* call, DisplayRecord** display)
{
    *display = DisplayFor(dpy, call);
    // Callers can tell the two failures apart by *display: it is null when there is no display and
    // set when the handle was refused. glXGetFBConfigAttrib picks its return code that way.
    if (!*display) {
        return nullptr;
    }
    const Config* config = KnownConfig(*display, handle);
    if (!config) {
        Say("%s: not an fbconfig of this display", call);
        GlxError(*display, GLXBadFBConfig, minor, 0);
    }
    return config;
}

// The same for a visual of glXChooseVisual: null, reported as BadValue for request `minor`, when
// it is not one of the visuals OpenGL renders to.
const Config* VisualConfigFor(Display* dpy, const XVisualInfo* visual, int minor, const char* call,
                              DisplayRecord** display)
{
    *display = DisplayFor(dpy, call);
    if (!*display) {
        return nullptr;
    }
    // Nothing is reported for a null display beyond the message of DisplayFor, because an X error
    // needs a connection to be sent on.
    const Config* config = ConfigOfVisual(*display, visual);
    if (!config) {
        Say("%s: the visual is not one of the visuals OpenGL renders to", call);
        CoreError(*display, BadValue, minor, visual ? visual->visualid : 0);
    }
    return config;
}

// A handle is the address of the Config itself, which KnownConfig later looks for; the const_cast
// is there only because the handle type has no const.
GLXFBConfig Handle(const Config* config)
{
    return reinterpret_cast<GLXFBConfig>(const_cast<Config*>(config));
}

// A config's value for one attribute; false for an attribute GLX does not define for configs.
bool ConfigAttribute(const Config& c, int attribute, int* value)
{
    const FormatFacts& f = c.facts;
    // The output is written only when the result is true, so callers can pass the program's own
    // pointer. Stereo, overlay planes, transparency, multisampling and pbuffers are not offered,
    // and their attributes answer with fixed values.
    switch (attribute) {
    case GLX_USE_GL: *value = True; return true;
    case GLX_BUFFER_SIZE: *value = f.red + f.green + f.blue + f.alpha; return true;
    case GLX_LEVEL: *value = 0; return true;
    case GLX_RGBA: *value = True; return true;
    case GLX_DOUBLEBUFFER: *value = f.doubleBuffer ? True : False; return true;
    case GLX_STEREO: *value = False; return true;
    case GLX_AUX_BUFFERS: *value = f.auxBuffers; return true;
    case GLX_RED_SIZE: *value = f.red; return true;
    case GLX_GREEN_SIZE: *value = f.green; return true;
    case GLX_BLUE_SIZE: *value = f.blue; return true;
    case GLX_ALPHA_SIZE: *value = f.alpha; return true;
    case GLX_DEPTH_SIZE: *value = f.depth; return true;
    case GLX_STENCIL_SIZE: *value = f.stencil; return true;
    case GLX_ACCUM_RED_SIZE: *value = f.accumRed; return true;
    case GLX_ACCUM_GREEN_SIZE: *value = f.accumGreen; return true;
    case GLX_ACCUM_BLUE_SIZE: *value = f.accumBlue; return true;
    case GLX_ACCUM_ALPHA_SIZE: *value = f.accumAlpha; return true;
    case GLX_CONFIG_CAVEAT: *value = GLX_NONE; return true;
    case GLX_X_VISUAL_TYPE: *value = GLX_TRUE_COLOR; return true;
    case GLX_TRANSPARENT_TYPE: *value = GLX_NONE; return true;
    case GLX_TRANSPARENT_INDEX_VALUE:
    case GLX_TRANSPARENT_RED_VALUE:
    case GLX_TRANSPARENT_GREEN_VALUE:
    case GLX_TRANSPARENT_BLUE_VALUE:
    case GLX_TRANSPARENT_ALPHA_VALUE: *value = 0; return true;
    case GLX_VISUAL_ID: *value = static_cast<int>(c.visual.visualid); return true;
    case GLX_SCREEN: *value = c.screen; return true;
    case GLX_DRAWABLE_TYPE: *value = c.drawableTypes; return true;
    case GLX_RENDER_TYPE: *value = GLX_RGBA_BIT; return true;
    case GLX_X_RENDERABLE: *value = True; return true;
    case GLX_FBCONFIG_ID: *value = c.id; return true;
    case GLX_MAX_PBUFFER_WIDTH:
    case GLX_MAX_PBUFFER_HEIGHT:
    case GLX_MAX_PBUFFER_PIXELS: *value = 0; return true;
    case GLX_SAMPLE_BUFFERS:
    case GLX_SAMPLES: *value = 0; return true;
    default: return false;
    }
}

// How an attribute of a choose request decides: at least the value, exactly it, or all of its
// bits; Ignored ones are taken and not compared.
enum class Rule { AtLeast, Exact, Mask, Ignored, Unknown };

// Whatever is missing here is Unknown, and both list parsers refuse it. That includes GLX_SCREEN,
// GLX_USE_GL and GLX_RGBA, although ConfigAttribute has values for them; ParseVisualRequest
// handles the last two itself before it asks for a rule.
Rule RuleOf(int attribute)
{
    switch (attribute) {
    case GLX_BUFFER_SIZE:
    case GLX_AUX_BUFFERS:
    case GLX_RED_SIZE:
    case GLX_GREEN_SIZE:
    case GLX_BLUE_SIZE:
    case GLX_ALPHA_SIZE:
    case GLX_DEPTH_SIZE:
    case GLX_STENCIL_SIZE:
    case GLX_ACCUM_RED_SIZE:
    case GLX_ACCUM_GREEN_SIZE:
    case GLX_ACCUM_BLUE_SIZE:
    case GLX_ACCUM_ALPHA_SIZE:
    case GLX_SAMPLE_BUFFERS:
    case GLX_SAMPLES: return Rule::AtLeast;
    case GLX_LEVEL:
    case GLX_DOUBLEBUFFER:
    case GLX_STEREO:
    case GLX_CONFIG_CAVEAT:
    case GLX_X_VISUAL_TYPE:
    case GLX_TRANSPARENT_TYPE:
    case GLX_X_RENDERABLE:
    case GLX_FBCONFIG_ID:
    case GLX_VISUAL_ID: return Rule::Exact;
    case GLX_RENDER_TYPE:
    case GLX_DRAWABLE_TYPE: return Rule::Mask;
    case GLX_TRANSPARENT_INDEX_VALUE:
    case GLX_TRANSPARENT_RED_VALUE:
    case GLX_TRANSPARENT_GREEN_VALUE:
    case GLX_TRANSPARENT_BLUE_VALUE:
    case GLX_TRANSPARENT_ALPHA_VALUE:
    case GLX_MAX_PBUFFER_WIDTH:
    case GLX_MAX_PBUFFER_HEIGHT:
    case GLX_MAX_PBUFFER_PIXELS: return Rule::Ignored;
    default: return Rule::Unknown;
    }
}

// Being keyed by attribute, it holds one value for each: a later entry of the list replaces an
// earlier one, or the default the parser put in.
struct Request {
    std::map<int, int> values;  // attribute -> wanted value, GLX_DONT_CARE for don't care
};

// One failed comparison rejects the config. Under AtLeast, a depth of 24 passes a request for 16.
// Under Mask, a request for windows and pixmaps, 1 | 2 = 3, fails on a double-buffered config
// whose types are 1, because 1 & 3 is 1 and not 3.
bool Matches(const Config& config, const Request& request)
{
    for (auto [attribute, wanted] : request.values) {
        if (wanted == static_cast<int>(GLX_DONT_CARE)) {
            continue;
        }
        int have = 0;
        Rule rule = RuleOf(attribute);
        if (rule == Rule::Ignored || !ConfigAttribute(config, attribute, &have)) {
            continue;
        }
        if ((rule == Rule::AtLeast && have < wanted) || (rule == Rule::Exact && have != wanted) ||
            (rule == Rule::Mask && (have & wanted) != wanted)) {
            return false;
        }
    }
    return true;
}

// GLX's order of the configs that match: more of the colour asked for, smaller buffer, single
// buffering before double, fewer aux buffers, smaller depth and stencil, more accumulation,
// then the config id.
std::vector<const Config*> SortedMatches(DisplayRecord* display, int screen, const Request& request)
{
    std::vector<const Config*> matches;
    for (const Config* config : display->screens[screen]) {
        if (Matches(*config, request)) {
            matches.push_back(config);
        }
    }
    // A component counts in the sums below only when it was requested with a positive size; one
    // left out, zero or don't-care adds nothing.
    auto wants = [&](int attribute) {
        auto found = request.values.find(attribute);
        return found != request.values.end() && found->second > 0 && found->second != static_cast<int>(GLX_DONT_CARE);
    };
    // With red, green and blue requested but not alpha, 8-8-8-0 and 8-8-8-8 both score 24. The
    // next key, the total size, then puts the 24-bit config before the 32-bit one.
    auto colour = [&](const Config* c) {
        return (wants(GLX_RED_SIZE) ? c->facts.red : 0) + (wants(GLX_GREEN_SIZE) ? c->facts.green : 0) +
               (wants(GLX_BLUE_SIZE) ? c->facts.blue : 0) + (wants(GLX_ALPHA_SIZE) ? c->facts.alpha : 0);
    };
    auto accum = [&](const Config* c) {
        return (wants(GLX_ACCUM_RED_SIZE) ? c->facts.accumRed : 0) +
               (wants(GLX_ACCUM_GREEN_SIZE) ? c->facts.accumGreen : 0) +
               (wants(GLX_ACCUM_BLUE_SIZE) ? c->facts.accumBlue : 0) +
               (wants(GLX_ACCUM_ALPHA_SIZE) ? c->facts.accumAlpha : 0);
    };
    std::stable_sort(matches.begin(), matches.end(), [&](const Config* a, const Config* b) {
        const FormatFacts& fa = a->facts;
        const FormatFacts& fb = b->facts;
        if (colour(a) != colour(b)) return colour(a) > colour(b);
        int sa = fa.red + fa.green + fa.blue + fa.alpha;
        int sb = fb.red + fb.green + fb.blue + fb.alpha;
        if (sa != sb) return sa < sb;
        if (fa.doubleBuffer != fb.doubleBuffer) return !fa.doubleBuffer;
        if (fa.auxBuffers != fb.auxBuffers) return fa.auxBuffers < fb.auxBuffers;
        if (fa.depth != fb.depth) return fa.depth < fb.depth;
        if (fa.stencil != fb.stencil) return fa.stencil < fb.stencil;
        if (accum(a) != accum(b)) return accum(a) > accum(b);
        // Ids are unique on a display, so no two configs tie and the order is the same at every
        // call.
        return a->id < b->id;
    });
    return matches;
}

// ---- drawables and presentation -------------------------------------------------------------------

// The drawable's size and depth from the server; false when it does not exist (any more).
bool QueryGeometry(Display* dpy, XID id, int* width, int* height, int* depth)
{
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned d = 0;
    // The id may name something already destroyed, and an untrapped error would reach the
    // program's X error handler, which by default ends the process. XGetGeometry waits for its
    // reply, so its error has arrived when the trap ends; the trapped requests that have no reply
    // end theirs with true.
    BeginTrap(dpy);
    Status status = XGetGeometry(dpy, id, &root, &x, &y, &w, &h, &border, &d);
    int error = EndTrap(false);
    if (!status || error) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *depth = static_cast<int>(d);
    return true;
}

// Undoes either way in which EnsureImage can make the image. XDestroyImage frees the pixels of a
// plain image. Those of a shared one are a mapping, not heap memory, so the server is detached,
// the segment unmapped and data cleared before the XImage goes. Without an image it does nothing,
// so it can be called at any time.
void DropImage(DrawableRecord* drawable)
{
    if (!drawable->image) {
        return;
    }
    Display* dpy = drawable->display->dpy;
    if (drawable->imageShm) {
        BeginTrap(dpy);
        XShmDetach(dpy, &drawable->shmInfo);
        EndTrap(true);
        shmdt(drawable->shmInfo.shmaddr);
        drawable->image->data = nullptr;
    }
    XDestroyImage(drawable->image);
    drawable->image = nullptr;
    drawable->imageShm = false;
}

// Shared memory the server attaches to; false (and the segment gone) when it cannot, for a
// server on another machine for instance.
bool MakeShmImage(DrawableRecord* drawable, Visual* visual, int depth)
{
    Display* dpy = drawable->display->dpy;
    XShmSegmentInfo& info = drawable->shmInfo;
    // Made without pixels first, because the size of the segment depends on bytes_per_line, which
    // is known only once Xlib has laid the image out.
    XImage* image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                                    static_cast<unsigned>(drawable->width), static_cast<unsigned>(drawable->height));
    if (!image) {
        return false;
    }
    info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // shmat reports failure as -1, not as null. The segment exists but is not mapped at this
    // point, so it is removed by its id.
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    info.readOnly = False;
    image->data = info.shmaddr;
    BeginTrap(dpy);
    Status attached = XShmAttach(dpy, &info);
    // The status of XShmAttach only tells that the request was sent. A server that cannot reach
    // the segment answers with an X error, which the trap catches here.
    int error = EndTrap(true);
    // Attached or not, the segment goes once nobody has it mapped.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached || error) {
        shmdt(info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    drawable->image = image;
    drawable->imageShm = true;
    return true;
}

// True when image memory can take board words as they are. ReadFront then writes straight into the
// image; otherwise Present goes through the staging buffer and converts pixel by pixel.
bool BoardLayout(const XImage* image)
{
    return image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
           image->blue_mask == 0xFF && image->byte_order == LSBFirst;
}

// Makes the GC and an image of the drawable's present size. A new size replaces the image, while
// the GC stays until the record is freed. It needs drawable->config, whose visual decides the
// image's depth and layout.
bool EnsureImage(DrawableRecord* drawable)
{
    if (drawable->image && drawable->image->width == drawable->width && drawable->image->height == drawable->height) {
        return true;
    }
    DropImage(drawable);
    DisplayRecord* display = drawable->display;
    Display* dpy = display->dpy;
    const XVisualInfo& v = drawable->config->visual;
    if (!drawable->gc) {
        BeginTrap(dpy);
        drawable->gc = XCreateGC(dpy, drawable->id, 0, nullptr);
        if (EndTrap(true)) {
            drawable->gc = nullptr;
            return false;
        }
    }
    // The first attempt settles the matter for the display: a failure sets shm to 0, and later
    // drawables do not try shared memory at all; a success sets it to 1. A failure after that
    // concerns this image alone, which falls through to the plain one below.
    if (display->shm != 0) {
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        bool offered = XShmQueryVersion(dpy, &major, &minor, &pixmaps) == True;
        bool made = offered && MakeShmImage(drawable, v.visual, v.depth);
        if (display->shm == -1) {
            display->shm = made ? 1 : 0;
        }
    }
    if (!drawable->image) {
        // Zero bytes per line lets Xlib work out the row length with rows padded to 32 bits, so
        // the pixels are allocated afterwards from the result. They have to come from the malloc
        // family, because XDestroyImage frees them.
        XImage* image = XCreateImage(dpy, v.visual, static_cast<unsigned>(v.depth), ZPixmap, 0, nullptr,
                                     static_cast<unsigned>(drawable->width), static_cast<unsigned>(drawable->height), 32, 0);
        if (!image) {
            return false;
        }
        image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), image->height));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
        drawable->image = image;
    }
    // Present takes a non-empty staging buffer as the sign that it has to convert, so it must stay
    // empty for an image in the board's layout.
    if (!BoardLayout(drawable->image)) {
        drawable->staging.assign(static_cast<std::size_t>(drawable->width) * drawable->height, 0);
    }
    return true;
}

// Follows the X drawable's size; false when it no longer exists.
bool Revalidate(DrawableRecord* drawable)
{
    int width = 0;
    int height = 0;
    int depth = 0;
    if (!QueryGeometry(drawable->display->dpy, drawable->id, &width, &height, &depth)) {
        return false;
    }
    // The surface is resized only when the size has really changed, so a glViewport call in an
    // unchanged window costs a round trip to the server and leaves the drawing alone.
    if (width != drawable->width || height != drawable->height) {
        drawable->width = width;
        drawable->height = height;
        ResizeSurface(drawable->surface, width, height);
    }
    return true;
}

// Shows the board's front buffer for the drawable in the X drawable, and learns the X drawable's
// size for the next frame in the same round trip. False when the X drawable is gone (the server
// refused the image or knows no such drawable).
bool Present(DrawableRecord* drawable)
{
    // Without a config no context was ever current on the drawable, so there is nothing to show
    // and that counts as success. A gone drawable keeps failing without another request to the
    // server.
    if (drawable->gone || !drawable->config) {
        return !drawable->gone;
    }
    if (!EnsureImage(drawable)) {
        return false;
    }
    XImage* image = drawable->image;
    const int width = drawable->width;
    const int height = drawable->height;
    if (drawable->staging.empty()) {
        // ReadFront takes its stride in 32-bit words, hence the division by 4. The staging buffer
        // has no padding, so its stride is simply the width.
        ReadFront(drawable->surface, reinterpret_cast<uint32_t*>(image->data), width, height, image->bytes_per_line / 4);
    } else {
        ReadFront(drawable->surface, drawable->staging.data(), width, height, width);
        const XVisualInfo& v = drawable->config->visual;
        // Rescales an 8-bit component to the width of the mask, rounding, and moves it into place.
        // For a red mask of 0xF800 the shift is 11 and top is 31: component 128 gives (128 * 31 +
        // 127) / 255 = 16, stored as 0x8000. A visual without the component gets 0.
        auto scale = [](uint32_t component, unsigned long mask) {
            if (!mask) return 0ul;
            int shift = __builtin_ctzl(mask);
            unsigned long top = mask >> shift;
            return ((component * top + 127) / 255) << shift;
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t word = drawable->staging[static_cast<std::size_t>(y) * width + x];
                unsigned long pixel = scale((word >> 16) & 0xFF, v.red_mask) | scale((word >> 8) & 0xFF, v.green_mask) |
                                      scale(word & 0xFF, v.blue_mask);
                XPutPixel(image, x, y, pixel);
            }
        }
    }
    Display* dpy = drawable->display->dpy;
    // One trap covers both the image and the geometry request, so an error from either makes the
    // result false.
    BeginTrap(dpy);
    if (drawable->imageShm) {
        XShmPutImage(dpy, drawable->id, drawable->gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
    } else {
        XPutImage(dpy, drawable->id, drawable->gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
    // The geometry reply comes after the server is done with the image (also the shared one),
    // and after any error it had for it.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    Status status = XGetGeometry(dpy, drawable->id, &root, &x, &y, &w, &h, &border, &depth);
    int error = EndTrap(false);
    if (error || !status) {
        return false;
    }
    // The frame just sent had the old size. The surface changes now, for the next drawing; the X
    // image is replaced by EnsureImage at the next Present.
    if (static_cast<int>(w) != drawable->width || static_cast<int>(h) != drawable->height) {
        drawable->width = static_cast<int>(w);
        drawable->height = static_cast<int>(h);
        ResizeSurface(drawable->surface, drawable->width, drawable->height);
    }
    return true;
}

// The caller holds Front::lock and has made sure that no thread has the drawable current. The
// steps go through drawable->display, so the DisplayRecord must still exist at this point.
void FreeDrawableLocked(Front& front, DrawableRecord* drawable)
{
    auto found = front.drawables.find({drawable->display->dpy, drawable->id});
    // The entry is erased only if it still names this record, so that a different record under the
    // same id would stay.
    if (found != front.drawables.end() && found->second == drawable) {
        front.drawables.erase(found);
    }
    DropImage(drawable);
    if (drawable->gc) {
        BeginTrap(drawable->display->dpy);
        XFreeGC(drawable->display->dpy, drawable->gc);
        EndTrap(true);
    }
    DestroySurface(drawable->surface);
    delete drawable;
}

// The program is done with the drawable (or its display): it goes, or, while it is still
// current somewhere, at its last release.
void ForgetDrawableLocked(Front& front, DrawableRecord* drawable)
{
    drawable->gone = true;
    if (drawable->current == 0) {
        FreeDrawableLocked(front, drawable);
    }
}

// Gives up one thread's hold on the drawable. The record may be deleted in here, so the caller
// must not use its pointer afterwards.
void ReleaseDrawableLocked(DrawableRecord* drawable)
{
    if (--drawable->current == 0 && drawable->gone) {
        FreeDrawableLocked(Shared(), drawable);
    }
}

// Windows and pixmaps the program destroyed without telling GLX still hold workstation windows
// and their room on the board's screen: when a new drawable comes, those that no longer exist go.
void SweepDeadDrawables(DisplayRecord* display)
{
    Front& front = Shared();
    // Only ids are gathered under the lock. Asking the server takes a round trip for each, during
    // which another thread may free a record, so a pointer kept from here could go stale.
    std::vector<XID> idle;
    {
        std::lock_guard<std::mutex> hold(front.lock);
        for (auto& [key, drawable] : front.drawables) {
            if (key.first == display->dpy && drawable->current == 0) {
                idle.push_back(key.second);
            }
        }
    }
    for (XID id : idle) {
        int width = 0;
        int height = 0;
        int depth = 0;
        if (QueryGeometry(display->dpy, id, &width, &height, &depth)) {
            continue;
        }
        std::lock_guard<std::mutex> hold(front.lock);
        // Looked up afresh after the round trip: meanwhile another thread may have freed the
        // record or made it current, and then it is left alone.
        auto found = front.drawables.find({display->dpy, id});
        if (found != front.drawables.end() && found->second->current == 0) {
            ForgetDrawableLocked(front, found->second);
        }
    }
}

// The record of an X drawable, made at its first use. Null when the drawable does not exist.
DrawableRecord* DrawableFor(DisplayRecord* display, XID id, bool pixmap, std::string* why)
{
    Front& front = Shared();
    {
        std::lock_guard<std::mutex> hold(front.lock);
        // A record that is already there comes back as it stands, even if it is marked gone or has
        // an outdated size, and the pixmap argument is then not used. MakeCurrentCommon tests gone
        // and revalidates the size for this reason.
        auto found = front.drawables.find({display->dpy, id});
        if (found != front.drawables.end()) {
            return found->second;
        }
    }
    int width = 0;
    int height = 0;
    int depth = 0;
    if (!QueryGeometry(display->dpy, id, &width, &height, &depth)) {
        *why = "the drawable does not exist";
        return nullptr;
    }
    // Done before the new surface is asked for, so that the room held by dead windows can be used
    // for it.
    SweepDeadDrawables(display);
    Surface* surface = CreateSurface(width, height, why);
    if (!surface) {
        return nullptr;
    }
    auto* drawable = new DrawableRecord;
    drawable->display = display;
    drawable->id = id;
    drawable->pixmap = pixmap;
    drawable->surface = surface;
    drawable->width = width;
    drawable->height = height;
    drawable->depth = depth;
    std::lock_guard<std::mutex> hold(front.lock);
    // The lock was not held while the surface was made, so two threads may get here with the same
    // id. insert leaves an existing entry as it is and returns it, and the later thread drops its
    // own surface.
    auto [where, fresh] = front.drawables.insert({{display->dpy, id}, drawable});
    if (!fresh) {
        // Another thread made it meanwhile.
        DestroySurface(surface);
        delete drawable;
        return where->second;
    }
    return drawable;
}

// ---- contexts -------------------------------------------------------------------------------------

bool LiveLocked(ContextRecord* context)
{
    // Looks the pointer up in the set without following it, so a handle that was destroyed or
    // never issued is refused without touching its memory.
    return context && Shared().contexts.count(context) != 0;
}

// The caller holds the lock and has made sure that the context is current nowhere. The record goes
// even if the driver cannot delete its context; the message is then the only sign of it.
void DeleteContextRecordLocked(ContextRecord* context)
{
    Shared().contexts.erase(context);
    std::string why;
    if (!DeleteContext(context->context, &why)) {
        Say("glXDestroyContext: %s", why.c_str());
    }
    delete context;
}

// Nothing current on the calling thread any more; a context destroyed meanwhile goes now.
void ReleaseThread()
{
    if (!current.context) {
        return;
    }
    std::string why;
    // The driver lets go first, because the steps below may destroy the very surface and context
    // that were current. Bookkeeping goes on even when it reports a failure.
    if (!ReleaseCurrent(&why)) {
        Say("releasing the current context: %s", why.c_str());
    }
    Front& front = Shared();
    std::lock_guard<std::mutex> hold(front.lock);
    // Kept in a local, since current is reset before a pending destruction is carried out.
    ContextRecord* context = current.context;
    context->owner = nullptr;
    if (current.drawable) {
        ReleaseDrawableLocked(current.drawable);
    }
    current = ThreadCurrent{};
    if (context->destroyed) {
        DeleteContextRecordLocked(context);
    }
}

GLXContext NewContext(DisplayRecord* display, const Config* config, GLXContext share, int minor, const char* call)
{
    Front& front = Shared();
    ContextRecord* shareRecord = reinterpret_cast<ContextRecord*>(share);
    {
        std::lock_guard<std::mutex> hold(front.lock);
        // The handle is looked up before the record behind it is read. A context whose destruction
        // is only waiting for its release no longer counts as one to share with.
        if (share && (!LiveLocked(shareRecord) || shareRecord->destroyed)) {
            Say("%s: the context to share lists with is not a live context", call);
            GlxError(display, GLXBadContext, minor, 0);
            return nullptr;
        }
    }
    std::string why;
    // The driver creates the context without the lock held. Other GLX calls accept its handle only
    // once it has been inserted into the set below.
    Context* context = CreateContext(config->facts.format, share ? shareRecord->context : nullptr, &why);
    if (!context) {
        Say("%s: %s", call, why.c_str());
        CoreError(display, BadAlloc, minor, 0);
        return nullptr;
    }
    auto* record = new ContextRecord;
    record->config = config;
    record->context = context;
    std::lock_guard<std::mutex> hold(front.lock);
    // The id serves as the resource in X errors about this context and is not a resource on the
    // server.
    record->id = front.nextContextId++;
    front.contexts.insert(record);
    return reinterpret_cast<GLXContext>(record);
}

// Both make-current calls end here. The checks come before the old context is released, so a
// refused call leaves the thread as it was. If the driver's own MakeCurrent fails after them, the
// old context has already been released and the thread has none.
Bool MakeCurrentCommon(Display* dpy, GLXDrawable draw, GLXDrawable read, GLXContext handle, int minor, const char* call)
{
    DisplayRecord* display = DisplayFor(dpy, call);
    if (!display) {
        return False;
    }
    auto* context = reinterpret_cast<ContextRecord*>(handle);
    // A null context means release, and that takes None for both drawables. Nothing being current
    // already is fine, since ReleaseThread then returns at once.
    if (!context) {
        if (draw != None || read != None) {
            Say("%s: a drawable without a context", call);
            CoreError(display, BadMatch, minor, draw);
            return False;
        }
        ReleaseThread();
        return True;
    }
    Front& front = Shared();
    {
        std::lock_guard<std::mutex> hold(front.lock);
        if (!LiveLocked(context) || (context->destroyed && context->owner != &threadMark)) {
            Say("%s: not a live context", call);
            GlxError(display, GLXBadContext, minor, 0);
            return False;
        }
        // owner holds the address of the owning thread's threadMark, so a different address means
        // that another thread has the context.
        if (context->owner && context->owner != &threadMark) {
            Say("%s: the context is current on another thread", call);
            CoreError(display, BadAccess, minor, context->id);
            return False;
        }
    }
    if (draw == None || read == None) {
        Say("%s: a context without a drawable (None)", call);
        CoreError(display, BadMatch, minor, draw);
        return False;
    }
    if (read != draw) {
        Say("%s: reading from another drawable than the one drawn to is not supported", call);
        CoreError(display, BadMatch, minor, read);
        return False;
    }
    std::string why;
    // The false matters only when the record is made here; a GLX pixmap already has its record
    // from PixmapCommon, with the flag set.
    DrawableRecord* drawable = DrawableFor(display, draw, false, &why);
    if (!drawable) {
        Say("%s: drawable 0x%lx: %s", call, static_cast<unsigned long>(draw), why.c_str());
        GlxError(display, GLXBadDrawable, minor, draw);
        return False;
    }
    // Besides testing that the drawable exists, Revalidate brings the surface to the window's
    // present size before any drawing starts.
    if (drawable->gone || !Revalidate(drawable)) {
        Say("%s: drawable 0x%lx no longer exists", call, static_cast<unsigned long>(draw));
        GlxError(display, GLXBadDrawable, minor, draw);
        return False;
    }
    // Present sends an image of the config's depth, and X refuses an image whose depth differs
    // from the drawable's.
    if (drawable->depth != context->config->visual.depth) {
        Say("%s: drawable 0x%lx has depth %d, the context's visual depth %d", call, static_cast<unsigned long>(draw),
            drawable->depth, context->config->visual.depth);
        CoreError(display, BadMatch, minor, draw);
        return False;
    }
    // The first context to be made current settles the pixel format for the life of the record.
    // Formats are compared, not configs, so a context with another config of the same format is
    // accepted.
    if (drawable->config && drawable->config->facts.format != context->config->facts.format) {
        Say("%s: drawable 0x%lx was first used with fbconfig %d, the context has fbconfig %d", call,
            static_cast<unsigned long>(draw), drawable->config->id, context->config->id);
        CoreError(display, BadMatch, minor, draw);
        return False;
    }
    // Programs often make the same pair current for every frame. That skips the release and the
    // binding, but the size has been followed above.
    if (current.context == context && current.drawable == drawable) {
        return True;
    }
    ReleaseThread();
    if (!MakeCurrent(drawable->surface, context->context, &why)) {
        Say("%s: %s", call, why.c_str());
        CoreError(display, BadMatch, minor, draw);
        return False;
    }
    // Recorded only after the driver has succeeded. The count keeps the drawable's record alive,
    // and owner makes glXDestroyContext put off the deletion while the context is in use.
    std::lock_guard<std::mutex> hold(front.lock);
    if (!drawable->config) {
        drawable->config = context->config;
    }
    ++drawable->current;
    context->owner = &threadMark;
    current.context = context;
    current.drawable = drawable;
    current.dpy = dpy;
    current.draw = draw;
    current.read = read;
    return True;
}

// Single-buffered drawables and pixmaps show the front buffer whenever the program flushes.
void PresentIfSingle()
{
    DrawableRecord* drawable = current.drawable;
    if (!drawable || !current.context) {
        return;
    }
    // A double-buffered window waits for glXSwapBuffers. A pixmap is shown at a flush whatever its
    // format, which matters because glXCreateGLXPixmap also accepts a double-buffered visual.
    if (!drawable->pixmap && current.context->config->facts.doubleBuffer) {
        return;
    }
    // Setting gone keeps the message to one: Present goes on returning false for such a drawable,
    // and the second test then ends the matter silently.
    if (!Present(drawable) && !drawable->gone) {
        drawable->gone = true;
        Say("drawable 0x%lx no longer exists: nothing more is shown", static_cast<unsigned long>(drawable->id));
    }
}

XVisualInfo* VisualInfoCopy(Display* dpy, const Config* config)
{
    // A new list is fetched from Xlib because the program frees the result with XFree; the copy
    // inside the Config belongs to the display record.
    XVisualInfo wanted = config->visual;
    int count = 0;
    return XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &wanted, &count);
}

// The attributes of a glXChooseFBConfig list; false (with the message said) for an unknown one.
bool ParseFbRequest(const int* list, Request* request, const char* call)
{
    // The defaults go in first, so that the list can replace them; a null list leaves just these.
    // GLX_DOUBLEBUFFER has no default here, so both kinds match, and SortedMatches puts the
    // single-buffered one first where colour and buffer size are equal.
    request->values[GLX_DRAWABLE_TYPE] = GLX_WINDOW_BIT;
    request->values[GLX_RENDER_TYPE] = GLX_RGBA_BIT;
    request->values[GLX_LEVEL] = 0;
    request->values[GLX_STEREO] = False;
    request->values[GLX_TRANSPARENT_TYPE] = GLX_NONE;
    // Unlike in a visual list, booleans take a value here too, so the walk goes in pairs until an
    // attribute of None.
    for (const int* p = list; p && *p != None; p += 2) {
        if (RuleOf(p[0]) == Rule::Unknown) {
            Say("%s: unknown attribute 0x%x", call, p[0]);
            return false;
        }
        request->values[p[0]] = p[1];
    }
    return true;
}

// A glXChooseVisual list (GLX 1.2): booleans stand alone, the rest take a value; without
// GLX_RGBA it asks for colour index, which the board does not show in X.
bool ParseVisualRequest(const int* list, Request* request, const char* call)
{
    bool rgba = false;
    // GLX_DOUBLEBUFFER is compared exactly, so a list that does not name it gets single-buffered
    // visuals only.
    request->values[GLX_DOUBLEBUFFER] = False;
    request->values[GLX_STEREO] = False;
    request->values[GLX_LEVEL] = 0;
    // The step depends on the attribute, so each case advances the pointer itself: {GLX_RGBA,
    // GLX_DEPTH_SIZE, 16, None} moves by 1, then by 2, and stops. Stepping over a boolean as if it
    // had a value would swallow the attribute after it.
    for (const int* p = list; p && *p != None;) {
        switch (*p) {
        case GLX_USE_GL: ++p; break;
        case GLX_RGBA: rgba = true; ++p; break;
        case GLX_DOUBLEBUFFER: request->values[GLX_DOUBLEBUFFER] = True; ++p; break;
        case GLX_STEREO: request->values[GLX_STEREO] = True; ++p; break;
        default: {
            // The rest take a value: the attributes a choose request compares, less those only
            // fbconfigs have.
            Rule rule = RuleOf(*p);
            // The rule test also turns away GLX_RENDER_TYPE and GLX_DRAWABLE_TYPE, whose rule is
            // Mask. The two attributes named here are compared exactly, so they have to be
            // excluded by name.
            if ((rule != Rule::AtLeast && rule != Rule::Exact) || *p == GLX_X_RENDERABLE || *p == GLX_FBCONFIG_ID) {
                Say("%s: unknown attribute 0x%x", call, *p);
                return false;
            }
            request->values[p[0]] = p[1];
            p += 2;
            break;
        }
        }
    }
    if (!rgba) {
        Say("%s: colour-index visuals are not offered (add GLX_RGBA)", call);
        return false;
    }
    return true;
}

// Allocated with malloc because the program releases it with XFree, which calls free. Only the
// array passes to the program; the configs behind the handles stay with the display record. An
// empty list gives null and a count of 0.
GLXFBConfig* ConfigArray(const std::vector<const Config*>& configs, int* count)
{
    *count = static_cast<int>(configs.size());
    if (configs.empty()) {
        return nullptr;
    }
    auto* array = static_cast<GLXFBConfig*>(std::malloc(configs.size() * sizeof(GLXFBConfig)));
    if (!array) {
        *count = 0;
        return nullptr;
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
        array[i] = Handle(configs[i]);
    }
    return array;
}

}  // namespace

// ---- the entry-point hooks ---------------------------------------------------------------------------

void BeforeViewport()
{
    DrawableRecord* drawable = current.drawable;
    // Once gone is set the server is not asked again and the message is not repeated. Drawing
    // itself goes on, as the jump to the driver follows whatever happens here.
    if (drawable && !drawable->gone && !Revalidate(drawable)) {
        drawable->gone = true;
        Say("drawable 0x%lx no longer exists: nothing more is shown", static_cast<unsigned long>(drawable->id));
    }
}

void AfterFlush()
{
    PresentIfSingle();
}

}  // namespace qxglx

using namespace qxglx;

extern "C" {

Bool glXQueryExtension(Display* dpy, int* errorBase, int* eventBase)
{
    DisplayRecord* display = DisplayFor(dpy, "glXQueryExtension");
    // A display whose set-up failed answers that there is no GLX, so a program that asks first can
    // stop before it looks for a visual.
    if (!display || !display->problem.empty()) {
        return False;
    }
    if (errorBase) {
        *errorBase = display->glxErrorBase;
    }
    if (eventBase) {
        *eventBase = display->glxEventBase;
    }
    return True;
}

Bool glXQueryVersion(Display* dpy, int* major, int* minor)
{
    // The version is this library's own and does not depend on the server's GLX, nor on whether
    // any config was found.
    if (!DisplayFor(dpy, "glXQueryVersion")) {
        return False;
    }
    if (major) {
        *major = 1;
    }
    if (minor) {
        *minor = 3;
    }
    return True;
}

const char* glXQueryExtensionsString(Display* dpy, int screen)
{
    DisplayRecord* display = DisplayFor(dpy, "glXQueryExtensionsString");
    if (!display || !ScreenOk(display, screen, "glXQueryExtensionsString")) {
        return nullptr;
    }
    return "GLX_ARB_get_proc_address ";
}

namespace {
// Client and server strings come from the same place, since this library plays both parts. An
// unknown name gives null.
const char* GlxString(int name)
{
    switch (name) {
    case GLX_VENDOR: return "ORV Corporation";
    case GLX_VERSION: return "1.3";
    case GLX_EXTENSIONS: return "GLX_ARB_get_proc_address ";
    default: return nullptr;
    }
}
}  // namespace

// Needs no connection, so unlike the server string it makes no display record and does not bring
// the workstation up.
const char* glXGetClientString(Display* dpy, int name)
{
    (void)dpy;
    return GlxString(name);
}

const char* glXQueryServerString(Display* dpy, int screen, int name)
{
    DisplayRecord* display = DisplayFor(dpy, "glXQueryServerString");
    if (!display || !ScreenOk(display, screen, "glXQueryServerString")) {
        return nullptr;
    }
    return GlxString(name);
}

XVisualInfo* glXChooseVisual(Display* dpy, int screen, int* attributes)
{
    DisplayRecord* display = DisplayFor(dpy, "glXChooseVisual");
    if (!display || !ScreenOk(display, screen, "glXChooseVisual")) {
        return nullptr;
    }
    Request request;
    if (!ParseVisualRequest(attributes, &request, "glXChooseVisual")) {
        return nullptr;
    }
    std::vector<const Config*> matches = SortedMatches(display, screen, request);
    // The program gets back only a visual, and ConfigOfVisual leads from that to its owner. A
    // match that merely shares the visual would therefore turn into a different config, perhaps
    // one that lacks what was asked for.
    matches.erase(std::remove_if(matches.begin(), matches.end(), [](const Config* c) { return !c->ownsVisual; }),
                  matches.end());
    if (matches.empty()) {
        // With a problem on record the reason was already said when the record was made.
        if (display->problem.empty()) {
            Say("glXChooseVisual: no visual has what was asked for");
        }
        return nullptr;
    }
    return VisualInfoCopy(dpy, matches.front());
}

int glXGetConfig(Display* dpy, XVisualInfo* visual, int attribute, int* value)
{
    DisplayRecord* display = DisplayFor(dpy, "glXGetConfig");
    if (!display) {
        return GLX_NO_EXTENSION;
    }
    // Failures here are told by return codes alone; no X error is sent.
    if (!visual || visual->screen < 0 || visual->screen >= static_cast<int>(display->screens.size())) {
        return GLX_BAD_SCREEN;
    }
    const Config* config = ConfigOfVisual(display, visual);
    if (!config) {
        // The one attribute that can be asked of any visual: for a visual without a config the
        // answer is False, and the call succeeds.
        if (attribute == GLX_USE_GL) {
            *value = False;
            return Success;
        }
        return GLX_BAD_VISUAL;
    }
    // ConfigAttribute would answer these three, but they belong to fbconfigs, so they are refused
    // before it is asked.
    if (attribute == GLX_FBCONFIG_ID || attribute == GLX_DRAWABLE_TYPE || attribute == GLX_RENDER_TYPE ||
        !ConfigAttribute(*config, attribute, value)) {
        return GLX_BAD_ATTRIBUTE;
    }
    return Success;
}

GLXFBConfig* glXGetFBConfigs(Display* dpy, int screen, int* count)
{
    *count = 0;
    DisplayRecord* display = DisplayFor(dpy, "glXGetFBConfigs");
    if (!display || !ScreenOk(display, screen, "glXGetFBConfigs")) {
        return nullptr;
    }
    // All configs in the order they were made, which is by ascending id; nothing is matched or
    // sorted.
    std::vector<const Config*> configs(display->screens[screen].begin(), display->screens[screen].end());
    return ConfigArray(configs, count);
}

GLXFBConfig* glXChooseFBConfig(Display* dpy, int screen, const int* attributes, int* count)
{
    *count = 0;
    DisplayRecord* display = DisplayFor(dpy, "glXChooseFBConfig");
    if (!display || !ScreenOk(display, screen, "glXChooseFBConfig")) {
        return nullptr;
    }
    Request request;
    if (!ParseFbRequest(attributes, &request, "glXChooseFBConfig")) {
        return nullptr;
    }
    return ConfigArray(SortedMatches(display, screen, request), count);
}

int glXGetFBConfigAttrib(Display* dpy, GLXFBConfig handle, int attribute, int* value)
{
    DisplayRecord* display = nullptr;
    const Config* config = FbConfigFor(dpy, handle, 0, "glXGetFBConfigAttrib", &display);
    if (!config) {
        return display ? GLX_BAD_VISUAL : GLX_NO_EXTENSION;
    }
    // The reverse of the test in glXGetConfig: these two belong to visuals and are refused for an
    // fbconfig.
    if (attribute == GLX_USE_GL || attribute == GLX_RGBA || !ConfigAttribute(*config, attribute, value)) {
        return GLX_BAD_ATTRIBUTE;
    }
    return Success;
}

XVisualInfo* glXGetVisualFromFBConfig(Display* dpy, GLXFBConfig handle)
{
    // An unknown handle quietly gives null, with neither message nor X error, which is why
    // FbConfigFor is not used.
    DisplayRecord* display = DisplayFor(dpy, "glXGetVisualFromFBConfig");
    const Config* config = display ? KnownConfig(display, handle) : nullptr;
    if (!config) {
        return nullptr;
    }
    return VisualInfoCopy(dpy, config);
}

GLXContext glXCreateContext(Display* dpy, XVisualInfo* visual, GLXContext share, Bool direct)
{
    (void)direct;  // every context renders in this process
    DisplayRecord* display = nullptr;
    const Config* config = VisualConfigFor(dpy, visual, X_GLXCreateContext, "glXCreateContext", &display);
    if (!config) {
        return nullptr;
    }
    return NewContext(display, config, share, X_GLXCreateContext, "glXCreateContext");
}

GLXContext glXCreateNewContext(Display* dpy, GLXFBConfig handle, int renderType, GLXContext share, Bool direct)
{
    (void)direct;
    DisplayRecord* display = nullptr;
    const Config* config = FbConfigFor(dpy, handle, X_GLXCreateNewContext, "glXCreateNewContext", &display);
    if (!config) {
        return nullptr;
    }
    // Tested after the config, so a bad handle is reported as GLXBadFBConfig even when the render
    // type is wrong too.
    if (renderType != GLX_RGBA_TYPE) {
        Say("glXCreateNewContext: render type 0x%x (only GLX_RGBA_TYPE is offered)", renderType);
        CoreError(display, BadValue, X_GLXCreateNewContext, static_cast<XID>(renderType));
        return nullptr;
    }
    return NewContext(display, config, share, X_GLXCreateNewContext, "glXCreateNewContext");
}

void glXDestroyContext(Display* dpy, GLXContext handle)
{
    DisplayRecord* display = DisplayFor(dpy, "glXDestroyContext");
    if (!display) {
        return;
    }
    auto* context = reinterpret_cast<ContextRecord*>(handle);
    Front& front = Shared();
    std::lock_guard<std::mutex> hold(front.lock);
    if (!LiveLocked(context) || context->destroyed) {
        Say("glXDestroyContext: not a live context");
        GlxError(display, GLXBadContext, X_GLXDestroyContext, 0);
        return;
    }
    // Current on some thread, perhaps this one. The thread that holds it deletes the record in
    // ReleaseThread.
    if (context->owner) {
        // GLX keeps a current context until it is released.
        context->destroyed = true;
        return;
    }
    DeleteContextRecordLocked(context);
}

Bool glXMakeCurrent(Display* dpy, GLXDrawable drawable, GLXContext context)
{
    return MakeCurrentCommon(dpy, drawable, drawable, context, X_GLXMakeCurrent, "glXMakeCurrent");
}

Bool glXMakeContextCurrent(Display* dpy, GLXDrawable draw, GLXDrawable read, GLXContext context)
{
    return MakeCurrentCommon(dpy, draw, read, context, X_GLXMakeContextCurrent, "glXMakeContextCurrent");
}

GLXContext glXGetCurrentContext(void)
{
    return reinterpret_cast<GLXContext>(current.context);
}

GLXDrawable glXGetCurrentDrawable(void)
{
    return current.context ? current.draw : None;
}

GLXDrawable glXGetCurrentReadDrawable(void)
{
    return current.context ? current.read : None;
}

Display* glXGetCurrentDisplay(void)
{
    return current.context ? current.dpy : nullptr;
}

Bool glXIsDirect(Display* dpy, GLXContext handle)
{
    DisplayRecord* display = DisplayFor(dpy, "glXIsDirect");
    if (!display) {
        return False;
    }
    // Every live context is direct, because all drawing happens in this process. False therefore
    // goes only with a null display or a handle that is not a live context.
    std::lock_guard<std::mutex> hold(Shared().lock);
    if (!LiveLocked(reinterpret_cast<ContextRecord*>(handle))) {
        GlxError(display, GLXBadContext, X_GLXIsDirect, 0);
        return False;
    }
    return True;
}

// Looks the drawable up by id, so it need not be the one current on this thread. A failed Present
// marks the record gone, and later swaps are refused before the surface is touched.
void glXSwapBuffers(Display* dpy, GLXDrawable id)
{
    DisplayRecord* display = DisplayFor(dpy, "glXSwapBuffers");
    if (!display) {
        return;
    }
    DrawableRecord* drawable = nullptr;
    {
        std::lock_guard<std::mutex> hold(Shared().lock);
        auto found = Shared().drawables.find({dpy, id});
        if (found != Shared().drawables.end()) {
            drawable = found->second;
        }
    }
    if (!drawable && current.drawable && current.drawable->id == id && current.dpy == dpy) {
        drawable = current.drawable;  // forgotten while current
    }
    if (!drawable) {
        // Never made current: nothing drawn, so nothing to swap, unless the drawable is no drawable.
        int width = 0;
        int height = 0;
        int depth = 0;
        if (id == None || !QueryGeometry(dpy, id, &width, &height, &depth)) {
            Say("glXSwapBuffers: drawable 0x%lx does not exist", static_cast<unsigned long>(id));
            GlxError(display, GLXBadDrawable, X_GLXSwapBuffers, id);
        }
        return;
    }
    if (drawable->gone) {
        Say("glXSwapBuffers: drawable 0x%lx no longer exists", static_cast<unsigned long>(id));
        GlxError(display, GLXBadDrawable, X_GLXSwapBuffers, id);
        return;
    }
    // The record comes from glXCreateWindow or a pixmap call and no context has been current on
    // it, so there is no drawing to swap.
    if (!drawable->config) {
        return;
    }
    // Has to come before Present, which reads the front buffer: the finished back buffer becomes
    // the front one here.
    SwapSurface(drawable->surface);
    if (!Present(drawable)) {
        drawable->gone = true;
        Say("glXSwapBuffers: drawable 0x%lx no longer exists", static_cast<unsigned long>(id));
        GlxError(display, GLXBadDrawable, X_GLXSwapBuffers, id);
    }
}

void glXWaitGL(void)
{
    if (!current.context) {
        return;
    }
    // The drawing has to be complete before a single-buffered drawable's front buffer is read and
    // shown.
    FinishCurrent();
    PresentIfSingle();
}

void glXWaitX(void)
{
    if (current.context && current.dpy) {
        // False leaves the events in the queue; True would throw away input the program has not
        // read yet.
        XSync(current.dpy, False);
    }
}

namespace {

// Both pixmap calls end here. Existence and depth are tested before a record is made, so a refused
// pixmap leaves none behind. The result is the X pixmap's own id, the key under which later calls
// find the record.
GLXPixmap PixmapCommon(Display* dpy, const Config* config, Pixmap pixmap, int minor, const char* call)
{
    DisplayRecord* display = config->display;
    int width = 0;
    int height = 0;
    int depth = 0;
    if (!QueryGeometry(dpy, pixmap, &width, &height, &depth)) {
        Say("%s: pixmap 0x%lx does not exist", call, static_cast<unsigned long>(pixmap));
        CoreError(display, BadPixmap, minor, pixmap);
        return None;
    }
    if (depth != config->visual.depth) {
        Say("%s: the pixmap has depth %d, the visual depth %d", call, depth, config->visual.depth);
        CoreError(display, BadMatch, minor, pixmap);
        return None;
    }
    std::string why;
    DrawableRecord* drawable = DrawableFor(display, pixmap, true, &why);
    if (!drawable) {
        Say("%s: %s", call, why.c_str());
        CoreError(display, BadAlloc, minor, pixmap);
        return None;
    }
    // The record may already exist without the flag, for instance from glXMakeCurrent on the plain
    // pixmap. Setting it here makes PresentIfSingle treat it as a pixmap.
    drawable->pixmap = true;
    return pixmap;
}

// Drops the GLX record of a window or pixmap; the X drawable itself is left alone. If a thread
// still has it current, the record lasts until that release, but it is marked gone and nothing
// more is shown in it.
void ForgetDrawable(Display* dpy, XID id, int minor, int error, const char* call)
{
    DisplayRecord* display = DisplayFor(dpy, call);
    if (!display) {
        return;
    }
    Front& front = Shared();
    std::lock_guard<std::mutex> hold(front.lock);
    auto found = front.drawables.find({dpy, id});
    if (found == front.drawables.end()) {
        Say("%s: 0x%lx is not a GLX drawable", call, static_cast<unsigned long>(id));
        GlxError(display, error, minor, id);
        return;
    }
    ForgetDrawableLocked(front, found->second);
}

}  // namespace

GLXPixmap glXCreateGLXPixmap(Display* dpy, XVisualInfo* visual, Pixmap pixmap)
{
    DisplayRecord* display = nullptr;
    const Config* config = VisualConfigFor(dpy, visual, X_GLXCreateGLXPixmap, "glXCreateGLXPixmap", &display);
    if (!config) {
        return None;
    }
    return PixmapCommon(dpy, config, pixmap, X_GLXCreateGLXPixmap, "glXCreateGLXPixmap");
}

void glXDestroyGLXPixmap(Display* dpy, GLXPixmap pixmap)
{
    ForgetDrawable(dpy, pixmap, X_GLXDestroyGLXPixmap, GLXBadPixmap, "glXDestroyGLXPixmap");
}

GLXPixmap glXCreatePixmap(Display* dpy, GLXFBConfig handle, Pixmap pixmap, const int* attributes)
{
    (void)attributes;
    DisplayRecord* display = nullptr;
    const Config* config = FbConfigFor(dpy, handle, X_GLXCreatePixmap, "glXCreatePixmap", &display);
    if (!config) {
        return None;
    }
    // Double-buffered configs lack this bit, so only single-buffered ones get past here.
    if (!(config->drawableTypes & GLX_PIXMAP_BIT)) {
        Say("glXCreatePixmap: fbconfig %d does not render to pixmaps", config->id);
        CoreError(display, BadMatch, X_GLXCreatePixmap, pixmap);
        return None;
    }
    return PixmapCommon(dpy, config, pixmap, X_GLXCreatePixmap, "glXCreatePixmap");
}

void glXDestroyPixmap(Display* dpy, GLXPixmap pixmap)
{
    ForgetDrawable(dpy, pixmap, X_GLXDestroyPixmap, GLXBadPixmap, "glXDestroyPixmap");
}

GLXWindow glXCreateWindow(Display* dpy, GLXFBConfig handle, Window window, const int* attributes)
{
    (void)attributes;
    DisplayRecord* display = nullptr;
    // The config is checked but not stored. The record's config stays null until a context is
    // first made current on the window, and that context's config is the one it keeps.
    if (!FbConfigFor(dpy, handle, X_GLXCreateWindow, "glXCreateWindow", &display)) {
        return None;
    }
    std::string why;
    if (!DrawableFor(display, window, false, &why)) {
        Say("glXCreateWindow: window 0x%lx: %s", static_cast<unsigned long>(window), why.c_str());
        CoreError(display, BadWindow, X_GLXCreateWindow, window);
        return None;
    }
    // The X window's own id doubles as the GLXWindow, so glXMakeCurrent finds the same record
    // whichever of the two the program passes.
    return window;
}

void glXDestroyWindow(Display* dpy, GLXWindow window)
{
    ForgetDrawable(dpy, window, X_GLXDestroyWindow, GLXBadWindow, "glXDestroyWindow");
}

GLXPbuffer glXCreatePbuffer(Display* dpy, GLXFBConfig handle, const int* attributes)
{
    (void)handle;
    (void)attributes;
    // The arguments are not examined: no config has the pbuffer bit and the pbuffer limits are
    // reported as 0, so any request ends in BadMatch.
    DisplayRecord* display = DisplayFor(dpy, "glXCreatePbuffer");
    if (display) {
        Say("glXCreatePbuffer: no fbconfig renders to pbuffers");
        CoreError(display, BadMatch, X_GLXCreatePbuffer, 0);
    }
    return None;
}

void glXDestroyPbuffer(Display* dpy, GLXPbuffer pbuffer)
{
    DisplayRecord* display = DisplayFor(dpy, "glXDestroyPbuffer");
    if (display) {
        // No pbuffer can have been created, so any id is a bad one. In the GLX protocol the code
        // for destroying a pbuffer is the one after that for creating it.
        GlxError(display, GLXBadPbuffer, X_GLXCreatePbuffer + 1, pbuffer);
    }
}

void glXQueryDrawable(Display* dpy, GLXDrawable id, int attribute, unsigned int* value)
{
    DisplayRecord* display = DisplayFor(dpy, "glXQueryDrawable");
    if (!display) {
        return;
    }
    int width = 0;
    int height = 0;
    int depth = 0;
    // The size is asked of the server instead of being taken from the record, so it is up to date
    // after a resize and also works for a drawable that has no record.
    if (id == None || !QueryGeometry(dpy, id, &width, &height, &depth)) {
        GlxError(display, GLXBadDrawable, X_GLXGetDrawableAttributes, id);
        return;
    }
    const Config* config = nullptr;
    {
        // Only the config pointer is taken out under the lock. It stays null for a drawable
        // without a record or never made current, and GLX_FBCONFIG_ID then answers 0, an id that
        // no config has.
        std::lock_guard<std::mutex> hold(Shared().lock);
        auto found = Shared().drawables.find({dpy, id});
        if (found != Shared().drawables.end()) {
            config = found->second->config;
        }
    }
    switch (attribute) {
    case GLX_WIDTH: *value = static_cast<unsigned>(width); break;
    case GLX_HEIGHT: *value = static_cast<unsigned>(height); break;
    case GLX_PRESERVED_CONTENTS: *value = False; break;
    case GLX_LARGEST_PBUFFER: *value = 0; break;
    case GLX_FBCONFIG_ID: *value = config ? static_cast<unsigned>(config->id) : 0; break;
    default: CoreError(display, BadValue, X_GLXGetDrawableAttributes, static_cast<XID>(attribute)); break;
    }
}

int glXQueryContext(Display* dpy, GLXContext handle, int attribute, int* value)
{
    DisplayRecord* display = DisplayFor(dpy, "glXQueryContext");
    if (!display) {
        return GLX_NO_EXTENSION;
    }
    auto* context = reinterpret_cast<ContextRecord*>(handle);
    // Held to the end of the call, because the answers are read from the record after the lookup.
    std::lock_guard<std::mutex> hold(Shared().lock);
    if (!LiveLocked(context)) {
        GlxError(display, GLXBadContext, X_GLXQueryContext, 0);
        return GLX_BAD_CONTEXT;
    }
    switch (attribute) {
    case GLX_FBCONFIG_ID: *value = context->config->id; return Success;
    case GLX_RENDER_TYPE: *value = GLX_RGBA_TYPE; return Success;
    case GLX_SCREEN: *value = context->config->screen; return Success;
    default: return GLX_BAD_ATTRIBUTE;
    }
}

void glXSelectEvent(Display* dpy, GLXDrawable drawable, unsigned long mask)
{
    // No pbuffers, so no clobber events to select.
    (void)dpy;
    (void)drawable;
    (void)mask;
}

void glXGetSelectedEvent(Display* dpy, GLXDrawable drawable, unsigned long* mask)
{
    (void)dpy;
    (void)drawable;
    *mask = 0;
}

void glXCopyContext(Display* dpy, GLXContext sourceHandle, GLXContext targetHandle, unsigned long mask)
{
    DisplayRecord* display = DisplayFor(dpy, "glXCopyContext");
    if (!display) {
        return;
    }
    auto* source = reinterpret_cast<ContextRecord*>(sourceHandle);
    auto* target = reinterpret_cast<ContextRecord*>(targetHandle);
    {
        std::lock_guard<std::mutex> hold(Shared().lock);
        // Both handles are looked up before either record is read for the comparison below.
        if (!LiveLocked(source) || !LiveLocked(target)) {
            Say("glXCopyContext: not a live context");
            GlxError(display, GLXBadContext, X_GLXCopyContext, 0);
            return;
        }
        if (source->config->screen != target->config->screen) {
            Say("glXCopyContext: the contexts are on different screens");
            CoreError(display, BadMatch, X_GLXCopyContext, target->id);
            return;
        }
        // The target may not be current on any thread, this one included. The source may be.
        if (target->owner) {
            Say("glXCopyContext: the context copied to is current");
            CoreError(display, BadAccess, X_GLXCopyContext, target->id);
            return;
        }
    }
    std::string why;
    if (!CopyContext(source->context, target->context, mask, &why)) {
        Say("glXCopyContext: %s", why.c_str());
        CoreError(display, BadValue, X_GLXCopyContext, static_cast<XID>(mask));
    }
}

// Defined so that programs which refer to it still load. It leaves the display lists as they are
// and sends no X error.
void glXUseXFont(Font font, int first, int count, int listBase)
{
    (void)font;
    (void)first;
    (void)count;
    (void)listBase;
    Say("glXUseXFont: display lists of X font glyphs are not offered");
}

}  // extern "C"

namespace {

struct GlxEntry {
    const char* name;
    qxglx::EntryAddress address;
};

// Name and address come from the same token, so they cannot disagree. A new glX function also
// needs a line in the table, or glXGetProcAddress gives null for it.
#define QX4R_GLX_ENTRY(name) {#name, reinterpret_cast<qxglx::EntryAddress>(&name)}
const GlxEntry kGlxEntries[] = {
    QX4R_GLX_ENTRY(glXQueryExtension),       QX4R_GLX_ENTRY(glXQueryVersion),
    QX4R_GLX_ENTRY(glXQueryExtensionsString), QX4R_GLX_ENTRY(glXGetClientString),
    QX4R_GLX_ENTRY(glXQueryServerString),    QX4R_GLX_ENTRY(glXChooseVisual),
    QX4R_GLX_ENTRY(glXGetConfig),            QX4R_GLX_ENTRY(glXGetFBConfigs),
    QX4R_GLX_ENTRY(glXChooseFBConfig),       QX4R_GLX_ENTRY(glXGetFBConfigAttrib),
    QX4R_GLX_ENTRY(glXGetVisualFromFBConfig), QX4R_GLX_ENTRY(glXCreateContext),
    QX4R_GLX_ENTRY(glXCreateNewContext),     QX4R_GLX_ENTRY(glXDestroyContext),
    QX4R_GLX_ENTRY(glXMakeCurrent),          QX4R_GLX_ENTRY(glXMakeContextCurrent),
    QX4R_GLX_ENTRY(glXGetCurrentContext),    QX4R_GLX_ENTRY(glXGetCurrentDrawable),
    QX4R_GLX_ENTRY(glXGetCurrentReadDrawable), QX4R_GLX_ENTRY(glXGetCurrentDisplay),
    QX4R_GLX_ENTRY(glXIsDirect),             QX4R_GLX_ENTRY(glXSwapBuffers),
    QX4R_GLX_ENTRY(glXWaitGL),               QX4R_GLX_ENTRY(glXWaitX),
    QX4R_GLX_ENTRY(glXCreateGLXPixmap),      QX4R_GLX_ENTRY(glXDestroyGLXPixmap),
    QX4R_GLX_ENTRY(glXCreatePixmap),         QX4R_GLX_ENTRY(glXDestroyPixmap),
    QX4R_GLX_ENTRY(glXCreateWindow),         QX4R_GLX_ENTRY(glXDestroyWindow),
    QX4R_GLX_ENTRY(glXCreatePbuffer),        QX4R_GLX_ENTRY(glXDestroyPbuffer),
    QX4R_GLX_ENTRY(glXQueryDrawable),        QX4R_GLX_ENTRY(glXQueryContext),
    QX4R_GLX_ENTRY(glXSelectEvent),          QX4R_GLX_ENTRY(glXGetSelectedEvent),
    QX4R_GLX_ENTRY(glXCopyContext),          QX4R_GLX_ENTRY(glXUseXFont),
    QX4R_GLX_ENTRY(glXGetProcAddress),       QX4R_GLX_ENTRY(glXGetProcAddressARB),
};
#undef QX4R_GLX_ENTRY

// Names that begin with glX are looked for only in the table above, all others only among the
// OpenGL entry points. A null or unknown name gives null, and the answer does not depend on a
// current context.
qxglx::EntryAddress FindAnyEntry(const GLubyte* name)
{
    if (!name) {
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(name);
    if (std::strncmp(text, "glX", 3) == 0) {
        for (const GlxEntry& entry : kGlxEntries) {
            if (std::strcmp(entry.name, text) == 0) {
                return entry.address;
            }
        }
        return nullptr;
    }
    return qxglx::FindGlEntry(text);
}

}  // namespace

extern "C" {

void (*glXGetProcAddress(const GLubyte* name))(void)
{
    return FindAnyEntry(name);
}

__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name)
{
    return FindAnyEntry(name);
}

}  // extern "C"
