// Texture objects and names, binding, deletion, priorities and the parameter commands with
// their GP encodings.
#include "tests/icd_texture/texture_fixture.h"

namespace {

TEST_F(TextureTest, NamesAreGeneratedInOrderAndExistOnlyOnceBound)
{
    GLuint names[3] = {};
    Gl().GenTextures(3, names);
    EXPECT_EQ(1u, names[0]);
    EXPECT_EQ(2u, names[1]);
    EXPECT_EQ(3u, names[2]);
    // GenTextures only reserves a name. The object comes into being at the first BindTexture, so
    // IsTexture turns true two lines further on.
    EXPECT_FALSE(Gl().IsTexture(2));
    Gl().BindTexture(GL_TEXTURE_2D, 2);
    EXPECT_TRUE(Gl().IsTexture(2));
    // Zero names the default texture and never counts as a texture object.
    EXPECT_FALSE(Gl().IsTexture(0));
    // Freed names are found again by the first fit.
    GLuint two = 2;
    Gl().DeleteTextures(1, &two);
    EXPECT_FALSE(Gl().IsTexture(2));
    GLuint again = 0;
    Gl().GenTextures(1, &again);
    EXPECT_EQ(2u, again);
    // A negative count is refused. Reading the error clears it, so the second read shows that only
    // one was recorded.
    Gl().GenTextures(-1, names);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

TEST_F(TextureTest, AnObjectKeepsTheTargetItWasFirstBoundTo)
{
    Gl().BindTexture(GL_TEXTURE_2D, 5);
    // Object 5 became two-dimensional at its first bind, so this bind is refused and binding1D
    // stays at 0, the default texture.
    Gl().BindTexture(GL_TEXTURE_1D, 5);
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Error());
    GLint bound = -1;
    EXPECT_EQ(0u, context_->gl.attrib.texture.binding1D);
    EXPECT_EQ(5u, context_->gl.attrib.texture.binding2D);
    (void)bound;
    Gl().BindTexture(0x806F /* GL_TEXTURE_3D */, 1);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
}

TEST_F(TextureTest, DeletingTheBoundTextureBringsBackTheDefaultsParameters)
{
    Gl().BindTexture(GL_TEXTURE_2D, 7);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Zero in the list is skipped silently, as are names without an object. Name 7 is the one
    // bound, so deleting it puts the 2D binding back to texture 0.
    GLuint names[5] = {0, 7, 8, 9, 3};
    Gl().DeleteTextures(5, names);  // 8, 9 and 3 were never generated: no error
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    GLint filter = 0;
    Gl().GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    // This is the initial minification filter of texture 0. The GL_LINEAR set above belonged to
    // object 7 and went with it.
    EXPECT_EQ(GL_NEAREST_MIPMAP_LINEAR, filter);
    EXPECT_FALSE(Gl().IsTexture(7));
}

TEST_F(TextureTest, ParametersMoveWithTheirObject)
{
    Gl().BindTexture(GL_TEXTURE_2D, 4);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    Gl().BindTexture(GL_TEXTURE_2D, 6);
    GLint wrap = 0;
    Gl().GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_REPEAT, wrap);
    // Marking here keeps the commands of the earlier binds and of the wrap change out of the five
    // counted below.
    Mark();
    Gl().BindTexture(GL_TEXTURE_2D, 4);
    Gl().GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_CLAMP, wrap);
    // Binding sends the object's five parameters: wrap s, wrap t, min, mag, border colour.
    auto sent = DataOf(GpCode_TexParameter);
    ASSERT_EQ(5u, sent.size());
    // The words are target, parameter and value: 2 for GL_TEXTURE_2D, 3 for wrap s, 1 for
    // GL_CLAMP. The next entry has 4 for wrap t and 0 for GL_REPEAT.
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 1}), sent[0]);
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 0}), sent[1]);
    // Parameter 1 is the minification filter, and 6 stands for its default,
    // GL_NEAREST_MIPMAP_LINEAR. Parameter 2 below is magnification, where 1 is GL_LINEAR.
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 6}), sent[2]);
    EXPECT_EQ((std::vector<uint32_t>{2, 2, 1}), sent[3]);
}

TEST_F(TextureTest, ParameterCommandsAndTheirEncodings)
{
    Mark();
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    Gl().TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    // Red lies above the range and blue below it, so the sent words and the stored colour must
    // differ at both ends.
    const GLfloat border[4] = {2.0f, 0.5f, -1.0f, 1.0f};
    Gl().TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    Gl().TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    auto parameters = DataOf(GpCode_TexParameter);
    ASSERT_EQ(4u, parameters.size());
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 1}), parameters[0]);
    // Target 1 is GL_TEXTURE_1D. A parameter command goes out at once for either target.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 0}), parameters[1]);
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 5}), parameters[2]);
    // As passed in, blue first.
    EXPECT_EQ((std::vector<uint32_t>{2, 5, Bits(-1.0f), Bits(0.5f), Bits(2.0f), Bits(1.0f)}), parameters[3]);
    // Stored clamped.
    GLfloat stored[4];
    // Reading back gives red 2.0 as 1.0 and blue -1.0 as 0.0, while the command above carried both
    // unclamped.
    Gl().GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, stored);
    EXPECT_EQ(1.0f, stored[0]);
    EXPECT_EQ(0.5f, stored[1]);
    EXPECT_EQ(0.0f, stored[2]);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 3}}), DataOf(GpCode_TexEnv));
    // The words are coordinate, parameter and value: 2 for GL_T, 1 for the generation mode, 1 for
    // GL_OBJECT_LINEAR.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{2, 1, 1}}), DataOf(GpCode_TexGen));

    // Bad values change nothing and send nothing.
    Mark();
    // GL_NEAREST is a valid enum but a filter, not a wrap mode. Each error is read before the next
    // call, so every bad command has to raise its own.
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_NEAREST);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    // Magnification takes only GL_NEAREST and GL_LINEAR, since mipmaps serve minification alone.
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    Gl().TexParameteri(GL_TEXTURE_ENV, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    // Sphere mapping yields only s and t, so it is refused for r.
    Gl().TexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 0x0104 /* GL_ADD */);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    EXPECT_TRUE(SentOf(GpCode_TexParameter).empty());
    EXPECT_TRUE(SentOf(GpCode_TexGen).empty());
    EXPECT_TRUE(SentOf(GpCode_TexEnv).empty());
    GLint mode = 0;
    Gl().GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    // The GL_REPLACE set before the bad calls is still in force.
    EXPECT_EQ(GL_REPLACE, mode);
}

TEST_F(TextureTest, AnEyePlaneIsStoredInEyeSpaceAndSentAsPassed)
{
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().Translatef(2.0f, 0.0f, 0.0f);
    Mark();
    const GLfloat plane[4] = {1, 0, 0, 0};
    // The plane is multiplied by the inverse of the modelview matrix current at this call, so the
    // Translatef must come first. With x moved by 2, (1, 0, 0, 0) is stored as (1, 0, 0, -2): an
    // object x of 3 has eye x 5, and 5 - 2 gives 3 again.
    Gl().TexGenfv(GL_S, GL_EYE_PLANE, plane);
    GLfloat stored[4];
    Gl().GetTexGenfv(GL_S, GL_EYE_PLANE, stored);
    EXPECT_FLOAT_EQ(1.0f, stored[0]);
    EXPECT_FLOAT_EQ(0.0f, stored[1]);
    EXPECT_FLOAT_EQ(-2.0f, stored[3]);
    auto sent = DataOf(GpCode_TexGen);
    ASSERT_EQ(1u, sent.size());
    // Coordinate 1 is GL_S and parameter 3 the eye plane. The four floats go out untransformed,
    // unlike the stored plane.
    EXPECT_EQ((std::vector<uint32_t>{1, 3, Bits(1), Bits(0), Bits(0), Bits(0)}), sent[0]);
}

TEST_F(TextureTest, PrioritiesAreClampedAndResidencyIsAnsweredPerName)
{
    GLuint names[3] = {1, 2, 3};
    // Only names 1 and 3 are bound and so get objects; 2 stays without one for the residency query
    // below.
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    Gl().BindTexture(GL_TEXTURE_2D, 3);
    const GLclampf priorities[3] = {2.5f, 0.5f, -1.0f};
    Gl().PrioritizeTextures(3, names, priorities);
    GLfloat p = 0;
    Gl().GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &p);
    // Texture 3 was bound last, so its priority is read first: -1.0 clamped to 0. Texture 1 has to
    // be bound again to show 2.5 clamped to 1.
    EXPECT_EQ(0.0f, p);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    Gl().GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &p);
    EXPECT_EQ(1.0f, p);
    // Name 2 has no object: an error, and only the entry before it is written.
    GLboolean residences[3] = {7, 7, 7};
    EXPECT_FALSE(Gl().AreTexturesResident(3, names, residences));
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    EXPECT_EQ(GL_FALSE, residences[0]);  // no image: not resident
    // 7 is neither GL_TRUE nor GL_FALSE, so finding it here proves the entry was not written.
    EXPECT_EQ(7, residences[1]);
    EXPECT_EQ(7, residences[2]);
}

}  // namespace

namespace {

// The full upload sends the texture state in the GP's encoding, as the texture commands do.
TEST_F(TextureTest, TheFullUploadSendsTextureStateInTheGpsEncoding)
{
    Gl().BindTexture(GL_TEXTURE_2D, 3);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    Gl().TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    Gl().TexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    Mark();
    // Setting this word makes the DrvSetContext below send the whole state again. The mark comes
    // after the texture commands, so what is collected stems from the upload and not from them.
    SharedWordStore(context_->ring.stateLostWord, 1);
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle_, SetProcTable));
    auto env = DataOf(GpCode_TexEnv);
    ASSERT_FALSE(env.empty());
    // Value 2 is GL_BLEND. Only the first command is compared, so further environment commands may
    // follow it.
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), env[0]);
    std::vector<std::vector<uint32_t>> modes;
    for (auto& g : DataOf(GpCode_TexGen)) {
        // A mode command has three words and a plane command six, so the length alone picks out
        // the modes.
        if (g.size() == 3) modes.push_back(g);
    }
    // S has GL_SPHERE_MAP (2) and Q GL_OBJECT_LINEAR (1). T and R were not touched and show the
    // default GL_EYE_LINEAR (0).
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 1, 2}, {2, 1, 0}, {3, 1, 0}, {4, 1, 1}}), modes);
    std::vector<std::vector<uint32_t>> twoD;
    for (auto& p : DataOf(GpCode_TexParameter)) {
        // Keeps the 2D target and drops its border colour, which takes six words.
        if (p[0] == 2 && p.size() == 3) twoD.push_back(p);
    }
    // The upload goes by parameter number, minification first, whereas a bind sends the wraps
    // first. The 7 is GL_LINEAR_MIPMAP_LINEAR and the last 1 is GL_CLAMP for wrap t; the other two
    // are defaults.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{2, 1, 7}, {2, 2, 1}, {2, 3, 0}, {2, 4, 1}}), twoD);
}

}  // namespace
