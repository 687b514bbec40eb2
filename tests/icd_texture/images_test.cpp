// Texture images: validation, proxies, formats, read-back, sub-images, and their way to the board
// (level descriptions, 1-D slots, 2-D placement and uploads).
#include "tests/icd_texture/texture_fixture.h"

namespace {

TEST_F(TextureTest, ImageValidationFollowsOpenGl)
{
    // Large enough for 514 x 514, the largest image the table expects to be accepted. The 1024 x
    // 1024 cases need about four times as much, so they must be refused, or handled as a proxy,
    // before any pixel is read.
    std::vector<unsigned char> pixels(514 * 514 * 4, 0x80);
    // One call and the error it must leave. Sizes are powers of two plus twice the border: 257
    // fails, while 514 with border 1 is 512 + 2 and passes. A component count of 5, a border of 2
    // and level 10 are out of range. An empty 0 x 0 image is legal, and a proxy that is too large
    // is no error.
    struct Case {
        GLenum target;
        GLint level, internalFormat;
        GLsizei width, height;
        GLint border;
        GLenum format, type;
        GLenum error;
    } cases[] = {
        {GL_TEXTURE_2D, 0, GL_RGBA, 257, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_RGBA, 514, 514, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {GL_TEXTURE_2D, 10, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, -1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, 5, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, 0x1407, GL_INVALID_ENUM},
        {GL_TEXTURE_1D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},  // 1-D target, 2-D command
        {GL_TEXTURE_2D, 0, GL_RGBA, -4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
    };
    for (const Case& c : cases) {
        Gl().TexImage2D(c.target, c.level, c.internalFormat, c.width, c.height, c.border, c.format, c.type,
                        pixels.data());
        // Reading the error also clears it, so each case starts clean and a failure is reported
        // against its own row.
        EXPECT_EQ(c.error, Error()) << c.width << "x" << c.height << " level " << c.level << " border " << c.border;
    }
    // Null pixels are allowed: the level exists with undefined contents.
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    GLint width = 0;
    // The size query shows that the call with null pixels really defined the level and was not
    // just ignored without an error.
    Gl().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(8, width);
}

TEST_F(TextureTest, ProxiesRecordSizesAndFormatOnly)
{
    // A proxy takes no texels, so null is passed and what can be checked is the recorded
    // description.
    Gl().TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB5, 64, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLint value = 0;
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(64, value);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(32, value);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(GL_RGB5, value);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &value);
    // The internal format is reported as it was asked for, but the component size is the one in
    // use: 8 bits of red even for GL_RGB5. Alpha has size 0 because the base format has none.
    EXPECT_EQ(8, value);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &value);
    EXPECT_EQ(0, value);
    // A proxy answers "too large" by zeroing its recorded size, not by an error. The 64 x 32 from
    // before must be gone, since a caller learns the outcome from these zeros.
    Gl().TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(0, value);
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(0, value);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    // The environment mode is no property of a level, so the name itself is refused. Level 12
    // below is a valid kind of argument with a bad value, hence the other error.
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 12, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
}

TEST_F(TextureTest, ImagesReadBackByBaseFormat)
{
    // Rows of two bytes, padded to the default unpack alignment of 4.
    const unsigned char luminance[8] = {0x40, 0x80, 0, 0, 0xC0, 0xFF, 0, 0};
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance);
    // A stored texel holds alpha, red, green and blue from the top byte down. Luminance 0x40 is
    // copied to the three colours and the alpha byte stays 0; the 1 read back for alpha comes from
    // the base format, not from the buffer.
    EXPECT_EQ(0x00404040u, context_->texture.bound[1]->levels[0].buffer[0]);
    unsigned char rgba[16] = {};
    Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Luminance reads back as L, 0, 0, 1.
    EXPECT_EQ(0x40, rgba[0]);
    EXPECT_EQ(0, rgba[1]);
    EXPECT_EQ(255, rgba[3]);
    // Byte 8 starts the second row of two 4-byte texels. The value 0xC0 is luminance[4], which
    // shows that the two padding bytes after the first row were skipped.
    EXPECT_EQ(0xC0, rgba[8]);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_INTENSITY, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance);
    // Intensity fills all four bytes with the same value, unlike luminance, which leaves alpha at
    // 0.
    EXPECT_EQ(0x40404040u, context_->texture.bound[1]->levels[0].buffer[0]);
    // Floats take the general path.
    const GLfloat floats[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, floats);
    // Components are scaled by 255 and rounded: 0.5 gives 127.5 and so 0x80, 0.25 gives 63.75 and
    // so 0x40, 1.0 gives 0xFF. The alpha of 0 leaves the top byte clear.
    EXPECT_EQ(0x0080 << 16 | 0x40 << 8 | 0xFFu, context_->texture.bound[1]->levels[0].buffer[0]);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

TEST_F(TextureTest, SubImagesStayInsideTheirLevel)
{
    auto image = Solid(8, 10, 20, 30);
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_INVALID_OPERATION, Error());  // no image yet
    // The temporary image lives until the end of the statement. That is enough, because OpenGL
    // reads client memory before the call returns.
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, Solid(4, 0, 0, 0).data());
    // Offset 3 plus width 2 ends at 5 in a level 4 texels wide. A level without a border does not
    // accept an offset of -1 either.
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 3, 3, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    // Covers columns 2 to 3 and rows 1 to 3 and so ends exactly at the level's far corner, the
    // largest region that is legal from this offset.
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    const uint32_t* texels = context_->texture.bound[1]->levels[0].buffer;
    // Texel (1, 1) lies just left of the region and must still be opaque black. Texels (2, 1) and
    // (3, 3) are its first and last corners; 10, 20, 30 read 0A, 14, 1E in the stored order.
    EXPECT_EQ(0xFF000000u, texels[1 * 4 + 1]);
    EXPECT_EQ(0xFF0A141Eu, texels[1 * 4 + 2]);
    EXPECT_EQ(0xFF0A141Eu, texels[3 * 4 + 3]);
    // A bordered 1-D level accepts offset -1 (its border texel), not -2.
    std::vector<unsigned char> row(10 * 4, 0x55);
    // Width 10 is 8 inner texels plus one border texel at each end. Offsets count from the first
    // inner texel, so -1 is the left border.
    Gl().TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 10, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    Gl().TexSubImage1D(GL_TEXTURE_1D, 0, -1, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    Gl().TexSubImage1D(GL_TEXTURE_1D, 0, -2, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    // A proxy has no texels to replace, so the target is refused before the region matters.
    Gl().TexSubImage2D(GL_PROXY_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error());
}

TEST_F(TextureTest, OneDimensionalLevelsGoToTheChannelsSlots)
{
    std::vector<unsigned char> row(514 * 4, 0x11);
    Mark();
    Gl().TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 514, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    Gl().TexImage1D(GL_TEXTURE_1D, 3, GL_RGBA, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    // Each channel has 2048 texels of its own for 1-D levels and channel ids count from 1, so
    // channel 1 starts at texel 0 and channel 2 at 2048.
    uint32_t c = (context_->channelId - 1) * 2048;
    auto levels = DataOf(GpCode_TexLevel);
    // Both levels are described, even the one without a slot. The zero size is what tells the
    // board that there is nothing to sample.
    ASSERT_EQ(2u, levels.size());
    // Level 0 with its border: 514 texels at c + 1024, described from its first inner texel.
    EXPECT_EQ((std::vector<uint32_t>{4, 0, 1, 512, ((c + 1024 + 1) | 1u << 21) * 4}), levels[0]);
    // Level 3 holds at most 64 texels: 128 get no slot and a zero size.
    EXPECT_EQ((std::vector<uint32_t>{4, 3, 0, 0, 0}), levels[1]);
    auto blocks = workstation_.board().Trace();
    bool found = false;
    for (auto& b : blocks) {
        // The upload starts at the border texel, one before the address in the description. For
        // channel 1 that is 1024 * 4 + 0x2000000 = 0x2001000. The offset 0x2000000 is what sets
        // texel writes apart from other engine blocks.
        if (b.code == sim::kTraceEngineBlock && b.data[1] == (c + 1024) * 4 + 0x2000000u) {
            EXPECT_EQ(514u, sim::EngineBlockWidth(b.data[0]));
            EXPECT_EQ(1u, sim::EngineBlockRows(b.data[0]));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(TextureTest, TwoDimensionalTexturesArePlacedAtTheFirstPrimitive)
{
    Gl().BindTexture(GL_TEXTURE_2D, 3);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, Solid(16, 1, 2, 3).data());
    // The default minification filter uses mipmaps and would need the whole chain of levels. With
    // GL_NEAREST, level 0 alone makes the texture complete.
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(0u, workstation_.display().TextureStats().placedLevels);  // still disabled: nothing placed
    Mark();
    Gl().Enable(GL_TEXTURE_2D);
    // Placement waits for a primitive, so the Begin after the enable is what moves the level to
    // the board.
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(0, 0);
    Gl().End();
    EXPECT_EQ(1u, workstation_.display().TextureStats().placedLevels);
    uint32_t page = 0;
    uint32_t address = workstation_.display().TextureLevelAddress(context_->ddContextId, 3, 0, &page);
    ASSERT_NE(sim::kNoTextureAddress, address);
    auto descriptors = DataOf(GpCode_TexLevelStorage);
    // There is one description for each level number from 0 to 9, whether or not an image was
    // given, so nothing from an earlier texture can remain in the unused ones.
    ASSERT_EQ(10u, descriptors.size());
    // The page goes above bit 21 of the texel address, and the whole is multiplied by 4 to give
    // bytes. The display reports both parts, so the test does not depend on where the level was
    // put.
    EXPECT_EQ((std::vector<uint32_t>{4, 0, 0, 16, 16, (address | page << 21) * 4}), descriptors[0]);
    // Level 1 has no image and is sent with zero sizes and a zero address.
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 0, 0, 0, 0}), descriptors[1]);
    EXPECT_EQ(0u, context_->hostReasons & HOST_REASON_TEXTURE);
    // A second primitive needs nothing more.
    Mark();
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(0, 0);
    Gl().End();
    EXPECT_TRUE(SentOf(GpCode_TexLevelStorage).empty());
}

TEST_F(TextureTest, ATextureThatDoesNotFitIsDrawnOnTheHostPath)
{
    // Leaves too little room for the 16 x 16 level, so placing it fails at the first primitive and
    // the context gets a reason to draw on the host.
    workstation_.display().SetTextureMemoryRows(10);
    Gl().BindTexture(GL_TEXTURE_2D, 3);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, Solid(16, 1, 2, 3).data());
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl().Enable(GL_TEXTURE_2D);
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(0, 0);
    Gl().End();
    EXPECT_NE(0u, context_->hostReasons & HOST_REASON_TEXTURE);
    GLuint name = 3;
    // Starts as GL_TRUE so that the GL_FALSE expected below must have been written by the call.
    // When all textures are resident OpenGL leaves the array alone, which is why the last check
    // looks at the return value only.
    GLboolean resident = GL_TRUE;
    EXPECT_FALSE(Gl().AreTexturesResident(1, &name, &resident));
    EXPECT_EQ(GL_FALSE, resident);
    // Room again: the next re-check makes it resident and the GP path returns.
    workstation_.display().SetTextureMemoryRows(0);
    // More room alone changes nothing in the context. Switching the texture off and on makes the
    // next primitive try the placement again.
    Gl().Disable(GL_TEXTURE_2D);
    Gl().Enable(GL_TEXTURE_2D);
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(0, 0);
    Gl().End();
    EXPECT_EQ(0u, context_->hostReasons & HOST_REASON_TEXTURE);
    EXPECT_TRUE(Gl().AreTexturesResident(1, &name, &resident));
}

}  // namespace

TEST_F(TextureTest, CopiesRefuseComponentCountsAsInternalFormats)
{
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, Solid(4, 1, 2, 3).data());
    ASSERT_EQ((GLenum)GL_NO_ERROR, Error());
    // glTexImage accepts a component count; the copy commands do not, and the level stays as it was.
    for (GLenum count : {1u, 2u, 3u, 4u}) {
        // An empty copy is legal, as the symbolic formats below show, so the component count is
        // the one thing wrong here.
        Gl().CopyTexImage2D(GL_TEXTURE_2D, 0, count, 0, 0, 0, 0, 0);
        EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error()) << count;
        Gl().CopyTexImage1D(GL_TEXTURE_1D, 0, count, 0, 0, 0, 0);
        EXPECT_EQ((GLenum)GL_INVALID_ENUM, Error()) << count;
    }
    GLint width = 0;
    Gl().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(4, width);
    // Earlier checks keep their errors, and the symbolic formats are still taken.
    Gl().CopyTexImage2D(GL_TEXTURE_2D, 10, 3, 0, 0, 0, 0, 0);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, Error());
    Gl().CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 0, 0, 0);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
    Gl().CopyTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 0, 0, 0, 0);
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

// Texture images are client images like any other: colour indexes go through the index-to-colour
// maps, the pack modes shape what glGetTexImage writes, and the copies read the window the way
// glReadPixels does.
TEST_F(TextureTest, ImagesFollowTheClientImageRules)
{
    // Index 0 maps to red 0 and alpha 1, index 1 to red 1 and alpha 0.5. Green and blue keep their
    // default maps, which give 0, so the second texel becomes 0x80FF0000 with 127.5 rounded up to
    // 0x80.
    const GLfloat red[2] = {0.0f, 1.0f}, alpha[2] = {1.0f, 0.5f};
    Gl().PixelMapfv(GL_PIXEL_MAP_I_TO_R, 2, red);
    Gl().PixelMapfv(GL_PIXEL_MAP_I_TO_A, 2, alpha);
    const unsigned char indexes[2] = {0, 1};
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
    ASSERT_EQ((GLenum)GL_NO_ERROR, Error());
    const uint32_t* texels = context_->texture.bound[1]->levels[0].buffer;
    EXPECT_EQ(0xFF000000u, texels[0]);
    EXPECT_EQ(0x80FF0000u, texels[1]);

    // Red of a 2 x 2 level as unsigned shorts in rows 3 pixels long, aligned to 2 bytes, one row
    // skipped.
    const unsigned char rgba[16] = {0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30, 0, 0, 0, 0x40, 0, 0, 0};
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 3);
    Gl().PixelStorei(GL_PACK_SKIP_ROWS, 1);
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 2);
    // Three shorts are 6 bytes, already a multiple of 2, so rows are 3 entries apart and the first
    // lands at index 3 after the skipped row. The filler 0xEEEE shows any write outside the two
    // texels of a row. Widening 0x10 to 16 bits repeats the byte: 0x1010.
    std::vector<uint16_t> shorts(12, 0xEEEE);
    Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, shorts.data());
    ASSERT_EQ((GLenum)GL_NO_ERROR, Error());
    std::vector<uint16_t> wanted = {0xEEEE, 0xEEEE, 0xEEEE, 0x1010, 0x2020, 0xEEEE,
                                    0x3030, 0x4040, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_EQ(wanted, shorts);
    // Pack modes last until changed, so they are put back before the next read.
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 0);
    Gl().PixelStorei(GL_PACK_SKIP_ROWS, 0);
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Full red as a float with its bytes swapped.
    const unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Gl().TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    Gl().PixelStorei(GL_PACK_SWAP_BYTES, 1);
    uint32_t bits = 0;
    Gl().GetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_FLOAT, &bits);
    Gl().PixelStorei(GL_PACK_SWAP_BYTES, 0);
    EXPECT_EQ(0x0000803Fu, bits) << "1.0f is 0x3F800000";

    // A copy that runs off the window's right edge: the pixels outside read as 0.
    Gl().ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    // Columns 318 and 319 are inside and hold the clear colour; 320 and 321 are outside and give 0
    // in all four components, alpha included.
    Gl().CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 320 - 2, 0, 4, 1, 0);  // the window is 320 wide
    ASSERT_EQ((GLenum)GL_NO_ERROR, Error());
    // The pointer is fetched again because defining a new image may have replaced the level's
    // buffer.
    texels = context_->texture.bound[1]->levels[0].buffer;
    EXPECT_EQ(0xFFFF0000u, texels[0]);
    EXPECT_EQ(0xFFFF0000u, texels[1]);
    EXPECT_EQ(0x00000000u, texels[2]);
    EXPECT_EQ(0x00000000u, texels[3]);
}
