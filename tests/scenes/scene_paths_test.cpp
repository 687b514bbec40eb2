// Every scene through the whole stack on both paths: the GP path (the board's firmware model
// transforms, lights and rasterises) and the host path (the client driver does, and sends
// fragments and spans). The two pictures must agree pixel by pixel within a stated tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "scenes/scenes.h"
#include "tools/qx4r/render.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;

class ScenePaths : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() / ("qx4r-scenes-" + std::to_string(::getpid()) + "-" + GetParam());
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    qx4r::Image Render(bool hostPath)
    {
        qx4r::RenderRequest request;
        request.scene = GetParam();
        request.width = kWidth;
        request.height = kHeight;
        request.hostPath = hostPath;
        qx4r::Image image;
        std::string error;
        EXPECT_TRUE(qx4r::RenderScene(request, &image, &error)) << error;
        return image;
    }

    std::filesystem::path root_;
};

// Pixels whose largest channel difference exceeds this count as different: the two paths' float
// arithmetic may round a colour one level apart.
constexpr int kChannelTolerance = 1;

struct Comparison {
    int different = 0;
    int maxDifference = 0;
};

Comparison Compare(const qx4r::Image& a, const qx4r::Image& b)
{
    Comparison result;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(static_cast<int>(a.rgba[i + c]) - static_cast<int>(b.rgba[i + c])));
        }
        result.maxDifference = std::max(result.maxDifference, worst);
        if (worst > kChannelTolerance) {
            ++result.different;
        }
    }
    return result;
}

// How many pixels differ from the top-left pixel: a blank picture has none.
int DrawnPixels(const qx4r::Image& image)
{
    int drawn = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        if (std::memcmp(&image.rgba[i], &image.rgba[0], 3) != 0) {
            ++drawn;
        }
    }
    return drawn;
}

TEST_P(ScenePaths, GpAndHostPathAgree)
{
    qx4r::Image gp = Render(false);
    qx4r::Image host = Render(true);
    ASSERT_EQ(kWidth, gp.width);
    ASSERT_EQ(kHeight, gp.height);
    ASSERT_EQ(gp.rgba.size(), host.rgba.size());
    EXPECT_GT(DrawnPixels(gp), kWidth * kHeight / 50) << "the GP path drew next to nothing";
    EXPECT_GT(DrawnPixels(host), kWidth * kHeight / 50) << "the host path drew next to nothing";
    Comparison comparison = Compare(gp, host);
    // Both paths follow the same sampling rules, including antialiasing; beyond rounding they
    // may differ only where depth values tie, along the lines where interpenetrating
    // triangles meet: at most 0.5% of the pixels.
    EXPECT_LE(comparison.different, kWidth * kHeight / 200)
        << comparison.different << " pixels differ, by up to " << comparison.maxDifference;
}

std::vector<std::string> SceneNames()
{
    std::size_t count = 0;
    const scenes::Scene* all = scenes::All(&count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(all[i].name);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(All, ScenePaths, ::testing::ValuesIn(SceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace

#ifdef QX4R_REFERENCE_RENDERER
namespace {

// The same scene drawn by an independent OpenGL implementation, run as its own process (both
// export the OpenGL entry points, so they cannot share one).
bool ReferencePicture(const std::string& scene, const std::filesystem::path& folder, qx4r::Image* image)
{
    std::filesystem::path out = folder / (scene + ".rgba");
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + QX4R_REFERENCE_RENDERER + "' " + scene + " " +
                          std::to_string(kWidth) + " " + std::to_string(kHeight) + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    FILE* in = std::fopen(out.c_str(), "rb");
    if (!in) {
        return false;
    }
    image->width = kWidth;
    image->height = kHeight;
    image->rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    bool ok = std::fread(image->rgba.data(), 1, image->rgba.size(), in) == image->rgba.size();
    std::fclose(in);
    return ok;
}

class SceneReference : public ScenePaths {};

TEST_P(SceneReference, AgreesWithAnIndependentImplementation)
{
    qx4r::Image reference;
    ASSERT_TRUE(ReferencePicture(GetParam(), root_, &reference));
    for (bool hostPath : {false, true}) {
        qx4r::Image ours = Render(hostPath);
        Comparison comparison = Compare(ours, reference);
        EXPECT_LE(comparison.different, kWidth * kHeight / 200)
            << (hostPath ? "host" : "GP") << " path: " << comparison.different << " pixels differ, by up to "
            << comparison.maxDifference;
    }
}

// Scenes whose pictures OpenGL pins down to rounding. Left out: "triangles" (the other
// implementation interpolates colours perspective-correctly), "blend-fog" (it fogs per pixel
// where these paths fog per vertex), "lit-solids" (it cuts quads along the other diagonal) and
// the antialiased "smooth-points-lines": OpenGL leaves each of those to the implementation.
// Also left out: "zoomed-image", where the other implementation gives a fragment centre that
// lies exactly on the edge of two zoomed pixels to the lower one (OpenGL gives it to the pixel
// whose square starts there), and "motion-blur", whose accumulation precision OpenGL leaves open.
INSTANTIATE_TEST_SUITE_P(Reference, SceneReference,
                         ::testing::Values("polygon-modes", "cad-part", "bitmap-text", "copy-pixels"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
#endif
