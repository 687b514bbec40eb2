// The pixel scenes: bitmap text at 3-D raster positions, an image drawn with zoom and pixel
// transfer, overlapping pixel copies, and a motion blur made in the accumulation buffer.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scenes/shapes.h"

namespace scenes {

namespace {

// A 5 x 7 font built in code: each glyph is seven rows from the top, five bits each, the
// leftmost pixel in bit 4.
struct Glyph {
    char c;
    unsigned char rows[7];
};

const Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// The glyph as a bitmap: rows from the bottom, one byte each, the leftmost pixel in bit 7.
void GlyphBitmap(char c, GLubyte out[7])
{
    for (const Glyph& g : kFont) {
        if (g.c == c) {
            for (int r = 0; r < 7; ++r) out[r] = (GLubyte)(g.rows[6 - r] << 3);
            return;
        }
    }
    std::memset(out, 0, 7);
}

// Glyph rows are one byte each: the unpack alignment must be 1 while they are drawn.
void DrawText(const char* text)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const char* c = text; *c; ++c) {
        GLubyte bits[7];
        GlyphBitmap(*c, bits);
        glBitmap(5, 7, 0.0f, 0.0f, 6.0f, 0.0f, bits);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void PixelCamera(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A test image: a colour gradient with a ring and a diagonal, w x h RGBA bytes.
std::vector<GLubyte> TestImage(int w, int h)
{
    std::vector<GLubyte> image((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            GLubyte* p = &image[((size_t)y * w + x) * 4];
            float dx = (float)x - w / 2.0f, dy = (float)y - h / 2.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            bool ring = d > h * 0.3f && d < h * 0.42f;
            p[0] = (GLubyte)(x * 255 / (w - 1));
            p[1] = (GLubyte)(y * 255 / (h - 1));
            p[2] = ring ? 255 : (GLubyte)(x == y ? 255 : 60);
            p[3] = 255;
        }
    }
    return image;
}

}  // namespace

// Labels at the corners of a lit cube, placed with 3-D raster positions in a perspective view;
// a caption in window coordinates; a label behind the eye is not drawn.
void DrawBitmapText(int width, int height)
{
    glViewport(0, 0, width, height);
    glClearColor(0.1f, 0.12f, 0.2f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Perspective(45.0f, width, height, 1.0f, 20.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -5.0f);
    glRotatef(25.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-35.0f, 0.0f, 1.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    // The cube's faces, flat-coloured.
    const float s = 0.8f;
    const float faces[6][4][3] = {
        {{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},     {{s, -s, -s}, {-s, -s, -s}, {-s, s, -s}, {s, s, -s}},
        {{s, -s, s}, {s, -s, -s}, {s, s, -s}, {s, s, s}},     {{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}},
        {{-s, s, s}, {s, s, s}, {s, s, -s}, {-s, s, -s}},     {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}},
    };
    const float shades[6][3] = {{0.7f, 0.2f, 0.2f}, {0.2f, 0.6f, 0.2f}, {0.2f, 0.3f, 0.7f},
                                {0.6f, 0.6f, 0.2f}, {0.5f, 0.2f, 0.6f}, {0.2f, 0.6f, 0.6f}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glColor3fv(shades[f]);
        for (int v = 0; v < 4; ++v) glVertex3fv(faces[f][v]);
    }
    glEnd();
    // Corner labels just outside the cube, so that they stand in front of its faces.
    const char* names[8] = {"A0", "B1", "C2", "D3", "E4", "F0", "G1", "H2"};
    int n = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 2; ++k) {
                float x = i ? 1.05f : -1.05f, y = j ? 1.05f : -1.05f, z = k ? 1.05f : -1.05f;
                glColor3f(1.0f, 0.9f - 0.1f * n, 0.3f + 0.08f * n);
                glRasterPos3f(x, y, z);
                DrawText(names[n++]);
            }
        }
    }
    glColor3f(1.0f, 0.0f, 0.0f);
    glRasterPos3f(0.0f, 0.0f, 10.0f);  // behind the eye: invalid, nothing drawn
    DrawText("XXXX");
    glDisable(GL_DEPTH_TEST);
    // A caption in window coordinates, on a rectangle.
    PixelCamera(width, height);
    glColor3f(0.0f, 0.0f, 0.0f);
    glRectf(4.0f, 4.0f, 4.0f + 6.0f * 17.0f + 4.0f, 17.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2i(8, 7);
    DrawText("QX4R PIXELS 1.1");
    glColor3f(0.4f, 1.0f, 0.4f);
    glRasterPos2f(8.0f, (float)height - 12.0f);
    DrawText("BITMAP TEXT");
}

// A bitmap font as applications build it: one display list per character holding its
// glBitmap, the text drawn with glCallLists over the characters with glListBase. Beside the
// 5 x 7 glyphs, a 24 x 20 emblem (bigger than a small cache slot), a 40 x 6 bar (too big for any
// slot) and an empty bitmap that only moves the raster position. `lists` false draws the same
// with glBitmap straight.
namespace {

void Emblem(GLubyte out[20 * 3])
{
    for (int r = 0; r < 20; ++r) {
        uint32_t row = 0;
        for (int c = 0; c < 24; ++c) {
            float dx = (float)c - 11.5f, dy = (float)r - 9.5f;
            float d = std::sqrt(dx * dx + dy * dy);
            if ((d > 6.0f && d < 9.5f) || (c + r) % 7 == 0) row |= 1u << (23 - c);
        }
        out[r * 3] = (GLubyte)(row >> 16);
        out[r * 3 + 1] = (GLubyte)(row >> 8);
        out[r * 3 + 2] = (GLubyte)row;
    }
}

void Bar(GLubyte out[6 * 5])
{
    for (int r = 0; r < 6; ++r) {
        for (int b = 0; b < 5; ++b) out[r * 5 + b] = (GLubyte)((r + b) % 2 ? 0xF0 : 0x3C);
    }
}

const char kLine1[] = "QX4R BITMAP FONT 1.0";
const char kLine2[] = "*LISTS CACHE GLYPHS* #";
const char kLine3[] = "HELLO.. 01234 ZYX";

// A character of the font: the 5 x 7 glyphs, '*' the emblem, '#' the bar, '_' an empty move.
void Character(char c)
{
    if (c == '*') {
        GLubyte emblem[60];
        Emblem(emblem);
        glBitmap(24, 20, 2.0f, 6.0f, 26.0f, 0.0f, emblem);
    } else if (c == '#') {
        GLubyte bar[30];
        Bar(bar);
        glBitmap(40, 6, 0.0f, -1.0f, 42.0f, 0.0f, bar);
    } else if (c == '_') {
        glBitmap(0, 0, 0.0f, 0.0f, 9.0f, 2.0f, nullptr);
    } else {
        GLubyte bits[7];
        GlyphBitmap(c, bits);
        glBitmap(5, 7, 0.0f, 0.0f, 6.0f, 0.0f, bits);
    }
}

void BitmapFont(int width, int height, bool lists)
{
    PixelCamera(width, height);
    glClearColor(0.08f, 0.1f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint base = 0;
    if (lists) {
        base = glGenLists(128);
        for (int c = 32; c < 128; ++c) {
            glNewList(base + (GLuint)c, GL_COMPILE);
            Character((char)c);
            glEndList();
        }
    }
    // The unpack state of drawing time must not matter to the lists.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
    const char* text[3] = {kLine1, kLine2, kLine3};
    const float colours[3][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 0.75f, 0.2f}, {0.4f, 0.9f, 1.0f}};
    for (int line = 0; line < 6; ++line) {
        glColor3fv(colours[line % 3]);
        glRasterPos2f(6.0f + 3.0f * line, (float)height - 24.0f - 22.0f * line);
        if (lists) {
            glListBase(base);
            glCallLists((GLsizei)std::strlen(text[line % 3]), GL_UNSIGNED_BYTE, text[line % 3]);
        } else {
            glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            for (const char* p = text[line % 3]; *p; ++p) Character(*p);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
        }
    }
    // Moves between the characters, and text cut by the window's edge.
    glColor3f(0.9f, 0.3f, 0.5f);
    glRasterPos2f((float)width - 40.0f, 12.0f);
    const char moving[] = "M_O_V_E_S";
    if (lists) {
        glCallLists((GLsizei)std::strlen(moving), GL_UNSIGNED_BYTE, moving);
        glListBase(0);
        glDeleteLists(base, 128);
    } else {
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const char* p = moving; *p; ++p) Character(*p);
    }
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace

void DrawListBitmapFont(int width, int height) { BitmapFont(width, height, true); }
void DrawImmediateBitmapFont(int width, int height) { BitmapFont(width, height, false); }

// One image drawn six ways: as it is, magnified, minified, mirrored, through pixel transfer
// (scale, bias and colour maps) and as luminance.
void DrawZoomedImage(int width, int height)
{
    PixelCamera(width, height);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int w = 24, h = 18;
    std::vector<GLubyte> image = TestImage(w, h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2i(6, 6);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(3.0f, 2.0f);
    glRasterPos2i(36, 6);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(0.5f, 0.5f);
    glRasterPos2i(112, 6);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(-2.0f, 1.5f);  // mirrored: it grows to the left of the raster position
    glRasterPos2i(190, 50);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(1.0f, 1.0f);
    // Transfer: red halved, blue raised, green through a stepped map.
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glPixelTransferf(GL_BLUE_BIAS, 0.3f);
    GLfloat steps[4] = {0.0f, 0.2f, 0.7f, 1.0f};
    GLfloat identity[2] = {0.0f, 1.0f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, identity);
    glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 4, steps);
    glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, identity);
    glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 2, identity);
    glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    glRasterPos2i(6, 60);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    // Luminance from the image's red bytes: every fourth byte, read with a row length.
    std::vector<GLubyte> lum((size_t)w * h);
    for (size_t i = 0; i < lum.size(); ++i) lum[i] = image[i * 4 + 1];
    glPixelZoom(2.0f, 2.0f);
    glRasterPos2i(40, 90);
    glDrawPixels(w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum.data());
    glPixelZoom(1.0f, 1.0f);
    // A sub-image picked out with the unpack skips.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 6);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 4);
    glRasterPos2i(110, 100);
    glDrawPixels(12, 10, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Shapes copied onto themselves one step further each time (the source overlapping the
// destination), a magnified copy and a copy under the scissor box.
void DrawCopyPixels(int width, int height)
{
    PixelCamera(width, height);
    glClearColor(0.05f, 0.05f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0.9f, 0.3f, 0.2f);
    glRectf(10.0f, 10.0f, 40.0f, 30.0f);
    glBegin(GL_TRIANGLES);
    glColor3f(0.2f, 0.8f, 0.3f);
    glVertex2f(20.0f, 15.0f);
    glColor3f(0.2f, 0.3f, 0.9f);
    glVertex2f(50.0f, 20.0f);
    glColor3f(0.9f, 0.9f, 0.2f);
    glVertex2f(30.0f, 45.0f);
    glEnd();
    // Overlapping copies: each reads the area the previous one wrote.
    for (int i = 1; i <= 4; ++i) {
        glRasterPos2i(10 + 9 * i, 10 + 5 * i);
        glCopyPixels(10 + 9 * (i - 1), 10 + 5 * (i - 1), 45, 38, GL_COLOR);
    }
    // Down and to the left onto itself.
    glRasterPos2i(100, 60);
    glCopyPixels(104, 66, 40, 30, GL_COLOR);
    glPixelZoom(2.0f, 2.0f);
    glRasterPos2i(110, 8);
    glCopyPixels(10, 10, 40, 36, GL_COLOR);
    glPixelZoom(1.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(20, 100, 30, 20);
    glRasterPos2i(10, 95);
    glCopyPixels(10, 10, 60, 40, GL_COLOR);
    glDisable(GL_SCISSOR_TEST);
    (void)width;
    (void)height;
}

// A square and a disc moving across the window, blurred by accumulating eight frames.
void DrawMotionBlur(int width, int height)
{
    PixelCamera(width, height);
    glClearAccum(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_ACCUM_BUFFER_BIT);
    const int frames = 8;
    for (int f = 0; f < frames; ++f) {
        glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        float t = (float)f / (float)frames;
        glColor3f(1.0f, 0.8f, 0.2f);
        glRectf(20.0f + 60.0f * t, 30.0f, 50.0f + 60.0f * t, 60.0f);
        glColor3f(0.3f, 0.7f, 1.0f);
        glBegin(GL_TRIANGLE_FAN);
        float cx = 150.0f - 40.0f * t, cy = 100.0f + 15.0f * t;
        glVertex2f(cx, cy);
        for (int k = 0; k <= 24; ++k) {
            float a = (float)k * 6.2831853f / 24.0f;
            glVertex2f(cx + 18.0f * std::cos(a), cy + 18.0f * std::sin(a));
        }
        glEnd();
        glAccum(GL_ACCUM, 1.0f / (float)frames);
    }
    glAccum(GL_RETURN, 1.0f);
    // The last frame sharp on top of its blur, at half strength.
    glAccum(GL_LOAD, 0.5f);
    glAccum(GL_MULT, 1.5f);
    glAccum(GL_ADD, 0.05f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width / 2, height);
    glAccum(GL_RETURN, 1.0f);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace scenes
