#include "tests/support/scripted_player.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

namespace {

constexpr double kPi = 3.14159265358979;
// The camera's pitch stops at +-89 degrees: looking up by twice that always ends at the limit.
constexpr double kPitchLimitDeg = 89;
constexpr double kBeyondPitchLimitDeg = 2 * kPitchLimitDeg + 2;
// Largest relative step: each is read and taken back before the next, a frame apiece, and
// none may reach the screen's edge, 360 pixels above and below the middle of a 1280 x 720
// window. Large, so that a turn takes few frames: on a slow machine each is long, and the
// game goes on meanwhile (turrets fire).
constexpr int kMaxStepPixels = 300;
// Sideways the edge is farther: 640 pixels from the middle.
constexpr int kMaxYawStepPixels = 500;
// Game time for something passing in front of a thing (a shot, a flame) to move on.
constexpr auto kPassing = 120ms;
// A budget far beyond a frame on a loaded machine; out of a level nothing takes the
// pointer back.
constexpr auto kPointerTimeout = 2s;

double radians(double deg) {
    return deg * kPi / 180.0;
}
double degrees(double rad) {
    return rad * 180.0 / kPi;
}

// The turn that brings column x of the shot to the middle of the view.
double yawTo(const Screenshot& shot, double x) {
    const double halfW = shot.width / 2.0;
    const double tanHalfH = std::tan(radians(ScriptedPlayer::kFovDeg / 2)) * shot.width / shot.height;
    return degrees(std::atan((x - halfW) / halfW * tanHalfH));
}

}  // namespace

std::optional<Blob> findBlob(const Screenshot& shot, const ColourTest& test, Pick pick, int minPixels) {
    if (shot.width == 0) return std::nullopt;
    constexpr int kStep = 2;      // every other pixel is enough
    constexpr int kGapPixels = 24;  // columns apart by more than this are separate things
    // Below the head-up display's target bar and above the weapons: things at eye
    // height, near or far, show there, and a near one's outline is not cut by a weapon.
    const int top = shot.height / 8, bottom = shot.height * 11 / 20;
    std::vector<int> columns(shot.width, 0);
    std::vector<double> rows(shot.width, 0);  // sum of the matches' y per column
    for (int y = top; y < bottom; y += kStep)
        for (int x = 0; x < shot.width; x += kStep) {
            const auto p = shot.at(x, y);
            if (test(p[0], p[1], p[2])) {
                ++columns[x];
                rows[x] += y;
            }
        }
    // Runs of columns with matches, split at gaps.
    struct Run {
        int left, right, pixels;
        double sumY;
    };
    std::vector<Run> runs;
    for (int x = 0; x < shot.width; x += kStep) {
        if (columns[x] == 0) continue;
        if (runs.empty() || (pick != Pick::All && x - runs.back().right > kGapPixels))
            runs.push_back({x, x, 0, 0});
        runs.back().right = x;
        runs.back().pixels += columns[x];
        runs.back().sumY += rows[x];
    }
    std::erase_if(runs, [&](const Run& r) { return r.pixels < minPixels; });
    if (runs.empty()) return std::nullopt;
    const double middle = shot.width / 2.0;
    const auto distance = [&](const Run& r) {
        return std::fabs((r.left + r.right) / 2.0 - middle);
    };
    const Run chosen = *std::min_element(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
        switch (pick) {
            case Pick::Central:
                return distance(a) < distance(b);
            case Pick::Lowest:
                return a.sumY / a.pixels > b.sumY / b.pixels;
            default:
                return a.pixels > b.pixels;
        }
    });
    Blob blob;
    blob.left = chosen.left;
    blob.right = chosen.right;
    blob.top = shot.height;
    double sx = 0, sy = 0;
    for (int y = top; y < bottom; y += kStep)
        for (int x = chosen.left; x <= chosen.right; x += kStep) {
            const auto p = shot.at(x, y);
            if (!test(p[0], p[1], p[2])) continue;
            ++blob.pixels;
            sx += x;
            sy += y;
            blob.top = std::min(blob.top, y);
            blob.bottom = std::max(blob.bottom, y);
        }
    blob.x = sx / blob.pixels;
    blob.y = sy / blob.pixels;
    // A thing cut off by the band's top or bottom is near, and as thick all along its
    // cut: the column where it is thickest could be anywhere there, decided by what
    // stands in front of it. Its outline's middle is the aim.
    if (blob.top < top + kStep || blob.bottom >= bottom - kStep) {
        blob.aimX = (blob.left + blob.right) / 2;
        return blob;
    }
    // Otherwise the thickest part: the middle of the nearest of several things that
    // overlap in view.
    constexpr int kSmooth = 8;
    int best = -1;
    for (int x = chosen.left; x <= chosen.right; x += kStep) {
        int sum = 0;
        for (int dx = -kSmooth; dx <= kSmooth; dx += kStep)
            if (x + dx >= 0 && x + dx < shot.width) sum += columns[x + dx];
        if (sum > best) {
            best = sum;
            blob.aimX = x;
        }
    }
    return blob;
}

bool turretRed(int r, int g, int b) {
    return r > 60 && r * 10 > 25 * g && r * 10 > 25 * b;
}

bool chaserGreen(int r, int g, int b) {
    return g > 45 && g * 10 > 23 * r && g > 2 * b;
}

bool stripeYellow(int r, int g, int b) {
    return g > 50 && b * 4 < g && g * 10 > 6 * r && g < r;
}

void ScriptedPlayer::clickAt(int x, int y) {
    pointAt(game_, x, y);
    mouseDown(1);
    std::this_thread::sleep_for(200ms);
    mouseUp(1);
}

bool ScriptedPlayer::hold(const std::string& keysym, ms duration) {
    keyDown(keysym);
    std::this_thread::sleep_for(duration);
    keyUp(keysym);
    return settle();
}

void ScriptedPlayer::keyDown(const std::string& keysym) {
    game_.xdotool({"keydown", keysym});
}
void ScriptedPlayer::keyUp(const std::string& keysym) {
    game_.xdotool({"keyup", keysym});
}
void ScriptedPlayer::mouseDown(int button) {
    game_.xdotool({"mousedown", std::to_string(button)});
}
void ScriptedPlayer::mouseUp(int button) {
    game_.xdotool({"mouseup", std::to_string(button)});
}
void ScriptedPlayer::moveRelative(int dx, int dy) {
    game_.xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
}

// In a level the game reads the pointer at the end of each frame and puts it back in
// the middle of the window. Motion sent while it does so could be lost, so each move
// waits until the one before was taken back.
bool ScriptedPlayer::pointerTakenBack() {
    if (!middle_) middle_ = game_.windowMiddle();
    if (!middle_) return false;
    return game_.waitUntil([&] { return game_.pointer() == middle_; }, kPointerTimeout,
                           "the pointer taken back to the middle", 5ms);
}

bool ScriptedPlayer::settle() {
    // A nudge taken back was read at the end of a frame, with all input sent before it;
    // the next frame acts on that input and draws it, and a second nudge taken back
    // comes after that frame. The two nudges cancel out.
    if (!pointerTakenBack()) return false;
    moveRelative(1, 0);
    const bool read = pointerTakenBack();
    moveRelative(-1, 0);
    return read && pointerTakenBack();
}

bool ScriptedPlayer::turn(double yawDeg, double pitchDeg) {
    // Mouse right turns right; mouse down looks down.
    int dx = static_cast<int>(std::lround(yawDeg / kDegPerPixel));
    int dy = static_cast<int>(std::lround(-pitchDeg / kDegPerPixel));
    while (dx != 0 || dy != 0) {
        const int sx = std::clamp(dx, -kMaxYawStepPixels, kMaxYawStepPixels);
        const int sy = std::clamp(dy, -kMaxStepPixels, kMaxStepPixels);
        // Out of a level nothing takes the pointer back: the rest would turn nothing.
        if (!pointerTakenBack()) return false;
        moveRelative(sx, sy);
        dx -= sx;
        dy -= sy;
    }
    return settle();
}

bool ScriptedPlayer::turnTowards(const Screenshot& shot, double x) {
    return turn(yawTo(shot, x));
}

bool ScriptedPlayer::levelView() {
    return turn(0, kBeyondPitchLimitDeg) && turn(0, -kPitchLimitDeg);
}

bool ScriptedPlayer::face(const ColourTest& test, Pick pick, bool alsoPitch, int minPixels) {
    // A step sent after the pointer wait gave up (a frame slower than its limit) can be
    // lost and leave the view tilted: level it and look round again.
    if (faceOnce(test, pick, alsoPitch, minPixels)) return true;
    return levelView() && faceOnce(test, pick, alsoPitch, minPixels);
}

bool ScriptedPlayer::faceOnce(const ColourTest& test, Pick pick, bool alsoPitch, int minPixels) {
    constexpr double kSweepDeg = 60;  // the view is 91 degrees wide: the looks overlap
    constexpr int kSweeps = 7;        // a full turn and a little more
    constexpr int kCorrections = 6;
    constexpr double kCloseEnoughPixels = 6;
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        for (int step = 0; step < kCorrections; ++step) {
            const Screenshot shot = look();
            const auto blob = findBlob(shot, test, pick, minPixels);
            if (!blob) break;
            const double halfW = shot.width / 2.0, halfH = shot.height / 2.0;
            const double tanHalfV = std::tan(radians(kFovDeg / 2));
            double yaw = yawTo(shot, blob->aimX);
            // Cut off by the edge of the view: its middle lies beyond; turn that way.
            constexpr double kEdgeTurnDeg = 20;
            if (blob->left <= 2 && blob->right < shot.width - 3) yaw = -kEdgeTurnDeg;
            if (blob->right >= shot.width - 3 && blob->left > 2) yaw = kEdgeTurnDeg;
            const double pitch = alsoPitch ? degrees(std::atan((halfH - blob->y) / halfH * tanHalfV)) : 0;
            if (std::fabs(blob->aimX - halfW) < kCloseEnoughPixels &&
                (!alsoPitch || std::fabs(blob->y - halfH) < kCloseEnoughPixels))
                return true;
            if (!turn(yaw, pitch)) return false;
        }
        // Close enough after the corrections, or not in sight: look on round. Something
        // passing in front (a shot, a flame) may hide it for a moment: looked for again
        // before turning away from it.
        constexpr int kLooks = 3;
        for (int again = 0; again < kLooks; ++again) {
            if (findBlob(look(), test, pick, minPixels)) return true;
            std::this_thread::sleep_for(kPassing);
        }
        if (!turn(kSweepDeg)) return false;
    }
    return false;
}

void ScriptedPlayer::jump(ms forward) {
    constexpr auto kLiftOff = 100ms;  // clear of the edge before walking
    keyDown("space");
    std::this_thread::sleep_for(kLiftOff);
    keyDown("w");
    const auto walking = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(50ms);
    keyUp("space");
    std::this_thread::sleep_until(walking + forward);
    keyUp("w");
}

bool ScriptedPlayer::waitForLanding(const ColourTest& test, Pick pick, int minPixels, double maxOffMiddle,
                                    std::chrono::seconds timeout) {
    // Between two looks the game draws at least one frame: falling, the view moves by
    // tens of pixels from one to the next even on a slow machine; standing, by none.
    constexpr double kStillPixels = 3;
    constexpr int kStillLooks = 3;
    Budget budget = game_.budget(timeout, "a landing");
    double last = std::nan("");  // no look yet: nothing is near it
    int still = 0;
    while (budget.left()) {
        if (!settle()) return false;
        const Screenshot shot = look();
        const auto blob = findBlob(shot, test, pick, minPixels);
        if (!blob || std::fabs(blob->y - shot.height / 2.0) > maxOffMiddle) {
            last = std::nan("");
            still = 0;
            continue;
        }
        still = std::fabs(blob->y - last) <= kStillPixels ? still + 1 : 1;
        last = blob->y;
        if (still >= kStillLooks) return true;
    }
    return false;
}

bool ScriptedPlayer::strike() {
    // Game time, counted from a frame that read the button: the full swing takes 234 ms,
    // the return 108 ms. A press shorter than a slow frame could be missed altogether.
    constexpr auto kSwing = 250ms, kReturn = 120ms;
    mouseDown(1);
    const bool pressed = settle();
    if (pressed) std::this_thread::sleep_for(kSwing);
    mouseUp(1);
    if (!pressed || !settle()) return false;
    std::this_thread::sleep_for(kReturn);
    return settle();
}

bool ScriptedPlayer::raiseShield() {
    // Game time is the time between frames: 450 ms after a frame has read the press,
    // the next frame finds the shield fully up.
    constexpr auto kRaise = 450ms;
    mouseDown(3);
    if (!settle()) return false;
    std::this_thread::sleep_for(kRaise);
    return settle();
}

void ScriptedPlayer::lowerShield() {
    // Down at rest 54 ms of game time after a frame read the release; out of a level
    // (it has ended) there is nothing to wait for.
    constexpr auto kLower = 60ms;
    mouseUp(3);
    if (!settle()) return;
    std::this_thread::sleep_for(kLower);
    (void)settle();
}

bool ScriptedPlayer::waitForLog(const std::string& text, std::chrono::seconds timeout) {
    return game_.waitForOutput(text, timeout);
}

int ScriptedPlayer::countInLog(const std::string& text) const {
    return game_.countInOutput(text);
}

bool ScriptedPlayer::waitFor(const std::function<bool(const Screenshot&)>& condition,
                             std::chrono::seconds timeout) {
    return waitForScreen(game_, condition, timeout);
}

}  // namespace testing_support
