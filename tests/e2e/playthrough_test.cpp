// Every shipped level played from the launch screen through the level selection by a
// scripted player that uses only the keyboard, the mouse, the log and the screen:
// once won and once lost each, and "Play again" after a defeat.
//
// With TOLLVANE_CAPTURE_DIR naming a directory, the tests write one screenshot a level
// from the middle of its fight there ("playthrough-<level>.png"), for the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <string>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/scripted_player.h"

namespace {

using testing_support::Blob;
using testing_support::findBlob;
using testing_support::GameProcess;
using testing_support::Pick;
using testing_support::ScriptedPlayer;
using testing_support::Screenshot;
using namespace std::chrono_literals;

// Screen pixels (window = screen at 1280 x 720). The main menu stands at (515, 170)
// with "Play" on 174-215; the level selection at (515, 190) with one 25-pixel button
// a level below its title bar.
constexpr int kMenuX = 525, kPlayY = 195;
constexpr int kLevelButtonX = 635;
constexpr int kTutorialY = 249, kArenaY = 278, kPlatformsY = 307;
// The level-finished window at (502, 200): "Play again" on 204-236, "Back to main
// Menu" on 252-284, both from x 506 to 763.
constexpr int kFinishedButtonX = 640, kPlayAgainY = 220, kBackToMenuY = 268;

// Dark glyph pixels of the launch screen's title, centred above the menu.
int titlePixels(const Screenshot& s) {
    int dark = 0;
    for (int y = 70; y < 135; ++y)
        for (int x = 440; x < 840; ++x) dark += s.at(x, y)[0] < 50;
    return dark;
}

// A main-menu button is a translucent dark bar over the lighter marble on its left.
bool launchScreenShown(const Screenshot& s) {
    const auto bar = [&](int y) { return s.at(kMenuX, y)[0] + 30 < s.at(kMenuX - 20, y)[0]; };
    return titlePixels(s) > 500 && bar(182) && bar(239) && bar(463);
}

// The level selection's window body, nuklear's dark grey, below its buttons.
bool levelSelectionShown(const Screenshot& s) {
    for (int y = 340; y < 500; y += 20) {
        const auto p = s.at(kLevelButtonX, y);
        if (p[0] > 60 || std::abs(p[0] - p[2]) > 6) return false;
    }
    return titlePixels(s) > 500;
}

bool isWhite(const std::array<std::uint8_t, 3>& p) {
    return p[0] > 235 && p[1] > 235 && p[2] > 235;
}

// Both buttons of the level-finished window: a dark translucent bar with light text.
bool finishedWindowShown(const Screenshot& s) {
    for (int row : {kPlayAgainY, kBackToMenuY}) {
        int text = 0;
        for (int x = 560; x < 720; ++x)
            for (int y = row - 8; y <= row + 8; ++y) text += isWhite(s.at(x, y));
        if (text < 40) return false;
        for (int x : {512, 530, 740, 755})
            for (int y = row - 10; y <= row + 10; y += 5)
                if (s.at(x, y)[0] > 90 || s.at(x, y)[1] > 90 || s.at(x, y)[2] > 90) return false;
    }
    return true;
}

// The end message, pure white, centred in the top quarter; nothing else there is as
// white (the tutorial's brightest clouds reach 236). Its width tells "Victory!" from
// "Game Over!"; the level-finished window without it is unclear.
enum class Ending { None, Victory, GameOver, Unclear };

Ending endingOf(const Screenshot& shot) {
    if (!finishedWindowShown(shot)) return Ending::None;
    constexpr int kGameOverWidth = 265;  // "Victory!" is 200 to 215 pixels wide, "Game Over!" 325
    constexpr int kNoMessageWidth = 150;
    std::vector<int> columns;
    for (int x = 300; x < 980; ++x) {
        int white = 0;
        for (int y = 95; y < 165; ++y) {
            const auto p = shot.at(x, y);
            white += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
        }
        if (white >= 3) columns.push_back(x);
    }
    // The run of columns around the middle, gaps between letters included.
    int left = 640, right = 640;
    for (bool grown = true; grown;) {
        grown = false;
        for (int x : columns)
            if ((x < left && left - x <= 40) || (x > right && x - right <= 40)) {
                left = std::min(left, x);
                right = std::max(right, x);
                grown = true;
            }
    }
    std::cerr << "end message " << right - left << " pixels wide\n";
    if (right - left < kNoMessageWidth) return Ending::Unclear;
    return right - left > kGameOverWidth ? Ending::GameOver : Ending::Victory;
}

// The level's text box, low in the middle of the view (500 x 122 at (390, 523)): a
// near-black window, mostly opaque, with a row of light text at its top. Without it the
// view there is the ground, far lighter; the stripes of a rim are yellow, not light.
bool textBoxShown(const Screenshot& s) {
    constexpr int kLeft = 396, kRight = 876;  // clear of its scroll bar on the right
    constexpr int kTextTop = 526, kTextBottom = 550, kBodyTop = 560, kBodyBottom = 640;
    const auto dark = [](const std::array<std::uint8_t, 3>& p) { return std::max({p[0], p[1], p[2]}) <= 60; };
    int body = 0, bodySamples = 0;
    for (int y = kBodyTop; y < kBodyBottom; y += 8)
        for (int x = kLeft; x < kRight; x += 12, ++bodySamples) body += dark(s.at(x, y));
    int light = 0, behind = 0, rowSamples = 0;
    for (int y = kTextTop; y < kTextBottom; ++y)
        for (int x = kLeft; x < kRight; x += 2, ++rowSamples) {
            const auto p = s.at(x, y);
            light += std::min({p[0], p[1], p[2]}) >= 140;
            behind += dark(p);
        }
    constexpr int kGlyphPixels = 30;
    return body * 20 >= bodySamples * 19 && light >= kGlyphPixels && behind * 10 >= rowSamples * 7;
}

using testing_support::chaserGreen;
using testing_support::turretRed;

// A chaser this wide on the screen is within the sword's reach; a turret, whose red
// ball is smaller but whose spikes widen it, this wide 2.5 units off, and 400 once the
// player stands against it.
constexpr int kStrikeWidth = 250;
constexpr int kTurretStrikeWidth = 280;
// From the arena's entrance towards one turret, and then towards the other: the turn
// between the two ways.
constexpr double kTurretToTurretDeg = 114;
// The Warden seen from anywhere on the path: less than this off the middle of the view
// (9 degrees; up against it, 6 above); the Sentinel stands over 11 above. From the start
// the Warden's red is small, and the crosshair covers some of it. Faced within half a
// degree.
constexpr double kWardenOffMiddle = 100;
constexpr int kWardenPixels = 12;
constexpr double kWardenAimPixels = 7;
// The Warden, larger than other turrets, is within reach once its red ball looks this wide;
// against it, 330.
constexpr int kWardenStrikeWidth = 250;
// Platforms: the walks in the air from the start's middle towards the next platform's,
// 8.5 units, and from there towards the last one's, 9.5, at the level's 4 units a second,
// each half a unit short: on a busy machine the keys come up late, and the landings a
// little further on. Both land on 8-unit platforms: most of a second early or late still
// lands.
constexpr auto kFirstJump = std::chrono::milliseconds(2000);
// Every route is made to end within this budget (see Budget: game time, the wall time
// between frames, and the game's processor time). Each stroke, approach and look waits
// for frames the game draws, so on a busy machine a route takes more game time, but about
// as much processor time. The bound catches a route that goes on; each step has a budget
// of its own.
constexpr std::chrono::seconds kRouteBudget{180};
constexpr auto kSecondJump = std::chrono::milliseconds(2250);

// The shipped arena, unchanged, and a hidden object that logs the frame rate it is
// played at every five seconds of game time: the playthroughs' figure for a busy machine.
std::string arenaWithFrameRate() {
    const auto shipped = std::filesystem::path(TOLLVANE_SOURCE_DIR) / "resources/level/arena.lua";
    return "dofile(\"" + shipped.string() + "\")\n" + R"(
local frames, elapsed = 0, 0
local hidden = vec4(0, 0, 0, 1)
scriptedObjects[#scriptedObjects + 1] = ScriptedObject("platform", { "standard" }, vec3(0, -500, 0), 1, hidden,
  BoxShape(vec3(0, 0, 0), hidden, 0, vec3(0.5, 0.5, 0.5)), {}, 0, {
    init = function(self) frames, elapsed = 0, 0 end,
    think = function(self, dt)
      frames, elapsed = frames + 1, elapsed + dt
      if elapsed < 5000 then return end
      print(string.format("arena frame rate %.1f per second", frames * 1000 / elapsed))
      frames, elapsed = 0, 0
    end,
  })
)";
}

class Playthrough : public ::testing::Test {
protected:
    void SetUp() override {
        game.writeFile("resources/level/arena.lua", arenaWithFrameRate());
        game.start();
        ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        ASSERT_TRUE(player.waitFor(launchScreenShown, 60s)) << game.output();
    }

    void winTutorial();

    void TearDown() override {
        if (HasFailure()) {
            const auto file = std::filesystem::path(::testing::TempDir()) /
                              (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                               ".png");
            game.screenshot().writePng(file);
            std::cerr << "screenshot: " << file << "\n" << game.output() << game.errors();
        }
        if (!game.running()) return;
        game.closeWindow();
        EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.errors();
        EXPECT_EQ(game.errors(), "") << "script errors";
    }

    // From the launch screen: "Play", then the level's button; returns once the level
    // shows its opening text, with the view levelled.
    void enterLevel(int buttonY, const std::string& openingText) {
        const int loads = game.countInOutput("Level loaded in");
        // A click may come too early for the menu: as a player would, click again.
        bool selection = false;
        for (int attempt = 0; attempt < 5 && !selection; ++attempt) {
            player.clickAt(kMenuX, kPlayY);
            selection = player.waitFor(levelSelectionShown, 5s);
        }
        ASSERT_TRUE(selection) << "no level selection";
        player.clickAt(kLevelButtonX, buttonY);
        ASSERT_TRUE(game.waitForLoads(loads + 1, 120s)) << "the level did not load";
        startRoute();
        ASSERT_TRUE(player.waitForLog("Show Text: " + openingText)) << "no opening text";
        ASSERT_TRUE(player.levelView()) << "the level does not take the mouse";
        trace("in the level");
    }

    void startRoute() {
        routeStarted = std::chrono::steady_clock::now();
        routeStartedProcessor = game.processorTime();
    }

    // A route is made to finish within kRouteBudget, counted from the end of the load:
    // in game time, the time between frames, or in the game's processor time. Its end is
    // seen a look later, so the time measured here is, if anything, longer.
    Ending routeEnded(Ending ending) {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - routeStarted;
        const std::chrono::duration<double> processor = game.processorTime() - routeStartedProcessor;
        trace("route ended after " + std::to_string(wall.count()) + " s of game time, " +
              std::to_string(processor.count()) + " s of the game's processor time");
        const std::string output = game.output();
        if (const auto rate = output.rfind("arena frame rate"); rate != std::string::npos)
            trace(output.substr(rate, output.find('\n', rate) - rate));
        if (ending != Ending::None) {
            EXPECT_TRUE(wall <= kRouteBudget || processor <= kRouteBudget) << "the route took too long";
        }
        return ending;
    }

    // Watches the screen until the level ends, a few looks a second: each look takes
    // CPU from the game.
    Ending waitForEnd(std::chrono::milliseconds timeout = 30s) {
        Ending ending = Ending::None;
        game.waitUntil([&] { return (ending = endingOf(player.look())) != Ending::None; }, timeout,
                       "the end of the level", 200ms);
        return ending;
    }

    void backToMainMenu() {
        player.clickAt(kFinishedButtonX, kBackToMenuY);
        EXPECT_TRUE(player.waitFor(launchScreenShown)) << "the launch screen did not come back";
    }

    // "Play again" in the level-finished window: the level loads anew and shows its
    // opening text once more.
    void playAgain(const std::string& openingText) {
        const int loads = game.countInOutput("Level loaded in");
        const int texts = game.countInOutput("Show Text: " + openingText);
        player.clickAt(kFinishedButtonX, kPlayAgainY);
        ASSERT_TRUE(game.waitForLoads(loads + 1, 120s)) << "the level did not load again";
        startRoute();
        ASSERT_TRUE(game.waitForOutputCount("Show Text: " + openingText, texts + 1)) << "the level did not restart";
        ASSERT_TRUE(player.levelView()) << "the level does not take the mouse";
        trace("restarted");
    }

    // Walks towards the thing until it looks this wide, turning to it again only when
    // it has drifted off the middle.
    bool approach(const testing_support::ColourTest& test, Pick pick, int width) {
        constexpr double kOffMiddlePixels = 16;
        constexpr int kUnchangedPixels = 4;  // a stride that changes it less: up against it
        int walkedFrom = -1;
        bool faced = false;
        for (int step = 0; step < 30; ++step) {
            const Screenshot view = player.look();
            const auto blob = findBlob(view, test, pick);
            const int seen = blob ? blob->right - blob->left : 0;
            if (seen >= width || (seen >= width / 2 && std::abs(seen - walkedFrom) <= kUnchangedPixels)) return true;
            walkedFrom = -1;
            // Faced once since the last stride is enough: a stride a little off still
            // brings it closer, and the next look turns to it again.
            if (!blob || (std::fabs(blob->aimX - view.width / 2.0) > kOffMiddlePixels && !faced)) {
                trace("approach: facing it again");
                // Against it, a turret's ball may stand above the band that is searched.
                if (!player.face(test, pick)) return seen >= width / 2;
                faced = true;
                continue;
            }
            faced = false;
            trace("approach: " + std::to_string(seen) + " pixels wide");
            // Long strides while it is far: it does not move, and nothing moves the player.
            if (!player.walk(seen < 50 ? 1500ms : seen < 100 ? 1000ms : seen < 150 ? 500ms : 250ms)) return false;
            walkedFrom = seen;
        }
        return false;
    }

    // Platforms: turns until the Warden stands in the middle of the view. It is ahead all
    // along the path, near eye height, the Sentinel on its pillar high above it; a shot
    // passing in front may hide it for a moment, so it is looked for again rather than
    // swept for. Its middle is that of its red, which rings its yellow eye.
    bool faceWarden() {
        for (int look = 0; look < 30; ++look) {
            const Screenshot shot = player.look();
            const auto blob = findBlob(shot, turretRed, Pick::Lowest, kWardenPixels);
            if (!blob || std::fabs(blob->y - shot.height / 2.0) > kWardenOffMiddle) {
                std::this_thread::sleep_for(300ms);
                continue;
            }
            if (std::fabs(blob->x - shot.width / 2.0) < kWardenAimPixels) return true;
            if (!player.turnTowards(shot, blob->x)) return false;
            std::this_thread::sleep_for(150ms);
        }
        return false;
    }

    // Platforms: strokes at the Warden, the shield up, walking up to it while it looks
    // too small, until the level ends. The end is looked for after each stroke for as
    // long as the message and the window take to come on a slow frame.
    Ending strikeWarden() {
        if (!player.raiseShield()) return waitForEnd(2s);
        struct Lower {
            ScriptedPlayer& player;
            ~Lower() { player.lowerShield(); }
        } lower{player};
        trace("fight");
        for (int move = 0; move < 30; ++move) {
            if (!faceWarden()) break;
            const Screenshot view = player.look();
            if (const Ending ending = endingOf(view); ending != Ending::None) return ending;
            const auto blob = findBlob(view, turretRed, Pick::Lowest, kWardenPixels);
            if (!blob) continue;
            // Walking into it is harmless: it stands in the way.
            if (blob->right - blob->left < kWardenStrikeWidth) {
                if (!player.walk(blob->right - blob->left < kWardenStrikeWidth / 2 ? 800ms : 300ms)) break;
                continue;
            }
            if (!player.strike()) break;
            if (const Ending ending = waitForEnd(1500ms); ending != Ending::None) return ending;
        }
        return waitForEnd(2s);
    }

    // Strikes the things of this colour one by one, walking up to each, until the level
    // ends or none is left in sight.
    Ending fight(const testing_support::ColourTest& test, Pick pick, int strokes, int strikeWidth) {
        constexpr double kAimedPixels = 40;  // off the middle by less: within the sword's sweep
        trace("fight");
        int struck = 0, missed = 0, lastWidth = 0;
        testing_support::Budget budget = game.budget(40s, "a fight");
        for (int move = 0; move < 3 * strokes && struck < strokes && budget.left(); ++move) {
            const Screenshot view = player.look();
            if (const Ending ending = endingOf(view); ending != Ending::None) return ending;
            const auto blob = findBlob(view, test, pick);
            if (!blob || std::fabs(blob->aimX - view.width / 2.0) > kAimedPixels) {
                if (!player.face(test, pick)) return waitForEnd(2s);
                continue;
            }
            const bool near = blob->right - blob->left >= strikeWidth;
            if (std::abs(blob->right - blob->left - lastWidth) > 8) missed = 0;
            lastWidth = blob->right - blob->left;
            if (near) ++struck;
            const int width = blob->right - blob->left;
            if (near && ++missed > 3) {
                // Strokes that change nothing: too close for the sword; a step back.
                if (!player.hold("s", 300ms)) break;
                missed = 0;
            }
            // Far off, longer strides between looks. Input the game did not take: it has ended.
            const bool taken =
                near ? player.strike() : player.walk(width < 100 ? 1000ms : width < 200 ? 600ms : 300ms);
            if (!taken) break;
            const Ending ending = endingOf(player.look());
            if (ending != Ending::None) return ending;
        }
        return waitForEnd(2s);
    }

    // Strokes straight ahead while a chaser is in view: the chasers come to the player
    // and stop within the sword's sweep.
    void strikeChasersInView() {
        constexpr int kMinStrokes = 4;  // two chasers, two strokes each: they may still be coming
        for (int strokes = 0; strokes < 30; ++strokes) {
            const auto blob = findBlob(player.look(), chaserGreen);
            if ((strokes >= kMinStrokes && !blob) || !player.strike()) return;
        }
    }

    // Strikes the thing in the middle of the view, which the player stands against,
    // until it is gone or the level ends. The sword's sweep is wide: a stroke hits while
    // the middle of the view is on the thing. It may have pushed the player aside
    // meanwhile: turned to again when the middle is off it.
    Ending strikeDown(const testing_support::ColourTest& test, int strikeWidth) {
        constexpr int kOnItPixels = 40;  // the middle of the view this far inside its outline
        for (int move = 0; move < 20; ++move) {
            const Screenshot view = player.look();
            if (const Ending ending = endingOf(view); ending != Ending::None) return ending;
            const auto blob = findBlob(view, test, Pick::Central);
            if (!blob) return Ending::None;
            const double middle = view.width / 2.0;
            if (middle < blob->left + kOnItPixels || middle > blob->right - kOnItPixels) {
                trace("aiming again");
                if (!player.turnTowards(view, blob->aimX)) return waitForEnd(2s);
                continue;
            }
            if (blob->right - blob->left < strikeWidth / 2) return Ending::None;
            if (!player.strike()) return waitForEnd(2s);
            const Ending ending = endingOf(player.look());
            if (ending != Ending::None) return ending;
        }
        return Ending::None;
    }

    // Arena: short strides, each seen by the game before the next, until one ends in the
    // centre circle with its text box on screen. On a slow machine a stride goes further
    // than its keys' time and may carry the player through the circle: its text is logged
    // on the way in, and its box is gone again once out. Then back the other way, in
    // shorter strides; and back again when a few strides that way do not come to it. That
    // holds from the first stride of a return too: the player may be out beyond the
    // circle (carried through it by a long frame, against the dais) or back towards the
    // entrance (knocked out by a hit), and walking on would not come to it. False when the
    // circle was not reached, or the game stopped taking input (the level ended).
    bool enterCircle() {
        const std::string entered = "Show Text: On the striped square";
        constexpr int kStridesBack = 6;  // through the circle, it is nearer than this
        std::string way = "w";  // the turrets ahead knock the player back towards the entrance
        auto stride = 200ms;
        int sinceTurn = 0;
        const auto turnBack = [&](const std::string& why) {
            trace(why + ": back the other way");
            way = way == "w" ? "s" : "w";
            stride = std::max<std::chrono::milliseconds>(stride / 2, 50ms);
            sinceTurn = 0;
        };
        for (int step = 0; step < 40; ++step) {
            const int before = game.countInOutput(entered);
            // The stride ends as the game logs the way in: a long frame then carries the
            // player on by one frame's walk at most, not through the circle onto the dais.
            player.keyDown(way);
            const auto strideEnd = std::chrono::steady_clock::now() + stride;
            while (std::chrono::steady_clock::now() < strideEnd && game.countInOutput(entered) == before)
                std::this_thread::sleep_for(20ms);
            player.keyUp(way);
            if (!player.settle()) return false;
            const int after = game.countInOutput(entered);
            if (after == 0) continue;
            // The box comes with the frame after the one that logged its text.
            if (textBoxShown(player.look()) || (after > before && player.settle() && textBoxShown(player.look())))
                return true;
            if (after > before)
                turnBack("through the circle");
            else if (++sinceTurn >= kStridesBack)
                turnBack("away from the circle");
        }
        return false;
    }

    // Arena: watches for the end as waitForEnd does, stepping back into the centre circle
    // whenever a hit or a chaser has moved the player out of it (its text box gone), and
    // striking a chaser that has come into view: those the circle calls crowd the player,
    // and one in front takes the shots meant for the player.
    Ending standInCircle(std::chrono::seconds timeout) {
        testing_support::Budget budget = game.budget(timeout, "the end in the circle");
        for (;;) {
            const Screenshot view = player.look();
            const Ending ending = endingOf(view);
            if (ending != Ending::None || !budget.left()) return ending;
            if (!textBoxShown(view)) {
                trace("out of the circle: back in");
                if (!enterCircle()) return waitForEnd(2s);
                continue;
            }
            if (findBlob(view, chaserGreen)) {
                trace("a chaser in the line of fire");
                if (!player.strike()) return waitForEnd(2s);
                continue;
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    void trace(const std::string& what) {
        std::cerr << "[player " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                  << " s] " << what << "\n";
    }

    // The red fill of the player's health bar in the lower left corner, 0 to 1.
    static double healthShare(const Screenshot& s) {
        int red = 0;
        for (int x = 42; x < 336; ++x) {
            const auto p = s.at(x, s.height - 60);
            red += p[0] > 120 && p[1] < 70 && p[2] < 70;
        }
        return red / 294.0;
    }
    static bool healthLeft(const Screenshot& s) { return healthShare(s) > 0.01; }

    void capture(const std::string& name) {
        if (const char* dir = std::getenv("TOLLVANE_CAPTURE_DIR"))
            player.look().writePng(std::filesystem::path(dir) / ("playthrough-" + name + ".png"));
    }

    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point routeStarted = started;
    std::chrono::duration<double> routeStartedProcessor{};
    GameProcess game{testing_support::screenSizedConfig()};
    ScriptedPlayer player{game};
};

// Tutorial: the chaser waits straight ahead at the far end of the yard; it comes
// closer once the player is near, and three strokes bring it down.
void Playthrough::winTutorial() {
    ASSERT_TRUE(player.face(chaserGreen)) << "the chaser is not in sight";
    ASSERT_TRUE(approach(chaserGreen, Pick::Largest, kStrikeWidth)) << "the chaser was not reached";
    capture("tutorial");
    EXPECT_EQ(routeEnded(fight(chaserGreen, Pick::Largest, 20, kStrikeWidth)), Ending::Victory);
}

TEST_F(Playthrough, TutorialWonByStrikingTheChaser) {
    enterLevel(kTutorialY, "Welcome!");
    winTutorial();
    backToMainMenu();
}

// The yard's walls are lower than a jump: over the wall behind the start, the player
// falls past the tutorial's death height. "Play again" restarts it, and it is won.
TEST_F(Playthrough, TutorialLostByJumpingOverTheWallThenWonAfterPlayAgain) {
    enterLevel(kTutorialY, "Welcome!");
    ASSERT_TRUE(player.face(chaserGreen)) << "the chaser is not in sight";
    ASSERT_TRUE(player.turn(180));
    player.jump(1600ms);  // over the wall; the fall is watched from the air
    EXPECT_EQ(routeEnded(waitForEnd()), Ending::GameOver);

    playAgain("Welcome!");
    winTutorial();
    backToMainMenu();
}

// Arena: a stride out of the entrance, where neither turret reaches; the two chasers
// close in and stop within the sword's sweep, so strokes straight ahead bring them
// down. Then each turret in turn, walked up to and struck: close up it holds fire,
// and the way from one to the other passes behind the dais.
TEST_F(Playthrough, ArenaWonByDestroyingEveryEnemy) {
    enterLevel(kArenaY, "Destroy both turrets");
    ASSERT_TRUE(player.walk(500ms));  // out of the entrance: the text closes and the chasers come
    trace("chasers");
    strikeChasersInView();
    Ending ending = Ending::None;
    bool westFirst = true;
    // Two turrets; a third round for one that was left standing.
    for (int turret = 0; turret < 3 && ending == Ending::None; ++turret) {
        trace("turret");
        const Screenshot view = player.look();
        const auto inView = findBlob(view, turretRed, Pick::Central);
        if (turret == 0)
            westFirst = !inView || inView->aimX < view.width / 2;
        else if (!inView) {  // beside one turret, facing it, the other is this far round
            ASSERT_TRUE(player.turn(westFirst ? kTurretToTurretDeg : -kTurretToTurretDeg));
        }
        ASSERT_TRUE(player.face(turretRed, Pick::Central)) << "no turret in sight";
        ASSERT_TRUE(approach(turretRed, Pick::Central, kTurretStrikeWidth)) << "the turret was not reached";
        trace("strike");
        ending = strikeDown(turretRed, kTurretStrikeWidth);
    }
    // A chaser that strayed out of view comes to the player meanwhile.
    if (ending == Ending::None) ending = waitForEnd(3s);
    if (ending == Ending::None && player.face(chaserGreen)) ending = fight(chaserGreen, Pick::Largest, 10, kStrikeWidth);
    EXPECT_EQ(routeEnded(ending), Ending::Victory);
    backToMainMenu();
}

// The two chasers struck down a stride out of the entrance, as to win; then straight
// ahead into the centre circle, where both turrets reach the player and fire faster,
// and standing there with the shield down until health runs out. The circle's text
// says when the player is in; the chasers it calls come from the sides, out of the
// line of fire.
TEST_F(Playthrough, ArenaLostByStandingInTheTurretsFire) {
    enterLevel(kArenaY, "Destroy both turrets");
    // First the chasers, which would stand in the line of fire.
    ASSERT_TRUE(player.walk(500ms));
    strikeChasersInView();
    ASSERT_TRUE(enterCircle()) << "the circle was not reached";
    trace("in the circle");
    if (std::getenv("TOLLVANE_CAPTURE_DIR")) {
        player.waitFor([](const Screenshot& s) { return healthShare(s) < 0.7; });
        capture("arena");
    }
    EXPECT_EQ(routeEnded(standInCircle(50s)), Ending::GameOver);
    EXPECT_FALSE(healthLeft(player.look())) << "the health bar is empty";
    backToMainMenu();
}

// Platforms: the path runs straight towards the Warden, which is in sight from every
// platform: two jumps aimed at it, a walk aboard the ferry in short steps until it leaves,
// the ride with the shield up while the Sentinel fires, and once the ferry is in at the
// far stop, off onto the Warden's platform and three strokes. The level's texts mark
// the way: the last platform's, the ferry's as it leaves, and as it arrives.
TEST_F(Playthrough, PlatformsWonByCrossingOnTheFerryAndDestroyingTheWarden) {
    enterLevel(kPlatformsY, "Destroy the Warden");
    ASSERT_TRUE(faceWarden()) << "the Warden is not in sight from the start";
    trace("jump");
    player.jump(kFirstJump);
    ASSERT_TRUE(player.waitForLanding(turretRed, Pick::Lowest, kWardenPixels, kWardenOffMiddle))
        << "no landing on the second platform";
    ASSERT_TRUE(faceWarden()) << "the Warden is not in sight from the second platform";
    trace("jump");
    player.jump(kSecondJump);
    ASSERT_TRUE(player.waitForLanding(turretRed, Pick::Lowest, kWardenPixels, kWardenOffMiddle))
        << "no landing on the last platform";
    ASSERT_TRUE(player.waitForLog("Show Text: Ride the moving platform", 5s)) << "not on the last platform";
    ASSERT_TRUE(faceWarden()) << "the Warden is not in sight from the last platform";

    // The landing may be 2 units off the platform's middle, 4 short of the ferry's deck.
    trace("onto the ferry");
    const std::string leaving = "Show Text: The Sentinel fires at riders";
    ASSERT_TRUE(player.walk(500ms));
    for (int step = 0; step < 40 && game.countInOutput(leaving) == 0; ++step) {
        ASSERT_TRUE(player.walk(100ms));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_EQ(game.countInOutput(leaving), 1) << "the ferry did not leave with the player";
    ASSERT_TRUE(player.raiseShield());
    // The Sentinel's first shot, heard (each shot's sound is logged as it is made), unless
    // the ferry comes in first.
    const std::string arrived = "Show Text: Step off and strike the Warden";
    const int sounds = game.countInOutput("LuaSound(");
    testing_support::Budget ride = game.budget(20s, "the Sentinel's first shot");
    while (game.countInOutput(arrived) == 0 && ride.left() &&
           !game.waitForOutputCount("LuaSound(", sounds + 1, 1s)) {
    }
    capture("platforms");
    ASSERT_TRUE(player.waitForLog(arrived, 20s)) << "the ferry did not arrive";
    player.lowerShield();
    trace("off the ferry");
    ASSERT_TRUE(faceWarden()) << "the Warden is not in sight from the ferry";
    EXPECT_EQ(routeEnded(strikeWarden()), Ending::Victory);
    trace("the end");
    backToMainMenu();
}

// Walking off the start platform: the player falls past the death height.
TEST_F(Playthrough, PlatformsLostByWalkingOffTheStart) {
    enterLevel(kPlatformsY, "Destroy the Warden");
    ASSERT_TRUE(player.face(turretRed, Pick::Lowest)) << "no turret in sight";
    ASSERT_TRUE(player.turn(180));
    player.keyDown("w");  // off the edge; the fall is watched
    EXPECT_EQ(routeEnded(waitForEnd()), Ending::GameOver);
    player.keyUp("w");
    backToMainMenu();
}

}  // namespace
