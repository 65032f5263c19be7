// What the renderer does to be fast must not change what the player sees. Each
// shipped level's first view is rendered twice in the same state: with the shaders as
// shipped, and with the same shaders built without their shortcut (the standard
// shaders' VERTEX_LIGHTS set to 0, so every light is read where it is used, as before
// the shortcut). The reference is rendered here rather than committed as an image, so
// the test follows changes to the levels, models and lighting.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/shader_manager.h"
#include "game/level.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"
#include "tests/game/level_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"

namespace {

using ui_testing::UiTest;

constexpr const char* kShaderRoot = "../resources/shader/";
constexpr const char* kShortcut = "#define VERTEX_LIGHTS 4";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every shader into `dir`, the standard ones with their shortcut on or off.
void writeShaders(const testing_support::TempDir& dir, bool shortcut) {
    for (const auto& entry : std::filesystem::directory_iterator(kShaderRoot)) {
        std::string text = readFile(entry.path());
        const std::string name = entry.path().filename().string();
        if (!shortcut && name.rfind("standard", 0) == 0) {
            const std::size_t at = text.find(kShortcut);
            ASSERT_NE(at, std::string::npos) << name << " has no " << kShortcut;
            text.replace(at, std::string(kShortcut).size(), "#define VERTEX_LIGHTS 0");
        }
        std::ofstream(dir.file(name)) << text;
    }
}

struct Difference {
    int largest = 0;   // largest difference of one channel, 0 to 255
    int pixels = 0;    // pixels with any channel off by more than the tolerance
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
    Difference d;
    for (std::size_t p = 0; p + 3 < a.size(); p += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[p + c]) - int(b[p + c])));
        d.largest = std::max(d.largest, worst);
        if (worst > tolerance) ++d.pixels;
    }
    return d;
}

class FirstViewPicture : public game_testing::LevelFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // One frame into the framebuffer, without time passing.
    std::vector<std::uint8_t> picture(const testing_support::Framebuffer& target) {
        target.bind();
        window->renderFrame(0.0);
        target.bind();
        return testing_support::readPixels(0, 0, target.width(), target.height());
    }
};

TEST_P(FirstViewPicture, IsTheSameWithAndWithoutTheShortcuts) {
    // The level's shaders come from a copy, so that a reload can switch them.
    testing_support::TempDir shaders("shaders");
    writeShaders(shaders, true);
    ShaderManager::setShaderRoot(shaders.root());
    window->mouseLook = false;  // the view stays the level's own
    level = std::make_shared<Level>(std::string("../resources/level/") + GetParam());
    level->load(window.get());
    // Let enemies, particles and the display come up; then nothing moves between the shots.
    for (int i = 0; i < 20; ++i) {
        level->update(16);
        updateUi(16);
        window->renderFrame(16);
    }

    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    const std::vector<std::uint8_t> shipped = picture(target);
    writeShaders(shaders, false);
    ShaderManager::reloadAll();
    const std::vector<std::uint8_t> without = picture(target);
    writeShaders(shaders, true);
    ShaderManager::reloadAll();
    const std::vector<std::uint8_t> again = picture(target);

    // The same arithmetic on the same values: equal but for a rounding step at most.
    constexpr int kTolerance = 1;
    const Difference d = compare(shipped, without, kTolerance);
    std::printf("%s: largest channel difference %d, %d pixels beyond %d\n", GetParam(), d.largest, d.pixels,
                kTolerance);
    EXPECT_EQ(d.pixels, 0) << "largest channel difference " << d.largest;
    EXPECT_EQ(compare(shipped, again, 0).pixels, 0) << "the shots are not of the same state";
    // A blank frame would pass the comparison: the level must be drawn.
    std::size_t distinct = 0;
    for (std::size_t p = 4; p < shipped.size(); p += 4 * 97)
        if (!std::equal(shipped.begin() + p, shipped.begin() + p + 3, shipped.begin())) ++distinct;
    EXPECT_GT(distinct, shipped.size() / (4 * 97) / 4);
}

INSTANTIATE_TEST_SUITE_P(Levels, FirstViewPicture, ::testing::Values("tutorial.lua", "arena.lua", "platforms.lua"),
                         [](const auto& info) {
                             const std::string file = info.param;
                             return file.substr(0, file.find('.'));
                         });

}  // namespace
