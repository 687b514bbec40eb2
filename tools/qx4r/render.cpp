/*
 * Drives the OpenGL client driver on a simulated workstation to draw a scene, and encodes the
 * picture as a PNG. Open puts the driver options into the environment, boots the workstation and
 * then builds window, pixel format and context; DrawFrame and ReadFront rely on that having
 * succeeded. Everything acquired is recorded in the session's State, which Close takes down in an
 * order that lets the board's trace be collected last. RenderScene runs the whole sequence for a
 * single frame, and WritePng works on the resulting Image alone.
 */
#include "tools/qx4r/render.h"

#include <GL/gl.h>
#include <windows.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icd/frame/options.h"
#include "qx4r_loader.h"
#include "scenes/scenes.h"
#include "sim/workstation.h"
#include "standin/standin.h"

namespace qx4r {

namespace {

// The table ends at a record with a null name. The comparison is case-sensitive, and the result
// points into the table itself.
const OptionRecord* FindOption(const std::string& name)
{
    for (const OptionRecord* option = DriverOptions; option->name; ++option) {
        if (name == option->name) {
            return option;
        }
    }
    return nullptr;
}

// Sets the driver's option variables for the life of one render and restores them after.
class OptionEnvironment {
public:
    void Set(const std::string& name, const std::string& value)
    {
        std::string variable = "ORV_GL_" + name;
        const char* old = std::getenv(variable.c_str());
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells a variable that was unset from one that was set but empty.
        saved_.push_back({variable, old ? std::string(old) : std::string(), old != nullptr});
        setenv(variable.c_str(), value.c_str(), 1);
    }
    ~OptionEnvironment()
    {
        // Newest first, so that a variable set twice gets its first value back. If it was unset,
        // then set to 1 and to 2, the list holds "unset" and "1"; going backwards restores 1 and
        // then unsets it, while going forwards would leave 1 behind.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->existed) {
                setenv(it->variable.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->variable.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string variable;
        std::string value;
        bool existed;
    };
    std::vector<Saved> saved_;
};

}  // namespace

bool ValidateOption(const std::string& name, const std::string& value, std::string* error)
{
    const OptionRecord* option = FindOption(name);
    if (!option) {
        *error = "unknown option '" + name + "' (option names are case-sensitive, e.g. TerminateMode)";
        return false;
    }
    if (option->kind == OptionKindText) {
        if (value.size() > 255) {
            *error = "option " + name + " takes at most 255 characters";
            return false;
        }
        return true;
    }
    // Digits only: strtoull by itself would also accept leading blanks and a sign.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        *error = "option " + name + " takes a decimal number, not '" + value + "'";
        return false;
    }
    // The length test comes first: ten digits always fit 64 bits, so strtoull cannot overflow.
    // 4294967295 passes and 4294967296 is refused, as is any number padded to eleven digits.
    if (value.size() > 10 || std::strtoull(value.c_str(), nullptr, 10) > 0xFFFFFFFFull) {
        *error = "option " + name + " value " + value + " does not fit 32 bits";
        return false;
    }
    if (option->kind == OptionKindByte && std::strtoul(value.c_str(), nullptr, 10) > 255) {
        *error = "option " + name + " takes a value from 0 to 255";
        return false;
    }
    return true;
}

// Members are destroyed in reverse order, so the workstation goes before environment puts the old
// variables back.
struct RenderSession::State {
    OptionEnvironment environment;
    sim::Workstation workstation;
    const scenes::Scene* scene = nullptr;
    int width = 0;
    int height = 0;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    bool current = false;
    bool traceBoard = false;
    std::vector<sim::ExecutedCommand> trace;
};

RenderSession::RenderSession() : state_(new State) {}

RenderSession::~RenderSession()
{
    Close();
    delete state_;
}

// Each handle is tested and then cleared, so this also cleans up after an Open that stopped
// halfway, and a second call does not release a handle twice.
void RenderSession::Close()
{
    State& s = *state_;
    if (s.current) {
        wglMakeCurrent(nullptr, nullptr);
        s.current = false;
    }
    if (s.context) {
        wglDeleteContext(s.context);
        s.context = nullptr;
    }
    // Unloading comes after the context is deleted and while the window still exists.
    if (s.workstation.Booted()) {
        QxLoaderUnload();
    }
    if (s.dc) {
        ReleaseDC(s.window, s.dc);
        s.dc = nullptr;
    }
    if (s.window) {
        standin::DestroyTestWindow(s.window);
        s.window = nullptr;
    }
    // The trace is taken after the unload, because the driver submits its remaining commands
    // there, and before Shutdown, while the board is still available. WaitIdle lets the board
    // finish those commands first.
    if (s.workstation.Booted() && s.traceBoard) {
        s.workstation.board().WaitIdle();
        s.trace = s.workstation.board().Trace();
    }
    s.workstation.Shutdown();
}

// Empty until Close has run with tracing on. The reference is valid only as long as the session.
const std::vector<sim::ExecutedCommand>& RenderSession::BoardTrace() const
{
    return state_->trace;
}

// On failure, whatever was already set up stays in State for Close or the destructor to release;
// the caller needs no cleanup of its own.
bool RenderSession::Open(const RenderRequest& request, std::string* error)
{
    State& s = *state_;
    s.scene = scenes::Find(request.scene.c_str());
    if (!s.scene) {
        *error = "unknown scene '" + request.scene + "' (qx4r scenes lists them)";
        return false;
    }
    if (request.width < 1 || request.height < 1 || request.width > 2048 || request.height > 2048) {
        *error = "the window size must be between 1x1 and 2048x2048";
        return false;
    }
    uint32_t useSoftware = 0;
    for (const auto& [name, value] : request.options) {
        if (!ValidateOption(name, value, error)) {
            return false;
        }
        // UseSoftware is held back instead of being set here, because hostPath may still add a bit
        // to it.
        if (name == "UseSoftware") {
            useSoftware = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else {
            s.environment.Set(name, value);
        }
    }
    if (request.hostPath) {
        // Only bit 0 is added: an option value of 2 together with hostPath becomes 3.
        useSoftware |= 1;
    }
    // Set even when it is 0, so that a value inherited from the calling environment cannot choose
    // the path.
    s.environment.Set("UseSoftware", std::to_string(useSoftware));

    if (!s.workstation.Boot({}, error)) {
        *error = "the workstation did not boot: " + *error;
        return false;
    }
    if (request.traceBoard) {
        s.traceBoard = true;
        // Switched on before the window and context exist, so commands from their setup are
        // recorded too.
        s.workstation.board().EnableTrace(true);
    }
    s.width = request.width;
    s.height = request.height;
    s.window = standin::CreateTestWindow(16, 16, request.width, request.height);
    s.dc = GetDC(s.window);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof(wanted);
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    PIXELFORMATDESCRIPTOR chosen = {};
    int format = ChoosePixelFormat(s.dc, &wanted);
    // SetPixelFormat needs the descriptor of the chosen format, and the format must be set before
    // wglCreateContext can use the device context.
    if (format == 0 || !DescribePixelFormat(s.dc, format, sizeof(chosen), &chosen) ||
        !SetPixelFormat(s.dc, format, &chosen)) {
        *error = "no pixel format for the window";
        return false;
    }
    if (!(s.context = wglCreateContext(s.dc))) {
        *error = std::string("the client driver was not loaded: ") + QxLoaderLastFailure();
        return false;
    }
    if (!wglMakeCurrent(s.dc, s.context)) {
        *error = std::string("the context could not be made current: ") + QxLoaderLastFailure();
        return false;
    }
    s.current = true;
    return true;
}

// Needs a successful Open: scene and dc are used without a check.
void RenderSession::DrawFrame()
{
    state_->scene->draw(state_->width, state_->height);
    SwapBuffers(state_->dc);
}

bool RenderSession::ReadFront(Image* image, std::string* error)
{
    // Reads the front buffer, so a frame shows up here only after its SwapBuffers. The image takes
    // its size from the display, not from the request.
    if (!state_->workstation.display().ReadWindowPixels(state_->window, sim::FrameBuffer::Front, &image->rgba,
                                                        &image->width, &image->height)) {
        *error = "the window's pixels could not be read back";
        return false;
    }
    return true;
}

bool RenderScene(const RenderRequest& request, Image* image, std::string* error)
{
    RenderSession session;
    if (!session.Open(request, error)) {
        return false;
    }
    session.DrawFrame();
    return session.ReadFront(image, error);
}

bool WritePng(const std::string& path, const Image& image, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports later errors by jumping back to this setjmp, which then returns nonzero, so
    // one branch cleans up for failed creation and failed encoding alike. The null tests come
    // first because png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The window is opaque on screen: its alpha values are not part of the picture.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        // Source rows are tightly packed at four bytes a pixel: with a width of 640, row 2 starts
        // at byte 5120. The cast makes the whole product size_t.
        const uint8_t* in = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (int x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = in[x * 4 + 0];
            row[x * 3 + 1] = in[x * 4 + 1];
            row[x * 3 + 2] = in[x * 4 + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a full disk can first show here.
    if (std::fclose(file) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace qx4r
