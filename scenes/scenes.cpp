#include "scenes/scenes.h"

#include <cstring>

namespace scenes {

void DrawTriangleField(int width, int height);
void DrawLitSolids(int width, int height);
void DrawPolygonModes(int width, int height);
void DrawCadPart(int width, int height);
void DrawBlendFog(int width, int height);
void DrawSmoothPointsLines(int width, int height);
void DrawBitmapText(int width, int height);
void DrawZoomedImage(int width, int height);
void DrawCopyPixels(int width, int height);
void DrawMotionBlur(int width, int height);

namespace {
const Scene kScenes[] = {
    {"triangles", "a field of smooth-shaded, depth-tested triangles", DrawTriangleField},
    {"lit-solids", "lit solids: directional, positional and spot lights, two-sided lighting", DrawLitSolids},
    {"polygon-modes", "wireframe, GL_LINE and GL_POINT polygon modes, line and polygon stipple", DrawPolygonModes},
    {"cad-part", "a machined part cut by clip planes, with polygon-offset outlines", DrawCadPart},
    {"blend-fog", "blended translucent panes in linear and exponential fog", DrawBlendFog},
    {"smooth-points-lines", "antialiased points and lines over a grid", DrawSmoothPointsLines},
    {"bitmap-text", "bitmap text from a font built in code, at 3-D raster positions", DrawBitmapText},
    {"zoomed-image", "an image drawn magnified, minified, mirrored and through pixel transfer", DrawZoomedImage},
    {"copy-pixels", "shapes copied onto themselves, magnified and under the scissor box", DrawCopyPixels},
    {"motion-blur", "moving shapes blurred in the accumulation buffer", DrawMotionBlur},
};
}  // namespace

const Scene* All(std::size_t* count)
{
    *count = sizeof(kScenes) / sizeof(kScenes[0]);
    return kScenes;
}

const Scene* Find(const char* name)
{
    for (const Scene& scene : kScenes) {
        if (std::strcmp(scene.name, name) == 0) {
            return &scene;
        }
    }
    return nullptr;
}

const char* DefaultName()
{
    return kScenes[1].name;
}

}  // namespace scenes
