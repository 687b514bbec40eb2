// qx4r: the command-line front of the simulated workstation.
#include <GL/gl.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "icd/frame/options.h"
#include "qx4r_loader.h"
#include "sim/workstation.h"
#include "standin/standin.h"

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

int Usage()
{
    std::fprintf(stderr,
                 "usage: qx4r [boot]        boot the workstation, load the client driver, make a context current\n"
                 "       qx4r help\n");
    return 2;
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
    std::string command = argc > 1 ? argv[1] : "boot";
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
