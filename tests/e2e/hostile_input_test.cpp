// Broken, damaged and hostile input to the real program: it never crashes or hangs; each
// fault ends start-up with one line naming the file, or is a script error and play goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "luabind/state.h"
#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

std::string precompiledChunk(const std::string& source) {
    luabind::State lua;
    lua.setGlobal("source", source);
    lua.dostring("chunk = string.dump(load(source))");
    return lua["chunk"].get<std::string>();
}

std::string directLevel(const std::string& file) {
    return gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"" + file + "\""}});
}

// The line of the text that contains `part`, or "".
std::string lineWith(const std::string& text, const std::string& part) {
    auto at = text.find(part);
    if (at == std::string::npos) return "";
    auto begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

void closeAndExpectCleanExit(GameProcess& game) {
    ASSERT_TRUE(game.closeWindow());
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << game.output() << game.errors();
}

// Settings the picture cannot be made from end start-up with the config's one line.
struct RefusedSetting {
    std::string name;
    std::map<std::string, std::string> settings;
    std::string expected;  // the critical line after "../config.lua: "
};

void PrintTo(const RefusedSetting& c, std::ostream* os) {
    *os << c.name;
}

class ConfigRefused : public ::testing::TestWithParam<RefusedSetting> {};

TEST_P(ConfigRefused, EndsStartUpWithOneLineNamingTheKey) {
    const RefusedSetting& c = GetParam();
    GameProcess game(gameConfig(c.settings));
    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1) << game.output() << game.errors();
    EXPECT_NE(game.output().find("[console] [critical] ../config.lua: " + c.expected + "\n"), std::string::npos)
        << game.output();
    EXPECT_EQ(game.output().find("Creating Window"), std::string::npos) << game.output();
    EXPECT_EQ(game.errors().find("X Error"), std::string::npos) << game.errors();
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, ConfigRefused,
    ::testing::Values(
        RefusedSetting{"FovZero", {{"camera.fov", "0"}}, "camera.fov of 0 is outside (0, 180) degrees"},
        RefusedSetting{"FovStraight", {{"camera.fov", "180"}}, "camera.fov of 180 is outside (0, 180) degrees"},
        RefusedSetting{"FovNegative", {{"camera.fov", "-45"}}, "camera.fov of -45 is outside (0, 180) degrees"},
        RefusedSetting{"FovHuge", {{"camera.fov", "1e308"}}, "camera.fov must be a finite number, not inf"},
        RefusedSetting{"WidthInfinite", {{"window.width", "1/0"}}, "window.width must be a finite number, not inf"},
        RefusedSetting{"HugeWindow",
                       {{"window.width", "2147483647"}, {"window.height", "2147483647"}},
                       "window.height of 2147483647 is beyond the largest window size of 16384"},
        RefusedSetting{"WideWindow", {{"window.width", "40000"}, {"window.height", "40000"}},
                       "window.height of 40000 is beyond the largest window size of 16384"}),
    [](const auto& info) { return info.param.name; });

// NaN prints with the sign the division gave it.
TEST(HostileInput, NaNFovIsRefusedNamingTheKey) {
    GameProcess game(gameConfig({{"camera.fov", "0/0"}}));
    game.start();
    ASSERT_TRUE(game.waitForExit().has_value());
    const std::string line = lineWith(game.output(), "camera.fov");
    EXPECT_NE(line.find("[critical] ../config.lua: camera.fov must be a finite number, not "), std::string::npos)
        << game.output();
    EXPECT_NE(line.find("nan"), std::string::npos) << line;
}

// Scripts are text by contract: a precompiled chunk is refused naming the file.
TEST(HostileInput, PrecompiledConfigIsRefusedAndStartUpEndsAtTheFirstNumber) {
    GameProcess game(precompiledChunk(gameConfig()));
    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(game.errors().find("../config.lua: refused: a precompiled Lua chunk, not Lua source text"),
              std::string::npos)
        << game.errors();
    EXPECT_NE(game.output().find("[critical] ../config.lua: type mismatch at window.height"), std::string::npos)
        << game.output();
}

// (The level index goes through the same load; the menu's own test shows it.)
TEST(HostileInput, PrecompiledLevelIsRefusedNamingTheFile) {
    GameProcess game(directLevel("binary.lua"));
    game.writeFile("resources/level/binary.lua", precompiledChunk(testing_support::kMinimalLevel));
    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1) << game.output();
    EXPECT_NE(game.errors().find("../resources/level/binary.lua: refused: a precompiled Lua chunk"),
              std::string::npos)
        << game.errors();
    EXPECT_NE(game.output().find("[critical] ../resources/level/binary.lua: refused: a precompiled Lua chunk"),
              std::string::npos)
        << game.output();
}

// A font cut in the middle of its glyph table: one line naming it, a clean end.
TEST(HostileInput, TruncatedFontEndsStartUpWithOneLineNamingIt) {
    for (const char* font : {"Lato-Regular.ttf", "Metamorphous-Regular.ttf"}) {
        SCOPED_TRACE(font);
        std::ifstream in(std::filesystem::path(TOLLVANE_SOURCE_DIR) / "resources/fonts" / font, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1000u) << "fixture font missing";
        GameProcess game(gameConfig());
        // The font directory is one link into the repository: make it a directory of
        // links, then replace one of them.
        const auto fonts = game.root() / "resources" / "fonts";
        const auto source = std::filesystem::read_symlink(fonts);
        std::filesystem::remove(fonts);
        std::filesystem::create_directories(fonts);
        for (const auto& entry : std::filesystem::directory_iterator(source))
            std::filesystem::create_symlink(entry.path(), fonts / entry.path().filename());
        game.writeFile(std::string("resources/fonts/") + font, bytes.substr(0, bytes.size() * 2 / 3));
        game.start();
        auto code = game.waitForExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1) << "ended by a signal or not at all: " << game.output() << game.errors();
        const std::string line = lineWith(game.output(), "[critical]");
        EXPECT_NE(line.find(std::string("Unable to load font file: ../resources/fonts/") + font + ": the "),
                  std::string::npos)
            << game.output();
        EXPECT_NE(line.find("reaches past the end of the file"), std::string::npos) << line;
    }
}

// A script that never returns is stopped at the time limit and play goes on; the window
// still closes.
TEST(HostileInput, EndlessScriptsAreStoppedAndTheWindowStillCloses) {
    GameProcess game(directLevel("endless.lua"));
    testing_support::writeGreySky(game);
    std::string level = testing_support::kRunningLevel;
    const std::string quiet = "{ think = function() end }";
    level.replace(level.find(quiet), quiet.size(), "{ think = function(self, dt) while true do end end }");
    game.writeFile("resources/level/endless.lua", level + "\nlocal n = 0\nwhile true do n = n + 1 end\n");
    game.start();
    ASSERT_TRUE(game.waitForError("main chunk stopped: it ran longer than the script time limit")) << game.errors();
    EXPECT_NE(lineWith(game.errors(), "main chunk stopped").find("../resources/level/endless.lua:"),
              std::string::npos)
        << game.errors();
    ASSERT_TRUE(game.waitForError("think stopped: it ran longer than the script time limit")) << game.errors();
    ASSERT_TRUE(game.running());
    closeAndExpectCleanExit(game);
}

}  // namespace
