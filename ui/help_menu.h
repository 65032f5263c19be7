#pragma once
#include <memory>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

// The controls at a glance (F1, also on the launch screen).
class HelpMenu final : public NuklearWidget {
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 425;

    explicit HelpMenu(std::shared_ptr<NuklearContext> context);

    void render() override;
    void resize(float width, float height) override;
    // Releases the cursor.
    void show() override;
    // Captures the cursor.
    void hide() override;

    std::shared_ptr<NuklearContext> context;
    int height = kHeight, width = kWidth, x = 0, y = 0;
    int windowFlags = 64;  // title bar
};
