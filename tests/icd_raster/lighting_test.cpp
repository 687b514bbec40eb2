// Light, light model, material and colour-material commands, and the host lighting results.
#include <cmath>

#include "raster_fixture.h"

namespace {

// Expected colours in these tests rest on OpenGL's defaults: material ambient 0.2 and diffuse 0.8,
// light model ambient 0.2, and a white light 0 shining from +z.
class LightingTest : public RasterTest {
protected:
    // Lights a vertex at eye position `eye` with eye normal `normal` through the context's
    // current lighting state; returns the face's colour.
    std::vector<float> Light(const float* eye, const float* normal, uint32_t face = 0)
    {
        // Brings the derived state up to date first, so a test may change a light or material and
        // call this at once.
        Revalidate();
        HostVertex* v = Vertex(0, 0);
        // Eye position and normal go straight into the vertex, past the matrices. The caller must
        // supply four floats for the first and three for the second.
        std::memcpy(v->eye, eye, 4 * sizeof(float));
        std::memcpy(v->normal, normal, 3 * sizeof(float));
        context_->geometry.lightingProc(context_, v, face);
        // Any non-zero face reads the back colour. In colour-index mode the index is in element 0.
        const float* c = face ? v->backColor : v->frontColor;
        return {c[0], c[1], c[2], c[3]};
    }

    static constexpr float kOrigin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
};

// A cutoff is legal from 0 to 90 degrees, or at exactly 180, which means no cone. The rejected 91
// must leave the stored 90 in place.
TEST_F(LightingTest, SpotCutoffAcceptsNinetyAndOneEighty)
{
    BindFormat(1);
    Gl().Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    Gl().Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 91.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    EXPECT_EQ(90.0f, context_->gl.attrib.lighting.light[0].spotCutoff);
    Gl().Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
    // Minus zero compares equal to zero and so is in range; a test of the sign bit alone would
    // refuse it.
    Gl().Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, -0.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
}

// A name that does not fit the command gives GL_INVALID_ENUM, a number out of range
// GL_INVALID_VALUE. Colours and positions need the vector form, so the scalar calls with
// GL_POSITION or GL_AMBIENT are of the first kind. Exponent and shininess end at 128, so 129 is of
// the second.
TEST_F(LightingTest, LightErrors)
{
    BindFormat(1);
    const GLfloat one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Gl().Lightf(GL_LIGHT0, GL_POSITION, 1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Lightfv(GL_LIGHT0 + 16, GL_DIFFUSE, one);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 129.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    Gl().Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    Gl().LightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Materialf(GL_FRONT, GL_SHININESS, 129.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), Error());
    Gl().Materialf(GL_FRONT, GL_AMBIENT, 1.0f);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().Materialfv(GL_FRONT_LEFT, GL_AMBIENT, one);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().ColorMaterial(GL_FRONT, GL_SHININESS);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    Gl().ShadeModel(GL_LINE);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), Error());
    // Rejected commands must not reach the command stream. The check stands before the valid call
    // below, which would add to it.
    EXPECT_TRUE(Sent().empty());
    Gl().Lightfv(GL_LIGHT0 + 15, GL_DIFFUSE, one);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), Error());
}

// The first word is the light's index and the second selects the parameter, 2 for diffuse and 10
// for quadratic attenuation. Values are compared as bit patterns, so they must arrive unrounded.
TEST_F(LightingTest, LightCommandsCarryColoursBlueFirst)
{
    BindFormat(1);
    const GLfloat diffuse[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Gl().Lightfv(GL_LIGHT0 + 3, GL_DIFFUSE, diffuse);
    auto sent = SentOf(GpCode_Light);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((std::vector<uint32_t>{3u, 2u, Bits(0.3f), Bits(0.2f), Bits(0.1f), Bits(0.4f)}), sent[0].data);
    Mark();
    Gl().Lighti(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 2);
    sent = SentOf(GpCode_Light);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((std::vector<uint32_t>{0u, 10u, Bits(2.0f)}), sent[0].data);
    Mark();
    // A non-zero value switches two-sided lighting on; 5 is sent as 1.
    Gl().LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 5);
    EXPECT_EQ((std::vector<uint32_t>{3u, 1u}), SentOf(GpCode_LightModel).at(0).data);
    Mark();
    Gl().ShadeModel(GL_FLAT);
    EXPECT_EQ((std::vector<uint32_t>{GL_FLAT}), SentOf(GpCode_ShadeModel).at(0).data);
}

// The front (1) and the back (2) get a command each, while ambient and diffuse travel together as
// parameter 3.
TEST_F(LightingTest, AmbientAndDiffuseOnBothFacesIsTwoMaterialCommands)
{
    BindFormat(1);
    const GLfloat c[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Gl().Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
    auto sent = SentOf(GpCode_Material);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ((std::vector<uint32_t>{1u, 3u, Bits(0.75f), Bits(0.5f), Bits(0.25f), Bits(1.0f)}), sent[0].data);
    EXPECT_EQ(2u, sent[1].data[0]);
    EXPECT_EQ(0.75f, context_->gl.attrib.lighting.material[1].diffuse[2]);
    // The raster copy holds the colour times 255, here 191.25, and is derived from the GL state,
    // so it is read only after Revalidate.
    Revalidate();
    EXPECT_FLOAT_EQ(0.75f * 255.0f, context_->raster.material[1].ambient[2]);
}

// Scaling x by 2 has the inverse transpose diag(0.5, 1, 1), which turns the direction (1, 0, 0)
// into (0.5, 0, 0).
TEST_F(LightingTest, SpotDirectionFollowsSpec10)
{
    BindFormat(1);
    const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const GLfloat direction[3] = {1.0f, 0.0f, 0.0f};
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().Scalef(2.0f, 1.0f, 1.0f);
    Gl().Lightfv(GL_LIGHT0, GL_POSITION, position);
    Gl().Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    // Like a normal: through the inverse transpose.
    EXPECT_FLOAT_EQ(0.5f, context_->gl.attrib.lighting.light[0].spotDirection[0]);
    auto sent = SentOf(GpCode_Light);
    ASSERT_EQ(2u, sent.size());
    // The command carries the direction as the caller gave it, 1 and not the transformed 0.5.
    EXPECT_EQ((std::vector<uint32_t>{0u, 5u, Bits(1.0f), Bits(0.0f), Bits(0.0f)}), sent[1].data);
}

// Here the modelview matrix itself is applied, so x becomes 2 x 1 = 2.
TEST_F(LightingTest, SpotDirectionWithoutSpec10IsADirection)
{
    SetOption("Spec10", "0");
    BindFormat(1);
    const GLfloat direction[3] = {1.0f, 0.0f, 0.0f};
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().Scalef(2.0f, 1.0f, 1.0f);
    Gl().Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    EXPECT_FLOAT_EQ(2.0f, context_->gl.attrib.lighting.light[0].spotDirection[0]);
}

TEST_F(LightingTest, DirectionalLight)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    // Scene 0.2 x 0.2 plus diffuse 0.8 x 1 x (N.L = 1), in colour-buffer units.
    auto c = Light(kOrigin, kUp);
    EXPECT_NEAR(0.84f * 255.0f, c[0], 0.01f);
    EXPECT_NEAR(0.84f * 255.0f, c[2], 0.01f);
    EXPECT_FLOAT_EQ(255.0f, c[3]);
    // A normal at 60 degrees halves the diffuse term; specular material is black.
    const float tilted[3] = {std::sqrt(3.0f) / 2.0f, 0.0f, 0.5f};
    c = Light(kOrigin, tilted);
    EXPECT_NEAR((0.04f + 0.4f) * 255.0f, c[1], 0.01f);
}

// Light, viewer and normal point along +z, so the specular term is 1 whatever the exponent. The
// sum 0.04 + 0.8 + 1 = 1.84 has to stop at 255.
TEST_F(LightingTest, SpecularHighlightClampsToTheScale)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Gl().Materialfv(GL_FRONT, GL_SPECULAR, white);
    Gl().Materialf(GL_FRONT, GL_SHININESS, 10.0f);
    auto c = Light(kOrigin, kUp);
    EXPECT_FLOAT_EQ(255.0f, c[0]);
}

// The light is 2 away, so the factor is 1 / (1 + 0.5 x 2) = 0.5. It scales the light's own term
// only; the scene's 0.04 keeps its full size.
TEST_F(LightingTest, PositionalLightIsAttenuated)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    const GLfloat position[4] = {0.0f, 0.0f, 2.0f, 1.0f};
    Gl().Lightfv(GL_LIGHT0, GL_POSITION, position);
    Gl().Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    auto c = Light(kOrigin, kUp);
    EXPECT_NEAR((0.04f + 0.5f * 0.8f) * 255.0f, c[0], 0.01f);
}

TEST_F(LightingTest, SpotLightReachesOnlyItsCone)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    const GLfloat position[4] = {0.0f, 0.0f, 2.0f, 1.0f};
    const GLfloat down[3] = {0.0f, 0.0f, -1.0f};
    Gl().Lightfv(GL_LIGHT0, GL_POSITION, position);
    Gl().Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, down);
    Gl().Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30.0f);
    auto inside = Light(kOrigin, kUp);
    EXPECT_NEAR(0.84f * 255.0f, inside[0], 0.01f);
    // Seen from the light, this point is atan(3 / 2), about 56 degrees, off the axis and so
    // outside the 30-degree cone. Only the scene term is left.
    const float aside[4] = {3.0f, 0.0f, 0.0f, 1.0f};
    auto outside = Light(aside, kUp);
    EXPECT_NEAR(0.04f * 255.0f, outside[0], 0.01f);
}

// For the front N.L is -1, which counts as 0. For the back the lighting turns the normal round, so
// both calls pass the same kUp.
TEST_F(LightingTest, TwoSidedLightingLightsTheBackWithTheBackMaterial)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    Gl().LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    const GLfloat behind[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    Gl().Lightfv(GL_LIGHT0, GL_POSITION, behind);
    Gl().Materialfv(GL_BACK, GL_DIFFUSE, red);
    auto front = Light(kOrigin, kUp, 0);
    EXPECT_NEAR(0.04f * 255.0f, front[0], 0.01f);
    auto back = Light(kOrigin, kUp, 1);
    EXPECT_FLOAT_EQ(255.0f, back[0]);  // 1.04 of the scale, clamped
    EXPECT_NEAR(0.04f * 255.0f, back[1], 0.01f);
    EXPECT_FLOAT_EQ(0.5f * 255.0f, back[3]);
}

// Emission and the scene's ambient term need no light: red is 0.04 + 0.5 = 0.54 of the scale.
TEST_F(LightingTest, NoEnabledLightGivesTheSceneColour)
{
    BindFormat(1);
    Gl().Enable(GL_LIGHTING);
    const GLfloat emission[4] = {0.5f, 0.0f, 0.0f, 1.0f};
    Gl().Materialfv(GL_FRONT, GL_EMISSION, emission);
    auto c = Light(kOrigin, kUp);
    EXPECT_NEAR((0.04f + 0.5f) * 255.0f, c[0], 0.01f);
    EXPECT_NEAR(0.04f * 255.0f, c[1], 0.01f);
}

TEST_F(LightingTest, ColourIndexLighting)
{
    BindFormat(1, 1);  // colour-index overlay
    Gl().Enable(GL_LIGHTING);
    Gl().Enable(GL_LIGHT0);
    EXPECT_EQ(LightVertexIndex, context_->geometry.lightingProc);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Black keeps the specular term at 0, so the index moves from ambient 10 to diffuse 100 with
    // N.L: 10 + 0.5 x 90 = 55 for the tilted normal.
    Gl().Lightfv(GL_LIGHT0, GL_SPECULAR, black);
    const GLfloat indexes[3] = {10.0f, 100.0f, 200.0f};
    Gl().Materialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
    EXPECT_FLOAT_EQ(100.0f, Light(kOrigin, kUp)[0]);
    const float tilted[3] = {std::sqrt(3.0f) / 2.0f, 0.0f, 0.5f};
    EXPECT_NEAR(55.0f, Light(kOrigin, tilted)[0], 1e-4f);
    // A full specular term reaches the specular index.
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A specular term of 1 cancels the diffuse share, which is weighted by 1 - 1 = 0, and leaves
    // 10 + (200 - 10) = 200.
    Gl().Lightfv(GL_LIGHT0, GL_SPECULAR, white);
    EXPECT_FLOAT_EQ(200.0f, Light(kOrigin, kUp)[0]);
}

TEST_F(LightingTest, ColourMaterialFollowsTheCurrentColour)
{
    BindFormat(1);
    // Chosen before the enable, because enabling copies the current colour into the tracked
    // parameters at once. The default tracks both faces and would overwrite the back material
    // checked at the end.
    Gl().ColorMaterial(GL_FRONT, GL_DIFFUSE);
    Gl().Enable(GL_COLOR_MATERIAL);
    Mark();
    Gl().Color3f(1.0f, 0.0f, 0.0f);
    auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(static_cast<uint32_t>(GpCode_Color3), sent[0].code);
    Revalidate();
    const float* d = context_->raster.material[0].diffuse;
    EXPECT_FLOAT_EQ(255.0f, d[0]);
    EXPECT_FLOAT_EQ(0.0f, d[1]);
    EXPECT_FLOAT_EQ(255.0f, d[3]);
    EXPECT_FLOAT_EQ(0.8f * 255.0f, context_->raster.material[1].diffuse[0]);  // back untouched
}

}  // namespace
