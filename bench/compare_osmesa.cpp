// The comparison's workloads on Mesa's off-screen renderer, linked instead of the workstation's
// loader. OSMesa picks its driver when it loads (GALLIUM_DRIVER, LP_NUM_THREADS), so
// bench/compare.sh runs this program once per renderer.
#include <GL/osmesa.h>

#include <cstdio>
#include <vector>

#include "bench/compare_workloads.h"
#include "scenes/scenes.h"

int main()
{
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    std::vector<unsigned char> window(static_cast<std::size_t>(compare::kFillSize) * compare::kFillSize * 4);
    if (!context || !OSMesaMakeCurrent(context, window.data(), GL_UNSIGNED_BYTE, compare::kFillSize, compare::kFillSize)) {
        std::fprintf(stderr, "compare_osmesa: no off-screen context\n");
        return 1;
    }
    compare::RunWindowWorkloads(true);
    std::vector<unsigned char> sceneWindow(static_cast<std::size_t>(compare::kSceneWidth) * compare::kSceneHeight * 4);
    if (!OSMesaMakeCurrent(context, sceneWindow.data(), GL_UNSIGNED_BYTE, compare::kSceneWidth, compare::kSceneHeight)) {
        std::fprintf(stderr, "compare_osmesa: the scene window could not be made current\n");
        return 1;
    }
    for (const char* name : {"triangles", "lit-solids"}) {
        const scenes::Scene* scene = scenes::Find(name);
        compare::RunScene(name, [&] {
            scene->draw(compare::kSceneWidth, compare::kSceneHeight);
            glFinish();
        });
    }
    OSMesaDestroyContext(context);
    return 0;
}
