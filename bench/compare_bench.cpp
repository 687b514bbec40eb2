// The comparison's workloads on the workstation's own stack: the loader, the client driver, the
// display driver and the board. `compare_bench gp|host|nop`: the GP path, the host path, or the
// GP path with Nop 8 (every filled buffer dropped: the driver's own cost). Prints one
// "workload figure" line per workload; bench/compare.sh puts them in a table. Workload keys after
// the mode (`compare_bench gp tiny lit`) run only those.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/compare_workloads.h"
#include "tools/qx4r/render.h"

namespace {

bool OpenSession(qx4r::RenderSession* session, const char* mode, const char* scene, int width, int height)
{
    qx4r::RenderRequest request;
    request.scene = scene;
    request.width = width;
    request.height = height;
    request.hostPath = std::strcmp(mode, "host") == 0;
    if (std::strcmp(mode, "nop") == 0) {
        request.options.emplace_back("Nop", "8");
    }
    std::string error;
    if (!session->Open(request, &error)) {
        std::fprintf(stderr, "compare_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (std::strcmp(argv[1], "gp") != 0 && std::strcmp(argv[1], "host") != 0 &&
                     std::strcmp(argv[1], "nop") != 0)) {
        std::fprintf(stderr, "usage: compare_bench gp|host|nop [tiny|culled|lit|fill|blend|triangles|lit-solids...]\n");
        return 2;
    }
    const char* mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        compare::OnlyWorkloads().push_back(argv[i]);
    }
    auto root = std::filesystem::temp_directory_path() / ("qx4r-compare-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv("QX4R_ROOT", root.c_str(), 1);
    setenv("QX4R_REGISTRY", (root / "registry.reg").c_str(), 1);
    int status = 0;
    {
        qx4r::RenderSession session;
        if (OpenSession(&session, mode, "triangles", compare::kFillSize, compare::kFillSize)) {
            compare::RunWindowWorkloads(std::strcmp(mode, "nop") != 0);
        } else {
            status = 1;
        }
    }
    for (const char* scene : {"triangles", "lit-solids"}) {
        if (!compare::Wanted(scene)) {
            continue;
        }
        qx4r::RenderSession session;
        if (!OpenSession(&session, mode, scene, compare::kSceneWidth, compare::kSceneHeight)) {
            status = 1;
            continue;
        }
        compare::RunScene(scene, [&] {
            session.DrawFrame();
            glFinish();
        });
    }
    std::filesystem::remove_all(root);
    return status;
}
