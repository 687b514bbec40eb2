// Host sampling: wraps and borders, the level-of-detail threshold, mipmap selection, the
// environment functions, completeness and sphere-map generation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "icd/texture/host_sampling.h"

namespace {

// A texture whose texel (i, j) of level k has red = j, green = i, blue = k (bytes).
struct Fixture {
    std::vector<uint32_t> buffers[TEXTURE_LEVELS];
    SampleLevel levels[TEXTURE_LEVELS] = {};
    GLint formats[TEXTURE_LEVELS] = {};
    HostSampler sampler = {};

    Fixture(int32_t width, int32_t height, int levelCount, GLenum base = GL_RGBA, int32_t border = 0)
    {
        for (int k = 0; k < levelCount; ++k) {
            int32_t w = std::max(1, width >> k), h = std::max(1, height >> k);
            int32_t fw = w + 2 * border, fh = h + 2 * border;
            buffers[k].assign((size_t)fw * fh, 0);
            for (int32_t i = 0; i < fh; ++i) {
                for (int32_t j = 0; j < fw; ++j) {
                    buffers[k][(size_t)i * fw + j] = 0xFFu << 24 | (uint32_t)(j - border) << 16 |
                                                     (uint32_t)(i - border) << 8 | (uint32_t)k;
                }
            }
            SampleLevel& l = levels[k];
            l.buffer = buffers[k].data();
            l.width = fw;
            l.innerWidth = w;
            l.innerHeight = h;
            l.innerWidthF = (GLfloat)w;
            l.innerHeightF = (GLfloat)h;
            l.border = border;
            l.baseFormat = base;
            formats[k] = (GLint)base;
        }
        for (SampleLevel& l : levels) ChooseTexelFetch(&l);
        sampler.levels = levels;
        sampler.dimensions = height > 1 ? 2 : 1;
        sampler.wrapS = sampler.wrapT = GL_REPEAT;
        sampler.minFilter = sampler.magFilter = GL_NEAREST;
    }
    void Select(GLenum mode = GL_REPLACE, const GLfloat* env = nullptr)
    {
        static const GLfloat zero[4] = {0, 0, 0, 0};
        static const GLfloat scale[4] = {255, 255, 255, 255};
        SelectHostSampler(&sampler, mode, env ? env : zero, scale);
    }
    // The colour the texture gives under GL_REPLACE.
    std::vector<float> Colour(GLfloat s, GLfloat t, GLfloat rho2 = 0)
    {
        GLfloat c[4] = {0, 0, 0, 0};
        HostTextureFragment(&sampler, c, s, t, rho2);
        return {c[0], c[1], c[2], c[3]};
    }
};

TEST(HostSampling, NearestRepeatAndClamp)
{
    Fixture f(64, 64, 1);
    f.Select();
    EXPECT_FLOAT_EQ(16.0f, f.Colour(1.25f, 0.5f)[0]);
    EXPECT_FLOAT_EQ(48.0f, f.Colour(-0.25f, 0.5f)[0]);
    f.sampler.wrapS = GL_CLAMP;
    f.Select();
    EXPECT_FLOAT_EQ(63.0f, f.Colour(1.25f, 0.5f)[0]);
    EXPECT_FLOAT_EQ(0.0f, f.Colour(-3.0f, 0.5f)[0]);
}

TEST(HostSampling, LinearClampAtTheEdgeMeetsTheBorderColourOrTheBorderTexels)
{
    Fixture f(4, 4, 1);
    f.sampler.wrapS = f.sampler.wrapT = GL_CLAMP;
    f.sampler.minFilter = f.sampler.magFilter = GL_LINEAR;
    f.sampler.borderColor[1] = 1.0f;  // green border
    f.Select();
    // At s = 0 the border colour and column 0 count equally; t in the middle of row 1.
    std::vector<float> c = f.Colour(0.0f, 0.375f);
    EXPECT_NEAR(0.0f, c[0], 1e-3);             // red: border 0, column 0 is 0
    EXPECT_NEAR(0.5f * 255 + 0.5f * 1, c[1], 1e-3);  // green: border 1.0, row 1
    // A bordered level reads its stored border texels instead (column -1 has red = 255 here).
    Fixture b(4, 4, 1, GL_RGBA, 1);
    b.sampler.wrapS = b.sampler.wrapT = GL_CLAMP;
    b.sampler.minFilter = b.sampler.magFilter = GL_LINEAR;
    b.Select();
    std::vector<float> d = b.Colour(0.0f, 0.375f);
    EXPECT_NEAR(0.5f * 255 + 0.5f * 0, d[0], 1e-3);  // column -1 stores j = -1 -> 0xFF
    EXPECT_NEAR(1.0f, d[1], 1e-3);
}

TEST(HostSampling, TheThresholdAndLambda)
{
    Fixture f(8, 8, 4);
    f.sampler.magFilter = GL_LINEAR;
    f.sampler.minFilter = GL_NEAREST_MIPMAP_NEAREST;
    f.Select();
    EXPECT_FLOAT_EQ(2.0f, f.sampler.threshold);
    EXPECT_FLOAT_EQ(0.0f, f.Colour(0.5f, 0.5f, 1.5f)[2]);  // magnified: level 0
    // lambda 1.5 -> level 1; 1.6 -> level 2 (rho^2 = 2^(2 lambda)).
    EXPECT_FLOAT_EQ(1.0f, f.Colour(0.5f, 0.5f, std::pow(2.0f, 3.0f))[2]);
    EXPECT_FLOAT_EQ(2.0f, f.Colour(0.5f, 0.5f, std::pow(2.0f, 3.2f))[2]);
    // Beyond the largest level the largest is used.
    EXPECT_FLOAT_EQ(3.0f, f.Colour(0.5f, 0.5f, 1.0e6f)[2]);
    f.sampler.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    f.Select();
    EXPECT_FLOAT_EQ(1.0f, f.sampler.threshold);
    // rho^2 1.5: minified, lambda 0.29: a blend of levels 0 and 1 with weight 0.29 on level 1.
    EXPECT_NEAR(0.5f * std::log2(1.5f), f.Colour(0.5f, 0.5f, 1.5f)[2], 1e-3);
}

TEST(HostSampling, EqualFiltersNeedNoLevelOfDetail)
{
    Fixture f(8, 8, 1);
    f.Select();
    EXPECT_FALSE(f.sampler.lodNeeded);
    GLfloat dx[3] = {1, 0, 0}, dy[3] = {0, 1, 0};
    EXPECT_FLOAT_EQ(0.0f, HostTriangleLod(&f.sampler, dx, dy, 0.5f, 0.5f, 1.0f));
    f.sampler.minFilter = GL_LINEAR;
    f.Select();
    // s changes by 1/8 of the texture per pixel in x: 1 texel; twice that in y.
    GLfloat ex[3] = {0.125f, 0, 0}, ey[3] = {0, 0.25f, 0};
    EXPECT_FLOAT_EQ(4.0f, HostTriangleLod(&f.sampler, ex, ey, 0.5f, 0.5f, 1.0f));
    GLfloat delta[2] = {8, 0}, change[3] = {2, 0, 0};  // 2 textures over 8 pixels: 2 texels per pixel
    EXPECT_FLOAT_EQ(4.0f, HostLineLod(&f.sampler, delta, change, 0.5f, 0.5f, 1.0f));
}

TEST(HostSampling, EnvironmentFunctions)
{
    Fixture f(1, 1, 1, GL_RGBA);
    f.buffers[0][0] = 0x00FF8000u;  // alpha 0
    GLfloat colour[4] = {10, 20, 30, 40};
    f.Select(GL_DECAL);
    HostTextureFragment(&f.sampler, colour, 0.5f, 0.5f, 0);
    EXPECT_EQ(10, colour[0]);
    EXPECT_EQ(20, colour[1]);
    EXPECT_EQ(40, colour[3]);
    f.buffers[0][0] = 0xFFFF8000u;
    f.Select(GL_MODULATE);
    HostTextureFragment(&f.sampler, colour, 0.5f, 0.5f, 0);
    EXPECT_FLOAT_EQ(10.0f, colour[0]);
    EXPECT_NEAR(20.0f * 128 / 255, colour[1], 1e-4);
    EXPECT_FLOAT_EQ(0.0f, colour[2]);

    Fixture l(1, 1, 1, GL_INTENSITY);
    l.buffers[0][0] = 0x40404040u;
    const GLfloat env[4] = {1, 0, 0, 1};
    l.Select(GL_BLEND, env);
    GLfloat c[4] = {0, 255, 0, 255};
    HostTextureFragment(&l.sampler, c, 0.5f, 0.5f, 0);
    float it = 64.0f / 255.0f;
    EXPECT_NEAR(it * 255, c[0], 1e-3);
    EXPECT_NEAR((1 - it) * 255, c[1], 1e-3);
    EXPECT_NEAR(255, c[3], 1e-3);

    Fixture a(1, 1, 1, GL_ALPHA);
    a.buffers[0][0] = 0x80000000u;
    a.Select(GL_REPLACE);
    GLfloat d[4] = {1, 2, 3, 4};
    HostTextureFragment(&a.sampler, d, 0.5f, 0.5f, 0);
    EXPECT_EQ(1, d[0]);
    EXPECT_FLOAT_EQ(128.0f, d[3]);
}

TEST(HostSampling, CompletenessWalksTheChain)
{
    Fixture f(8, 4, 4);
    EXPECT_TRUE(TextureLevelsComplete(f.levels, f.formats, 2, GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE));
    EXPECT_TRUE(TextureLevelsComplete(f.levels, f.formats, 2, GL_NEAREST, GL_DECAL));
    f.formats[2] = GL_RGBA8;  // the same base format, another internalformat argument
    EXPECT_FALSE(TextureLevelsComplete(f.levels, f.formats, 2, GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE));
    f.formats[2] = GL_RGBA;
    f.levels[3].innerWidth = 2;
    EXPECT_FALSE(TextureLevelsComplete(f.levels, f.formats, 2, GL_NEAREST_MIPMAP_NEAREST, GL_MODULATE));
    Fixture l(4, 4, 1, GL_LUMINANCE);
    EXPECT_FALSE(TextureLevelsComplete(l.levels, l.formats, 2, GL_LINEAR, GL_DECAL));
    EXPECT_FALSE(TextureLevelsComplete(l.levels, l.formats, 2, GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE));
}

TEST(HostSampling, SphereMapAndTheTextureMatrix)
{
    GLenum modes[4] = {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0};
    GLfloat planes[4][4] = {};
    GLfloat object[4] = {0, 0, 0, 1}, eye[4] = {0, 0, -1, 1}, normal[3] = {0, 0, 1};
    GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLfloat coords[4] = {9, 9, 7, 1};
    GenerateTextureCoordinates(modes, planes, planes, object, eye, normal, identity, coords);
    EXPECT_FLOAT_EQ(0.5f, coords[0]);
    EXPECT_FLOAT_EQ(0.5f, coords[1]);
    EXPECT_FLOAT_EQ(7.0f, coords[2]);  // not generated: kept
    // Object linear s = 2x, then a matrix translating s by 1.
    GLenum linear[4] = {GL_OBJECT_LINEAR, 0, 0, 0};
    GLfloat objectPlanes[4][4] = {{2, 0, 0, 0}};
    GLfloat translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    GLfloat at[4] = {3, 0, 0, 1};
    GLfloat out[4] = {0, 0, 0, 1};
    GenerateTextureCoordinates(linear, objectPlanes, planes, at, eye, normal, translate, out);
    EXPECT_FLOAT_EQ(7.0f, out[0]);
}

}  // namespace
