// qx4r: the command-line front of the simulated workstation.
#include <GL/gl.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "icd/frame/options.h"
#include "qx4r_loader.h"
#include "scenes/scenes.h"
#include "sim/workstation.h"
#include "standin/standin.h"
#include "tools/qx4r/config.h"
#include "tools/qx4r/render.h"

namespace {

void PrintOptions()
{
    // The same rules the driver applies at its process attach: environment, registry, default.
    LoadDriverOptions();
    std::printf("client driver options in force:\n");
    for (const OptionRecord* option = DriverOptions; option->name; ++option) {
        switch (option->kind) {
        case OptionKindInteger:
            std::printf("  %-20s %u\n", option->name, *static_cast<const uint32_t*>(option->destination));
            break;
        case OptionKindByte:
            std::printf("  %-20s %u\n", option->name, *static_cast<const uint8_t*>(option->destination));
            break;
        case OptionKindFloat:
            std::printf("  %-20s %g\n", option->name, *static_cast<const float*>(option->destination));
            break;
        default:
            std::printf("  %-20s \"%s\"\n", option->name, static_cast<const char*>(option->destination));
            break;
        }
    }
}

void PrintBoardFacts(const sim::KernelFacts& facts)
{
    const standin::MiniportBootFacts& boot = facts.boot;
    std::printf("board: %s (chip %s, RAMDAC %s, %u MB)\n", boot.adapterString.c_str(), boot.chipType.c_str(),
                boot.dacType.c_str(), boot.memorySize >> 20);
    std::printf("display mode in use: %ux%u, %u bits per pixel, %u Hz (%zu modes offered)\n", facts.mode.visibleWidth,
                facts.mode.visibleHeight, facts.mode.planes * facts.mode.bitsPerPlane, facts.mode.frequency,
                boot.modes.size());
    std::printf("geometry processors: ActiveGP %u\n", boot.activeGP);
    if (boot.revisionRead) {
        std::printf("GP firmware revision: %08x %08x\n", boot.firmwareRevision[0], boot.firmwareRevision[1]);
    }
    if (!facts.gpPresent) {
        std::printf("no geometry processor to render with: %s\n",
                    boot.firmwareNote.empty() ? "the firmware is not ready" : boot.firmwareNote.c_str());
    }
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: qx4r [render] [--scene NAME] [--out FILE.png] [--size WxH] [--option Name=Value ...] [--host-path]\n"
                 "                        render a scene through the whole driver stack into a PNG\n"
                 "       qx4r scenes      list the scenes\n"
                 "       qx4r boot        boot the workstation, load the client driver, make a context current\n"
                 "                        and show the options in force\n");
    return 2;
}

int ListScenes()
{
    std::size_t count = 0;
    const scenes::Scene* all = scenes::All(&count);
    for (std::size_t i = 0; i < count; ++i) {
        std::printf("%-20s %s\n", all[i].name, all[i].description);
    }
    return 0;
}

bool ParseSize(const std::string& text, int* width, int* height)
{
    char x = 0;
    char rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", width, &x, height, &rest) == 3 && (x == 'x' || x == 'X');
}

int Render(int argc, char** argv, int first)
{
    qx4r::RenderRequest request;
    request.scene = scenes::DefaultName();
    std::string out = "qx4r-render.png";
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qx4r: %s needs %s\n", arg.c_str(), what);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--scene") {
            const char* v = value("a scene name");
            if (!v) return 2;
            request.scene = v;
        } else if (arg == "--out") {
            const char* v = value("a file name");
            if (!v) return 2;
            out = v;
        } else if (arg == "--size") {
            const char* v = value("WIDTHxHEIGHT");
            if (!v) return 2;
            if (!ParseSize(v, &request.width, &request.height)) {
                std::fprintf(stderr, "qx4r: bad size '%s' (expected WIDTHxHEIGHT, e.g. 640x480)\n", v);
                return 2;
            }
        } else if (arg == "--option") {
            const char* v = value("Name=Value");
            if (!v) return 2;
            std::string text = v;
            std::size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::fprintf(stderr, "qx4r: bad option '%s' (expected Name=Value)\n", v);
                return 2;
            }
            std::string error;
            std::string name = text.substr(0, equals), optionValue = text.substr(equals + 1);
            if (!qx4r::ValidateOption(name, optionValue, &error)) {
                std::fprintf(stderr, "qx4r: %s\n", error.c_str());
                return 2;
            }
            request.options.emplace_back(name, optionValue);
        } else if (arg == "--host-path") {
            request.hostPath = true;
        } else {
            std::fprintf(stderr, "qx4r: unknown argument '%s'\n", arg.c_str());
            return Usage();
        }
    }
    if (!scenes::Find(request.scene.c_str())) {
        std::fprintf(stderr, "qx4r: unknown scene '%s'; the scenes are:\n", request.scene.c_str());
        ListScenes();
        return 2;
    }
    // Fail early, before rendering, when the picture could not be written anyway.
    bool existed = std::filesystem::exists(out);
    if (FILE* probe = std::fopen(out.c_str(), "ab")) {
        std::fclose(probe);
    } else {
        std::fprintf(stderr, "qx4r: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    qx4r::Image image;
    std::string error;
    if (!qx4r::RenderScene(request, &image, &error)) {
        if (!existed) {
            std::filesystem::remove(out);
        }
        std::fprintf(stderr, "qx4r: %s\n", error.c_str());
        return 1;
    }
    if (!qx4r::WritePng(out, image, &error)) {
        std::fprintf(stderr, "qx4r: %s\n", error.c_str());
        return 1;
    }
    std::printf("rendered scene '%s' (%dx%d, %s path) to %s\n", request.scene.c_str(), image.width, image.height,
                request.hostPath ? "host" : "GP", out.c_str());
    return 0;
}

int Boot()
{
    sim::Workstation workstation;
    std::string error;
    if (!workstation.Boot({}, &error)) {
        std::fprintf(stderr, "qx4r: the workstation did not boot: %s\n", error.c_str());
        return 1;
    }
    std::printf("workstation booted (root %s, registry %s)\n", standin::WorkstationRoot().c_str(),
                standin::RegistryFileName().c_str());
    PrintBoardFacts(workstation.kernel().Facts());

    const int width = 640, height = 480;
    HWND window = standin::CreateTestWindow(64, 48, width, height);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof(wanted);
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    int format = ChoosePixelFormat(dc, &wanted);
    PIXELFORMATDESCRIPTOR chosen = {};
    if (format == 0 || !DescribePixelFormat(dc, format, sizeof(chosen), &chosen) || !SetPixelFormat(dc, format, &chosen)) {
        std::fprintf(stderr, "qx4r: no pixel format for the window\n");
        return 1;
    }
    std::printf("window %dx%d at (64, 48), pixel format %d: %s, %d colour bits, %d depth bits, %d stencil bits\n",
                width, height, format, (chosen.dwFlags & PFD_DOUBLEBUFFER) ? "double-buffered" : "single-buffered",
                chosen.cColorBits, chosen.cDepthBits, chosen.cStencilBits);

    HGLRC context = wglCreateContext(dc);
    if (!context) {
        std::fprintf(stderr, "qx4r: the client driver was not loaded: %s\n", QxLoaderLastFailure());
        return 1;
    }
    std::printf("client driver loaded through the loader; rendering context created\n");
    if (!wglMakeCurrent(dc, context)) {
        std::fprintf(stderr, "qx4r: the context could not be made current: %s\n", QxLoaderLastFailure());
        wglDeleteContext(context);
        return 1;
    }
    std::printf("context made current: the loader holds the driver's dispatch table of 336 entries\n");
    glFinish();
    sim::DisplayCounters counters = workstation.counters();
    std::printf("display driver: %zu context(s), %zu command buffer(s)\n", workstation.display().ContextCount(),
                workstation.display().BufferCount());
    (void)counters;
    PrintOptions();

    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    QxLoaderUnload();
    ReleaseDC(window, dc);
    standin::DestroyTestWindow(window);
    workstation.Shutdown();
    std::printf("context deleted, driver unloaded, workstation shut down\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "render";
    if (command == "render") {
        return Render(argc, argv, 2);
    }
    if (command.rfind("--", 0) == 0) {
        return Render(argc, argv, 1);
    }
    if (command == "scenes") {
        return ListScenes();
    }
    if (command == "config") {
        return qx4r::ConfigCommand(argc - 2, argv + 2);
    }
    if (command == "boot") {
        return argc > 2 ? Usage() : Boot();
    }
    if (command == "help" || command == "--help" || command == "-h") {
        Usage();
        return 0;
    }
    std::fprintf(stderr, "qx4r: unknown command '%s'\n", command.c_str());
    return Usage();
}
