// Scenes that feed vertices the other two ways: client arrays and polynomial maps.
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "scenes/shapes.h"

namespace scenes {

namespace {

void Camera(int width, int height, float distance)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Perspective(40.0f, width, height, 1.0f, 50.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -distance);
}

void Clear(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

float Height(float x, float z)
{
    return 0.35f * std::sin(x * 2.1f) * std::cos(z * 1.7f) + 0.15f * std::sin(x * 5.3f + z * 3.1f);
}

}  // namespace

// A height field drawn with glDrawElements (unsigned short indices) from one interleaved array
// of colours, normals and positions, lit with colour material.
void DrawTerrain(int width, int height)
{
    Camera(width, height, 5.5f);
    Clear(0.55f, 0.7f, 0.9f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const GLfloat sun[4] = {0.4f, 1.0f, 0.5f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glRotatef(28.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-25.0f, 0.0f, 1.0f, 0.0f);

    const int n = 40;  // grid points per side
    const float size = 4.0f;
    // GL_C4F_N3F_V3F: r, g, b, a, nx, ny, nz, x, y, z.
    std::vector<GLfloat> vertices;
    vertices.reserve(n * n * 10);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float x = (float(j) / float(n - 1) - 0.5f) * size;
            float z = (float(i) / float(n - 1) - 0.5f) * size;
            float y = Height(x, z);
            const float e = 0.01f;
            float dx = (Height(x + e, z) - Height(x - e, z)) / (2 * e);
            float dz = (Height(x, z + e) - Height(x, z - e)) / (2 * e);
            float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            float t = (y + 0.5f);
            GLfloat v[10] = {0.25f + 0.5f * t, 0.55f + 0.2f * t, 0.2f, 1.0f, -dx / length, 1.0f / length,
                             -dz / length, x, y, z};
            vertices.insert(vertices.end(), v, v + 10);
        }
    }
    std::vector<GLushort> indices;
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n; ++j) {
            GLushort a = GLushort(i * n + j), b = GLushort(a + 1), c = GLushort(a + n), d = GLushort(c + 1);
            GLushort quad[6] = {a, c, b, b, c, d};
            indices.insert(indices.end(), quad, quad + 6);
        }
    }
    glInterleavedArrays(GL_C4F_N3F_V3F, 0, vertices.data());
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

// A lit, bulging Bezier surface of 4 x 4 control points (a teapot-like body panel) drawn with
// glEvalMesh2 and GL_AUTO_NORMAL, and beside it a rational patch in wireframe.
void DrawBezierSurface(int width, int height)
{
    Camera(width, height, 6.0f);
    Clear(0.08f, 0.08f, 0.1f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat light[4] = {1.0f, 1.5f, 3.0f, 0.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    const GLfloat diffuse[4] = {0.85f, 0.55f, 0.25f, 1.0f};
    const GLfloat ambient[4] = {0.2f, 0.12f, 0.06f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 30.0f);

    GLfloat body[4][4][3];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float u = float(i) / 3.0f - 0.5f;
            float v = float(j) / 3.0f - 0.5f;
            bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
            body[i][j][0] = u * 2.4f;
            body[i][j][1] = v * 2.4f;
            body[i][j][2] = inner ? 1.4f : (i == 0 || i == 3 ? -0.3f : 0.2f);
        }
    }
    glPushMatrix();
    glTranslatef(-0.8f, 0.0f, 0.0f);
    glRotatef(-55.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(20.0f, 0.0f, 0.0f, 1.0f);
    glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 12, 4, 0.0f, 1.0f, 3, 4, &body[0][0][0]);
    glEnable(GL_MAP2_VERTEX_3);
    glEnable(GL_AUTO_NORMAL);
    glMapGrid2f(20, 0.0f, 1.0f, 20, 0.0f, 1.0f);
    glEvalMesh2(GL_FILL, 0, 20, 0, 20);
    glPopMatrix();

    // A rational quadratic patch (a quarter cylinder), its normals from the projected surface.
    const float h = 0.70710678f;
    GLfloat arc[3][2][4] = {{{1, 0, 0, 1}, {1, 0, 1.5f, 1}},
                            {{h, h, 0, h}, {h, h, 1.5f * h, h}},
                            {{0, 1, 0, 1}, {0, 1, 1.5f, 1}}};
    glPushMatrix();
    glTranslatef(1.3f, -0.6f, 0.0f);
    glRotatef(-30.0f, 1.0f, 0.0f, 0.0f);
    glMap2f(GL_MAP2_VERTEX_4, 0.0f, 1.0f, 8, 3, 0.0f, 1.0f, 4, 2, &arc[0][0][0]);
    glDisable(GL_MAP2_VERTEX_3);
    glEnable(GL_MAP2_VERTEX_4);
    glMapGrid2f(12, 0.0f, 1.0f, 4, 0.0f, 1.0f);
    glEvalMesh2(GL_FILL, 0, 12, 0, 4);
    // The grid lines over it, drawn without the depth test: lines lying on a surface would
    // otherwise show wherever depth rounding lets them.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3f(0.9f, 0.9f, 1.0f);
    glEvalMesh2(GL_LINE, 0, 12, 0, 4);
    glPopMatrix();

    glDisable(GL_MAP2_VERTEX_4);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_DEPTH_TEST);
}

// Bezier curves whose colour comes from a glMap1 colour map: line strips from glEvalMesh1,
// points from glEvalPoint1 and one curve from glEvalCoord1 in a glBegin of its own.
void DrawColorCurves(int width, int height)
{
    Camera(width, height, 5.0f);
    Clear(0.0f, 0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    const GLfloat colors[3][4] = {{1.0f, 0.2f, 0.1f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.2f, 0.3f, 1.0f, 1.0f}};
    glMap1f(GL_MAP1_COLOR_4, 0.0f, 1.0f, 4, 3, &colors[0][0]);
    glEnable(GL_MAP1_COLOR_4);
    glEnable(GL_MAP1_VERTEX_3);
    for (int k = 0; k < 6; ++k) {
        float y = -1.3f + 0.5f * float(k);
        GLfloat points[4][3] = {{-2.0f, y, 0}, {-0.8f, y + 1.2f, 0}, {0.6f, y - 1.2f, 0}, {2.0f, y + 0.2f, 0}};
        glMap1f(GL_MAP1_VERTEX_3, 0.0f, 1.0f, 3, 4, &points[0][0]);
        glMapGrid1f(40, 0.0f, 1.0f);
        if (k < 4) {
            glEvalMesh1(GL_LINE, 0, 40);
        } else if (k == 4) {
            glPointSize(3.0f);
            glBegin(GL_POINTS);
            for (int i = 0; i <= 20; ++i) glEvalPoint1(2 * i);
            glEnd();
            glPointSize(1.0f);
        } else {
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i <= 30; ++i) glEvalCoord1f(float(i) / 30.0f);
            glEnd();
        }
    }
    // The current colour is untouched: this square is drawn in it.
    glColor3f(1.0f, 1.0f, 0.0f);
    glDisable(GL_MAP1_VERTEX_3);
    glEvalCoord1f(0.5f);
    glBegin(GL_QUADS);
    glVertex2f(1.6f, -1.6f);
    glVertex2f(1.9f, -1.6f);
    glVertex2f(1.9f, -1.3f);
    glVertex2f(1.6f, -1.3f);
    glEnd();
    glDisable(GL_MAP1_COLOR_4);
}

}  // namespace scenes
