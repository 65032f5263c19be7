/*
 * Runs the gui calls on ImGui. begin opens an ImGui window pinned to the given rectangle and
 * resets the context's Layout to the window's content origin. layoutRowDynamic sets a row's height
 * and column count, and each widget takes the next cell through nextCell, which wraps into a new
 * row of the same kind when the row is full. Widgets draw straight onto the window's draw list in
 * context.currentFont, with colours from context.style. end pops the entry begin pushed, closes
 * the window and clears the layout.
 */
#include "ui/gui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

namespace gui {
namespace {

// nuklear's default widget metrics (pixels).
constexpr float kButtonPadding = 2;
constexpr float kSliderPadding = 2;
// The knob is a circle of this diameter, and the track is shortened by it so the knob stays inside
// the cell.
constexpr float kSliderCursorSize = 16;
constexpr float kSliderBarHeight = 8;

// The next cell of the current row as an ImGui item; false outside a window
// (drawing into ImGui's implicit window would show it).
bool nextCell(NuklearContext& context, ImRect& bb) {
    NuklearContext::Layout& l = context.layout;
    // Widgets before any layoutRowDynamic, or in a window whose Begin returned false, get no cell
    // and draw nothing.
    if (!l.inWindow || !l.rowActive) return false;
    // A full row wraps. The next row starts one row height plus ImGui's vertical item spacing
    // lower, with the same height and column count.
    if (l.index >= l.columns) {
        l.rowY += l.rowHeight + ImGui::GetStyle().ItemSpacing.y;
        l.index = 0;
    }
    const Rect r =
        rowCell(l.x0, l.width, ImGui::GetStyle().ItemSpacing.x, l.columns, l.index, l.rowY, l.rowHeight);
    ++l.index;
    bb = ImRect(r.x, r.y, r.x + r.w, r.y + r.h);
    // The cursor is moved to the cell first, so ItemSize records the cell at its own place and the
    // window's content size grows to cover it.
    ImGui::SetCursorScreenPos(bb.Min);
    ImGui::ItemSize(bb);
    return true;
}

// The part of text that fits into width, cut at a whole glyph.
std::string_view fitting(ImFont* font, std::string_view text, float width) {
    const char* end = text.data() + text.size();
    const char* remaining = end;
    // CalcTextSizeA stops at the first glyph that would pass width and reports it through
    // remaining. A negative width counts as zero, so a cell too narrow gives an empty view.
    font->CalcTextSizeA(font->FontSize, std::max(width, 0.0f), 0.0f, text.data(), end, &remaining);
    return text.substr(0, static_cast<std::size_t>(remaining - text.data()));
}

void drawText(NuklearContext& context, const ImRect& bb, std::string_view text, Align align, ImU32 colour) {
    ImFont* font = context.currentFont;
    const std::string_view shown = fitting(font, text, bb.GetWidth());
    if (shown.empty()) return;
    const ImVec2 size =
        font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    float x = bb.Min.x;
    // Centered and TopCentered start half the spare width in: text 60 wide in a 100-wide cell
    // starts 20 pixels in. The max keeps text from ever starting left of the cell.
    if (align != Align::Left) x = std::max(bb.Min.x, bb.Min.x + (bb.GetWidth() - size.x) * 0.5f);
    const float y =
        align == Align::TopCentered ? bb.Min.y : bb.Min.y + (bb.GetHeight() - font->FontSize) * 0.5f;
    // The position is floored to whole pixels before drawing.
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(std::floor(x), std::floor(y)), colour,
                                        shown.data(), shown.data() + shown.size());
}

}  // namespace

Rect rowCell(float x0, float rowWidth, float spacing, int columns, int index, float y, float height) {
    // Fewer than one column counts as one, which keeps the division finite. Example: row 230,
    // spacing 8, 2 columns gives w = (230 - 8) / 2 = 111, and cell 1 starts at x0 + 119.
    columns = std::max(columns, 1);
    const float w = (rowWidth - static_cast<float>(columns - 1) * spacing) / static_cast<float>(columns);
    return {x0 + static_cast<float>(index) * (w + spacing), y, w, height};
}

float sliderDrag(float value, float min, float max, float step, float mouseX, float trackX,
                 float trackWidth) {
    value = std::clamp(value, min, max);
    const float range = max - min;
    // An empty range, a zero step or a zero-width track cannot map the mouse to steps, so only the
    // clamp applies.
    if (range <= 0 || step <= 0 || trackWidth <= 0) return value;
    const float pixelsPerStep = trackWidth / (range / step);
    // d is the mouse's offset from the knob's present centre. Example: range 0..1, step 0.1, track
    // 200, so 20 pixels per step; value 0.5 puts the knob at trackX + 100, and the mouse at trackX
    // + 147 gives d = 47, two whole steps, so the value becomes 0.7.
    const float d = mouseX - (trackX + (value - min) / range * trackWidth);
    // Only whole steps: the knob waits until the mouse is a step away.
    if (std::fabs(d) >= pixelsPerStep) {
        const float steps = static_cast<float>(static_cast<int>(std::fabs(d) / pixelsPerStep));
        value += d > 0 ? step * steps : -step * steps;
        value = std::clamp(value, min, max);
    }
    return value;
}

void setFont(NuklearContext& context, ImFont* font) {
    // A null font keeps the current one.
    if (font) context.currentFont = font;
}

bool begin(NuklearContext& context, const char* name, Rect bounds, int flags) {
    // Windows are told apart by the hash of their name. A null name hashes to 0 and is refused
    // below.
    const ImGuiID hash = name ? ImHashStr(name) : 0;
    const bool again = std::find(context.begunThisFrame.begin(), context.begunThisFrame.end(), hash) !=
                       context.begunThisFrame.end();
    // A begin inside a window that really opened is refused.
    const bool nested = !context.beginStack.empty() && context.beginStack.back();
    // ImGui aborts on a window without a name.
    if (!context.frameOpen() || again || nested || !name || !*name) {
        // A refused begin still pushes false, so the matching end pops it without calling
        // ImGui::End.
        context.beginStack.push_back(false);
        return false;
    }
    ImGuiContextScope scope(context.ctx);
    context.begunThisFrame.push_back(hash);
    // ImGuiCond_Always applies the rectangle on every frame, so the given bounds always win.
    ImGui::SetNextWindowPos(ImVec2(bounds.x, bounds.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(bounds.w, bounds.h), ImGuiCond_Always);
    ImGuiWindowFlags imFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                               ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
    // Only kTitle, kBackground, kNoScrollbar and kBorder are read here. The window is always fixed
    // in place and size, whatever kMovable or kScalable say.
    if (!(flags & kTitle)) imFlags |= ImGuiWindowFlags_NoTitleBar;
    if (flags & kBackground)
        imFlags |= ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
    // nuklear shows the vertical scrollbar always unless told not to.
    imFlags |=
        (flags & kNoScrollbar) ? ImGuiWindowFlags_NoScrollbar : ImGuiWindowFlags_AlwaysVerticalScrollbar;

    const GuiStyle& s = context.style;
    const auto colour = [](ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); };
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(s.windowFixedBackground));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(s.windowBorderColor));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, colour(s.headerBackground));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, colour(s.headerBackground));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(s.headerText));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, (flags & kBorder) ? s.windowBorderWidth : 0.0f);
    // The title bar takes its height from the font in use. NOTE: the font is popped
    // after End: PushFont and PopFont act on the current window's draw list.
    ImGui::PushFont(context.currentFont);
    const bool open = ImGui::Begin(name, nullptr, imFlags);
    ImGui::PopStyleVar();
    // The five colours and the border size are needed only while Begin draws the frame and title,
    // so they are popped at once.
    ImGui::PopStyleColor(5);
    // True is pushed whether or not Begin returned open, because ImGui needs End after every
    // Begin.
    context.beginStack.push_back(true);

    NuklearContext::Layout& l = context.layout;
    // No row is active after the reset, so widgets draw nothing until layoutRowDynamic is called.
    // nextId restarts here for each window.
    l = NuklearContext::Layout{};
    l.inWindow = open;
    l.x0 = ImGui::GetCursorScreenPos().x;
    l.rowY = ImGui::GetCursorScreenPos().y;
    l.width = ImGui::GetContentRegionAvail().x;
    return open;
}

void end(NuklearContext& context) {
    // An end without a matching begin does nothing.
    if (context.beginStack.empty()) return;
    const bool begun = context.beginStack.back();
    context.beginStack.pop_back();
    // The begin was refused, so there is no ImGui window to close.
    if (!begun) return;
    ImGuiContextScope scope(context.ctx);
    NuklearContext::Layout& l = context.layout;
    if (l.rowActive) {
        // The last row counts for the window's content height (its scrollbar).
        ImGui::SetCursorScreenPos(ImVec2(l.x0, l.rowY));
        ImGui::Dummy(ImVec2(0, l.rowHeight));
    }
    ImGui::End();
    ImGui::PopFont();
    // Cleared so that widgets called after end find no window and draw nothing.
    l = NuklearContext::Layout{};
}

void layoutRowDynamic(NuklearContext& context, float height, int columns) {
    NuklearContext::Layout& l = context.layout;
    if (!l.inWindow) return;
    ImGuiContextScope scope(context.ctx);
    // The new row starts below the previous one even when no widget used it. This is how a row
    // without widgets becomes a spacer.
    if (l.rowActive) l.rowY += l.rowHeight + ImGui::GetStyle().ItemSpacing.y;
    l.rowHeight = height;
    l.columns = std::max(columns, 1);
    l.index = 0;
    l.rowActive = true;
}

void label(NuklearContext& context, std::string_view text, Align align) {
    ImGuiContextScope scope(context.ctx);
    ImRect bb;
    // ItemAdd with id 0 makes a non-interactive item. It returns false when the cell is clipped,
    // and then nothing is drawn.
    if (!nextCell(context, bb) || !ImGui::ItemAdd(bb, 0)) return;
    drawText(context, bb, text, align, context.style.text);
}

bool buttonLabel(NuklearContext& context, std::string_view text) {
    ImGuiContextScope scope(context.ctx);
    ImRect bb;
    if (!nextCell(context, bb)) return false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The id comes from a per-window counter that only buttons and sliders advance. The n-th such
    // widget gets the same id every frame as long as the order of widgets stays the same.
    const ImGuiID id = window->GetID(context.layout.nextId++);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    // PressedOnClick fires on the press itself, not on the release.
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);

    const GuiStyle& s = context.style;
    // The pressed look comes from the left button being down while hovered, not from ImGui's held
    // state.
    const bool active = hovered && ImGui::GetIO().MouseDown[ImGuiMouseButton_Left];
    const ImU32 background = active ? s.buttonActive : hovered ? s.buttonHover : s.buttonNormal;
    const ImU32 textColour = active ? s.buttonTextActive : hovered ? s.buttonTextHover : s.buttonTextNormal;
    ImDrawList* draw = window->DrawList;
    draw->AddRectFilled(bb.Min, bb.Max, background, s.buttonRounding);
    if (s.buttonBorderWidth > 0)
        draw->AddRect(bb.Min, bb.Max, s.buttonBorderColor, s.buttonRounding, 0, s.buttonBorderWidth);
    ImRect content = bb;
    // The text area is shrunk by the padding on every side, inside the border.
    content.Expand(-kButtonPadding);
    drawText(context, content, text, Align::Centered, textColour);
    return pressed;
}

bool sliderFloat(NuklearContext& context, float min, float* value, float max, float step) {
    const float before = *value;
    *value = std::clamp(*value, min, max);
    ImGuiContextScope scope(context.ctx);
    ImRect bb;
    if (!nextCell(context, bb)) return *value != before;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(context.layout.nextId++);
    if (!ImGui::ItemAdd(bb, id)) return *value != before;

    // The knob's centre runs along the track, which leaves room for half a knob at each end.
    const float trackX = bb.Min.x + kSliderPadding + kSliderCursorSize * 0.5f;
    // Example: a cell 200 wide gives trackX = Min.x + 10 and trackW = 200 - 4 - 16 = 180.
    const float trackW = std::max(bb.GetWidth() - 2 * kSliderPadding - kSliderCursorSize, 0.0f);
    const float range = max - min;
    // This is a lambda, because the value can change during a drag. An empty range pins the knob
    // to the track's start.
    const auto knobX = [&] { return range > 0 ? trackX + (*value - min) / range * trackW : trackX; };
    const float midY = (bb.Min.y + bb.Max.y) * 0.5f;
    const float half = kSliderCursorSize * 0.5f;

    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    const bool hovered = ImGui::ItemHoverable(bb, id);
    const ImRect knob(knobX() - half, midY - half, knobX() + half, midY + half);
    // As in nuklear, only a press on the knob starts a drag.
    if (hovered && io.MouseClicked[ImGuiMouseButton_Left] && knob.Contains(io.MousePos)) {
        ImGui::SetActiveID(id, window);
        ImGui::FocusWindow(window);
    }
    // The drag goes on while this slider holds the active id, even when the mouse leaves the cell.
    const bool dragging = g.ActiveId == id;
    if (dragging) {
        if (io.MouseDown[ImGuiMouseButton_Left]) {
            *value = sliderDrag(*value, min, max, step, io.MousePos.x, trackX, trackW);
        } else {
            // Releasing the button clears the active id, which ends the drag.
            ImGui::ClearActiveID();
        }
    }

    const GuiStyle& s = context.style;
    ImDrawList* draw = window->DrawList;
    // The knob position is read after the drag, so this frame already draws the new value.
    const float x = knobX();
    draw->AddRectFilled(ImVec2(trackX, midY - kSliderBarHeight * 0.5f),
                        ImVec2(trackX + trackW, midY + kSliderBarHeight * 0.5f), s.sliderBar);
    // The filled part runs from the track's start to the knob's centre.
    draw->AddRectFilled(ImVec2(trackX, midY - kSliderBarHeight * 0.5f),
                        ImVec2(x, midY + kSliderBarHeight * 0.5f), s.sliderBarFilled);
    const ImU32 cursor = dragging  ? s.sliderCursorActive
                         : hovered ? s.sliderCursorHover
                                   : s.sliderCursorNormal;
    draw->AddCircleFilled(ImVec2(x, midY), half, cursor, 22);
    return *value != before;
}

}  // namespace gui
