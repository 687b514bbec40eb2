// Scenes built with display lists, as applications build them, each with a twin that issues the
// same commands in immediate mode: the pictures of a pair must be the same.
#include <GL/gl.h>

#include <cmath>

#include "scenes/shapes.h"

namespace scenes {

namespace {

void SetUpView(int width, int height, float distance)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Perspective(40.0f, width, height, 1.0f, 50.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -distance);
    glClearColor(0.08f, 0.08f, 0.12f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// One tooth of a gear: a lit wedge with flat faces, in the gear's own plane.
void Tooth()
{
    const float inner = 1.0f, outer = 1.25f, half = 0.12f, depth = 0.15f;
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3f(inner, -half, depth);
    glVertex3f(outer, -half * 0.6f, depth);
    glVertex3f(outer, half * 0.6f, depth);
    glVertex3f(inner, half, depth);
    glNormal3f(0.0f, 0.0f, -1.0f);
    glVertex3f(inner, half, -depth);
    glVertex3f(outer, half * 0.6f, -depth);
    glVertex3f(outer, -half * 0.6f, -depth);
    glVertex3f(inner, -half, -depth);
    glNormal3f(1.0f, 0.0f, 0.0f);
    glVertex3f(outer, -half * 0.6f, depth);
    glVertex3f(outer, -half * 0.6f, -depth);
    glVertex3f(outer, half * 0.6f, -depth);
    glVertex3f(outer, half * 0.6f, depth);
    glEnd();
}

// The gear's body: a lit ring of quads.
void Body()
{
    const int segments = 24;
    glBegin(GL_QUAD_STRIP);
    glNormal3f(0.0f, 0.0f, 1.0f);
    for (int i = 0; i <= segments; ++i) {
        float a = 6.2831853f * (float)i / (float)segments;
        glVertex3f(0.35f * std::cos(a), 0.35f * std::sin(a), 0.15f);
        glVertex3f(1.0f * std::cos(a), 1.0f * std::sin(a), 0.15f);
    }
    glEnd();
}

void Lights()
{
    const GLfloat position[4] = {3.0f, 4.0f, 6.0f, 0.0f};
    const GLfloat white[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}

void GearMaterial(float r, float g, float b)
{
    const GLfloat diffuse[4] = {r, g, b, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
}

const float kGearPlaces[3][4] = {{-1.6f, -0.4f, 0.8f, 0.0f}, {0.9f, -0.4f, 0.6f, 0.1f}, {0.4f, 1.5f, 0.2f, 0.9f}};
const int kTeeth = 14;

// The gear train; `lists` draws every tooth with one list called under a rotation, and the
// gear's state (material, matrices) inside the gear's list.
void Gears(int width, int height, bool lists)
{
    SetUpView(width, height, 9.0f);
    Lights();
    glRotatef(20.0f, 1.0f, 0.0f, 0.0f);
    GLuint tooth = 0, gears = 0;
    if (lists) {
        tooth = glGenLists(1);
        glNewList(tooth, GL_COMPILE);
        Tooth();
        glEndList();
        gears = glGenLists(3);
    }
    for (int g = 0; g < 3; ++g) {
        const float* place = kGearPlaces[g];
        if (lists) glNewList(gears + (GLuint)g, GL_COMPILE);
        glPushMatrix();
        glTranslatef(place[0], place[1], 0.0f);
        glScalef(0.9f - 0.1f * (float)g, 0.9f - 0.1f * (float)g, 1.0f);
        GearMaterial(place[2], place[3] + 0.3f, 0.9f - place[2]);
        Body();
        for (int t = 0; t < kTeeth; ++t) {
            glPushMatrix();
            glRotatef(360.0f * (float)t / (float)kTeeth + 7.0f * (float)g, 0.0f, 0.0f, 1.0f);
            if (lists) {
                glCallList(tooth);
            } else {
                Tooth();
            }
            glPopMatrix();
        }
        glPopMatrix();
        if (lists) glEndList();
    }
    if (lists) {
        for (int g = 0; g < 3; ++g) glCallList(gears + (GLuint)g);
        glDeleteLists(tooth, 1);
        glDeleteLists(gears, 3);
    }
}

// A stroke font of three glyphs built from lists three deep (glyph -> stroke -> segment), the
// string drawn with glCallLists over unsigned bytes and glListBase.
const char kText[] = "ABBA CAB";

void Segment(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    float dx = x1 - x0, dy = y1 - y0;
    float length = std::sqrt(dx * dx + dy * dy);
    float nx = -dy / length * 0.07f, ny = dx / length * 0.07f;
    glVertex2f(x0 - nx, y0 - ny);
    glVertex2f(x1 - nx, y1 - ny);
    glVertex2f(x1 + nx, y1 + ny);
    glVertex2f(x0 + nx, y0 + ny);
    glEnd();
}

// Glyph strokes: A, B, C as segments in a 1 x 1.4 cell.
void Glyph(char c)
{
    glColor3ub(c == 'A' ? 250 : 90, c == 'B' ? 230 : 120, c == 'C' ? 240 : 80);
    switch (c) {
    case 'A': Segment(0.0f, 0.0f, 0.4f, 1.4f); Segment(0.4f, 1.4f, 0.8f, 0.0f); Segment(0.2f, 0.6f, 0.6f, 0.6f); break;
    case 'B': Segment(0.0f, 0.0f, 0.0f, 1.4f); Segment(0.0f, 1.4f, 0.7f, 1.05f); Segment(0.7f, 1.05f, 0.0f, 0.7f);
              Segment(0.0f, 0.7f, 0.8f, 0.35f); Segment(0.8f, 0.35f, 0.0f, 0.0f); break;
    case 'C': Segment(0.8f, 1.4f, 0.0f, 1.2f); Segment(0.0f, 1.2f, 0.0f, 0.2f); Segment(0.0f, 0.2f, 0.8f, 0.0f); break;
    default: break;
    }
    glTranslatef(1.1f, 0.0f, 0.0f);
}

void Font(int width, int height, bool lists)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 9.5, -2.0, 3.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_FLAT);
    if (!lists) {
        for (const char* p = kText; *p; ++p) {
            if (*p == ' ') glTranslatef(1.1f, 0.0f, 0.0f); else Glyph(*p);
        }
        glLoadIdentity();
        glTranslatef(0.0f, -1.8f, 0.0f);
        for (const char* p = kText; *p; ++p) {
            if (*p == ' ') glTranslatef(1.1f, 0.0f, 0.0f); else Glyph(*p);
        }
        return;
    }
    // Level 3: one list per stroke segment of every glyph; level 2: each glyph's list calls
    // them; level 1: a list that draws the string with glCallLists.
    GLuint base = glGenLists(128);
    GLuint strokes = glGenLists(3);
    for (int g = 0; g < 3; ++g) {
        glNewList(strokes + (GLuint)g, GL_COMPILE);
        Glyph((char)('A' + g));
        glEndList();
    }
    for (int g = 0; g < 3; ++g) {
        glNewList(base + (GLuint)('A' + g), GL_COMPILE);
        glCallList(strokes + (GLuint)g);
        glEndList();
    }
    glNewList(base + (GLuint)' ', GL_COMPILE);
    glTranslatef(1.1f, 0.0f, 0.0f);
    glEndList();
    GLuint line = glGenLists(1);
    glNewList(line, GL_COMPILE);
    glListBase(base);
    glCallLists((GLsizei)(sizeof(kText) - 1), GL_UNSIGNED_BYTE, kText);
    glEndList();
    glCallList(line);
    glLoadIdentity();
    glTranslatef(0.0f, -1.8f, 0.0f);
    glCallList(line);
    glListBase(0);
    glDeleteLists(base, 128);
    glDeleteLists(strokes, 3);
    glDeleteLists(line, 1);
}

}  // namespace

void DrawListGears(int width, int height) { Gears(width, height, true); }
void DrawImmediateGears(int width, int height) { Gears(width, height, false); }
void DrawListFont(int width, int height) { Font(width, height, true); }
void DrawImmediateFont(int width, int height) { Font(width, height, false); }

}  // namespace scenes
