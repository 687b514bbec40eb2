// Renders a scene with an independent OpenGL implementation (Mesa's off-screen renderer) and
// writes the picture as raw RGBA rows from the top, for the differential test. It links the
// scene programs against that implementation instead of the workstation's loader.
#include <GL/osmesa.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scenes/scenes.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: osmesa_render SCENE WIDTH HEIGHT OUT.rgba\n");
        return 2;
    }
    const scenes::Scene* scene = scenes::Find(argv[1]);
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
    if (!scene || width < 1 || height < 1) {
        std::fprintf(stderr, "osmesa_render: bad scene or size\n");
        return 2;
    }
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 16, nullptr);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    if (!context || !OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, width, height)) {
        std::fprintf(stderr, "osmesa_render: no off-screen context\n");
        return 1;
    }
    // Rows from the top, as the workstation reads windows back.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    scene->draw(width, height);
    glFinish();
    FILE* out = std::fopen(argv[4], "wb");
    if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size()) {
        std::fprintf(stderr, "osmesa_render: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fclose(out);
    OSMesaDestroyContext(context);
    return 0;
}
