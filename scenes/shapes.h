// Solids the scenes draw, with normals, in immediate mode.
#ifndef QX4R_SCENES_SHAPES_H
#define QX4R_SCENES_SHAPES_H

namespace scenes {

void Box(float sx, float sy, float sz);
void Sphere(float radius, int slices, int stacks);
void Torus(float major, float minor, int sides, int rings);
void Cylinder(float radius, float height, int slices, bool caps);
// A perspective projection for a window of the given size.
void Perspective(float fovyDegrees, int width, int height, float nearZ, float farZ);

// A small deterministic generator, so every run draws the same picture.
struct Random {
    unsigned state;
    float Next();  // in [0, 1)
};

}  // namespace scenes

#endif
