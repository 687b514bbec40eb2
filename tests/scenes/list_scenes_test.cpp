// Scenes built with display lists against their immediate-mode twins, on both paths and with
// native command lists on and off: the pictures must be the same pixel for pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tools/qx4r/render.h"

namespace {

// Draws a scene twice through qx4r::RenderScene, once from display lists and once in immediate
// mode, and compares the colours byte for byte. A table row chooses the path for both pictures,
// while the command-list and profile options reach the list picture only, so the immediate picture
// stays a plain baseline. The fixture points the environment at a private folder before the first
// render and removes that folder afterwards.
struct Case {
    const char* name;
    const char* listScene;
    const char* immediateScene;
    bool hostPath;
    bool useNcl;
    bool fastPath;  // false: ProfileLevel 2 keeps every record on its executor
};

// Each name becomes the gtest suffix and part of the folder name, so it must be unique and use
// only letters, digits and underscores. Scene names may keep their hyphens.
const Case kCases[] = {
    {"gears_gp", "list-gears", "immediate-gears", false, false, true},
    {"gears_gp_ncl", "list-gears", "immediate-gears", false, true, true},
    {"gears_gp_executors", "list-gears", "immediate-gears", false, false, false},
    {"gears_host", "list-gears", "immediate-gears", true, false, true},
    {"gears_host_ncl", "list-gears", "immediate-gears", true, true, true},
    {"font_gp", "list-font", "immediate-font", false, false, true},
    {"font_gp_ncl", "list-font", "immediate-font", false, true, true},
    {"font_host", "list-font", "immediate-font", true, false, true},
    {"font_host_ncl", "list-font", "immediate-font", true, true, true},
    {"bitmap_font_gp", "list-bitmap-font", "immediate-bitmap-font", false, false, true},
    {"bitmap_font_gp_ncl", "list-bitmap-font", "immediate-bitmap-font", false, true, true},
    {"bitmap_font_gp_executors", "list-bitmap-font", "immediate-bitmap-font", false, false, false},
    {"bitmap_font_host", "list-bitmap-font", "immediate-bitmap-font", true, false, true},
};

// gtest finds this by argument-dependent lookup; without it a failure would print the struct's raw
// bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ListScenes : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qx4r-list-scenes-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(root_);
        // The profile report goes into the current folder: one for each case, as ctest runs the
        // cases side by side.
        folder_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::current_path(folder_);
        std::filesystem::remove_all(root_);
    }

    qx4r::Image Render(const char* scene, bool lists)
    {
        qx4r::RenderRequest request;
        request.scene = scene;
        request.width = 200;
        request.height = 150;
        request.hostPath = GetParam().hostPath;
        if (lists && GetParam().useNcl) {
            request.options.push_back({"UseNCL", "1"});
            request.options.push_back({"MinNCLSize", "0"});  // every run, however short
        }
        if (lists && !GetParam().fastPath) request.options.push_back({"ProfileLevel", "2"});
        qx4r::Image image;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's fatal checks need a void function. Two empty
        // images would still fail the test, through the drawn count.
        EXPECT_TRUE(qx4r::RenderScene(request, &image, &error)) << error;
        return image;
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

TEST_P(ListScenes, ListsDrawWhatImmediateModeDraws)
{
    qx4r::Image lists = Render(GetParam().listScene, true);
    qx4r::Image immediate = Render(GetParam().immediateScene, false);
    // Must be fatal: the loop uses one index for both pictures.
    ASSERT_EQ(immediate.rgba.size(), lists.rgba.size());
    int drawn = 0, different = 0;
    for (std::size_t i = 0; i + 3 < lists.rgba.size(); i += 4) {
        // Pixel 0 stands for the background. Only three of the four bytes are compared, so alpha
        // is ignored.
        if (std::memcmp(&immediate.rgba[i], &immediate.rgba[0], 3) != 0) ++drawn;
        if (std::memcmp(&immediate.rgba[i], &lists.rgba[i], 3) != 0) ++different;
    }
    // 200 * 150 / 20 is 1500 of 30000 pixels. Without this floor two blank pictures would pass.
    EXPECT_GT(drawn, 200 * 150 / 20) << "the immediate-mode twin drew next to nothing";
    EXPECT_EQ(0, different) << different << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(All, ListScenes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
