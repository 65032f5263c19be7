#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <imgui.h>

#include "engine/math.h"
#include "engine/widget.h"
#include "ui/nuklear_widget.h"

class Shader;
class Window;

// Makes one ImGui context current for a scope and restores the previous one:
// two contexts exist, so every ImGui call runs inside one of these.
class ImGuiContextScope {
public:
    explicit ImGuiContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ImGuiContextScope() { ImGui::SetCurrentContext(previous_); }
    ImGuiContextScope(const ImGuiContextScope&) = delete;
    ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

// The look of the menu windows: nuklear's default style with the game's entries.
// The widgets of ui/gui.h draw with it; a window may change it for itself and
// NuklearContext::resetStyle puts it back.
struct GuiStyle {
    ImU32 text;
    ImU32 buttonNormal, buttonHover, buttonActive;
    ImU32 buttonBorderColor;
    float buttonBorderWidth;
    float buttonRounding;
    ImU32 buttonTextNormal, buttonTextHover, buttonTextActive;
    ImU32 windowFixedBackground;
    ImU32 windowBorderColor;
    float windowBorderWidth;
    ImU32 headerBackground, headerText;
    ImU32 sliderBar, sliderBarFilled;
    ImU32 sliderCursorNormal, sliderCursorHover, sliderCursorActive;
    ImU32 scrollbar, scrollbarCursor, scrollbarCursorHover, scrollbarCursorActive;

    // The style of a new context.
    static GuiStyle defaults();
};

// One mouse sample as GLFW reports it.
struct MouseSample {
    double x = 0, y = 0;
    bool left = false, middle = false, right = false;
};

// GL scissor box (x, y from the bottom left, width, height) for an ImGui clip
// rectangle (x1, y1, x2, y2; y down) in a window of the given height. Truncates.
struct ScissorBox {
    int x, y, width, height;
};
ScissorBox scissorFor(const ImVec4& clipRect, int windowHeight);

// Where a frame's geometry goes in the two stream buffers: the draw lists that
// fit, in order, with their first vertex and first index. A list that does not
// fit ends the frame there.
struct DrawListSlot {
    const ImDrawList* list;
    std::size_t firstVertex, firstIndex;
};
void packDrawLists(const ImDrawData& data, std::size_t vertexBytes, std::size_t indexBytes,
                   std::vector<DrawListSlot>& slots);

// What the menus' font atlas needs of a font file before its builder reads it, which it
// does trusting every offset and box in the file. Throws std::runtime_error naming `path`.
void checkGuiFont(const std::vector<unsigned char>& data, const std::string& path);
// The menu fonts (text, then title; each passed checkGuiFont) at their sizes into `atlas`, built into
// its RGBA pixels, which the atlas owns. No GL.
std::vector<ImFont*> buildGuiFontAtlas(ImFontAtlas& atlas, const std::vector<std::vector<unsigned char>>& data,
                                       unsigned char*& pixels, int& width, int& height);

// Process-wide clipboard forwarding; the context constructed last serves every
// context's requests.
extern std::function<const char*(void* handle)> nuklearPasteHandler;
extern std::function<void(void* handle, const char* text, int length)> nuklearCopyHandler;
const char* nuklearClipboardPaste(void* handle);
void nuklearClipboardCopy(void* handle, const char* text);

// An ImGui context drawn as a window overlay: it renders the menu windows of its
// active list once per frame through the shader "nuklear" and feeds them the mouse.
// Needs the window's GL context current; main thread only.
class NuklearContext final : public Widget {
public:
    static constexpr std::size_t kVertexBufferBytes = 512 * 1024;
    static constexpr std::size_t kElementBufferBytes = 128 * 1024;
    static constexpr float kTextFontPixels = 13.0f;
    static constexpr float kTitleFontPixels = 26.0f;
    static constexpr const char* kTextFontFile = "../resources/fonts/Lato-Regular.ttf";
    static constexpr const char* kTitleFontFile = "../resources/fonts/Metamorphous-Regular.ttf";

    // Throws std::runtime_error naming the font file when a font cannot be read.
    explicit NuklearContext(Window* window);
    ~NuklearContext();
    NuklearContext(const NuklearContext&) = delete;
    NuklearContext& operator=(const NuklearContext&) = delete;

    void draw(const mat4& projection, float gamma) override;
    // Tells only the widgets of the active list.
    void resize(float width, float height) override;

    // One frame of mouse input, read from the window's GLFW window.
    void handleInput();
    // The input step alone, for a given sample (handleInput reads it from GLFW).
    void feedInput(const MouseSample& sample);

    // Duplicates are kept: a widget added twice renders twice. A button held when the
    // widget is added is ignored until released (see ignoreHeldButtons).
    void addWidget(const std::shared_ptr<NuklearWidget>& widget);
    // Buttons held now, and presses no input step has seen yet, count as up until they
    // are released, so a press that began before a window appeared (a sword swing at a
    // level's end) never clicks it.
    void ignoreHeldButtons();
    void clearWidgets();
    void resetStyle();

    void clipboardCopy(void* handle, const char* text, int length);
    const char* clipboardPaste(void* handle);

    // Opens the ImGui frame of this pass unless it is open already. A frame is
    // built once per input step: a second draw without new input redraws the last
    // frame instead of starting another (which would swallow mouse changes).
    // The launch screen calls it before it builds its own menu. False when no
    // frame can be opened.
    bool beginFrame();
    bool frameOpen() const { return frameOpen_; }

    GLuint vertexBuffer = 0;
    GLuint vertexArray = 0;
    GLuint elementBuffer = 0;
    GLuint fontTexture = 0;
    ImGuiContext* ctx = nullptr;
    // [0] Lato 13 (text), [1] Metamorphous 26 (titles).
    std::vector<ImFont*> fonts;
    Window* window;
    std::shared_ptr<Shader> shader;
    std::vector<std::shared_ptr<NuklearWidget>> widgets;
    bool visible = true;
    bool mouseInputDisabled = false;

    GuiStyle style;
    // The font the next window and widgets use (nk_style_set_font keeps it set).
    ImFont* currentFont = nullptr;

    // Layout state of the window being built (ui/gui.h).
    struct Layout {
        bool inWindow = false;
        float x0 = 0, width = 0;
        float rowY = 0, rowHeight = 0;
        int columns = 0, index = 0;
        bool rowActive = false;
        int nextId = 0;
    };
    Layout layout;
    // Per begin: whether ImGui's Begin was really called (End must match it).
    std::vector<bool> beginStack;
    // Hashes of the window names begun in the open frame: a second begin of one is skipped.
    std::vector<ImGuiID> begunThisFrame;

private:
    void loadFonts();
    void renderDrawData(const ImDrawData& data, const mat4& projection, float gamma);
    void endFrameDiscarding();

    std::vector<std::vector<unsigned char>> fontData_;  // kept for the atlas
    // Reused every frame, so drawing allocates nothing once warm.
    std::vector<std::shared_ptr<NuklearWidget>> rendering_;
    std::vector<DrawListSlot> slots_;
    bool inputSinceBuild_ = true;
    // GLFW's numbers of the left, middle and right buttons, in the order of MouseSample.
    static constexpr std::array<int, 3> kGlfwButtons{0, 2, 1};
    bool buttonDown(std::size_t button);
    void takeUnseenPresses();
    std::array<unsigned, 3> pressesSeen_{};  // the window's press counts at the last input step
    std::array<bool, 3> heldAtOpen_{};
    bool built_ = false;
    bool frameOpen_ = false;
    double lastFrameSeconds_ = -1;
};
