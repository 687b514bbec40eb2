// Texture images recorded in display lists: running the list again reuses the converted texels
// and the board copy, the TextureCache option decides what a pixel-transfer change and another
// context's image do, and freeing the list or the texture first leaks nothing and leaves the
// other working.
#include <gtest/gtest.h>

#include <vector>

#include "icd/frame/list_context.h"
#include "icd/frame/texture_context.h"
#include "tests/icd_texture/texture_fixture.h"

// Declared here by hand; the C linkage and the calling convention have to match the driver's
// definition for the call to link and work.
extern "C" BOOL WINAPI DrvShareLists(DHGLRC a, DHGLRC b);

namespace {

// Pattern() keeps its bytes in range at this size: red reaches 40 + 15 * 13 = 235, green 225, and
// blue falls to 105. From size 18 on, red would wrap around at 40 + 17 * 13 = 261.
constexpr int kSize = 16;

// Red depends on the column and green on the row, so no two texels are alike and a shifted,
// flipped or partly uploaded image cannot pass for the right one. Alpha is 255 throughout.
std::vector<unsigned char> Pattern(int size)
{
    std::vector<unsigned char> image((size_t)size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &image[((size_t)y * size + x) * 4];
            p[0] = (unsigned char)(40 + x * 13);
            p[1] = (unsigned char)(y * 15);
            p[2] = (unsigned char)(255 - x * 7 - y * 3);
            p[3] = 255;
        }
    }
    return image;
}

// A square RGBA image of one colour.
std::vector<unsigned char> Solid(int size, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> image((size_t)size * size * 4, 255);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = r;
        image[i + 1] = g;
        image[i + 2] = b;
    }
    return image;
}

// TextureTest with options set before the context is made: {TextureCache, host path}.
class ListTextureImages : public RasterTest {
protected:
    // Has to be the first call of each test, since nothing exists before it. The options are set
    // before BindFormat(), and a null textureCache leaves that option at its default.
    void Start(const char* textureCache, bool host)
    {
        RasterTest::SetUp();
        if (textureCache) SetOption("TextureCache", textureCache);
        if (host) SetOption("UseSoftware", "1");
        BindFormat(1);
    }
    // The framework calls SetUp() before the test body, when the options are not yet known. It is
    // therefore empty here, and Start() runs the base version itself.
    void SetUp() override {}

    GLenum Error() { return Gl().GetError(); }

    // A nearest-filtered, replacing texture over the whole window.
    void Quad()
    {
        // The default filter needs mipmaps, and these tests give level 0 alone. The corners at -1
        // and 1 fill the window because the matrices are left as they are, and GL_REPLACE keeps
        // the current colour out of the result.
        Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        Gl().Enable(GL_TEXTURE_2D);
        Gl().Begin(GL_QUADS);
        Gl().TexCoord2f(0, 0);
        Gl().Vertex2f(-1, -1);
        Gl().TexCoord2f(1, 0);
        Gl().Vertex2f(1, -1);
        Gl().TexCoord2f(1, 1);
        Gl().Vertex2f(1, 1);
        Gl().TexCoord2f(0, 1);
        Gl().Vertex2f(-1, 1);
        Gl().End();
        Gl().Finish();
    }

    // Waits for the board before reading, so that drawing still under way is not missed. The size
    // is not returned, since the pictures compared come from the same window.
    std::vector<uint8_t> Window()
    {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        workstation_.board().WaitIdle();
        EXPECT_TRUE(workstation_.display().ReadWindowPixels(window_, sim::FrameBuffer::Back, &rgba, &width, &height));
        return rgba;
    }

    // Reads level 0 of the bound 2-D texture, which must be kSize square to fit the buffer.
    // Together with Window() it lets a test check both the texels held and the pixels drawn from
    // them.
    std::vector<uint8_t> Level0()
    {
        std::vector<uint8_t> texels((size_t)kSize * kSize * 4);
        Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    // Drawing-engine blocks that wrote texels since the last Mark().
    size_t Uploads()
    {
        // Commands still buffered or running would be missing from the trace, so they are pushed
        // out and finished before counting.
        Gl().Flush();
        workstation_.board().WaitIdle();
        auto all = workstation_.board().Trace();
        size_t blocks = 0;
        for (size_t i = mark_; i < all.size(); ++i) {
            // The length is tested first because the second word is read next; the bit 0x2000000
            // in that address marks a write to texel memory.
            if (all[i].code == sim::kTraceEngineBlock && all[i].data.size() > 1 && (all[i].data[1] & 0x2000000u)) {
                ++blocks;
            }
        }
        return blocks;
    }

    // GL_COMPILE records without executing, so the bound texture stays unchanged until the list is
    // called. The pixels are taken when the command is recorded, and the caller's image is not
    // needed afterwards.
    void CompileTexture(GLuint list, const std::vector<unsigned char>& image)
    {
        Gl().NewList(list, GL_COMPILE);
        Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        Gl().EndList();
    }

    // Returns a reference to the live level, so a caller that wants to compare before and after a
    // run has to save the pointers first.
    const TextureLevel& BoundLevel0() { return context_->texture.bound[1]->levels[0]; }
};

// The parameter is true for the host path and false for the board path.
class ListTextureImagesOnBothPaths : public ListTextureImages, public ::testing::WithParamInterface<bool> {};

TEST_P(ListTextureImagesOnBothPaths, ASecondRunConvertsAndUploadsNothingAndDrawsTheImmediatePixels)
{
    Start(nullptr, GetParam());
    std::vector<unsigned char> image = Pattern(kSize);
    // The reference: the same image given directly.
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Quad();
    // Pixels and texels of the direct image are the reference for the list runs. Texture 2 is used
    // for those, so they cannot draw from texture 1 by accident.
    std::vector<uint8_t> immediate = Window();
    std::vector<uint8_t> immediateTexels = Level0();

    Gl().BindTexture(GL_TEXTURE_2D, 2);
    CompileTexture(5, image);
    // Clearing removes the reference picture, which would otherwise still be in the window if the
    // quad drew nothing.
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Mark();
    Gl().CallList(5);
    Quad();
    size_t firstUploads = Uploads();
    EXPECT_EQ(immediate, Window());
    EXPECT_EQ(immediateTexels, Level0());
    const TextureLevel& level = BoundLevel0();
    ASSERT_NE(nullptr, level.image) << "the level shares the list image";
    EXPECT_EQ(level.image->buffer, level.buffer);
    EXPECT_EQ(5u, level.image->listName);
    EXPECT_EQ(1u, level.image->imageNumber);
    EXPECT_EQ(context_, level.image->owner);
    // One reference belongs to the list and one to the texture level.
    EXPECT_EQ(2, level.image->referenceCount);
    // Saved as a plain pointer: if the second run freed and replaced the buffer, the comparison
    // with the level would show it.
    const uint32_t* buffer = level.buffer;

    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Mark();
    Gl().CallList(5);
    Quad();
    EXPECT_EQ(buffer, BoundLevel0().buffer) << "not reallocated";
    EXPECT_EQ(immediate, Window());
    EXPECT_EQ(0u, Uploads()) << "nothing uploaded again";
    // These counts hold for the board path, where the first run uploads the image once and keeps
    // one copy for the list. On the host path the first run's uploads are left unchecked.
    if (!GetParam()) {
        EXPECT_EQ(1u, firstUploads);
        EXPECT_EQ(1u, workstation_.display().TextureStats().listCopies);
    }
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

INSTANTIATE_TEST_SUITE_P(Paths, ListTextureImagesOnBothPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Gp"; });

// Another texture executing the same record finds the image's board copy: flag 0, no upload.
TEST_F(ListTextureImages, AnotherTextureUsesTheBoardCopyOfTheSameImage)
{
    Start(nullptr, false);
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    Gl().CallList(5);
    Quad();
    std::vector<uint8_t> first = Window();
    uint64_t placed = workstation_.display().TextureStats().placedLevels;
    Gl().BindTexture(GL_TEXTURE_2D, 2);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Mark();
    Gl().CallList(5);
    Quad();
    EXPECT_EQ(0u, Uploads());
    EXPECT_EQ(first, Window());
    EXPECT_EQ(placed, workstation_.display().TextureStats().placedLevels) << "one board copy for both";
    // The list and the levels of textures 1 and 2 each hold one reference.
    EXPECT_EQ(3, BoundLevel0().image->referenceCount);
}

// A 1-D record converts once too; its level is uploaded to the channel's slot at the first run.
TEST_F(ListTextureImages, AOneDimensionalRecordConvertsOnce)
{
    Start(nullptr, false);
    // The 1-D image uses the first 16 texels of the pattern, so the comparison below takes the
    // first 64 bytes.
    std::vector<unsigned char> row = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_1D, 3);
    Gl().NewList(6, GL_COMPILE);
    Gl().TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    Gl().EndList();
    Mark();
    Gl().CallList(6);
    // Unlike a 2-D texture, the level is uploaded by the list run itself, with no primitive drawn.
    // The flag checked below is clear because that upload followed the conversion.
    EXPECT_EQ(1u, Uploads());
    const TextureLevel& level = context_->texture.bound[0]->levels[0];
    ASSERT_NE(nullptr, level.image);
    EXPECT_FALSE(level.image->convertedSinceUpload);
    std::vector<uint8_t> texels((size_t)kSize * 4), want(row.begin(), row.begin() + kSize * 4);
    Gl().GetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(want, texels);
    Mark();
    Gl().CallList(6);
    EXPECT_EQ(0u, Uploads());
}

// {TextureCache, whether a pixel-transfer change converts the image again}
struct CacheCase {
    const char* value;
    bool reconverts;
};

// Runs each test below once for every listed option value and takes the expected outcome from the
// case.
class ListTextureCache : public ListTextureImages, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(ListTextureCache, APixelTransferChangeConvertsAgainOnlyWhereTheOptionSaysSo)
{
    Start(GetParam().value, false);
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    Gl().CallList(5);
    std::vector<uint8_t> original = Level0();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), original);
    // A red scale of 0 makes a new conversion easy to see: it loses all red, while a reused one
    // still has the pattern's red.
    Gl().PixelTransferf(GL_RED_SCALE, 0.0f);
    Gl().CallList(5);
    std::vector<uint8_t> second = Level0();
    // Put back only after the texels were read, and before the reference texture is defined below,
    // whose own conversion must not be scaled.
    Gl().PixelTransferf(GL_RED_SCALE, 1.0f);
    std::vector<uint8_t> noRed = original;
    for (size_t i = 0; i < noRed.size(); i += 4) noRed[i] = 0;
    EXPECT_EQ(GetParam().reconverts ? noRed : original, second);
    // Drawn, the board copy is the converted one too.
    Quad();
    std::vector<uint8_t> drawn = Window();
    // Texture 9 gets the texels just read as a direct image. If the two pictures agree, the board
    // copy was refreshed together with the buffer and does not show an older conversion.
    Gl().BindTexture(GL_TEXTURE_2D, 9);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, second.data());
    Quad();
    EXPECT_EQ(Window(), drawn);
    // Back to the first state, the image is converted again as well.
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    Gl().CallList(5);
    EXPECT_EQ(original, Level0());
}

// A glPopAttrib that brings the colour transfer back is a pixel-transfer change as well.
TEST_P(ListTextureCache, PoppingThePixelModeIsAPixelTransferChange)
{
    Start(GetParam().value, false);
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    // Saves the scale of 1, so that the pop below changes the transfer state without any
    // glPixelTransfer call.
    Gl().PushAttrib(GL_PIXEL_MODE_BIT);
    Gl().PixelTransferf(GL_RED_SCALE, 0.0f);
    Gl().CallList(5);
    std::vector<uint8_t> scaled = Level0();
    Gl().PopAttrib();
    Gl().CallList(5);
    std::vector<uint8_t> noRed(image.begin(), image.end());
    for (size_t i = 0; i < noRed.size(); i += 4) noRed[i] = 0;
    EXPECT_EQ(noRed, scaled);
    // Here the first conversion is made with red switched off. With the value 1 that red-less
    // image therefore stays, the reverse of the test above, where the full image stayed.
    EXPECT_EQ(GetParam().reconverts ? std::vector<uint8_t>(image.begin(), image.end()) : noRed, Level0());
}

INSTANTIATE_TEST_SUITE_P(Values, ListTextureCache,
                         ::testing::Values(CacheCase{"1", false}, CacheCase{"0", true}, CacheCase{"2", true},
                                           CacheCase{"3", true}),
                         [](const ::testing::TestParamInfo<CacheCase>& info) {
                             return std::string("TextureCache") + info.param.value;
                         });

// TextureCache 3: a context executing a list whose image another context converted gets a
// buffer of its own; other values share the image between the contexts.
class ListTextureCacheOwners : public ListTextureImages, public ::testing::WithParamInterface<const char*> {};

TEST_P(ListTextureCacheOwners, AnotherContextsImageIsSharedUnlessTheOptionIsThree)
{
    Start(GetParam(), false);
    bool own = std::string(GetParam()) == "3";
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    Gl().CallList(5);
    ListImage* listImage = BoundLevel0().image;
    ASSERT_NE(nullptr, listImage);

    DHGLRC second = DrvCreateContext(dc_);
    ASSERT_NE(0u, second);
    // Sharing comes before the second context uses any list or texture, so list 5 is already
    // visible to it when it is called.
    ASSERT_TRUE(DrvShareLists(handle_, second));
    // The first context is released before the second is made current, and Gl() then acts for the
    // second. The handle is the context's address, which is why it can be cast below.
    ASSERT_TRUE(DrvReleaseContext(handle_));
    ASSERT_NE(nullptr, DrvSetContext(dc_, second, SetProcTable));
    GlContext* other = reinterpret_cast<GlContext*>(second);
    Gl().BindTexture(GL_TEXTURE_2D, 2);
    Gl().CallList(5);
    const TextureLevel& level = other->texture.bound[1]->levels[0];
    // The texels must be right in both cases; what differs is who owns the buffer.
    EXPECT_EQ(image, Level0());
    if (own) {
        EXPECT_EQ(nullptr, level.image);
        EXPECT_NE(listImage->buffer, level.buffer);
        // The second context has its own buffer and takes no reference, which leaves the list and
        // the first texture. When the image is shared, the second texture's level makes it 3.
        EXPECT_EQ(2, listImage->referenceCount);
    } else {
        EXPECT_EQ(listImage, level.image);
        EXPECT_EQ(listImage->buffer, level.buffer);
        EXPECT_EQ(3, listImage->referenceCount);
    }
    // Deleting the list while both textures use the image: each keeps its texels.
    Gl().DeleteLists(5, 1);
    EXPECT_EQ(image, Level0());
    ASSERT_TRUE(DrvReleaseContext(second));
    ASSERT_TRUE(DrvDeleteContext(second));
    ASSERT_NE(nullptr, DrvSetContext(dc_, handle_, SetProcTable));
    // Texture 1 is still bound in the first context. It must hold its texels although the list and
    // the other context are both gone.
    EXPECT_EQ(image, Level0());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

INSTANTIATE_TEST_SUITE_P(Values, ListTextureCacheOwners, ::testing::Values("1", "2", "3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("TextureCache") + info.param;
                         });

// Freeing the list and the texture in either order: the survivor keeps working, the board copy
// goes with the list, and the sanitizer build finds no leak and no use after free.
class ListTextureImageLifetimes : public ListTextureImages, public ::testing::WithParamInterface<bool> {};

TEST_P(ListTextureImageLifetimes, TheListAndTheTextureGoInEitherOrder)
{
    Start(nullptr, false);
    bool listFirst = GetParam();
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    Gl().CallList(5);
    Quad();
    std::vector<uint8_t> drawn = Window();
    EXPECT_EQ(1u, workstation_.display().TextureStats().listCopies);
    if (listFirst) {
        Gl().DeleteLists(5, 1);
        EXPECT_EQ(0u, workstation_.display().TextureStats().listCopies) << "the board copy is dropped";
        const TextureLevel& level = BoundLevel0();
        ASSERT_NE(nullptr, level.image);
        EXPECT_EQ(0u, level.image->listName) << "detached from the list";
        // The list gave up its reference and the level holds the last one, so the image lives on
        // until the level lets go of it.
        EXPECT_EQ(1, level.image->referenceCount);
        Gl().Clear(GL_COLOR_BUFFER_BIT);
        Quad();
        // The list's board copy no longer exists, so this picture has to come from the texels the
        // level still holds.
        EXPECT_EQ(drawn, Window());
        EXPECT_EQ(image, Level0());
        // A part changed: the level takes the buffer as its own.
        Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, Solid(2, 1, 2, 3).data());
        // The level is the last user, so it can take over the buffer instead of copying it, and
        // its link to the image is cleared.
        EXPECT_EQ(nullptr, BoundLevel0().image);
        GLuint name = 1;
        Gl().DeleteTextures(1, &name);
    } else {
        GLuint name = 1;
        // Deleting the texture drops its reference, but the list keeps the image and its board
        // copy. The name 2 bound next is new and gets its image from the list run.
        Gl().DeleteTextures(1, &name);
        Gl().BindTexture(GL_TEXTURE_2D, 2);
        Gl().Clear(GL_COLOR_BUFFER_BIT);
        Mark();
        Gl().CallList(5);
        Quad();
        EXPECT_EQ(0u, Uploads()) << "the board copy outlived the texture";
        EXPECT_EQ(drawn, Window());
        Gl().DeleteLists(5, 1);
        EXPECT_EQ(0u, workstation_.display().TextureStats().listCopies);
        Gl().Clear(GL_COLOR_BUFFER_BIT);
        Quad();
        // The order is now reversed for texture 2: the list is gone and the texture that ran it
        // must still draw the same picture.
        EXPECT_EQ(drawn, Window());
    }
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

INSTANTIATE_TEST_SUITE_P(Orders, ListTextureImageLifetimes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ListFirst" : "TextureFirst";
                         });

// A sub-image on a level that shares a list image changes the level only: the list's image
// stays as recorded and the next run brings it back.
TEST_F(ListTextureImages, ASubImageLeavesTheRecordedImageAlone)
{
    Start(nullptr, false);
    std::vector<unsigned char> image = Pattern(kSize);
    Gl().BindTexture(GL_TEXTURE_2D, 1);
    CompileTexture(5, image);
    Gl().CallList(5);
    // The pointer stays valid through the test because list 5 is never deleted and holds a
    // reference of its own.
    ListImage* listImage = BoundLevel0().image;
    ASSERT_NE(nullptr, listImage);
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, Solid(2, 1, 2, 3).data());
    // The image is still in use by the list, so the level must copy the texels before changing
    // them. It then has a buffer of its own, and the list's reference is the one left.
    EXPECT_EQ(nullptr, BoundLevel0().image);
    EXPECT_NE(listImage->buffer, BoundLevel0().buffer);
    EXPECT_EQ(1, listImage->referenceCount);
    std::vector<uint8_t> changed = Level0();
    // Red of the first texel is now 1, where the pattern has 40, so the new part did reach the
    // level.
    EXPECT_EQ(1u, changed[0]);
    Quad();
    std::vector<uint8_t> drawnChanged = Window();
    Gl().CallList(5);
    EXPECT_EQ(image, Level0());
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Quad();
    // The changed 2 x 2 texels cover an eighth of the window in each direction, enough for the
    // pictures to differ. Equal pictures would mean that the board still had the changed texels
    // after the list brought the image back.
    EXPECT_NE(drawnChanged, Window());
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

}  // namespace
