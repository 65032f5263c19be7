#pragma once
// A player for end-to-end tests: works the real program only as a person at the
// keyboard and mouse would (X input with real durations, relative mouse motion),
// and learns about the game only from its log and the screen.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/game_process.h"

namespace testing_support {

// Where the pixels that match a colour test lie on a screenshot.
struct Blob {
    int pixels = 0;
    double x = 0, y = 0;        // centroid, screen pixels
    int aimX = 0;               // the column to turn to: see findBlob
    int left = 0, right = 0;    // horizontal extent
    int top = 0, bottom = 0;    // vertical extent
};

using ColourTest = std::function<bool(int r, int g, int b)>;

// Which of several things of one colour: the one that looks largest (usually the
// nearest), the one nearest the middle of the view, the lowest on the screen, or all
// of them together (their middle).
enum class Pick { Largest, Central, Lowest, All };

// The matching pixels of one thing in the view, looking at the band around eye height
// between the head-up display's target bar and the weapons. Things are told apart by
// gaps between the columns they cover.
std::optional<Blob> findBlob(const Screenshot& shot, const ColourTest& test, Pick pick = Pick::Largest,
                             int minPixels = 30);

// The colours of the generated enemies under the shipped levels' lights.
bool turretRed(int r, int g, int b);
bool chaserGreen(int r, int g, int b);
// The hazard stripes along the rims of the platforms.
bool stripeYellow(int r, int g, int b);

class ScriptedPlayer {
public:
    using ms = std::chrono::milliseconds;

    // The game's camera: vertical field of view (degrees) and the default mouse speed.
    static constexpr double kFovDeg = 60;
    static constexpr double kDegPerPixel = 0.1;

    explicit ScriptedPlayer(GameProcess& game) : game_(game) {}

    // Menus: move the pointer there, wait until the game draws the button under it
    // (see pointAt), press and hold the left button.
    void clickAt(int x, int y);

    // Every step below that settles (see settle) says whether the game took its input
    // in a level: false when a menu or the level-finished window is up.

    // Keys by X keysym ("w", "space"): held for the duration, then released.
    [[nodiscard]] bool hold(const std::string& keysym, ms duration);
    void keyDown(const std::string& keysym);
    void keyUp(const std::string& keysym);
    [[nodiscard]] bool walk(ms duration) { return hold("w", duration); }
    // A jump, walking forward for the duration while in the air; returns once the keys
    // are up, in the air. The game's jump is high: the player walks in the air as on the
    // ground, so the duration alone decides how far it goes.
    void jump(ms forward);
    // After a jump: waits until the thing of this colour stands still in the view, no
    // farther than maxOffMiddle pixels above or below its middle, as it does once the
    // player stands again (in the air the view rises and falls past it). False when that
    // does not come within the time-out (the player fell, or it is out of sight).
    bool waitForLanding(const ColourTest& test, Pick pick, int minPixels, double maxOffMiddle,
                        std::chrono::seconds timeout = std::chrono::seconds(20));

    // Turns the view by relative mouse motion: positive yaw turns right, positive
    // pitch looks up. Large turns go in steps so the pointer never meets the screen edge.
    [[nodiscard]] bool turn(double yawDeg, double pitchDeg = 0);
    // Levels the view: the pitch stops at its limit, so looking far up and back
    // down again by the limit gives a level view whatever it was before.
    [[nodiscard]] bool levelView();

    // Turns so that this column of the shot comes to the middle of the view.
    [[nodiscard]] bool turnTowards(const Screenshot& shot, double x);
    // Turns until the blob of the colour stands in the middle of the view. Sweeps
    // round in steps while it is not in sight. False when it was not found.
    bool face(const ColourTest& test, Pick pick = Pick::Largest, bool alsoPitch = false, int minPixels = 30);

    // One sword stroke: the left button held long enough for the whole swing, then
    // released long enough for the sword to come back.
    [[nodiscard]] bool strike();
    // Returns once the shield is fully up: its raise's game time after a frame read the press.
    [[nodiscard]] bool raiseShield();
    void lowerShield();

    // Returns once the game has updated and drawn a whole frame after all the input
    // sent so far, so that the next look shows what it did. In a level only: false when
    // the game does not take the pointer back (a menu or the level-finished window is up).
    [[nodiscard]] bool settle();

    // The log and the screen.
    bool waitForLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60));
    int countInLog(const std::string& text) const;
    Screenshot look() { return game_.screenshot(); }
    bool waitFor(const std::function<bool(const Screenshot&)>& condition,
                 std::chrono::seconds timeout = std::chrono::seconds(30));

    GameProcess& game() { return game_; }

private:
    bool faceOnce(const ColourTest& test, Pick pick, bool alsoPitch, int minPixels);
    void mouseDown(int button);
    void mouseUp(int button);
    void moveRelative(int dx, int dy);
    bool pointerTakenBack();

    GameProcess& game_;
    std::optional<std::array<int, 2>> middle_;
};

}  // namespace testing_support
