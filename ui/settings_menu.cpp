/*
 * Shows a centred window with sliders for screen gamma, master volume and camera mouse
 * sensitivity, plus a Back button. The constructor reads the current gamma and volume into its own
 * fields and centres itself through resize. Each render draws the widgets against those fields and
 * then writes gamma and volume back to the window and sound engine, so a change takes effect in
 * the same frame. Back returns the app to the main menu and closes this menu.
 */
#include "ui/settings_menu.h"

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/window.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

// Row heights in pixels.
constexpr float kHeadingRow = 26;
constexpr float kSliderRow = 28;
constexpr float kSpacerRow = 25;
constexpr float kControlsRow = 29;

}  // namespace

SettingsMenu::SettingsMenu(std::shared_ptr<NuklearContext> context) : context(std::move(context)) {
    Window& window = *this->context->window;
    gamma = window.getScreenGamma();
    // With no sound engine, volume keeps its default of 1.0 and is never applied.
    if (soundEngine) volume = soundEngine->getSoundVolume();
    resize(static_cast<float>(window.getWidth()), static_cast<float>(window.getHeight()));
}

void SettingsMenu::resize(float w, float h) {
    // Centres the fixed-size box, e.g. a 1280x720 window gives x = 640 - 125 = 515 and y = 360 -
    // 170 = 190.
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h * 0.5f - static_cast<float>(height) * 0.5f);
}

void SettingsMenu::render() {
    NuklearContext& c = *context;
    Window& window = *c.window;
    Camera* camera = window.getScene()->camera;
    ImFont* title = c.fonts[1];
    ImFont* text = c.fonts[0];
    bool back = false;

    gui::setFont(c, title);
    if (gui::begin(c, "Settings", {float(x), float(y), float(width), float(height)},
                   gui::kBorder | gui::kTitle)) {
        gui::layoutRowDynamic(c, kHeadingRow, 1);
        gui::label(c, "Graphics", gui::Align::TopCentered);

        gui::setFont(c, text);
        gui::layoutRowDynamic(c, kSliderRow, 2);
        gui::label(c, "Gamma: ", gui::Align::Left);
        gui::sliderFloat(c, kGammaMin, &gamma, kGammaMax, kGammaStep);
        gui::layoutRowDynamic(c, kSpacerRow, 1);

        gui::layoutRowDynamic(c, kSliderRow, 2);
        gui::label(c, "Audio Volume: ", gui::Align::Left);
        gui::sliderFloat(c, kVolumeMin, &volume, kVolumeMax, kVolumeStep);
        gui::layoutRowDynamic(c, kSpacerRow, 1);

        gui::setFont(c, title);
        gui::layoutRowDynamic(c, kControlsRow, 1);
        gui::label(c, "Controls", gui::Align::TopCentered);
        gui::setFont(c, text);
        gui::label(c, "Mouse Speed: ", gui::Align::Left);
        // The slider edits the camera's field in place, so it needs no write-back below; with no
        // camera only the label is drawn.
        if (camera)
            gui::sliderFloat(c, kMouseSpeedMin, &camera->mouseSensitivity, kMouseSpeedMax, kMouseSpeedStep);
        if (gui::buttonLabel(c, "Back")) {
            playButtonClick();
            back = true;
        }
    }
    gui::end(c);

    // Handled after gui::end so the begin/end pair is closed before the menu itself is closed.
    if (back) {
        appState = AppState::MainMenu;
        // The cursor stays free for the launch screen.
        closeMenu(false);
    }
    // Runs every frame, even when begin returned false or Back was pressed, so the last slider
    // values always reach the window and sound engine.
    window.setScreenGamma(gamma);
    if (soundEngine) soundEngine->setSoundVolume(volume);
}
