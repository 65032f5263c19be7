// Leaving a level closes its script's state, which runs every finalizer the script left
// (__gc on tables is plain Lua). Those may call the game: whatever they reach must still
// live. Sounds the script never destroyed are released with the level.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/object3d_abstract.h"
#include "engine/scene.h"
#include "game/level.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

// Hands out sounds that count themselves; records the files asked for.
class CountingSoundEngine : public irrklang::ISoundEngine {
public:
    class Sound : public irrklang::ISound {
    public:
        explicit Sound(int& live) : live_(live) { ++live_; }
        ~Sound() override { --live_; }
        void setIsPaused(bool) override {}
        bool getIsPaused() override { return false; }
        void stop() override {}
        void setVolume(irrklang::ik_f32) override {}
        irrklang::ik_f32 getVolume() override { return 1; }
        void setIsLooped(bool) override {}
        bool isLooped() override { return false; }
        void setPosition(irrklang::vec3df) override {}
        bool setPlayPosition(irrklang::ik_u32) override { return true; }
        bool isFinished() override { return false; }

    private:
        int& live_;
    };

    irrklang::ISound* play2D(const char* file, bool, bool, bool track, irrklang::E_STREAM_MODE, bool) override {
        played.emplace_back(file);
        return track ? new Sound(liveSounds) : nullptr;
    }
    irrklang::ISound* play3D(const char* file, irrklang::vec3df, bool, bool, bool track, irrklang::E_STREAM_MODE,
                             bool) override {
        played.emplace_back(file);
        return track ? new Sound(liveSounds) : nullptr;
    }
    void setListenerPosition(const irrklang::vec3df&, const irrklang::vec3df&, const irrklang::vec3df&,
                             const irrklang::vec3df&) override {}
    void setSoundVolume(irrklang::ik_f32) override {}
    irrklang::ik_f32 getSoundVolume() override { return 1; }

    bool playedFile(const std::string& file) const {
        for (const auto& path : played)
            if (path.find(file) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> played;
    int liveSounds = 0;
};

class LevelTeardownTest : public game_testing::LevelFixtureWithSound<CountingSoundEngine> {
protected:
    // As main and the level selection drop a level (window closed, "Back to main Menu",
    // another level chosen).
    void leave() {
        setUiLevel(nullptr);
        level.reset();
    }

};

std::string levelScript(const std::string& extra) {
    return std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
dummy = ScriptedEntity("Dummy", { "standard" }, 1, vec3(0, 2, -5), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end })
)" + extra;
}

// Each finalizer calls the game, then plays "finalized.wav" to show it ran to its end.
struct FinalizerCase {
    const char* name;
    const char* body;
};

void PrintTo(const FinalizerCase& c, std::ostream* os) { *os << c.name; }

class FinalizerTeardownTest : public LevelTeardownTest, public ::testing::WithParamInterface<FinalizerCase> {
protected:
    std::string script() const {
        return levelScript(std::string(R"(
sound = level:play2DSound("kept.wav", true)
keepalive = setmetatable({}, { __gc = function()
  )") + GetParam().body + R"(
  level:play2DSound("finalized.wav", false)
end })
)");
    }
};

TEST_P(FinalizerTeardownTest, LeavingALoadedLevel) {
    loaded(script());
    leave();
    EXPECT_TRUE(engine.playedFile("finalized.wav"));
}

TEST_P(FinalizerTeardownTest, LeavingAfterPlayAgain) {
    loaded(script()).reload();
    leave();
    EXPECT_TRUE(engine.playedFile("finalized.wav"));
}

TEST_P(FinalizerTeardownTest, LeavingALevelThatWasNeverLoaded) {
    make(script());
    leave();
    // A level not loaded has no player: getPlayerPos is a script error there.
    if (std::string(GetParam().name) != "PlayerPosition") {
        EXPECT_TRUE(engine.playedFile("finalized.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FinalizerTeardownTest,
    ::testing::Values(FinalizerCase{"PlayerPosition", "local p = level:getPlayerPos(); local x = p:x()"},
                      FinalizerCase{"SpawnEntity", "level:spawnEntity(dummy, vec3(0, 2, -3))"},
                      FinalizerCase{"KeptSound", "pcall(function() sound:setVolume(0.5); sound:stop() end)"},
                      FinalizerCase{"NewSound", "pcall(function() level:play3DSound('new.wav', vec3(1, 2, 3), true):stop() end)"},
                      FinalizerCase{"TextBox", "level:showTextbox('bye'); level:hideTextbox()"}),
    [](const ::testing::TestParamInfo<FinalizerCase>& info) { return std::string(info.param.name); });

// A level whose sky cannot be made is never built; its state still closes while what
// its finalizers reach lives.
TEST_F(LevelTeardownTest, AFailedConstructionClosesTheStateBeforeTheWorldGoes) {
    const std::string script = levelScript(R"(
keepalive = setmetatable({}, { __gc = function()
  level:spawnEntity(dummy, vec3(0, 2, -3))
  level:play2DSound("finalized.wav", false)
end })
skybox = { file = "no-such-sky", ext = ".png" }
)");
    EXPECT_THROW(make(script), std::runtime_error);
    EXPECT_TRUE(engine.playedFile("finalized.wav"));
}

// Looped or not, handle kept or dropped: every Sound the script did not destroy goes
// with the level; a dropped handle already when it is collected.
TEST_F(LevelTeardownTest, SoundsTheScriptNeverDestroyedAreReleased) {
    loaded(levelScript(R"(
kept = level:play2DSound("loop.wav", true)
kept3D = level:play3DSound("hum.wav", vec3(1, 2, 3), true)
level:play2DSound("once.wav", false)
level:play3DSound("thud.wav", vec3(0, 0, 0), false)
gone = level:play2DSound("destroyed.wav", false)
gone:destroy()
)"));
    EXPECT_EQ(engine.liveSounds, 4);
    level->lua.dostring("collectgarbage() collectgarbage()");
    EXPECT_EQ(engine.liveSounds, 2);
    leave();
    EXPECT_EQ(engine.liveSounds, 0);
}

// Holds a level from inside the scene, so that the level goes while the window drops
// its scene, with the window itself still there.
class LevelInTheScene final : public Object3DAbstract {
public:
    explicit LevelInTheScene(std::shared_ptr<Level> level) : level(std::move(level)) {}
    void render(Scene&) override {}
    float getRadius() override { return 0; }
    const vec3& getPosition() override { return position; }

    std::shared_ptr<Level> level;
    vec3 position{};
};

TEST_F(LevelTeardownTest, ALevelHiddenAfterTheWindowDroppedItsSceneLeavesTheSceneAlone) {
    loaded(levelScript(R"(
function hide() level:play2DSound("hidden.wav", false) end
)"));
    scene().addObject(std::make_shared<LevelInTheScene>(std::move(level)));
    setUiLevel(nullptr);
    // As the game shuts down: the menus go before the window.
    shutdownUi();
    window.reset();
    EXPECT_TRUE(engine.playedFile("hidden.wav"));
}

}  // namespace
