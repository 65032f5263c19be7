#pragma once
#include <memory>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

// Opened when a level is won or lost: play it again or go back to the launch screen.
class BackToMenuWindow final : public NuklearWidget {
public:
    static constexpr int kWidth = 275;
    static constexpr int kHeight = 122;
    // The top edge stands this far above the window's centre (pixels).
    static constexpr float kAboveCentre = 160;

    explicit BackToMenuWindow(std::shared_ptr<NuklearContext> context);

    // Draws with its own transparent look and puts the shared style back after.
    void render() override;
    void resize(float width, float height) override;
    // Gives the mouse back to the GUI: a text box left open when the level ended
    // would otherwise keep these buttons from being clicked.
    void show() override;
    void hide() override {}

    std::shared_ptr<NuklearContext> context;
    int height = kHeight, width = kWidth, x = 0, y = 0;
};
