/*
 * Shows a small end-of-level window with two buttons. The constructor and resize centre it
 * horizontally and place its top edge kAboveCentre pixels above the middle. render turns the mouse
 * back on and applies a transparent style. A click sets appState and calls closeMenu(false), and
 * render finally restores the shared style.
 */
#include "ui/back_to_menu_window.h"

#include "engine/window.h"
#include "state/process_state.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

constexpr float kButtonRow = 32;
constexpr float kSpacerRow = 8;

}  // namespace

BackToMenuWindow::BackToMenuWindow(std::shared_ptr<NuklearContext> context) : context(std::move(context)) {
    const float w = static_cast<float>(this->context->window->getWidth());
    const float h = static_cast<float>(this->context->window->getHeight());
    // For example, a window 1280 wide gives 640 - 137.5 = 502.5, truncated to 502.
    x = static_cast<int>(w * 0.5f - kWidth * 0.5f);
    y = static_cast<int>(h * 0.5f - kAboveCentre);
}

void BackToMenuWindow::resize(float w, float h) {
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h * 0.5f - kAboveCentre);
}

void BackToMenuWindow::show() {
    context->mouseInputDisabled = false;
}

void BackToMenuWindow::render() {
    NuklearContext& c = *context;
    // A text box that a level's victory or lost opens after this window would turn the
    // mouse off and leave the player no way out but Escape.
    c.mouseInputDisabled = false;
    GuiStyle& style = c.style;
    // An alpha of 0 hides the window's own background, so only the buttons show.
    style.windowFixedBackground = IM_COL32(15, 15, 15, 0);
    style.buttonNormal = IM_COL32(15, 15, 15, 200);
    style.buttonBorderColor = IM_COL32(0, 0, 0, 255);
    style.buttonBorderWidth = 0.2f;
    style.buttonTextNormal = IM_COL32(245, 245, 245, 255);
    style.buttonTextHover = IM_COL32(245, 245, 245, 255);

    gui::setFont(c, c.fonts[1]);
    if (gui::begin(c, "__LEVEL_FINISHED_WINDOW__", {float(x), float(y), float(width), float(height)},
                   gui::kBorder)) {
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Play again")) {
            playButtonClick();
            appState = AppState::RestartLevel;
            closeMenu(false);
        }
        // An empty 8-pixel row spaces the two buttons apart.
        gui::layoutRowDynamic(c, kSpacerRow, 1);
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Back to main Menu")) {
            playButtonClick();
            appState = AppState::LeaveLevel;
            closeMenu(false);
        }
    }
    gui::end(c);
    // This runs even when begin returned false, so the changed colours never reach other widgets.
    c.resetStyle();
}
