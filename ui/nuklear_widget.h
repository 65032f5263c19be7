#pragma once

// A menu window drawn by a NuklearContext. Owned only through shared pointers
// made for the concrete class (no virtual destructor).
class NuklearWidget {
public:
    // Builds the window for the current frame (one begin ... end pair).
    virtual void render() = 0;
    // Recomputes the window rectangle for a new window size in pixels.
    virtual void resize(float width, float height) = 0;
    // The menu is opened / closed.
    virtual void show() = 0;
    virtual void hide() = 0;

    // Only the pause menu and the help window draw nothing while it is false.
    bool visible = false;

protected:
    ~NuklearWidget() = default;
};
