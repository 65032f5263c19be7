#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "game/level.h"
#include "luabind/state.h"
#include "luabind/type_error.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/launch_fixture.h"
#include "ui/level_select_menu.h"
#include "ui/settings_menu.h"

namespace {

using ui_testing::LaunchTest;

// Window pixels (y down) at 1280 x 720: both windows stand at (515, 190); the title
// bar is 42 pixels high (26-pixel font and padding), then 4 pixels of window padding.
constexpr int kCentreX = 630;
constexpr int kFirstRowY = 190 + 42 + 4;
// The settings rows above "Back": 26, 28, 25, 28, 25, 29, 29, 29, each plus 4.
constexpr int kBackY = kFirstRowY + 26 + 28 + 25 + 28 + 25 + 29 + 29 + 29 + 8 * 4 + 14;

std::vector<std::string> texts(const std::string& index) {
    luabind::State lua;
    EXPECT_TRUE(lua.dostring(index));
    std::vector<std::string> out;
    for (const auto& [text, entry] : levelEntries(lua)) out.push_back(text);
    return out;
}

TEST(LevelEntries, ButtonsInByteWiseOrderOfTheirTexts) {
    struct Case {
        const char* index;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {R"(levels = { ["Level 10"] = {}, ["Level 2"] = {}, Arena = {} })", {"Arena", "Level 10", "Level 2"}},
        {"levels = {}", {}},
        {R"(levels = { [3] = {}, b = {}, B = {} })", {"3", "B", "b"}},  // numbers as their text
    };
    for (const Case& c : cases) EXPECT_EQ(texts(c.index), c.texts) << c.index;
}

// Each key on its own: a bad one is named and gets no button, the good ones keep theirs.
TEST(LevelEntries, ABadKeyCostsOnlyItsOwnButton) {
    struct Case {
        const char* index;
        std::vector<std::string> texts, problems;
    } cases[] = {
        {R"(levels = { [true] = { file = "a.lua" }, ["B good"] = { file = "b.lua" } })",
         {"B good"},
         {"levels[true]: expected a string or a number as the key, got boolean"}},
        {R"(levels = { [false] = {}, A = {}, [2.5] = {} })", {"2.5", "A"},
         {"levels[false]: expected a string or a number as the key, got boolean"}},
    };
    for (const Case& c : cases) {
        luabind::State lua;
        ASSERT_TRUE(lua.dostring(c.index));
        std::vector<std::string> problems, shown;
        for (const auto& [text, entry] : levelEntries(lua, &problems)) shown.push_back(text);
        EXPECT_EQ(shown, c.texts) << c.index;
        EXPECT_EQ(problems, c.problems) << c.index;
    }
}

// A key's own __tostring is never run: one that raises would abort the game outside any
// protected call, an endless one would hang every frame.
TEST(LevelEntries, AKeysToStringIsNotRunForItsProblem) {
    luabind::State lua;
    ASSERT_TRUE(lua.dostring(R"(
local raising = setmetatable({}, { __tostring = function() error("no text") end })
local endless = setmetatable({}, { __tostring = function() while true do end end })
levels = { [raising] = { file = "r.lua" }, [endless] = { file = "e.lua" }, Good = { file = "g.lua" } }
)"));
    std::vector<std::string> problems, shown;
    for (const auto& [text, entry] : levelEntries(lua, &problems)) shown.push_back(text);
    EXPECT_EQ(shown, std::vector<std::string>{"Good"});
    ASSERT_EQ(problems.size(), 2u);
    for (const std::string& problem : problems) {
        EXPECT_EQ(problem.rfind("levels[table: 0x", 0), 0u) << problem;
        EXPECT_NE(problem.find("]: expected a string or a number as the key, got table"), std::string::npos)
            << problem;
    }
}

TEST(LevelEntries, BrokenIndexesAreTypeMismatches) {
    for (const char* index : {"", "levels = 5"}) {
        luabind::State lua;
        lua.dostring(index);
        EXPECT_THROW(levelEntries(lua), luabind::TypeError) << index;
    }
    luabind::State lua;
    lua.dostring(R"(good = { file = "a.lua" }; number = { file = 7 }; bad = { file = {} }; plain = "x")");
    EXPECT_EQ(levelFile(lua["good"].get<luabind::Ref>()), "a.lua");
    EXPECT_EQ(levelFile(lua["number"].get<luabind::Ref>()), "7");
    EXPECT_THROW(levelFile(lua["bad"].get<luabind::Ref>()), luabind::TypeError);
    EXPECT_THROW(levelFile(lua["plain"].get<luabind::Ref>()), luabind::TypeError);
}

class LevelSelectTest : public LaunchTest {
protected:
    void open(const std::string& index) {
        menus[MenuId::LevelSelectMenu] =
            std::make_shared<LevelSelectMenu>(uiContext, dir.write("index.lua", index));
        showMenu(MenuId::LevelSelectMenu, true);
        draw();
    }
    void draw() { uiContext->draw(window->getProjection(), 1.0f); }
    // A click as the main loop delivers it: input, frame, input, frame.
    void click(int x, int y) {
        pressButton(x, y);
        uiContext->handleInput();
        draw();
        releaseButton();
        uiContext->handleInput();
        draw();
    }

    // What three frames of the open menu write to standard error (captured since before open).
    std::string framesReporting() {
        for (int frame = 0; frame < 3; ++frame) {
            uiContext->handleInput();
            draw();
        }
        return testing::internal::GetCapturedStderr();
    }
    static std::size_t timesIn(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    testing_support::TempDir dir{"level-index"};
};

TEST_F(LevelSelectTest, ClickingALevelConstructsItAndAsksMainToLoadIt) {
    // The level file, as a path below the level directory the menu prefixes.
    const std::string levelB =
        std::filesystem::relative(dir.write("b.lua", ui_testing::kMinimalLevel), "../resources/level/").string();
    // "A" has a file that is no string, "C" is no table and the key true is no text: each
    // is reported once, naming the index and the entry, and has no button, so "B" is the first.
    testing::internal::CaptureStderr();
    open(R"(levels = { ["B"] = { file = ")" + levelB + R"(" }, ["A"] = { file = {} }, ["C"] = "c.lua",
                       [true] = { file = "t.lua" } })");
    const std::string errors = framesReporting();
    const auto reports = [&](const std::string& part) { return timesIn(errors, part); };
    EXPECT_EQ(reports("index.lua: level \"A\": type mismatch"), 1u) << errors;
    EXPECT_EQ(reports("index.lua: level \"C\": type mismatch"), 1u) << errors;
    EXPECT_EQ(reports("type mismatch"), 2u) << errors;
    EXPECT_EQ(reports("index.lua: levels[true]: expected a string or a number as the key, got boolean\n"), 1u)
        << errors;
    EXPECT_FALSE(currentLevel);

    auto previous = std::make_shared<Level>(dir.write("old.lua", ui_testing::kMinimalLevel));
    currentLevel = previous;
    setUiLevel(previous.get());
    std::weak_ptr<Level> old = previous;
    previous.reset();
    engine.played.clear();
    click(kCentreX, kFirstRowY + 12);
    EXPECT_EQ(engine.played, std::vector<std::string>{kButtonClickSound});
    ASSERT_TRUE(currentLevel);
    EXPECT_TRUE(old.expired()) << "the new level replaces the old one";
    EXPECT_EQ(uiLevel, nullptr);
    EXPECT_EQ(appState, AppState::StartLevel);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);
}

// An entry whose file comes from an __index that raises or never ends (stopped by the
// time limit) loses only its button, once; the game goes on and the next entry starts.
TEST_F(LevelSelectTest, AnEntryWhoseReadFailsOrIsStoppedLosesOnlyItsButton) {
    const std::string levelB =
        std::filesystem::relative(dir.write("b.lua", ui_testing::kMinimalLevel), "../resources/level/").string();
    testing::internal::CaptureStderr();
    open(R"(levels = {
  ["A endless"] = setmetatable({}, { __index = function() while true do end end }),
  ["A raising"] = setmetatable({}, { __index = function() error("no file here") end }),
  ["B"] = { file = ")" + levelB + R"(" } })");
    const std::string errors = framesReporting();
    const auto reports = [&](const std::string& part) { return timesIn(errors, part); };
    EXPECT_EQ(reports("index.lua: level \"A endless\": "), 1u) << errors;
    EXPECT_EQ(reports("ran longer than"), 1u) << errors;
    EXPECT_EQ(reports("index.lua: level \"A raising\": "), 1u) << errors;
    EXPECT_EQ(reports("no file here"), 1u) << errors;
    EXPECT_FALSE(currentLevel);
    click(kCentreX, kFirstRowY + 12);
    EXPECT_TRUE(currentLevel) << "B is the first button";
    EXPECT_EQ(appState, AppState::StartLevel);
}

TEST_F(LevelSelectTest, AMissingLevelsTableIsReportedOnceAndTheGameGoesOn) {
    testing::internal::CaptureStderr();
    open("levels = nil; error('broken index')");
    for (int frame = 0; frame < 3; ++frame) {
        uiContext->handleInput();
        draw();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("broken index"), std::string::npos) << errors;
    std::size_t reports = 0;
    for (std::size_t at = errors.find("type mismatch"); at != std::string::npos;
         at = errors.find("type mismatch", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << errors;
    EXPECT_NE(errors.find("index.lua: type mismatch at levels"), std::string::npos) << errors;
    EXPECT_EQ(currentMenu, MenuId::LevelSelectMenu);
}

// The index is text by contract, and it may not hang the menu: both are reported
// naming the file, and the menu stays open without buttons.
TEST_F(LevelSelectTest, PrecompiledOrEndlessIndexIsReportedAndTheMenuStaysOpen) {
    luabind::State source;
    source.dostring("chunk = string.dump(function() levels = { A = { file = 'a.lua' } } end)");
    const std::string indexPath = dir.file("index.lua");
    struct Case {
        const char* what;
        std::string index;
        std::string reported;
    };
    const Case cases[] = {
        {"precompiled", source["chunk"].get<std::string>(),
         indexPath + ": refused: a precompiled Lua chunk, not Lua source text"},
        {"endless", "levels = {}\nwhile true do end", indexPath + ":2: main chunk stopped: it ran longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        open(c.index);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(c.reported), std::string::npos) << errors;
        EXPECT_EQ(currentMenu, MenuId::LevelSelectMenu);
    }
}

class SettingsTest : public LaunchTest {
protected:
    std::shared_ptr<SettingsMenu> open() {
        auto menu = std::make_shared<SettingsMenu>(uiContext);
        menus[MenuId::SettingsMenu] = menu;
        showMenu(MenuId::SettingsMenu, true);
        return menu;
    }
    void draw() { uiContext->draw(window->getProjection(), 1.0f); }
};

TEST_F(SettingsTest, StartsFromTheCurrentValuesAndAppliesThemEveryFrame) {
    window->setScreenGamma(1.7f);
    engine.volume = 0.6f;
    auto menu = open();
    EXPECT_FLOAT_EQ(menu->gamma, 1.7f);
    EXPECT_FLOAT_EQ(menu->volume, 0.6f);
    EXPECT_EQ(menu->x, 515);
    EXPECT_EQ(menu->y, 190);

    menu->gamma = 2.5f;
    menu->volume = 1.5f;
    draw();
    EXPECT_FLOAT_EQ(window->getScreenGamma(), 2.5f);
    EXPECT_FLOAT_EQ(scene().shaderGamma, 2.5f);
    EXPECT_FLOAT_EQ(engine.volume, 1.5f);

    // The sliders clamp to their ranges on every frame; mouse speed is the camera's own.
    menu->gamma = 9;
    menu->volume = -1;
    camera->mouseSensitivity = 5;
    uiContext->feedInput({});
    draw();
    EXPECT_FLOAT_EQ(window->getScreenGamma(), 5);
    EXPECT_FLOAT_EQ(engine.volume, 0);
    EXPECT_FLOAT_EQ(camera->mouseSensitivity, 2);
}

TEST_F(SettingsTest, BackReturnsToTheMainMenuWithTheCursorFree) {
    appState = AppState::LeaveLevel;
    open();
    draw();
    pressButton(kCentreX, kBackY);
    uiContext->handleInput();
    draw();
    releaseButton();
    EXPECT_EQ(engine.played, std::vector<std::string>{kButtonClickSound});
    EXPECT_EQ(appState, AppState::MainMenu);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);
}

}  // namespace
