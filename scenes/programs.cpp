// The scenes' drawing code.
#include <GL/gl.h>

#include <cmath>

#include "scenes/shapes.h"

namespace scenes {

namespace {

// glClear obeys the depth mask, so this resets the depth buffer only while depth writes are on.
void ClearFrame(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Leaves the modelview matrix current, holding just the eye's distance. A scene can add rotations
// without a push, because the next call starts again from identity.
void SetUpCamera(int width, int height, float distance)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Perspective(40.0f, width, height, 1.0f, 50.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -distance);
}

// Ambient follows diffuse at a quarter, so red 0.9 gives 0.225. GL accepts a shininess from 0 to
// 128.
void Material(float r, float g, float b, float shininess)
{
    const GLfloat diffuse[4] = {r, g, b, 1.0f};
    const GLfloat ambient[4] = {r * 0.25f, g * 0.25f, b * 0.25f, 1.0f};
    const GLfloat specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

}  // namespace

// Smooth-shaded, depth-tested triangles, interpenetrating at random depths.
void DrawTriangleField(int width, int height)
{
    SetUpCamera(width, height, 6.0f);
    ClearFrame(0.05f, 0.05f, 0.1f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    Random random{12345u};
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 160; ++i) {
        // With Next() between 0 and 1, centres lie within 1 of z = 0 and vertices up to 0.6
        // further, so depths run from 4.4 to 7.6 in front of the eye.
        float cx = random.Next() * 5.0f - 2.5f;
        float cy = random.Next() * 3.8f - 1.9f;
        float cz = random.Next() * 2.0f - 1.0f;
        for (int k = 0; k < 3; ++k) {
            glColor3f(random.Next(), random.Next(), random.Next());
            glVertex3f(cx + random.Next() * 0.9f - 0.45f, cy + random.Next() * 0.9f - 0.45f,
                       cz + random.Next() * 1.2f - 0.6f);
        }
    }
    glEnd();
    glDisable(GL_DEPTH_TEST);
}

// Three solids under a directional, a positional and a spot light; the open cylinder shows its
// inside through two-sided lighting.
void DrawLitSolids(int width, int height)
{
    SetUpCamera(width, height, 7.0f);
    ClearFrame(0.1f, 0.1f, 0.12f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);

    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat warm[4] = {1.0f, 0.75f, 0.5f, 1.0f};
    const GLfloat blue[4] = {0.5f, 0.6f, 1.0f, 1.0f};
    const GLfloat directional[4] = {-0.5f, 0.8f, 0.6f, 0.0f};
    const GLfloat positional[4] = {2.5f, 1.5f, 2.0f, 1.0f};
    const GLfloat spot[4] = {0.0f, 3.0f, 1.0f, 1.0f};
    const GLfloat spotDirection[3] = {0.0f, -1.0f, -0.3f};
    // GL transforms a light position by the modelview matrix of this moment. Set before the
    // solids' own matrices, the positions are in scene coordinates: LIGHT1 at z = 2 lands at 2 - 7
    // = -5 in eye space. A fourth component of 0 means a direction, 1 a point.
    glLightfv(GL_LIGHT0, GL_POSITION, directional);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT1, GL_POSITION, positional);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, warm);
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.1f);
    glEnable(GL_LIGHT1);
    glLightfv(GL_LIGHT2, GL_POSITION, spot);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, blue);
    glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, spotDirection);
    // The cutoff is measured from the axis, so the cone is 70 degrees wide; the exponent 8 dims
    // the light to about cos(35)^8 = 0.2 at its rim.
    glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 35.0f);
    glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 8.0f);
    glEnable(GL_LIGHT2);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);

    glPushMatrix();
    glTranslatef(-1.8f, 0.2f, 0.0f);
    Material(0.9f, 0.3f, 0.2f, 40.0f);
    Sphere(0.9f, 28, 18);
    glPopMatrix();

    glPushMatrix();
    glTranslatef(0.4f, -0.3f, 0.0f);
    glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
    Material(0.3f, 0.8f, 0.4f, 20.0f);
    Torus(0.7f, 0.28f, 20, 28);
    glPopMatrix();

    glPushMatrix();
    glTranslatef(2.0f, -0.8f, 0.0f);
    glRotatef(-70.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(25.0f, 0.0f, 1.0f, 0.0f);
    const GLfloat inside[4] = {0.9f, 0.8f, 0.2f, 1.0f};
    Material(0.3f, 0.5f, 0.9f, 10.0f);
    // Material has just set both faces; with the two calls reversed this yellow would be lost and
    // the inside would show in blue.
    glMaterialfv(GL_BACK, GL_DIFFUSE, inside);
    Cylinder(0.6f, 1.6f, 32, false);
    glPopMatrix();

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

// A wireframe sphere, a box drawn as points and a torus in line mode with stipple, and a
// stippled filled panel.
void DrawPolygonModes(int width, int height)
{
    SetUpCamera(width, height, 7.0f);
    ClearFrame(0.0f, 0.0f, 0.0f);
    glShadeModel(GL_FLAT);

    glPushMatrix();
    glTranslatef(-1.9f, 0.8f, 0.0f);
    glRotatef(30.0f, 1.0f, 0.0f, 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.3f, 0.9f, 1.0f);
    Sphere(1.0f, 16, 10);
    glPopMatrix();

    glPushMatrix();
    glTranslatef(1.9f, 0.8f, 0.0f);
    glRotatef(35.0f, 1.0f, 1.0f, 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    glPointSize(3.0f);
    glColor3f(1.0f, 0.8f, 0.2f);
    Sphere(0.9f, 14, 10);
    glPopMatrix();

    glPushMatrix();
    glTranslatef(-1.5f, -1.2f, 0.0f);
    glRotatef(50.0f, 1.0f, 0.0f, 0.0f);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_FILL);
    glEnable(GL_LINE_STIPPLE);
    // Each pattern bit covers two pixels, so the runs of four set and four clear bits make dashes
    // of 8 pixels with gaps of 8.
    glLineStipple(2, 0x0F0F);
    glColor3f(1.0f, 0.4f, 0.6f);
    Torus(0.8f, 0.3f, 12, 20);
    glDisable(GL_LINE_STIPPLE);
    glPopMatrix();

    static GLubyte checker[128];
    for (int row = 0; row < 32; ++row) {
        for (int byte = 0; byte < 4; ++byte) {
            // Four bytes make a row of 32 bits. Rows 0 to 3 get 0x0F and rows 4 to 7 get 0xF0,
            // which forms 4 x 4 squares. GL aligns the pattern to the window, not to the panel.
            checker[row * 4 + byte] = ((row / 4) & 1) ? 0xF0 : 0x0F;
        }
    }
    // The torus left front faces in line mode; the panel's counterclockwise quad faces the viewer
    // and would come out as an outline without this.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(checker);
    glColor3f(0.5f, 1.0f, 0.4f);
    glBegin(GL_QUADS);
    glVertex3f(0.6f, -2.0f, 0.0f);
    glVertex3f(3.0f, -2.0f, 0.0f);
    glVertex3f(3.0f, -0.4f, 0.0f);
    glVertex3f(0.6f, -0.4f, 0.0f);
    glEnd();
    glDisable(GL_POLYGON_STIPPLE);

    glLineWidth(3.0f);
    glBegin(GL_LINE_LOOP);
    glColor3f(1.0f, 1.0f, 1.0f);
    glVertex3f(0.5f, -2.1f, 0.0f);
    glVertex3f(3.1f, -2.1f, 0.0f);
    glVertex3f(3.1f, -0.3f, 0.0f);
    glVertex3f(0.5f, -0.3f, 0.0f);
    glEnd();
    glLineWidth(1.0f);
    glPointSize(1.0f);
}

// A flanged block with bores, cut open by two user clip planes; its faces are lit and its
// edges drawn over them with polygon offset pushing the faces back.
void DrawCadPart(int width, int height)
{
    SetUpCamera(width, height, 8.0f);
    ClearFrame(0.85f, 0.87f, 0.9f);
    glRotatef(25.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-35.0f, 0.0f, 1.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);

    const GLdouble cutX[4] = {-1.0, 0.0, 0.0, 1.2};
    const GLdouble cutY[4] = {0.0, -1.0, 0.0, 0.9};
    // A plane keeps the points where ax + by + cz + d >= 0: here x <= 1.2 and y <= 0.9. GL fixes
    // the planes in eye space at this call, so they follow the two rotations above but not the
    // matrices that part() pushes later.
    glClipPlane(GL_CLIP_PLANE0, cutX);
    glClipPlane(GL_CLIP_PLANE1, cutY);
    glEnable(GL_CLIP_PLANE0);
    glEnable(GL_CLIP_PLANE1);

    // Run once for the faces and once for the edges. Each push is matched by a pop, so both passes
    // land on the same positions.
    auto part = [] {
        Box(1.6f, 0.35f, 1.1f);
        glPushMatrix();
        glTranslatef(0.0f, 0.35f, 0.0f);
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        Cylinder(0.6f, 1.1f, 28, true);
        glPopMatrix();
        for (int i = 0; i < 4; ++i) {
            glPushMatrix();
            // Bit 0 of i picks the side in x and bit 1 the side in z: i = 2 gives (-1.1, 0.65).
            // The rotation below turns the local z axis upwards.
            glTranslatef((i & 1) ? 1.1f : -1.1f, 0.35f, (i & 2) ? 0.65f : -0.65f);
            glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
            Cylinder(0.18f, 0.25f, 16, true);
            glPopMatrix();
        }
    };

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat light[4] = {0.4f, 1.0f, 0.8f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    Material(0.55f, 0.6f, 0.7f, 30.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The offset is the polygon's depth slope plus one smallest depth step. It applies to filled
    // polygons only, so the lines of the second pass keep their true depth and win the depth test
    // on visible edges.
    glPolygonOffset(1.0f, 1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    part();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_LIGHTING);

    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.05f, 0.05f, 0.1f);
    part();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_CLIP_PLANE1);
    glDisable(GL_DEPTH_TEST);
}

// Rows of translucent panes, blended back to front, fading into fog.
void DrawBlendFog(int width, int height)
{
    SetUpCamera(width, height, 3.0f);
    ClearFrame(0.6f, 0.65f, 0.7f);
    glEnable(GL_DEPTH_TEST);
    const GLfloat fogColor[4] = {0.6f, 0.65f, 0.7f, 1.0f};
    glEnable(GL_FOG);
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    // The share of its own colour that a surface keeps is (14 - distance) / 11. The nearest panes,
    // at 3, keep all of it; the farthest, at 3 + 7.5 = 10.5, about 32 percent.
    glFogf(GL_FOG_START, 3.0f);
    glFogf(GL_FOG_END, 14.0f);

    // An opaque floor first.
    glColor3f(0.25f, 0.3f, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(-6.0f, -1.0f, 2.0f);
    glVertex3f(6.0f, -1.0f, 2.0f);
    glVertex3f(6.0f, -1.0f, -12.0f);
    glVertex3f(-6.0f, -1.0f, -12.0f);
    glEnd();

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Panes are tested against the floor but leave no depth, so none can hide another. The blend
    // depends on order, hence row 5 at z = -7.5 comes first and row 0 last; panes within a row do
    // not overlap.
    glDepthMask(GL_FALSE);
    for (int row = 5; row >= 0; --row) {
        float z = -1.5f * row;
        for (int col = -2; col <= 2; ++col) {
            float x = 1.1f * col;
            glColor4f(0.5f + 0.1f * col, 0.3f + 0.1f * row, 0.9f - 0.15f * row, 0.45f);
            glBegin(GL_QUADS);
            glVertex3f(x - 0.45f, -0.9f, z);
            glVertex3f(x + 0.45f, -0.9f, z);
            glVertex3f(x + 0.45f, 0.6f, z);
            glVertex3f(x - 0.45f, 0.6f, z);
            glEnd();
        }
    }
    // Needed by the opaque box below and by the depth clear of the next ClearFrame.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    // Start and end have no effect in this mode. The box's centre, 8 + 3 = 11 from the eye, keeps
    // exp(-0.12 * 11), about 27 percent of its colour.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, 0.12f);
    glColor3f(0.9f, 0.5f, 0.2f);
    glPushMatrix();
    glTranslatef(0.0f, 0.9f, -8.0f);
    Box(0.5f, 0.5f, 0.5f);
    glPopMatrix();
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
}

// Antialiased points of growing size and antialiased lines fanning out, blended over a dark grid.
void DrawSmoothPointsLines(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ClearFrame(0.02f, 0.02f, 0.05f);

    glColor3f(0.15f, 0.15f, 0.25f);
    glBegin(GL_LINES);
    for (int x = 0; x <= width; x += 32) {
        // One unit is one pixel in this projection, so the added half puts the line through pixel
        // centres.
        glVertex2f(x + 0.5f, 0.0f);
        glVertex2f(x + 0.5f, static_cast<float>(height));
    }
    for (int y = 0; y <= height; y += 32) {
        glVertex2f(0.0f, y + 0.5f);
        glVertex2f(static_cast<float>(width), y + 0.5f);
    }
    glEnd();

    glEnable(GL_BLEND);
    // Smoothing multiplies alpha by the pixel's coverage, so it shows only with a blend that uses
    // the source alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    float cx = width * 0.3f, cy = height * 0.5f;
    for (int i = 0; i < 24; ++i) {
        float a = static_cast<float>(i) * 3.14159265f / 12.0f;
        glColor4f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1.0f, 1.0f);
        glBegin(GL_LINES);
        glVertex2f(cx + 20.0f * std::cos(a), cy + 20.0f * std::sin(a));
        glVertex2f(cx + 0.28f * width * std::cos(a), cy + 0.28f * width * std::sin(a));
        glEnd();
    }
    glDisable(GL_LINE_SMOOTH);

    glEnable(GL_POINT_SMOOTH);
    for (int i = 0; i < 10; ++i) {
        glPointSize(1.0f + i);
        glColor4f(1.0f, 0.3f + 0.07f * i, 0.2f, 1.0f);
        glBegin(GL_POINTS);
        // Five points to a row: i = 7 is the third of the lower row, at 0.62 + 2 * 0.07 = 0.76 of
        // the width.
        glVertex2f(width * 0.62f + (i % 5) * width * 0.07f + 0.3f, height * (i < 5 ? 0.65f : 0.35f) + 0.3f);
        glEnd();
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_BLEND);
    glPointSize(1.0f);
}

}  // namespace scenes
