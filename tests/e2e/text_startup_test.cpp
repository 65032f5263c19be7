// Start-up of the fonts, the start label and the marble backdrop in the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;

const std::string kConfig = testing_support::gameConfig({{"debug.opengl", "true"}});

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

TEST(TextStartup, FontsLoadAndFramesRunWithoutOpenGlComplaints) {
    GameProcess game(kConfig);
    game.start();
    ASSERT_TRUE(game.waitForOutput("OpenGL Context has DEBUG Bit set, requesting debug output"))
        << game.output() << game.errors();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    // Start-up, the marble and a few seconds of frames.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(game.running()) << game.output() << game.errors();
    ASSERT_TRUE(game.closeWindow());
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "the loop stopped polling events";
    EXPECT_EQ(*code, 0) << game.output() << game.errors();

    const std::string out = game.output();
    // Every font renders the preloaded space once, which has no bitmap: five fonts, five lines.
    EXPECT_EQ(
        linesWith(out, "[console] [error] Glyph ' ' (ASCII-Code:32) does not have a font texture!").size(),
        5u)
        << out;
    EXPECT_TRUE(linesWith(out, "Unable to load").empty()) << out;
    // The launch screen draws "__gen_marble" from the texture cache; an entry that was
    // never stored would be looked for as a file and fail to load.
    EXPECT_TRUE(linesWith(out, "Failed to load texture").empty()) << out;
    EXPECT_TRUE(linesWith(out, "[critical]").empty()) << out;
    EXPECT_TRUE(linesWith(out, "Load glyph:").empty()) << "the start label's glyphs are preloaded\n" << out;

    // The debug output of the whole run: no error, misuse or warning of any severity
    // above notification.
    std::vector<std::string> complaints;
    for (const std::string& line : linesWith(out, "OpenGL ["))
        if (line.find("OpenGL [notification]") == std::string::npos) complaints.push_back(line);
    EXPECT_TRUE(complaints.empty()) << joined(complaints);
}

TEST(TextStartup, MissingFontFileEndsStartUpNamingTheFile) {
    GameProcess game(kConfig);
    // Only Lato: the display face is missing.
    const auto fonts = game.root() / "resources" / "fonts";
    const auto source = std::filesystem::read_symlink(fonts);
    std::filesystem::remove(fonts);
    std::filesystem::create_directories(fonts);
    std::filesystem::create_symlink(source / "Lato-Regular.ttf", fonts / "Lato-Regular.ttf");

    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string out = game.output();
    EXPECT_FALSE(
        linesWith(
            out,
            "[Font Manager] [error] Unable to load font file: ../resources/fonts/Metamorphous-Regular.ttf")
            .empty())
        << out;
    EXPECT_FALSE(
        linesWith(
            out, "[console] [critical] Unable to load font file: ../resources/fonts/Metamorphous-Regular.ttf")
            .empty())
        << out;
}

}  // namespace
