/*
 * Tessellates solids directly into the current GL context and supplies the projection and
 * repeatable numbers that go with them. Each solid sends its own glBegin/glEnd batches, so it must
 * be called outside one, with the modelview matrix already placing it. Sphere, torus and cylinder
 * have z as their axis. Colours and texture coordinates are left to the caller.
 */
#include "scenes/shapes.h"

#include <GL/gl.h>

#include <cmath>

namespace scenes {

namespace {
constexpr float kPi = 3.14159265358979f;
}

// The unsigned state wraps by design, and dropping its low eight bits discards the weakest ones of
// such a generator. The 24 bits left fit a float exactly, so the largest result is
// 16777215/16777216, below 1.
float Random::Next()
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
}

// Multiplies the current matrix, so the projection must be selected and reset first. Dividing by
// 360 halves the angle and converts it to radians: 90 degrees gives top equal to nearZ.
void Perspective(float fovyDegrees, int width, int height, float nearZ, float farZ)
{
    float aspect = static_cast<float>(width) / static_cast<float>(height > 0 ? height : 1);
    float top = nearZ * std::tan(fovyDegrees * kPi / 360.0f);
    glFrustum(-top * aspect, top * aspect, -top, top, nearZ, farZ);
}

void Box(float sx, float sy, float sz)
{
    // Entries here and in faces pair up by index.
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int faces[6][4] = {{1, 5, 7, 3}, {4, 0, 2, 6}, {2, 3, 7, 6}, {4, 5, 1, 0}, {0, 1, 3, 2}, {5, 4, 6, 7}};
    float v[8][3];
    for (int i = 0; i < 8; ++i) {
        // The arguments are half extents. Corner bits pick the signs: corner 5 is +x, -y, -z.
        v[i][0] = (i & 1) ? sx : -sx;
        v[i][1] = (i & 2) ? sy : -sy;
        v[i][2] = (i & 4) ? -sz : sz;
    }
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(normals[f]);
        for (int k = 0; k < 4; ++k) {
            glVertex3fv(v[faces[f][k]]);
        }
    }
    glEnd();
}

void Sphere(float radius, int slices, int stacks)
{
    for (int i = 0; i < stacks; ++i) {
        float a0 = kPi * (-0.5f + static_cast<float>(i) / stacks);
        float a1 = kPi * (-0.5f + static_cast<float>(i + 1) / stacks);
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= slices; ++j) {
            float b = 2 * kPi * static_cast<float>(j) / slices;
            float x = std::cos(b), y = std::sin(b);
            // The upper edge goes first so that the strip winds counter-clockwise seen from
            // outside.
            glNormal3f(x * std::cos(a1), y * std::cos(a1), std::sin(a1));
            glVertex3f(radius * x * std::cos(a1), radius * y * std::cos(a1), radius * std::sin(a1));
            glNormal3f(x * std::cos(a0), y * std::cos(a0), std::sin(a0));
            glVertex3f(radius * x * std::cos(a0), radius * y * std::cos(a0), radius * std::sin(a0));
        }
        glEnd();
    }
}

void Torus(float major, float minor, int sides, int rings)
{
    for (int i = 0; i < rings; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= sides; ++j) {
            for (int k = 1; k >= 0; --k) {
                // The remainders give the closing vertices the same angles as the first ones, so
                // no crack opens at the seam.
                float s = static_cast<float>((i + k) % rings);
                float t = static_cast<float>(j % sides);
                float u = s * 2 * kPi / rings;
                float w = t * 2 * kPi / sides;
                float cx = std::cos(u), cy = std::sin(u);
                float nx = std::cos(w) * cx, ny = std::cos(w) * cy, nz = std::sin(w);
                glNormal3f(nx, ny, nz);
                glVertex3f((major + minor * std::cos(w)) * cx, (major + minor * std::cos(w)) * cy, minor * nz);
            }
        }
        glEnd();
    }
}

void Cylinder(float radius, float height, int slices, bool caps)
{
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= slices; ++j) {
        float b = 2 * kPi * static_cast<float>(j % slices) / slices;
        float x = std::cos(b), y = std::sin(b);
        glNormal3f(x, y, 0);
        glVertex3f(radius * x, radius * y, height);
        glVertex3f(radius * x, radius * y, 0);
    }
    glEnd();
    if (!caps) {
        return;
    }
    for (int side = 0; side < 2; ++side) {
        float z = side ? height : 0.0f;
        glNormal3f(0, 0, side ? 1.0f : -1.0f);
        glBegin(GL_POLYGON);
        for (int j = 0; j < slices; ++j) {
            // The bottom cap runs backwards so that it faces down.
            int k = side ? j : slices - 1 - j;
            float b = 2 * kPi * static_cast<float>(k) / slices;
            glVertex3f(radius * std::cos(b), radius * std::sin(b), z);
        }
        glEnd();
    }
}

}  // namespace scenes
