// qx4r render: one scene or all of them, on one path or both, into PNG files; optionally with
// the firmware command dump of the run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "scenes/scenes.h"
#include "tools/qx4r/cli.h"
#include "tools/qx4r/render.h"

namespace qx4r {

namespace {

const char kCommand[] = "render";

// Exactly three conversions must succeed. "640x480" gives three, "640x" gives two, and "640x480a"
// gives four because rest catches the extra character. %d also takes negative numbers, so the
// caller checks the range.
bool ParseSize(const std::string& text, int* width, int* height)
{
    char x = 0;
    char rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", width, &x, height, &rest) == 3 && (x == 'x' || x == 'X');
}

// One picture to make: a scene, the path that draws it and the file it goes to.
struct RenderJob {
    std::string scene;
    bool hostPath = false;
    std::string out;
};

// Fails early, before rendering, when the picture could not be written anyway; a probe file
// that did not exist before is removed again.
bool CanWrite(const std::string& path, std::string* error)
{
    bool existed = std::filesystem::exists(path);
    // Append mode creates a missing file but leaves the contents of an existing one alone.
    FILE* probe = std::fopen(path.c_str(), "ab");
    if (!probe) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    if (!existed) {
        std::filesystem::remove(path);
    }
    return true;
}

bool RunJob(const RenderRequest& base, const RenderJob& job, std::string* error)
{
    // Size and options are shared by all jobs; only the scene and the path differ, so the base
    // request is copied and these two are replaced.
    RenderRequest request = base;
    request.scene = job.scene;
    request.hostPath = job.hostPath;
    if (!CanWrite(job.out, error)) {
        return false;
    }
    Image image;
    if (!RenderScene(request, &image, error)) {
        *error = "scene '" + job.scene + "': " + *error;
        return false;
    }
    if (!WritePng(job.out, image, error)) {
        return false;
    }
    std::printf("rendered scene '%s' (%dx%d, %s path) to %s\n", job.scene.c_str(), image.width, image.height,
                job.hostPath ? "host" : "GP", job.out.c_str());
    return true;
}

}  // namespace

// Works in stages: parse the arguments, expand scenes and paths into jobs, prepare the dump, then
// run the jobs in turn. Mistakes in the arguments are reported before anything is rendered.
int RenderCommand(int argc, char** argv)
{
    RenderRequest request;
    std::string scene = scenes::DefaultName();
    std::string out;
    std::string dump;
    bool bothPaths = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        const char* missing = nullptr;
        // Consumes the following argument by advancing i. At the end of the list it returns null
        // and leaves the description in missing for the usage message. It takes the next argument
        // as it is, even one that starts with dashes.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                missing = what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--scene") {
            const char* v = value("a scene name or 'all'");
            if (!v) return UsageError(kCommand, "%s needs %s", arg.c_str(), missing);
            scene = v;
        } else if (arg == "--out") {
            const char* v = value("a file or folder name");
            if (!v) return UsageError(kCommand, "%s needs %s", arg.c_str(), missing);
            out = v;
        } else if (arg == "--size") {
            const char* v = value("WIDTHxHEIGHT");
            if (!v) return UsageError(kCommand, "%s needs %s", arg.c_str(), missing);
            if (!ParseSize(v, &request.width, &request.height)) {
                return UsageError(kCommand, "bad size '%s' (expected WIDTHxHEIGHT, e.g. 640x480)", v);
            }
            if (request.width < 1 || request.height < 1 || request.width > 2048 || request.height > 2048) {
                return UsageError(kCommand, "bad size '%s' (from 1x1 to 2048x2048)", v);
            }
        } else if (arg == "--option") {
            const char* v = value("Name=Value");
            if (!v) return UsageError(kCommand, "%s needs %s", arg.c_str(), missing);
            std::string text = v;
            // Splits at the first equals sign, so a value may contain more of them: "A=b=c" is
            // option A with value "b=c". An empty value passes here and is left to ValidateOption,
            // which accepts it for text options only.
            std::size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                return UsageError(kCommand, "bad option '%s' (expected Name=Value)", v);
            }
            std::string error;
            std::string name = text.substr(0, equals), optionValue = text.substr(equals + 1);
            if (!ValidateOption(name, optionValue, &error)) {
                return UsageError(kCommand, "%s", error.c_str());
            }
            request.options.emplace_back(name, optionValue);
        } else if (arg == "--host-path") {
            request.hostPath = true;
            // The word "both" is optional, so the next argument is only looked at, and it is
            // consumed only when it matches.
            if (i + 1 < argc && std::strcmp(argv[i + 1], "both") == 0) {
                bothPaths = true;
                ++i;
            }
        } else if (arg == "--dump") {
            const char* v = value("a file name");
            if (!v) return UsageError(kCommand, "%s needs %s", arg.c_str(), missing);
            dump = v;
        } else {
            return UsageError(kCommand, "unknown argument '%s'", arg.c_str());
        }
    }

    std::vector<std::string> sceneNames;
    if (scene == "all") {
        std::size_t count = 0;
        const scenes::Scene* all = scenes::All(&count);
        for (std::size_t i = 0; i < count; ++i) {
            sceneNames.push_back(all[i].name);
        }
    } else if (scenes::Find(scene.c_str())) {
        sceneNames.push_back(scene);
    } else {
        return UsageError(kCommand, "unknown scene '%s' ('qx4r scenes' lists them)", scene.c_str());
    }
    const std::size_t paths = bothPaths ? 2 : 1;
    // The driver starts the dump file afresh on each run, so a second picture would replace the
    // dump of the first.
    if (!dump.empty() && sceneNames.size() * paths > 1) {
        return UsageError(kCommand, "--dump records one run: give one scene and one path");
    }

    // One scene may go to a file; every other case writes into a folder, <scene>.png each.
    bool intoFolder = sceneNames.size() > 1 || (!out.empty() && (out.back() == '/' || std::filesystem::is_directory(out)));
    if (out.empty()) {
        out = intoFolder ? "qx4r-scenes" : "qx4r-render.png";
    }
    if (intoFolder) {
        std::error_code failure;
        std::filesystem::create_directories(out, failure);
        // The second test catches a plain file that already has this name, even when no error code
        // was set.
        if (failure || !std::filesystem::is_directory(out)) {
            return Failure(kCommand, "cannot make the folder %s: %s", out.c_str(),
                           failure ? failure.message().c_str() : "a file of that name is in the way");
        }
    }
    std::vector<RenderJob> jobs;
    for (const std::string& name : sceneNames) {
        std::string base;
        if (intoFolder) {
            base = (std::filesystem::path(out) / name).string();
        } else {
            base = out;
            // With both paths, "shot.png" becomes "shot-gp.png" and "shot-host.png". The length
            // test keeps a bare ".png" from shrinking to an empty name.
            if (bothPaths && base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) {
                base.resize(base.size() - 4);
            }
        }
        if (bothPaths) {
            jobs.push_back({name, false, base + "-gp.png"});
            jobs.push_back({name, true, base + "-host.png"});
        } else {
            // A single file keeps exactly the name that was given, with no extension added.
            jobs.push_back({name, request.hostPath, intoFolder ? base + ".png" : base});
        }
    }

    std::string dumpPath;
    if (!dump.empty()) {
        std::error_code failure;
        // An absolute name means the same file whatever directory the driver resolves it from.
        dumpPath = std::filesystem::absolute(dump, failure).string();
        std::string error;
        if (failure) {
            return Failure(kCommand, "cannot use %s for the dump: %s", dump.c_str(), failure.message().c_str());
        }
        // Checked again on the full path, which may exceed the 255 characters of a text option
        // although the typed name was short.
        if (!ValidateOption("DumpFileName", dumpPath, &error)) {
            return UsageError(kCommand, "--dump: %s", error.c_str());
        }
        if (!CanWrite(dumpPath, &error)) {
            return Failure(kCommand, "%s", error.c_str());
        }
        // The driver creates the file anew at its process attach.
        std::filesystem::remove(dumpPath, failure);
        // Appended after the user's options. They are set in order, so these two win over an
        // --option of the same name.
        request.options.emplace_back("DumpFirmwareCommand", "1");
        request.options.emplace_back("DumpFileName", dumpPath);
    }

    int failed = 0;
    for (const RenderJob& job : jobs) {
        std::string error;
        // A failed job is reported and counted, and the remaining jobs still run; the exit code
        // turns to failure at the end.
        if (!RunJob(request, job, &error)) {
            Failure(kCommand, "%s", error.c_str());
            ++failed;
        }
    }
    if (!dumpPath.empty() && failed == 0) {
        // Any older dump was removed before the run, so a file found here comes from this run.
        if (!std::filesystem::exists(dumpPath)) {
            return Failure(kCommand, "the client driver wrote no command dump to %s", dumpPath.c_str());
        }
        std::printf("firmware command dump of the run in %s ('qx4r decode %s' reads it)\n", dumpPath.c_str(),
                    dump.c_str());
    }
    if (jobs.size() > 1) {
        std::printf("%zu of %zu pictures written\n", jobs.size() - failed, jobs.size());
    }
    return failed ? kExitFailure : kExitOk;
}

}  // namespace qx4r
