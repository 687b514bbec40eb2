// qx4r: the command-line front of the simulated workstation.
#include <GL/gl.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "icd/frame/options.h"
#include "qx4r_loader.h"
#include "scenes/scenes.h"
#include "sim/workstation.h"
#include "standin/standin.h"
#include "tools/qx4r/cli.h"
#include "tools/qx4r/config.h"
#include "version.h"

namespace {

// Dispatches the command line through a table of commands, and holds the ones that list the
// scenes, boot the simulated workstation and print help. main deals first with help and version
// requests, hands a first argument starting with "--" to render, and otherwise looks the command
// up by name. A run function gets the arguments without the command word, and its result becomes
// the exit code of the process. UsageError and Failure write one line to standard error and return
// the exit code for the caller to pass on.
void PrintOptions()
{
    // The same rules the driver applies at its process attach: environment, registry, default.
    LoadDriverOptions();
    std::printf("client driver options in force:\n");
    // The table carries no count: a record with a null name ends it. The kind decides which type
    // the untyped destination is read as, so a new numeric kind needs its own case here.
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
            // Any other kind is printed as text, with destination pointing at the characters
            // themselves.
            std::printf("  %-20s \"%s\"\n", option->name, static_cast<const char*>(option->destination));
            break;
        }
    }
}

void PrintBoardFacts(const sim::KernelFacts& facts)
{
    const standin::MiniportBootFacts& boot = facts.boot;
    // The shift turns bytes into megabytes: 16777216 >> 20 prints 16.
    std::printf("board: %s (chip %s, RAMDAC %s, %u MB)\n", boot.adapterString.c_str(), boot.chipType.c_str(),
                boot.dacType.c_str(), boot.memorySize >> 20);
    // The depth is the product of planes and bits per plane, so one plane of 32 bits prints 32.
    std::printf("display mode in use: %ux%u, %u bits per pixel, %u Hz (%zu modes offered)\n", facts.mode.visibleWidth,
                facts.mode.visibleHeight, facts.mode.planes * facts.mode.bitsPerPlane, facts.mode.frequency,
                boot.modes.size());
    std::printf("geometry processors: ActiveGP %u\n", boot.activeGP);
    // The two revision words are printed only when the boot facts say they were read.
    if (boot.revisionRead) {
        std::printf("GP firmware revision: %08x %08x\n", boot.firmwareRevision[0], boot.firmwareRevision[1]);
    }
    if (!facts.gpPresent) {
        std::printf("no geometry processor to render with: %s\n",
                    boot.firmwareNote.empty() ? "the firmware is not ready" : boot.firmwareNote.c_str());
    }
}

int ListScenes(int argc, char** argv)
{
    (void)argv;
    if (argc > 0) {
        return qx4r::UsageError("scenes", "takes no arguments");
    }
    std::size_t count = 0;
    // All sets count as well as returning the array, so it has to run before the loop.
    const scenes::Scene* all = scenes::All(&count);
    for (std::size_t i = 0; i < count; ++i) {
        std::printf("%-20s %s\n", all[i].name, all[i].description);
    }
    return qx4r::kExitOk;
}

// Walks the whole stack once: workstation, window, pixel format, context, then the same things
// taken down. Each stage needs the one before it, and a stage that fails ends the command with
// Failure.
int Boot(int argc, char** argv)
{
    (void)argv;
    if (argc > 0) {
        return qx4r::UsageError("boot", "takes no arguments");
    }
    sim::Workstation workstation;
    std::string error;
    if (!workstation.Boot({}, &error)) {
        return qx4r::Failure("boot", "the workstation did not boot: %s", error.c_str());
    }
    std::printf("workstation booted (root %s, registry %s)\n", standin::WorkstationRoot().c_str(),
                standin::RegistryFileName().c_str());
    PrintBoardFacts(workstation.kernel().Facts());

    const int width = 640, height = 480;
    HWND window = standin::CreateTestWindow(64, 48, width, height);
    HDC dc = GetDC(window);
    // Zeroing first leaves every field not set below at zero; nSize and nVersion tell the API
    // which structure layout it is given.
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
    // ChoosePixelFormat returns 0 when it fails. The format is described because the closest match
    // may differ from what was wanted, and it must be set on the device context before a rendering
    // context can be created.
    if (format == 0 || !DescribePixelFormat(dc, format, sizeof(chosen), &chosen) || !SetPixelFormat(dc, format, &chosen)) {
        return qx4r::Failure("boot", "no pixel format for the window");
    }
    std::printf("window %dx%d at (64, 48), pixel format %d: %s, %d colour bits, %d depth bits, %d stencil bits\n",
                width, height, format, (chosen.dwFlags & PFD_DOUBLEBUFFER) ? "double-buffered" : "single-buffered",
                chosen.cColorBits, chosen.cDepthBits, chosen.cStencilBits);

    HGLRC context = wglCreateContext(dc);
    if (!context) {
        return qx4r::Failure("boot", "the client driver was not loaded: %s", QxLoaderLastFailure());
    }
    std::printf("client driver loaded through the loader; rendering context created\n");
    if (!wglMakeCurrent(dc, context)) {
        wglDeleteContext(context);
        return qx4r::Failure("boot", "the context could not be made current: %s", QxLoaderLastFailure());
    }
    std::printf("context made current: the loader holds the driver's dispatch table of 336 entries\n");
    // Waits until the GL commands issued so far are complete, before the display driver's counts
    // are read.
    glFinish();
    sim::DisplayCounters counters = workstation.counters();
    std::printf("display driver: %zu context(s), %zu command buffer(s)\n", workstation.display().ContextCount(),
                workstation.display().BufferCount());
    (void)counters;
    PrintOptions();

    // The context is released from the thread before it is deleted, the driver is unloaded once no
    // context is left to use it, and the device context goes back before its window is destroyed.
    // The workstation goes last because the steps above run on it.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    QxLoaderUnload();
    ReleaseDC(window, dc);
    standin::DestroyTestWindow(window);
    workstation.Shutdown();
    std::printf("context deleted, driver unloaded, workstation shut down\n");
    return 0;
}

// Declared ahead because the table below needs its address, while its body searches that table.
int Help(int argc, char** argv);

// Each entry gives name, usage, summary, details and run function, in that order. Usage is printed
// after "usage: qx4r ", which is twelve characters, so its continuation lines start with twelve
// spaces to line up. Null details means that help stops after the summary.
const qx4r::Command kCommands[] = {
    {"render",
     "render [--scene NAME|all] [--out FILE.png|DIR/] [--size WxH] [--host-path [both]]\n"
     "            [--option Name=Value ...] [--dump FILE]",
     "render scenes through the whole driver stack into PNG files",
     "  --scene NAME     the scene to draw (qx4r scenes lists them); 'all' draws every scene\n"
     "  --out FILE.png   where the picture goes (default qx4r-render.png); a folder (DIR/, or\n"
     "                   any existing folder) takes DIR/<scene>.png, and so does --scene all\n"
     "                   (default folder qx4r-scenes/)\n"
     "  --size WxH       the window's size (default 640x480)\n"
     "  --host-path      draw on the host path (the driver's UseSoftware option) instead of\n"
     "                   the geometry processors; '--host-path both' draws each scene on both\n"
     "                   paths into <name>-gp.png and <name>-host.png\n"
     "  --option N=V     sets the client driver option N for this run (as ORV_GL_N does)\n"
     "  --dump FILE      writes the firmware command dump of this run to FILE (one scene, one\n"
     "                   path); 'qx4r decode FILE' reads it\n",
     qx4r::RenderCommand},
    {"scenes", "scenes", "list the scenes", nullptr, ListScenes},
    {"boot", "boot",
     "boot the workstation, load the driver, make a context current, show the options",
     nullptr, Boot},
    {"decode", "decode DUMPFILE [--channel N] [--counts]",
     "list the commands of a firmware command dump by name",
     "  --channel N      only the commands of GP channel N (0-31)\n"
     "  --counts         a table of the commands by frequency instead of the listing\n"
     "Malformed headers, short commands, wrong data-word counts, unknown codes and damaged lines\n"
     "are flagged at their line, as the board would meet them; the exit code is 1 when any was.\n",
     qx4r::DecodeCommand},
    {"config",
     "config list | show NAME | modify NAME Option=Value ... | default NAME |\n"
     "            duplicate NAME [NEWNAME] | rename NAME NEWNAME | remove NAME | apply NAME |\n"
     "            details NAME [--compare current|registry|base] | clear [--yes]",
     "the control panel's configurations over the workstation's registry", nullptr,
     qx4r::ConfigCommand},
    {"help", "help [COMMAND]", "the commands, or the arguments of one", nullptr, Help},
};

// Matches the whole name, case included, and returns a pointer into the static table, or null when
// there is no such command.
const qx4r::Command* FindCommand(const std::string& name)
{
    for (const qx4r::Command& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: qx4r COMMAND [ARGUMENTS]\n       qx4r --help | --version | help [COMMAND]\n\ncommands:\n");
    for (const qx4r::Command& command : kCommands) {
        // The name column is eight wide; a longer name would push its summary out of line.
        std::fprintf(out, "  %-8s %s\n", command.name, command.summary);
    }
    std::fprintf(out,
                 "\nWithout a command, or with only render's arguments, qx4r renders (qx4r render ...).\n"
                 "'qx4r help COMMAND' shows the arguments of a command. Exit codes: 0 done, 1 the work\n"
                 "failed, 2 the command line was wrong.\n");
}

void PrintCommandHelp(const qx4r::Command& command)
{
    std::printf("usage: qx4r %s\n%s\n", command.usage, command.summary);
    // The details text brings its own final line feed, so none is added.
    if (command.details) {
        std::printf("\n%s", command.details);
    }
}

bool IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// Serves both "qx4r help" and a leading "--help", so "qx4r --help boot" shows the same text as
// "qx4r help boot". An unknown name is a usage error.
int Help(int argc, char** argv)
{
    if (argc == 0 || (argc == 1 && IsHelp(argv[0]))) {
        PrintUsage(stdout);
        return qx4r::kExitOk;
    }
    if (argc > 1) {
        return qx4r::UsageError("help", "takes at most one command name");
    }
    const qx4r::Command* command = FindCommand(argv[0]);
    if (!command) {
        return qx4r::UsageError("help", "unknown command '%s'", argv[0]);
    }
    PrintCommandHelp(*command);
    return qx4r::kExitOk;
}

}  // namespace

namespace qx4r {

namespace {

// Takes a va_list so that both variadic functions below can share it; they keep va_start and
// va_end. The list is used up by the single vfprintf call and cannot be read again here. A null
// command leaves the name out of the prefix.
void Report(const char* command, const char* format, va_list arguments, const char* tail)
{
    if (command) {
        std::fprintf(stderr, "qx4r %s: ", command);
    } else {
        std::fprintf(stderr, "qx4r: ");
    }
    std::vfprintf(stderr, format, arguments);
    std::fprintf(stderr, "%s\n", tail);
}

}  // namespace

// The message ends by pointing at the help that fits: "boot" gives "(see 'qx4r help boot')", while
// null or "help" gives "(see 'qx4r --help')". The format goes to vfprintf, so text from the user
// belongs in a %s argument.
int UsageError(const char* command, const char* format, ...)
{
    bool own = command && std::strcmp(command, "help") != 0;
    std::string tail = own ? std::string(" (see 'qx4r help ") + command + "')" : std::string(" (see 'qx4r --help')");
    va_list arguments;
    va_start(arguments, format);
    Report(command, format, arguments, tail.c_str());
    va_end(arguments);
    return kExitUsage;
}

// Adds no pointer to the help, since here the work failed and not the command line.
int Failure(const char* command, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Report(command, format, arguments, "");
    va_end(arguments);
    return kExitFailure;
}

}  // namespace qx4r

int main(int argc, char** argv)
{
    // With no arguments, argv + argc points at the null that ends argv, so render gets a valid,
    // empty list.
    if (argc < 2) {
        return qx4r::RenderCommand(0, argv + argc);
    }
    std::string first = argv[1];
    if (IsHelp(argv[1])) {
        return Help(argc - 2, argv + 2);
    }
    if (first == "--version") {
        if (argc > 2) {
            return qx4r::UsageError(nullptr, "--version takes no arguments");
        }
        std::printf("qx4r %s\n", QX4R_VERSION_STRING);
        return qx4r::kExitOk;
    }
    // The arguments of render alone mean render, as they always have.
    if (first.rfind("--", 0) == 0) {
        // A help flag anywhere among render's arguments shows the help and draws nothing. The
        // lookup is used unchecked because the table has a "render" entry; renaming that entry
        // would break this line.
        for (int i = 1; i < argc; ++i) {
            if (IsHelp(argv[i])) {
                PrintCommandHelp(*FindCommand("render"));
                return qx4r::kExitOk;
            }
        }
        // The first argument is kept, as it is already one of render's options and not a command
        // word.
        return qx4r::RenderCommand(argc - 1, argv + 1);
    }
    const qx4r::Command* command = FindCommand(first);
    if (!command) {
        return qx4r::UsageError(nullptr, "unknown command '%s'", first.c_str());
    }
    // Looked for before the command runs, so "qx4r boot -h" prints the help without booting, and
    // the run functions need not handle the flag in their own arguments.
    for (int i = 2; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            PrintCommandHelp(*command);
            return qx4r::kExitOk;
        }
    }
    return command->run(argc - 2, argv + 2);
}
