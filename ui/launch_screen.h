#pragma once
#include <cstdint>
#include <memory>

#include "engine/math.h"
#include "engine/widget.h"
#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

class Image;
class Label;
class Window;
namespace irrklang {
class ISound;
}

// Where the title and the main menu stand in a window of the given size (pixels).
struct LaunchScreenLayout {
    float titleX, titleY;
    std::int32_t menuX, menuY;
};
LaunchScreenLayout launchScreenLayout(float windowWidth, float windowHeight, float titleWidth,
                                      std::int32_t menuWidth, std::int32_t menuHeight);

// What the player sees while no level is played: the marble backdrop, the title and
// the main menu ("Play", "Settings", "Exit Game") over the background music. It is a
// window overlay that draws its main menu into a GUI context of its own; the windows
// it opens are drawn by the shared context. Main holds it through a shared pointer;
// while shown, the window's overlays hold it too (a pointer taken from main's, so
// it dies once both let go). Main thread, GL context current.
class LaunchScreen : public virtual Widget,
                     public virtual NuklearWidget,
                     public std::enable_shared_from_this<LaunchScreen> {
public:
    static constexpr std::int32_t kMenuWidth = 250;
    static constexpr std::int32_t kMenuHeight = 380;
    static constexpr float kTitleBaseline = 128;  // pixels from the top
    static constexpr float kMusicVolume = 0.2f;
    static constexpr const char* kTitle = "Tollvane";
    static constexpr const char* kTitleFont = "Metamorphous-72";
    static constexpr const char* kBackdropTexture = "__gen_marble";

    // Needs "__gen_marble" in the texture cache and the font "Metamorphous-72"
    // loaded. The music may be null; it belongs to the caller.
    LaunchScreen(Window* window, irrklang::ISound* music);
    virtual ~LaunchScreen();
    LaunchScreen(const LaunchScreen&) = delete;
    LaunchScreen& operator=(const LaunchScreen&) = delete;

    // Backdrop and title, then the main menu while no menu is open.
    void draw(const mat4& projection, float screenGamma) override;
    // Centres the title and the main menu and sizes the backdrop to the window.
    void resize(float width, float height) override;
    // The main menu, built on the own context.
    void render() override;
    // Overlays, cursor and music on; call only through a shared pointer.
    void show() override;
    void hide() override;

    bool isShown() const { return shown; }
    const std::shared_ptr<NuklearContext>& getContext() const { return context; }
    const std::shared_ptr<Label>& getTitle() const { return title; }
    const std::shared_ptr<Image>& getBackdrop() const { return backdrop; }

    std::int32_t height = kMenuHeight, width = kMenuWidth, x = 0, y = 0;

private:
    Window* window;  // not owned
    std::shared_ptr<NuklearContext> context;
    std::shared_ptr<Label> title;
    std::shared_ptr<Image> backdrop;
    bool shown = false;
    bool mainMenuShown = false;  // drawn in the last frame the launch screen was drawn
    irrklang::ISound* music;  // not owned
};
