// Textured drawing on both paths and in two contexts that share their textures, each current on
// a thread of its own.
#include <atomic>
#include <thread>

#include "tests/icd_texture/texture_fixture.h"

extern "C" BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
extern "C" BOOL WINAPI DrvShareLists(DHGLRC a, DHGLRC b);

namespace {

// The window's pixel at (x, y) from the bottom, as 0xRRGGBB.
uint32_t WindowPixel(sim::Workstation& workstation, HWND window, int x, int y)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    workstation.board().WaitIdle();
    if (!workstation.display().ReadWindowPixels(window, sim::FrameBuffer::Back, &rgba, &width, &height)) return 0;
    size_t at = ((size_t)(height - 1 - y) * width + x) * 4;
    return (uint32_t)rgba[at] << 16 | (uint32_t)rgba[at + 1] << 8 | rgba[at + 2];
}

// A 2 x 2 checker of red and blue, nearest-filtered, replacing the fragment colour, over the
// whole viewport.
void DrawChecker(GLDISPATCHTABLE& gl, GLuint name, bool upload)
{
    gl.BindTexture(GL_TEXTURE_2D, name);
    if (upload) {
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    gl.Color3f(0, 1, 0);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(-1, -1);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(1, -1);
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(1, 1);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(-1, 1);
    gl.End();
    gl.Finish();
}

TEST_F(TextureTest, BothPathsDrawTheSameTexels)
{
    DrawChecker(Gl(), 1, true);
    uint32_t gp[4] = {WindowPixel(workstation_, window_, 10, 10), WindowPixel(workstation_, window_, 300, 10),
                      WindowPixel(workstation_, window_, 10, 230), WindowPixel(workstation_, window_, 300, 230)};
    EXPECT_EQ(0xFF0000u, gp[0]);
    EXPECT_EQ(0x0000FFu, gp[1]);
    EXPECT_EQ(0x0000FFu, gp[2]);
    EXPECT_EQ(0xFF0000u, gp[3]);
    // Smooth polygons take the host path: the same texels.
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Gl().Enable(GL_POLYGON_SMOOTH);
    Gl().Disable(GL_POLYGON_SMOOTH);
    context_->hostReasons |= HOST_REASON_USE_SOFTWARE;
    ChooseTable(context_);
    DrawChecker(Gl(), 1, false);
    EXPECT_NE(0u, context_->hostReasons);
    EXPECT_EQ(gp[0], WindowPixel(workstation_, window_, 10, 10));
    EXPECT_EQ(gp[1], WindowPixel(workstation_, window_, 300, 10));
    EXPECT_EQ(gp[2], WindowPixel(workstation_, window_, 10, 230));
    EXPECT_EQ(gp[3], WindowPixel(workstation_, window_, 300, 230));
}

TEST_F(TextureTest, TwoContextsOnTwoThreadsShareTheirTextures)
{
    HWND window = standin::CreateTestWindow(500, 80, 320, 240);
    ASSERT_NE(nullptr, window);
    HDC dc = GetDC(window);
    ASSERT_TRUE(SetFormat(dc));
    DHGLRC second = DrvCreateContext(dc);
    ASSERT_NE(0u, second);
    ASSERT_TRUE(DrvShareLists(handle_, second));
    // The first context makes texture 1; the second, on another thread, draws with it.
    DrawChecker(Gl(), 1, true);
    std::atomic<bool> ok{false};
    std::thread other([&] {
        ASSERT_TRUE(DllInitialize(nullptr, DLL_THREAD_ATTACH, nullptr));
        ASSERT_NE(nullptr, DrvSetContext(dc, second, SetProcTable));
        GLDISPATCHTABLE& gl = CurrentBinding()->dispatch.glDispatchTable;
        EXPECT_TRUE(gl.IsTexture(1));
        for (int frame = 0; frame < 20; ++frame) DrawChecker(gl, 1, false);
        ok = true;
        DrvReleaseContext(second);
        DllInitialize(nullptr, DLL_THREAD_DETACH, nullptr);
    });
    // Meanwhile this thread keeps drawing with it too.
    for (int frame = 0; frame < 20; ++frame) DrawChecker(Gl(), 1, false);
    other.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(0xFF0000u, WindowPixel(workstation_, window, 10, 10));
    EXPECT_EQ(0x0000FFu, WindowPixel(workstation_, window, 300, 10));
    EXPECT_EQ(0xFF0000u, WindowPixel(workstation_, window_, 10, 10));
    EXPECT_TRUE(DrvDeleteContext(second));
    // The first context still has the texture.
    EXPECT_TRUE(Gl().IsTexture(1));
    ReleaseDC(window, dc);
    standin::DestroyTestWindow(window);
}

}  // namespace

namespace {

// A texture redefined at another size and format after it was drawn with is drawn anew.
TEST_F(TextureTest, ARedefinedImageReplacesTheOldOneOnTheBoard)
{
    Gl().BindTexture(GL_TEXTURE_2D, 2);
    Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    Gl().Enable(GL_TEXTURE_2D);
    auto quad = [&] {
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
    };
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, Solid(4, 255, 0, 0).data());
    quad();
    EXPECT_EQ(0xFF0000u, WindowPixel(workstation_, window_, 160, 120));
    std::vector<unsigned char> blue(32 * 32 * 3, 0);
    for (size_t i = 2; i < blue.size(); i += 3) blue[i] = 255;
    Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 32, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, blue.data());
    quad();
    EXPECT_EQ(0x0000FFu, WindowPixel(workstation_, window_, 160, 120));
    // Part of it changed in place: the board copy follows at once.
    Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, Solid(16, 0, 255, 0).data());
    quad();
    EXPECT_EQ(0x00FF00u, WindowPixel(workstation_, window_, 10, 10));
    EXPECT_EQ(0x0000FFu, WindowPixel(workstation_, window_, 300, 230));
    EXPECT_EQ((GLenum)GL_NO_ERROR, Error());
}

}  // namespace
