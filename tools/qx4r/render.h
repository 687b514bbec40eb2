// Renders a scene on a booted workstation, the way an application does: a window, a pixel
// format, a context through the loader, the scene's GL calls, SwapBuffers; then reads the
// window's pixels back from the board.
#ifndef QX4R_TOOLS_RENDER_H
#define QX4R_TOOLS_RENDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"

namespace qx4r {

struct RenderRequest {
    std::string scene;
    int width = 640;
    int height = 480;
    bool hostPath = false;  // UseSoftware for the main plane
    std::vector<std::pair<std::string, std::string>> options;  // client driver options
    bool traceBoard = false;  // keep the board's trace of every command it executes
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows from the top
};

// Checks an option name against the client driver's option table and its value against the
// option's kind; the error text says what is wrong.
bool ValidateOption(const std::string& name, const std::string& value, std::string* error);

// A booted workstation with a window and a context current on the calling thread, ready to
// draw frames of one scene. Options reach the driver through its environment variables, set
// for the life of the session.
class RenderSession {
public:
    RenderSession();
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    bool Open(const RenderRequest& request, std::string* error);
    // Draws one frame and swaps it to the front.
    void DrawFrame();
    bool ReadFront(Image* image, std::string* error);
    // Deletes the context, unloads the driver (which submits what it still holds) and shuts
    // the workstation down; the destructor does it when nobody did.
    void Close();
    // With traceBoard: every command the board executed, complete once Close has run.
    const std::vector<sim::ExecutedCommand>& BoardTrace() const;

private:
    struct State;
    State* state_;
};

// Opens a session, draws one frame and reads it back.
bool RenderScene(const RenderRequest& request, Image* image, std::string* error);

bool WritePng(const std::string& path, const Image& image, std::string* error);

}  // namespace qx4r

#endif
