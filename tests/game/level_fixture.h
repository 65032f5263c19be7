#pragma once
#include <algorithm>
#include <memory>
#include <string>

#include "engine/scene.h"
#include "engine/window.h"
#include "game/level.h"
#include "state/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"

namespace game_testing {

// A window with the menus set up, and the level under test, gone before the window is.
class LevelFixture : public ui_testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        initUi(window.get());
    }
    void TearDown() override {
        setUiLevel(nullptr);
        level.reset();
        UiTest::TearDown();
    }
    Level& make(const std::string& script, const std::string& file = "level.lua") {
        level = std::make_shared<Level>(scripts.write(file, script));
        return *level;
    }
    Level& loaded(const std::string& script, const std::string& file = "level.lua") {
        make(script, file).load(window.get());
        return *level;
    }
    bool inScene(const std::shared_ptr<Object3DAbstract>& object) {
        const auto& objects = scene().objects;
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }

    testing_support::TempDir scripts{"levels"};
    std::shared_ptr<Level> level;
};

// The same with a sound engine of the test's own as the game's while the test runs.
template <class Engine>
class LevelFixtureWithSound : public LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        soundEngine = &engine;
    }
    void TearDown() override {
        LevelFixture::TearDown();
        soundEngine = nullptr;
    }

    Engine engine;
};

}  // namespace game_testing
