#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

// The lines of a text: every piece ending in a newline is a line (possibly empty);
// a last piece without one is a line unless it is empty.
std::vector<std::string> splitLines(std::string_view text);

// The box that level scripts fill (showTextbox), near the bottom of the window.
// It takes no mouse input while shown, so the player plays on underneath.
class TextBoxWindow final : public NuklearWidget {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 122;
    // Gap between the box and the window's bottom edge (pixels).
    static constexpr int kBottomGap = 75;

    explicit TextBoxWindow(std::shared_ptr<NuklearContext> context);

    void setText(std::string_view text);
    void render() override;
    void resize(float width, float height) override;
    void show() override;
    void hide() override;

    std::shared_ptr<NuklearContext> context;
    int height = kHeight, width = kWidth, x = 0, y = 0;
    std::vector<std::string> lines;
};
