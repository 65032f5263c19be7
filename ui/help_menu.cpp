/*
 * Shows the controls in a fixed-size window centred on the game window: the constructor and resize
 * compute the top-left corner from the window size. show and hide set visible and free or capture
 * the cursor. While visible, render builds the window every frame with the gui calls, as two
 * headed tables of action and key.
 */
#include "ui/help_menu.h"

#include "engine/window.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

constexpr float kHeadingRow = 12;
// Height of a table row, also used as the empty spacer row between the two tables.
constexpr float kRow = 25;

struct HelpLine {
    const char* action;
    const char* key;
};
constexpr HelpLine kMovements[] = {{"Move forward", "[ W ]"}, {"Move backward", "[ S ]"},
                                   {"Move right", "[ D ]"},   {"Move left", "[ A ]"},
                                   {"Jump", "[ Spacebar ]"},  {"Hit Enemies", "[ Mouse Left ]"}};
constexpr HelpLine kMenus[] = {{"Game Menu", "[ ESC ]"}, {"Help Menu", "[ F1 ]"}, {"FPS Counter", "[ F2 ]"}};

}  // namespace

HelpMenu::HelpMenu(std::shared_ptr<NuklearContext> context) : context(std::move(context)) {
    const float w = static_cast<float>(this->context->window->getWidth());
    const float h = static_cast<float>(this->context->window->getHeight());
    // Example: in a 1280 × 720 window, x = 640 - 140 = 500 and y = 360 - 212.5 = 147.5, truncated
    // to 147.
    x = static_cast<int>(w * 0.5f - kWidth * 0.5f);
    y = static_cast<int>(h * 0.5f - kHeight * 0.5f);
}

void HelpMenu::resize(float w, float h) {
    // This uses the width and height members, so a changed size stays centred.
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h * 0.5f - static_cast<float>(height) * 0.5f);
}

void HelpMenu::show() {
    visible = true;
    context->window->enableCursor();
}

void HelpMenu::hide() {
    visible = false;
    // Without a level (the launch screen) the cursor stays free for the main menu.
    if (uiLevel) context->window->disableCursor();
}

void HelpMenu::render() {
    if (!visible) return;
    NuklearContext& c = *context;
    // Set before begin, because the title bar takes its height from the current font.
    gui::setFont(c, c.fonts[1]);
    if (gui::begin(c, "Help", {float(x), float(y), float(width), float(height)}, windowFlags)) {
        gui::setFont(c, c.fonts[0]);
        gui::layoutRowDynamic(c, kHeadingRow, 1);
        gui::label(c, "--- Movements ---", gui::Align::TopCentered);
        // Two cells per row, so each action and key pair fills one row. Cells wrap, so the six
        // movement lines become six rows of the same height.
        gui::layoutRowDynamic(c, kRow, 2);
        for (const HelpLine& line : kMovements) {
            gui::label(c, line.action, gui::Align::Left);
            gui::label(c, line.key, gui::Align::Centered);
        }
        // A row left without widgets, making a 25-pixel gap before the next heading.
        gui::layoutRowDynamic(c, kRow, 1);
        gui::layoutRowDynamic(c, kHeadingRow, 1);
        gui::label(c, "--- Menus ---", gui::Align::TopCentered);
        gui::layoutRowDynamic(c, kRow, 2);
        for (const HelpLine& line : kMenus) {
            gui::label(c, line.action, gui::Align::Left);
            gui::label(c, line.key, gui::Align::Centered);
        }
    }
    // Called even when begin returned false, as every begin needs its end.
    gui::end(c);
}
