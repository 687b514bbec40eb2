// Textured scenes: the images are made by the programs themselves, mipmaps included, so that
// nothing but OpenGL 1.1 is needed.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "scenes/shapes.h"

namespace scenes {

namespace {

// Leaves the modelview matrix selected and at identity, so a scene's next transforms, and light
// positions set before them, start from eye space. What a scene draws has to lie between 1 and 60
// units in front of the eye.
void Camera(int width, int height, float fovy)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Perspective(fovy, width, height, 1.0f, 60.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Depth is cleared to the far end, so the first fragment at a pixel passes GL_LESS.
void Clear(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// RGBA bytes, rows from the bottom.
using Image = std::vector<unsigned char>;

// Halves an RGBA image with a box filter (sizes at least 1).
Image Halve(const Image& image, int width, int height, int* halfWidth, int* halfHeight)
{
    // An odd size rounds down, so a width of 5 becomes 2 and its last column is not sampled. A
    // side of 1 stays 1, which lets the chain go on until the longer side gets there too.
    int w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
    Image out((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // The clamp matters when a side is already 1: both samples then read the
                        // same texel, and dividing by four still gives a true average.
                        int sx = std::min(width - 1, x * 2 + dx), sy = std::min(height - 1, y * 2 + dy);
                        sum += image[((size_t)sy * width + sx) * 4 + c];
                    }
                }
                // Adding 2 rounds to nearest. Four samples of 255 sum to 1020, and 1022 / 4 is
                // 255, so the byte cannot overflow.
                out[((size_t)y * w + x) * 4 + c] = (unsigned char)((sum + 2) / 4);
            }
        }
    }
    *halfWidth = w;
    *halfHeight = h;
    return out;
}

// The whole mipmap chain of an RGBA image into the bound 2-D texture.
void LoadMipmaps(Image image, int width, int height)
{
    // Goes down to 1 x 1 because a mipmapping filter needs the complete chain; with a level
    // absent, GL treats the texture as if it were disabled. A 64 x 64 image gives levels 0 to 6.
    for (int level = 0;; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        if (width == 1 && height == 1) {
            break;
        }
        // GL has copied the pixels by now, so the image can be replaced. Halve takes the sizes by
        // value and writes the new ones after its loops, so passing the same variables both ways
        // works.
        image = Halve(image, width, height, &width, &height);
    }
}

// The cell at the origin takes colour b and its neighbours a. An even number of cells lets the
// image repeat without two like cells meeting at the edge.
Image Checker(int size, int cells, const unsigned char a[3], const unsigned char b[3])
{
    Image image((size_t)size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Multiplying before dividing keeps the cell index exact: with 64 texels and 8 cells,
            // x = 15 gives 120 / 64 = 1, the second cell.
            bool odd = ((x * cells / size) + (y * cells / size)) & 1;
            const unsigned char* c = odd ? a : b;
            unsigned char* p = &image[((size_t)y * size + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return image;
}

}  // namespace

// A checkered floor receding to the horizon, mipmapped and filtered trilinearly.
void DrawTexturedFloor(int width, int height)
{
    // No transform follows, so the floor below is given directly in eye coordinates.
    Camera(width, height, 50.0f);
    Clear(0.55f, 0.7f, 0.9f);
    const unsigned char dark[3] = {40, 60, 90}, light[3] = {230, 220, 190};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Matches the tightly packed rows of Image. This is context state and stays set after the
    // scene ends.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    LoadMipmaps(Checker(64, 8, dark, light), 64, 64);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The texel replaces the fragment colour, so whatever current colour was left behind has no
    // effect.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // Twelve repeats over 24 units make a repeat 2 units wide, and with 8 cells in it a square is
    // a quarter unit. The 28 repeats over 55.5 units of depth keep the squares nearly square.
    glTexCoord2f(0.0f, 0.0f);
    // The near edge is beyond the near plane but below the bottom of the 50 degree view, so it
    // does not show. The far edge at 57 stays just inside the far plane at 60.
    glVertex3f(-12.0f, -1.5f, -1.5f);
    glTexCoord2f(12.0f, 0.0f);
    glVertex3f(12.0f, -1.5f, -1.5f);
    glTexCoord2f(12.0f, 28.0f);
    glVertex3f(12.0f, -1.5f, -57.0f);
    glTexCoord2f(0.0f, 28.0f);
    glVertex3f(-12.0f, -1.5f, -57.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

// A lit wooden crate: the wood modulated by the lighting, a label on its front in decal mode.
void DrawCrate(int width, int height)
{
    // GL applies the last transform to the vertices first: the crate turns about y, tilts about x,
    // then moves 6 units away.
    Camera(width, height, 40.0f);
    Clear(0.12f, 0.12f, 0.14f);
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(25.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-35.0f, 0.0f, 1.0f, 0.0f);

    const int size = 32;
    Image wood((size_t)size * size * 4), label((size_t)size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Stays between 0 and 1. The inner sine shifts the bands sideways by up to 2 radians
            // from row to row, which makes the grain wavy; red then runs from 150 to 210.
            float grain = 0.5f + 0.5f * std::sin((float)x * 0.9f + std::sin((float)y * 0.35f) * 2.0f);
            // Rows 0, 8, 16 and 24 become dark gaps between planks.
            bool plank = (y % 8) == 0;
            unsigned char* w = &wood[((size_t)y * size + x) * 4];
            w[0] = (unsigned char)(plank ? 70 : 150 + 60 * grain);
            w[1] = (unsigned char)(plank ? 40 : 95 + 40 * grain);
            w[2] = (unsigned char)(plank ? 20 : 45 + 20 * grain);
            w[3] = 255;
            // A red diamond on a transparent ground.
            int dx = std::abs(2 * x - size + 1), dy = std::abs(2 * y - size + 1);
            // Distances are doubled so that the centre between texels 15 and 16 needs no fraction.
            // Both are odd, so their sum is even and the diamond holds sums up to 26.
            bool inside = dx + dy < size - 4;
            unsigned char* l = &label[((size_t)y * size + x) * 4];
            l[0] = 200;
            // Sums 22 to 26 form a yellow border; smaller ones stay red.
            l[1] = (unsigned char)(inside && dx + dy > size - 12 ? 200 : 30);
            l[2] = 30;
            l[3] = inside ? 255 : 0;
        }
    }
    GLuint textures[2];
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // The RGB internal format drops the alpha bytes of the upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, wood.data());
    // With only level 0 loaded, a filter without mipmaps is required: the default one would leave
    // the texture incomplete and the crate untextured.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, label.data());
    // Nearest sampling keeps the label's alpha at fully on or fully off, with no blended rim.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {2.0f, 3.0f, 4.0f, 0.0f};
    // The position is transformed by the modelview matrix of this moment, so the light is fixed to
    // the crate's axes, not to the viewer. With w = 0 it is a direction: the front face gets a
    // diffuse factor of 4 / sqrt(29), about 0.74, the top 0.56 and the right side 0.37.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    const GLfloat white[4] = {1, 1, 1, 1}, grey[4] = {0.3f, 0.3f, 0.3f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, grey);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // Modulation multiplies the texel by the lit colour, which is why the diffuse material is
    // white: it leaves the wood's own hue alone.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Six faces with normals and texture coordinates.
    static const float faces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    };
    static const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Shared by the six faces, so each face must list its corners from the lower left,
    // counter-clockwise as seen from outside.
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(normals[f]);
        for (int v = 0; v < 4; ++v) {
            glTexCoord2fv(st[v]);
            glVertex3fv(faces[f][v]);
        }
    }
    glEnd();
    // The label over the front face: decal keeps the lit wood where the label is transparent.
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    // With lighting off this brown is the fragment colour, and decal mode shows it where the
    // label's alpha is 0 and the texel where it is 255.
    glColor3f(0.6f, 0.4f, 0.2f);
    // The label lies in the plane of the front face, where GL_LESS would reject fragments of equal
    // depth.
    glDepthFunc(GL_LEQUAL);
    glBegin(GL_QUADS);
    for (int v = 0; v < 4; ++v) {
        glTexCoord2fv(st[v]);
        glVertex3f(faces[0][v][0] * 0.7f, faces[0][v][1] * 0.7f, 1.0f);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    // Puts back GL's default comparison for whatever draws next in this context.
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHT0);
    glDeleteTextures(2, textures);
}

// A lit torus reflecting its surroundings through a sphere map.
void DrawSphereMapTorus(int width, int height)
{
    Camera(width, height, 40.0f);
    Clear(0.05f, 0.05f, 0.08f);
    const int size = 64;
    Image environment((size_t)size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Maps texel centres to -1..1: with 64 texels, x = 0 gives -0.984. No centre falls on
            // 0, so each row is clearly sky or ground.
            float u = ((float)x + 0.5f) / size * 2.0f - 1.0f, v = ((float)y + 0.5f) / size * 2.0f - 1.0f;
            float r = std::sqrt(u * u + v * v);
            unsigned char* p = &environment[((size_t)y * size + x) * 4];
            // Sky above, ground below, a bright ring of horizon, stripes for something to follow.
            bool sky = v > 0.0f;
            float stripe = 0.5f + 0.5f * std::cos(u * 12.0f);
            p[0] = (unsigned char)(sky ? 90 + 60 * stripe : 120 + 50 * stripe);
            p[1] = (unsigned char)(sky ? 140 + 60 * stripe : 90 + 30 * stripe);
            p[2] = (unsigned char)(sky ? 230 : 50);
            // The band takes the six middle rows, since their centres lie at most 5/64 = 0.078
            // from the middle. The radius test also fills the corners outside the disc, which
            // sphere mapping does not address.
            if (std::fabs(v) < 0.08f || r > 0.96f) {
                p[0] = p[1] = p[2] = 250;
            }
            p[3] = 255;
        }
    }
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    LoadMipmaps(environment, size, size);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL derives s and t from the eye-space normal and view direction, so the reflection stays put
    // while the torus turns. Torus sends normals but no texture coordinates, which is enough for
    // this.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    // Set before the translation and rotations, while the modelview is identity, so the light
    // keeps its direction relative to the viewer.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    const GLfloat diffuse[4] = {0.9f, 0.9f, 0.9f, 1}, ambient[4] = {0.35f, 0.35f, 0.35f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glTranslatef(0.0f, 0.0f, -7.0f);
    glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
    Torus(1.6f, 0.6f, 20, 36);
    glDisable(GL_TEXTURE_2D);
    // Generation left on would override the coordinates that another scene passes with glTexCoord.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glDeleteTextures(1, &texture);
}

// Height contours on a lit sphere: a 1-D texture of thin dark lines, its coordinate generated
// from object y.
void DrawContourLines(int width, int height)
{
    Camera(width, height, 40.0f);
    Clear(0.9f, 0.9f, 0.85f);
    const int size = 32;
    std::vector<unsigned char> stripes((size_t)size * 3);
    for (int x = 0; x < size; ++x) {
        // Three of 32 texels are dark. Blue is 120 in both colours, so red and green alone mark
        // the line.
        bool line = x < 3;
        stripes[(size_t)x * 3 + 0] = line ? 20 : 230;
        stripes[(size_t)x * 3 + 1] = line ? 40 : 200;
        stripes[(size_t)x * 3 + 2] = line ? 120 : 120;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No texture is generated here, so the image goes into whichever 1-D texture is bound,
    // normally the default object, and stays there after the scene.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, size, 0, GL_RGB, GL_UNSIGNED_BYTE, stripes.data());
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // Makes s = 2.5 * y. On a sphere of radius 1.8 it runs from -4.5 to 4.5, so wrapping must
    // repeat, and a line appears every 0.4 units, about 0.04 thick.
    const GLfloat plane[4] = {0.0f, 2.5f, 0.0f, 0.0f};
    // Object coordinates are taken before the modelview transform, so the contours tilt with the
    // sphere.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    glEnable(GL_TEXTURE_GEN_S);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_1D);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {-1.0f, 2.0f, 3.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, ambient[4] = {0.4f, 0.4f, 0.4f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(-20.0f, 1.0f, 0.0f, 0.0f);
    Sphere(1.8f, 32, 20);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
}

// A frame drawn, copied into a texture with glCopyTexImage2D, and shown again on two tilted
// quads.
void DrawCopiedTexture(int width, int height)
{
    // The picture to copy: smooth triangles in the lower-left 128 x 128 pixels.
    glViewport(0, 0, 128, 128);
    // With both matrices at identity the vertices below are clip coordinates, and -1..1 spans the
    // 128-pixel viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // glClear ignores the viewport, so the whole window takes this colour, not just the small
    // square.
    Clear(0.1f, 0.1f, 0.3f);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-0.9f, -0.9f);
    glColor3f(0, 1, 0);
    glVertex2f(0.9f, -0.7f);
    glColor3f(0, 0, 1);
    glVertex2f(-0.2f, 0.9f);
    // Yellow stays current for all three vertices of the second triangle. Without a depth test it
    // simply covers the first where they overlap.
    glColor3f(1, 1, 0);
    glVertex2f(0.2f, -0.2f);
    glVertex2f(0.9f, 0.2f);
    glVertex2f(0.6f, 0.9f);
    glEnd();
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Has to come before the second Clear, which wipes the picture. OpenGL 1.1 wants power-of-two
    // sides, hence 128, and the window must be at least that large for the copied pixels to be
    // defined.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 128, 128, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // Also widens the viewport from 128 pixels back to the full window.
    Camera(width, height, 40.0f);
    Clear(0.2f, 0.2f, 0.2f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glTranslatef(0.0f, 0.0f, -5.0f);
    // Both quads turn their outer edges away from the viewer and their inner ones forward. The
    // matrix is pushed and popped so that the second does not inherit the first one's placement.
    for (int side = -1; side <= 1; side += 2) {
        glPushMatrix();
        glTranslatef(1.1f * (float)side, 0.0f, 0.0f);
        glRotatef(30.0f * (float)side, 0.0f, 1.0f, 0.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

}  // namespace scenes
