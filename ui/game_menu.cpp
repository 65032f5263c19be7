/*
 * The in-level pause menu, with sliders for gamma, ambient light, volume and mouse speed, and
 * resume, leave and exit buttons. show copies the current values from the window, the first scene
 * light and the sound engine, then pauses the level. render draws the controls and writes the
 * values back. hide resumes the level. level and soundEngine may be null, and every use checks
 * them.
 */
#include "ui/game_menu.h"

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/window.h"
#include "game/level.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

constexpr float kTitleRow = 29;
constexpr float kSliderRow = 25;
constexpr float kButtonRow = 25;
// The slider ranges and step sizes; volume can go up to 2.
constexpr float kGammaMin = 0, kGammaMax = 5, kGammaStep = 0.1f;
constexpr float kAmbientMin = 0, kAmbientMax = 1, kAmbientStep = 0.05f;
constexpr float kVolumeMin = 0, kVolumeMax = 2, kVolumeStep = 0.1f;
constexpr float kMouseSpeedMin = 0.001f, kMouseSpeedMax = 2, kMouseSpeedStep = 0.005f;

}  // namespace

GameMenu::GameMenu(std::shared_ptr<NuklearContext> context, Level* level)
    : context(std::move(context)), level(level) {
    const float w = static_cast<float>(this->context->window->getWidth());
    const float h = static_cast<float>(this->context->window->getHeight());
    x = static_cast<int>(w * 0.5f - kWidth * 0.5f);
    y = static_cast<int>(h * 0.5f - kAboveCentre);
}

void GameMenu::resize(float w, float h) {
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h * 0.5f - kAboveCentre);
}

void GameMenu::show() {
    Window& window = *context->window;
    gamma = window.getScreenGamma();
    const auto& lights = window.getScene()->lights;
    // Ambient is read from the first light's x component. With no lights, the previous value is
    // kept.
    if (!lights.empty()) ambient = lights[0].ambient.x;
    // Matching lastAmbient keeps the first render from marking the lights as changed.
    lastAmbient = ambient;
    if (soundEngine) volume = soundEngine->getSoundVolume();
    if (level) level->pause(true);
    visible = true;
}

void GameMenu::hide() {
    if (level) level->resume();
    visible = false;
}

void GameMenu::render() {
    if (!visible) return;
    NuklearContext& c = *context;
    Window& window = *c.window;
    Scene& scene = *window.getScene();
    ImFont* title = c.fonts[1];
    ImFont* text = c.fonts[0];

    gui::setFont(c, title);
    if (gui::begin(c, "Menu", {float(x), float(y), float(width), float(height)}, gui::kTitle)) {
        gui::layoutRowDynamic(c, kTitleRow, 1);
        gui::label(c, "Graphic Settings", gui::Align::TopCentered);

        gui::setFont(c, text);
        gui::layoutRowDynamic(c, kSliderRow, 2);
        gui::label(c, "Gamma: ", gui::Align::Left);
        gui::sliderFloat(c, kGammaMin, &gamma, kGammaMax, kGammaStep);
        gui::layoutRowDynamic(c, kSliderRow, 2);
        gui::label(c, "Ambient: ", gui::Align::Left);
        gui::sliderFloat(c, kAmbientMin, &ambient, kAmbientMax, kAmbientStep);
        gui::label(c, "Audio Volume: ", gui::Align::Left);
        gui::sliderFloat(c, kVolumeMin, &volume, kVolumeMax, kVolumeStep);

        gui::layoutRowDynamic(c, 8, 1);
        gui::setFont(c, title);
        gui::layoutRowDynamic(c, kTitleRow, 1);
        gui::label(c, "Controls", gui::Align::TopCentered);
        gui::setFont(c, text);
        gui::layoutRowDynamic(c, kTitleRow, 1);
        gui::label(c, "Mouse Speed: ", gui::Align::Left);
        // The slider edits the camera's field directly; without a camera, only the label is shown.
        if (scene.camera)
            gui::sliderFloat(c, kMouseSpeedMin, &scene.camera->mouseSensitivity, kMouseSpeedMax,
                             kMouseSpeedStep);

        gui::layoutRowDynamic(c, kButtonRow, 1);
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Resume Game")) {
            playButtonClick();
            closeMenu(true);
        }
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Back to main Menu")) {
            playButtonClick();
            // The leave request travels through appState; GameMenu only records it.
            appState = AppState::LeaveLevel;
            // The cursor stays free for the launch screen.
            closeMenu(false);
        }
        gui::layoutRowDynamic(c, 16, 1);
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Exit Game")) {
            playButtonClick();
            window.close();
        }
    }
    gui::end(c);

    // Gamma and volume are written every frame, so moving a slider takes effect at once.
    window.setScreenGamma(gamma);
    if (soundEngine) soundEngine->setSoundVolume(volume);
    // Lights are marked changed only when ambient moved, so an idle menu does not trigger a light
    // update every frame.
    if (ambient != lastAmbient) {
        lastAmbient = ambient;
        // Ambient is written as an equal grey on all three channels. lightsChanged is set even
        // when there are no lights.
        if (!scene.lights.empty()) scene.lights[0].ambient = {ambient, ambient, ambient};
        scene.lightsChanged = true;
    }
}
