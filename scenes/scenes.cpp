/*
 * Keeps the catalogue of scenes: a constant table that pairs a short name and a description with
 * the function that draws the scene. Callers reach it as a whole array with its length, by looking
 * up a name, or by asking for the default name, which can be passed to the lookup. The pointers
 * handed out lead into the table itself, so they stay valid for the whole run and nothing has to
 * be freed.
 */
#include "scenes/scenes.h"

#include <cstring>

namespace scenes {

// These must stay outside the unnamed namespace below: declared inside it they would be different
// functions, with no definition to link to. A new scene needs a declaration here and a row in the
// table.
void DrawTriangleField(int width, int height);
void DrawLitSolids(int width, int height);
void DrawPolygonModes(int width, int height);
void DrawCadPart(int width, int height);
void DrawBlendFog(int width, int height);
void DrawSmoothPointsLines(int width, int height);
void DrawListGears(int width, int height);
void DrawImmediateGears(int width, int height);
void DrawListFont(int width, int height);
void DrawImmediateFont(int width, int height);
void DrawBitmapText(int width, int height);
void DrawListBitmapFont(int width, int height);
void DrawImmediateBitmapFont(int width, int height);
void DrawZoomedImage(int width, int height);
void DrawCopyPixels(int width, int height);
void DrawMotionBlur(int width, int height);
void DrawTexturedFloor(int width, int height);
void DrawCrate(int width, int height);
void DrawSphereMapTorus(int width, int height);
void DrawContourLines(int width, int height);
void DrawCopiedTexture(int width, int height);
void DrawTerrain(int width, int height);
void DrawBezierSurface(int width, int height);
void DrawColorCurves(int width, int height);

namespace {
// The order matters twice: DefaultName takes row 1, so a row inserted above lit-solids changes the
// default, and Find stops at the first match, so a repeated name would hide the later row.
const Scene kScenes[] = {
    {"triangles", "a field of smooth-shaded, depth-tested triangles", DrawTriangleField},
    {"lit-solids", "lit solids: directional, positional and spot lights, two-sided lighting", DrawLitSolids},
    {"polygon-modes", "wireframe, GL_LINE and GL_POINT polygon modes, line and polygon stipple", DrawPolygonModes},
    {"cad-part", "a machined part cut by clip planes, with polygon-offset outlines", DrawCadPart},
    {"blend-fog", "blended translucent panes in linear and exponential fog", DrawBlendFog},
    {"smooth-points-lines", "antialiased points and lines over a grid", DrawSmoothPointsLines},
    {"list-gears", "a lit gear train whose teeth are one display list called under many matrices", DrawListGears},
    {"immediate-gears", "the gear train of list-gears in immediate mode", DrawImmediateGears},
    {"list-font", "a stroke font in lists three deep, drawn with glCallLists and glListBase", DrawListFont},
    {"immediate-font", "the text of list-font in immediate mode", DrawImmediateFont},
    {"bitmap-text", "bitmap text from a font built in code, at 3-D raster positions", DrawBitmapText},
    {"list-bitmap-font", "a bitmap font with one display list per character, drawn with glCallLists", DrawListBitmapFont},
    {"immediate-bitmap-font", "the text of list-bitmap-font drawn with glBitmap straight", DrawImmediateBitmapFont},
    {"zoomed-image", "an image drawn magnified, minified, mirrored and through pixel transfer", DrawZoomedImage},
    {"copy-pixels", "shapes copied onto themselves, magnified and under the scissor box", DrawCopyPixels},
    {"motion-blur", "moving shapes blurred in the accumulation buffer", DrawMotionBlur},
    {"textured-floor", "a mipmapped checkered floor to the horizon, filtered trilinearly", DrawTexturedFloor},
    {"crate", "a lit wooden crate (GL_MODULATE) with a label in GL_DECAL", DrawCrate},
    {"sphere-map-torus", "a lit torus reflecting a sphere-map environment", DrawSphereMapTorus},
    {"contour-lines", "height contours on a lit sphere from GL_OBJECT_LINEAR generation", DrawContourLines},
    {"copy-texture", "a frame copied with glCopyTexImage2D and shown on two tilted quads", DrawCopiedTexture},
    {"terrain", "a lit height field drawn with glDrawElements from interleaved arrays", DrawTerrain},
    {"bezier-surface", "a lit Bezier surface and a rational patch from glEvalMesh2 with auto normals", DrawBezierSurface},
    {"color-curves", "Bezier curves coloured by a glMap1 colour map", DrawColorCurves},
};
}  // namespace

// count is written without a check and must not be null. The length is computed from the array, 24
// rows at present, so it follows the table.
const Scene* All(std::size_t* count)
{
    *count = sizeof(kScenes) / sizeof(kScenes[0]);
    return kScenes;
}

// A linear search with an exact, case-sensitive comparison: "crate" is found, while "Crate" and
// the empty string give null. The name itself must not be null, since strcmp reads it.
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
