// A frame in steady state allocates nothing of ours: the level's update and the
// player's display reuse what they built. The driver's allocations under our draw
// calls are counted apart and not checked.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "game/level.h"
#include "tests/support/alloc_census.h"
#include "tests/game/level_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"
#include "ui/player_hud.h"

TOLLVANE_ALLOC_CENSUS_HOOKS

namespace {

using ui_testing::UiTest;

// Builds a failure message: the total of ours, each function with its count, then each library
// with its count.
std::string describe(const alloc_census::Counts& counts) {
    std::ostringstream out;
    out << counts.ours << " of ours at";
    for (const auto& [where, n] : counts.oursByFunction) out << " " << where << " x" << n;
    out << "; libraries:";
    for (const auto& [name, n] : counts.byLibrary) out << " " << name << " x" << n;
    return out.str();
}

class SteadyFrame : public game_testing::LevelFixture {
protected:
    // One full frame in this order: level update, UI update, render. Both checks below measure it
    // in this order.
    void frame() {
        level->update(kFrameMs);
        updateUi(kFrameMs);
        window->renderFrame(kFrameMs);
    }

    static constexpr double kFrameMs = 16;
};

// Only the repeated identical setTarget is counted, after the first call has built the bar.
TEST_F(SteadyFrame, TargetBarIsBuiltOnceWhileItsFillStays) {
    PlayerHud hud(FontManager::get("Lato-24"), ui_testing::kWidth, ui_testing::kHeight);
    hud.setTarget("Turret", 40, 100);
    const std::vector<float> built = hud.getTargetVertices();
    alloc_census::open();
    hud.setTarget("Turret", 40, 100);
    const alloc_census::Counts counts = alloc_census::close();
    EXPECT_EQ(counts.ours, 0) << describe(counts);
    EXPECT_EQ(hud.getTargetVertices(), built);

    // A new fill, and a new width, rebuild it.
    hud.setTarget("Turret", 20, 100);
    EXPECT_NE(hud.getTargetVertices(), built);
    const std::vector<float> half = hud.getTargetVertices();
    // A resize rebuilds the bar, and the result must match a HUD created at 800 by 600.
    hud.resize(800, 600);
    EXPECT_NE(hud.getTargetVertices(), half);
    PlayerHud fresh(FontManager::get("Lato-24"), 800, 600);
    fresh.setTarget("Turret", 20, 100);
    EXPECT_EQ(hud.getTargetVertices(), fresh.getTargetVertices());
}

// Every shipped level, after its first second: the update and the whole frame.
class ShippedSteadyFrame : public SteadyFrame, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedSteadyFrame, AllocatesNothingOfOurs) {
    level = std::make_shared<Level>(std::string("../resources/level/") + GetParam());
    level->load(window.get());
    // Sixty frames (0.96 s) let the level build what it reuses before anything is counted.
    for (int i = 0; i < 60; ++i) frame();
    ASSERT_EQ(level->state, static_cast<int>(LevelState::Running));

    alloc_census::open();
    level->update(kFrameMs);
    const alloc_census::Counts update = alloc_census::close();
    EXPECT_EQ(update.ours, 0) << "update: " << describe(update);

    // One render is kept outside the census, so only the next full frame is measured.
    window->renderFrame(kFrameMs);
    alloc_census::open();
    frame();
    const alloc_census::Counts whole = alloc_census::close();
    EXPECT_EQ(whole.ours, 0) << "frame: " << describe(whole);
}

// Each test is named after its file up to the first dot, so "arena.lua" becomes "arena".
INSTANTIATE_TEST_SUITE_P(Levels, ShippedSteadyFrame, ::testing::Values("tutorial.lua", "arena.lua", "platforms.lua"),
                         [](const auto& info) {
                             const std::string file = info.param;
                             return file.substr(0, file.find('.'));
                         });

}  // namespace
