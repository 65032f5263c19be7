/*
 * Draws a bordered, untitled box centred near the bottom of the window that shows a text line by
 * line. setText splits the text once and keeps the lines, which render then lays out as labels.
 * show and hide set and clear the shared context's mouse-input flag.
 */
#include "ui/text_box_window.h"

#include "engine/window.h"
#include "ui/gui.h"

namespace {

constexpr float kLineRow = 15;

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb" gives "a", "", "b"; "a\n" gives only "a"; an empty text gives no lines.
    for (std::size_t newline; (newline = text.find('\n', start)) != std::string_view::npos;
         start = newline + 1)
        lines.emplace_back(text.substr(start, newline - start));
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

TextBoxWindow::TextBoxWindow(std::shared_ptr<NuklearContext> context) : context(std::move(context)) {
    const float w = static_cast<float>(this->context->window->getWidth());
    const float h = static_cast<float>(this->context->window->getHeight());
    x = static_cast<int>(w * 0.5f - kWidth * 0.5f);
    // A 1280x720 window gives x = 640 - 250 = 390 and y = 720 - 122 - 75 = 523.
    y = static_cast<int>(h - kHeight - kBottomGap);
}

void TextBoxWindow::setText(std::string_view text) {
    // Replaces the previous lines entirely rather than appending.
    lines = splitLines(text);
}

void TextBoxWindow::resize(float w, float h) {
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h - static_cast<float>(height) - kBottomGap);
}

void TextBoxWindow::show() {
    // The flag lives on the context shared with other widgets, not on this box.
    context->mouseInputDisabled = true;
}

void TextBoxWindow::hide() {
    context->mouseInputDisabled = false;
}

void TextBoxWindow::render() {
    NuklearContext& c = *context;
    gui::setFont(c, c.fonts[0]);
    // Behind whatever else is open: clicked over the pause menu it would cover "Exit Game".
    if (gui::begin(c, "__LEVEL_TEXT_BOX__", {float(x), float(y), float(width), float(height)},
                   gui::kBorder | gui::kBackground)) {
        // One row, one column per line, as the box was designed.
        gui::layoutRowDynamic(c, kLineRow, static_cast<int>(lines.size()));
        for (const std::string& line : lines) gui::label(c, line, gui::Align::Left);
    }
    gui::end(c);
}
